// Tab bars, option lists, header tabs, collapsing sections and the debug window's headers.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>
#include <string>

namespace kui {

namespace kr = kui_renderer;
namespace F = Widget_Flags;
namespace I = Interaction;

namespace {

// The width is cut to whole pixels, and a missing font measures as 0.
i32 text_width(const Context *ctx, Font_Id font, std::string_view text) {
    kr::Font *f = ctx->style.font(font);
    return f ? i32(kr::measure_text(f, text)) : 0;
}

}  // namespace

// Lays the tabs out in a grid of equal cells that wraps to more rows when the width runs out. A
// negative selection means the one stored under the label; any other value replaces the stored
// one. Activating a tab ORs Changed into *result, even for the tab already selected, and leaves
// the caller's other bits alone.
i64 tab_bar(Context *ctx, std::string_view label, std::span<const std::string_view> names,
            std::span<const Tab_Info> infos, i64 selection, u32 *result) {
    CORE_ASSERT(!names.empty(), "a tab bar needs at least one tab");
    Rect cell = layout_take_rect(ctx, true);
    push_id(ctx, label);
    u64 state_id = get_id(ctx, "#tab_idx");
    if (selection < 0) selection = get_state(ctx, state_id, Basic::of_int(0)).i;

    const Style &s = ctx->style;
    i32 widest = 0;
    for (std::string_view n : names) widest = std::max(widest, text_width(ctx, Font_Id::Font, label_display_text(n)));
    // Every tab gets the width of the widest name, or the minimum if that is larger, plus padding
    // on both sides and some spare room.
    i32 wanted = std::max(s.size(Size_Id::Min_Tab_Width), widest) + 2 * s.size(Size_Id::Padding_X) + scaled(ctx, 24);
    i32 d = s.size(Size_Id::Divider);
    i32 n = i32(names.size());
    // A row of k tabs has k - 1 gaps, hence the added d. With a width of 500, wanted 164 and d 1,
    // 501 / 165 gives 3 columns, and 7 tabs need 3 rows. The lower bound of 1 keeps the divisions
    // below valid in a narrow cell.
    i32 columns = std::clamp((cell.w + d) / (wanted + d), 1, n);
    i32 tab_w = std::min(cell.w / columns - d, std::max(s.size(Size_Id::Max_Tab_Width), wanted));
    i32 rows = (n + columns - 1) / columns;
    Rect grid{cell.x, cell.y, columns * tab_w + d * (columns - 1), rows * cell.h + d * (rows - 1)};
    // The cell taken above is one row high, so the whole grid is passed through the layout in one
    // piece; taking it at once leaves nothing pushed.
    layout_push_rect(ctx, grid);
    (void)layout_take_rect(ctx, true);
    // The tabs are drawn square; the rounded top of the bar comes from this clip.
    push_clip_rect(ctx, grid, true, F::Round_Top);

    // Only the highlight is clamped. A stored index of 5 with 3 tabs lights the last tab but stays
    // 5 until a tab is activated, so the caller can get back an index past the end.
    i64 shown = std::min<i64>(selection, n - 1);
    for (i32 i = 0; i < n; ++i) {
        Rect tab{cell.x + (i % columns) * (tab_w + d), cell.y + (i / columns) * (cell.h + d), tab_w, cell.h};
        u64 id = get_id(ctx, names[core::usize(i)]);
        const u64 tab_flags = F::Align_Center | F::Square;
        u32 r = update_interaction(ctx, id, tab, tab_flags);
        bool selected = i == shown;
        draw_rect(ctx, tab, s.color(selected ? Color_Id::Accent_Background : Color_Id::Widget));
        (void)draw_text_in_rect(ctx, tab, label_display_text(names[core::usize(i)]), s.color(Color_Id::Text),
                                selected ? Font_Id::Font_Bold : Font_Id::Font, F::Align_Center);
        draw_widget_feedback(ctx, id, tab, tab_flags);
        // infos may be shorter than names or empty; the tabs beyond its end have just their name.
        if (core::usize(i) < infos.size()) {
            const Tab_Info &info = infos[core::usize(i)];
            if (!info.icon.empty())
                draw_icon(ctx, {tab.x, tab.y, tab.h, tab.h}, info.icon,
                          s.color(selected ? Color_Id::Text : Color_Id::Dynamic_Accent));
            if (info.count > 0)
                (void)draw_text_in_rect(ctx, tab, "(" + std::to_string(info.count) + ")",
                                        s.color(selected ? Color_Id::Text : Color_Id::Text_Highlight), Font_Id::Font,
                                        F::Align_Right);
            if (!info.tooltip.empty()) {
                // The tabs are placed by hand instead of being taken from the layout one by one,
                // so last_rect has to be set for the tooltip.
                ctx->last_rect = tab;
                tooltip(ctx, info.tooltip);
            }
        }
        if (r & I::Activated) {
            selection = i;
            *result |= I::Changed;
        }
    }
    pop_clip_rect(ctx);
    set_state(ctx, state_id, Basic::of_int(selection));
    pop_id(ctx);
    return selection;
}

// The selection is one index counted through all groups: with groups of 2, 0 and 3 items, the
// first item of the last group is 2. It is stored under the label's id, and activating an item
// adds Clicked and Changed to *result.
i64 tab_list(Context *ctx, std::string_view label, std::span<const std::span<const Tab_List_Item>> groups,
             u32 *result) {
    u64 id = push_id(ctx, label);
    i64 selection = get_state(ctx, id, Basic::of_int(0)).i;
    i32 step = ctx->style.size(Size_Id::Divider) + ctx->style.size(Size_Id::Menu_Item_Height);
    i64 index = 0;
    for (std::span<const Tab_List_Item> group : groups) {
        if (group.empty()) continue;
        const Unit w[] = {Unit(0)};
        // step is already in pixels, so the height is negative to avoid a second scaling: 3 items
        // with a step of 27 give Unit(-81), which is 81 pixels.
        const Unit h[] = {Unit(-step * i32(group.size()))};
        layout_set_row(ctx, w, h, true);
        layout_split_rows(ctx, i32(group.size()));
        for (const Tab_List_Item &item : group) {
            // An icon equal to the label counts as no icon.
            std::string_view icon = item.icon == item.label ? std::string_view{} : item.icon;
            push_color(ctx, Color_Id::Widget,
                       ctx->style.color(index == selection ? Color_Id::Widget_Selected : Color_Id::Widget));
            if (button(ctx, item.label, icon, F::Hand_Cursor | F::Square) & I::Activated) {
                selection = index;
                *result |= I::Clicked | I::Changed;
            }
            // Popped before the next item, which reads the Widget colour again and must find the
            // original.
            pop_color(ctx);
            index += 1;
        }
        // This clip is not pushed in this function but belongs to layout_split_rows above; both
        // run once for each group that has items.
        pop_clip_rect(ctx);
    }
    set_state(ctx, id, Basic::of_int(selection));
    pop_id(ctx);
    return selection;
}

// Shows up to 16 tabs in one row, each as wide as its text. As in tab_bar, a negative selection
// reads the stored index and any activation reports Changed. An index past the last tab leaves
// every tab unselected.
i64 section_tab_group(Context *ctx, std::string_view label, std::span<const std::string_view> names, i64 selection,
                      u32 *result) {
    push_id(ctx, label);
    u64 state_id = get_id(ctx, "#tab_idx");
    if (selection < 0) selection = get_state(ctx, state_id, Basic::of_int(0)).i;
    push_font(ctx, Font_Id::Font, ctx->style.font(Font_Id::Font_Small));
    push_layout_inset(ctx, Unit(0), Unit(0));
    push_size(ctx, Size_Id::Spacing_X, Unit(1));

    const Style &s = ctx->style;
    i32 pad = s.size(Size_Id::Padding_X);
    Unit widths[16];
    i32 n = std::min<i32>(i32(names.size()), 16);
    // Measured in the small font pushed above and negated because it is already in pixels: a text
    // of 40 with padding 8 gives Unit(-56). The selected tab uses the bold font in the same width,
    // so its button is told not to truncate.
    for (i32 i = 0; i < n; ++i) widths[i] = Unit(-(text_width(ctx, Font_Id::Font, names[core::usize(i)]) + 2 * pad));
    const Unit h[] = {Unit(0)};
    layout_set_row(ctx, std::span<const Unit>(widths, core::usize(n)), h, true);
    Rect tabs[16];
    // All rects are taken first, since the corners need the selected tab's place before any tab is
    // drawn. Each button then gets its own rect pushed back.
    for (i32 i = 0; i < n; ++i) tabs[i] = layout_take_rect(ctx, true);

    if (selection >= 0 && selection < n) {
        const Rect &t = tabs[selection];
        i32 radius = s.size(Size_Id::Corner_Radius);
        Color corner = s.color(Color_Id::Section_Header_Background), backing = s.color(Color_Id::Background);
        // The two corner pieces lie outside the tab at its foot: for a tab at x 100 and radius 8,
        // the left one covers 92 to 100. They are drawn first so that neighbouring tabs paint over
        // them.
        draw_concave_corner(ctx, {t.x - radius, t.y + t.h - radius, radius, radius}, Anchor::Bottom_Right, corner,
                            backing);
        draw_concave_corner(ctx, {t.x + t.w, t.y + t.h - radius, radius, radius}, Anchor::Bottom_Left, corner, backing);
    }
    for (i32 i = 0; i < n; ++i) {
        u32 r = 0;
        if (i == selection) {
            layout_push_rect(ctx, tabs[i]);
            push_font(ctx, Font_Id::Font, s.font(Font_Id::Font_Small_Bold));
            push_color(ctx, Color_Id::Background, s.color(Color_Id::Widget));
            r = button(ctx, names[core::usize(i)], {}, F::Align_Center | F::No_Feedback | F::No_Truncate | F::Round_Top);
            pop_color(ctx);
            pop_font(ctx);
        } else {
            i32 ix = scaled(ctx, 1), iy = scaled(ctx, 2);
            const Rect &t = tabs[i];
            // Unselected tabs are smaller than their cell: at scale 1, a cell of 60 by 24 gives a
            // button of 58 by 20.
            layout_push_rect(ctx, {t.x + ix, t.y + iy, t.w - 2 * ix, t.h - 2 * iy});
            push_color(ctx, Color_Id::Widget, {0, 0, 0, 0});
            push_color(ctx, Color_Id::Text, s.color(Color_Id::Text_Dim));
            r = button(ctx, names[core::usize(i)], {}, F::Align_Center | F::No_Truncate);
            pop_color(ctx);
            pop_color(ctx);
        }
        if (r & I::Activated) {
            selection = i;
            *result |= I::Changed;
        }
    }
    pop_size(ctx);
    pop_layout(ctx);
    pop_font(ctx);
    set_state(ctx, state_id, Basic::of_int(selection));
    pop_id(ctx);
    return selection;
}

// Draws a section's header strip and leaves two rects pushed: the caller takes the title's first,
// then the content's. The label's id stays pushed, so the caller owes one pop_id after the
// content. *event tells whether the return value means anything: -1 for the drag handle, otherwise
// the index of the clicked button, where 0 is a valid index.
i64 begin_section(Context *ctx, std::string_view label, std::string *search, std::span<const Section_Button> buttons,
                  bool *event) {
    *event = false;
    i64 result = 0;
    push_font(ctx, Font_Id::Font, ctx->style.font(Font_Id::Font_Small));
    push_id(ctx, label);  // stays pushed for the section's content
    // With a zero divider the splitter draws no line and the content starts right below the strip.
    push_size(ctx, Size_Id::Divider, Unit(0));
    splitter(ctx, "#split", 24, false, nullptr, true);
    pop_size(ctx);

    Rect strip = layout_take_rect(ctx, true);
    // The strip was taken to learn its place; pushed back, it becomes the area of the inset layout
    // that holds the header's row.
    layout_push_rect(ctx, strip);
    push_clip_rect(ctx, strip, true, F::Square);
    draw_rect(ctx, strip, ctx->style.color(Color_Id::Section_Header_Background));

    u64 search_state = get_id(ctx, "#search");
    bool open = get_state(ctx, search_state, Basic::of_bool(false)).b;
    push_layout_inset(ctx, Unit(0), Unit(0));
    push_size(ctx, Size_Id::Spacing_X, Unit(0));
    Unit widths[16];
    i32 n = 0;
    // The cells are the drag handle, the title, the search cell, the buttons and a closing gap. A
    // closed search and two buttons give 18, the rest, 20, 20, 20 and 4.
    widths[n++] = Unit(18);
    widths[n++] = Unit(0);
    if (search) widths[n++] = Unit(open ? 172 : 20);
    for (core::usize j = 0; j < buttons.size() && n < 15; ++j) widths[n++] = Unit(20);
    widths[n++] = Unit(4);
    const Unit rest[] = {Unit(0)};
    layout_set_row(ctx, std::span<const Unit>(widths, core::usize(n)), rest, true);

    const u64 icon_flags = F::Align_Center | F::No_Background;
    if (button(ctx, "", "section_drag", icon_flags | F::No_Feedback) & I::Activated) {
        result = -1;
        *event = true;
    }
    // Taken here to keep the cells in order for the widgets that follow, and handed to the caller
    // at the end.
    Rect title = layout_take_rect(ctx, true);

    if (search) {
        // The box's id comes from the string's address, so the caller has to pass the same string
        // object in every frame or the box loses its focus.
        u64 box_id = get_id_ptr(ctx, search);
        bool opening = take_command(ctx, "search-section");
        if (!open) {
            if (button(ctx, "##search", "search", icon_flags | F::Hand_Cursor) & I::Clicked) opening = true;
            tooltip(ctx, "Open search box");
        }
        const u64 box_flags = F::Clear_Button | F::Search_Icon | F::Live_Update;
        if (opening && !open) {
            // The box takes the keyboard focus in the frame the search opens.
            open = true;
            ctx->active_id = box_id;
            ctx->updated_active = true;
            // The search button has already used the search cell in this frame, so the box runs on
            // an empty rect; otherwise it would take the first button's cell. It gets its wide
            // cell in the next frame.
            layout_push_rect(ctx, {});
            (void)textbox_raw(ctx, box_id, layout_take_rect(ctx, true), search, "Search", box_flags);
        } else if (open) {
            (void)textbox_raw(ctx, box_id, layout_take_rect(ctx, true), search, "Search", box_flags);
            // An empty box closes once it loses the focus, while one with text stays open. The
            // test follows the textbox call, which may change active_id.
            if (ctx->active_id != box_id && search->empty()) open = false;
        }
        set_state(ctx, search_state, Basic::of_bool(open));
    }

    for (core::usize j = 0; j < buttons.size(); ++j) {
        // The buttons share the label "##icon", so the index is pushed to give each its own id.
        push_id_raw(ctx, get_id_int(ctx, i64(j)));
        if (button(ctx, "##icon", buttons[j].icon, icon_flags | F::Hand_Cursor) & I::Clicked) {
            result = i64(j);
            *event = true;
        }
        if (!buttons[j].tooltip.empty()) tooltip(ctx, buttons[j].tooltip);
        pop_id(ctx);
    }

    pop_size(ctx);
    pop_layout(ctx);
    // Pushed after pop_layout, so the title goes to the caller's layout and not to the inset one
    // that just ended.
    layout_push_rect(ctx, title);
    ctx->last_rect = strip;
    pop_clip_rect(ctx);
    pop_font(ctx);
    return result;
}

// Draws the header row and returns whether its content is to be shown. On true, an inset layout
// and an id are left pushed, and the caller ends them with pop_layout and pop_id; on false there
// is nothing to pop. default_open counts until a state has been stored for the label.
bool begin_collapsing_section(Context *ctx, std::string_view label, std::string_view icon, bool default_open,
                              std::span<const std::array<i64, 2>> ranges, Rect span, std::string_view popup,
                              u64 flags) {
    const Unit full[] = {Unit(0)};
    layout_set_row(ctx, full, {}, true);
    u64 id = get_id(ctx, label);
    Rect r = layout_take_rect(ctx, true);
    // A span with a width replaces the row's horizontal extent, so an indented header can still
    // cover the full width; y and height stay the row's own.
    if (span.w != 0) r.x = span.x, r.w = span.w;
    u32 result = update_interaction(ctx, id, r, flags);
    if (!(flags & F::No_Background))
        draw_rect_rounded(ctx, r, ctx->style.color(Color_Id::Treenode_Background), radius_of_flags(ctx, flags),
                          corners_of_flags(flags));

    // A leaf is tested by its own bit: other high option bits leave the row a section.
    bool leaf = flags & F::Leaf_Section;
    bool open = get_state(ctx, id, Basic::of_bool(default_open)).b;
    if (!leaf) {
        if (result & I::Left_Click) {
            open = !open;
            set_state(ctx, id, Basic::of_bool(open));
        }
    } else {
        // The stored state is cleared as well, so a row that later stops being a leaf starts
        // closed.
        if (open) set_state(ctx, id, Basic::of_bool(false));
        open = false;
    }

    i32 x = r.x;
    if (!icon.empty()) {
        draw_widget_icon(ctx, id, {x, r.y, r.h, r.h}, icon, 0);
        x += r.h;
    }
    draw_widget_icon(ctx, id, {x, r.y, r.h, r.h}, leaf ? "blank" : open ? "minimize_cell" : "expand_cell", 0);
    // A leaf moves on by the same square as a row with an arrow, which keeps their labels aligned.
    x += r.h;
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    (void)draw_text_highlighted(ctx, {x, r.y, r.x + r.w - x, r.h}, label_display_text(label), ranges, flags);
    pop_size(ctx);
    draw_widget_feedback(ctx, id, r, flags);

    if ((result & I::Right_Click) && !popup.empty()) open_popup(ctx, popup);

    if (open) {
        const Unit w[] = {Unit(24), Unit(0)};
        layout_set_row(ctx, w, {}, true);
        (void)layout_take_rect(ctx, true);
        push_layout_inset(ctx, Unit(0), Unit(0));
        push_id_raw(ctx, id);
    }
    // Laying out the content has moved last_rect on; it is set back to the header for calls that
    // follow this one.
    ctx->last_rect = r;
    return open;
}

// Each call uses the next slot in states, so the open flag belongs to the header's position and
// not to its label. The caller resets next before each pass and keeps the order of headers the
// same, or flags move to other headers.
bool collapsible_header(Context *ctx, Header_States *states, std::string_view label) {
    CORE_ASSERT(states->next >= 0 && states->next < 64, "at most 64 headers follow one reset");
    const Unit full[] = {Unit(0)};
    const Unit height[] = {Unit(Size_Id::Height)};
    const Unit header[] = {Unit(30)};
    layout_set_row(ctx, full, height, true);
    layout_set_row(ctx, full, header, true);
    Rect r = layout_take_rect(ctx, true);
    // The band and its click area run 10000 pixels past both sides, so they reach the panel's
    // edges whatever the row's indent.
    Rect wide{r.x - 10000, r.y, r.w + 20000, r.h};
    u64 id = get_id(ctx, label);
    u32 result = update_interaction(ctx, id, wide, F::Hand_Cursor);
    // A reference into the slot, so the toggle is stored at once; it stays bound to this slot when
    // next advances below.
    bool &open = states->open[states->next];
    if (result & I::Left_Click) open = !open;
    draw_rect(ctx, wide, ctx->style.color(Color_Id::Background3));
    bool lit = ctx->hover_id == id || ctx->active_id == id;
    i32 two = scaled(ctx, 2);
    // The label's box is 2 scaled pixels taller at the top and at the bottom: 30 becomes 34 at
    // scale 1, with the centre unchanged.
    icon_label(ctx, id, {r.x, r.y - two, r.w, r.h + 2 * two}, label_display_text(label),
               open ? "minimize_cell" : "expand_cell", ctx->style.color(lit ? Color_Id::Text : Color_Id::Text_Dim),
               Font_Id::Font_Bold, 0);
    const Unit gap[] = {Unit(14)};
    layout_set_row(ctx, full, height, true);
    layout_set_row(ctx, full, gap, true);
    states->next += 1;
    return open;
}

}  // namespace kui
