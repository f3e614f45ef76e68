// The Shape: Blend node type: its record, pins, descriptors and layout by operator.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

// The order gives the operators their first and second shape: a weight of 0 means shape A and 1
// means shape B.
Pin_Info shape_blend_inputs[] = {
    {.label = "Shape A", .description = "Shape A.", .singleton = true, .compatible_types = compatible_types_shape_source},
    {.label = "Shape B", .description = "Shape B.", .singleton = true, .compatible_types = compatible_types_shape_source},
};

Pin_Info shape_blend_outputs[] = {
    {.label = "Shape",
     .description = "Shape resulting of the blending of shape A and B.",
     .compatible_types = compatible_types_shape_target},
};

}  // namespace

// In index order (the index is the row's position).
graph::Parameter_Info node_shape_blend_parameters[NODE_SHAPE_BLEND_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Shape_Blend, shape_active),
     .label = "Shape activity",
     .description = "The shape will be ignored if this is set to false.",
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Shape_Blend, type),
     .label = "Type",
     .description = "First and second shape are blended and using the selected operator. The add operator is working best with noise as secondary shape.",
     .default_value = fs::Blend_Type::Smooth_Intersection},
    // 2
    {.field = GRAPH_FIELD(Node_Shape_Blend, range),
     .label = "Range",
     .description = "Range of values of the SDF used from the secondary shape.",
     .bounds = {0.01, 2},
     .default_value = 1.5},
    // 3
    {.field = GRAPH_FIELD(Node_Shape_Blend, smoothness),
     .label = "Smoothness",
     .description = "Smoothness of the blending, higher values increase the connection area.",
     .bounds = {0.01, 10},
     .default_value = 1.5},
    // 4
    {.field = GRAPH_FIELD(Node_Shape_Blend, amplitude),
     .label = "Amplitude",
     .description = "Remapping amplitude of the selected range of the secondary shape.",
     .bounds = {0, 10},
     .default_value = 2.0},
    // 5
    {.field = GRAPH_FIELD(Node_Shape_Blend, bias),
     .label = "Bias",
     .description = "This offsets the surface of the resulting shape.",
     .bounds = {-2, 2},
     .default_value = 0.0},
    // 6
    {.field = GRAPH_FIELD(Node_Shape_Blend, weight),
     .label = "Weight",
     .description = "Blending weight : 0 is the first shape, 1 is the second shape.",
     .bounds = {0, 1},
     .default_value = 0.0},
};

// The layout is the only hook: the type has no derived values to update and no state to set up. It
// names no tabs, which is why the layout function can ignore its tab argument.
Node_Info node_shape_blend_info = {
    .base = {.label = "Shape: Blend",
             .vtable = {.get_parameters = node_shape_blend_get_parameters},
             .description = "This node blends multiple shapes in one shape.",
             .toggleable = true},
    .parameters = node_shape_blend_parameters,
    .input_pins = shape_blend_inputs,
    .output_pins = shape_blend_outputs,
};

// Two fixed rows come first, then those the chosen operator uses. Smooth_Subtraction, for
// instance, yields shape_active, type, smoothness, bias. The function only appends names; it
// changes no value.
void node_shape_blend_get_parameters(graph::Node *node, std::string_view, std::vector<std::string> *res) {
    using T = fs::Blend_Type;
    Node_Shape_Blend *b = graph::node_cast<Node_Shape_Blend>(node);
    append_all(res, {"shape_active", "type"});
    // The operators share fields instead of owning their own, so a smoothness set for Smooth_Union
    // is still there after switching to Smooth_Intersection. Hiding a row does not reset its
    // value.
    switch (b->type) {
    case T::Smooth_Union: res->emplace_back("smoothness"); break;
    case T::Subtraction: res->emplace_back("bias"); break;
    // Takes the settings of both the smooth and the plain subtraction, in that order.
    case T::Smooth_Subtraction: append_all(res, {"smoothness", "bias"}); break;
    case T::Smooth_Intersection: res->emplace_back("smoothness"); break;
    // The rows follow this list, not the parameter indices: bias (5) is placed before amplitude
    // (4).
    case T::Add: append_all(res, {"range", "bias", "amplitude"}); break;
    case T::Morph: res->emplace_back("weight"); break;
    // An operator added to the enumeration lands here too and shows only the two common rows until
    // it gets a case.
    default: break;  // Union, Intersection: no settings
    }
}

}  // namespace nodes
