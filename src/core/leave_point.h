// Where a thread may be left as it stands while another thread ends the run under it.
//
// The program's main thread can be held for seconds inside a call that nothing interrupts: a
// driver call (a program's variant compiled inside the dispatch that first uses it) or a system
// call that blocks (a read from a share slow to answer). Inside such a call the thread touches
// no service: it holds no record of the file system, the logger or the asset package that the
// thread ending the run would wait for or free. Anywhere else it may. So the thread marks these
// calls, the thread that ends the run takes the end only while it is inside one, and at the end
// of the call the marked thread goes no further (the watcher's mark procedure does not return).
//
// Thread rules: set_leave_point_mark once, before the marked thread makes such calls; the scopes
// may run on any thread, and only the marked one calls the procedure.
#pragma once

#include "core/core.h"

namespace core {

// Said on entering such a call (true) and on leaving it (the value returned at the entry, so a
// call inside another keeps the outer one's state); returns whether the thread was inside one.
using Leave_Point_Mark = bool (*)(bool inside);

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
    Leave_Point();
    ~Leave_Point();
    Leave_Point(const Leave_Point &) = delete;
    Leave_Point &operator=(const Leave_Point &) = delete;

    Leave_Point_Mark mark = nullptr;
    bool was = false;
};

// Around work done inside such a call that touches a service (a driver's message handed to the
// log from inside the call that raised it): the thread counts as outside the call meanwhile.
struct Outside_Leave_Point {
    Outside_Leave_Point();
    ~Outside_Leave_Point();
    Outside_Leave_Point(const Outside_Leave_Point &) = delete;
    Outside_Leave_Point &operator=(const Outside_Leave_Point &) = delete;

    Leave_Point_Mark mark = nullptr;
    bool was = false;
};

}  // namespace core
