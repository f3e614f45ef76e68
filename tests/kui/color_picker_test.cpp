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

// One channel row (name, typed value, bar) alone in the window; the bar is about 800 pixels wide
// and starts 100 to 120 pixels right of the name.
struct Channel_Scene : Widget_Scene {
    double rgba[4] = {0.2, 0.4, 0.6, 0.8};
    double hsv[3] = {0.5, 0.5, 0.5};
    int channel = 0;
    bool hsv_row = false;
    kui::u32 bits = 0;
    Channel_Scene(bool hsv_variant, int k) : channel(k), hsv_row(hsv_variant) {
        body = [this] {
            const Unit w[] = {Unit(40), Unit(60), Unit(800)};
            kui::layout_set_row(t.ctx, w, {}, true);
            if (hsv_row) bits |= kui::hsv_channel_slider(t.ctx, "H", hsv, channel);
            else kui::rgba_channel_slider(t.ctx, "C", rgba, channel);
        };
        frames(3);
    }
    Rect name() {
        for (const kui::Lookup_Item &item : t.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text && (item.str == "H" || item.str == "C")) return item.rect;
        return {};
    }
    double value() const { return hsv_row ? hsv[channel] : rgba[channel]; }
};

TEST(ChannelSlider, BarDragsAndTypedValuesStayInTheirRange) {
    struct Case {
        bool hsv;
        int channel;
        int drag_to;          // x the bar is dragged to (0: past its left end, 999: past its right)
        const char *typed;    // or typed into the number field
        double want;
    } cases[] = {
        {false, 3, 0, nullptr, 0.0},      // alpha to the left end
        {false, 0, 999, nullptr, 1.0},
        {false, 1, 0, nullptr, 0.0},
        {false, 2, 0, "300", 1.0},        // clamped to 255 before dividing
        {false, 0, 0, "51", 0.2},
        {true, 0, 0, nullptr, 0.001},     // a hue of 0 is stored as 0.001
        {true, 0, 999, nullptr, 359.99 / 360},  // the hue field's maximum holds from the next frame
        {true, 1, 0, nullptr, 0.001},     // saturation and value never below 0.001
        {true, 2, 0, "0", 0.001},
        {true, 2, 0, "25", 0.25},
        {true, 0, 0, "90", 0.25},         // hue typed in degrees
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.hsv ? "hsv " : "rgba ") << c.channel << " " << (c.typed ? c.typed : "drag"));
        Channel_Scene s(c.hsv, c.channel);
        const Rect n = s.name();
        ASSERT_GT(n.h, 0);
        const int y = n.y + n.h / 2;
        if (c.typed) {
            s.click_at(n.x + 70, y);
            s.type_and_submit(c.typed);
        } else {
            s.bits = 0;
            s.drag(n.x + 500, y, c.drag_to, y);
            if (c.hsv) {
                EXPECT_TRUE(s.bits & I::Changed) << "the bar's drag reports a change";
            }
        }
        EXPECT_NEAR(s.value(), c.want, 1e-9);
        for (int k = 0; k < (c.hsv ? 3 : 4); ++k) {
            if (k == c.channel) continue;
            EXPECT_DOUBLE_EQ(c.hsv ? s.hsv[k] : s.rgba[k], c.hsv ? 0.5 : 0.2 * (k + 1)) << "channel " << k;
        }
    }
}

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
        s.type_and_submit(c.typed);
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

TEST(ColorPicker, WithoutAScreenToReadTheEyedropperIsOff) {
    Picker_Scene s;  // the harness gives the Io no screen procedures
    double start[3] = {s.color[0], s.color[1], s.color[2]};
    s.open();
    kui::Window *w = s.picker();
    ASSERT_NE(w, nullptr);
    int title = s.t.ctx->style.size(kui::Size_Id::Title_Height);
    int x = w->rect.x + w->rect.w - title - 2 * 24 + 16, y = w->rect.y + (title - 32) / 2 + 16;
    s.drag(x, y, x + 200, y + 100);
    EXPECT_EQ(s.color[0], start[0]);
    EXPECT_EQ(s.color[1], start[1]);
    EXPECT_EQ(s.color[2], start[2]);
    EXPECT_NE(s.t.ctx->io.mouse_cursor, kui::Mouse_Cursor::Crosshair);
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
