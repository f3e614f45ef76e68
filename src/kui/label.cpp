// Labels, the icon-and-text drawing that rows share, and the push buttons the toolkit's own
// windows use (buttons and menu rows).
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>

namespace kui {

namespace kr = kui_renderer;
namespace F = Widget_Flags;

// Draws a square icon as wide as the rect is high, with the text starting right after it, and
// aligns the two as one block. In a rect 200 wide and 20 high, a text of 60 makes a block of 80:
// centred it starts at 60 with the text at 80, right-aligned it starts at 120.
void icon_label(Context *ctx, u64 id, Rect rect, std::string_view text, std::string_view icon, Color color,
                Font_Id font, u64 flags) {
    // Without an icon no square is reserved. This returns before the size and clip pushes below,
    // so it has nothing to pop.
    if (icon.empty()) {
        (void)draw_text_in_rect(ctx, rect, text, color, font, flags);
        return;
    }
    if (flags & F::Disabled) color = ctx->style.color(Color_Id::Text_Dim);
    // Read before the push below sets the same size to 0, because the truncation limit still needs
    // the style's own padding.
    i32 padding = ctx->style.size(Size_Id::Padding_X);
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    kr::Font *f = ctx->style.font(font);
    // A centred or right-aligned row is placed by its text's width; one on the left needs none.
    const bool measured = flags & (F::Align_Center | F::Align_Right);
    const f32 width = measured && f ? kr::measure_text(f, text) : 0;
    i32 content = i32(width) + rect.h;
    i32 offset = 0;
    if (flags & F::Align_Center) offset = rect.w / 2 - i32(content * 0.5);
    else if (flags & F::Align_Right) offset = rect.w - content;
    kr::Draw_List *list = ctx->renderer.draw_list;
    if (list) kr::add_clip_rect(list, {f32(rect.x), f32(rect.y), f32(rect.w), f32(rect.h)}, true);
    i32 text_x = rect.x + offset + rect.h;
    // Only a text that does not fit is copied and shortened; a measured one that fits is known to.
    std::string_view shown = text;
    // Declared outside the block because `shown` may point into it until the text has been drawn.
    std::string shortened;
    if (!(flags & F::No_Truncate) && !text.empty() && f) {
        // The pixels between the text's start and the padded right edge. A left-aligned row at x
        // 0, 200 wide and 20 high with a padding of 8 leaves 200 - 8 - 20 = 172.
        const i32 limit = rect.x + rect.w - padding - text_x;
        if ((!measured || i32(width) > limit) && shorten_text(f, text, limit, &shortened)) shown = shortened;
    }
    i32 lh = line_height(ctx, font);
    // The line is centred vertically by its line height, then moved down by the same 0.8 share of
    // the scaled character height that label_wrapped uses. Without a font that share is 0.
    const i32 at[2] = {text_x, rect.y + (rect.h - lh) / 2 + i32(0.8 * (f ? f->character_height * ctx->style.line_height : 0))};
    (void)draw_text(ctx, at, shown, color, font);
    draw_widget_icon(ctx, id, {rect.x + offset, rect.y, rect.h, rect.h}, icon, flags);
    if (list) kr::pop_clip_rect(list);
    pop_size(ctx);
}

void label(Context *ctx, std::string_view text, std::string_view icon) {
    Rect r = layout_take_rect(ctx, true);
    icon_label(ctx, 0, r, label_display_text(text), icon, ctx->style.color(Color_Id::Text), Font_Id::Font, 0);
}

// The first cell gives only the place and width. A rect of the wrapped text's real height is then
// pushed and taken at once, so the layout grows by it without using up a second cell: three lines
// of 18 reserve 54. The first take has already grown the layout by the cell, so the row is never
// lower than that.
void label_wrapped(Context *ctx, std::string_view text, Font_Id font) {
    Rect r = layout_take_rect(ctx, true);
    if (r.w <= 0) return;
    kr::Font *f = ctx->style.font(font);
    std::vector<std::string_view> lines = wrap_text_to_lines(f, text, r.w);
    i32 lh = line_height(ctx, font);
    layout_push_rect(ctx, {r.x, r.y, r.w, lh * i32(lines.size())});
    r = layout_take_rect(ctx, true);
    i32 y = r.y + i32(0.8 * (f ? f->character_height * ctx->style.line_height : 0));
    for (std::string_view line : lines) {
        // Trimming shortens only the view. A line of nothing but blanks becomes empty but still
        // moves y down by one line.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        const i32 at[2] = {r.x, y};
        (void)draw_text(ctx, at, line, ctx->style.color(Color_Id::Text), font);
        y += lh;
    }
}

void widget_background(Context *ctx, Rect r, u64 flags) {
    if (!(flags & F::No_Background))
        draw_rect_rounded(ctx, r, ctx->style.color(Color_Id::Widget), radius_of_flags(ctx, flags), corners_of_flags(flags));
}

i32 space_width(const Context *ctx, Font_Id font) {
    kr::Font *f = ctx->style.font(font);
    return f ? i32(kr::measure_text(f, " ")) : 0;
}

// `w` is the share of `a`: with 0.25, channels of 200 and 100 give 50 + 75 = 125. Fractions are
// cut off, and alpha is mixed like the colours. Keep `w` within 0 to 1, so that each result fits a
// byte.
Color mix_colors(Color a, Color b, f64 w) {
    auto ch = [w](core::u8 x, core::u8 y) { return core::u8(f64(x) * w + f64(y) * (1 - w)); };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

void label_with_leader(Context *ctx, std::string_view text, std::span<const std::array<i64, 2>> ranges) {
    Rect r = layout_take_rect(ctx, true);
    i32 drawn = draw_text_highlighted(ctx, r, text, ranges, 0);
    // The leader starts one padding and one space after the text: at x 10 with 80 drawn, a padding
    // of 8 and a space of 4, that is 102. When this reaches the right edge no line is drawn.
    i32 start = r.x + drawn + ctx->style.size(Size_Id::Padding_X) + space_width(ctx, Font_Id::Font);
    if (start >= r.x + r.w) return;
    // Measured from the first text line rather than the cell's height, so a taller cell does not
    // pull the leader away from its text.
    i32 y = r.y + line_height(ctx, Font_Id::Font) - scaled(ctx, 1);
    const i32 p0[2] = {start, y}, p1[2] = {r.x + r.w, y};
    draw_dashed_line(ctx, p0, p1, ctx->style.color(Color_Id::Dimmer), 1, 2);
}

// The id is made from the raw text, not from what label_display_text returns for drawing.
// Interaction is updated before anything is drawn, and a Left_Click also sets Clicked in the
// returned bits.
u32 button(Context *ctx, std::string_view text, std::string_view icon, u64 flags) {
    u64 id = get_id(ctx, text);
    Rect r = layout_take_rect(ctx, true);
    u32 result = update_interaction(ctx, id, r, flags);
    widget_background(ctx, r, flags);
    icon_label(ctx, id, r, label_display_text(text), icon, ctx->style.color(Color_Id::Text), Font_Id::Font, flags);
    draw_widget_feedback(ctx, id, r, flags);
    if (result & Interaction::Left_Click) result |= Interaction::Clicked;
    return result;
}

u32 menu_item(Context *ctx, std::string_view text, std::string_view detail, std::string_view icon, u64 flags) {
    Io &io = ctx->io;
    u64 id = get_id(ctx, text);
    Rect r = layout_take_rect(ctx, true);
    u32 result = update_interaction(ctx, id, r, flags);
    // The row takes the hover even with a button held, so a press on a menu title can be
    // dragged onto a row and released there.
    if (current_window(ctx) == ctx->hover_window && r.contains(io.mouse_pos[0], io.mouse_pos[1]) &&
        (ctx->clip_stack.empty() || ctx->clip_stack.back().contains(io.mouse_pos[0], io.mouse_pos[1])) &&
        !(flags & F::Disabled)) {
        if (id == 0) {
            ctx->hover_id = 0;
            // A priority of -1 lies below every counter from 0 up, so a later row under the mouse
            // can still take the hover.
            ctx->hover_priority = -1;
        } else if (ctx->widget_counter >= ctx->hover_priority) {
            // An equal or higher counter wins, so of overlapping rows the one handled later gets
            // the hover.
            take_hover(ctx, id, ctx->widget_counter);
        }
    }
    bool clicked = result & Interaction::Left_Click;
    // A release counts only for the row that holds the hover after the step above, and not while
    // drag protection is on.
    if (!clicked && ctx->hover_id == id && io.mouse_released.has(Mouse_Button::Left) && !io.mouse_drag_protection &&
        !(flags & F::Disabled))
        clicked = true;
    if (!(flags & F::No_Background))
        draw_rect(ctx, r, ctx->style.color(ctx->hover_id == id ? Color_Id::Selected : Color_Id::Widget));
    // The label gives way to the right-hand text: it is shortened before the two would overlap.
    Rect label_rect = r;
    if (!detail.empty()) {
        kui_renderer::Font *f = ctx->style.font(Font_Id::Font);
        const i32 detail_w = f ? i32(kui_renderer::measure_text(f, detail)) : 0;
        // The clamp matters when the detail alone fills the row: 100 - 110 - 8 would be -18, and
        // the label gets a width of 0 instead.
        label_rect.w = std::max(0, r.w - detail_w - ctx->style.size(Size_Id::Padding_X));
    }
    icon_label(ctx, id, label_rect, label_display_text(text), icon, ctx->style.color(Color_Id::Text), Font_Id::Font_Bold,
               flags);
    if (!detail.empty())
        (void)draw_text_in_rect(ctx, r, detail, ctx->style.color(Color_Id::Text_Dim), Font_Id::Font, flags | F::Align_Right);
    draw_widget_feedback(ctx, id, r, flags);
    if (clicked) {
        result |= Interaction::Clicked;
        // Every popup on the stack is marked closed, so a choice in a nested menu closes the whole
        // chain. Only the flag changes here; the stack being walked stays as it is.
        for (Window *w : ctx->window_stack)
            if (w->popup) w->open = false;
    }
    return result;
}

// Keep the fonts and paddings in step with menu_item, which draws the label bold and the detail
// regular. With a label of 60, a detail of 40, a padding of 8 and an item height of 24, the width
// is 60 + 16 + 48 = 124 without an icon and 60 + 32 + 48 = 140 with one.
i32 menu_item_width(const Context *ctx, std::string_view label, std::string_view detail, std::string_view icon) {
    // The label gives way to the right-hand text and the padding before it; without an icon it
    // keeps a padding on both sides, with one it starts after the icon's square.
    const i32 padding = ctx->style.size(Size_Id::Padding_X);
    kr::Font *bold = ctx->style.font(Font_Id::Font_Bold), *regular = ctx->style.font(Font_Id::Font);
    i32 w = (bold ? i32(kr::measure_text(bold, label_display_text(label))) : 0) +
            (icon.empty() ? 2 * padding : ctx->style.size(Size_Id::Menu_Item_Height) + padding);
    if (!detail.empty()) w += (regular ? i32(kr::measure_text(regular, detail)) : 0) + padding;
    return w;
}

}  // namespace kui
