// "Mod: Constant": a constant signal, one value for all components or one per component.
#include "graph/generic_nodes_internal.h"

namespace graph {

using graph::Node_Constant;

// Turns the value field chosen by `mode` into a signal, with percentages scaled so that 100
// becomes 1. The parameter list uses the same mode to show the one field that counts, so a new
// mode needs a case in both switches. Each mode has a field of its own, and switching back and
// forth therefore keeps the earlier values. The time is ignored.
std::array<f64, 3> node_constant_modulator_output(Node *node, f64) {
    const auto *n = node_cast<Node_Constant>(node);
    f64 v = 0;
    switch (n->mode) {
    case Constant_Node_Mode::Single_Component: v = n->value_single / 100; break;
    // Stretches 0 to 100 over the full signal range: 0 gives -1, 50 gives 0 and 75 gives 0.5.
    case Constant_Node_Mode::Unsigned_Single_Component: v = (n->value_unsigned_single - 50) * 2 / 100; break;
    // Returns directly because its components may differ; the other modes share `v` and repeat it
    // three times at the end.
    case Constant_Node_Mode::Multi_Component: return {n->value[0] / 100, n->value[1] / 100, n->value[2] / 100};
    // An unticked box is the low end of the range, -1, and not 0.
    case Constant_Node_Mode::Checkbox: v = n->value_checkbox ? 1 : -1; break;
    default: break;  // a mode outside the enumeration: no signal
    }
    return {v, v, v};
}

void node_constant_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res) {
    if (!generic::begin_modulator_rows(tab, res)) return;
    // The mode row is shown in every mode, as it is the way to reach the other value fields.
    res->emplace_back("mode");
    // Must name the field that node_constant_modulator_output reads for the same mode, or the
    // visible slider would have no effect.
    switch (node_cast<Node_Constant>(node)->mode) {
    case Constant_Node_Mode::Single_Component: res->emplace_back("value_single"); break;
    case Constant_Node_Mode::Unsigned_Single_Component: res->emplace_back("value_unsigned_single"); break;
    case Constant_Node_Mode::Multi_Component: res->emplace_back("value"); break;
    case Constant_Node_Mode::Checkbox: res->emplace_back("value_checkbox"); break;
    default: break;
    }
}

Node_Info *node_constant_info() {
    // The defaults give a zero signal, through the per-component mode with three zeros. Choosing
    // the unsigned mode with its default of 0 gives -1 instead, because its zero signal lies at
    // 50.
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Constant, mode),
         .label = "Mode",
         .description = "The type of parameter which will be used as the outputted value",
         .default_value = Constant_Node_Mode::Multi_Component},
        {.field = GRAPH_FIELD(Node_Constant, value_single),
         .label = "Value",
         .description = "Outputted modulation value as a single component applied to all values",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = 0.0},
        {.field = GRAPH_FIELD(Node_Constant, value_unsigned_single),
         .label = "Value",
         .description = "Outputted modulation value as a single component applied to all values, unsigned value is "
                        "between 0% and 100%",
         .unit = "%",
         .bounds = {0, 100},
         .default_value = 0.0},
        {.field = GRAPH_FIELD(Node_Constant, value),
         .label = "Value",
         .description = "Outputted modulation value",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = graph::F64x3{0, 0, 0}},
        {.field = GRAPH_FIELD(Node_Constant, value_checkbox),
         .label = "Value",
         .description = "Outputted modulation value as a boolean applied to all values",
         .default_value = false},
    };
    static Pin_Info_Base outputs[] = {{.label = "Signal", .description = generic::SIGNAL_DESCRIPTION}};
    // The value rows can all carry the label "Value" since one of them is listed at a time.
    static Node_Info info = generic::modulator_info(
        "Mod: Constant",
        "Generates a signal of a constant value which can be sent to pin-exposed parameters of other nodes.\n\n"
        "Allows synced parameters between nodes or acts a 'base' when used on the same input as other modulator "
        "nodes",
        {.get_parameters = node_constant_get_parameters, .modulator_output = node_constant_modulator_output},
        parameters, {}, outputs);
    return &info;
}

}  // namespace graph
