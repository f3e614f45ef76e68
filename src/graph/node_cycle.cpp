// "Mod: Cycle": a ramp from -1 to 1 once per period, per component.
#include "graph/generic_nodes_internal.h"

#include <cmath>

namespace graph {

using graph::Node_Cycle;

// Computes a sawtooth straight from the time, so no state is kept and any time can be asked for in
// any order. Each component has its own mode, frequency and phase and goes through the same three
// steps: find the position within the period, let the mode shape it, and stretch 0 to 1 over -1 to
// 1.
std::array<f64, 3> node_cycle_modulator_output(Node *node, f64 t) {
    const auto *n = node_cast<Node_Cycle>(node);
    std::array<f64, 3> out = {0, 0, 0};
    for (usize i = 0; i < 3; i++) {
        // 1. the fractional part, with the sign of x
        const f64 x = n->frequency[i] * t + n->phase[i] / 360;
        // With a time of 0 or later and values within the parameter bounds, x is not negative and
        // v lies from 0 up to but not including 1. An x of 2.75 gives 0.75.
        const f64 v = x - std::trunc(x);
        // 2. the mode; a time that gives no finite x, or a mode outside the enumeration,
        //    gives the middle of the range
        f64 w;
        switch (n->modes[i]) {
        // With the defaults, 1 Hz and 180 degrees, time 0 gives 0.5 and an output of 0; a quarter
        // second later it is 0.75 and 0.5.
        case Cycle_Mode::Normal: w = v; break;
        // Runs downwards: v = 0 gives an output of 1, and v = 0.75 gives -0.5.
        case Cycle_Mode::Inverted: w = 1 - v; break;
        // Stands still at the phase: 90 degrees gives 0.25 and an output of -0.5.
        case Cycle_Mode::None: w = n->phase[i] / 360; break;
        default: w = 0.5; break;
        }
        // For an infinite x the subtraction above yields NaN, which is replaced here. The still
        // mode is left out because it never uses x.
        if (n->modes[i] != Cycle_Mode::None && !std::isfinite(x)) w = 0.5;
        // 3.
        out[i] = 2 * w - 1;
    }
    return out;
}

void node_cycle_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res) {
    if (generic::begin_modulator_rows(tab, res)) generic::run_default_get_parameters(node, tab, res);
}

Node_Info *node_cycle_info() {
    // The modes are registered one by one, while frequency and phase are three-component rows. The
    // frequency bounds allow periods from 1000 s down to 0.1 s.
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Cycle, modes[0]),
         .label = "Mode 1",
         .description = "Mode for the first parameter output",
         .default_value = Cycle_Mode::Normal},
        {.field = GRAPH_FIELD(Node_Cycle, modes[1]),
         .label = "Mode 2",
         .description = "Mode for the second parameter output",
         .default_value = Cycle_Mode::Normal},
        {.field = GRAPH_FIELD(Node_Cycle, modes[2]),
         .label = "Mode 3",
         .description = "Mode for the third parameter output",
         .default_value = Cycle_Mode::Normal},
        {.field = GRAPH_FIELD(Node_Cycle, frequency),
         .label = "Frequency",
         .description = "Frequency of the cycles",
         .unit = "Hz",
         .bounds = {0.001, 10},
         .exponent = 2,
         .default_value = graph::F64x3{1, 1, 1}},
        {.field = GRAPH_FIELD(Node_Cycle, phase),
         .label = "Phase",
         .description = "Phase of the cycles",
         .unit = "°",
         .bounds = {0, 360},
         .default_value = graph::F64x3{180, 180, 180}},
    };
    static Pin_Info_Base outputs[] = {{.label = "Signal", .description = generic::SIGNAL_DESCRIPTION}};
    static Node_Info info = generic::modulator_info(
        "Mod: Cycle",
        "Outputs a constantly linearly increasing (or decreasing) value for the full range of the output parameter. "
        "This node can be used to quickly set up automatic rotations.",
        {.get_parameters = node_cycle_get_parameters, .modulator_output = node_cycle_modulator_output}, parameters,
        {}, outputs);
    return &info;
}

}  // namespace graph
