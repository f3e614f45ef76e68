/*
 * Carves GPU buffers out of larger heaps. A buffer request first tries the live heaps of its kind,
 * and a new heap is made only when none takes it. Each heap's arena tracks the taken ranges under
 * that heap's own mutex, while heap creation and destruction also go through the queue as records.
 * The belt needs no arena: a cursor in the context moves forward and is reset to the start of the
 * next third.
 */
#include "kri/kri_internal.h"

namespace kri {

namespace {

constexpr u64 BUFFER_ALIGN = 256;
constexpr u64 HEAP_MIN_SIZE = 4194304;

// Where an allocation of r bytes would end in this arena, or 0 when it has no room.
u64 fit_end(const Arena &arena, u64 r) {
    for (const auto &b : arena.blocks)
        if (b.free && b.size >= r) return b.offset + r;
    u64 end = arena.blocks.empty() ? 0 : arena.blocks.back().offset + arena.blocks.back().size;
    // A free last block counts together with the untouched space behind it. With 0..256 taken,
    // 256..512 free, an arena of 1024 and r = 512, the block alone is too small, but the end
    // becomes 256 + 512 = 768.
    if (!arena.blocks.empty() && arena.blocks.back().free) end = arena.blocks.back().offset;
    return end + r <= arena.size ? end + r : 0;
}

}  // namespace

Heap *heap_init(Queue *queue, u8 kind, u64 size, Location loc) {
    Context *ctx = queue->context;
    Pool *pool = pool_of(ctx, Pool_Kind::Heap);
    auto *heap = pool_new<Heap>(pool);
    if (!heap) return nullptr;
    if (!create_label(&heap->header, ctx, Type_Id::Heap, "Storage", loc)) {
        destroy_label(&heap->header);
        pool_free(pool, heap);
        return nullptr;
    }
    heap->kind = kind;
    heap->size = size;
    heap->arena = new Arena;
    heap->arena->size = size;
    heap->lock = new std::mutex;
    if (!record_initialize(queue, {heap, Resource_Tag::Heap}, nullptr, loc)) {
        // No Initialize record refers to the heap here, so it can be released at once instead of
        // through the destroy list.
        heap_fini(ctx, heap);
        return nullptr;
    }
    return heap;
}

void queue_destroy_heap(Queue *queue, Heap *heap, Location loc) {
    record_destroy(queue, {heap, Resource_Tag::Heap}, loc);
    // The slot stays allocated until the destroy list is handled; this flag keeps
    // queue_create_buffer from choosing the heap meanwhile.
    heap->header.destroyed = 1;
    queue->destroy_heaps.push_back(heap);
}

void heap_fini(Context *ctx, Heap *heap) {
    destroy_label(&heap->header);
    delete heap->arena;
    delete heap->lock;
    // queue_create_buffer tests the arena pointer for null before it takes the lock, so a cleared
    // slot is passed over.
    heap->arena = nullptr;
    heap->lock = nullptr;
    pool_free(pool_of(ctx, Pool_Kind::Heap), heap);
}

Buffer *queue_create_buffer_on_heap(Queue *queue, Heap *heap, u64 requested, u64 rounded, std::string_view name,
                                    Location loc) {
    Context *ctx = queue->context;
    u64 offset = 0;
    {
        // The scope ends before the failure path below locks again; a std::mutex must not be
        // locked twice by one thread.
        std::lock_guard guard(*heap->lock);
        if (!arena_allocate(heap->arena, rounded, &offset, loc)) return nullptr;
    }
    Pool *pool = pool_of(ctx, Pool_Kind::Buffer);
    auto *buffer = pool_new<Buffer>(pool);
    bool labelled = buffer && create_label(&buffer->header, ctx, Type_Id::Buffer, name, loc);
    if (!labelled) {
        // A buffer without its label is not usable: give everything back.
        if (buffer) {
            destroy_label(&buffer->header);
            pool_free(pool, buffer);
        }
        std::lock_guard guard(*heap->lock);
        arena_free(heap->arena, offset);
        return nullptr;
    }
    buffer->heap = heap;
    buffer->offset = offset;
    buffer->allocated = rounded;
    buffer->requested = requested;
    return buffer;
}

Buffer *queue_create_buffer(Context *ctx, u8 kind, u64 size, std::string_view name, Location loc) {
    u64 rounded = ((size + BUFFER_ALIGN - 1) & ~(BUFFER_ALIGN - 1)) & ((u64(1) << 25) - 1);
    std::vector<Heap *> candidates;
    pool_for_each(pool_of(ctx, Pool_Kind::Heap), [&](void *slot) {
        auto *heap = static_cast<Heap *>(slot);
        if (heap->kind != kind || heap->header.destroyed || heap == ctx->belt_heap || !heap->arena ||
            heap->storage_refused)
            return;
        std::lock_guard guard(*heap->lock);
        if (fit_end(*heap->arena, rounded)) candidates.push_back(heap);
    });
    for (Heap *heap : candidates) {
        u64 end;
        {
            // Room is measured again because the lock was released after the candidates were
            // gathered. It is released here too, since queue_create_buffer_on_heap takes it
            // itself.
            std::lock_guard guard(*heap->lock);
            end = fit_end(*heap->arena, rounded);
        }
        if (end && end <= heap->size)
            if (Buffer *b = queue_create_buffer_on_heap(&ctx->queue, heap, size, rounded, name, loc)) return b;
    }
    // Doubles until the request fits: 5000000 bytes give a heap of 8388608.
    u64 heap_size = HEAP_MIN_SIZE;
    while (heap_size < size) heap_size *= 2;
    Heap *heap = heap_init(&ctx->queue, kind, heap_size, loc);
    if (!heap) return nullptr;
    Buffer *b = queue_create_buffer_on_heap(&ctx->queue, heap, size, rounded, name, loc);
    // The heap's Initialize record is already in the queue and points at it, so it has to go
    // through the destroy list.
    if (!b) queue_destroy_heap(&ctx->queue, heap, loc);
    return b;
}

// The heap must still exist, because its lock and arena are used to give the range back.
void destroy_buffer(Buffer *buffer) {
    Context *ctx = buffer->header.context;
    {
        std::lock_guard guard(*buffer->heap->lock);
        arena_free(buffer->heap->arena, buffer->offset);
    }
    destroy_label(&buffer->header);
    pool_free(pool_of(ctx, Pool_Kind::Buffer), buffer);
}

u64 belt_allocate(Context *ctx, u64 count) {
    u64 rounded = (count + 255) & ~u64(255);
    u64 offset = ctx->belt_cursor;
    ctx->belt_cursor = (ctx->belt_cursor + rounded) % ctx->belt_size;
    return offset;
}

// Moves to the next third and drops whatever cursor position the last one reached. With a belt of
// 201326592 bytes the cursor starts at 0, 67108864 or 134217728.
void belt_advance(Context *ctx) {
    ctx->belt_third = (ctx->belt_third + 1) % 3;
    ctx->belt_cursor = ctx->belt_third * (ctx->belt_size / 3);
}

}  // namespace kri
