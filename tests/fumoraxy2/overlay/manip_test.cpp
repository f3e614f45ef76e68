#include "fumoraxy2/overlay/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace overlay {
namespace {

// A camera at (0, 0, 10) looking down -z with tan(fov / 2) = 0.1 over a 200 x 200 viewport at
// the window's corner: a world point (x, y, 0) shows at pixel (100 + 100 x, 100 + 100 y), y up,
// i.e. at window (100 + 100 x, 100 - 100 y).
constexpr Viewport_Rect rect = {0, 0, 200, 200};

Context camera_above() {
    Context ctx;
    ctx.camera_position = {0, 0, 10};
    ctx.camera_forward = {0, 0, -1};
    ctx.camera_right = {1, 0, 0};
    ctx.camera_up = {0, 1, 0};
    ctx.camera_fov = 2 * std::atan(0.1) / 0.017453292519943295;
    ctx.view_projection = {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, -1, -1, 0, 0, 10, 10};
    // A gizmo at the origin gets size 1.
    ctx.size_factor = std::sqrt(200.0 * 200 + 200 * 200) / (ctx.camera_fov / 60 * 10 * 140);
    return ctx;
}

F64x2 window_of(f64 x, f64 y) { return {100 + 100 * x, 100 - 100 * y}; }

Manip gizmo_at(const F64x3 &p) {
    Manip m;
    m.position = m.drag_start_position = p;
    return m;
}

Pointer_Input pointer(const F64x2 &window, bool hot = true) {
    Pointer_Input in;
    in.mouse_pos = in.last_mouse_pos = window;
    in.hot = hot;
    return in;
}

// One frame: the hover and the drag, with the pointer moved by `delta` window pixels.
void frame(Context *ctx, Pointer_Input *in, F64x2 delta, bool pressed, bool held) {
    in->last_mouse_pos = in->mouse_pos;
    in->mouse_pos = {in->mouse_pos[0] + delta[0], in->mouse_pos[1] + delta[1]};
    in->mouse_delta = delta;
    in->left_pressed = pressed;
    in->left_held = held;
    get_manip_hoverinfo(ctx, rect, *in);
}

TEST(Manip_Sizes, constant_on_screen_and_scaled_by_the_preference) {
    Context ctx = camera_above();
    ctx.manips = {gizmo_at({0, 0, 0}), gizmo_at({0, 0, -10})};
    update_manip_sizes(&ctx, rect, 1);
    EXPECT_NEAR(ctx.manips[0].size, 1, 1e-12);
    EXPECT_NEAR(ctx.manips[1].size, 2, 1e-12);  // twice as far, twice as large
    update_manip_sizes(&ctx, rect, 2);
    EXPECT_NEAR(ctx.manips[0].size, 2, 1e-12);
    ctx.orthographic = true;
    ctx.orthographic_width = 10;
    update_manip_sizes(&ctx, rect, 1);
    EXPECT_NEAR(ctx.manips[1].size, ctx.size_factor * 10 * 140 * 0.00036, 1e-12);
}

struct Move_Hover_Case {
    const char *what;
    F64x2 window;
    bool camera_moving;
    std::array<bool, 3> axis;
    bool centre;
};

TEST(Move_Hover, parts_centre_and_suppression) {
    const Move_Hover_Case cases[] = {
        {"on the X shaft", window_of(0.5, 0), false, {true, false, false}, false},
        {"on the Y shaft", window_of(0, 0.6), false, {false, true, false}, false},
        {"on the XY handle", window_of(0.45, 0.45), false, {true, true, false}, false},
        {"near the X axis line only", window_of(0.9, 0.2), false, {true, false, false}, false},
        {"the centre wins over the shafts", window_of(0.1, 0.05), false, {false, false, false}, true},
        {"far from everything", window_of(-0.8, -0.8), false, {false, false, false}, false},
        {"the camera is moving", window_of(0.5, 0), true, {false, false, false}, false},
        {"one past the last column is outside", {200, 100}, false, {false, false, false}, false},
    };
    for (const Move_Hover_Case &c : cases) {
        SCOPED_TRACE(c.what);
        Context ctx = camera_above();
        ctx.camera_moving = c.camera_moving;
        ctx.manips = {gizmo_at({0, 0, 0})};
        Pointer_Input in = pointer(c.window);
        get_manip_hoverinfo(&ctx, rect, in);
        EXPECT_EQ(ctx.manips[0].hover_axis, c.axis);
        EXPECT_EQ(ctx.manips[0].hover_center, c.centre);
        EXPECT_EQ(ctx.any_hovered, c.axis[0] || c.axis[1] || c.axis[2] || c.centre);
    }
}

TEST(Move_Hover, column_zero_is_inside) {
    Context ctx = camera_above();
    ctx.manips = {gizmo_at({-1, 0, 0})};
    get_manip_hoverinfo(&ctx, rect, pointer({0, 100}));
    EXPECT_TRUE(ctx.manips[0].hover_center);
}

TEST(Move_Hover, the_nearer_of_two_gizmos_keeps_the_hover) {
    Context ctx = camera_above();
    // Two gizmos on one line of sight; the one nearer the camera is drawn over the other.
    ctx.manips = {gizmo_at({0, 0, -10}), gizmo_at({0, 0, 0})};
    get_manip_hoverinfo(&ctx, rect, pointer(window_of(0.1, 0)));
    EXPECT_FALSE(ctx.manips[0].hovered);
    EXPECT_TRUE(ctx.manips[1].hover_center);
}

TEST(Move_Hover, gating_clears_parts_but_the_latch_sees_them) {
    Context ctx = camera_above();
    ctx.manips = {gizmo_at({0, 0, 0})};
    get_manip_hoverinfo(&ctx, rect, pointer(window_of(0.5, 0), false));
    EXPECT_EQ(ctx.manips[0].hover_axis, (std::array<bool, 3>{false, false, false}));
    EXPECT_TRUE(ctx.hover_latch);
    // The latch holds while the button stays down, whatever is under the pointer.
    Pointer_Input in = pointer(window_of(-0.8, -0.8), false);
    in.left_held = true;
    get_manip_hoverinfo(&ctx, rect, in);
    EXPECT_TRUE(ctx.hover_latch);
    in.left_held = false;
    get_manip_hoverinfo(&ctx, rect, in);
    EXPECT_FALSE(ctx.hover_latch);
}

TEST(Move_Drag, follows_the_pointer_without_a_jump_and_ends_on_release) {
    Context ctx = camera_above();
    ctx.manips = {gizmo_at({0, 0, 0})};
    Pointer_Input in = pointer(window_of(0.5, 0));
    frame(&ctx, &in, {0, 0}, true, true);  // press on the X shaft
    Manip &m = ctx.manips[0];
    ASSERT_TRUE(m.active);
    EXPECT_EQ(m.position, (F64x3{0, 0, 0}));
    frame(&ctx, &in, {10, 7}, false, true);  // the gizmo follows a frame later
    EXPECT_EQ(m.position, (F64x3{0, 0, 0}));
    frame(&ctx, &in, {0, 0}, false, true);
    EXPECT_NEAR(m.position[0], 0.1, 1e-12);
    EXPECT_EQ(m.position[1], 0);  // along X only
    EXPECT_NEAR(m.drag_delta[0], 0.1, 1e-12);
    frame(&ctx, &in, {0, 0}, false, false);  // released
    EXPECT_FALSE(m.active);
    EXPECT_EQ(m.drag_start_mouse, in.mouse_pos);
}

struct Move_Case {
    const char *what;
    std::array<bool, 3> axis;
    bool centre, snap;
    F64x3 start;
    F64x2 pixels;  // window pixels moved before the measured frame
    F64x3 expected;
};

TEST(Move_Drag, axis_plane_centre_snap_and_degenerate_rays) {
    const Move_Case cases[] = {
        {"X axis", {true, false, false}, false, false, {0, 0, 0}, {200, -50}, {2, 0, 0}},
        {"snapping truncates the delta, not the position", {true, false, false}, false, true, {0.4, 0, 0}, {270, 0}, {2.4, 0, 0}},
        {"snapping a negative delta truncates toward zero", {true, false, false}, false, true, {0.4, 0, 0}, {-270, 0}, {-1.6, 0, 0}},
        {"XY plane keeps z", {true, true, false}, false, false, {0, 0, 0}, {100, -200}, {1, 2, 0}},
        {"centre moves in the plane facing the camera", {false, false, false}, true, false, {0, 0, 0}, {-100, 100}, {-1, -1, 0}},
        {"XZ plane seen edge-on: the ray never meets it", {true, false, true}, false, false, {0, 0, 0}, {0, 0}, {0, 0, 0}},
        {"Z seen end-on stays put", {false, false, true}, false, false, {0, 0, 0}, {200, 0}, {0, 0, 0}},
    };
    for (const Move_Case &c : cases) {
        SCOPED_TRACE(c.what);
        Context ctx = camera_above();
        Manip m = gizmo_at(c.start);
        m.size = 1;
        m.hover_axis = c.axis;
        m.hover_center = c.centre;
        m.snap = c.snap;
        ctx.manips = {m};
        Pointer_Input in = pointer(window_of(c.start[0], c.start[1]));
        in.left_pressed = in.left_held = true;
        drag_manips(&ctx, rect, in);
        in.left_pressed = false;
        in.mouse_delta = c.pixels;
        drag_manips(&ctx, rect, in);
        in.mouse_delta = {0, 0};
        drag_manips(&ctx, rect, in);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(ctx.manips[0].position[(size_t)k], c.expected[(size_t)k], 1e-9) << k;
    }
}

TEST(Move_Drag, far_gizmos_are_pulled_back_without_a_drag) {
    Context ctx = camera_above();
    ctx.manips = {gizmo_at({0, 0, -20000})};
    Pointer_Input in = pointer(window_of(-0.8, -0.8));
    drag_manips(&ctx, rect, in);
    EXPECT_NEAR(ctx.manips[0].position[2], 10 - 10000, 1e-6);
    EXPECT_FALSE(ctx.manips[0].active);
}

// A rotate drag on the Z ring seen from above, started at window_of(0.7, 0.7).
struct Rotate_Run {
    Context ctx = camera_above();
    Pointer_Input in = pointer(window_of(0.7, 0.7));
    Rotate_Run(bool snap) {
        ctx.mode = Manip_Mode::Rotate;
        Manip m = gizmo_at({0, 0, 0});
        m.size = 1;
        m.hover_axis = {false, false, true};
        m.ring_face_on = {false, false, true};
        m.snap = snap;
        ctx.manips = {m};
        in.left_held = true;
        in.mouse_delta = {1, 0};
        drag_manips(&ctx, rect, in);
    }
    const Manip &m() const { return ctx.manips[0]; }
    // Moves the pointer `px` viewport pixels along the ring's screen direction.
    void along(f64 px) {
        const F64x2 t = m().rotate_tangent;
        in.mouse_delta = {t[0] * px, -t[1] * px};
        drag_manips(&ctx, rect, in);
    }
};

TEST(Rotate_Drag, a_quarter_viewport_along_the_ring_turns_by_one_point_six_seven) {
    Rotate_Run run(false);
    ASSERT_TRUE(run.m().active);
    const f64 before = run.m().values[0];
    run.along(50);
    EXPECT_NEAR(run.m().values[0] - before, 6.666 * 0.5 * 0.5, 1e-9);
    const F64x4 q = run.m().rotation;
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-12);
    EXPECT_NEAR(std::abs(q[2]), std::sin(std::abs(run.m().values[0]) / 2), 1e-9);  // about z only
    run.in.left_held = false;
    drag_manips(&run.ctx, rect, run.in);
    EXPECT_FALSE(run.m().active);
}

TEST(Rotate_Drag, snapping_rounds_to_fifteen_degrees) {
    const f64 deg = std::numbers::pi / 180;
    struct Case {
        f64 degrees, snapped;
    };
    for (const Case &c : {Case{7.4, 0}, Case{7.6, 15}, Case{-7.6, -15}, Case{22.6, 30}}) {
        SCOPED_TRACE(c.degrees);
        Rotate_Run probe(false);  // the start frame's own angle
        Rotate_Run run(true);
        const f64 px = (c.degrees * deg - probe.m().values[0]) * 100 / 3.333;
        run.along(px);
        EXPECT_NEAR(run.m().values[0], c.snapped * deg, 1e-12);
    }
}

TEST(Scale_Drag, uniform_by_distance_from_the_centre_and_per_axis) {
    struct Case {
        const char *what;
        std::array<bool, 3> axis;
        bool centre;
        F64x2 start, moved;  // window positions
        F64x3 factors;
    };
    const Case cases[] = {
        {"centre, twice as far", {false, false, false}, true, window_of(0.5, 0), window_of(0, 1), {2, 2, 2}},
        {"centre, onto the centre", {false, false, false}, true, window_of(0.5, 0), window_of(0, 0), {0, 0, 0}},
        {"centre, past the centre", {false, false, false}, true, window_of(0.5, 0), window_of(-0.25, 0), {0.5, 0.5, 0.5}},
        {"X axis", {true, false, false}, false, window_of(0.3, 0), window_of(0.9, 0.3), {3, 1, 1}},
        {"XY plane", {true, true, false}, false, window_of(0.3, 0.3), window_of(0.6, 0.6), {2, 2, 1}},
        {"Z seen end-on leaves the scale", {false, false, true}, false, window_of(0.5, 0), window_of(0.9, 0), {1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Context ctx = camera_above();
        ctx.mode = Manip_Mode::Scale;
        Manip m = gizmo_at({0, 0, 0});
        m.size = 1;
        ctx.manips = {m};
        Pointer_Input in = pointer(c.start);
        drag_manips(&ctx, rect, in);  // idle: records the start
        ctx.manips[0].hover_axis = c.axis;
        ctx.manips[0].hover_center = c.centre;
        in.mouse_pos = c.moved;
        in.mouse_delta = {1, 1};
        in.left_held = true;
        drag_manips(&ctx, rect, in);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(ctx.manips[0].scale_factor[(size_t)k], c.factors[(size_t)k], 1e-9) << k;
    }
}

TEST(Rotate_Hover, rings_from_above) {
    Context ctx = camera_above();
    ctx.mode = Manip_Mode::Rotate;
    ctx.size_factor *= 0.5;  // size 0.5, so the whole sphere shows
    ctx.manips = {gizmo_at({0, 0, 0})};
    get_manip_hoverinfo(&ctx, rect, pointer(window_of(-0.8, -0.8)));
    // Seen from straight above only the Z ring faces the camera.
    EXPECT_EQ(ctx.manips[0].ring_face_on, (std::array<bool, 3>{false, false, true}));
    // Its silhouette band: the sphere's outline, not the ring's far side.
    const f64 d = 10, s = ctx.manips[0].size;
    const f64 outline = s * std::sqrt(d * d - s * s) / d * d / ((d * d - s * s) / d);  // at z = 0, seen from z = 10
    get_manip_hoverinfo(&ctx, rect, pointer(window_of(outline, 0)));
    EXPECT_EQ(ctx.manips[0].hover_axis, (std::array<bool, 3>{false, false, true}));
    get_manip_hoverinfo(&ctx, rect, pointer(window_of(0.2, 0.2)));
    EXPECT_FALSE(ctx.manips[0].hovered);
    // The Y ring, edge-on, is a line along x: its near half is hovered.
    get_manip_hoverinfo(&ctx, rect, pointer(window_of(0.25, 0)));
    EXPECT_EQ(ctx.manips[0].hover_axis, (std::array<bool, 3>{false, true, false}));
}

// --- handles of the auxiliary gizmos ---

// A toroidal force at the origin whose ring stands in the xz plane (local z turned onto world
// -y), radius 0.5: handle 0 at (0.5, 0, 0), 1 at (0, 0, 0.5) towards the camera, 2 at
// (-0.5, 0, 0), 3 at (0, 0, -0.5).
Manip torus(F64x3 values) {
    Manip m;
    m.kind = Manip_Kind::Toroidal_Force;
    m.model = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    m.scale_factor = {0, 0.5, 0};
    m.values = values;
    return m;
}

struct Torus_Hover_Case {
    const char *what;
    F64x3 values;
    F64x2 pointer;
    std::array<bool, 3> groups;  // push, repel, twist
    i64 handle;
};

TEST(Handle_Hover, toroidal_push_repel_and_twist) {
    const Torus_Hover_Case cases[] = {
        {"inner 40 % of a shared point: repel", {1, 1, 0}, window_of(0.5, 0.1), {false, true, false}, 0},
        {"farther out: push", {1, 1, 0}, window_of(0.5, 0.6), {true, false, false}, 0},
        {"push 0: only repel candidates", {0, 1, 0}, window_of(0.5, 0.6), {false, true, false}, 0},
        {"beyond the reach", {1, 1, 0}, window_of(0.5, 1.2), {false, false, false}, 0},
        {"all strengths 0: nothing to hover", {0, 0, 0}, window_of(0.5, 0.1), {false, false, false}, 0},
        {"twist 1 sits at handle 1", {0, 0, -1}, window_of(0, 0), {false, false, true}, -1},
        {"twist 2 half a turn, at handle 2", {0, 0, -2}, window_of(-0.5, 0), {false, false, true}, -1},
        {"twist 2 is not at handle 0", {0, 0, -2}, window_of(0.5, 0), {false, false, false}, 0},
    };
    for (const Torus_Hover_Case &c : cases) {
        Context ctx = camera_above();
        ctx.shape_manips = {torus(c.values)};
        get_manip_hoverinfo(&ctx, rect, pointer(c.pointer));
        const Manip &m = ctx.shape_manips[0];
        EXPECT_EQ(m.hover_axis, c.groups) << c.what;
        for (int g = 0; g < 3; ++g)
            if (c.groups[(size_t)g]) { EXPECT_EQ(m.hover_handle[(size_t)g], c.handle) << c.what; }
        EXPECT_EQ(m.hovered, c.groups[0] || c.groups[1] || c.groups[2]) << c.what;
    }
    // A hovered transform gizmo wins over every toroidal handle.
    Context ctx = camera_above();
    ctx.manips = {gizmo_at({0.5, 0.05, 0})};
    ctx.shape_manips = {torus({1, 1, 0})};
    get_manip_hoverinfo(&ctx, rect, pointer(window_of(0.5, 0.1)));
    EXPECT_TRUE(ctx.manips[0].hovered);
    EXPECT_FALSE(ctx.shape_manips[0].hovered);
}

Manip slice_grid(F64x3 extents) {
    Manip m;
    m.kind = Manip_Kind::Noise_Grid;
    m.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m.scale = extents;
    m.two_d = 1;
    m.values = {0.5, 0.5, 0.5};
    return m;
}

TEST(Handle_Hover, slice_handles_on_the_box_sides) {
    struct Case {
        const char *what;
        F64x3 extents;
        i64 two_d;
        F64x2 pointer;
        std::array<bool, 3> axes;
    } cases[] = {
        {"X side", {1, 1, 1}, 1, window_of(-0.5, 0), {true, false, false}},
        {"Y side", {1, 1, 1}, 1, window_of(0, -0.5), {false, true, false}},
        {"Z side, towards the camera", {1, 1, 1}, 1, window_of(0, 0), {false, false, true}},
        {"X and Y both near: X", {0.2, 0.2, 20}, 1, window_of(-0.05, -0.05), {true, false, false}},
        {"3D display: no handles", {1, 1, 1}, 0, window_of(-0.5, 0), {false, false, false}},
    };
    for (const Case &c : cases) {
        Context ctx = camera_above();
        ctx.shape_manips = {slice_grid(c.extents)};
        ctx.shape_manips[0].two_d = c.two_d;
        get_manip_hoverinfo(&ctx, rect, pointer(c.pointer));
        EXPECT_EQ(ctx.shape_manips[0].hover_axis, c.axes) << c.what;
    }
    // A hovered transform gizmo does not suppress them.
    Context ctx = camera_above();
    ctx.manips = {gizmo_at({-0.5, 0, 0})};
    ctx.shape_manips = {slice_grid({1, 1, 1})};
    get_manip_hoverinfo(&ctx, rect, pointer(window_of(-0.5, 0)));
    EXPECT_TRUE(ctx.manips[0].hovered);
    EXPECT_TRUE(ctx.shape_manips[0].hover_axis[0]);
}

TEST(Handle_Drag, slices_stay_within_the_box_and_start_only_on_a_press) {
    Context ctx = camera_above();
    ctx.shape_manips = {slice_grid({1, 1, 1})};
    Pointer_Input in = pointer(window_of(-0.5, 0));
    // Already held when the pointer reaches the handle: no drag.
    frame(&ctx, &in, {0, 0}, false, true);
    frame(&ctx, &in, {40, 0}, false, true);
    EXPECT_FALSE(ctx.shape_manips[0].active);
    EXPECT_EQ(ctx.shape_manips[0].values[0], 0.5);
    // Pressed on it: 0.25 x 0.5 (the half box's NDC length) per pixel along the axis, clamped
    // to [0, 1].
    in = pointer(window_of(-0.5, 0));
    frame(&ctx, &in, {0, 0}, false, false);
    frame(&ctx, &in, {0, 0}, true, true);
    EXPECT_TRUE(ctx.shape_manips[0].active);
    frame(&ctx, &in, {2, 0}, false, true);
    EXPECT_NEAR(ctx.shape_manips[0].values[0], 0.5 + 2 * 0.5 * 0.25, 1e-12);
    frame(&ctx, &in, {1000, 0}, false, true);
    EXPECT_EQ(ctx.shape_manips[0].values[0], 1);
    frame(&ctx, &in, {-5000, 0}, false, true);
    EXPECT_EQ(ctx.shape_manips[0].values[0], 0);
    // A box of zero extent along the axis keeps the start value and writes no NaN.
    ctx.shape_manips[0].scale = {0, 1, 1};
    frame(&ctx, &in, {10, 0}, false, true);
    EXPECT_EQ(ctx.shape_manips[0].values[0], 0.5);
    frame(&ctx, &in, {0, 0}, false, false);
    EXPECT_FALSE(ctx.shape_manips[0].active);
}

TEST(Handle_Drag, toroidal_repel_and_twist) {
    Context ctx = camera_above();
    ctx.shape_manips = {torus({1, 1, 0})};
    Pointer_Input in = pointer(window_of(0.5, 0.1));
    frame(&ctx, &in, {0, 0}, false, false);
    ASSERT_TRUE(ctx.shape_manips[0].hover_axis[1]);
    frame(&ctx, &in, {0, 0}, true, true);
    EXPECT_TRUE(ctx.shape_manips[0].handle_drag);
    EXPECT_EQ(ctx.shape_manips[0].values[1], 1);  // grabbed without moving: unchanged
    frame(&ctx, &in, {10, 0}, false, true);
    EXPECT_LT(ctx.shape_manips[0].values[1], 1);  // pulled away from the handle
    frame(&ctx, &in, {-10, 0}, false, true);
    EXPECT_NEAR(ctx.shape_manips[0].values[1], 1, 1e-9);  // back where it started: no drift
    frame(&ctx, &in, {0, 0}, false, false);
    EXPECT_FALSE(ctx.shape_manips[0].handle_drag);

    // Twist about the axis of a ring facing the camera: the handle of twist 1 a quarter turn
    // round at (0, 0.5, 0); moving across the whole view along the ring changes the value by
    // 2, unclamped.
    ctx.shape_manips = {torus({0, 0, -1})};
    ctx.shape_manips[0].model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    in = pointer(window_of(0, 0.5));
    frame(&ctx, &in, {0, 0}, false, false);
    ASSERT_TRUE(ctx.shape_manips[0].hover_axis[2]);
    frame(&ctx, &in, {0, 0}, true, true);
    frame(&ctx, &in, {200, 0}, false, true);
    EXPECT_NEAR(ctx.shape_manips[0].values[2], 1, 1e-9);
    frame(&ctx, &in, {200, 0}, false, true);
    EXPECT_NEAR(ctx.shape_manips[0].values[2], 3, 1e-9);

    // Edge-on, the drag plane holds the view ray: nothing changes and nothing is NaN.
    ctx.shape_manips = {torus({0, 0, -1})};
    in = pointer(window_of(0, 0.1));
    frame(&ctx, &in, {0, 0}, false, false);
    ASSERT_TRUE(ctx.shape_manips[0].hover_axis[2]);
    frame(&ctx, &in, {0, 0}, true, true);
    frame(&ctx, &in, {50, 0}, false, true);
    EXPECT_EQ(ctx.shape_manips[0].values[2], -1);
}

}  // namespace
}  // namespace overlay
