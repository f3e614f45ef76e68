// The window in which the user edits a parameter's bounds override: each end with a reset to
// the descriptor's value, a warning when going back would move the value or timeline keys,
// and "Reset Bounds". Every edit is stored at once; the window keeps nothing of its own.
#include "fumoraxy2/editors/parameters/parameters_internal.h"

#include "core/format.h"

#include <algorithm>

namespace parameter_editor {

namespace wf = kui::Widget_Flags;
namespace in = kui::Interaction;
namespace sc = kui_string_conversion;
using kui::Unit;

// Draws the bounds window and writes its result back to the node on each pass. The editor reads
// the bounds into a local pair, lets the two rows and the reset button change it, then compares it
// with the descriptor's pair: a different pair is stored, an equal one removes an existing
// override. The warning tests the value and the timeline keys against the descriptor's bounds, and
// a number exactly on either end counts as inside.
static bool outside(f64 v, graph::Bounds b) { return v < b[0] || v > b[1]; }

// Compares with the descriptor's bounds, not the override, since those are what a reset brings
// back. With a descriptor range of 0 to 1, an override of 0 to 5 and a value of 3, the value is
// reported; a value of 1 is not. The result is empty when there is nothing to report, and
// otherwise views a string literal, so it stays valid after the call.
std::string_view bounds_warning(graph::Node *node, i64 parameter) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    if (!info) return {};
    const graph::Bounds d = info->bounds;
    bool value_out = false;
    graph::Parameter_Value value;
    // If the value cannot be read, value_out stays false and only the keys can raise a warning.
    if (graph::get_parameter_value(node, parameter, &value) == graph::Error::None) {
        std::visit(
            [&](const auto &v) {
                using V = std::decay_t<decltype(v)>;
                // Only f64 and arrays of two to four f64 are tested; other value types never count
                // as out. All components share one range, so (0.2, 0.5, 1.4) against 0 to 1 is out
                // because of its third component.
                if constexpr (std::is_same_v<V, f64>) {
                    value_out = outside(v, d);
                } else if constexpr (std::is_same_v<V, std::array<f64, 2>> || std::is_same_v<V, std::array<f64, 3>> ||
                                     std::is_same_v<V, std::array<f64, 4>>) {
                    for (f64 c : v) value_out = value_out || outside(c, d);
                }
            },
            value);
    }
    bool keys_out = false;
    if (auto it = node->parameter_automation.find(parameter); it != node->parameter_automation.end()) {
        for (const graph::Lane &lane : it->second.lanes)
            for (const auto &key : lane.keys) {
                f64 v = 0;
                // Key values are converted to the parameter's own range before the comparison; a
                // key whose conversion fails is passed over.
                if (graph::denormalize_parameter_value(node, parameter, key->value, &v) == graph::Error::None &&
                    outside(v, d))
                    keys_out = true;
            }
    }
    // The combined case has to be tested first, or one of the single messages would hide the other
    // half.
    if (keys_out && value_out)
        return "The Current parameter value and timeline keys are out of bounds; resetting the bounds will change these values.";
    if (keys_out) return "Timeline keys are out of bounds; resetting the bounds will change these values.";
    if (value_out) return "The Current parameter value is out of bounds; resetting the bounds will change this value.";
    return {};
}

// One bound's row: caption, typed value, reset to the descriptor's value, the default.
static void bound_row(kui::Context *ctx, std::string_view caption, std::string_view id, f64 *v, f64 descriptor_value,
                      bool hard, graph::Bounds d, const sc::Converter &conv, std::string_view reset_id) {
    (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true), caption, ctx->style.color(kui::Color_Id::Text_Dim),
                                 kui::Font_Id::Font, 0);
    (void)kui::number_field(ctx, id, v, -1e300, 1e300, conv);
    // A hard end cannot leave the descriptor's range: with 0 to 1, a typed 7 becomes 1. A soft end
    // keeps the 7.
    if (hard) *v = std::clamp(*v, d[0], d[1]);
    // Exact comparison is enough here, because the reset assigns this very value.
    const u64 disabled = *v == descriptor_value ? wf::Disabled : 0;
    if (kui::button(ctx, reset_id, "reset", wf::No_Background | wf::Align_Center | disabled) & in::Clicked)
        *v = descriptor_value;
    (void)kui::draw_text_in_rect(ctx, kui::layout_take_rect(ctx, true),
                                 core::format("Default: %s", conv.format(&conv, descriptor_value)),
                                 ctx->style.color(kui::Color_Id::Text_Dim), kui::Font_Id::Font, 0);
}

void bounds_override_editor(kui::Context *ctx, std::string_view title, graph::Node *node, i64 parameter) {
    const graph::Parameter_Info *info = graph::get_parameter_info(node, parameter);
    if (!info) return;
    if (!kui::begin_window(ctx, title, {}, wf::Auto_Size | wf::No_Create)) return;
    // Seeded with the descriptor's pair because the result of the lookup below is discarded.
    graph::Bounds b = info->bounds;
    (void)graph::get_parameter_bounds(node, parameter, &b);
    const graph::Bounds d = info->bounds;
    const graph::Type_Id type = info->default_.type;
    // Min_Max_Int is excluded, so its bounds go through the "%f" converter with the parameter's
    // unit.
    const bool whole = is_whole_number_type(type) && type != graph::type_id<graph::Min_Max_Int>();
    const sc::Converter conv = whole ? sc::whole_number_converter : sc::runtime_format_converter("%f", info->unit);
    const auto kind = info->bounds_kind;
    // Each end is hard on its own. With Hard_Min and a range of 0 to 10, a lower bound of -3 goes
    // back to 0 while an upper bound of 25 stays.
    const bool hard_lo = kind == graph::Parameter_Bounds_Kind::Hard_Both || kind == graph::Parameter_Bounds_Kind::Hard_Min;
    const bool hard_hi = kind == graph::Parameter_Bounds_Kind::Hard_Both || kind == graph::Parameter_Bounds_Kind::Hard_Max;

    const Unit widths[] = {Unit(44), Unit(110), Unit(22), Unit(120)};
    kui::layout_set_row(ctx, widths, {}, true);
    bound_row(ctx, "Min:", "#lower", &b[0], d[0], hard_lo, d, conv, "###reset_lower");
    bound_row(ctx, "Max:", "#upper", &b[1], d[1], hard_hi, d, conv, "###reset_upper");
    const Unit spacer_w[] = {Unit{}};
    const Unit spacer_h[] = {Unit(1)};
    kui::layout_set_row(ctx, spacer_w, spacer_h, true);
    (void)kui::layout_take_rect(ctx, true);
    const Unit last_w[] = {Unit{}, Unit(110)};
    const Unit last_h[] = {Unit(32)};
    kui::layout_set_row(ctx, last_w, last_h, true);

    // The cell is taken even without a warning, so that Reset Bounds stays in the second column.
    const kui::Rect warning_cell = kui::layout_take_rect(ctx, true);
    if (const std::string_view warning = bounds_warning(node, parameter); !warning.empty()) {
        kui::push_layout(ctx, warning_cell, NO_SCROLL);
        const Unit ww[] = {Unit(20), Unit{}};
        kui::layout_set_row(ctx, ww, {}, true);
        kui::draw_icon(ctx, kui::layout_take_rect(ctx, true), "attention_small", ctx->style.color(kui::Color_Id::Text));
        kui::label_wrapped(ctx, warning, kui::Font_Id::Font_Small);
        kui::pop_layout(ctx);
    }
    // Evaluated after both rows, so an edit made in this pass already counts. A click makes b
    // equal to d, which leads to the branch below that removes the override.
    const u64 at_default = b == d ? wf::Disabled : 0;
    if (kui::button(ctx, "Reset Bounds", {}, wf::Align_Center | at_default) & in::Clicked) b = d;

    // Back at the descriptor's bounds, the override goes; otherwise it is stored with clamping.
    if (b != d)
        (void)graph::set_parameter_bounds(node, parameter, b, true);
    else if (graph::has_parameter_bounds_override(node, parameter))
        (void)graph::set_parameter_bounds(node, parameter, std::nullopt, true);
    kui::end_window(ctx);
}

}  // namespace parameter_editor
