/*
 * Checks the two ray intersection functions against parameters t worked out by hand for rays of
 * unit or zero direction. Each table row runs under SCOPED_TRACE, so a failure names its case. An
 * expected value of -1 marks a miss and is tested as a range, while other values go through
 * EXPECT_NEAR. The two functions report misses differently: the torus may also answer 1e20, the
 * cone a negative t.
 */
#include "fumoraxy2/overlay/overlay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace overlay {
namespace {

// The ring has radius 1 about z and the tube 0.09, so a ray going up at x = 1 from z = -5 enters
// at z = -0.09, t = 4.91.
struct Torus_Case {
    const char *what;
    F64x3 o, d;
    f64 expected, tolerance;
};

TEST(Ray_Torus, rays_through_hole_tube_behind_and_in_plane) {
    const Torus_Case cases[] = {
        {"through the hole", {0, 0, -5}, {0, 0, 1}, -1, 0},
        {"through the tube", {1, 0, -5}, {0, 0, 1}, 4.91, 1e-6},
        {"torus behind the origin", {1, 0, 5}, {0, 0, 1}, 1e20, 0},
        {"in the ring plane, near side first", {0, -5, 0}, {0, 1, 0}, 3.91, 0.03},
        {"a ring seen edge-on from outside", {-5, 0, 0}, {1, 0, 0}, 3.91, 0.03},
        {"grazing past the outside", {0, -5, 0.2}, {0, 1, 0}, -1, 0},
    };
    for (const Torus_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const f64 t = ray_torus(c.o, c.d, 1.0, 0.09);
        // -1 stands for any miss: zero, a negative, NaN or a value from 1e19 up passes. The row
        // expecting 1e20 takes the other branch and must match exactly.
        if (c.expected == -1) {
            EXPECT_FALSE(t > 0 && t < 1e19) << t;
        } else {
            EXPECT_NEAR(t, c.expected, c.tolerance);
        }
    }
}

TEST(Ray_Torus, a_zero_direction_is_never_a_hit) {
    // Same origin as the tube hit above, so only the zero direction can make this a miss.
    const f64 t = ray_torus({1, 0, -5}, {0, 0, 0}, 1.0, 0.09);
    EXPECT_FALSE(t > 0 && t < 1e19) << t;
}

struct Cone_Case {
    const char *what;
    F64x3 o, d, a, b;
    f64 ra, rb;
    f64 expected, tolerance;
};

constexpr F64x3 origin = {0, 0, 0}, x1 = {1, 0, 0}, tip = {1.18864, 0, 0};

TEST(Ray_Capped_Cone, shafts_heads_caps_and_misses) {
    const Cone_Case cases[] = {
        {"down onto the shaft", {0.5, 0, -1}, {0, 0, 1}, origin, x1, 0.03, 0.03, 0.97, 1e-12},
        {"along the axis through the cap at a", {-1, 0, 0}, {1, 0, 0}, origin, x1, 0.03, 0.03, 1, 1e-12},
        {"along the axis through the cap at b", {2, 0, 0}, {-1, 0, 0}, origin, x1, 0.03, 0.03, 1, 1e-12},
        {"beyond the end", {1.5, 0, -1}, {0, 0, 1}, origin, x1, 0.03, 0.03, -1, 0},
        {"exactly at the plane of end a", {0, 0, -1}, {0, 0, 1}, origin, x1, 0.03, 0.03, -1, 0},
        {"beside the shaft", {0.5, 0.0301, -1}, {0, 0, 1}, origin, x1, 0.03, 0.03, -1, 0},
        {"just inside the shaft", {0.5, 0.0299, -1}, {0, 0, 1}, origin, x1, 0.03, 0.03, 1 - std::sqrt(0.03 * 0.03 - 0.0299 * 0.0299), 1e-9},
        {"the cone's side", {1.1, 0, -1}, {0, 0, 1}, x1, tip, 0.072, 0, 0.966, 0.001},
        // The pointed end has no cap; a ray down the axis touches the side at the very tip.
        {"down the axis onto the pointed end", {2, 0, 0}, {-1, 0, 0}, x1, tip, 0.072, 0, 2 - 1.18864, 1e-6},
        {"parallel to the axis onto the cone's side", {2, 0.01, 0}, {-1, 0, 0}, x1, tip, 0.072, 0, 0.83756, 1e-6},
        {"parallel to the axis outside the base", {2, 0.08, 0}, {-1, 0, 0}, x1, tip, 0.072, 0, -1, 0},
        {"zero direction", {0.5, 0, -1}, {0, 0, 0}, origin, x1, 0.03, 0.03, -1, 0},
    };
    for (const Cone_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const f64 t = ray_capped_cone(c.o, c.d, c.a, c.b, c.ra, c.rb);
        // Only the sign is checked, since a miss need not be exactly -1.
        if (c.expected == -1) {
            EXPECT_FALSE(t > 0) << t;
        } else {
            EXPECT_NEAR(t, c.expected, c.tolerance);
        }
    }
}

TEST(Ray_Capped_Cone, a_solid_behind_the_origin_gives_a_negative_parameter) {
    // The shaft lies around z = 0, behind a ray leaving z = 1 upwards. Callers must therefore test
    // t > 0; comparing with -1 would take this for a hit.
    const f64 t = ray_capped_cone({0.5, 0, 1}, {0, 0, 1}, origin, x1, 0.03, 0.03);
    EXPECT_LT(t, 0);
    EXPECT_NE(t, -1);
}

}  // namespace
}  // namespace overlay
