/*
 * Checks the gizmo's picking arithmetic without any GL: rays against the axis arrows and plane
 * handles, the pointer against the projected axis lines, and the ratio for a scale drag. Each test
 * fills a Context and a Manip by hand, calls one function and compares its results with expected
 * values. Many cases come in pairs just either side of a limit, so a small change to a radius,
 * length or pixel threshold fails here. Distances are written as multiples of the gizmo size where
 * that size should scale them.
 */
#include "fumoraxy2/overlay/overlay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace overlay {
namespace {

constexpr f64 s = 2.0;  // gizmo size, so the factors of s are visible

// The default orientation is the identity quaternion, with w last. The position keeps its default,
// and the cases below count on the gizmo sitting at the origin.
Manip gizmo(F64x4 orientation = {0, 0, 0, 1}) {
    Manip m;
    m.size = s;
    m.orientation = orientation;
    return m;
}

// A perspective context whose ray starts at `from`.
Context looking_from(const F64x3 &from) {
    Context ctx;
    ctx.camera_position = from;
    return ctx;
}

// `hits` is in X, Y, Z order, and `local` chooses whether the gizmo's orientation turns the
// arrows.
struct Arrow_Case {
    const char *what;
    F64x3 from, dir;
    bool local;
    std::array<bool, 3> hits;
};

TEST(Hit_Axis_Arrows, shafts_heads_and_their_ends) {
    // Sine and cosine of 45 degrees, about 0.7071. The quaternion (0, 0, q, q) is then a 90 degree
    // turn about Z, which carries +X onto +Y.
    const f64 q = std::sqrt(0.5);
    // With s = 2 the first two rays pass the shaft at y = 0.0598 and 0.0602, which pins its radius
    // at 0.03 s = 0.06. The rows at 1.1886 s and 1.1888 s pin the tip in the same way.
    const Arrow_Case cases[] = {
        {"down beside the X shaft, just inside", {0.5 * s, 0.0299 * s, 10}, {0, 0, -1}, false, {true, false, false}},
        {"down beside the X shaft, just outside", {0.5 * s, 0.0301 * s, 10}, {0, 0, -1}, false, {false, false, false}},
        {"the head at 1.1 s, inside its radius 0.0338 s", {1.1 * s, 0.0337 * s, 10}, {0, 0, -1}, false, {true, false, false}},
        {"the head at 1.1 s, outside", {1.1 * s, 0.0339 * s, 10}, {0, 0, -1}, false, {false, false, false}},
        {"just before the tip", {1.1886 * s, 0, 10}, {0, 0, -1}, false, {true, false, false}},
        {"just beyond the tip", {1.1888 * s, 0, 10}, {0, 0, -1}, false, {false, false, false}},
        {"local quarter turn: the X arrow lies along +Y", {0, 0.5 * s, 10}, {0, 0, -1}, true, {true, false, false}},
        {"without the local flag that is the Y arrow", {0, 0.5 * s, 10}, {0, 0, -1}, false, {false, true, false}},
        {"the gizmo behind the ray's origin", {0.5 * s, 0, -10}, {0, 0, -1}, false, {false, false, false}},
        {"zero direction", {0.5 * s, 0, 10}, {0, 0, 0}, false, {false, false, false}},
    };
    for (const Arrow_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Context ctx = looking_from(c.from);
        // Every case gets the turned orientation, including those with `local` false, so the
        // world-space rows also prove that it is ignored there.
        const Manip m = gizmo({0, 0, q, q});
        std::array<f64, 3> d;
        std::array<bool, 3> hits;
        const f64 nearest = ray_hit_axis_arrows(&ctx, &m, c.dir, {0, 0}, c.local, &d, &hits);
        EXPECT_EQ(hits, c.hits);
        // The distances and the flags must agree: an axis that is missed holds exactly no_hit.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(d[(size_t)k] != no_hit, c.hits[(size_t)k]);
        const bool any = c.hits[0] || c.hits[1] || c.hits[2];
        if (any) {
            // The rays start 10 above the axis and meet the surface slightly earlier, near 10 -
            // 0.06 = 9.94. The 0.2 tolerance covers both grazing hits, which enter almost at 10,
            // and the thicker head.
            EXPECT_NEAR(nearest, 10 - 0.03 * s, 0.1 * s);
        } else {
            EXPECT_EQ(nearest, no_hit);
        }
    }
}

TEST(Hit_Axis_Arrows, a_ray_through_the_centre_hits_all_three_and_returns_the_nearest) {
    const Context ctx = looking_from({5, 5, 5});
    const f64 r = 1 / std::sqrt(3.0);
    const Manip m = gizmo();
    std::array<f64, 3> d;
    std::array<bool, 3> hits;
    const f64 nearest = ray_hit_axis_arrows(&ctx, &m, {-r, -r, -r}, {0, 0}, false, &d, &hits);
    EXPECT_EQ(hits, (std::array<bool, 3>{true, true, true}));
    // Exact equality is intended, because the result should be one of the three stored distances.
    EXPECT_EQ(nearest, std::min({d[0], d[1], d[2]}));
    // The centre is sqrt(75), about 8.66, from the camera. The arrows have thickness, so the ray
    // must enter one before reaching it.
    EXPECT_LT(nearest, std::sqrt(75.0));
}

TEST(Hit_Axis_Arrows, orthographic_rays_start_on_the_image_plane) {
    Context ctx = looking_from({0, 0, 10});
    ctx.orthographic = true;
    ctx.camera_right = {1, 0, 0};
    ctx.camera_up = {0, 1, 0};
    // The width acts as the extent from the centre to the edge: ndc 0.25 times 4 gives x = 1,
    // which is 0.5 s along the shaft.
    ctx.orthographic_width = 4;
    const Manip m = gizmo();
    std::array<f64, 3> d;
    std::array<bool, 3> hits;
    // ndc (0.25, 0) is x = 1 on the image plane: over the X shaft.
    ray_hit_axis_arrows(&ctx, &m, {0, 0, -1}, {0.25, 0}, false, &d, &hits);
    EXPECT_TRUE(hits[0]);
    // Same x, but the start also moves along camera_up, well clear of the shaft's 0.06 radius.
    ray_hit_axis_arrows(&ctx, &m, {0, 0, -1}, {0.25, 0.25}, false, &d, &hits);
    EXPECT_FALSE(hits[0]);
}

// `nearest` is in the order XY, YZ, XZ, so the XZ handle is the last entry and not the second.
struct Plane_Case {
    const char *what;
    F64x3 from, dir;
    std::array<bool, 3> nearest;
};

TEST(Hit_Plane_Handles, triangles_and_rays_in_their_plane) {
    // The ray lying in the XY plane never crosses it at a single point, so it must miss instead of
    // dividing by zero. It does cross the YZ plane, at y = 0.45 s and z = 0, but outside that
    // triangle.
    const Plane_Case cases[] = {
        {"through the XY handle", {0.45 * s, 0.45 * s, 10}, {0, 0, -1}, {true, false, false}},
        {"inside the square but outside the triangle", {0.3 * s, 0.3 * s, 10}, {0, 0, -1}, {false, false, false}},
        {"through the XZ handle", {0.46 * s, 10, 0.3 * s}, {0, -1, 0}, {false, false, true}},
        {"through the YZ handle", {10, 0.45 * s, 0.45 * s}, {-1, 0, 0}, {false, true, false}},
        {"in the plane of XY, across it", {-10, 0.45 * s, 0}, {1, 0, 0}, {false, false, false}},
        {"the handles behind the origin", {0.45 * s, 0.45 * s, -10}, {0, 0, -1}, {false, false, false}},
    };
    for (const Plane_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Context ctx = looking_from(c.from);
        const Manip m = gizmo();
        const Plane_Hits h = ray_hit_plane_handles(&ctx, &m, c.dir, {0, 0}, false);
        EXPECT_EQ(h.nearest, c.nearest);
        const bool any = c.nearest[0] || c.nearest[1] || c.nearest[2];
        EXPECT_EQ(h.any, any);
        if (!any) {
            EXPECT_EQ(h.distance, no_hit);
            EXPECT_EQ(h.distances, (std::array<f64, 3>{no_hit, no_hit, no_hit}));
        } else {
            // Each hitting ray starts 10 from its handle's plane and runs straight at it with a
            // unit direction.
            EXPECT_NEAR(h.distance, 10, 1e-9);
            for (int k = 0; k < 3; ++k) {
                // On a hit the other entries hold -1, while a complete miss leaves no_hit in all
                // three. The smallest entry is therefore not the answer; `distance` is.
                if (!c.nearest[(size_t)k]) { EXPECT_EQ(h.distances[(size_t)k], -1); }
            }
        }
    }
}

// An orthographic-like view: ndc = world (x, y), pointer in pixels of a 200 x 200 viewport.
struct Axis_Line_Case {
    const char *what;
    F64x2 pointer_px;
    F64x3 dir;
    std::array<bool, 3> hover;
};

TEST(Hover_Axis_Lines, nearest_axis_within_thirty_pixels) {
    // The origin lies at pixel (100, 100). The second pointer is 30.1 px from X and also exactly
    // 30 px beside Y, so expecting no hover puts 30 itself outside the limit. The zero-direction
    // pointer sits right on the X axis and must still hover nothing.
    const Axis_Line_Case cases[] = {
        {"29.9 px above the X axis", {130, 129.9}, {0, 0, -1}, {true, false, false}},
        {"30.1 px above the X axis", {130, 130.1}, {0, 0, -1}, {false, false, false}},
        {"equally near X and Y: X wins", {90, 90}, {0, 0, -1}, {true, false, false}},
        {"beside Y only", {110, 150}, {0, 0, -1}, {false, true, false}},
        {"zero direction", {130, 100}, {0, 0, 0}, {false, false, false}},
        {"the last pixel column, far from every axis", {199, 199}, {0, 0, -1}, {false, false, false}},
    };
    for (const Axis_Line_Case &c : cases) {
        SCOPED_TRACE(c.what);
        Context ctx;
        ctx.orthographic = true;
        ctx.camera_position = {0, 0, 10};
        ctx.camera_right = {1, 0, 0};
        ctx.camera_up = {0, 1, 0};
        ctx.orthographic_width = 1;
        ctx.view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Manip m;
        m.size = 0.5;
        // Starting with all three set makes a flag left over from the previous frame show up as a
        // failure.
        m.hover_axis = {true, true, true};  // cleared first
        // The two forms of the pointer must describe the same point: pixel 130 becomes 130 / 100 -
        // 1 = 0.3. Y is not flipped, so a larger pixel y is higher in the view.
        const F64x2 ndc = {c.pointer_px[0] / 100 - 1, c.pointer_px[1] / 100 - 1};
        hover_axis_lines(&ctx, &m, c.dir, ndc, c.pointer_px, {200, 200}, false);
        EXPECT_EQ(m.hover_axis, c.hover);
    }
}

TEST(Axis_Scale_Ratio, ratio_along_the_projected_axis_and_end_on) {
    Manip m;
    m.size = 1;
    const Mat4d identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // X projects to (1, 0): grabbed at 0.5 along it and dragged to 1.0, whatever the side offset.
    Scale_Ratio r = axis_scale_ratio(&m, identity, {1, 0, 0}, {0.5, 0.3}, {1.0, -0.2}, {0, 0}, {1, 1});
    EXPECT_DOUBLE_EQ(r.ratio, 2.0);
    EXPECT_DOUBLE_EQ(r.grab, 0.5);
    // Dragged across the origin: the factor is a magnitude.
    r = axis_scale_ratio(&m, identity, {1, 0, 0}, {0.5, 0}, {-0.25, 0}, {0, 0}, {1, 1});
    // Along X the drag goes from 0.5 to -0.25; -0.25 / 0.5 is -0.5, and its sign is dropped so
    // that the drag never mirrors the object.
    EXPECT_DOUBLE_EQ(r.ratio, 0.5);
    // Z seen end-on: no grab length, the scale is left alone.
    r = axis_scale_ratio(&m, identity, {0, 0, 1}, {0.5, 0.3}, {1.0, 0.1}, {0, 0}, {1, 1});
    // The identity matrix puts both ends of the Z axis on the same ndc point, which leaves no
    // direction to measure along. A grab of 0 marks this case, and the ratio of 1 avoids a
    // division by it.
    EXPECT_EQ(r.grab, 0);
    EXPECT_EQ(r.ratio, 1);
}

}  // namespace
}  // namespace overlay
