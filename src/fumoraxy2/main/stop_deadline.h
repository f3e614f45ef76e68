// The stop's contract: who ends a run that was told to stop, when, and with what.
//
// This page is the one place that answers it; core/leave_point.h, main_internal.h, batch.cpp and
// the asset package's waits (kam/context.cpp) hold the parts and point here.
//
// Phases. A stop is asked (SIGTERM, SIGINT or SIGHUP: kui_sdl's termination_requested, taken
// from the first instant of the run) at any moment of the run: start-up (the services, the
// window, the simulator's program builds, the viewport's and the overlay's), the loop's frames (a UI frame, the simulator's step, an export's
// read-backs and writes), the shutdown. Long work that is no single call asks for the stop itself
// as a reader's loop does (every READ_STOP_STRIDE items, the simulator's pass_stop_due; a batch of
// tasks on the pool, such as a frame's conversion, once per task through kts::Task_Group) and gives
// up part-way, so that the main thread reaches the loop's end soon after; where it cannot give up
// (a walk of every node of a large graph in a frame) it offers a leave point at its items instead
// (core::offer_leave_point), taken only while the deadline wants one.
//
// The deadline's thread starts with the task pool, before the first call a drive may hold: a
// stop asked earlier is seen at its first look. Each service's start (the file system's, the
// log's, the asset package's, the HTTP client's: their first opens of the user's data folder,
// the caches, the log's folder) is one leave point as a whole (Leave_Kind::Service_Start,
// start_service in startup.cpp), whatever locks of its own it holds, so a drive that holds one
// holds no stop past the deadline either. A stop no call holds is ended by the main thread
// once the services run (end_start_up_if_stopped). Taken during the file system's or the log's
// start, the end stands on no service (end_start_up_without_services): it touches none of
// them, half made as they are, says its words on the standard error in place of the log ("A
// stop waited 0.75 s for the log's start: the run ends without it", "Start-up ended by a
// termination signal", a conversion's "0 of N" line or the export's stopped line, "Exiting
// ..."), and exits with the code of a stop a moment later; nothing the run makes for a later
// one (the configuration, a recovery file, an output folder) exists yet. Taken during a later
// start, it is the end below, the services that had started among what it ends.
//
// Who ends the run. Normally the main thread: the loop sees the stop, claims it (claim_stop) and
// runs the shutdown. From `seconds` (0.75) after the stop was asked, until the main thread has
// claimed it, the deadline's thread looks every `poll_seconds` and takes the end instead whenever
// it finds the main thread inside a leave point (core/leave_point.h: a driver call, a program
// build, a wait for another thread, an offer of long work, and every call of the file system
// that can block: a read, a write, a sync, an open, a close, a rename, a link, a lock, a file
// removed, a folder made or removed, a look at a name or an open file (stat, lstat, fstat), a
// read of a folder's names, a link read, a mode copied, the current folder asked, a byte of a lock
// file taken, each in kio's system-call layer, so that every caller is covered: code outside kio
// makes these calls through kio's public procedures, the recovery slot's lock file and marks among
// them), whatever the thread was doing around it.
// A drive that does not answer a write, a sync, a lock or a look at a folder holds no stop past
// the deadline, as one that does not answer a read. Exactly one of the two owns the stop: the take and the main thread's
// leaving of a call (or its claim) are single atomic steps on `state`, so whichever comes first
// wins, and a main thread that finds the deadline owner as it leaves the call, enters the next or
// claims the stop never goes on (park does not return).
//
// What is published before. What the end decides by (Run_End: the export to abandon, whether a
// command-line export is cut short, what becomes of the recovery file) is taken from the main
// thread by `run_end_now` as it enters its outermost leave point, before the step that lets the
// deadline in: every leave point is covered by construction, and the main thread cannot change it
// meanwhile, since it is inside the call. Beyond it the deadline's thread reads, and ends, some of
// the main thread's own records: `export_state` (its writes in flight, its files and folder
// locks, its nodes' counts for the summary), the recovery slot (its path and lock, to keep or
// remove the file), the recovery file's bytes that the last edit made (Run_End::recovery_bytes,
// which the end writes to that file), the output folders a command-line run made (created_output_folders, removed
// when they hold nothing) and the arguments. That is safe because the main thread is parked by
// then: the take succeeded only while it was inside a call that touches none of them, it never
// comes out of that call (park does not return), and all it wrote to them before the call is
// ordered before the take by the step on `state`.
//
// What the ending thread may touch. The services (the file system, the logger, the asset
// package's writes, the network mount), the export's files and writes in flight (end_export),
// the recovery file: all of which the main thread, inside a leave point, holds no lock of. The
// unsaved work the main thread made the recovery file's bytes of (each edit, undo and redo makes them; while a
// new edit's are being made, the last whole ones stay) is written to that file on a thread of
// its own, beside the export's writes in flight and bounded as they are (below): a write that
// cannot finish leaves its bytes under a temporary name, and the recovery file keeps what it held. Never
// GL (the context is the main thread's), the project, the windows or the simulator; never a read
// in flight (a read the main thread runs itself, or a worker's, may be blocked in a system call):
// the end waits for no read. Nor does it wait without bound for a write: whichever thread ends
// the run after a stop, the writes in flight (an export's frames, the asset package's writes,
// and the recovery file's write of the bytes the last edit made) are waited for until `writes_seconds`
// after the stop was asked (stop_writes_until). A write whole by then is kept and counted; one still held in a system call is left as it stands: its
// bytes are in a temporary file ("<name>.<pid>-<n>-<random>.tmp", never under the final name)
// that no reader takes for a frame and that the next write of that file removes, and the run's
// summary counts only the frames on the disk. The main thread's own end after a stop does the same
// with its calls on the settings folder, whose drive may not answer either: the configuration's
// write, the recovery file's removal and the window's recovery slot let go run on a thread of
// their own and are waited for until the writes' time (at least a tenth of a second once that has
// passed); one still held is left to the process, config.ini keeping what it held and the slot's
// lock going with the process. The asset package and the pool are then left to
// the process, as with a read under way. Nor does it wait without bound for the log: its writer
// is given until a quarter of a second past the writes' time to write the last lines ("Exiting
// ..." among them); one that a log drive that does not answer still holds then is left to the
// process with its file. Nor for the removal of the empty output folders a command-line run made
// (their listing, lock and removal) or for a window's write of its config file: each runs on a
// thread of its own, waited for a quarter of a second past the writes' time, and one a drive
// still holds then is left to the process. Nor for the network cache's commit (its archive
// written at the end, the run's fetched bodies in it): on a thread of its own, waited for a tenth
// of a second past the writes' time; one a drive still holds is left to the process with the
// mounts, the archive under its name as it was.
//
// What another thread may meet inside a service after the end. The workers are not stopped: a
// worker's write or read held in a system call (the recovery file's writer that the deadline's
// end left among them), or a compile worker that stores the program it
// built into the program cache, goes on into the file system the end is stopping. It holds no
// lock the end waits for (the native mount, its folder mounts and the archives take no mount lock, and
// the registry of open files is held across no blocking call), a mount it holds a file open on
// stays allocated (kio::fini leaves such a mount out of the context but does not free it), and a
// path it names after the mounts have gone resolves to nothing, so its call fails and it logs
// into a logger that has ended (its words go to the standard error). The process then exits
// (std::_Exit) without waiting for it. The process then exits with the code the main thread would have
// given (1 for a command-line export cut short; one whose every frame was captured is decided by
// what its writes in flight put on the disk, as on the main thread's end: all there is exit 0).
//
// What a leave point promises, and how a call earns one: see core/leave_point.h. In short, from
// entry to return the call takes no lock and touches no state of a service; made under a service
// lock, the scope marks nothing.
//
// Example: the main thread links a program that takes 20 s on a cold driver cache.
//     gl::api.LinkProgram(p);   // gl.cpp: every driver call runs inside
//                               // core::Leave_Point point(core::Leave_Kind::Program_Build);
// A SIGTERM lands 2 s in; 0.75 s later the deadline's thread takes the stop, logs "A stop waited
// 0.75 s for a program build: the run ends without it", ends the services and exits; if LinkProgram
// returned first, the main thread parks as it leaves the call.
#pragma once

#include "core/core.h"
#include "core/leave_point.h"
#include "kts/kts.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string_view>

namespace main {

struct Export_State;

enum class Stop_Owner : core::u8 { None, Main_Thread, Deadline };

// The recovery file's bytes in the pieces it is written of, one after another.
using Recovery_Pieces = std::array<std::span<const core::u8>, 3>;

// What the end of a run needs of the main thread's state, as the main thread was when it entered
// the leave point the deadline took it in.
struct Run_End {
    // The export to abandon (its writes in flight are waited for), or null.
    Export_State *export_to_abandon = nullptr;
    // A command-line export that the stop cuts short: the run ends with exit code 1.
    bool export_cut_short = false;
    // Every frame of that export was captured: it is finished after all once the writes in
    // flight have put them all on the disk.
    bool export_frames_captured = false;
    // The recovery file stays for the next start.
    bool keep_recovery_file = false;
    // Wall-clock seconds of the last recovery autosave of this run; 0: none.
    double recovery_autosaved_at = 0;
    // The recovery file's bytes that the end writes, in pieces one after another (the first
    // empty: none): the main thread's own, which stay as they are while it is parked.
    Recovery_Pieces recovery_bytes;
    // They are the project as it stands (else as it was at the edit before the last, whose
    // bytes were still being made).
    bool recovery_bytes_current = false;
    // What the main thread was held in when the deadline took the stop (set by the deadline).
    core::Leave_Kind held_in = core::Leave_Kind::None;
    // The service whose start the main thread was in ("the file system", "the log"; its start is
    // one leave point, Leave_Kind::Service_Start, whatever call within it is held); empty: none.
    std::string_view service_starting;
};

// The steps at which a test may hold a thread (Stop_Deadline::test_step): between reading the
// state and the atomic step that decides.
enum class Stop_Step : core::u8 { Take_Read, Claim_Read };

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
    // The main thread's account of what the end needs now, asked on the main thread as it enters
    // its outermost leave point (null: the default Run_End).
    Run_End (*run_end_now)() = nullptr;
    core::f64 poll_seconds = 0.02;
    // A test's hold of the deciding steps (null in the program).
    void (*test_step)(Stop_Step step) = nullptr;

    // The main thread's state: the bits `state_*` below and the kind of the leave point it is in
    // (bits state_kind_shift and up; None: in none), changed by one atomic step each, so that the
    // deadline's take and the main thread's leaving of a call come in one order.
    std::atomic<core::u32> state{0};

    // Written by the main thread outside every leave point only, read by the deadline's thread
    // only after its take succeeded (ordered by `state`).
    Run_End published;

    // The steady clock (core::now_ns) when the deadline's thread, or the main thread's claim,
    // first saw the stop asked; 0 before.
    std::atomic<core::i64> asked_ns{0};
    // How long after the stop was asked the end waits for the writes in flight (an export's
    // frames), so that the whole stop ends within two seconds whatever the drive does.
    core::f64 writes_seconds = 0.8;

    std::mutex mutex;
    std::condition_variable wake;
    bool watcher_ends = false;  // under mutex
    kts::Thread *watcher = nullptr;
};

// The bits of Stop_Deadline::state.
constexpr core::u32 state_deadline = 1;    // the deadline took the stop
constexpr core::u32 state_main_owns = 2;   // the main thread claimed the stop
constexpr core::u32 state_kind_shift = 8;  // the leave point's kind from here up

// The kind of leave point the state says the main thread is in (None: in none).
inline core::Leave_Kind leave_kind_of(core::u32 state) { return core::Leave_Kind(state >> state_kind_shift); }

// Who owns the stop now.
Stop_Owner stop_owner(const Stop_Deadline *deadline);

// The steady-clock time (core::now_ns) until which the end of a stopped run waits for writes in
// flight: `writes_seconds` after the stop was asked; 0 while none was asked (an end that waits
// for every write). A stop asked after the watcher has gone (during a shutdown the main thread
// runs of its own) is noted by the first call that sees it (stop_requested). Any thread.
core::i64 stop_writes_until(Stop_Deadline *deadline);

// Starts the deadline's thread; the hooks and times are set before. False when the system
// gives no thread for it.
[[nodiscard]] bool start_stop_deadline(Stop_Deadline *deadline);
// Said by the main thread when it enters a leave point of `kind` or leaves it (the kind returned
// at the entry; None: out of every one); returns the kind it was in before. Parks the thread when
// the deadline has taken the stop.
core::Leave_Kind note_leave_point(Stop_Deadline *deadline, core::Leave_Kind kind);
// The main thread's own stop from here on: the deadline no longer acts and its thread is
// joined. Parks the thread when the deadline took the stop first. Idempotent.
void claim_stop(Stop_Deadline *deadline);

}  // namespace main
