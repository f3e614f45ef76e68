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
inline F64x3 rotate(const F64x4 &q, const F64x3 &v) {
    const F64x3 u = {q[0], q[1], q[2]};
    const F64x3 t = scaled(cross(u, v), 2.0);
    return add(add(v, scaled(t, q[3])), cross(u, t));
}

// Hamilton product a * b, quaternions (x, y, z, w).
inline F64x4 multiply(const F64x4 &a, const F64x4 &b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] + a[2] * b[0] + a[1] * b[3] - a[0] * b[2],
            a[3] * b[2] + a[0] * b[1] + a[2] * b[3] - a[1] * b[0], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// clip = m (p, 1) for a column-major matrix.
inline F64x4 transform(const Mat4d &m, const F64x3 &p) {
    F64x4 c;
    for (int r = 0; r < 4; ++r) c[(size_t)r] = m[0 + r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    return c;
}

}  // namespace overlay::detail
