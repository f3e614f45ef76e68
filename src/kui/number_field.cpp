// Number fields: the field that turns into typing when pressed, the drag field, and the
// percentage stepper. Typing is the number text box; these draw the value otherwise.
#include "kui/kui.h"
#include "kui/string_conversion/kui_string_conversion.h"
#include "kui/widgets_internal.h"

#include <algorithm>
#include <cmath>

namespace kui {

namespace F = Widget_Flags;
namespace I = Interaction;
namespace ksc = kui_string_conversion;

namespace {

// Step table of the stepper: the first row whose threshold the value passes gives the step.
struct Stepper_Row {
    f64 threshold, step;
};
// Thresholds must run downwards because the search stops at the first match: 150 fails 200, passes
// 100 and steps by 25. A value below 0.001 matches no row and keeps its value.
constexpr Stepper_Row stepper_rows[] = {
    {200, 50}, {100, 25}, {10, 10}, {1, 1}, {0.1, 0.1}, {0.01, 0.01}, {0.001, 0.005},
};
static_assert(std::size(stepper_rows) == 7);

}  // namespace

void clamp_number(f64 *value, f64 min, f64 max, u64 flags) {
    // Equal bounds mean no bounds, and then even a NaN passes through unchanged.
    if (min == max) return;
    // The clamp flags are tested bit by bit: other option bits never switch a clamp off.
    if (!(flags & F::No_Clamp_Max) && (*value > max || std::isnan(*value))) *value = max;
    // The maximum was applied first, so a NaN with both clamps on has already become max here. It
    // becomes min only when the upper clamp is off.
    if (!(flags & F::No_Clamp_Min) && (*value < min || std::isnan(*value))) *value = min;
}

void draw_number_text(Context *ctx, Rect rect, std::string_view formatted, u64 flags) {
    // "12.5 mm" splits at its first space into "12.5" and a dimmed "mm". Without a space, substr
    // takes the whole string as the number.
    core::usize space = formatted.find(' ');
    std::string_view number = formatted.substr(0, space);
    i32 w = draw_text_in_rect(ctx, rect, number, ctx->style.color(Color_Id::Text), Font_Id::Font, flags);
    if (space == std::string_view::npos) return;
    i32 skip = w + space_width(ctx, Font_Id::Font);
    (void)draw_text_in_rect(ctx, {rect.x + skip, rect.y, rect.w - skip, rect.h}, formatted.substr(space + 1),
                            ctx->style.color(Color_Id::Text_Dim), Font_Id::Font, flags);
}

u32 number_box(Context *ctx, u64 id, Rect rect, f64 *value, f64 min, f64 max, const ksc::Converter &converter,
               u64 flags) {
    // The adapters receive the address of this local copy, so the pointer is good only until the
    // call returns.
    ksc::Converter c = ksc::converter_or_default(converter);
    return number_textbox_raw(ctx, id, rect, value, min, max, ksc::format_adapter, ksc::parse_adapter, &c, flags);
}

void start_number_edit(Context *ctx, u64 id) {
    // Leaves the same pending id as a press on a number_field, and also makes the widget active,
    // so code can start typing without a click.
    get_text_edit_state(ctx).pending_number_edit = id;
    ctx->active_id = id;
    ctx->updated_active = true;
}

u32 number_field(Context *ctx, std::string_view label, f64 *value, f64 min, f64 max,
                 const ksc::Converter &converter, u64 flags) {
    u64 id = get_id(ctx, label);
    Rect r = layout_take_rect(ctx, true);
    // All work is done on a copy, so the old value is still there to compare with at the end.
    f64 v = *value;
    u32 result = 0;
    // The text box is asked first, with the same id and rect. Low bit set means it has dealt with
    // the field this frame, and its interaction result sits in the bits from 16 up; otherwise the
    // field handles the mouse and draws itself.
    u32 box = number_box(ctx, id, r, &v, min, max, converter, flags);
    if (box & 1) {
        result = box >> 16;
    } else {
        result = update_interaction(ctx, id, r, 0);
        if (ctx->hover_id == id && !(flags & F::Disabled)) ctx->io.mouse_cursor = Mouse_Cursor::I_Beam;
        // The box was already asked this frame, so the pending id can take effect on the next call
        // at the earliest.
        if (result & I::Activated) get_text_edit_state(ctx).pending_number_edit = id;
        widget_background(ctx, r, flags);
        ksc::Converter c = ksc::converter_or_default(converter);
        draw_number_text(ctx, r, c.format(&c, v), flags);
    }
    clamp_number(&v, min, max, flags);
    // Also a value pulled into the bounds counts as changed.
    if (!(box & 1) && !(v == *value)) result |= I::Clicked | I::Changed;
    *value = v;
    return result;
}

void number_drag_field(Context *ctx, std::string_view label, f64 *value, f64 min, f64 max, f64 step,
                       const ksc::Converter &converter) {
    Io &io = ctx->io;
    u64 id = get_id(ctx, label);
    Rect r = layout_take_rect(ctx, true);
    // While the box is typing, dragging and drawing are both skipped.
    if (number_box(ctx, id, r, value, min, max, converter, 0) & 1) return;
    u32 result = update_interaction(ctx, id, r, 0);
    // Typing starts on a Ctrl press or on exactly the second click; any other press begins a drag.
    if ((result & I::Activated) && io.mouse_pressed.has(Mouse_Button::Left) &&
        (io.modifiers.has(Modifier_Key::Ctrl) || io.click_count == 2))
        get_text_edit_state(ctx).pending_number_edit = id;
    if (result & I::Held) {
        // A step of 0 counts as 1. With a step of 0.1, moving 5 pixels right adds 0.5.
        f64 v = *value + io.mouse_delta[0] * (step == 0 ? 1 : step);
        // std::clamp would hand a NaN back, because its comparisons are all false, so NaN is sent
        // to min first.
        if (min != max) v = std::isnan(v) ? min : std::clamp(v, min, max);
        *value = v;
        pin_dragged_cursor(ctx);
    }
    draw_rect_rounded(ctx, r, ctx->style.color(Color_Id::Widget), ctx->style.size(Size_Id::Corner_Radius),
                      kui_renderer::all_corners);
    ksc::Converter c = ksc::converter_or_default(converter);
    draw_number_text(ctx, r, c.format(&c, *value), 0);
    draw_widget_feedback(ctx, id, r, 0);
}

void pin_dragged_cursor(Context *ctx) {
    Io &io = ctx->io;
    // In compatibility mode the cursor stays visible and moves freely.
    if (io.use_mouse_compatibility_mode) return;
    io.mouse_cursor = Mouse_Cursor::None;
    // Back to the press position, so a long drag never meets the screen's edge.
    if (io.set_mouse_pos && io.set_mouse_pos(io.udata, io.mouse_pressed_pos)) {
        // The stored position follows only when the platform call succeeds, so it keeps agreeing
        // with the real cursor.
        io.mouse_pos[0] = io.mouse_pressed_pos[0];
        io.mouse_pos[1] = io.mouse_pressed_pos[1];
    }
}

u32 number_stepper(Context *ctx, std::string_view label, f64 *value, f64 min, f64 max) {
    f64 entry = *value;
    // The layout, clip, size and id pushed from here on are popped at the end in reverse order.
    // The clip takes its rect from this new layout, so the layout must come first.
    push_layout_inset(ctx, Unit(0), Unit(0));
    push_clip_rect(ctx, ctx->layout_stack.back().body, true, 0);
    push_size(ctx, Size_Id::Spacing_X, Unit(1));
    const Unit w[] = {Unit(22), Unit(0), Unit(22)};
    const Unit h[] = {Unit(0)};
    layout_set_row(ctx, w, h, true);
    push_id(ctx, label);
    const u64 flags = F::Align_Center | F::Square | F::Hand_Cursor;
    f64 v = *value;
    // Minus is handled before the field is drawn, so its step shows in the same frame; plus comes
    // after the field and shows in the next one.
    if (button(ctx, "##minus", "step_minus", flags) & I::Clicked) {
        // Strictly above the threshold: at exactly 100 the step down is 10.
        for (const Stepper_Row &row : stepper_rows)
            if (v > row.threshold) {
                v -= row.step;
                break;
            }
    }
    push_color(ctx, Color_Id::Background, ctx->style.color(Color_Id::Widget));
    (void)number_field(ctx, "Scaling Factor", &v, min, max, ksc::runtime_format_converter("%.0f%%", ""),
                       F::Align_Center | F::Square);
    pop_color(ctx);
    if (button(ctx, "##plus", "step_plus", flags) & I::Clicked) {
        // At or above the threshold: at exactly 100 the step up is 25.
        for (const Stepper_Row &row : stepper_rows)
            if (v >= row.threshold) {
                v += row.step;
                break;
            }
    }
    // The plus step has not been clamped yet: with a maximum of 220, 200 steps to 250 and is cut
    // to 220 here.
    if (v < min || std::isnan(v)) v = min;
    if (v > max) v = max;
    *value = v;
    pop_id(ctx);
    pop_size(ctx);
    pop_clip_rect(ctx);
    pop_layout(ctx);
    // Compares with the value on entry, so a step that the bounds undo reports nothing: at a
    // maximum of 200, plus gives 250, then 200 again, and the result is 0.
    return v == entry ? 0 : I::Clicked | I::Changed;
}

}  // namespace kui
