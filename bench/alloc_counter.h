// Counts the program's heap allocations and the bytes they ask for: include in exactly one
// source file of a benchmark executable, which then reads `allocations` (and `bytes`) before and
// after the frames it measures.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_counter {
inline std::atomic<long> allocations{0};
inline std::atomic<long long> bytes{0};  // asked of operator new, whatever was freed since
}  // namespace alloc_counter

// These replacements take their memory from malloc, so free is the matching release; the
// compiler cannot see that through the replaced operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
    alloc_counter::allocations.fetch_add(1, std::memory_order_relaxed);
    alloc_counter::bytes.fetch_add((long long)n, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
