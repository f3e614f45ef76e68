// Popups, submenus and tooltips: windows with their own placement and closing rules.
#include "kui/kui.h"

#include <algorithm>

namespace kui {

namespace kr = kui_renderer;
namespace F = Widget_Flags;

namespace {

// Creating a popup's window is left to open_popup and begin_submenu, which look it up with flags
// 0.
constexpr u64 popup_flags = F::No_Create | F::Popup | F::Auto_Size | F::No_Padding | F::No_Title;

bool mouse_in(const Context *ctx, Rect r) { return r.contains(ctx->io.mouse_pos[0], ctx->io.mouse_pos[1]); }

// A popup's rows: no spacing, menu-row height, at least `width` wide.
void menu_rows(Context *ctx, i32 width) {
    // This size stays pushed while the rows are drawn and is popped in end_popup.
    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    Unit w1[] = {Unit(Size_Id::Width)};
    Unit h1[] = {Unit(Size_Id::Menu_Item_Height)};
    layout_set_row(ctx, w1, h1, true);
    Unit w2[] = {Unit(-width)};
    layout_set_row(ctx, w2, {}, true);
}

void open_all_popups_on_stack(Context *ctx) {
    // Keeps the whole chain of parent menus open while one of their submenus is showing.
    for (Window *w : ctx->window_stack)
        if (w->popup) w->open = true;
}

}  // namespace

void open_popup(Context *ctx, std::string_view name) {
    Window *w = get_window_by_id(ctx, get_id(ctx, name), 0);
    raise_window(ctx, w);
    w->open = true;
    // Size and content start from zero, so nothing measured at an earlier opening is reused. The
    // position at the mouse holds until begin_popup moves the window next to the last widget.
    w->panel.content_size[0] = w->panel.content_size[1] = 0;
    w->rect = {ctx->io.mouse_pos[0], ctx->io.mouse_pos[1], 0, 0};
    // The press that opened it must not close it in the same frame.
    if (ctx->io.mouse_pressed.bits != 0) ctx->hover_window = ctx->pending_hover_window = w;
}

void toggle_popup(Context *ctx, std::string_view name) {
    // The lookup may return null for a popup that was never opened; open_popup then creates it.
    Window *w = get_window_by_id(ctx, get_id(ctx, name), F::No_Create);
    if (w && w->open)
        w->open = false;
    else
        open_popup(ctx, name);
}

bool begin_popup(Context *ctx, std::string_view name, Unit min_width) {
    Window *w = get_window_by_id(ctx, get_id(ctx, name), F::No_Create);
    if (!w || !w->open) return false;
    // A copy, because the width is needed again after begin_window, when the context's own rect
    // may have changed.
    const Rect last = ctx->last_rect;
    const Rect &b = ctx->window_bounds;
    i32 divider = ctx->style.size(Size_Id::Divider);
    w->rect.x = last.x;
    w->rect.y = last.y + last.h + divider;
    w->fit_anchor = Anchor::Top_Left;
    // With bounds ending at 600, a widget at y 560 with height 20, a divider of 1 and a popup 100
    // high, the bottom would be 681, so the popup goes above at 459. It never starts above the top
    // bound. The anchor names the corner that meets the widget.
    if (w->rect.y + w->rect.h > b.y + b.h) {
        w->rect.y = std::max(last.y - w->rect.h - divider, b.y);
        w->fit_anchor = Anchor::Bottom_Left;
    }
    if (!begin_window(ctx, name, {}, popup_flags)) return false;
    i32 m = unit_to_pixels(ctx, min_width);
    menu_rows(ctx, std::max(last.w, m));
    return true;
}

void end_popup(Context *ctx) {
    // Pops what menu_rows pushed, so call this only after begin_popup or begin_submenu returned
    // true.
    pop_size(ctx);
    end_window(ctx);
}

bool begin_submenu(Context *ctx, std::string_view text, std::string_view icon) {
    Io &io = ctx->io;
    // One id serves both the menu row and the window it opens.
    u64 id = get_id(ctx, text);
    Rect row = layout_take_rect(ctx, true);
    (void)update_interaction(ctx, id, row, F::Square);
    bool on_row = current_window(ctx) == ctx->hover_window && mouse_in(ctx, row);
    if (on_row && (ctx->clip_stack.empty() || mouse_in(ctx, ctx->clip_stack.back())) &&
        ctx->widget_counter >= ctx->hover_priority) {
        take_hover(ctx, id, ctx->widget_counter);
    }
    bool hovered = ctx->hover_id == id;
    draw_rect(ctx, row, ctx->style.color(hovered ? Color_Id::Selected : Color_Id::Widget));
    draw_widget_icon(ctx, id, {row.x + row.w - row.h, row.y, row.h, row.h}, "scroll_right", 0);
    icon_label(ctx, id, row, title_display_text(text), icon, ctx->style.color(Color_Id::Text), Font_Id::Font_Bold, F::Square);
    draw_widget_feedback(ctx, id, row, F::Square);

    const Rect &b = ctx->window_bounds;
    // Judged by the row's width, not the submenu's: a row at 700 that is 200 wide needs 1100, so
    // with bounds ending at 1000 the submenu opens to the left.
    bool left = row.x + 2 * row.w >= b.x + b.w;
    i32 divider = ctx->style.size(Size_Id::Divider);
    Window *sub = get_window_by_id(ctx, id, F::No_Create);
    bool keep = on_row;
    if (sub && sub->open) {
        // The submenu stays while the mouse is at or past its near edge, counting the divider gap,
        // so crossing from row to submenu does not close it. A press outside both does.
        bool toward = left ? io.mouse_pos[0] <= sub->rect.x + sub->rect.w : io.mouse_pos[0] >= sub->rect.x - divider;
        bool press_ok = io.mouse_pressed.bits == 0 || mouse_in(ctx, row) || mouse_in(ctx, sub->rect);
        keep = keep || (toward && press_ok);
    }
    // Comes last so that it overrides everything above: letting go of any button closes the
    // submenu, even over its own row.
    if (io.mouse_released.bits != 0) keep = false;

    auto place = [&](Window *w) {
        w->open = true;
        w->rect.x = left ? row.x - w->rect.w - divider : row.x + row.w + divider;
        w->fit_anchor = left ? Anchor::Top_Right : Anchor::Top_Left;
        // A gap of two or more frames means the submenu is only now appearing: last updated in
        // frame 10, it is raised and lined up with its row in frame 12. While it stays up, y is
        // left alone.
        if (ctx->current_frame - w->last_update_frame >= 2) {
            raise_window(ctx, w);
            w->rect.y = row.y;
        }
        open_all_popups_on_stack(ctx);
    };
    if (sub && sub->open) place(sub);  // before begin_window reads the position
    if (begin_window(ctx, text, {}, popup_flags)) {
        menu_rows(ctx, row.w);
        // Closing takes effect later: this frame still returns true, so the caller draws the rows
        // and must call end_submenu.
        if (!keep) sub->open = false;
        return true;
    }
    if (!keep) {
        if (sub) sub->open = false;
        return false;
    }
    // begin_window has already been tried this frame, so a newly opened submenu shows its rows
    // from the next call on.
    place(get_window_by_id(ctx, id, 0));
    return false;
}

void end_submenu(Context *ctx) { end_popup(ctx); }

bool begin_tooltip(Context *ctx, Rect R, bool force, bool beside) {
    // The tooltip belongs to the widget handled last, so it must be called directly after that
    // widget.
    u64 W = ctx->last_id;
    u64 tid = get_id(ctx, "#tooltip");
    Window *w = get_window_by_id(ctx, tid, F::No_Create);
    bool show = force;
    // Without `force`, the widget must have been hovered for more than 0.45, must also be the last
    // hovered one, and must not be active.
    if (W == ctx->hover_id && W == ctx->last_hover_id && W != ctx->active_id)
        show = show || ctx->current_time - ctx->hover_in_time > 0.45;
    if (!show) {
        if (w) w->open = false;
        return false;
    }
    if (!w) w = get_window_by_id(ctx, tid, 0);
    const Rect last = ctx->last_rect;
    const Rect &b = ctx->window_bounds;
    bool flipped = false;
    // A rect with a width is used as given; otherwise the place comes from the last widget.
    if (R.w != 0) {
        w->rect = R;
        w->fit_anchor = Anchor::Top_Left;
    } else {
        i32 g = ctx->style.size(Size_Id::Padding_Y) + scaled(ctx, 2);
        // These sizes come from the window's earlier layout, so centring follows a change of
        // content afterwards.
        i32 ww = w->rect.w, hh = w->rect.h;
        if (beside) {
            w->rect.x = last.x + last.w + g;
            w->rect.y = last.y + (last.h - hh) / 2;
            // Beside means to the right, or to the left when the right bound would be crossed.
            if (w->rect.x + ww > b.x + b.w) w->rect.x = last.x - ww - g, flipped = true;
            w->fit_anchor = flipped ? Anchor::Right : Anchor::Left;
        } else {
            // Centred above the widget: at x 100 and width 50, a tooltip 80 wide starts at 85. If
            // it would pass the top bound, it goes below instead.
            w->rect.x = last.x + (last.w - ww) / 2;
            w->rect.y = last.y - hh - g;
            if (w->rect.y < b.y) w->rect.y = last.y + last.h + g, flipped = true;
            w->fit_anchor = flipped ? Anchor::Top : Anchor::Bottom;
        }
    }
    w->z_index = tooltip_z_index;
    w->open = true;
    // The colour, two sizes and two fonts must be in place before begin_window. end_tooltip pops
    // them after a true result; the failure path below pops them itself.
    push_color(ctx, Color_Id::Background, ctx->style.color(Color_Id::Tooltip_Background));
    push_size(ctx, Size_Id::Content_Padding_X, Size_Id::Padding_X);
    push_size(ctx, Size_Id::Content_Padding_Y, Size_Id::Padding_Y);
    kr::Font *small_bold = ctx->style.font(Font_Id::Font_Small_Bold);
    push_font(ctx, Font_Id::Font, small_bold);
    push_font(ctx, Font_Id::Font_Bold, small_bold);
    // The marker sits on the edge facing the widget, so a tooltip above it has its marker at the
    // bottom.
    u64 marker = beside ? (flipped ? F::Marker_Right : F::Marker_Left) : (flipped ? F::Marker_Top : F::Marker_Bottom);
    bool open = begin_window(ctx, "#tooltip", {}, marker | F::Auto_Size | F::No_Title);
    if (!open) {
        pop_font(ctx);
        pop_font(ctx);
        pop_size(ctx);
        pop_size(ctx);
        pop_color(ctx);
        return false;
    }
    Unit widths[] = {Unit(0)};
    Unit heights[] = {Unit(16)};
    layout_set_row(ctx, widths, heights, true);
    return true;
}

void end_tooltip(Context *ctx, bool open) {
    // Takes the result of begin_tooltip, so a caller may pass false and nothing is popped twice.
    if (!open) return;
    pop_font(ctx);
    pop_font(ctx);
    pop_size(ctx);
    pop_size(ctx);
    pop_color(ctx);
    end_window(ctx);
}

void tooltip(Context *ctx, std::string_view text, std::string_view icon, bool force, bool beside) {
    if (!begin_tooltip(ctx, {}, force, beside)) return;
    Io &io = ctx->io;
    if (!icon.empty()) {
        Unit widths[] = {Unit(16), Unit(16)};
        layout_set_row(ctx, widths, {}, true);
        Rect cell = layout_take_rect(ctx, true);
        draw_icon(ctx, cell, icon, ctx->style.color(Color_Id::Text_Dim));
        // Some icons have a second layer, drawn over the first in the same cell.
        auto it = ctx->icons.layer2.find(icon);
        if (it != ctx->icons.layer2.end() && !it->second.empty())
            draw_icon(ctx, cell, it->second, ctx->style.color(Color_Id::Text_Dim));
    } else {
        Unit widths[] = {Unit(16)};
        layout_set_row(ctx, widths, {}, true);
    }
    push_layout_inset(ctx, Unit(0), Unit(0));
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    // More than 380 bytes of text gets the wider column, which keeps long tooltips from growing
    // too tall.
    i32 wrap = scaled(ctx, text.size() > 380 ? 400 : 200);
    Unit widths[] = {Unit(-wrap)};
    Unit heights[] = {Unit(1)};
    kr::Font *font = ctx->style.font(Font_Id::Font);
    i32 single = font ? i32(kr::measure_text(font, text)) : 0;
    // Text that fits on one line under 200 shrinks the column to its own width. The floor of 1
    // keeps an empty text or a missing font from passing Unit(0).
    if (single < scaled(ctx, 200)) widths[0] = Unit(-std::max(single, 1));
    layout_set_row(ctx, widths, heights, false);
    label_wrapped(ctx, text, Font_Id::Font);
    // While the tooltip is showing, exactly Ctrl+Shift with C copies its text.
    if (io.modifiers == modifier_set({Modifier_Key::Ctrl, Modifier_Key::Shift}) && io.key_pressed.has(Key::C) &&
        io.set_clipboard)
        io.set_clipboard(io.udata, text);
    pop_size(ctx);
    pop_layout(ctx);
    end_tooltip(ctx, true);
}

void command_tooltip(Context *ctx, std::string_view command, std::string_view text) {
    std::string label_text = text.empty() ? get_command_label(ctx, command) : std::string(text);
    std::string keys;
    // The first shortcut registered for the command is shown; with none, the key text stays empty.
    for (const Shortcut_Item &item : ctx->io.shortcuts.registered)
        if (item.command == command) {
            keys = key_stroke_to_string(item.key_stroke);
            break;
        }
    if (!begin_tooltip(ctx, {}, false, false)) return;
    kr::Font *font = ctx->style.font(Font_Id::Font);
    auto width_of = [&](std::string_view s) { return font ? i32(kr::measure_text(font, s)) : 0; };
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    // The padding is read after the push, so the column matches the padding the text is drawn
    // with. The key column below does the same with its own value.
    Unit w1[] = {Unit(-(width_of(label_text) + 2 * ctx->style.size(Size_Id::Padding_X)))};
    layout_set_row(ctx, w1, {}, false);
    (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), label_text, ctx->style.color(Color_Id::Text), Font_Id::Font, 0);
    pop_size(ctx);
    push_size(ctx, Size_Id::Padding_X, Unit(2));
    Unit w2[] = {Unit(-(width_of(keys) + 2 * ctx->style.size(Size_Id::Padding_X)))};
    layout_set_row(ctx, w2, {}, false);
    Rect cell = layout_take_rect(ctx, true);
    // Hands the cell back so that the text takes the same rect after the key cap is drawn behind
    // it.
    layout_push_rect(ctx, cell);
    i32 u = scaled(ctx, 3);
    Color cap = ctx->style.color(Color_Id::Text);
    // A tenth of the text's opacity: an alpha of 255 becomes 25.
    cap.a = core::u8(cap.a * 0.1);
    // The cap reaches u past the cell on every side, so a cell 20 wide with u at 3 gets a cap of
    // 26.
    draw_rect_rounded(ctx, {cell.x - u, cell.y - u, cell.w + 2 * u, cell.h + 2 * u}, cap,
                      ctx->style.size(Size_Id::Corner_Radius), kr::all_corners);
    (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), keys, ctx->style.color(Color_Id::Text), Font_Id::Font, 0);
    pop_size(ctx);
    end_tooltip(ctx, true);
}

}  // namespace kui
