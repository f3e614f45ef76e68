// Clipping of overlay guide lines to the visible part of the view, on the CPU, before they go
// to the shaders as two screen points.
#include "fumoraxy2/overlay/overlay_internal.h"

#include <cmath>

namespace overlay {

using namespace detail;

// Gives the unit normals of the bottom, right, top and left side planes, all through the camera
// and pointing outwards. camera_fov is the horizontal angle in degrees: at 90 in a 1600 by 900
// view, t is 1 and ty is 0.5625. Orthographic views get zero normals, which clip_line_to_view and
// the shaders treat as no plane.
std::array<F64x3, 4> frustum_normals(const Context *ctx, f64 w, f64 h) {
    std::array<F64x3, 4> out{};
    // An orthographic view has parallel sides: no plane through the camera bounds it.
    if (ctx->orthographic) return out;
    const f64 t = std::tan(ctx->camera_fov * 0.5 * 0.017453292519943295);
    const f64 ty = t * (h / w);
    const F64x3 &f = ctx->camera_forward, &r = ctx->camera_right, &u = ctx->camera_up;
    const F64x3 corners[4] = {
        add(add(f, scaled(r, -t)), scaled(u, -ty)), add(add(f, scaled(r, t)), scaled(u, -ty)),
        add(add(f, scaled(r, t)), scaled(u, ty)), add(add(f, scaled(r, -t)), scaled(u, ty)),
    };
    for (int i = 0; i < 4; ++i) {
        F64x3 n = unit(cross(corners[i], corners[(i + 1) % 4]));
        // Out of the frustum: the forward direction lies on the negative side.
        if (dot(n, f) > 0) n = scaled(n, -1);
        out[(size_t)i] = n;
    }
    return out;
}

// Collects where the segment crosses each side plane, then its two ends, and returns the first two
// points that pass every test. Fewer than two give an empty result, so a lone visible point draws
// nothing.
Clipped_Line clip_line_to_view(const Context *ctx, const Mat4d &vp, const F64x3 &a, const F64x3 &b, f64 w, f64 h) {
    const std::array<F64x3, 4> normals = frustum_normals(ctx, w, h);
    struct Candidate {
        f64 s;
        F64x3 p;
    };
    Candidate candidates[6];
    const F64x3 ab = sub(b, a);
    for (int i = 0; i < 4; ++i) {
        const F64x3 &n = normals[(size_t)i];
        const f64 s = dot(n, sub(ctx->camera_position, a)) / dot(n, ab);
        candidates[i] = {s, add(a, scaled(ab, s))};
    }
    candidates[4] = {0, a};
    candidates[5] = {0, b};
    Clipped_Line out;
    int accepted = 0;
    for (const Candidate &c : candidates) {
        // Written as a negated range so that NaN fails too: a zero normal makes s 0/0, and a
        // segment parallel to a plane divides by zero.
        if (!(c.s >= -0.001 && c.s <= 1.001)) continue;
        const F64x4 clip = transform(vp, c.p);
        const F64x2 ndc = {clip[0] / clip[3], clip[1] / clip[3]};
        if (!(std::abs(ndc[0]) <= 1.001 && std::abs(ndc[1]) <= 1.001)) continue;
        // Dividing by a negative w can bring a point behind the camera into the NDC range, so the
        // side is tested separately.
        if (!(dot(ctx->camera_forward, sub(c.p, ctx->camera_position)) > 0)) continue;
        if (accepted == 0) {
            out.ndc_a = ndc;
            out.world_a = c.p;
        } else {
            out.ndc_b = ndc;
            out.world_b = c.p;
        }
        if (++accepted == 2) return out;
    }
    return Clipped_Line{};
}

// Keeps the ends that lie in front of the camera, b before a, and fills a missing place with the
// crossing of the plane through q with normal n. With both ends in front the result is {b, a} and
// the crossing is ignored; with fewer than two points it is all zeros.
std::array<F64x3, 2> clip_line_in_front(const Context *ctx, const F64x3 &a, const F64x3 &b, const F64x3 &q, const F64x3 &n) {
    std::array<F64x3, 2> out{};
    int accepted = 0;
    auto consider = [&](const F64x3 &p) {
        if (accepted < 2 && dot(ctx->camera_forward, sub(p, ctx->camera_position)) > -0.01) out[(size_t)accepted++] = p;
    };
    consider(b);
    consider(a);
    const f64 s = dot(n, sub(q, a)) / dot(n, sub(b, a));
    if (s >= -0.001 && s <= 1.001) consider(add(a, scaled(sub(b, a), s)));
    if (accepted < 2) return {};
    return out;
}

}  // namespace overlay
