// The time ruler's plan: label steps, which units get ticks and how long, where unit 0 sits,
// fractional labels, and a bounded plan at any zoom.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace timeline_editor;

TEST(Ruler, LabelStepHalvesTenUntilItFits) {
    const std::pair<f64, i64> cases[] = {{41, 1}, {40, 5}, {10, 5}, {9.99, 10}, {5, 10}, {4.99, 20},
                                         {2.5, 20}, {2.49, 40}, {1.25, 40}, {0.5, 160}};
    for (auto [e, step] : cases) EXPECT_EQ(ruler_label_step(e), step) << e;
}

TEST(Ruler, TicksAndLabelsByUnitWidth) {
    struct Case {
        f64 e;
        i64 label_every;  // labels on multiples of this
        i64 tick_every;   // ticks on multiples of this
        i64 long_every;   // long ticks on multiples of this (others short)
    };
    const Case cases[] = {
        {41, 1, 1, 1},
        {40, 5, 1, 5},
        {8, 10, 1, 5},
        {4, 20, 5, 20},
        {0.5, 160, 160, 160},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.e);
        const kui::Rect cell{0, 0, 2000, 20};
        Ruler_Plan plan = plan_ruler(0, c.e, cell, 1);
        std::map<i64, i32> ticks;
        for (const Ruler_Tick &t : plan.ticks)
            if (t.unit >= 0) ticks[t.unit] = t.height;
        std::vector<std::string> labels;
        for (const Ruler_Label &l : plan.labels)
            if (!l.fraction) labels.push_back(l.text);
        const i64 units = i64(2000 / c.e);
        for (i64 d = 0; d < units; d++) {
            SCOPED_TRACE(d);
            if (d % c.tick_every == 0) {
                ASSERT_EQ(ticks.count(d), 1u);
                EXPECT_EQ(ticks[d], d % c.long_every == 0 ? 7 : 2);
                EXPECT_DOUBLE_EQ(std::find_if(plan.ticks.begin(), plan.ticks.end(), [&](auto &t) { return t.unit == d; })->x, d * c.e);
            } else {
                EXPECT_EQ(ticks.count(d), 0u);
            }
            bool labelled = std::find(labels.begin(), labels.end(), std::to_string(d)) != labels.end();
            EXPECT_EQ(labelled, d % c.label_every == 0);
        }
    }
}

TEST(Ruler, UnitZeroSitsAtThePaddingAndNothingLiesLeftOfIt) {
    const kui::Rect cell{100, 0, 500, 20};
    Ruler_Plan plan = plan_ruler(-8, 140, cell, 1);
    ASSERT_FALSE(plan.ticks.empty());
    EXPECT_EQ(plan.ticks[0].unit, 0);
    EXPECT_DOUBLE_EQ(plan.ticks[0].x, 108);
    EXPECT_DOUBLE_EQ(plan.first_x, 108);
    for (const Ruler_Tick &t : plan.ticks) EXPECT_GE(t.x, 108);
    // Far left of 0: unit 0 moves right with the scroll.
    plan = plan_ruler(-300, 140, cell, 1);
    EXPECT_EQ(plan.ticks[0].unit, 0);
    EXPECT_DOUBLE_EQ(plan.ticks[0].x, 400);
    // Scrolled right: the first tick is the unit at or left of the edge.
    plan = plan_ruler(290, 140, cell, 1);
    EXPECT_EQ(plan.ticks[0].unit, 2);
    EXPECT_DOUBLE_EQ(plan.ticks[0].x, 100 - 10);
    // Scale 2 doubles the unit and the tick sizes.
    plan = plan_ruler(0, 50, cell, 2);
    EXPECT_EQ(plan.line_width, 2);
    auto one = std::find_if(plan.ticks.begin(), plan.ticks.end(), [](auto &t) { return t.unit == 1; });
    ASSERT_NE(one, plan.ticks.end());
    EXPECT_DOUBLE_EQ(one->x, 200);
    EXPECT_EQ(one->height, 14);
}

TEST(Ruler, FractionalLabelsOnceAnIntervalIsWiderThanEightyPixels) {
    struct Case {
        f64 e;
        std::vector<std::string> unit_three;  // fractional labels between 3 and 4
    };
    const Case cases[] = {
        {80, {}},
        {81, {"3.50"}},
        {100, {"3.50"}},
        {170, {"3.25", "3.50", "3.75"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.e);
        Ruler_Plan plan = plan_ruler(0, c.e, {0, 0, 4000, 20}, 1);
        std::vector<std::string> got;
        for (const Ruler_Label &l : plan.labels)
            if (l.fraction && l.text.starts_with("3.")) got.push_back(l.text);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.unit_three);
    }
    Ruler_Plan plan = plan_ruler(0, 100, {0, 0, 1000, 20}, 1);
    auto half = std::find_if(plan.labels.begin(), plan.labels.end(), [](auto &l) { return l.text == "3.50"; });
    ASSERT_NE(half, plan.labels.end());
    EXPECT_DOUBLE_EQ(half->x, 350);
}

TEST(Ruler, PlansStayBoundedAtAnyZoom) {
    const kui::Rect cell{0, 0, 2000, 20};
    struct Case {
        f64 e;
        usize max_marks;
    };
    // Far out: only label-step multiples; far in: one unit on screen, subdivided to 1/128 but
    // only where it is visible.
    const Case cases[] = {{1e-9, 1000}, {1e-300, 1000}, {1e9, 1000}, {0, 0}, {-3, 0}, {NAN, 0}};
    for (const Case &c : cases) {
        Ruler_Plan plan = plan_ruler(0, c.e, cell, 1);
        EXPECT_LE(plan.ticks.size() + plan.labels.size(), c.max_marks) << c.e;
    }
    EXPECT_EQ(plan_ruler(0, 0, cell, 1).line_width, 0);
}

}  // namespace
