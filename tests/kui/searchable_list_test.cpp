// The pick-one list: focus in the search box on opening, filtering, Enter, arrows with wrap,
// the mouse selection and Escape.
#include "widget_scene.h"

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using kui::Unit;
using kui_test::Widget_Scene;
using kui::Key;

const kui::List_Item nodes[] = {
    {"Sphere", "", 1}, {"Box", "", 2}, {"Smoke Emitter", "Shift+S", 3}, {"Fire Emitter", "", 4},
};

// The body lambda and the test talk through these fields: the test sets ask_open, the body fills
// in the rest while a frame runs, and the test reads them between frames. The lambda holds the
// scene's this pointer, so a scene must stay at its address while frames run.
struct List_Scene : Widget_Scene {
    bool ask_open = false, picked = false, open = false;
    std::string search;
    kui::List_Item chosen{};
    std::span<const kui::List_Item> items;
    explicit List_Scene(std::span<const kui::List_Item> entries = nodes) : items(entries) {
        body = [this] {
            const Unit w[] = {Unit(120)};
            kui::layout_set_row(t.ctx, w, {}, true);
            (void)kui::button(t.ctx, "Add");
            // The request is cleared as it is served, so the popup opens once. Were it left set,
            // the list would open again each frame and a test could not see it close.
            if (ask_open) kui::open_popup(t.ctx, "pick"), ask_open = false;
            // Reset before begin_popup, so after a frame it tells whether the popup was up in that
            // very frame.
            open = false;
            if (kui::begin_popup(t.ctx, "pick", Unit(300))) {
                open = true;
                const Unit h[] = {Unit(200)};
                kui::layout_set_row(t.ctx, {}, h, true);
                // The call stands left of the ||, so the list still runs in frames after a pick.
                // With picked first, short-circuiting would skip it. The result sticks: one pick
                // in any frame keeps picked true.
                picked = kui::searchable_list_window_body(t.ctx, "nodes", items, true, &search, &chosen) || picked;
                kui::end_popup(t.ctx);
            }
        };
        frames(3);
        ask_open = true;
        frames(2);
    }
    void type(std::string_view text) {
        kui::input_text(t.ctx->io, text);
        frame();
    }
    // One frame sees the key down and the next sees it up, so calling this again gives a new press
    // and not a held key.
    void press(Key k) {
        t.key(k);
        frame();
        t.release_keys();
        frame();
    }
};

TEST(SearchableList, TypingFiltersAndEnterChoosesTheBestMatch) {
    List_Scene s;
    ASSERT_TRUE(s.open);
    s.type("fire");
    EXPECT_EQ(s.search, "fire") << "the search box has the focus from the start";
    s.press(Key::Return);
    EXPECT_TRUE(s.picked);
    EXPECT_EQ(s.chosen.label, "Fire Emitter");
    EXPECT_EQ(s.chosen.data, 4u);
    EXPECT_FALSE(s.open) << "choosing closes the window";
}

// No label contains a q, so Enter has no row to take. The entries' data start at 1, which makes
// the untouched 0 in chosen proof that nothing was written.
TEST(SearchableList, NoMatchChoosesNothing) {
    List_Scene s;
    s.type("qqq");
    s.press(Key::Return);
    EXPECT_FALSE(s.picked);
    EXPECT_EQ(s.chosen.data, 0u);
}

TEST(SearchableList, ArrowsWrapOverTheMatches) {
    // The search is empty, so all four entries match and the selection starts on data 1. Up goes
    // from 1 round to 4, four Downs go 2, 3, 4 and back to 1, and two Downs stop at 3.
    struct { Key key; int presses; kui::u64 data; } cases[] = {
        {Key::Up, 1, 4}, {Key::Down, 4, 1}, {Key::Down, 2, 3},
    };
    for (auto &c : cases) {
        List_Scene s;
        s.frames(6);  // the first 0.1 s after opening select the first match
        for (int i = 0; i < c.presses; ++i) s.press(c.key);
        s.press(Key::Return);
        EXPECT_TRUE(s.picked);
        EXPECT_EQ(s.chosen.data, c.data) << int(c.key) << " x" << c.presses;
    }
}

TEST(SearchableList, TheMouseSelectsByMovingNotByTheListScrollingUnderIt) {
    std::vector<std::string> labels;
    std::vector<kui::List_Item> many;
    // "Item 100" to "Item 119" get data 1 to 20, so "Item 102" is data 3. The strings are all in
    // place before the items are built, so growth of this vector cannot move text that an item may
    // refer to.
    for (int i = 0; i < 20; ++i) labels.push_back("Item " + std::to_string(100 + i));
    for (int i = 0; i < 20; ++i) many.push_back({labels[std::size_t(i)], "", kui::u64(i + 1)});
    // The row under the mouse in the last frame: the label whose text is vertically nearest.
    auto under_mouse = [](const List_Scene &s) -> std::string {
        const int y = s.t.ctx->io.mouse_pos[1];
        std::string best;
        // Larger than any distance on a screen, so the first row found is taken. With no row drawn
        // the result is an empty string.
        int distance = 1 << 30;
        for (const kui::Lookup_Item &item : s.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.str.rfind("Item ", 0) == 0 &&
                std::abs(item.rect.y + item.rect.h / 2 - y) < distance)
                distance = std::abs(item.rect.y + item.rect.h / 2 - y), best = item.str;
        return best;
    };
    // The 0 in the last case is only a placeholder: the expected row depends on how far the list
    // scrolled and is looked up below.
    struct { const char *what; bool scroll, move_after; kui::u64 chosen; } cases[] = {
        {"the row the mouse moved onto", false, false, 3},
        {"a list scrolled under the resting mouse keeps it", true, false, 3},
        {"moving again selects the row now under the mouse", true, true, 0},
    };
    for (auto &c : cases) {
        List_Scene s(many);
        s.frames(6);  // past the first 0.1 s, which select the first match
        int x = 0, y = 0;
        for (const kui::Lookup_Item &item : s.t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.str == "Item 102")
                x = item.rect.x + item.rect.w / 2, y = item.rect.y + item.rect.h / 2;
        ASSERT_GT(x, 0) << "the third row is drawn";
        s.t.move(x, y);
        s.frames(12);  // the mouse rests for 0.2 s
        ASSERT_EQ(under_mouse(s), "Item 102");
        if (c.scroll) {
            s.t.ctx->io.scroll_delta[1] = -80;
            s.frames(30);  // the smoothed scroll settles
            // Without this check the resting-mouse case would prove nothing, since the same row
            // could still lie under the mouse.
            ASSERT_NE(under_mouse(s), "Item 102") << c.what << ": the list scrolled under the mouse";
        }
        kui::u64 expected = c.chosen;
        if (c.move_after) {
            // One pixel is enough to count as movement. The row is read again afterwards, because
            // the expected choice is whatever now lies there.
            s.t.move(x, y + 1);
            s.frames(2);
            const std::string now = under_mouse(s);
            for (const kui::List_Item &item : many)
                if (item.label == now) expected = item.data;
            ASSERT_NE(expected, 0u);
        }
        // Enter is used and not a click, so the outcome shows which row was selected before the
        // key.
        s.press(Key::Return);
        EXPECT_TRUE(s.picked) << c.what;
        EXPECT_EQ(s.chosen.data, expected) << c.what;
    }
}

TEST(SearchableList, EscapeClosesOnlyWithNothingActive) {
    List_Scene s;
    s.press(Key::Escape);  // leaves the search box
    EXPECT_EQ(s.t.ctx->active_id, 0u);
    if (s.open) s.press(Key::Escape);
    EXPECT_FALSE(s.open);
    EXPECT_FALSE(s.picked);
}

}  // namespace
