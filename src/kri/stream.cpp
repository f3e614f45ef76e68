/*
 * Collects written bytes in a fixed memory buffer and moves them to a GPU buffer in batches. A
 * flush copies the batch into the belt's mapping and records a blit to the next free place in the
 * destination. Writing flushes only when it needs room, so the last bytes need an explicit flush.
 */
#include "kri/kri_internal.h"

#include <cstdlib>
#include <cstring>

namespace kri {

Stream *stream_create(Context *ctx, u64 capacity, u8 heap_kind, u64 destination_size, std::string_view name,
                      Location loc) {
    Pool *pool = pool_of(ctx, Pool_Kind::Stream);
    auto *s = pool_new<Stream>(pool);
    if (!s) return nullptr;
    s->context = ctx;
    // malloc(0) may return null, which would look like a failed allocation.
    s->data = static_cast<u8 *>(std::malloc(capacity ? capacity : 1));
    s->capacity = capacity;
    s->destination = s->data ? queue_create_buffer(ctx, heap_kind, destination_size, name, loc) : nullptr;
    // Covers both failures, as the destination is null when the buffer is.
    if (!s->destination) {
        std::free(s->data);
        pool_free(pool, s);
        return nullptr;
    }
    return s;
}

bool stream_flush(Stream *s, Location loc) {
    if (s->length == 0) return true;
    Context *ctx = s->context;
    // Without the belt's mapping (or the destination's storage) the bytes have no way to their
    // buffer: the flush fails rather than copy what was never written.
    if (!ctx->belt_mapping || !ctx->belt_buffer || s->destination->heap->storage_refused) return false;
    Command_Buffer &cb = ctx->queue.commands;
    // The blit and the destination both advance in steps of 256: 300 buffered bytes take 512.
    u64 rounded = (s->length + 255) & ~u64(255);
    u64 offset = 0;
    if (cb.length + record_size(sizeof(Cmd_Belt)) <= cb.capacity) {
        offset = belt_allocate(ctx, s->length);
        record_belt(&ctx->queue, true, offset, rounded, loc);
        std::memcpy(ctx->belt_mapping + offset, s->data, s->length);
    }
    auto *blit =
        static_cast<Cmd_Blit *>(command_append(&cb, Command_Tag::Blit, record_size(sizeof(Cmd_Blit)), loc));
    if (!blit) return false;
    Buffer *belt = ctx->belt_buffer;
    blit->source = {belt->heap, Resource_Tag::Heap};
    blit->destination = {s->destination->heap, Resource_Tag::Heap};
    blit->source_region.tag = Region_Tag::Heap_Subregion;
    blit->source_region.heap = {offset + belt->offset, 0, rounded};
    blit->destination_region.tag = Region_Tag::Heap_Subregion;
    blit->destination_region.heap = {s->destination->offset + s->total, 0, rounded};
    // Reached only once the blit is recorded, so a failed flush keeps the buffered bytes and the
    // destination position.
    s->length = 0;
    s->total += rounded;
    record_belt(&ctx->queue, false, offset, rounded, loc);
    return true;
}

// With capacity 1024 and 1000 bytes buffered, writing 100 copies 24, flushes, then copies 76. A
// write that exactly fills the buffer leaves the flush to the next call.
bool stream_write(Stream *s, const void *bytes, u64 size, Location loc) {
    auto *p = static_cast<const u8 *>(bytes);
    while (size) {
        if (s->length == s->capacity && !stream_flush(s, loc)) return false;
        u64 n = std::min(size, s->capacity - s->length);
        std::memcpy(s->data + s->length, p, n);
        s->length += n;
        p += n;
        size -= n;
    }
    return true;
}

bool stream_align(Stream *s, Location loc) {
    // 300 goes to 512, or to 400 when that is the capacity, which then triggers the flush below.
    u64 aligned = std::min((s->length + 255) & ~u64(255), s->capacity);
    std::memset(s->data + s->length, 0, aligned - s->length);
    s->length = aligned;
    if (s->length >= s->capacity) return stream_flush(s, loc);
    return true;
}

// Drops unflushed bytes and makes the next flush start at the beginning of the destination again.
void stream_reset(Stream *s) {
    s->length = 0;
    s->total = 0;
}

void stream_fini(Stream *s) {
    Context *ctx = s->context;
    std::free(s->data);
    if (s->destination) destroy_buffer(s->destination);
    pool_free(pool_of(ctx, Pool_Kind::Stream), s);
}

}  // namespace kri
