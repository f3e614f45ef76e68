// klf: the logger behind core::log_*.
//
// Logging a message only copies it into a queue; the logger's writer thread turns each message
// into one line, "[HEADER /file:line] message", appends it to the current day's file under
// "home://logs/" (one file per UTC date, "%04d-%02d-%02d.log") and prints warnings and worse
// on standard error, with ANSI colours when standard error is a terminal that takes them
// (Debug and Info lines go to the file only). Standard output stays free for what a program
// prints as its result (a command-line export's progress and summary), so a pipeline can keep
// the two apart. The writer takes every message queued at once, writes their lines and then
// has the file flushed to the drive once, by a syncer thread with a stream of its own: a program
// that logs fast is not held back by a slow drive's flushes, a stop waits for one flush, not for
// one a line, and a flush the drive takes long over holds back no write of a later line (a
// stop's last lines reach the file even when their flush is left to the drive). Messages
// logged before the logger starts wait in core's early buffer and are written first. At start
// and at every change of date the writer deletes what in "home://logs/" is not a log of the
// last 182.5 days.
//
// Init/fini: `klf::init` after `kio::init` (the "home" mount must exist) and `kts::init`;
// `klf::fini` before `kio::fini`. init installs `klf::write` as core's log sink; fini writes all
// queued (within a bound when it is given one), then with a console sends what is logged later to
// standard error (no more to the file), and without one hands logging back to core's early
// buffer. A later init (tests) starts over.
//
// Thread rules: any thread may log at any time; `klf::write` holds the queue lock only to
// append. `klf::init` and `klf::fini` must not race with each other. The writer thread is the
// only writer of the log file (the syncer only flushes it, through a stream of its own, and runs
// no pool task); while idle the writer runs queued pool tasks (kts::event_wait), and so does
// `klf::fini` while it waits for the writer: never the ones queued for the workers alone (reads,
// writes, transfers), which would keep the log unwritten for as long as they run.
#pragma once

#include "core/core.h"
#include "core/log.h"

#include <string>
#include <string_view>

namespace kio {
struct Context;
}
namespace kts {
struct Context;
}

namespace klf {

using core::i32;
using core::i64;
using core::u16;
using core::u64;
using core::usize;

// Bit positions of a line's format options.
enum class Format_Option : u16 {
    Level = 0,
    Date = 1,
    Time = 2,
    Short_File_Path = 3,
    Long_File_Path = 4,
    Line = 5,
    Procedure = 6,
    Terminal_Color = 7,
    Thread_Id = 8,
};
// A set of Format_Option bits.
using Format_Options = u16;

constexpr Format_Options option_bit(Format_Option option) { return Format_Options(1u << u16(option)); }
constexpr bool has_option(Format_Options set, Format_Option option) { return (set & option_bit(option)) != 0; }

// Lines in the log file: level header, file name and line (41).
inline constexpr Format_Options FILE_OPTIONS =
    option_bit(Format_Option::Level) | option_bit(Format_Option::Short_File_Path) | option_bit(Format_Option::Line);
// Lines on a terminal that takes colours (169).
inline constexpr Format_Options CONSOLE_COLOR_OPTIONS = FILE_OPTIONS | option_bit(Format_Option::Terminal_Color);
// The lowest level printed on standard error (Warning): the program is a windowed application,
// and its console carries what a user should see.
inline constexpr i64 CONSOLE_LEVEL = 20;

// One logged message, owned by the logger until the writer has written it.
struct Message {
    i64 level = 0;
    std::string text;
    std::string file;       // source path of the log call (as the log hook hands it over)
    i32 line = 0;
    i32 column = 0;         // 0: not known
    std::string procedure;  // empty: not known
    i64 time_ns = 0;        // wall clock at the log call, ns since 1970-01-01 UTC
    u64 thread_id = 0;      // the logging thread's id; 0 for messages from the early buffer
};

enum class Status : i32 { UNSTARTED = 0, RUNNING = 1, QUITTING = 2, FINISHED = 3 };

// Reads the wall clock: nanoseconds since 1970-01-01 UTC.
using Clock_Proc = i64 (*)(void *user);

struct Init_Desc {
    // The clock that dates the log files and decides what is expired; null is the system's
    // wall clock. Tests pass their own to cross a date without waiting.
    Clock_Proc clock = nullptr;
    void *clock_user = nullptr;
    // False leaves standard error alone (tests that log thousands of lines); true prints the
    // messages from CONSOLE_LEVEL up.
    bool console = true;
};

// Starts the logger on the file system `fs` and the pool `pool`: creates "home://logs/",
// replays the early messages, starts the writer thread and logs "Initialized KLF in %v" at
// Debug. False when the folder cannot be made or the thread cannot start; the logger then stays
// unstarted and messages keep waiting in core's early buffer (which is bounded), except that a
// console whose writer could not start gets every message on standard error, the waiting ones
// first, then a warning that says so.
[[nodiscard]] bool init(kio::Context *fs, kts::Context *pool, const Init_Desc &desc = {});
// Waits until the writer has written and flushed everything queued, stops it and closes the
// file. With `until_ns` (a core::now_ns time; 0: no bound) it waits only until then: a writer
// that its drive still holds (a log folder on a share that does not answer) is left to the
// process with its file, and what it still has queued reaches the file if the drive answers
// before the process ends (a flush held alone holds no write: the lines are in the file, their
// flush left to the drive); what is logged from here goes where it goes after every end, and
// false is returned (a later fini waits for that writer and stops it). True once it stopped.
bool fini(i64 until_ns = 0);
// The folder of the day's files ("home://logs/"): while the logger runs it holds the day's file
// open there (open_files of them: the writer's, and the syncer's own), which fini closes.
std::string_view log_folder();
u64 open_files();
// Says in the log each mount of `fs` that still has files open (kio::say_mounts_left_open), the
// logger's own files not counted: a run's end says so while the logger still runs.
void say_mounts_left_open(kio::Context *fs);
// The log sink that init installs (data: the logger's context). Copies the message into the
// queue; never fails visibly.
void write(void *data, const core::Log_Message &message);
Status status();

// The header of a level: "DEBUG: ", "INFO : ", "WARN : ", "ERROR: ", "FATAL: "; empty
// outside 0 to 49.
std::string_view level_header(i64 level);
// Appends the line of a message under a set of format options, ending in "\n".
void format_line(std::string *out, const Message &message, Format_Options options);

}  // namespace klf
