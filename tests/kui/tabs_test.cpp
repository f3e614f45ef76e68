// Tab bars, option lists, header tabs, collapsing sections and the debug window's headers.
#include "widget_scene.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using kui::Rect;
using kui::Unit;
using kui_test::Widget_Scene;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;

const std::string_view seven[] = {"A", "B", "C", "D", "E", "F", "G"};

// Where each tab name was drawn in the last frame.
std::map<std::string, Rect> text_rects(const Widget_Scene &s) {
    std::map<std::string, Rect> out;
    // Texts with the same string share one key and the later one wins, so a test should look up
    // only names that are drawn once.
    for (auto &item : s.t.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Text) out[item.str] = item.rect;
    return out;
}

TEST(TabBar, WrapsIntoRowsAndKeepsThePressedPage) {
    Widget_Scene s;
    kui::Context *ctx = s.t.ctx;
    const kui::Style &st = ctx->style;
    int wanted = st.size(kui::Size_Id::Min_Tab_Width) + 2 * st.size(kui::Size_Id::Padding_X) + 24;
    int d = st.size(kui::Size_Id::Divider);
    // After three tabs with their dividers only half a tab's width is left, so the fourth has to
    // wrap.
    int cell = 3 * (wanted + d) + wanted / 2;  // room for three tabs, not four
    kui::i64 selection = -1, shown = 0;
    kui::u32 result = 0;
    s.body = [&] {
        // Negative, so the width is taken as pixels and the row is exactly as wide as computed
        // above.
        const Unit w[] = {Unit(-cell)};
        kui::layout_set_row(ctx, w, {}, true);
        // Cleared before each call so that a flag from an earlier frame cannot pass for one of
        // this frame.
        result = 0;
        shown = kui::tab_bar(ctx, "pages", seven, {}, selection, &result);
    };
    s.frame();
    // Counts the names by their y. The map is sorted, so the counts come out from the top row
    // down, and any other text drawn in the scene would add to them.
    std::map<int, int> per_row;
    for (auto &[name, r] : text_rects(s)) per_row[r.y] += 1;
    std::vector<int> counts;
    for (auto &[y, n] : per_row) counts.push_back(n);
    EXPECT_EQ(counts, (std::vector<int>{3, 3, 1}));
    EXPECT_EQ(shown, 0);

    // Tab "E" is the middle of the second row; the page changes at the press.
    Rect e = text_rects(s)["E"];
    // The rows are A B C, D E F and G, so E has index 4. The checks come before the release, which
    // is what proves that the press alone changes the page.
    s.press_at(e.x + 2, e.y + 2);
    EXPECT_EQ(shown, 4);
    EXPECT_TRUE(result & I::Changed);
    s.t.release();
    s.frame();
    EXPECT_EQ(shown, 4) << "a selection below 0 shows the stored page";
    EXPECT_FALSE(result & I::Changed);
}

TEST(TabList, IconsSelectionAcrossGroups) {
    Widget_Scene s;
    kui::Context *ctx = s.t.ctx;
    const kui::Tab_List_Item first[] = {{"General", "settings"}, {"Render", "Render"}};
    const kui::Tab_List_Item second[] = {{"Keys", "keyboard"}};
    // The groups are numbered through: General is 0, Render 1 and Keys, in the second group, 2.
    const std::span<const kui::Tab_List_Item> groups[] = {first, second};
    kui::i64 selection = -1;
    kui::u32 result = 0;
    s.body = [&] {
        const Unit w[] = {Unit(200)};
        kui::layout_set_row(ctx, w, {}, true);
        result = 0;
        // The selection is only returned, never passed in, so its survival after the release shows
        // that the toolkit stores it under "prefs".
        selection = kui::tab_list(ctx, "prefs", groups, &result);
    };
    s.frame();
    EXPECT_EQ(selection, 0);
    std::vector<std::string> icons = s.icons();
    EXPECT_EQ(icons, (std::vector<std::string>{"settings", "keyboard"})) << "an icon named as its label is not drawn";
    Rect keys = text_rects(s)["Keys"];
    s.press_at(keys.x + 2, keys.y + 2);
    EXPECT_EQ(selection, 2) << "the index runs over every group";
    // The mask drops other flags, and the comparison demands both of these; a plain truth test
    // would accept either one.
    EXPECT_EQ(result & (I::Clicked | I::Changed), I::Clicked | I::Changed);
    s.t.release();
    s.frame();
    EXPECT_EQ(selection, 2);
}

TEST(SectionTabGroup, APressedTabBecomesTheSelection) {
    Widget_Scene s;
    kui::Context *ctx = s.t.ctx;
    const std::string_view names[] = {"Curves", "Keys", "Markers"};
    kui::i64 selection = 0;
    kui::u32 result = 0;
    s.body = [&] {
        result = 0;
        selection = kui::section_tab_group(ctx, "editor", names, -1, &result);
    };
    s.frame();
    Rect markers = text_rects(s)["Markers"];
    // Looking up a name that was not drawn yields an empty rect. Stopping here keeps the press
    // from landing at (2, 2) and failing for a misleading reason.
    ASSERT_GT(markers.w, 0);
    s.press_at(markers.x + 2, markers.y + 2);
    EXPECT_EQ(selection, 2);
    EXPECT_TRUE(result & I::Changed);
    s.t.release();
    s.frames(2);
    EXPECT_EQ(selection, 2);
}

// One collapsing row with a child label; the row is at (24, 24).
struct Section_Scene : Widget_Scene {
    kui::u64 flags = 0;
    bool default_open = false;
    std::string popup;
    bool open = false, popup_open = false;
    Section_Scene() {
        body = [this] {
            open = kui::begin_collapsing_section(t.ctx, "Emitters", {}, default_open, {}, {}, popup, flags);
            // Only an open section leaves an id and a layout pushed, so the pops belong inside
            // this branch; popping for a closed section would unbalance both stacks.
            if (open) {
                kui::label(t.ctx, "child");
                kui::pop_id(t.ctx);
                kui::pop_layout(t.ctx);
            }
            popup_open = false;
            // The name has to be the one given to the section above, since that is the popup its
            // right click opens. end_popup is due only when begin_popup returned true.
            if (!popup.empty() && kui::begin_popup(t.ctx, popup)) {
                popup_open = true;
                kui::menu_item(t.ctx, "Rename");
                kui::end_popup(t.ctx);
            }
        };
    }
};

TEST(CollapsingSection, ClicksOpenAndLeavesNeverDo) {
    // Leaf is the Leaf_Section bit itself: other high option bits (text-box bits here) leave the
    // row a section that opens.
    struct { const char *what; kui::u64 flags; bool default_open; bool open_after_click; const char *arrow; } cases[] = {
        {"closed section", 0, false, true, "minimize_cell"},
        {"open section", 0, true, false, "expand_cell"},
        {"leaf", F::Leaf_Section, false, false, "blank"},
        {"leaf stored open", F::Leaf_Section, true, false, "blank"},
        {"higher bits only", F::Multiline | F::Hand_Cursor, false, true, "minimize_cell"},
        {"leaf with higher bits", F::Leaf_Section | F::No_Clamp_Min | F::Multiline, true, false, "blank"},
    };
    // Each case needs a fresh scene because the open state is stored. In the "open section" case
    // default_open is still true after the click, yet the section stays closed: the stored state
    // wins over the default.
    for (auto &c : cases) {
        Section_Scene s;
        s.flags = c.flags;
        s.default_open = c.default_open;
        s.frame();
        if (c.flags & F::Leaf_Section) { EXPECT_FALSE(s.open) << c.what << ": a leaf never reports open"; }
        // A point inside the row, which starts at (24, 24). The arrow in each case is the one
        // drawn after this click, not before it.
        s.click_at(60, 35);
        EXPECT_EQ(s.open, c.open_after_click) << c.what;
        EXPECT_EQ(s.drew_text("child"), c.open_after_click) << c.what;
        std::vector<std::string> icons = s.icons();
        EXPECT_TRUE(std::find(icons.begin(), icons.end(), c.arrow) != icons.end()) << c.what;
    }
}

TEST(CollapsingSection, RightClickOpensItsPopupWhenNamed) {
    for (std::string popup : {"", "section menu"}) {
        Section_Scene s;
        s.popup = popup;
        s.t.move(60, 35);
        // Lets the toolkit see the pointer over the row before the button goes down.
        s.frames(2);
        s.t.button(kui::Mouse_Button::Right, true);
        s.frame();
        s.t.button(kui::Mouse_Button::Right, false);
        s.frames(2);
        // Both directions are checked: a named popup opens, and a section without a name opens
        // none.
        EXPECT_EQ(s.popup_open, !popup.empty()) << popup;
        EXPECT_FALSE(s.open) << "a right click does not toggle the section";
    }
}

TEST(CollapsibleHeader, EachHeaderFlipsItsOwnFlag) {
    Widget_Scene s;
    kui::Header_States states;
    bool open[2] = {};
    Rect second{};
    s.body = [&] {
        // Headers are told apart by the order of their calls, with next as the running index.
        // Without this reset the second frame would go on at 2 and each header would use another
        // flag.
        states.next = 0;
        open[0] = kui::collapsible_header(s.t.ctx, &states, "Simulation");
        open[1] = kui::collapsible_header(s.t.ctx, &states, "Renderer");
        second = s.t.ctx->last_rect;
    };
    s.frame();
    Rect r = text_rects(s)["Renderer"];
    // Both headers start closed; this click flips the second flag only.
    s.click_at(r.x + 2, r.y + 4);
    EXPECT_FALSE(open[0]);
    EXPECT_TRUE(open[1]);
    EXPECT_EQ(states.next, 2);
    // The saved rect is still right here: the header above stayed closed, so this one has not
    // moved.
    s.click_at(5, r.y + 4);  // the header reaches past the cell to the window's edge
    EXPECT_FALSE(open[1]);
}

}  // namespace

namespace {

// A section over {100, 100, 400, 300}: handle 100..118, title, search 436..456, buttons at
// 456..476 and 476..496.
struct Section_Strip : Widget_Scene {
    std::string search;
    kui::i64 result = 0;
    bool event = false;
    Rect title{}, content{};
    Section_Strip() {
        body = [this] {
            const int none[2] = {0, 0};
            kui::push_layout(t.ctx, {100, 100, 400, 300}, none);
            const kui::Section_Button buttons[] = {{"star", "Favourite"}, {"close", ""}};
            // For an event, result is the index of the button pressed, or -1 for the drag handle.
            // It means something only while event is true.
            result = kui::begin_section(t.ctx, "sec", &search, buttons, &event);
            // The section hands out two rects, the title first and then the content, so the order
            // of these two calls matters.
            title = kui::layout_take_rect(t.ctx);
            content = kui::layout_take_rect(t.ctx);
            kui::pop_id(t.ctx);
            kui::pop_layout(t.ctx);
        };
        // Runs frames at once so that the tests start with title and content filled and the layout
        // settled.
        frames(3);
    }
    bool search_open() {
        // Rebuilds the id of the search box by hashing the same chain the toolkit nests: window
        // "Main", section "sec", then "#search". Renaming one of these makes it read some other
        // state.
        kui::u64 id = kui::hash_label(kui::hash_label(kui::hash_label(kui::id_seed, "Main"), "sec"), "#search");
        return kui::get_state(t.ctx, id).b;
    }
};

TEST(Section, HandleButtonsAndTheParts) {
    struct { const char *what; int x; bool event; kui::i64 result; } cases[] = {
        {"drag handle", 109, true, -1},
        {"second header button", 486, true, 1},
        {"first header button", 466, true, 0},
        {"the title", 300, false, 0},
    };
    for (auto &c : cases) {
        Section_Strip s;
        // The title fills what the handle and the buttons leave: from 118 to the search button at
        // 436 is 318.
        EXPECT_EQ(s.title, (Rect{118, 100, 318, 24}));
        EXPECT_EQ(s.content.y, 124);
        // An event may come in the frame of the press or in that of the release, so both are
        // gathered. The result is copied only with an event; for the title it keeps its 0, which
        // alone would look like the first button.
        bool seen = false;
        kui::i64 result = 0;
        s.press_at(c.x, 112);
        seen |= s.event;
        if (s.event) result = s.result;
        s.t.release();
        s.frame();
        seen |= s.event;
        if (s.event) result = s.result;
        EXPECT_EQ(seen, c.event) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        s.frame();
        EXPECT_FALSE(s.event) << c.what << ": the flag is clear in other frames";
    }
}

TEST(Section, TheSearchCommandOpensTheBoxWithTheFocus) {
    Section_Strip s;
    EXPECT_FALSE(s.search_open());
    // The command takes effect in the next frame, so a frame has to run before the state is read.
    kui::perform_shortcut(s.t.ctx, "search-section");
    s.frame();
    EXPECT_TRUE(s.search_open());
    kui::input_text(s.t.ctx->io, "vel");  // typed at once: the box has the focus
    s.frame();
    s.frame();
    EXPECT_EQ(s.search, "vel");
    // Emptied and left: the search closes.
    s.t.key(kui::Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    s.frame();
    // Ctrl and A must be up before Backspace, so that it arrives as a plain key and deletes the
    // selected text.
    s.t.release_keys();
    s.t.key(kui::Key::Backspace);
    s.frame();
    s.t.release_keys();
    // A point in the content, outside the box, so the click takes the focus away; the box closes
    // only because its text is empty by then.
    s.click_at(300, 300);
    EXPECT_EQ(s.search, "");
    s.frame();
    EXPECT_FALSE(s.search_open());
}

}  // namespace
