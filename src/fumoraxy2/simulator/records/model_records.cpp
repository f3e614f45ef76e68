/*
 * Turns a playback time into the transforms and matrices of an imported animation.
 * animation_frame_at_time gives two frame indices and a blend factor; keyframe_blend and
 * model_bone_frame then fetch frames through keyframe_frame, which hides whether they are stored
 * or sampled. Matrices are 16 floats in column-major order, so row r of column c is at c * 4 + r.
 * Only model_bone_frame keeps state between calls, in the model's two mutable slots.
 */
#include "fumoraxy2/simulator/records/model_records.h"
#include "core/matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fumoraxy_simulator {

// --- maths ---

f32 animation_frame_at_time(f64 time, bool loop, bool override_fps, f32 frame_rate, f32 frame_offset,
                            f32 duration_offset, const FBX_Animation *f, i64 *current, i64 *next) {
    if (!f) {
        *current = *next = 0;
        return 0;
    }
    f32 r = override_fps ? frame_rate : f->frame_rate;
    if (std::isnan(r)) r = 0;
    f32 D = std::max(f->duration, 0.0f);
    // duration_offset counts frames and D is in seconds, hence the division.
    if (f->frame_rate > 0) D += duration_offset / f->frame_rate;
    f32 T = f32(time);
    if (r != 0) {
        T -= frame_offset / std::fabs(r);
        // Rescales D so that D * r below is the stack's own frame span whatever the override: 2 s
        // at 30 frames a second give F = 61; an override of 60 makes D 1 s and F is still 61,
        // played twice as fast.
        D *= std::fabs(f->frame_rate / r);
    }
    const f32 F = std::fabs(D * r) + 1;
    T *= r;
    f32 m = 0;
    if (loop) {
        // At 30 frames a second with F = 61, 2.25 s give T = 67.5 and m = 6.5: frames 6 and 7,
        // factor 0.5. fmod keeps the sign of T, so a negative result is moved up by F.
        m = std::fmod(T, F);
        if (m < 0) m += F;
        if (!(m >= 0 && m < F)) m = 0;  // not a number, or rounding onto F
    } else if (r >= 0) {
        m = std::isnan(T) ? 0 : std::clamp(T, 0.0f, F);
    } else {
        // A negative rate takes T from 0 down to -F; adding F starts playback at the end and stops
        // it at frame 0.
        m = std::isnan(T) ? 0 : std::clamp(T, -F, 0.0f) + F;
    }
    // A span beyond any frame count (or no number) counts as one frame.
    const f64 frames = std::ceil(f64(F));
    const i64 n = frames >= 1 && frames < 1e15 ? i64(frames) : 1;
    const i64 k = i64(std::floor(m));
    i64 c = 0, x = 0;
    if (loop) {
        c = ((k % n) + n) % n;
        // The first frame follows the last, so a loop blends across its seam.
        x = (c + 1) % n;
    } else {
        c = std::clamp<i64>(k, 0, n - 1);
        // At the end both indices name the last frame, so the pose holds whatever the factor.
        x = std::min(c + 1, n - 1);
    }
    // n comes from the duration and its offset and can exceed the stack's frames. With 61 frames
    // and 10 more from duration_offset, indices 61 to 70 all become 60.
    const i64 last = i64(f->frame_count) - 1;
    *current = last < 0 ? -1 : std::clamp<i64>(c, 0, last);
    *next = last < 0 ? -1 : std::clamp<i64>(x, 0, last);
    return m - std::floor(m);
}

FBX_Transform interpolate_fbx_transforms(const FBX_Transform &a, const FBX_Transform &b, f32 t) {
    FBX_Transform out;
    for (usize i = 0; i < 4; ++i) {
        out.translation.v[i] = a.translation.v[i] * (1 - t) + b.translation.v[i] * t;
        out.scale.v[i] = a.scale.v[i] * (1 - t) + b.scale.v[i] * t;
    }
    std::array<f32, 4> qa = a.rotation.v, qb = b.rotation.v;
    f32 d = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    // q and -q are the same rotation; flipping one when the dot product is negative takes the
    // shorter way round.
    if (d < 0) {
        for (f32 &c : qb) c = -c;
        d = -d;
    }
    std::array<f32, 4> q{};
    // For nearly equal rotations sin(theta) approaches 0, and rounding can push d above 1, where
    // acos gives no number. The linear blend avoids both, and the normalisation below restores
    // unit length.
    if (d > 0.99999988f) {
        for (usize i = 0; i < 4; ++i) q[i] = qa[i] + t * (qb[i] - qa[i]);
    } else {
        // theta is half the angle between the rotations: 90 degrees apart give 45, and at t = 0.5
        // both weights are about 0.541.
        const f32 theta = std::acos(d);
        const f32 s = std::sin(theta);
        const f32 wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
        for (usize i = 0; i < 4; ++i) q[i] = qa[i] * wa + qb[i] * wb;
    }
    const f32 len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (usize i = 0; i < 4; ++i) out.rotation.v[i] = len > 0 ? q[i] / len : q[i];
    return out;
}

u64 keyframe_frame_count(const Keyframe_Animation &animation, u64 width) {
    if (animation.sample) return animation.sampled_frames;
    return width ? animation.xforms.size() / width : 0;
}

bool keyframe_frame(const Keyframe_Animation &animation, u64 frame, std::span<FBX_Transform> out) {
    if (animation.sample) return frame < animation.sampled_frames && animation.sample(frame, out);
    const u64 width = out.size();
    // The size of out is the frame width, and the division drops an incomplete last frame: 120
    // transforms at width 40 make frames 0 to 2, and frame 2 starts at 80.
    if (width == 0 || frame >= animation.xforms.size() / width) return false;
    std::copy_n(animation.xforms.begin() + std::ptrdiff_t(frame * width), width, out.begin());
    return true;
}

bool keyframe_blend(const Keyframe_Animation &animation, i64 a, i64 b, f32 t, FBX_Transform *out) {
    const i64 frames = i64(keyframe_frame_count(animation, 1));
    if (frames <= 0) return false;
    FBX_Transform fa, fb;
    // Clamping also turns the -1 that animation_frame_at_time gives for a stack without frames
    // into frame 0.
    if (!keyframe_frame(animation, u64(std::clamp<i64>(a, 0, frames - 1)), {&fa, 1}) ||
        !keyframe_frame(animation, u64(std::clamp<i64>(b, 0, frames - 1)), {&fb, 1}))
        return false;
    *out = interpolate_fbx_transforms(fa, fb, t);
    return true;
}

// The pointer leads into one of the model's two slots, which a request for a third frame may
// overwrite. Slots are matched by frame number alone, so both must be emptied (frame = -1) when
// skeleton_take changes.
const Bone_Frame *model_bone_frame(const Model &model, i64 frame) {
    if (model.skeleton_take < 0 || model.skeleton_take >= i64(model.skeleton_animations.size()) ||
        model.skeleton_frames <= 0 || model.bones.empty())
        return nullptr;
    frame = std::clamp<i64>(frame, 0, model.skeleton_frames - 1);
    for (usize k = 0; k < model.bone_frames.size(); ++k)
        if (model.bone_frames[k].frame == frame) {
            model.bone_frame_last = k;
            return &model.bone_frames[k];
        }
    // The other slot than the one asked for last: a frame pair asked in turn keeps both.
    const usize k = model.bone_frames[0].frame < 0 ? 0 : 1 - model.bone_frame_last;
    Bone_Frame &out = model.bone_frames[k];
    const usize bones = model.bones.size();
    std::vector<FBX_Transform> transforms(bones);
    // Marked empty until it is filled, so a failed sample cannot leave old matrices under a valid
    // frame number.
    out.frame = -1;
    if (!keyframe_frame(model.skeleton_animations[usize(model.skeleton_take)], u64(frame), transforms))
        return nullptr;
    out.xforms.resize(bones);
    out.tracks.resize(bones);
    for (usize b = 0; b < bones; ++b) {
        out.xforms[b] = fbx_transform_to_matrix(transforms[b]);
        out.tracks[b] = mat4_mul(out.xforms[b], model.bones[b].inv_bind_pose);
    }
    out.frame = frame;
    model.bone_frame_last = k;
    return &out;
}

Mat4 fbx_transform_to_matrix(const FBX_Transform &t) {
    const f32 x = t.rotation.v[0], y = t.rotation.v[1], z = t.rotation.v[2], w = t.rotation.v[3];
    // Expects a unit quaternion with w last; at another length the result would not be a pure
    // rotation.
    const f32 R[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
        {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
        {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)},
    };
    Mat4 m{};
    // Scaling whole columns applies the scale before the rotation. With no rotation, a scale of 2
    // and a translation of 5 along x take x = 1 to 7.
    for (usize col = 0; col < 3; ++col)
        for (usize row = 0; row < 3; ++row) m[col * 4 + row] = R[row][col] * t.scale.v[col];
    for (usize row = 0; row < 3; ++row) m[12 + row] = t.translation.v[row];
    m[15] = 1;
    return m;
}

Mat4 mat4_identity() { return Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Gives a × b, so for a column vector b acts first and a second.
Mat4 mat4_mul(const Mat4 &a, const Mat4 &b) {
    Mat4 r{};
    for (usize col = 0; col < 4; ++col)
        for (usize row = 0; row < 4; ++row) {
            f32 s = 0;
            for (usize k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = s;
        }
    return r;
}

Mat4 mat4_transpose(const Mat4 &m) {
    Mat4 r{};
    for (usize col = 0; col < 4; ++col)
        for (usize row = 0; row < 4; ++row) r[row * 4 + col] = m[col * 4 + row];
    return r;
}

Mat4 mat4_inverse(const Mat4 &m) {
    // In double precision; a singular matrix gives the identity.
    f64 in[4][4], inv[4][4];
    // Each column of m becomes a row of in, so the transpose is inverted. The inverse of a
    // transpose is the transpose of the inverse, so copying back in the same order gives a
    // column-major result.
    for (usize i = 0; i < 16; ++i) in[i / 4][i % 4] = m[i];
    if (!core::invert_4x4(in, inv)) return mat4_identity();
    Mat4 out{};
    for (usize i = 0; i < 16; ++i) out[i] = f32(inv[i / 4][i % 4]);
    return out;
}

}  // namespace fumoraxy_simulator
