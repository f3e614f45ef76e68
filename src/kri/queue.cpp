/*
 * Runs the end of a frame: it submits the queued commands, then frees what the frame no longer
 * needs. Promises move from pending to completed or failed and then to released, and a released
 * one is reclaimed together with the transfer or analyses tied to it. Destroyed objects wait in
 * the queue's lists until their Destroy records have gone to the back end. execute fixes the order
 * of these steps.
 */
#include "kri/kri_internal.h"

#include <algorithm>

namespace kri {

Promise *promise_create(Context *ctx) {
    auto *p = pool_new<Promise>(pool_of(ctx, Pool_Kind::Promise));
    if (p) p->store(PROMISE_PENDING);
    return p;
}

// Returns true once the promise is released, also if it already was, and false while it is
// pending. A failed exchange reloads `state`, so the loop decides again on the current value.
bool promise_release(Promise *promise) {
    u8 state = promise->load();
    while (state == PROMISE_COMPLETED || state == PROMISE_FAILED) {
        if (promise->compare_exchange_weak(state, PROMISE_RELEASED)) return true;
    }
    return state == PROMISE_RELEASED;
}

void promise_group_add(Promise_Group *group, Promise *promise) {
    std::unique_lock guard(group->lock);
    group->promises.push_back(promise);
}

// Drops the pointers only; the promises themselves are not released.
void promise_group_fini(Promise_Group *group) {
    std::unique_lock guard(group->lock);
    group->promises.clear();
    group->promises.shrink_to_fit();
}

bool queue_submit(Queue *queue) {
    Context *ctx = queue->context;
    const Backend &b = ctx->backend;
    // Leaves before the length is reset, so the commands wait for the next submit. A failing
    // submit, by contrast, still discards them.
    if (b.update && !b.update(ctx->backend_data)) return false;
    bool ok = b.submit ? b.submit(ctx->backend_data, &queue->commands) : true;
    queue->commands.length = 0;
    return ok;
}

// Empties the lists without freeing the objects in them, so pending destroys must be run
// beforehand.
void queue_fini(Queue *queue) {
    command_buffer_fini(&queue->commands);
    queue->destroy_textures = {};
    queue->destroy_timers = {};
    queue->destroy_targets = {};
    queue->destroy_heaps = {};
    queue->destroy_programs = {};
    queue->destroy_recorders = {};
    queue->destroy_replayers = {};
}

void retire_promises(Context *ctx) {
    Pool *promises = pool_of(ctx, Pool_Kind::Promise);
    Pool *transfers = pool_of(ctx, Pool_Kind::Transfer);
    Pool *analyses = pool_of(ctx, Pool_Kind::Analysis);
    pool_for_each(promises, [&](void *slot) {
        auto *promise = static_cast<Promise *>(slot);
        // A pending, completed or failed promise still has an owner that may read it.
        if (promise->load() != PROMISE_RELEASED) return;
        Transfer *holder = nullptr;
        pool_for_each(transfers, [&](void *t) {
            if (!holder && static_cast<Transfer *>(t)->promise == promise) holder = static_cast<Transfer *>(t);
        });
        // The transfer and the analyses go before the promise, since they hold pointers to a slot
        // that may be reused.
        if (holder) transfer_release(ctx, holder);
        pool_for_each(analyses, [&](void *a) {
            auto *analysis = static_cast<Analysis *>(a);
            if (analysis->promise != promise) return;
            // The callback needs the data, so it runs before the analysis is cleared.
            if (analysis->release) analysis->release(analysis->data);
            delete analysis->results;
            *analysis = {};
            pool_free(analyses, analysis);
        });
        pool_free(promises, promise);
    });
}

void retire_empty_transfers(Context *ctx) {
    Pool *transfers = pool_of(ctx, Pool_Kind::Transfer);
    pool_for_each(transfers, [&](void *slot) {
        auto *t = static_cast<Transfer *>(slot);
        if (t->size != 0) return;
        // A transfer whose promise is already released is left to retire_promises, which frees
        // both; freeing the promise here as well would leave that pass without its link to the
        // transfer.
        if (t->promise && t->promise->load() == PROMISE_RELEASED) return;
        if (t->promise) pool_free(pool_of(ctx, Pool_Kind::Promise), t->promise);
        *t = {};
        pool_free(transfers, t);
    });
}

namespace {

// Objects with no back-end state left to release: their label, then their slot.
template <class T>
void release_all(Context *ctx, std::vector<T *> &list, Pool_Kind kind) {
    for (T *object : list) {
        destroy_label(&object->header);
        pool_free(pool_of(ctx, kind), object);
    }
    list.clear();
}

}  // namespace

void run_deferred_destroys(Context *ctx) {
    Queue &q = ctx->queue;
    for (Texture *t : q.destroy_textures) {
        destroy_label(&t->header);
        // The kind selects the pool, so it is read before the slot is given back.
        pool_free(texture_pool(ctx, t->kind), t);
    }
    q.destroy_textures.clear();
    for (Timer *t : q.destroy_timers) timer_fini(ctx, t);
    q.destroy_timers.clear();
    release_all(ctx, q.destroy_targets, Pool_Kind::Target);
    for (Heap *h : q.destroy_heaps) heap_fini(ctx, h);
    q.destroy_heaps.clear();
    for (Program *p : q.destroy_programs) {
        program_fini(p);
        pool_free(pool_of(ctx, Pool_Kind::Program), p);
    }
    q.destroy_programs.clear();
    release_all(ctx, q.destroy_recorders, Pool_Kind::Recorder);
    release_all(ctx, q.destroy_replayers, Pool_Kind::Replayer);
}

bool execute(Context *ctx) {
    // Promises released since the last frame are reclaimed first, before this frame's submission.
    retire_promises(ctx);
    debug_handle(&ctx->debug);
    frame_timer_update(&ctx->frame_timer);
    bool submitted = queue_submit(&ctx->queue);
    // Presents even when the submission failed; both results count towards the return value.
    bool presented = ctx->backend.present ? ctx->backend.present(ctx->backend_data) : true;
    retire_empty_transfers(ctx);
    // Objects whose Destroy records were not submitted (update failed) are kept for the next
    // frame, so the back end still sees the record before the slot is reused.
    if (submitted || ctx->queue.commands.length == 0) run_deferred_destroys(ctx);
    // These names are released with std::free, so they must come from malloc or a relative.
    for (char *name : ctx->retired_names) std::free(name);
    ctx->retired_names.clear();
    belt_advance(ctx);
    staging_heap_gc(&ctx->staging, false);
    return submitted && presented;
}

}  // namespace kri
