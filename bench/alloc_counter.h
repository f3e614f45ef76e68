// Counts the program's heap allocations through operator new in all its forms: how many, the
// bytes they ask for, the bytes held now and the most held at once. Include in exactly one
// source file of an executable, which replaces the operators (a benchmark reads `allocations`
// before and after the frames it measures; a test takes a Peak_Watch around a step and compares
// its peak with what the step was charged); its other files define ALLOC_COUNTER_READ_ONLY
// before including it, to read the figures.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace alloc_counter {
inline std::atomic<long> allocations{0};
inline std::atomic<long long> bytes{0};  // asked of operator new, whatever was freed since
inline std::atomic<long long> live{0};   // held now, as the allocator sizes the blocks
inline std::atomic<long long> peak{0};   // the most `live` reached since the last restart_peak

inline void held(long long delta) {
    const long long now = live.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long top = peak.load(std::memory_order_relaxed);
    while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
    }
}
inline void *take(std::size_t n, std::size_t align) {
    void *p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, (n + align - 1) / align * align)
                  : std::malloc(n ? n : 1);
    if (!p) return nullptr;
    allocations.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add((long long)n, std::memory_order_relaxed);
    held((long long)malloc_usable_size(p));
    return p;
}
inline void give(void *p) {
    if (!p) return;
    held(-(long long)malloc_usable_size(p));
    std::free(p);
}
inline void *take_or_throw(std::size_t n, std::size_t align) {
    if (void *p = take(n, align)) return p;
    throw std::bad_alloc();
}

// The most held at once from its start, beyond what was held at its start.
inline void restart_peak() { peak.store(live.load()); }
struct Peak_Watch {
    long long start = live.load();
    Peak_Watch() { restart_peak(); }
    long long grew() const { return peak.load() - start; }
};
}  // namespace alloc_counter

#ifndef ALLOC_COUNTER_READ_ONLY
// These replacements take their memory from malloc, so free is the matching release; the
// compiler cannot see that through the replaced operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) { return alloc_counter::take_or_throw(n, 0); }
void *operator new[](std::size_t n) { return alloc_counter::take_or_throw(n, 0); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return alloc_counter::take(n, 0); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept { return alloc_counter::take(n, 0); }
void *operator new(std::size_t n, std::align_val_t a) { return alloc_counter::take_or_throw(n, std::size_t(a)); }
void *operator new[](std::size_t n, std::align_val_t a) { return alloc_counter::take_or_throw(n, std::size_t(a)); }
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
    return alloc_counter::take(n, std::size_t(a));
}
void *operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
    return alloc_counter::take(n, std::size_t(a));
}
void operator delete(void *p) noexcept { alloc_counter::give(p); }
void operator delete[](void *p) noexcept { alloc_counter::give(p); }
void operator delete(void *p, std::size_t) noexcept { alloc_counter::give(p); }
void operator delete[](void *p, std::size_t) noexcept { alloc_counter::give(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { alloc_counter::give(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { alloc_counter::give(p); }
void operator delete(void *p, std::align_val_t) noexcept { alloc_counter::give(p); }
void operator delete[](void *p, std::align_val_t) noexcept { alloc_counter::give(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { alloc_counter::give(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { alloc_counter::give(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { alloc_counter::give(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { alloc_counter::give(p); }
#endif
