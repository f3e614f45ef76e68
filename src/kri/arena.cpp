/*
 * Hands out offsets within a linear range and takes them back, without touching the memory behind
 * them. The block list is sorted by offset and its blocks lie end to end from 0; space past the
 * last block is unlisted. Allocation takes the first free block that fits, or else grows the list
 * into the unlisted space, and freeing merges a block with its free neighbours.
 */
#include "kri/kri_internal.h"

#include <algorithm>

namespace kri {

bool arena_allocate(Arena *arena, u64 size, u64 *offset, Location loc) {
    auto &blocks = arena->blocks;
    // First fit among the listed blocks, splitting off the remainder.
    for (usize i = 0; i < blocks.size(); ++i) {
        Arena_Block &b = blocks[i];
        if (!b.free || b.size < size) continue;
        u64 rest = b.size - size;
        if (rest) {
            Arena_Block tail;
            tail.offset = b.offset + size;
            tail.size = rest;
            tail.free = 1;
            try {
                blocks.insert(blocks.begin() + i + 1, tail);
            } catch (const std::bad_alloc &) {
                return false;
            }
        }
        // The insert above may have moved the vector's storage, so b is no longer usable and the
        // block is looked up again. It is marked after the split, so a failed insert leaves the
        // list as it was.
        Arena_Block &taken = blocks[i];
        taken.free = 0;
        taken.size = size;
        taken.loc = loc;
        *offset = taken.offset;
        return true;
    }
    // A free last block (smaller than the request) grows into the unlisted space.
    if (!blocks.empty() && blocks.back().free) {
        Arena_Block &last = blocks.back();
        if (last.offset + size > arena->size) return false;
        last.size = size;
        last.free = 0;
        last.loc = loc;
        *offset = last.offset;
        return true;
    }
    u64 end = blocks.empty() ? 0 : blocks.back().offset + blocks.back().size;
    if (end + size > arena->size || end + size < end) return false;
    Arena_Block b;
    b.offset = end;
    b.size = size;
    b.loc = loc;
    try {
        blocks.push_back(b);
    } catch (const std::bad_alloc &) {
        return false;
    }
    *offset = end;
    return true;
}

void arena_free(Arena *arena, u64 offset) {
    auto &blocks = arena->blocks;
    auto it = std::lower_bound(blocks.begin(), blocks.end(), offset,
                               [](const Arena_Block &b, u64 o) { return b.offset < o; });
    // An offset at which no block starts, or whose block is already free, is ignored.
    if (it == blocks.end() || it->offset != offset || it->free) return;
    usize i = usize(it - blocks.begin());
    blocks[i].free = 1;
    while (i > 0 && blocks[i - 1].free) {
        blocks[i - 1].size += blocks[i].size;
        blocks.erase(blocks.begin() + i);
        --i;
    }
    if (i + 1 < blocks.size() && blocks[i + 1].free) {
        blocks[i].size += blocks[i + 1].size;
        blocks.erase(blocks.begin() + i + 1);
    }
}

void arena_fini(Arena *arena) {
    arena->blocks.clear();
    arena->blocks.shrink_to_fit();
}

u64 arena_used(const Arena *arena) {
    u64 used = 0;
    for (const auto &b : arena->blocks)
        if (!b.free) used += b.size;
    return used;
}

}  // namespace kri
