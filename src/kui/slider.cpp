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

}  // namespace kui
