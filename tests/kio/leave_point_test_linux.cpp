// Every system call of the native mount that can block, made by the thread a stop's deadline
// watches, is made inside a leave point and with no lock of a service held: the test program
// stands in for the C library's calls of the file system (support/watched_calls_linux.cpp),
// notes for each call the watched thread makes whether that thread was inside a leave point,
// and hands the call on. Run alone, and again under the library that answers as exFAT does (no
// links, no rename that refuses to replace), where a new file's commit claims its name.
#include "kio_test.h"

#include "support/watched_calls.h"

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace kio_test {

namespace {

class Leave_Point_Test : public Kio_Test {
protected:
    void SetUp() override {
        Kio_Test::SetUp();
        fumo_test::watch_calls_init();
    }
    void TearDown() override {
        fumo_test::watch_calls_fini();
        Kio_Test::TearDown();
    }
};

using fumo_test::made;

// Each of the file system's ways to write, move, remove, make, lock, read and ask about a name,
// and the calls among those each must make (a new file's commit renames with renameat2, link or rename, as the file
// system allows).
TEST_F(Leave_Point_Test, EveryBlockingCallOfTheWatchedThreadIsALeavePoint) {
    ASSERT_TRUE(kio::write_entire_file(&ctx, path("old.txt"), "old"));
    ASSERT_TRUE(kio::write_entire_file(&ctx, path("gone.txt"), "gone"));
    ASSERT_TRUE(kio::write_entire_file(&ctx, path("moved.txt"), "moved"));
    ASSERT_TRUE(kio::mkdir_all(&ctx, path("locked")));
    ASSERT_TRUE(kio::mkdir_all(&ctx, path("claimed")));
    ASSERT_TRUE(kio::mkdir_all(&ctx, path("listed/inner")));
    ASSERT_TRUE(kio::write_entire_file(&ctx, path("listed/file.txt"), "listed"));
    ASSERT_TRUE(kio::write_entire_file(&ctx, path("link_target.txt"), "target"));
    ASSERT_EQ(::symlink(path("link_target.txt").c_str(), path("through_link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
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
        // What asks the file system about a name or an open file, and what reads one.
        {"a file read whole", {"open", "fstat", "pread", "close"},
         [&] {
             std::vector<core::u8> bytes;
             return kio::read_entire_file(&ctx, path("old.txt"), &bytes) && !bytes.empty();
         }},
        {"a file's kind asked", {"stat"},
         [&] {
             kio::Ent_Kind kind{};
             return kio::query(&ctx, path("listed"), &kind) && kind == kio::Ent_Kind::DIRECTORY;
         }},
        {"a dangling link's kind asked", {"stat", "lstat"},
         [&] {
             kio::Ent_Kind kind{};
             return kio::query(&ctx, path("dangling"), &kind) && kind == kio::Ent_Kind::FILE;
         }},
        {"a folder listed", {"opendir", "readdir", "fstatat", "closedir"},
         [&] {
             std::vector<kio::Ent> entries;
             const bool ok = kio::list(&ctx, path("listed"), &entries) && entries.size() == 2;
             kio::ents_free(&entries);
             return ok;
         }},
        {"a replacing write through a link", {"lstat", "readlink", "stat", "fchmod"},
         [&] { return kio::write_entire_file_replacing(&ctx, path("through_link.txt"), "linked"); }},
        {"a byte of a lock file held and let go", {"open", "fcntl", "close"},
         [&] {
             int error = 0;
             const int handle = kio::open_lock_file(path("slots.lock"), &error);
             if (handle < 0) return false;
             const kio::Byte_Lock_Result held = kio::lock_file_byte(handle, 3, &error);
             kio::unlock_file_byte(handle, 3);
             kio::close_lock_file(handle);
             return held == kio::Byte_Lock_Result::Held;
         }},
        {"a native name's size and time asked", {"stat"},
         [&] {
             kio::Native_Status status;
             return kio::native_status(path("old.txt"), &status) && status.regular && status.size == 3;
         }},
        {"a native name's access asked", {"access"}, [&] { return kio::native_access(path("listed"), W_OK); }},
        {"a relative path made whole", {"getcwd"},
         [&] {
             std::string whole;
             return kio::abspath_on(ctx.sys_mount, "relative.txt", &whole) && whole.starts_with("/");
         }},
    };
    for (const Case &c : cases) {
        bool ok = false;
        const std::vector<fumo_test::Watched_Call> seen = fumo_test::calls_of([&] { ok = c.work(); });
        ASSERT_TRUE(ok) << c.what;
        fumo_test::expect_leave_points(c.what, seen, c.must_make);
        EXPECT_TRUE(made(seen, "renameat2") || made(seen, "link") || made(seen, "rename") ||
                    std::string_view(c.what) != "a replacing write of a file claimed new")
            << c.what << " moved nothing";
    }
}

}  // namespace

}  // namespace kio_test
