/*
 * Hands out fixed-size slots from one zeroed block per pool, with a bitmap holding one bit per
 * slot, set while the slot is taken. pool_allocate claims the lowest clear bit and pool_free
 * clears it again; neither constructs or destroys an object. The pool's lock protects the bitmap,
 * while the storage address and stride stay fixed between pool_init and pool_fini.
 */
#include "kri/kri_internal.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace kri {

namespace {

// The lookups below index the table by the value of the kind without comparing this field, so rows
// must stand in the order of Pool_Kind.
struct Pool_Row {
    Pool_Kind kind;
    u32 core;
    u32 capacity;
};

// Core sizes and capacities of the sixteen pools.
constexpr Pool_Row POOL_ROWS[] = {
    {Pool_Kind::Texture_1D, 640, 512}, {Pool_Kind::Texture_2D, 640, 512}, {Pool_Kind::Texture_3D, 640, 512},
    {Pool_Kind::Texture_CM, 640, 512}, {Pool_Kind::Timer, 240, 16384},   {Pool_Kind::Target, 400, 512},
    {Pool_Kind::Heap, 160, 128},       {Pool_Kind::Program, 3552, 16384}, {Pool_Kind::Recorder, 176, 32},
    {Pool_Kind::Replayer, 176, 32},    {Pool_Kind::Promise, 1, 8192},    {Pool_Kind::Transfer, 40, 4096},
    {Pool_Kind::Buffer, 160, 512},     {Pool_Kind::Label, 48, 524288},   {Pool_Kind::Analysis, 56, 16384},
    {Pool_Kind::Stream, 48, 4},
};
static_assert(std::size(POOL_ROWS) == usize(Pool_Kind::Count));

// A type that outgrows its row fails here; raise the core size along with it.
static_assert(sizeof(Texture) <= 640);
static_assert(sizeof(Timer) <= 240);
static_assert(sizeof(Target) <= 400);
static_assert(sizeof(Heap) <= 160);
static_assert(sizeof(Program) <= 3552);
static_assert(sizeof(Recorder) <= 176 && sizeof(Replayer) <= 176);
static_assert(sizeof(Promise) == 1);
static_assert(sizeof(Transfer) == 40);
static_assert(sizeof(Buffer) <= 160);
static_assert(sizeof(Label) <= 48);
static_assert(sizeof(Analysis) <= 56);
static_assert(sizeof(Stream) == 48);

}  // namespace

u32 pool_core_size(Pool_Kind kind) { return POOL_ROWS[usize(kind)].core; }
u32 pool_capacity(Pool_Kind kind) { return POOL_ROWS[usize(kind)].capacity; }

bool pool_init(Pool *pool, u32 element_size, u32 capacity, std::string_view name, u32 core_size) {
    // Rounds up to a multiple of 16, so 40 bytes take a stride of 48 and 1 byte takes 16.
    pool->stride = (element_size + 15) & ~u32(15);
    pool->capacity = capacity;
    pool->core_size = core_size ? core_size : element_size;
    pool->name = name;
    pool->words = (u64(capacity) + 63) / 64;
    // Asks for at least one word, so that a null result means failure even for a capacity of 0.
    pool->occupancy = static_cast<u64 *>(std::calloc(pool->words ? pool->words : 1, sizeof(u64)));
    pool->storage_size = u64(pool->stride) * capacity;
    // calloc's blocks are 16-aligned here, and its zero pages cost nothing until touched.
    pool->storage = pool->storage_size ? static_cast<u8 *>(std::calloc(1, pool->storage_size)) : nullptr;
    if (!pool->occupancy || (pool->storage_size && !pool->storage)) {
        pool_fini(pool);
        return false;
    }
    return true;
}

void pool_fini(Pool *pool) {
    std::free(pool->occupancy);
    std::free(pool->storage);
    pool->occupancy = nullptr;
    pool->storage = nullptr;
    pool->storage_size = 0;
    pool->words = 0;
}

void *pool_allocate(Pool *pool) {
    u64 slot = 0;
    {
        std::unique_lock guard(pool->lock);
        u64 w = 0;
        while (w < pool->words && pool->occupancy[w] == ~u64(0)) ++w;
        if (w == pool->words) return nullptr;
        // The count of low set bits is the first free place: a word ending in 0111 gives 3, and in
        // word 2 that is slot 131.
        slot = 64 * w + u64(std::countr_one(pool->occupancy[w]));
        // The bits past the capacity in the last word are clear but lie outside the storage.
        if (slot * pool->stride >= pool->storage_size) return nullptr;
        pool->occupancy[w] |= u64(1) << (slot % 64);
    }
    u8 *at = pool->storage + slot * pool->stride;
    // Needs no lock, since the set bit already reserves the slot. Bytes beyond core_size keep what
    // the previous user left.
    std::memset(at, 0, pool->core_size);
    return at;
}

u64 pool_slot_index(const Pool *pool, const void *slot) {
    return u64(static_cast<const u8 *>(slot) - pool->storage) / pool->stride;
}

// The pointer must come from this pool, as nothing is checked here; pool_is_allocated does the
// checking.
void pool_free(Pool *pool, void *slot) {
    u64 i = pool_slot_index(pool, slot);
    std::unique_lock guard(pool->lock);
    pool->occupancy[i / 64] &= ~(u64(1) << (i % 64));
}

bool pool_is_allocated(Pool *pool, const void *slot) {
    auto *p = static_cast<const u8 *>(slot);
    if (!pool->storage || p < pool->storage || p >= pool->storage + pool->storage_size) return false;
    // Only the start of a slot counts: with a stride of 48, offset 96 is slot 2 and offset 100 is
    // refused.
    if (u64(p - pool->storage) % pool->stride != 0) return false;
    u64 i = pool_slot_index(pool, slot);
    std::shared_lock guard(pool->lock);
    return (pool->occupancy[i / 64] >> (i % 64)) & 1;
}

}  // namespace kri
