// The value curve: its samples by interpolation, the change hash, removal keeping one point,
// and the widget driven by scripted input (add by press, drag, double click, Delete).
#include "../widget_scene.h"
#include "kui/value_curve/kui_value_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace kui_value_curve;

// The sample j before mapping back from -1..1.
f64 sample(const Value_Curve_State &s, usize j) { return (s.values[j][1] + 1) / 2; }

TEST(Value_Curve, SamplesByInterpolation) {
    Value_Curve_State s{};
    const std::vector<f64> diag_x = {0, 1}, diag_y = {0, 1};
    update_curve_values(&s, diag_x, diag_y, 1);
    for (usize j = 0; j < SAMPLE_COUNT; j++) {
        EXPECT_NEAR(s.values[j][0], 2.0 * j / 255 - 1, 1e-12);
        EXPECT_NEAR(s.values[j][1], 2.0 * j / 255 - 1, 1e-12);
    }
    EXPECT_EQ(s.values[0][1], -1);
    EXPECT_EQ(s.values[255][1], 1);

    // Points (0.25, 1) and (0.75, 0), stored out of order: flat outside them in every mode.
    const std::vector<f64> xs = {0.75, 0.25}, ys = {0, 1};
    struct Case {
        u8 mode;
        f64 at_128;  // v = 128/255, w = (v - 0.25) / 0.5
    };
    const f64 w = (128.0 / 255 - 0.25) / 0.5;
    const f64 c = (1 - std::cos(w * std::numbers::pi)) * 0.5;
    // Catmull-Rom with the end values repeated: y0 = y1 = 1, y2 = y3 = 0.
    const f64 cubic = 1 + w * (0 - 0.5) + w * w * (1 - 2.5) + w * w * w * (1.5 - 0.5);
    const Case cases[] = {{0, 1}, {1, 1 - w}, {2, 1 - c}, {3, cubic}, {9, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(int(k.mode));
        update_curve_values(&s, xs, ys, k.mode);
        for (usize j = 0; j <= 63; j++) ASSERT_EQ(sample(s, j), 1) << j;
        for (usize j = 192; j < 256; j++) ASSERT_EQ(sample(s, j), 0) << j;
        EXPECT_NEAR(sample(s, 128), k.at_128, 1e-12);
    }

    // One point: flat everywhere; two at one x: no division by zero.
    const std::vector<f64> one_x = {0.5}, one_y = {0.3};
    update_curve_values(&s, one_x, one_y, 1);
    for (usize j = 0; j < SAMPLE_COUNT; j++) ASSERT_NEAR(sample(s, j), 0.3, 1e-12);
    const std::vector<f64> same_x = {0.5, 0.5}, same_y = {0.2, 0.8};
    update_curve_values(&s, same_x, same_y, 1);
    for (usize j = 0; j < SAMPLE_COUNT; j++) ASSERT_TRUE(std::isfinite(s.values[j][1]));
}

TEST(Value_Curve, HashCoversInterpolationAndBothArrays) {
    const std::vector<f64> xs = {0, 0.5, 1}, ys = {0, 1, 0};
    const u64 h = hash_points(xs, ys, 1);
    EXPECT_EQ(h, hash_points(xs, ys, 1));
    EXPECT_NE(h, hash_points(xs, ys, 2));
    std::vector<f64> moved = ys;
    moved[1] = 0.999;
    EXPECT_NE(h, hash_points(xs, moved, 1));
    // FNV-1a 64 of the single byte 0 with empty arrays.
    EXPECT_EQ(hash_points({}, {}, 0), (0xcbf29ce484222325ull ^ 0) * 0x100000001b3ull);
}

TEST(Value_Curve, RemovalMovesTheLastPointInAndKeepsOne) {
    std::vector<f64> xs = {0.1, 0.2, 0.3}, ys = {1, 2, 3};
    EXPECT_TRUE(remove_point(&xs, &ys, 0));
    EXPECT_EQ(xs, (std::vector<f64>{0.3, 0.2}));
    EXPECT_EQ(ys, (std::vector<f64>{3, 2}));
    EXPECT_TRUE(remove_point(&xs, &ys, 1));
    EXPECT_FALSE(remove_point(&xs, &ys, 0));
    EXPECT_EQ(xs.size(), 1u);
    EXPECT_FALSE(remove_point(&xs, &ys, 5));
    std::vector<f64> fx = {0.1, 0.9, 0.4};
    flip_points_horizontally(&fx);
    EXPECT_NEAR(fx[0], 0.9, 1e-15);  // array order kept
    EXPECT_NEAR(fx[1], 0.1, 1e-15);
}

struct Curve_Scene : kui_test::Widget_Scene {
    std::vector<f64> xs, ys;
    Curve_Scene() {
        body = [this] {
            const kui::Unit w[] = {kui::Unit(400)};
            const kui::Unit h[] = {kui::Unit(50)};
            kui::layout_set_row(t.ctx, w, h, true);
            value_curve(t.ctx, "life", &xs, &ys, 1);
        };
    }
    kui::Rect graph() {
        frame();
        return t.ctx->last_rect;
    }
};

TEST(Value_Curve_Widget, EmptyArraysBecomeTheRampAndAPressAddsAPointThatDrags) {
    Curve_Scene s;
    kui::Rect g = s.graph();
    EXPECT_EQ(s.xs, (std::vector<f64>{0, 1}));
    EXPECT_EQ(s.ys, (std::vector<f64>{0, 1}));
    ASSERT_GT(g.w, 0);
    ASSERT_EQ(g.h, 200);  // four rows of 50

    // Press at a quarter across, three quarters up; then drag further.
    const int px = g.x + g.w / 4, py = g.y + g.h / 4;
    s.press_at(px, py);
    ASSERT_EQ(s.xs.size(), 3u);
    EXPECT_NEAR(s.xs[2], 0.25, 0.01);
    EXPECT_NEAR(s.ys[2], 0.75, 0.01);
    s.t.move(g.x + g.w / 2, g.y + g.h + 50);  // below the graph: clamped to 0
    s.frame();
    s.t.release();
    s.frame();
    EXPECT_NEAR(s.xs[2], 0.5, 0.01);
    EXPECT_EQ(s.ys[2], 0);
}

TEST(Value_Curve_Widget, DeleteNeedsNoModifierAndTheLastPointStays) {
    Curve_Scene s;
    s.xs = {0.5, 0.9};
    s.ys = {0.5, 0.1};
    kui::Rect g = s.graph();
    const int px = g.x + g.w / 2, py = g.y + g.h / 2;
    s.click_at(px, py);  // selects point 0
    s.t.key(kui::Key::Delete, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    s.frame();
    s.t.release_keys();
    s.frame();
    EXPECT_EQ(s.xs.size(), 2u);
    s.t.key(kui::Key::Delete);
    s.frame();
    s.t.release_keys();
    s.frame();
    ASSERT_EQ(s.xs.size(), 1u);
    EXPECT_EQ(s.xs[0], 0.9);  // the last point moved into the hole

    // A double click on the only point deletes nothing.
    const int qx = g.x + int(0.9 * g.w), qy = g.y + int(0.9 * g.h);
    s.click_at(qx, qy);
    s.click_at(qx, qy);
    EXPECT_EQ(s.xs.size(), 1u);
}

}  // namespace
