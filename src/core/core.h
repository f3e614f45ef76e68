// core: the runtime's base layer that every package stands on.
//
// Fixed-width number types, time stamps from the performance counter and the precise wall
// clock, the operating system's random source, the processor count, the environment, the
// fatal-error path, and (in format.h and log.h) the general value formatter and the logging
// hook that the logger (klf) later takes over. Nothing here needs init or fini; every
// procedure is safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace core {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using f32 = float;
using f64 = double;
using usize = std::size_t;

// Where a call was written: file, line and function. Same use as std::source_location, which
// clang 14 cannot build with this standard library; `Source_Location::current()` as a default
// argument captures the caller.
struct Source_Location {
    const char *file = "";
    const char *function = "";
    u32 line_number = 0;

    static constexpr Source_Location current(const char *file = __builtin_FILE(), u32 line = __builtin_LINE(),
                                             const char *function = __builtin_FUNCTION()) {
        Source_Location loc;
        loc.file = file;
        loc.function = function;
        loc.line_number = line;
        return loc;
    }
    constexpr const char *file_name() const { return file; }
    constexpr const char *function_name() const { return function; }
    constexpr u32 line() const { return line_number; }
};

// A span of time in signed 64-bit nanoseconds. Formatted by "%v" as the logger's duration text.
struct Duration {
    i64 ns = 0;
};

// --- per platform (platform_linux.cpp) ---

// Monotonic performance-counter time stamp in nanoseconds.
i64 now_ns();
// Precise wall-clock time: seconds since the Unix epoch, with sub-second precision.
f64 wall_clock_seconds();
// Wall-clock time in whole nanoseconds since the Unix epoch (UTC).
i64 wall_clock_ns();
// Fills the buffer from the operating system's cryptographic random source. False on failure.
[[nodiscard]] bool random_bytes(std::span<u8> out);
// A random 64-bit value from the operating system's source (never fails silently: panics).
u64 random_u64();
// The processors this process may run on: the online ones, narrowed by the CPU affinity mask
// and by the CPU quota of the process's control group (cgroup v2 cpu.max, v1 cpu.cfs_quota_us
// over cpu.cfs_period_us, the smallest along the path up to the hierarchy's root; a fractional
// quota rounds up). `count` is at least 1; a figure the system does not give stays 0.
struct Processor_Budget {
    u32 count = 1;
    u32 online = 0;
    u32 affinity = 0;  // CPUs in the affinity mask
    f64 quota = 0;     // CPUs the cgroup quota allows; 0: no quota
};
// Reads the figures under `root` ("" for the running system; a test passes a folder that holds
// proc/self/cgroup, proc/self/mountinfo and the cgroup files); online and affinity come from the
// system calls, and only when root is empty.
Processor_Budget read_processor_budget(const std::string &root = "");
// "4 (the CPU affinity mask allows 4 of 15 online processors)" and the like: the count and what
// set it.
std::string processor_budget_text(const Processor_Budget &budget);
// Number of logical processors this process may use (read_processor_budget's count, read once).
u32 processor_count();
// Bytes of physical memory in the machine; 0 when the system does not say.
u64 physical_memory_bytes();
// The memory this process may take, as the system gives it; a figure it does not give is 0.
struct Memory_Limits {
    u64 physical = 0;             // bytes of physical memory in the machine
    u64 available = 0;            // bytes the machine has available now (MemAvailable)
    u64 address_space_limit = 0;  // the soft RLIMIT_AS; 0: none
    u64 address_space_used = 0;   // the process's virtual size now
    u64 cgroup_limit = 0;         // the smallest memory limit of the process's control group and
                                  // its parents (v2 memory.max, v1 memory.limit_in_bytes); 0: none
    u64 cgroup_used = 0;          // what the group that sets that limit uses now
};
// Reads the figures under `root` ("" for the running system; a test passes a folder that holds
// proc/meminfo, proc/self/statm, proc/self/cgroup, proc/self/mountinfo and the cgroup files);
// physical memory and the address-space limit come from the system calls, and only when root is
// empty.
Memory_Limits read_memory_limits(const std::string &root = "");
// The C library's allocator under an address-space limit: each malloc arena reserves 64 MiB of
// address space however little it holds, and the library makes one per thread up to eight per
// processor, so that a small limit (3 GiB is 48 arenas) goes whole to reservations and the next
// thread start, or the driver's next allocation, fails. At most an eighth of the limit goes to
// arenas (at least one); 0 without a limit, leaving the library's own count.
u32 malloc_arenas_for_address_limit(u64 address_space_limit);
// Applies that bound for this process's limit, before its threads start, unless the environment
// sets MALLOC_ARENA_MAX itself. Returns the bound set; 0 when none was.
u32 fit_allocator_to_address_limit();
// A value that every getenv of this process answers for `name` in place of the environment's,
// while it stands: what a library reads once as it starts (the graphics driver's thread count,
// the session bus's address while SDL starts) given to it with no change to the environment.
// Another thread may read the environment meanwhile (the C library's setenv may free the array
// its getenv walks), and the programs the process starts inherit it as it was given. A name
// stands at most once at a time; a value stood up goes on being the answer until it is taken
// down. False when the value is too long or the process has stood up all the values it may
// (a few, at start-up).
[[nodiscard]] bool stand_in_environment_value(const char *name, std::string_view value);
// Takes the value stood up for `name` down again: getenv answers from the environment.
void take_down_environment_value(const char *name);
// The numeric id of the calling thread (never 0).
u32 current_thread_id();
// Sleeps the calling thread.
void sleep_ns(i64 ns);

// Shows "A fatal error occurred:\n<prefix>: <message>\nat <location>" and ends the program.
[[noreturn]] void panic(std::string_view prefix, std::string_view message,
                        Source_Location loc = Source_Location::current());

// Text of a source location as "file:line" (file name without its folders).
std::string location_text(const Source_Location &loc);
// The file name of a source path without its folders.
std::string_view file_name_of(std::string_view path);

}  // namespace core

// Asserts a programmer's assumption; the message says what was expected.
#define CORE_ASSERT(cond, message)                                        \
    do {                                                                  \
        if (!(cond)) ::core::panic("Assertion failed", (message));        \
    } while (0)
