// Which part of the target's transform gizmos lies under the pointer, every frame: the gizmo
// sizes, the mouse ray, the move, rotate and scale tests with their tie rules, the nearest-
// manipulator rule, the hover latch and the gating by the viewport's hot state.
#include "fumoraxy2/overlay/overlay_internal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace overlay {

using namespace detail;

namespace {

// Once a frame, get_manip_hoverinfo sizes the gizmos, turns the mouse position into y-up pixels
// and NDC, and runs the test of the current mode on each transform gizmo. Results stay in the
// Manip records, which persist between frames, so a test must clear old flags before setting new
// ones. Sizing comes first because the ring tests and face-on check scale with Manip::size. Hover
// latching, hot gating and the drags follow, in that order, since each builds on the flags left
// before it.
constexpr f64 largest = no_hit;
// Pixels. Both radii are 0.45 times the centre dot's quad size given in overlay.h: 0.45 * 35 =
// 15.75 for move and 0.45 * 77.777 = 34.99965 for scale, so they should change together with the
// dots.
constexpr f64 centre_radius_move = 15.75;
constexpr f64 centre_radius_scale = 34.99965;

bool is_end_point_kind(Manip_Kind k) {
    return k == Manip_Kind::Directional_Light || k == Manip_Kind::Spot_Light || k == Manip_Kind::Camera;
}

bool outside(const Viewport_Rect &rect, const F64x2 &m) { return m[0] < 0 || m[1] < 0 || m[0] >= rect.w || m[1] >= rect.h; }

// Leaves Manip::hovered alone; callers set it themselves, usually from any_part.
void clear_hover(Manip *m) {
    m->hover_axis = {false, false, false};
    m->hover_center = false;
}

bool any_part(const Manip &m) { return m.hover_axis[0] || m.hover_axis[1] || m.hover_axis[2] || m.hover_center; }

// The arrow, plane-handle and axis-line tests shared by move and scale; returns the hovered
// part's ray distance (largest when the hover came from the screen-distance fallback or none).
f64 hover_arrows_and_handles(const Context *ctx, Manip *m, const Ray &ray, const F64x2 &ndc, const F64x2 &px,
                             const Viewport_Rect &rect, bool local) {
    clear_hover(m);
    std::array<f64, 3> d;
    std::array<bool, 3> hit;
    const f64 dA = ray_hit_axis_arrows(ctx, m, ray.dir, ndc, local, &d, &hit);
    const Plane_Hits planes = ray_hit_plane_handles(ctx, m, ray.dir, ndc, local);
    // Strict comparison: an arrow and a plane handle at the same distance give the hover to the
    // handle. With no handle hit, planes.distance is no_hit and any real arrow hit passes.
    if ((hit[0] || hit[1] || hit[2]) && dA < planes.distance) {
        // Ties: X before Y before Z.
        int k = 2;
        // With all three hit at d = {5, 5, 7}, X is taken, because <= lets the earlier axis keep a
        // tie.
        if (hit[0] && (!hit[1] || d[0] <= d[1]) && (!hit[2] || d[0] <= d[2])) k = 0;
        else if (hit[1] && (!hit[2] || d[1] <= d[2])) k = 1;
        m->hover_axis[(size_t)k] = true;
        return d[(size_t)k];
    }
    if (planes.any) {
        // XY before YZ before XZ.
        if (planes.nearest[0]) m->hover_axis = {true, true, false};
        else if (planes.nearest[1]) m->hover_axis = {false, true, true};
        else m->hover_axis = {true, false, true};
        return planes.distance;
    }
    // This fallback may set an axis although the function then returns largest, so callers must
    // look at the flags, not the distance, to learn whether something is hovered.
    hover_axis_lines(ctx, m, ray.dir, ndc, px, {rect.w, rect.h}, local);
    return largest;
}

// Works in two passes: the first finds each gizmo's hovered part and records a distance for it,
// the second drops the hover of every gizmo that is not at the smallest distance.
void hover_move(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in, const F64x2 &px, const F64x2 &ndc) {
    const Ray ray = view_ray(ctx, rect, ndc);
    for (size_t i = 0; i < ctx->manips.size(); ++i) {
        Manip *m = &ctx->manips[i];
        if (outside(rect, px)) {
            clear_hover(m);
            m->hovered = false;
            continue;
        }
        f64 priority = hover_arrows_and_handles(ctx, m, ray, ndc, px, rect, false);
        bool on_centre = false;
        if (is_end_point_kind(m->kind)) {
            for (i64 end = 0; end < 2; ++end) {
                const F64x3 &p = end == 0 ? m->end_a : m->end_b;
                // Written as a negated <= so that a NaN pixel distance also counts as a miss.
                if (!(pixel_distance(ctx, rect, p, px) <= centre_radius_move)) continue;
                // A press on an end makes it the attached one and moves the gizmo's origin there,
                // with the drag start and delta reset to match. Without a press only the already
                // attached end shows a centre hover. The first end in range settles it, end_a
                // before end_b.
                if (in.left_pressed) {
                    m->attached_end = end;
                    m->position = m->drag_start_position = p;
                    m->drag_delta = {0, 0, 0};
                    on_centre = true;
                } else {
                    on_centre = m->attached_end == end;
                }
                break;
            }
        } else {
            on_centre = pixel_distance(ctx, rect, m->position, px) <= centre_radius_move;
        }
        // The centre overrides an arrow or handle under the pointer. Resetting priority discards
        // that part's ray distance, so the camera distance is used below.
        if (on_centre) {
            m->hover_axis = {false, false, false};
            m->hover_center = true;
            priority = largest;
        }
        m->hovered = any_part(*m);
        // The hovered part's ray distance decides between gizmos; a centre or screen-distance
        // hover has none and counts by the gizmo's distance from the camera.
        if (m->hovered) ctx->hit_distances[i] = priority != largest ? priority : length(sub(m->position, ctx->camera_position));
        if (ctx->camera_moving) clear_hover(m);
    }
    // Only the nearest hovered gizmos keep their hover; ties keep all of them.
    f64 nearest = largest;
    // Gizmos without a hover still hold the no_hit written at the start of the frame. For
    // distances {12, no_hit, 12} nearest is 12 and the first and third keep their hover.
    for (f64 d : ctx->hit_distances)
        if (!std::isnan(d)) nearest = std::min(nearest, d);
    for (size_t i = 0; i < ctx->manips.size(); ++i) {
        Manip *m = &ctx->manips[i];
        // Exact comparison works because nearest is a copy of one of these entries. A NaN entry
        // differs from everything and loses its hover.
        if (ctx->hit_distances[i] != nearest) clear_hover(m);
        m->hovered = any_part(*m);
    }
}

// Unlike move, this applies no nearest rule and ignores the returned ray distance, so several
// gizmos can be hovered at once. The axes are tested in the gizmo's own orientation.
void hover_scale(Context *ctx, const Viewport_Rect &rect, const F64x2 &px, const F64x2 &ndc) {
    const Ray ray = view_ray(ctx, rect, ndc);
    for (Manip &m : ctx->manips) {
        m.hover_center = false;
        if (outside(rect, px)) {
            m.hover_axis = {false, false, false};
            m.hovered = false;
            continue;
        }
        hover_arrows_and_handles(ctx, &m, ray, ndc, px, rect, true);
        if (pixel_distance(ctx, rect, m.position, px) <= centre_radius_scale) {
            m.hover_axis = {false, false, false};
            m.hover_center = true;
        }
        if (ctx->camera_moving) clear_hover(&m);
        m.hovered = any_part(m);
    }
}

// The ring's axis direction about which ring X of a light or camera is turned.
F64x3 heading(const Manip &m) { return {std::cos(m.angle), std::sin(m.angle), 0}; }

// Counts how many of 100 points on each ring lie nearer than the plane where the view cone touches
// a sphere of radius 1.15 * size. With size 1 and the eye 10 away, that plane is 0.132 before the
// centre: a ring square to the view has no points in front and is face-on, while one seen edge-on
// has a little under half and is not.
void classify_face_on(const Context *ctx, const Viewport_Rect &rect, Manip *m) {
    F64x3 eye = ctx->camera_position;
    if (ctx->orthographic) {
        const F64x4 c = transform(ctx->view_projection, m->position);
        // view_ray expects NDC already multiplied by ndc_scale, hence the factor after the
        // perspective divide.
        const F64x2 n = {c[0] / c[3] * ctx->ndc_scale[0], c[1] / c[3] * ctx->ndc_scale[1]};
        const F64x3 o = view_ray(ctx, rect, n).origin;
        eye = sub(m->position, scaled(unit(sub(m->position, o)), ctx->orthographic_width));
    }
    const f64 d = length(sub(m->position, eye));
    const f64 R = 1.15 * m->size;
    const f64 L = std::sqrt(d * d - R * R);
    // v runs from the eye to the touching plane and is normal to it, so a point p is in front
    // exactly when dot(p - eye, v) < dot(v, v).
    const F64x3 v = scaled(unit(sub(m->position, eye)), L * L / d);
    const f64 vv = dot(v, v);
    const F64x3 X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1};
    std::array<std::array<F64x3, 2>, 3> planes = {{{Y, Z}, {X, Z}, {X, Y}}};
    // Ring X of these kinds turns about the heading, so its points lie in the plane perpendicular
    // to it, matching the turned ray in hover_rotate.
    if (is_end_point_kind(m->kind)) {
        const F64x3 D = heading(*m);
        const F64x3 U = unit(cross(D, ctx->camera_up));
        planes[0] = {U, unit(cross(D, U))};
    }
    for (int ring = 0; ring < 3; ++ring) {
        int in_front = 0;
        for (int i = 0; i < 100; ++i) {
            const f64 a = i / 99.0 * 2.0 * std::numbers::pi;
            const F64x3 p = add(m->position, scaled(add(scaled(planes[(size_t)ring][0], std::cos(a)),
                                                         scaled(planes[(size_t)ring][1], std::sin(a))),
                                                     m->size));
            in_front += dot(sub(p, eye), v) < vv;
        }
        m->ring_face_on[(size_t)ring] = in_front <= 29;
    }
}

void hover_rotate(Context *ctx, const Viewport_Rect &rect, const F64x2 &px, const F64x2 &ndc, bool dragging) {
    const Ray ray = view_ray(ctx, rect, ndc);
    for (Manip &m : ctx->manips) {
        classify_face_on(ctx, rect, &m);
        // Face-on state is refreshed even during a drag, while the hover flags stay as they were.
        if (dragging) continue;
        if (outside(rect, px)) {
            clear_hover(&m);
            m.hovered = false;
            continue;
        }
        clear_hover(&m);
        const F64x3 o = sub(ray.origin, m.position);
        const F64x3 &d = ray.dir;
        const bool special = is_end_point_kind(m.kind);
        const f64 R = m.size, r = 0.09 * m.size;
        f64 t[3];
        if (special) {
            const f64 s = std::sin(m.angle), c = std::cos(m.angle);
            // ray_torus wants the ring's axis along z, so each ring's axis component is moved to
            // third place. Here that is the component along the heading; at angle 0 this reduces
            // to the plain X ring's {o[2], o[1], o[0]}.
            t[0] = ray_torus({o[2], -s * o[0] + c * o[1], c * o[0] + s * o[1]}, {d[2], -s * d[0] + c * d[1], c * d[0] + s * d[1]},
                             R, r);
            // A negative value makes accepted refuse ring Y for these kinds.
            t[1] = -1;
        } else {
            t[0] = ray_torus({o[2], o[1], o[0]}, {d[2], d[1], d[0]}, R, r);
            t[1] = ray_torus({o[0], o[2], o[1]}, {d[0], d[2], d[1]}, R, r);
        }
        t[2] = ray_torus(o, {d[0], d[1], d[2] + 0.001}, R, r);
        // Only the near half of a ring counts, unless the ring faces the camera.
        auto accepted = [&](int k) {
            // ray_torus gives -1 for no root, refused here, and 1e20 when every root is behind the
            // origin. The latter passes this line but puts H far past the gizmo, where the
            // near-half test turns it down unless the ring is face-on.
            if (!(t[k] > 0)) return false;
            const F64x3 H = add(ray.origin, scaled(d, t[k]));
            return dot(sub(H, m.position), ctx->camera_forward) < 0 || m.ring_face_on[(size_t)k];
        };
        int taken = -1;
        f64 best = largest;
        if (accepted(0) && t[0] < largest) taken = 0, best = t[0];
        for (int k = 1; k < 3; ++k)
            if (accepted(k) && t[k] < best) taken = k, best = t[k];
        if (taken >= 0 && best != largest) m.hover_axis[(size_t)taken] = true;

        // Face-on rings are hovered by a band around the sphere's silhouette instead.
        const f64 dist = length(o);
        // Radius and centre S of the circle where sight lines touch the sphere. With size 3 and
        // distance 5, rs = 3 * 4 / 5 = 2.4 and S lies 16 / 5 = 3.2 from the origin, so the band
        // runs from 2.184 to 2.616.
        const f64 rs = m.size * std::sqrt(dist * dist - m.size * m.size) / dist;
        const F64x3 S = add(ray.origin, scaled(unit(sub(m.position, ray.origin)), (dist * dist - m.size * m.size) / dist));
        const f64 tp = dot(sub(S, ray.origin), ctx->camera_forward) / dot(d, ctx->camera_forward);
        const F64x3 H = add(ray.origin, scaled(d, tp));
        const bool on_silhouette = std::abs(length(sub(H, S)) - rs) < 0.09 * rs;
        // For a face-on ring this replaces the torus result. Off the band only that ring is
        // cleared; on it, the other two are cleared too, so the last face-on ring wins.
        for (int k = 0; k < 3; ++k) {
            if (!m.ring_face_on[(size_t)k]) continue;
            m.hover_axis[(size_t)k] = on_silhouette;
            if (on_silhouette) {
                for (int j = 0; j < 3; ++j)
                    if (j != k) m.hover_axis[(size_t)j] = false;
            }
        }
        if (ctx->camera_moving) clear_hover(&m);
        m.hovered = any_part(m);
        if (ctx->camera_moving) m.hovered = false;
    }
}

}  // namespace

// Flips y: with rect.y = 100 and rect.h = 600, a mouse y of 150 becomes 550. The result is not
// clamped.
F64x2 viewport_pixel(const Viewport_Rect &rect, const F64x2 &mouse_pos) {
    return {mouse_pos[0] - rect.x, rect.h - (mouse_pos[1] - rect.y)};
}

F64x2 pointer_ndc(const Context *ctx, const Viewport_Rect &rect, const F64x2 &px) {
    return {(2.0 * px[0] / rect.w - 1.0) * ctx->ndc_scale[0], (2.0 * px[1] / rect.h - 1.0) * ctx->ndc_scale[1]};
}

Ray view_ray(const Context *ctx, const Viewport_Rect &rect, const F64x2 &n) {
    Ray ray;
    if (ctx->orthographic) {
        ray.origin = ray_origin(ctx, n);
        ray.dir = ctx->camera_forward;
        return ray;
    }
    // camera_fov is the horizontal angle in degrees, which is why the up term carries h / w. At 90
    // degrees t is 1, and in an 800 x 600 view n = {0, 1} tilts the ray by atan(0.75).
    const f64 t = std::tan(ctx->camera_fov * 0.017453292519943295 / 2.0);
    ray.origin = ctx->camera_position;
    ray.dir = unit(add(add(ctx->camera_forward, scaled(ctx->camera_right, n[0] * t)),
                       scaled(ctx->camera_up, n[1] * t * (rect.h / rect.w))));
    return ray;
}

void update_manip_sizes(Context *ctx, const Viewport_Rect &rect, f64 ui_scale) {
    const f64 diagonal = std::sqrt(rect.w * rect.w + rect.h * rect.h);
    auto size = [&](const Manip &m) {
        // In perspective the size grows with distance: at fov 60, distance 10 and an 800 x 600
        // view, k = 10 * 140 / 1000 = 1.4, and 2.8 at distance 20. In orthographic views neither
        // distance nor viewport size matters.
        const f64 k = ctx->orthographic ? ctx->orthographic_width * 140.0 * 0.00036
                                        : (ctx->camera_fov / 60.0) * (length(sub(m.position, ctx->camera_position)) * 140.0 / diagonal);
        return ctx->size_factor * ui_scale * k;
    };
    for (Manip &m : ctx->manips) m.size = size(m);
    for (Manip &m : ctx->shape_manips) m.size = size(m);
}

void get_manip_hoverinfo(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in) {
    update_manip_sizes(ctx, rect, in.ui_scale);
    ctx->any_hovered = false;
    ctx->hit_distances.assign(ctx->manips.size(), largest);
    bool dragging = false;
    for (Manip &m : ctx->manips) {
        m.snap = in.shift_only;
        dragging = dragging || m.active;
    }
    // A drag in either list suspends hover changes on the transform gizmos.
    for (const Manip &m : ctx->shape_manips) dragging = dragging || m.active;

    const F64x2 px = viewport_pixel(rect, in.mouse_pos);
    const F64x2 ndc = pointer_ndc(ctx, rect, px);
    switch (ctx->mode) {
    case Manip_Mode::Move:
        if (!dragging) hover_move(ctx, rect, in, px, ndc);
        break;
    case Manip_Mode::Rotate: hover_rotate(ctx, rect, px, ndc, dragging); break;
    case Manip_Mode::Scale:
        if (!dragging) hover_scale(ctx, rect, px, ndc);
        break;
    case Manip_Mode::Hidden: break;
    }
    // A drag in scale mode shows no hover of its own.
    if (ctx->mode != Manip_Mode::Scale || !dragging)
        for (const Manip &m : ctx->manips) ctx->any_hovered = ctx->any_hovered || m.hovered;

    // The latch holds what was hovered when the button went down for as long as it is held.
    if (!ctx->hover_latch || !in.left_held)
        ctx->hover_latch = std::any_of(ctx->manips.begin(), ctx->manips.end(), [](const Manip &m) { return m.hovered; });
    // Only the axis flags are cleared; hovered and hover_center keep their values.
    if (!in.hot)
        for (Manip &m : ctx->manips) m.hover_axis = {false, false, false};
    hover_handles(ctx, rect, in);
    // The OR keeps a transform gizmo's hover found above; a plain assignment would lose it.
    if (!ctx->hover_latch || !in.left_held)
        ctx->hover_latch = ctx->hover_latch || std::any_of(ctx->shape_manips.begin(), ctx->shape_manips.end(),
                                                           [](const Manip &m) { return m.hovered; });
    if (!in.hot)
        for (Manip &m : ctx->shape_manips) m.hover_axis = {false, false, false};
    // Drags run last so that they start from this frame's sizes, hover flags and attached end.
    if (in.hot) {
        drag_manips(ctx, rect, in);
        if (!ctx->shape_manips.empty()) drag_handles(ctx, rect, in);
    }
}

}  // namespace overlay
