// The pick-one list: focus in the search box on opening, filtering, Enter, arrows with wrap,
// the mouse selection and Escape.
#include "widget_scene.h"

#include <string>

namespace {

using kui::Unit;
using kui_test::Widget_Scene;
using kui::Key;

const kui::List_Item nodes[] = {
    {"Sphere", "", 1}, {"Box", "", 2}, {"Smoke Emitter", "Shift+S", 3}, {"Fire Emitter", "", 4},
};

struct List_Scene : Widget_Scene {
    bool ask_open = false, picked = false, open = false;
    std::string search;
    kui::List_Item chosen{};
    List_Scene() {
        body = [this] {
            const Unit w[] = {Unit(120)};
            kui::layout_set_row(t.ctx, w, {}, true);
            (void)kui::button(t.ctx, "Add");
            if (ask_open) kui::open_popup(t.ctx, "pick"), ask_open = false;
            open = false;
            if (kui::begin_popup(t.ctx, "pick", Unit(300))) {
                open = true;
                const Unit h[] = {Unit(200)};
                kui::layout_set_row(t.ctx, {}, h, true);
                picked = kui::searchable_list_window_body(t.ctx, "nodes", nodes, true, &search, &chosen) || picked;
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

TEST(SearchableList, NoMatchChoosesNothing) {
    List_Scene s;
    s.type("qqq");
    s.press(Key::Return);
    EXPECT_FALSE(s.picked);
    EXPECT_EQ(s.chosen.data, 0u);
}

TEST(SearchableList, ArrowsWrapOverTheMatches) {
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

TEST(SearchableList, EscapeClosesOnlyWithNothingActive) {
    List_Scene s;
    s.press(Key::Escape);  // leaves the search box
    EXPECT_EQ(s.t.ctx->active_id, 0u);
    if (s.open) s.press(Key::Escape);
    EXPECT_FALSE(s.open);
    EXPECT_FALSE(s.picked);
}

}  // namespace
