// Animation stacks, their frames, and the sampling of transforms every keyframe reader shares:
// a take of nodes kept as its sampler and its keys, sampled when a frame is asked.
#include "context/context_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

namespace context {

// --- transform helpers ---

FBX_Transform matrix_to_fbx_transform(const Mat4 &m) {
    Vec3 t, s;
    std::array<f64, 4> q;
    decompose(m, &t, &q, &s);
    auto has_nan = [](const f64 *v, usize n) {
        for (usize i = 0; i < n; ++i)
            if (std::isnan(v[i])) return true;
        return false;
    };
    FBX_Transform out;
    // A vector with a NaN becomes (0, 0, 0, 1); for the scale that means zero, not one.
    out.translation.v = has_nan(t.data(), 3) ? std::array<f32, 4>{0, 0, 0, 1}
                                             : std::array<f32, 4>{f32(t[0]), f32(t[1]), f32(t[2]), 1};
    out.scale.v = has_nan(s.data(), 3) ? std::array<f32, 4>{0, 0, 0, 1}
                                       : std::array<f32, 4>{f32(s[0]), f32(s[1]), f32(s[2]), 1};
    if (has_nan(q.data(), 4)) {
        out.rotation.v = {0, 0, 0, 1};
    } else {
        // Narrowed to f32 first and divided by its length after, so the rounding of the narrowing
        // is normalized away. A NaN above gave the identity rotation; a length of zero gives four
        // zeros.
        std::array<f32, 4> r{f32(q[0]), f32(q[1]), f32(q[2]), f32(q[3])};
        const f32 len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
        out.rotation.v = len > 0 ? std::array<f32, 4>{r[0] / len, r[1] / len, r[2] / len, r[3] / len}
                                 : std::array<f32, 4>{0, 0, 0, 0};
    }
    return out;
}

// The translation and the scale take the factor on all four components; the rotation holds no
// lengths and passes unchanged. It is applied after a matrix is decomposed, so it never enters the
// matrix product.
FBX_Transform unit_converted(f32 factor, FBX_Transform t) {
    for (f32 &c : t.translation.v) c *= factor;
    for (f32 &c : t.scale.v) c *= factor;
    return t;
}

Mat4 node_static_matrix(const Scene &scene, const Object &node) {
    return mat4_mul(global_transform(scene, node, std::nullopt), geometric_transform(node));
}

// No current stack gives tick 0, and a stack without a span leaves the time unclamped. The span's
// ends are put in order because std::clamp is undefined when its low bound exceeds its high one.
i64 clamped_ticks(const Scene &scene, f32 seconds) {
    if (scene.current_stack < 0) return 0;
    const i64 t = ticks_of(f64(seconds));
    i64 start, stop;
    if (!current_stack_span(scene, &start, &stop)) return t;
    return std::clamp(t, std::min(start, stop), std::max(start, stop));
}

namespace {

constexpr u32 max_stack_frames = 1000000;

// The result is above zero in every case, which rd_animations needs since it divides by it: a
// custom rate of 0, or a mode without a rate, falls back to 30.
f64 stack_rate(const Global_Settings &g) {
    if (g.time_mode == 14) return g.custom_frame_rate > 0 ? g.custom_frame_rate : 30;
    const f64 r = time_mode_rate(g.time_mode);
    return r > 0 ? r : 30;
}

// A frame count for a refusal: whole frames as digits, a span past any count as the float it is.
std::string frame_figure(f32 frames) {
    if (std::isfinite(frames) && std::fabs(frames) < 1e15f) return core::format("%v", std::llround(frames));
    return core::format("%v", frames);
}

// Whole frames of a time in a frame rate, rounded toward zero.
i64 frame_of(i64 ticks, f64 rate) {
    // The nudge away from zero comes before the truncation: a key that computes as frame
    // 59.9999999999 still counts as 60, while 59.5 stays 59 and -1.5 becomes -1.
    const long double f = (long double)ticks * (long double)rate / (long double)ticks_per_second;
    return i64(f + (f >= 0 ? 1e-9L : -1e-9L));
}

}  // namespace

// --- stacks ---

bool rd_animations(Import_Context *ctx, FBX_Scene *scene) {
    if (!ctx->options[Animations]) return true;
    const Scene &s = *ctx->scene;
    Owned_Array<FBX_Animation> &out = tail_of(*scene).animations;
    // Record w belongs to stack w, and rd_skeletal_animations relies on the shared index. The
    // records' addresses are also the keys of the frame clocks (start_take_clock), so the array
    // must not be resized once takes are made.
    if (!resize(&out, s.stacks.size())) {
        FBX_OUT_OF_MEMORY(ctx);
        return false;
    }
    FBX_INFO(ctx, "Detected %d animations", s.stacks.size());
    const Global_Settings &g = s.settings;
    for (usize w = 0; w < s.stacks.size(); ++w) {
        const Object *stack = s.stacks[w];
        if (!stack) return false;
        FBX_Animation &a = out.data[w];
        std::string name;
        Owned_Array<char> owned = animation_name(a);
        const bool named = make_unique_name(ctx, 0, stack->name, &name) && set_name(&owned, name);
        set_animation_name(a, owned);
        if (!named) {
            FBX_OUT_OF_MEMORY(ctx);
            return false;
        }
        const f64 rate = stack_rate(g);
        bool seen = false;
        i64 first = 0, last = 0;
        // Only the first and last key of a curve are read, so its times must be in order and not
        // empty: front() on an empty vector is undefined.
        for (const Anim_Curve *c : stack_curves(s, *stack)) {
            const i64 f0 = frame_of(c->times.front(), rate);
            const i64 f1 = frame_of(c->times.size() >= 2 ? c->times.back() : c->times.front(), rate);
            first = seen ? std::min(first, f0) : f0;
            last = seen ? std::max(last, f1) : f1;
            seen = true;
        }
        f32 beg, end;
        if (seen) {
            // The range is snapped to whole frames: at 30 frames per second, keys at 0.51 s and 2
            // s fall in frames 15 and 60, giving 0.5 s to 2 s.
            beg = f32(f64(first) / rate);
            end = f32(f64(last) / rate);
            if (beg > end) std::swap(beg, end);
        } else {
            // Without curves the scene's own span is taken as it is, neither snapped nor swapped,
            // so the duration can be negative.
            beg = f32(seconds_of(g.span_start));
            end = f32(seconds_of(g.span_stop));
        }
        a.frame_rate = f32(rate);
        a.time_range = {beg, end};
        a.duration = end - beg;
        // A NaN here is refused along with the oversized spans, because the comparison below is
        // written negated.
        const f32 frames = a.frame_rate * a.duration;
        // A span of more frames than any scene holds is refused before anything is sampled;
        // a negative span keeps its one frame.
        if (!(frames <= f32(max_stack_frames))) {
            FBX_REFUSE(ctx, "its animation \"%s\" spans %v frames (%v s at %v frames per second), more than the %v frames "
                            "one animation may span",
                       name, frame_figure(frames), a.duration, a.frame_rate, max_stack_frames);
            return false;
        }
        // Both ends of the range are sampled, hence the one added: 0.5 s to 2 s at 30 is 45 frames
        // of span and 46 samples. The longest span accepted gives 1000001.
        a.frame_count = u32(std::max<long>(std::lround(frames), 0)) + 1;
        FBX_INFO(ctx, "  %s (%fs @ %f fps)", name, a.duration, a.frame_rate);
    }
    return true;
}

// --- sampled transforms ---

std::shared_ptr<Sampled_Take> make_take(Import_Context *ctx, kam::FBX_Take_Kind kind, const FBX_Animation &stack,
                                        std::span<const Object *const> nodes, std::vector<Mat4> geometric,
                                        u64 width, std::optional<Fov_Source> fov, std::string_view what) {
    const Scene &s = *ctx->scene;
    const Take_Store &store = take_store(ctx);
    auto take = std::make_shared<Sampled_Take>();
    begin_transform_sampler(&take->sampler, s, nodes);
    // The curves it drives from; those no take of this import copied yet are charged to it.
    std::unordered_set<const Anim_Curve *> used;
    for (Sampled_Node &e : take->sampler.nodes)
        for (Sampled_Channel &channel : e.channels)
            for (Curve_Cursor &cursor : channel.curves)
                if (cursor.curve) used.insert(cursor.curve);
    if (fov && fov->curve) used.insert(fov->curve);
    // This sum has to come before the own_curve calls below: curve_copy_bytes leaves out curves
    // the store already holds, and would then count none of them.
    take->bytes = sizeof(Sampled_Take) + take->sampler.nodes.size() * sizeof(Sampled_Node) +
                  take->sampler.wanted.size() * (sizeof(usize) + sizeof(Mat4)) + curve_copy_bytes(store, used) +
                  take_clock_bytes(store, stack);
    if (!reserve_import_memory(ctx, take->bytes)) {
        FBX_REFUSE(ctx, "%v from %v curves: they need %v bytes (%v), %v", what, used.size(), take->bytes,
                   core::byte_size_text(take->bytes), FBX_OVER_BUDGET);
        return nullptr;
    }
    // Each cursor is turned from the document's curve to the store's copy, since the take is
    // sampled after the import.
    for (Sampled_Node &e : take->sampler.nodes) {
        e.node = nullptr;  // the document goes when the import ends
        for (Sampled_Channel &channel : e.channels)
            for (Curve_Cursor &cursor : channel.curves)
                if (cursor.curve && !(cursor.curve = own_curve(ctx, cursor.curve))) return nullptr;
    }
    if (fov && fov->curve && !(fov->curve = own_curve(ctx, fov->curve))) return nullptr;
    // Holding the store keeps the copied curves alive as long as the take, whatever becomes of the
    // import context.
    take->store = ctx->take_store;
    take->geometric = std::move(geometric);
    take->fov = fov;
    take->unit_factor = ctx->unit_factor;
    take->kind = kind;
    take->width = width;
    i64 start, stop;
    // Reads the scene's current stack, so the caller sets it before make_take, as
    // rd_skeletal_animations does. Just the Keyframe kind holds its end poses outside the span.
    if (kind == kam::FBX_Take_Kind::Keyframe && current_stack_span(s, &start, &stop)) {
        take->clamped = true;
        take->span_lo = std::min(start, stop);
        take->span_hi = std::max(start, stop);
    }
    if (!start_take_clock(ctx, stack, &take->clock)) return nullptr;
    return take;
}

// Writes two records for a take with a field of view, otherwise one per sampled node and then
// defaults up to width; out must have room for them.
void sample_transform_take(Sampled_Take *take, i64 ticks, FBX_Transform *out) {
    if (take->clamped) ticks = std::clamp(ticks, take->span_lo, take->span_hi);
    sample_transforms(&take->sampler, ticks);
    const usize sampled = take->sampler.wanted.size();
    if (take->fov) {
        // The first record is the node's transform; the second carries the angle in its x and
        // takes no unit factor, not being a length.
        out[0] = unit_converted(take->unit_factor, matrix_to_fbx_transform(sampled_global(take->sampler, 0)));
        out[1] = FBX_Transform{};
        out[1].translation.v = {camera_fov(*take->fov, ticks), 0, 0, 1};
        return;
    }
    for (usize b = 0; b < sampled; ++b) {
        const Mat4 &global = sampled_global(take->sampler, b);
        out[b] = unit_converted(take->unit_factor,
                                matrix_to_fbx_transform(take->geometric.empty() ? global
                                                                                : mat4_mul(global, take->geometric[b])));
    }
    // Bones without a node (never made by the skin reader) keep the identity.
    for (u64 b = sampled; b < take->width; ++b) out[b] = FBX_Transform{};
}

}  // namespace context
