// The deadline of a stop that GPU work holds up. A driver may compile a program's variant inside
// the dispatch that first uses it, for a second or more on a software renderer under load, and a
// read from a share slow to answer may block for longer; nothing can interrupt either call. When
// a stop was asked and, `seconds` later, the main thread is held inside such a call within a
// stretch of GPU work (the simulator's frame, start-up's program builds), the deadline's thread
// ends the run itself, with what needs no GL (the writes in flight, the files, the log), and the
// main thread never comes back from that call.
//
// The deadline takes the end only while the main thread is inside one of those calls (a leave
// point, core/leave_point.h), where it holds nothing of the services; the main thread stops for
// good as it leaves the call, so from then on the deadline's thread alone touches the services,
// the project and the export. What that thread needs to know of the main thread's state is
// published by the main thread (publish_run_end) and never read under it.
#pragma once

#include "core/core.h"
#include "kts/kts.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace main {

struct Export_State;

enum class Stop_Owner : core::u8 { None, Main_Thread, Deadline };

// What the end of a run needs of the main thread's state, as the main thread last published it.
struct Run_End {
    // The export to abandon (its writes in flight are waited for), or null.
    Export_State *export_to_abandon = nullptr;
    // A command-line export that the stop cuts short: the run ends with exit code 1.
    bool export_cut_short = false;
    // The recovery file stays for the next start.
    bool keep_recovery_file = false;
    // Wall-clock seconds of the last recovery autosave of this run; 0: none.
    double recovery_autosaved_at = 0;
};

struct Stop_Deadline {
    core::f64 seconds = 0.75;
    // Asked every `poll_seconds` by the deadline's thread.
    bool (*stop_requested)() = nullptr;
    // Run on the deadline's thread once it took the stop, with what the main thread published;
    // in the program it does not return.
    void (*end_run)(const Run_End &end) = nullptr;
    // What the main thread does once the deadline took the stop, as it leaves the call it was
    // held in, at its next note or at its own stop; in the program it does not return.
    void (*park)() = nullptr;
    core::f64 poll_seconds = 0.02;

    // The main thread's state: bits of `state_*` below, changed by one atomic step each, so that
    // the deadline's take and the main thread's leaving of a call come in one order.
    std::atomic<core::u32> state{0};

    std::mutex mutex;
    std::condition_variable wake;
    Run_End published;  // under mutex
    bool watcher_ends = false;
    kts::Thread *watcher = nullptr;
};

// The bits of Stop_Deadline::state.
constexpr core::u32 state_gpu_work = 1;    // inside a stretch of GPU work
constexpr core::u32 state_in_call = 2;     // inside a leave point
constexpr core::u32 state_deadline = 4;    // the deadline took the stop
constexpr core::u32 state_main_owns = 8;   // the main thread claimed the stop

// Who owns the stop now.
Stop_Owner stop_owner(const Stop_Deadline *deadline);

// Starts the deadline's thread; the hooks and times are set before. False when the system
// gives no thread for it.
[[nodiscard]] bool start_stop_deadline(Stop_Deadline *deadline);
// Said by the main thread when it enters (inside) or leaves a stretch of GPU work; returns
// whether it was inside before, for a nested stretch that must leave and come back. Parks the
// thread when the deadline has taken the stop.
bool note_gpu_work(Stop_Deadline *deadline, bool inside);
// Said by the main thread when it enters (inside) or leaves a leave point; returns whether it
// was inside one before. Parks the thread when the deadline has taken the stop.
bool note_leave_point(Stop_Deadline *deadline, bool inside);
// The main thread's account of what the end of the run needs, replacing the one before.
void publish_run_end(Stop_Deadline *deadline, const Run_End &end);
// The main thread's own stop from here on: the deadline no longer acts and its thread is
// joined. Parks the thread when the deadline took the stop first. Idempotent.
void claim_stop(Stop_Deadline *deadline);

}  // namespace main
