// The colour-gradient editor: its key operations (sorts, spread, shuffle, reverse, colour text,
// eyedropper thinning) and the widget driven by scripted input (strip clicks, handle drags,
// menus, Delete and the clipboard, presets and the request codes).
#include "../widget_scene.h"
#include "kui/color_gradient/kui_color_gradient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace kui_color_gradient;
namespace cg = color_gradient;
using kui::Rect;

// Exercises the gradient editor on two levels. The Gradient_Keys tests call the key functions
// directly on hand-built gradients, while the Gradient_Editor tests drive the whole widget through
// Gradient_Scene and read back its gradient, selection, clipboard and recorded requests. Keys are
// compared in stored order, which need not be position order, so expected indices say where an
// operation puts a key as well as what it holds. A test that replaces the keys itself runs at
// least one frame before it aims the mouse at them. The saved presets live outside the scene, so
// each scene clears them when it starts and ends.
std::vector<f64> positions(const cg::Color_Gradient &g) {
    std::vector<f64> out;
    for (const cg::Key &k : g.keys) out.push_back(k.position);
    return out;
}

TEST(Gradient_Keys, SortsSpreadTheKeysEvenlyAndReverseKeepsTheOrder) {
    const cg::Color white = {1, 1, 1, 1}, black = {0, 0, 0, 1}, red = {1, 0, 0, 1};
    cg::Color_Gradient g;
    g.keys = {{white, 0.2}, {black, 0.9}, {red, 0.5}};
    // Spreading discards the old positions and places key i at i / (n - 1) in the given order. By
    // luminance that is black, red, white, so the three land on 0, 0.5 and 1 and are also stored
    // in that order.
    spread_keys_evenly(&g, cg::get_keys_sorted_by_luminance(g));
    ASSERT_EQ(g.keys.size(), 3u);
    EXPECT_EQ(g.keys[0].color, black);
    EXPECT_EQ(g.keys[1].color, red);
    EXPECT_EQ(g.keys[2].color, white);
    EXPECT_EQ(positions(g), (std::vector<f64>{0, 0.5, 1}));

    cg::Color_Gradient four;
    four.keys = {{red, 0.9}, {black, 0.1}, {white, 0.3}, {red, 0.95}};
    // This sort goes by position: 0.1, 0.3, 0.9, 0.95 become 0, 1/3, 2/3 and 1, with black first
    // because it stood at 0.1.
    spread_keys_evenly(&four, cg::get_keys_sorted(four));
    EXPECT_EQ(positions(four), (std::vector<f64>{0, 1.0 / 3, 2.0 / 3, 1}));
    EXPECT_EQ(four.keys[0].color, black);

    cg::Color_Gradient r;
    r.keys = {{white, 0}, {black, 0.25}, {red, 1}};
    const cg::Color_Gradient before = r;
    reverse_gradient_keys(&r);
    // Reversing mirrors each position to 1 - p and leaves the vector's order alone: 0, 0.25, 1
    // turn into 1, 0.75, 0, and black stays at index 1. These fractions are exact in binary, so a
    // second reverse restores them without rounding.
    EXPECT_EQ(positions(r), (std::vector<f64>{1, 0.75, 0}));
    EXPECT_EQ(r.keys[1].color, black);
    reverse_gradient_keys(&r);
    EXPECT_EQ(positions(r), positions(before));
}

TEST(Gradient_Keys, ShuffleIsAPermutationSpreadEvenly) {
    // The fixed seed gives the same draws on every run, so the check on front keys cannot fail by
    // chance.
    core::Random_Generator random(7);
    cg::Color_Gradient g;
    // The red channel i / 8 tags each key with its own exact value. All positions start at 0.5, so
    // the even spacing seen later must come from the shuffle.
    for (int i = 0; i < 9; i++) g.keys.push_back({{i / 8.0, 0, 0, 1}, 0.5});
    std::map<f64, int> seen_first;
    for (int round = 0; round < 200; round++) {
        shuffle_gradient_keys(&g, &random);
        std::vector<f64> reds;
        for (const cg::Key &k : g.keys) reds.push_back(k.color[0]);
        seen_first[reds[0]]++;
        std::sort(reds.begin(), reds.end());
        // After sorting, the tags must be the original nine, which catches a lost or repeated key
        // in whichever round it happens.
        for (int i = 0; i < 9; i++) ASSERT_EQ(reds[usize(i)], i / 8.0);
        for (usize i = 0; i < 9; i++) ASSERT_EQ(g.keys[i].position, f64(i) / 8);
    }
    // Every key reaches the front (the draws cover the whole range, not only a power of two).
    EXPECT_EQ(seen_first.size(), 9u);
}

TEST(Gradient_Keys, ColourTextCopiesAndPastesOnlyWholeHexTriples) {
    // Channels are scaled by 255 and truncated, not rounded: 0.5 gives 127.5, hence 7f.
    EXPECT_EQ(color_hex_text({1, 0.5, 0, 1}), "#ff7f00");
    // Out-of-range channels are clamped here: -0.5 gives 00 and 2 gives ff, while 0.999 gives
    // 254.7, hence fe. Alpha has no place in the text.
    EXPECT_EQ(color_hex_text({-0.5, 2, 0.999, 0}), "#00fffe");
    struct Case {
        const char *text;
        bool ok;
        cg::Color expected;
    };
    const cg::Color start = {0.1, 0.2, 0.3, 0.4};
    // The text is read in pairs once an optional "#" is gone. A pair may hold a sign or an
    // underscore before a single digit, so "+f", "_0", "ff" read as 15, 0 and 255, while "__" has
    // no digit and fails. The text has no alpha, so accepted rows keep the 0.4 they started with.
    const Case cases[] = {
        {"00ff80", true, {0, 1, 128.0 / 255, 0.4}},
        {"#00FF80", true, {0, 1, 128.0 / 255, 0.4}},
        {"+f_0ff", true, {15.0 / 255, 0, 1, 0.4}},
        {"+f_0_ff", false, start},  // seven characters without "#"
        {"x00ff80", false, start},
        {"00gg00", false, start},
        {"00ff8", false, start},
        {"#00ff800", false, start},
        {"", false, start},
        {"__ff00", false, start},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        cg::Color color = start;
        EXPECT_EQ(parse_color_hex_text(c.text, &color), c.ok);
        // The refused rows expect the start colour, so a parse that fails halfway must not have
        // written the earlier channels.
        for (usize k = 0; k < 4; k++) EXPECT_DOUBLE_EQ(color[k], c.expected[k]);
    }
}

TEST(Gradient_Keys, EyedropperSamplesAlongTheDragAndThinsRuns) {
    // The 32 samples make 31 steps. The drag covers 31 pixels across and 62 up, so each step is
    // exactly one pixel right and two up, and sample 31 falls on the release point.
    const i32 press[2] = {10, 100}, release[2] = {41, 38};
    i32 points[EYEDROPPER_SAMPLES][2];
    eyedropper_points(press, release, points);
    EXPECT_EQ(points[0][0], 10);
    EXPECT_EQ(points[0][1], 100);
    EXPECT_EQ(points[31][0], 41);
    EXPECT_EQ(points[31][1], 38);
    for (usize i = 0; i < EYEDROPPER_SAMPLES; i++) {
        // On the line, truncated: never more than a pixel from it.
        EXPECT_LE(std::abs(points[i][0] - (10 + i32(i))), 1);
        EXPECT_LE(std::abs(points[i][1] - (100 - 2 * i32(i))), 1);
    }

    // Builds a gradient with sample i at i / 31, coloured by the given function, and returns it
    // thinned.
    auto samples = [](auto colour_of) {
        cg::Color_Gradient g;
        for (usize i = 0; i < EYEDROPPER_SAMPLES; i++) g.keys.push_back({colour_of(i), f64(i) / 31});
        thin_gradient_keys(&g);
        return g;
    };
    // A uniform area leaves its two ends.
    const cg::Color_Gradient uniform = samples([](usize) { return cg::Color{0.5, 0.5, 0.5, 1}; });
    EXPECT_EQ(positions(uniform), (std::vector<f64>{0, 1}));
    // Four stripes of eight samples keep the first and last of each.
    const cg::Color_Gradient stripes = samples([](usize i) { return cg::Color{f64(i / 8) / 3, 0, 0, 1}; });
    // The edge between two stripes lies between samples 7 and 8. Keeping both, at 7/31 and 8/31,
    // preserves the hard step; with one of them gone the colours would blend across a whole
    // stripe.
    EXPECT_EQ(positions(stripes), (std::vector<f64>{0, 7.0 / 31, 8.0 / 31, 15.0 / 31, 16.0 / 31, 23.0 / 31, 24.0 / 31, 1}));
    // Colours drifting by less than 0.02 a step count as one run.
    const cg::Color_Gradient drift = samples([](usize i) { return cg::Color{0.01 * f64(i % 2), 0, 0, 1}; });
    EXPECT_EQ(drift.keys.size(), 2u);
}

// Runs the widget on a gradient the test can edit between frames. The body lambda and the
// clipboard user data both hold this object's address, so a scene must stay where it was
// constructed.
struct Gradient_Scene : kui_test::Widget_Scene {
    cg::Color_Gradient gradient;
    Gradient_Request request = Gradient_Request::None;
    bool short_rows = false;  // rows a few pixels high, so 400 swatches fit the window
    // One entry for each run of the body. A single input helper may run several frames, so the
    // latest request alone could miss one that has already gone.
    std::vector<Gradient_Request> requests;
    std::string clipboard;
    Gradient_Scene() {
        add_icons({"gradient_handle", "gradient_handle_border", "add_button", "color_picker"});
        // The clipboard callbacks capture nothing and reach the scene through this pointer.
        t.ctx->io.udata = this;
        t.ctx->io.set_clipboard = [](void *u, std::string_view text) { static_cast<Gradient_Scene *>(u)->clipboard = text; };
        t.ctx->io.get_clipboard = [](void *u) { return static_cast<Gradient_Scene *>(u)->clipboard; };
        body = [this] {
            const kui::Unit w[] = {kui::Unit(500)};
            const kui::Unit h[] = {kui::Unit(kui::Size_Id::Height)};
            kui::layout_set_row(t.ctx, w, h, true);
            // The smaller height is pushed around the widget only and must be popped under the
            // same condition, or the size stack would be left unbalanced.
            if (short_rows) kui::push_size(t.ctx, kui::Size_Id::Height, kui::Unit(6));
            request = color_gradient_with_presets(t.ctx, "color_gradient", &gradient);
            if (short_rows) kui::pop_size(t.ctx);
            requests.push_back(request);
            // The name is pushed twice to rebuild the ID path under which the widget keeps its
            // selection. With any other path get_state would return the default -1, and every
            // selection would look empty.
            kui::push_id(t.ctx, "color_gradient");
            kui::push_id(t.ctx, "color_gradient");
            // Read after the widget has run, so it holds this frame's selection. The member is
            // declared further down, but its initialiser still runs before the constructor's body.
            selected_index = kui::get_state(t.ctx, kui::get_id(t.ctx, "##color_gradient_ctx"), kui::Basic::of_int(-1)).i;
            kui::pop_id(t.ctx);
            kui::pop_id(t.ctx);
        };
        // Presets left by an earlier scene would move the add button, so they go before the first
        // frame is drawn.
        user_presets.clear();
        frame();
        // Worked out once at the normal row height and matching the 500-unit column above. Later
        // use of short_rows does not update it.
        strip = {24, 24, 500, t.ctx->style.size(kui::Size_Id::Height)};
    }
    ~Gradient_Scene() { user_presets.clear(); }
    Rect strip{};
    i32 x_at(f64 at) const { return strip.x + kui::to_pixel(at * strip.w); }
    // A point on the key's handle below the strip.
    std::array<int, 2> handle_at(f64 at) const { return {x_at(at), strip.y + strip.h + strip.h / 2}; }
    // Finds the nth icon of that name in the frame's lookup list. The count drops only on a match,
    // because the type and name are tested first. An icon that was not drawn gives an empty Rect,
    // which the preset test relies on.
    Rect icon_rect(std::string_view name, usize nth = 0) const {
        for (const kui::Lookup_Item &item : t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Icon && item.str == name && nth-- == 0) return item.rect;
        return {};
    }
    i64 selected_index = -1;
    i64 selected() const { return selected_index; }
};

TEST(Gradient_Editor, AnEmptyGradientShowsBlackToWhiteAndAStripClickAddsTheShownColour) {
    Gradient_Scene s;
    // The constructor has already run a frame, and that frame filled the empty gradient with its
    // two default keys.
    ASSERT_EQ(s.gradient.keys.size(), 2u);
    EXPECT_EQ(s.gradient.keys[0].color, (cg::Color{0, 0, 0, 1}));
    EXPECT_EQ(s.gradient.keys[1].position, 1);
    const i32 left = s.strip.x, w = s.strip.w, top = s.strip.y;
    // A click at a quarter adds a key of the colour shown there and selects it.
    s.click_at(left + w / 4, top + 3);
    ASSERT_EQ(s.gradient.keys.size(), 3u);
    // A new key is appended, so it has index 2 although it lies between the other two. The
    // tolerance of 0.01 allows five pixels on the 500-pixel strip.
    const cg::Key &added = s.gradient.keys[2];
    EXPECT_NEAR(added.position, 0.25, 0.01);
    EXPECT_NEAR(added.color[0], added.position, 1e-9);  // grey of its own position
    EXPECT_EQ(s.selected(), 2);
    // A click exactly on an existing key's position adds nothing.
    s.click_at(left, top + 3);
    EXPECT_EQ(s.gradient.keys.size(), 3u);
    // A press elsewhere in the window drops the selection.
    s.click_at(700, 600);
    EXPECT_EQ(s.selected(), -1);
}

TEST(Gradient_Editor, DraggingAHandlePastEitherEndPinsIt) {
    Gradient_Scene s;
    s.gradient.keys = {{{1, 0, 0, 1}, 0.5}};
    s.frames(2);
    const auto h = s.handle_at(0.5);
    // The strip ends at x = 524, so 2000 is far past it and the position must be clamped to
    // exactly 1. The drag also selects the key.
    s.drag(h[0], h[1], 2000, h[1]);
    EXPECT_EQ(s.gradient.keys[0].position, 1);
    EXPECT_EQ(s.selected(), 0);
    // The handle has moved with its key, so the grab point is worked out again. The target x of 5
    // lies left of the strip's start at 24.
    const auto h2 = s.handle_at(1);
    s.drag(h2[0], h2[1], 5, h2[1]);
    EXPECT_EQ(s.gradient.keys[0].position, 0);
}

TEST(Gradient_Editor, StripMenuRowsAndReset) {
    Gradient_Scene s;
    s.gradient.keys = {{{1, 1, 1, 1}, 0.2}};
    s.frames(2);
    // Position 0.6 lies on no key, neither before nor after the sort, so the right click opens the
    // strip's menu and not a handle's.
    const int sx = s.x_at(0.6), sy = s.strip.y + 3;
    s.right_click_at(sx, sy);
    EXPECT_TRUE(s.drew_text("Reset"));
    EXPECT_FALSE(s.drew_text("Reverse"));  // one key: Reset alone
    // Closes the one-key menu, so that the next right click opens one built for three keys.
    s.click_at(700, 600);
    s.gradient.keys = {{{1, 1, 1, 1}, 0.2}, {{0, 0, 0, 1}, 0.9}, {{1, 0, 0, 1}, 0.5}};
    s.frame();
    s.right_click_at(sx, sy);
    ASSERT_TRUE(s.click_text("Sort By Luminance"));
    EXPECT_EQ(positions(s.gradient), (std::vector<f64>{0, 0.5, 1}));
    EXPECT_EQ(s.gradient.keys[0].color, (cg::Color{0, 0, 0, 1}));
    s.right_click_at(sx, sy);
    ASSERT_TRUE(s.click_text("Reset"));
    // Reset empties the keys at the end of the frame; the next frame puts the defaults back.
    EXPECT_TRUE(s.gradient.keys.empty());
    s.frame();
    EXPECT_EQ(s.gradient.keys.size(), 2u);
    EXPECT_EQ(s.gradient.keys[1].color, (cg::Color{1, 1, 1, 1}));
}

TEST(Gradient_Editor, DeleteMovesTheLastKeyInAndNeedsTheEditorsWindow) {
    Gradient_Scene s;
    const cg::Color a = {1, 0, 0, 1}, b = {0, 1, 0, 1}, c = {0, 0, 1, 1};
    s.gradient.keys = {{a, 0.1}, {b, 0.5}, {c, 0.9}};
    s.frames(2);
    const auto h = s.handle_at(0.1);
    s.click_at(h[0], h[1]);
    ASSERT_EQ(s.selected(), 0);
    // The mouse outside every window: the key stays.
    s.t.move(1200, 780);
    s.frame();
    s.key_press(kui::Key::Delete);
    EXPECT_EQ(s.gradient.keys.size(), 3u);
    s.t.move(700, 600);
    s.frame();
    // Delete with Ctrl held is not the editor's key, even with the mouse in its window.
    s.key_press(kui::Key::Delete, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    EXPECT_EQ(s.gradient.keys.size(), 3u);
    s.key_press(kui::Key::Delete);
    ASSERT_EQ(s.gradient.keys.size(), 2u);
    // The last key fills the gap instead of the rest shifting down: a, b, c becomes c, b. Index 0
    // now names another key, so the selection has to be cleared.
    EXPECT_EQ(s.gradient.keys[0].color, c);
    EXPECT_EQ(s.gradient.keys[1].color, b);
    EXPECT_EQ(s.selected(), -1);
}

TEST(Gradient_Editor, CopyAndPasteTheSelectedKeysColour) {
    Gradient_Scene s;
    s.gradient.keys = {{{1, 0.5, 0, 0.25}, 0.3}, {{0, 0, 0, 1}, 0.8}};
    s.frames(2);
    const auto h = s.handle_at(0.3);
    s.click_at(h[0], h[1]);
    const kui::Modifier_Set ctrl = kui::modifier_set({kui::Modifier_Key::Ctrl});
    s.key_press(kui::Key::C, ctrl);
    EXPECT_EQ(s.clipboard, "#ff7f00");
    struct Case {
        const char *text;
        cg::Color expected;
    };
    const cg::Color copied = {1, 0.5, 0, 0.25};
    const Case cases[] = {
        {"00ff80", {0, 1, 128.0 / 255, 0.25}},
        {"#00FF80", {0, 1, 128.0 / 255, 0.25}},
        {"x00ff80", copied},
        {"00gg00", copied},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Set again for each case, because an accepted paste overwrites the colour. The alpha of
        // 0.25 must survive every paste.
        s.gradient.keys[0].color = copied;
        s.clipboard = c.text;
        s.key_press(kui::Key::V, ctrl);
        EXPECT_EQ(s.gradient.keys[0].color, c.expected);
    }
    // A typed payload is not a colour.
    s.gradient.keys[0].color = copied;
    // The wrapped text would be a valid colour on its own, so the refusal can only come from the
    // payload's type.
    s.clipboard = kui::encode_clipboard_payload(kui::clipboard_type::copied_keys, "00ff80");
    s.key_press(kui::Key::V, ctrl);
    EXPECT_EQ(s.gradient.keys[0].color, copied);
}

TEST(Gradient_Editor, HandleMenuDeletesLocallyAndOpensThePicker) {
    Gradient_Scene s;
    s.gradient.keys = {{{1, 0, 0, 1}, 0.1}, {{0, 1, 0, 1}, 0.9}};
    // Binds the Delete key to a command, so the final check can tell a local deletion from one
    // handed to the program.
    ASSERT_TRUE(kui::add_shortcut(s.t.ctx, "Delete", "delete"));
    s.frames(2);
    const auto h = s.handle_at(0.9);
    s.right_click_at(h[0], h[1]);
    ASSERT_TRUE(s.click_text("Change Color"));
    s.frames(3);
    EXPECT_TRUE(s.drew_text("Color Picker")) << "the picker's title is drawn";
    // Dismisses the picker before the handle's menu is opened again.
    s.click_at(700, 600);
    s.right_click_at(h[0], h[1]);
    ASSERT_TRUE(s.click_text("Delete"));
    ASSERT_EQ(s.gradient.keys.size(), 1u);
    EXPECT_EQ(s.gradient.keys[0].color, (cg::Color{1, 0, 0, 1}));
    // The row deleted the key here; the program's "delete" command was not performed.
    EXPECT_FALSE(kui::take_command(s.t.ctx, "delete"));
}

TEST(Gradient_Editor, PresetsAddLoadDeleteAndStopAtFourHundred) {
    Gradient_Scene s;
    s.gradient.keys = {{{1, 0, 0, 1}, 0}, {{0, 0, 1, 1}, 1}};
    s.gradient.color_space = cg::Color_Space::OKLab;
    s.frames(2);
    const Rect add = s.icon_rect("add_button");
    ASSERT_GT(add.w, 0);
    s.click_at(add.x + add.w / 2, add.y + add.h / 2);
    ASSERT_EQ(user_presets.size(), 1u);
    EXPECT_EQ(user_presets[0].color_space, cg::Color_Space::OKLab);
    EXPECT_EQ(user_presets[0].keys.size(), 2u);
    // A left click on the swatch loads it.
    s.gradient.keys = {{{0, 1, 0, 1}, 0.5}};
    s.gradient.color_space = cg::Color_Space::RGB;
    s.frame();
    const Rect add2 = s.icon_rect("add_button");
    const int swatch_x = add.x + add.w / 2, swatch_y = add.y + add.h / 2;  // the first swatch took the old place
    ASSERT_GT(add2.x, add.x);
    s.click_at(swatch_x, swatch_y);
    EXPECT_EQ(s.gradient.keys.size(), 2u);
    EXPECT_EQ(s.gradient.color_space, cg::Color_Space::OKLab);

    // 400 presets: no add button; deleting one brings it back in the same frame.
    user_presets.assign(MAX_USER_PRESETS, user_presets[0]);
    s.short_rows = true;
    s.frames(2);
    EXPECT_EQ(s.icon_rect("add_button"), Rect{});
    // The point was measured with tall rows and now falls on some other swatch, which is harmless
    // because all 400 are copies of one preset.
    s.right_click_at(swatch_x, swatch_y);
    ASSERT_TRUE(s.click_text("Delete"));
    // At 399 the count is below the limit again, which is the condition for the add button to
    // return.
    EXPECT_EQ(user_presets.size(), MAX_USER_PRESETS - 1);
    EXPECT_NE(s.icon_rect("add_button"), Rect{});
}

TEST(Gradient_Editor, RequestsLastOneFrame) {
    Gradient_Scene s;
    // The drop-down's 68 pixels leave room for the label's first letters beside its arrow.
    const char *export_label = "Exp...";
    s.frames(2);
    // Drops the frames recorded so far, so the count covers only those run by the click.
    s.requests.clear();
    ASSERT_TRUE(s.click_text("Import"));
    EXPECT_EQ(std::count(s.requests.begin(), s.requests.end(), Gradient_Request::Import), 1);
    ASSERT_TRUE(s.click_text(export_label));
    // Gives the drop-down time to appear before one of its rows is clicked.
    s.frames(2);
    s.requests.clear();
    ASSERT_TRUE(s.click_text("fumocg"));
    // One more frame shows that the request falls back to None without further input.
    s.frame();
    EXPECT_EQ(std::count(s.requests.begin(), s.requests.end(), Gradient_Request::Export_File), 1);
    EXPECT_EQ(s.requests.back(), Gradient_Request::None);
    ASSERT_TRUE(s.click_text(export_label));
    s.frames(2);
    s.requests.clear();
    ASSERT_TRUE(s.click_text("PNG"));
    EXPECT_EQ(std::count(s.requests.begin(), s.requests.end(), Gradient_Request::Export_Image), 1);
}

}  // namespace
