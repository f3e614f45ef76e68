// The timeline view's arithmetic as tables: wheel zoom, value divisions, key drags, the loop
// band's drag and swap, scrubbing, the alternate time display and the strip's time under the
// mouse.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <gtest/gtest.h>

namespace {

using namespace timeline_editor;

TEST(View_Math, WheelZoomKeepsThePivotAndNeverCollapses) {
    // +120 pixels: values by 1.3, time by 1.4.
    Timeline_State s;
    s.curve_scale = 1, s.curve_offset = 0.1, s.pixels_per_second = 140, s.scroll_x = 50;
    const f64 p = 0.4, px = 300;
    // What lies under the pivot before: the value fraction (p - offset) * scale, the time.
    const f64 value_before = (p - s.curve_offset) * s.curve_scale;
    const f64 time_before = (s.scroll_x + px) / s.pixels_per_second;
    zoom_values(&s, 120, p);
    zoom_time(&s, 120, px);
    EXPECT_DOUBLE_EQ(s.curve_scale, 1.3);
    EXPECT_DOUBLE_EQ(s.pixels_per_second, 140 * 1.4);
    EXPECT_NEAR((p - s.curve_offset) * s.curve_scale, value_before, 1e-12);
    EXPECT_NEAR((s.scroll_x + px) / s.pixels_per_second, time_before, 1e-12);

    // A huge wheel event zooms out by the smallest factor, and time keeps at least 1 px/s.
    Timeline_State t;
    zoom_values(&t, -100000, 0.5);
    EXPECT_DOUBLE_EQ(t.curve_scale, MIN_ZOOM_FACTOR);
    zoom_time(&t, -100000, 0);
    EXPECT_DOUBLE_EQ(t.pixels_per_second, 1.4);
    zoom_time(&t, -100000, 0);
    EXPECT_DOUBLE_EQ(t.pixels_per_second, 1);
    zoom_values(&t, 0, 0.5);  // no wheel: nothing
    EXPECT_DOUBLE_EQ(t.curve_scale, MIN_ZOOM_FACTOR);
}

TEST(View_Math, ValueDivisions) {
    const std::pair<f64, i64> cases[] = {{0.5, 6}, {1.24, 6}, {1.25, 12}, {2, 24}, {3, 24}, {100, 120}, {1e12, 120}};
    for (auto [z, n] : cases) EXPECT_EQ(value_divisions(z), n) << z;
}

TEST(View_Math, KeyDragsStopTogether) {
    curve::Key a, b;
    a.position = 0.5, a.value = 0.05;
    b.position = 2, b.value = 0.95;
    const curve::Key *both[] = {&a, &b};
    struct Case {
        f64 in, dt, dv;
    };
    const Case cases[] = {{-1, -0.5, -0.05}, {0.03, 0.03, 0.03}, {0.1, 0.1, 0.05}, {-0.01, -0.01, -0.01}};
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(move_keys_dt(both, c.in), c.dt) << c.in;
        EXPECT_NEAR(move_keys_dv(both, c.in), c.dv, 1e-15) << c.in;
    }
}

TEST(View_Math, ScalingAboutTheEarliestKey) {
    struct Case {
        f64 from_pivot, delta_x, ratio;
        bool scaled;
    };
    const Case cases[] = {
        {100, 10, 100.0 / 90, true},
        {30, 10, 60.0 / 50, true},  // within 60 px: d is 60
        {-20, 5, 60.0 / 55, true},
        {70, 70, 1, false},  // the previous distance was 0
    };
    for (const Case &c : cases) {
        curve::Key pivot, k;
        pivot.position = 1, k.position = 3;
        curve::Key *keys[] = {&pivot, &k};
        EXPECT_EQ(scale_keys(keys, c.from_pivot, c.delta_x, 1), c.scaled);
        EXPECT_DOUBLE_EQ(pivot.position, 1);
        EXPECT_DOUBLE_EQ(k.position, 1 + 2 * c.ratio) << c.from_pivot;
    }
}

TEST(View_Math, LoopBandHoverDragAndSwap) {
    struct Hover {
        f64 tm;
        Loop_Region_Drag part;
    };
    // Region 2..4 s, edges reach 0.1 s.
    const Hover hovers[] = {{2.05, Loop_Region_Drag::Start}, {3.95, Loop_Region_Drag::End}, {3, Loop_Region_Drag::Whole},
                            {5, Loop_Region_Drag::None},     {1.5, Loop_Region_Drag::None}};
    for (const Hover &h : hovers) EXPECT_EQ(loop_hover_part(h.tm, 2, 4, 0.1), h.part) << h.tm;
    EXPECT_EQ(loop_hover_part(2.5, 2, 3, 0.5), Loop_Region_Drag::End);  // equal distances: End

    // Dragging the start past the end continues as the end.
    f64 region[2] = {2, 4};
    Loop_Region_Drag mode = Loop_Region_Drag::Start;
    drag_loop_region(mode, 2, 3, region);
    settle_loop_region(region, &mode);
    EXPECT_EQ(region[0], 4);
    EXPECT_EQ(region[1], 5);
    EXPECT_EQ(mode, Loop_Region_Drag::End);
    // The end dragged below 0 becomes the start, clamped at 0.
    f64 r2[2] = {1, 3};
    Loop_Region_Drag m2 = Loop_Region_Drag::End;
    drag_loop_region(m2, 3, -5, r2);
    settle_loop_region(r2, &m2);
    EXPECT_EQ(r2[0], 0);
    EXPECT_EQ(r2[1], 1);
    EXPECT_EQ(m2, Loop_Region_Drag::Start);
    // The whole band never starts before 0 and keeps its length.
    f64 r3[2] = {1, 3};
    drag_loop_region(Loop_Region_Drag::Whole, 1, -4, r3);
    EXPECT_EQ(r3[0], 0);
    EXPECT_EQ(r3[1], 2);
}

TEST(View_Math, ScrubbingAndTimes) {
    const f64 f = 1.0 / 24;
    EXPECT_DOUBLE_EQ(scrub_time(1.03, true, false, f), 25 * f);
    EXPECT_DOUBLE_EQ(scrub_time(1.03, true, true, f), 1.03);  // Alt: continuous
    EXPECT_DOUBLE_EQ(scrub_time(-2, false, false, f), 0);
    const kui::Rect lane{100, 0, 800, 300};
    EXPECT_DOUBLE_EQ(scrub_auto_scroll(200, 950, lane, 8), 210);  // 50 px past the right edge
    EXPECT_DOUBLE_EQ(scrub_auto_scroll(20, 50, lane, 8), 10);
    EXPECT_DOUBLE_EQ(scrub_auto_scroll(0, 50, lane, 8), -8);
    EXPECT_DOUBLE_EQ(scrub_auto_scroll(0, 99.5, lane, 8), 0);     // under a pixel: no scroll

    const std::pair<f64, const char *> texts[] = {
        {99.999, "99.999"}, {100, "100.00"}, {9999.999, "10000.0"}, {10000, "10000"}, {0, "0.000"}};
    for (auto [s, t] : texts) EXPECT_EQ(alternate_seconds_text(s), t) << s;

    // Strip at x 330, scroll -8, 140 px/s: the mouse at 1.03 s.
    const f64 x = 330 - (-8) + 1.03 * 140;
    EXPECT_NEAR(strip_time_at_x(x, 330, -8, 140, true, f), 25 * f, 1e-12);
    EXPECT_NEAR(strip_time_at_x(x, 330, -8, 140, false, f), 1.03, 1e-12);
    EXPECT_EQ(strip_time_at_x(100, 330, -8, 140, true, f), 0);
    EXPECT_NEAR(strip_time_at_x(x, 330, -8, 140, true, 0), 1.03, 1e-12);  // frame length 0: no snapping
}

}  // namespace

namespace {

using namespace timeline_editor;

TEST(Clip_Range_Math, DragsStopsAndRounding) {
    const f64 spf = 1.0 / 24;
    f64 first = 48, count = 10, stride = 2;
    Clip_Range range{.first_frame = &first, .frame_count = &count, .stride = &stride};
    Clip_Range_Times t = clip_range_times(range, spf);
    EXPECT_DOUBLE_EQ(t.start, 2);
    EXPECT_DOUBLE_EQ(t.duration, 10 * 2 * spf);

    struct Start_Case {
        f64 drag;
        bool snap;
        f64 start;
    };
    const Start_Case starts[] = {{-5, true, 0}, {-5, false, 0}, {0.03, true, 2 + spf}, {0.03, false, 2.03}, {0.01, true, 2}};
    for (const Start_Case &c : starts) EXPECT_NEAR(drag_range_start(2, c.drag, c.snap, spf), c.start, 1e-12) << c.drag;

    const f64 four = 4 * spf;
    EXPECT_DOUBLE_EQ(drag_range_duration(1, -5, true, spf, four), four);
    EXPECT_DOUBLE_EQ(drag_range_duration(1, NAN, false, spf, four), four);
    EXPECT_NEAR(drag_range_duration(1, 0.26, true, spf, four), 30 * spf, 1e-12);

    // While dragging the numbers keep fractions; the release rounds them.
    t.start = 2.03;
    t.duration = 0.9;
    write_back_range(&range, t, spf, false);
    EXPECT_NEAR(first, 48.72, 1e-9);
    EXPECT_NEAR(count, 10.8, 1e-9);
    write_back_range(&range, t, spf, true);
    EXPECT_EQ(first, 49);
    EXPECT_EQ(count, 11);
    write_back_range(&range, t, 0, true);  // no frame length: unchanged
    EXPECT_EQ(first, 49);
    // Frame lengths and strides the numbers cannot come from (a project's timestep of -1 or no
    // number, a stride of no number or below 1) leave them as they are.
    for (f64 bad_spf : {-spf, f64(NAN), f64(INFINITY)}) {
        write_back_range(&range, t, bad_spf, true);
        EXPECT_EQ(first, 49) << bad_spf;
        EXPECT_EQ(count, 11) << bad_spf;
    }
    for (f64 bad_stride : {f64(NAN), 0.4, -1.0, f64(INFINITY)}) {
        Clip_Range_Times strided = t;
        strided.stride = bad_stride;
        write_back_range(&range, strided, spf, true);
        EXPECT_EQ(first, 49) << bad_stride;
        EXPECT_EQ(count, 11) << bad_stride;
    }
}

TEST(Clip_Range_Math, OnlyVisibleFrameTicks) {
    struct Case {
        f64 count, bar_x, bar_w, left, right;
        std::array<i64, 2> ticks;
    };
    const Case cases[] = {
        {10, 100, 100, 0, 1000, {0, 10}},           // all visible: one every 10 px
        {10, 100, 100, 135, 1000, {4, 10}},         // ticks at 140 onward
        {10, 100, 100, 0, 125, {0, 3}},             // 100, 110, 120
        {1e12, 0, 1e12, 500, 510, {500, 511}},      // a huge range draws 11 ticks, not 1e12
        {NAN, 0, 100, 0, 100, {0, 0}},
        {0.5, 0, 100, 0, 100, {0, 0}},
    };
    for (const Case &c : cases) EXPECT_EQ(visible_frame_ticks(c.count, c.bar_x, c.bar_w, c.left, c.right), c.ticks) << c.count;
}

}  // namespace
