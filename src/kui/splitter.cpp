// The splitter, the menu separator and the busy indicator.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>
#include <cmath>

namespace kui {

namespace F = Widget_Flags;
namespace I = Interaction;

// Splits the rest of the current layout into two parts with a divider between them, and leaves
// both as pushed rects for the caller to take. A size above 1 is a fixed extent that is scaled and
// cannot be dragged; from_end then measures it from the far edge. A size of 1 or less is the
// starting fraction of a draggable split, kept in *fraction when given and otherwise in the state
// under the label's id.
void splitter(Context *ctx, std::string_view label, f64 size, bool from_end, f64 *fraction, bool vertical) {
    const Unit rest[] = {Unit(0)};
    layout_set_row(ctx, rest, rest, true);
    Rect c = layout_take_rect(ctx, true);
    u64 id = get_id(ctx, label);
    f64 f = fraction ? *fraction : get_state(ctx, id, Basic::of_float(size)).f;
    i32 extent = vertical ? c.h : c.w;
    i32 divider = ctx->style.size(Size_Id::Divider);
    bool fixed = size > 1;
    i32 t = 0;
    if (fixed) {
        i32 px = scaled(ctx, size);
        t = from_end ? extent - px : px;
    } else {
        f = std::clamp(f, 0.05, 0.95);
        // With extent 400, f 0.5 and a divider of 1, t is 199: the divider covers 199 and the
        // second part runs from 200 to 400.
        t = i32(f * extent) - divider;
    }
    draw_rect(ctx, vertical ? Rect{c.x, c.y + t, c.w, divider} : Rect{c.x + t, c.y, divider, c.h},
              ctx->style.color(Color_Id::Divider));

    if (!fixed) {
        Io &io = ctx->io;
        i32 thick = scaled(ctx, 8);
        // The grab area is centred on the divider's start and wider than the line, so a thin
        // divider can still be caught.
        Rect grab = vertical ? Rect{c.x, c.y + t - thick / 2, c.w, thick} : Rect{c.x + t - thick / 2, c.y, thick, c.h};
        u32 result = update_interaction(ctx, id, grab, F::Hover_Priority);
        // The fraction at the press is saved and each drag frame adds the whole distance since the
        // press to it, so rounding never accumulates. With extent 400, a start of 0.5 and 40
        // pixels of travel, f becomes 0.6.
        if (result & I::Activated) io.active_in_value[0] = io.active_in_value[1] = f;
        Button_Set left;
        left.add(Mouse_Button::Left);
        if (ctx->active_id == id && io.mouse_down == left && extent > 0) {
            i32 axis = vertical ? 1 : 0;
            f = std::clamp(f64(io.mouse_pos[axis] - io.mouse_pressed_pos[axis]) / extent + io.active_in_value[0], 0.05,
                           0.95);
            io.pressed_panel = nullptr;  // the panel under the press must not scroll with the drag
        }
        if ((result & I::Left_Click) && io.click_count == 2) f = size;
        // t was computed before the drag, so a new fraction moves the parts in the next frame.
        set_state(ctx, id, Basic::of_float(f));
        if (ctx->hover_id == id || ctx->active_id == id)
            io.mouse_cursor = vertical ? Mouse_Cursor::Vertical_Resize : Mouse_Cursor::Horizontal_Resize;
    }

    // Taken last-pushed first: the first part, then the second.
    if (vertical) {
        layout_push_rect(ctx, {c.x, c.y + t + divider, c.w, c.h - t - divider});
        layout_push_rect(ctx, {c.x, c.y, c.w, t});
    } else {
        layout_push_rect(ctx, {c.x + t + divider, c.y, c.w - t - divider, c.h});
        layout_push_rect(ctx, {c.x, c.y, t, c.h});
    }
    if (fraction) *fraction = f;
}

void separator(Context *ctx) {
    const Unit w[] = {Unit(0)};
    const Unit h[] = {Unit(6)};
    layout_set_row(ctx, w, h, true);
    Rect r = layout_take_rect(ctx, true);
    // The rect goes back to the layout so that the take after the fill gets it again and nothing
    // stays pushed.
    layout_push_rect(ctx, r);
    draw_rect(ctx, r, ctx->style.color(Color_Id::Widget));
    r = layout_take_rect(ctx, true);
    i32 d = ctx->style.size(Size_Id::Divider);
    draw_rect(ctx, {r.x, r.y + (r.h - d) / 2, r.w, d}, ctx->style.color(Color_Id::Dimmer));
    // The menu's usual row height is set again, or the items after the separator would get its
    // thin row.
    const Unit menu[] = {Unit(Size_Id::Menu_Item_Height)};
    layout_set_row(ctx, w, menu, true);
}

void busy_indicator(Context *ctx, std::string_view text) {
    Rect r = layout_take_rect(ctx, true);
    i32 g = scaled(ctx, 10);
    f64 s = animation_time(ctx, r) * 5;
    f64 whole = std::floor(s);
    // The lit dot moves on five times per unit of animation time and its weight falls from 1 to 0
    // meanwhile. At time 0.5, s is 2.5, so dot 2 is lit with weight 0.5.
    i64 lit = i64(whole) % 3;
    f64 weight = 1 - (s - whole);
    Color text_color = ctx->style.color(Color_Id::Text), dimmer = ctx->style.color(Color_Id::Dimmer);
    for (i64 i = 0; i < 3; ++i)
        draw_icon(ctx, {r.x + i32(i) * g, r.y, g, r.h}, "animation_curve_point",
                  mix_colors(text_color, dimmer, i == lit ? weight : 0));
    (void)draw_text_in_rect(ctx, {r.x + 3 * g, r.y, r.w - 3 * g, r.h}, text, text_color, Font_Id::Font, 0);
}

}  // namespace kui
