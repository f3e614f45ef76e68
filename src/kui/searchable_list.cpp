// The body of a pick-one window: a search box with the focus, and the entries that match it,
// best first, chosen by click, Enter or the arrow keys; and a search box in a window's title bar.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kui {

namespace F = Widget_Flags;
namespace I = Interaction;

namespace {

struct List_State {
    // Allocated on first use and owned by this state; free_list_state deletes the string only, not
    // the state object.
    std::string *search;  // used unless the caller passes its own
    i64 selection;        // a position among the matches
    bool scroll_to_selection;
};

void free_list_state(Context *, void *object) { delete static_cast<List_State *>(object)->search; }

struct List_Match {
    const List_Item *item;
    i64 score;
    std::vector<Text_Range> ranges;
};

}  // namespace

// Runs once per frame: the search box first, then matching and sorting, then the rows, then the
// arrow keys. A pick closes the window and returns true in that same frame. `chosen` is
// overwritten on each call, with a default item when nothing was picked, so read it only after
// true.
bool searchable_list_window_body(Context *ctx, std::string_view label, std::span<const List_Item> entries,
                                 bool clear_on_open, std::string *search_text, List_Item *chosen) {
    Io &io = ctx->io;
    push_layout_inset(ctx, Unit(0), Unit(0));
    u64 id = get_id(ctx, label);
    List_State *state = get_state_object<List_State>(ctx, id, free_list_state);
    if (!state->search) state->search = new std::string;
    std::string *text = search_text ? search_text : state->search;
    Window *window = current_window(ctx);
    // This holds for the first tenth of a second, which can span several frames; the resets below
    // repeat in each of them. Without a window it is false.
    bool just_opened = window && ctx->current_time - window->open_time < 0.1;
    if (just_opened) {
        if (clear_on_open) text->clear();
        state->selection = 0;
        state->scroll_to_selection = true;
    }

    const Unit w[] = {Unit(0)};
    const Unit h[] = {Unit(Size_Id::Height), Unit(0)};
    layout_set_row(ctx, w, h, true);
    // The id comes from the string's address, so a caller's string has to stay at one place
    // between frames for the box to keep its focus.
    u64 box_id = get_id_ptr(ctx, text);
    if (just_opened) {
        // The window opens with the keyboard focus in its search box.
        ctx->active_id = box_id;
        ctx->updated_active = true;
    }
    u32 box = textbox_raw(ctx, box_id, layout_take_rect(ctx, true), text, "Search",
                          F::Clear_Button | F::Search_Icon | F::Live_Update);

    // The matches point into `entries` and live only for this call.
    std::vector<List_Match> matches;
    for (const List_Item &item : entries) {
        Search_Result m = fuzzy_match(item.label, *text);
        if (m.matched) matches.push_back({&item, m.score, std::move(m.ranges)});
    }
    // Equal scores keep the caller's order; a blank search scores each entry 0 and so shows the
    // list as given.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const List_Match &a, const List_Match &b) { return a.score > b.score; });

    push_color(ctx, Color_Id::Background, {0, 0, 0, 0});
    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    Rect list = layout_take_rect(ctx, true);
    layout_push_rect(ctx, list);
    begin_panel(ctx, "#items", F::Square | F::No_Padding | F::Thin_Scrollbars);
    Panel *panel = ctx->panel_stack.back();
    // The selection is a position among the matches, so after a change of text it would point at
    // an unrelated entry; it returns to the best match at the top.
    if (box & I::Changed) {
        state->selection = 0;
        panel->scroll[1] = 0;
        panel->scroll_target[1] = 0;
    }
    pop_color(ctx);

    i64 scroll_by = 0;
    bool picked = false;
    List_Item result{};
    for (i64 j = 0; j < i64(matches.size()); ++j) {
        const List_Match &m = matches[core::usize(j)];
        // The position goes into the id, so two entries with the same label still get different
        // ids.
        push_id_raw(ctx, get_id_int(ctx, j));
        const Unit rh[] = {Unit(Size_Id::Height)};
        layout_set_row(ctx, w, rh, true);
        // This test precedes the hover test below, so a row that the mouse selects is filled from
        // the next frame on.
        if (j == state->selection) {
            fill_cell(ctx, Color_Id::Selected);
            if (state->scroll_to_selection) {
                Rect row = layout_take_rect(ctx, false);
                layout_push_rect(ctx, row);
                // Scrolls just far enough to show the whole row: with the list at y 100 and 200
                // high, a row at 290 that is 20 high gives 310 - 300 = 10. A row above the list
                // gives a negative value.
                if (row.y < list.y) scroll_by = row.y - list.y;
                else if (row.y + row.h > list.y + list.h) scroll_by = row.y + row.h - (list.y + list.h);
                state->scroll_to_selection = false;
            }
        }
        u64 entry_id = get_id(ctx, m.item->label);
        Rect r = layout_take_rect(ctx, true);
        u32 bits = update_interaction(ctx, entry_id, r, F::Hand_Cursor);
        // The selection follows a moving mouse, not a list scrolled under a resting one.
        if ((bits & I::Hovered) && ctx->current_time - io.last_mouse_move_time < 0.1) state->selection = j;
        layout_push_rect(ctx, r);
        push_layout_inset(ctx, Unit(0), Unit(0));
        const Unit one[] = {Unit(0)};
        const Unit two[] = {Unit(0), Unit(160)};
        const Unit fill[] = {Unit(0)};
        layout_set_row(ctx, m.item->detail.empty() ? std::span<const Unit>(one) : std::span<const Unit>(two), fill,
                       true);
        (void)draw_text_highlighted(ctx, layout_take_rect(ctx, true), m.item->label, m.ranges, 0);
        if (!m.item->detail.empty())
            (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), m.item->detail,
                                    ctx->style.color(Color_Id::Text_Dim), Font_Id::Font, F::Align_Right);
        // Enter arrives as Clicked from the search box and picks the selected row. The loop goes
        // on after a pick, so the remaining rows are still drawn and each push gets its pop.
        if ((bits & I::Left_Click) || (j == state->selection && (box & I::Clicked))) {
            if (window) window->open = false;
            result = *m.item;
            picked = true;
        }
        pop_layout(ctx);
        pop_id(ctx);
    }
    end_panel(ctx);
    // Applied after the panel has ended, so the offset stays the same while this frame's rows are
    // laid out.
    if (scroll_by != 0) {
        panel->scroll[1] += i32(scroll_by);
        panel->scroll_target[1] += f64(scroll_by);
    }

    i64 n = i64(matches.size());
    bool down = io.key_pressed.has(Key::Down), up = io.key_pressed.has(Key::Up);
    // The selection wraps: with 5 matches, Up from 0 gives 4 and Down from 4 gives 0. Both keys
    // together cancel out. The scrolling follows in the next frame, when the loop meets the
    // selected row.
    if (n > 0 && (down || up)) {
        i64 s = state->selection + (down ? 1 : 0) - (up ? 1 : 0);
        state->selection = s < 0 ? n - 1 : s >= n ? 0 : s;
        state->scroll_to_selection = true;
    }
    // While a widget such as the search box is active, Escape does not close the window here.
    if (ctx->active_id == 0 && io.key_pressed.has(Key::Escape) && window) window->open = false;

    pop_size(ctx);
    *chosen = result;
    pop_layout(ctx);
    return picked;
}

// The window's clip rectangle is taken off while the box is drawn in the title bar, then pushed
// back so that later content is clipped as before.
void title_search_box(Context *ctx, std::string *search_text) {
    CORE_ASSERT(!ctx->clip_stack.empty(), "a title search box belongs in a window");
    Rect kept = ctx->clip_stack.back();
    pop_clip_rect(ctx);
    Window *window = current_window(ctx);
    i32 w = scaled(ctx, 170), h = scaled(ctx, 20), title = ctx->style.size(Size_Id::Title_Height);
    Rect wr = window ? window->rect : Rect{};
    // The box ends one title height short of the window's right edge and is centred vertically: a
    // title of 30 and a box of 20 leave 5 above it.
    layout_push_rect(ctx, {wr.x + wr.w - w - title, wr.y + (title - h) / 2, w, h});
    (void)textbox_raw(ctx, get_id_ptr(ctx, search_text), layout_take_rect(ctx, true), search_text, "Search",
                      F::Clear_Button | F::Search_Icon | F::Live_Update | F::Hover_Priority);
    push_clip_rect(ctx, kept, false, F::Square);
}

}  // namespace kui
