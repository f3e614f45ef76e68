// Every system call of the native mount that can block, made by the thread a stop's deadline
// watches, is made inside a leave point and with no lock of a service held: the test program
// stands in for the C library's calls of the file system (support/watched_calls_linux.cpp),
// notes for each call the watched thread makes whether that thread was inside a leave point,
// and hands the call on. Run alone, and again under the library that answers as exFAT does (no
// links, no rename that refuses to replace), where a new file's commit claims its name.
#include "kio_test.h"

#include "kio/net_internal.h"
#include "kio/zip_internal.h"
#include "support/watched_calls.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kio_test {

namespace {

// The first entry of the test archive: larger than a stream's block cache, so that its bytes are
// read from the drive after the archive's index is read from its end.
const std::string ENTRY_A = [] {
    std::string bytes;
    for (int i = 0; bytes.size() < (2u << 20); ++i) bytes += "entry a, line " + std::to_string(i) + "\n";
    return bytes;
}();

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

    // "archive": a read-only mount of an archive of two stored entries, a.txt (ENTRY_A) and
    // b.txt, made by a writable mount of its own first; null when either could not be had.
    kio::Mount *mount_archive() {
        kio::Mount *writing = nullptr;
        if (!kio::mount_zip_file(&ctx, path("archive.zip"), "writing", kio::File_Flag::READ | kio::File_Flag::WRITE |
                                                                           kio::File_Flag::CREATE, &writing))
            return nullptr;
        const bool written = kio::write_entire_file(&ctx, "writing://a.txt", ENTRY_A) &&
                             kio::write_entire_file(&ctx, "writing://b.txt", "entry b");
        kio::unmount(&ctx, writing);
        kio::Mount *reading = nullptr;
        if (!written ||
            !kio::mount_zip_file(&ctx, path("archive.zip"), "archive", kio::File_Flag::READ, &reading))
            return nullptr;
        return reading;
    }
};

// A mount type with no slots.
const kio::Mount_Operations bare_type = {.name = "bare"};

using fumo_test::made;
using fumo_test::read_hold;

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
    kio::Mount *archive = mount_archive();
    ASSERT_NE(archive, nullptr);
    // A new archive, edited below: one that is not read in place has every removal rewrite it.
    kio::Mount *edited = nullptr;
    ASSERT_TRUE(kio::mount_zip_file(&ctx, path("edited.zip"), "edited",
                                    kio::File_Flag::READ | kio::File_Flag::WRITE | kio::File_Flag::CREATE, &edited));
    struct Case {
        const char *what;
        std::vector<const char *> must_make;
        std::function<bool()> work;
        // The work moves a file into place: by renameat2, link or rename, as the file system allows.
        bool moves = false;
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
        {"an entry of an archive read", {"pread", "stat", "close"},
         [&] {
             std::vector<core::u8> bytes;
             return kio::read_entire_file(&ctx, "archive://a.txt", &bytes) &&
                    std::string(bytes.begin(), bytes.end()) == ENTRY_A;
         }},
        // Each edit of an archive, and the end that writes its changes into it.
        {"an entry of an archive written and closed", {"pwrite"},
         [&] { return kio::write_entire_file(&ctx, "edited://c.txt", "entry c"); }},
        {"a folder made in an archive", {"pwrite"}, [&] { return kio::mkdir_all(&ctx, "edited://folder"); }},
        {"an entry of an archive renamed", {"pwrite", "fsync", "rename"},
         [&] { return kio::rename(&ctx, "edited://c.txt", "edited://d.txt"); }},
        {"an entry of an archive removed", {"pwrite", "fsync", "rename"},
         [&] { return kio::remove(&ctx, "edited://d.txt"); }},
        {"a folder of an archive removed", {"pwrite", "fsync", "rename"},
         [&] { return kio::remove_folder(&ctx, "edited://folder"); }},
        {"an archive's changes written as it is unmounted", {"open", "pwrite", "fsync", "close"},
         [&] {
             kio::unmount(&ctx, std::exchange(edited, nullptr));
             kio::Ent_Kind kind{};
             return kio::query(&ctx, path("edited.zip"), &kind);
         },
         true},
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
        {"a native link asked of itself", {"lstat"},
         [&] {
             kio::Native_Status status;
             return kio::native_status(path("old.txt"), &status, nullptr, false) && status.regular && !status.link;
         }},
        {"a native file read without a context", {"open", "pread", "close"},
         [&] {
             std::string text;
             return kio::read_native_file(path("old.txt"), &text) && text.size() == 3;
         }},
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
                    (std::string_view(c.what) != "a replacing write of a file claimed new" && !c.moves))
            << c.what << " moved nothing";
    }
    kio::unmount(&ctx, archive);
}

// An entry read from an archive whose drive holds the read: the read is a leave point with no
// lock of a service held, and meanwhile another thread asks about, lists and reads the same
// archive, resolves paths and mounts, and the end's look at the mounts finds none held.
TEST_F(Leave_Point_Test, AnArchiveEntryReadHeldByItsDriveHoldsNoOtherUserOfTheArchive) {
    kio::Mount *archive = mount_archive();
    ASSERT_NE(archive, nullptr);
    {
        std::lock_guard guard(read_hold.lock);
        read_hold.armed = true;
        read_hold.released = false;
        read_hold.holding = false;
        read_hold.held_in = core::Leave_Kind::None;
    }
    std::string read_a;
    std::thread reader([&] {
        fumo_test::watch_calls_init();
        fumo_test::set_watching(true);
        std::vector<core::u8> bytes;
        if (kio::read_entire_file(&ctx, "archive://a.txt", &bytes)) read_a.assign(bytes.begin(), bytes.end());
        fumo_test::set_watching(false);
    });
    {
        std::unique_lock guard(read_hold.lock);
        ASSERT_TRUE(read_hold.changed.wait_for(guard, std::chrono::seconds(30), [] { return read_hold.holding; }));
    }
    {
        std::lock_guard guard(log_lock);
        logs.clear();
    }
    std::mutex done_lock;
    std::condition_variable done_changed;
    bool done = false;
    bool asked = false, listed = false, resolved = false, mounted = false, kept = false;
    std::string read_b;
    std::thread other([&] {
        kio::Ent_Kind kind{};
        asked = kio::query(&ctx, "archive://b.txt", &kind) && kind == kio::Ent_Kind::FILE;
        std::vector<kio::Ent> entries;
        listed = kio::list(&ctx, "archive://", &entries) && entries.size() == 2;
        kio::ents_free(&entries);
        std::vector<core::u8> bytes;
        if (kio::read_entire_file(&ctx, "archive://b.txt", &bytes)) read_b.assign(bytes.begin(), bytes.end());
        kio::Mount *found = nullptr;
        std::string inner;
        resolved = kio::find_mount_for_path(&ctx, path("x"), &found, &inner) && found == ctx.sys_mount;
        kio::Mount *made = nullptr;
        mounted = kio::mount(&ctx, "other", kio::Mount_Flag::READ, &bare_type, {}, &made);
        kio::unmount(&ctx, made);
        kio::say_mounts_left_open(&ctx, "", 0);
        // The archive's unmount leaves it, as a file open on it does: the held read goes on.
        kio::unmount(&ctx, archive);
        kept = kio::find_mount_for_path(&ctx, "archive://", &found, &inner) && found == archive;
        std::lock_guard guard(done_lock);
        done = true;
        done_changed.notify_all();
    });
    bool went_on = false;
    {
        std::unique_lock guard(done_lock);
        went_on = done_changed.wait_for(guard, std::chrono::seconds(10), [&] { return done; });
    }
    bool still_held = false;
    core::Leave_Kind held_in = core::Leave_Kind::None;
    {
        std::lock_guard guard(read_hold.lock);
        still_held = read_hold.holding;
        held_in = read_hold.held_in;
        read_hold.released = true;
    }
    read_hold.changed.notify_all();
    reader.join();
    other.join();
    fumo_test::watch_calls_init();
    EXPECT_TRUE(went_on) << "another user of the file system waited for the held read";
    EXPECT_TRUE(still_held);
    EXPECT_EQ(held_in, core::Leave_Kind::File_Read) << "the held read is no leave point";
    EXPECT_TRUE(asked);
    EXPECT_TRUE(listed);
    EXPECT_EQ(read_b, "entry b");
    EXPECT_TRUE(resolved);
    EXPECT_TRUE(mounted);
    EXPECT_TRUE(kept) << "the archive was unmounted under its held read";
    EXPECT_TRUE(read_a == ENTRY_A) << read_a.size() << " bytes read of " << ENTRY_A.size();
    {
        std::lock_guard guard(log_lock);
        for (const core::Log_Message &m : logs) EXPECT_EQ(m.text.find("has not returned"), std::string::npos) << m.text;
        EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                                [](const core::Log_Message &m) {
                                    return m.text == "Could not unmount 'archive' as 1 files are still opened on it";
                                }),
                  1);
    }
    kio::unmount(&ctx, archive);
}

// What `unzip` makes of a native archive: "<none>" where there is no file, "<damaged>" where its
// test fails, else the names it holds, sorted, one per line.
std::string unzip_listing(const std::string &zip) {
    if (::access(zip.c_str(), F_OK) != 0) return "<none>";
    if (std::system(("unzip -tqq '" + zip + "' >/dev/null 2>&1").c_str()) != 0) return "<damaged>";
    FILE *pipe = ::popen(("unzip -Z1 '" + zip + "' 2>/dev/null | sort").c_str(), "r");
    if (!pipe) return "<no unzip>";
    std::string names;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) names.append(buffer, n);
    ::pclose(pipe);
    return names;
}

// Each edit of a writable archive, and the end that writes its changes into it, held by its drive
// in one of its calls: the call is a leave point with no lock of a service held, and meanwhile
// another thread asks about, lists and reads the archive's entries (those it held before the
// mount, or those the mount wrote), resolves paths, mounts, looks at the mounts as a run's end
// does and unmounts the archive, which the edit keeps. What a run killed at that moment leaves, the archive
// on the drive, is as it was; once the edit goes on and the mount ends it is whole, with the edit.
TEST_F(Leave_Point_Test, AnArchiveEditHeldByItsDriveHoldsNoOtherUserOfTheArchive) {
    struct Case {
        const char *what;
        // Started as a new archive (none on the drive) that the mount fills with a.txt and b.txt,
        // whose removals rewrite it; otherwise the archive holds a.txt and b.txt, read in place,
        // and the edit is the mount's first change, which starts its working copy.
        bool started_new;
        std::function<bool()> prepare;
        const char *held_call;
        // The edit, on the watched thread; the commit's unmounts the archive itself.
        std::function<bool(kio::Mount *)> edit;
        bool commits;
        std::string whole;  // what unzip lists once the mount has ended
    };
    const auto nothing = [] { return true; };
    const Case cases[] = {
        {"an entry written and closed", false, nothing, "fsync",
         [&](kio::Mount *) { return kio::write_entire_file(&ctx, "archive://c.txt", "entry c"); }, false,
         "a.txt\nb.txt\nc.txt\n"},
        {"a folder made", false, nothing, "fsync", [&](kio::Mount *) { return kio::mkdir_all(&ctx, "archive://folder"); },
         false, "a.txt\nb.txt\nfolder/\n"},
        {"an entry renamed", true, nothing, "fsync",
         [&](kio::Mount *) { return kio::rename(&ctx, "archive://a.txt", "archive://moved.txt"); }, false,
         "b.txt\nmoved.txt\n"},
        {"an entry removed", true, nothing, "fsync", [&](kio::Mount *) { return kio::remove(&ctx, "archive://a.txt"); },
         false, "b.txt\n"},
        {"an entry removed, as the rewritten archive takes the working copy's place", true, nothing, "rename",
         [&](kio::Mount *) { return kio::remove(&ctx, "archive://a.txt"); }, false, "b.txt\n"},
        {"a folder removed", true, [&] { return kio::mkdir_all(&ctx, "archive://folder"); }, "fsync",
         [&](kio::Mount *) { return kio::remove_folder(&ctx, "archive://folder"); }, false, "a.txt\nb.txt\n"},
        {"the changes written into the archive at its end", false,
         [&] { return kio::write_entire_file(&ctx, "archive://c.txt", "entry c"); }, "rename",
         [&](kio::Mount *mount) {
             kio::unmount(&ctx, mount);
             kio::Mount *found = nullptr;
             std::string inner;
             return !kio::find_mount_for_path(&ctx, "archive://", &found, &inner);
         },
         true, "a.txt\nb.txt\nc.txt\n"},
    };
    const std::string zip = path("archive.zip");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(zip);
        (void)kio::remove(&ctx, "mem://archive.zip");
        kio::Mount *mount = nullptr;
        if (c.started_new) {
            ASSERT_TRUE(kio::mount_zip_file(&ctx, zip, "archive",
                                            kio::File_Flag::READ | kio::File_Flag::WRITE | kio::File_Flag::CREATE,
                                            &mount));
        } else {
            kio::Mount *reading = mount_archive();
            ASSERT_NE(reading, nullptr);
            kio::unmount(&ctx, reading);
            ASSERT_TRUE(kio::mount_zip_file(&ctx, zip, "archive", kio::File_Flag::READ | kio::File_Flag::WRITE, &mount));
        }
        if (c.started_new) {
            ASSERT_TRUE(kio::write_entire_file(&ctx, "archive://a.txt", ENTRY_A));
            ASSERT_TRUE(kio::write_entire_file(&ctx, "archive://b.txt", "entry b"));
        }
        ASSERT_TRUE(c.prepare());
        const std::string as_it_was = c.started_new ? "<none>" : "a.txt\nb.txt\n";
        ASSERT_EQ(unzip_listing(zip), as_it_was);
        {
            std::lock_guard guard(read_hold.lock);
            read_hold.call = c.held_call;
            read_hold.armed = true;
            read_hold.released = false;
            read_hold.holding = false;
            read_hold.held_in = core::Leave_Kind::None;
        }
        bool edited = false;
        std::thread editor([&] {
            fumo_test::watch_calls_init();
            fumo_test::set_watching(true);
            edited = c.edit(mount);
            fumo_test::set_watching(false);
        });
        bool reached = false;
        {
            std::unique_lock guard(read_hold.lock);
            reached = read_hold.changed.wait_for(guard, std::chrono::seconds(30), [] { return read_hold.holding; });
        }
        if (!reached) {
            editor.join();
            fumo_test::watch_calls_init();
            ADD_FAILURE() << "the edit made no " << c.held_call << " on the archive";
            if (!c.commits) kio::unmount(&ctx, mount);
            continue;
        }
        {
            std::lock_guard guard(log_lock);
            logs.clear();
        }
        std::mutex done_lock;
        std::condition_variable done_changed;
        bool done = false;
        bool asked = false, listed = false, resolved = false, mounted = false, kept = false;
        std::string read_a, read_b;
        std::thread other([&] {
            // The archive's own users: its mount, or once the end has taken it away, a new one.
            kio::Mount *again = nullptr;
            const bool anew = c.commits;
            if (anew && !kio::mount_zip_file(&ctx, zip, "again", kio::File_Flag::READ, &again)) again = nullptr;
            const std::string root = anew ? "again://" : "archive://";
            kio::Ent_Kind kind{};
            asked = kio::query(&ctx, root + "b.txt", &kind) && kind == kio::Ent_Kind::FILE;
            std::vector<kio::Ent> entries;
            listed = kio::list(&ctx, root, &entries) && !entries.empty();
            kio::ents_free(&entries);
            std::vector<core::u8> bytes;
            if (kio::read_entire_file(&ctx, root + "a.txt", &bytes)) read_a.assign(bytes.begin(), bytes.end());
            if (kio::read_entire_file(&ctx, root + "b.txt", &bytes)) read_b.assign(bytes.begin(), bytes.end());
            kio::Mount *found = nullptr;
            std::string inner;
            resolved = kio::find_mount_for_path(&ctx, path("x"), &found, &inner) && found == ctx.sys_mount;
            kio::Mount *made = nullptr;
            mounted = kio::mount(&ctx, "other", kio::Mount_Flag::READ, &bare_type, {}, &made);
            kio::unmount(&ctx, made);
            kio::say_mounts_left_open(&ctx, "", 0);
            if (anew) {
                kio::unmount(&ctx, again);
                kept = true;
            } else {
                // The archive's unmount leaves it, as a file open on it does: the held edit goes on.
                kio::unmount(&ctx, mount);
                kept = kio::find_mount_for_path(&ctx, "archive://", &found, &inner) && found == mount;
            }
            std::lock_guard guard(done_lock);
            done = true;
            done_changed.notify_all();
        });
        bool went_on = false;
        {
            std::unique_lock guard(done_lock);
            went_on = done_changed.wait_for(guard, std::chrono::seconds(5), [&] { return done; });
        }
        // A run killed now leaves the archive on the drive as it was.
        const std::string held_listing = unzip_listing(zip);
        bool still_held = false;
        core::Leave_Kind held_in = core::Leave_Kind::None;
        {
            std::lock_guard guard(read_hold.lock);
            still_held = read_hold.holding;
            held_in = read_hold.held_in;
            read_hold.released = true;
        }
        read_hold.changed.notify_all();
        editor.join();
        other.join();
        fumo_test::watch_calls_init();
        EXPECT_TRUE(went_on) << "another user of the archive waited for the held edit";
        EXPECT_TRUE(still_held);
        EXPECT_EQ(held_in, fumo_test::leave_kind_of(c.held_call)) << "the held call is no leave point";
        EXPECT_TRUE(edited);
        EXPECT_TRUE(asked);
        EXPECT_TRUE(listed);
        EXPECT_TRUE(read_a == ENTRY_A) << read_a.size() << " bytes read of " << ENTRY_A.size();
        EXPECT_EQ(read_b, "entry b");
        EXPECT_TRUE(resolved);
        EXPECT_TRUE(mounted);
        EXPECT_TRUE(kept) << "the archive was unmounted under its held edit";
        EXPECT_EQ(held_listing, as_it_was);
        {
            std::lock_guard guard(log_lock);
            for (const core::Log_Message &m : logs)
                EXPECT_EQ(m.text.find("has not returned"), std::string::npos) << m.text;
        }
        if (!c.commits) kio::unmount(&ctx, mount);
        EXPECT_EQ(unzip_listing(zip), c.whole);
    }
    std::lock_guard guard(read_hold.lock);
    read_hold.call = "pread";
}

// The watched thread's wait for another thread's edit of an archive that its drive holds (a
// second edit, or a read of an entry that no descriptor of the reader's own can read): the wait
// holds no lock and is a leave point, where a stop's deadline takes the end; meanwhile another
// thread looks the archive up and lists it, a run killed then leaves the archive on the drive as
// it was, and once the held call goes on both are done and the archive is whole.
TEST_F(Leave_Point_Test, AWaitForAnotherThreadsHeldTurnOnAnArchiveIsALeavePoint) {
    struct Case {
        const char *what;
        // The archive "archive.zip" in the test's folder, or on the memory mount (whose files no
        // descriptor of a reader's own reads).
        bool in_memory;
        // Mounted writable, started as a new archive (none there) that the mount fills with a.txt
        // and b.txt, or holding those, read in place.
        bool started_new;
        // Done on the archive before the held first.
        std::function<bool(kio::Mount *)> prepare;
        const char *held_call;
        const char *held_name;  // what the held file's name holds (null: the archive's)
        // On the other thread, held in `held_call`; then on the watched thread, which waits for it.
        std::function<bool()> first;
        std::function<bool()> second;
        std::string whole;  // what unzip lists once the mount has ended
    };
    const auto nothing = [](kio::Mount *) { return true; };
    const auto read_into = [&](const char *name) {
        std::vector<core::u8> bytes;
        if (!kio::read_entire_file(&ctx, std::string("archive://") + name, &bytes)) return std::string("<no read>");
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string zip = path("archive.zip");
    // What unzip makes of the archive (one on the memory mount copied to the drive first).
    const auto listing = [&](bool in_memory) {
        if (!in_memory) return unzip_listing(zip);
        std::vector<core::u8> bytes;
        if (!kio::read_entire_file(&ctx, "mem://archive.zip", &bytes)) return std::string("<none>");
        const std::string copy = path("from_memory.zip");
        std::ofstream(copy, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(bytes.data()),
                                                                      std::streamsize(bytes.size()));
        return unzip_listing(copy);
    };
    const Case cases[] = {
        {"an entry written and closed while another is", false, false, nothing, "fsync", nullptr,
         [&] { return kio::write_entire_file(&ctx, "archive://c.txt", "entry c"); },
         [&] { return kio::write_entire_file(&ctx, "archive://d.txt", "entry d"); }, "a.txt\nb.txt\nc.txt\nd.txt\n"},
        {"a folder made while an entry is removed", false, true, nothing, "rename", nullptr,
         [&] { return kio::remove(&ctx, "archive://a.txt"); },
         [&] { return kio::mkdir_all(&ctx, "archive://folder"); }, "b.txt\nfolder/\n"},
        {"an entry renamed while a folder is made", false, false, nothing, "fsync", nullptr,
         [&] { return kio::mkdir_all(&ctx, "archive://folder"); },
         [&] { return kio::rename(&ctx, "archive://b.txt", "archive://folder/b.txt"); },
         "a.txt\nfolder/\nfolder/b.txt\n"},
        // The first's call on the entry's own temporary file is held: the read's copy into it, the
        // edit's read of it.
        {"an entry of an archive on the memory mount read while another is", true, true, nothing, "pwrite", "/kio_",
         [&] { return read_into("a.txt") == ENTRY_A; }, [&] { return read_into("b.txt") == "entry b"; },
         "a.txt\nb.txt\n"},
        {"an entry of an archive on the memory mount read while another is written", true, true, nothing, "pread",
         "/kio_", [&] { return kio::write_entire_file(&ctx, "archive://c.txt", "entry c"); },
         [&] { return read_into("b.txt") == "entry b"; }, "a.txt\nb.txt\nc.txt\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(zip);
        (void)kio::remove(&ctx, "mem://archive.zip");
        kio::Mount *mount = nullptr;
        if (c.started_new) {
            ASSERT_TRUE(kio::mount_zip_file(&ctx, c.in_memory ? "mem://archive.zip" : zip, "archive",
                                            kio::File_Flag::READ | kio::File_Flag::WRITE | kio::File_Flag::CREATE,
                                            &mount));
            ASSERT_TRUE(kio::write_entire_file(&ctx, "archive://a.txt", ENTRY_A));
            ASSERT_TRUE(kio::write_entire_file(&ctx, "archive://b.txt", "entry b"));
        } else {
            kio::Mount *reading = mount_archive();
            ASSERT_NE(reading, nullptr);
            kio::unmount(&ctx, reading);
            ASSERT_TRUE(kio::mount_zip_file(&ctx, zip, "archive", kio::File_Flag::READ | kio::File_Flag::WRITE, &mount));
        }
        ASSERT_TRUE(c.prepare(mount));
        const std::string as_it_was = c.started_new ? "<none>" : "a.txt\nb.txt\n";
        ASSERT_EQ(listing(c.in_memory), as_it_was);
        {
            std::lock_guard guard(read_hold.lock);
            read_hold.call = c.held_call;
            read_hold.name = c.held_name ? c.held_name : "";
            read_hold.thread = 0;
            read_hold.armed = false;
            read_hold.released = false;
            read_hold.holding = false;
        }
        fumo_test::set_watching(true);
        bool first_done = false, second_done = false;
        std::thread first([&] {
            {
                std::lock_guard guard(read_hold.lock);
                read_hold.thread = core::current_thread_id();
                read_hold.armed = true;
            }
            first_done = c.first();
        });
        bool reached = false;
        {
            std::unique_lock guard(read_hold.lock);
            reached = read_hold.changed.wait_for(guard, std::chrono::seconds(30), [] { return read_hold.holding; });
        }
        if (!reached) {
            first.join();
            fumo_test::set_watching(false);
            ADD_FAILURE() << "the first made no " << c.held_call << " on the archive";
            kio::unmount(&ctx, mount);
            continue;
        }
        // The watched thread (this one is the test's: a thread of its own is watched) waits for
        // the held first.
        std::thread second([&] {
            fumo_test::watch_calls_init();
            second_done = c.second();
        });
        const bool waits_in_leave_point = fumo_test::wait_inside(core::Leave_Kind::Other_Thread, 5);
        // Meanwhile the archive is looked up and listed, and on the drive it is as it was.
        kio::Ent_Kind kind{};
        const bool asked = kio::query(&ctx, "archive://b.txt", &kind) ||
                           kio::query(&ctx, "archive://folder/b.txt", &kind);
        std::vector<kio::Ent> entries;
        const bool listed = kio::list(&ctx, "archive://", &entries) && !entries.empty();
        kio::ents_free(&entries);
        const std::string held_listing = listing(c.in_memory);
        {
            std::lock_guard guard(read_hold.lock);
            read_hold.released = true;
        }
        read_hold.changed.notify_all();
        first.join();
        second.join();
        fumo_test::set_watching(false);
        fumo_test::watch_calls_init();
        EXPECT_TRUE(waits_in_leave_point) << "the wait for the held first is no leave point";
        EXPECT_TRUE(asked);
        EXPECT_TRUE(listed);
        EXPECT_EQ(held_listing, as_it_was);
        EXPECT_TRUE(first_done);
        EXPECT_TRUE(second_done);
        kio::unmount(&ctx, mount);
        EXPECT_EQ(listing(c.in_memory), c.whole);
    }
    std::lock_guard guard(read_hold.lock);
    read_hold.call = "pread";
    read_hold.thread = 0;
    read_hold.name.clear();
}

// The network mount serving a fresh copy from its cache archive, whose drive holds the read: the
// read is a leave point with no lock of a service held, and meanwhile another thread is served
// another fresh copy, asks about the archive and resolves paths.
class Net_Leave_Point_Test : public Leave_Point_Test {
protected:
    void SetUp() override {
        start_options = kio::INIT_ALL;
        Leave_Point_Test::SetUp();
    }
};

TEST_F(Net_Leave_Point_Test, ACachedCopyReadHeldByItsDriveHoldsNoOtherUserOfTheNetwork) {
    ASSERT_NE(ctx.net_mount, nullptr);
    // Copies stored for an address nothing answers at, fresh for ten minutes; the first larger
    // than a stream's block cache. The context starts again, so that they are read from the
    // archive as a later run finds it.
    const std::string dead = "127.0.0.1:1/res?tag=";
    const std::pair<std::string, std::string> copies[] = {{dead + "a", ENTRY_A}, {dead + "b", "copy b"}};
    const core::i64 now = core::wall_clock_ns() / 1'000'000'000;
    for (const auto &[url, body] : copies) {
        const kio::Net_Key key = kio::net_url_key(url);
        ASSERT_TRUE(kio::write_entire_file(&ctx, "net-cache://" + kio::net_key_name(key), body));
        ASSERT_TRUE(kio::write_entire_file(&ctx, "net-cache://" + kio::net_url_entry_name(key), url));
        auto *fs = static_cast<kio::Net_Fs *>(kio::mount_instance(ctx.net_mount));
        kts::Scoped_Lock guard(&fs->metadata_lock);
        fs->metadata[key] = {now, 600, 0};
        fs->metadata_changed = true;
    }
    kio::fini(&ctx);
    started = false;
    start();
    ASSERT_NE(ctx.net_mount, nullptr);
    // The copy's whole body, read from the network mount.
    const auto fetch = [&](const std::string &url) {
        kio::Stream *stream = nullptr;
        if (!kio::stream_open_file_on(&ctx, ctx.net_mount, url, kio::Stream_Flag::READ, std::nullopt, &stream))
            return std::string("<no open>");
        std::vector<core::u8> bytes;
        const bool read = kio::stream_read_all(stream, &bytes);
        kio::stream_close(stream);
        return read ? std::string(bytes.begin(), bytes.end()) : std::string("<no read>");
    };
    {
        std::lock_guard guard(read_hold.lock);
        read_hold.armed = true;
        read_hold.released = false;
        read_hold.holding = false;
        read_hold.held_in = core::Leave_Kind::None;
    }
    std::string read_a;
    std::thread reader([&] {
        fumo_test::watch_calls_init();
        fumo_test::set_watching(true);
        read_a = fetch(copies[0].first);
        fumo_test::set_watching(false);
    });
    {
        std::unique_lock guard(read_hold.lock);
        ASSERT_TRUE(read_hold.changed.wait_for(guard, std::chrono::seconds(30), [] { return read_hold.holding; }));
    }
    std::mutex done_lock;
    std::condition_variable done_changed;
    bool done = false, asked = false, resolved = false, kept = false;
    std::string read_b;
    std::thread other([&] {
        read_b = fetch(copies[1].first);
        kio::Ent_Kind kind{};
        asked = kio::query(&ctx, "net-cache://" + kio::net_key_name(kio::net_url_key(copies[1].first)), &kind);
        kio::Mount *found = nullptr;
        std::string inner;
        resolved = kio::find_mount_for_path(&ctx, path("x"), &found, &inner) && found == ctx.sys_mount;
        // The mount's unmount leaves it, as a file open on it does: the held open goes on.
        kio::Mount *net = ctx.net_mount;
        kio::unmount(&ctx, net);
        kept = kio::find_mount_for_path(&ctx, "net://x", &found, &inner) && found == net;
        std::lock_guard guard(done_lock);
        done = true;
        done_changed.notify_all();
    });
    bool went_on = false;
    {
        std::unique_lock guard(done_lock);
        went_on = done_changed.wait_for(guard, std::chrono::seconds(10), [&] { return done; });
    }
    bool still_held = false;
    core::Leave_Kind held_in = core::Leave_Kind::None;
    {
        std::lock_guard guard(read_hold.lock);
        still_held = read_hold.holding;
        held_in = read_hold.held_in;
        read_hold.released = true;
    }
    read_hold.changed.notify_all();
    reader.join();
    other.join();
    fumo_test::watch_calls_init();
    EXPECT_TRUE(went_on) << "another user of the network mount waited for the held read";
    EXPECT_TRUE(kept) << "the network mount was unmounted under its held open";
    EXPECT_TRUE(still_held);
    EXPECT_EQ(held_in, core::Leave_Kind::File_Read) << "the held read is no leave point";
    EXPECT_EQ(read_b, "copy b");
    EXPECT_TRUE(asked);
    EXPECT_TRUE(resolved);
    EXPECT_TRUE(read_a == ENTRY_A) << read_a.size() << " bytes read of " << ENTRY_A.size();
}

}  // namespace

}  // namespace kio_test
