// The handles of the auxiliary gizmos: the push, repel and twist handles of a toroidal force
// and the three slice handles of a visualisation grid shown as a 2D slice. Their hover test
// runs after the transform gizmos' (a hovered transform gizmo wins over a toroidal handle),
// their drags after the transform drags; each drag frame recomputes the values from the drag's
// start values, so nothing drifts.
#include "fumoraxy2/overlay/overlay_internal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace overlay::detail {

namespace {

// The four push and repel handles sit a quarter turn apart on the ring: k = 0, 1, 2, 3 at 0, 90,
// 180 and 270 degrees.
constexpr f64 quarter = std::numbers::pi / 2;
// In pixels; hover_grid compares it with a pixel distance, so the grab area does not shrink with
// the grid's distance.
constexpr f64 slice_handle_radius = 15.75;

bool is_grid(Manip_Kind k) {
    return k == Manip_Kind::Vector_Field || k == Manip_Kind::Noise_Grid || k == Manip_Kind::Point_Force_Grid ||
           k == Manip_Kind::Line_Force_Grid || k == Manip_Kind::Toroidal_Force_Grid || k == Manip_Kind::Vorticles_Grid ||
           k == Manip_Kind::Simulation_Grid;
}

bool any_axis(const Manip &m) { return m.hover_axis[0] || m.hover_axis[1] || m.hover_axis[2]; }

// M v for the rotation part of a column-major model matrix.
F64x3 turn(const Mat4d &m, const F64x3 &v) {
    // Elements 12 to 14, the translation, are left out, so this suits directions and offsets;
    // ring_point adds the position itself.
    return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
            m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
}

// The point of the torus ring at angle a.
F64x3 ring_point(const Manip &m, f64 a) {
    // scale_factor[1] holds the ring radius here. The ring lies in the local XY plane with angle 0
    // on local X, so a = 90 degrees gives the local offset (0, r, 0).
    const f64 r = m.scale_factor[1];
    return add(m.position, turn(m.model, {r * std::cos(a), r * std::sin(a), 0}));
}
F64x3 ring_tangent(const Manip &m, f64 a) { return turn(m.model, {-std::sin(a), std::cos(a), 0}); }
F64x3 ring_radial(const Manip &m, f64 a) { return turn(m.model, {std::cos(a), std::sin(a), 0}); }

// Distance from p to the line through o along d (d of unit length).
f64 line_distance(const F64x3 &o, const F64x3 &d, const F64x3 &p) {
    // Removing the part of op along d leaves the perpendicular part: d = (0,0,1) and op = (3,4,7)
    // leave (3,4,0), distance 5. Points behind o count as well, since this is a line and not a
    // ray.
    const F64x3 op = sub(p, o);
    return length(sub(op, scaled(d, dot(op, d))));
}

// A handle within reach of the pointer ray. k is the ring position of a push or repel handle; the
// twist handle carries -1, so it never pairs with one of them. inner only decides between push and
// repel at the same point.
struct Candidate {
    int group = 0;  // 0 push, 1 repel, 2 twist
    i64 k = 0;
    F64x3 point{};
    bool inner = false;
};

void hover_torus(Context *ctx, const Viewport_Rect &rect, const Ray &ray, const F64x2 &px, Manip *m) {
    // drag_torus reads the hover flags to know which value it edits, so they must survive when the
    // pointer leaves the handle in mid-drag.
    if (m->active && any_axis(*m)) return;  // its drag goes on
    m->hover_axis = {false, false, false};
    if (ctx->camera_moving) {
        m->hover_center = false;
        return;
    }
    const f64 s = m->size;
    // Room for the largest case: four push handles, four repel handles and one twist handle.
    std::array<Candidate, 9> found;
    int count = 0;
    // A handle is grabbed where the ray meets the plane through it across the ring (push) or
    // across or along the radius (repel).
    auto test_plane = [&](int group, i64 k, const F64x3 &normal) {
        const F64x3 h = ring_point(*m, (f64)k * quarter);
        // A ray parallel to the plane divides by zero; the distance then comes out infinite or
        // NaN, fails the test below, and no candidate is added.
        const f64 t = dot(sub(h, ray.origin), normal) / dot(ray.dir, normal);
        const f64 d = length(sub(add(ray.origin, scaled(ray.dir, t)), h));
        if (d < s) found[(size_t)count++] = {group, k, h, d < 0.4 * s};
    };
    // A handle exists only while its value is non-zero, here and in the two tests below.
    if (m->values[0] != 0)
        for (i64 k = 0; k < 4; ++k) test_plane(0, k, ring_tangent(*m, (f64)k * quarter));
    // At even k the repel plane is the push plane, so both handles are found together; at odd k it
    // is turned by 90 degrees and either may be found alone.
    if (m->values[1] != 0)
        for (i64 k = 0; k < 4; ++k)
            test_plane(1, k, k % 2 == 0 ? ring_tangent(*m, (f64)k * quarter) : ring_radial(*m, (f64)k * quarter));
    if (m->values[2] != 0) {
        // The twist handle travels with its value: a value of 1 puts it at -90 degrees, the local
        // point (0, -r, 0).
        const F64x3 t = ring_point(*m, -quarter * m->values[2]);
        if (line_distance(ray.origin, ray.dir, t) < 0.3 * s) found[(size_t)count++] = {2, -1, t, false};
    }
    // The push and repel handles of one point: the inner part of the reach edits repel.
    std::array<bool, 9> dropped{};
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (!dropped[(size_t)i] && !dropped[(size_t)j] && found[(size_t)i].k == found[(size_t)j].k) {
                // Push handles are tested first, so in a matching pair i is the push. A ray
                // passing 0.3 s from the point in the push plane keeps repel, one passing at 0.6 s
                // keeps push.
                const bool keep_repel = found[(size_t)i].inner;
                const int repel = found[(size_t)i].group == 1 ? i : j, push = repel == i ? j : i;
                dropped[(size_t)(keep_repel ? push : repel)] = true;
            }
    f64 best = 999999.9;
    int winner = -1;
    for (int i = 0; i < count; ++i) {
        if (dropped[(size_t)i]) continue;
        // Among the remaining handles the one nearest to the pointer on screen wins, whatever its
        // depth; on a tie the earlier one stays.
        const f64 d = pixel_distance(ctx, rect, found[(size_t)i].point, px);
        if (d < best) {
            best = d;
            winner = i;
        }
    }
    if (winner < 0 || ctx->camera_moving || ctx->any_hovered) return;
    const Candidate &c = found[(size_t)winner];
    // The group number doubles as the index into hover_axis, hover_handle, values and
    // start_values, so the numbering of Candidate::group must match those arrays.
    m->hover_axis[(size_t)c.group] = true;
    m->hover_handle[(size_t)c.group] = c.k;
}

// The slice handle on each side of the grid's box.
std::array<F64x3, 3> slice_handle_points(const Manip &m) {
    // scale is the full edge length, so an edge of 4 puts the handle 2 from the centre. X and Y
    // use the negative side; Z uses the positive side except for a vector field.
    const f64 sigma = m.kind == Manip_Kind::Vector_Field ? -1 : 1;
    return {sub(m.position, scaled(turn(m.model, {1, 0, 0}), m.scale[0] / 2)),
            sub(m.position, scaled(turn(m.model, {0, 1, 0}), m.scale[1] / 2)),
            add(m.position, scaled(turn(m.model, {0, 0, 1}), sigma * m.scale[2] / 2))};
}

void hover_grid(Context *ctx, const Viewport_Rect &rect, const F64x2 &px, bool dragging, Manip *m) {
    // This must come before the flags are cleared: drag_grid uses them to pick the value it
    // changes.
    if (m->active) return;
    m->hover_axis = {false, false, false};
    if (dragging) return;
    if (ctx->camera_moving) {
        m->hover_center = false;
        return;
    }
    if (m->two_d != 1) return;
    const std::array<F64x3, 3> g = slice_handle_points(*m);
    // The first handle in reach wins, in the order X, Y, Z, not the nearest one.
    for (int k = 0; k < 3; ++k)
        if (pixel_distance(ctx, rect, g[(size_t)k], px) <= slice_handle_radius) {
            m->hover_axis[(size_t)k] = true;
            return;
        }
}

// NDC of a world point, times ndc_scale when `scaled_ndc`.
F64x2 project(const Context *ctx, const F64x3 &p, bool scaled_ndc) {
    // A point with w = 0 gives a non-finite result, which both callers catch before they write a
    // value.
    const F64x4 c = transform(ctx->view_projection, p);
    const F64x2 s = scaled_ndc ? ctx->ndc_scale : F64x2{1, 1};
    return {c[0] / c[3] * s[0], c[1] / c[3] * s[1]};
}

f64 dot2(const F64x2 &a, const F64x2 &b) { return a[0] * b[0] + a[1] * b[1]; }

// m1 is the pointer now and m0 at the start of the drag. Repel follows the pointer's distance from
// the handle point; push and twist follow its motion along a screen direction fixed by the grab
// point.
void drag_torus(Context *ctx, const Viewport_Rect &rect, const F64x2 &m1, const F64x2 &m0, Manip *m) {
    m->handle_drag = true;
    const Ray r1 = view_ray(ctx, rect, m1), r0 = view_ray(ctx, rect, m0);
    if (m->hover_axis[1]) {
        const F64x3 h = ring_point(*m, (f64)m->hover_handle[1] * quarter);
        // Moving towards the handle point raises repel: a distance falling from 0.5 to 0.4 adds 2
        // to the start value.
        const f64 d1 = line_distance(ctx->camera_position, r1.dir, h), d0 = line_distance(ctx->camera_position, r0.dir, h);
        const f64 v = m->start_values[1] - 20 * (d1 - d0);
        if (std::isfinite(v)) m->values[1] = v;
        return;
    }
    const bool push = m->hover_axis[0];
    if (!push && !m->hover_axis[2]) return;
    // These are the twist settings: circling about the centre, in the plane of the ring. A push
    // drag replaces both below.
    F64x3 h = m->position, normal = turn(m->model, {0, 0, 1});
    if (push) {
        const i64 k = m->hover_handle[0];
        // ring_tangent at the four handles with its sign flipped, before the model rotation. The
        // sign of the normal decides which way of circling the handle raises the value.
        static constexpr std::array<F64x3, 4> reversed_tangent = {{{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}};
        h = ring_point(*m, (f64)k * quarter);
        normal = turn(m->model, k >= 0 && k < 4 ? reversed_tangent[(size_t)k] : F64x3{0, 0, 1});
    }
    const f64 t = dot(sub(h, r0.origin), normal) / dot(r0.dir, normal);
    const F64x3 x = add(r0.origin, scaled(r0.dir, t));
    // u is the direction of circling about h at the grabbed point. For the normal (0,0,1) and x -
    // h along (1,0,0) it is (0,-1,0), the way the twist handle moves as its value grows.
    const F64x3 u = unit(cross(unit(sub(x, h)), normal));
    const F64x2 px = project(ctx, add(x, u), true);
    const F64x2 s = {px[0] - m0[0], px[1] - m0[1]};
    const f64 sl = std::sqrt(dot2(s, s));
    // Grabbing exactly at h, or a ray parallel to the plane, gives no usable direction; the value
    // then stays as it was. The negated test catches NaN too.
    if (!(sl > 0) || !std::isfinite(sl)) return;
    const int g = push ? 0 : 2;
    // Only motion along the direction counts: 0.2 along it adds 0.2, motion across it adds
    // nothing.
    const f64 v = m->start_values[(size_t)g] + dot2({m1[0] - m0[0], m1[1] - m0[1]}, {s[0] / sl, s[1] / sl});
    if (std::isfinite(v)) m->values[(size_t)g] = v;
}

void drag_grid(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in, Manip *m) {
    const F64x2 p1 = viewport_pixel(rect, in.mouse_pos), p0 = viewport_pixel(rect, m->drag_start_mouse);
    const F64x2 d = {p1[0] - p0[0], p1[1] - p0[1]};
    // The clamp keeps the axis a valid index into scale and axis, whatever the record holds.
    const i64 k = std::clamp<i64>(m->slice_axis, 0, 2);
    const f64 e = m->scale[(size_t)k];
    F64x3 axis{0, 0, 0};
    axis[(size_t)k] = 1;
    const F64x3 a = turn(m->model, axis);
    const F64x2 c = project(ctx, m->position, false), b = project(ctx, sub(m->position, scaled(a, e / 2)), false);
    // Pixel motion along the projected half edge, divided by the edge length: 10 pixels along a
    // projected half of 0.4 with e = 2 give 10 * 0.4 * 0.25 / 2 = 0.5.
    f64 dv = dot2(d, {c[0] - b[0], c[1] - b[1]}) * 0.25 / e;
    // A zero edge length or a failed projection falls back to the start value instead of storing
    // NaN.
    if (!std::isfinite(dv)) dv = 0;
    for (int g = 0; g < 3; ++g)
        if (m->hover_axis[(size_t)g])
            m->values[(size_t)g] = std::clamp(m->start_values[(size_t)g] + dv, 0.0, 1.0);
}

}  // namespace

void hover_handles(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in) {
    // Gathered over both lists before any flag changes, so a drag on one gizmo keeps the slice
    // handles of the others from lighting up.
    bool dragging = false;
    for (const Manip &m : ctx->manips) dragging = dragging || m.active;
    for (const Manip &m : ctx->shape_manips) dragging = dragging || m.active;
    const F64x2 px = viewport_pixel(rect, in.mouse_pos);
    // Perspective rays from the plain NDC; an orthographic ray keeps its own form.
    const F64x2 plain = {2.0 * px[0] / rect.w - 1.0, 2.0 * px[1] / rect.h - 1.0};
    const Ray ray = view_ray(ctx, rect, ctx->orthographic ? pointer_ndc(ctx, rect, px) : plain);
    for (Manip &m : ctx->shape_manips) {
        if (m.kind == Manip_Kind::Toroidal_Force) hover_torus(ctx, rect, ray, px, &m);
        else if (is_grid(m.kind)) hover_grid(ctx, rect, px, dragging, &m);
        else if (m.kind == Manip_Kind::Simulation_Bounds) m.hover_axis = {false, false, false};
    }
    // Derived from the flags for the whole list, so it has to follow the loop that updates them.
    for (Manip &m : ctx->shape_manips) m.hovered = any_axis(m);
}

void drag_handles(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in) {
    for (Manip &m : ctx->shape_manips) {
        if (m.kind != Manip_Kind::Toroidal_Force && !is_grid(m.kind)) continue;
        const bool starts = !m.active && any_axis(m) && in.left_pressed;
        const bool goes_on = m.active && in.left_held;
        if (!starts && !goes_on) {
            // An idle frame keeps the start data fresh, so that the pointer position and the
            // hovered value are already stored when a press begins the drag.
            m.active = false;
            m.handle_drag = false;
            m.drag_start_mouse = in.mouse_pos;
            for (int g = 0; g < 3; ++g)
                if (m.hover_axis[(size_t)g]) m.start_values[(size_t)g] = m.values[(size_t)g];
            continue;
        }
        if (starts) m.drag_mouse_delta = {0, 0};
        m.active = true;
        if (m.kind == Manip_Kind::Toroidal_Force) {
            // The torus drag works in NDC, so both pointer positions are converted by the same
            // call; drag_grid works in pixels and converts its own.
            const F64x2 m1 = pointer_ndc(ctx, rect, viewport_pixel(rect, in.mouse_pos));
            const F64x2 m0 = pointer_ndc(ctx, rect, viewport_pixel(rect, m.drag_start_mouse));
            drag_torus(ctx, rect, m1, m0, &m);
        } else {
            drag_grid(ctx, rect, in, &m);
        }
    }
}

}  // namespace overlay::detail
