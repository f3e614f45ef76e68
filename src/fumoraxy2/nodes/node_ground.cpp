// The Ground and Skybox node types: records, pins, descriptors and layouts by style.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

// Two rows of the ground table use it, the material scale {0.05, 2} and the lit radius {0, 50000};
// the other numeric rows in both tables keep the default kind.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;

// The output names no .compatible_types and so keeps the default, unlike the skybox's Sun input,
// which carries an explicit type list.
Pin_Info ground_outputs[] = {
    {.label = "Ground", .description = "Represents data for a ground plane.", .singleton = true},
};

// The type list of the Sun input. It has a single entry, the directional light node; a further
// light type for that pin would be added here.
const graph::Type_Id skybox_sun_types[] = {graph::type_id<Node_Light_Directional>()};

// The Skybox node has this one input, while the Ground node has none, which is why only
// node_skybox_info sets .input_pins.
Pin_Info skybox_inputs[] = {
    {.label = "Sun", .description = "Represents data from a directional light.", .compatible_types = skybox_sun_types},
};

Pin_Info skybox_outputs[] = {
    {.label = "Skybox", .description = "Represents skybox data.", .singleton = true},
};

}  // namespace

// In index order (the index is the row's position, not the field's).
graph::Parameter_Info node_ground_parameters[NODE_GROUND_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Ground, ground_style),
     .label = "Ground material",
     .description = "This determines the material that the ground is composed of.",
     .default_value = fs::Ground_Style::Grid},
    // 1
    {.field = GRAPH_FIELD(Node_Ground, ground_distance),
     .label = "Ground distance",
     .description = "The distance in meters between the simulation volume and the ground plane.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = 0.0},
    // 2
    {.field = GRAPH_FIELD(Node_Ground, ground_scale),
     .label = "Ground material scale",
     .description = "The scale of the ground pattern in tile per meter.",
     .unit = "tile/m",
     .bounds = {0.05, 2},
     .bounds_kind = Hard_Min,
     .default_value = 0.5},
    // 3
    {.field = GRAPH_FIELD(Node_Ground, ground_lit_radius),
     .label = "Ground lit radius",
     .description = "The radius of the lit area on the ground. The ground is lit by scattering from fire and direct light contribution.",
     .unit = "m",
     .bounds = {0, 50000},
     .bounds_kind = Hard_Min,
     .exponent = 4,
     .default_value = 50000.0},
    // 4
    {.field = GRAPH_FIELD(Node_Ground, ground_shadow),
     .label = "Ground shadow",
     .description = "The intensity of the shadow on the ground.",
     .unit = "%",
     .bounds = {0, 250},
     .default_value = 100.0},
    // 5
    {.field = GRAPH_FIELD(Node_Ground, ground_primary),
     .label = "Ground primary color",
     .description = "Primary ground color.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.102, 0.11, 0.114}},
    // 6
    {.field = GRAPH_FIELD(Node_Ground, ground_secondary),
     .label = "Ground secondary color",
     .description = "Secondary ground color.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.4, 0.4, 0.4}},
};

// node_skybox_get_parameters refers to these rows by field name as text, so renaming a field of
// Node_Skybox means changing the strings there too; the compiler checks only the GRAPH_FIELD side.
// With the default style, Atmosphere, the layout lists rows 0, 6, 3, 4 and 5 in that order, so row
// order and layout order are separate things. The default shade runs from 50 to 100, that is from
// the horizon to the zenith.
graph::Parameter_Info node_skybox_parameters[NODE_SKYBOX_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Skybox, background_style),
     .label = "Sky",
     .description = "Type of sky/background used in the scene.",
     .default_value = fs::Background_Style::Atmosphere},
    // 1
    {.field = GRAPH_FIELD(Node_Skybox, background_color),
     .label = "Background color",
     .description = "Primary background color.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.5, 0.5, 0.5}},
    // 2
    {.field = GRAPH_FIELD(Node_Skybox, background_secondary_color),
     .label = "Background secondary color",
     .description = "Secondary background color.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.2, 0.1, 0.8}},
    // 3
    {.field = GRAPH_FIELD(Node_Skybox, background_intensity),
     .label = "Sky intensity",
     .description = "Intensity of the atmosphere.",
     .bounds = {0, 500},
     .default_value = 100.0},
    // 4
    {.field = GRAPH_FIELD(Node_Skybox, background_atm_MIE),
     .label = "Atmosphere mie",
     .description = "The percentage of mie scattering in the atmosphere (large particles scattering).",
     .unit = "%",
     .bounds = {0.01, 100},
     .default_value = 0.1},
    // 5
    {.field = GRAPH_FIELD(Node_Skybox, background_atm_RAYLEIGH),
     .label = "Atmosphere rayleigh",
     .description = "The percentage of rayleigh scattering in the atmosphere (small particles scattering).",
     .unit = "%",
     .bounds = {0.01, 100},
     .default_value = 10.0},
    // 6
    {.field = GRAPH_FIELD(Node_Skybox, background_atm_color),
     .label = "Atmosphere color",
     .description = "The base color of the atmosphere.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.19, 0.39, 1.0}},
    // 7
    {.field = GRAPH_FIELD(Node_Skybox, background_shade_min),
     .label = "Shade start pos",
     .description = "The start position of the shade, 0% = bottom, 50% = horizon, 100% = zenith.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 50.0},
    // 8
    {.field = GRAPH_FIELD(Node_Skybox, background_shade_max),
     .label = "Shade end pos",
     .description = "The end position of the shade, 0% = bottom, 50% = horizon, 100% = zenith.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
};

// Ties the descriptor table, the output pin and the layout callback together. The table holds
// every ground parameter, and the callback narrows it to the names that matter for the current
// style.
Node_Info node_ground_info = {
    .base = {.label = "Ground",
             .vtable = {.get_parameters = node_ground_get_parameters},
             .description = "This node represents a visual representation of a ground plane. It contains no collision "
                            "data.",
             .toggleable = true},
    .parameters = node_ground_parameters,
    .output_pins = ground_outputs,
};

// Same arrangement as the ground type, with the Sun input added. The callback reads
// background_style from the node at each call, so the layout follows the style without any state
// kept here.
Node_Info node_skybox_info = {
    .base = {.label = "Skybox",
             .vtable = {.get_parameters = node_skybox_get_parameters},
             .description = "This node represents a skybox. This can shade the viewport background as a gradient, solid "
                            "color, or an atmosphere. HDRI is not supported yet.",
             .toggleable = true},
    .parameters = node_skybox_parameters,
    .input_pins = skybox_inputs,
    .output_pins = skybox_outputs,
};

// Appends the names of the parameters to show, in layout order, and never clears the list first.
// The unnamed second argument is the tab, ignored because this type defines no tabs. For
// Checkerboard the result is the style, distance, lit radius, shadow, scale, primary and secondary
// color: seven names. For None it is the style alone.
void node_ground_get_parameters(graph::Node *node, std::string_view, std::vector<std::string> *res) {
    using S = fs::Ground_Style;
    Node_Ground *g = graph::node_cast<Node_Ground>(node);
    // The style comes before the early return, so it stays listed under None and the user can
    // still pick another style.
    res->emplace_back("ground_style");
    if (g->ground_style == S::None) return;
    // These three apply to every style but None, so the switch below adds only what differs
    // between the styles.
    append_all(res, {"ground_distance", "ground_lit_radius", "ground_shadow"});
    switch (g->ground_style) {
    case S::Grid: res->emplace_back("ground_scale"); break;
    // Checkerboard shares the body of Noise: both take a scale and two colors. Grid takes the
    // scale without the colors.
    case S::Checkerboard:
    case S::Noise: append_all(res, {"ground_scale", "ground_primary", "ground_secondary"}); break;
    // A single color has no pattern to scale, so neither ground_scale nor the secondary color is
    // listed.
    case S::Uniform_Color: res->emplace_back("ground_primary"); break;
    // A style with no case of its own still gets the style and the three common names.
    default: break;
    }
}

// Works like the ground layout: the style first, then the names its case adds. There is no early
// return, since no parameter is common to all styles; background_intensity is repeated in three
// cases instead and has to be added to any new style that uses it.
void node_skybox_get_parameters(graph::Node *node, std::string_view, std::vector<std::string> *res) {
    using S = fs::Background_Style;
    Node_Skybox *s = graph::node_cast<Node_Skybox>(node);
    res->emplace_back("background_style");
    switch (s->background_style) {
    case S::Uniform_Color: append_all(res, {"background_color", "background_intensity"}); break;
    case S::Atmosphere:
        append_all(res, {"background_atm_color", "background_intensity", "background_atm_MIE", "background_atm_RAYLEIGH"});
        break;
    // The longest layout, six names with the style: two colors, the intensity, and the two
    // positions between which the shade runs.
    case S::Shade:
        append_all(res, {"background_color", "background_secondary_color", "background_intensity",
                         "background_shade_min", "background_shade_max"});
        break;
    default: break;  // None
    }
}

}  // namespace nodes
