// The deadline of a stop that GPU work holds up. A driver may compile a program's variant inside
// the dispatch that first uses it, for a second or more on a software renderer under load, and
// nothing can interrupt that call. When a stop was asked and the main thread is still inside
// such work (the simulator's frame, start-up's program builds) after `seconds`, the deadline's
// thread ends the run itself, with what needs no GL (the writes in flight, the files, the log),
// and the main thread never comes back from that work.
#pragma once

#include "core/core.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace main {

enum class Stop_Owner : core::u8 { None, Main_Thread, Deadline };

struct Stop_Deadline {
    core::f64 seconds = 0.75;
    // Asked every `poll_seconds` by the deadline's thread.
    bool (*stop_requested)() = nullptr;
    // Run on the deadline's thread once it took the stop; in the program it does not return.
    void (*end_run)() = nullptr;
    // What the main thread does once the deadline took the stop, at its next note or at its
    // own stop; in the program it does not return.
    void (*park)() = nullptr;
    core::f64 poll_seconds = 0.02;

    std::mutex mutex;
    std::condition_variable wake;
    // The main thread is inside GPU work that touches nothing but its GL objects (the
    // simulator's, the viewport's, the overlay's), where another thread may end the run under it.
    bool in_gpu_work = false;
    Stop_Owner owner = Stop_Owner::None;
    bool watcher_ends = false;
    std::thread watcher;
};

// Starts the deadline's thread; the hooks and times are set before.
void start_stop_deadline(Stop_Deadline *deadline);
// Said by the main thread when it enters (inside) or leaves such GPU work; returns whether it
// was inside before, for a nested stretch that must leave and come back. Parks the thread when
// the deadline has taken the stop.
bool note_gpu_work(Stop_Deadline *deadline, bool inside);
// The main thread's own stop from here on: the deadline no longer acts and its thread is
// joined. Parks the thread when the deadline took the stop first. Idempotent.
void claim_stop(Stop_Deadline *deadline);

}  // namespace main
