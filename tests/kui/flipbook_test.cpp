// Flipbook frames over time (plain loops and the cross-faded seam of long loops) and the fit.
#include "kui/kui.h"

#include <gtest/gtest.h>

namespace {

TEST(Flipbook, FramesOverTime) {
    kui::Flipbook ten;
    ten.frames = 10, ten.fps = 10, ten.columns = 5, ten.rows = 2;
    kui::Flipbook fifty;
    fifty.frames = 50, fifty.fps = 1, fifty.columns = 10, fifty.rows = 5;
    kui::Flipbook overclaimed = ten;
    overclaimed.frames = 30;  // the grid holds 10
    struct Case {
        const kui::Flipbook *fb;
        double t;
        kui::i64 first, second;  // second -1: drawn alone
        double fade;
    } cases[] = {
        {&ten, 0.35, 3, -1, 1},      {&ten, 1.0, 0, -1, 1},       {&ten, 0.99, 9, -1, 1},
        {&overclaimed, 1.25, 2, -1, 1},
        {&fifty, 0, 16, -1, 1},      {&fifty, 17, 33, -1, 1},     // u = 17: w = 33, no fade
        {&fifty, 30, 46, 12, 0.75},  {&fifty, 33, 49, 15, 15.0 / 16},
        {&fifty, 34, 16, -1, 1},     // the loop restarts at frame 16
        {&fifty, 18, 34, 0, 0},      // the fade starts from nothing
    };
    for (const Case &c : cases) {
        const kui::Flipbook_Moment m = kui::flipbook_moment(*c.fb, c.t);
        EXPECT_EQ(m.frames[0], c.first) << c.t;
        EXPECT_EQ(m.count, c.second < 0 ? 1 : 2) << c.t;
        if (c.second >= 0) {
            EXPECT_EQ(m.frames[1], c.second) << c.t;
            EXPECT_DOUBLE_EQ(m.fade, c.fade) << c.t;
        }
    }
}

TEST(Flipbook, FitKeepsTheFrameAspectCentred) {
    kui::Flipbook wide;
    wide.width = 800, wide.height = 200, wide.columns = 2, wide.rows = 1;  // cells 400 x 200
    const kui::Rect in_square = kui::flipbook_fit({10, 20, 100, 100}, &wide);
    EXPECT_EQ((std::array{in_square.x, in_square.y, in_square.w, in_square.h}), (std::array{10, 45, 100, 50}));
    const kui::Rect in_wide = kui::flipbook_fit({0, 0, 300, 50}, &wide);
    EXPECT_EQ((std::array{in_wide.x, in_wide.y, in_wide.w, in_wide.h}), (std::array{100, 0, 100, 50}));
    const kui::Rect none = kui::flipbook_fit({0, 0, 80, 40}, nullptr);
    EXPECT_EQ((std::array{none.x, none.w, none.h}), (std::array{20, 40, 40}));
}

}  // namespace
