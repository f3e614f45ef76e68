// Closed-form ray intersections the gizmo hit tests rest on: a rotate ring as a thin torus and
// an arrow's shaft or head as a capped cone. Misses are results (-1), never errors; degenerate
// input yields values that the callers' "greater than zero" tests reject.
#include "fumoraxy2/overlay/overlay_internal.h"

#include <cmath>

namespace overlay {

using namespace detail;

f64 ray_torus(const F64x3 &o, const F64x3 &d, f64 ra_major, f64 ra_minor) {
    const f64 Ra2 = ra_major * ra_major, ra2 = ra_minor * ra_minor;
    const f64 m = dot(o, o), n = dot(o, d);
    const f64 k = (m - ra2 - Ra2) / 2.0;
    f64 k3 = n;
    f64 k2 = n * n + Ra2 * d[2] * d[2] + k;
    f64 k1 = k * n + Ra2 * o[2] * d[2];
    f64 k0 = k * k + Ra2 * o[2] * o[2] - Ra2 * ra2;

    // Near this configuration the resolvent cubic loses its conditioning: solve for 1/t.
    const bool swapped = std::abs(k3 * (k3 * k3 - k2) + k1) < 0.01;
    if (swapped) {
        std::swap(k1, k3);
        k0 = 1.0 / k0;
        k1 *= k0;
        k2 *= k0;
        k3 *= k0;
    }
    f64 c2 = (2.0 * k2 - 3.0 * k3 * k3) / 3.0;
    const f64 c1 = 2.0 * (k3 * (k3 * k3 - k2) + k1);
    const f64 c0 = (k3 * (k3 * (4.0 * k2 - 3.0 * k3 * k3) - 8.0 * k1) + 4.0 * k0) / 3.0;

    const f64 Q = c2 * c2 + c0;
    const f64 R = 3.0 * c0 * c2 - c2 * c2 * c2 - c1 * c1;
    const f64 h = R * R - Q * Q * Q;
    f64 z;
    if (h < 0.0) {
        const f64 sQ = std::sqrt(Q);
        z = 2.0 * sQ * std::cos(std::acos(R / (sQ * Q)) / 3.0);
    } else {
        const f64 sh = std::sqrt(h);
        const f64 w = std::cbrt(sh + std::abs(R));
        z = std::copysign(std::abs(w + Q / w), R);
    }
    z = c2 - z;
    f64 d1 = z - 3.0 * c2;
    f64 d2 = z * z - 3.0 * c0;
    if (std::abs(d1) < 1.0e-4) {
        if (d2 < 0.0) return -1.0;
        d2 = std::sqrt(d2);
    } else {
        if (d1 < 0.0) return -1.0;
        d1 = std::sqrt(d1 / 2.0);
        d2 = c1 / d1;
    }

    f64 result = 1.0e20;
    auto consider = [&](f64 c) {
        if (swapped) c = 2.0 / c;
        if (c > 0.0 && c < result) result = c;
    };
    f64 h1 = d1 * d1 - z + d2;
    if (h1 > 0.0) {
        const f64 g = std::sqrt(h1);
        consider(-d1 - g - k3);
        consider(-d1 + g - k3);
    }
    h1 = d1 * d1 - z - d2;
    if (h1 > 0.0) {
        const f64 g = std::sqrt(h1);
        consider(d1 - g - k3);
        consider(d1 + g - k3);
    }
    return result;
}

f64 ray_capped_cone(const F64x3 &o, const F64x3 &d, const F64x3 &a, const F64x3 &b, f64 ra, f64 rb) {
    const F64x3 ba = sub(b, a), oa = sub(o, a), ob = sub(o, b);
    const f64 m0 = dot(ba, ba), m1 = dot(oa, ba), m2 = dot(ob, ba), m3 = dot(d, ba);

    // The end discs.
    if (m1 < 0.0) {
        const F64x3 v = sub(scaled(oa, m3), scaled(d, m1));
        if (dot(v, v) < ra * ra * m3 * m3) return -m1 / m3;
    } else if (m2 > 0.0) {
        const F64x3 v = sub(scaled(ob, m3), scaled(d, m2));
        if (dot(v, v) < rb * rb * m3 * m3) return -m2 / m3;
    }

    // The side.
    const f64 m4 = dot(d, oa), m5 = dot(oa, oa);
    const f64 rr = ra - rb, hy = m0 + rr * rr;
    const f64 k2 = m0 * m0 - m3 * m3 * hy;
    const f64 k1 = m0 * m0 * m4 - m1 * m3 * hy + m0 * ra * rr * m3;
    const f64 k0 = m0 * m0 * m5 - m1 * m1 * hy + m0 * ra * (2.0 * rr * m1 - m0 * ra);
    const f64 disc = k1 * k1 - k2 * k0;
    if (disc < 0.0) return -1.0;
    const f64 t = (-k1 - std::sqrt(disc)) / k2;
    const f64 y = m1 + t * m3;
    if (y > 0.0 && y < m0) return t;
    return -1.0;
}

}  // namespace overlay
