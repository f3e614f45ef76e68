// The Collider node type: its record and pins, its update (placement and the previous step's
// estimate) and its layout.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

// Registers the collider type and supplies the callbacks its record points to. The record ties
// together the pins, the tabs, the parameter table and three functions; two of these hand the node
// to shared transform helpers, and the third turns a tab name into the list of field names to
// show. The pin arrays and tab list have static storage, so the record can refer to them for the
// whole run.
const graph::Type_Id collider_output_types[] = {graph::type_id<Node_Simulation>()};

Pin_Info collider_inputs[] = {
    {.label = "Shapes",
     .description = "Represents incoming shape data for this collider.",
     .compatible_types = compatible_types_shape_source},
};

Pin_Info collider_outputs[] = {
    {.label = "Collider",
     .description = "Represents velocity and collision data to be passed to the next node.",
     .compatible_types = collider_output_types},
};

// These strings must match the comparisons in node_collider_get_parameters exactly; a tab renamed
// only here would come up with no rows.
constexpr std::string_view collider_tabs[] = {"General", "Transform", "Physics", "Visuals"};

}  // namespace

Node_Info node_collider_info = {
    .base = {.label = "Collider",
             .vtable = {.update = node_collider_update,
                        .update_from_time = node_collider_update_from_time,
                        .get_parameters = node_collider_get_parameters},
             .description = "This node represents a collider for volumes or particles. The input shapes can range "
                            "from standard primitives to animated meshes.",
             .tabs = collider_tabs,
             .max_instances = NODE_COLLIDER_MAX_INSTANCES,
             .toggleable = true},
    .parameters = node_collider_parameters,
    .input_pins = collider_inputs,
    .output_pins = collider_outputs,
};

// The cast gives the shared template the concrete type, whose placement fields it works on.
void node_collider_update(graph::Node *node) { update_node_transform(graph::node_cast<Node_Collider>(node)); }

void node_collider_update_from_time(graph::Node *node, f64 t) {
    update_previous_transform_from_time(graph::node_cast<Node_Collider>(node), t);
}

// Rows are appended to res in display order and named by struct field, not by label. Existing
// entries stay in place, and an unknown tab adds nothing.
void node_collider_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res) {
    Node_Collider *c = graph::node_cast<Node_Collider>(node);
    if (tab == "General") {
        append_all(res, {"collider_active", "ignore_collisions", "mode"});
    } else if (tab == "Transform") {
        append_transform_params(c, res);
    } else if (tab == "Physics") {
        res->emplace_back("velocity_transfer");
    } else if (tab == "Visuals") {
        res->emplace_back("show_collider");
        // Depends on the current value, so the list must be fetched again after show_collider
        // changes: Visuals has five rows while it is set and six while it is clear.
        if (!c->show_collider) res->emplace_back("shadow_caster");
        append_all(res, {"collider_albedo", "collider_emit_light", "collider_emissive", "collider_emissive_intensity"});
    }
}

}  // namespace nodes
