// Helpers shared by the harnesses: an abort that the fuzzer reports, and one file system with
// the memory mount for the whole run, whose log lines are dropped.
#pragma once

#include "core/log.h"
#include "kio/kio.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace fuzz_support {

inline void check(bool condition) {
    if (!condition) std::abort();
}

// Aborts unless `part` (when not empty) lies inside `whole`: views handed back by a parser.
inline void check_inside(std::string_view whole, std::string_view part) {
    if (part.empty()) return;
    check(part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Numbers for seeds and mutations that are the same with every compiler and library
// (splitmix64).
struct Sequence {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Below n; 0 for n = 0.
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

inline kio::Context *file_system() {
    static kio::Context *ctx = [] {
        core::set_log_sink([](void *, const core::Log_Message &) {}, nullptr);
        auto *c = new kio::Context;
        check(kio::init(c, kts::context(), "fumoraxy-fuzz", kio::Init_Flag::MEM));
        return c;
    }();
    return ctx;
}

}  // namespace fuzz_support
