// The Force: Vorticles node type: its record and pin, its update (the placement) and its
// layout by spawn shape and orientation type.
#include "fumoraxy2/nodes/node_force_layout.h"

namespace nodes {

namespace {

const graph::Type_Id vorticles_output_types[] = {graph::type_id<Node_Emitter>(), graph::type_id<Node_Simulation>()};

Pin_Info vorticles_outputs[] = {
    {.label = "Force", .description = "Represents force data.", .compatible_types = vorticles_output_types},
};

// These strings are also the keys that node_force_vorticles_get_parameters compares against,
// character for character. Renaming one here alone leaves its tab matching no branch, so that tab
// gets no parameters.
constexpr std::string_view vorticles_tabs[] = {"Main", "Transform", "Position", "Orientation",
                                               "Life", "Force",     "Size",     "Visual"};

}  // namespace

Node_Info node_force_vorticles_info = {
    .base = {.label = "Force: Vorticles",
             .vtable = {.update = node_force_vorticles_update, .get_parameters = node_force_vorticles_get_parameters},
             .description = "This node represents an emitter for vorticles that can be used to inject custom "
                            "velocities into the simulation. Vorticles are similar to particles in which they each "
                            "have independent values at a specific point in space. However, these allow you to inject "
                            "forces or vorticity from the position of a particle, hence the name vorticles.",
             .tabs = vorticles_tabs,
             .max_instances = 1,
             .toggleable = true},
    .parameters = node_force_vorticles_parameters,
    .output_pins = vorticles_outputs,
};

// The incoming pointer is the generic graph node, so it is cast to the concrete type before its
// transform is updated. This is the only work done per update; spawn shape and orientation
// settings are not touched here.
void node_force_vorticles_update(graph::Node *node) {
    update_node_transform(graph::node_cast<Node_Force_Vorticles>(node));
}

// Builds the parameter names for one tab from the node's current settings, so the result changes
// when the spawn shape or orientation type does. Names go into res without clearing it first, so
// entries the caller already holds stay. A tab that matches no branch adds nothing.
void node_force_vorticles_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    using P = fs::Vorticles_Position_Type;
    using O = fs::Vorticles_Orientation_Type;
    Node_Force_Vorticles *v = graph::node_cast<Node_Force_Vorticles>(node);
    // Read before the tab checks because both the Position and Size branches depend on it.
    const P shape = v->vorticles_spawn_position_type;
    if (tab == "Main") {
        append_all(res, {"vorticles_active", "mode", "vorticles_view", "vorticles_seed", "vorticles_count"});
    } else if (tab == "Transform") {
        append_transform_params(v, res);
    } else if (tab == "Position") {
        res->emplace_back("vorticles_spawn_position_type");
        // Adds only the fields that belong to the chosen shape, between the shape selector and the
        // two shared names. Spiral therefore gives 1 + 4 + 2 = 7 names, while FillVolume gives 1 +
        // 0 + 2 = 3.
        switch (shape) {
        case P::Box: append_all(res, {"vorticles_box_size", "vorticles_surface"}); break;
        case P::Sphere: append_all(res, {"vorticles_sphere_radius", "vorticles_surface"}); break;
        case P::Line: res->emplace_back("vorticles_line_length"); break;
        case P::Spiral:
            append_all(res, {"vorticles_spiral_radius", "vorticles_spiral_revolutions", "vorticles_spiral_height",
                             "vorticles_spiral_pinching"});
            break;
        default: break;  // FillVolume, or a value no shape has
        }
        append_all(res, {"vorticles_randomize_position", "vorticles_advection"});
    } else if (tab == "Orientation") {
        append_all(res, {"vorticles_damping", "vorticles_spawn_rotation_type"});
        const O type = v->vorticles_spawn_rotation_type;
        // Constant takes an explicit orientation, while ShapeAligned and PointToCenter take an
        // axis instead. Each of the three then reaches the shared names below, giving 2 + 1 + 3 =
        // 6.
        if (type == O::Constant) res->emplace_back("vorticles_orientation_const");
        else if (type == O::ShapeAligned || type == O::PointToCenter)
            res->emplace_back("vorticles_spawn_rotation_axis");
        else return;  // Random, or a value no orientation has
        append_all(res, {"vorticles_invert_rotation_axis", "vorticles_randomize_rotation_axis",
                         "vorticles_randomize_orientation"});
    } else if (tab == "Life") {
        append_all(res, {"vorticles_min_life", "vorticles_max_life"});
    } else if (tab == "Size") {
        append_all(res, {"vorticles_min_size", "vorticles_max_size"});
        // Spreading is listed just for the two shapes that have a length or path: Line yields
        // three names here, Sphere two.
        if (shape == P::Line || shape == P::Spiral) res->emplace_back("vorticles_size_spreading");
    } else if (tab == "Force") {
        append_all(res, {"vorticles_ramp", "vorticles_min_velocity", "vorticles_max_velocity",
                         "vorticles_min_push_velocity", "vorticles_max_push_velocity"});
    } else if (tab == "Visual") {
        // The node is passed along with the list, and the shared layout helper supplies this tab's
        // names.
        force_layout::append_visual(v, res);
    }
}

}  // namespace nodes
