/*
 * Pins down what the native mount does with real files and folders on a POSIX system. The
 * fixture's helpers pass raw handles to the mount's operation table, while calls that take a full
 * path, such as kio::remove, go through the context. An open handle matters to the calls that
 * follow: it limits which further opens succeed, and it blocks removing or renaming the file
 * unless the reader agreed to share replacement. The order in which a test closes its handles is
 * therefore part of what it checks. Expected results come from std::filesystem and native reads.
 */
#include "kio_test.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using fumo_test::read_native_file;
using fumo_test::write_native_file;
using kio::File_Flag;

constexpr File_Flag R = File_Flag::READ;
constexpr File_Flag W = File_Flag::WRITE;
constexpr File_Flag C = File_Flag::CREATE;
constexpr File_Flag A = File_Flag::APPEND;
constexpr File_Flag RW = R | W;

class Sys_Test : public kio_test::Kio_Test {
protected:
    core::u64 write(kio::File *f, std::string_view bytes, core::u64 offset) {
        return sys_ops().write_at(sys(), f, bytes.data(), bytes.size(), offset);
    }
    // The buffer is made at the size asked for and then cut to the count that came back. An empty
    // result means that no bytes were read, whether at the end of the file or because the read was
    // refused.
    std::string read(kio::File *f, core::u64 size, core::u64 offset) {
        std::string out(size, '?');
        out.resize(sys_ops().read_at(sys(), f, out.data(), size, offset));
        return out;
    }
    // Starts at an odd value so that a stat which reports success without setting the size is not
    // taken for an empty file.
    core::u64 size_of(kio::File *f) {
        core::u64 size = 12345;
        EXPECT_TRUE(sys_ops().stat(sys(), f, &size));
        return size;
    }
    // A native folder lists its entries in no fixed order, so they are sorted by name to let tests
    // index them. The result goes to ok, because an empty list alone does not tell an empty folder
    // from a failed listing.
    std::vector<kio::Ent> sorted_list(const std::string &folder, bool *ok) {
        std::vector<kio::Ent> entries;
        *ok = kio::list(&ctx, folder, &entries);
        std::sort(entries.begin(), entries.end(), [](const kio::Ent &a, const kio::Ent &b) { return a.name < b.name; });
        return entries;
    }
};

TEST_F(Sys_Test, OpenRefusesFlagSetsWithoutWriteAccessToCreate) {
    // None of these sets contains WRITE. APPEND does not imply it, and CREATE needs it, so even R
    // | C is refused. The check on disk makes sure that a refused open has not left a new file
    // behind.
    const File_Flag refused[] = {C, R | C, File_Flag{}, A, C | A, R | C | A};
    std::string target = path("never");
    for (File_Flag flags : refused) {
        EXPECT_EQ(open_file(target, flags), nullptr) << int(flags);
        EXPECT_FALSE(fs::exists(target)) << int(flags);
    }
}

TEST_F(Sys_Test, FilesRoundTripAtPositions) {
    std::string p = path("data.bin");
    kio::File *f = open_file(p, W | C);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(size_of(f), 0u);
    EXPECT_EQ(write(f, "hello", 0), 5u);
    // The file ends at 5, so writing at 9 leaves four zero bytes between, and the size becomes 10.
    EXPECT_EQ(write(f, "!", 9), 1u);
    EXPECT_EQ(size_of(f), 10u);
    EXPECT_TRUE(sys_ops().flush(sys(), f));
    EXPECT_EQ(read(f, 4, 0), "") << "a file opened for writing only cannot be read";
    close_file(f);
    EXPECT_EQ(read_native_file(p), std::string("hello\0\0\0\0!", 10));

    f = open_file(p, R);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read(f, 64, 0), std::string("hello\0\0\0\0!", 10)) << "a short read is no error";
    // Starts inside the text: the last two letters, then the first two bytes of the gap.
    EXPECT_EQ(read(f, 4, 3), std::string("lo\0\0", 4));
    EXPECT_EQ(read(f, 4, 10), "") << "at the end";
    EXPECT_EQ(read(f, 4, 1000), "") << "past the end";
    EXPECT_EQ(write(f, "x", 0), 0u) << "a file opened for reading only cannot be written";
    EXPECT_TRUE(sys_ops().ready(sys(), f));
    close_file(f);

    f = open_file(p, RW);
    ASSERT_NE(f, nullptr);
    // Cuts the file to its first two letters, so the y written at 2 lands exactly at the new end.
    EXPECT_TRUE(sys_ops().truncate(sys(), f, 2));
    EXPECT_EQ(size_of(f), 2u);
    EXPECT_EQ(write(f, "y", 2), 1u);
    EXPECT_EQ(read(f, 10, 0), "hey");
    close_file(f);
    EXPECT_EQ(read_native_file(p), "hey");
}

// CREATE empties a file, except for appending: a file several processes append to (a log) keeps
// what the others wrote. An appending file takes every write at its end, whatever the offset.
TEST_F(Sys_Test, CreateEmptiesAFileAppendKeepsItAndWritesAtTheEnd) {
    struct Case {
        const char *what;
        File_Flag flags;
        const char *before;  // nullptr: no file
        // With CREATE the file is empty at the write, so offset 1 leaves one zero byte in front.
        // In place, the three bytes after the first letter of "old content" are replaced, which
        // gives "onewcontent". With APPEND the offset plays no part.
        std::string after;   // after writing "new" at offset 1
    } cases[] = {
        {"create", W | C, "old content", std::string("\0new", 4)},
        {"create, missing", W | C, nullptr, std::string("\0new", 4)},
        {"write in place", W, "old content", "onewcontent"},
        {"append", W | A, "old content", "old contentnew"},
        {"create to append", W | C | A, "old content", "old contentnew"},
        {"create to append, missing", W | C | A, nullptr, "new"},
        {"read and append", RW | A, "old", "oldnew"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = path("file.txt");
        std::error_code ec;
        // The error is taken and ignored, because in the first round there is no file to remove.
        fs::remove(p, ec);
        if (c.before) {
            ASSERT_TRUE(write_native_file(p, c.before));
        }
        kio::File *f = open_file(p, c.flags);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(write(f, "new", 1), 3u);
        close_file(f);
        EXPECT_EQ(read_native_file(p), c.after);
    }

    // The end is the file's as it is at each write: what another writer added since stays.
    const std::string p = path("shared.log");
    ASSERT_TRUE(write_native_file(p, "a\n"));
    kio::File *f = open_file(p, W | C | A);
    ASSERT_NE(f, nullptr);
    // Stands for another process that added a line while the handle was open. The end was at 2
    // when the file was opened, and the write below also names 2, so using either would overwrite
    // the b line instead of landing at 4.
    ASSERT_TRUE(write_native_file(p, "a\nb\n"));
    EXPECT_EQ(write(f, "c\n", 2), 2u);
    close_file(f);
    EXPECT_EQ(read_native_file(p), "a\nb\nc\n");
}

TEST_F(Sys_Test, MissingFilesAndFoldersDoNotOpenAsFiles) {
    std::string missing = path("missing.txt");
    // None of these has CREATE, so a missing file stays missing, even for writing.
    for (File_Flag flags : {R, W, RW}) {
        EXPECT_EQ(open_file(missing, flags), nullptr) << int(flags);
        EXPECT_FALSE(fs::exists(missing));
    }
    EXPECT_EQ(open_file(path("no/such/folder/x"), W | C), nullptr);

    std::string folder = path("folder");
    fs::create_directory(folder);
    ASSERT_TRUE(write_native_file(folder + "/inside", "keep"));
    // POSIX lets a folder be opened for reading, so the refusal for R has to come from the mount
    // and not from the system call.
    for (File_Flag flags : {R, W, RW, W | C, RW | C}) EXPECT_EQ(open_file(folder, flags), nullptr) << int(flags);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(read_native_file(folder + "/inside"), "keep");

    // The same through the full-path operations of the context.
    EXPECT_FALSE(kio::remove(&ctx, missing));
    EXPECT_FALSE(kio::rename(&ctx, missing, path("elsewhere")));
    EXPECT_FALSE(fs::exists(path("elsewhere")));
}

// A native file read without a context (kio::read_native_file): read to its end whatever the
// size it says (a file of the kernel's says 0), in more than one read when it is large; what is no
// regular file, or is not there, gives no bytes and the system's reason.
TEST_F(Sys_Test, ANativeFileIsReadToItsEndWithoutAContext) {
    // 200,003 bytes with an ending of its own, so a read that stopped early would miss the last
    // three.
    const std::string large = std::string(200'000, 'x') + "end";
    ASSERT_TRUE(write_native_file(path("large"), large));
    fs::create_directory(path("folder"));
    struct Case {
        const char *what;
        std::string path;
        int error;           // 0: read
        std::string starts;  // what the bytes begin with
        core::usize size;    // at least this many bytes
    } cases[] = {
        {"a file larger than one read", path("large"), 0, "xxx", large.size()},
        {"a kernel's file that says it is empty", "/proc/self/status", 0, "Name:", 20},
        {"a folder", path("folder"), EISDIR, "", 0},
        {"a missing file", path("missing"), ENOENT, "", 0},
    };
    for (const Case &c : cases) {
        // Both outputs start with wrong values, since both must be set either way: success puts 0
        // in the error, and failure empties the bytes.
        std::string bytes = "stale";
        int error = -1;
        EXPECT_EQ(kio::read_native_file(c.path, &bytes, &error), c.error == 0) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_TRUE(bytes.starts_with(c.starts)) << c.what;
        // A lower bound only, because the length of the kernel's status file varies from run to
        // run.
        EXPECT_GE(bytes.size(), c.size) << c.what;
        if (c.error != 0) {
            EXPECT_EQ(bytes, "") << c.what;
        }
    }
    std::string bytes;
    ASSERT_TRUE(kio::read_native_file(path("large"), &bytes));
    EXPECT_EQ(bytes, large);
}

// The reason a path whose folders are missing cannot be made is asked of the deepest folder
// that exists: a file standing where a folder must be says so; a folder that could hold the
// missing ones keeps the error given, and is left as it was.
TEST_F(Sys_Test, AMissingFolderIsExplainedByTheFirstOneThatCannotBeMade) {
    ASSERT_TRUE(write_native_file(path("file"), "in the way"));
    // Walking up from logs, the deepest name that exists is file, which is no folder, so the
    // missing-file error turns into ENOTDIR.
    EXPECT_EQ(kio::missing_folder_error(path("file/a/b/logs/"), ENOENT), ENOTDIR);
    // Here the deepest existing folder is the test's own, which could hold the rest, so the error
    // stays as given. The next check shows that asking did not create a.
    EXPECT_EQ(kio::missing_folder_error(path("a/b/net-cache.zip"), ENOENT), ENOENT);
    EXPECT_FALSE(fs::exists(path("a")));
    EXPECT_EQ(kio::missing_folder_error(path("file/a"), EACCES), EACCES) << "only a missing folder is asked";
    EXPECT_EQ(read_native_file(path("file")), "in the way");
}

TEST_F(Sys_Test, PathsWithANulByteAreRefused) {
    // The length of 2 keeps the zero byte in the string. A system call would stop reading at that
    // byte and act on the file a, which is why the checks below look at a.
    std::string p = path("a") + std::string("\0b", 2);
    EXPECT_EQ(open_file(p, W | C), nullptr);
    EXPECT_FALSE(fs::exists(path("a")));
    EXPECT_FALSE(kio::mkdir_all(&ctx, p));
    EXPECT_FALSE(fs::exists(path("a")));
    ASSERT_TRUE(write_native_file(path("a"), "keep"));
    EXPECT_FALSE(kio::remove(&ctx, p));
    EXPECT_EQ(read_native_file(path("a")), "keep");
    EXPECT_EQ(open_file("", R), nullptr);
}

TEST_F(Sys_Test, OpenFilesShareAsTheirFlagsAllow) {
    // In this table two opens go together when both have WRITE or neither has, and the order makes
    // no difference: R then W fails just as W then R does. CREATE changes nothing about the rule.
    struct Case {
        File_Flag first, second;
        bool allowed;
    } cases[] = {
        {R, R, true},   {R, W, false},  {R, RW, false},     {W, W, true},       {W, R, false},
        {RW, RW, true}, {RW, R, false}, {R, W | C, false},  {RW, RW | C, true},
    };
    std::string p = path("shared.txt");
    for (const Case &c : cases) {
        // Written anew for each case, because an earlier case with CREATE leaves the file empty.
        ASSERT_TRUE(write_native_file(p, "content"));
        kio::File *first = open_file(p, c.first);
        ASSERT_NE(first, nullptr);
        kio::File *second = open_file(p, c.second);
        EXPECT_EQ(second != nullptr, c.allowed) << int(c.first) << " then " << int(c.second);
        if (second) close_file(second);
        else EXPECT_EQ(read_native_file(p), "content") << "a refused open empties nothing";
        close_file(first);
        // Once the first is closed the second open works.
        kio::File *again = open_file(p, c.second);
        // The same flags that may have been refused a moment ago now work, so a refusal came from
        // the open handle and not from the flags or the file.
        ASSERT_NE(again, nullptr);
        close_file(again);
    }
}

TEST_F(Sys_Test, RemovingTakesFilesButNotFoldersOrOpenFiles) {
    std::string p = path("gone.txt");
    ASSERT_TRUE(write_native_file(p, "x"));
    EXPECT_TRUE(kio::remove(&ctx, p));
    EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(kio::remove(&ctx, p)) << "already gone";

    std::string folder = path("folder");
    fs::create_directory(folder);
    EXPECT_FALSE(kio::remove(&ctx, folder));
    EXPECT_TRUE(fs::is_directory(folder));

    std::string open_one = path("open.txt");
    ASSERT_TRUE(write_native_file(open_one, "still here"));
    kio::File *f = open_file(open_one, R);
    ASSERT_NE(f, nullptr);
    // POSIX itself would unlink an open file, so this refusal is a rule of the mount.
    EXPECT_FALSE(kio::remove(&ctx, open_one));
    EXPECT_EQ(read_native_file(open_one), "still here");
    // A link to the open file is a name of its own and may go.
    fs::create_symlink(open_one, path("link"));
    // Only the link goes. The file it points to is still open and keeps its name and its bytes.
    EXPECT_TRUE(kio::remove(&ctx, path("link")));
    EXPECT_EQ(read_native_file(open_one), "still here");
    close_file(f);
    EXPECT_TRUE(kio::remove(&ctx, open_one));
    EXPECT_FALSE(fs::exists(open_one));
}

TEST_F(Sys_Test, RenamingMovesAndReplacesClosedFiles) {
    std::string a = path("a.txt"), b = path("b.txt");
    ASSERT_TRUE(write_native_file(a, "A"));
    EXPECT_TRUE(kio::rename(&ctx, a, b));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(read_native_file(b), "A");

    ASSERT_TRUE(write_native_file(a, "new"));
    EXPECT_TRUE(kio::rename(&ctx, a, b)) << "the target is replaced";
    EXPECT_EQ(read_native_file(b), "new");

    // Neither an open source nor an open target moves.
    ASSERT_TRUE(write_native_file(a, "src"));
    kio::File *f = open_file(a, R);
    // Here the source is the open one; three lines on it is the target. Either is enough to
    // refuse, and both files must keep their contents.
    EXPECT_FALSE(kio::rename(&ctx, a, b));
    close_file(f);
    f = open_file(b, R);
    EXPECT_FALSE(kio::rename(&ctx, a, b));
    close_file(f);
    EXPECT_EQ(read_native_file(a), "src");
    EXPECT_EQ(read_native_file(b), "new");

    // Backslashes are separators; "sys://" names the same mount.
    fs::create_directory(path("sub"));
    // The source is the native path with the prefix in front, and the target is the same kind of
    // path with its slashes turned round.
    EXPECT_TRUE(kio::rename(&ctx, "sys://" + a, kio::path_to_backward_slashes(path("sub/c.txt"))));
    EXPECT_EQ(read_native_file(path("sub/c.txt")), "src");

    // A read that shares replacement keeps neither a rename over its file nor a removal out, on
    // the native mount and through a folder mount's own open, and reads on in the file it opened.
    std::string home_native;
    // The rename and the native checks need the real path behind the home mount's inner name.
    ASSERT_TRUE(kio::abspath_on(ctx.home_mount, "shared.txt", &home_native));
    const struct {
        kio::Mount *mount;
        std::string inner;
        std::string native;
    } opens[] = {{sys(), b, b}, {ctx.home_mount, "shared.txt", home_native}};
    for (const auto &o : opens) {
        SCOPED_TRACE(o.native);
        ASSERT_TRUE(write_native_file(o.native, "old"));
        kio::Stream *reader = nullptr;
        // Sharing has to be asked for at the open: a plain reader, as above, blocks the rename and
        // the removal.
        ASSERT_TRUE(kio::stream_open_file_on(&ctx, o.mount, o.inner,
                                             kio::Stream_Flag::READ | kio::Stream_Flag::SHARE_REPLACE, std::nullopt,
                                             &reader));
        ASSERT_TRUE(write_native_file(a, "replacing"));
        EXPECT_TRUE(kio::rename(&ctx, a, o.native));
        std::vector<core::u8> bytes;
        // The rename gave the path to another file, but the reader still holds the one it opened,
        // so it reads the old bytes.
        EXPECT_TRUE(kio::stream_read_all(reader, &bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
        // The reader is still open here, and its handle does not hold back the removal of the path
        // either.
        EXPECT_TRUE(kio::remove(&ctx, o.native));
        kio::stream_close(reader);
    }
}

TEST_F(Sys_Test, TemporaryFilesAreFreshAndPrefixed) {
    kio::File *f1 = nullptr, *f2 = nullptr;
    std::string p1, p2;
    // The file comes back already open for both reading and writing, together with its path. The
    // caller has to close the handle and later remove the file.
    ASSERT_TRUE(sys_ops().temp(sys(), &f1, &p1));
    ASSERT_TRUE(sys_ops().temp(sys(), &f2, &p2));
    EXPECT_NE(p1, p2);
    for (const std::string &p : {p1, p2}) {
        // A backward search that starts at position 0 can match only there, so this tests whether
        // the path begins with the prefix.
        EXPECT_EQ(p.rfind(path("tmp") + "/kio_", 0), 0u) << p;
        EXPECT_TRUE(fs::is_regular_file(p));
    }
    EXPECT_EQ(size_of(f1), 0u);
    EXPECT_EQ(write(f1, "scratch", 0), 7u);
    EXPECT_EQ(read(f1, 16, 0), "scratch");
    EXPECT_FALSE(kio::remove(&ctx, p1)) << "open";
    close_file(f1);
    close_file(f2);
    // Closing a temporary file does not delete it, so its contents are still there until the
    // removal below.
    EXPECT_EQ(read_native_file(p1), "scratch");
    EXPECT_TRUE(kio::remove(&ctx, p1));
    EXPECT_TRUE(kio::remove(&ctx, p2));
    EXPECT_TRUE(fs::is_empty(path("tmp")));
}

TEST_F(Sys_Test, ListingReportsFilesWithTimesAndFoldersWithout) {
    std::string folder = path("list");
    fs::create_directories(folder + "/sub");
    ASSERT_TRUE(write_native_file(folder + "/file.txt", "x"));
    ASSERT_TRUE(write_native_file(folder + "/epoch.txt", "x"));
    fs::create_directory_symlink(folder + "/sub", folder + "/link");
    using namespace std::chrono;
    fs::last_write_time(folder + "/file.txt", file_clock::from_sys(sys_seconds{seconds{1577836800}}));
    // A file's time may really be 0, so a zero time does not by itself mark an entry as a folder;
    // the kind does.
    fs::last_write_time(folder + "/epoch.txt", file_clock::from_sys(sys_seconds{seconds{0}}));

    bool ok = false;
    std::vector<kio::Ent> entries = sorted_list(folder, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "epoch.txt");
    EXPECT_EQ(entries[0].kind, kio::Ent_Kind::FILE);
    EXPECT_EQ(entries[0].mtime, 0);
    EXPECT_EQ(entries[1].name, "file.txt");
    // Times are in nanoseconds: the whole seconds set above, times 1,000,000,000.
    EXPECT_EQ(entries[1].mtime, 1577836800LL * 1000000000LL);
    EXPECT_GT(entries[1].atime, 0);
    EXPECT_EQ(entries[2].name, "link");
    // The link is followed, so it is listed as the kind of its target and, like a folder, carries
    // no times.
    EXPECT_EQ(entries[2].kind, kio::Ent_Kind::DIRECTORY);
    EXPECT_EQ(entries[3].name, "sub");
    EXPECT_EQ(entries[3].kind, kio::Ent_Kind::DIRECTORY);
    for (const kio::Ent &e : {entries[2], entries[3]}) EXPECT_EQ(e.mtime + e.atime, 0) << e.name;
    kio::ents_free(&entries);
    EXPECT_TRUE(entries.empty());

    // "sys://" with a trailing slash lists the same folder.
    EXPECT_EQ(sorted_list("sys://" + folder + "/", &ok).size(), 4u);
    EXPECT_TRUE(ok);

    EXPECT_TRUE(sorted_list(path("missing"), &ok).empty());
    EXPECT_FALSE(ok);
    // A file is not a folder with nothing in it: the listing fails.
    EXPECT_TRUE(sorted_list(folder + "/file.txt", &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(sorted_list(folder + "/sub", &ok).empty());
    EXPECT_TRUE(ok) << "an empty folder lists fine";
}

TEST_F(Sys_Test, FoldersAreMadeAndRemoved) {
    EXPECT_TRUE(kio::mkdir_all(&ctx, kio::path_to_backward_slashes(path("x/y/z"))));
    EXPECT_TRUE(fs::is_directory(path("x/y/z")));
    // A folder that is already there counts as made, and so does a plain file of the same name, so
    // success does not prove that the path is a folder.
    EXPECT_TRUE(sys_ops().mkdir(sys(), path("x")));
    ASSERT_TRUE(write_native_file(path("plain"), "file"));
    EXPECT_TRUE(sys_ops().mkdir(sys(), path("plain"))) << "an existing file of the name counts as success";
    EXPECT_EQ(read_native_file(path("plain")), "file");
    // Makes a single level only; missing parents are the job of mkdir_all.
    EXPECT_FALSE(sys_ops().mkdir(sys(), path("no/parent")));

    EXPECT_FALSE(sys_ops().rmdir(sys(), path("x/y"))) << "not empty";
    // With z gone, y would be empty in turn: folders have to be removed from the deepest one up.
    EXPECT_TRUE(sys_ops().rmdir(sys(), path("x/y/z")));
    EXPECT_FALSE(fs::exists(path("x/y/z")));
    EXPECT_FALSE(sys_ops().rmdir(sys(), path("plain")));
    EXPECT_FALSE(sys_ops().rmdir(sys(), path("missing")));
}

TEST_F(Sys_Test, QueryTellsFilesFromFolders) {
    fs::create_directory(path("dir"));
    ASSERT_TRUE(write_native_file(path("file"), "x"));
    fs::create_directory_symlink(path("dir"), path("dir_link"));
    // Points to a name that does not exist. The query still finds the link itself and reports it
    // as a file.
    fs::create_symlink(path("nowhere"), path("dangling"));
    struct Case {
        std::string path;
        bool exists;
        kio::Ent_Kind kind;
    } cases[] = {
        {path("missing"), false, kio::Ent_Kind::FILE},
        {path("dir"), true, kio::Ent_Kind::DIRECTORY},
        {path("dir") + "/", true, kio::Ent_Kind::DIRECTORY},
        {path("file"), true, kio::Ent_Kind::FILE},
        {path("dir_link"), true, kio::Ent_Kind::DIRECTORY},
        {path("dangling"), true, kio::Ent_Kind::FILE},
        {"sys://" + path("dir"), true, kio::Ent_Kind::DIRECTORY},
    };
    for (const Case &c : cases) {
        // Starts at a value that the table never expects, so each case shows that the query set
        // it, including the missing path, which gets FILE along with a false result.
        kio::Ent_Kind kind = kio::Ent_Kind(7);
        EXPECT_EQ(kio::query(&ctx, c.path, &kind), c.exists) << c.path;
        EXPECT_EQ(kind, c.kind) << c.path;
    }
}

TEST_F(Sys_Test, AbsolutePathsAreLexical) {
    std::string cwd = fs::current_path().generic_string();
    // Paths are worked out as text, so a and x need not exist. A relative path is joined to the
    // working folder and a trailing slash is dropped, except for the root itself. An empty path
    // stays empty and does not turn into the working folder.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a/b", cwd + "/a/b"},   {".", cwd},      {"a/../b/", cwd + "/b"},
        {"/x/../y", "/y"},       {"/", "/"},      {"", ""},
    };
    for (const Case &c : cases) {
        // For the empty path the call has to clear this text, or the comparison fails.
        std::string out = "poison";
        EXPECT_TRUE(kio::abspath_on(sys(), c.in, &out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

}  // namespace
