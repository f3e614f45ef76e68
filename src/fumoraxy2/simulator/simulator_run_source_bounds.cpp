#include "fumoraxy2/simulator/simulator_run_source_bounds.h"

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "gl/gl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace fumoraxy_simulator {

namespace {

// The shaders' operation codes (see library_SDF.glinc).
enum : i32 {
    sphere = 0, box = 1, rounded_box = 2, capsule = 3, torus = 4, cylinder = 5, rounded_cylinder = 6,
    tube = 7, cone = 8, rounded_cone = 9, hemisphere = 11,
    burst_sphere = 20, burst_cylinder = 21, burst_ring = 22, burst_hollow_sphere = 23, burst_spike = 24,
    primitive_last = 99,
    modifier_rounding = 100, modifier_golf_ball = 101, modifier_invert = 102, modifier_shell = 103,
    combiner_first = 110, combiner_last = 114, modifier_last = 199,
    blend_union = 200, blend_smooth_union = 201, blend_subtraction = 202, blend_smooth_subtraction = 203,
    blend_intersection = 204, blend_smooth_intersection = 205, blend_add = 206, blend_morph = 207,
    blend_last = 299,
};

constexpr f32 unbounded_extent = 1e30f;

using Vec3 = std::array<f32, 3>;

// A stack entry: a box such that at every point outside it the entry's distance is at least
// the Euclidean distance to the box; no box means no such bound is known.
struct Bound {
    Vec3 lo{}, hi{};
    bool empty = false;
};
using Entry = std::optional<Bound>;

Bound inflate(Bound b, f32 r) {
    if (b.empty || !(r > 0)) return b;
    for (usize a = 0; a < 3; ++a) {
        b.lo[a] -= r;
        b.hi[a] += r;
    }
    return b;
}

Entry inflate(const Entry &e, f32 r) { return e ? Entry(inflate(*e, r)) : e; }

Entry hull(const Entry &a, const Entry &b) {
    if (!a || !b) return std::nullopt;
    if (a->empty) return b;
    if (b->empty) return a;
    Bound h;
    for (usize i = 0; i < 3; ++i) {
        h.lo[i] = std::min(a->lo[i], b->lo[i]);
        h.hi[i] = std::max(a->hi[i], b->hi[i]);
    }
    return h;
}

f64 volume(const Bound &b) {
    if (b.empty) return 0;
    f64 v = 1;
    for (usize i = 0; i < 3; ++i) v *= f64(b.hi[i]) - f64(b.lo[i]);
    return v;
}

// max(a, b) is at least a and at least b: either box bounds it; the smaller one is kept.
Entry smaller(const Entry &a, const Entry &b) {
    if (!a) return b;
    if (!b) return a;
    return volume(*a) <= volume(*b) ? a : b;
}

// The local box [lo, hi] of a shape moved into the grid by the operation's transform
// (p = pos + scale · R l), as the box around the moved box. Only a rotation (unit quaternion)
// and a positive finite scale keep distances as the local ones times the scale.
Entry place(const Distance_Op &op, Vec3 lo, Vec3 hi) {
    const f32 s = op.scale;
    const auto &q = op.rot;
    const f64 norm = std::sqrt(f64(q[0]) * q[0] + f64(q[1]) * q[1] + f64(q[2]) * q[2] + f64(q[3]) * q[3]);
    if (!(s > 0) || !std::isfinite(s) || !(std::abs(norm - 1.0) < 1e-3)) return std::nullopt;
    const f64 x = q[0], y = q[1], z = q[2], w = q[3];
    const f64 r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
        {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
        {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)},
    };
    Bound b;
    for (usize i = 0; i < 3; ++i) {
        f64 centre = 0, half = 0;
        for (usize j = 0; j < 3; ++j) {
            centre += r[i][j] * 0.5 * (f64(lo[j]) + f64(hi[j]));
            half += std::abs(r[i][j]) * 0.5 * (f64(hi[j]) - f64(lo[j]));
        }
        b.lo[i] = f32(op.pos[i] + s * (centre - half));
        b.hi[i] = f32(op.pos[i] + s * (centre + half));
        if (!std::isfinite(b.lo[i]) || !std::isfinite(b.hi[i])) return std::nullopt;
    }
    return b;
}

Entry place_centred(const Distance_Op &op, Vec3 half) { return place(op, {-half[0], -half[1], -half[2]}, half); }

f32 pos0(f32 v) { return std::max(v, 0.0f); }

// The burst shapes (primitives 20 to 24, combiners 110 to 114) in the operation's frame.
Entry burst_box(const Distance_Op &op, i32 shape) {
    const auto &p = op.params;
    switch (shape) {
    case 0:
    case 3: return place_centred(op, {pos0(p[0]), pos0(p[0]), pos0(p[0])});
    case 1:
    case 2: return place_centred(op, {pos0(p[0]), pos0(p[0]), pos0(p[1])});
    default: {
        // A rounded cone of radius p[1] from z = 0.05 L to L (radius 0 at the tip), L = p[0].
        const f32 length = p[0], r = p[1];
        if (!(length > 0) || !(r >= 0)) return std::nullopt;
        return place(op, {-r, -r, 0.05f * length - r}, {r, r, length});
    }
    }
}

Entry primitive_box(const Distance_Op &op) {
    const auto &p = op.params;
    switch (op.type) {
    case sphere: {
        const f32 r = pos0(p[0]);
        Vec3 lo{-r, -r, -r}, hi{r, r, r};
        // A swept sphere also covers the way from the previous position (radius p[2] there).
        const i32 sweep = std::bit_cast<i32>(p[1]);
        if (sweep != 0) {
            const f32 rs = std::max(r, pos0(p[2]));
            // The previous position in the shape's frame: R⁻¹ (previous − pos) / scale.
            if (!(op.scale > 0)) return std::nullopt;
            const auto &q = op.rot;
            const Vec3 v{(op.previous_pos[0] - op.pos[0]) / op.scale, (op.previous_pos[1] - op.pos[1]) / op.scale,
                         (op.previous_pos[2] - op.pos[2]) / op.scale};
            // qrot(v, conj(q)) = v + 2 u × (u × v + w v) with u = −q.xyz.
            const Vec3 u{-q[0], -q[1], -q[2]};
            const auto cross = [](Vec3 a, Vec3 b) -> Vec3 {
                return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            };
            const Vec3 c1 = cross(u, v);
            const Vec3 inner{c1[0] + q[3] * v[0], c1[1] + q[3] * v[1], c1[2] + q[3] * v[2]};
            const Vec3 c2 = cross(u, inner);
            for (usize a = 0; a < 3; ++a) {
                const f32 pp = v[a] + 2 * c2[a];
                lo[a] = std::min({lo[a], -rs, pp - rs});
                hi[a] = std::max({hi[a], rs, pp + rs});
            }
        }
        return place(op, lo, hi);
    }
    case box: return place_centred(op, {0.5f * pos0(p[0]), 0.5f * pos0(p[1]), 0.5f * pos0(p[2])});
    case rounded_box: {
        const f32 k = p[3] * 1.41421356f;
        const Entry inner = place_centred(op, {0.5f * pos0(p[0] - k), 0.5f * pos0(p[1] - k), 0.5f * pos0(p[2] - k)});
        return inflate(inner, p[3] * op.scale);
    }
    case capsule: {
        const f32 r = pos0(p[1]);
        return place_centred(op, {r, r, 0.5f * std::abs(p[0]) + r});
    }
    case torus: {
        const f32 minor = pos0(p[1]);
        return place_centred(op, {std::abs(p[0]) + minor, std::abs(p[0]) + minor, minor});
    }
    case cylinder:
    case tube: return place_centred(op, {pos0(p[0]), pos0(p[0]), pos0(p[1])});
    case rounded_cylinder: {
        const Entry inner = place_centred(op, {pos0(p[0] - p[3]), pos0(p[0] - p[3]), pos0(p[1] - p[3])});
        return inflate(inner, p[3] * op.scale);
    }
    case cone: {
        if (!(p[0] >= 0) || !(p[1] >= 0) || !(p[2] > 0)) return std::nullopt;
        const f32 r = std::max(p[0], p[1]);
        return place_centred(op, {r, r, p[2]});
    }
    case rounded_cone: {
        if (!(p[0] >= 0) || !(p[1] >= 0) || !(p[2] > 0)) return std::nullopt;
        const f32 r = std::max(p[0], p[1]);
        return place(op, {-r, -r, -p[0]}, {r, r, p[2] + p[1]});
    }
    case hemisphere: {
        if (!(p[0] > 0)) return std::nullopt;
        return place_centred(op, {p[0], p[0], p[0]});
    }
    case burst_sphere:
    case burst_cylinder:
    case burst_ring:
    case burst_hollow_sphere:
    case burst_spike: return burst_box(op, op.type - burst_sphere);
    default:
        // Ellipsoids and spirals have no exact distance, noise, particles and voxelized meshes no
        // extent known here, and unknown codes lie at a fixed far distance: every voxel may be
        // inside.
        return std::nullopt;
    }
}

Entry modify(const Distance_Op &op, const Entry &e) {
    const auto &p = op.params;
    switch (op.type) {
    case modifier_rounding: return inflate(e, p[0]);
    case modifier_golf_ball: return inflate(e, -p[2]);  // adds |…| · p[2], at least p[2] when negative
    case modifier_invert: return std::nullopt;
    case modifier_shell: return inflate(e, p[4] + p[3]);  // |d − a| − t ≥ d − (a + t)
    default:
        if (op.type >= combiner_first && op.type <= combiner_last) return hull(e, burst_box(op, op.type - combiner_first));
        return e;  // other codes leave the distance as it is
    }
}

Entry blend(const Distance_Op &op, const Entry &a, const Entry &b) {
    const f32 k = op.params[0];
    switch (op.type) {
    case blend_smooth_union: return inflate(hull(a, b), 0.25f * k);
    case blend_subtraction:
    case blend_smooth_subtraction: return a;  // at least the first input
    case blend_intersection:
    case blend_smooth_intersection: return smaller(a, b);
    case blend_add: return inflate(a, 0.5f * std::abs(op.params[2]));
    case blend_morph: {
        const f32 t = op.params[3];
        if (!(t >= 0 && t <= 1)) return std::nullopt;
        return hull(a, b);
    }
    default: return hull(a, b);  // union and unknown blends: the minimum
    }
}

Source_Box to_source_box(const Entry &e) {
    if (!e) return unbounded_source_box();
    Source_Box b;
    if (e->empty) {
        b.lo = {1, 1, 1, 0};
        b.hi = {-1, -1, -1, 0};
        return b;
    }
    for (usize i = 0; i < 3; ++i) {
        b.lo[i] = e->lo[i];
        b.hi[i] = e->hi[i];
    }
    return b;
}

}  // namespace

Source_Box unbounded_source_box() {
    Source_Box b;
    b.lo = {-unbounded_extent, -unbounded_extent, -unbounded_extent, 0};
    b.hi = {unbounded_extent, unbounded_extent, unbounded_extent, 0};
    return b;
}

Source_Box shape_stack_box(std::span<const Distance_Op> ops, i32 start, i32 count, f32 threshold, i64 capacity) {
    if (count <= 0) return to_source_box(Bound{.empty = true});
    if (start < 0 || i64(start) + i64(count) > i64(ops.size()) || capacity <= 0) return unbounded_source_box();
    std::vector<Entry> stack;
    for (i32 k = 0; k < count; ++k) {
        const Distance_Op &op = ops[usize(start + k)];
        if (op.type <= primitive_last) {
            // Pushes beyond the capacity are dropped by the shader; a stack that deep is not
            // followed here.
            if (i64(stack.size()) >= capacity) return unbounded_source_box();
            stack.push_back(primitive_box(op));
        } else if (op.type <= modifier_last) {
            if (!stack.empty()) stack.back() = modify(op, stack.back());
        } else if (op.type <= blend_last) {
            if (stack.size() > 1) {
                const Entry b = stack.back();
                stack.pop_back();
                stack.back() = blend(op, stack.back(), b);
            }
        }
        // Warps and higher codes are skipped by the evaluation.
    }
    if (stack.empty()) return to_source_box(Bound{.empty = true});
    // Outside the box inflated by the threshold the distance is at least the threshold; one
    // voxel more keeps the rounding of the shader's arithmetic outside.
    return to_source_box(inflate(stack.front(), std::max(threshold, 0.0f) + 1.0f));
}

std::vector<Source_Box> injection_source_boxes(const Simulation_Context &sim) {
    std::vector<Source_Box> boxes(8 + forces_capacity, unbounded_source_box());
    const Uniforms_Advect_Limited &list = sim.advection_uniforms._;
    const i64 capacity = sim.uniforms_distance_ops_max_depth;
    const std::span<const Distance_Op> ops(sim.uniforms_distance_ops.data(),
                                           std::min(sim.uniforms_distance_ops.size(), distance_ops_capacity));
    const i32 emitters = std::clamp(list.emitterCount, 0, 8);
    for (i32 e = 0; e < emitters; ++e) {
        const Uniforms_Advect_Emitter &em = list.emitter[usize(e)];
        if (em.emit_active == 0) {
            boxes[usize(e)] = to_source_box(Bound{.empty = true});
            continue;
        }
        // The weight is 0 where the distance reaches half the edge width (1 + smoothness).
        const f32 threshold = 0.5f * std::abs(1.0f + em.emission_smoothness);
        boxes[usize(e)] = shape_stack_box(ops, em.start_shapes, em.num_shapes, threshold, capacity);
    }
    const usize forces = std::min(sim.uniforms_forces.size(), forces_capacity);
    for (usize i = 0; i < forces; ++i) {
        const Force &f = sim.uniforms_forces[i];
        // A force acts where its mask's distance is at most 0.
        if (f.num_shapes > 0) boxes[8 + i] = shape_stack_box(ops, f.start_shapes, f.num_shapes, 0.0f, capacity);
    }
    return boxes;
}

Group_Box emitter_group_box(std::span<const Source_Box> boxes, i32 emitters, std::array<u32, 3> size, u32 U) {
    Group_Box out;
    bool any = false;
    const usize count = std::min<usize>(usize(std::clamp(emitters, 0, 8)), boxes.size());
    for (usize e = 0; e < count; ++e) {
        const Source_Box &b = boxes[e];
        Group_Box g;
        bool inside = true;
        for (usize a = 0; a < 3 && inside; ++a) {
            const u32 groups = (size[a] + 7) / 8;
            // Voxel i holds (i + 0.5) / U: the voxels from U lo − 0.5 to U hi − 0.5.
            const f64 first = std::floor(f64(b.lo[a]) * U - 0.5), last = std::ceil(f64(b.hi[a]) * U - 0.5);
            if (!(first <= last) || last < 0 || first >= f64(size[a]) || groups == 0) {
                inside = false;
                break;
            }
            g.lo[a] = u32(std::max(first, 0.0)) / 8;
            g.hi[a] = std::min(u32(std::min(last, f64(size[a]) - 1)) / 8 + 1, groups);
        }
        if (!inside) continue;
        for (usize a = 0; a < 3; ++a) {
            out.lo[a] = any ? std::min(out.lo[a], g.lo[a]) : g.lo[a];
            out.hi[a] = any ? std::max(out.hi[a], g.hi[a]) : g.hi[a];
        }
        any = true;
    }
    return out;
}

void upload_source_boxes(Context *ctx, std::span<const Source_Box> boxes) {
    if (ctx->ssbo_source_boxes == 0) {
        gl::api.CreateBuffers(1, &ctx->ssbo_source_boxes);
        gl::api.NamedBufferData(ctx->ssbo_source_boxes, GLsizeiptr((8 + forces_capacity) * sizeof(Source_Box)), nullptr,
                                GL_DYNAMIC_DRAW);
    }
    std::vector<Source_Box> uploaded(8 + forces_capacity, unbounded_source_box());
    if (!ctx->plain_passes) std::copy_n(boxes.begin(), std::min(boxes.size(), uploaded.size()), uploaded.begin());
    gl::api.NamedBufferSubData(ctx->ssbo_source_boxes, 0, GLsizeiptr(uploaded.size() * sizeof(Source_Box)),
                               uploaded.data());
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 4, ctx->ssbo_source_boxes);
}

}  // namespace fumoraxy_simulator
