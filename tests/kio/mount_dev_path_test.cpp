#include "kio_test.h"

#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using fumo_test::read_native_file;
using fumo_test::write_native_file;
using kio::File_Flag;
using kio::Stream_Flag;

constexpr Stream_Flag R = Stream_Flag::READ;
constexpr Stream_Flag W = Stream_Flag::WRITE;
constexpr Stream_Flag C = Stream_Flag::CREATE;

// --- the devices ---

using Dev_Test = kio_test::Kio_Test;

TEST_F(Dev_Test, NullGivesZerosAndRandomGivesBytes) {
    kio::Stream *null = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&ctx, "dev://null", R, kio::Cache_Policy{}, &null));
    std::string buffer(100, 'x');
    // The offsets cover the start, a small odd position and 2^40. The device has no end, so a read
    // fills all 100 bytes wherever it begins.
    for (core::u64 offset : {0ull, 7ull, 1ull << 40}) {
        EXPECT_EQ(kio::stream_read_at(null, buffer.data(), 100, offset), 100u);
        EXPECT_EQ(buffer, std::string(100, '\0'));
        // Refilled with x so that zeros left by one read cannot pass for the result of the next.
        buffer.assign(100, 'x');
    }
    core::u64 size = 1;
    EXPECT_FALSE(kio::stream_size(null, &size)) << "a device has no size";
    EXPECT_EQ(kio::stream_write_at(null, "x", 1, 0), 0u);
    kio::stream_close(null);

    kio::Stream *random = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&ctx, "dev://random", R, {}, &random));
    // Both arrays start as zeros, so a device that reported success without writing would leave
    // them equal and fail the comparison.
    core::u8 a[16] = {}, b[16] = {};
    EXPECT_TRUE(kio::stream_read(random, a, 16));
    EXPECT_TRUE(kio::stream_read(random, b, 16));
    EXPECT_NE(std::memcmp(a, b, 16), 0) << "two draws of 128 bits differ";
    kio::stream_close(random);
}

TEST_F(Dev_Test, OnlyTheTwoDevicesOpenAndNeverForWriting) {
    // Names match by exact case, so Null is refused, while a trailing slash does not matter and
    // null/ opens. WRITE is refused even when it comes with READ.
    struct Case {
        const char *path;
        Stream_Flag flags;
        bool opens;
    } cases[] = {
        {"dev://null", R, true},      {"dev://random", R, true},      {"dev://null", W, false},
        {"dev://null", R | W, false}, {"dev://random", W | C, false}, {"dev://zero", R, false},
        {"dev://Null", R, false},     {"dev://", R, false},           {"dev://null/", R, true},
    };
    for (const Case &c : cases) {
        kio::Stream *s = nullptr;
        EXPECT_EQ(kio::stream_open_file(&ctx, c.path, c.flags, {}, &s), c.opens) << c.path << " " << int(c.flags);
        kio::stream_close(s);
    }
    // Starts as DIRECTORY, the wrong answer, so the FILE expected below must have come from the
    // query.
    kio::Ent_Kind kind = kio::Ent_Kind::DIRECTORY;
    EXPECT_TRUE(kio::query(&ctx, "dev://random", &kind));
    EXPECT_EQ(kind, kio::Ent_Kind::FILE);
    EXPECT_FALSE(kio::query(&ctx, "dev://zero", &kind));
    std::vector<kio::Ent> entries;
    EXPECT_FALSE(kio::list(&ctx, "dev://", &entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(kio::remove(&ctx, "dev://null"));
    EXPECT_FALSE(kio::mkdir_all(&ctx, "dev://x"));
}

// --- the folder mounts ---

class Folder_Test : public kio_test::Kio_Test {
protected:
    // Native path of the mounted folder. It lies one level below root/, which gives the tests a
    // parent folder that a climbing path could reach.
    std::string root;
    // Belongs to the context it was mounted on, so a test that calls kio::fini must not use it
    // afterwards.
    kio::Mount *folder = nullptr;

    // The base SetUp has to run first, because the mount needs a started context. The folder
    // itself is not created here: mounting does that. A failed mount is fatal, and GoogleTest then
    // skips the test body.
    void SetUp() override {
        Kio_Test::SetUp();
        root = path("root/inner");
        kio::Mount_Request request;
        request.source = kio::Mount_Source::PATH;
        request.path = root;
        ASSERT_TRUE(kio::mount(&ctx, "p", kio::Mount_Flag::READ | kio::Mount_Flag::WRITE,
                               &kio::mount_path_operations, request, &folder));
    }
    const kio::Mount_Operations &ops() { return *kio::mount_operations(folder); }
    // Writes the outcome of a lookup as label:inner, so that hits and refusals fit in one table of
    // strings. A path on a folder mount resolves down to the native mount, which is why the
    // expected values begin with sys: and a native path.
    std::string resolved(const std::string &p) {
        kio::Mount *m = nullptr;
        std::string inner;
        if (!kio::find_mount_for_path(&ctx, p, &m, &inner)) return "(fails)";
        return std::string(kio::mount_label(m)) + ":" + inner;
    }
};

TEST_F(Folder_Test, StartUpMountsTheProgramWorkingAndUserFolders) {
    // On Linux this link names the running program, which gives the expected folder without asking
    // kio.
    std::string exe = fs::read_symlink("/proc/self/exe").parent_path().generic_string();
    std::string cwd = fs::current_path().generic_string();
    std::string home = path("data/Korvane/fumoraxy");
    EXPECT_TRUE(fs::is_directory(home));
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {"exe://config.ini", "sys:" + exe + "/config.ini"},
        {"exe://", "sys:" + exe},
        {"cwd://a/b.txt", "sys:" + cwd + "/a/b.txt"},
        {"cwd://a\\b.txt", "sys:" + cwd + "/a/b.txt"},
        {"home://logs/", "sys:" + home + "/logs"},
        {"home://logs/2024-01-01.log", "sys:" + home + "/logs/2024-01-01.log"},
        {"home://a/./b/../c", "sys:" + home + "/a/c"},
        {"home:///abs", "sys:" + home + "/abs"},
        {"home://..", "(fails)"},
        {"home://../Korvane", "(fails)"},
        {"home://logs/../../x", "(fails)"},
        {"exe://../x", "(fails)"},
        {"cwd://..\\x", "(fails)"},
    };
    for (const Case &c : cases) EXPECT_EQ(resolved(c.path), c.expected) << c.path;

    // The per-user folder works as any folder does.
    ASSERT_TRUE(kio::mkdir_all(&ctx, "home://logs"));
    ASSERT_TRUE(kio::write_entire_file(&ctx, "home://logs/a.log", std::string_view("line\n")));
    EXPECT_EQ(read_native_file(home + "/logs/a.log"), "line\n");
    std::vector<kio::Ent> entries;
    ASSERT_TRUE(kio::list(&ctx, "home://logs/", &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.log");
    EXPECT_TRUE(kio::remove(&ctx, "home://logs/a.log"));
}

TEST_F(Folder_Test, StartUpOptionsChooseTheMounts) {
    // The fixture's context is ended so that init can run again with other options. The flag is
    // cleared until init succeeds, so a failure in between does not leave it claiming a running
    // context.
    kio::fini(&ctx);
    started = false;
    ASSERT_TRUE(kio::init(&ctx, kts::context(), "", kio::Init_Flag::MEM | kio::Init_Flag::CWD));
    started = true;
    std::vector<std::string> names;
    for (const kio::Mount_Summary &m : kio::mounts(&ctx)) names.push_back(m.name);
    // The native mount comes first although no flag asked for it.
    EXPECT_EQ(names, (std::vector<std::string>{"sys", "mem", "cwd"})) << "no application name, no home";
    EXPECT_EQ(ctx.dev_mount, nullptr);
    EXPECT_EQ(ctx.home_mount, nullptr);
    EXPECT_NE(ctx.cwd_mount, nullptr);
    std::string p;
    EXPECT_TRUE(kio::link_memory_file(&ctx, {}, false, &p));
    kio::fini(&ctx);
    // An empty flag set brings no memory mount. The string still holds the path of the earlier
    // link, so finding it empty below shows that a failed link clears its output.
    ASSERT_TRUE(kio::init(&ctx, kts::context(), "app", kio::Init_Flag{}));
    EXPECT_FALSE(kio::link_memory_file(&ctx, {}, false, &p)) << "no memory mount";
    EXPECT_EQ(p, "");
    EXPECT_TRUE(fs::is_directory(path("data/Korvane/app")));
}

TEST_F(Folder_Test, TheRootIsMadeAndInnerPathsJoinIt) {
    EXPECT_TRUE(fs::is_directory(root)) << "mounting makes the folder";
    struct Case {
        std::string inner;
        std::string absolute;
    } cases[] = {
        {"", root}, {".", root}, {"data/", root + "/data"}, {"a//b/./c", root + "/a/b/c"}, {"a/../b", root + "/b"},
    };
    kts::Scoped_Lock guard(kio::mount_lock(folder));
    for (const Case &c : cases) {
        std::string out;
        ASSERT_TRUE(ops().abspath(folder, c.inner, &out)) << c.inner;
        EXPECT_EQ(out, c.absolute) << c.inner;
    }
}

TEST_F(Folder_Test, OperationsOnTheMountHandleReachTheFolder) {
    const kio::Mount_Operations &o = ops();
    kts::Scoped_Lock guard(kio::mount_lock(folder));
    ASSERT_TRUE(o.mkdir(folder, "sub"));
    EXPECT_TRUE(fs::is_directory(root + "/sub"));
    kio::Stream *s = nullptr;
    ASSERT_TRUE(kio::stream_open_file_on(&ctx, folder, "sub/f.txt", W | C, {}, &s));
    EXPECT_EQ(kio::stream_write_at(s, "hello", 5, 0), 5u);
    core::u64 size = 0;
    ASSERT_TRUE(kio::stream_size(s, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(kio::stream_flush(s));
    kio::stream_close(s);
    EXPECT_EQ(read_native_file(root + "/sub/f.txt"), "hello");

    kio::Ent_Kind kind = kio::Ent_Kind::DIRECTORY;
    EXPECT_TRUE(o.query(folder, "sub/f.txt", &kind));
    EXPECT_EQ(kind, kio::Ent_Kind::FILE);
    std::vector<kio::Ent> entries;
    ASSERT_TRUE(o.list(folder, "sub", &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "f.txt");
    // Both names are inner paths counted from the mount's root, so the file lands in root/g.txt
    // and not beside its old name. That also empties sub, which rmdir needs.
    ASSERT_TRUE(o.rename(folder, "sub/f.txt", "g.txt"));
    EXPECT_EQ(read_native_file(root + "/g.txt"), "hello");
    EXPECT_TRUE(o.rmdir(folder, "sub"));
    EXPECT_TRUE(o.remove(folder, "g.txt"));
    EXPECT_FALSE(fs::exists(root + "/g.txt"));
    // Files opened through the folder mount are not counted on the native mount, even though they
    // lie on the same disk.
    EXPECT_EQ(kts::atomic_load(&kio::mount_statistics(ctx.sys_mount)->opened_files), 0u);
}

TEST_F(Folder_Test, PathsThatClimbAboveTheRootAreRefused) {
    // Files beside and above the root that an escape would reach.
    ASSERT_TRUE(write_native_file(path("root/outside.txt"), "secret"));
    fs::create_directories(path("root/dir"));
    const kio::Mount_Operations &o = ops();
    // Joined plainly to root/inner, each of these would lead to root or to root/outside.txt. In
    // a/../../outside.txt the first climb only cancels a, and the second one leaves the root.
    const std::string escapes[] = {"..", "../outside.txt", "a/../../outside.txt", "/../outside.txt",
                                   "./../outside.txt", "../inner/../outside.txt"};
    kts::Scoped_Lock guard(kio::mount_lock(folder));
    for (const std::string &p : escapes) {
        kio::File *file = nullptr;
        EXPECT_FALSE(o.open(folder, p, File_Flag::READ, &file)) << p;
        // These flags would empty the outside file if the open got through, and the content check
        // after the loop would show it.
        EXPECT_FALSE(o.open(folder, p, File_Flag::WRITE | File_Flag::CREATE, &file)) << p;
        kio::Ent_Kind kind;
        EXPECT_FALSE(o.query(folder, p, &kind)) << p;
        std::vector<kio::Ent> entries;
        EXPECT_FALSE(o.list(folder, p, &entries)) << p;
        EXPECT_TRUE(entries.empty());
        std::string out;
        EXPECT_FALSE(o.abspath(folder, p, &out)) << p;
        EXPECT_FALSE(o.remove(folder, p)) << p;
        EXPECT_FALSE(o.rename(folder, p, "stolen.txt")) << p;
        EXPECT_FALSE(o.rename(folder, "x", p)) << p;
        EXPECT_FALSE(o.mkdir(folder, p + "/new")) << p;
        // The folder exists and is empty, so nothing but its place outside the root stands in the
        // way of removing it.
        EXPECT_FALSE(o.rmdir(folder, "../dir")) << p;
    }
    EXPECT_EQ(read_native_file(path("root/outside.txt")), "secret");
    EXPECT_TRUE(fs::is_directory(path("root/dir")));
    EXPECT_FALSE(fs::exists(path("root/new")));
    // A ".." that stays inside is fine.
    std::string out;
    // The folder a does not exist here: the path is resolved as text.
    EXPECT_TRUE(o.abspath(folder, "a/..", &out));
    EXPECT_EQ(out, root);
}

TEST_F(Folder_Test, AMountWithoutAResolvableSourceIsRefused) {
    kio::Mount_Request request;
    EXPECT_FALSE(kio::mount(&ctx, "q", kio::Mount_Flag::READ, &kio::mount_path_operations, request, nullptr));
    request.source = kio::Mount_Source::PATH;
    // No mount has this name, so the path cannot be turned into a native folder.
    request.path = "nope://x";
    EXPECT_FALSE(kio::mount(&ctx, "q", kio::Mount_Flag::READ, &kio::mount_path_operations, request, nullptr));
    request.path = "";
    EXPECT_FALSE(kio::mount(&ctx, "q", kio::Mount_Flag::READ, &kio::mount_path_operations, request, nullptr))
        << "an empty root would be the file system's root";
}

}  // namespace
