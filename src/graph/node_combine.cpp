// "Mod: Combine": two input signals added, subtracted or multiplied, weighted by a mix.
#include "graph/generic_nodes_internal.h"

#include <algorithm>

namespace graph {

using graph::Node_Combine;

// Reads two input signals at the same time `t` and merges them component by component. The mix is
// first turned into one weight per input, and the mode then decides how the weighted values are
// joined. Nothing is stored between calls, so the result depends on the parameters, the inputs and
// `t`. The result is not clamped: adding 1 and 1 at mix 0 gives 2.
std::array<f64, 3> node_combine_modulator_output(Node *node, f64 t) {
    // Inputs are read by calling into other nodes, which may lead back to this one. The guard
    // stops that recursion, and the repeated entry contributes zeros.
    generic::Direct_Read_Guard guard(node);
    if (!guard.entered()) return {0, 0, 0};
    const auto *n = node_cast<Node_Combine>(node);
    const std::array<f64, 3> a = generic::read_input_signal(generic::type_input_pin(node, 0), t);
    const std::array<f64, 3> b = generic::read_input_signal(generic::type_input_pin(node, 1), t);
    const f64 m = n->mix / 100;
    // Each weight is capped at 1, so moving the mix fades one input and leaves the other at full
    // strength. Mix 0 gives 1 and 1, mix 50 gives 0.5 and 1, and mix -100 gives 1 and 0.
    const f64 wa = std::min(1 - m, 1.0);
    const f64 wb = std::min(1 + m, 1.0);
    std::array<f64, 3> out = {0, 0, 0};
    for (usize c = 0; c < 3; c++) {
        switch (n->mode) {
        case Combine_Mode::Add: out[c] = wa * a[c] + wb * b[c]; break;
        // The order of the inputs matters here: at mix 50, a = 0.8 and b = 0.5 give 0.4 - 0.5 =
        // -0.1.
        case Combine_Mode::Subtract: out[c] = wa * a[c] - wb * b[c]; break;
        // Both weights scale the product: the same inputs at mix 50 give 0.4 * 0.5 = 0.2.
        case Combine_Mode::Multiply: out[c] = (wa * a[c]) * (wb * b[c]); break;
        default: break;  // a mode outside the enumeration: no signal
        }
    }
    return out;
}

void node_combine_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res) {
    if (generic::begin_modulator_rows(tab, res)) generic::run_default_get_parameters(node, tab, res);
}

Node_Info *node_combine_info() {
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Combine, mode),
         .label = "Mode",
         .description = "Means of which to combine the two modulators",
         .default_value = Combine_Mode::Add},
        {.field = GRAPH_FIELD(Node_Combine, mix),
         .label = "Mix",
         .description = "Mix of the two inputs: -100% is the first input only, 100% is the second input only; 0% is "
                        "an equal mix of the two",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = 0.0},
    };
    static Pin_Info_Base inputs[] = {
        {.label = "Signal A",
         .description = "First modulator input signal",
         .compatible_types = compatible_types_modulator},
        {.label = "Signal B",
         .description = "Second modulator input signal",
         .compatible_types = compatible_types_modulator},
    };
    static Pin_Info_Base outputs[] = {{.label = "Signal", .description = generic::SIGNAL_DESCRIPTION}};
    // No update function is passed, since the output is worked out afresh at each read.
    static Node_Info info = generic::modulator_info(
        "Mod: Combine", "Combines the signal from two modulator nodes",
        {.get_parameters = node_combine_get_parameters, .modulator_output = node_combine_modulator_output},
        parameters, inputs, outputs);
    return &info;
}

}  // namespace graph
