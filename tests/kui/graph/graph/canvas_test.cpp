// The canvas's arithmetic: wheel zoom, the pivot's scroll correction, scaled sizes, the grid
// and the node rects of the cache.
#include "editor_fixture.h"

#include "../../toolkit_harness.h"

namespace graph_editor_test {
namespace {

namespace gg = kui_graph_graph;

TEST(Canvas, WheelZoomStepsAndClamps) {
    struct Case {
        f64 zoom, delta, want;
    };
    const Case cases[] = {{1, 300, 2}, {1, -300, 0.25}, {1, 150, 1.5}, {1.5, 300, 2}, {0.5, -60, 0.4}, {0.25, -30, 0.25}};
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(gg::wheel_zoom(c.zoom, c.delta), c.want) << c.zoom << " " << c.delta;
}

TEST(Canvas, ZoomKeepsThePointUnderThePivot) {
    // A graph point at pixel d from the canvas corner stays there: (scroll + d) scales with
    // the zoom.
    struct Case {
        i32 scroll, pivot;
        f64 from, to;
        i32 want;
    };
    const Case cases[] = {{0, 100, 1, 2, 100}, {50, 100, 1, 2, 200}, {250, 100, 2, 1, 75}, {-40, 10, 1, 0.5, -25}};
    for (const Case &c : cases) EXPECT_EQ(gg::zoom_scroll(c.scroll, c.pivot, c.from, c.to), c.want);
}

TEST(Canvas, ScaledSizesRoundHalfAwayAndNeverVanish) {
    EXPECT_EQ(gg::scaled_size(1.0, 6), 6);
    EXPECT_EQ(gg::scaled_size(0.25, 6), 2);   // 1.5 rounds away from zero
    EXPECT_EQ(gg::scaled_size(0.25, 4), 1);   // 1 is below 2
    EXPECT_EQ(gg::scaled_size(0.1, 4), 1);    // 0 too
    EXPECT_EQ(gg::scaled_size(2.0, 14), 28);
}

TEST(Canvas, GridSpacingAndDotThinning) {
    const i32 zero[2] = {0, 0};
    const kui::Rect c{0, 0, 1000, 800};
    // Zoom 0.25 at UI scale 1: spacing 4 draws no lines; 50451 dots at step 4 thin to step 8.
    EXPECT_TRUE(gg::grid_rects(gg::Grid_Type::Grid, 0.25, c, zero).empty());
    const std::vector<kui::Rect> dots = gg::grid_rects(gg::Grid_Type::Dot, 0.25, c, zero);
    ASSERT_FALSE(dots.empty());
    EXPECT_EQ(dots[1].x - dots[0].x, 8);
    EXPECT_EQ(dots.size(), usize((800 + 8 - 1) / 8 + 1) * usize((1000 + 8 - 1) / 8 + 1));
    EXPECT_EQ(dots[0].w, 1);  // 2 × 0.25 rounds to 1
    // Spacing 14 at zoom 1; the phase follows the content origin.
    const i32 origin[2] = {-20, 5};
    const std::vector<kui::Rect> lines = gg::grid_rects(gg::Grid_Type::Grid, 1.0, c, origin);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], (kui::Rect{-6, 0, 1, 800}));  // r.x = 20 % 14
    EXPECT_TRUE(gg::grid_rects(gg::Grid_Type::None, 1.0, c, origin).empty());
    // A canvas so large that even step 4s exceeds 32000 dots draws none.
    EXPECT_TRUE(gg::grid_rects(gg::Grid_Type::Dot, 0.25, {0, 0, 8000, 8000}, zero).empty());
}

class Rect_Cache_Test : public Editor_Fixture {};

TEST_F(Rect_Cache_Test, NodeBoxesAndPinRowsFollowTheStyle) {
    kui_test::Toolkit t;
    gg::Graph_Editor_State state;
    state.scale = 1.5;
    state.origin[0] = 100, state.origin[1] = 50;
    graph::Node *bare = add<nodes::Node_Camera_Utility_Look_At>({10, 20});
    graph::Node *r = relay({-10.9, 0});
    graph::Group *g = graph::new_group("g");
    g->pos = {1, 2}, g->size = {10, 20};
    graph::add_existing_group(ctx, g);
    gg::update_rects_cache(t.ctx, &state, ctx);
    const kui::Style &st = t.ctx->style;
    const i32 H = st.size(kui::Size_Id::Height), py = st.size(kui::Size_Id::Padding_Y);
    const kui::Rect b = gg::cached_rect(&state, bare);
    EXPECT_EQ(b.x, 100 + 15);
    EXPECT_EQ(b.y, 50 + 30);
    EXPECT_EQ(b.h, H * 2 + py + py / 2);  // one output row
    EXPECT_GE(b.w, st.size(kui::Size_Id::Node_Width));
    const kui::Rect n = gg::cached_rect(&state, r);
    EXPECT_EQ(n.x, 100 - 16);  // truncated towards zero
    EXPECT_EQ(n.h, H * 3 + py + py / 2);
    const kui::Rect in1 = gg::cached_rect(&state, r->inputs[1]), out0 = gg::cached_rect(&state, r->outputs[0]);
    EXPECT_EQ(in1.x, n.x);
    EXPECT_EQ(in1.y, n.y + H + py + H);
    EXPECT_EQ(out0.x + out0.w, n.x + n.w);
    EXPECT_EQ(out0.y, n.y + H + py);
    EXPECT_EQ(gg::cached_rect(&state, g), (kui::Rect{101, 53, 15, 30}));
    EXPECT_EQ(gg::cached_rect(&state, nullptr), kui::Rect{});
    const std::array<f64, 2> size = gg::get_node_size(&state, r);
    EXPECT_DOUBLE_EQ(size[0], n.w / 1.5);
}

}  // namespace
}  // namespace graph_editor_test
