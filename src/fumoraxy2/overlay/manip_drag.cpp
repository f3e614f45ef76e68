// Mouse motion of a drag on a hovered transform-gizmo part turned into a new position, a
// rotation or per-axis scale factors, left in the records for the write-back. Each drag frame
// recomputes its result from the drag's start data and the accumulated motion, so nothing
// drifts with the frame rate. No result is ever NaN: a ray that misses its plane, an axis seen
// end-on or a zero axis leaves the value where it was.
#include "fumoraxy2/overlay/overlay_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace overlay {

using namespace detail;

namespace {

constexpr f64 pi = std::numbers::pi;

bool is_light_with_direction(Manip_Kind k) { return k == Manip_Kind::Directional_Light || k == Manip_Kind::Spot_Light; }

bool hovered_part(const Manip &m) { return m.hover_axis[0] || m.hover_axis[1] || m.hover_axis[2] || m.hover_center; }

bool mouse_moved(const Pointer_Input &in) { return in.mouse_delta[0] != 0 || in.mouse_delta[1] != 0; }

// NDC of a world point times ndc_scale.
F64x2 project(const Context *ctx, const F64x3 &p) {
    // The result is compared with pointer_ndc positions, hence the ndc_scale. A w of 0 gives a
    // non-finite result, which the callers test for further on.
    const F64x4 c = transform(ctx->view_projection, p);
    return {c[0] / c[3] * ctx->ndc_scale[0], c[1] / c[3] * ctx->ndc_scale[1]};
}

f64 dot2(const F64x2 &a, const F64x2 &b) { return a[0] * b[0] + a[1] * b[1]; }
F64x2 sub2(const F64x2 &a, const F64x2 &b) { return {a[0] - b[0], a[1] - b[1]}; }

// Truncation toward zero to a whole number, kept inside the 32-bit range it is taken in.
f64 truncate_to_int(f64 v) {
    // Clamping comes first because converting an out-of-range f64 to i32 is undefined: 3e9 becomes
    // 2147483647, and -2.7 becomes -2. NaN passes through the clamp, so the caller must rule it
    // out.
    constexpr f64 lo = std::numeric_limits<i32>::min(), hi = std::numeric_limits<i32>::max();
    return (f64)(i32)std::clamp(v, lo, hi);
}

// Moves the projected start point by the accumulated mouse motion, casts a ray through that target
// and cuts it with a plane. Returns the whole offset since the drag began, or zero when the ray
// gives no usable point.
F64x3 move_delta(const Context *ctx, const Viewport_Rect &rect, const Manip &m) {
    const F64x3 &start = m.drag_start_position;
    const F64x2 P0 = project(ctx, start);
    F64x2 T = {P0[0] + 2.0 * m.drag_mouse_delta[0] / rect.w * ctx->ndc_scale[0],
               P0[1] - 2.0 * m.drag_mouse_delta[1] / rect.h * ctx->ndc_scale[1]};
    // The number of hovered axes picks the case: two mean a plane handle, one an axis arrow; with
    // none or three and no centre there is no motion.
    const int k = (int)m.hover_axis[0] + (int)m.hover_axis[1] + (int)m.hover_axis[2];
    const F64x3 zero = {0, 0, 0};
    if (m.hover_center || k == 2) {
        const F64x3 n = m.hover_center ? ctx->camera_forward
                                       : unit({1.0 - m.hover_axis[0], 1.0 - m.hover_axis[1], 1.0 - m.hover_axis[2]});
        const Ray ray = view_ray(ctx, rect, T);
        // A centre drag stays in the plane through the start point that faces the camera; a plane
        // handle uses the axis not hovered as its normal, so X and Y give (0,0,1).
        const f64 t = dot(sub(start, ray.origin), n) / dot(ray.dir, n);
        const F64x3 H = add(ray.origin, scaled(ray.dir, t));
        // Rejects a point behind the viewer, and through the negation also the NaN of a ray
        // parallel to the plane.
        if (!(dot(unit(sub(H, ray.origin)), ctx->camera_forward) > 0)) return zero;
        F64x3 delta = sub(H, start);
        // Rounding could leave a trace of motion across the plane; this holds the third coordinate
        // exactly at its start.
        if (!m.hover_center)
            for (int i = 0; i < 3; ++i) delta[(size_t)i] *= m.hover_axis[(size_t)i] ? 1.0 : 0.0;
        return delta;
    }
    if (k != 1) return zero;
    F64x3 A = {0, 0, 0};
    for (int i = 0; i < 3; ++i) A[(size_t)i] = m.hover_axis[(size_t)i] ? 1.0 : 0.0;
    // Keep the target on the axis's screen line, unless the axis is seen end-on.
    const F64x2 E = sub2(project(ctx, add(start, A)), P0);
    const f64 ee = dot2(E, E);
    if (ee != 0 && std::isfinite(ee)) {
        // s counts unit steps along the axis: with E = (0.2, 0) and a target offset of (0.1,
        // 0.05), s is 0.5 and the target moves to the offset (0.1, 0).
        const f64 s = dot2(sub2(T, P0), E) / ee;
        T = {P0[0] + E[0] * s, P0[1] + E[1] * s};
    }
    const Ray ray = view_ray(ctx, rect, T);
    const F64x3 &O = ray.origin, &d = ray.dir;
    if (!(dot(ctx->camera_forward, d) > 0)) return zero;
    // Cut the ray with a coordinate plane that holds the axis line.
    f64 t;
    // A plane of constant X serves the Y and Z axes, constant Y the X and Z axes, constant Z the X
    // and Y axes. The tests also avoid dividing by a zero component; if no plane fits, t = 0 and
    // the gizmo stays put.
    if (!m.hover_axis[0] && d[0] != 0) t = (start[0] - O[0]) / d[0];
    else if (d[1] == 0 || m.hover_axis[1]) t = (!m.hover_axis[2] && d[2] != 0) ? (start[2] - O[2]) / d[2] : 0;
    else t = (start[1] - O[1]) / d[1];
    if (!(t > 0)) return zero;
    return sub(add(O, scaled(d, t)), start);
}

void drag_move(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in, Manip *m) {
    const bool starts = !m->active && hovered_part(*m) && in.left_pressed;
    const bool goes_on = m->active && in.left_held;
    // Nothing in here writes drag_start_position, so it must already hold the start position when
    // the press arrives.
    if (!starts && !goes_on) {
        m->active = false;
        m->drag_start_mouse = in.mouse_pos;
        return;
    }
    if (starts) m->drag_mouse_delta = {0, 0};
    m->active = true;
    const F64x3 delta = move_delta(ctx, rect, *m);
    // A zero offset also stands for no result, so the position of the previous frame is kept
    // instead of jumping back to the start.
    if (is_finite(delta) && (delta[0] != 0 || delta[1] != 0 || delta[2] != 0)) {
        m->drag_delta = delta;
        for (int i = 0; i < 3; ++i) {
            // Snapping applies to the offset and not to the position: from 0.5, an offset of 2.7
            // leads to 2.5.
            const f64 di = m->snap ? truncate_to_int(delta[(size_t)i]) : delta[(size_t)i];
            m->position[(size_t)i] = m->drag_start_position[(size_t)i] + di;
        }
    }
    // Added after the position is computed, so this frame's motion takes effect in the next one.
    m->drag_mouse_delta[0] += in.mouse_delta[0];
    m->drag_mouse_delta[1] += in.mouse_delta[1];
}

// Gizmos are kept within 10,000 units of the camera.
void clamp_far(const Context *ctx, Manip *m) {
    const F64x3 off = sub(m->position, ctx->camera_position);
    const f64 d = length(off);
    // The gizmo is pulled back along its line from the camera: at 20,000 units the offset is
    // halved. An infinite or NaN distance is left alone, as scaling could not mend it.
    if (d > 10000.0 && std::isfinite(d)) m->position = add(ctx->camera_position, scaled(off, 10000.0 / d));
}

// The screen angle of a point about the projected gizmo origin.
f64 screen_angle(const F64x2 &p, const F64x2 &c) { return std::atan2(p[1] - c[1], p[0] - c[0]); }

void drag_rotate(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in, Manip *m) {
    // A rotation begins with motion while the button is held, not with the press, so a plain click
    // turns nothing.
    const bool starts = !m->active && hovered_part(*m) && mouse_moved(in) && in.left_held;
    const bool goes_on = m->active && in.left_held;
    if (!starts && !goes_on) {
        m->active = false;
        return;
    }
    const bool X = m->hover_axis[0], Y = m->hover_axis[1], Z = m->hover_axis[2];
    const bool centre_only = !X && !Y && !Z;
    const f64 ca = std::cos(m->angle), sa = std::sin(m->angle);

    // Rotation axis from the hovered ring; with only the centre hovered, the view direction.
    F64x3 a = {(f64)X, (f64)Y, (f64)Z};
    if (is_light_with_direction(m->kind)) {
        // The X and Y ring axes of a light are turned by m->angle within the XY plane: at 90
        // degrees the X ring's axis is (0,1,0). The flag used as a factor drops the ring that is
        // not hovered.
        a = Z ? F64x3{0, 0, 1} : add(scaled({ca, sa, 0}, X), scaled({-sa, ca, 0}, Y));
    } else if (m->kind == Manip_Kind::Camera) {
        if (X) a = {-sa, ca, 0};
        if (Z) a = {0, 0, 1};
    }
    if (centre_only) a = ctx->camera_forward;
    bool reverse_angle = false;
    const bool face_on = (X && m->ring_face_on[0]) || (Y && m->ring_face_on[1]) || (Z && m->ring_face_on[2]);
    // With the axis pointing against the view direction a face-on ring would count the other way
    // round. Lights keep the axis and only flip the sign of the reported angle; other kinds flip
    // the axis itself.
    if (face_on && dot(ctx->camera_forward, a) < 0) {
        if (is_light_with_direction(m->kind)) reverse_angle = true;
        else a = scaled(a, -1);
    }

    const F64x2 px = viewport_pixel(rect, in.mouse_pos);
    const F64x2 centre = project(ctx, m->position);
    // Done once, on the first frame: the tangent and start angle describe the grab point and must
    // not change while the drag lasts.
    if (!m->active) {
        m->rotate_start_ndc = pointer_ndc(ctx, rect, px);
        const Ray ray = view_ray(ctx, rect, m->rotate_start_ndc);
        const f64 t = dot(sub(m->position, ray.origin), a) / dot(ray.dir, a);
        const F64x3 P = add(ray.origin, scaled(ray.dir, t));
        const F64x3 u = unit(sub(P, m->position));
        // P is where the grab ray meets the ring's plane, and Q is one unit along the tangent from
        // it. For a = (0,0,1) and u = (1,0,0) the cross product is (0,-1,0); the negation below
        // turns it into the direction of a positive rotation.
        const F64x3 Q = add(P, unit(cross(u, a)));
        const F64x2 tangent = sub2(project(ctx, Q), m->rotate_start_ndc);
        const f64 tl = std::sqrt(dot2(tangent, tangent));
        // A zero tangent, used when no direction can be found, makes theta 0 for the whole ring
        // drag.
        m->rotate_tangent = tl > 0 && std::isfinite(tl) ? F64x2{-tangent[0] / tl, -tangent[1] / tl} : F64x2{0, 0};
        const F64x3 v = sub(P, m->position);
        f64 start;
        if (centre_only) {
            start = pi - screen_angle(m->rotate_start_ndc, centre);
        } else if (face_on) {
            // A face-on ring measures its start angle in a frame built from the line of sight and
            // the camera's up vector, not in world coordinates.
            const F64x3 e = unit(sub(m->position, ray.origin));
            const F64x3 B1 = unit(cross(e, ctx->camera_up)), B2 = unit(cross(e, B1));
            start = pi / 2 - std::atan2(dot(v, B1), dot(v, B2));
        } else {
            if (X) start = pi - std::atan2(v[1], v[2]);
            else if (Y) start = std::atan2(v[0], v[2]) - pi / 2;
            else start = pi / 2 - std::atan2(v[0], v[1]);
            if ((is_light_with_direction(m->kind) || m->kind == Manip_Kind::Camera) && !Z && m->angle > 0) start = -start;
        }
        // The start angle is only recorded here; it does not enter the rotation computed below.
        m->start_values[0] = std::isfinite(start) ? start : 0;
        m->drag_mouse_delta = {0, 0};
        m->values[0] = m->values[1] = 0;
    }
    m->active = true;
    m->drag_mouse_delta[0] += in.mouse_delta[0];
    // Subtracted, so the sum has Y pointing up; drag_move stores the raw sum and flips the sign
    // when it reads it.
    m->drag_mouse_delta[1] -= in.mouse_delta[1];

    f64 theta;
    if (centre_only) {
        // The change of the pointer's screen angle about the gizmo, accumulated.
        const F64x2 last = pointer_ndc(ctx, rect, viewport_pixel(rect, in.last_mouse_pos));
        // The wrap keeps a crossing of the atan2 seam small: from 3.1 to -3.1 the raw step is 6.2,
        // which becomes about -0.083. NaN fails both loop tests, so they end.
        f64 step = -(screen_angle(pointer_ndc(ctx, rect, px), centre) - screen_angle(last, centre));
        while (step <= -pi) step += 2 * pi;
        while (step > pi) step -= 2 * pi;
        // values[1] keeps the unsnapped sum, so snapping does not swallow small steps.
        theta = (std::isfinite(step) ? step : 0) + m->values[1];
        m->values[1] = theta;
    } else {
        const F64x2 moved = {2.0 * m->drag_mouse_delta[0] / rect.w * ctx->ndc_scale[0],
                             2.0 * m->drag_mouse_delta[1] / rect.h * ctx->ndc_scale[1]};
        // Motion along the tangent turns by 3.333 radians per NDC unit, so 0.3 gives about one
        // radian; motion across the tangent does nothing.
        theta = 6.666 * 0.5 * dot2(m->rotate_tangent, moved);
        if (m->kind == Manip_Kind::Camera && X) theta = -theta;
    }
    // Rounds to the nearest 15 degrees: 0.3 radians is 1.15 steps and becomes one step, about
    // 0.262.
    if (m->snap) theta = std::floor(theta / (pi / 12) + 0.5) * pi / 12;
    if (!std::isfinite(theta)) theta = 0;

    F64x3 b;
    // From here on a is no longer the turning axis of a light ring: a served to measure the drag,
    // b is what the orientation is turned about. For other kinds both are the same line.
    if (is_light_with_direction(m->kind)) {
        b = X ? F64x3{0, 1, 0} : Y ? F64x3{0, -1, 0} : rotate(m->orientation, {-1, 0, 0});
        if (centre_only) b = unit(a);
    } else {
        b = unit(a);
    }
    m->values[0] = reverse_angle ? -theta : theta;
    if (length(b) == 0) {
        m->rotation = m->orientation;
        return;
    }
    // A quaternion with w last, built from half the angle: 90 degrees about Z gives about (0, 0,
    // 0.707, 0.707).
    const f64 h = std::sin(theta / 2);
    const F64x4 q = {h * b[0], h * b[1], h * b[2], std::cos(theta / 2)};
    // Built from orientation and the full theta, not from the previous rotation, so repeated
    // frames do not add up.
    m->rotation = multiply(q, m->orientation);
}

void drag_scale(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in, Manip *m) {
    const bool starts = !m->active && hovered_part(*m) && mouse_moved(in) && in.left_held;
    const bool goes_on = m->active && in.left_held;
    const F64x2 px = viewport_pixel(rect, in.mouse_pos);
    if (!starts && !goes_on) {
        m->active = false;
        // Here the start is kept in viewport pixels, whereas drag_move keeps the raw mouse
        // position in the same field; the conversion below relies on that.
        m->drag_start_mouse = px;
        return;
    }
    m->active = true;
    const F64x2 m1 = pointer_ndc(ctx, rect, px), m0 = pointer_ndc(ctx, rect, m->drag_start_mouse);
    const F64x2 c = project(ctx, m->position);
    // Reset on each drag frame, so axes that are not hovered keep a factor of exactly 1.
    m->scale_factor = {1, 1, 1};
    // A grab right at the projected centre divides by zero; the factor is then 1, which leaves the
    // size as it was.
    auto keep_finite = [](f64 f) { return std::isfinite(f) ? f : 1.0; };
    if (m->hover_center) {
        const F64x2 d1 = sub2(c, m1), d0 = sub2(c, m0);
        // The ratio of the pointer's distances from the centre: from 0.2 at the start to 0.3 now
        // gives 1.5 on the three axes.
        const f64 f = keep_finite(std::sqrt(dot2(d1, d1)) / std::sqrt(dot2(d0, d0)));
        m->scale_factor = {f, f, f};
        return;
    }
    F64x3 axis = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        if (!m->hover_axis[(size_t)k]) continue;
        F64x3 e = {0, 0, 0};
        e[(size_t)k] = 1;
        // Scaling follows the gizmo's own axes. With two hovered, the sum is their diagonal and
        // both receive the same factor.
        axis = add(axis, rotate(m->orientation, e));
    }
    const F64x2 s = sub2(project(ctx, add(m->position, scaled(axis, m->size))), c);
    // Both pointer offsets are projected on the axis's screen direction, whose length cancels out.
    // The absolute value keeps the factor from turning negative when the pointer crosses the
    // centre.
    const f64 f = keep_finite(std::abs(dot2(sub2(m1, c), s) / dot2(sub2(m0, c), s)));
    for (int k = 0; k < 3; ++k)
        if (m->hover_axis[(size_t)k]) m->scale_factor[(size_t)k] = f;
}

}  // namespace

void drag_manips(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in) {
    // Idle gizmos go through the drag functions as well, because that is where a finished drag is
    // ended and the start pointer is stored.
    for (Manip &m : ctx->manips) {
        switch (ctx->mode) {
        case Manip_Mode::Move:
            drag_move(ctx, rect, in, &m);
            // Runs after the drag so that the new position is limited too; in Move mode it also
            // applies to gizmos that are not being dragged.
            clamp_far(ctx, &m);
            break;
        case Manip_Mode::Rotate: drag_rotate(ctx, rect, in, &m); break;
        case Manip_Mode::Scale: drag_scale(ctx, rect, in, &m); break;
        case Manip_Mode::Hidden: break;
        }
    }
}

}  // namespace overlay
