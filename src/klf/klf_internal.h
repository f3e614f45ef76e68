// What only the logger itself (and its tests) needs: the context, dates of log files, the
// early replay and the console.
#pragma once

#include "kio/kio.h"
#include "klf/klf.h"
#include "kts/kts.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klf {

// A UTC calendar date.
struct Date {
    i64 year = 0;
    i64 month = 0;
    i64 day = 0;
    bool operator==(const Date &) const = default;
};

// Log files older than this are deleted: 182.5 days.
inline constexpr i64 RETENTION_NS = 15768000LL * 1000000000LL;

// The open log file. Once its stream has failed (a write or flush that did not go through),
// nothing more is written to it until the next file is opened.
struct Log_File {
    kio::Stream *stream = nullptr;
};

struct Context {
    kio::Context *fs = nullptr;
    kts::Context *pool = nullptr;
    std::string log_dir = "home://logs/";
    Clock_Proc clock = nullptr;
    void *clock_user = nullptr;

    // queue_event.mutex guards the queue; its condition wakes the writer.
    kts::Event queue_event{};
    // Signalled when the writer has left its loop.
    kts::Event finish_event{};
    // Messages not yet written, oldest first. Each is freed once it is written.
    std::deque<std::unique_ptr<Message>> queue;

    Log_File file;  // the writer thread's alone while it runs

    // The syncer: flushes the day's file to the drive after the writer's batches, on a thread
    // and through a stream of its own, so that a flush the drive takes long over (a busy disk, a
    // share) never holds back the writes of the lines logged meanwhile: an end bounded in time
    // finds its last lines in the file, if not yet on the drive. Without it (no thread to be
    // had, or a file it could not open or flush) the writer flushes after each batch itself.
    // sync_event.mutex guards the fields below; its condition wakes the syncer and the writer.
    kts::Event sync_event{};
    kts::Thread *syncer = nullptr;
    u64 batches_written = 0;  // the writer's batches written so far
    u64 batches_synced = 0;   // those that the syncer's flushes have covered
    std::string file_path;    // the file the writer writes
    u64 file_generation = 0;  // one more at every file the writer opens
    bool syncer_quit = false;      // the writer has ended: the syncer ends once it has caught up
    bool syncer_failed = false;    // the syncer ended early; the writer flushes from then on
    bool syncer_finished = false;
    // The log folder could not be made, or a day's file not opened: said once a run, which then
    // logs to the console alone until a day's file opens.
    bool file_refused = false;
    // The day's files the writer and the syncer hold open now (each holds its own stream).
    kts::Atomic<u64> open_files{};
    kts::Atomic<Status> status{};
    kts::Thread *thread = nullptr;
    Date date;  // of the current log file

    kts::Mutex options_lock{};
    Format_Options file_options = FILE_OPTIONS;
    std::optional<Format_Options> console_options;  // absent: no console output
};

// The package's one context (never destroyed, so threads that log during exit find it).
Context *context();

// --- dates (context.cpp) ---

// The UTC date of a time in ns since 1970-01-01.
Date date_of(i64 time_ns);
// The start (00:00:00 UTC) of a dated log's name, such as "2024-02-29.log": the name split at
// every "-" and "." gives four parts whose first three are a valid calendar date. False for any
// other name.
[[nodiscard]] bool parse_log_name(std::string_view name, i64 *start_ns);
// "%04d-%02d-%02d.log" of the date.
std::string log_name(const Date &date);

// --- the early buffer (early.cpp) ---

// A queued message made from a log call on the current thread.
std::unique_ptr<Message> make_message(const core::Log_Message &message, i64 time_ns, u64 thread_id);
// Installs `klf::write` as core's sink and appends what core had buffered, oldest first, to the
// queue. The caller holds ctx->queue_event.mutex, so nothing logged meanwhile gets ahead.
void replay_early_unlocked(Context *ctx);

// --- the console ---

// Whether standard error, the console's stream, is a terminal (per platform: console_linux.cpp).
bool stderr_is_terminal();
// The console's option set: colours when standard error is a terminal, TERM (null: unset) is
// not "dumb" and NO_COLOR is unset.
Format_Options console_options_for(bool is_terminal, const char *term, const char *no_color);

// --- the writer (context.cpp) ---

// Deletes expired and unknown files in the log folder, then opens today's file.
void rotate(Context *ctx);
// The writer thread's procedure.
void flush(void *ctx);
// The syncer thread's procedure.
void sync_files(void *ctx);

}  // namespace klf
