// Child processes: the provider choice, the "null" provider, the command line shown in the log
// and the procedures that dispatch to a process's provider.
#include "core/log.h"
#include "kio/kio.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace kio {

namespace {

// The provider chosen for each started context. The context record has no field for it yet, so
// the choice is kept here.
struct Provider_Choice {
    Context *ctx = nullptr;
    const Process_Provider *provider = nullptr;
};

// Guards g_choices. Both functions that touch the list hold it only for their search or change, so
// a provider's procedures run without it.
kts::Mutex g_choices_lock{};
// Holds at most one entry per context, because process_init overwrites an existing entry before it
// would add another.
std::vector<Provider_Choice> g_choices;

bool null_spawn(Context *, std::span<const std::string>, const Environment_Map &, Process_Flag, std::string_view,
                Process **process) {
    *process = nullptr;
    return false;
}

i64 null_join(Process *) { return 1; }

Stream *null_stream(Process *) { return nullptr; }

bool needs_quotes(std::string_view arg) {
    return arg.find_first_of(" \t\v") != std::string_view::npos;
}

}  // namespace

const Process_Provider process_provider_null = {
    .name = "null",
    .spawn = null_spawn,
    .join = null_join,
    .stdin = null_stream,
    .stdout = null_stream,
    .stderr = null_stream,
};

void process_init(Context *ctx, Init_Flag options) {
    const Process_Provider *provider =
        has_flag(options, Init_Flag::WIN32_PROCESS) ? &native_process_provider : &process_provider_null;
    kts::Scoped_Lock guard(&g_choices_lock);
    auto it = std::find_if(g_choices.begin(), g_choices.end(), [&](const Provider_Choice &c) { return c.ctx == ctx; });
    if (it != g_choices.end()) {
        it->provider = provider;
    } else {
        g_choices.push_back({ctx, provider});
    }
}

// The result outlives the lock because it points to one of the constant provider tables, not into
// g_choices, whose elements move when the vector grows.
const Process_Provider *context_process_provider(Context *ctx) {
    kts::Scoped_Lock guard(&g_choices_lock);
    for (const Provider_Choice &c : g_choices)
        if (c.ctx == ctx) return c.provider;
    return &process_provider_null;
}

std::string process_command_line(std::span<const std::string> command) {
    std::string line;
    for (usize i = 0; i < command.size(); ++i) {
        std::string_view arg = command[i];
        if (i > 0) line += ' ';
        const bool quoted = needs_quotes(arg);
        if (quoted) line += '"';
        // Escaping goes by single characters with one of lookahead: the argument a\"b comes out as
        // a\\\"b, the backslash doubled by the second branch and the quote escaped by the first on
        // the next pass. A backslash before anything else is copied once.
        for (usize j = 0; j < arg.size(); ++j) {
            const char c = arg[j];
            if (c == '"') {
                line += "\\\"";
            } else if (c == '\\' && j + 1 < arg.size() && arg[j + 1] == '"') {
                line += "\\\\";
            } else {
                line += c;
            }
        }
        if (quoted) line += '"';
    }
    return line;
}

bool process_spawn(Context *ctx, std::span<const std::string> command, const Environment_Map &environment,
                   Process_Flag flags, std::string_view cwd, Process **process) {
    *process = nullptr;
    // The line is built for the log alone; the provider gets the untouched argument vector.
    core::log_info("Spawning: %v", process_command_line(command));
    const Process_Provider *provider = context_process_provider(ctx);
    return provider->spawn(ctx, command, environment, flags, cwd, process);
}

i64 process_join(Process *process) {
    if (!process) return -1;
    return process->provider->join(process);
}

bool process_wait(Process *process, bool (*stop)(void *user), void *user, Process_Output *output) {
    if (!process) return true;
    const Process_Provider *p = process->provider;
    if (!p->running) return true;
    constexpr i64 STEP_MS = 5;
    // The pipes are read while there is something to read: waiting on them is the pause
    // between two questions.
    bool draining = output && p->drain;
    // `running` is asked first on each pass, so the child's end is noticed even while its pipes
    // are still being read. Once it has ended, only `draining` keeps the loop going, and a stop in
    // that phase also returns false.
    while (p->running(process) || draining) {
        if (stop(user)) {
            if (p->terminate) (void)p->terminate(process);
            return false;
        }
        if (draining) {
            // Drain waits up to STEP_MS itself, so this branch needs no sleep. After it answers
            // false the loop falls back to sleeping, which keeps it from spinning while the child
            // runs on with its pipes closed.
            draining = p->drain(process, STEP_MS, output);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(STEP_MS));
        }
    }
    return true;
}

i64 process_join_bounded(Process *process, i64 timeout_ms) {
    if (!process) return -1;
    // The steady clock keeps the limit unaffected by changes to the system time. With a timeout of
    // 0, a child still running at the first check is stopped at once, while one that has already
    // ended gives its exit code.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto passed = [](void *user) {
        return std::chrono::steady_clock::now() >= *static_cast<std::chrono::steady_clock::time_point *>(user);
    };
    // A stopped child is still joined, so that its record is freed; the code from that join is
    // dropped in favour of -1.
    if (!process_wait(process, passed, &deadline)) {
        (void)process_join(process);
        return -1;
    }
    return process_join(process);
}

Stream *process_stdin(Process *process) { return process ? process->provider->stdin(process) : nullptr; }
Stream *process_stdout(Process *process) { return process ? process->provider->stdout(process) : nullptr; }
Stream *process_stderr(Process *process) { return process ? process->provider->stderr(process) : nullptr; }

}  // namespace kio
