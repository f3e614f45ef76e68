// The per-stream block cache: fixed-size pages in page-aligned slots, found by a linear search,
// the least-hit page (the earliest loaded among equals) evicted when all are held, dirty pages
// written back whole at eviction, flush and close.
#include "kio/kio_internal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace kio {

namespace {

std::align_val_t slot_alignment(const Cache *cache) { return std::align_val_t(std::max<u64>(cache->page_size, 64)); }

bool stream_has(const Cache *cache, Stream_Flag flag) { return has_flag(cache->stream->flags, flag); }

void set_slot(Cache *cache, u32 slot, bool held) {
    u64 bit = u64(1) << (slot % 64);
    if (held)
        cache->slots[slot / 64] |= bit;
    else
        cache->slots[slot / 64] &= ~bit;
}

// The lowest clear slot bit (one exists whenever fewer than page_count pages are held).
u32 take_free_slot(Cache *cache) {
    for (usize w = 0; w < cache->slots.size(); ++w) {
        u64 word = cache->slots[w];
        if (word == ~u64(0)) continue;
        u32 slot = u32(w * 64 + usize(std::countr_one(word)));
        CORE_ASSERT(slot < cache->page_count, "a block cache with a free entry has a free slot");
        set_slot(cache, slot, true);
        return slot;
    }
    CORE_ASSERT(false, "a block cache with a free entry has a free slot");
    return 0;
}

void release_entry(Cache *cache, usize index) {
    set_slot(cache, cache->pages[index].slot, false);
    cache->pages.erase(cache->pages.begin() + i64(index));
    cache->used = cache->pages.size();
    cache->hint = 0;
}

// Writes the bytes of the page that lie inside the stream's logical size back at the page's
// offset; the rest of the slot is not written, so a file never grows past what it holds (a
// large page would otherwise ask the disk for room the content does not need).
bool write_back(Cache *cache, Cache_Page *entry) {
    Stream *stream = cache->stream;
    const Mount_Operations *ops = stream->mount->operations;
    const u64 ps = cache->page_size;
    const u64 base = entry->page * ps;
    const u64 needed = cache->size > base ? std::min(ps, cache->size - base) : 0;
    const u8 *bytes = cache_slot_data(cache, entry);
    u64 done = 0;
    while (done < needed && ops->write_at) {
        u64 n = ops->write_at(stream->mount, stream->file, bytes + done, needed - done, base + done);
        if (n == 0) break;
        kts::atomic_add(&stream->mount->statistics.wr_bytes, n);
        done += n;
    }
    if (done < needed) return false;
    cache->end = std::max(cache->end, base + done);
    entry->dirty = 0;
    return true;
}

bool truncate_to_size(Cache *cache) {
    Stream *stream = cache->stream;
    const Mount_Operations *ops = stream->mount->operations;
    return ops->truncate && ops->truncate(stream->mount, stream->file, cache->size);
}

Cache_Page *get_page(Cache *cache, u64 page, bool fill) {
    // 1. A held page: the one hit last is tried first.
    std::vector<Cache_Page> &pages = cache->pages;
    usize found = pages.size();
    if (cache->hint < pages.size() && pages[cache->hint].page == page) {
        found = cache->hint;
    } else {
        for (usize i = 0; i < pages.size(); ++i) {
            if (pages[i].page == page) {
                found = i;
                break;
            }
        }
    }
    if (found < pages.size()) {
        Cache_Page *entry = &pages[found];
        if (entry->uses != ~u32(0)) ++entry->uses;
        cache->hint = found;
        return entry;
    }

    // 2. All slots held: the least-hit page goes, the earliest loaded among equals; a dirty one
    // is written back first, and stays when that fails.
    if (pages.size() >= cache->page_count) {
        usize victim = 0;
        for (usize i = 1; i < pages.size(); ++i)
            if (pages[i].uses < pages[victim].uses) victim = i;
        if (pages[victim].dirty && stream_has(cache, Stream_Flag::WRITE) && !write_back(cache, &pages[victim]))
            return nullptr;
        release_entry(cache, victim);
    }

    // 3. A fresh slot, zeroed (below, where the file does not fill it).
    u32 slot = take_free_slot(cache);
    pages.push_back(Cache_Page{page, slot, 0, 0});
    cache->used = pages.size();
    const usize index = pages.size() - 1;

    // 4. Filled from the file where the file holds it.
    const u64 ps = cache->page_size;
    const u64 base = page * ps;
    u8 *bytes = cache->data + u64(slot) * ps;
    u64 done = 0;
    if (fill && stream_has(cache, Stream_Flag::READ) && base < cache->end) {
        Stream *stream = cache->stream;
        const Mount_Operations *ops = stream->mount->operations;
        while (done < ps && ops->read_at) {
            u64 n = ops->read_at(stream->mount, stream->file, bytes + done, ps - done, base + done);
            if (n == 0) break;
            kts::atomic_add(&stream->mount->statistics.rd_bytes, n);
            done += n;
        }
        if (done == 0) {
            release_entry(cache, index);
            return nullptr;
        }
    }
    std::memset(bytes + done, 0, ps - done);
    cache->hint = index;
    return &pages[index];
}

}  // namespace

bool cache_init(Cache *cache, Stream *stream, const Cache_Policy &policy) {
    cache_free(cache);
    cache->stream = stream;
    cache->page_size = policy.page_size;
    cache->page_count = policy.page_count;
    cache->used = 0;
    cache->end = 0;
    cache->size = 0;
    cache->hint = 0;
    if (policy.page_count > ~u64(0) / policy.page_size) return false;
    try {
        cache->pages.reserve(policy.page_count);
        cache->slots.assign((policy.page_count + 63) / 64, 0);
    } catch (const std::exception &) {
        cache_free(cache);
        return false;
    }
    cache->data = static_cast<u8 *>(
        ::operator new(policy.page_size * policy.page_count, slot_alignment(cache), std::nothrow));
    if (!cache->data) {
        cache_free(cache);
        return false;
    }
    return true;
}

Cache_Page *cache_get_page(Cache *cache, u64 page) { return get_page(cache, page, true); }

Cache_Page *cache_get_page_for_write(Cache *cache, u64 page, bool whole) { return get_page(cache, page, !whole); }

u8 *cache_slot_data(Cache *cache, const Cache_Page *page) { return cache->data + u64(page->slot) * cache->page_size; }

bool cache_flush(Cache *cache) {
    bool ok = true;
    const bool write = stream_has(cache, Stream_Flag::WRITE);
    // A page whose write-back fails is released all the same: the failure is the result.
    for (Cache_Page &entry : cache->pages)
        if (write && entry.dirty && !write_back(cache, &entry)) ok = false;
    cache->pages.clear();
    cache->used = 0;
    cache->hint = 0;
    std::fill(cache->slots.begin(), cache->slots.end(), 0);
    if (write && !truncate_to_size(cache)) ok = false;
    return ok;
}

bool cache_fini(Cache *cache) {
    if (!cache->data) return true;
    // Failures fail the stream too, so that DELETE_ON_FAILURE removes a file that did not get
    // all its bytes.
    const bool ok = cache_flush(cache);
    if (!ok) mark_stream_failed(cache->stream);
    cache_free(cache);
    return ok;
}

void cache_free(Cache *cache) {
    if (cache->data) ::operator delete(cache->data, slot_alignment(cache), std::nothrow);
    cache->data = nullptr;
    cache->pages.clear();
    cache->pages.shrink_to_fit();
    cache->slots.clear();
    cache->slots.shrink_to_fit();
    cache->used = 0;
    cache->hint = 0;
}

}  // namespace kio
