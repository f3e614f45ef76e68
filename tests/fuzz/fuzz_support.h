// Helpers shared by the harnesses: an abort that the fuzzer reports, and one file system with
// the memory mount for the whole run, whose log lines are dropped.
#pragma once

#include "core/log.h"
#include "kio/kio.h"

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
