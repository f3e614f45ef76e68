// The process provider "posix": children started with posix_spawnp from the argument vector as
// given, never through a shell.
//
// Every descriptor this code makes is close-on-exec, and the child closes every descriptor above
// 2 before the program starts, so it gets exactly its three standard ones: the pipes' child ends
// with CAPTURE_STDIO, the caller's own otherwise. A detached child is started by a short-lived
// intermediate process that makes a new session, forks the child and exits at once; the caller
// reaps the intermediate, and the child, reparented to the system, is never our zombie.
#include "core/log.h"
#include "kio/kio_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace kio {

namespace {

// The "posix" record behind a Process.
struct Posix_Process : Process {
    pid_t pid = -1;
    Stream *in = nullptr;   // the child's input (written)
    Stream *out = nullptr;  // its output
    Stream *err = nullptr;  // its error output; null with COMBINE_OUTPUT
    // The descriptors under `out` and `err` while `drain` has not seen their end; -1 after it.
    int out_fd = -1;
    int err_fd = -1;
    bool reaped = false;    // `running` saw it end and kept its status for `join`
    int status = 0;
};

Posix_Process *as_posix(Process *process) { return static_cast<Posix_Process *>(process); }

void close_fd(int *fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
}

// Moves a descriptor above the standard ones (keeping it close-on-exec): a pipe end that landed
// on 0, 1 or 2 would be overwritten while the child's standard descriptors are set up.
bool lift_fd(int *fd) {
    if (*fd > 2) return true;
    int lifted = ::fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    ::close(*fd);
    *fd = lifted;
    return lifted >= 0;
}

// The argument vector and environment block for exec; the strings stay owned by the vectors.
struct Exec_Arguments {
    std::vector<std::string> env_text;
    std::vector<char *> argv;
    std::vector<char *> envp;
};

// False when an argument holds a NUL byte, which exec would cut short.
bool build_arguments(Context *ctx, std::span<const std::string> command, const Environment_Map &environment,
                     Process_Flag flags, Exec_Arguments *out) {
    for (const std::string &arg : command) {
        if (arg.find('\0') != std::string::npos) return false;
        out->argv.push_back(const_cast<char *>(arg.c_str()));
    }
    out->argv.push_back(nullptr);

    // The context's variables first, then the caller's, which replace inherited ones.
    Environment_Map merged;
    if (has_flag(flags, Process_Flag::INHERIT_ENVIRONMENT)) merged = ctx->environment;
    for (const auto &[name, value] : environment) merged.insert_or_assign(name, value);
    for (const auto &[name, value] : merged) {
        // An entry the system cannot express is left out.
        if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
            value.find('\0') != std::string::npos)
            continue;
        out->env_text.push_back(name + "=" + value);
    }
    for (std::string &entry : out->env_text) out->envp.push_back(entry.data());
    out->envp.push_back(nullptr);
    return true;
}

// The program file that exec would run, as execvp finds it: a name with "/" as it is, else the
// first executable regular file of that name in the folders of PATH.
bool find_program(const std::string &name, std::string *path) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) {
        *path = name;
        return true;
    }
    const char *env_path = ::getenv("PATH");
    std::string_view dirs = env_path ? env_path : "/bin:/usr/bin";
    for (;;) {
        usize colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        std::string candidate = dir.empty() ? name : std::string(dir) + "/" + name;
        struct stat st {};
        if (sys_stat_path(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && sys_can_access(candidate.c_str(), X_OK) == 0) {
            *path = std::move(candidate);
            return true;
        }
        if (colon == std::string_view::npos) return false;
        dirs.remove_prefix(colon + 1);
    }
}

void write_errno(int fd, int error) {
    ssize_t ignored = ::write(fd, &error, sizeof error);
    (void)ignored;
}

// Starts a detached child; 0 on success, else the system error code. Between fork and exec only
// async-signal-safe calls are made: everything else was prepared before.
int spawn_detached(const Exec_Arguments &args, const std::string &program, const std::string &cwd) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;

    pid_t middle = ::fork();
    if (middle < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (middle == 0) {
        // The intermediate: a new session, the child, and out.
        ::setsid();
        pid_t child = ::fork();
        if (child < 0) {
            write_errno(report[1], errno);
            ::_exit(1);
        }
        if (child == 0) {
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int signal : {SIGPIPE, SIGXFSZ}) ::sigaction(signal, &dfl, nullptr);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
                write_errno(report[1], errno);
                ::_exit(127);
            }
            // Nothing above the standard descriptors reaches the program (the report pipe is
            // close-on-exec already and closes itself on success).
            (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execve(program.c_str(), args.argv.data(), args.envp.data());
            write_errno(report[1], errno);
            ::_exit(127);
        }
        ::_exit(0);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The report pipe reaches its end when both the intermediate and the child have let go of
    // it: at the child's exec, or with the code of what failed.
    int error = 0;
    ssize_t n;
    do n = ::read(report[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == ssize_t(sizeof error)) return error != 0 ? error : ECHILD;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ECHILD;
    return 0;
}

// The descriptors made for one spawn, closed together on failure.
struct Spawn_Pipes {
    int in_read = -1, in_write = -1;
    int out_read = -1, out_write = -1;
    int err_read = -1, err_write = -1;

    void close_child_ends() {
        close_fd(&in_read);
        close_fd(&out_write);
        close_fd(&err_write);
    }
    void close_all() {
        close_child_ends();
        close_fd(&in_write);
        close_fd(&out_read);
        close_fd(&err_read);
    }
};

// Runs posix_spawnp; 0 or the system error code.
int spawn_attached(const Exec_Arguments &args, const Spawn_Pipes *pipes, bool combine, const std::string &cwd,
                   pid_t *pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) return rc;
    if (int rc = ::posix_spawnattr_init(&attr); rc != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return rc;
    }

    int rc = 0;
    if (pipes) {
        // dup2 clears close-on-exec on the child's copies; the originals go at exec.
        if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, pipes->in_read, 0);
        if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, pipes->out_write, 1);
        const int err_end = combine ? pipes->out_write : pipes->err_write;
        if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, err_end, 2);
    }
    // Whatever the rest of the process opened without close-on-exec stays out of the child.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (rc == 0 && !cwd.empty()) rc = ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    // The child starts with no blocked signals and the default actions for SIGPIPE and SIGXFSZ,
    // whatever this process does with them.
    sigset_t none;
    sigset_t write_signals;
    ::sigemptyset(&none);
    ::sigemptyset(&write_signals);
    ::sigaddset(&write_signals, SIGPIPE);
    ::sigaddset(&write_signals, SIGXFSZ);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr, &write_signals);
    if (rc == 0) rc = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    if (rc == 0) rc = ::posix_spawnp(pid, args.argv[0], &actions, &attr, args.argv.data(), args.envp.data());
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    return rc;
}

void log_spawn_error(std::span<const std::string> command, int error) {
    core::log_debug("Error spawning \"%s\": 0x%x", process_command_line(command), u32(error));
}

bool posix_spawn_process(Context *ctx, std::span<const std::string> command, const Environment_Map &environment,
                         Process_Flag flags, std::string_view cwd_view, Process **process) {
    *process = nullptr;
    if (command.empty()) return false;
    const std::string cwd(cwd_view);
    if (cwd.find('\0') != std::string::npos) return false;

    Exec_Arguments args;
    if (!build_arguments(ctx, command, environment, flags, &args)) {
        log_spawn_error(command, EINVAL);
        return false;
    }

    if (has_flag(flags, Process_Flag::DETACHED)) {
        std::string program;
        int rc = find_program(command[0], &program) ? spawn_detached(args, program, cwd) : ENOENT;
        if (rc != 0) {
            log_spawn_error(command, rc);
            return false;
        }
        return true;
    }

    // The pipes, when asked for.
    const bool capture = has_flag(flags, Process_Flag::CAPTURE_STDIO);
    const bool combine = capture && has_flag(flags, Process_Flag::COMBINE_OUTPUT);
    Spawn_Pipes pipes;
    if (capture) {
        bool made = create_pipe(&pipes.in_read, &pipes.in_write) && create_pipe(&pipes.out_read, &pipes.out_write) &&
                    (combine || create_pipe(&pipes.err_read, &pipes.err_write));
        if (!made) {
            log_spawn_error(command, errno);
            pipes.close_all();
            return false;
        }
    }

    pid_t pid = -1;
    if (int rc = spawn_attached(args, capture ? &pipes : nullptr, combine, cwd, &pid); rc != 0) {
        log_spawn_error(command, rc);
        pipes.close_all();
        return false;
    }

    auto *record = new Posix_Process{};
    record->ctx = ctx;
    record->provider = &native_process_provider;
    record->pid = pid;
    if (!capture) {
        *process = record;
        return true;
    }

    // The parent keeps only its own ends; the mount takes them over.
    pipes.close_child_ends();
    Process_Pipes ends;
    ends.stdin_write = pipes.in_write;
    ends.stdout_read = pipes.out_read;
    ends.stderr_read = combine ? pipes.out_read : pipes.err_read;
    Mount_Request request;
    request.flags = File_Flag::READ | File_Flag::WRITE;
    request.source = Mount_Source::POINTER;
    request.pointer = &ends;
    Mount *mount = nullptr;
    std::string name = core::format("pid:%d", int(pid));
    if (!kio::mount(ctx, name, Mount_Flag::READ | Mount_Flag::WRITE | Mount_Flag::AUTO_UNMOUNT,
                    &mount_process_operations, request, &mount)) {
        // The child has started and is left running; it sees its pipes closed.
        core::log_debug("Error spawning \"%s\": could not mount '%s'", process_command_line(command), name);
        pipes.close_all();
        delete record;
        return false;
    }

    // The streams have no cache: the mount is not "sys".
    const Cache_Policy policy{};
    bool opened = stream_open_file_on(ctx, mount, "0", Stream_Flag::WRITE, policy, &record->in) &&
                  stream_open_file_on(ctx, mount, "1", Stream_Flag::READ, policy, &record->out) &&
                  (combine || stream_open_file_on(ctx, mount, "2", Stream_Flag::READ, policy, &record->err));
    if (!opened) {
        core::log_debug("Error spawning \"%s\": could not open the pipes of '%s'", process_command_line(command),
                        name);
        // Closing the last stream unmounts the mount, whose remaining ends close with it.
        if (record->in || record->out || record->err) {
            stream_close(record->in);
            stream_close(record->out);
            stream_close(record->err);
        } else {
            unmount(ctx, mount);
        }
        delete record;
        return false;
    }

    // The first open of each end handed out the descriptor itself.
    record->out_fd = pipes.out_read;
    record->err_fd = combine ? -1 : pipes.err_read;
    *process = record;
    return true;
}

i64 posix_join(Process *process) {
    auto *p = as_posix(process);
    // The child sees the end of its input first, then it is waited for.
    stream_close(p->in);
    p->in = nullptr;
    int status = p->status;
    pid_t waited = p->pid;
    if (!p->reaped) {
        do waited = ::waitpid(p->pid, &status, 0);
        while (waited < 0 && errno == EINTR);
    }
    i64 code = -1;
    if (waited == p->pid && WIFEXITED(status)) code = WEXITSTATUS(status);
    stream_close(p->out);
    stream_close(p->err);
    delete p;
    return code;
}

bool posix_running(Process *process) {
    auto *p = as_posix(process);
    if (p->reaped) return false;
    pid_t waited;
    do waited = ::waitpid(p->pid, &p->status, WNOHANG);
    while (waited < 0 && errno == EINTR);
    if (waited == 0) return true;
    p->reaped = true;  // ended (or cannot be waited for: join then answers -1)
    if (waited != p->pid) p->status = -1;
    return false;
}

bool posix_terminate(Process *process) {
    auto *p = as_posix(process);
    return !p->reaped && ::kill(p->pid, SIGKILL) == 0;
}

bool posix_drain(Process *process, i64 timeout_ms, Process_Output *output) {
    auto *p = as_posix(process);
    struct End {
        Stream *stream;
        int *fd;
        std::string *text;
    };
    End ends[] = {{p->out, &p->out_fd, &output->out}, {p->err, &p->err_fd, &output->err}};
    pollfd polled[std::size(ends)] = {};
    End *polled_end[std::size(ends)] = {};
    nfds_t count = 0;
    for (End &end : ends) {
        if (!end.stream || *end.fd < 0) continue;
        polled[count] = {*end.fd, POLLIN, 0};
        polled_end[count++] = &end;
    }
    if (count == 0) return false;
    // A signal cuts the wait short; the caller asks again.
    if (::poll(polled, count, int(timeout_ms)) <= 0) return true;
    // One read of each ready pipe: what it holds, without waiting for more.
    char buffer[16384];
    bool open = false;
    for (nfds_t i = 0; i < count; ++i) {
        End *end = polled_end[i];
        if (polled[i].revents != 0) {
            const u64 n = stream_read_at(end->stream, buffer, sizeof buffer, end->text->size());
            if (n == 0) *end->fd = -1;  // the end of the pipe (or a failed read, which ends it too)
            end->text->append(buffer, usize(n));
        }
        open = open || *end->fd >= 0;
    }
    return open;
}

Stream *posix_stdin(Process *process) { return as_posix(process)->in; }
Stream *posix_stdout(Process *process) { return as_posix(process)->out; }
Stream *posix_stderr(Process *process) { return as_posix(process)->err; }

}  // namespace

bool create_pipe(int *read_end, int *write_end) {
    *read_end = -1;
    *write_end = -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    if (!lift_fd(&fds[0]) || !lift_fd(&fds[1])) {
        int error = errno;
        close_fd(&fds[0]);
        close_fd(&fds[1]);
        errno = error;
        return false;
    }
    *read_end = fds[0];
    *write_end = fds[1];
    return true;
}

const Process_Provider native_process_provider = {
    .name = "posix",
    .spawn = posix_spawn_process,
    .join = posix_join,
    .terminate = posix_terminate,
    .stdin = posix_stdin,
    .stdout = posix_stdout,
    .stderr = posix_stderr,
    .running = posix_running,
    .drain = posix_drain,
};

}  // namespace kio
