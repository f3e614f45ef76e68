// "Mod: Time Shift": its input's signal read at a shifted and scaled time.
#include "graph/generic_nodes_internal.h"

namespace graph {

using graph::Node_Time_Shift;

std::array<f64, 3> node_time_shift_modulator_output(Node *node, f64 t) {
    // Lives until the return, so it covers the nested read of the input below. If it cannot be
    // entered, the answer is a zero signal and the input is not read.
    generic::Direct_Read_Guard guard(node);
    if (!guard.entered()) return {0, 0, 0};
    const auto *n = node_cast<Node_Time_Shift>(node);
    // The time is scaled first and the offset added in unscaled seconds: t = 4 at 50 % with offset
    // 1 reads the input at 3. A scale of 0 freezes the input at the offset, and a negative offset
    // can ask for times below 0.
    const f64 shifted = t * n->scale / 100 + n->offset;
    // Pin 0 is the single input declared in node_time_shift_info; a new pin placed before it would
    // shift this index.
    return generic::read_input_signal(generic::type_input_pin(node, 0), shifted);
}

void node_time_shift_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res) {
    // begin_modulator_rows decides whether this tab gets any rows; on false nothing more is added.
    if (generic::begin_modulator_rows(tab, res)) generic::run_default_get_parameters(node, tab, res);
}

Node_Info *node_time_shift_info() {
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Time_Shift, offset),
         .label = "Temporal offset",
         .description = "The amount of time in seconds that the input signal is offset by. This allows you to shift "
                        "time forwards or backwards.",
         .unit = "s",
         .bounds = {-2, 2},
         .exponent = 3,
         .default_value = 0.0},
        {.field = GRAPH_FIELD(Node_Time_Shift, scale),
         .label = "Temporal scale",
         .description = "The speed at which time moves.",
         .unit = "%",
         .bounds = {0, 300},
         .exponent = 2,
         .default_value = 100.0},
    };
    static Pin_Info_Base inputs[] = {
        {.label = "Signal", .description = "Modulator input signal.", .compatible_types = compatible_types_modulator},
    };
    static Pin_Info_Base outputs[] = {{.label = "Signal", .description = "Signal to send to exposed parameter(s)."}};
    static Node_Info info = generic::modulator_info(
        "Mod: Time Shift",
        "Shifts the signal of a modulator backwards or forwards in time. Useful for creating shapes that follow each "
        "others exact paths, but with a delay.",
        {.get_parameters = node_time_shift_get_parameters, .modulator_output = node_time_shift_modulator_output},
        parameters, inputs, outputs);
    return &info;
}

}  // namespace graph
