// "#modulator_output": three graphs of what a modulator outputs over the next three seconds, and
// every parameter it drives with its modulation range and current value.
#include "fumoraxy2/param_tags/param_tags.h"

#include "core/format.h"
#include "kui/string_conversion/kui_string_conversion.h"

#include <algorithm>
#include <cmath>

namespace main {

using kui::Unit;
namespace gp = parameter_editor;

// Returns one series per component, out[c][i], sampled from the given time onward. Sample i lies 3
// * i / 48 seconds ahead, so i = 24 is 1.5 s and the last, i = 47, is 2.9375 s. A null node,
// missing info or a type without the callback gives all zeros, so callers can draw the result
// without checking.
std::array<std::array<f64, 48>, 3> sample_modulator_output(graph::Node *node, f64 time) {
    std::array<std::array<f64, 48>, 3> out{};
    if (!node || !node->info || !node->info->vtable.modulator_output) return out;
    for (int i = 0; i < 48; ++i) {
        const std::array<f64, 3> v = node->info->vtable.modulator_output(node, time + 3 * f64(core::f32(i) / 48.0f));
        // The callback yields one triple per instant while each graph needs one component over
        // time, so the indices are swapped here.
        for (int c = 0; c < 3; ++c) out[c][i] = v[c];
    }
    return out;
}

// Finds the widest parameter that the first output drives, looking through each link to the pins
// it resolves to. Without a node, an output or a resolved pin the result is 0, which makes
// signal_graphs dim all three graphs.
i64 modulator_component_count(graph::Node *node) {
    if (!node || node->outputs.empty()) return 0;
    i64 count = 0;
    for (graph::Pin *link : node->outputs[0]->links) {
        std::vector<graph::Pin *> resolved;
        graph::collect_resolved_pins(&resolved, link);
        for (graph::Pin *pin : resolved) {
            graph::Node *target = pin->parent;
            i64 found = -1;
            if (target)
                for (const auto &[index, p] : target->parameter_pins)
                    if (p == pin) found = index;
            // A pin that is not among its node's parameter pins has no component count to ask for,
            // so all three components count as used and the search ends.
            if (found < 0) return 3;
            const i64 n = graph::get_parameter_component_count(target, found);
            // Counts below 2 are taken as a single component. A four-component parameter gives 4,
            // which the graphs treat like 3 because they only compare indices 0 to 2 with it.
            count = std::max(count, n >= 2 ? n : 1);
        }
    }
    return count;
}

// Orders by the node's vertical position, then node id, then parameter index. The id keeps two
// nodes at the same height from interleaving, which matters because modulator_output_panel starts
// a new node header whenever the node changes from one entry to the next. Node pointers must not
// be null.
void sort_modulated_parameters(std::vector<graph::Parameter_Ref> *list) {
    std::sort(list->begin(), list->end(), [](const graph::Parameter_Ref &a, const graph::Parameter_Ref &b) {
        if (a.node == b.node) return a.param_idx < b.param_idx;
        if (a.node->pos[1] != b.node->pos[1]) return a.node->pos[1] < b.node->pos[1];
        return a.node->id < b.node->id;
    });
}

// Turns a stored range, two positions from 0 to 1, into parameter values along the slider's curve.
// With bounds 0 to 10 and exponent 2, position 0.5 gives 0.25 * 10 = 2.5. An exponent of 0 means
// linear. modulation_values_to_range is the inverse, so a change to either curve must be made in
// both.
std::array<f64, 2> modulation_range_to_values(graph::Bounds bounds, f64 exponent, std::array<f64, 2> m) {
    const f64 lo = bounds[0], hi = bounds[1], e = exponent == 0 ? 1 : exponent;
    std::array<f64, 2> d{};
    for (int k = 0; k < 2; ++k) {
        // Keeps the bases of the powers below from going negative, where a fractional exponent
        // would give NaN.
        const f64 mk = std::clamp(m[k], 0.0, 1.0);
        if (lo >= 0) {
            const f64 g = std::pow(mk, e);
            d[k] = g * hi + (1 - g) * lo;
            continue;
        }
        // With a negative lower bound, z is the position at which the value is zero, and each side
        // is curved outward from there. Bounds -5 to 15 give z = 0.25; with exponent 2, position
        // 0.125 then becomes 0.5 squared times -5, or -1.25.
        const f64 z = -lo / (hi - lo);
        if (mk < z) d[k] = std::pow(1 - mk / z, e) * lo;
        else if (mk > z) d[k] = std::pow((mk - z) / (1 - z), e) * hi;
        else d[k] = 0;
    }
    return d;
}

// Undoes modulation_range_to_values by applying the power 1 / e. With bounds 0 to 10 and exponent
// 2, the value 2.5 returns to 0.5. Nothing is clamped here, so the values must lie within the
// bounds and the bounds must differ.
std::array<f64, 2> modulation_values_to_range(graph::Bounds bounds, f64 exponent, std::array<f64, 2> d) {
    const f64 lo = bounds[0], hi = bounds[1], e = exponent == 0 ? 1 : exponent;
    std::array<f64, 2> m{};
    for (int k = 0; k < 2; ++k) {
        if (lo >= 0) {
            m[k] = std::pow((d[k] - lo) / (hi - lo), 1 / e);
            continue;
        }
        const f64 z = -lo / (hi - lo);
        // Value and bound are both negative, so their ratio is positive. For bounds -5 to 15,
        // exponent 2 and -1.25: the ratio 0.25 has root 0.5, and 0.25 * (1 - 0.5) gives 0.125
        // again.
        if (d[k] < 0) m[k] = z * (1 - std::pow(d[k] / lo, 1 / e));
        else if (d[k] > 0) m[k] = z + (1 - z) * std::pow(d[k] / hi, 1 / e);
        else m[k] = z;
    }
    return m;
}

namespace {

void signal_graphs(kui::Context *ctx, gp::Parameters_Host *host, graph::Node *node) {
    const Unit cols[] = {Unit(22), Unit(184), Unit(4), Unit(126), Unit(4), Unit(126), Unit(4), Unit(126), Unit(4), Unit(126)};
    kui::layout_set_row(ctx, cols, {}, true);
    kui::push_size(ctx, kui::Size_Id::Spacing_X, Unit(0));
    (void)kui::layout_take_rect(ctx, true);
    kui::pop_size(ctx);
    kui::label_with_leader(ctx, "Signal");
    kui::tooltip(ctx, "Visual representation of modulators's raw output");
    // Without a host the samples start at time zero.
    const auto samples = sample_modulator_output(node, host ? host->time : 0);
    const i64 shown = modulator_component_count(node);
    static constexpr std::string_view labels[] = {"X", "Y", "Z"};
    for (int j = 0; j < 3; ++j) {
        component_letter_label(ctx, labels[j]);
        kui::Rect cell = kui::layout_take_rect(ctx, true);
        // The cell is made 45 units high and pushed back, so that the graph drawn next takes the
        // taller rectangle.
        cell.h = kui::scaled(ctx, 45);
        kui::layout_push_rect(ctx, cell);
        std::array<std::array<f64, 2>, 48> points{};
        // The pad spans -1 to 1 across: the three seconds run over the whole width.
        for (int i = 0; i < 48; ++i) points[i] = {2 * f64(i) / 47 - 1, samples[j][i]};
        // A mark at -2 lies outside the -1 to 1 pad, so no cross hairs appear.
        const f64 no_mark[2] = {-2, -2};
        const kui::Color text = ctx->style.colors[u32(kui::Color_Id::Text)];
        // Components that no driven parameter uses are drawn in the dim colour. The style is
        // shared, so the saved text colour must go back before the next graph.
        if (j >= shown) ctx->style.colors[u32(kui::Color_Id::Text)] = ctx->style.color(kui::Color_Id::Dimmer);
        kui::line_graph_2d(ctx, points, no_mark);
        ctx->style.colors[u32(kui::Color_Id::Text)] = text;
    }
}

// The current value of component j, not editable.
void current_value(kui::Context *ctx, graph::Node *node, i64 p, i64 j, const graph::Parameter_Info *info,
                   graph::Bounds bounds) {
    // A value that cannot be read leaves the entry without a value widget.
    graph::Parameter_Value value;
    if (graph::get_parameter_value(node, p, &value) != graph::Error::None) return;
    const kui_string_conversion::Converter converter = kui_string_conversion::runtime_format_converter("%f", info->unit);
    f64 number = 0;
    bool numeric = true;
    if (const f64 *v = std::get_if<f64>(&value)) number = *v;
    else if (const auto *v2 = std::get_if<std::array<f64, 2>>(&value)) number = (*v2)[usize(j)];
    else if (const auto *v3 = std::get_if<std::array<f64, 3>>(&value)) number = (*v3)[usize(j)];
    else if (const auto *v4 = std::get_if<std::array<f64, 4>>(&value)) number = (*v4)[usize(j)];
    else numeric = false;
    if (numeric) {
        (void)kui::number_slider(ctx, "#value", &number, bounds[0], bounds[1], info->exponent == 0 ? 1 : info->exponent,
                                 converter, kui::Widget_Flags::Disabled);
    } else if (graph::get_parameter_storage_kind(node, p) == graph::Storage_Kind::Enum) {
        // An enum is not read from the variant but fetched by its index, which is then shown as
        // its display string.
        i64 e = 0;
        if (graph::get_parameter_enum_value(node, p, &e) == graph::Error::None)
            (void)kui::dropdown_button(ctx, graph::get_parameter_enum_string(node, p, e), {}, true, kui::Widget_Flags::Disabled);
    } else if (const bool *b = std::get_if<bool>(&value)) {
        // The checkbox wants a pointer it may write to, so it gets a copy and the parameter stays
        // untouched.
        bool copy = *b;
        (void)kui::checkbox(ctx, "##value", &copy, {}, {}, kui::Widget_Flags::Disabled);
    }
}

// Draws the label and then one row per component, each with an editable modulation range and the
// read-only current value. Parameters that are not vectors get one row.
void modulated_entry(kui::Context *ctx, gp::Parameters_Host *host, graph::Node *node, i64 p) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, p);
    if (!info) return;
    const graph::Storage_Kind kind = graph::get_parameter_storage_kind(node, p);
    const bool vector = kind == graph::Storage_Kind::F64_2 || kind == graph::Storage_Kind::F64_3 || kind == graph::Storage_Kind::F64_4;
    const std::span<const std::string_view> labels = vector ? gp::get_component_labels(node, p) : std::span<const std::string_view>{};
    const i64 count = vector ? graph::get_parameter_component_count(node, p) : 1;
    // Labelled components need a wider first column for their letter. The label row receives 4 -
    // indent, so 0 or -16, the latter as its wrapped u32 value.
    const i32 indent = labels.size() < 2 ? 4 : 20;
    (void)gp::param_row_cycler_and_label(ctx, host, node, p, {}, u32(4 - indent), 0);
    const Unit first[] = {Unit(indent), Unit(272), Unit(130), Unit(44)};
    kui::layout_set_row(ctx, first, {}, false);
    graph::Bounds bounds{};
    (void)graph::get_parameter_bounds(node, p, &bounds);
    const f64 exponent = info->exponent == 0 ? 1 : info->exponent;
    // The modulator supplies three components, so a fourth one gets no row.
    for (i64 j = 0; j < std::min<i64>(count, 3); ++j) {
        kui::push_id(ctx, core::format("%v", j));
        if (j > 0) {
            // The second and third widths add up to 188 for either indent, which keeps the range
            // sliders in the same place. The first two cells are skipped as blank space.
            const Unit row[] = {Unit(14), Unit(188 - indent), Unit(indent), Unit(272), Unit(130), Unit(44)};
            kui::layout_set_row(ctx, row, {}, true);
            (void)kui::layout_take_rect(ctx, true);
            (void)kui::layout_take_rect(ctx, true);
        }
        component_letter_label(ctx, usize(j) < labels.size() ? labels[usize(j)] : std::string_view{});
        // Other kinds, such as enums, have no range to drag and show only their current value.
        if (graph::is_parameter_numeric(node, p)) {
            const graph::Bounds m = graph::get_component_modulation_bounds(node, p, j);
            const std::array<f64, 2> shown = modulation_range_to_values(bounds, exponent, {m[0], m[1]});
            f64 values[2] = {shown[0], shown[1]};
            (void)kui::range_slider(ctx, "#range", values, bounds[0], bounds[1], exponent,
                                    kui_string_conversion::runtime_format_converter("%f", info->unit), 0);
            // The slider edits copies, so an exact comparison detects a drag. Writing back only
            // then keeps the rounding of the two power conversions from shifting the stored range
            // on every frame.
            if (values[0] != shown[0] || values[1] != shown[1]) {
                const std::array<f64, 2> stored = modulation_values_to_range(bounds, exponent, {values[0], values[1]});
                (void)graph::set_component_modulation_bounds(node, p, j, {stored[0], stored[1]});
            }
        }
        current_value(ctx, node, p, j, info, bounds);
        kui::pop_id(ctx);
    }
}

}  // namespace

void modulator_output_panel(kui::Context *ctx, gp::Parameters_Host *host, graph::Node *node) {
    signal_graphs(ctx, host, node);
    std::vector<graph::Parameter_Ref> list = graph::get_modulated_parameters(node);
    if (list.empty()) return;
    sort_modulated_parameters(&list);
    // Adds a gap by moving the next row down. The check is needed because back() on an empty stack
    // is undefined.
    if (!ctx->layout_stack.empty()) ctx->layout_stack.back().next_row += ctx->style.size(kui::Size_Id::Spacing_Y);
    const Unit one[] = {Unit()};
    const Unit height[] = {Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, one, height, true);
    kui::push_layout_inset(ctx, Unit(0), Unit(0));
    // Starts as null so that the first entry gets a node header too.
    graph::Node *previous = nullptr;
    for (usize k = 0; k < list.size(); ++k) {
        graph::Node *target = list[k].node;
        kui::push_id(ctx, core::format("%v", k));
        if (target != previous) {
            kui::layout_set_row(ctx, one, {}, true);
            const kui::Color background2 = ctx->style.colors[u32(kui::Color_Id::Background2)];
            // The header is drawn with a different background by changing the shared style, which
            // is restored right after the call.
            ctx->style.colors[u32(kui::Color_Id::Background2)] = ctx->style.color(kui::Color_Id::Background);
            gp::node_select_row(ctx, host, target);
            ctx->style.colors[u32(kui::Color_Id::Background2)] = background2;
            previous = target;
        }
        const kui::Color accent = ctx->style.colors[u32(kui::Color_Id::Dynamic_Accent)];
        // The entry's widgets take the accent of the target node's type, and the previous accent
        // returns before the next entry.
        ctx->style.colors[u32(kui::Color_Id::Dynamic_Accent)] = node_type_color(ctx, host, target);
        kui::push_id(ctx, core::format("#%v", k));
        modulated_entry(ctx, host, target, list[k].param_idx);
        kui::pop_id(ctx);
        ctx->style.colors[u32(kui::Color_Id::Dynamic_Accent)] = accent;
        kui::pop_id(ctx);
    }
    kui::pop_layout(ctx);
    if (!ctx->layout_stack.empty()) ctx->layout_stack.back().next_row += ctx->style.size(kui::Size_Id::Spacing_Y);
}

}  // namespace main
