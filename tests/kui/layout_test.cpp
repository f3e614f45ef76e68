// Layout rows, remainders, pushed rects, nesting, splits, the adaptive grid and visibility.
#include "toolkit_harness.h"

#include <vector>

namespace {

using kui::Rect;
using kui::Size_Id;
using kui::Unit;
using kui_test::Toolkit;

// Pushes a layout with no scroll, so the rects a test expects are plain body coordinates. The
// caller owes the matching pop_layout.
void push_body(kui::Context *ctx, Rect body) {
    const kui::i32 none[2] = {0, 0};
    kui::push_layout(ctx, body, none);
}

// Taking a rect advances the layout, so the order of the result is the order of the cells, and a
// second call goes on where the first stopped.
std::vector<Rect> take(kui::Context *ctx, int n) {
    std::vector<Rect> out;
    for (int i = 0; i < n; ++i) out.push_back(kui::layout_take_rect(ctx));
    return out;
}

// Rows of the whole width and the style's height (the whole height when the style gives 0),
// moved by the scroll offset; a popped layout leaves the style as it found it.
TEST(Layout, FreshLayoutGivesFullWidthRowsOfTheStyleHeight) {
    // With a height of 22 and a gap of 8 the rows start 30 apart: 20, 50, 80. Scroll is
    // subtracted, so 4 and 30 move the first row from (10, 20) to (6, -10). With a height of 0 a
    // row is 400 high and the next starts at 20 + 400 + 8 = 428, below the body: rows are not cut
    // off at its lower edge.
    struct Case {
        int style_height, scroll_x, scroll_y;
        std::vector<Rect> rows;
    } cases[] = {
        {22, 0, 0, {{10, 20, 300, 22}, {10, 50, 300, 22}, {10, 80, 300, 22}}},
        {22, 4, 30, {{6, -10, 300, 22}, {6, 20, 300, 22}, {6, 50, 300, 22}}},
        {0, 0, 0, {{10, 20, 300, 400}, {10, 428, 300, 400}, {10, 836, 300, 400}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.style_height << " " << c.scroll_x << " " << c.scroll_y);
        Toolkit t;
        // The y values in the table are worked out with this gap, so another default ends the test
        // here instead of failing row by row.
        ASSERT_EQ(t.ctx->style.size(Size_Id::Spacing_Y), 8);
        t.ctx->style.sizes[kui::u32(Size_Id::Height)] = c.style_height;
        const kui::i32 scroll[2] = {c.scroll_x, c.scroll_y};
        kui::push_layout(t.ctx, {10, 20, 300, 400}, scroll);
        EXPECT_EQ(take(t.ctx, 3), c.rows);
        EXPECT_EQ(t.ctx->last_rect, c.rows.back());
        kui::pop_layout(t.ctx);
        EXPECT_TRUE(t.ctx->layout_stack.empty());
    }
}

TEST(Layout, RowWidthsAndRemainders) {
    struct Case {
        const char *name;
        std::vector<Unit> widths;
        double scale;
        std::vector<int> expected;
    };
    // Gaps of 8 come off before the remainder is shared: 400 - 100 - 50 - 2 * 8 = 234. When two
    // slots are 0, the earlier one gets no width and the last gets 400 - 100 - 16 = 284. The gap
    // stays 8 at the other scales too: 400 - 100 - 8 = 292 at scale 2 and 400 - 150 - 8 = 242 at
    // 1.5. A width named by a Size_Id whose style value is 0 behaves like Unit(0).
    const Case cases[] = {
        {"pixels around a remainder", {Unit(100), Unit(0), Unit(50)}, 1.0, {100, 234, 50}},
        {"two zeros: the last takes the rest", {Unit(0), Unit(100), Unit(0)}, 1.0, {0, 100, 284}},
        {"negative pixels are not scaled", {Unit(-100), Unit(0)}, 2.0, {100, 292}},
        {"positive pixels are scaled", {Unit(100), Unit(0)}, 1.5, {150, 242}},
        {"a zero-sized slot is a remainder", {Unit(Size_Id::Param_Width2), Unit(Size_Id::Label_Width)}, 1.0, {302, 90}},
    };
    for (const Case &c : cases) {
        Toolkit t;
        t.ctx->style.scale = c.scale;
        push_body(t.ctx, {0, 0, 400, 400});
        kui::layout_set_row(t.ctx, c.widths, {}, true);
        std::vector<int> got;
        // Exactly one row is taken; one rect more would wrap and start the widths again.
        for (Rect r : take(t.ctx, int(c.expected.size()))) got.push_back(r.w);
        EXPECT_EQ(got, c.expected) << c.name;
        kui::pop_layout(t.ctx);
    }
}

TEST(Layout, FullRowWrapsAndHeightsAlternate) {
    Toolkit t;
    // 208 is 100 + 8 + 100, so two columns fill the row exactly.
    push_body(t.ctx, {0, 0, 208, 400});
    const Unit w[] = {Unit(100), Unit(100)};
    const Unit h[] = {Unit(10), Unit(30)};
    kui::layout_set_row(t.ctx, w, h, true);
    // The height list is used row by row and starts again at its end: the second row is at 10 + 8
    // = 18 and 30 high, the third at 18 + 30 + 8 = 56 and 10 high again.
    EXPECT_EQ(take(t.ctx, 5), (std::vector<Rect>{{0, 0, 100, 10}, {108, 0, 100, 10}, {0, 18, 100, 30},
                                                 {108, 18, 100, 30}, {0, 56, 100, 10}}));
    kui::pop_layout(t.ctx);
}

TEST(Layout, PushedRectComesFirstWithoutAdvancingTheRow) {
    Toolkit t;
    push_body(t.ctx, {0, 0, 208, 400});
    const Unit w[] = {Unit(100), Unit(100)};
    kui::layout_set_row(t.ctx, w, {}, true);
    EXPECT_EQ(kui::layout_take_rect(t.ctx), (Rect{0, 0, 100, 22}));
    // The pushed rect lies outside the body and comes back unchanged, neither clipped nor moved.
    kui::layout_push_rect(t.ctx, {500, 600, 7, 8});
    EXPECT_EQ(kui::layout_take_rect(t.ctx), (Rect{500, 600, 7, 8}));
    EXPECT_EQ(kui::layout_take_rect(t.ctx), (Rect{108, 0, 100, 22}));
    // Seventeen pushes keep sixteen, taken last first.
    for (int i = 0; i < 17; ++i) kui::layout_push_rect(t.ctx, {i, 0, 1, 1});
    // The push that finds the store full is the one dropped, here x 16, so the newest rect kept is
    // x 15.
    EXPECT_EQ(kui::layout_take_rect(t.ctx).x, 15);
    kui::pop_layout(t.ctx);
}

TEST(Layout, PoppedChildThatReachesLowerMovesTheParentsNextRow) {
    Toolkit t;
    push_body(t.ctx, {0, 0, 400, 400});
    kui::push_layout_inset(t.ctx, Unit(0), Unit(0));
    take(t.ctx, 3);  // rows at 0, 30, 60: the child reaches 82
    kui::pop_layout(t.ctx);
    // The parent's own row was only 22 high and would put the next one at 30. The child's lower
    // edge counts instead: 82 + 8 = 90.
    EXPECT_EQ(kui::layout_take_rect(t.ctx).y, 90);
    // The row just taken extends the parent in turn: 90 + 22 = 112.
    EXPECT_EQ(t.ctx->layout_stack.back().max[1], 112);
    kui::pop_layout(t.ctx);
}

TEST(Layout, SplitsAndTheAdaptiveGrid) {
    Toolkit t;
    push_body(t.ctx, {0, 0, 100, 100});
    const Unit tall[] = {Unit(100)};
    kui::layout_set_row(t.ctx, {}, tall, true);
    kui::layout_split_columns(t.ctx, 3);
    // Split cells are 1 pixel apart, not the style's 8: (100 - 2) / 3 gives 32, and the last
    // column also takes the 2 pixels left over.
    EXPECT_EQ(take(t.ctx, 3), (std::vector<Rect>{{0, 0, 32, 100}, {33, 0, 32, 100}, {66, 0, 34, 100}}));
    // A split leaves a clip rect pushed, which has to be popped before the layout goes on to its
    // next row.
    kui::pop_clip_rect(t.ctx);
    kui::layout_split_rows(t.ctx, 3);
    // The split uses the next row, at 100 + 8 = 108. Rows stay 32 high to the last, which ends at
    // 206 while the cell runs to 208.
    EXPECT_EQ(take(t.ctx, 3), (std::vector<Rect>{{0, 108, 100, 32}, {0, 141, 100, 32}, {0, 174, 100, 32}}));
    kui::pop_clip_rect(t.ctx);
    kui::pop_layout(t.ctx);

    push_body(t.ctx, {0, 0, 400, 400});
    // The column count is 400 / 180 = 2 without regard to gaps, as the 400 columns below show. The
    // gap is taken off afterwards: (400 - 8) / 2 = 196.
    EXPECT_EQ(kui::layout_adaptive_grid(t.ctx, Unit(180), Unit(50)), 2);
    EXPECT_EQ(take(t.ctx, 2), (std::vector<Rect>{{0, 0, 196, 50}, {204, 0, 196, 50}}));
    EXPECT_EQ(kui::layout_adaptive_grid(t.ctx, Unit(0), Unit(10)), 400);  // 0 px counts as 1
    kui::pop_layout(t.ctx);
}

TEST(Layout, CutSideNarrowsTheBody) {
    Toolkit t;
    push_body(t.ctx, {0, 0, 400, 100});
    kui::layout_cut_side(t.ctx, false, Unit(50), Unit(10));
    // The cut strip is the next rect handed out and has the body's full height.
    EXPECT_EQ(kui::layout_take_rect(t.ctx), (Rect{0, 0, 50, 100}));
    kui::layout_cut_side(t.ctx, true, Unit(40), Unit(0));
    EXPECT_EQ(kui::layout_take_rect(t.ctx), (Rect{360, 0, 40, 100}));
    const Unit w[] = {Unit(0)};
    kui::layout_set_row(t.ctx, w, {}, true);
    // The cuts add up: 400 - 50 - 10 for the left strip and its gap, then - 40 for the right
    // strip, leaves 300.
    EXPECT_EQ(kui::layout_take_rect(t.ctx).w, 300);
    kui::pop_layout(t.ctx);
}

TEST(Layout, NextRectVisibleWithinTheMargin) {
    Toolkit t;
    push_body(t.ctx, {0, 0, 400, 1000});
    kui::push_clip_rect(t.ctx, {0, 0, 400, 25}, false, kui::Widget_Flags::Square);
    EXPECT_TRUE(kui::is_next_rect_visible(t.ctx, Unit(0), Unit(0)));  // row at 0
    EXPECT_EQ(kui::layout_take_rect(t.ctx).y, 0);                      // pushed back
    // Row 30 starts below the clip's edge at 25. A false answer uses the row up, so the next
    // question is about row 60, which a margin of 40 admits because 25 + 40 = 65.
    EXPECT_FALSE(kui::is_next_rect_visible(t.ctx, Unit(0), Unit(0)));  // row at 30
    EXPECT_TRUE(kui::is_next_rect_visible(t.ctx, Unit(0), Unit(40)));  // row at 60, within 40
    kui::pop_clip_rect(t.ctx);
    kui::pop_layout(t.ctx);
}

}  // namespace
