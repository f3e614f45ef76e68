// Checkboxes and the one-setting-per-line rows built from them.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

namespace kui {

namespace F = Widget_Flags;
namespace I = Interaction;

u32 checkbox(Context *ctx, std::string_view label, bool *value, std::string_view icon,
             std::span<const std::array<i64, 2>> ranges, u64 flags) {
    u64 id = get_id(ctx, label);
    Rect r = layout_take_rect(ctx, true);
    u32 result = update_interaction(ctx, id, r, flags);
    if (result & I::Left_Click) {
        *value = !*value;
        // Both bits are set together, so a caller may test for the click or for the changed value.
        result |= I::Clicked | I::Changed;
    }
    bool disabled = flags & F::Disabled;
    if (disabled) {
        // The box icon is tinted by these two; the caption keeps its colour.
        Color dim = ctx->style.color(Color_Id::Text_Dim);
        push_color(ctx, Color_Id::Accent, dim);
        push_color(ctx, Color_Id::Icon1, dim);
    }
    i32 box = ctx->style.size(Size_Id::Checkbox_Size);
    draw_widget_icon(ctx, id, {r.x, r.y, box, r.h}, *value ? "checkbox_true" : "checkbox_false", 0);
    i32 text_x = r.x + box + scaled(ctx, 1);
    std::string_view shown = label_display_text(label);
    // A label without visible text, such as the "##checkboxpicker" used below, draws the box
    // alone.
    if (!shown.empty()) {
        if (!icon.empty()) {
            i32 iw = scaled(ctx, 28);
            draw_widget_icon(ctx, id, {text_x, r.y, iw, r.h}, icon, 0);
            // The caption is pulled back by the padding: from text_x 20, an icon 28 wide and
            // padding 8 put it at 40.
            text_x += iw - ctx->style.size(Size_Id::Padding_X);
        }
        Rect text_rect{text_x, r.y, r.x + r.w - text_x, r.h};
        if (!ranges.empty())
            (void)draw_text_highlighted(ctx, text_rect, shown, ranges, 0);
        else
            (void)draw_text_in_rect(ctx, text_rect, shown, ctx->style.color(Color_Id::Text), Font_Id::Font, 0);
    }
    if (disabled) {
        // Two pops for the two colours pushed above; both blocks test the same flag, so the stack
        // stays balanced.
        pop_color(ctx);
        pop_color(ctx);
    }
    return result;
}

// One row of three cells: a dim caption, a checkbox without caption, and a colour swatch that
// edits rgb in place.
void checkbox_color_row(Context *ctx, std::string_view label, bool *value, f64 rgb[3]) {
    Rect r = layout_take_rect(ctx, true);
    // The cell just taken is pushed back so that the inset layout below opens inside it, over the
    // background drawn first.
    layout_push_rect(ctx, r);
    // Rows bound to different bools never share an id, whatever their labels.
    push_id_raw(ctx, get_id_ptr(ctx, value));
    draw_rect(ctx, r, ctx->style.color(Color_Id::Widget));
    push_layout_inset(ctx, Unit(0), Unit(0));
    const Unit w[] = {Unit(0), Unit(75), Unit(75)};
    const Unit h[] = {Unit(0)};
    layout_set_row(ctx, w, h, true);
    (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), label, ctx->style.color(Color_Id::Text_Dim), Font_Id::Font,
                            0);
    (void)checkbox(ctx, "##checkboxpicker", value, {}, {}, F::Hand_Cursor);
    // An extra id level keeps the swatch's ids apart from the checkbox's, though both sit under
    // the same pointer id.
    push_id_raw(ctx, 1);
    (void)color_swatch(ctx, label, rgb);
    pop_layout(ctx);
    // The layout goes first, then the two id levels: the 1 and the pointer's.
    pop_id(ctx);
    pop_id(ctx);
}

}  // namespace kui
