// The calls of the C library that reach the file system, stood in for by the test program that
// links this file (its own definitions come first): while a test watches, each call the watched
// thread makes is noted with the leave point that thread was in, and handed on.
#include "support/watched_calls.h"

#include "support/stand_in_calls.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

namespace fumo_test {

namespace {

// The kind of the leave point the watched thread is in (None: in none), as the deadline's mark
// procedure keeps it.
// Written by the watched thread under `inside_lock`, and read there by others (wait_inside).
core::Leave_Kind inside = core::Leave_Kind::None;
std::mutex inside_lock;
std::condition_variable inside_changed;
// Installed by watch_calls_init. It hands back the kind it replaces: entering File_Read from None
// returns None, and a following mark(None) returns File_Read.
core::Leave_Kind mark(core::Leave_Kind kind) {
    std::lock_guard guard(inside_lock);
    const core::Leave_Kind was = std::exchange(inside, kind);
    inside_changed.notify_all();
    return was;
}

std::atomic<bool> watching{false};
std::atomic<core::u32> watched{0};

std::mutex calls_lock;
// Under `calls_lock`; grows until the next calls_of clears it.
std::vector<Watched_Call> calls;

// How deep the thread is in the calls it stands in for: what a call does inside itself (the
// preloaded library's look at the file it holds) is the outer call's, inside its leave point.
thread_local int depth = 0;

}  // namespace

// Notes a call of the watched thread while the test watches (nothing for a null name), for as
// long as it lasts.
struct Noted_Call {
    explicit Noted_Call(const char *name) {
        // The increment comes first so that it happens whichever test returns early, matching the
        // destructor's decrement. A pread at depth 0 is noted and leaves depth 1; the readlink
        // made while looking up its file finds 1 and is not noted.
        if (depth++ > 0 || !name || !watching.load() || core::current_thread_id() != watched.load()) return;
        std::lock_guard guard(calls_lock);
        std::lock_guard inside_guard(inside_lock);
        // The kind is copied on entry, before the real call runs, so a later change of `inside`
        // does not alter the note.
        calls.push_back({name, inside});
    }
    // Runs once the real call has returned, so all that call did counted as nested. It touches
    // only the counter, which leaves the real call's errno for the caller.
    ~Noted_Call() { --depth; }
    // A copy would lower `depth` twice for one increment.
    Noted_Call(const Noted_Call &) = delete;
    Noted_Call &operator=(const Noted_Call &) = delete;
};

Read_Hold read_hold;

// Returns at once if the thread is already there. It looks at the present kind, not at past ones:
// a leave point entered and left before the waiter gets the lock goes unseen.
bool wait_inside(core::Leave_Kind kind, int seconds) {
    std::unique_lock guard(inside_lock);
    return inside_changed.wait_for(guard, std::chrono::seconds(seconds), [&] { return inside == kind; });
}

// Holds the call `call` on the file `name` of the thread the hold is armed for.
void hold_if_armed(std::string_view call, std::string_view name) {
    if (depth > 1 || !watching.load()) return;
    // A read must name the file itself, the others only contain it: "/t/archive.zip.new" matches
    // for an fsync but not for a pread.
    const bool archive = call == "pread" ? name.ends_with("/archive.zip") || name.ends_with("/net-cache.zip")
                                         : name.find("/archive.zip") != std::string_view::npos;
    const core::u32 self = core::current_thread_id();
    std::unique_lock guard(read_hold.lock);
    if (!read_hold.armed || read_hold.call != call || self != (read_hold.thread ? read_hold.thread : watched.load()))
        return;
    // A set `name` replaces the archive test altogether and may match any part of the path.
    if (read_hold.name.empty() ? !archive : name.find(read_hold.name) == std::string_view::npos) return;
    // One arming holds one call; the next matching call passes until the test arms again.
    read_hold.armed = false;
    read_hold.holding = true;
    // `inside` describes the watched thread alone, so when another thread is held `held_in` keeps
    // the value it had.
    if (self == watched.load()) {
        std::lock_guard inside_guard(inside_lock);
        read_hold.held_in = inside;
    }
    read_hold.changed.notify_all();
    // The wait gives up read_hold.lock, which lets the test set `released`. That flag is not reset
    // here: left true from an earlier hold, it lets the next one through at once, so clear it
    // before arming again.
    read_hold.changed.wait_for(guard, std::chrono::seconds(30), [] { return read_hold.released; });
    read_hold.holding = false;
}

// The same for a call on the descriptor `fd`.
void hold_if_armed(std::string_view call, int fd) {
    if (depth > 1 || !watching.load()) return;
    char target[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminator; the zeroed buffer and the byte kept back supply it. A
    // descriptor whose link cannot be read is not held.
    if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) return;
    hold_if_armed(call, std::string_view(target));
}

void set_watching(bool on) { watching.store(on); }

// Nothing is noted yet: that starts with set_watching(true) or calls_of.
void watch_calls_init() {
    watched.store(core::current_thread_id());
    core::set_leave_point_mark(mark, core::current_thread_id());
}

void watch_calls_fini() {
    watching.store(false);
    core::set_leave_point_mark(nullptr, 0);
}

// Runs `work` on the calling thread, so that thread should be the one that called
// watch_calls_init. Watching is off afterwards, even if set_watching had turned it on before.
std::vector<Watched_Call> calls_of(const std::function<void()> &work) {
    {
        // Released before `work` runs, since Noted_Call takes the same lock on this thread.
        std::lock_guard guard(calls_lock);
        calls.clear();
    }
    watching.store(true);
    work();
    watching.store(false);
    std::lock_guard guard(calls_lock);
    return calls;
}

// Whole names are compared, so "pwrite" does not count as "write". Calls through an alias bear the
// target's name: look for "pwrite", not "pwrite64".
bool made(const std::vector<Watched_Call> &seen, std::string_view name) {
    return std::any_of(seen.begin(), seen.end(), [&](const Watched_Call &c) { return c.name == name; });
}

// For example, "pwrite" gives File_Write, while "rename", "close" and "readdir" give File_Call.
core::Leave_Kind leave_kind_of(std::string_view call) {
    if (call == "pread") return core::Leave_Kind::File_Read;
    const bool sync_or_write =
        call == "pwrite" || call == "write" || call == "fsync" || call == "fdatasync" || call == "ftruncate";
    return sync_or_write ? core::Leave_Kind::File_Write : core::Leave_Kind::File_Call;
}

void expect_leave_points(std::string_view what, const std::vector<Watched_Call> &seen,
                         const std::vector<const char *> &must_make) {
    // With nothing noted the second loop passes without a check, so `must_make` is what catches
    // work that made no calls.
    for (const char *name : must_make) EXPECT_TRUE(made(seen, name)) << what << " made no " << name;
    for (const Watched_Call &call : seen)
        EXPECT_EQ(call.kind, leave_kind_of(call.name)) << what << ": " << call.name << " outside a leave point of its kind";
}

}  // namespace fumo_test

using fumo_test::next_call;

extern "C" {

ssize_t write(int fd, const void *data, size_t size) {
    // The standard streams are the test framework's.
    const fumo_test::Noted_Call noted(fd > 2 ? "write" : nullptr);
    // Looked up once, on the first call, and after the Noted_Call, so file calls made by the
    // lookup itself count as nested.
    static auto real = next_call<ssize_t (*)(int, const void *, size_t)>("write");
    return real(fd, data, size);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset) {
    const fumo_test::Noted_Call noted("pwrite");
    // By now the call is noted but has not reached the file: a test sees it in `holding` with
    // nothing written yet.
    fumo_test::hold_if_armed("pwrite", fd);
    static auto real = next_call<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return real(fd, data, size, offset);
}

// A second symbol for the same body, so a call through it is noted as "pwrite" and a hold on
// "pwrite" takes it too. The alias needs its target defined in this file under an unmangled name.
ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset) __attribute__((alias("pwrite")));

int fsync(int fd) {
    const fumo_test::Noted_Call noted("fsync");
    fumo_test::hold_if_armed("fsync", fd);
    static auto real = next_call<int (*)(int)>("fsync");
    return real(fd);
}

int fdatasync(int fd) {
    // Noted but never held: a hold armed for "fsync" compares the call's name and does not take
    // this one.
    const fumo_test::Noted_Call noted("fdatasync");
    static auto real = next_call<int (*)(int)>("fdatasync");
    return real(fd);
}

int ftruncate(int fd, off_t size) {
    const fumo_test::Noted_Call noted("ftruncate");
    static auto real = next_call<int (*)(int, off_t)>("ftruncate");
    return real(fd, size);
}

int ftruncate64(int fd, off_t size) __attribute__((alias("ftruncate")));

int rename(const char *from, const char *to) {
    const fumo_test::Noted_Call noted("rename");
    // The path is tested as the caller gave it, not resolved: a bare "archive.zip" lacks the slash
    // and is not held.
    fumo_test::hold_if_armed("rename", std::string_view(to));
    static auto real = next_call<int (*)(const char *, const char *)>("rename");
    return real(from, to);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned int flags) {
    const fumo_test::Noted_Call noted("renameat2");
    // Noted under its own name but held as "rename", so one arming covers both ways of renaming.
    fumo_test::hold_if_armed("rename", std::string_view(to));
    static auto real = next_call<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return real(from_dir, from, to_dir, to, flags);
}

int link(const char *from, const char *to) {
    const fumo_test::Noted_Call noted("link");
    static auto real = next_call<int (*)(const char *, const char *)>("link");
    return real(from, to);
}

int unlink(const char *path) {
    const fumo_test::Noted_Call noted("unlink");
    static auto real = next_call<int (*)(const char *)>("unlink");
    return real(path);
}

int unlinkat(int dir, const char *path, int flags) {
    const fumo_test::Noted_Call noted("unlinkat");
    static auto real = next_call<int (*)(int, const char *, int)>("unlinkat");
    return real(dir, path, flags);
}

int mkdir(const char *path, mode_t mode) {
    const fumo_test::Noted_Call noted("mkdir");
    static auto real = next_call<int (*)(const char *, mode_t)>("mkdir");
    return real(path, mode);
}

int rmdir(const char *path) {
    const fumo_test::Noted_Call noted("rmdir");
    static auto real = next_call<int (*)(const char *)>("rmdir");
    return real(path);
}

int flock(int fd, int operation) {
    const fumo_test::Noted_Call noted("flock");
    static auto real = next_call<int (*)(int, int)>("flock");
    return real(fd, operation);
}

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    // The real open gets a mode each time; it ignores it unless the flags can create a file.
    const mode_t mode = fumo_test::open_mode(flags, args);
    va_end(args);
    const fumo_test::Noted_Call noted("open");
    static auto real = next_call<int (*)(const char *, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char *path, int flags, ...) __attribute__((alias("open")));

int openat(int dir, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = fumo_test::open_mode(flags, args);
    va_end(args);
    const fumo_test::Noted_Call noted("openat");
    static auto real = next_call<int (*)(int, const char *, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) __attribute__((alias("openat")));

// The C library's own opens (a stream of <cstdio> or <fstream>) call no open that a program can
// stand in for: these are where they are seen.
FILE *fopen(const char *path, const char *mode) {
    const fumo_test::Noted_Call noted("fopen");
    static auto real = next_call<FILE *(*)(const char *, const char *)>("fopen");
    return real(path, mode);
}

// A body of its own rather than an alias, so it is noted as "fopen64" and a test looking for
// "fopen" will not find it.
FILE *fopen64(const char *path, const char *mode) {
    const fumo_test::Noted_Call noted("fopen64");
    static auto real = next_call<FILE *(*)(const char *, const char *)>("fopen64");
    return real(path, mode);
}

int close(int fd) {
    const fumo_test::Noted_Call noted("close");
    static auto real = next_call<int (*)(int)>("close");
    return real(fd);
}

// Only the lock commands: the others answer from the process's own table.
int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void *argument = va_arg(args, void *);
    va_end(args);
    const bool lock = command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK ||
                      command == F_SETLK || command == F_SETLKW || command == F_GETLK;
    // Other commands still go through to the real call, only without a note.
    const fumo_test::Noted_Call noted(lock ? "fcntl" : nullptr);
    static auto real = next_call<int (*)(int, int, ...)>("fcntl");
    return real(fd, command, argument);
}

int fcntl64(int fd, int command, ...) __attribute__((alias("fcntl")));

DIR *opendir(const char *path) {
    const fumo_test::Noted_Call noted("opendir");
    static auto real = next_call<DIR *(*)(const char *)>("opendir");
    return real(path);
}

ssize_t pread(int fd, void *data, size_t size, off_t offset) {
    const fumo_test::Noted_Call noted("pread");
    // The hold precedes the real read, so the bytes returned are those in the file after the
    // release.
    fumo_test::hold_if_armed("pread", fd);
    static auto real = next_call<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    return real(fd, data, size, offset);
}

ssize_t pread64(int fd, void *data, size_t size, off_t offset) __attribute__((alias("pread")));

// The function hides the type of the same name, hence `struct stat` written out in the parameters.
int stat(const char *path, struct stat *st) {
    const fumo_test::Noted_Call noted("stat");
    static auto real = next_call<int (*)(const char *, struct stat *)>("stat");
    return real(path, st);
}


int lstat(const char *path, struct stat *st) {
    const fumo_test::Noted_Call noted("lstat");
    static auto real = next_call<int (*)(const char *, struct stat *)>("lstat");
    return real(path, st);
}


int fstat(int fd, struct stat *st) {
    const fumo_test::Noted_Call noted("fstat");
    static auto real = next_call<int (*)(int, struct stat *)>("fstat");
    return real(fd, st);
}


int fstatat(int dir, const char *path, struct stat *st, int flags) {
    const fumo_test::Noted_Call noted("fstatat");
    static auto real = next_call<int (*)(int, const char *, struct stat *, int)>("fstatat");
    return real(dir, path, st, flags);
}


ssize_t readlink(const char *path, char *buffer, size_t size) {
    const fumo_test::Noted_Call noted("readlink");
    static auto real = next_call<ssize_t (*)(const char *, char *, size_t)>("readlink");
    return real(path, buffer, size);
}

int access(const char *path, int mode) {
    const fumo_test::Noted_Call noted("access");
    static auto real = next_call<int (*)(const char *, int)>("access");
    return real(path, mode);
}

int fchmod(int fd, mode_t mode) {
    const fumo_test::Noted_Call noted("fchmod");
    static auto real = next_call<int (*)(int, mode_t)>("fchmod");
    return real(fd, mode);
}

char *getcwd(char *buffer, size_t size) {
    const fumo_test::Noted_Call noted("getcwd");
    static auto real = next_call<char *(*)(char *, size_t)>("getcwd");
    return real(buffer, size);
}

// Each step of a listing is a note: three entries read to the end give four, the last for the null
// that ends it.
dirent *readdir(DIR *dir) {
    const fumo_test::Noted_Call noted("readdir");
    static auto real = next_call<dirent *(*)(DIR *)>("readdir");
    return real(dir);
}

dirent64 *readdir64(DIR *dir) {
    const fumo_test::Noted_Call noted("readdir64");
    static auto real = next_call<dirent64 *(*)(DIR *)>("readdir64");
    return real(dir);
}

int closedir(DIR *dir) {
    const fumo_test::Noted_Call noted("closedir");
    static auto real = next_call<int (*)(DIR *)>("closedir");
    return real(dir);
}

}  // extern "C"
