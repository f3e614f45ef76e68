/*
 * Drives a kio context through its life: start-up, mounting, path resolution, aliases, unmounting,
 * shutdown and use from several threads. Small mount types made here stand in for real file
 * systems, so that resolution can be checked by comparing strings and mount handles. One fixture
 * begins with a started context holding a fixed set of extra mounts and one alias; the other
 * leaves the start to the test, which has to set the environment first. Mount order is part of
 * what is checked, so adding or moving a mount in the fixture changes expected lists and an index
 * further down.
 */
#include "kio_test.h"

#include "core/log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using kio_test::Kio_Test;
using kio_test::Scoped_Env;

// --- small mount types of the tests ---

// A type with no slots: every operation on it fails, resolution works.
const kio::Mount_Operations bare_type = {.name = "bare"};

// Its init reports failure, which has to make the whole mount call fail and leave neither a listed
// mount nor a usable name.
const kio::Mount_Operations refusing_type = {
    .name = "refusing",
    .init = [](kio::Context *, const kio::Mount_Request &, void **) { return false; },
};

// A folder presented as a mount, as the folder mounts do: abspath joins the root and the path
// and drops one trailing "/". With `only_dot`, abspath knows only ".".
struct Folder {
    // Prefix of the paths that folder_abspath hands out. The string is a copy, so it outlives the
    // request it came from.
    std::string root;
    bool only_dot = false;
};

// Works on text alone and never looks at the disk. With root "/tmp/root", "logs/" gives
// "/tmp/root/logs" and "." gives "/tmp/root". A refusal returns before out is written.
bool folder_abspath(kio::Mount *mount, std::string_view path, std::string *out) {
    auto *f = static_cast<Folder *>(kio::mount_instance(mount));
    if (f->only_dot && path != ".") return false;
    if (path == ".") path = "";
    *out = kio::path_join(f->root, path);
    // The size test keeps a result of "/" from being cut down to an empty string.
    if (out->size() > 1 && out->back() == '/') out->pop_back();
    return true;
}

// Each mount of this type owns one Folder, allocated in init and deleted in fini. The request's
// pointer is tested for null and never followed.
const kio::Mount_Operations folder_type = {
    .name = "folder",
    .init =
        [](kio::Context *, const kio::Mount_Request &request, void **instance) {
            // A default request is refused here, before the allocation, so there is nothing to
            // free on this way out.
            if (request.source != kio::Mount_Source::PATH) return false;
            *instance = new Folder{std::string(request.path), request.pointer != nullptr};
            return true;
        },
    .fini = [](kio::Context *, void *instance) { delete static_cast<Folder *>(instance); },
    .abspath = folder_abspath,
};

// A RECURSIVE type whose abspath names its own mount again.
const kio::Mount_Operations loop_type = {
    .name = "loop",
    .abspath =
        [](kio::Mount *, std::string_view path, std::string *out) {
            *out = "loop://" + std::string(path);
            return true;
        },
};

// Without RECURSIVE, resolution stops at the mount itself. With it, the mount's abspath is
// resolved in turn until a mount without the flag is reached.
constexpr kio::Mount_Flag RW = kio::Mount_Flag::READ | kio::Mount_Flag::WRITE;
constexpr kio::Mount_Flag RW_RECURSIVE = RW | kio::Mount_Flag::RECURSIVE;

// Adds five mounts to the six made at start-up and the alias "h" for "t". The tests compare
// against exactly this list, in this order.
class Context_Test : public Kio_Test {
protected:
    std::string root;
    // Compared by address to tell which mount a path reached. It dangles once a test has unmounted
    // "t".
    kio::Mount *bare = nullptr;

    void SetUp() override {
        Kio_Test::SetUp();
        root = path("root");
        ASSERT_TRUE(kio::mount(&ctx, "t", RW, &bare_type, {}, &bare));
        ASSERT_TRUE(mount_folder("r", RW_RECURSIVE, false));
        // This one refuses all paths but ".", which forces resolution to get the root from
        // abspath(".") and append the rest itself.
        ASSERT_TRUE(mount_folder("f", RW_RECURSIVE, true));
        // Same type and root as "r" but not RECURSIVE, so that the two show what the flag changes.
        ASSERT_TRUE(mount_folder("fa", RW, false));
        ASSERT_TRUE(kio::mount(&ctx, "loop", RW_RECURSIVE, &loop_type, {}, nullptr));
        kio::register_mount_alias("h", "t");
    }

    // Mounts a Folder over root. The request's own address serves as a non-null marker for
    // only_dot; it dies with this call, so no type may keep it.
    bool mount_folder(const char *name, kio::Mount_Flag flags, bool only_dot) {
        kio::Mount_Request request;
        request.source = kio::Mount_Source::PATH;
        request.path = root;
        request.pointer = only_dot ? &request : nullptr;
        return kio::mount(&ctx, name, flags, &folder_type, request, nullptr);
    }

    // Names in the order kio::mounts reports them, which the tests expect to be the order of
    // mounting.
    std::vector<std::string> mount_names() {
        std::vector<std::string> names;
        for (const kio::Mount_Summary &m : kio::mounts(&ctx)) names.push_back(m.name);
        return names;
    }
};

// The first ten messages are checked by position: three built-in mounts, the three detected paths,
// the mounts made for those paths, then the timing line.
TEST_F(Context_Test, StartUpLogsTheMountAndThePlatformPaths) {
    std::vector<core::Log_Message> seen;
    {
        // Copies the messages under their lock, so the checks below work on a list that no longer
        // changes.
        std::lock_guard guard(log_lock);
        seen = logs;
    }
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().generic_string();
    std::string cwd = std::filesystem::current_path().generic_string();
    // Has to stop the test when it fails, since seen[9] is read below.
    ASSERT_GE(seen.size(), 10u);
    const std::string expected[] = {
        "Mounted 'sys'",     "Mounted 'dev'", "Mounted 'mem'", "Detected path EXE = " + exe,
        "Detected path CWD = " + cwd, "Detected path HOME = " + path("data"), "Mounted 'exe'", "Mounted 'cwd'",
        "Mounted 'home'",
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(seen[i].text, expected[i]);
        EXPECT_EQ(seen[i].level, core::Log_Level::Info) << seen[i].text;
    }
    // Compares the beginning only, because the duration that follows differs from run to run.
    EXPECT_EQ(seen[9].text.rfind("Initialized KIO in ", 0), 0u) << seen[9].text;
    EXPECT_EQ(seen[9].level, core::Log_Level::Debug);

    EXPECT_EQ(ctx.platform_paths[size_t(kio::Platform_Path::EXE)], exe);
    EXPECT_EQ(ctx.platform_paths[size_t(kio::Platform_Path::CWD)], cwd);
    EXPECT_EQ(ctx.platform_paths[size_t(kio::Platform_Path::HOME)], path("data"));
    EXPECT_TRUE(std::filesystem::is_directory(path("data/Korvane/fumoraxy"))) << "the application's folder is created";
    EXPECT_EQ(kio::global_context(), &ctx);
    EXPECT_EQ(mount_names(), (std::vector<std::string>{"sys", "dev", "mem", "exe", "cwd", "home", "t", "r", "f", "fa",
                                                       "loop"}));
}

struct Resolve_Case {
    std::string path;
    std::string mount;  // empty: resolution fails
    std::string inner;
};

TEST_F(Context_Test, ResolvesPathsToMountsAndInnerPaths) {
    const Resolve_Case cases[] = {
        // Native paths go to "sys" whole, whatever their form.
        {"C:/data/a.txt", "sys", "C:/data/a.txt"},
        {"C:\\data\\a.txt", "sys", "C:/data/a.txt"},
        {"relative/dir/", "sys", "relative/dir/"},
        {"", "sys", ""},
        {"sys://x/", "sys", "x"},
        {"sys://../up", "sys", "../up"},
        // A named mount: one trailing "/" of a longer rest goes.
        {"t://a/", "t", "a"},
        {"t:///", "t", "/"},
        {"t://", "t", ""},
        {"t://a\\b\\", "t", "a/b"},
        {"t://a/../b", "t", "a/../b"},
        {"t://x://y", "t", "x://y"},
        // Aliases take one step.
        {"h://host/x", "t", "host/x"},
        // RECURSIVE mounts end on "sys" through their abspath.
        {"r://config.ini", "sys", root + "/config.ini"},
        {"r://", "sys", root},
        {"r://logs/", "sys", root + "/logs"},
        {"r://a\\b.txt", "sys", root + "/a/b.txt"},
        // ... or, when abspath refuses the path, through the abspath of ".".
        {"f://x/y", "sys", root + "/x/y"},
        // Failures: unknown or case-changed names, an empty name, climbing out of the mount.
        {"Sys://x", "", ""},
        {"nope://x", "", ""},
        {"://x", "", ""},
        {"t://..", "", ""},
        {"t://../x", "", ""},
        {"t://a/../../x", "", ""},
        {"t:///../x", "", ""},
        {"h://../x", "", ""},
        {"r://../secret", "", ""},
        {"r://a/../../b", "", ""},
        {"r://..\\secret", "", ""},
        // A RECURSIVE mount that leads back onto itself.
        {"loop://x", "", ""},
    };
    for (const Resolve_Case &c : cases) {
        kio::Mount *mount = reinterpret_cast<kio::Mount *>(&ctx);  // poison: must be overwritten
        std::string inner = "poison";
        bool ok = kio::find_mount_for_path(&ctx, c.path, &mount, &inner);
        // A failure must clear both results, so that a caller who ignores the return value finds
        // null and an empty string, not what was there before.
        if (c.mount.empty()) {
            EXPECT_FALSE(ok) << c.path;
            EXPECT_EQ(mount, nullptr) << c.path;
            EXPECT_EQ(inner, "") << c.path;
        } else {
            ASSERT_TRUE(ok) << c.path;
            EXPECT_EQ(kio::mount_label(mount), c.mount) << c.path;
            EXPECT_EQ(inner, c.inner) << c.path;
        }
    }
}

TEST_F(Context_Test, MountingRefusesTakenNamesAndRefusingTypes) {
    std::vector<std::string> before = mount_names();
    // Starts out non-null, so the null seen after the refused mount proves that the call wrote it.
    kio::Mount *m = reinterpret_cast<kio::Mount *>(&ctx);
    EXPECT_FALSE(kio::mount(&ctx, "sys", RW, &bare_type, {}, &m));
    EXPECT_EQ(m, nullptr);
    EXPECT_FALSE(kio::mount(&ctx, "t", RW, &bare_type, {}, nullptr));
    EXPECT_FALSE(kio::mount(&ctx, "h", RW, &bare_type, {}, nullptr)) << "the name of an alias is taken";
    EXPECT_FALSE(kio::mount(&ctx, "new", RW, &refusing_type, {}, nullptr));
    // Here the type does the refusing: folder_type wants a PATH source and the default request has
    // none.
    EXPECT_FALSE(kio::mount(&ctx, "nosource", RW, &folder_type, {}, nullptr));
    EXPECT_EQ(mount_names(), before);
    EXPECT_FALSE(kio::find_mount_for_path(&ctx, "new://x", nullptr, nullptr));

    // Any string is a name; one with "://" in it can never be reached.
    ASSERT_TRUE(kio::mount(&ctx, "a://b", RW, &bare_type, {}, nullptr));
    EXPECT_EQ(mount_names().back(), "a://b");
    EXPECT_FALSE(kio::find_mount_for_path(&ctx, "a://b://c", nullptr, nullptr));
}

// Registering reports nothing back, so refusals are seen through resolution and the size of the
// alias table. Had "h" been moved to "sys", the comparison with bare would fail.
TEST_F(Context_Test, AliasesNameOnlyRealMounts) {
    kio::register_mount_alias("h2", "nope");  // no such mount
    kio::register_mount_alias("h3", "h");     // target is an alias
    kio::register_mount_alias("h", "sys");    // alias exists already
    EXPECT_FALSE(kio::find_mount_for_path(&ctx, "h2://x", nullptr, nullptr));
    EXPECT_FALSE(kio::find_mount_for_path(&ctx, "h3://x", nullptr, nullptr));
    kio::Mount *m = nullptr;
    ASSERT_TRUE(kio::find_mount_for_path(&ctx, "h://x", &m, nullptr));
    EXPECT_EQ(m, bare);
    EXPECT_EQ(ctx.mount_aliases.size(), 1u);

    // An alias named like a mount hides that mount; native paths still reach "sys".
    kio::register_mount_alias("sys", "t");
    ASSERT_TRUE(kio::find_mount_for_path(&ctx, "sys://x", &m, nullptr));
    EXPECT_EQ(m, bare);
    // A path without "://" carries no name to look up, so the new alias does not apply to it.
    ASSERT_TRUE(kio::find_mount_for_path(&ctx, "/x", &m, nullptr));
    EXPECT_EQ(m, ctx.sys_mount);
}

TEST_F(Context_Test, UnmountingWaitsForOpenFilesAndTakesTheAliases) {
    kio::Mount_Statistics *stats = kio::mount_statistics(bare);
    // Raises the counter by hand to pose as two open files; no file is opened.
    kts::atomic_add(&stats->opened_files, core::u64(2));
    // What is left open is logged (a run's end says it on the standard error, never among the
    // program's output), once however often the unmount is tried (early, then by the end).
    static std::vector<std::string> logged;
    // The list is static because the sink is a lambda without captures, so it has to be emptied in
    // case the test runs again in one process.
    logged.clear();
    (void)core::set_log_sink([](void *, const core::Log_Message &m) { logged.push_back(m.text); }, nullptr);
    testing::internal::CaptureStdout();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // unmount_unlocked leaves the locking to its caller, so the mutex is taken around each
        // attempt.
        kts::Scoped_Lock guard(&ctx.mount_mutex);
        EXPECT_FALSE(kio::unmount_unlocked(&ctx, bare));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    (void)core::set_log_sink(nullptr, nullptr);
    // Two refused attempts must give one message.
    EXPECT_EQ(logged, std::vector<std::string>{"Could not unmount 't' as 2 files are still opened on it"});
    EXPECT_TRUE(kio::find_mount_for_path(&ctx, "h://x", nullptr, nullptr));
    // Index 6 is the first mount after the six of start-up.
    EXPECT_EQ(kio::mounts(&ctx)[6].name, "t");
    EXPECT_EQ(kio::mounts(&ctx)[6].opened_files, 2u);

    // Adding the unsigned form of -2 wraps around: 2 + (2^64 - 2) is 0 modulo 2^64. The count must
    // be back at zero before the unmount can succeed.
    kts::atomic_add(&stats->opened_files, core::u64(-2));
    {
        kts::Scoped_Lock guard(&ctx.mount_mutex);
        EXPECT_TRUE(kio::unmount_unlocked(&ctx, bare));
        // The handle is dead now; a second unmount is refused without touching it.
        EXPECT_FALSE(kio::unmount_unlocked(&ctx, bare));
    }
    EXPECT_FALSE(kio::find_mount_for_path(&ctx, "t://x", nullptr, nullptr));
    EXPECT_FALSE(kio::find_mount_for_path(&ctx, "h://x", nullptr, nullptr));
    // "h" pointed at "t", so it had to go along with it. An alias left behind would lead to a dead
    // mount.
    EXPECT_TRUE(ctx.mount_aliases.empty());
    EXPECT_EQ(mount_names(), (std::vector<std::string>{"sys", "dev", "mem", "exe", "cwd", "home", "r", "f", "fa", "loop"}));

    // The name is free again, and so is the alias's.
    EXPECT_TRUE(kio::mount(&ctx, "h", RW, &bare_type, {}, nullptr));
    kio::unmount(&ctx, nullptr);
}

TEST_F(Context_Test, UnmountingAStartUpMountForgetsItsField) {
    kio::unmount(&ctx, ctx.sys_mount);
    EXPECT_EQ(ctx.sys_mount, nullptr);
    EXPECT_FALSE(kio::find_mount_for_path(&ctx, "/tmp/x", nullptr, nullptr));
    // "r" is still mounted, but its abspath is a native path and there is no "sys" left to take
    // it.
    EXPECT_FALSE(kio::find_mount_for_path(&ctx, "r://x", nullptr, nullptr));
    EXPECT_EQ(kio::path_dirname(&ctx, "/tmp/x"), "");
}

TEST_F(Context_Test, DirectoryAndAbsoluteNames) {
    EXPECT_EQ(kio::path_dirname(&ctx, "t://notes.txt"), "t://");
    EXPECT_EQ(kio::path_dirname(&ctx, "h://a/b.txt"), "t://a/");
    EXPECT_EQ(kio::path_dirname(&ctx, "notes.txt"), "");
    EXPECT_EQ(kio::path_dirname(&ctx, "/x/y.txt"), "/x/");
    EXPECT_EQ(kio::path_dirname(&ctx, "C:\\x\\y.txt"), "C:/x/");
    EXPECT_EQ(kio::path_dirname(&ctx, "r://data/a.txt"), root + "/data/") << "a folder mount gives a native folder";
    EXPECT_EQ(kio::path_dirname(&ctx, "nope://a/b"), "");

    std::string cwd = std::filesystem::current_path().generic_string();
    std::string out = "poison";
    ASSERT_TRUE(kio::path_absname("a\\b", &out));
    EXPECT_EQ(out, cwd + "/a/b");
    ASSERT_TRUE(kio::path_absname("r://x/../y", &out));
    // The ".." is folded away here, unlike in find_mount_for_path, which passes it on.
    EXPECT_EQ(out, root + "/y");
    ASSERT_TRUE(kio::path_absname("fa://x", &out));
    // "fa" is not followed to "sys", so its label stays in front of what abspath returned.
    EXPECT_EQ(out, "fa://" + root + "/x");
    EXPECT_FALSE(kio::path_absname("t://x", &out)) << "the type has no abspath";
    // The answer of the call before must not survive a failure.
    EXPECT_EQ(out, "");
    EXPECT_FALSE(kio::path_absname("nope://x", &out));
}

TEST_F(Context_Test, OperationsOnMountsWithoutSlotsFail) {
    // Begins with an entry so that an empty list afterwards shows that a failed listing clears it.
    std::vector<kio::Ent> entries{{"stale"}};
    EXPECT_FALSE(kio::list(&ctx, "t://", &entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(kio::remove(&ctx, "t://x"));
    EXPECT_FALSE(kio::rename(&ctx, "t://x", "t://y"));
    EXPECT_FALSE(kio::mkdir_all(&ctx, "t://x/y"));
    // Begins as DIRECTORY so that the FILE seen below must have been written by the failing call.
    kio::Ent_Kind kind = kio::Ent_Kind::DIRECTORY;
    EXPECT_FALSE(kio::query(&ctx, "t://x", &kind));
    EXPECT_EQ(kind, kio::Ent_Kind::FILE);
}

TEST_F(Context_Test, FiniEmptiesTheContext) {
    kio::fini(&ctx);
    // Keeps the fixture's flag in step with the fini just called by hand.
    started = false;
    EXPECT_TRUE(ctx.mounts.empty());
    EXPECT_TRUE(ctx.mount_aliases.empty());
    EXPECT_TRUE(ctx.environment.empty());
    EXPECT_EQ(ctx.sys_mount, nullptr);
    EXPECT_EQ(ctx.platform_paths[0], "");
    EXPECT_EQ(kio::global_context(), nullptr);
    // Starting again works on the same context.
    start();
    EXPECT_NE(ctx.sys_mount, nullptr);
}

// Four threads run 200 rounds each. Every thread uses its own mount and alias names, so a refused
// mount is a real failure and not a clash between threads, while "r" and "sys" are shared by all
// of them.
TEST_F(Context_Test, ThreadsMountResolveAndUnmountTogether) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            std::string name = "m" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                kio::Mount *m = nullptr;
                if (!kio::mount(&ctx, name, RW, &bare_type, {}, &m)) ++failures;
                kio::register_mount_alias("a" + name, name);
                kio::Mount *found = nullptr;
                std::string inner;
                if (!kio::find_mount_for_path(&ctx, "a" + name + "://x/", &found, &inner) || found != m || inner != "x")
                    ++failures;
                if (!kio::find_mount_for_path(&ctx, "r://y", &found, &inner) || found != ctx.sys_mount) ++failures;
                (void)kio::mounts(&ctx);
                // Also takes the alias away. Both names have to be free again before the next
                // round can reuse them.
                kio::unmount(&ctx, m);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mount_names(), (std::vector<std::string>{"sys", "dev", "mem", "exe", "cwd", "home", "t", "r", "f", "fa",
                                                       "loop"}));
    // Only "h" from the fixture is left; the 800 aliases made by the threads went with their
    // mounts.
    EXPECT_EQ(ctx.mount_aliases.size(), 1u);
}

// A mount whose making reads its source from a drive that holds the read (an archive on a share
// that does not answer): the file system's other users and its end's look at the mounts go on
// meanwhile, since no lock of the context is held across that read.
struct Held_Read {
    std::mutex mutex;
    std::condition_variable changed;
    // True while a thread sits inside hold(). The test waits for it to know that the read has
    // begun.
    bool holding = false;
    // Set by the test and left set, so later reads of the same mounting pass straight through.
    bool released = false;

    // Holds the calling thread until released; at most 30 s, which a look that waits for the
    // read takes.
    void hold() {
        std::unique_lock guard(mutex);
        holding = true;
        changed.notify_all();
        // The predicate covers spurious wake-ups and a release that came before the wait.
        changed.wait_for(guard, std::chrono::seconds(30), [&] { return released; });
        // Cleared on a timeout too, which is how the test learns that the read ended without being
        // released.
        holding = false;
    }
};
// Global because the operations that call hold() are lambdas without captures and cannot carry a
// reference to the test's object.
Held_Read *held_read = nullptr;

// For each case a second thread mounts and gets stuck in its read while this one resolves, mounts
// and looks for mounts left open. If one of those calls waited for a lock held across the read, it
// would go on only after the 30 s timeout, holding would be false by then, and the check of
// still_held would fail.
TEST_F(Context_Test, AMountWhoseSourceReadIsHeldHoldsNoOtherUserOfTheFileSystem) {
    Held_Read held;
    held_read = &held;
    // "gated": the native mount, but its reads held; the archive's mount reads an archive there.
    kio::Mount_Operations gated = *kio::mount_operations(ctx.sys_mount);
    gated.name = "gated";
    // Holds first, then forwards to the read_at of "sys", so the data itself is read as usual.
    gated.read_at = [](kio::Mount *mount, kio::File *file, void *data, core::u64 size, core::u64 offset) {
        held_read->hold();
        return kio::mount_operations(kio::mount_context(mount)->sys_mount)->read_at(mount, file, data, size, offset);
    };
    kio::Mount *gated_mount = nullptr;
    ASSERT_TRUE(kio::mount(&ctx, "gated", RW, &gated, {}, &gated_mount));
    // The content need not be a valid archive: the case is about the read, not about whether the
    // mount succeeds.
    ASSERT_TRUE(kio::write_entire_file(&ctx, path("archive.zip"), "not an archive, read all the same"));
    const kio::Mount_Operations reading_type = {
        .name = "reading",
        .init = [](kio::Context *, const kio::Mount_Request &, void **) {
            held_read->hold();
            return true;
        },
    };
    struct Case {
        const char *what;
        std::function<void()> mount;
    };
    const Case cases[] = {
        {"a mount of a type that reads its source", [&] { (void)kio::mount(&ctx, "held", RW, &reading_type, {}, nullptr); }},
        {"an archive's mount",
         [&] {
             (void)kio::mount_zip_file(&ctx, "gated://" + path("archive.zip"), "held", kio::File_Flag::READ, nullptr);
         }},
    };
    for (const Case &c : cases) {
        // Still true from the case before. No other thread is running at this point, so it is
        // reset without the mutex.
        held.released = false;
        std::thread mounting(c.mount);
        {
            std::unique_lock guard(held.mutex);
            // The calls below prove something only if they run during the read, so the test first
            // waits until the other thread is inside it.
            ASSERT_TRUE(held.changed.wait_for(guard, std::chrono::seconds(30), [&] { return held.holding; })) << c.what;
        }
        // Other threads' work with the mounts, and the end's look at them, while the read is held.
        kio::Mount *found = nullptr;
        std::string inner;
        EXPECT_TRUE(kio::find_mount_for_path(&ctx, path("x"), &found, &inner)) << c.what;
        EXPECT_TRUE(kio::mount(&ctx, "other", RW, &bare_type, {}, nullptr)) << c.what;
        kio::say_mounts_left_open(&ctx, "", 0);
        bool still_held = false;
        {
            std::lock_guard guard(held.mutex);
            // Read before the release and under the same lock; afterwards the other thread would
            // clear it anyway.
            still_held = held.holding;
            held.released = true;
        }
        held.changed.notify_all();
        mounting.join();
        EXPECT_TRUE(still_held) << c.what << ": the file system waited for the held read";
        kio::Mount *made = nullptr;
        // Conditional because the archive case may well have produced no mount. "other" must go in
        // both cases so that its name is free for the next one.
        if (kio::find_mount_for_path(&ctx, "held://", &made, &inner)) kio::unmount(&ctx, made);
        ASSERT_TRUE(kio::find_mount_for_path(&ctx, "other://", &found, &inner));
        kio::unmount(&ctx, found);
    }
    kio::unmount(&ctx, gated_mount);
    // The object it points to is local to this test.
    held_read = nullptr;
}

// --- the environment and the per-user folder ---

class Start_Up_Test : public Kio_Test {
protected:
    // Does not start the context, so a test can set variables before start() reads them.
    void SetUp() override { isolate_environment(); }
    std::string home_path() const { return ctx.platform_paths[size_t(kio::Platform_Path::HOME)]; }
};

TEST_F(Start_Up_Test, ReadsTheEnvironment) {
    Scoped_Env entry("KIO_TEST_ENTRY", "b=c");
    Scoped_Env empty("KIO_TEST_EMPTY", "");
    start();
    ASSERT_TRUE(ctx.environment.contains("KIO_TEST_ENTRY"));
    // The entry reads "KIO_TEST_ENTRY=b=c", so the split has to be at the first "=" and the second
    // one belongs to the value.
    EXPECT_EQ(ctx.environment.find("KIO_TEST_ENTRY")->second, "b=c");
    ASSERT_TRUE(ctx.environment.contains("KIO_TEST_EMPTY"));
    // A variable set to nothing is kept as an entry with an empty value and not dropped.
    EXPECT_EQ(ctx.environment.find("KIO_TEST_EMPTY")->second, "");
    EXPECT_EQ(ctx.environment.find("HOME")->second, path("home"));
}

// XDG_DATA_HOME counts when it is an absolute path and loses its trailing slash; unset, empty or
// relative, it gives way to ".local/share" below HOME.
TEST_F(Start_Up_Test, HomeFallsBackToTheUsersDataFolder) {
    struct Case {
        const char *xdg;  // null: unset
        std::string expected;
    } cases[] = {
        {nullptr, path("home") + "/.local/share"},
        {"", path("home") + "/.local/share"},
        {"relative/data", path("home") + "/.local/share"},
    };
    std::string with_slash = path("xdg") + "/";
    // Stays in force for the whole test. Each case below overrides it for one round, null meaning
    // that the variable is unset.
    Scoped_Env xdg_slash("XDG_DATA_HOME", with_slash.c_str());
    start();
    EXPECT_EQ(home_path(), path("xdg"));
    EXPECT_TRUE(std::filesystem::is_directory(path("xdg")));
    kio::fini(&ctx);
    started = false;

    for (const Case &c : cases) {
        // Removes what the round before created, so the folder found below was made by this start.
        std::filesystem::remove_all(tmp.path / "home" / ".local");
        Scoped_Env xdg("XDG_DATA_HOME", c.xdg);
        start();
        EXPECT_EQ(home_path(), c.expected) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_TRUE(std::filesystem::is_directory(c.expected));
        kio::fini(&ctx);
        started = false;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.path / "relative"));
}

}  // namespace
