/*
 * Exercises kio streams from open to close, mostly against a fake disk whose limits and failures
 * the tests set, and also against native files, memory mounts and system devices. Each test opens
 * a stream through the fixture, transfers bytes by position or by offset, and then checks both the
 * stream's own state and what the mount really received. A transfer that moves nothing marks a
 * stream as failed, and much of what follows turns on that mark: it stops sequential calls until a
 * reset and decides whether some files survive the close. The last tests cover failed write-backs,
 * read-only access and renames that copy between mounts.
 */
#include "kio/kio_internal.h"
#include "kio_test.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using fumo_test::read_native_file;
using fumo_test::write_native_file;
using kio::Stream_Flag;
using kio_test::Test_Disk;

constexpr Stream_Flag R = Stream_Flag::READ;
constexpr Stream_Flag W = Stream_Flag::WRITE;
constexpr Stream_Flag C = Stream_Flag::CREATE;
constexpr Stream_Flag A = Stream_Flag::APPEND;
constexpr Stream_Flag DEL = Stream_Flag::DELETE;
constexpr Stream_Flag DOF = Stream_Flag::DELETE_ON_FAILURE;
constexpr Stream_Flag CACHED = Stream_Flag::CACHED;

// Gives a view and no copy, so the characters behind s must outlive the span. The callers pass
// literals, which do.
std::span<const core::u8> bytes_of(std::string_view s) {
    return {reinterpret_cast<const core::u8 *>(s.data()), s.size()};
}
// Built from the iterator range, so zero bytes are kept and a comparison covers the full length.
std::string text_of(const std::vector<core::u8> &v) { return std::string(v.begin(), v.end()); }

class Stream_Test : public kio_test::Kio_Test {
protected:
    // The mount is given this object's address, so a test can change files, limits and failures
    // here while streams are open and see the effect on their next call.
    Test_Disk disk;
    kio::Mount *disk_mount = nullptr;

    // The disk is mounted after the base class has set up its own mounts, which makes it the last
    // entry of kio::mounts; a test below finds its summary with back().
    void SetUp() override {
        Kio_Test::SetUp();
        disk_mount = mount_disk("disk", &disk);
    }

    // On failure the test goes on with null, after checking that the call itself stored that null.
    // The out pointer therefore starts as a non-null value that must never be followed: had it
    // started as null, a failed open that left it untouched would pass unnoticed.
    kio::Stream *open(const std::string &path, Stream_Flag flags, std::optional<kio::Cache_Policy> policy = {}) {
        kio::Stream *s = reinterpret_cast<kio::Stream *>(&disk);  // poison
        if (!kio::stream_open_file(&ctx, path, flags, policy, &s)) {
            EXPECT_EQ(s, nullptr);
            return nullptr;
        }
        return s;
    }
    // The buffer starts as question marks and is cut to the count returned. A short read gives a
    // shorter string, a read that moves nothing gives "", and a count larger than what was really
    // stored leaves question marks in the result.
    std::string read_at(kio::Stream *s, core::u64 size, core::u64 offset) {
        std::string out(size, '?');
        out.resize(kio::stream_read_at(s, out.data(), size, offset));
        return out;
    }
    // Returns the count the stream reports, which may be less than bytes.size() when the mount is
    // full, and is 0 when nothing was written.
    core::u64 write_at(kio::Stream *s, std::string_view bytes, core::u64 offset) {
        return kio::stream_write_at(s, bytes.data(), bytes.size(), offset);
    }
    // The number of files open on the mount now: it rises with a successful open and falls again
    // at the close, unlike total_files.
    core::u64 opened(kio::Mount *m) { return kts::atomic_load(&kio::mount_statistics(m)->opened_files); }
};

TEST_F(Stream_Test, OpeningChecksTheFlagsAndCountsTheFile) {
    std::string p = path("f.txt");
    ASSERT_TRUE(write_native_file(p, "0123456789"));
    // APPEND needs WRITE; one of READ and WRITE is needed.
    EXPECT_EQ(open(p, A), nullptr);
    EXPECT_EQ(open(p, R | A), nullptr);
    EXPECT_EQ(open(p, C), nullptr);
    EXPECT_EQ(open(p, Stream_Flag{}), nullptr);
    EXPECT_EQ(open(path("missing"), R), nullptr);
    EXPECT_EQ(open("nope://x", R), nullptr);
    // None of the refused opens above may leave a count behind, or the mount would seem in use for
    // good.
    EXPECT_EQ(opened(sys()), 0u);
    kio::Stream *s = nullptr;
    EXPECT_FALSE(kio::stream_open_file_on(&ctx, nullptr, "x", R, {}, &s));

    kio::Stream *app = open(p, W | A);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(kio::stream_position(app), 10u) << "APPEND starts at the end";
    EXPECT_EQ(opened(sys()), 1u);
    EXPECT_TRUE(kio::stream_write(app, "ab", 2));
    // The write moved the position from 10 to 12, so it started at the old end and not at 0.
    EXPECT_EQ(kio::stream_position(app), 12u);
    kio::stream_close(app);
    EXPECT_EQ(read_native_file(p), "0123456789ab");
    EXPECT_EQ(opened(sys()), 0u);
    // The close brought opened_files back to 0, but total_files keeps the one open that succeeded;
    // the refused ones are not in it.
    EXPECT_EQ(kio::mounts(&ctx)[0].total_files, 1u);
}

// An appending stream of "sys", or of a folder mount over it, has no cache even when one is asked
// for: each write reaches the file's end at once, after what another process appended meanwhile,
// and CREATE keeps what the file held.
TEST_F(Stream_Test, AppendingWritesGoToTheFilesEndAtOnce) {
    ASSERT_NE(ctx.home_mount, nullptr);
    std::string home_native;
    ASSERT_TRUE(kio::abspath_on(ctx.home_mount, "shared.log", &home_native));
    const struct {
        std::string path;    // opened
        std::string native;  // the same file
    } files[] = {{path("shared.log"), path("shared.log")}, {"home://shared.log", home_native}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.path);
        ASSERT_TRUE(write_native_file(f.native, "first\n"));
        // Asks for a cache in both ways, by flag and by policy, so the missing CACHED flag below
        // comes from APPEND alone.
        kio::Stream *s = open(f.path, W | C | A | CACHED, kio::Cache_Policy{});
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(kio::has_flag(kio::stream_flags(s), CACHED));
        // Plays the other process: the file grows from 6 to 12 bytes while the stream is open. A
        // stream that wrote at the end it saw when opening, offset 6, would overwrite "other".
        ASSERT_TRUE(write_native_file(f.native, "first\nother\n"));
        EXPECT_TRUE(kio::stream_write(s, "mine\n", 5));
        EXPECT_EQ(read_native_file(f.native), "first\nother\nmine\n") << "before the close";
        EXPECT_TRUE(kio::stream_flush(s));
        kio::stream_close(s);
        EXPECT_EQ(read_native_file(f.native), "first\nother\nmine\n");
    }
}

// An open the system refuses keeps the system's reason for the caller, and so does a whole-file
// read; a success clears it.
TEST_F(Stream_Test, AFailedOpenGivesTheSystemsReason) {
    ASSERT_TRUE(write_native_file(path("file"), "x"));
    fs::create_directories(path("folder"));
    const fumo_test::Fifo pipe(path("pipe"), false), held_pipe(path("held"), true);
    const fumo_test::Socket_File bound_socket(path("socket"));
    struct Case {
        const char *what;
        std::string path;
        Stream_Flag flags;
        // The code expected from both the open and the whole-file read; 0 means that both must
        // succeed.
        int error;
    } cases[] = {
        {"a missing file", path("missing"), R, ENOENT},
        {"a file in a missing folder", path("none/file"), W | C, ENOENT},
        {"a folder", path("folder"), R, EISDIR},
        {"below a file", path("file/under"), R, ENOTDIR},
        {"an unknown mount", "nowhere://x", R, ENOENT},
        {"a file that is there", path("file"), R, 0},
        // Refused at once, neither waiting for a writer in the open nor for bytes in a read.
        {"a pipe", path("pipe"), R, kio::ERROR_NOT_REGULAR_FILE},
        {"a pipe with a writer", path("held"), R | CACHED, kio::ERROR_NOT_REGULAR_FILE},
        {"a device", "/dev/zero", R, kio::ERROR_NOT_REGULAR_FILE},
        {"a socket", path("socket"), R, kio::ERROR_NOT_REGULAR_FILE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kio::Stream *s = nullptr;
        // Starts at -1, which no case expects, so a success has to store 0 itself and a failure
        // has to store its reason.
        int error = -1;
        EXPECT_EQ(kio::stream_open_file(&ctx, c.path, c.flags, kio::Cache_Policy{}, &s, &error), c.error == 0);
        EXPECT_EQ(error, c.error) << kio::error_text(error);
        // After a refused open s is null, which stream_close accepts.
        kio::stream_close(s);
        std::vector<core::u8> bytes;
        error = -1;
        EXPECT_EQ(kio::read_entire_file(&ctx, c.path, &bytes, &error), c.error == 0);
        EXPECT_EQ(error, c.error) << kio::error_text(error);
    }
    EXPECT_EQ(kio::error_text(EISDIR), "Is a directory");
    EXPECT_EQ(kio::error_text(kio::ERROR_NOT_REGULAR_FILE), "Not a regular file");
}

TEST_F(Stream_Test, SysFilesAreCachedAndReadableExceptPseudoFiles) {
    std::string p = path("f.txt");
    ASSERT_TRUE(write_native_file(p, "abc"));
    // A stream's flags tell what it got, not what was asked. A native file opened with a policy
    // gains CACHED, and a cached writer gains READ too; files under /proc and /sys stay uncached
    // even with a policy.
    struct Case {
        std::string path;
        Stream_Flag flags;
        bool policy;
        Stream_Flag expected;
    } cases[] = {
        {p, W, true, R | W | CACHED},
        {p, R, true, R | CACHED},
        {p, R, false, R},  // no policy, no cache
        {"/proc/self/status", R, true, R},
        {"/sys/kernel/cpu_byteorder", R, true, R},
    };
    for (const Case &c : cases) {
        if (!fs::exists(c.path)) continue;  // the kernel's files vary
        kio::Stream *s = open(c.path, c.flags, c.policy ? std::optional(kio::Cache_Policy{}) : std::nullopt);
        ASSERT_NE(s, nullptr) << c.path;
        EXPECT_EQ(int(kio::stream_flags(s)), int(c.expected)) << c.path;
        kio::stream_close(s);
    }
    // Elsewhere CACHED asks for a cache, which only a policy gives.
    disk.files["x"] = "abc";
    kio::Stream *s = open("disk://x", R | CACHED, kio::Cache_Policy{});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(int(kio::stream_flags(s)), int(R | CACHED));
    kio::stream_close(s);
    // The same request without a policy: the stream opens all the same and only drops CACHED from
    // its flags.
    s = open("disk://x", R | CACHED);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(int(kio::stream_flags(s)), int(R));
    kio::stream_close(s);
    s = open("disk://x", W | CACHED, kio::Cache_Policy{});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(int(kio::stream_flags(s)), int(R | W | CACHED)) << "a cache reads its pages before changing them";
    kio::stream_close(s);
    EXPECT_EQ(disk.files["x"], "abc");
}

TEST_F(Stream_Test, PositionalTransfersOnAnUncachedStream) {
    disk.files["f"] = "01234567";
    kio::Stream *s = open("disk://f", R | W);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(kio::stream_path(s), "f");
    EXPECT_EQ(kio::stream_mount(s), disk_mount);
    // Ten bytes are asked for at offset 5 of 8, and the three that exist come back. A short
    // positional transfer is no failure; only one that moves nothing is.
    EXPECT_EQ(read_at(s, 10, 5), "567");
    EXPECT_TRUE(kio::stream_ok(s));
    // Offset 8 is exactly the end, so the write extends the file from 8 to 10 bytes.
    EXPECT_EQ(write_at(s, "xy", 8), 2u);
    core::u64 size = 0;
    ASSERT_TRUE(kio::stream_size(s, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(kio::stream_position(s), 0u) << "positional transfers leave the position";
    // A transfer that moves nothing fails the stream; the sequential forms then fail at once.
    EXPECT_EQ(read_at(s, 4, 10), "");
    EXPECT_FALSE(kio::stream_ok(s));
    char byte = 0;
    // Remembers how many reads the disk has seen, to show that the sequential calls on the failed
    // stream return without reaching it.
    size_t calls = disk.read_calls.size();
    EXPECT_FALSE(kio::stream_read(s, &byte, 1));
    EXPECT_FALSE(kio::stream_write(s, "z", 1));
    EXPECT_EQ(disk.read_calls.size(), calls);
    EXPECT_FALSE(kio::stream_flush(s));
    kio::stream_reset(s);
    EXPECT_TRUE(kio::stream_ok(s));
    // The position is still 0 after the positional transfers and the refused sequential ones, so
    // the first byte of the file arrives.
    EXPECT_TRUE(kio::stream_read(s, &byte, 1));
    EXPECT_EQ(byte, '0');
    kio::stream_close(s);
    EXPECT_EQ(disk.files["f"], "01234567xy");
    kio::Mount_Summary summary = kio::mounts(&ctx).back();
    EXPECT_EQ(summary.name, "disk");
    // Bytes moved are counted, not bytes asked for: 3 from the short read, 0 from the read at the
    // end and 1 from the sequential read make 4.
    EXPECT_EQ(summary.rd_bytes, 4u);
    EXPECT_EQ(summary.wr_bytes, 2u);
}

TEST_F(Stream_Test, SequentialTransfersRepeatShortCallsAndKeepThePositionOnFailure) {
    disk.max_transfer = 3;
    disk.files["f"] = "abcdefghij";
    kio::Stream *s = open("disk://f", R | W);
    ASSERT_NE(s, nullptr);
    char buffer[8] = {};
    ASSERT_TRUE(kio::stream_read(s, buffer, 7));
    EXPECT_EQ(std::string(buffer, 7), "abcdefg");
    EXPECT_EQ(kio::stream_position(s), 7u);
    // The disk notes the size asked for in each call and moves at most 3 bytes. The request for 7
    // gets 3, the one for the remaining 4 gets 3, and the last asks for 1.
    EXPECT_EQ(disk.read_calls, (std::vector<core::u64>{7, 4, 1}));
    EXPECT_FALSE(kio::stream_read(s, buffer, 4)) << "only 3 bytes are left";
    EXPECT_EQ(kio::stream_position(s), 7u);
    kio::stream_reset(s);
    EXPECT_TRUE(kio::stream_read(s, buffer, 0)) << "an empty read needs no call";
    // The position stayed at 7 after the failed read, so these four bytes replace "hij" and add
    // one more, taking the file from 10 to 11 bytes.
    ASSERT_TRUE(kio::stream_write(s, "1234", 4));
    EXPECT_EQ(kio::stream_position(s), 11u);
    kio::stream_close(s);
    EXPECT_EQ(disk.files["f"], "abcdefg1234");
}

TEST_F(Stream_Test, ProbeReadsAndSkipsStayInsideTheStream) {
    disk.max_transfer = 1;  // every value arrives in one-byte reads
    disk.files["f"] = std::string("\x34\x12\x07", 3);
    kio::Stream *s = open("disk://f", R);
    ASSERT_NE(s, nullptr);
    core::u16 w = 0;
    core::u8 b = 0;
    ASSERT_TRUE(kio::stream_read_u16(s, &w));
    // The low byte comes first in the file: 0x34 and then 0x12 give 0x1234, even though each came
    // in a call of its own.
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(kio::stream_position(s), 2u);
    // One byte left: a 16-bit read gathers it, fails, and leaves the position.
    EXPECT_FALSE(kio::stream_read_u16(s, &w));
    // The output is changed even though the read failed: it holds the byte that came, with the
    // missing high byte as zero. A caller must look at the result before using the value.
    EXPECT_EQ(w, 0x07);
    EXPECT_EQ(kio::stream_position(s), 2u);
    EXPECT_FALSE(kio::stream_ok(s));
    EXPECT_FALSE(kio::stream_read_u8(s, &b)) << "a failed stream reads nothing";
    EXPECT_EQ(b, 0);
    kio::stream_skip(s, -2);
    EXPECT_EQ(kio::stream_position(s), 2u) << "a failed stream does not move";
    kio::stream_reset(s);

    kio::stream_skip(s, 2);  // one past the end: ignored
    EXPECT_EQ(kio::stream_position(s), 2u);
    kio::stream_skip(s, -3);  // before the start: ignored
    EXPECT_EQ(kio::stream_position(s), 2u);
    kio::stream_skip(s, -2);
    EXPECT_EQ(kio::stream_position(s), 0u);
    kio::stream_skip(s, 3);  // exactly to the end
    EXPECT_EQ(kio::stream_position(s), 3u);
    // The skips that were ignored did not fail the stream, so a caller can notice them only by the
    // position.
    EXPECT_TRUE(kio::stream_ok(s));
    // A byte at the end: not ok, and the stream has failed.
    EXPECT_FALSE(kio::stream_read_u8(s, &b));
    EXPECT_FALSE(kio::stream_ok(s));
    kio::stream_close(s);
}

TEST_F(Stream_Test, ReadAllUsesTheSizeOrReadsUntilNothingComes) {
    std::string content(10000, '\0');
    // The letters repeat every 23 bytes, which divides neither 1000 nor 4096, so a piece put at
    // the wrong offset changes the text.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char('a' + i % 23);
    disk.files["f"] = content;
    std::vector<core::u8> bytes;

    kio::Stream *s = open("disk://f", R);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(kio::stream_read_all(s, &bytes));
    EXPECT_EQ(text_of(bytes), content);
    EXPECT_EQ(kio::stream_position(s), content.size());
    // With a known size the whole file is asked for in one call.
    EXPECT_EQ(disk.read_calls, (std::vector<core::u64>{10000}));
    kio::stream_close(s);

    // Without a size (as from a pipe, with short reads), 4096-byte reads from 0, each where the
    // last one ended.
    disk.stat_fails = true;
    disk.max_transfer = 1000;
    disk.read_calls.clear();
    s = open("disk://f", R);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(kio::stream_read_all(s, &bytes));
    EXPECT_EQ(text_of(bytes), content);
    // Each call brings at most 1000 of the 4096 bytes asked for, so ten calls bring the 10000
    // bytes and an eleventh, which brings none, tells that the end is reached.
    EXPECT_EQ(disk.read_calls.size(), 11u);
    EXPECT_EQ(disk.read_calls.front(), 4096u);
    // Without a size the reads go by offset and leave the position alone, whereas the read by size
    // above moved it to the end.
    EXPECT_EQ(kio::stream_position(s), 0u);
    // A failed stream is read the same way; an empty file gives nothing, and success.
    disk.files["f"].clear();
    ASSERT_TRUE(kio::stream_read_all(s, &bytes));
    EXPECT_TRUE(bytes.empty());
    kio::stream_close(s);

    // A known size that cannot be read whole fails with no bytes.
    disk.stat_fails = false;
    disk.files["f"] = "abc";
    s = open("disk://f", R | CACHED, kio::Cache_Policy{});
    ASSERT_NE(s, nullptr);
    // Reaches into the stream's cache to make it believe in 10000 bytes where the disk has 3.
    s->cache.size = s->cache.end = 10000;  // the file shrank behind the stream's back
    EXPECT_FALSE(kio::stream_read_all(s, &bytes));
    EXPECT_TRUE(bytes.empty());
    kio::stream_close(s);
}

TEST_F(Stream_Test, WholeFilesRoundTripOnEveryWritableMount) {
    // The folder has to be there first, since writing a whole file does not create missing
    // folders, as the last check of this test shows.
    ASSERT_TRUE(kio::mkdir_all(&ctx, "home://logs"));
    const std::string paths[] = {path("a.bin"), "home://logs/2024-01-02.log", "mem://b.bin", "disk://c.bin"};
    std::string content(9000, 'x');
    // Marks at the last byte before offset 4096 and at the very end show content that was shifted
    // or cut, which a run of equal letters would hide.
    content[4095] = 'y';
    content[8999] = 'z';
    for (const std::string &p : paths) {
        ASSERT_TRUE(kio::write_entire_file(&ctx, p, content)) << p;
        std::vector<core::u8> bytes;
        ASSERT_TRUE(kio::read_entire_file(&ctx, p, &bytes)) << p;
        EXPECT_EQ(text_of(bytes), content) << p;
        // Writing again empties the file first.
        ASSERT_TRUE(kio::write_entire_file(&ctx, p, std::string_view("short"))) << p;
        ASSERT_TRUE(kio::read_entire_file(&ctx, p, &bytes)) << p;
        EXPECT_EQ(text_of(bytes), "short") << p;
    }
    EXPECT_EQ(read_native_file(path("data/Korvane/fumoraxy/logs/2024-01-02.log")), "short");
    // Filled beforehand, so the check below proves that a failed read empties the vector and
    // leaves no old bytes to be taken for content.
    std::vector<core::u8> bytes{1, 2};
    EXPECT_FALSE(kio::read_entire_file(&ctx, path("missing"), &bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(kio::write_entire_file(&ctx, "nope://x", std::string_view("x")));
    EXPECT_FALSE(kio::write_entire_file(&ctx, path("no/such/folder/x"), std::string_view("x")));
}

TEST_F(Stream_Test, WriteAllStartsAtZero) {
    disk.files["f"] = "0123456789";
    kio::Stream *s = open("disk://f", R | W);
    ASSERT_NE(s, nullptr);
    // Moves away from 0 to show that stream_write_all ignores the position. It writes at 0, leaves
    // the position after its two bytes, and does not shorten the file: "23456789" is still there
    // at the end.
    kio::stream_set_position(s, 7);
    ASSERT_TRUE(kio::stream_write_all(s, bytes_of("ab")));
    EXPECT_EQ(kio::stream_position(s), 2u);
    disk.stat_fails = true;
    EXPECT_FALSE(kio::stream_write_all(s, bytes_of("cd"))) << "the size must be known";
    EXPECT_FALSE(kio::stream_ok(s));
    EXPECT_FALSE(kio::stream_write_all(s, bytes_of("cd")));
    kio::stream_close(s);
    EXPECT_EQ(disk.files["f"], "ab23456789");
}

TEST_F(Stream_Test, DeletionAtClose) {
    struct Case {
        const char *name;
        Stream_Flag flags;
        bool fail;  // make one transfer move nothing
        bool kept;
    } cases[] = {
        {"plain", R | W, false, true},
        {"plain after a failure", R | W, true, true},
        {"DELETE", R | W | DEL, false, false},
        {"DELETE_ON_FAILURE, ok", R | W | DOF, false, true},
        {"DELETE_ON_FAILURE, failed", R | W | DOF, true, false},
        {"DELETE_ON_FAILURE, failed, reset", R | W | DOF, true, true},
    };
    for (const Case &c : cases) {
        for (bool cached : {false, true}) {
            std::string p = path("del.txt");
            ASSERT_TRUE(write_native_file(p, "abc"));
            kio::Stream *s = open(p, c.flags, cached ? std::optional(kio::Cache_Policy{}) : std::nullopt);
            ASSERT_NE(s, nullptr) << c.name;
            // Turns "abc" into "axy" and keeps the length at 3, so the read at offset 3 below is
            // exactly at the end and fails the stream.
            EXPECT_EQ(write_at(s, "xy", 1), 2u);
            if (c.fail) {
                EXPECT_EQ(read_at(s, 1, 3), "") << "a read at the end moves nothing";
                // The case's name decides this step: only a name ending in "reset" clears the
                // failure before the close. DELETE_ON_FAILURE looks at the state at the close, so
                // a failure that was reset keeps the file.
                if (std::string_view(c.name).ends_with("reset")) kio::stream_reset(s);
            }
            kio::stream_close(s);
            EXPECT_EQ(fs::exists(p), c.kept) << c.name << (cached ? " (cached)" : "");
            if (c.kept) {
                // In the cached rounds this also proves that the close wrote the cache back, since
                // nothing here flushes.
                EXPECT_EQ(read_native_file(p), "axy") << c.name;
            }
        }
    }
}

TEST_F(Stream_Test, TemporaryStreamsAreRemovedAtClose) {
    kio::Stream *s = nullptr;
    ASSERT_TRUE(kio::stream_temp(&ctx, &s));
    // A copy, because the path is needed after the stream is closed.
    std::string p(kio::stream_path(s));
    EXPECT_EQ(p.rfind(path("tmp/kio_"), 0), 0u) << p;
    EXPECT_EQ(int(kio::stream_flags(s)), int(W | C | DEL));
    EXPECT_TRUE(fs::exists(p));
    EXPECT_TRUE(kio::stream_write(s, "hello", 5));
    // Reading back works although the flags checked above do not contain READ.
    EXPECT_EQ(read_at(s, 5, 0), "hello");
    EXPECT_EQ(opened(sys()), 1u);
    kio::stream_close(s);
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(opened(sys()), 0u);
    kio::stream_close(nullptr);
}

TEST_F(Stream_Test, ClosingTheLastFileOfAnAutoUnmountMountUnmountsIt) {
    Test_Disk other;
    other.files["a"] = "1";
    kio_test::Kio_Test::mount_disk("auto", &other, kio::Mount_Flag::READ | kio::Mount_Flag::AUTO_UNMOUNT);
    kio::Stream *one = open("auto://a", R);
    kio::Stream *two = open("auto://a", R);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    kio::stream_close(one);
    // Two streams were open and one remains, so the mount must still be found; only the close that
    // brings the count to 0 takes it away.
    EXPECT_TRUE(kio::find_mount_for_path(&ctx, "auto://a", nullptr, nullptr));
    kio::stream_close(two);
    EXPECT_FALSE(kio::find_mount_for_path(&ctx, "auto://a", nullptr, nullptr));
    EXPECT_EQ(other.open_files, 0);
}

// --- writes that cannot be done ---

TEST_F(Stream_Test, AFullMountReportsOnlyWhatWasWritten) {
    disk.capacity = 10;
    disk.files["f"] = "";
    // Uncached: the count is what the mount took; the sequential write fails and stays put.
    kio::Stream *s = open("disk://f", W);
    ASSERT_NE(s, nullptr);
    // Only 10 of the 16 bytes fit. Because something was moved the stream stays ok, so a caller
    // has to compare the count; the next write, at the full end, moves nothing and fails.
    EXPECT_EQ(write_at(s, "0123456789abcdef", 0), 10u);
    EXPECT_TRUE(kio::stream_ok(s));
    EXPECT_EQ(write_at(s, "x", 10), 0u);
    EXPECT_FALSE(kio::stream_ok(s));
    kio::stream_reset(s);
    kio::stream_set_position(s, 4);
    // Six of the ten bytes fit from offset 4 and do reach the disk, giving "0123" followed by
    // "012345". The call still fails and the position stays at 4, so a failed sequential write may
    // have changed the file.
    EXPECT_FALSE(kio::stream_write(s, "0123456789", 10));
    EXPECT_EQ(kio::stream_position(s), 4u);
    kio::stream_close(s);
    EXPECT_EQ(disk.files["f"], "0123012345");

    // Cached: the bytes wait in the cache; the flush tells that they did not fit.
    s = open("disk://f", W | C | CACHED, kio::Cache_Policy{16, 4});
    ASSERT_NE(s, nullptr);
    // Succeeds although the disk can take only 10 bytes, because nothing has been sent to it yet.
    EXPECT_TRUE(kio::stream_write(s, "0123456789abcdef", 16));
    EXPECT_FALSE(kio::stream_flush(s));
    EXPECT_FALSE(kio::stream_ok(s));
    kio::stream_close(s);

    // The whole-file helpers say so too, and a rename onto the full mount keeps its source.
    EXPECT_FALSE(kio::write_entire_file(&ctx, "disk://g", std::string_view("0123456789abcdef")));
    EXPECT_TRUE(kio::write_entire_file(&ctx, "disk://g", std::string_view("0123456789")));
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://src", std::string_view("0123456789abcdef")));
    EXPECT_FALSE(kio::rename(&ctx, "mem://src", "disk://h"));
    EXPECT_FALSE(disk.files.contains("h")) << "the failed destination is removed";
    kio::Ent_Kind kind;
    EXPECT_TRUE(kio::query(&ctx, "mem://src", &kind));
}

TEST_F(Stream_Test, WriteBackFailuresOfCachedFilesAreReported) {
    // The test disk stands in for "sys", so that its files are cached as native files are.
    kio::Mount *real_sys = ctx.sys_mount;
    // From here on opens on "disk" follow the rules for native files: a policy alone gives a
    // cache, without the CACHED flag.
    ctx.sys_mount = disk_mount;
    disk.capacity = 10;
    const std::string sixteen = "0123456789abcdef";

    EXPECT_FALSE(kio::write_entire_file(&ctx, "disk://g", sixteen)) << "the bytes stay in the cache";
    EXPECT_TRUE(kio::write_entire_file(&ctx, "disk://g", std::string_view("0123456789")));
    EXPECT_EQ(disk.files["g"], "0123456789");

    // A close that cannot write the cache back removes a file opened with DELETE_ON_FAILURE.
    kio::Stream *s = open("disk://h", W | C | DOF, kio::Cache_Policy{});
    ASSERT_NE(s, nullptr);
    // The cache takes all 16 bytes, so the stream has not failed when the close begins; the
    // failure arises in the write-back during the close, which must come before the decision to
    // delete.
    EXPECT_TRUE(kio::stream_write(s, sixteen.data(), sixteen.size()));
    kio::stream_close(s);
    EXPECT_FALSE(disk.files.contains("h"));

    // A rename whose copy does not reach the destination keeps its source.
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://src", sixteen));
    EXPECT_FALSE(kio::rename(&ctx, "mem://src", "disk://i"));
    EXPECT_FALSE(disk.files.contains("i"));
    kio::Ent_Kind kind;
    EXPECT_TRUE(kio::query(&ctx, "mem://src", &kind));
    ctx.sys_mount = real_sys;
}

TEST_F(Stream_Test, TheSystemsFullDeviceFailsEveryWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    kio::Stream *s = open("/dev/full", W);
    ASSERT_NE(s, nullptr);
    // Opened without a policy, the stream has no cache, so the device's refusal shows in this very
    // call and not at a later flush.
    EXPECT_EQ(write_at(s, "abc", 0), 0u);
    EXPECT_FALSE(kio::stream_ok(s));
    kio::stream_close(s);
    EXPECT_FALSE(kio::write_entire_file(&ctx, "/dev/full", std::string_view("abc")));
}

TEST_F(Stream_Test, ReadOnlyStreamsAndMountsWriteNothing) {
    std::string p = path("ro.txt");
    ASSERT_TRUE(write_native_file(p, "abcdef"));
    for (bool cached : {false, true}) {
        kio::Stream *s = open(p, R, cached ? std::optional(kio::Cache_Policy{}) : std::nullopt);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(write_at(s, "XY", 1), 0u) << cached;
        EXPECT_FALSE(kio::stream_ok(s));
        // The refused write has failed the stream, yet this read works: positional reads still go
        // through on a failed stream, unlike the sequential ones.
        EXPECT_EQ(read_at(s, 6, 0), "abcdef") << "nothing was changed, not even in the cache";
        kio::stream_close(s);
        EXPECT_EQ(read_native_file(p), "abcdef");
    }
    // A mount type that takes any write still gets none through a stream opened for reading.
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://m", std::string_view("abc")));
    kio::Stream *s = open("mem://m", R);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(write_at(s, "X", 0), 0u);
    kio::stream_close(s);
    std::vector<core::u8> bytes;
    ASSERT_TRUE(kio::read_entire_file(&ctx, "mem://m", &bytes));
    EXPECT_EQ(text_of(bytes), "abc");
    // Devices, and memory lent to a link, cannot be opened for writing.
    EXPECT_FALSE(kio::write_entire_file(&ctx, "dev://null", std::string_view("x")));
    // Static, because the mount is lent these bytes without a copy and they must outlive this
    // function's scope.
    static const core::u8 lent[] = {1, 2, 3};
    std::string linked;
    ASSERT_TRUE(kio::link_memory_file(&ctx, lent, false, &linked));
    EXPECT_EQ(open(linked, W), nullptr);
    // CREATE replaces the linked file by a file of the mount's own; the lent bytes stay as they were.
    EXPECT_TRUE(kio::write_entire_file(&ctx, linked, std::string_view("x")));
    // 1 + 2 + 3 is 6; an "x" written through to the first byte would change the sum.
    EXPECT_EQ(lent[0] + lent[1] + lent[2], 6);
}

// --- rename across mounts ---

TEST_F(Stream_Test, RenameAcrossMountsCopiesInChunksThenRemovesTheSource) {
    struct Case {
        core::u64 size;
        std::vector<core::u64> writes;
    } cases[] = {
        {0, {}},
        {1, {1}},
        {262145, {262144, 1}},
        {2 * 262144 + 131072 + 5, {262144, 262144, 131072, 4, 1}},
    };
    for (const Case &c : cases) {
        std::string content(c.size, '\0');
        // i * 7 alone repeats every 256 bytes and would look the same in every 262144-byte chunk;
        // i / 251 shifts the pattern along the file, so chunks that are swapped or written twice
        // show up.
        for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 251);
        ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://src", content));
        // The list would otherwise still hold the writes of the case before.
        disk.write_calls.clear();
        ASSERT_TRUE(kio::rename(&ctx, "mem://src", "disk://dst")) << c.size;
        EXPECT_EQ(disk.write_calls, c.writes) << c.size;
        EXPECT_EQ(disk.files["dst"], content) << c.size;
        kio::Ent_Kind kind;
        EXPECT_FALSE(kio::query(&ctx, "mem://src", &kind)) << "the source is removed";
        EXPECT_EQ(disk.open_files, 0);
    }
    // Memory to a native file, through the block cache.
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://src", std::string_view("native")));
    ASSERT_TRUE(kio::rename(&ctx, "mem://src", path("out.txt")));
    EXPECT_EQ(read_native_file(path("out.txt")), "native");
    // A source that cannot be opened changes nothing.
    EXPECT_FALSE(kio::rename(&ctx, "mem://none", path("out.txt")));
    EXPECT_EQ(read_native_file(path("out.txt")), "native");
    EXPECT_EQ(opened(sys()), 0u);
}

}  // namespace
