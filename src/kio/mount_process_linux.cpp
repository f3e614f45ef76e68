// The mount type "process": the pipes of one child as the files "0", "1" and "2".
//
// The instance holds the parent's ends of the pipes. A file is a descriptor itself (stored plus
// one, so that descriptor 0 is not a null file). The first open of an end takes its descriptor
// over, so that closing that stream really closes the pipe (the child then sees the end of its
// input); a later open of the same end gets a duplicate of its own, so that no descriptor is
// ever closed twice. Reads block until the child writes or closes its end.
#include "kio/kio.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace kio {

namespace {

constexpr usize END_COUNT = 3;  // input, output, error output

struct Process_Mount {
    // The parent's end of each pipe; -1 when the child has none or that descriptor was closed.
    // With combined output, the error end is the output end.
    int fds[END_COUNT] = {-1, -1, -1};
    bool combined = false;
    // Whether the descriptor itself was handed to a file (which then owns it).
    bool handed_out[END_COUNT] = {};
};

Process_Mount *instance_of(Mount *mount) { return static_cast<Process_Mount *>(mount_instance(mount)); }

File *file_of(int fd) { return reinterpret_cast<File *>(std::uintptr_t(fd) + 1); }
int fd_of(File *file) { return int(reinterpret_cast<std::uintptr_t>(file) - 1); }

// The end a path names by its first byte; -1 for any other path.
int end_of(const Process_Mount *m, std::string_view path) {
    if (path.empty()) return -1;
    switch (path[0]) {
    case '0': return 0;
    case '1': return 1;
    case '2': return m->combined ? 1 : 2;
    default: return -1;
    }
}

bool pipes_init(Context *, const Mount_Request &request, void **instance) {
    *instance = nullptr;
    if (request.source != Mount_Source::POINTER || !request.pointer) return false;
    const auto *pipes = static_cast<const Process_Pipes *>(request.pointer);
    auto *m = new Process_Mount{};
    m->fds[0] = pipes->stdin_write;
    m->fds[1] = pipes->stdout_read;
    m->combined = pipes->stderr_read >= 0 && pipes->stderr_read == pipes->stdout_read;
    m->fds[2] = m->combined ? -1 : pipes->stderr_read;
    *instance = m;
    return true;
}

void pipes_fini(Context *, void *instance) {
    auto *m = static_cast<Process_Mount *>(instance);
    for (usize i = 0; i < END_COUNT; ++i)
        if (m->fds[i] >= 0 && !m->handed_out[i]) ::close(m->fds[i]);
    delete m;
}

bool pipes_open(Mount *mount, std::string_view path, File_Flag, File **file) {
    *file = nullptr;
    Process_Mount *m = instance_of(mount);
    int end = end_of(m, path);
    if (end < 0 || m->fds[end] < 0) return false;
    if (!m->handed_out[end]) {
        m->handed_out[end] = true;
        *file = file_of(m->fds[end]);
        return true;
    }
    int copy = ::fcntl(m->fds[end], F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return false;
    *file = file_of(copy);
    return true;
}

bool pipes_close(Mount *mount, File *file, bool *) {
    if (!file) return false;
    Process_Mount *m = instance_of(mount);
    int fd = fd_of(file);
    // An end whose own descriptor closes cannot be opened again (the number may be reused).
    for (usize i = 0; i < END_COUNT; ++i)
        if (m->handed_out[i] && m->fds[i] == fd) m->fds[i] = -1;
    return ::close(fd) == 0;
}

u64 pipes_read_at(Mount *, File *file, void *data, u64 size, u64) {
    if (!file || size == 0) return 0;
    int fd = fd_of(file);
    ssize_t n;
    do n = ::read(fd, data, std::min<u64>(size, SSIZE_MAX));
    while (n < 0 && errno == EINTR);
    return n > 0 ? u64(n) : 0;
}

// Writes with SIGPIPE held back on this thread: a child that closed its input makes the write
// fail instead of ending this process. A SIGPIPE that the write raised is taken off again unless
// one was already pending.
u64 pipes_write_at(Mount *, File *file, const void *data, u64 size, u64) {
    if (!file || size == 0) return 0;
    int fd = fd_of(file);
    sigset_t pipe_signal;
    sigset_t old_mask;
    sigset_t pending;
    ::sigemptyset(&pipe_signal);
    ::sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    ::sigemptyset(&pending);
    ::sigpending(&pending);
    const bool was_pending = ::sigismember(&pending, SIGPIPE) == 1;

    const auto *bytes = static_cast<const u8 *>(data);
    u64 total = 0;
    bool broken = false;
    while (total < size) {
        ssize_t n = ::write(fd, bytes + total, std::min<u64>(size - total, SSIZE_MAX));
        if (n < 0) {
            if (errno == EINTR) continue;
            broken = errno == EPIPE;
            break;
        }
        total += u64(n);
    }

    if (broken && !was_pending) {
        const timespec zero{};
        while (::sigtimedwait(&pipe_signal, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return total;
}

bool pipes_stat(Mount *, File *, u64 *size) {
    *size = 0;
    return false;
}

bool pipes_truncate(Mount *, File *, u64) { return false; }
bool pipes_flush(Mount *, File *) { return false; }
bool pipes_ready(Mount *, File *file) { return file != nullptr; }
void pipes_reset(Mount *, File *) {}
bool pipes_remove(Mount *, std::string_view) { return false; }
bool pipes_rename(Mount *, std::string_view, std::string_view) { return false; }
bool pipes_list(Mount *, std::string_view, std::vector<Ent> *) { return false; }
bool pipes_mkdir(Mount *, std::string_view) { return false; }
bool pipes_rmdir(Mount *, std::string_view) { return false; }

}  // namespace

const Mount_Operations mount_process_operations = {
    .name = "process",
    .init = pipes_init,
    .fini = pipes_fini,
    .open = pipes_open,
    .close = pipes_close,
    .read_at = pipes_read_at,
    .write_at = pipes_write_at,
    .stat = pipes_stat,
    .truncate = pipes_truncate,
    .flush = pipes_flush,
    .ready = pipes_ready,
    .reset = pipes_reset,
    .remove = pipes_remove,
    .rename = pipes_rename,
    .list = pipes_list,
    .mkdir = pipes_mkdir,
    .rmdir = pipes_rmdir,
};

}  // namespace kio
