/*
 * Checks the calculations behind gizmo drawing on plain values, with no GL calls: a gizmo's state
 * becomes a hover mask, and a gizmo and camera become matrices, sub-pixel offsets and clipped
 * lines. Small builders supply the inputs, and tables hold expected results that can be worked out
 * by hand. Matrices are column-major, so element 4 * column + row is addressed and the translation
 * sits at 12 to 14. The tests share no state and can run in any order.
 */
#include "fumoraxy2/overlay/overlay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace overlay {
namespace {

// Sets one bit per listed number, so bits({2, 9, 10, 11}) is 4 + 512 + 1024 + 2048 = 3588. Numbers
// must lie in 0 to 31, or the shift is undefined.
u32 bits(std::initializer_list<int> list) {
    u32 m = 0;
    for (int b : list) m |= 1u << b;
    return m;
}

Manip hovering(std::array<bool, 3> axis, bool centre, bool active = false, Manip_Kind kind = Manip_Kind::Transform) {
    Manip m;
    m.hover_axis = axis;
    m.hover_center = centre;
    m.active = active;
    m.kind = kind;
    return m;
}

TEST(Hover_Mask, move_rotate_and_scale_parts) {
    struct Case {
        const char *what;
        u32 (*mask)(const Manip &);
        Manip m;
        u32 expected;
    };
    // The face-on flag is set for the same axis that is dragged. It accounts for bit 24, which no
    // other rotate case has.
    Manip face_on = hovering({false, true, false}, false, true, Manip_Kind::Directional_Light);
    face_on.ring_face_on = {false, true, false};
    // Counting X, Y, Z as k = 0 to 2, a hovered move axis sets bit 3 + k, so Z gives 5. A plane
    // sets 6 + k for the axis it lacks and drops 9 + k: XY lacks Z, so 8 is set and 11 is gone.
    // Scale planes work alike from 15 and 18, so XZ sets 16 and drops 19. Dragging in scale keeps
    // only the moving parts, 7 + k for each axis, and the centre adds 10.
    const Case cases[] = {
        {"move, nothing", move_hover_mask, hovering({false, false, false}, false), bits({2, 9, 10, 11})},
        {"move, centre", move_hover_mask, hovering({false, false, false}, true), bits({9, 10, 11, 21})},
        {"move, XY plane", move_hover_mask, hovering({true, true, false}, false), bits({8, 9, 10})},
        {"move, YZ plane", move_hover_mask, hovering({false, true, true}, false), bits({6, 10, 11})},
        {"move, Z axis", move_hover_mask, hovering({false, false, true}, false), bits({5, 9, 10, 11})},
        {"rotate, nothing", rotate_hover_mask, hovering({false, false, false}, false), bits({2, 6, 7, 8})},
        {"rotate, hovering X", rotate_hover_mask, hovering({true, false, false}, false), bits({3, 7, 8})},
        {"rotate, dragging Y of a face-on directional light", rotate_hover_mask, face_on, bits({11, 17, 21, 24})},
        {"rotate, a camera", rotate_hover_mask, hovering({false, false, false}, false, false, Manip_Kind::Camera),
         bits({2, 6, 7, 8, 21})},
        {"scale, nothing", scale_hover_mask, hovering({false, false, false}, false), bits({2, 18, 19, 20})},
        {"scale, centre hovered", scale_hover_mask, hovering({false, false, false}, true), bits({18, 19, 20, 23})},
        {"scale, dragging the centre", scale_hover_mask, hovering({false, false, false}, true, true), bits({7, 8, 9, 10})},
        {"scale, dragging X and Y", scale_hover_mask, hovering({true, true, false}, false, true), bits({7, 8})},
        {"scale, hovering XZ", scale_hover_mask, hovering({true, false, true}, false), bits({16, 18, 20})},
    };
    for (const Case &c : cases) EXPECT_EQ(c.mask(c.m), c.expected) << c.what;
}

// The identity view projection makes clip coordinates equal world coordinates, so expected values
// can be read straight from the gizmo's position.
Context camera(const F64x3 &pos, const F64x3 &forward) {
    Context ctx;
    ctx.camera_position = pos;
    ctx.camera_forward = forward;
    ctx.view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return ctx;
}

TEST(Draw_Helpers, arrow_head_matrix_by_view_direction) {
    struct Case {
        F64x3 forward, axis;
        f64 scale;
        F64x3 translation;
    };
    // The scales follow 1.044 + 0.116 * |forward . axis|: side on gives 1.044, end on 1.16, and a
    // dot product of 0.6 gives 1.1136. The head sits at position + size * axis, for X at 1 + 2 =
    // 3, plus a small outward shift that is 0.043 side on and vanishes end on.
    const Case cases[] = {
        {{0, 0, -1}, {1, 0, 0}, 1.044, {3.043, 2, 3}},
        {{0, 0, -1}, {0, 0, 1}, 1.16, {1, 2, 5}},
        {{-0.6, -0.8, 0}, {1, 0, 0}, 1.1136, {3.02368, 2, 3}},
    };
    for (const Case &c : cases) {
        Context ctx = camera({0, 0, 10}, c.forward);
        Manip m;
        m.position = {1, 2, 3};
        m.size = 2;
        const Mat4d h = move_head_matrix(&ctx, &m, c.axis);
        // The column that the head's +z turns into has the scale as its length.
        const f64 len = std::hypot(h[8], h[9], h[10]);
        EXPECT_NEAR(len, c.scale, 1e-9);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(h[(size_t)(12 + k)], c.translation[(size_t)k], 1e-9);
        // +z of the head points along the axis.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(h[(size_t)(8 + k)] / len, c.axis[(size_t)k], 1e-12);
    }
}

TEST(Draw_Helpers, depth_bias_pulls_the_gizmo_towards_the_camera) {
    // Depth row (0, 0, -2, -3), w row (0, 0, -1, 0); model at (0, 0, -5); camera at the origin.
    for (auto [s, z, w] : {std::tuple{1.0, -1.85, 6.25}, std::tuple{2.0, -1.6, 5.0}}) {
        Context ctx = camera({0, 0, 0}, {0, 0, -1});
        ctx.view_projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
        Manip m;
        m.position = {0, 0, -5};
        m.size = s;
        const Mat4d model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
        // Without bias the depth row would hold -2 and -2 * -5 - 3 = 7, and the w row -1 and 5.
        // The bias subtracts a multiple of the w row, a constant shift after the divide. For size
        // 1 the multiple is 0.15, giving -2 + 0.15 = -1.85 and 7 - 0.75 = 6.25; for size 2 it is
        // 0.4, giving -1.6 and 5.
        const Mat4d out = manip_depth_biased_pvm(&ctx, &m, model);
        EXPECT_NEAR(out[10], z, 1e-12);
        EXPECT_NEAR(out[14], w, 1e-12);
        EXPECT_EQ(out[2], 0);
        EXPECT_EQ(out[6], 0);
    }
}

TEST(Draw_Helpers, centre_dots_and_pass_offsets) {
    Context ctx = camera({0, 0, 10}, {0, 0, -1});
    Manip m;
    m.position = {0.25, 0.5, 0};
    Mat4d d = manipdot_matrix(&ctx, &m, 1920, 1080, false);
    // The scales are 35 / 1920 and 35 / 1080, so the dot covers the same number of pixels both
    // ways and stays round on a wide viewport. Passing true enlarges both by 20 / 9.
    EXPECT_NEAR(d[0], 0.018229, 1e-6);
    EXPECT_NEAR(d[5], 0.032407, 1e-6);
    EXPECT_EQ(d[12], 0.25);
    EXPECT_EQ(d[13], 0.5);
    EXPECT_EQ(d[14], 1);
    d = manipdot_matrix(&ctx, &m, 1920, 1080, true);
    EXPECT_NEAR(d[0], 0.040509, 1e-6);
    EXPECT_NEAR(d[5], 0.072016, 1e-6);
    // The four offsets in pixels form the rotated grid and average to zero.
    const F64x2 px[4] = {{-0.125, -0.375}, {0.375, -0.125}, {-0.375, 0.125}, {0.125, 0.375}};
    for (u32 pass = 0; pass < 4; ++pass) {
        const F64x2 o = pass_offset(pass, 200, 100);
        // Clip space is 2 wide across the viewport, so an offset times width / 2 is in pixels.
        EXPECT_DOUBLE_EQ(o[0] * 200 / 2, px[pass][0]);
        EXPECT_DOUBLE_EQ(o[1] * 100 / 2, px[pass][1]);
    }
    const Mat4d j = jittered_view_projection(&ctx, 1, 200, 100);
    // Pass 1 moves x by 0.375 pixels, or 0.75 / 200. The identity matrix has w = 1 here, so the
    // offset arrives unscaled.
    EXPECT_DOUBLE_EQ(j[12], 0.75 / 200);
    EXPECT_DOUBLE_EQ(j[13], -0.25 / 100);
}

// A perspective camera at the origin looking along +y, 90 degrees across a square viewport:
// clip = (x, z, ..., y).
Context looking_along_y() {
    // The direction fields and the matrix describe the same camera, and clip_line_to_view is
    // handed both, so a change to one needs the matching change to the other.
    Context ctx;
    ctx.camera_position = {0, 0, 0};
    ctx.camera_forward = {0, 1, 0};
    ctx.camera_right = {1, 0, 0};
    ctx.camera_up = {0, 0, 1};
    ctx.camera_fov = 90;
    ctx.view_projection = {1, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, -0.1, 0};
    return ctx;
}

TEST(Line_Clipping, frustum_guide_lines_and_segments_behind) {
    const Context ctx = looking_along_y();
    const auto normals = frustum_normals(&ctx, 100, 100);
    for (const F64x3 &n : normals) {
        EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1, 1e-12);
        // The dot product with the forward direction is negative for each plane, so the normals
        // point out of the view.
        EXPECT_LT(n[0] * 0 + n[1] * 1 + n[2] * 0, 0);  // forward is inside
    }
    struct Case {
        const char *what;
        F64x3 a, b;
        bool visible;
        F64x2 ndc_a, ndc_b;
    };
    // At y = 5 the view reaches x = -5 to 5, so the long line is cut there and lands on ndc 1 and
    // -1. Its ends come back swapped, the right one first, while the uncut segment keeps its
    // order: (-1, 5, 1) divides to (-0.2, 0.2).
    const Case cases[] = {
        {"a long line across the view leaves it at both sides", {-1000, 5, 0}, {1000, 5, 0}, true, {1, 0}, {-1, 0}},
        {"a segment inside the view: its ends, a first", {-1, 5, 1}, {2, 5, -1}, true, {-0.2, 0.2}, {0.4, -0.2}},
        {"wholly behind the camera", {-1, -5, 0}, {1, -5, 0}, false, {0, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Clipped_Line l = clip_line_to_view(&ctx, ctx.view_projection, c.a, c.b, 100, 100);
        // A line with nothing to show is reported by leaving both world ends at zero.
        EXPECT_EQ(l.world_a != F64x3{} || l.world_b != F64x3{}, c.visible);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(l.ndc_a[(size_t)k], c.ndc_a[(size_t)k], 1e-9);
            EXPECT_NEAR(l.ndc_b[(size_t)k], c.ndc_b[(size_t)k], 1e-9);
        }
    }
    // In front of the camera: b, then a, whatever the plane.
    const auto front = clip_line_in_front(&ctx, {1, 2, 3}, {4, 5, 6}, {0, 3, 0}, {0, 1, 0});
    EXPECT_EQ(front[0], (F64x3{4, 5, 6}));
    EXPECT_EQ(front[1], (F64x3{1, 2, 3}));
    // The first point is behind the camera, so it is moved along the line to the plane y = 1.
    // Above, y = 2 fell short of the plane at y = 3 and was still kept, because only points behind
    // the camera are cut.
    const auto cut = clip_line_in_front(&ctx, {0, -2, 0}, {0, 2, 0}, {0, 1, 0}, {0, 1, 0});
    EXPECT_EQ(cut[0], (F64x3{0, 2, 0}));
    EXPECT_EQ(cut[1], (F64x3{0, 1, 0}));
}

TEST(Line_Clipping, orthographic_views_have_no_side_planes) {
    Context ctx = looking_along_y();
    ctx.orthographic = true;
    // Zero vectors stand for absent planes, so the unit length checked for perspective views does
    // not hold here.
    for (const F64x3 &n : frustum_normals(&ctx, 100, 100)) EXPECT_EQ(n, (F64x3{0, 0, 0}));
}

}  // namespace
}  // namespace overlay
