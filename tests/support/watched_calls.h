// The watched thread's calls of the file system, as a test program sees them (the program links
// watched_calls_linux.cpp, which stands in for the C library's calls): which calls a piece of
// work made, and the leave point the thread was in at each.
#pragma once

#include "core/leave_point.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fumo_test {

struct Watched_Call {
    std::string name;  // the C library's name of the call ("open", "fcntl", "readdir")
    core::Leave_Kind kind;
};

// The calling thread becomes the watched one, and its leave points are marked for the test;
// fini ends both.
void watch_calls_init();
void watch_calls_fini();
// Starts or ends the noting of the watched thread's calls without clearing what was noted (a
// thread of a test's own, watched while another one works beside it).
void set_watching(bool on);
// The calls the watched thread made in `work`, each with the leave point it was in.
std::vector<Watched_Call> calls_of(const std::function<void()> &work);
// Whether the calls hold one of that name.
bool made(const std::vector<Watched_Call> &seen, std::string_view name);
// The kind of leave point a call must be made in: a read File_Read, a write or a sync
// File_Write, any other File_Call.
core::Leave_Kind leave_kind_of(std::string_view call);
// Fails the test for each call of `seen` outside a leave point of its kind, and for each name of
// `must_make` that is not among them; `what` names the work that made them.
void expect_leave_points(std::string_view what, const std::vector<Watched_Call> &seen,
                         const std::vector<const char *> &must_make);

// Waits until the watched thread is inside a leave point of `kind`; false when it has not got
// there within `seconds`.
[[nodiscard]] bool wait_inside(core::Leave_Kind kind, int seconds);

// A call of the watched thread (or of `thread`, where it is set) on a test's archive, held once
// armed as a drive that does not answer holds it: by default a read ("pread") of "archive.zip"
// or of the network mount's cache "net-cache.zip"; with `call` "pwrite", "fsync" or "rename" that
// call on a file whose name holds "/archive.zip" (the archive, its working copy or a rewrite of
// either; for a rename, the name it is given); with `name` set, the call on a file whose name
// holds `name`. The kind of leave point it was held in is kept, and it goes on when released (or
// after 30 s, which a test that waits for it takes). The fields are under `lock`; `changed` is
// told of each change.
struct Read_Hold {
    std::mutex lock;
    std::condition_variable changed;
    std::string call = "pread";
    core::u32 thread = 0;  // core::current_thread_id of the thread held; 0: the watched one
    std::string name;      // what the held file's name holds; empty: the test's archive, as above
    bool armed = false;
    bool holding = false;
    bool released = false;
    core::Leave_Kind held_in = core::Leave_Kind::None;
};
extern Read_Hold read_hold;

}  // namespace fumo_test
