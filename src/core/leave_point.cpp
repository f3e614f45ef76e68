#include "core/leave_point.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace core {

namespace {
std::atomic<Leave_Point_Mark> watcher_mark{nullptr};
std::atomic<u32> watched_thread{0};

constexpr std::array<std::string_view, usize(Leave_Kind::Count)> kind_words = {
    "nothing",
    "GPU work",
    "a program build",
    "a file read",
    "another thread's work",
    "long work of the main thread",
    "a file write",
    "a file system call",
    "a service's start",
};

// The watcher's procedure when the calling thread is the watched one.
Leave_Point_Mark watched_mark() {
    const Leave_Point_Mark m = watcher_mark.load(std::memory_order_acquire);
    return m && current_thread_id() == watched_thread.load(std::memory_order_relaxed) ? m : nullptr;
}

}  // namespace

std::string_view leave_kind_words(Leave_Kind kind) {
    const usize i = usize(kind);
    return i < kind_words.size() ? kind_words[i] : std::string_view("a call");
}

void set_leave_point_mark(Leave_Point_Mark mark, u32 thread) {
    watched_thread.store(thread, std::memory_order_relaxed);
    watcher_mark.store(mark, std::memory_order_release);
}

Leave_Point::Leave_Point(Leave_Kind kind) {
    if (service_locks_held != 0) return;
    mark = watched_mark();
    if (mark) was = mark(kind);
}

Leave_Point::~Leave_Point() {
    if (mark) (void)mark(was);
}

void offer_leave_point_now() {
    if (service_locks_held != 0 || !watched_mark()) return;
    const Leave_Point point(Leave_Kind::Long_Work);
    // The watcher takes the end at its next look (it looks every few tens of milliseconds) or
    // stops wanting it (the thread claimed the stop); a second at most either way.
    for (int i = 0; i < 500 && leave_point_wanted.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

Outside_Leave_Point::Outside_Leave_Point() {
    mark = watched_mark();
    if (mark) was = mark(Leave_Kind::None);
}

Outside_Leave_Point::~Outside_Leave_Point() {
    if (mark) (void)mark(was);
}

}  // namespace core
