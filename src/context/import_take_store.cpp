// What the takes of one import share: the store of the curves they copy, the clocks that give
// each frame its time, and the sampling of a frame of any kind.
#include "context/context_internal.h"

#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace context {

Take_Store &take_store(Import_Context *ctx) {
    if (!ctx->take_store) ctx->take_store = std::make_shared<Take_Store>();
    return *ctx->take_store;
}

u64 curve_copy_bytes(const Take_Store &store, const std::unordered_set<const Anim_Curve *> &curves) {
    u64 bytes = 0;
    for (const Anim_Curve *c : curves)
        if (c && !store.copies.contains(c))
            bytes += sizeof(Anim_Curve) + c->times.size() * sizeof(i64) + c->values.size() * sizeof(f64) +
                     c->interpolation.size() * sizeof(i32) + c->slopes.size() * sizeof(c->slopes[0]) + 64;
    return bytes;
}

const Anim_Curve *own_curve(Import_Context *ctx, const Anim_Curve *curve) {
    if (!curve) return nullptr;
    Take_Store &store = take_store(ctx);
    // operator[] makes an empty entry at once, so a stop must erase it: curve_copy_bytes would
    // otherwise take the curve for copied. The addresses handed out stay in cursors, so
    // store.curves must not move its elements as it grows.
    const Anim_Curve *&copy = store.copies[curve];
    if (!copy) {
        if (import_stop_due(ctx, 1 + curve->times.size())) {
            store.copies.erase(curve);
            return nullptr;
        }
        copy = &store.curves.emplace_back(*curve);
    }
    return copy;
}

u64 take_clock_bytes(const Take_Store &store, const FBX_Animation &stack) {
    if (store.checkpoints.contains(&stack)) return 0;
    // An upper bound: if the stride were 64, 128 frames would be charged three entries and store
    // two.
    return (u64(stack.frame_count) / take_checkpoint_stride + 1) * sizeof(f32) + 64;
}

bool start_take_clock(Import_Context *ctx, const FBX_Animation &stack, Take_Clock *clock) {
    Take_Store &store = take_store(ctx);
    clock->frames = stack.frame_count;
    clock->step = 1.0f / stack.frame_rate;
    // Takes of one stack share a single table, found by the stack's address.
    std::shared_ptr<const std::vector<f32>> &kept = store.checkpoints[&stack];
    if (!kept) {
        auto times = std::make_shared<std::vector<f32>>();
        times->reserve(clock->frames / take_checkpoint_stride + 1);
        f32 t = stack.time_range.beg;
        for (u64 m = 0; m < clock->frames; ++m) {
            // Entry k is the time of frame k * stride, stored before the step is added.
            if (m % take_checkpoint_stride == 0) {
                if (import_stop_due(ctx, take_checkpoint_stride)) {
                    store.checkpoints.erase(&stack);
                    return false;
                }
                times->push_back(t);
            }
            t += clock->step;  // accumulated in f32, as every reader samples
        }
        kept = std::move(times);
    }
    clock->checkpoints = kept;
    return true;
}

f32 take_clock_time(Take_Clock *clock, u64 frame) {
    // Each path repeats the same f32 additions and so reaches the same time, which frame * step
    // might round differently. If the stride were 64, frame 130 would start from entry 2 and add
    // two steps; reading frames in order costs one addition each.
    f32 t;
    if (clock->last_frame >= 0 && frame == u64(clock->last_frame)) {
        t = clock->last_time;
    } else if (clock->last_frame >= 0 && frame == u64(clock->last_frame) + 1) {
        t = clock->last_time + clock->step;
    } else {
        t = (*clock->checkpoints)[frame / take_checkpoint_stride];
        for (u64 m = frame / take_checkpoint_stride * take_checkpoint_stride; m < frame; ++m) t += clock->step;
    }
    clock->last_frame = i64(frame);
    clock->last_time = t;
    return t;
}

u64 take_element_size(kam::FBX_Take_Kind kind) {
    return kind == kam::FBX_Take_Kind::Vertex ? sizeof(FBX_Vector) : sizeof(FBX_Transform);
}

bool sample_take(Take *take, u64 frame, void *out) {
    // Keeps the index into the checkpoints in range; for a frame past the end, out is left
    // untouched.
    if (frame >= take->clock.frames) return false;
    // Sampling changes the clock's last frame and works on the take's own sampler, so one take
    // serves one reader at a time; separate takes do not wait for each other here.
    std::lock_guard<std::mutex> hold(take->lock);
    const i64 ticks = ticks_of(f64(take_clock_time(&take->clock, frame)));
    // kind must match the object's real type, since the casts are unchecked.
    if (take->kind == kam::FBX_Take_Kind::Vertex)
        sample_shape_take(static_cast<Shape_Take *>(take), ticks, static_cast<FBX_Vector *>(out));
    else
        sample_transform_take(static_cast<Sampled_Take *>(take), ticks, static_cast<FBX_Transform *>(out));
    return true;
}

}  // namespace context
