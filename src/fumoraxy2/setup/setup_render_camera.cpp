/*
 * Converts the camera node into a camera in voxel units around the grid's centre, for both the
 * raymarch shader and the rasterised geometry. The raymarch block gets a position and scaled axes,
 * while geometry gets one projection-view-model matrix. In perspective both are built from the
 * same extents sx and sy, so a change to one path must be matched in the other or the volume and
 * the shapes drift apart.
 */
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/records/model_records.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace {

using Vec3 = std::array<f32, 3>;

Vec3 to_vec3(const std::array<f64, 3> &v) { return {f32(v[0]), f32(v[1]), f32(v[2])}; }
f32 dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// Planes may come in either order: 5 and 2 give 2 to 5, and equal planes at 5 give 5 to 5.001. A
// near plane of -1 with a far plane of 9 becomes 0.001 to 10.001.
Clip_Range camera_clip_range(f32 near_voxels, f32 far_voxels) {
    const f32 lo = std::min(near_voxels, far_voxels);
    const f32 hi = std::max(std::max(near_voxels, far_voxels), lo + 0.001f);
    // Both ends move by the same amount so that the depth span stays what the camera asks.
    if (lo < 0.001f) return {.near = 0.001f, .far = hi + 0.001f - lo};
    return {.near = lo, .far = hi};
}

// The context's voxel size, voxel counts and both aspects must be set and non-zero beforehand,
// since they are divisors here or scale the result.
void setup_render_camera(fs::Context *ctx, const nodes::Node_Camera &camera, std::array<f32, 2> render_size,
                         std::array<f32, 2> pixel_offset) {
    fs::Simulation_Context &sc = ctx->sim_ctx;
    const f32 vs = sc.voxel_size;
    Vec3 h{}, z = sc.zero_position_in_units;
    for (usize i = 0; i < 3; ++i) h[i] = vs * f32(sc.num_voxels[i]) / 2;

    // 1. The camera frame, in voxels from the grid's centre.
    const bool ortho = camera.projection == fs::Camera_Projection::Orthographic;
    // The view matrix below uses these axes transposed as its inverse, which holds only if they
    // are unit length and perpendicular.
    const Vec3 f = to_vec3(camera.forward), r = to_vec3(camera.right), u = to_vec3(camera.up);
    const Vec3 p = to_vec3(camera.position);
    Vec3 e{};
    // With voxels of 0.1 and 100 of them, h is 5, so with a zero offset a camera at 7 lands at 20.
    for (usize i = 0; i < 3; ++i) e[i] = (p[i] - h[i] + z[i]) / vs;
    sc.cam_fov = f32(camera.field_of_view);
    sc.cam_f = f;
    sc.cam_r = r;
    sc.cam_u = u;
    sc.cam_pos = e;
    sc.use_orthographic = ortho;
    sc.orthographic_width = f32(camera.orthographic_width);

    // 2. The frame's extents, fitted into the viewport.
    f32 t = 1;
    if (!ortho) {
        // Degrees to radians, then halved: a field of view of 90 gives t = 1.
        const f32 half = f32(camera.field_of_view) * 0.017453292f * 0.5f;
        t = std::sin(half) / std::cos(half);
    }
    const f32 a = sc.cam_aspect, v = sc.viewport_aspect;
    // sx / sy equals the viewport aspect in both cases, and the camera's own frame stays fully
    // visible: t = 1, a = 1, v = 2 gives 2 by 1.
    const f32 sx = a > v ? t : t * v / a;
    const f32 sy = a > v ? t / v : t / a;

    // 3. The raymarch block.
    fs::Uniforms_Raymarch &rm = sc.uniforms_raymarch;
    rm.cam_f = f;
    rm.cam_pos = e;
    rm.cam_r = {r[0] * sx, r[1] * sx, r[2] * sx};
    rm.cam_u = {u[0] * sy, u[1] * sy, u[2] * sy};
    rm.use_orthographic = ortho;
    rm.orthographic_width = sc.orthographic_width;

    // 4-5. Projection.
    fs::Mat4 proj{};
    if (!ortho) {
        const Clip_Range clip = camera_clip_range(f32(camera.near_plane) / vs, f32(camera.far_plane) / vs);
        const fs::Texture_Size target = ctx->textures[usize(fs::Texture_Name::Render_Opaque)].size;
        const f32 tw = f32(target.w), th = f32(target.h);
        const f32 w = render_size[0], hh = render_size[1], ox = pixel_offset[0], oy = pixel_offset[1];
        // An offset of 0.5 means no shift: with equal sizes the edges are -sx and +sx. A target
        // half as wide as the render covers -sx to 0.
        const f32 l = sx * (2 * (ox - 0.5f) / w - 1), rr = sx * (2 * (tw + ox - 0.5f) / w - 1);
        const f32 b = sy * (2 * (oy - 0.5f) / hh - 1), tt = sy * (2 * (th + oy - 0.5f) / hh - 1);
        const f32 n = clip.near, fa = clip.far;
        proj = {2 / (rr - l), 0, 0, 0,
                0, 2 / (tt - b), 0, 0,
                (rr + l) / (rr - l), (tt + b) / (tt - b), -(fa + n) / (fa - n), -1,
                0, 0, -2 * fa * n / (fa - n), 0};
    } else {
        const i64 w = i64(render_size[0]), hh = i64(render_size[1]);
        const i64 dw = i64(camera.display_resolution[0]), dh = i64(camera.display_resolution[1]);
        const f64 display_aspect = f64(dw) / f64(dh);
        const i64 fitted = display_aspect > f64(w) / f64(hh) ? w : i64(display_aspect * f64(hh));
        // Widens the extent when the display frame fills only part of the render: a square display
        // in 2000 by 1000 fits 1000 pixels, so q is twice the orthographic width.
        const f32 q = f32(camera.orthographic_width) * render_size[0] / f32(fitted);
        // Depth spans 1000 voxels on either side of the camera; the clip planes are not used.
        proj = {1 / q, 0, 0, 0,
                0, v / q, 0, 0,
                0, 0, -0.001f, 0,
                0, 0, 0, 1};
    }

    // 6. View: +forward is the view space's −z.
    const fs::Mat4 view = {r[0], u[0], -f[0], 0,
                           r[1], u[1], -f[1], 0,
                           r[2], u[2], -f[2], 0,
                           -dot(r, e), -dot(u, e), dot(f, e), 1};

    // 7. Model: world units to voxels of the centred raymarch space.
    const f32 s = 1 / vs;
    // Applies the same mapping as the camera position e, so geometry and camera share one space.
    const fs::Mat4 model = {s, 0, 0, 0,
                            0, s, 0, 0,
                            0, 0, s, 0,
                            (z[0] - h[0]) / vs, (z[1] - h[1]) / vs, (z[2] - h[2]) / vs, 1};
    sc.model_mat = model;
    // 8.
    sc.pvm_mat = fs::mat4_mul(fs::mat4_mul(proj, view), model);
}

}  // namespace main
