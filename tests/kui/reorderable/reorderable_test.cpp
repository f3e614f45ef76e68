#include "kui/reorderable/kui_reorderable.h"

#include "../frame_harness.h"

#include <gtest/gtest.h>

namespace kr = kui_reorderable;

namespace {

// Five rows of 20 pixels from y = 0 (spacing 0); a press on one row, a move, a release.
struct Drag {
    kui_test::Harness h;
    std::vector<int> rows{0, 1, 2, 3, 4};
    kr::Move last{};
    void list() {
        h.frame([&] {
            h.ctx->window_stack.push_back(nullptr);  // the hovered window is the top one
            kr::begin(h.ctx, "#list", {0, 0, 100, 100});
            for (int i = 0; i < 5; i++) (void)kr::item(h.ctx, {0, i * 20, 100, 20});
            h.ctx->last_rect = {0, 80, 100, 20};
            last = kr::move_element(h.ctx, &rows);
            h.ctx->window_stack.pop_back();
        });
    }
    kr::Move drag(int from_y, int to_y) {
        h.ctx->style.sizes[kui::u32(kui::Size_Id::Spacing_Y)] = 0;
        h.move(50, from_y);
        list();
        h.button(kui::Mouse_Button::Left, true);
        list();
        h.move(50, to_y);
        list();
        h.button(kui::Mouse_Button::Left, false);
        list();
        return last;
    }
};

}  // namespace

TEST(Reorderable, DragsMoveRowsOnlyWhenTheOrderChanges) {
    struct Case {
        int from_y, to_y;
        bool moved;
        kui::i64 from, to;
        std::vector<int> after;
    } cases[] = {
        {50, 85, true, 2, 4, {0, 1, 3, 2, 4}},     // row 2 to just above row 4
        {50, 45, false, 0, 0, {0, 1, 2, 3, 4}},    // the gap above itself
        {50, 55, false, 0, 0, {0, 1, 2, 3, 4}},    // the gap below itself (above row 3)
        {90, 500, false, 0, 0, {0, 1, 2, 3, 4}},   // the last row below the list
        {10, 500, true, 0, 5, {1, 2, 3, 4, 0}},    // the first row below the list
        {50, 5, true, 2, 0, {2, 0, 1, 3, 4}},
    };
    for (const Case &c : cases) {
        Drag d;
        const kr::Move m = d.drag(c.from_y, c.to_y);
        EXPECT_EQ(m.moved, c.moved) << c.from_y << "->" << c.to_y;
        if (c.moved) {
            EXPECT_EQ(m.from, c.from);
            EXPECT_EQ(m.to, c.to);
        }
        EXPECT_EQ(d.rows, c.after) << c.from_y << "->" << c.to_y;
    }
}

TEST(Reorderable, OnlyALeftPressAloneStartsADrag) {
    Drag d;
    d.h.move(50, 50);
    d.list();
    d.h.button(kui::Mouse_Button::Right, true);
    d.list();
    EXPECT_EQ(kr::get_context(d.h.ctx)->dragged, -1);
}
