// The Shape: Modifier node type: its record, pins, descriptors and layout by modification.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {

// The single input takes the shape source type list, while the output below uses the separate
// modifier target list. A change to which shapes may connect has to be made in the list for that
// direction.
Pin_Info shape_modifier_inputs[] = {
    {.label = "Shape",
     .description = "Source shape before modification.",
     .singleton = true,
     .compatible_types = compatible_types_shape_source},
};

Pin_Info shape_modifier_outputs[] = {
    {.label = "Shape", .description = "Shape after modification.", .compatible_types = compatible_types_modifier_target},
};

}  // namespace

// In index order (the index is the row's position, not the field's).
graph::Parameter_Info node_shape_modifier_parameters[NODE_SHAPE_MODIFIER_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Shape_Modifier, shape_active),
     .label = "Shape activity",
     .description = "The shape will be ignored if this is set to false.",
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Shape_Modifier, type),
     .label = "Type",
     .description = "The modifier type.\nRounding : adds an extra thickness to a shape, making it rounder.\nGolf ball : adds regular bumps on the surface of the shape.\nInvert: Swap the inside and outside.\nShell: Turn a dense (filled) shape into a thin shell.",
     .default_value = fs::Modifier_Type::Rounding},
    // 2
    {.field = GRAPH_FIELD(Node_Shape_Modifier, offset),
     .label = "Offset",
     .description = "Offset to adjust the shape limits.",
     .bounds = {-20, 20},
     .default_value = 0.0},
    // 3
    {.field = GRAPH_FIELD(Node_Shape_Modifier, thickness),
     .label = "Thickness",
     .description = "Extra thickness added to the shape.",
     .bounds = {0, 20},
     .default_value = 1.0},
    // 4
    {.field = GRAPH_FIELD(Node_Shape_Modifier, shell_thickness),
     .label = "Thickness",
     .description = "Thickness of the shell centered on the dist = 0 isosurface",
     .bounds = {0, 20},
     .default_value = 1.0},
    // 5
    {.field = GRAPH_FIELD(Node_Shape_Modifier, shell_alignment),
     .label = "Direction",
     .description = "The direction in which the shell should expand from the shape surface.",
     .default_value = fs::Shell_Alignment_Mode::Centered},
    // 6
    {.field = GRAPH_FIELD(Node_Shape_Modifier, frequency),
     .label = "Frequency",
     .description = "Frequency of the bumps. Higher values mean more bumps.",
     .bounds = {0, 250},
     .default_value = 100.0},
    // 7
    {.field = GRAPH_FIELD(Node_Shape_Modifier, amplitude),
     .label = "Amplitude",
     .description = "Amplitude/size of the bumps.",
     .bounds = {-10, 10},
     .default_value = 0.5},
};

// Ties the tables above to the layout function below; get_parameters is the one callback set, and
// no tabs are given. A new parameter needs a row at its index, a larger
// NODE_SHAPE_MODIFIER_PARAMETER_COUNT and its name in the layout function, or it exists without
// being listed there.
Node_Info node_shape_modifier_info = {
    .base = {.label = "Shape: Modifier",
             .vtable = {.get_parameters = node_shape_modifier_get_parameters},
             .description = "This node allows modification of a shape.",
             .toggleable = true},
    .parameters = node_shape_modifier_parameters,
    .input_pins = shape_modifier_inputs,
    .output_pins = shape_modifier_outputs,
};

// Appends the names of the rows that suit the current modification, in display order. It adds to
// res without clearing it and ignores the tab argument. The names are plain strings repeating the
// field names, so the compiler will not catch a renamed field here.
void node_shape_modifier_get_parameters(graph::Node *node, std::string_view, std::vector<std::string> *res) {
    using T = fs::Modifier_Type;
    Node_Shape_Modifier *m = graph::node_cast<Node_Shape_Modifier>(node);
    append_all(res, {"shape_active", "type"});
    // thickness and shell_thickness both carry the label Thickness; one case runs per call, so the
    // two are not listed together. With the default type, Rounding, the result is shape_active,
    // type, thickness.
    switch (m->type) {
    case T::Rounding: res->emplace_back("thickness"); break;
    case T::Golf_Ball: append_all(res, {"frequency", "amplitude"}); break;
    case T::Invert: res->emplace_back("offset"); break;
    case T::Shell: append_all(res, {"shell_alignment", "shell_thickness"}); break;
    // A type outside the four cases still gets the two common rows, so the modification can be
    // changed from there.
    default: break;
    }
}

}  // namespace nodes
