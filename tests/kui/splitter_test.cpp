// The splitter's limits, drags, reset and fixed sizes; the separator's rows; the busy dots.
#include "widget_scene.h"

#include <vector>

namespace {

using kui::Rect;
using kui::Unit;
using kui_test::Widget_Scene;

// A splitter over a known cell {100, 100, 800, 400}; the two parts are taken after it.
struct Split_Scene : Widget_Scene {
    // A value such as 0.3 is a share of the cell and the fraction a reset returns to; a value such
    // as 300 is a fixed length in pixels.
    double size = 0.3;
    bool from_end = false, vertical = false;
    double fraction = 0.5;
    bool use_pointer = true;
    Rect first{}, second{};
    // The body keeps a pointer to this object and runs in each frame, so a scene must stay where
    // it was built: the body of a copy would still write to the first one.
    Split_Scene() {
        body = [this] {
            const int none[2] = {0, 0};
            kui::push_layout(t.ctx, {100, 100, 800, 400}, none);
            kui::splitter(t.ctx, "split", size, from_end, use_pointer ? &fraction : nullptr, vertical);
            first = kui::layout_take_rect(t.ctx);
            second = kui::layout_take_rect(t.ctx);
            kui::pop_layout(t.ctx);
        };
    }
    int divider() const { return t.ctx->style.size(kui::Size_Id::Divider); }
    // Left edge of the divider, known only once a frame has filled first. With a fraction of 0.5
    // it is 100 + (400 - divider).
    int divider_x() const { return first.x + first.w; }
};

TEST(Splitter, FractionLimitsDragsAndReset) {
    struct { const char *what; double start; int drag; double expected; } cases[] = {
        {"a stored 0.99 is drawn and kept as 0.95", 0.99, 0, 0.95},
        {"dragged past the right edge", 0.5, 2000, 0.95},
        {"dragged past the left edge", 0.5, -2000, 0.05},
        {"dragged by a quarter of the cell", 0.5, 200, 0.75},
    };
    // A drag changes the fraction by its pixels over the cell's width: 200 / 800 = 0.25 takes 0.5
    // to 0.75. A drag of 2000 would reach 3.0 and is held at 0.95.
    for (auto &c : cases) {
        Split_Scene s;
        s.fraction = c.start;
        s.frame();
        int x = s.divider_x();
        // The case with no drag shows that drawing alone pulls a stored 0.99 back to the limit and
        // writes it through the pointer.
        if (c.drag != 0) s.drag(x, 300, x + c.drag, 300);
        s.frame();
        EXPECT_DOUBLE_EQ(s.fraction, c.expected) << c.what;
        // The first part gives up the divider's pixels. At 0.75 the second part starts at 100 +
        // 600 = 700 and runs to the cell's end at 900.
        EXPECT_EQ(s.first.w, int(c.expected * 800) - s.divider()) << c.what;
        EXPECT_EQ(s.second.x, s.first.x + s.first.w + s.divider()) << c.what;
        EXPECT_EQ(s.second.x + s.second.w, 900) << c.what;
    }
}

TEST(Splitter, DoubleClickRestoresTheDefaultFraction) {
    Split_Scene s;
    s.fraction = 0.8;
    s.frame();
    int x = s.divider_x();
    s.t.move(x, 300);
    s.frames(2);
    // Press and release each get a frame of their own, at one unmoved position, so that two whole
    // clicks are seen. The fraction then goes from 0.8 back to size, 0.3.
    for (int i = 0; i < 2; ++i) {
        s.t.button(kui::Mouse_Button::Left, true);
        s.frame();
        s.t.release();
        s.frame();
    }
    EXPECT_DOUBLE_EQ(s.fraction, 0.3);
}

TEST(Splitter, FixedSizeFromTheEndCannotBeDragged) {
    Split_Scene s;
    s.size = 300;
    s.from_end = true;
    const int none[2] = {0, 0};
    // Replaces the body set by the constructor to get a cell 1000 wide. It captures by reference,
    // so none and s have to outlive the frames below.
    s.body = [&] {
        kui::push_layout(s.t.ctx, {0, 100, 1000, 400}, none);
        kui::splitter(s.t.ctx, "split", s.size, s.from_end, &s.fraction, false);
        s.first = kui::layout_take_rect(s.t.ctx);
        s.second = kui::layout_take_rect(s.t.ctx);
        kui::pop_layout(s.t.ctx);
    };
    s.frame();
    EXPECT_EQ(s.first, (Rect{0, 100, 700, 400}));
    // With a fixed size it is the fixed part that gives up the divider: the first keeps 1000 - 300
    // = 700 and the second has 300 - divider.
    EXPECT_EQ(s.second, (Rect{700 + s.divider(), 100, 300 - s.divider(), 400}));
    s.drag(700, 300, 500, 300);
    EXPECT_EQ(s.first.w, 700);
}

TEST(Splitter, VerticalSplitsAndLabelsKeepTheirOwnFractions) {
    Widget_Scene s;
    Rect top_a{}, top_b{};
    const int none[2] = {0, 0};
    s.body = [&] {
        kui::push_layout(s.t.ctx, {100, 100, 300, 400}, none);
        // With no fraction pointer the toolkit keeps the value itself, apart for each label; the
        // last argument splits the height instead of the width.
        kui::splitter(s.t.ctx, "a", 0.5, false, nullptr, true);
        top_a = kui::layout_take_rect(s.t.ctx);
        (void)kui::layout_take_rect(s.t.ctx);
        kui::pop_layout(s.t.ctx);
        kui::push_layout(s.t.ctx, {500, 100, 300, 400}, none);
        kui::splitter(s.t.ctx, "b", 0.5, false, nullptr, true);
        top_b = kui::layout_take_rect(s.t.ctx);
        (void)kui::layout_take_rect(s.t.ctx);
        kui::pop_layout(s.t.ctx);
    };
    s.frame();
    ASSERT_EQ(top_a.h, top_b.h);
    int y = top_a.y + top_a.h;
    // x = 200 lies in the first cell only (100..400). Moving by 100 of 400 pixels adds 0.25, so
    // the top part goes from 200 to 300, less the divider.
    s.drag(200, y, 200, y + 100);
    s.frame();
    EXPECT_EQ(top_a.h, 300 - s.t.ctx->style.size(kui::Size_Id::Divider));
    EXPECT_EQ(top_b.h, 200 - s.t.ctx->style.size(kui::Size_Id::Divider)) << "the other splitter kept its fraction";
}

TEST(Separator, ASixPixelRowThenMenuRows) {
    Widget_Scene s;
    Rect sep{}, after{};
    s.body = [&] {
        kui::separator(s.t.ctx);
        sep = s.t.ctx->last_rect;
        after = kui::layout_take_rect(s.t.ctx);
    };
    s.frame();
    EXPECT_EQ(sep.h, 6);
    EXPECT_EQ(after.h, s.t.ctx->style.size(kui::Size_Id::Menu_Item_Height));
    EXPECT_GT(after.y, sep.y);
}

TEST(BusyIndicator, OneDotLitInTurn) {
    // A new dot lights every 0.2 s and fades out over the next 0.2 s.
    struct { double time; double weights[3]; } cases[] = {
        {0.1, {0.5, 0, 0}},
        {0.25, {0, 0.75, 0}},
        {0.5, {0, 0, 0.5}},
        {0.65, {0.75, 0, 0}},
    };
    for (auto &c : cases) {
        Widget_Scene s;
        s.add_icons({"animation_curve_point"});
        s.body = [&] { kui::busy_indicator(s.t.ctx, "Baking"); };
        // The clock is set one step early because the frame adds its own 1/64 s. A turn of three
        // dots takes 0.6 s, so at 0.65 the first dot is lit again and 0.05 / 0.2 faded: weight
        // 0.75.
        s.t.time = 600.0 + c.time - 1.0 / 64;  // 600 s is a whole number of turns
        s.frame(1.0 / 64);
        EXPECT_TRUE(s.drew_text("Baking"));
        kui::Color text = s.t.ctx->style.color(kui::Color_Id::Text), dim = s.t.ctx->style.color(kui::Color_Id::Dimmer);
        std::vector<kui::Color> tints = s.icon_tints();
        ASSERT_EQ(tints.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            double w = c.weights[i];
            // Each dot is a blend from Dimmer to Text by its weight; the tolerance of 1 allows for
            // rounding to whole channel values.
            EXPECT_NEAR(tints[i].r, text.r * w + dim.r * (1 - w), 1.0) << c.time << " dot " << i;
            EXPECT_NEAR(tints[i].g, text.g * w + dim.g * (1 - w), 1.0) << c.time << " dot " << i;
        }
    }
}

}  // namespace
