// The Shape: Transform node type: its record, pins and descriptors, its update and its layout.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

// The array length comes from its rows, and the record below refers to the array by name with no
// count beside it. The single row is enough for several source shapes, because the node's
// description has them all plugged into this one pin.
Pin_Info shape_transform_inputs[] = {
    {.label = "Shapes",
     .description = "Source shapes before transformation.",
     .compatible_types = compatible_types_shape_source},
};

Pin_Info shape_transform_outputs[] = {
    {.label = "Shape", .description = "Shape after transformation.", .compatible_types = compatible_types_shape_target},
};

}  // namespace

// In index order (the index is the row's position): activity, then the placement rows.
graph::Parameter_Info node_shape_transform_parameters[NODE_SHAPE_TRANSFORM_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Shape_Transform, shape_active),
     .label = "Shape Activity",
     .description = "The shape will be ignored if this is set to false.",
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Shape_Transform, position),
     .label = "Position",
     .description = "The local position of the shape.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 2
    {.field = GRAPH_FIELD(Node_Shape_Transform, rotation),
     .label = "Rotation",
     .description = "The rotation, in degrees, of the shape.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 3
    {.field = GRAPH_FIELD(Node_Shape_Transform, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example "
                    "by an Import node).",
     .default_value = false},
    // 4
    {.field = GRAPH_FIELD(Node_Shape_Transform, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 5
    {.field = GRAPH_FIELD(Node_Shape_Transform, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 6
    {.field = GRAPH_FIELD(Node_Shape_Transform, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 7
    {.field = GRAPH_FIELD(Node_Shape_Transform, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 8
    {.field = GRAPH_FIELD(Node_Shape_Transform, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
};

// The vtable sets update and get_parameters but no get_tabs, so this type has no tab titles of its
// own and its layout is one flat list. The parameter table, pins and functions meet only in this
// record. C++ requires the designators to stay in the order in which the members are declared.
Node_Info node_shape_transform_info = {
    .base = {.label = "Shape: Transform",
             .vtable = {.update = node_shape_transform_update, .get_parameters = node_shape_transform_get_parameters},
             .description = "This node represents a shape transform. It can optionally combine several input shapes by "
                            "plugging them all into the single pin, which is equivalent to chaining multiple Union "
                            "blend nodes.",
             .toggleable = true},
    .parameters = node_shape_transform_parameters,
    .input_pins = shape_transform_inputs,
    .output_pins = shape_transform_outputs,
};

// The placement is all that this node updates. The work is left to update_node_transform, which
// node_simulation_update calls too. That helper therefore has to compile for both structs,
// although Node_Simulation has no rotation or rotation_offset field.
void node_shape_transform_update(graph::Node *node) {
    update_node_transform(graph::node_cast<Node_Shape_Transform>(node));
}

// Appends to res without clearing it, so entries already there stay in front. The tab argument is
// unnamed because the layout is the same for whatever title is passed.
void node_shape_transform_get_parameters(graph::Node *node, std::string_view, std::vector<std::string> *res) {
    Node_Shape_Transform *s = graph::node_cast<Node_Shape_Transform>(node);
    // The text must match the field name used in row 0 of the parameter table. It goes first so
    // that activity stands above the placement entries, as it does in the table.
    res->emplace_back("shape_active");
    // The same helper fills the end of the Simulation node's Domain tab, so a change to it shows
    // in both layouts.
    append_transform_params(s, res);
}

}  // namespace nodes
