/*
 * Supplies the profiler's nanosecond clock and thread id from Linux calls.
 */
#include "kui/kprofiler/kprofiler_internal.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace kprofiler {

i64 now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return i64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

u32 current_thread_id() {
    // Initialised once per thread, sparing later events the system call.
    thread_local u32 id = u32(syscall(SYS_gettid));
    return id;
}

}  // namespace kprofiler
