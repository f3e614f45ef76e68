// Channel rows, histogram heights, rulers and the control points of node links.
#include "widget_scene.h"

#include <cmath>

namespace {

using kui::Rect;
using kui::Unit;
using kui_test::Widget_Scene;

TEST(Histogram, LinearAndLogarithmicHeights) {
    struct { kui::u32 count, maximum; bool log; double height; } cases[] = {
        {50, 100, false, 0.5}, {100, 100, false, 1}, {0, 100, false, 0},
        {100, 100, true, 1}, {0, 100, true, 0},  // an empty bin sits at the bottom edge
        {50, 100, true, 23.0 / 24}, {1, 1u << 30, true, 0},  // 30 octaves down: clamped to 24
        {1, 1u << 12, true, 0.5},
    };
    for (auto &c : cases)
        EXPECT_NEAR(kui::histogram_height(c.count, c.maximum, c.log), c.height, 1e-12) << c.count << "/" << c.maximum;
}

TEST(AxisRulers, LabelStepFollowsTheWidth) {
    struct { int width; std::vector<std::string> labels; } cases[] = {
        {279, {"0", "5", "10"}},
        {280, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    };
    for (auto &c : cases) {
        Widget_Scene s;
        s.body = [&] {
            kui::draw_axis_rulers(s.t.ctx, {100, 100, c.width, 200}, {}, {0, 10, "%.0f"}, {});
        };
        s.frame();
        EXPECT_EQ(s.texts(), c.labels) << c.width;
    }
    Widget_Scene v;
    v.body = [&] { kui::draw_axis_rulers(v.t.ctx, {100, 100, 300, 200}, {}, {}, {-1, 1, "%.1f"}); };
    v.frame();
    EXPECT_EQ(v.texts(), (std::vector<std::string>{"-1.0", "0.0", "1.0"})) << "the vertical axis at 0, 50 and 100 %";
}

TEST(ChannelPreview, NamesLettersAndMirroring) {
    struct { kui::i64 channel; const char *label; bool mirrored; std::vector<std::string> texts; } cases[] = {
        {0, "", false, {"Red", "R"}},
        {3, "", false, {"Luminance", "A"}},
        {3, "", true, {"A", "Alpha"}},
        {2, "Density", false, {"Density", "B"}},
    };
    for (auto &c : cases) {
        Widget_Scene s;
        s.body = [&] {
            const Unit w[] = {Unit(200)};
            kui::layout_set_row(s.t.ctx, w, {}, true);
            (void)kui::channel_preview(s.t.ctx, c.channel, c.label, c.mirrored);
        };
        s.frame();
        EXPECT_EQ(s.texts(), c.texts) << c.channel;
    }
}

TEST(LinkControlPoints, WorkedExamples) {
    kui_test::Toolkit t;
    struct { int p0[2], p3[2], p1[2], p2[2]; } cases[] = {
        {{500, 300}, {900, 300}, {500, 300}, {900, 300}},  // the same height: straight
        {{500, 300}, {300, 200}, {584, 300}, {216, 200}},  // b = 1.8, v = 1: h = 84
    };
    for (auto &c : cases) {
        int p1[2], p2[2];
        kui::bezier_link_control_points(t.ctx, c.p0, c.p3, p1, p2);
        EXPECT_EQ(p1[0], c.p1[0]);
        EXPECT_EQ(p1[1], c.p1[1]);
        EXPECT_EQ(p2[0], c.p2[0]);
        EXPECT_EQ(p2[1], c.p2[1]);
    }
}

}  // namespace
