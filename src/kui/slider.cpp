// Sliders: the value slider and the interval slider, both on a normalised position warped by an
// exponent, dragged relatively with the cursor pinned, and typed into after a plain click.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>
#include <cmath>

namespace kui {

namespace F = Widget_Flags;
namespace I = Interaction;

f64 slider_norm(f64 v, f64 min, f64 max, f64 exponent) {
    f64 range = max - min;
    if (min >= 0) return std::pow((v - min) / range, 1 / exponent);
    // Below and above zero each side is warped towards zero on its own.
    f64 t0 = -min / range;
    if (v == 0) return t0;
    if (v < 0) return t0 * (1 - std::pow(v / min, 1 / exponent));
    return t0 + (1 - t0) * std::pow(v / max, 1 / exponent);
}

f64 slider_denorm(f64 t, f64 min, f64 max, f64 exponent) {
    if (min >= 0) {
        f64 p = std::pow(t, exponent);
        return p * max + (1 - p) * min;
    }
    f64 t0 = -min / (max - min);
    if (t == t0) return 0;
    if (t < t0) return std::pow(1 - t / t0, exponent) * min;
    return std::pow((t - t0) / (1 - t0), exponent) * max;
}

namespace {

// A horizontal movement of 300 pixels moves the position by 1; with Shift alone, 3000.
f64 drag_scale(const Io &io) { return io.modifiers == modifier_set({Modifier_Key::Shift}) ? 3000 : 300; }

bool left_alone(const Io &io) {
    Button_Set left;
    left.add(Mouse_Button::Left);
    return io.mouse_down == left;
}

}  // namespace

u32 number_slider(Context *ctx, std::string_view label, f64 *value, f64 min, f64 max, f64 exponent,
                  const kui_string_conversion::Converter &converter, u64 flags) {
    Io &io = ctx->io;
    u64 id = push_id(ctx, label);
    Rect r = layout_take_rect(ctx, true);
    u64 changed_id = get_id(ctx, "#changed");
    bool changed_in_press = get_state(ctx, changed_id, Basic::of_bool(false)).b;

    f64 v = *value;
    u32 box = number_box(ctx, id, r, &v, min, max, converter, flags);
    if (box & 1) {
        // Typing: the text box stands in for the slider this frame.
        *value = v;
        pop_id(ctx);
        return box >> 16;
    }
    u32 result = update_interaction(ctx, id, r, flags);

    if ((result & I::Held) && left_alone(io)) {
        i32 dx = io.mouse_delta[0];
        if (dx != 0) {
            f64 t = std::clamp(slider_norm(v, min, max, exponent) + dx / drag_scale(io), 0.0, 1.0);
            v = slider_denorm(t, min, max, exponent);
            v = std::isnan(v) ? min : std::clamp(v, std::min(min, max), std::max(min, max));
        }
        pin_dragged_cursor(ctx);
    }
    if ((result & I::Left_Click) && !changed_in_press) start_number_edit(ctx, id);

    clamp_number(&v, min, max, flags);
    bool changed = false;
    if (!(v == *value) && !(std::isnan(v) && std::isnan(*value))) {
        *value = v;
        result |= I::Changed;
        changed = true;
    }

    const Style &s = ctx->style;
    bool clip = !(flags & F::Square);
    if (clip) push_clip_rect(ctx, r, true, flags);
    draw_rect(ctx, r, s.color(Color_Id::Widget));
    f64 t = slider_norm(v, min, max, exponent);
    draw_rect(ctx, {r.x, r.y, i32(std::clamp(t, 0.0, 1.0) * r.w), r.h}, s.color(Color_Id::Widget_Highlight));
    if (min < 0 && 0 < max) {
        i32 d = s.size(Size_Id::Divider);
        f64 t0 = -min / (max - min);
        draw_rect(ctx, {r.x + i32(t0 * (r.w - d / 2)), r.y, d, r.h}, s.color(Color_Id::Widget_Highlight));
    }
    kui_string_conversion::Converter c = kui_string_conversion::converter_or_default(converter);
    draw_number_text(ctx, r, c.format(&c, v), flags);
    if (clip) pop_clip_rect(ctx);
    draw_widget_feedback(ctx, id, r, flags);

    set_state(ctx, changed_id, Basic::of_bool((result & I::Deactivated) ? false : (changed_in_press || changed)));
    pop_id(ctx);
    return result;
}

void range_handle(Context *ctx, u64 handle_id, Rect slider, Rect bar, f64 t[2], i32 side) {
    Io &io = ctx->io;
    i32 w = scaled(ctx, 16), h = scaled(ctx, 22), four = scaled(ctx, 4);
    Rect hr{side == 0 ? bar.x + four - w : bar.x + bar.w - four, bar.y + bar.h - h / 2, w, h};
    u32 bits = update_interaction(ctx, handle_id, hr, 0);
    u64 mode_id = get_id(ctx, "#drag_mode"), mid_id = get_id(ctx, "#mid_value");
    if (bits & I::Activated) {
        io.active_in_value[0] = io.active_in_value[1] = t[side];
        set_state(ctx, mode_id, Basic::of_bool(io.modifiers == modifier_set({Modifier_Key::Ctrl})));
        set_state(ctx, mid_id, Basic::of_float((t[0] + t[1]) / 2));
    }
    if ((bits & I::Held) && left_alone(io)) {
        // The handle follows the mouse: one slider width covers the whole range.
        if (io.mouse_delta[0] != 0 && slider.w > 0)
            t[side] = f64(io.mouse_pos[0] - io.mouse_pressed_pos[0]) / slider.w + io.active_in_value[0];
        if (get_state(ctx, mode_id, Basic::of_bool(false)).b && ctx->active_id == handle_id) {
            // Ctrl at the press: the other end mirrors this one around the centre.
            f64 mid = get_state(ctx, mid_id, Basic::of_float(0.5)).f;
            t[1 - side] = std::clamp(2 * mid - t[side], 0.0, 1.0);
            if (t[0] > t[1]) t[0] = t[1] = mid;
        }
        if (side == 1) {
            if (std::isnan(t[1])) t[1] = t[0];
            t[1] = std::min(std::max(t[1], t[0]), 1.0);
        } else {
            t[0] = std::min(std::max(t[0], 0.0), t[1]);
        }
    }
    push_color(ctx, Color_Id::Accent, ctx->style.color(Color_Id::Text));
    draw_widget_icon(ctx, handle_id, hr, side == 0 ? "range_handle_left" : "range_handle_right", 0);
    pop_color(ctx);
}

u32 range_slider(Context *ctx, std::string_view label, f64 values[2], f64 min, f64 max, f64 exponent,
                 const kui_string_conversion::Converter &converter, u64 flags) {
    Io &io = ctx->io;
    const Style &st = ctx->style;
    kui_string_conversion::Converter conv = kui_string_conversion::converter_or_default(converter);
    u64 id = push_id(ctx, label);
    f64 t[2] = {slider_norm(values[0], min, max, exponent), slider_norm(values[1], min, max, exponent)};
    const f64 t_start[2] = {t[0], t[1]};
    Rect r = layout_take_rect(ctx, true);
    u32 result = update_interaction(ctx, id, r, flags);
    i32 d = st.size(Size_Id::Divider), pad = st.size(Size_Id::Padding_X);
    Rect left{r.x, r.y, r.w / 2, r.h}, right{r.x + r.w / 2 + d, r.y, r.w - r.w / 2 - d, r.h};
    bool wide = r.w >= scaled(ctx, 200);
    u64 text_state = get_id(ctx, "#text-edit-active");
    u64 min_id = get_id(ctx, "#text-edit-min"), max_id = get_id(ctx, "#text-edit-max");
    Panel *panel = ctx->panel_stack.empty() ? nullptr : ctx->panel_stack.back();
    bool was_text = get_state(ctx, text_state, Basic::of_bool(false)).b;
    auto is_field = [&](u64 x) { return x != 0 && (x == min_id || x == max_id); };
    Text_Edit_State &edit = get_text_edit_state(ctx);

    // Typing: the two halves are number fields while one of them is (or just was) active.
    if (is_field(ctx->active_id) || is_field(ctx->last_active_id) || (panel && panel->pending_focus != 0 && was_text)) {
        push_color(ctx, Color_Id::Textbox_Background, st.color(Color_Id::Widget));
        for (i32 side = 0; side < 2; ++side) {
            layout_push_rect(ctx, side == 0 ? left : right);
            u64 field = side == 0 ? min_id : max_id;
            result |= number_field(ctx, side == 0 ? "#text-edit-min" : "#text-edit-max", &values[side], min, max, conv,
                                   flags | (side == 0 ? F::Round_Left : F::Round_Right));
            if (side == 0) values[0] = std::isnan(values[0]) ? values[1] : std::min(values[0], values[1]);
            else values[1] = std::isnan(values[1]) ? values[0] : std::max(values[1], values[0]);
            if (wide) {
                const Rect &half = side == 0 ? left : right;
                std::string shown = edit.id == field ? edit.text : conv.format(&conv, values[side]);
                kui_renderer::Font *f = st.font(Font_Id::Font);
                i32 x = half.x + (f ? i32(kui_renderer::measure_text(f, shown)) : 0);
                push_clip_rect(ctx, {r.x, r.y, r.w - d, r.h}, true, F::Square);
                (void)draw_text_in_rect(ctx, {x, half.y, half.x + half.w - x, half.h}, side == 0 ? " min" : " max",
                                        st.color(Color_Id::Text_Dim), Font_Id::Font, F::No_Truncate);
                pop_clip_rect(ctx);
            }
        }
        pop_color(ctx);
        set_state(ctx, text_state, Basic::of_bool(true));
        ctx->last_id = id;
        ctx->last_rect = r;
        pop_id(ctx);
        return result;
    }

    // Two focus slots: a Tab that lands on the slider shows the fields in the next frame.
    bool next_text = false;
    if (panel) {
        next_text = u64(panel->pending_focus - panel->focus_counter) < 2;
        panel->focus_counter += 2;
    }
    if ((result & I::Left_Click) && io.mouse_drag_protection)
        start_number_edit(ctx, io.mouse_pos[0] < right.x ? min_id : max_id);
    if ((result & I::Held) && left_alone(io) && io.mouse_delta[0] != 0 && !(t[0] <= 0 && t[1] >= 1)) {
        // The whole interval moves without changing its width.
        f64 step = io.mouse_delta[0] / drag_scale(io);
        f64 lo = t[0] + step, hi = t[1] + step;
        if (lo < 0) hi -= lo, lo = 0;
        if (hi > 1) lo -= hi - 1, hi = 1;
        t[0] = std::max(lo, 0.0), t[1] = std::min(hi, 1.0);
    }

    push_clip_rect(ctx, r, true, flags);
    draw_rect(ctx, r, st.color(Color_Id::Widget));
    i32 bx = r.x + i32(std::ceil(t[0] * r.w));
    Rect bar{bx, r.y, std::max(i32(std::ceil(t[1] * r.w)) - i32(std::ceil(t[0] * r.w)), d), r.h};
    draw_rect(ctx, bar, st.color(Color_Id::Widget_Highlight));
    pop_clip_rect(ctx);
    draw_widget_feedback(ctx, id, r, 0);
    if (ctx->active_id == id && !io.use_mouse_compatibility_mode) io.mouse_cursor = Mouse_Cursor::None;
    if ((result & I::Deactivated) && !io.mouse_drag_protection && !io.use_mouse_compatibility_mode && io.set_mouse_pos) {
        const i32 to[2] = {bar.x + bar.w / 2, io.mouse_pos[1]};
        if (io.set_mouse_pos(io.udata, to)) io.mouse_pos[0] = to[0];
    }

    // The low value from the left, the high value right-aligned.
    std::string low = conv.format(&conv, values[0]) + (wide ? " min" : "");
    draw_number_text(ctx, r, low, flags);
    kui_renderer::Font *font = st.font(Font_Id::Font);
    auto width = [&](std::string_view s) { return font ? i32(kui_renderer::measure_text(font, s)) : 0; };
    std::string high = conv.format(&conv, values[1]);
    core::usize sp = high.find(' ');
    std::string_view number = std::string_view(high).substr(0, sp);
    std::string_view unit = sp == std::string::npos ? std::string_view{} : std::string_view(high).substr(sp + 1);
    i32 x = r.x + r.w - pad - width(unit);
    i32 left_end = r.x + pad + width(low);
    push_clip_rect(ctx, {left_end + pad / 2, r.y, std::max(0, r.x + r.w - left_end - pad / 2), r.h}, true, F::Square);
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    if (!unit.empty())
        (void)draw_text_in_rect(ctx, {x, r.y, width(unit), r.h}, unit, st.color(Color_Id::Text_Dim), Font_Id::Font,
                                F::No_Truncate);
    x -= width(number) + (unit.empty() ? 0 : space_width(ctx, Font_Id::Font));
    (void)draw_text_in_rect(ctx, {x, r.y, width(number), r.h}, number, st.color(Color_Id::Text), Font_Id::Font,
                            F::No_Truncate);
    if (wide) {
        x -= width("max ");
        (void)draw_text_in_rect(ctx, {x, r.y, width("max "), r.h}, "max ", st.color(Color_Id::Text_Dim), Font_Id::Font,
                                F::No_Truncate);
    }
    pop_size(ctx);
    pop_clip_rect(ctx);

    u64 left_handle = get_id(ctx, "#left_handle"), right_handle = get_id(ctx, "#right_handle");
    range_handle(ctx, left_handle, r, bar, t, 0);
    range_handle(ctx, right_handle, r, bar, t, 1);
    f64 nv[2] = {slider_denorm(std::clamp(t[0], 0.0, 1.0), min, max, exponent),
                 slider_denorm(std::clamp(t[1], 0.0, 1.0), min, max, exponent)};

    if (ctx->active_id == left_handle || ctx->active_id == right_handle) {
        // "Range: " and the interval's length above the bar while a handle is dragged.
        Rect kept = ctx->last_rect;
        ctx->last_rect = bar;
        bool open = begin_tooltip(ctx, {}, true, false);
        if (open) {
            push_size(ctx, Size_Id::Spacing_X, Unit(0));
            push_size(ctx, Size_Id::Padding_X, Unit(0));
            std::string diff = conv.format(&conv, nv[1] - nv[0]);
            core::usize s2 = diff.find(' ');
            std::string dn = diff.substr(0, s2), du = s2 == std::string::npos ? "" : " " + diff.substr(s2 + 1);
            const Unit cols[] = {Unit(-(width("Range: ") + 2 * pad)), Unit(-(width(dn) + 2 * pad)),
                                 Unit(-(width(du) + 2 * pad))};
            layout_set_row(ctx, cols, {}, true);
            (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), "Range: ", st.color(Color_Id::Text_Dim),
                                    Font_Id::Font, 0);
            (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), dn, st.color(Color_Id::Text), Font_Id::Font, 0);
            (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), du, st.color(Color_Id::Text_Dim), Font_Id::Font, 0);
            pop_size(ctx);
            pop_size(ctx);
        }
        end_tooltip(ctx, open);
        ctx->last_rect = kept;
    }

    if (t[0] != t_start[0] || t[1] != t_start[1]) {
        values[0] = nv[0], values[1] = nv[1];
        result |= I::Changed;
    }
    set_state(ctx, text_state, Basic::of_bool(next_text));
    ctx->last_id = id;
    ctx->last_rect = r;
    pop_id(ctx);
    return result;
}

}  // namespace kui
