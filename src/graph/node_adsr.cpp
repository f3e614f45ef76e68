// "Mod: ADSR": an attack-decay-sustain-release envelope triggered by `active`, advanced by a
// fixed 1/60 s at every update.
#include "graph/generic_nodes_internal.h"

#include <cmath>

namespace graph {

using graph::Node_Adsr;

namespace {

// Runs an envelope as a small state machine stored in the node and turns its level into a
// three-component signal. The update function watches for changes of `active`, moves `state` along
// and leaves the current level in `value`. The modulator output then scales that stored level and
// ignores the time it is passed, so reads between two updates see the same envelope. Time
// therefore passes by update calls: calling the update twice in a frame makes the envelope run
// twice as fast.
constexpr f64 update_step = 1.0 / 60.0;

// The attack curve's exponent from its slope; 1 (a straight line) for 0.
f64 attack_exponent(f64 s) { return s >= 0 ? s + 1 : 1 / (1 - s); }
// The decay's and the release's.
f64 fall_exponent(f64 s) { return s <= 0 ? 1 - s : 1 / (1 + s); }

// A stage ends once `elapsed` reaches its time; a time that is not a number ends it at once.
bool stage_over(f64 elapsed, f64 stage_time) { return !(elapsed < stage_time); }

}  // namespace

// One call handles an edge and then one stage step, so a trigger already takes its first attack
// step in the same call. At most one stage ends per call: with attack and decay both 0, the
// triggering update gives 1 and the next one gives the sustain level.
void node_adsr_update(Node *node) {
    // Comes before the edge tests, so they see whatever it leaves in `active`.
    generic::run_default_update(node);
    auto *n = node_cast<Node_Adsr>(node);
    // 1. edges of the trigger
    if (n->active && !n->prev_active) {
        // A new trigger restarts from 0 even if an earlier release is still sounding.
        n->state = Node_Adsr_State::Attack;
        n->value = 0;
        n->elapsed = 0;
    } else if (!n->active && n->prev_active) {
        n->state = Node_Adsr_State::Release;
        // The release scales down from the level reached so far. Letting go at 0.4 in mid-attack
        // fades from 0.4, with no jump to 1 or to the sustain level.
        n->release_value = n->value;
        n->elapsed = 0;
    }
    // Stored after both edge tests. Without it a held trigger would look like a new edge at every
    // update and keep `elapsed` at 0.
    n->prev_active = n->active;
    // 2. the stage step (the test reads `elapsed` before the step, so a zero-length stage ends
    //    without a division)
    switch (n->state) {
    case Node_Adsr_State::Attack:
        if (stage_over(n->elapsed, n->attack)) {
            n->state = Node_Adsr_State::Decay;
            n->value = 1;
            n->elapsed = 0;
        } else {
            // With slope 0 and an attack of 0.15 s, the second update has elapsed 1/60 and gives
            // about 0.11. Halfway through, slope 5 means exponent 6 and about 0.016, while slope
            // -5 means exponent 1/6 and about 0.89.
            n->value = std::pow(n->elapsed / n->attack, attack_exponent(n->slopes[0]));
            n->elapsed += update_step;
        }
        break;
    case Node_Adsr_State::Decay:
        if (stage_over(n->elapsed, n->decay)) {
            n->state = Node_Adsr_State::Sustain;
            n->value = n->sustain;
            n->elapsed = 0;
        } else {
            // The stage test guarantees elapsed < decay, so the base of the power stays above 0
            // and at most 1. The curve falls from 1 to the sustain level: sustain 0.5 with half
            // the time left and slope 0 gives 0.75.
            n->value = n->sustain + (1 - n->sustain) * std::pow(1 - n->elapsed / n->decay, fall_exponent(n->slopes[1]));
            n->elapsed += update_step;
        }
        break;
    // Read again at every update, so a changed sustain level shows at once. No time is counted
    // here; the falling edge of `active` ends the stage.
    case Node_Adsr_State::Sustain: n->value = n->sustain; break;
    case Node_Adsr_State::Release:
        if (stage_over(n->elapsed, n->release)) {
            n->state = Node_Adsr_State::None;
            n->value = 0;
            n->elapsed = 0;
        } else {
            // The first release update has elapsed 0 and so repeats `release_value` exactly. A
            // positive slope holds the level longer, a negative one drops it sooner.
            n->value = n->release_value * std::pow(1 - n->elapsed / n->release, fall_exponent(n->slopes[2]));
            n->elapsed += update_step;
        }
        break;
    case Node_Adsr_State::None:
    default: n->value = 0; break;
    }
}

std::array<f64, 3> node_adsr_modulator_output(Node *node, f64) {
    const auto *n = node_cast<Node_Adsr>(node);
    std::array<f64, 3> out;
    // Base and amount are percentages, and the factor 2 makes an amount of 100 span the whole
    // width from -1 to 1. Base 0, amount 25 and level 1 give 0.5; at level 0 the base alone
    // remains. Nothing is clamped here.
    for (usize i = 0; i < 3; i++) out[i] = n->base[i] / 100 + 2 * n->value * n->amount[i] / 100;
    return out;
}

void node_adsr_get_parameters(Node *, std::string_view tab, std::vector<std::string> *res) {
    if (!generic::begin_modulator_rows(tab, res)) return;
    // The names without # must match the field names registered in node_adsr_info.
    for (std::string_view row : {"active", "#space", "base", "amount", "#space", "#envelope_preview", "attack", "decay",
                                 "sustain", "release", "#space", "slopes"})
        res->emplace_back(row);
}

Node_Info *node_adsr_info() {
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Adsr, active),
         .label = "Active",
         .description = "Triggers the envelope. When enabled the envelope is triggered and enters the 'attack' "
                        "phase; when disabled the envelope enters the 'release' phase",
         .default_value = false},
        {.field = GRAPH_FIELD(Node_Adsr, base),
         .label = "Base",
         .description = "Center value for the parameter",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = graph::F64x3{0, 0, 0}},
        {.field = GRAPH_FIELD(Node_Adsr, amount),
         .label = "Amount",
         .description = "ADSR modifier amount for the value",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = graph::F64x3{25, 25, 25}},
        {.field = GRAPH_FIELD(Node_Adsr, attack),
         .label = "Attack",
         .description = "Envelope's attack value",
         .unit = "s",
         .bounds = {0, 4},
         .exponent = 2,
         .default_value = 0.15},
        {.field = GRAPH_FIELD(Node_Adsr, decay),
         .label = "Decay",
         .description = "Envelope's decay value",
         .unit = "s",
         .bounds = {0, 4},
         .exponent = 2,
         .default_value = 0.2},
        {.field = GRAPH_FIELD(Node_Adsr, sustain),
         .label = "Sustain",
         .description = "Envelope's sustain value",
         .bounds = {0, 1},
         .default_value = 0.5},
        {.field = GRAPH_FIELD(Node_Adsr, release),
         .label = "Release",
         .description = "Envelope's release value",
         .unit = "s",
         .bounds = {0, 4},
         .exponent = 2,
         .default_value = 0.2},
        {.field = GRAPH_FIELD(Node_Adsr, slopes),
         .label = "Slope",
         .description = "Envelope's attack decay release slope",
         .bounds = {-5, 5},
         .default_value = graph::F64x3{0, 0, 0}},
    };
    static Pin_Info_Base outputs[] = {{.label = "Signal", .description = generic::SIGNAL_DESCRIPTION}};
    static Node_Info info = generic::modulator_info(
        "Mod: ADSR", "Outputs the result of an ADSR envelope",
        {.update = node_adsr_update,
         .get_parameters = node_adsr_get_parameters,
         .modulator_output = node_adsr_modulator_output},
        parameters, {}, outputs);
    return &info;
}

}  // namespace graph
