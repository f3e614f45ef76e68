// Animation playback of the import records: frame from time, keyframe blending, keyframe
// matrices.
#include "fumoraxy2/nodes/import_asset.h"

#include <algorithm>
#include <cmath>

namespace fumoraxy_simulator {

// Turns a time into two frame numbers and a blend weight, mixes two keyframes by such a weight,
// and builds a matrix from a keyframe. The three procedures keep no state and fit together in that
// order, the frame numbers serving as indices into a list of keyframes. With a frame count of 0
// both numbers come out as -1, so they must be checked before indexing.
Animation_Frame animation_frame_at_time(f64 time, bool loop, bool override_fps, f32 fps, f32 frame_offset,
                                        f32 duration_offset, const kam::FBX_Animation *animation) {
    Animation_Frame out;
    if (!animation) return out;
    const kam::FBX_Animation &f = *animation;
    // 1. the rate, the duration in seconds, the time
    f32 r = override_fps ? fps : f.frame_rate;
    f32 d = std::max(f.duration, 0.0f);
    // The offset is in frames: 15 frames at 30 per second add 0.5 s.
    if (f.frame_rate > 0) d += duration_offset / f.frame_rate;
    f32 t = static_cast<f32>(time);
    if (r != 0 && !std::isnan(r)) {
        t -= frame_offset / std::fabs(r);
        // Keeps the length in frames unchanged under another rate: 2 s at 30 played at 60 becomes
        // 1 s, still 60 frames, and the span below is 61.
        d *= std::fabs(f.frame_rate / r);
    }
    // 2. in frames: the span and the position
    f32 span = 1;
    if (r != 0 && !std::isnan(r)) {
        span = std::fabs(d * r) + 1;
        t *= r;
    } else {
        t = 0;
    }
    if (!std::isfinite(span) || span < 1) span = 1;
    f32 m = 0;
    if (loop) {
        m = std::isfinite(t) ? std::fmod(t, span) : 0;
        // fmod keeps the sign of t: with a span of 61, t = -1 becomes 60. A tiny negative value
        // can round up to the span itself, hence the next test.
        if (m < 0) m += span;
        if (m >= span) m = 0;
    } else if (r >= 0) {
        m = std::isnan(t) ? 0 : std::clamp(t, 0.0f, span);
    } else {
        // A negative rate plays backwards from the end: with a span of 61, t = -10 gives position
        // 51.
        m = std::isnan(t) ? 0 : std::clamp(t, -span, 0.0f) + span;
    }
    // 3. the two frames
    const f64 frames = std::ceil(static_cast<f64>(span));
    // Capped before the cast, since converting a double outside the range of i64 is undefined.
    const i64 n = frames > 1e15 ? i64{1000000000000000} : std::max<i64>(1, static_cast<i64>(frames));
    const i64 k = static_cast<i64>(std::floor(m));
    i64 a = 0, b = 0;
    if (loop) {
        a = ((k % n) + n) % n;
        b = (a + 1) % n;
    } else {
        a = std::clamp<i64>(k, 0, n - 1);
        b = std::min(a + 1, n - 1);
    }
    const i64 last = static_cast<i64>(f.frame_count) - 1;
    // The lower bound follows `last` down to -1, because std::clamp requires its lower bound not
    // to exceed the upper.
    out.frame_a = std::clamp<i64>(a, std::min<i64>(0, last), last);
    out.frame_b = std::clamp<i64>(b, std::min<i64>(0, last), last);
    out.blend = m - std::floor(m);
    return out;
}

kam::FBX_Transform interpolate_fbx_transforms(const kam::FBX_Transform &a, const kam::FBX_Transform &b, f32 t) {
    kam::FBX_Transform out;
    for (usize i = 0; i < 4; i++) {
        out.translation[i] = a.translation[i] * (1 - t) + b.translation[i] * t;
        out.scale[i] = a.scale[i] * (1 - t) + b.scale[i] * t;
    }
    std::array<f32, 4> q1 = b.rotation;
    f32 d = 0;
    for (usize i = 0; i < 4; i++) d += a.rotation[i] * q1[i];
    // q and -q are the same rotation; flipping one makes the blend take the shorter arc.
    if (d < 0) {
        for (f32 &c : q1) c = -c;
        d = -d;
    }
    std::array<f32, 4> q{};
    // Nearly equal rotations are blended linearly: sin(theta) would approach 0 as a divisor, and a
    // dot product rounded above 1 would make acos return NaN.
    if (d > 0.99999988f) {
        for (usize i = 0; i < 4; i++) q[i] = a.rotation[i] + t * (q1[i] - a.rotation[i]);
    } else {
        const f32 theta = std::acos(d);
        const f32 s = std::sin(theta);
        const f32 wa = std::sin((1 - t) * theta) / s;
        const f32 wb = std::sin(t * theta) / s;
        for (usize i = 0; i < 4; i++) q[i] = a.rotation[i] * wa + q1[i] * wb;
    }
    f32 len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len > 0)
        for (f32 &c : q) c /= len;
    out.rotation = q;
    return out;
}

Mat4 fbx_transform_to_matrix(const kam::FBX_Transform &transform) {
    const auto &q = transform.rotation;
    const f32 x = q[0], y = q[1], z = q[2], w = q[3];
    // The rotation's columns, each scaled by its axis' scale.
    const f32 r[9] = {
        1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
        2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
        2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y),
    };
    Mat4 m{};
    // Scaling whole columns applies the scale before the rotation. Each column starts at c * 4,
    // leaving its fourth element 0.
    for (usize c = 0; c < 3; c++)
        for (usize row = 0; row < 3; row++) m[c * 4 + row] = r[c * 3 + row] * transform.scale[c];
    m[12] = transform.translation[0];
    m[13] = transform.translation[1];
    m[14] = transform.translation[2];
    m[15] = 1;
    return m;
}

}  // namespace fumoraxy_simulator
