// "Mod: MIDI": a signal from notes or controllers of the MIDI input, learned from the next
// message when asked.
#include "graph/generic_nodes_internal.h"

#include <algorithm>

namespace graph {

using graph::Node_Midi;

namespace {

// decayed() divides a rate per second by this, so levels fall at the stated rate when
// node_midi_update runs 60 times a second. A rate of 0.5 takes 1/120 off per update and brings a
// level from 1 to 0 in 120 updates.
constexpr f64 updates_per_second = 60;

// Not the opposite of single(): a stored width outside the enumeration makes both false, and
// update and output each have a branch for that.
bool triple(const Node_Midi *n) { return n->node_width == Midi_Control_Width::Triple_Channel; }
bool single(const Node_Midi *n) { return n->node_width == Midi_Control_Width::Single_Channel; }

// 1. learning from the last message of the poll
void learn(Node_Midi *n) {
    // A negative index means that no learning was asked for; otherwise it is the component to
    // fill. In single width its value does not matter, since the solo fields are written.
    if (n->pending_midi_learn_idx < 0) return;
    const std::span<const Midi_Message> messages = midi_last_messages();
    // The request stays armed here, so learning waits for the first poll that brings a message.
    if (messages.empty()) return;
    const Midi_Message m = messages.back();
    const auto idx = static_cast<usize>(n->pending_midi_learn_idx);
    const bool slot_ok = !triple(n) || idx <= 2;  // triple width writes only its component
    // The high half of a MIDI status byte is the message kind and the low half the channel: 0x93
    // gives 0x90, a note on. The channel is dropped, so learning leaves the node's channel setting
    // as it was.
    const u8 kind = m.status & 0xF0;
    // A control change carries its controller number in data1. The control type is switched along
    // with it, so the node follows the kind of message it has just learned.
    if (kind == 0xB0) {
        n->control_type = Midi_Control_Type::Control_Change;
        if (triple(n) && slot_ok) n->control_id[idx] = m.data1;
        else if (!triple(n)) n->control_id_solo = m.data1;
    } else if (kind == 0x90) {
        n->control_type = Midi_Control_Type::Note_Trigger;
        if (triple(n) && slot_ok) n->note[idx] = m.data1;
        else if (!triple(n)) n->note_solo = m.data1;
    }
    // Disarms the request. Without this, later polls with messages would keep rewriting the
    // learned number.
    n->pending_midi_learn_idx = -1;
}

// One update's worth of fall, stopped at 0: at rate 0.5 a level of 0.004 would drop by about
// 0.0083, so it becomes 0 instead of going negative.
f64 decayed(f64 level, f64 rate) { return std::max(0.0, level - rate / updates_per_second); }

}  // namespace

void node_midi_init(Node *node) {
    generic::run_default_init(node);
    // 0 is a valid component to learn into, so the idle state has to be a negative number.
    node_cast<Node_Midi>(node)->pending_midi_learn_idx = -1;
}

// Learning runs before the levels are computed, so a number learned in this update is already used
// by it. current_value carries the levels from one update to the next, and
// node_midi_modulator_output reads what is left here.
void node_midi_update(Node *node) {
    generic::run_default_update(node);
    auto *n = node_cast<Node_Midi>(node);
    learn(n);
    // 2. the numbers, rounded (a channel outside 0 to 15 stands for every channel)
    using generic::round_to_i64;
    if (!triple(n) && !single(n)) return;  // a width outside the enumeration: levels kept
    switch (n->control_type) {
    // The level is replaced by the controller's present value in each update, so the decay rates
    // play no part in this mode.
    case Midi_Control_Type::Control_Change:  // 3.
        if (triple(n)) {
            for (usize i = 0; i < 3; i++)
                n->current_value[i] = midi_control_value(round_to_i64(n->channel[i]), round_to_i64(n->control_id[i]));
        } else {
            // All three components get the same level in single width, so the output can read
            // component 0, and a switch to triple width starts from a level in each component.
            const f64 v = midi_control_value(round_to_i64(n->channel_solo), round_to_i64(n->control_id_solo));
            n->current_value = {v, v, v};
        }
        break;
    case Midi_Control_Type::Note_Trigger:  // 4.
        if (triple(n)) {
            // A held note sets its component to exactly 1, and the previous level decays once the
            // note is up. At rate 0.5 the updates after a release give about 0.992, 0.983 and so
            // on. Each component has its own channel, note and rate.
            for (usize i = 0; i < 3; i++)
                n->current_value[i] = midi_note_held(round_to_i64(n->channel[i]), round_to_i64(n->note[i]))
                                          ? 1
                                          : decayed(n->current_value[i], n->decay_rate[i]);
        } else if (midi_note_held(round_to_i64(n->channel_solo), round_to_i64(n->note_solo))) {
            n->current_value = {1, 1, 1};
        } else {
            for (f64 &v : n->current_value) v = decayed(v, n->decay_rate_solo);
        }
        break;
    default: break;  // 5. a type outside the enumeration: levels kept
    }
}

// A pure query: it neither takes the messages nor disarms a node. The message test comes first, so
// the nodes are not collected when there is nothing to learn from.
bool midi_learn_message_waiting(Context *ctx) {
    if (!ctx || midi_last_messages().empty()) return false;
    std::vector<Node *> nodes;
    collect_all_nodes(ctx, &nodes);
    return std::any_of(nodes.begin(), nodes.end(), [](Node *node) {
        // Nodes of other types give null here and are passed over.
        const Node_Midi *n = node_as<Node_Midi>(node);
        return n && n->pending_midi_learn_idx >= 0;
    });
}

// The time argument is unused. The result is the level of the last update, so a reader that asks
// for another time, such as the time shift node, gets the same signal.
std::array<f64, 3> node_midi_modulator_output(Node *node, f64) {
    const auto *n = node_cast<Node_Midi>(node);
    // Percentages become factors. With base 10, amount 25, attenuation 100 and level 0.5 a
    // component is 0.1 + 0.25 * 1 * 0.5 = 0.225.
    const f64 attenuation = n->attenuation / 100;
    if (triple(n)) {
        std::array<f64, 3> out;
        for (usize i = 0; i < 3; i++)
            out[i] = n->base[i] / 100 + (n->amount[i] / 100) * attenuation * std::clamp(n->current_value[i], -1.0, 1.0);
        return out;
    }
    // A width outside the enumeration gives a zero signal, while its stored levels stay untouched
    // in node_midi_update.
    if (!single(n)) return {0, 0, 0};
    const f64 v = n->base_solo / 100 + (n->amount_solo / 100) * attenuation * std::clamp(n->current_value[0], -1.0, 1.0);
    return {v, v, v};
}

void node_midi_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res) {
    if (!generic::begin_modulator_rows(tab, res)) return;
    const auto *n = node_cast<Node_Midi>(node);
    // Any other control type, even one outside the enumeration, lists the controller row.
    const bool notes = n->control_type == Midi_Control_Type::Note_Trigger;
    // The rows starting with # match no field in the table of node_midi_info; the others are field
    // names and have to be spelled as there.
    for (std::string_view row : {"#no_midi_warning", "node_width", "#midi_learn_buttons", "control_type"})
        res->emplace_back(row);
    if (triple(n)) {
        for (std::string_view row : {"base", "amount", "decay_rate"}) res->emplace_back(row);
        res->emplace_back(notes ? "note" : "control_id");
        res->emplace_back("channel");
    } else {
        for (std::string_view row : {"base_solo", "amount_solo", "decay_rate_solo"}) res->emplace_back(row);
        res->emplace_back(notes ? "note_solo" : "control_id_solo");
        res->emplace_back("channel_solo");
    }
    res->emplace_back("attenuation");
    res->emplace_back("#last_message");
}

// The table and the info are statics built on the first call, so every call returns the same
// pointer and nobody has to free it.
Node_Info *node_midi_info() {
    using graph::Integer3;
    // The three-component fields and their _solo twins share labels but are separate storage, so
    // values set for one width survive a switch to the other. node_midi_get_parameters lists one
    // set at a time.
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Midi, node_width),
         .label = "Component count",
         .description = "Toggle between 3 outputs or a single output",
         .default_value = Midi_Control_Width::Single_Channel},
        {.field = GRAPH_FIELD(Node_Midi, control_type),
         .label = "Midi event",
         .description = "Select the type of events that will modify the values",
         .default_value = Midi_Control_Type::Note_Trigger},
        {.field = GRAPH_FIELD(Node_Midi, base),
         .label = "Base",
         .description = "Center value for the parameter",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = graph::F64x3{0, 0, 0}},
        {.field = GRAPH_FIELD(Node_Midi, decay_rate),
         .label = "Decay rate",
         .description = "Decay rate of the value",
         .unit = "Unit per second",
         .bounds = {0.001, 10},
         .exponent = 5,
         .default_value = graph::F64x3{0.5, 0.5, 0.5}},
        {.field = GRAPH_FIELD(Node_Midi, note),
         .label = "Note",
         .description = "Trigger note",
         .bounds = {0, 127},
         .default_value = Integer3{60.0, 62.0, 64.0}},
        {.field = GRAPH_FIELD(Node_Midi, control_id),
         .label = "Control ID",
         .description = "Control ID to track",
         .bounds = {0, 127},
         .default_value = Integer3{60.0, 62.0, 64.0}},
        {.field = GRAPH_FIELD(Node_Midi, channel),
         .label = "Channel",
         .description = "Trigger channel",
         .bounds = {-1, 15},
         .default_value = Integer3{-1.0, -1.0, -1.0}},
        {.field = GRAPH_FIELD(Node_Midi, amount),
         .label = "Amount",
         .description = "Oscillator modifier amount for the value",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = graph::F64x3{25, 25, 25}},
        {.field = GRAPH_FIELD(Node_Midi, attenuation),
         .label = "Attenuation",
         .description = "Amount multiplier for all oscillators",
         .unit = "%",
         .bounds = {0, 100},
         .default_value = 100.0},
        {.field = GRAPH_FIELD(Node_Midi, base_solo),
         .label = "Base",
         .description = "Center value for the parameter",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = 0.0},
        {.field = GRAPH_FIELD(Node_Midi, decay_rate_solo),
         .label = "Decay rate",
         .description = "Decay rate of the value",
         .unit = "Unit per second",
         .bounds = {0.001, 10},
         .exponent = 5,
         .default_value = 0.5},
        {.field = GRAPH_FIELD(Node_Midi, note_solo),
         .label = "Note",
         .description = "Trigger note",
         .bounds = {0, 127},
         .default_value = Integer{60}},
        {.field = GRAPH_FIELD(Node_Midi, control_id_solo),
         .label = "Control ID",
         .description = "Control ID to track",
         .bounds = {0, 127},
         .default_value = Integer{60}},
        {.field = GRAPH_FIELD(Node_Midi, channel_solo),
         .label = "Channel",
         .description = "Trigger channel (a value of -1 means all channels)",
         .bounds = {-1, 15},
         .default_value = Integer{-1}},
        {.field = GRAPH_FIELD(Node_Midi, amount_solo),
         .label = "Amount",
         .description = "Oscillator modifier amount for the value",
         .unit = "%",
         .bounds = {-100, 100},
         .default_value = 25.0},
    };
    static Pin_Info_Base outputs[] = {{.label = "Signal", .description = generic::SIGNAL_DESCRIPTION}};
    static Node_Info info = generic::modulator_info(
        "Mod: MIDI", "Uses a midi channel to modulate parameters of other nodes",
        {.init = node_midi_init,
         .update = node_midi_update,
         .get_parameters = node_midi_get_parameters,
         .modulator_output = node_midi_modulator_output},
        parameters, {}, outputs);
    return &info;
}

}  // namespace graph
