// Icon toggles, segment buttons, link rows and the header row with an attention icon.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>

namespace kui {

namespace kr = kui_renderer;
namespace F = Widget_Flags;
namespace I = Interaction;

// The caller owns the bool; this flips it on a left click and reports the flip in the returned
// bits, so nothing is remembered here between frames.
u32 toggle_icon_button(Context *ctx, std::string_view label, bool *value, std::string_view icon_off,
                       std::string_view icon_on, u64 flags) {
    u64 id = get_id(ctx, label);
    Rect r = layout_take_rect(ctx, true);
    u32 result = update_interaction(ctx, id, r, flags);
    if (result & I::Left_Click) {
        *value = !*value;
        result |= I::Clicked | I::Changed;
    }
    // The new state shows in the frame of the click.
    push_color(ctx, Color_Id::Widget, ctx->style.color(*value ? Color_Id::Widget_Selected : Color_Id::Widget));
    widget_background(ctx, r, flags);
    // The icon is picked after the flip, like the fill colour above, so both agree within one
    // frame.
    draw_widget_icon(ctx, id, r, *value ? icon_on : icon_off, flags);
    draw_widget_feedback(ctx, id, r, flags);
    pop_color(ctx);
    return result;
}

// Keeps no selection itself: the caller passes which segment is selected and acts on the returned
// bits. A selected segment is the same button drawn with a bold font and the accent colour as its
// fill.
u32 selectable_button(Context *ctx, std::string_view label, bool selected) {
    if (selected) {
        push_font(ctx, Font_Id::Font, ctx->style.font(Font_Id::Font_Bold));
        push_color(ctx, Color_Id::Widget, ctx->style.color(Color_Id::Accent));
    }
    u32 result = button(ctx, label, {}, F::Align_Center | F::Square);
    // Pops mirror the pushes in reverse, under the same unchanged flag, so the style stacks are
    // balanced on both paths.
    if (selected) {
        pop_color(ctx);
        pop_font(ctx);
    }
    return result;
}

void link_button(Context *ctx, std::string_view label, std::string_view url) {
    if (menu_item(ctx, label, {}, {}, F::Hand_Cursor | F::Square) & I::Clicked) (void)open_link(ctx, url);
    // Read right after menu_item, before the layout calls and the icon below can replace it.
    Rect row = ctx->last_rect;
    // A square at the row's right end: a row at x 10, 200 wide and 24 high puts it at x 186. The
    // icon has no interaction of its own, so the click belongs to the whole row.
    layout_push_rect(ctx, {row.x + row.w - row.h, row.y, row.h, row.h});
    Rect square = layout_take_rect(ctx, true);
    draw_widget_icon(ctx, 0, square, "external_link_small", 0);
}

void attention_button(Context *ctx, std::string_view title, std::string_view detail, std::string_view icon,
                      std::string_view message) {
    push_layout_inset(ctx, Unit(0), Unit(0));
    // The title scopes the fixed "##attention" id, so rows with different titles do not share a
    // hover state.
    push_id_raw(ctx, get_id(ctx, title));
    const Unit widths[] = {Unit(0), Unit(30)};
    const Unit heights[] = {Unit(Size_Id::Header_Height)};
    layout_set_row(ctx, widths, heights, true);

    Rect cell = layout_take_rect(ctx, true);
    i32 text_x = cell.x;
    if (!icon.empty()) {
        i32 s = scaled(ctx, 28);
        draw_widget_icon(ctx, 0, {cell.x, cell.y, s, cell.h}, icon, 0);
        text_x = cell.x + s + ctx->style.size(Size_Id::Padding_X);
    }
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    i32 title_w = draw_text_in_rect(ctx, {text_x, cell.y, cell.x + cell.w - text_x, cell.h}, title,
                                    ctx->style.color(Color_Id::Text), Font_Id::Font2, 0);
    // The detail follows the title by one space of the same font, measured from the width the
    // title was drawn with.
    i32 detail_x = text_x + title_w + space_width(ctx, Font_Id::Font2);
    // A title that fills the cell would make the remaining width negative, hence the floor at 0.
    i32 detail_w = draw_text_in_rect(ctx, {detail_x, cell.y, std::max(0, cell.x + cell.w - detail_x), cell.h}, detail,
                                     ctx->style.color(Color_Id::Text_Dim), Font_Id::Font2, 0);
    // Popped before the tooltip code, which reads the normal Padding_X for its own margins.
    pop_size(ctx);
    i32 detail_end = detail_x + detail_w;

    if (!message.empty()) {
        Rect c2 = layout_take_rect(ctx, true);
        i32 side = std::min(c2.w, c2.h);
        // The button is a centred square: a cell 30 wide and 40 high gives side 30, moved down by
        // 5.
        layout_push_rect(ctx, {c2.x, c2.y + (c2.h - side) / 2, side, side});
        (void)button(ctx, "##attention", "attention_small", F::Align_Center | F::No_Background);
        // An id of 0 means nothing is hovered, so it is ruled out before the comparison with the
        // button just drawn.
        if (ctx->hover_id != 0 && ctx->hover_id == ctx->last_id) {
            push_font(ctx, Font_Id::Font, ctx->style.font(Font_Id::Font_Small));
            i32 pad = ctx->style.size(Size_Id::Padding_X);
            // The tooltip covers the room right of the detail text. With the cell ending at 400,
            // detail_end 250 and pad 8, it starts at 258 and is 150 wide.
            Rect tip{detail_end + pad, cell.y + pad, cell.x + cell.w - detail_end, cell.h - 2 * pad};
            bool open = begin_tooltip(ctx, tip, true, false);
            if (open) {
                // The window sizes itself to its content: the column is given the tooltip's width.
                const Unit w[] = {Unit(-std::max(1, tip.w - 2 * pad))};
                const Unit h[] = {Unit(1)};
                layout_set_row(ctx, w, h, true);
                label_wrapped(ctx, message, Font_Id::Font);
            }
            // Called whether or not the tooltip opened; the flag tells it which case it has.
            end_tooltip(ctx, open);
            pop_font(ctx);
        }
    }

    const Unit w[] = {Unit(0)};
    const Unit h[] = {Unit(Size_Id::Height)};
    layout_set_row(ctx, w, h, true);
    pop_id(ctx);
    pop_layout(ctx);
}

}  // namespace kui
