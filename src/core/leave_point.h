// Where a thread may be left as it stands while another thread ends the run under it.
//
// The whole contract of a stop (who may end the run, when, what is published before, what the
// ending thread may touch) is the page at the top of fumoraxy2/main/stop_deadline.h; this file
// is the part of it that every package uses.
//
// The program's main thread can be held for seconds inside a call that nothing interrupts: a
// driver call (a program built, or its variant compiled inside the dispatch that first uses it),
// a system call that blocks (a read, a write, a sync, a rename or a lock on a share slow to
// answer), a wait for another thread's work. Inside such a call the thread touches no service: it holds no record of the file system,
// the logger or the asset package that the thread ending the run would wait for or free, and no
// lock at all that such a thread may take. Anywhere else it may. So the thread marks these calls,
// the thread that ends the run takes the end only while it is inside one, and at the end of the
// call the marked thread goes no further (the watcher's mark procedure does not return).
//
// A call earns a leave point when, from its first instruction to its return, it takes no lock and
// touches no state of a service: a driver call (every one, gl.cpp), a system call on a descriptor
// the thread owns, a wait on a word with no lock held across it. A wait on a condition variable is
// none (it returns holding its lock), nor is anything made under a service lock: the scope then
// marks nothing (service_locks_held). A service's start (Leave_Kind::Service_Start) is the one
// leave point that touches a service: the end taken in it touches no service at all.
//
// Thread rules: set_leave_point_mark once, before the marked thread makes such calls; the scopes
// may run on any thread, and only the marked one calls the procedure.
#pragma once

#include "core/core.h"

#include <atomic>
#include <string_view>

namespace core {

// What a thread held in a leave point waits for, as the end of a run names it.
// File_Write: a write or a sync of a file's bytes; File_Call: any other call of the file system
// that can block (an open, a close, a rename, a link, a lock, a folder made or removed, a file
// removed). Service_Start: the whole start of a service (the file system's, the log's), which
// makes its first opens on a drive under locks of its own: unlike the others it touches that
// service from entry to return, and the thread that ends the run under it touches none of it.
enum class Leave_Kind : u8 {
    None,
    Gpu_Work,
    Program_Build,
    File_Read,
    Other_Thread,
    Long_Work,
    File_Write,
    File_Call,
    Service_Start,
    Count
};

// The words of the kind: "GPU work", "a program build", "a file read", "another thread's work",
// "long work of the main thread", "a file write", "a file system call", "a service's start".
std::string_view leave_kind_words(Leave_Kind kind);

// Said with the kind of the call on entering it, and with the kind returned at the entry on
// leaving it (so a call inside another keeps the outer one's state; None: outside every call);
// returns the kind in force before.
using Leave_Point_Mark = Leave_Kind (*)(Leave_Kind inside);

// The procedure and the thread it watches (nullptr: no watcher).
void set_leave_point_mark(Leave_Point_Mark mark, u32 thread);

// The service locks (kts's) the calling thread holds, counted as the locks are taken and given
// back: a call made while it holds one is no leave point, since the thread ending the run may
// wait for that lock (the file system's mounts end under their locks, the asset package's writes
// look up their writers under its lock).
inline thread_local u32 service_locks_held = 0;

// Around one call that may block and holds nothing of a service while it does; no leave point
// where the thread holds a service lock (service_locks_held).
struct Leave_Point {
    explicit Leave_Point(Leave_Kind kind);
    ~Leave_Point();
    Leave_Point(const Leave_Point &) = delete;
    Leave_Point &operator=(const Leave_Point &) = delete;

    Leave_Point_Mark mark = nullptr;
    Leave_Kind was = Leave_Kind::None;
};

// Set by the watcher while it waits for the watched thread to enter a leave point (a stop's
// deadline has come and that thread is outside every call); offer_leave_point reads it.
inline std::atomic<bool> leave_point_wanted{false};

// Long work of the watched thread that is no single call and holds nothing of a service between
// its items (a walk of every node of a graph of hundreds of thousands, a frame's set-up): asked at
// each item, at item 0 and then every LEAVE_OFFER_STRIDE items, it is a leave point (Long_Work)
// for as long as the watcher wants one, so that the watcher may end the run here. One load
// otherwise; nothing on other threads or under a service lock.
inline constexpr u64 LEAVE_OFFER_STRIDE = 1024;
void offer_leave_point_now();
inline void offer_leave_point(u64 item) {
    if (item % LEAVE_OFFER_STRIDE == 0 && leave_point_wanted.load(std::memory_order_relaxed)) offer_leave_point_now();
}

// Around work done inside such a call that touches a service (a driver's message handed to the
// log from inside the call that raised it): the thread counts as outside the call meanwhile.
struct Outside_Leave_Point {
    Outside_Leave_Point();
    ~Outside_Leave_Point();
    Outside_Leave_Point(const Outside_Leave_Point &) = delete;
    Outside_Leave_Point &operator=(const Outside_Leave_Point &) = delete;

    Leave_Point_Mark mark = nullptr;
    Leave_Kind was = Leave_Kind::None;
};

}  // namespace core
