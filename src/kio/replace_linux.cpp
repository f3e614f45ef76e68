// Temporary files of replacing writes and folder locks on POSIX systems.
//
// A replacing write's temporary file is named for the process and the write
// ("<target>.<pid>-<sequence>-<random>.tmp") and created exclusively, so two writers of one
// target, in one process or in two, never share one. Its writer holds an exclusive lock on it
// for as long as the write lives; the system drops the lock when the writer closes it or dies.
// A temporary file is removed by anyone else only when it carries that naming, its process is
// gone and nobody holds its lock: that is what a killed writer leaves behind.
//
// A folder lock is an exclusive lock on the folder itself (its open descriptor), which also
// ends with the process however it ends, and leaves nothing in the folder.
#include "kio/kio_internal.h"

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <random>

namespace kio {

namespace {

std::atomic<u64> g_temp_sequence{0};

int open_retrying(const char *path, int flags, mode_t mode) {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int lock_retrying(int fd, int operation) {
    int result;
    do result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Whether a process with this id runs on this machine (one we may not signal runs too).
bool process_alive(long pid) {
    if (pid <= 0 || pid != long(pid_t(pid))) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool all_hex(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

bool parse_temp_name(std::string_view name, std::string_view file_name, long *pid) {
    // "<file_name>.<pid>-<sequence>-<random>.tmp"
    constexpr std::string_view suffix = ".tmp";
    if (name.size() <= file_name.size() + 1 + suffix.size()) return false;
    if (!name.starts_with(file_name) || name[file_name.size()] != '.' || !name.ends_with(suffix)) return false;
    std::string_view middle = name.substr(file_name.size() + 1, name.size() - file_name.size() - 1 - suffix.size());
    const usize first = middle.find('-');
    const usize second = first == std::string_view::npos ? first : middle.find('-', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view pid_text = middle.substr(0, first);
    const std::string_view sequence = middle.substr(first + 1, second - first - 1);
    const std::string_view random = middle.substr(second + 1);
    if (!all_digits(pid_text) || !all_digits(sequence) || !all_hex(random)) return false;
    long value = 0;
    const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), value);
    if (ec != std::errc{} || end != pid_text.data() + pid_text.size()) return false;
    *pid = value;
    return true;
}

bool sys_create_own_temp(std::string_view target, std::string *temp, int *owner, int *error) {
    *owner = -1;
    *error = 0;
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        char tail[64];
        const int n = std::snprintf(tail, sizeof tail, ".%ld-%llu-%08llx.tmp", long(::getpid()),
                                    static_cast<unsigned long long>(g_temp_sequence.fetch_add(1)),
                                    static_cast<unsigned long long>(random() & 0xFFFFFFFFull));
        std::string name(target);
        name.append(tail, usize(n));
        const int fd = open_retrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *error = errno;
            return false;
        }
        // A file system without locks still has the process id in the name to keep the file.
        (void)lock_retrying(fd, LOCK_EX | LOCK_NB);
        *temp = std::move(name);
        *owner = fd;
        return true;
    }
    *error = EEXIST;
    return false;
}

void sys_release_owner(int *owner) {
    if (*owner >= 0) ::close(*owner);
    *owner = -1;
}

void sys_remove_orphan_temps(std::string_view target) {
    const Path_Split parts = path_split(target);
    const std::string folder = parts.dir.empty() ? std::string(".") : std::string(parts.dir);
    const std::string file_name(parts.name);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dir_fd = ::dirfd(dir);
    while (dirent *e = ::readdir(dir)) {
        long pid = 0;
        if (!parse_temp_name(e->d_name, file_name, &pid)) continue;
        if (pid == long(::getpid()) || process_alive(pid)) continue;
        const int fd = ::openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {}, named {};
        // Only a regular file nobody holds, still the one under that name.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && lock_retrying(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir_fd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            (void)::unlinkat(dir_fd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

bool remove_unheld_native_folder(std::string_view folder) {
    int handle = -1, error = 0;
    // Held while it goes, so that no export takes it in between.
    if (sys_lock_folder(folder, &handle, &error) != Folder_Lock_Result::Locked) return false;
    const std::string native(folder);
    const bool removed = ::rmdir(native.c_str()) == 0;
    sys_release_owner(&handle);
    return removed;
}

bool sys_rename_new(std::string_view from, std::string_view to, int *error) {
    *error = 0;
    const std::string source(from), target(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            *error = errno;
            return false;
        }
        // A file system without the call: a new link fails the same way when the name is taken.
        if (::link(source.c_str(), target.c_str()) != 0) {
            *error = errno;
            return false;
        }
        (void)::unlink(source.c_str());
    }
    // Write-through: the move is on the disk before the call returns.
    const Path_Split parts = path_split(target);
    const std::string folder = parts.dir.empty() ? std::string(".") : std::string(parts.dir);
    const int dir = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

Folder_Lock_Result sys_lock_folder(std::string_view folder, int *handle, int *error) {
    *handle = -1;
    *error = 0;
    std::string native;
    if (!sys_native_path(folder, &native)) {
        *error = EINVAL;
        return Folder_Lock_Result::Failed;
    }
    const int fd = open_retrying(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return Folder_Lock_Result::Failed;
    }
    if (lock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(fd);
        if (reason == EWOULDBLOCK) return Folder_Lock_Result::In_Use;
        // A file system that has no such locks (some network shares) cannot keep two runs
        // apart; the run goes on as it would without the lock.
        if (reason == ENOLCK || reason == EOPNOTSUPP || reason == EINVAL || reason == EBADF)
            return Folder_Lock_Result::Locked;
        *error = reason;
        return Folder_Lock_Result::Failed;
    }
    *handle = fd;
    return Folder_Lock_Result::Locked;
}

}  // namespace kio
