#include "core/leave_point.h"

#include <atomic>

namespace core {

namespace {
std::atomic<Leave_Point_Mark> watcher_mark{nullptr};
std::atomic<u32> watched_thread{0};

// The watcher's procedure when the calling thread is the watched one.
Leave_Point_Mark watched_mark() {
    const Leave_Point_Mark m = watcher_mark.load(std::memory_order_acquire);
    return m && current_thread_id() == watched_thread.load(std::memory_order_relaxed) ? m : nullptr;
}

}  // namespace

void set_leave_point_mark(Leave_Point_Mark mark, u32 thread) {
    watched_thread.store(thread, std::memory_order_relaxed);
    watcher_mark.store(mark, std::memory_order_release);
}

Leave_Point::Leave_Point() {
    if (service_locks_held != 0) return;
    mark = watched_mark();
    if (mark) was = mark(true);
}

Leave_Point::~Leave_Point() {
    if (mark) (void)mark(was);
}

Outside_Leave_Point::Outside_Leave_Point() {
    mark = watched_mark();
    if (mark) was = mark(false);
}

Outside_Leave_Point::~Outside_Leave_Point() {
    if (mark) (void)mark(was);
}

}  // namespace core
