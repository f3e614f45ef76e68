// Every system call of the native mount that can block, made by the thread a stop's deadline
// watches, is made inside a leave point and with no lock of a service held: the test program
// stands in for the C library's calls of the file system (the program's own definitions come
// first), notes for each call the watched thread makes whether that thread was inside a leave
// point, and hands the call on. Run alone, and again under the library that answers as exFAT
// does (no links, no rename that refuses to replace), where a new file's commit claims its name.
#include "kio_test.h"

#include "core/leave_point.h"
#include "support/stand_in_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kio_test {

namespace {

// The kind of the leave point the watched thread is in (None: in none), as the deadline's mark
// procedure keeps it.
core::Leave_Kind inside = core::Leave_Kind::None;
core::Leave_Kind mark(core::Leave_Kind kind) { return std::exchange(inside, kind); }

std::atomic<bool> watching{false};
std::atomic<core::u32> watched{0};

struct Call {
    std::string name;
    core::Leave_Kind kind;
};
std::mutex calls_lock;
std::vector<Call> calls;

}  // namespace

// Notes a call of the watched thread while the test watches.
void note_call(const char *name) {
    if (!watching.load() || core::current_thread_id() != watched.load()) return;
    std::lock_guard guard(calls_lock);
    calls.push_back({name, inside});
}

}  // namespace kio_test

using fumo_test::next_call;

extern "C" {

ssize_t write(int fd, const void *data, size_t size) {
    // The standard streams are the test framework's.
    if (fd > 2) kio_test::note_call("write");
    static auto real = next_call<ssize_t (*)(int, const void *, size_t)>("write");
    return real(fd, data, size);
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset) {
    kio_test::note_call("pwrite");
    static auto real = next_call<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t size, off_t offset) __attribute__((alias("pwrite")));

int fsync(int fd) {
    kio_test::note_call("fsync");
    static auto real = next_call<int (*)(int)>("fsync");
    return real(fd);
}

int fdatasync(int fd) {
    kio_test::note_call("fdatasync");
    static auto real = next_call<int (*)(int)>("fdatasync");
    return real(fd);
}

int ftruncate(int fd, off_t size) {
    kio_test::note_call("ftruncate");
    static auto real = next_call<int (*)(int, off_t)>("ftruncate");
    return real(fd, size);
}

int ftruncate64(int fd, off_t size) __attribute__((alias("ftruncate")));

int rename(const char *from, const char *to) {
    kio_test::note_call("rename");
    static auto real = next_call<int (*)(const char *, const char *)>("rename");
    return real(from, to);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned int flags) {
    kio_test::note_call("renameat2");
    static auto real = next_call<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return real(from_dir, from, to_dir, to, flags);
}

int link(const char *from, const char *to) {
    kio_test::note_call("link");
    static auto real = next_call<int (*)(const char *, const char *)>("link");
    return real(from, to);
}

int unlink(const char *path) {
    kio_test::note_call("unlink");
    static auto real = next_call<int (*)(const char *)>("unlink");
    return real(path);
}

int unlinkat(int dir, const char *path, int flags) {
    kio_test::note_call("unlinkat");
    static auto real = next_call<int (*)(int, const char *, int)>("unlinkat");
    return real(dir, path, flags);
}

int mkdir(const char *path, mode_t mode) {
    kio_test::note_call("mkdir");
    static auto real = next_call<int (*)(const char *, mode_t)>("mkdir");
    return real(path, mode);
}

int rmdir(const char *path) {
    kio_test::note_call("rmdir");
    static auto real = next_call<int (*)(const char *)>("rmdir");
    return real(path);
}

int flock(int fd, int operation) {
    kio_test::note_call("flock");
    static auto real = next_call<int (*)(int, int)>("flock");
    return real(fd, operation);
}

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = fumo_test::open_mode(flags, args);
    va_end(args);
    kio_test::note_call("open");
    static auto real = next_call<int (*)(const char *, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char *path, int flags, ...) __attribute__((alias("open")));

int openat(int dir, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = fumo_test::open_mode(flags, args);
    va_end(args);
    kio_test::note_call("openat");
    static auto real = next_call<int (*)(int, const char *, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...) __attribute__((alias("openat")));

int close(int fd) {
    kio_test::note_call("close");
    static auto real = next_call<int (*)(int)>("close");
    return real(fd);
}

DIR *opendir(const char *path) {
    kio_test::note_call("opendir");
    static auto real = next_call<DIR *(*)(const char *)>("opendir");
    return real(path);
}

}  // extern "C"

namespace kio_test {

namespace {

class Leave_Point_Test : public Kio_Test {
protected:
    void SetUp() override {
        Kio_Test::SetUp();
        watched.store(core::current_thread_id());
        core::set_leave_point_mark(mark, core::current_thread_id());
    }
    void TearDown() override {
        watching.store(false);
        core::set_leave_point_mark(nullptr, 0);
        Kio_Test::TearDown();
    }

    // The calls the watched thread made in `work`, each with the leave point it was in.
    template <typename Work>
    std::vector<Call> calls_of(Work work) {
        {
            std::lock_guard guard(calls_lock);
            calls.clear();
        }
        watching.store(true);
        work();
        watching.store(false);
        std::lock_guard guard(calls_lock);
        return calls;
    }
};

bool made(const std::vector<Call> &seen, std::string_view name) {
    return std::any_of(seen.begin(), seen.end(), [&](const Call &c) { return c.name == name; });
}

// Each of the file system's ways to write, move, remove, make and lock, and the calls among
// those each must make (a new file's commit renames with renameat2, link or rename, as the file
// system allows).
TEST_F(Leave_Point_Test, EveryBlockingCallOfTheWatchedThreadIsALeavePoint) {
    ASSERT_TRUE(kio::write_entire_file(&ctx, path("old.txt"), "old"));
    ASSERT_TRUE(kio::write_entire_file(&ctx, path("gone.txt"), "gone"));
    ASSERT_TRUE(kio::write_entire_file(&ctx, path("moved.txt"), "moved"));
    ASSERT_TRUE(kio::mkdir_all(&ctx, path("locked")));
    ASSERT_TRUE(kio::mkdir_all(&ctx, path("claimed")));
    struct Case {
        const char *what;
        std::vector<const char *> must_make;
        std::function<bool()> work;
    };
    const Case cases[] = {
        {"a replacing write over a file", {"open", "pwrite", "fsync", "rename", "close"},
         [&] { return kio::write_entire_file_replacing(&ctx, path("old.txt"), "new"); }},
        {"a replacing write of a file claimed new", {"open", "pwrite", "fsync", "close"},
         [&] {
             // A name the claimed folder did not hold is created new by its commit.
             if (!kio::claim_folder(&ctx, path("claimed"), {})) return false;
             const bool ok = kio::write_entire_file_replacing(&ctx, path("claimed/new.txt"), "new");
             kio::release_folder_claim(&ctx, path("claimed"));
             return ok;
         }},
        {"a write in place", {"open", "ftruncate", "pwrite", "close"},
         [&] { return kio::write_entire_file(&ctx, path("plain.txt"), "plain"); }},
        {"a rename", {"rename"}, [&] { return kio::rename(&ctx, path("moved.txt"), path("moved_again.txt")); }},
        {"a removal", {"unlink"}, [&] { return kio::remove(&ctx, path("gone.txt")); }},
        {"folders made", {"mkdir"}, [&] { return kio::mkdir_all(&ctx, path("made/deeper")); }},
        {"a folder's lock", {"open", "flock", "close"},
         [&] {
             kio::Folder_Lock lock;
             const kio::Folder_Lock_Result result = kio::lock_folder(&ctx, path("locked"), &lock);
             kio::unlock_folder(&lock);
             return result == kio::Folder_Lock_Result::Locked || result == kio::Folder_Lock_Result::Unsupported;
         }},
        {"an empty folder removed", {"rmdir"}, [&] { return kio::remove_folder(&ctx, path("made/deeper")); }},
    };
    for (const Case &c : cases) {
        bool ok = false;
        const std::vector<Call> seen = calls_of([&] { ok = c.work(); });
        ASSERT_TRUE(ok) << c.what;
        for (const char *name : c.must_make) EXPECT_TRUE(made(seen, name)) << c.what << " made no " << name;
        EXPECT_TRUE(made(seen, "renameat2") || made(seen, "link") || made(seen, "rename") ||
                    std::string_view(c.what) != "a replacing write of a file claimed new")
            << c.what << " moved nothing";
        for (const Call &call : seen) {
            const bool sync_or_write = call.name == "pwrite" || call.name == "write" || call.name == "fsync" ||
                                       call.name == "fdatasync" || call.name == "ftruncate";
            EXPECT_EQ(call.kind, sync_or_write ? core::Leave_Kind::File_Write : core::Leave_Kind::File_Call)
                << c.what << ": " << call.name << " outside a leave point of its kind";
        }
    }
}

}  // namespace

}  // namespace kio_test
