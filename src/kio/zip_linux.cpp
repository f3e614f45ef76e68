// The zip mount's commit lock on POSIX systems: an exclusive lock of a file beside the archive
// ("<archive>.lock"), which the system ends with the process however it ends. The file is made
// when missing and never removed: removing it could let a run lock a new file while another
// still holds the old one. And the identity of the archive, which tells the end whether another
// program wrote it since the mount began.
#include "kio/kio_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kio {

File_Lock_Result sys_lock_file(std::string_view path, i64 wait_ns, bool (*stop_requested)(), int *handle,
                               int *error) {
    *handle = -1;
    *error = 0;
    std::string native;
    if (!sys_native_path(path, &native)) {
        *error = EINVAL;
        return File_Lock_Result::Failed;
    }
    const int fd = sys_open_retrying(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno;
        return File_Lock_Result::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(wait_ns);
    for (;;) {
        if (sys_lock_retrying(fd, LOCK_EX | LOCK_NB) == 0) {
            *handle = fd;
            return File_Lock_Result::Locked;
        }
        const int reason = errno;
        if (reason != EWOULDBLOCK) {
            (void)sys_close_descriptor(fd);
            if (sys_locks_unsupported(reason)) return File_Lock_Result::Unsupported;
            *error = reason;
            return File_Lock_Result::Failed;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            (void)sys_close_descriptor(fd);
            return File_Lock_Result::Busy;
        }
        if (stop_requested && stop_requested()) {
            (void)sys_close_descriptor(fd);
            return File_Lock_Result::Stopped;
        }
        // The holder only merges and renames: it lets go within moments.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool sys_file_identity(std::string_view path, File_Identity *identity) {
    std::string native;
    struct stat st {};
    if (!sys_native_path(path, &native) || sys_stat_path(native.c_str(), &st) != 0) return false;
    *identity = {u64(st.st_dev), u64(st.st_ino), u64(st.st_size),
                 i64(st.st_mtim.tv_sec) * 1000000000 + i64(st.st_mtim.tv_nsec)};
    return true;
}

}  // namespace kio
