// The canvas's arithmetic: wheel zoom, the pivot's scroll correction, scaled sizes, the grid,
// the node rects of the cache and the placement of a group's comment windows.
#include "editor_fixture.h"

#include "../../../kui/toolkit_harness.h"

namespace graph_editor_test {
namespace {

namespace gg = graph_editor;

// Each row agrees with zoom × (1 + delta / 300) held to 0.25..2: 0.5 × (1 − 60 / 300) = 0.4, while
// 1.5 × 2 = 3 stops at 2. The 0.5 row tells this proportional step from an additive one, which
// would give 0.3.
TEST(Canvas, WheelZoomStepsAndClamps) {
    struct Case {
        f64 zoom, delta, want;
    };
    const Case cases[] = {{1, 300, 2}, {1, -300, 0.25}, {1, 150, 1.5}, {1.5, 300, 2}, {0.5, -60, 0.4}, {0.25, -30, 0.25}};
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(gg::wheel_zoom(c.zoom, c.delta), c.want) << c.zoom << " " << c.delta;
}

TEST(Canvas, CommentWindowsSitOverTheHeaderWithinTheCanvas) {
    // Canvas (0, 0, 1200, 800); padding 8 × 6, header 24, window 30 tall.
    struct Case {
        const char *name;
        kui::Rect group;
        f64 ui_scale;
        i32 text_width;
        kui::Rect want;
        bool inside;
    };
    // The width is the group's, held to 300..400 times the UI scale; the rows with a text width
    // use 50 + 2 × 8 = 66 instead, capped at 400. The window is centred on the group (600 − 66 / 2
    // = 567), then pushed inside the canvas. Its top is 300 − 30 − 6 = 264; for a group at 20 that
    // would be −16, so it goes inside, at 20 + 24 + 6 = 50.
    const Case cases[] = {
        {"wide group: 400, centred", {100, 300, 1000, 200}, 1, -1, {400, 264, 400, 30}, false},
        {"narrow group: 300, centred", {500, 300, 100, 200}, 1, -1, {400, 264, 300, 30}, false},
        {"in between: the group's width", {500, 300, 350, 200}, 1, -1, {500, 264, 350, 30}, false},
        {"at UI scale 2: 600 to 800", {100, 300, 1000, 200}, 2, -1, {200, 264, 800, 30}, false},
        {"no room above: inside, below the header", {100, 20, 1000, 200}, 1, -1, {400, 50, 400, 30}, true},
        {"held inside the canvas on the left", {-300, 300, 100, 200}, 1, -1, {0, 264, 300, 30}, false},
        {"held inside the canvas on the right", {1100, 300, 400, 200}, 1, -1, {800, 264, 400, 30}, false},
        {"held above the canvas bottom", {100, 790, 1000, 200}, 1, -1, {400, 754, 400, 30}, false},
        {"a short comment on display", {100, 300, 1000, 200}, 1, 50, {567, 264, 66, 30}, false},
        {"a long comment is never wider than the editor", {100, 300, 1000, 200}, 1, 900, {400, 264, 400, 30}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const gg::Comment_Placement p = gg::comment_window_rect(c.group, {0, 0, 1200, 800}, 30, c.ui_scale, 8, 6, 24, c.text_width);
        EXPECT_EQ(p.rect, c.want);
        EXPECT_EQ(p.inside, c.inside);
    }
}

TEST(Canvas, ZoomKeepsThePointUnderThePivot) {
    // A graph point at pixel d from the canvas corner stays there: (scroll + d) scales with
    // the zoom.
    struct Case {
        i32 scroll, pivot;
        f64 from, to;
        i32 want;
    };
    // Third row: (250 + 100) × 1 / 2 = 175, less the pivot's 100, leaves 75. The scroll may be
    // negative: (−40 + 10) × 0.5 − 10 = −25.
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
    // Rounding the division up and adding one covers both edges: 101 rows × 126 columns = 12726
    // dots, within the limit of 32000, where step 4 gave 201 × 251 = 50451.
    EXPECT_EQ(dots.size(), usize((800 + 8 - 1) / 8 + 1) * usize((1000 + 8 - 1) / 8 + 1));
    EXPECT_EQ(dots[0].w, 1);  // 2 × 0.25 rounds to 1
    // Spacing 14 at zoom 1; the phase follows the content origin.
    const i32 origin[2] = {-20, 5};
    const std::vector<kui::Rect> lines = gg::grid_rects(gg::Grid_Type::Grid, 1.0, c, origin);
    ASSERT_FALSE(lines.empty());
    // Lines repeat every 14 px from the origin, so −20 + 14 = −6 is the last position left of the
    // canvas edge.
    EXPECT_EQ(lines[0], (kui::Rect{-6, 0, 1, 800}));  // r.x = 20 % 14
    EXPECT_TRUE(gg::grid_rects(gg::Grid_Type::None, 1.0, c, origin).empty());
    // A canvas so large that even step 4s exceeds 32000 dots draws none.
    EXPECT_TRUE(gg::grid_rects(gg::Grid_Type::Dot, 0.25, {0, 0, 8000, 8000}, zero).empty());
}

TEST(Canvas, ResizingKeepsTheOppositeEdgeAndTheMinimum) {
    struct Case {
        const char *name;
        f64 at_press, current, travel;
        i32 size_factor, pos_factor;
        f64 scale, size, moved;
    };
    // The size is worked out from the size at the press, the shift from the current size. In the
    // last row 200 − 120 / 2 = 140, and from the current 150 that moves the edge by 10; a shift of
    // 60 would repeat the moves of earlier frames. At the minimum of 60 the shift stops too: 100 −
    // 60 = 40.
    const Case cases[] = {
        {"top-left handle 100 px right at scale 2", 200, 200, 100, -1, 1, 2, 150, 50},
        {"bottom-right handle 100 px right at scale 2", 200, 200, 100, 1, 0, 2, 250, 0},
        {"shrunk past the minimum", 100, 100, 300, -1, 1, 1, 60, 40},
        {"a later frame of the same drag", 200, 150, 120, -1, 1, 2, 140, 10},
    };
    for (const Case &c : cases) {
        const std::array<f64, 2> r = gg::resized_extent(c.at_press, c.current, c.travel, c.size_factor, c.pos_factor, c.scale);
        EXPECT_DOUBLE_EQ(r[0], c.size) << c.name;
        EXPECT_DOUBLE_EQ(r[1], c.moved) << c.name;
    }
}

TEST(Minimap, SizeAndPlaceFollowThePreferences) {
    const kui::Rect canvas{100, 50, 1000, 600};
    struct Case {
        f64 scale;
        kui::Anchor at;
        f64 ui;
        kui::Rect want;
    };
    // The 192 × 112 map and its 16 px margin both grow with the UI scale, but the preference
    // scales the map alone: at 0.1 it is 19 × 11, still 16 px in. The centre is taken within the
    // margins: 1000 − 2 × 16 = 968.
    const Case cases[] = {
        {1.0, kui::Anchor::Bottom_Right, 1, {100 + 1000 - 16 - 192, 50 + 600 - 16 - 112, 192, 112}},
        {0.05, kui::Anchor::Top_Left, 1, {116, 66, 19, 11}},  // below 0.1 counts as 0.1
        {0.1, kui::Anchor::Top_Left, 1, {116, 66, 19, 11}},
        {1.0, kui::Anchor::Center, 1, {116 + (968 - 192) / 2, 66 + (568 - 112) / 2, 192, 112}},
        {1.0, kui::Anchor::Top_Left, 2, {132, 82, 384, 224}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gg::minimap_rect(canvas, {true, c.scale, c.at}, c.ui), c.want) << c.scale << " " << int(c.at);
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
    // The offset −10.9 × 1.5 = −16.35 loses its fraction before the origin is added; cutting 83.65
    // afterwards would give 83, not 84.
    EXPECT_EQ(n.x, 100 - 16);  // truncated towards zero
    EXPECT_EQ(n.h, H * 3 + py + py / 2);
    // Inputs and outputs both start under the header, side by side, which is why two of each add
    // only two rows to the node.
    const kui::Rect in1 = gg::cached_rect(&state, r->inputs[1]), out0 = gg::cached_rect(&state, r->outputs[0]);
    EXPECT_EQ(in1.x, n.x);
    EXPECT_EQ(in1.y, n.y + H + py + H);
    EXPECT_EQ(out0.x + out0.w, n.x + n.w);
    EXPECT_EQ(out0.y, n.y + H + py);
    EXPECT_EQ(gg::cached_rect(&state, g), (kui::Rect{101, 53, 15, 30}));
    EXPECT_EQ(gg::cached_rect(&state, nullptr), kui::Rect{});
    // The cache holds pixels, so the size is divided by the scale to get back to graph units.
    const std::array<f64, 2> size = gg::get_node_size(&state, r);
    EXPECT_DOUBLE_EQ(size[0], n.w / 1.5);
}

TEST_F(Rect_Cache_Test, TheMinimapFitsAWideGraphByWidthAndCentresIt) {
    gg::Graph_Editor_State state;
    state.scale = 1;
    graph::Node *a = relay({0, 0}), *b = relay({900, 100});
    // Both rects sit at (0, 0), so the bounds must take positions from the nodes and only sizes
    // from the cache: 900 + 100 wide, 100 + 50 tall.
    state.rects[a] = {0, 0, 100, 50};
    state.rects[b] = {0, 0, 100, 50};
    // Bounds 1000 × 150 into 200 × 100: k = 0.2, the 30 px tall graph centred vertically.
    const gg::Minimap_Fit fit = gg::fit_minimap(&state, ctx, {10, 20, 200, 100});
    ASSERT_TRUE(fit.valid);
    EXPECT_FLOAT_EQ(fit.k, 0.2f);
    EXPECT_FLOAT_EQ(fit.offset[0], 10);
    EXPECT_FLOAT_EQ(fit.offset[1], 20 + (100 - 30) / 2.0f);
    // Without extent there is nothing to fit.
    graph::Context *empty = graph::new_context(&registry);
    EXPECT_FALSE(gg::fit_minimap(&state, empty, {0, 0, 200, 100}).valid);
    // TearDown deletes only ctx, so this context has to go here, while the registry it was made
    // with still exists.
    graph::delete_context(empty, true);
}

}  // namespace
}  // namespace graph_editor_test
