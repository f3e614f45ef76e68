// Replacing files: through symbolic links, with the old file's permission bits, over what a
// killed run left behind, and failures that leave the old file and nothing else.
#include "kio/kio_internal.h"
#include "kio_test.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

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
    bool replace(const std::string &p, std::string_view bytes, int *error = nullptr,
                 std::string *failed_path = nullptr) {
        return kio::write_entire_file_replacing(
            &ctx, p, std::span(reinterpret_cast<const core::u8 *>(bytes.data()), bytes.size()), error, failed_path);
    }
    // The names in the test folder, sorted.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const fs::directory_entry &e : fs::directory_iterator(root)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::perms mode_of(const std::string &p) { return fs::status(p).permissions(); }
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
        EXPECT_EQ(r.temp, p + ".tmp");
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
    EXPECT_EQ(r.temp, home_file + ".tmp");
    ASSERT_TRUE(kio::stream_write(r.stream, "new", 3));
    ASSERT_TRUE(kio::commit_replacement(&r));
    EXPECT_EQ(read_native_file(home_file), "new");
    EXPECT_EQ(mode_of(home_file), fs::perms(0600));
}

// What a killed save left under the temporary name goes before the new file is made: an empty
// file, one with other permission bits, a link (whose target is left alone).
TEST_F(Replace_Test, ALeftoverTemporaryFileIsReplacedNotReused) {
    const std::string p = at("config.ini");
    const std::string temp = p + ".tmp";
    ASSERT_TRUE(write_native_file(at("elsewhere"), "keep me"));
    const std::function<void()> leftovers[] = {
        [&] { ASSERT_TRUE(write_native_file(temp, "")); },
        [&] {
            ASSERT_TRUE(write_native_file(temp, "half a file"));
            fs::permissions(temp, fs::perms(0666));
        },
        [&] { fs::create_symlink(at("elsewhere"), temp); },
        [&] { fs::create_symlink(at("missing"), temp); },
    };
    for (core::usize i = 0; i < std::size(leftovers); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(write_native_file(p, "old"));
        fs::permissions(p, fs::perms(0600));
        leftovers[i]();
        ASSERT_TRUE(replace(p, "new"));
        EXPECT_EQ(read_native_file(p), "new");
        EXPECT_EQ(mode_of(p), fs::perms(0600));
        EXPECT_FALSE(fs::is_symlink(p));
        EXPECT_EQ(names(), (std::vector<std::string>{"config.ini", "elsewhere"}));
        EXPECT_EQ(read_native_file(at("elsewhere")), "keep me");
    }
}

// A failed save names the system's reason and the path that failed (the temporary file's when
// that is what could not be cleared or made), keeps the old file and leaves no temporary file.
TEST_F(Replace_Test, AFailedReplacementKeepsTheOldFileAndSaysWhy) {
    struct Case {
        const char *name;
        std::string saved;
        std::function<void()> set_up;
        int error;
        std::string failed;             // the path the failure names
        std::vector<std::string> left;  // the names in the folder afterwards
    } cases[] = {
        {"the folder is missing", at("none/f.txt"), [] {}, ENOENT, at("none/f.txt"), {"f.txt"}},
        {"the target is a folder", at("dir"), [&] { fs::create_directories(root / "dir" / "in"); }, EISDIR,
         at("dir"), {"dir", "f.txt"}},
        {"a folder holds the temporary name", at("f.txt"),
         [&] { fs::create_directories(root / "f.txt.tmp" / "in"); }, EISDIR, at("f.txt.tmp"), {"f.txt", "f.txt.tmp"}},
        {"an empty folder holds the temporary name", at("f.txt"),
         [&] { fs::create_directories(root / "f.txt.tmp"); }, EISDIR, at("f.txt.tmp"), {"f.txt", "f.txt.tmp"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        empty_root();
        ASSERT_TRUE(write_native_file(at("f.txt"), "old"));
        c.set_up();
        int error = -1;
        std::string failed;
        EXPECT_FALSE(replace(c.saved, "new", &error, &failed));
        EXPECT_EQ(error, c.error) << kio::error_text(error);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(kio::write_failure_text(failed, error),
                  "Could not write " + c.failed + ": " + kio::error_text(c.error));
        EXPECT_EQ(read_native_file(at("f.txt")), "old");
        EXPECT_EQ(names(), c.left);
    }
    empty_root();
    std::string failed = "stale";
    EXPECT_TRUE(replace(at("f.txt"), "new", nullptr, &failed));
    EXPECT_EQ(failed, "") << "nothing failed";
}

// A write the system refuses half-way (a file size limit stands in for a full disk): the reason
// is the system's, the old file stays whole, and the cut temporary file is gone.
TEST_F(Replace_Test, AWriteCutShortLeavesTheOldFile) {
    const std::string p = at("project.fumo");
    ASSERT_TRUE(write_native_file(p, "old"));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int error = 0;
    const bool ok = replace(p, std::string(50000, 'x'), &error);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, handler);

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

}  // namespace
