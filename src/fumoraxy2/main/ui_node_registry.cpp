// Icons and theme colours of the node types, and the icons of nodes whose look follows a mode.
#include "fumoraxy2/main/shell_windows.h"

#include "fumoraxy2/main_palette/node_palette.h"
#include "fumoraxy2/main_window/main_window.h"

#include "fumoraxy2/nodes/nodes.h"
#include "graph/generic_nodes.h"
#include "graph/graph.h"

#include <array>

namespace main {

// Maps each node type to an icon and a theme colour, and lets some nodes replace that icon
// according to their current mode. init_ui_node_registry fills this registry from the entry table,
// then derives node_type_styles from it, so both hold the same icons and colours. Lookups through
// node_icon ask the mode callback first and use the type's entry when it returns an empty name.
// Until the init has run, both globals are only default-constructed.
Ui_Node_Registry ui_node_registry;
graph_editor::Node_Type_Styles node_type_styles;

namespace {

using C = kui::Color_Id;

// One row of the table. The icon is a view of a string literal, so it stays valid after the array
// returned by entries() is gone.
struct Entry {
    graph::Type_Id type;
    std::string_view icon;
    C color;
};

// Every node type the user interface shows, in the order of the registry.
std::array<Entry, 44> entries() {
    using namespace nodes;
    using graph::type_id;
    // The 44 in the return type has to follow the number of rows: an extra row does not compile,
    // while a missing one leaves a value-initialised entry with an empty icon that would still be
    // registered.
    return {{
        {type_id<Node_Camera>(), "camera_node", C::Node_Camera},
        {type_id<graph::Node_Color>(), "color_node", C::Node_Gradient},
        {type_id<graph::Node_Color_Gradient>(), "color_gradient_node", C::Node_Gradient},
        {type_id<graph::Node_Color_Selector>(), "color_selector_node", C::Node_Gradient},
        {type_id<Node_Light_Point>(), "light_point_node", C::Node_Light1},
        {type_id<Node_Light_Directional>(), "light_directional_node", C::Node_Light1},
        {type_id<Node_Light_Ambient>(), "light_ambient_node", C::Node_Light1},
        {type_id<Node_Light_Spot>(), "light_spot_node", C::Node_Light1},
        {type_id<Node_Shading>(), "shading_node", C::Node_Light1},
        {type_id<Node_Skybox>(), "sky_node", C::Node_Sky},
        {type_id<Node_Ground>(), "ground_node", C::Node_Ground},
        {type_id<Node_Shape_Primitive>(), "primitive_node", C::Node_Primitive1},
        {type_id<Node_Shape_Burst>(), "burst_node", C::Node_Primitive1},
        {type_id<Node_Shape_Noise>(), "noise_node", C::Node_Primitive1},
        {type_id<Node_Shape_Bitmap>(), "shape_node", C::Node_Primitive2},
        {type_id<Node_Shape_Blend>(), "blend_node", C::Node_Primitive2},
        {type_id<Node_Shape_Particles>(), "particle_node", C::Node_Primitive2},
        {type_id<Node_Shape_Modifier>(), "modifier_node", C::Node_Primitive1},
        {type_id<Node_Shape_Transform>(), "transform_node", C::Node_Primitive1},
        {type_id<Node_Simulation>(), "simulation_node", C::Node_Simulation},
        {type_id<Node_Volume>(), "volume_node", C::Node_Primitive2},
        {type_id<Node_Scene>(), "scene_node", C::Node_Render},
        {type_id<Node_Emitter>(), "emitter_node", C::Node_Emitter},
        {type_id<Node_Particles_Emitter>(), "particles_emitter_node", C::Node_Particles_Emitter},
        {type_id<Node_Collider>(), "collider_node", C::Node_Collider_Red},
        {type_id<Node_Force_Point>(), "point_node", C::Node_Forces},
        {type_id<Node_Force_Vorticles>(), "vorticles_node", C::Node_Forces},
        {type_id<Node_Force_Line>(), "line_node", C::Node_Forces},
        {type_id<Node_Force_Toroidal>(), "toroidal_node", C::Node_Forces},
        {type_id<Node_Force_Vector_Field>(), "vector_field_node", C::Node_Forces},
        {type_id<Node_Force_Noise>(), "force_noise_node", C::Node_Forces},
        {type_id<graph::Node_Oscillator>(), "oscillator_node", C::Node_Primitive2},
        {type_id<graph::Node_Midi>(), "midi_keyboard_node", C::Node_Primitive3},
        {type_id<graph::Node_Adsr>(), "adsr_node", C::Node_Primitive3},
        {type_id<graph::Node_Cycle>(), "cycle_node", C::Node_Primitive2},
        {type_id<graph::Node_Constant>(), "constant_node", C::Node_Primitive2},
        {type_id<graph::Node_Combine>(), "combine_node", C::Node_Primitive2},
        {type_id<graph::Node_Math>(), "math_node", C::Node_Primitive2},
        {type_id<graph::Node_Time_Shift>(), "time_shift_node", C::Node_Primitive2},
        {type_id<Node_Import>(), "import_node", C::Node_Import},
        {type_id<Node_Render>(), "render_node", C::Node_Export},
        {type_id<Node_Export_VDB>(), "export_vdb_node", C::Node_Export},
        {type_id<Node_Export_Particles>(), "export_particles_node", C::Node_Export},
        {type_id<Node_Camera_Utility_Look_At>(), "camera_node", C::Node_Camera},
    }};
}

// By enumeration value; a value past the end has no icon.
constexpr std::string_view primitive_icons[13] = {
    "sphere_node",   "cube_node",     "cube_node",      "capsule_node",    "torus_node",
    "cylinder_node", "cylinder_node", "tube_node",      "cone_node",       "cone_node",
    "ellipsoid_node", "hemisphere_node", "spiral_node",
};
// Indexed by the blend type's numeric value, so the order must follow the enumeration.
// Neighbouring values share an icon up to 5: 2 and 3 both give "subtract_node", while 6 and 7 have
// their own.
constexpr std::string_view blend_icons[8] = {
    "union_node", "union_node", "subtract_node", "subtract_node", "intersect_node", "intersect_node",
    "blend_add_node", "blend_morph_node",
};

// N is deduced from the table, so the bound follows when a table grows.
template <usize N>
std::string_view icon_at(const std::string_view (&table)[N], u64 value) {
    // A negative enumeration value cast to u64 becomes huge and fails this test as well. A blend
    // type of 8 yields an empty name, and node_icon then falls back to "blend_node".
    return value < N ? table[value] : std::string_view();
}

}  // namespace

void init_ui_node_registry() {
    Ui_Node_Registry r;
    // Room for twice the 44 entries, reserved before the loop inserts them.
    r.node_infos.reserve(88);
    for (const Entry &e : entries()) r.node_infos.emplace(e.type, Ui_Node_Info{e.icon, e.color});
    r.get_node_icon = get_node_icon_by_mode;
    ui_node_registry = std::move(r);
    graph_editor::Node_Type_Styles styles;
    styles.categories = node_categories;
    // Reads the global because r has already been moved from. The icon is copied into a string the
    // style owns.
    for (const auto &[type, info] : ui_node_registry.node_infos) styles.styles[type] = {std::string(info.icon), info.color};
    // Captures nothing and reads the global registry when called, so it does not depend on locals
    // of this function.
    styles.icon_override = [](const graph_editor::Node_Type_Styles *, const graph::Node *node) {
        return std::string(get_node_icon_by_mode(&ui_node_registry, node));
    };
    node_type_styles = std::move(styles);
    // Points at the global, not the local, so the address stays valid after the return.
    panel_node_styles = &node_type_styles;
}

std::string_view get_node_icon_by_mode(const Ui_Node_Registry *, const graph::Node *node) {
    // The cast only serves node_cast below; the node is read and not changed.
    auto *n = const_cast<graph::Node *>(node);
    if (graph::node_is<nodes::Node_Shape_Primitive>(node))
        return icon_at(primitive_icons, u64(graph::node_cast<nodes::Node_Shape_Primitive>(n)->type));
    if (graph::node_is<nodes::Node_Shape_Blend>(node))
        return icon_at(blend_icons, u64(graph::node_cast<nodes::Node_Shape_Blend>(n)->type));
    // A control type outside the two cases leaves the switch and reaches the empty return.
    if (graph::node_is<graph::Node_Midi>(node)) {
        switch (graph::node_cast<graph::Node_Midi>(n)->control_type) {
            case graph::Midi_Control_Type::Note_Trigger: return "midi_keyboard_node";
            case graph::Midi_Control_Type::Control_Change: return "midi_knob_node";
        }
    }
    // Empty means the mode decides nothing, not that the node has no icon.
    return {};
}

std::string_view node_icon(const Ui_Node_Registry &registry, const graph::Node *node) {
    if (!node || !node->info) return {};
    if (registry.get_node_icon) {
        const std::string_view icon = registry.get_node_icon(&registry, node);
        if (!icon.empty()) return icon;
    }
    // Reached when there is no callback or it gave no name. Using find leaves the registry
    // unchanged for an unregistered type, which gets an empty icon.
    auto it = registry.node_infos.find(node->info->type);
    return it == registry.node_infos.end() ? std::string_view() : it->second.icon;
}

}  // namespace main
