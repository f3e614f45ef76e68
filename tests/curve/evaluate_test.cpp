// Curve evaluation: each tangent mode and loop mode against values worked out by hand, and
// degenerate curves.
#include "curve_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace curve;
using namespace curve_test;

namespace {

constexpr auto B = Tangent_Mode::Bezier;
constexpr auto S = Tangent_Mode::Smooth;
constexpr auto L = Tangent_Mode::Linear;
constexpr auto C = Tangent_Mode::Constant;
constexpr auto None = Key_Loop_Mode::None;
constexpr auto Loop = Key_Loop_Mode::Loop;
constexpr auto Ping = Key_Loop_Mode::Ping_Pong;

Key_Array bezier(f64 t0, f64 y0, Tangent out, f64 t3, f64 y3, Tangent in) {
    return make_keys({{t0, y0, B, {}, out}, {t3, y3, B, in, {}}});
}

struct Case {
    const char *name;
    Key_Array (*keys)();
    Key_Loop_Mode loop;
    f64 t;
    f64 expected;
    f64 tolerance = 0;
};

// Fixtures. The Bezier ones are chosen so that the curve parameter s of the position sought is
// known: x(s) and y(s) below are the two cubic polynomials worked out at that s.
Key_Array linear_0_2() { return make_keys({{0, 0, L}, {2, 1, L}}); }
Key_Array linear_1_3() { return make_keys({{1, 0, L}, {3, 1, L}}); }
Key_Array linear_0_1() { return make_keys({{0, 0, L}, {1, 1, L}}); }
Key_Array constant_0_1() { return make_keys({{0, 0, C}, {1, 1, C}}); }
Key_Array unknown_mode() { return make_keys({{0, 0.25, Tangent_Mode(7)}, {1, 1, L}}); }
Key_Array smooth_0134() { return make_keys({{0, 0, S}, {1, 1, S}, {2, 3, S}, {3, 4, S}}); }
Key_Array same_position() { return make_keys({{1, 0.2, L}, {1, 0.8, L}}); }
Key_Array unsorted() { return make_keys({{0, 0, L}, {5, 1, L}, {2, 0.4, L}}); }
// Handles on the chord: x(s) = s, y(s) = s; the position polynomial is linear.
Key_Array bezier_chord() { return bezier(0, 0, {B, 1.0 / 3, 1.0 / 3}, 1, 1, {B, -1.0 / 3, -1.0 / 3}); }
// Flat handles of 0.5: x = 1.5s - 1.5s^2 + s^3, y = 3s^2 - 2s^3; s = 0.25 gives (0.296875,
// 0.15625); one real root.
Key_Array bezier_half() { return bezier(0, 0, {B, 0.5, 0}, 1, 1, {B, -0.5, 0}); }
// Flat handles of 0.1: s = 0.25 gives x = 0.184375, y = 0.15625; three real roots.
Key_Array bezier_short() { return bezier(0, 0, {B, 0.1, 0}, 1, 1, {B, -0.1, 0}); }
// Full-length flat handles: x = 4(s - 0.5)^3 + 0.5, a double root at the middle. Near it the
// roots are taken as double: at 0.504, s = 0.5 + 2 cbrt(0.0005) instead of the exact 0.6.
Key_Array bezier_full() { return bezier(0, 0, {B, 1, 0}, 1, 1, {B, -1, 0}); }
// Handles 0.5 and 1/6 make the cubic term vanish: x = 1.5s - 0.5s^2; s = 0.5 gives (0.625, 0.5).
Key_Array bezier_quadratic() { return bezier(0, 0, {B, 0.5, 0}, 1, 1, {B, -1.0 / 6, 0}); }
// The right handle (2, 1) reaches past the next key and is halved to (1, 0.5); s = 0.5 gives
// x = 0.6875 and y = 0.6875.
Key_Array bezier_long() { return bezier(0, 0, {B, 2, 1}, 1, 1, {B, -0.5, 0}); }
Key_Array bezier_level() { return bezier(0, 0.4, {B, 0.3, 0}, 1, 0.4, {B, -0.3, 0}); }
// Values 0.0005 apart over 10: the near-linear shortcut.
Key_Array bezier_nearly_level() { return bezier(0, 0.5, {B, 3, 0}, 10, 0.5005, {B, -3, 0}); }
Key_Array bezier_tiny() { return bezier(0, 0, {B, 0.0002, 0}, 0.0005, 1, {B, -0.0002, 0}); }
// Just after a key with a zero-length handle the roots come out as a near-double root whose
// candidates all miss [0, 1]; the segment then holds the nearer key's value.
Key_Array bezier_rootless() { return bezier(0, 5, {B, 0, 0.3}, 1, 6, {B, -0.92592708316319672, 0}); }

}  // namespace

TEST(Curve_Evaluate, worked_values) {
    const f64 s_approx = 0.5 + 2 * std::cbrt(0.0005);
    const Case cases[] = {
        // Linear and Constant.
        {"linear inside", linear_0_2, None, 0.5, 0.25},
        {"linear on the end key", linear_0_2, None, 2, 1},
        {"constant holds the start value", constant_0_1, None, 0.999, 0},
        {"constant at the end key", constant_0_1, None, 1, 1},
        {"unknown mode holds the start value", unknown_mode, None, 0.5, 0.25},
        {"within tolerance before a key", linear_0_1, None, 0.95, 1, 0.1},
        {"outside tolerance", linear_0_1, None, 0.85, 0.85, 0.1},
        // Smooth: a0 u^3 + (p0 - p1 - a0) u^2 + (p2 - p0) u + p1 over neighbouring values.
        {"smooth first segment (p0 = p1)", smooth_0134, None, 0.5, 0.25},
        {"smooth middle segment", smooth_0134, None, 1.25, 1.59375},
        {"smooth last segment (p3 = p2)", smooth_0134, None, 2.5, 3.75},
        {"smooth on a key", smooth_0134, None, 2, 3},
        // Bezier.
        {"bezier chord, linear root", bezier_chord, None, 0.3, 0.3},
        {"bezier one real root", bezier_half, None, 0.296875, 0.15625},
        {"bezier three real roots", bezier_short, None, 0.184375, 0.15625},
        {"bezier double root, centre", bezier_full, None, 0.5, 0.5},
        {"bezier double root, near", bezier_full, None, 0.504, 3 * s_approx * s_approx - 2 * s_approx * s_approx * s_approx},
        {"bezier quadratic root", bezier_quadratic, None, 0.625, 0.5},
        {"bezier long handle limited", bezier_long, None, 0.6875, 0.6875},
        {"bezier level segment", bezier_level, None, 0.37, 0.4},
        {"bezier near-linear shortcut", bezier_nearly_level, None, 2.5, 0.500125},
        {"bezier within 0.001 of the start", bezier_half, None, 0.0005, 0},
        {"bezier within 0.001 of the end", bezier_half, None, 0.9995, 1},
        {"bezier segment shorter than 0.001", bezier_tiny, None, 0.0003, 0},
        {"bezier without a root in range", bezier_rootless, None, 0.0015, 5},
        // Loop modes on keys (1, 0) and (3, 1).
        {"none before the first key", linear_1_3, None, 0, 0},
        {"loop before the first key", linear_1_3, Loop, 0, 0},
        {"ping-pong before the first key", linear_1_3, Ping, -4, 0},
        {"none beyond the last key", linear_1_3, None, 7.5, 1},
        {"none inside", linear_1_3, None, 2, 0.5},
        {"loop one period on", linear_1_3, Loop, 6, 0.5},
        {"loop wraps at the last key", linear_1_3, Loop, 3, 0},
        {"loop far on", linear_1_3, Loop, 7.5, 0.25},
        {"ping-pong forward leg", linear_1_3, Ping, 6, 0.5},
        {"ping-pong backward leg", linear_1_3, Ping, 7.5, 0.75},
        {"ping-pong turns at the last key", linear_1_3, Ping, 3, 1},
        {"ping-pong back at the start", linear_1_3, Ping, 5, 0},
        {"loop, keys 0 and 2, t 5", linear_0_2, Loop, 5, 0.5},
        {"ping-pong, keys 0 and 2, t 3", linear_0_2, Ping, 3, 0.5},
        {"ping-pong, keys 0 and 2, t 5", linear_0_2, Ping, 5, 0.5},
        // Zero-length curves: no remainder is taken, the last key's value holds.
        {"zero span, loop", same_position, Loop, 5, 0.8},
        {"zero span, ping-pong", same_position, Ping, 5, 0.8},
        {"zero span, none", same_position, None, 5, 0.8},
        {"zero span, on the keys", same_position, None, 1, 0.8},
        {"zero span, before", same_position, Loop, 0, 0.2},
        // Keys out of order (read from a file): the first key beyond t closes the segment.
        {"unsorted, first segment", unsorted, None, 1, 0.2},
        {"unsorted, beyond the last key", unsorted, None, 3, 0.4},
    };
    for (const Case &c : cases) {
        Key_Array keys = c.keys();
        EXPECT_NEAR(evaluate(keys, c.t, c.loop, c.tolerance), c.expected, 1e-9) << c.name;
    }
}

TEST(Curve_Evaluate, loop_modes_repeat_the_curve) {
    // Over many periods the folded curve equals the curve one period back.
    Key_Array keys = make_keys({{1, 0.2, B, {}, {B, 0.5, 0.3}, Tangent_Handle_Type::Free},
                                {2.5, 0.9, S, {B, -0.3, 0.1}, {}, Tangent_Handle_Type::Free},
                                {3, 0.1, L},
                                {4, 0.6, B}});
    for (f64 t = 1; t < 4; t += 0.0625) {
        const f64 base = evaluate(keys, t, None, 0);
        for (int k = 1; k <= 40; k += 13) {
            EXPECT_NEAR(evaluate(keys, t + 3 * k, Loop, 0), base, 1e-9) << t << " + " << 3 * k;
            EXPECT_NEAR(evaluate(keys, t + 6 * k, Ping, 0), base, 1e-9) << t << " + " << 6 * k;
            EXPECT_NEAR(evaluate(keys, 8 - t + 6 * (k - 1), Ping, 0), base, 1e-9) << "mirror of " << t;
        }
    }
}

TEST(Curve_Evaluate, bezier_stays_within_its_control_values) {
    // Random segments, handles up to twice the segment's length (so they get limited), values
    // far from 0 so that a segment that gave up and returned 0 would show.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<f64> unit(0, 1);
    for (int i = 0; i < 4000; i++) {
        const f64 t0 = unit(rng) * 10 - 5;
        const f64 width = i % 10 == 0 ? 0.001 + unit(rng) * 0.01 : 0.01 + unit(rng) * 5;
        const f64 y0 = 5 + unit(rng), y3 = 5 + unit(rng);
        const Tangent out{B, i % 7 == 0 ? 0.0 : unit(rng) * 2 * width, (unit(rng) - 0.5) * 4};
        const Tangent in{B, -unit(rng) * 2 * width, (unit(rng) - 0.5) * 4};
        Key_Array keys = bezier(t0, y0, out, t0 + width, y3, in);
        const f64 lo = std::min({y0, y3, y0 + out.delta_value, y3 + in.delta_value});
        const f64 hi = std::max({y0, y3, y0 + out.delta_value, y3 + in.delta_value});
        for (f64 u : {0.0, 0.001, 0.0015, 0.003, 0.1, 0.25, 0.5, 0.6, 0.75, 0.9, 0.997, 0.999, 1.0}) {
            const f64 v = interpolate_segment(keys, 0, u);
            ASSERT_TRUE(std::isfinite(v)) << i << " u " << u;
            ASSERT_GE(v, lo - 1e-4) << i << " u " << u;
            ASSERT_LE(v, hi + 1e-4) << i << " u " << u;
        }
    }
}

TEST(Curve_Evaluate, degenerate_input_gives_defined_results) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const f64 inf = std::numeric_limits<f64>::infinity();

    Key_Array empty;
    EXPECT_EQ(evaluate(empty, 1, None, 0), 0.0);
    EXPECT_EQ(evaluate(empty, 1, Ping, 0), 0.0);

    // A segment running backwards (keys out of order) and one of zero length hold the start.
    Key_Array backwards = make_keys({{1, 0.3}, {0, 1}});
    EXPECT_EQ(interpolate_segment(backwards, 0, 0.5), 0.3);
    Key_Array zero = make_keys({{1, 0.3}, {1, 1}});
    EXPECT_EQ(interpolate_segment(zero, 0, 0.5), 0.3);

    // Non-finite positions sought: the last key's value.
    Key_Array keys = make_keys({{0, 0.1}, {1, 0.6, B}, {2, 0.9}});
    for (Key_Loop_Mode loop : {None, Loop, Ping}) {
        EXPECT_EQ(evaluate(keys, nan, loop, 0), 0.9);
        EXPECT_EQ(evaluate(keys, inf, loop, 0), 0.9);
        EXPECT_EQ(evaluate(keys, -inf, loop, 0), 0.1);
        EXPECT_TRUE(std::isfinite(evaluate(keys, 1e300, loop, 0)));
    }

    // NaN positions inside the keys (a corrupt file): every result is one of the key values or
    // lies between them, never a crash.
    Key_Array corrupt = make_keys({{0, 0.1}, {nan, 0.5}, {1, 0.9}, {nan, 0.7}});
    for (Key_Loop_Mode loop : {None, Loop, Ping}) {
        for (f64 t = -1; t <= 3; t += 0.25) {
            const f64 v = evaluate(corrupt, t, loop, 0);
            EXPECT_TRUE(v >= 0.1 && v <= 0.9) << t << " gave " << v;
        }
    }
    Key_Array nan_end = make_keys({{0, 0.1}, {nan, 0.5}});
    EXPECT_EQ(interpolate_segment(nan_end, 0, 0.5), 0.5);

    // A negative tolerance on keys at one position divides by nothing.
    Key_Array stacked = make_keys({{0, 0.2, L}, {0, 0.4, L}, {1, 1, L}});
    EXPECT_EQ(evaluate(stacked, 0, None, -0.5), 0.4);
}
