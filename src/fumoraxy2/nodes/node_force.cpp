// The Force: Point, Force: Line and Force: Toroidal node types: their records and pins, their
// update (the placement) and their layouts.
#include "fumoraxy2/nodes/node_force_layout.h"

namespace nodes {

namespace {

using namespace force_layout;

// The output pins hold a view of this array rather than a copy, so it has to live as long as they
// do; at namespace scope it lasts for the whole run. A type added here becomes a permitted target
// for the Force output of all three nodes at once.
const graph::Type_Id force_output_types[] = {graph::type_id<Node_Emitter>(), graph::type_id<Node_Simulation>()};

// These labels are also the keys that the get_parameters procedures compare against. "General" is
// tested in each of them and "Chaos" in append_tab, while the other three go on to
// append_shared_tab. A label renamed only here would miss its test and fall through to
// append_shared_tab.
constexpr std::string_view force_tabs[] = {"General", "Transform", "Chaos", "Masking", "Visual"};

// Each type has pin descriptors of its own; the mask input views the shared list of shape
// sources, the outputs one list of their own.
#define NODES_FORCE_PINS_(prefix)                                                                              \
    Pin_Info prefix##_inputs[] = {{.label = "Mask Shapes",                                                     \
                                   .description = "Source shapes before transformation.",                      \
                                   .compatible_types = compatible_types_shape_source}};                        \
    Pin_Info prefix##_outputs[] = {                                                                            \
        {.label = "Force", .description = "Represents force data.", .compatible_types = force_output_types}};
// Pastes the prefix into two array names, here force_point_inputs and force_point_outputs, which
// the matching Node_Info below refers to by name. Each array holds a single pin.
NODES_FORCE_PINS_(force_point)
NODES_FORCE_PINS_(force_line)
NODES_FORCE_PINS_(force_toroidal)
#undef NODES_FORCE_PINS_

}  // namespace

// The two vtable entries take a plain graph::Node, so this record must be paired with procedures
// that cast to Node_Force_Point; the same pairing holds for the line and toroidal records below.
Node_Info node_force_point_info = {
    .base = {.label = "Force: Point",
             .vtable = {.update = node_force_point_update, .get_parameters = node_force_point_get_parameters},
             .description = "This node represents a force that is generated around a point and can be used to inject "
                            "custom velocities into the simulation and apply forces to particles.",
             .tabs = force_tabs,
             .toggleable = true},
    .parameters = node_force_point_parameters,
    .input_pins = force_point_inputs,
    .output_pins = force_point_outputs,
};

Node_Info node_force_line_info = {
    .base = {.label = "Force: Line",
             .vtable = {.update = node_force_line_update, .get_parameters = node_force_line_get_parameters},
             .description = "This node represents a force that is generated around a line and can be used to inject "
                            "custom velocities into the simulation and apply forces to particles. This is useful for "
                            "creating tornadoes, push forces, wind shears, rotating portals, and other various "
                            "phenomenon.",
             .tabs = force_tabs,
             .toggleable = true},
    .parameters = node_force_line_parameters,
    .input_pins = force_line_inputs,
    .output_pins = force_line_outputs,
};

Node_Info node_force_toroidal_info = {
    .base = {.label = "Force: Toroidal",
             .vtable = {.update = node_force_toroidal_update, .get_parameters = node_force_toroidal_get_parameters},
             .description = "This node represents a toroidal force and can be used to inject custom velocities into "
                            "the simulation and apply forces to particles. This emulates something akin to a magnetic "
                            "field.",
             .tabs = force_tabs,
             .toggleable = true},
    .parameters = node_force_toroidal_parameters,
    .input_pins = force_toroidal_inputs,
    .output_pins = force_toroidal_outputs,
};

// The cast comes first because update_node_transform is handed the concrete record, which is why
// each type has a thin wrapper of its own to fit the common vtable signature.
void node_force_point_update(graph::Node *node) { update_node_transform(graph::node_cast<Node_Force_Point>(node)); }
void node_force_line_update(graph::Node *node) { update_node_transform(graph::node_cast<Node_Force_Line>(node)); }
void node_force_toroidal_update(graph::Node *node) {
    update_node_transform(graph::node_cast<Node_Force_Toroidal>(node));
}

namespace {

// The first four General rows, which every force with a mask shares.
void append_activity(Res *res) { append_all(res, {"force_active", "tether_shape", "show_mask", "mode"}); }

// Handles every tab but "General", which the callers deal with beforehand because its rows differ
// by type. It is a template so that append_shared_tab receives the concrete node type.
template <class T>
void append_tab(T *f, std::string_view tab, Res *res) {
    // The chaos rows are the same whatever the node holds, so f is not passed. With "Masking", for
    // example, this test fails and the name goes on unchanged to append_shared_tab.
    if (tab == "Chaos") append_chaos(res);
    else append_shared_tab(f, tab, res);
}

}  // namespace

// The order of the calls is the order of the names in the list: for "General" that is
// force_active, tether_shape, show_mask, mode, repel_strength, divergence_rate, then what
// append_falloff adds for this node. The names are plain strings, so a misspelled one still
// compiles.
void node_force_point_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Force_Point *f = graph::node_cast<Node_Force_Point>(node);
    if (tab == "General") {
        append_activity(res);
        append_all(res, {"repel_strength", "divergence_rate"});
        append_falloff(f, res);
    } else {
        append_tab(f, tab, res);
    }
}

void node_force_line_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Force_Line *f = graph::node_cast<Node_Force_Line>(node);
    if (tab == "General") {
        append_activity(res);
        // A line has an axis to push along and twist around, so these two strengths precede the
        // pair that the point force also lists.
        append_all(res, {"push_strength", "twist_strength", "repel_strength", "divergence_rate"});
        append_falloff(f, res);
    } else {
        append_tab(f, tab, res);
    }
}

void node_force_toroidal_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Force_Toroidal *f = graph::node_cast<Node_Force_Toroidal>(node);
    if (tab == "General") {
        append_activity(res);
        // The line force's rows with radius placed before divergence_rate; neither of the other
        // two types lists a radius among its own General rows.
        append_all(res, {"push_strength", "twist_strength", "repel_strength", "radius", "divergence_rate"});
        append_falloff(f, res);
    } else {
        append_tab(f, tab, res);
    }
}

}  // namespace nodes
