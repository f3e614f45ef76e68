// Small f64 vector helpers shared by the overlay's tests and drags.
#pragma once

#include "fumoraxy2/overlay/overlay.h"

#include <cmath>

namespace overlay::detail {

inline f64 dot(const F64x3 &a, const F64x3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline F64x3 add(const F64x3 &a, const F64x3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline F64x3 sub(const F64x3 &a, const F64x3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline F64x3 scaled(const F64x3 &a, f64 s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline F64x3 cross(const F64x3 &a, const F64x3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline f64 length(const F64x3 &a) { return std::sqrt(dot(a, a)); }
// A zero vector stays zero rather than turning into NaN.
inline F64x3 unit(const F64x3 &a) {
    const f64 l = length(a);
    return l > 0 ? scaled(a, 1.0 / l) : F64x3{0, 0, 0};
}
inline bool is_finite(const F64x3 &a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

// v' = q v q*.
inline F64x3 rotate(const F64x4 &q, const F64x3 &v) { return quaternion_rotate(q, v); }

// Hamilton product a * b, quaternions (x, y, z, w).
inline F64x4 multiply(const F64x4 &a, const F64x4 &b) { return quaternion_multiply(a, b); }

// clip = m (p, 1) for a column-major matrix.
inline F64x4 transform(const Mat4d &m, const F64x3 &p) {
    F64x4 c;
    for (int r = 0; r < 4; ++r) c[(size_t)r] = m[0 + r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    return c;
}

}  // namespace overlay::detail

namespace overlay::detail {

inline Mat4d mat_identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// a * b for column-major 4 x 4 matrices of f32 or f64, each element summed over k in order.
template <class M>
M mat_multiply(const M &a, const M &b) {
    M m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            typename M::value_type sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[(size_t)(k * 4 + r)] * b[(size_t)(c * 4 + k)];
            m[(size_t)(c * 4 + r)] = sum;
        }
    return m;
}

inline Mat4d mat_translation(const F64x3 &t) {
    Mat4d m = mat_identity();
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

inline Mat4d mat_scaling(f64 s) {
    Mat4d m = mat_identity();
    m[0] = m[5] = m[10] = s;
    return m;
}

// The rotation of a unit quaternion.
inline Mat4d mat_rotation(const F64x4 &q) {
    Mat4d m = mat_identity();
    for (int c = 0; c < 3; ++c) {
        F64x3 e = {0, 0, 0};
        e[(size_t)c] = 1;
        const F64x3 r = rotate(q, e);
        for (int k = 0; k < 3; ++k) m[(size_t)(c * 4 + k)] = r[(size_t)k];
    }
    return m;
}

// A turn by `angle` radians about model axis 0, 1 or 2.
inline Mat4d mat_axis_rotation(int axis, f64 angle) {
    const f64 c = std::cos(angle), s = std::sin(angle);
    Mat4d m = mat_identity();
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m[(size_t)(i * 4 + i)] = c;
    m[(size_t)(i * 4 + j)] = s;
    m[(size_t)(j * 4 + i)] = -s;
    m[(size_t)(j * 4 + j)] = c;
    return m;
}

}  // namespace overlay::detail

namespace overlay::detail {

// Pixel distance (y up) between a world point's projection and the pointer.
inline f64 pixel_distance(const Context *ctx, const Viewport_Rect &rect, const F64x3 &p, const F64x2 &m) {
    const F64x4 c = transform(ctx->view_projection, p);
    const f64 px = (c[0] / c[3] * 0.5 + 0.5) * rect.w, py = (c[1] / c[3] * 0.5 + 0.5) * rect.h;
    return std::hypot(px - m[0], py - m[1]);
}

// The handles of the auxiliary gizmos (toroidal-force strengths, grid slices): their hover
// test after the transform gizmos' and their drags after the transform drags.
void hover_handles(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in);
void drag_handles(Context *ctx, const Viewport_Rect &rect, const Pointer_Input &in);

}  // namespace overlay::detail

#include <span>
#include <string>

namespace overlay::detail {

// One overlay program's built-in texts; its files are "shaders/overlay_<name>_vs.glsl" and
// "..._fs.glsl".
struct Program_Source {
    Overlay_Program which;
    const char *name;
    std::string vs, fs;
};
inline constexpr const char *glsl_version = "#version 440 core\n";
// The vertex stages' buffers, common uniforms, colour unpacking, stripe corners and clipped
// stripes; the fragment stages' premultiplied output.
extern const char *const vertex_common;
extern const char *const fragment_common;
// The move, rotate, scale and centre-dot programs, and the node-specific gizmo programs.
std::span<const Program_Source> transform_program_sources();
std::span<const Program_Source> specific_program_sources();
// The shape program's fragment stage with its type fixed to `type` (0 … 12).
std::string shape_type_fragment_source(int type);

}  // namespace overlay::detail
