#include "core/core.h"
#include "core/format.h"
#include "core/panic.h"

#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace core {

i64 now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return i64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

i64 wall_clock_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return i64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

f64 wall_clock_seconds() { return f64(wall_clock_ns()) * 1e-9; }

bool random_bytes(std::span<u8> out) {
    usize done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += usize(n);
    }
    return true;
}

u64 random_u64() {
    u64 value = 0;
    if (!random_bytes({reinterpret_cast<u8 *>(&value), sizeof value}))
        panic("Random", "the operating system's random source failed");
    return value;
}

u32 processor_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? u32(n) : 1u;
}

u64 physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0 ? u64(pages) * u64(page_size) : 0;
}

u32 current_thread_id() {
    thread_local u32 id = u32(syscall(SYS_gettid));
    return id;
}

void sleep_ns(i64 ns) {
    if (ns <= 0) return;
    timespec ts{time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {
std::atomic<Panic_Proc> panic_proc{nullptr};
}

void set_panic_proc(Panic_Proc proc) { panic_proc.store(proc); }

[[noreturn]] void panic(std::string_view prefix, std::string_view message, Source_Location loc) {
    if (Panic_Proc proc = panic_proc.load()) proc(prefix, message, loc);
    std::string text = format("A fatal error occurred:\n%v: %v\nat %v", prefix, message, location_text(loc));
    std::fprintf(stderr, "Fatal Error\n%s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace core
