// Dropdowns: opening on the press, choosing by release, keyboard steps and wrap, the search box
// with fuzzy ranking, presets with "Custom", and the labelled dropdown row.
#include "widget_scene.h"

#include <map>

namespace {

using kui::Rect;
using kui::Unit;
using kui_test::Widget_Scene;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Key;

// The tests rely on this order, in which "Constant" is index 2, and on no entry containing a "q".
const std::string_view curve_kinds[] = {"Linear", "Smooth", "Constant", "Step"};

// A dropdown at (24, 24, 200, 22) over the curve kinds.
struct Dropdown_Scene : Widget_Scene {
    kui::i64 index = 0;
    // Flags are gathered over all frames, since Changed may be reported in one frame that a test
    // does not look at separately.
    kui::u32 seen = 0;
    Dropdown_Scene() {
        // The body captures this, so the scene must not be copied or moved once constructed.
        body = [this] {
            const Unit w[] = {Unit(200)};
            kui::layout_set_row(t.ctx, w, {}, true);
            seen |= kui::dropdown(t.ctx, "kind", &index, curve_kinds);
        };
    }
    kui::Window *popup() {
        // Closed windows can remain in the map, so being a popup is not enough; open has to be
        // checked as well.
        for (auto &[id, w] : t.ctx->window_state)
            if (w->popup && w->open) return w;
        return nullptr;
    }
    std::map<std::string, Rect> rows() {
        std::map<std::string, Rect> out;
        // The button spans y 24 to 46, so the limit of 50 keeps its own label from being taken for
        // an entry of the list.
        for (auto &item : t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && item.rect.y > 50) out[item.str] = item.rect;
        return out;
    }
    void open() {
        click_at(60, 35);
        // One more frame, so that the opened list has been drawn and recorded before a test reads
        // its rows.
        frame();
    }
    void press_key(Key k) {
        t.key(k);
        frame();
        // The release gets a frame of its own, so that calls in a row count as separate presses.
        t.release_keys();
        frame();
    }
    void type(char c) {
        // A real keystroke brings both a key and its text, so both are sent. The key is counted
        // from Key::A, so c must be a lowercase letter: 'c' gives A + 2.
        t.key(Key(kui::u16(Key::A) + (c - 'a')));
        kui::input_text(t.ctx->io, std::string(1, c));
        frame();
        t.release_keys();
        frame();
    }
};

TEST(Dropdown, OpensOnThePressAndAReleaseOverAnEntryChoosesIt) {
    Dropdown_Scene ref;  // where the rows are, from a list opened by a click
    ref.open();
    Rect constant = ref.rows()["Constant"];
    ASSERT_GT(constant.w, 0);
    Dropdown_Scene s;
    s.press_at(60, 35);
    s.frame();
    ASSERT_NE(s.popup(), nullptr) << "open while the button is still held";
    s.t.move(constant.x + 5, constant.y + 5);
    // The button is still held while the pointer rests on the entry, so the choice has to come
    // from the release alone.
    s.frames(2);
    s.t.release();
    s.frame();
    EXPECT_EQ(s.index, 2);
    EXPECT_TRUE(s.seen & I::Changed);
    EXPECT_EQ(s.popup(), nullptr);
}

TEST(Dropdown, APressAndItsReleaseInOneFrameOpenTheList) {
    // A quick click from the window system often delivers both in one frame.
    Dropdown_Scene s;
    s.t.move(60, 35);
    s.frames(2);
    // Both events are queued before the next frame runs. Code that looked only at whether the
    // button is down would miss this click.
    s.t.button(kui::Mouse_Button::Left, true);
    s.t.release();
    s.frame();
    s.frame();
    EXPECT_NE(s.popup(), nullptr);
}

TEST(Dropdown, UpAndDownWrap) {
    // With four entries, Down from 3 wraps to 0 and Up from 0 wraps to 3; the other two cases are
    // plain steps.
    struct { kui::i64 start; Key key; kui::i64 expected; } cases[] = {
        {3, Key::Down, 0}, {0, Key::Up, 3}, {1, Key::Down, 2}, {2, Key::Up, 1},
    };
    for (auto &c : cases) {
        Dropdown_Scene s;
        s.index = c.start;
        s.open();
        ASSERT_NE(s.popup(), nullptr);
        s.press_key(c.key);
        EXPECT_EQ(s.index, c.expected) << c.start;
    }
}

TEST(Dropdown, TypingSearchesAndEnterChoosesTheBestMatch) {
    Dropdown_Scene s;
    s.open();
    EXPECT_FALSE(s.rows().empty());
    s.type('c');
    EXPECT_EQ(s.index, 2) << "the best match for \"c\" is selected";
    auto rows = s.rows();
    EXPECT_FALSE(rows.contains("Linear")) << "entries that do not match are not listed";
    s.press_key(Key::Return);
    EXPECT_EQ(s.popup(), nullptr) << "Enter closes the list";
    EXPECT_EQ(s.index, 2);

    // Reopened: no search box and the whole list.
    s.open();
    rows = s.rows();
    EXPECT_TRUE(rows.contains("Linear") && rows.contains("Smooth") && rows.contains("Step"));
}

TEST(Dropdown, ASearchWithoutMatchesKeepsTheIndex) {
    Dropdown_Scene s;
    // Starting away from 0 makes a reset to the first entry visible.
    s.index = 1;
    s.open();
    s.type('q');
    EXPECT_EQ(s.index, 1);
    // The index still points at "Smooth", but the list shows matches only, not the current choice.
    EXPECT_FALSE(s.rows().contains("Smooth"));
    s.press_key(Key::Return);
    EXPECT_EQ(s.index, 1);
}

TEST(PresetDropdown, ArrowsWrapAndCustomIsMinusOne) {
    const std::string_view presets[] = {"Candle", "Campfire", "Explosion"};
    // From -1 the left arrow must reach the last preset, 2. A plain modular step would give (-1 -
    // 1 + 3) % 3 = 1, so -1 needs a case of its own.
    struct { kui::i64 start; bool right; kui::i64 expected; } cases[] = {
        {-1, true, 0}, {-1, false, 2}, {2, true, 0}, {0, false, 2}, {1, true, 2},
    };
    for (auto &c : cases) {
        Widget_Scene s;
        kui::i64 index = c.start;
        kui::u32 seen = 0;
        s.body = [&] {
            const Unit w[] = {Unit(300)};
            kui::layout_set_row(s.t.ctx, w, {}, true);
            seen |= kui::preset_dropdown(s.t.ctx, "preset", &index, presets);
        };
        s.frame();
        if (c.start == -1) { EXPECT_TRUE(s.drew_text("Custom")); }
        // The arrows sit at the two ends of the 300 pixel control, which starts at x 24; the
        // clicks land 8 pixels in from either end, at 316 or 32.
        s.click_at(c.right ? 24 + 300 - 8 : 24 + 8, 35);
        EXPECT_EQ(index, c.expected) << c.start << (c.right ? " right" : " left");
        EXPECT_EQ(seen & (I::Clicked | I::Changed), I::Clicked | I::Changed);
    }
}

TEST(DropdownRow, AClickedEntryBecomesTheSelection) {
    const std::string_view modes[] = {"None", "FXAA"};
    Widget_Scene s;
    kui::i64 selected = 0;
    s.body = [&] {
        const Unit w[] = {Unit(400)};
        kui::layout_set_row(s.t.ctx, w, {}, true);
        kui::dropdown_row(s.t.ctx, "Anti-aliasing", modes, &selected);
    };
    s.frame();
    EXPECT_TRUE(s.drew_text("Anti-aliasing"));
    // The label is on the left of the row, so the click goes to its right part, 60 pixels from the
    // end.
    s.click_at(24 + 400 - 60, 35);
    s.frame();
    Rect fxaa{};
    for (auto &item : s.t.ctx->lookup.items)
        if (item.str == "FXAA") fxaa = item.rect;
    // The rect stays empty if no "FXAA" text was recorded, and this stops the test before it
    // clicks at the origin.
    ASSERT_GT(fxaa.w, 0);
    s.click_at(fxaa.x + 2, fxaa.y + 2);
    EXPECT_EQ(selected, 1);
}

}  // namespace

namespace {

TEST(Dropdown, ItsWidthShowsTheWidestEntryWholeAndOnePixelLessCutsIt) {
    // The width a dropdown asks for is the one its button needs: at it every entry shows
    // whole beside the arrow, and a pixel narrower the widest is shortened.
    const std::string_view modes[] = {"R", "RG", "RGB", "RGBA"};
    for (const int less : {0, 1}) {
        SCOPED_TRACE(less);
        kui::i64 index = 3;
        Widget_Scene s;
        const kui::i32 height = 22;
        // Index 3 selects "RGBA", the widest entry, so the button itself shows the text that the
        // width is measured for.
        const kui::i32 width = kui::dropdown_width(s.t.ctx, modes, height) - less;
        s.body = [&] {
            // An explicit rect gives the dropdown exactly this width, with no row layout in
            // between to change it.
            kui::layout_push_rect(s.t.ctx, {24, 24, width, height});
            (void)kui::dropdown(s.t.ctx, "mode", &index, modes);
        };
        s.frames(2);
        bool whole = false;
        for (const kui::Lookup_Item &item : s.t.ctx->lookup.items)
            whole = whole || (item.type == kui::Lookup_Item_Type::Text && item.str == "RGBA");
        // A shortened label is recorded as a different string, so an exact match means that it was
        // shown whole.
        EXPECT_EQ(whole, less == 0);
    }
}

}  // namespace
