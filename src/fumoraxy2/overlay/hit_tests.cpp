// Which part of a move, rotate or scale gizmo lies under the pointer: the ray against the
// arrows and the plane handles, the screen-space distance to the axis lines, and the ratio a
// scale drag has reached. Pure computations; only hover_axis_lines writes, and only the
// record's hover flags.
#include "fumoraxy2/overlay/overlay_internal.h"

#include <algorithm>
#include <cmath>

namespace overlay {

using namespace detail;

namespace {

// Outer corner of each plane handle, in units of the gizmo size.
constexpr F64x3 handle_triangles[3][3] = {
    {{0.49, 0.49, 0}, {0.25, 0.49, 0}, {0.49, 0.25, 0}},  // XY
    {{0, 0.49, 0.49}, {0, 0.49, 0.25}, {0, 0.25, 0.49}},  // YZ
    {{0.49, 0, 0.49}, {0.49, 0, 0.25}, {0.25, 0, 0.49}},  // XZ
};

// Moller-Trumbore without tolerance; a ray in the triangle's plane (det 0) misses.
f64 ray_triangle(const F64x3 &o, const F64x3 &d, const F64x3 &v0, const F64x3 &v1, const F64x3 &v2) {
    // u and v are the weights of v1 and v2, and the result is measured in lengths of d. For the
    // triangle (0,0,0), (1,0,0), (0,1,0), a ray from (0.2,0.2,1) along (0,0,-1) gives u = v = 0.2
    // and a hit at 1.
    const F64x3 e1 = sub(v1, v0), e2 = sub(v2, v0);
    const F64x3 p = cross(d, e2);
    const f64 det = dot(e1, p);
    // Written as a negation so that a NaN determinant misses too. Both signs pass, so the triangle
    // is hit from either face.
    if (!(det != 0.0)) return -1;
    const F64x3 t = sub(o, v0);
    const f64 u = dot(t, p) / det;
    const F64x3 q = cross(t, e1);
    const f64 v = dot(d, q) / det;
    if (!(u >= 0 && v >= 0 && u + v <= 1 && u <= 1)) return -1;
    // This is negative for a triangle behind the origin, so the caller has to test for a result
    // above 0.
    const f64 hit = dot(e2, q) / det;
    return std::isfinite(hit) ? hit : -1;
}

}  // namespace

F64x3 ray_origin(const Context *ctx, const F64x2 &ndc) {
    // Perspective rays share the camera position, so ndc matters only for an orthographic view.
    if (!ctx->orthographic) return ctx->camera_position;
    // Orthographic rays are parallel and differ in their origin: ndc (0.5, 0) with a width of 10
    // starts 5 units along camera_right.
    const F64x3 offset = add(scaled(ctx->camera_right, ndc[0]), scaled(ctx->camera_up, ndc[1]));
    return add(ctx->camera_position, scaled(offset, ctx->orthographic_width));
}

F64x3 manip_axis(const Manip *m, int k, bool local) {
    F64x3 e = {0, 0, 0};
    // The vector is as long as the gizmo, not of unit length; the arrow and line tests use it
    // directly as the shaft.
    e[(size_t)k] = m->size;
    return local ? rotate(m->orientation, e) : e;
}

f64 ray_hit_axis_arrows(const Context *ctx, const Manip *m, const F64x3 &dir, const F64x2 &ndc, bool local,
                        std::array<f64, 3> *distances, std::array<bool, 3> *hits) {
    const F64x3 o = ray_origin(ctx, ndc);
    const f64 s = m->size;
    f64 nearest = no_hit;
    for (int k = 0; k < 3; ++k) {
        const F64x3 e = manip_axis(m, k, local);
        const F64x3 end = add(m->position, e);
        const f64 shaft = ray_capped_cone(o, dir, m->position, end, 0.03 * s, 0.03 * s);
        // The head starts where the shaft ends and narrows to a point at 1.18864 sizes: for size 2
        // it runs from 2 to about 2.377 along the axis.
        const f64 head = ray_capped_cone(o, dir, end, add(m->position, scaled(e, 1.18864)), 0.072 * s, 0.0);
        // no_hit has to be larger than a real hit distance, because the minimum below starts from
        // it and the hit flag is a comparison with it.
        f64 d = no_hit;
        if (shaft > 0) d = std::min(d, shaft);
        if (head > 0) d = std::min(d, head);
        (*distances)[(size_t)k] = d;
        (*hits)[(size_t)k] = d != no_hit;
        nearest = std::min(nearest, d);
    }
    return nearest;
}

Plane_Hits ray_hit_plane_handles(const Context *ctx, const Manip *m, const F64x3 &dir, const F64x2 &ndc, bool local) {
    const F64x3 o = ray_origin(ctx, ndc);
    std::array<f64, 3> results;
    for (int h = 0; h < 3; ++h) {
        F64x3 v[3];
        for (int i = 0; i < 3; ++i) {
            const F64x3 p = scaled(handle_triangles[h][i], m->size);
            v[i] = add(m->position, local ? rotate(m->orientation, p) : p);
        }
        // The results are in the table's order XY, YZ, XZ, so index 1 means the YZ handle and not
        // the Y axis.
        results[(size_t)h] = ray_triangle(o, dir, v[0], v[1], v[2]);
    }
    Plane_Hits out;
    if (!(*std::max_element(results.begin(), results.end()) > 0)) return out;
    // Misses are -1 and must be skipped, or one would become the minimum.
    for (f64 r : results)
        if (r > 0) out.distance = std::min(out.distance, r);
    out.any = true;
    out.distances = results;
    // Exact comparison works because the distance is a copy of one of the results; handles hit at
    // an equal distance are both marked.
    for (int h = 0; h < 3; ++h) out.nearest[(size_t)h] = results[(size_t)h] == out.distance;
    return out;
}

// Finds the point of each axis segment closest to the pointer ray, projects it, and hovers the
// axis whose point is nearest to the pointer, if that is under 30 pixels away.
void hover_axis_lines(const Context *ctx, Manip *m, const F64x3 &dir, const F64x2 &ndc, const F64x2 &pointer_px,
                      const F64x2 &viewport_px, bool local) {
    m->hover_axis = {false, false, false};
    const F64x3 o = ray_origin(ctx, ndc);
    const f64 c = dot(dir, dir);
    if (c < 1e-9) return;
    const F64x2 mouse = {2.0 * pointer_px[0] / viewport_px[0] - 1.0, 2.0 * pointer_px[1] / viewport_px[1] - 1.0};
    const Mat4d &vp = ctx->view_projection;
    int best = -1;
    f64 best_px = 0;
    for (int k = 0; k < 3; ++k) {
        // The segment reaches to the tip of the arrow head, not just to the end of the shaft.
        const F64x3 A = scaled(manip_axis(m, k, local), 1.18864);
        const f64 a = dot(A, A);
        if (a < 1e-9) continue;
        const f64 b = dot(A, dir);
        const f64 den = a * c - b * b;
        // den vanishes when the axis is parallel to the ray; no single closest point exists then,
        // so the axis is skipped.
        if (std::abs(den) < 1e-9) continue;
        const F64x3 op = sub(o, m->position);
        const f64 w = dot(op, A), e = dot(op, dir);
        // t places the closest approach on the ray for two endless lines; sigma is the matching
        // place on the axis, clamped so that a pointer beyond the tip is measured to the tip.
        const f64 t = (b * w - a * e) / den;
        const f64 sigma = std::clamp((w + t * b) / a, 0.0, 1.0);
        const F64x3 C = add(m->position, scaled(A, sigma));
        const F64x4 clip = transform(vp, C);
        // NDC spans 2 across the viewport, hence the half: 0.1 at a width of 800 is 40 pixels.
        const f64 dx = (mouse[0] - clip[0] / clip[3]) * viewport_px[0] / 2.0;
        const f64 dy = (mouse[1] - clip[1] / clip[3]) * viewport_px[1] / 2.0;
        const f64 px = std::hypot(dx, dy);
        // Strictly smaller: an equal distance keeps the earlier axis.
        if (best < 0 || px < best_px) {
            best = k;
            best_px = px;
        }
    }
    if (best >= 0 && best_px < 30.0) m->hover_axis[(size_t)best] = true;
}

Scale_Ratio axis_scale_ratio(const Manip *m, const Mat4d &mvp, const F64x3 &axis_offset, const F64x2 &p, const F64x2 &q,
                             const F64x2 &a, const F64x2 &k) {
    const F64x3 W = add(m->position, scaled(axis_offset, m->size));
    const F64x4 clip = transform(mvp, W);
    // The screen direction of the axis, from a to the projected axis end. It is not normalised:
    // its length cancels in the ratio but remains in out.grab.
    const F64x2 f = {clip[0] / clip[3] * k[0] - a[0], clip[1] / clip[3] * k[1] - a[1]};
    const f64 grab = f[0] * (p[0] - a[0]) + f[1] * (p[1] - a[1]);
    const f64 drag = f[0] * (q[0] - a[0]) + f[1] * (q[1] - a[1]);
    Scale_Ratio out;
    out.grab = std::abs(grab);
    // With f = (0.5, 0), p at 0.2 and q at 0.3 from a, grab is 0.1, drag 0.15 and the ratio 1.5.
    // The absolute value keeps the ratio positive when q crosses to the other side of a.
    const f64 ratio = std::abs(drag / grab);
    // A grab at right angles to the axis has no ratio, so the default of Scale_Ratio stays.
    if (grab != 0.0 && std::isfinite(ratio)) out.ratio = ratio;
    return out;
}

}  // namespace overlay
