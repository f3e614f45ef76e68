// Dropdowns: the button that opens a list, the list with its keyboard stepping, enumeration and
// preset pickers, and the labelled dropdown row.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kui {

namespace F = Widget_Flags;
namespace I = Interaction;

namespace {

// Only the open flag is cleared here. The windows stay on the stack, so a caller in the middle of
// building a popup carries on and must still reach end_popup.
void close_popups(Context *ctx) {
    for (Window *w : ctx->window_stack)
        if (w->popup) w->open = false;
}

// One step through n entries, wrapping at both ends.
i64 wrap_step(i64 position, i64 step, i64 n) {
    // Overshoot lands on the opposite end instead of being taken modulo n, which suits steps of
    // one. With n = 5, 4 + 1 gives 0 and 0 - 1 gives 4. A position of -1 works too: down gives 0,
    // up gives 4. The caller makes sure n is above 0, since with n = 0 the result is no valid
    // index.
    i64 p = position + step;
    if (p < 0) return n - 1;
    if (p >= n) return 0;
    return p;
}

}  // namespace

u32 dropdown_button(Context *ctx, std::string_view label, std::string_view icon, bool arrow, u64 flags) {
    Io &io = ctx->io;
    u64 id = get_id(ctx, label);
    Rect r = layout_take_rect(ctx, true);
    u32 result = update_interaction(ctx, id, r, flags);
    // The whole set is compared below, so a press of left together with another button in the same
    // frame does not open the list.
    Button_Set left;
    left.add(Mouse_Button::Left);
    // Opens on the press, so the press can be dragged onto an entry and released there.
    // A press and its release may arrive in one frame: the press alone decides.
    if ((result & I::Activated) && io.mouse_pressed == left) result |= I::Clicked;
    widget_background(ctx, r, flags);
    Color text = ctx->style.color(Color_Id::Text);
    if (arrow) {
        // The arrow takes a square as wide as the row is high. A 200 by 30 button leaves 170 for
        // the label and puts the arrow at x + 170.
        icon_label(ctx, id, {r.x, r.y, r.w - r.h, r.h}, label, icon, text, Font_Id::Font, flags);
        draw_widget_icon(ctx, id, {r.x + r.w - r.h, r.y, r.h, r.h}, "scroll_down", flags);
    } else {
        icon_label(ctx, id, r, label, icon, text, Font_Id::Font, flags);
    }
    draw_widget_feedback(ctx, id, r, flags);
    return result;
}

// Adds room for the arrow square, hence the height, and for padding on both sides. A widest text
// of 80.2 with padding 10 and height 30 gives 81 + 20 + 30 = 131. Without a font every text counts
// as 0 wide.
i32 dropdown_width(const Context *ctx, std::span<const std::string_view> entries, i32 height) {
    kui_renderer::Font *f = ctx->style.font(Font_Id::Font);
    i32 widest = 0;
    for (std::string_view e : entries) widest = std::max(widest, f ? i32(std::ceil(kui_renderer::measure_text(f, e))) : 0);
    return widest + 2 * ctx->style.size(Size_Id::Padding_X) + height;
}

// Draws one entry and writes it to *index when clicked. Without ranges the item is an ordinary
// menu_item; with ranges it is built by hand here, because the matched letters have to be
// highlighted.
u32 dropdown_menu_item(Context *ctx, std::string_view text, i64 entry, i64 *index,
                       std::span<const std::array<i64, 2>> ranges) {
    const u64 flags = F::Hand_Cursor | F::Square;
    bool clicked = false;
    Rect r;
    if (ranges.empty()) {
        clicked = menu_item(ctx, text, {}, {}, flags) & I::Clicked;
        // Read straight after menu_item, before another widget can replace it; the keyboard mark
        // below is drawn over this rectangle.
        r = ctx->last_rect;
    } else {
        u64 id = get_id(ctx, text);
        r = layout_take_rect(ctx, true);
        u32 bits = update_interaction(ctx, id, r, flags);
        if (bits & I::Left_Click) {
            close_popups(ctx);
            clicked = true;
        }
        draw_rect(ctx, r, ctx->style.color(ctx->hover_id == id ? Color_Id::Selected : Color_Id::Widget));
        (void)draw_text_highlighted(ctx, r, text, ranges, 0);
        draw_widget_feedback(ctx, id, r, flags);
    }
    // The keyboard's selection is marked; the mouse's hover already shows.
    if (*index == entry && (!ranges.empty() || ctx->io.last_key_press_time > ctx->io.last_mouse_press_time))
        draw_rect(ctx, r, ctx->style.color(Color_Id::Widget_Highlight));
    if (!clicked) return 0;
    // Compared before *index is overwritten. Clicking the entry that is already chosen reports
    // Clicked without Changed.
    bool changed = *index != entry;
    *index = entry;
    return I::Clicked | (changed ? I::Changed : 0);
}

namespace {

// The search of one dropdown: its text and whether the box is hidden until the next letter.
struct Dropdown_Search {
    std::string *text;
    bool hidden;
};

// Releases the string alone; the struct around it was handed out by get_state_object and is not
// deleted here.
void free_dropdown_search(Context *, void *object) { delete static_cast<Dropdown_Search *>(object)->text; }

bool typed_letter_or_digit(const Io &io) {
    // Walks the key codes by value, so it depends on the enum's order: a key placed between A and
    // Key_0 would count as typed.
    for (u16 k = u16(Key::A); k <= u16(Key::Key_0); ++k)
        if (io.key_pressed.has(Key(k))) return true;
    return false;
}

struct Dropdown_Match {
    // Position in the full entry list, not among the matches, so it can be stored in the caller's
    // *index as it is.
    i64 index;
    i64 score;
    std::vector<Text_Range> ranges;
};

}  // namespace

// Builds the open list and returns 0 while it is closed. The caller toggles "#dropdown" under the
// same pushed id, otherwise the two names would not meet. The result gathers bits from the items
// alone: keyboard steps and the best match of a search write *index without adding to it.
u32 dropdown_search_box(Context *ctx, i64 *index, std::span<const std::string_view> entries, Unit min_width) {
    u64 search_id = get_id(ctx, "#dropdown_searchbox_state");
    if (!begin_popup(ctx, "#dropdown", min_width)) return 0;
    Io &io = ctx->io;
    bool typed = typed_letter_or_digit(io);
    ctx->modal_window_active = true;

    // The search box appears with the first letter or digit typed and hides when the list reopens.
    Dropdown_Search *search = nullptr;
    bool filter = false;
    // No state is made until something is typed; from then on the stored object is found again on
    // later frames.
    if (typed || ctx->basic_state.contains(search_id)) {
        search = get_state_object<Dropdown_Search>(ctx, search_id, free_dropdown_search);
        if (!search->text) search->text = new std::string;
        Window *popup = current_window(ctx);
        // Handled before the typed test, so a letter arriving in the very frame the list opens
        // still shows the box. The stored text is left as it was.
        if (popup && popup->open_time == ctx->current_time) search->hidden = true;
        if (typed) {
            search->hidden = false;
            // This is the same pointer id that textbox_raw gets below. Setting it before the box
            // runs makes the box active in the frame of the first letter.
            ctx->active_id = get_id_ptr(ctx, search);
            ctx->updated_active = true;
        }
        filter = !search->hidden;
    }
    u32 box = 0;
    if (filter)
        box = textbox_raw(ctx, get_id_ptr(ctx, search), layout_take_rect(ctx, true), search->text, "Search",
                          F::Clear_Button | F::Search_Icon | F::Live_Update | F::Round_Top);

    i64 step = 0;
    // Down gives 1, Up gives -1, and both together cancel to 0. Any held modifier turns stepping
    // off.
    if (io.modifiers.bits == 0) step = i64(io.key_pressed.has(Key::Down)) - i64(io.key_pressed.has(Key::Up));
    i64 n = i64(entries.size());
    u32 result = 0;
    if (!filter) {
        for (i64 i = 0; i < n; ++i) result |= dropdown_menu_item(ctx, entries[core::usize(i)], i, index, {});
        // The items are already drawn by now, so the mark appears on the new entry in the next
        // frame.
        if (step != 0 && n > 0) *index = wrap_step(*index, step, n);
    } else {
        std::vector<Dropdown_Match> matches;
        for (i64 i = 0; i < n; ++i) {
            Search_Result m = fuzzy_match(entries[core::usize(i)], *search->text);
            if (m.matched) matches.push_back({i, m.score, std::move(m.ranges)});
        }
        // Best score first; the stable sort keeps entries with equal scores in their original
        // order.
        std::stable_sort(matches.begin(), matches.end(),
                         [](const Dropdown_Match &a, const Dropdown_Match &b) { return a.score > b.score; });
        // With no match nothing below runs, so *index keeps its last valid entry.
        if (!matches.empty()) {
            // Follows the best match only when the text has changed; doing so every frame would
            // undo the arrow keys.
            if (box & I::Changed) *index = matches.front().index;
            for (const Dropdown_Match &m : matches)
                result |= dropdown_menu_item(ctx, entries[core::usize(m.index)], m.index, index, m.ranges);
            if (step != 0) {
                // Stepping follows the sorted matches, not the entry order. With matches 4, 1, 7
                // and *index at 7, Down wraps to 4. If *index is not among them, the step starts
                // from the first match.
                i64 at = 0;
                for (i64 j = 0; j < i64(matches.size()); ++j)
                    if (matches[core::usize(j)].index == *index) at = j;
                *index = matches[core::usize(wrap_step(at, step, i64(matches.size())))].index;
            }
            if (box & I::Clicked) close_popups(ctx);
        }
    }
    end_popup(ctx);
    return result;
}

u32 dropdown(Context *ctx, std::string_view label, i64 *index, std::span<const std::string_view> entries,
             Unit min_width, u64 flags) {
    CORE_ASSERT(!entries.empty() && *index >= 0 && *index < i64(entries.size()),
                "a dropdown needs entries and an index among them");
    // The popup name is the same for every dropdown, so the label's scope is what keeps two of
    // them apart.
    push_id(ctx, label);
    if (dropdown_button(ctx, entries[core::usize(*index)], {}, true, flags) & I::Clicked)
        toggle_popup(ctx, "#dropdown");
    // Runs after the toggle, so a press opens the list in the same frame. The button above has
    // already drawn the entry chosen before any change made here.
    u32 result = dropdown_search_box(ctx, index, entries, min_width);
    pop_id(ctx);
    return result;
}

// *value is a position in value_names, not the enumerator's number.
u32 dropdown_enum(Context *ctx, std::string_view label, i64 *value, std::span<const std::string_view> value_names,
                  Unit min_width, u64 flags) {
    std::vector<std::string> labels;
    labels.reserve(value_names.size());
    for (std::string_view name : value_names) labels.push_back(identifier_to_label(name));
    // Views are taken only once labels is complete, because a growing vector may move its strings.
    // The labels outlive the call that reads the views.
    std::vector<std::string_view> entries(labels.begin(), labels.end());
    return dropdown(ctx, label, value, entries, min_width, flags);
}

// An index of -1 stands for values that match no preset and is shown as "Custom". The arrows and
// the list can leave that state but never return to it.
u32 preset_dropdown(Context *ctx, std::string_view label, i64 *index, std::span<const std::string_view> presets) {
    CORE_ASSERT(!presets.empty() && *index >= -1 && *index < i64(presets.size()),
                "a preset dropdown needs presets and an index among them or -1");
    push_id(ctx, label);
    Rect r = layout_take_rect(ctx, true);
    i32 H = ctx->style.size(Size_Id::Height);
    i64 n = i64(presets.size());
    i64 chosen = *index;
    layout_push_rect(ctx, {r.x, r.y, H, r.h});
    // With 5 presets, left from 0 or from -1 gives 4; right from 4 or from -1 gives 0.
    if (button(ctx, "###L", "scroll_left", F::Align_Center | F::No_Truncate | F::Round_Left | F::Hand_Cursor) &
        I::Clicked)
        chosen = chosen - 1 < 0 ? n - 1 : chosen - 1;
    layout_push_rect(ctx, {r.x + r.w - H, r.y, H, r.h});
    if (button(ctx, "###R", "scroll_right", F::Align_Center | F::No_Truncate | F::Round_Right | F::Hand_Cursor) &
        I::Clicked)
        chosen = chosen + 1 > n - 1 ? 0 : chosen + 1;
    layout_push_rect(ctx, {r.x + H, r.y, r.w - 2 * H, r.h});
    std::string_view shown = chosen < 0 ? std::string_view("Custom") : presets[core::usize(chosen)];
    if (button(ctx, shown, {}, F::Align_Center | F::Square | F::Hand_Cursor) & I::Clicked) toggle_popup(ctx, "#dropdown");
    u32 result = 0;
    // Stored before the list runs, so an open list works from the new index. With a single preset
    // already chosen the arrows lead back to it, and no change is reported.
    if (chosen != *index) {
        *index = chosen;
        result = I::Clicked | I::Changed;
    }
    result |= dropdown_search_box(ctx, index, presets, Unit(0));
    pop_id(ctx);
    return result;
}

// Returns nothing: the caller sees a choice through *selected. This list has neither search nor
// keyboard stepping, and its popup is named by the label.
void dropdown_row(Context *ctx, std::string_view label, std::span<const std::string_view> entries, i64 *selected) {
    CORE_ASSERT(!entries.empty() && *selected >= 0 && *selected < i64(entries.size()),
                "a dropdown row needs entries and an index among them");
    Rect r = layout_take_rect(ctx, true);
    layout_push_rect(ctx, r);
    draw_rect(ctx, r, ctx->style.color(Color_Id::Widget));
    push_layout_inset(ctx, Unit(0), Unit(0));
    const Unit w[] = {Unit(0), Unit(150)};
    const Unit h[] = {Unit(0)};
    layout_set_row(ctx, w, h, true);
    (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), label, ctx->style.color(Color_Id::Text_Dim), Font_Id::Font,
                            0);
    push_id(ctx, label);
    if (dropdown_button(ctx, entries[core::usize(*selected)], {}, true, F::Hand_Cursor | F::Square) & I::Clicked)
        toggle_popup(ctx, label);
    if (begin_popup(ctx, label)) {
        for (core::usize i = 0; i < entries.size(); ++i) {
            // Recolours the item's background to mark the chosen entry. The other entries push
            // their own colour again, so that the pop below is balanced on every pass.
            push_color(ctx, Color_Id::Widget,
                       ctx->style.color(i64(i) == *selected ? Color_Id::Selected : Color_Id::Widget));
            if (menu_item(ctx, entries[i], {}, "blank", F::Hand_Cursor | F::Square) & I::Clicked) *selected = i64(i);
            pop_color(ctx);
        }
        end_popup(ctx);
    }
    pop_id(ctx);
    pop_layout(ctx);
}

}  // namespace kui
