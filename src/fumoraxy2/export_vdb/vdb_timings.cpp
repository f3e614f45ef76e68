/*
 * Adds up time per named phase, measured between successive laps on a steady clock.
 */
#include "fumoraxy2/export_vdb/export_vdb.h"

#include <chrono>

namespace main {

i64 monotonic_nanoseconds() {
    // steady_clock is CLOCK_MONOTONIC here.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void timings_lap(Vdb_Timings *timings, std::string_view name) {
    i64 now = monotonic_nanoseconds();
    // While last is 0 there is no start to measure from, so that lap adds nothing and only sets
    // the reference.
    i64 elapsed = timings->last != 0 ? now - timings->last : 0;
    timings->last = now;
    auto it = timings->phases.find(name);
    if (it == timings->phases.end()) it = timings->phases.emplace(std::string(name), 0).first;
    it->second += elapsed;
}

}  // namespace main
