// The native mount "sys" on POSIX systems.
//
// The mount has no instance. A file is a small record holding the descriptor. Files keep the
// sharing rules of the native mount's other platform: a file open for reading may be opened
// again for reading but not for writing, one open for writing may be opened again for writing
// only, and no open file may be removed, renamed or replaced. The system does not enforce
// that here, so every open file of the process is kept in one registry, keyed by device and
// inode, which opens, removals and renames consult. The registry's lock is held across no
// system call that may block: each of those is a leave point (sys_blocking), which a stop's
// deadline may end the run in while another thread still needs the registry.
#include "kio/kio_internal.h"

#include "core/leave_point.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace kio {

namespace {

// Access and share bits of an open file.
constexpr u8 ACCESS_READ = 1;
constexpr u8 ACCESS_WRITE = 2;
// Of `share` alone: the file may be renamed over or removed while this open lasts.
constexpr u8 ACCESS_REPLACE = 4;

struct Sys_File {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    u8 access = 0;  // what this open does
    u8 share = 0;   // what it lets other opens of the same file do
    bool append = false;  // every write goes to the end (O_APPEND)
};

// The error number of this thread's latest failed slot (see take_system_error).
thread_local int t_system_error = 0;

// Keeps the reason of the call that just failed, unless an earlier failure since the last clear
// has one (a failed write-back is followed by a truncate that fails for its own reason); returns
// false for the slot to return.
bool fail(int error) {
    if (t_system_error == 0) t_system_error = error;
    return false;
}
bool fail() { return fail(errno); }

// The open files of the process (all "sys" mounts of all contexts).
kts::Mutex g_open_files_lock{};
std::vector<Sys_File *> g_open_files;

// Whether a new open with `access` and `share` fits every open of the same file.
bool share_allows_unlocked(dev_t dev, ino_t ino, u8 access, u8 share) {
    for (const Sys_File *f : g_open_files) {
        if (f->dev != dev || f->ino != ino) continue;
        if ((access & ~f->share) != 0 || (f->access & ~share) != 0) return false;
    }
    return true;
}

// Whether the file is open in this process by an open that keeps it from being renamed over or
// removed.
bool is_open_unlocked(dev_t dev, ino_t ino) {
    return std::any_of(g_open_files.begin(), g_open_files.end(), [&](const Sys_File *f) {
        return f->dev == dev && f->ino == ino && (f->share & ACCESS_REPLACE) == 0;
    });
}

// Runs `move` (which answers 0 or the system's error number) when neither the file at `from`
// nor a file at `to` that it would replace is open in this process; false (*error set)
// otherwise. The move itself runs with the registry free: an open that registers meanwhile
// opened its file before the move, as one that registers just after it may have (the system's
// open is made before its registration), and reads what it opened.
template <typename Move>
bool rename_unopened(const std::string &from, const std::string &to, int *error, Move move) {
    struct stat st {};
    if (sys_stat_path(from.c_str(), &st, false) != 0) {
        *error = errno;
        return false;
    }
    struct stat target {};
    const bool replaces = sys_stat_path(to.c_str(), &target, false) == 0;
    {
        kts::Scoped_Lock guard(&g_open_files_lock);
        if (is_open_unlocked(st.st_dev, st.st_ino) || (replaces && is_open_unlocked(target.st_dev, target.st_ino))) {
            *error = EBUSY;
            return false;
        }
    }
    *error = move();
    return *error == 0;
}

// The calls of the moves below, each a leave point.
int rename_path(const char *from, const char *to) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::rename(from, to); });
}

int unlink_path(const char *path) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::unlink(path); });
}

// Whether the name (a link itself unless `follow_links`) still stands for the file that `st`
// describes.
bool names_file(const std::string &path, const struct stat &st, bool follow_links = false) {
    struct stat now {};
    const int status = follow_links ? sys_stat_path(path.c_str(), &now) : sys_stat_path(path.c_str(), &now, false);
    return status == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// Moves `from` to `to` where nothing stands there: 0, or the system's error number (EEXIST when
// something is there). The file system's own call where it has one; else a new link, which
// fails the same way when the name is taken; else (no hard links either: exFAT, some network
// shares) a rename while this move holds the name's claim (sys_move_by_claim).
int move_to_new_name(const std::string &from, const std::string &to) {
    if (sys_blocking(core::Leave_Kind::File_Call, [&] {
            return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        }) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (sys_blocking(core::Leave_Kind::File_Call, [&] { return ::link(from.c_str(), to.c_str()); }) == 0) {
        (void)unlink_path(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    return sys_move_by_claim(from, to);
}

// The record of a descriptor open for reading and writing, in the registry of open files; false
// (the descriptor closed, errno set) when the file cannot be asked for its identity.
bool register_read_write(int fd, u8 share, File **file) {
    *file = nullptr;
    struct stat st {};
    if (sys_stat_descriptor(fd, &st) != 0) {
        const int error = errno;
        (void)sys_close_descriptor(fd);
        errno = error;
        return false;
    }
    auto *f = new Sys_File{};
    f->fd = fd;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->access = ACCESS_READ | ACCESS_WRITE;
    f->share = share;
    kts::Scoped_Lock guard(&g_open_files_lock);
    g_open_files.push_back(f);
    *file = reinterpret_cast<File *>(f);
    return true;
}

i64 time_ns(const timespec &ts) { return i64(ts.tv_sec) * 1000000000LL + ts.tv_nsec; }

Sys_File *as_sys(File *file) { return reinterpret_cast<Sys_File *>(file); }

// --- slots ---

bool sys_init(Context *, const Mount_Request &, void **instance) {
    *instance = nullptr;
    return true;
}

void sys_fini(Context *, void *) {}

bool sys_open(Mount *, std::string_view path, File_Flag flags, File **file) {
    *file = nullptr;
    const bool read = has_flag(flags, File_Flag::READ);
    const bool write = has_flag(flags, File_Flag::WRITE);
    const bool create = has_flag(flags, File_Flag::CREATE);
    const bool append = write && has_flag(flags, File_Flag::APPEND);
    if (!read && !write) return false;
    if (create && !write) return false;

    std::string native;
    if (!sys_native_path(path, &native)) return fail(EINVAL);

    int oflags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    // Created when missing. Another process may be appending to the file already (a log shared
    // by every run of a user), so an appending open never empties it; any other is emptied
    // below, once the sharing rules allow it.
    if (create) oflags |= O_CREAT;
    if (append) oflags |= O_APPEND;
    // A read alone does not wait in the open: a pipe's open would block until a writer came.
    // Only a regular file is read (below), which never blocks, so the flag goes again.
    if (!write) oflags |= O_NONBLOCK;
    int fd = sys_open_retrying(native.c_str(), oflags, 0666);
    if (fd < 0) {
        // A socket cannot be opened at all (ENXIO): for a read it is refused as every other
        // file that is not a regular one.
        const int error = errno;
        struct stat st {};
        if (error == ENXIO && !write && sys_stat_path(native.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return fail(ERROR_NOT_REGULAR_FILE);
        return fail(error);
    }

    struct stat st {};
    int refused = sys_stat_descriptor(fd, &st) != 0 ? errno : 0;
    if (refused == 0 && S_ISDIR(st.st_mode)) refused = EISDIR;
    if (refused == 0 && !write && !S_ISREG(st.st_mode)) refused = ERROR_NOT_REGULAR_FILE;
    if (refused == 0 && !write) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) refused = errno;
    }
    if (refused != 0) {
        (void)sys_close_descriptor(fd);
        return fail(refused);
    }

    auto *f = new Sys_File{};
    f->fd = fd;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    f->access = u8((read ? ACCESS_READ : 0) | (write ? ACCESS_WRITE : 0));
    f->share = f->access;
    if (!write && has_flag(flags, File_Flag::SHARE_REPLACE)) f->share |= ACCESS_REPLACE;
    f->append = append;

    {
        kts::Scoped_Lock guard(&g_open_files_lock);
        if (!share_allows_unlocked(f->dev, f->ino, f->access, f->share)) {
            delete f;
            (void)sys_close_descriptor(fd);
            return fail(EBUSY);
        }
        // Registered before it is emptied: no open the rules refuse comes in meanwhile.
        g_open_files.push_back(f);
    }
    if (create && !append &&
        sys_blocking(core::Leave_Kind::File_Write, [&] { return ::ftruncate(fd, 0); }) != 0) {
        const int error = errno;
        {
            kts::Scoped_Lock guard(&g_open_files_lock);
            std::erase(g_open_files, f);
        }
        delete f;
        (void)sys_close_descriptor(fd);
        return fail(error);
    }
    *file = reinterpret_cast<File *>(f);
    return true;
}

// The folder of temporary files, found as std::filesystem::temp_directory_path finds it (the
// first of TMPDIR, TMP, TEMP and TEMPDIR that is set, else "/tmp"), but with its look at the
// folder a leave point; empty when that is no folder.
std::string temp_folder() {
    const char *named = nullptr;
    for (const char *variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if ((named = ::secure_getenv(variable)) != nullptr) break;
    std::string folder = named ? named : "/tmp";
    struct stat st {};
    if (folder.empty() || sys_stat_path(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return folder;
}

bool sys_temp(Mount *, File **file, std::string *path) {
    *file = nullptr;
    path->clear();
    const std::string folder = temp_folder();
    if (folder.empty()) return false;
    std::string name = path_join(path_to_forward_slashes(folder), "kio_XXXXXX");
    int fd = sys_blocking(core::Leave_Kind::File_Call, [&] { return ::mkostemp(name.data(), O_CLOEXEC); });
    if (fd < 0) return false;

    if (!register_read_write(fd, ACCESS_READ, file)) {
        (void)unlink_path(name.c_str());
        return false;
    }
    *path = std::move(name);
    return true;
}

bool sys_close(Mount *, File *file, bool *) {
    Sys_File *f = as_sys(file);
    if (!f) return false;
    {
        kts::Scoped_Lock guard(&g_open_files_lock);
        std::erase(g_open_files, f);
    }
    bool ok = sys_close_descriptor(f->fd) == 0;
    delete f;
    return ok;
}

u64 sys_read_at(Mount *, File *file, void *data, u64 size, u64 offset) {
    size = std::min<u64>(size, 0xFFFFFFFFull);
    ssize_t n;
    {
        // A share slow to answer holds the call for as long as it takes; the thread holds no
        // lock of the file system meanwhile.
        const core::Leave_Point blocked(core::Leave_Kind::File_Read);
        do n = ::pread(as_sys(file)->fd, data, size_t(size), off_t(offset));
        while (n < 0 && errno == EINTR);
    }
    if (n < 0) (void)fail();
    return n > 0 ? u64(n) : 0;
}

u64 sys_write_at(Mount *, File *file, const void *data, u64 size, u64 offset) {
    size = std::min<u64>(size, 0xFFFFFFFFull);
    const Sys_File *f = as_sys(file);
    // An appending file takes one write at its end, wherever that is now.
    const ssize_t n = sys_blocking(core::Leave_Kind::File_Write, [&] {
        return f->append ? ::write(f->fd, data, size_t(size)) : ::pwrite(f->fd, data, size_t(size), off_t(offset));
    });
    if (n < 0) (void)fail();
    return n > 0 ? u64(n) : 0;
}

bool sys_stat(Mount *, File *file, u64 *size) {
    *size = 0;
    struct stat st {};
    if (sys_stat_descriptor(as_sys(file)->fd, &st) != 0) return fail();
    *size = u64(st.st_size);
    return true;
}

bool sys_truncate(Mount *, File *file, u64 size) {
    const int fd = as_sys(file)->fd;
    return sys_blocking(core::Leave_Kind::File_Write, [&] { return ::ftruncate(fd, off_t(size)); }) == 0 || fail();
}

bool sys_flush(Mount *, File *file) {
    const int fd = as_sys(file)->fd;
    return sys_blocking(core::Leave_Kind::File_Write, [&] { return ::fsync(fd); }) == 0 || fail();
}

bool sys_ready(Mount *, File *) { return true; }

void sys_reset(Mount *, File *) {}

bool sys_remove(Mount *, std::string_view path) {
    std::string native;
    if (!sys_native_path(path, &native)) return fail(EINVAL);
    struct stat st {};
    if (sys_stat_path(native.c_str(), &st, false) != 0) return fail();
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    {
        // The removal itself runs with the registry free, as a rename does (rename_unopened).
        kts::Scoped_Lock guard(&g_open_files_lock);
        if (is_open_unlocked(st.st_dev, st.st_ino)) return fail(EBUSY);
    }
    return unlink_path(native.c_str()) == 0 || fail();
}

bool sys_rename(Mount *, std::string_view old_path, std::string_view new_path) {
    std::string from;
    std::string to;
    if (!sys_native_path(old_path, &from) || !sys_native_path(new_path, &to)) return fail(EINVAL);
    int error = 0;
    if (!rename_unopened(from, to, &error, [&] { return rename_path(from.c_str(), to.c_str()) == 0 ? 0 : errno; }))
        return fail(error);
    sys_sync_folder_of(to);
    return true;
}

bool sys_list(Mount *, std::string_view path, std::vector<Ent> *entries) {
    std::string native;
    if (!sys_native_path(path, &native)) return false;
    DIR *dir = open_folder_listing(native.c_str());
    if (!dir) return false;
    int dir_fd = ::dirfd(dir);
    while (dirent *e = read_folder_entry(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        Ent ent;
        ent.name.assign(name);
        if (e->d_type == DT_DIR) {
            ent.kind = Ent_Kind::DIRECTORY;
            entries->push_back(std::move(ent));
            continue;
        }
        // A link to a folder lists as a folder; a dangling link as a file with its own times.
        struct stat st {};
        if (sys_stat_at(dir_fd, e->d_name, &st, 0) != 0 && sys_stat_at(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since it was read
        if (S_ISDIR(st.st_mode)) {
            ent.kind = Ent_Kind::DIRECTORY;
        } else {
            ent.mtime = time_ns(st.st_mtim);
            ent.atime = time_ns(st.st_atim);
        }
        entries->push_back(std::move(ent));
    }
    close_folder_listing(dir);
    return true;
}

bool sys_mkdir(Mount *, std::string_view path) {
    std::string native;
    if (!sys_native_path(path, &native)) return false;
    // An existing folder or file of that name counts as success.
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::mkdir(native.c_str(), 0777); }) == 0 ||
           errno == EEXIST;
}

bool sys_rmdir(Mount *, std::string_view path) {
    std::string native;
    if (!sys_native_path(path, &native)) return false;
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::rmdir(native.c_str()); }) == 0;
}

bool sys_query(Mount *, std::string_view path, Ent_Kind *kind) {
    *kind = Ent_Kind::FILE;
    std::string native;
    if (!sys_native_path(path, &native)) return false;
    struct stat st {};
    if (sys_stat_path(native.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) *kind = Ent_Kind::DIRECTORY;
        return true;
    }
    // A dangling link exists as a file.
    return sys_stat_path(native.c_str(), &st, false) == 0;
}

bool sys_abspath(Mount *, std::string_view path, std::string *out) {
    out->clear();
    // Like the native call it stands for: purely lexical, the path need not exist, and an
    // empty path gives an empty answer.
    if (path.empty()) return true;
    if (path[0] == '/') {
        *out = path_clean(path);
    } else {
        std::string cwd = current_directory();
        if (cwd.empty()) return true;
        *out = path_clean(path_join(cwd, path));
    }
    return true;
}

}  // namespace

void (*sys_claim_hook)(std::string_view to) = nullptr;

bool sys_native_path(std::string_view path, std::string *native) {
    native->clear();
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    native->assign(path);
    return true;
}

DIR *open_folder_listing(const char *path) {
    const core::Leave_Point point(core::Leave_Kind::File_Call);
    return ::opendir(path);
}

dirent *read_folder_entry(DIR *dir) {
    const core::Leave_Point point(core::Leave_Kind::File_Call);
    return ::readdir(dir);
}

int sys_stat_path(const char *path, struct stat *st, bool follow_links) {
    return sys_blocking(core::Leave_Kind::File_Call,
                        [&] { return follow_links ? ::stat(path, st) : ::lstat(path, st); });
}

int sys_stat_descriptor(int fd, struct stat *st) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::fstat(fd, st); });
}

int sys_stat_at(int dir, const char *name, struct stat *st, int flags) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::fstatat(dir, name, st, flags); });
}

ssize_t sys_read_link(const char *path, char *buffer, usize size) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::readlink(path, buffer, size); });
}

int sys_change_mode(int fd, mode_t mode) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::fchmod(fd, mode); });
}

int sys_can_access(const char *path, int mode) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::access(path, mode); });
}

void close_folder_listing(DIR *dir) {
    const core::Leave_Point point(core::Leave_Kind::File_Call);
    (void)::closedir(dir);
}

int sys_close_descriptor(int fd) {
    int result = 0;
    int error = 0;
    {
        const core::Leave_Point point(core::Leave_Kind::File_Call);
        result = ::close(fd);
        error = errno;
    }
    errno = error;
    return result;
}

int sys_open_retrying(const char *path, int flags, int mode) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::open(path, flags, mode_t(mode)); });
}

int open_lock_file(std::string_view path, int *error) {
    std::string native;
    if (!sys_native_path(path, &native)) {
        *error = ENOENT;
        return -1;
    }
    const int fd = sys_open_retrying(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    *error = fd < 0 ? errno : 0;
    return fd;
}

int sys_byte_lock(int fd, int command, struct ::flock *lock) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::fcntl(fd, command, lock); });
}

namespace {

// Takes (F_WRLCK) or lets go of (F_UNLCK) one byte of the file, without waiting.
int set_byte_lock(int handle, u64 offset, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = 1;
    return sys_byte_lock(handle, F_OFD_SETLK, &lock);
}

}  // namespace

Byte_Lock_Result lock_file_byte(int handle, u64 offset, int *error) {
    *error = 0;
    if (set_byte_lock(handle, offset, F_WRLCK) == 0) return Byte_Lock_Result::Held;
    *error = errno;
    return *error == EAGAIN || *error == EACCES ? Byte_Lock_Result::Busy : Byte_Lock_Result::Unsupported;
}

void unlock_file_byte(int handle, u64 offset) { (void)set_byte_lock(handle, offset, F_UNLCK); }

void close_lock_file(int handle) {
    if (handle >= 0) (void)sys_close_descriptor(handle);
}

bool native_status(std::string_view path, Native_Status *status, int *error, bool follow_links) {
    int ignored = 0;
    if (!error) error = &ignored;
    *status = Native_Status{};
    std::string native;
    struct stat st {};
    if (!sys_native_path(path, &native)) {
        *error = ENOENT;
        return false;
    }
    if (sys_stat_path(native.c_str(), &st, follow_links) != 0) {
        *error = errno;
        return false;
    }
    *error = 0;
    status->link = S_ISLNK(st.st_mode);
    status->folder = S_ISDIR(st.st_mode);
    status->regular = S_ISREG(st.st_mode);
    status->socket = S_ISSOCK(st.st_mode);
    status->size = u64(st.st_size);
    status->mtime = i64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return true;
}

bool read_native_file(std::string_view path, std::string *bytes, int *error) {
    int ignored = 0;
    if (!error) error = &ignored;
    bytes->clear();
    clear_system_error();
    File *file = nullptr;
    if (!sys_open(nullptr, path, File_Flag::READ, &file)) {
        const int reason = take_system_error();
        *error = reason != 0 ? reason : ENOENT;
        return false;
    }
    // Read until a read gives nothing: a file that grows meanwhile is read to where it ends then.
    constexpr u64 chunk = 64 * 1024;
    u64 offset = 0;
    int reason = 0;
    while (true) {
        bytes->resize(usize(offset + chunk));
        const u64 n = sys_read_at(nullptr, file, bytes->data() + offset, chunk, offset);
        if (n == 0) {
            reason = take_system_error();
            break;
        }
        offset += n;
    }
    bytes->resize(usize(offset));
    (void)sys_close(nullptr, file, nullptr);
    *error = reason;
    if (reason != 0) bytes->clear();
    return reason == 0;
}

bool native_access(std::string_view path, int mode, int *error) {
    int ignored = 0;
    if (!error) error = &ignored;
    std::string native;
    if (!sys_native_path(path, &native)) {
        *error = ENOENT;
        return false;
    }
    const bool allowed = sys_can_access(native.c_str(), mode) == 0;
    *error = allowed ? 0 : errno;
    return allowed;
}

int sys_lock_retrying(int fd, int operation) {
    return sys_blocking(core::Leave_Kind::File_Call, [&] { return ::flock(fd, operation); });
}

void sys_sync_folder_of(std::string_view path) {
    std::string folder(path_split(path).dir);
    if (folder.empty()) folder = ".";
    const int dir = sys_open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir >= 0) {
        (void)sys_blocking(core::Leave_Kind::File_Write, [&] { return ::fsync(dir); });
        (void)sys_close_descriptor(dir);
    }
}

bool sys_names_open_file(int fd, std::string_view path, bool follow_links) {
    struct stat opened {};
    return sys_stat_descriptor(fd, &opened) == 0 && opened.st_nlink > 0 && names_file(std::string(path), opened, follow_links);
}

bool sys_rename_new(std::string_view from, std::string_view to, int *error) {
    *error = 0;
    std::string source, target;
    if (!sys_native_path(from, &source) || !sys_native_path(to, &target)) {
        *error = EINVAL;
        return false;
    }
    if (!rename_unopened(source, target, error, [&] { return move_to_new_name(source, target); })) return false;
    sys_sync_folder_of(target);
    return true;
}

bool sys_duplicate_for_reading(File *file, File **copy) {
    *copy = nullptr;
    const Sys_File *from = as_sys(file);
    // A new descriptor of the same open file: no call that reaches the drive.
    const int fd = ::fcntl(from->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    auto *f = new (std::nothrow) Sys_File{};
    if (!f) {
        (void)sys_close_descriptor(fd);
        return false;
    }
    f->fd = fd;
    f->dev = from->dev;
    f->ino = from->ino;
    f->access = ACCESS_READ;
    // A copy for reading keeps reading the open file it was made of, whatever takes its name
    // (a removal from an archive moves the rewritten archive over its working copy meanwhile).
    f->share = from->share | ACCESS_REPLACE;
    try {
        kts::Scoped_Lock guard(&g_open_files_lock);
        g_open_files.push_back(f);
    } catch (const std::exception &) {
        (void)sys_close_descriptor(fd);
        delete f;
        return false;
    }
    *copy = reinterpret_cast<File *>(f);
    return true;
}

bool sys_adopt_descriptor(int fd, File **file, int *error) {
    *error = 0;
    if (register_read_write(fd, ACCESS_READ | ACCESS_WRITE, file)) return true;
    *error = errno;
    return false;
}

int take_system_error() { return std::exchange(t_system_error, 0); }

void clear_system_error() { t_system_error = 0; }

void keep_system_error(int error) {
    if (t_system_error == 0) t_system_error = error;
}

bool sys_resolve_links(std::string_view path, std::string *target, int *error, bool *found) {
    *error = 0;
    std::string at(path);
    // The system's own limit of links followed in one path.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        const bool there = sys_stat_path(at.c_str(), &st, false) == 0;
        if (found && hops == 0) *found = there;
        if (!there || !S_ISLNK(st.st_mode)) {
            *target = std::move(at);
            return true;
        }
        std::string link(usize(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = sys_read_link(at.c_str(), link.data(), link.size());
            if (n < 0) {
                *error = errno;
                return false;
            }
            if (usize(n) < link.size()) {
                link.resize(usize(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        // Joined without cleaning: ".." in the link is resolved by the system, through the
        // folder as it is on the disk.
        if (link.empty() || link[0] != '/') link = std::string(path_split(at).dir) + link;
        at = std::move(link);
    }
    *error = ELOOP;
    return false;
}

bool sys_is_special_file(std::string_view path) {
    const std::string native(path);
    struct stat st {};
    return sys_stat_path(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool sys_copy_mode(std::string_view path, File *file, int *error) {
    *error = 0;
    const std::string native(path);
    struct stat st {};
    if (sys_stat_path(native.c_str(), &st) != 0) return true;
    if (sys_change_mode(as_sys(file)->fd, st.st_mode & 07777) == 0) return true;
    *error = errno;
    return false;
}

std::string error_text(int error) {
    if (error == 0) return "no reason given";
    if (error == ERROR_NOT_REGULAR_FILE) return "Not a regular file";
    if (error == ERROR_EXISTS_IN_UNLOCKED_FOLDER)
        return "File exists (another export may be writing into this folder: its file system keeps no folder locks)";
    if (std::string net = net_error_text(error); !net.empty()) return net;
    char buffer[256] = {};
    // The GNU form: the text is returned, in the buffer or a static string.
    return ::strerror_r(error, buffer, sizeof buffer);
}

int missing_folder_error(std::string_view path, int error) {
    if (error != ENOENT) return error;
    std::string missing(path);
    while (missing.size() > 1 && missing.back() == '/') missing.pop_back();
    // Up to the deepest folder that exists: the one below it is the first the system must make.
    while (true) {
        const usize slash = missing.rfind('/');
        if (slash == std::string::npos || slash == 0) return error;
        struct stat st {};
        if (sys_stat_path(missing.substr(0, slash).c_str(), &st) == 0) break;
        missing.resize(slash);
    }
    if (sys_blocking(core::Leave_Kind::File_Call, [&] { return ::mkdir(missing.c_str(), 0700); }) == 0) {
        (void)sys_blocking(core::Leave_Kind::File_Call, [&] { return ::rmdir(missing.c_str()); });
        return error;
    }
    return errno == EEXIST ? error : errno;
}

const Mount_Operations mount_sys_operations = {
    .name = "sys",
    .init = sys_init,
    .fini = sys_fini,
    .open = sys_open,
    .temp = sys_temp,
    .close = sys_close,
    .read_at = sys_read_at,
    .write_at = sys_write_at,
    .stat = sys_stat,
    .truncate = sys_truncate,
    .flush = sys_flush,
    .ready = sys_ready,
    .reset = sys_reset,
    .remove = sys_remove,
    .rename = sys_rename,
    .list = sys_list,
    .mkdir = sys_mkdir,
    .rmdir = sys_rmdir,
    .query = sys_query,
    .abspath = sys_abspath,
    // The registry of open files has its own lock, held across no system call that may block.
    .own_locks = true,
};

}  // namespace kio
