/*
 * Hands out staging memory from a linked list of chunks, each with its own arena. An allocation
 * tries the chunks from oldest to newest and adds a new one when none can serve it; releasing the
 * transfer returns its range to the arena. Chunks stay until a collection finds them empty. The
 * heap's lock guards the list, the arenas and the running average of chunk sizes.
 */
#include "kri/kri_internal.h"

#include <cmath>
#include <cstdlib>

namespace kri {

namespace {

constexpr u64 CHUNK_ROUNDING = 1048576;

Staging_Chunk *chunk_create(u64 size) {
    auto *chunk = new (std::nothrow) Staging_Chunk;
    if (!chunk) return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 becomes 112; `length`
    // and the arena keep the requested 100.
    chunk->data = static_cast<u8 *>(std::aligned_alloc(16, (size + 15) & ~u64(15)));
    if (!chunk->data) {
        delete chunk;
        return nullptr;
    }
    chunk->length = size;
    chunk->arena.size = size;
    return chunk;
}

// The caller holds the lock. With smoothing 0.1, an average of 1 MiB and a new chunk of 2 MiB give
// 1.1 MiB.
void chunk_append_unlocked(Staging_Heap *heap, Staging_Chunk *chunk) {
    chunk->older = heap->newest;
    if (heap->newest) heap->newest->newer = chunk;
    heap->newest = chunk;
    if (!heap->oldest) heap->oldest = chunk;
    heap->average = (1.0 - heap->smoothing) * heap->average + heap->smoothing * f64(chunk->length);
}

void chunk_release_unlocked(Staging_Heap *heap, Staging_Chunk *chunk) {
    if (chunk->newer) chunk->newer->older = chunk->older;
    else heap->newest = chunk->older;
    if (chunk->older) chunk->older->newer = chunk->newer;
    else heap->oldest = chunk->newer;
    std::free(chunk->data);
    delete chunk;
}

}  // namespace

bool staging_heap_init(Staging_Heap *heap, u64 first_chunk) {
    Staging_Chunk *chunk = chunk_create(first_chunk);
    if (!chunk) return false;
    // Seeded before the append, so the first chunk does not pull the average away from its own
    // size.
    heap->average = f64(first_chunk);
    heap->smoothing = 0.1;
    std::lock_guard guard(heap->lock);
    chunk_append_unlocked(heap, chunk);
    return true;
}

Transfer *staging_heap_allocate(Context *ctx, u64 size, u8 **bytes) {
    Pool *pool = pool_of(ctx, Pool_Kind::Transfer);
    auto *transfer = pool_new<Transfer>(pool);
    if (!transfer) return nullptr;
    Staging_Heap *heap = &ctx->staging;
    std::lock_guard guard(heap->lock);
    Staging_Chunk *served = nullptr;
    u64 offset = 0;
    for (Staging_Chunk *c = heap->oldest; c && !served; c = c->newer) {
        if (!arena_allocate(&c->arena, size, &offset)) continue;
        if (offset + size < c->length) served = c;
        else arena_free(&c->arena, offset);
    }
    if (!served) {
        // An average of 1.5 MiB rounds up to 2 MiB; a request of 3 MiB then grows that by half, to
        // 3 MiB.
        u64 m = u64(std::ceil(heap->average));
        m = (m + CHUNK_ROUNDING - 1) / CHUNK_ROUNDING * CHUNK_ROUNDING;
        while (m < size) m = m * 3 / 2;
        Staging_Chunk *chunk = chunk_create(m);
        if (!chunk) {
            pool_free(pool, transfer);
            return nullptr;
        }
        chunk_append_unlocked(heap, chunk);
        if (!arena_allocate(&chunk->arena, size, &offset)) {
            pool_free(pool, transfer);
            return nullptr;
        }
        served = chunk;
    }
    transfer->context = ctx;
    transfer->chunk = served;
    transfer->offset = offset;
    transfer->size = size;
    *bytes = served->data + offset;
    return transfer;
}

void transfer_release(Context *ctx, Transfer *transfer) {
    if (transfer->chunk && transfer->size) {
        std::lock_guard guard(ctx->staging.lock);
        arena_free(&transfer->chunk->arena, transfer->offset);
    }
    *transfer = {};
    pool_free(pool_of(ctx, Pool_Kind::Transfer), transfer);
}

void staging_heap_gc(Staging_Heap *heap, bool release_all) {
    std::lock_guard guard(heap->lock);
    for (Staging_Chunk *c = heap->newest; c;) {
        // Read first, because the release deletes `c`.
        Staging_Chunk *older = c->older;
        bool unused = arena_used(&c->arena) == 0;
        // The oldest chunk survives an ordinary collection even when empty, and a chunk in use
        // survives `release_all` too.
        if (unused && (release_all || c != heap->oldest)) chunk_release_unlocked(heap, c);
        c = older;
    }
}

u64 staging_chunk_count(Staging_Heap *heap) {
    std::lock_guard guard(heap->lock);
    u64 n = 0;
    for (Staging_Chunk *c = heap->oldest; c; c = c->newer) ++n;
    return n;
}

}  // namespace kri
