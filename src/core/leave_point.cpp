#include "core/leave_point.h"

#include <atomic>

namespace core {

namespace {
std::atomic<Leave_Point_Mark> watcher_mark{nullptr};
std::atomic<u32> watched_thread{0};
}  // namespace

void set_leave_point_mark(Leave_Point_Mark mark, u32 thread) {
    watched_thread.store(thread, std::memory_order_relaxed);
    watcher_mark.store(mark, std::memory_order_release);
}

Leave_Point::Leave_Point() {
    const Leave_Point_Mark m = watcher_mark.load(std::memory_order_acquire);
    if (!m || current_thread_id() != watched_thread.load(std::memory_order_relaxed)) return;
    mark = m;
    was = m(true);
}

Leave_Point::~Leave_Point() {
    if (mark) (void)mark(was);
}

}  // namespace core
