// Channel rows, the line graph, the histogram outline, rulers and the control points of node
// links, read back from the draw list where they draw.
#include "widget_scene.h"

#include <array>
#include <cmath>

namespace {

namespace kr = kui_renderer;
using kui::Rect;
using kui::Unit;
using kui_test::records;
using kui_test::Widget_Scene;
using kui_test::word;

// Red lands in the low byte and alpha in the high one, the order of the colour words in the draw
// list: {63, 127, 255, 255} becomes 0xFFFF7F3F.
kui::u32 packed(kui::Color c) { return kui::u32(c.r) | kui::u32(c.g) << 8 | kui::u32(c.b) << 16 | kui::u32(c.a) << 24; }

// The clip record a primitive's clip word names, as {x, y, w, h}.
std::vector<float> clip_of(const kr::Draw_List *l, float clip_word) {
    // The flag bit for a rounded clip is masked off first; what remains counts 4-byte words from
    // the start of the primitive buffer, so times 4 it is a byte offset.
    kui::u32 offset = (word(clip_word) & ~kr::clip_rounded_bit) * 4;
    // Word 0 stands for no clip. The empty vector differs from every four-number expectation, so a
    // primitive that lost its clip fails the comparison instead of reading the start of the
    // buffer.
    if (offset == 0) return {};
    float r[4];
    std::memcpy(r, l->primitive_buffer.data() + offset, sizeof r);
    return {r[0], r[1], r[2], r[3]};
}

// One segment as {x0, y0, x1, y1}.
using Segment = std::array<float, 4>;

// Runs each series through line_graph_2d and reads the poly-line records back. A point lands at
// (200 + 100x, 150 - 50y), so (0, 0.5) becomes (200, 125), and n points give n - 1 segments.
TEST(LineGraph, PointsMapToTheRectWithYUp) {
    // The rect {100, 100, 200, 100}: its centre is (200, 150), x spans 100 px per unit and y 50 px.
    struct Case {
        const char *what;
        std::vector<std::array<double, 2>> points;
        double scale;
        std::vector<Segment> segments;
        // One marker for each segment, telling which of its ends are ends of the whole line. A
        // lone segment carries Both_Ends; from two segments on, the first and last are marked and
        // those between are Inner_Segment.
        std::vector<int> markers;
        // Compared per segment found, so the 0 in the cases without a line is not looked at.
        float thickness;
    } cases[] = {
        {"a rising line to the top right corner",
         {{-1, -1}, {0, 0.5}, {1, 1}}, 1.0,
         {{100, 200, 200, 125}, {200, 125, 300, 100}}, {kr::First_Segment, kr::Last_Segment}, 1},
        {"four points: the inner segment is unmarked",
         {{-1, 0}, {-0.5, -0.5}, {0.5, 0.5}, {1, 0}}, 1.0,
         {{100, 150, 150, 175}, {150, 175, 250, 125}, {250, 125, 300, 150}},
         {kr::First_Segment, kr::Inner_Segment, kr::Last_Segment}, 1},
        {"a flat series is one horizontal segment", {{-1, 0.25}, {1, 0.25}}, 1.0, {{100, 137.5f, 300, 137.5f}},
         {kr::Both_Ends}, 1},
        {"points beyond the range are drawn, for the clip to cut", {{-2, 0}, {0, 3}}, 1.0,
         {{0, 150, 200, 0}}, {kr::Both_Ends}, 1},
        {"thickness is the scale rounded up", {{-1, 0}, {1, 0}}, 1.25, {{100, 150, 300, 150}}, {kr::Both_Ends}, 2},
        {"one point draws no line", {{0.5, 0.5}}, 1.0, {}, {}, 0},
        {"no points draw no line", {}, 1.0, {}, {}, 0},
    };
    for (const Case &c : cases) {
        Widget_Scene s;
        s.t.ctx->style.scale = c.scale;
        // The mark stays in the centre throughout; where the cross-hair falls is checked by the
        // next test.
        const double mark[2] = {0, 0};
        s.body = [&] {
            kui::layout_push_rect(s.t.ctx, {100, 100, 200, 100});
            kui::line_graph_2d(s.t.ctx, c.points, mark);
        };
        s.frame();
        const kr::Draw_List *l = s.t.ctx->renderer.draw_list;
        std::vector<Segment> got;
        std::vector<int> markers;
        for (const std::vector<float> &r : records(l, kr::Prim_Kind::Poly_Line_AA)) {
            got.push_back({r[0], r[1], r[2], r[3]});
            // The marker is an integer whose bits sit in a float slot. It has to be reinterpreted
            // with word; converting the float's value would give a different number.
            markers.push_back(int(kui::i32(word(r[7]))));
            EXPECT_EQ(r[4], c.thickness) << c.what;
            EXPECT_EQ(word(r[5]), packed(s.t.ctx->style.color(kui::Color_Id::Text))) << c.what;
            EXPECT_EQ(clip_of(l, r[6]), (std::vector<float>{100, 100, 200, 100})) << c.what << ": clipped to the graph";
        }
        // Exact comparison works here because the expected coordinates, 137.5 included, have exact
        // float values.
        EXPECT_EQ(got, c.segments) << c.what;
        EXPECT_EQ(markers, c.markers) << c.what;
        // The frame is drawn whatever the points: the background and both cross-hair lines.
        EXPECT_EQ(records(l, kr::Prim_Kind::Dashed_Line).size(), 2u) << c.what;
    }
}

// The odd width and height put the centre on half pixels, so rounding shows: mark {0, 0} gives y =
// 100 + 50.5 = 150.5, drawn at 150, and x = 100 + 100.5 = 200.5, drawn at 200.
TEST(LineGraph, CrossHairThroughTheMarkedPoint) {
    // The rect {100, 100, 201, 101}; positions are truncated towards zero.
    struct Case {
        double mark[2];
        // The last case tells truncation from rounding down: x = 100 + 201 × (1 - 2) / 2 = -0.5
        // becomes 0, where a floor would give -1. Its y is 100 + 101 × 3 / 2 = 251.5, drawn at
        // 251.
        float row_y, column_x;
    } cases[] = {
        {{0, 0}, 150, 200},
        {{1, 1}, 100, 301},        // the top right corner
        {{-1, -1}, 201, 100},      // the bottom left corner
        {{0.3, -0.6}, 180, 230},   // 101 × 1.6 / 2 = 80.8 and 201 × 1.3 / 2 = 130.65
        {{-2, -2}, 251, 0},        // outside the graph, as rows without a mark pass: clipped away
    };
    for (const Case &c : cases) {
        Widget_Scene s;
        s.body = [&] {
            kui::layout_push_rect(s.t.ctx, {100, 100, 201, 101});
            const std::array<double, 2> points[] = {{-1, 0}, {1, 0}};
            kui::line_graph_2d(s.t.ctx, points, c.mark);
        };
        s.frame();
        const kr::Draw_List *l = s.t.ctx->renderer.draw_list;
        auto dashed = records(l, kr::Prim_Kind::Dashed_Line);
        // Asserted, not just expected, because both entries are indexed below. The horizontal line
        // is recorded before the vertical one.
        ASSERT_EQ(dashed.size(), 2u);
        EXPECT_EQ((Segment{dashed[0][0], dashed[0][1], dashed[0][2], dashed[0][3]}),
                  (Segment{101, c.row_y, 301, c.row_y}))
            << c.mark[0] << ", " << c.mark[1] << ": the horizontal line from one pixel in to the right edge";
        EXPECT_EQ((Segment{dashed[1][0], dashed[1][1], dashed[1][2], dashed[1][3]}),
                  (Segment{c.column_x, 100, c.column_x, 201}))
            << c.mark[0] << ", " << c.mark[1] << ": the vertical line from top to bottom";
        for (const auto &d : dashed) {
            EXPECT_EQ((std::vector<float>{d[4], d[5], d[6]}), (std::vector<float>{1, 3, 3})) << "thickness, dash, gap";
            EXPECT_EQ(word(d[7]), packed(s.t.ctx->style.color(kui::Color_Id::Dimmer)));
            // A dashed line has two more words ahead of its clip than a poly-line segment, so the
            // clip word is at index 8 here and at 6 in the test above.
            EXPECT_EQ(clip_of(l, d[8]), (std::vector<float>{100, 100, 201, 101}));
        }
        // Other rounded rects may be in the list, so one match on both place and colour is enough.
        bool background = false;
        for (const auto &r : records(l, kr::Prim_Kind::Rect_Rounded))
            background |= std::vector<float>{r[0], r[1], r[2], r[3]} == std::vector<float>{100, 100, 201, 101} &&
                          word(r[4]) == packed(s.t.ctx->style.color(kui::Color_Id::Background4));
        EXPECT_TRUE(background) << "the graph's rect filled with Background4";
    }
}

// Each bin adds a vertical at its left edge, from the previous height to its own, then a
// horizontal along its top; a final vertical returns to the floor. Parts without length are
// dropped, so {0, 4, 2} gives 6 segments and not 7. In the logarithmic case 1 of 4 is 2 octaves
// down, at height 22/24.
TEST(Histogram, OutlineSegments) {
    // The rect {100, 100, 300, 100}: x = -1 is 100 px and 1 is 400 px, y = 1 is 100 px and -1 is 200 px.
    struct Case {
        const char *what;
        std::vector<kui::u32> counts;
        kui::u32 maximum;
        bool log;
        std::vector<Segment> segments;
    } cases[] = {
        {"linear: a step up, a step down, and down to the floor after the last bin",
         {0, 4, 2}, 4, false,
         {{100, 200, 200, 200},  // the empty bin's vertical has no length: only its floor is drawn
          {200, 200, 200, 100}, {200, 100, 300, 100},
          {300, 100, 300, 150}, {300, 150, 400, 150},
          {400, 150, 400, 200}}},
        {"a bin above the maximum rises to the top and has no horizontal",
         {8, 2}, 4, false,
         {{100, 200, 100, 100}, {250, 100, 250, 150}, {250, 150, 400, 150}, {400, 150, 400, 200}}},
        {"logarithmic: empty at the bottom, the maximum at the top, 2 octaves down at 22/24",
         {0, 1, 4}, 4, true,
         {{100, 200, 200, 200},
          {200, 200, 200, 200 - 100 * 22.f / 24}, {200, 200 - 100 * 22.f / 24, 300, 200 - 100 * 22.f / 24},
          {300, 200 - 100 * 22.f / 24, 300, 100}, {300, 100, 400, 100},
          {400, 100, 400, 200}}},
        {"one full bin is a box without its floor", {3}, 3, false, {{100, 200, 100, 100}, {100, 100, 400, 100}, {400, 100, 400, 200}}},
        {"no bins draw nothing", {}, 4, false, {}},
    };
    for (const Case &c : cases) {
        Widget_Scene s;
        // A fractional scale shows that the outline takes the scale as its thickness unrounded,
        // unlike the line graph, which rounds up.
        s.t.ctx->style.scale = 1.5;
        s.body = [&] { kui::plot_histogram(s.t.ctx, {100, 100, 300, 100}, c.counts, c.maximum, c.log); };
        s.frame();
        std::vector<Segment> got;
        for (const std::vector<float> &r : records(s.t.ctx->renderer.draw_list, kr::Prim_Kind::Line_AA)) {
            got.push_back({r[0], r[1], r[2], r[3]});
            EXPECT_EQ(r[4], 1.5f) << c.what << ": thickness is the scale";
            EXPECT_EQ(word(r[5]), packed({63, 127, 255, 255})) << c.what;
        }
        // The loop below indexes both vectors with one counter, so a difference in length has to
        // end the test here.
        ASSERT_EQ(got.size(), c.segments.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i)
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[i][k], c.segments[i][k], 1e-3) << c.what << ", segment " << i;
    }
}

// The logarithmic height is 1 - log2(maximum / count) / 24, not below 0. 50 of 100 is one octave
// down, 23/24; 1 of 4096 is twelve octaves down, 0.5. An empty bin has no logarithm and is fixed
// at 0.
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

// Below 280 px the horizontal axis has room for labels at 0, 50 and 100 % only; from 280 px on it
// has one at every tenth. The cases sit on both sides of that limit. Labels are formatted with the
// axis's own printf format.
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
    // Only the last argument is filled in here. The exact list of texts also shows that the axis
    // left empty adds no labels.
    Widget_Scene v;
    v.body = [&] { kui::draw_axis_rulers(v.t.ctx, {100, 100, 300, 200}, {}, {}, {-1, 1, "%.1f"}); };
    v.frame();
    EXPECT_EQ(v.texts(), (std::vector<std::string>{"-1.0", "0.0", "1.0"})) << "the vertical axis at 0, 50 and 100 %";
}

// The texts come back in drawing order, so mirroring shows as the letter before the name. Channel
// 3 is called Luminance when not mirrored and Alpha when mirrored, with the letter A in both. A
// label of the caller's replaces the name but not the letter.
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

// The control points keep the height of their own end and move only in x, by the same h: 500 + 84
// = 584 from the start and 300 - 84 = 216 from the end.
TEST(LinkControlPoints, WorkedExamples) {
    kui_test::Toolkit t;
    struct { int p0[2], p3[2], p1[2], p2[2]; } cases[] = {
        {{500, 300}, {900, 300}, {500, 300}, {900, 300}},  // the same height: straight
        {{500, 300}, {300, 200}, {584, 300}, {216, 200}},  // b = 1.8, v = 1: h = 84
    };
    for (auto &c : cases) {
        // Left without values on purpose of the check below: the function must write both
        // coordinates of both points.
        int p1[2], p2[2];
        kui::bezier_link_control_points(t.ctx, c.p0, c.p3, p1, p2);
        EXPECT_EQ(p1[0], c.p1[0]);
        EXPECT_EQ(p1[1], c.p1[1]);
        EXPECT_EQ(p2[0], c.p2[0]);
        EXPECT_EQ(p2[1], c.p2[1]);
    }
}

}  // namespace
