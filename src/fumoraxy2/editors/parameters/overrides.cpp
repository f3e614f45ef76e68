// What a click on an override cycler does, its confirmation, randomising a parameter, and the
// editor of one component's randomisation range.
#include "fumoraxy2/editors/parameters/parameters_internal.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace parameter_editor {

using Kind = graph::Parameter_Override_Kind;

// `kind` must be the override the node has now, since only that kind's record is removed; the
// callers read it just before.
void remove_override(graph::Node *node, i64 p, Kind kind) {
    switch (kind) {
    case Kind::Automation: (void)graph::remove_parameter_automation(node, p); break;
    case Kind::Pin: (void)graph::remove_parameter_pin(node, p); break;
    case Kind::Randomization: graph::remove_parameter_randomization(node, p); break;
    case Kind::None: break;
    }
}

// Agreement is settled before the loop, because the loop changes the kinds it is based on. Two
// nodes on Automation and Pin both end without an override, and the next plain click then moves
// them on together.
void perform_override_change(const Override_Change &change) {
    if (change.nodes.empty()) return;
    const i64 p = change.parameter;
    const Kind first = graph::get_parameter_override(change.nodes[0], p);
    bool agree = true;
    for (usize i = 1; i < change.nodes.size(); i++)
        if (graph::get_parameter_override(change.nodes[i], p) != first) agree = false;
    const bool shift = change.modifiers.has(kui::Modifier_Key::Shift);
    const bool twice = change.interaction & kui::Interaction::Right_Click;
    for (graph::Node *node : change.nodes) {
        const Kind kind = graph::get_parameter_override(node, p);
        // Shift is tested first, so it also applies to nodes whose overrides differ.
        if (shift) {
            // Randomisation whatever the state; an existing one starts again from [0, 1].
            remove_override(node, p, kind);
            (void)graph::add_parameter_randomization(node, p);
        } else if (!agree) {
            remove_override(node, p, kind);
        } else {
            (void)graph::cycle_parameter_override(node, p, twice);
        }
        // The kind is read again because the step above has changed it; only a node that has ended
        // up on the timeline gets a key.
        if (change.key && graph::get_parameter_override(node, p) == Kind::Automation)
            timeline_editor::set_parameter_key(node, p, change.time, -1);
    }
}

// Leaving the timeline erases the keys: worth asking once a lane holds more than one.
static bool would_lose_keys(const Override_Change &change) {
    // One such lane in one node is enough to ask about the whole change. Lanes are judged singly:
    // three lanes with one key each ask nothing, while one lane with two keys does.
    for (graph::Node *node : change.nodes) {
        auto it = node->parameter_automation.find(change.parameter);
        if (it == node->parameter_automation.end()) continue;
        for (const graph::Lane &lane : it->second.lanes)
            if (lane.keys.size() > 1) return true;
    }
    return false;
}

// Either applies the change at once or hands it to the dialog and returns with nothing changed.
// Callers therefore can't count on the override having moved when this returns.
void cycler_perform_change(Parameters_Host *host, const Override_Change &change) {
    if (!would_lose_keys(change)) {
        perform_override_change(change);
        return;
    }
    // Without a dialog to ask, nothing that erases keys happens.
    if (!host || !host->dialogs) return;
    // The order matters: confirm_override_change receives the position of the pressed button and
    // acts on 0 only.
    static constexpr std::string_view buttons[] = {"Continue", "Cancel"};
    // The dialog is answered after this call has returned, when the caller's change may be gone,
    // so it gets a heap copy. confirm_override_change takes ownership of that copy.
    kui_dialog_box::show_dialog(host->dialogs, "Switch From Timeline Override",
                                "Are you sure you want to switch this parameter from timeline override?",
                                "Switching from timeline override will erase all the keys on the timeline for this parameter.",
                                "popup_warning", buttons, confirm_override_change, new Override_Change(change));
}

void confirm_override_change(void *change, i64 index) {
    // Owning the pointer before looking at the index frees the change on Cancel as well. The cast
    // must name the type allocated in cycler_perform_change, since a void pointer carries none.
    std::unique_ptr<Override_Change> owned(static_cast<Override_Change *>(change));
    if (owned && index == 0) perform_override_change(*owned);
}

f64 parameter_exponent(graph::Node *node, i64 parameter) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    return info && info->exponent != 0 ? info->exponent : 1;
}

void randomize_parameter(graph::Node *node, i64 parameter, graph::Random_Generator *rng) {
    // Four draws always, so the generator advances the same for every value type.
    f64 values[4] = {0, 0, 0, 0};
    // The low 53 bits times 2^-53 give a value from 0 up to but not including 1, and 53 bits are
    // what an f64 holds exactly. Without a generator every component is 0.
    for (f64 &v : values) v = rng ? f64((*rng)() & ((u64(1) << 53) - 1)) * 0x1p-53 : 0;
    const graph::Type_Id type = get_parameter_declared_type(node, parameter);
    const bool range = type == graph::type_id<graph::Min_Max_Float>() || type == graph::type_id<graph::Min_Max_Int>();
    // Swapping puts the ends in order without another draw: 0.8 and 0.3 become 0.3 and 0.8.
    if (range && values[0] > values[1]) std::swap(values[0], values[1]);
    (void)graph::set_parameter_from_normalized_components(node, parameter, values);
}

// The node stores the range as fractions of the bounds, while the slider works in the parameter's
// own units. Each frame converts to units, lets the slider edit, widens the bounds if needed and
// converts back.
void randomization_range_widget(kui::Context *ctx, graph::Node *node, i64 parameter, i64 component) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    auto it = node->parameter_randomization.find(parameter);
    if (!info || it == node->parameter_randomization.end() || component < 0 || component > 3) return;
    // A reference into the node's own record, so the assignments at the end change the node
    // directly.
    std::array<f64, 2> &range = it->second[usize(component)];
    graph::Bounds b{0, 1};
    (void)graph::get_parameter_bounds(node, parameter, &b);
    const f64 e = parameter_exponent(node, parameter);
    f64 values[2] = {kui::slider_denorm(std::clamp(range[0], 0.0, 1.0), b[0], b[1], e),
                     kui::slider_denorm(std::clamp(range[1], 0.0, 1.0), b[0], b[1], e)};
    const kui_string_conversion::Converter conv = kui_string_conversion::runtime_format_converter("%f", info->unit);
    (void)kui::range_slider(ctx, "#random", values, b[0], b[1], e, conv, clamp_flags_of_bounds_kind(info->bounds_kind));
    // A range taken past the bounds widens them instead of being clipped.
    if (values[0] < b[0]) (void)graph::set_parameter_bounds(node, parameter, graph::Bounds{values[0], b[1]}, false);
    if (values[1] > b[1]) (void)graph::set_parameter_bounds(node, parameter, graph::Bounds{b[0], values[1]}, false);
    // The bounds are read again because they may just have been widened. If the upper end of [0,
    // 10] is taken to 20, the fractions must be measured against [0, 20]; measured against the old
    // bounds they would stand for other values.
    graph::Bounds now = b;
    (void)graph::get_parameter_bounds(node, parameter, &now);
    range[0] = kui::slider_norm(values[0], now[0], now[1], e);
    range[1] = kui::slider_norm(values[1], now[0], now[1], e);
}

// Decides whether the component's reset button is disabled. An unreadable value counts as default,
// since there is nothing to reset, and a value without components is judged as a whole.
static bool component_is_default(graph::Node *node, i64 parameter, i64 component) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    graph::Parameter_Value value;
    if (!info || graph::get_parameter_value(node, parameter, &value) != graph::Error::None) return true;
    const auto *base = static_cast<const core::u8 *>(info->default_.value);
    const usize c = usize(component);
    return std::visit(
        [&](const auto &v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::array<bool, 2>> || std::is_same_v<V, std::array<bool, 3>> ||
                          std::is_same_v<V, std::array<bool, 4>>) {
                // Bool defaults are read as one byte per component; a missing default stands for
                // false, and for 0 in the f64 case below.
                const bool d = base ? base[c] != 0 : false;
                return c < v.size() && v[c] == d;
            } else if constexpr (std::is_same_v<V, std::array<f64, 2>> || std::is_same_v<V, std::array<f64, 3>> ||
                                 std::is_same_v<V, std::array<f64, 4>>) {
                f64 d = 0;
                // The default is raw memory, so the component is copied out by byte offset;
                // component 2 starts at byte 16.
                if (base) std::memcpy(&d, base + c * sizeof(f64), sizeof d);
                return c < v.size() && v[c] == d;
            } else {
                return graph::is_parameter_default(node, parameter);
            }
        },
        value);
}

// Changes one component in a local copy and stores the whole value once, so the others survive:
// (5, 6, 7) with default (0, 1, 0) and component 1 becomes (5, 1, 7).
static void reset_component(graph::Node *node, i64 parameter, i64 component) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    graph::Parameter_Value value;
    if (!info || graph::get_parameter_value(node, parameter, &value) != graph::Error::None) return;
    const auto *base = static_cast<const core::u8 *>(info->default_.value);
    const usize c = usize(component);
    // Cleared only when a component was really written. A scalar, or an index past the last
    // component, leaves it true and resets the entire parameter.
    bool whole = true;
    std::visit(
        [&](auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::array<bool, 2>> || std::is_same_v<V, std::array<bool, 3>> ||
                          std::is_same_v<V, std::array<bool, 4>>) {
                if (c < v.size()) v[c] = base ? base[c] != 0 : false, whole = false;
            } else if constexpr (std::is_same_v<V, std::array<f64, 2>> || std::is_same_v<V, std::array<f64, 3>> ||
                                 std::is_same_v<V, std::array<f64, 4>>) {
                f64 d = 0;
                if (base) std::memcpy(&d, base + c * sizeof(f64), sizeof d);
                if (c < v.size()) v[c] = d, whole = false;
            }
        },
        value);
    if (whole)
        (void)graph::set_parameter_to_default(node, parameter);
    else
        (void)graph::set_parameter_value(node, parameter, value);
}

void reset_component_button(kui::Context *ctx, graph::Node *node, i64 parameter, i64 component) {
    namespace wf = kui::Widget_Flags;
    kui::layout_split_columns(ctx, 2);
    if (kui::button(ctx, "##random", "param_update", wf::No_Background | wf::Align_Center) & kui::Interaction::Clicked)
        (void)graph::randomize_parameter(node, parameter, component, graph::thread_random_generator());
    // Tested after the randomise button has acted, so a fresh random value enables the reset
    // button in the same frame.
    const u64 disabled = component_is_default(node, parameter, component) ? wf::Disabled : 0;
    if (kui::button(ctx, "##reset", "reset", wf::No_Background | wf::Align_Center | disabled) & kui::Interaction::Clicked)
        reset_component(node, parameter, component);
    kui::pop_clip_rect(ctx);
}

}  // namespace parameter_editor
