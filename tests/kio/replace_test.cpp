// Replacing files: through symbolic links, with the old file's permission bits, under a temporary
// name of each write's own (beside another process writing the same file, over what a killed
// writer left behind), failures that leave the old file and nothing else, and folder locks.
#include "core/format.h"
#include "kio/kio_internal.h"
#include "kio_test.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using fumo_test::read_native_file;
using fumo_test::write_native_file;

class Replace_Test : public kio_test::Kio_Test {
protected:
    // The folder the cases work in (the fixture's own folders sit beside it).
    fs::path root;
    void SetUp() override {
        Kio_Test::SetUp();
        root = tmp.path / "work";
        fs::create_directories(root);
    }
    std::string at(const std::string &name) const { return (root / name).string(); }
    void empty_root() {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    bool replace(const std::string &p, std::string_view bytes, int *error = nullptr) {
        return kio::write_entire_file_replacing(
            &ctx, p, std::span(reinterpret_cast<const core::u8 *>(bytes.data()), bytes.size()), error);
    }
    // The names in the test folder, sorted.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const fs::directory_entry &e : fs::directory_iterator(root)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::perms mode_of(const std::string &p) { return fs::status(p).permissions(); }
    // Whether `temp` is a name of a temporary file of a write of `target` (beside it).
    static bool is_temp_of(const std::string &temp, const std::string &target) {
        long pid = 0;
        const fs::path t(temp);
        return t.parent_path() == fs::path(target).parent_path() &&
               kio::parse_temp_name(t.filename().string(), fs::path(target).filename().string(), &pid) &&
               pid == long(::getpid());
    }
};

// A process of the test's that runs `hold` (plain system calls only: the test process has
// threads), says so through a pipe and then waits until it is killed.
struct Holder {
    pid_t pid = -1;
    bool start(const std::function<bool()> &hold) {
        int ready[2];
        if (::pipe(ready) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            const char answer = hold() ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        const bool ok = pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        return ok;
    }
    // Kills it at once, as a crash or a kill -9 would, and reaps it.
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        (void)::waitpid(pid, &status, 0);
        pid = -1;
    }
    ~Holder() { kill(); }
};

// A link is followed to the file it names, which gets the new content; the link stays a link.
// The temporary file goes beside the target, not beside the link.
TEST_F(Replace_Test, ALinkIsFollowedToItsTarget) {
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> links;  // link name -> what it names
        std::string saved;                                         // the name written to
        std::string target;                                        // the file that gets the bytes
    } cases[] = {
        {"a relative link", {{"link.fumo", "real.fumo"}}, "link.fumo", "real.fumo"},
        {"a link into another folder", {{"link.fumo", "sub/real.fumo"}}, "link.fumo", "sub/real.fumo"},
        {"a link that climbs out of its folder", {{"sub/link.fumo", "../real.fumo"}}, "sub/link.fumo", "real.fumo"},
        {"a chain of two links", {{"one", "two"}, {"two", "sub/real.fumo"}}, "one", "sub/real.fumo"},
        {"an absolute link", {{"link.fumo", at("sub/real.fumo")}}, "link.fumo", "sub/real.fumo"},
        {"a dangling link", {{"link.fumo", "sub/new.fumo"}}, "link.fumo", "sub/new.fumo"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        empty_root();
        fs::create_directories(root / "sub");
        if (c.target != "sub/new.fumo") {
            ASSERT_TRUE(write_native_file(at(c.target), "old"));
        }
        for (const auto &[link, to] : c.links) fs::create_symlink(to, root / link);

        ASSERT_TRUE(replace(at(c.saved), "new"));
        EXPECT_EQ(read_native_file(at(c.target)), "new");
        for (const auto &[link, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(root / link)) << link;
            EXPECT_EQ(fs::read_symlink(root / link), to) << link;
        }
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(root))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

// The new file has the old one's permission bits from its first byte on; a new file gets the
// usual ones.
TEST_F(Replace_Test, TheOldFilesModeIsKept) {
    for (fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755), fs::perms(0444)}) {
        SCOPED_TRACE(int(mode));
        const std::string p = at("project.fumo");
        ASSERT_TRUE(write_native_file(p, "old"));
        fs::permissions(p, mode);
        kio::Replacement r;
        ASSERT_TRUE(kio::begin_replacement(&ctx, p, kio::Cache_Policy{}, &r));
        EXPECT_TRUE(is_temp_of(r.temp, p)) << r.temp;
        EXPECT_EQ(mode_of(r.temp), mode) << "before anything is written";
        ASSERT_TRUE(kio::stream_write(r.stream, "new", 3));
        ASSERT_TRUE(kio::commit_replacement(&r));
        EXPECT_EQ(mode_of(p), mode);
        EXPECT_EQ(read_native_file(p), "new");
        fs::permissions(p, fs::perms(0644));
        fs::remove(p);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(replace(at("fresh.fumo"), "new"));
    EXPECT_EQ(mode_of(at("fresh.fumo")), fs::perms(0666 & ~mask));

    // A folder mount ("home://", the per-user folder) is replaced on the native file under it,
    // the same way.
    const std::string home_file = path("data/Korvane/fumoraxy/settings.ini");
    ASSERT_TRUE(write_native_file(home_file, "old"));
    fs::permissions(home_file, fs::perms(0600));
    kio::Replacement r;
    ASSERT_TRUE(kio::begin_replacement(&ctx, "home://settings.ini", std::nullopt, &r));
    EXPECT_TRUE(is_temp_of(r.temp, home_file)) << r.temp;
    ASSERT_TRUE(kio::stream_write(r.stream, "new", 3));
    ASSERT_TRUE(kio::commit_replacement(&r));
    EXPECT_EQ(read_native_file(home_file), "new");
    EXPECT_EQ(mode_of(home_file), fs::perms(0600));
}

// Two writes of one file, in one process, each have a temporary file of their own: neither
// touches the other's, the one committed last wins, and nothing is left beside the file.
TEST_F(Replace_Test, TwoWritesOfOneFileKeepApart) {
    const std::string p = at("output.abc");
    kio::Replacement a, b;
    ASSERT_TRUE(kio::begin_replacement(&ctx, p, kio::Cache_Policy{}, &a));
    ASSERT_TRUE(kio::begin_replacement(&ctx, p, kio::Cache_Policy{}, &b));
    EXPECT_NE(a.temp, b.temp);
    ASSERT_TRUE(kio::stream_write(a.stream, "from a", 6));
    ASSERT_TRUE(kio::stream_write(b.stream, "from b", 6));
    ASSERT_TRUE(kio::commit_replacement(&b));
    EXPECT_EQ(read_native_file(p), "from b");
    EXPECT_TRUE(fs::exists(a.temp)) << "the other write's file is still its own";
    ASSERT_TRUE(kio::commit_replacement(&a));
    EXPECT_EQ(read_native_file(p), "from a");
    EXPECT_EQ(names(), (std::vector<std::string>{"output.abc"}));
}

// A temporary file goes only when no live writer holds it: another process's write of the same
// file keeps its file (and commits it afterwards), and once that process is killed its file is
// what the next write clears away. Files that merely look alike stay.
TEST_F(Replace_Test, ATemporaryFileGoesOnlyWhenItsWriterIsGone) {
    const std::string p = at("config.ini");
    ASSERT_TRUE(write_native_file(p, "old"));
    fs::permissions(p, fs::perms(0600));
    // Not names this program makes for its writes: an earlier version's, another program's.
    const std::vector<std::string> foreign = {"config.ini.tmp", "config.ini.12-x-ab.tmp", "other.ini.1-2-ab.tmp"};
    for (const std::string &name : foreign) ASSERT_TRUE(write_native_file(at(name), "not mine"));

    std::string other_temp;
    Holder other;
    ASSERT_TRUE(other.start([&] {
        int owner = -1, error = 0;
        kio::File *file = nullptr;
        return kio::sys_create_own_temp(p, &other_temp, &owner, &file, &error) &&
               ::write(owner, "half a file", 11) == 11;
    }));
    // The child's name, found in the folder: it made it after the fork.
    for (const fs::directory_entry &e : fs::directory_iterator(root)) {
        long pid = 0;
        if (kio::parse_temp_name(e.path().filename().string(), "config.ini", &pid) && pid == long(other.pid))
            other_temp = e.path().string();
    }
    ASSERT_FALSE(other_temp.empty());

    ASSERT_TRUE(replace(p, "new"));
    EXPECT_EQ(read_native_file(p), "new");
    EXPECT_EQ(mode_of(p), fs::perms(0600));
    EXPECT_EQ(read_native_file(other_temp), "half a file") << "a live writer's file is its own";

    other.kill();
    ASSERT_TRUE(replace(p, "newer"));
    EXPECT_EQ(read_native_file(p), "newer");
    EXPECT_FALSE(fs::exists(other_temp)) << "a killed writer's file is cleared away";
    for (const std::string &name : foreign) EXPECT_EQ(read_native_file(at(name)), "not mine") << name;

    // A killed writer's name that is a link is not followed, and the file it names stays.
    ASSERT_TRUE(write_native_file(at("elsewhere"), "keep me"));
    Holder gone;
    ASSERT_TRUE(gone.start([] { return true; }));
    const std::string link = core::format("%v.%v-0-0a.tmp", p, long(gone.pid));
    gone.kill();
    fs::create_symlink(at("elsewhere"), link);
    ASSERT_TRUE(replace(p, "newest"));
    EXPECT_EQ(read_native_file(at("elsewhere")), "keep me");
}

// A replacing write reads its folder through for killed writers' files: in a folder of a
// long image sequence (on a share, a million names) a stop must not wait for the whole of it. A
// stop leaves the killed writer's file for a later write; the write itself is made.
std::atomic<bool> replace_stop{false};

TEST_F(Replace_Test, AStopEndsTheSearchForKilledWritersFiles) {
    const std::string p = at("frame.exr");
    for (int i = 0; i < 10000; ++i) std::ofstream(root / core::format("frame_%05d.exr", i));
    Holder gone;
    ASSERT_TRUE(gone.start([] { return true; }));
    const std::string orphan = core::format("%v.%v-0-0a.tmp", p, long(gone.pid));
    gone.kill();
    ASSERT_TRUE(write_native_file(orphan, "half a frame"));

    kio::set_stop_check(&ctx, [] { return replace_stop.load(); });
    std::thread([] { replace_stop = true; }).join();  // asked from another thread, as a signal's is
    ASSERT_TRUE(replace(p, "frame"));
    EXPECT_EQ(read_native_file(p), "frame");
    EXPECT_TRUE(fs::exists(orphan)) << "the folder was read through during the stop";

    replace_stop = false;
    ASSERT_TRUE(replace(p, "frame again"));
    EXPECT_FALSE(fs::exists(orphan)) << "without a stop the killed writer's file goes";
    kio::set_stop_check(&ctx, nullptr);
}

// The writes of an image sequence into a folder of many files pay for the folder's names once,
// not once a frame: the names read for K frames written into a folder of M files grow as M + K,
// never as K * M. The first write still clears away what a killed earlier run left for any frame
// of the folder, a live writer's file stays, and a writer killed meanwhile is cleared away once
// the writes since have paid for the folder's names.
core::u64 orphan_names_read = 0;

TEST_F(Replace_Test, WritesIntoALargeFolderReadItsNamesOnce) {
    constexpr int M = 3000, K = 120;
    for (int i = 0; i < M; ++i) std::ofstream(root / core::format("old_%05d.exr", i));
    Holder earlier, live;
    ASSERT_TRUE(earlier.start([] { return true; }));
    const std::string earlier_temp = core::format("%v.%v-0-0a.tmp", at("frame_00099.exr"), long(earlier.pid));
    earlier.kill();
    ASSERT_TRUE(write_native_file(earlier_temp, "an earlier run's frame"));
    std::string live_temp;
    ASSERT_TRUE(live.start([&] {
        int owner = -1, error = 0;
        kio::File *file = nullptr;
        return kio::sys_create_own_temp(at("other.exr"), &live_temp, &owner, &file, &error);
    }));
    for (const fs::directory_entry &e : fs::directory_iterator(root)) {
        long pid = 0;
        if (kio::parse_temp_name(e.path().filename().string(), "other.exr", &pid) && pid == long(live.pid))
            live_temp = e.path().string();
    }
    ASSERT_FALSE(live_temp.empty());

    orphan_names_read = 0;
    kio::sys_orphan_search_hook = [](std::string_view, core::u64 names) { orphan_names_read += names; };
    struct Unhook {
        ~Unhook() { kio::sys_orphan_search_hook = nullptr; }
    } unhook;
    const auto write_frame = [&](int i) { return replace(at(core::format("frame_%05d.exr", i)), "frame"); };
    ASSERT_TRUE(write_frame(0));
    EXPECT_FALSE(fs::exists(earlier_temp)) << "an earlier run's file goes at the first write into the folder";
    for (int i = 1; i < K; ++i) ASSERT_TRUE(write_frame(i));
    EXPECT_TRUE(fs::exists(live_temp)) << "a live writer's file is its own";
    // Each search reads the folder's names (M, the frames so far and a few more) and is paid
    // for by ORPHAN_SEARCH_NAMES_PER_WRITE names a write.
    const core::u64 bound = (M + K + 8) + 2 * K * kio::ORPHAN_SEARCH_NAMES_PER_WRITE;
    EXPECT_LE(orphan_names_read, bound);

    // Killed now, its file goes within the writes that pay for the next search.
    live.kill();
    const int pay = int((M + 2 * K + 8) / kio::ORPHAN_SEARCH_NAMES_PER_WRITE) + 1;
    for (int i = K; i < K + pay; ++i) ASSERT_TRUE(write_frame(i));
    EXPECT_FALSE(fs::exists(live_temp)) << "a writer killed during the run is cleared away";
}

// The search of a folder at its first write takes every file's killed writers' files, those in
// their claiming form with the empty file they left at their target's name (an earlier
// version's claim), a long name's under its shortened temporary name too; a file with bytes at
// the name is someone's, and stays.
TEST_F(Replace_Test, TheFirstWriteIntoAFolderClearsEveryFilesKilledClaims) {
    struct Case {
        std::string name;
        const char *content;  // at the name beside the killed writer's claiming file
        bool goes;
    };
    const Case cases[] = {
        {"s_00001.vdb", "", true},
        {std::string(250, 'n'), "", true},
        {std::string(211, 'm') + ".vdb", "", true},
        {"t_00002.vdb", "someone's", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        empty_root();
        const std::string p = at(c.name);
        ASSERT_TRUE(write_native_file(p, c.content));
        std::string temp;
        Holder gone;
        ASSERT_TRUE(gone.start([&] {
            int owner = -1, error = 0;
            kio::File *file = nullptr;
            return kio::sys_create_own_temp(p, &temp, &owner, &file, &error);
        }));
        for (const fs::directory_entry &e : fs::directory_iterator(root)) {
            long pid = 0;
            if (kio::parse_temp_name(e.path().filename().string(), c.name, &pid) && pid == long(gone.pid))
                temp = e.path().string();
        }
        ASSERT_FALSE(temp.empty());
        gone.kill();
        const std::string claiming = kio::sys_claiming_temp_name(temp, p);
        ASSERT_FALSE(claiming.empty());
        fs::rename(temp, claiming);

        ASSERT_TRUE(replace(at("other.vdb"), "frame"));
        EXPECT_FALSE(fs::exists(claiming)) << "the killed writer's file goes";
        EXPECT_EQ(fs::exists(p), !c.goes);
        if (!c.goes) {
            EXPECT_EQ(read_native_file(p), c.content);
        }
    }
}

// A failed save names the system's reason, keeps the old file and leaves no temporary file.
TEST_F(Replace_Test, AFailedReplacementKeepsTheOldFileAndSaysWhy) {
    struct Case {
        const char *name;
        std::string saved;
        std::function<void()> set_up;
        int error;
        std::vector<std::string> left;  // the names in the folder afterwards
    } cases[] = {
        {"the folder is missing", at("none/f.txt"), [] {}, ENOENT, {"f.txt"}},
        {"the target is a folder", at("dir"), [&] { fs::create_directories(root / "dir" / "in"); }, EISDIR,
         {"dir", "f.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        empty_root();
        ASSERT_TRUE(write_native_file(at("f.txt"), "old"));
        c.set_up();
        int error = -1;
        EXPECT_FALSE(replace(c.saved, "new", &error));
        EXPECT_EQ(error, c.error) << kio::error_text(error);
        EXPECT_EQ(kio::write_failure_text(c.saved, error),
                  "Could not write " + c.saved + ": " + kio::error_text(c.error));
        EXPECT_EQ(read_native_file(at("f.txt")), "old");
        EXPECT_EQ(names(), c.left);
    }
    empty_root();
    int error = -1;
    EXPECT_TRUE(replace(at("f.txt"), "new", &error));
    EXPECT_EQ(error, 0) << "nothing failed";
    // A folder at the name an earlier version used for its temporary file is in nobody's way.
    fs::create_directories(root / "f.txt.tmp" / "in");
    EXPECT_TRUE(replace(at("f.txt"), "newer"));
    EXPECT_EQ(read_native_file(at("f.txt")), "newer");
    EXPECT_EQ(names(), (std::vector<std::string>{"f.txt", "f.txt.tmp"}));
}

// A write the system refuses half-way (a file size limit stands in for a full disk): the reason
// is the system's, the old file stays whole, and the cut temporary file is gone.
TEST_F(Replace_Test, AWriteCutShortLeavesTheOldFile) {
    const std::string p = at("project.fumo");
    ASSERT_TRUE(write_native_file(p, "old"));
    int error = 0;
    bool ok = true;
    {
        fumo_test::Scoped_File_Size_Limit limit(10000);
        ASSERT_TRUE(limit.active());
        ok = replace(p, std::string(50000, 'x'), &error);
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(kio::error_text(error), "File too large");
    EXPECT_EQ(read_native_file(p), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"project.fumo"}));
}

// A link to a device is written through: the device takes the bytes (and its failure is the
// write's), and is never replaced or removed.
TEST_F(Replace_Test, ALinkToADeviceIsWrittenThrough) {
    // The test's own nodes of the null and the full device, so that nothing outside its folder
    // is at stake.
    ASSERT_EQ(::mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    ASSERT_EQ(::mknod(at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    fs::create_symlink("null", root / "null.fumo");
    fs::create_symlink("full", root / "full.fumo");
    EXPECT_TRUE(replace(at("null.fumo"), "new"));
    int error = 0;
    EXPECT_FALSE(replace(at("full.fumo"), "new", &error));
    EXPECT_EQ(error, ENOSPC) << kio::error_text(error);
    for (const char *device : {"null", "full"}) EXPECT_TRUE(fs::is_character_file(root / device)) << device;
    EXPECT_TRUE(fs::is_symlink(root / "full.fumo"));
    EXPECT_EQ(names(), (std::vector<std::string>{"full", "full.fumo", "null", "null.fumo"}));
}

// A stream keeps the reason of its first failure; a full device says so in the system's words.
TEST_F(Replace_Test, AStreamKeepsTheReasonOfItsFailure) {
    kio::Stream *s = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&ctx, "/dev/full", kio::Stream_Flag::WRITE, kio::Cache_Policy{}, &s));
    EXPECT_EQ(kio::stream_error(s), 0);
    EXPECT_TRUE(kio::stream_write(s, "abc", 3)) << "the bytes wait in the cache";
    EXPECT_FALSE(kio::stream_flush(s));
    EXPECT_EQ(kio::stream_error(s), ENOSPC);
    EXPECT_EQ(kio::error_text(kio::stream_error(s)), "No space left on device");
    kio::stream_reset(s);
    EXPECT_EQ(kio::stream_error(s), 0);
    kio::stream_close(s);
    EXPECT_EQ(kio::error_text(0), "no reason given");
}

// Mounts other than the native one are written in place; a failed write removes the file.
TEST_F(Replace_Test, OtherMountsAreWrittenInPlace) {
    ASSERT_TRUE(replace("mem://notes.txt", "first"));
    ASSERT_TRUE(replace("mem://notes.txt", "second"));
    std::vector<core::u8> bytes;
    ASSERT_TRUE(kio::read_entire_file(&ctx, "mem://notes.txt", &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second");
    kio::Ent_Kind kind;
    EXPECT_FALSE(kio::query(&ctx, "mem://notes.txt.tmp", &kind));

    kio_test::Test_Disk disk;
    disk.capacity = 4;
    mount_disk("disk", &disk);
    EXPECT_FALSE(replace("disk://f", "too long"));
    EXPECT_FALSE(disk.files.contains("f"));
}

// An export's folder, claimed with the names it held (read once by the export's start): a write
// of a name it held replaces that file; a write of any other name creates it and never replaces
// a file someone else put there meanwhile (EEXIST, theirs kept), and once committed may be
// written again. Released, the folder's files are ordinary ones again. Another mount's folder,
// or one that is not there, is not claimed.
TEST_F(Replace_Test, AClaimedFolderCreatesWhatItDidNotHold) {
    ASSERT_TRUE(write_native_file(at("held.vdb"), "old"));
    const std::string held[] = {"held.vdb"};
    ASSERT_TRUE(kio::claim_folder(&ctx, root.string(), held));
    EXPECT_FALSE(kio::claim_folder(&ctx, "mem://", held));
    EXPECT_FALSE(kio::claim_folder(&ctx, at("missing"), held));

    EXPECT_TRUE(replace(at("held.vdb"), "mine")) << "a name the folder held";
    EXPECT_EQ(read_native_file(at("held.vdb")), "mine");

    kio::Replacement r;
    ASSERT_TRUE(kio::begin_replacement(&ctx, at("new.vdb"), kio::Cache_Policy{}, &r));
    ASSERT_TRUE(kio::stream_write(r.stream, "mine", 4));
    ASSERT_TRUE(write_native_file(at("new.vdb"), "someone else's"));
    EXPECT_FALSE(kio::commit_replacement(&r));
    EXPECT_EQ(r.error, EEXIST);
    EXPECT_EQ(kio::write_failure_text(at("new.vdb"), r.error), "Could not write " + at("new.vdb") + ": File exists");
    EXPECT_EQ(read_native_file(at("new.vdb")), "someone else's");
    EXPECT_TRUE(fumo_test::temp_files_beside(at("new.vdb")).empty());

    ASSERT_TRUE(replace(at("other.vdb"), "first"));
    EXPECT_TRUE(replace(at("other.vdb"), "second")) << "its own file, written again";
    EXPECT_EQ(read_native_file(at("other.vdb")), "second");

    kio::release_folder_claim(&ctx, root.string());
    EXPECT_TRUE(ctx.claimed_folders.empty());
    EXPECT_TRUE(replace(at("new.vdb"), "replaced"));
    EXPECT_EQ(read_native_file(at("new.vdb")), "replaced");
}

// A process of the test's that writes `path` by a replacing write and stops itself (SIGSTOP)
// before its commit, or in its commit once the claim of the name is made. `stopped` tells
// whether it got there: a file system that renames without replacing makes no claim, and the
// process ends with the file written.
struct Stopped_Writer {
    pid_t pid = -1;
    bool stopped = false;
    bool start(kio::Context *ctx, const std::string &path, bool at_claim) {
        pid = ::fork();
        if (pid == 0) {
            if (at_claim) kio::sys_claim_hook = [](std::string_view) { ::raise(SIGSTOP); };
            kio::Replacement r;
            if (!kio::begin_replacement(ctx, path, kio::Cache_Policy{}, &r) || !kio::stream_write(r.stream, "frame", 5))
                ::_exit(1);
            if (!at_claim) ::raise(SIGSTOP);
            ::_exit(kio::commit_replacement(&r) ? 0 : 1);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, WUNTRACED) != pid) return false;
        stopped = WIFSTOPPED(status);
        if (!stopped) pid = -1;
        return stopped || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Kills it, as a crash or a kill -9 would, and reaps it.
    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        (void)::waitpid(pid, &status, 0);
        pid = -1;
    }
    ~Stopped_Writer() { kill(); }
};

// Where the system can only rename over a file (the suite runs there under a library that
// answers as exFAT does), a write of a file claimed new holds a claim beside the name while it
// renames onto it: the name itself is never an empty file, at the claim or after. A writer
// killed with its claim made leaves only names no reader takes for the file (its claim and its
// temporary file, ".tmp" both), which the next write of the file removes. A live writer's claim
// keeps another writer of the name off it (EEXIST), and a file put at the name stays.
TEST_F(Replace_Test, AClaimOfAKilledWriterGoesWithItsTemporaryFile) {
    struct Case {
        const char *name;
        bool at_claim;    // the writer stops once its claim is made, else before its commit
        bool killed;      // it is killed there, else it stays stopped (alive)
        const char *put;  // what someone else puts at the name afterwards (null: nothing)
    } cases[] = {
        {"killed between claim and rename", true, true, nullptr},
        {"stopped between claim and rename", true, false, nullptr},
        {"killed, and someone's file put at the name", true, true, "theirs"},
        {"killed before its commit, beside someone's empty file", false, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        empty_root();
        const std::string p = at("output_00007.vdb");
        const std::string paths[] = {p};
        ASSERT_TRUE(kio::claim_folder(&ctx, root.string(), {}));
        Stopped_Writer writer;
        ASSERT_TRUE(writer.start(&ctx, p, c.at_claim));
        if (!writer.stopped) {
            kio::release_folder_claim(&ctx, root.string());
            GTEST_SKIP() << "the file system renames without replacing: no claim is made (runs in "
                            "kio_test_without_links)";
        }
        // Nothing at the name but a whole file, ever: the claim and the temporary file beside it.
        EXPECT_FALSE(fs::exists(p));
        for (const std::string &name : names()) EXPECT_TRUE(name.ends_with(".tmp")) << name;
        EXPECT_EQ(names().size(), c.at_claim ? 2u : 1u);
        if (c.killed) writer.kill();
        if (c.put) {
            ASSERT_TRUE(write_native_file(p, c.put));
        }
        // The next look at the file finds only what someone put there.
        EXPECT_EQ(kio::find_existing_file(&ctx, paths), c.put ? p : "");
        int error = 0;
        const bool written = replace(p, "again", &error);
        if (c.put || !c.killed) {
            // Someone's file, or a live writer's claim: the write makes nothing and replaces nothing.
            EXPECT_FALSE(written);
            EXPECT_EQ(error, EEXIST);
            EXPECT_EQ(fs::exists(p), c.put != nullptr);
            if (c.put) {
                EXPECT_EQ(read_native_file(p), c.put);
            }
        } else {
            EXPECT_TRUE(written);
            EXPECT_EQ(read_native_file(p), "again");
            EXPECT_EQ(names(), std::vector<std::string>{"output_00007.vdb"}) << "neither the claim nor the temporary file";
        }
        writer.kill();
        if (!c.killed) {
            // Its writer gone, the claim no longer keeps anyone off the name.
            ASSERT_TRUE(replace(p, "after"));
            EXPECT_EQ(read_native_file(p), "after");
            EXPECT_EQ(names(), std::vector<std::string>{"output_00007.vdb"});
        }
        kio::release_folder_claim(&ctx, root.string());
    }
}

// A question before an export starts looks at its files: what is there in any form (a file, a
// folder, a link even dangling, a file of another mount) is found and left as it is, the first
// one named; what is missing, or on no mount, is not.
TEST_F(Replace_Test, AFileThereInAnyFormIsFound) {
    ASSERT_TRUE(write_native_file(at("there.vdb"), "old"));
    fs::create_directory(root / "folder.vdb");
    fs::create_symlink("nowhere.vdb", root / "dangling.vdb");
    fs::create_symlink("there.vdb", root / "link.vdb");
    ASSERT_TRUE(replace("mem://there.vdb", "old"));
    struct Case {
        std::string path;
        bool there;
    };
    const Case cases[] = {
        {at("absent_0.vdb"), false}, {at("there.vdb"), true},  {at("absent_1.vdb"), false},
        {at("dangling.vdb"), true},  {at("link.vdb"), true},   {at("folder.vdb"), true},
        {"mem://absent.vdb", false}, {"mem://there.vdb", true}, {"nomount://absent.vdb", false},
    };
    std::vector<std::string> paths;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        paths.push_back(c.path);
        const std::string one[] = {c.path};
        EXPECT_EQ(kio::find_existing_file(&ctx, one), c.there ? c.path : "");
    }
    EXPECT_EQ(kio::find_existing_file(&ctx, paths), at("there.vdb"));
    EXPECT_EQ(read_native_file(at("there.vdb")), "old");
    EXPECT_TRUE(fs::is_symlink(root / "dangling.vdb"));
    EXPECT_FALSE(fs::exists(root / "nowhere.vdb"));

    // Only looked at, a missing file is not claimed: a file put there afterwards is replaced.
    ASSERT_TRUE(write_native_file(at("absent_0.vdb"), "someone else's"));
    EXPECT_TRUE(replace(at("absent_0.vdb"), "mine"));
    EXPECT_EQ(read_native_file(at("absent_0.vdb")), "mine");
}

// A folder lock keeps every other lock of the folder out, in this process and in another, until
// it is released or its process dies (killed, it holds nothing); it leaves nothing in the folder.
TEST_F(Replace_Test, AFolderLockKeepsOthersOutUntilItsProcessEnds) {
    const std::string folder = at("ExportVdb_0");
    fs::create_directories(folder);
    kio::Folder_Lock mine;
    ASSERT_EQ(kio::lock_folder(&ctx, folder, &mine), kio::Folder_Lock_Result::Locked);
    kio::Folder_Lock again;
    EXPECT_EQ(kio::lock_folder(&ctx, folder, &again), kio::Folder_Lock_Result::In_Use);
    EXPECT_EQ(kio::lock_folder(&ctx, folder + "/", &again), kio::Folder_Lock_Result::In_Use) << "the same folder";
    kio::unlock_folder(&mine);
    kio::unlock_folder(&mine);  // twice is harmless

    Holder other;
    ASSERT_TRUE(other.start([&] {
        int handle = -1, error = 0;
        return kio::sys_lock_folder(folder, &handle, &error) == kio::Folder_Lock_Result::Locked;
    }));
    EXPECT_EQ(kio::lock_folder(&ctx, folder, &mine), kio::Folder_Lock_Result::In_Use);
    other.kill();
    EXPECT_EQ(kio::lock_folder(&ctx, folder, &mine), kio::Folder_Lock_Result::Locked);
    kio::unlock_folder(&mine);
    EXPECT_TRUE(fs::is_empty(folder));

    // An empty folder another lock holds is not removed (a run kept out clears away the folders
    // it made, and the run that holds one has just made it too); free, it goes.
    ASSERT_EQ(kio::lock_folder(&ctx, folder, &mine), kio::Folder_Lock_Result::Locked);
    EXPECT_FALSE(kio::remove_folder(&ctx, folder));
    EXPECT_TRUE(fs::is_directory(folder));
    kio::unlock_folder(&mine);
    ASSERT_TRUE(write_native_file(folder + "/frame", "x"));
    EXPECT_FALSE(kio::remove_folder(&ctx, folder)) << "a folder that holds a file stays";
    fs::remove(folder + "/frame");
    EXPECT_TRUE(kio::remove_folder(&ctx, folder));
    EXPECT_FALSE(fs::exists(folder));
    fs::create_directories(folder);

    struct Case {
        const char *name;
        std::string folder;
        kio::Folder_Lock_Result result;
        int error;
    } cases[] = {
        {"a missing folder", at("none"), kio::Folder_Lock_Result::Open_Failed, ENOENT},
        {"a plain file", at("plain"), kio::Folder_Lock_Result::Open_Failed, ENOTDIR},
        {"a folder of another mount", "mem://", kio::Folder_Lock_Result::Locked, 0},
    };
    ASSERT_TRUE(write_native_file(at("plain"), "x"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kio::Folder_Lock lock;
        int error = -1;
        EXPECT_EQ(kio::lock_folder(&ctx, c.folder, &lock, &error), c.result);
        EXPECT_EQ(error, c.error) << kio::error_text(error);
        kio::unlock_folder(&lock);
    }
}

// A file is moved to a name where nothing stands only while nothing does: a file or a link at the
// name stays, and a file open in this process is moved by nobody. The same holds where the file
// system has neither a rename that refuses to replace nor hard links (the suite runs there too,
// under a library that answers as exFAT does).
TEST_F(Replace_Test, AMoveToANewNameNeverReplacesAnything) {
    struct Case {
        const char *name;
        std::function<void()> set_up;  // what stands at "to" (or holds "from") beforehand
        int error;
        std::string to_after;  // what "to" reads afterwards
    } cases[] = {
        {"nothing at the name", [] {}, 0, "mine"},
        {"a file at the name", [&] { ASSERT_TRUE(write_native_file(at("to"), "theirs")); }, EEXIST, "theirs"},
        {"a dangling link at the name", [&] { fs::create_symlink("nowhere", root / "to"); }, EEXIST, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        empty_root();
        ASSERT_TRUE(write_native_file(at("from"), "mine"));
        c.set_up();
        int error = -1;
        EXPECT_EQ(kio::sys_rename_new(at("from"), at("to"), &error), c.error == 0);
        EXPECT_EQ(error, c.error) << kio::error_text(error);
        EXPECT_EQ(fs::exists(at("from")), c.error != 0);
        if (c.to_after.empty()) {
            EXPECT_TRUE(fs::is_symlink(root / "to"));
        } else {
            EXPECT_EQ(read_native_file(at("to")), c.to_after);
        }
    }
    empty_root();
    ASSERT_TRUE(write_native_file(at("from"), "mine"));
    kio::Stream *open = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&ctx, at("from"), kio::Stream_Flag::READ, std::nullopt, &open));
    int error = 0;
    EXPECT_FALSE(kio::sys_rename_new(at("from"), at("to"), &error));
    EXPECT_EQ(error, EBUSY) << "an open file is never moved";
    kio::stream_close(open);
    EXPECT_EQ(names(), (std::vector<std::string>{"from"}));
}

// A name too long to carry the temporary file's tail within the system's limit of a name (255
// bytes) is written under a shortened temporary name: the write works, its temporary file is
// known as the write's, a killed writer's is cleared away by the next write and a live one's
// stays. A name with a character of several bytes at the cut is cut before it.
TEST_F(Replace_Test, ALongNameIsWrittenUnderAShortTemporaryName) {
    std::string accented;
    while (accented.size() + 2 <= 244) accented += "\xc3\xa9";  // é
    const std::string names_tried[] = {std::string(250, 'n'), std::string(211, 'm') + ".vdb", accented + ".vdb"};
    for (const std::string &name : names_tried) {
        SCOPED_TRACE(name.size());
        empty_root();
        const std::string p = at(name);
        kio::Replacement r;
        ASSERT_TRUE(kio::begin_replacement(&ctx, p, kio::Cache_Policy{}, &r)) << kio::error_text(r.error);
        const std::string temp_name = fs::path(r.temp).filename().string();
        EXPECT_LE(temp_name.size(), 255u);
        EXPECT_TRUE(is_temp_of(r.temp, p)) << temp_name;
        EXPECT_FALSE(temp_name.starts_with(name)) << "shortened";
        ASSERT_TRUE(kio::stream_write(r.stream, "first", 5));
        ASSERT_TRUE(kio::commit_replacement(&r));
        EXPECT_EQ(read_native_file(p), "first");
        // Another target with the same first bytes has other temporary names.
        long pid = 0;
        EXPECT_FALSE(kio::parse_temp_name(temp_name, name.substr(0, name.size() - 1) + "x", &pid));

        std::string live_temp, dead_temp;
        Holder live, dead;
        for (Holder *h : {&live, &dead})
            ASSERT_TRUE(h->start([&] {
                int owner = -1, error = 0;
                kio::File *file = nullptr;
                std::string temp;
                return kio::sys_create_own_temp(p, &temp, &owner, &file, &error);
            }));
        for (const fs::directory_entry &e : fs::directory_iterator(root)) {
            if (!kio::parse_temp_name(e.path().filename().string(), name, &pid)) continue;
            if (pid == long(live.pid)) live_temp = e.path().string();
            if (pid == long(dead.pid)) dead_temp = e.path().string();
        }
        ASSERT_FALSE(live_temp.empty());
        ASSERT_FALSE(dead_temp.empty());
        dead.kill();
        ASSERT_TRUE(replace(p, "second"));
        EXPECT_EQ(read_native_file(p), "second");
        EXPECT_FALSE(fs::exists(dead_temp)) << "a killed writer's file is cleared away";
        EXPECT_TRUE(fs::exists(live_temp)) << "a live writer's file is its own";
    }
}

// A folder removed, or removed and made again, between its open and its lock is never held by
// nobody: the lock is taken on what the path names once it holds, or the caller learns that the
// folder is gone (and makes it again). The brief shared lock of an empty folder's removal keeps
// no export out, and is told from another export's.
TEST_F(Replace_Test, AFolderLockHoldsWhatThePathNames) {
    const std::string folder = at("ExportVdb_0");
    static std::function<void(int)> s_hook;
    kio::sys_folder_lock_hook = [](std::string_view, int attempt) {
        if (s_hook) s_hook(attempt);
    };
    struct Reset {
        ~Reset() {
            kio::sys_folder_lock_hook = nullptr;
            s_hook = nullptr;
        }
    } reset;
    // A shared lock of the folder, as a removal (or another program's read lock) takes it.
    int shared = -1;
    auto take_shared = [&] {
        shared = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(shared, 0);
        ASSERT_EQ(::flock(shared, LOCK_SH | LOCK_NB), 0);
    };
    auto drop_shared = [&] {
        if (shared >= 0) ::close(shared);
        shared = -1;
    };
    auto remake = [&] {
        fs::remove(folder);
        fs::create_directories(folder);
    };
    // `hook` runs before each lock call of the first round the lock takes (or, with `every_round`,
    // of every round: each open of the folder), with the call's attempt.
    struct Case {
        const char *name;
        bool every_round;
        std::function<void(int)> hook;
        kio::Folder_Lock_Result result;
        int error;
    } cases[] = {
        {"removed and made again before the lock", false, [&](int attempt) { if (attempt == 0) remake(); },
         kio::Folder_Lock_Result::Locked, 0},
        {"removed by a clean-up before the lock", false,
         [&](int attempt) {
             if (attempt == 0) {
                 EXPECT_TRUE(kio::remove_folder(&ctx, folder));
             }
         },
         kio::Folder_Lock_Result::Open_Failed, ENOENT},
        {"a shared lock held at the lock, then let go", false,
         [&](int attempt) {
             if (attempt == 0) take_shared();
             if (attempt == 2) drop_shared();
         },
         kio::Folder_Lock_Result::Locked, 0},
        {"a shared lock held at the lock, and the folder made again", false,
         [&](int attempt) {
             if (attempt == 0) take_shared();
             if (attempt == 1) {
                 remake();
                 drop_shared();
             }
         },
         kio::Folder_Lock_Result::Locked, 0},
        {"replaced every time it is opened", true, [&](int attempt) { if (attempt == 0) remake(); },
         kio::Folder_Lock_Result::Unstable, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        int rounds = 0;
        s_hook = [&](int attempt) {
            if (attempt == 0) ++rounds;
            if (rounds == 1 || c.every_round) c.hook(attempt);
        };
        kio::Folder_Lock lock;
        int error = -1;
        EXPECT_EQ(kio::lock_folder(&ctx, folder, &lock, &error), c.result);
        EXPECT_EQ(error, c.error) << kio::error_text(error);
        s_hook = nullptr;
        drop_shared();
        if (c.result == kio::Folder_Lock_Result::Locked) {
            struct stat held {}, named {};
            ASSERT_EQ(::fstat(lock.handle, &held), 0);
            ASSERT_EQ(::stat(folder.c_str(), &named), 0);
            EXPECT_GT(held.st_nlink, 0u);
            EXPECT_EQ(held.st_ino, named.st_ino) << "the folder the path names is the one held";
            kio::Folder_Lock other;
            EXPECT_EQ(kio::lock_folder(&ctx, folder, &other), kio::Folder_Lock_Result::In_Use);
            EXPECT_FALSE(kio::remove_folder(&ctx, folder));
        }
        kio::unlock_folder(&lock);
    }

    // Another program's lock: shared (`flock -s`) is told from an export's exclusive one.
    fs::create_directories(folder);
    for (const int mode : {LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(mode == LOCK_SH ? "shared" : "exclusive");
        Holder other;
        ASSERT_TRUE(other.start([&] {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            return fd >= 0 && ::flock(fd, mode | LOCK_NB) == 0;
        }));
        kio::Folder_Lock lock;
        EXPECT_EQ(kio::lock_folder(&ctx, folder, &lock),
                  mode == LOCK_SH ? kio::Folder_Lock_Result::In_Use_Shared : kio::Folder_Lock_Result::In_Use);
        if (mode == LOCK_EX) {
            EXPECT_FALSE(kio::remove_folder(&ctx, folder)) << "a folder another export holds stays";
        }
        other.kill();
        EXPECT_EQ(kio::lock_folder(&ctx, folder, &lock), kio::Folder_Lock_Result::Locked);
        kio::unlock_folder(&lock);
    }
}

// The removal of an empty folder by this program (another run's clean-up) holds the folder while
// it goes, and a slow drive makes that last: an export that meets it waits for it, well past the
// moment another program's shared lock is waited for, and finds the folder gone once it has
// ended (the export then makes it again). A removal that outlasts the wait is named as what it
// is, not as another program.
TEST_F(Replace_Test, ARemovalOfThisProgramsIsWaitedForOrNamed) {
    const std::string folder = at("ExportVdb_0");
    static std::function<void(int)> s_hook;
    kio::sys_folder_lock_hook = [](std::string_view, int attempt) {
        if (s_hook) s_hook(attempt);
    };
    struct Reset {
        ~Reset() {
            kio::sys_folder_lock_hook = nullptr;
            s_hook = nullptr;
        }
    } reset;
    struct Case {
        const char *name;
        int resume_at;  // the lock's attempt at which the removal goes on (-1: never)
        kio::Folder_Lock_Result result;
        int error;
        bool folder_after;
    } cases[] = {
        // Another program's shared lock is waited for 50 attempts.
        {"it ends while the lock waits", 80, kio::Folder_Lock_Result::Open_Failed, ENOENT, false},
        {"it outlasts the wait", -1, kio::Folder_Lock_Result::Being_Removed, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder);
        // A run of its own that stops in its removal, holding the folder.
        const pid_t removal = ::fork();
        if (removal == 0) {
            kio::sys_folder_removal_hook = [](std::string_view) { ::raise(SIGSTOP); };
            ::_exit(kio::remove_folder(&ctx, folder) ? 0 : 1);
        }
        ASSERT_GT(removal, 0);
        // Killed and reaped however the case ends, unless it has ended by itself.
        bool reaped = false;
        struct Reap {
            pid_t pid;
            bool *reaped;
            ~Reap() {
                if (*reaped) return;
                ::kill(pid, SIGKILL);
                int ignored = 0;
                (void)::waitpid(pid, &ignored, 0);
            }
        } reap{removal, &reaped};
        int status = 0;
        ASSERT_EQ(::waitpid(removal, &status, WUNTRACED), removal);
        ASSERT_TRUE(WIFSTOPPED(status));
        int resumed_status = -1;
        s_hook = [&](int attempt) {
            if (attempt != c.resume_at) return;
            ::kill(removal, SIGCONT);
            reaped = ::waitpid(removal, &resumed_status, 0) == removal;
        };
        kio::Folder_Lock lock;
        int error = -1;
        EXPECT_EQ(kio::lock_folder(&ctx, folder, &lock, &error), c.result);
        EXPECT_EQ(error, c.error) << kio::error_text(error);
        EXPECT_EQ(fs::is_directory(folder), c.folder_after);
        s_hook = nullptr;
        kio::unlock_folder(&lock);
        if (c.resume_at >= 0) {
            EXPECT_TRUE(reaped && WIFEXITED(resumed_status) && WEXITSTATUS(resumed_status) == 0)
                << "the removal went through";
        }
    }
}

// Where the file system keeps no folder locks (a network share's ENOLCK, played by the library
// this case runs under), the lock says so and holds nothing, and no empty folder is removed:
// nobody can tell whether an export has just made it. A file claimed new that someone else makes
// there meanwhile may be another export's, and the failed write says so.
TEST_F(Replace_Test, AFolderThatCannotBeLockedIsSaidSo) {
    const char *faults = std::getenv("FUMO_FS_FAULTS");
    if (!faults || std::string_view(faults).find("folder-flock") == std::string_view::npos)
        GTEST_SKIP() << "runs in kio_test_without_folder_locks";
    const std::string folder = at("ExportVdb_0");
    fs::create_directories(folder);
    kio::Folder_Lock lock;
    int error = -1;
    EXPECT_EQ(kio::lock_folder(&ctx, folder, &lock, &error), kio::Folder_Lock_Result::Unsupported);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(lock.handle, -1) << "nothing is held";
    EXPECT_FALSE(kio::remove_folder(&ctx, folder));
    EXPECT_TRUE(fs::is_directory(folder));
    // Files still lock: a replacing write works and leaves nothing behind.
    ASSERT_TRUE(replace(folder + "/output_00000.vdb", "frame"));
    EXPECT_EQ(read_native_file(folder + "/output_00000.vdb"), "frame");
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "output_00000.vdb");

    // Claimed new in the folder and made by someone else meanwhile (another export, it may be).
    const std::string p = folder + "/output_00001.vdb";
    const std::string held[] = {"output_00000.vdb"};
    ASSERT_TRUE(kio::claim_folder(&ctx, folder, held));
    ASSERT_TRUE(write_native_file(p, "another export's"));
    EXPECT_FALSE(replace(p, "mine", &error));
    EXPECT_EQ(kio::write_failure_text(p, error),
              "Could not write " + p + ": File exists (another export may be writing into this folder: its file "
                                       "system keeps no folder locks)");
    EXPECT_EQ(read_native_file(p), "another export's");
    kio::release_folder_claim(&ctx, folder);
}

}  // namespace
