// Names that older documents used for node types and parameters, and their current forms.
#include "fumoraxy2/serialize/serialize_internal.h"

#include "core/format.h"

namespace serialize {

namespace {

// Maps stored names to current ones by exact comparison with constant tables, plus two rules that
// build the new name of a camera or volume parameter from the old one. Both lookups return a name
// they do not recognise unchanged, so current names pass through and an unknown name is not
// reported here.
struct Type_Rename {
    std::string_view stored;
    std::string_view current;
};
constexpr Type_Rename type_renames[] = {
    {"Node_Particles_Manager", "Node_Particle_Manager"},
    {"Node_Combinator", "Node_Combine"},
};

struct Parameter_Rename {
    std::string_view type;
    std::string_view stored;
    std::string_view current;
};
constexpr Parameter_Rename parameter_renames[] = {
    {"Node_Oscillator", "waveform1", "waveforms.0"},
    {"Node_Oscillator", "waveform2", "waveforms.1"},
    {"Node_Oscillator", "waveform3", "waveforms.2"},
    {"Node_Shading", "adv_parameters.scattering_radius", "scattering_radius"},
    {"Node_Render", "sizes.flipbook_row_col", "sizes.flipbook_col_row"},
    {"Node_Color_Gradient", "interpolation_color_space", "color_gradient.color_space"},
};

// The camera's view parameters moved into its exposed record.
constexpr std::string_view camera_exposed[] = {
    "position", "projection", "orthographic_width", "field_of_view", "yaw", "pitch", "roll",
};

constexpr std::string_view volume_modulation_prefix = "modulation_";

}  // namespace

// An unmatched name comes back as a view of the caller's own bytes, so the result must not outlive
// `stored`.
std::string_view rename_node_type(std::string_view stored) {
    for (const Type_Rename &r : type_renames)
        if (r.stored == stored) return r.current;
    return stored;
}

// The first matching rule wins. The result is an owned string because the camera and volume names
// are assembled here.
std::string rename_parameter(std::string_view type_name, std::string_view stored) {
    for (const Parameter_Rename &r : parameter_renames)
        if (r.type == type_name && r.stored == stored) return std::string(r.current);
    if (type_name == "Node_Camera") {
        for (std::string_view name : camera_exposed)
            if (name == stored) return core::format("exposed.%s", stored);
    }
    // "modulation_<field>_<d>" became "modulations.<d>.<field>".
    if (type_name == "Node_Volume" && stored.size() >= volume_modulation_prefix.size() + 2 &&
        stored.starts_with(volume_modulation_prefix) && stored.back() >= '0' && stored.back() <= '9') {
        // The size check above keeps this length from wrapping below zero. "modulation_scale_2"
        // has 18 characters: 18 - 11 - 2 leaves the 5 of "scale", giving "modulations.2.scale".
        std::string_view field =
            stored.substr(volume_modulation_prefix.size(), stored.size() - volume_modulation_prefix.size() - 2);
        return core::format("modulations.%s.%s", stored.substr(stored.size() - 1), field);
    }
    return std::string(stored);
}

}  // namespace serialize
