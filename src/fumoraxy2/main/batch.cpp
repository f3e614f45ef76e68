// Batch runs, the fatal-error procedure and the early exits.
#include "fumoraxy2/main/main_internal.h"

#include "core/format.h"
#include "core/leave_point.h"
#include "core/log.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "klf/klf.h"
#include "kts/kts.h"
#include "kui/sdl/kui_sdl.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>

namespace main {

namespace {
std::atomic<bool> batch{false};
// Set by a panic: the fatal error may have stopped a thread anywhere, inside a file-system
// call too.
std::atomic<bool> panicking{false};
// Static initialisation runs on the thread that runs main.
const u32 main_thread_id = core::current_thread_id();
// How long past the writes' time a stop's end waits for the log's writer (a flush of a drive that
// answers takes milliseconds).
constexpr core::i64 LOG_END_WAIT_NS = 250'000'000;
// How often an end that waits without a bound looks whether a stop has been asked since.
constexpr core::i64 STOP_LOOK_NS = 100'000'000;

// Waits with `wait_until` (true once what it waits for has ended, false at its bound): without
// a bound while no stop is asked, then until `past_ns` past the stop's writes' time. A stop asked
// while the end waits (a signal after the user quit, the log's drive still writing) bounds the
// rest of the wait. True when it ended.
template <class Wait_Until>
bool wait_unless_stopped(Wait_Until wait_until, core::i64 past_ns) {
    for (;;) {
        const core::i64 writes_until = writes_wait_until();
        if (writes_until != 0) return wait_until(std::max(writes_until, core::now_ns()) + past_ns);
        if (wait_until(core::now_ns() + STOP_LOOK_NS)) return true;
    }
}

// How long past the writes' time a stop's end waits for the network cache's commit (a drive that
// answers writes a cache in milliseconds).
constexpr core::i64 NET_END_WAIT_NS = 100'000'000;

// The network mount's end, whose cache's commit writes the archive (the bodies this run fetched,
// the first run's empty cache) to a drive that may not answer: on a thread of its own, waited for
// as the writes in flight are (wait_unless_stopped), on this thread where no thread can be had.
// One a drive still holds then is left to the process, the archive as it was under its name.
// False then. The main thread waits in a leave point, so that a stop's deadline that takes the
// end there waits for the same commit within the same bound (the main thread is parked by then).
struct Net_End {
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool started = false;  // under mutex
    bool ended = false;    // under mutex
};
// Outlives a commit left held: the process then exits without destructors.
Net_End net_end;

bool end_network_mount() {
    bool starts = false;
    kio::Mount *net = nullptr;
    {
        std::lock_guard lock(net_end.mutex);
        if (!net_end.started) {
            net = services.kio.net_mount;
            if (!net) return true;
            net_end.started = starts = true;
        }
    }
    kts::Thread *thread = nullptr;
    if (starts) {
        thread = kts::thread_create([net] {
            kio::unmount(&services.kio, net);
            std::lock_guard lock(net_end.mutex);
            net_end.ended = true;
            net_end.ended_cv.notify_all();
        });
        if (!thread) {
            kio::unmount(&services.kio, net);
            std::lock_guard lock(net_end.mutex);
            net_end.ended = true;
            return true;
        }
    }
    const auto ended_by = [](core::i64 until_ns) {
        std::unique_lock lock(net_end.mutex);
        return net_end.ended_cv.wait_for(lock, std::chrono::nanoseconds(std::max<core::i64>(0, until_ns - core::now_ns())),
                                         [] { return net_end.ended; });
    };
    bool ended = false;
    {
        const core::Leave_Point waiting(core::Leave_Kind::Other_Thread);
        ended = wait_unless_stopped(ended_by, NET_END_WAIT_NS);
    }
    if (!ended) {
        if (thread) kts::thread_detach(thread);
        core::log_warning("The network cache's write did not end within the stop's time: net-cache.zip keeps what it "
                          "held");
        return false;
    }
    if (thread) kts::thread_destroy(thread);
    return true;
}

}  // namespace

bool is_batch_command_line(std::span<const std::string> args) {
    for (const std::string &a : args)
        if (a.starts_with("--export") || a == "--convert-to-read-only") return true;
    return false;
}

const std::string *find_export_mode_argument(std::span<const std::string> args) {
    for (const std::string &a : args)
        if (a.starts_with("--export")) return &a;
    return nullptr;
}

bool batch_run() { return batch.load(); }

void set_batch_run(bool on) {
    batch.store(on);
    kui_sdl::set_message_box_batch(on);
    if (on) set_dialog_provider(dialog_provider_stderr);
}

// At the deadline (Services_Stop::Deadline) this runs on the deadline's thread, under the stop's
// contract (stop_deadline.h): it touches the services alone and waits for no read.
bool stop_core_services(Services_Stop stop, bool say_exiting) {
    const bool whole = stop == Services_Stop::After_Shutdown;
    const bool deadline = stop == Services_Stop::Deadline;
    // Nothing reads a model any more: reads not yet begun never begin, and the readers' long
    // loops end at their next step, so the waits below wait for the writes, not for those reads.
    if (services.kam_running) kam::stop_reads(&services.kam);
    // An early exit, and the deadline's end, leave the window's panels and the project to the
    // process, and they still hold their reads (the export preview's image): the asset package
    // only finishes its outstanding requests, as its shutdown would report those reads as leaked.
    // The writes end whatever it takes. A read stopped above ends at its next step, but one may
    // be blocked in a system call for as long as a share takes to answer (on a worker, or on the
    // main thread that waits in it): it is waited for briefly, never at the deadline, and one
    // still under way leaves the asset package and the pool to the process, as their ends would
    // wait for it.
    // A stop's end waits for them within the stop's time: one held past it by a drive that does
    // not answer is left to the process, with the asset package and the pool.
    bool writes_ended = true;
    if (services.kam_running)
        writes_ended = wait_unless_stopped(
            [](core::i64 until_ns) { return kam::wait_for_writes_until(&services.kam, until_ns); }, 0);
    const bool read_under_way = deadline || !writes_ended ||
                                (services.kam_running && !kam::wait_for_requests_ms(&services.kam, 500));
    if (whole && services.kam_running && !read_under_way) {
        kam::fini(&services.kam);
        services.kam_running = false;
    }
    if (whole && services.http_running) {
        http::fini(&services.http);
        services.http_running = false;
    }
    // A fatal error may have stopped this very thread inside a file-system call: its mounts are
    // left. Otherwise the network mount ends while the logger still runs: its cache's end may wait
    // for another program's lock of the archive, and what it could not write is said in the day's
    // log and on standard error.
    const bool end_mounts = stop != Services_Stop::Fatal_Error && kio::global_context() == &services.kio;
    const bool net_ended = !end_mounts || end_network_mount();
    // The run's last line, once the reads have ended or been left to the process: a read that
    // ends while the end waits for it (one that saw the stop late, an Import node nobody used)
    // says so before it, not after.
    // The mounts that the file system's end below will leave, as a read under way holds a file
    // open on them, are said before it too (the logger's own files are closed by its end).
    if (end_mounts && services.logger_running) klf::say_mounts_left_open(&services.kio);
    if (say_exiting) core::log_info("Exiting ...");
    // A stop's end waits for the log's last lines a little past the writes' time: a log folder on
    // a share that does not answer keeps them (and the writer) for the process to end with.
    bool log_ended = true;
    if (services.logger_running) {
        log_ended = wait_unless_stopped([](core::i64 until_ns) { return klf::fini(until_ns); }, LOG_END_WAIT_NS);
        services.logger_running = false;
    }
    // Every other mount ends, last first (the logger's file was on "home"). A mount that still
    // has files open stays for them. A network cache whose commit a drive still holds may still
    // write its archive through them: they are left to the process then.
    if (end_mounts && net_ended) kio::fini(&services.kio);
    // The pool's workers are joined, except at the deadline or while a read is under way: one
    // may be blocked in that read (the asset package's, or a background read of the home screen's
    // tags or previews, queued for the workers alone), and every write has ended above.
    // Nor while the logger's writer, left to its drive, may still run queued tasks.
    const bool pool_read_under_way =
        read_under_way || !log_ended || !net_ended || kts::unbounded_tasks_running() > 0;
    if (!pool_read_under_way) kts::fini();
    return !pool_read_under_way;
}

namespace {

[[noreturn]] void exit_process(int code, Services_Stop stop) {
    // From a task (a fatal error on a worker) only the logger is stopped: the pool, the asset
    // package and the mounts would wait for the very task that calls this, and the process
    // would hang.
    if (core::current_thread_id() == main_thread_id) {
        (void)stop_core_services(stop);
    } else if (services.logger_running) {
        klf::fini();
        services.logger_running = false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // The window, the GL context and the project go with the process.
    std::_Exit(code);
}

}  // namespace

void early_exit(int code) { exit_process(code, Services_Stop::Early_Exit); }

void show_panic(std::string_view prefix, std::string_view message, const core::Source_Location &loc) {
    panicking.store(true);
    show_fatal_error(prefix, message, loc);
}

void show_fatal_error(std::string_view prefix, std::string_view message, const core::Source_Location &loc) {
    // A fatal error that start-up reports itself (no window, a program that does not build) ends like
    // every early exit; after a panic the mounts are left as they are.
    const Services_Stop stop = panicking.load() ? Services_Stop::Fatal_Error : Services_Stop::Early_Exit;
    static std::atomic<bool> entered{false};
    if (entered.exchange(true)) std::_Exit(fatal_exit_code);  // a panic inside the fatal path
    // The box says what happened in the user's words; where in the program it was raised is for
    // the log.
    std::string text = core::format("A fatal error occurred:\n%v: %v", prefix, message);
    core::log_fatal("%v", text);
    core::log_info("The fatal error was raised at %v", core::location_text(loc));
    // A run nobody watches (a batch run, or one whose box cannot be shown) ends with the fatal
    // exit code at once; only a box someone can close is waited for.
    const kui_sdl::Message_Box_Button answer = kui_sdl::message_box("Fatal Error", text, true, true);
    if (batch_run()) exit_process(fatal_exit_code, stop);  // the box's text went to the standard error
    // A refusal the start-up makes itself (no OpenGL 4.5 driver, programs that do not build) ends
    // in its words with the fatal exit code, once its box is closed as when none could be shown.
    // Only a panic, a fault of the program, ends in the trap below, for a debugger or a core file.
    if (answer == kui_sdl::Message_Box_Button::Unknown || !panicking.load()) {
        std::fprintf(stderr, "Fatal Error\n%s\n", text.c_str());
        exit_process(fatal_exit_code, stop);
    }
    if (services.logger_running) klf::fini();
    std::fprintf(stderr, "%.*s", int(prefix.size()), prefix.data());
    if (!message.empty()) std::fprintf(stderr, ": %.*s", int(message.size()), message.data());
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    __builtin_trap();
}

void end_run_on_escape(std::string_view where, std::string_view words, bool out_of_memory) {
    if (!out_of_memory)
        show_fatal_error(where, core::format("an exception nobody handled: %v", words),
                         core::Source_Location::current());
    // A second thread out of memory while the first ends the run says its own words and ends it
    // at once: waiting for the first could hold the end that joins this very thread.
    static std::atomic<bool> entered{false};
    const bool first = !entered.exchange(true);
    const auto say_plainly = [&] {
        std::fprintf(stderr, "fumoraxy: %.*s ended: %.*s; the run ends\n", int(where.size()), where.data(),
                     int(words.size()), words.data());
        std::fflush(stderr);
    };
    if (!first) {
        say_plainly();
        std::_Exit(1);
    }
    try {
        const std::string text = core::format("%v ended: %v; the run ends", where, words);
        if (core::log_sink_installed())
            core::log_error("%v", text);
        else
            say_plainly();
        if (!batch_run()) (void)kui_sdl::message_box("Fumoraxy - Out of Memory", text, true, true);
    } catch (...) {  // not even the words' memory
        say_plainly();
    }
    exit_process(1, Services_Stop::Early_Exit);
}

namespace {

[[noreturn]] void end_thread_on_escape(std::string_view words, bool out_of_memory) {
    end_run_on_escape(core::current_thread_id() == main_thread_id ? "The main thread" : "A thread of the program",
                      words, out_of_memory);
}

// What reaches std::terminate: an exception thrown through a frame that lets none pass (a
// noexcept procedure, the graphics driver's C code).
[[noreturn]] void end_on_terminate() {
    if (const std::exception_ptr escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (...) {
            bool out_of_memory = false;
            const std::string_view words = kts::escaped_exception_words(&out_of_memory);
            end_thread_on_escape(words, out_of_memory);
        }
    }
    std::fprintf(stderr, "fumoraxy: the run ended without an exception to say why (std::terminate)\n");
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void install_escape_ends() {
    kts::set_escape_proc(end_thread_on_escape);
    std::set_terminate(end_on_terminate);
}

}  // namespace main
