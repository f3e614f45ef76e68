// Child processes of the file system.
//
// A child is started through the context's process provider, a table of procedures chosen at
// start-up: the platform's provider ("posix" here) or "null", which starts nothing. A child may
// get an environment built from the context's, a working folder, and pipes for its standard
// input, output and error. The pipes appear as the files "0", "1" and "2" of a mount of the
// type "process" named "pid:<process id>", and the caller talks to the child through the
// streams on them (`process_stdin`, `process_stdout`, `process_stderr`). `process_join` waits
// for the child and closes those streams; the mount goes with the last of them.
//
// The command is an argument vector handed to the program as it stands: no shell ever sees it.
// The text logged for it ("Spawning: ...") is a quoted command line for people to read; the
// environment is never logged.
//
// Thread rules: a process record has no lock; one thread at a time uses it. Spawning takes the
// context lock to mount the child.
#pragma once

#include "core/core.h"
#include "kio/flags.h"

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace kio {

// Declared in kio.h, which includes this header.
struct Context;
struct Mount_Operations;
struct Stream_Private;
using Stream = Stream_Private;

using core::i64;
using core::u8;

// How a child is started (one-byte set).
enum class Process_Flag : u8 {
    // Pipes for the child's standard input, output and error.
    CAPTURE_STDIO = 1 << 0,
    // With CAPTURE_STDIO: the child's standard error goes into its standard-output pipe.
    COMBINE_OUTPUT = 1 << 1,
    // The child's environment starts from the context's `environment`.
    INHERIT_ENVIRONMENT = 1 << 2,
    // The caller keeps nothing of the child: no record, no pipes, no mount. The child runs in a
    // session of its own and is not a child of this process, so it never lingers as a zombie.
    DETACHED = 1 << 3,
};
template <>
inline constexpr bool is_flag_set<Process_Flag> = true;

// Variable name -> value; the type of `Context::environment`.
using Environment_Map = std::map<std::string, std::string, std::less<>>;

struct Process_Provider;

// A started child. Every provider's record begins with this part; the rest is the provider's.
struct Process {
    Context *ctx = nullptr;
    const Process_Provider *provider = nullptr;
};

// What a child wrote to its output and error pipes while it was waited for (see process_wait).
struct Process_Output {
    std::string out;
    std::string err;  // empty with COMBINE_OUTPUT: the error output is in `out`
};

// The procedure table of a process provider. A provider may leave `terminate`, `running` and
// `drain` empty. `running` answers without waiting (false once the child has ended; `join` then
// gives its exit code); `terminate` kills the child (`join` still follows, giving -1).
struct Process_Provider {
    std::string_view name;
    // Starts `command` (program first; searched on the PATH when it holds no "/"). The child's
    // environment: with INHERIT_ENVIRONMENT the context's, then every entry of `environment`
    // (replacing an inherited one of the same name); without either it is empty. An empty
    // `cwd` keeps the caller's folder. *process is null on failure and with DETACHED.
    bool (*spawn)(Context *ctx, std::span<const std::string> command, const Environment_Map &environment,
                  Process_Flag flags, std::string_view cwd, Process **process) = nullptr;
    // Closes the child's input, waits for it to end, closes its output streams and frees the
    // record. The exit code; -1 when the child was ended by a signal or cannot be waited for.
    i64 (*join)(Process *process) = nullptr;
    bool (*terminate)(Process *process) = nullptr;
    // The streams on the child's pipes; null when it has none (stderr: also with
    // COMBINE_OUTPUT). They belong to the record: `join` closes them.
    Stream *(*stdin)(Process *process) = nullptr;
    Stream *(*stdout)(Process *process) = nullptr;
    Stream *(*stderr)(Process *process) = nullptr;
    bool (*running)(Process *process) = nullptr;
    // Waits at most `timeout_ms` for the child's output or error pipe to hold data or reach its
    // end, and appends what they hold to `output` without waiting for more. False once neither
    // pipe is left to read (both at their end, or never made); it then returns at once.
    bool (*drain)(Process *process, i64 timeout_ms, Process_Output *output) = nullptr;
};

// "null": every spawn fails with no process; join answers 1; no streams.
extern const Process_Provider process_provider_null;
// Per platform: the provider that really starts programs ("posix" in process_linux.cpp).
extern const Process_Provider native_process_provider;

// Chooses the context's process provider: the native one with Init_Flag::WIN32_PROCESS (the
// start-up option that asks for the platform's provider), else "null". A step of `kio::init`.
void process_init(Context *ctx, Init_Flag options);
// The context's provider; "null" until process_init chose one.
const Process_Provider *context_process_provider(Context *ctx);

// Logs "Spawning: %v" at Info with the command line of `command`, then starts it through the
// context's provider (see Process_Provider::spawn).
[[nodiscard]] bool process_spawn(Context *ctx, std::span<const std::string> command,
                                 const Environment_Map &environment, Process_Flag flags, std::string_view cwd,
                                 Process **process);
// Waits for the child through its provider and frees it (see Process_Provider::join). -1 for a
// null process.
i64 process_join(Process *process);
// Waits at most `timeout_ms` for the child to end; a child still running then is killed. Then
// joins it: the exit code, or -1 when it was killed or cannot be waited for. Without a
// `running` procedure in the provider it is a plain join.
i64 process_join_bounded(Process *process, i64 timeout_ms);
// Waits for the child to end, asking `stop(user)` every few milliseconds meanwhile; once it says
// yes the child is killed. True when the child ended by itself, false when it was killed for the
// stop. Joining it is left to the caller either way. Without a `running` procedure in the
// provider the child cannot be watched: true at once.
//
// With `output`, what the child writes to its output and error pipes is read into it while it
// runs, so that a child writing more than a pipe holds is never stuck in its write; the wait
// then also lasts until both pipes have reached their end (a child of the child may hold them),
// the stop still being asked meanwhile. The streams are left at their end for the caller.
bool process_wait(Process *process, bool (*stop)(void *user), void *user, Process_Output *output = nullptr);
// The child's streams; null for a null process or a missing pipe.
Stream *process_stdin(Process *process);
Stream *process_stdout(Process *process);
Stream *process_stderr(Process *process);

// The command as one line for people to read: the strings joined with one space; one that holds
// a space, a tab or a vertical tab is wrapped in double quotes; a double quote is written as
// backslash and double quote, and a backslash directly before a double quote is doubled.
std::string process_command_line(std::span<const std::string> command);

// --- the mount type "process" (per platform) ---

// The parent's ends of a child's pipes, as native descriptors (-1: none). With COMBINE_OUTPUT
// stderr_read is stdout_read.
struct Process_Pipes {
    int stdin_write = -1;
    int stdout_read = -1;
    int stderr_read = -1;
};

// The pipes of one child as the files "0" (its input, for writing), "1" (its output) and "2"
// (its error output); only the first byte of a path counts. Request: Mount_Source::POINTER to
// a Process_Pipes, whose descriptors the mount takes over. The first open of an end hands out
// the descriptor itself, later opens a duplicate. Reads wait for data and give 0 once the child
// closed its end; a write after the child closed its input gives 0.
extern const Mount_Operations mount_process_operations;

// A new pipe, both ends close-on-exec and neither of them a standard descriptor (0, 1, 2).
[[nodiscard]] bool create_pipe(int *read_end, int *write_end);

}  // namespace kio
