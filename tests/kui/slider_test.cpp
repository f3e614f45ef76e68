// Sliders: the warped normalised position, drags with and without Shift, clamping, typing.
#include "widget_scene.h"

#include <cmath>

namespace {

TEST(SliderPosition, NormAndDenormWorkedValues) {
    // When the range spans zero, the zero point is z = -min / (max - min) and each side is warped
    // by itself. For [-2, 6] with exponent 2, z is 0.25; 1.5 is a quarter of the way to 6, the
    // root of which is 0.5, giving 0.25 + 0.75 * 0.5 = 0.625.
    struct { double min, max, exponent, value, t; } cases[] = {
        {0, 10, 1, 5, 0.5},
        {0, 10, 2, 2.5, 0.5},        // sqrt(0.25)
        {10, 20, 1, 15, 0.5},
        {-1, 1, 1, 0, 0.5},          // zero in the middle
        {-1, 1, 1, -0.5, 0.25},
        {-1, 1, 1, 1, 1},
        {-2, 6, 2, 0, 0.25},         // zero point at 2/8
        {-2, 6, 2, -0.5, 0.125},     // 0.25 * (1 - sqrt(0.25))
        {-2, 6, 2, 1.5, 0.625},      // 0.25 + 0.75 * sqrt(0.25)
        {-2, 6, 2, -2, 0},
    };
    for (auto &c : cases) {
        EXPECT_NEAR(kui::slider_norm(c.value, c.min, c.max, c.exponent), c.t, 1e-12)
            << c.value << " in [" << c.min << ", " << c.max << "]^" << c.exponent;
        EXPECT_NEAR(kui::slider_denorm(c.t, c.min, c.max, c.exponent), c.value, 1e-12)
            << c.t << " in [" << c.min << ", " << c.max << "]^" << c.exponent;
    }
    // Compared exactly, where the table allows 1e-12: a rounding residue at the zero point would
    // fail here.
    EXPECT_EQ(kui::slider_denorm(0.5, -1, 1, 1), 0.0) << "the zero point gives exactly 0";
}

}  // namespace

namespace {

using kui::Unit;
using kui_test::Widget_Scene;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
namespace ksc = kui_string_conversion;
using kui::Modifier_Key;

// A slider 300 pixels wide at (24, 24) over [min, max].
struct Slider_Scene : Widget_Scene {
    // With these defaults 300 pixels cover 100 units, so 3 pixels are worth 1.
    double value = 50, min = 0, max = 100, exponent = 1;
    kui::u64 flags = 0;
    // last holds the result of the latest frame alone, while seen gathers the bits of every frame,
    // so a change reported midway through a drag is not missed.
    kui::u32 last = 0, seen = 0;
    std::vector<std::array<int, 2>> pinned;
    Slider_Scene() {
        // The callback gets this pointer back as its first argument. It moves no real mouse: it
        // records the position asked for and reports success.
        t.ctx->io.udata = this;
        t.ctx->io.set_mouse_pos = [](void *u, const kui::i32 p[2]) {
            static_cast<Slider_Scene *>(u)->pinned.push_back({p[0], p[1]});
            return true;
        };
        body = [this] {
            const Unit w[] = {Unit(300)};
            kui::layout_set_row(t.ctx, w, {}, true);
            last = kui::number_slider(t.ctx, "density", &value, min, max, exponent, ksc::float_converter, flags);
            seen |= last;
        };
    }
    // The id is built by hashing "Main" and then the label, so the label here must stay the same
    // as the one in the body.
    kui::u64 id() { return kui::hash_label(kui::hash_label(kui::id_seed, "Main"), "density"); }
    // Needs the slider to be in typing mode already. Ctrl+A selects the old text so that the new
    // text replaces it, and the keys are released before the text goes in, so it does not arrive
    // with Ctrl held. Return then commits.
    void type(std::string_view text) {
        t.key(kui::Key::A, kui::modifier_set({Modifier_Key::Ctrl}));
        frame();
        t.release_keys();
        kui::input_text(t.ctx->io, text);
        frame();
        t.key(kui::Key::Return);
        frame();
        t.release_keys();
        frame();
    }
};

TEST(NumberSlider, RelativeDragsAndTheirScale) {
    struct { const char *what; int dx; kui::Modifier_Set mods; double value; } cases[] = {
        {"30 pixels", 30, {}, 60},
        {"30 pixels left", -30, {}, 40},
        {"Shift alone: 300 pixels move a tenth", 300, kui::modifier_set({Modifier_Key::Shift}), 60},
        {"Shift and Ctrl: the normal scale", 30, kui::modifier_set({Modifier_Key::Shift, Modifier_Key::Ctrl}), 60},
        {"past the end", 600, {}, 100},
        {"past the start", -600, {}, 0},
    };
    for (auto &c : cases) {
        Slider_Scene s;
        // The press is at the middle of the slider, 24 + 150 = 174, but the drag is relative: 30
        // of 300 pixels add a tenth of the range, 50 to 60. With 600 pixels the sum would be 250,
        // which is clamped to 100.
        s.drag(174, 35, 174 + c.dx, 35, c.mods);
        EXPECT_NEAR(s.value, c.value, 1e-9) << c.what;
        EXPECT_TRUE(s.seen & I::Changed) << c.what;
        EXPECT_NE(kui::get_text_edit_state(s.t.ctx).id, s.id()) << c.what << ": a drag does not start typing";
        // One more frame, in case the release would start typing a frame late.
        s.frame();
        EXPECT_NE(kui::get_text_edit_state(s.t.ctx).id, s.id()) << c.what;
    }
}

TEST(NumberSlider, TheCursorIsHiddenAndPinnedDuringADrag) {
    for (bool compatibility : {false, true}) {
        Slider_Scene s;
        s.t.ctx->io.use_mouse_compatibility_mode = compatibility;
        kui::Mouse_Cursor during{};
        s.t.move(174, 35);
        s.frames(2);
        s.t.button(kui::Mouse_Button::Left, true);
        s.frame();
        s.t.move(204, 35);
        s.frame();
        // Read while the button is still down, since the hidden cursor belongs to the drag.
        during = s.t.ctx->io.mouse_cursor;
        if (compatibility) {
            EXPECT_TRUE(s.pinned.empty());
            EXPECT_EQ(s.t.ctx->io.mouse_pos[0], 204);
        } else {
            ASSERT_FALSE(s.pinned.empty());
            EXPECT_EQ(s.pinned.back(), (std::array<int, 2>{174, 35}));
            EXPECT_EQ(s.t.ctx->io.mouse_pos[0], 174) << "the mouse is back at the press";
            EXPECT_EQ(during, kui::Mouse_Cursor::None);
            // The next movement counts from the press position again.
            s.t.move(204, 35);
            s.frame();
            // Two moves of 30 pixels give 50, 60, 70. If the second were measured from 204 and not
            // from the press, it would count as no movement and the value would stay at 60.
            EXPECT_NEAR(s.value, 70, 1e-9);
        }
        s.t.release();
        s.frame();
    }
}

TEST(NumberSlider, AClickTypesTheValue) {
    Slider_Scene s;
    s.click_at(174, 35);
    s.frame();
    EXPECT_EQ(kui::get_text_edit_state(s.t.ctx).id, s.id());
    s.type("75");
    EXPECT_DOUBLE_EQ(s.value, 75);
    // Return ended the first edit, so a second click is needed before typing again.
    s.click_at(174, 35);
    s.frame();
    s.type("250");
    EXPECT_DOUBLE_EQ(s.value, 100) << "typed values are clamped too";
}

TEST(NumberSlider, ClampsAtBothEndsByTheirOwnBits) {
    // Option bits above the clamp bits (text-box and scroll bits) never lift a bound.
    struct { double start; kui::u64 flags; double value; } cases[] = {
        {150, 0, 100},
        {150, F::No_Clamp_Max, 150},
        {150, F::No_Clamp_Min | F::Multiline, 100},
        {-5, 0, 0},
        {-5, F::No_Clamp_Min, -5},
        {-5, F::Multiline, 0},
        {-5, F::No_Clamp_Max | F::Live_Update | F::Edge_Scroll, 0},
        {std::nan(""), 0, 100},
    };
    // There is no input in these frames: drawing the slider once is enough to clamp. A NaN start
    // compares false with both bounds, yet must end at the maximum.
    for (auto &c : cases) {
        Slider_Scene s;
        s.value = c.start;
        s.flags = c.flags;
        s.frame();
        EXPECT_DOUBLE_EQ(s.value, c.value) << c.start << " flags " << std::hex << c.flags;
        // Changed must be set exactly when the value differs from the start. NaN equals nothing,
        // so its case expects the bit as well.
        EXPECT_EQ((s.last & I::Changed) != 0, !(s.value == c.start)) << c.start << " flags " << std::hex << c.flags;
    }
    Slider_Scene equal;
    equal.min = equal.max = 5;
    equal.value = -3;
    equal.frame();
    EXPECT_EQ(equal.value, -3) << "equal bounds switch the clamps off";
}

TEST(NumberSlider, ACrossingDragPassesThroughZero) {
    Slider_Scene s;
    s.min = -1, s.max = 1, s.value = -0.2;
    // The mouse is pinned back to the press every frame, so each frame moves 15 pixels: a
    // twentieth of the travel, -0.2 → -0.1 → 0 (the zero point) → 0.1 → 0.2.
    s.t.move(174, 35);
    s.frames(2);
    s.t.button(kui::Mouse_Button::Left, true);
    s.frame();
    std::vector<double> seen;
    // Moving to the same 189 each round works only because the mouse is put back at 174 after
    // every frame; otherwise just the first round would change the value.
    for (int i = 0; i < 4; ++i) {
        s.t.move(189, 35);
        s.frame();
        seen.push_back(s.value);
    }
    s.t.release();
    s.frame();
    EXPECT_NEAR(seen[0], -0.1, 1e-9);
    // A thousand times tighter than its neighbours: the step that lands on the zero point must not
    // leave a small remainder.
    EXPECT_NEAR(seen[1], 0.0, 1e-12);
    EXPECT_NEAR(seen[3], 0.2, 1e-9);
}

}  // namespace
