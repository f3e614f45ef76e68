// The colour picker: HSV conversion, the ring and the triangle, hex entry, the recent colours,
// high-dynamic-range colours, and the swatches that open it.
#include "widget_scene.h"

#include <cmath>
#include <numbers>

namespace {

using kui::Rect;
using kui::Unit;
using kui_test::Widget_Scene;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using kui::Key;

constexpr double tau = 2 * std::numbers::pi;

TEST(HsvToRgb, WorkedValues) {
    struct { double h, s, v, r, g, b; } cases[] = {
        {0, 1, 1, 1, 0, 0}, {1.0 / 3, 1, 1, 0, 1, 0}, {2.0 / 3, 1, 1, 0, 0, 1}, {1, 1, 1, 1, 0, 0},
        {0, 0, 0.5, 0.5, 0.5, 0.5}, {1.0 / 6, 1, 1, 1, 1, 0}, {0.5, 0.5, 1, 0.5, 1, 1},
    };
    for (auto &c : cases) {
        double rgb[3];
        kui::hsv_to_rgb(c.h, c.s, c.v, rgb);
        EXPECT_NEAR(rgb[0], c.r, 1e-12) << c.h;
        EXPECT_NEAR(rgb[1], c.g, 1e-12) << c.h;
        EXPECT_NEAR(rgb[2], c.b, 1e-12) << c.h;
    }
}

// A swatch at (24, 24, 60, 22); a click on it opens its picker.
struct Picker_Scene : Widget_Scene {
    double color[3] = {1, 0, 0};
    kui::Color_Presets presets;
    kui::u32 last = 0, seen = 0;
    std::vector<std::string> copied;
    Picker_Scene() {
        t.ctx->io.udata = this;
        t.ctx->io.set_clipboard = [](void *u, std::string_view s) { static_cast<Picker_Scene *>(u)->copied.emplace_back(s); };
        body = [this] {
            const Unit w[] = {Unit(60)};
            kui::layout_set_row(t.ctx, w, {}, true);
            last = kui::color_swatch(t.ctx, "smoke color", color, &presets);
            seen |= last;
        };
        frames(3);
    }
    kui::Window *picker() {
        for (auto &[id, w] : t.ctx->window_state)
            if (w->open && w->rect.w > 200 && w->rect.w < 900) return w;  // not the main window
        return nullptr;
    }
    void open() {
        click_at(40, 35);
        frames(3);
    }
    void close() { click_at(990, 690); }
    // The wheel's centre and radii, from the window's rect (within a few pixels: the drags below
    // allow for that).
    struct Wheel { double cx, cy, R, Ri; };
    Wheel wheel() {
        kui::Window *w = picker();
        const kui::Style &st = t.ctx->style;
        double x = w->rect.x, y = w->rect.y + st.size(kui::Size_Id::Title_Height);
        double R = 85 - st.size(kui::Size_Id::Padding_X);
        return {x + 135, y + 85, R, R - 18};
    }
    void drag_to(double x0, double y0, double x1, double y1) { drag(int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)), int(std::lround(y1))); }
};

TEST(ColorPicker, DragsOnTheRingSetTheHue) {
    struct { double hue; double r, g, b; } cases[] = {
        {1.0 / 3, 0, 1, 0}, {2.0 / 3, 0, 0, 1}, {1.0 / 6, 1, 1, 0},
    };
    for (auto &c : cases) {
        Picker_Scene s;
        s.open();
        ASSERT_NE(s.picker(), nullptr);
        auto wh = s.wheel();
        double ring = (wh.R + wh.Ri) / 2, th = -tau * c.hue;
        // Press on the ring at hue 0, then drag round to the hue.
        s.drag_to(wh.cx + ring, wh.cy, wh.cx + ring * std::cos(th), wh.cy + ring * std::sin(th));
        EXPECT_NEAR(s.color[0], c.r, 0.12) << c.hue;
        EXPECT_NEAR(s.color[1], c.g, 0.12) << c.hue;
        EXPECT_NEAR(s.color[2], c.b, 0.12) << c.hue;
        EXPECT_TRUE(s.seen & I::Changed);
    }
}

TEST(ColorPicker, DragsInTheTriangleSetSaturationAndValue) {
    // The corners at radius t: pure hue (s = v = 1), black (v at its floor), white (s at its floor).
    struct { int corner; double r, g, b; } cases[] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {2, 1, 1, 1}};
    for (auto &c : cases) {
        Picker_Scene s;
        s.color[0] = 0.8, s.color[1] = 0.4, s.color[2] = 0.4;  // hue 0
        s.open();
        auto wh = s.wheel();
        double mr = (wh.R - wh.Ri) / 2, t = wh.Ri - mr;
        double a = -c.corner * tau / 3;
        // Press at the triangle's centre, drag to the corner.
        s.drag_to(wh.cx, wh.cy, wh.cx + t * std::cos(a), wh.cy + t * std::sin(a));
        EXPECT_NEAR(s.color[0], c.r, 0.12) << c.corner;
        EXPECT_NEAR(s.color[1], c.g, 0.12) << c.corner;
        EXPECT_NEAR(s.color[2], c.b, 0.12) << c.corner;
    }
}

TEST(ColorPicker, HexEntry) {
    struct { const char *typed; bool changes; } cases[] = {
        {" #FF8000 ", true}, {"ff8000", true}, {"#FF80", false}, {"#FF80000", false},
    };
    for (auto &c : cases) {
        Picker_Scene s;
        s.color[0] = 0.2, s.color[1] = 0.2, s.color[2] = 0.2;
        s.open();
        Rect hex{};
        for (auto &item : s.t.ctx->lookup.items)
            if (item.str == "HEX") hex = item.rect;
        ASSERT_GT(hex.w, 0);
        s.click_at(hex.x + 60, hex.y + hex.h / 2);
        s.t.key(Key::A, kui::modifier_set({kui::Modifier_Key::Ctrl}));
        s.frame();
        s.t.release_keys();
        kui::input_text(s.t.ctx->io, c.typed);
        s.frame();
        s.t.key(Key::Return);
        s.frame();
        s.t.release_keys();
        s.frame();
        if (c.changes) {
            EXPECT_NEAR(s.color[0], 1, 1e-12) << c.typed;
            EXPECT_NEAR(s.color[1], 128 / 255.0, 1e-12) << c.typed;
            EXPECT_NEAR(s.color[2], 0, 1e-12) << c.typed;
        } else {
            EXPECT_NEAR(s.color[0], 0.2, 1e-12) << c.typed << ": four digits change nothing";
        }
    }
}

TEST(ColorPicker, BrightColoursAreEditedNormalisedAndClosingReports) {
    Picker_Scene s;
    s.color[0] = 2, s.color[1] = 1, s.color[2] = 0.5;
    s.open();
    EXPECT_TRUE(s.drew_text("#FF8040")) << "the hex shows the normalised colour";
    s.seen = 0;
    s.close();
    EXPECT_EQ(s.picker(), nullptr);
    EXPECT_EQ(s.seen & (I::Clicked | I::Changed), I::Clicked | I::Changed) << "closing always reports";
    EXPECT_DOUBLE_EQ(s.color[0], 2);
    EXPECT_DOUBLE_EQ(s.color[1], 1);
    EXPECT_DOUBLE_EQ(s.color[2], 0.5);
    ASSERT_EQ(s.presets.recent.size(), 1u);
    EXPECT_DOUBLE_EQ(s.presets.recent[0][0], 1) << "the recent list keeps the normalised colour";
}

TEST(ColorPicker, RecentColoursKeepNineWithoutRepeats) {
    Picker_Scene s;
    auto pick = [&](double r) {
        s.color[0] = r, s.color[1] = 0.5, s.color[2] = 0.5;
        s.open();
        s.close();
    };
    pick(0.1);
    pick(0.2);
    pick(0.1 + 0.5 / 256);  // within 1/256 of the first: moved to the end, not repeated
    ASSERT_EQ(s.presets.recent.size(), 2u);
    EXPECT_NEAR(s.presets.recent[0][0], 0.2, 1e-12);
    EXPECT_NEAR(s.presets.recent[1][0], 0.1 + 0.5 / 256, 1e-12);
    for (int i = 0; i < 9; ++i) pick(0.3 + i * 0.05);
    ASSERT_EQ(s.presets.recent.size(), 9u);
    EXPECT_NEAR(s.presets.recent.front()[0], 0.3 + 0.05 * 0, 1e-12) << "the two oldest were pushed out";
    EXPECT_NEAR(s.presets.recent.back()[0], 0.3 + 0.05 * 8, 1e-12);
}

TEST(ColorSwatch, DisabledOpensNoPickerAndRowsWithOneLabelStayApart) {
    Widget_Scene s;
    double rgba[4] = {1, 0, 0, 0};
    kui::u32 result = 1;
    bool on[2] = {false, false};
    double colors[2][3] = {{1, 0, 0}, {0, 1, 0}};
    s.body = [&] {
        const Unit w[] = {Unit(60)};
        kui::layout_set_row(s.t.ctx, w, {}, true);
        result = kui::color_swatch_alpha(s.t.ctx, "fire", rgba, nullptr, F::Disabled);
        const Unit row[] = {Unit(400)};
        for (int i = 0; i < 2; ++i) {
            kui::layout_set_row(s.t.ctx, row, {}, true);
            kui::checkbox_color_row(s.t.ctx, "Tint", &on[i], colors[i]);
        }
    };
    s.frames(3);
    s.click_at(40, 35);
    EXPECT_EQ(result, 0u);
    for (auto &[id, w] : s.t.ctx->window_state)
        EXPECT_FALSE(w->open && w->rect.w > 200 && w->rect.w < 900) << "no picker opened";
    // The checkbox of the second row: its 75-pixel column starts after the caption.
    int second_row_y = 24 + 2 * (22 + s.t.ctx->style.size(kui::Size_Id::Spacing_Y)) + 11;
    int checkbox_x = 24 + 400 - 75 - s.t.ctx->style.size(kui::Size_Id::Spacing_X) - 75 + 5;
    s.click_at(checkbox_x, second_row_y);
    EXPECT_FALSE(on[0]);
    EXPECT_TRUE(on[1]);
}

}  // namespace
