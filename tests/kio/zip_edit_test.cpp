// Editing zip archives: appending at close, removing, renaming, the working copy and its commit,
// failures part way, and what the unzip tool makes of the results.
#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "zip_test.h"

namespace kio_test {

namespace {

using core::u8;
using kio::File_Flag;
using kio::Zip_Error;

constexpr File_Flag R = File_Flag::READ;
constexpr File_Flag RW = File_Flag::READ | File_Flag::WRITE;
// With CREATE a missing archive starts empty, while one that can be read is kept as it is.
// WorkingCopyIsCommittedAtTheEndOrNotAtAll checks both cases.
constexpr File_Flag RWC = RW | File_Flag::CREATE;

// One central record of a well-formed archive, as written.
struct Record {
    std::string name;
    core::u32 local = 0;
    core::u32 size = 0;
    core::u32 crc = 0;
    // Memberwise equality lets a test compare a whole vector of records in one EXPECT_EQ, so name,
    // local offset, size and CRC-32 are all checked, and so is their order in the directory.
    bool operator==(const Record &) const = default;
};

// The end record and central directory as found in the raw bytes, read without any kio code, so
// that a mistake in the writer cannot be hidden by the same mistake in the reader. The two entry
// counts are separate fields of the end record, and in an archive on one disk they must agree.
struct Layout {
    core::u64 end = 0;  // offset of the end record
    core::u16 disk_entries = 0;
    core::u16 total_entries = 0;
    core::u32 directory_size = 0;
    core::u32 directory_offset = 0;
    std::string comment;
    std::vector<Record> records;
};

Layout layout_of(const std::string &bytes) {
    Layout l;
    // Searching from the back finds the end record even if the data of an entry happens to hold
    // the same four bytes. If nothing is found, end stays at npos and records stays empty.
    l.end = bytes.rfind("PK\x05\x06");
    EXPECT_NE(l.end, std::string::npos);
    // The explicit return is needed because EXPECT_NE carries on after a failure, and an ASSERT
    // macro, which returns nothing, cannot be used in a function that returns a value.
    if (l.end == std::string::npos) return l;
    l.disk_entries = get16(bytes, l.end + 8);
    l.total_entries = get16(bytes, l.end + 10);
    l.directory_size = get32(bytes, l.end + 12);
    l.directory_offset = get32(bytes, l.end + 16);
    l.comment = bytes.substr(l.end + 22, get16(bytes, l.end + 20));
    // Walks the directory from its stated offset up to the end record, so a wrong offset shows up
    // as wrong records. The count fields are not used here, which is why tests compare them with
    // the records on their own.
    for (core::u64 at = l.directory_offset; at < l.end;) {
        const core::u16 n = get16(bytes, at + 28);
        l.records.push_back(
            {bytes.substr(at + 46, n), get32(bytes, at + 42), get32(bytes, at + 24), get32(bytes, at + 16)});
        // A central record is 46 fixed bytes followed by name, extra field and comment, with their
        // lengths at 28, 30 and 32. For "a/b.txt" with neither extra field nor comment the step is
        // 46 + 7 = 53 bytes.
        at += 46 + n + get16(bytes, at + 30) + get16(bytes, at + 32);
    }
    return l;
}

// The names that `unzip -l` lists.
std::vector<std::string> unzip_names(const std::string &listing) {
    std::vector<std::string> out;
    std::istringstream in(listing);
    // Counts the dashed lines of the listing. Entries stand between the first and the second, so
    // the column headings before them (count 0) and the totals after them (count 2) are skipped.
    int rules = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("---------")) {
            ++rules;
            continue;
        }
        if (rules != 1) continue;
        std::istringstream fields(line);
        std::string length, date, time, name;
        fields >> length >> date >> time;
        // Takes the rest of the line after the blanks, not just one word, so that a name with
        // spaces in it stays whole.
        std::getline(fields >> std::ws, name);
        out.push_back(name);
    }
    // Sorted because callers care about which names are there, not about their order in the
    // archive. expect_unzip_accepts sorts its expected list the same way.
    std::sort(out.begin(), out.end());
    return out;
}

class Zip_Edit_Test : public Zip_Test {
protected:
    // unzip -t must pass, and unzip -l must list exactly `expected`.
    void expect_unzip_accepts(const std::string &zip, std::vector<std::string> expected) {
        // The -t run makes unzip read each entry and compare its CRC-32, which catches bad data
        // that a listing alone would pass over.
        Tool_Run test = run_tool({"unzip", "-t", zip});
        EXPECT_EQ(test.exit_code, 0) << test.output;
        EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;
        Tool_Run list = run_tool({"unzip", "-l", zip});
        EXPECT_EQ(list.exit_code, 0) << list.output;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(unzip_names(list.output), expected) << list.output;
    }
    // What unzip extracts for one entry. A failed run is reported but the output is still
    // returned, so the caller's own comparison will usually fail as well.
    std::string unzip_content(const std::string &zip, const std::string &name) {
        Tool_Run r = run_tool({"unzip", "-p", zip, name});
        EXPECT_EQ(r.exit_code, 0) << name;
        return r.output;
    }
    // The bytes of the file on the real disk, not the view through a mount. While a mount is open,
    // this is how a test tells the archive from its working copy.
    std::string native(const std::string &zip) { return fumo_test::read_native_file(zip); }
};

// Pins the exact bytes of a small new archive: the order of the records, their offsets and the
// directory. A change to the written format, such as an added extra field, fails here first.
TEST_F(Zip_Edit_Test, AppendingToAnEmptyArchiveWritesTheExpectedRecords) {
    const std::string zip = path("new.zip");
    // There is no archive to start from, so the working copy exists as soon as the mount does. On
    // an archive that already exists, an RW mount makes one only with the first edit that
    // succeeds, as FailedRemovalsAndRenamesChangeNothing shows.
    kio::Mount *mount = mount_file(zip, "z", RWC);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(working_copies(zip).size(), 1u) << "the mount works on a working copy of its own";
    EXPECT_FALSE(std::filesystem::exists(zip));
    EXPECT_FALSE(write_file("z://a/b.txt", "hello")) << "the folder a does not exist yet";
    ASSERT_TRUE(kio::mkdir_all(&ctx, "z://a"));
    ASSERT_TRUE(write_file("z://a/b.txt", "hello"));
    EXPECT_EQ(names("z://a"), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(read_file("z://a/b.txt"), "hello");
    unmount(mount);
    EXPECT_EQ(files_beside(zip), std::vector<std::string>{"new.zip.lock"}) << "only the archive and its lock are left";

    // The folder's record "a/" (no data), then the file's.
    const std::string bytes = native(zip);
    // Two local headers of 30 bytes with names of 2 and 7 and data of 5, two central records of 46
    // plus the same names, and an end record of 22: 197 bytes. The exact sum leaves no space for
    // extra fields, data descriptors or padding.
    ASSERT_EQ(bytes.size(), 30u + 2 + 30 + 7 + 5 + 46 + 2 + 46 + 7 + 22);
    EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04");
    EXPECT_EQ(bytes.substr(30, 2), "a/");
    EXPECT_EQ(get32(bytes, 18), 0u);
    // The folder's record takes 30 + 2 = 32 bytes, so from here on offsets count from the start of
    // the file's local header: CRC-32 at 14, the two sizes at 18 and 22, the name at 30.
    const std::string file = bytes.substr(32);
    EXPECT_EQ(file.substr(0, 4), "PK\x03\x04");
    EXPECT_EQ(file.substr(30, 7), "a/b.txt");
    EXPECT_EQ(file.substr(37, 5), "hello");
    EXPECT_EQ(get32(file, 14), crc32_of("hello"));
    EXPECT_EQ(get32(file, 18), 5u);
    EXPECT_EQ(get32(file, 22), 5u);
    EXPECT_EQ(get16(file, 8), 0u) << "stored";
    const Layout l = layout_of(bytes);
    EXPECT_EQ(l.disk_entries, 2u);
    EXPECT_EQ(l.total_entries, 2u);
    EXPECT_EQ(l.directory_size, 46u + 2 + 46 + 7);
    // The directory starts right behind the data: 32 bytes for the folder's record, 37 for the
    // file's header and name, 5 for "hello", which makes 74.
    EXPECT_EQ(l.directory_offset, 32u + 37 + 5);
    EXPECT_EQ(l.records, (std::vector<Record>{{"a/", 0, 0, 0}, {"a/b.txt", 32, 5, crc32_of("hello")}}));
    // The external attributes sit at 38 in a central record. The folder's record is the first one,
    // so the directory offset plus 38 reaches them.
    EXPECT_EQ(get32(bytes, l.directory_offset + 38), 0x10u) << "the MS-DOS folder attribute";
    expect_unzip_accepts(zip, {"a/", "a/b.txt"});
    EXPECT_EQ(unzip_content(zip, "a/b.txt"), "hello");
}

TEST_F(Zip_Edit_Test, WrittenArchivesPassUnzipAndReadBackAfterRemount) {
    const std::string zip = path("written.zip");
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::string binary(700000, '\0');
    for (char &c : binary) c = char(rng());
    const std::map<std::string, std::string> files = {
        {"readme.txt", "read me\n"},
        {"empty", ""},
        {"bin/blob.bin", binary},
        {"bin/deeper/x", "x"},
    };
    kio::Mount *mount = mount_file(zip, "z", RWC);
    ASSERT_NE(mount, nullptr);
    // Folders have to exist before a file is written into them. This one call makes both bin and
    // bin/deeper, and each gets a record of its own in the list that unzip is checked against
    // below.
    ASSERT_TRUE(kio::mkdir_all(&ctx, "z://bin/deeper"));
    for (const auto &[name, content] : files) ASSERT_TRUE(write_file("z://" + name, content)) << name;
    // An entry opened for reading and writing and changed in place.
    kio::Stream *s = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&ctx, "z://readme.txt", kio::Stream_Flag::READ | kio::Stream_Flag::WRITE,
                                      kio::Cache_Policy{}, &s));
    // Only the first byte is replaced, turning "read me" into "Read me". The other seven must come
    // from the entry as it was, so opening for writing without truncation has to keep the old
    // content.
    ASSERT_EQ(kio::stream_write_at(s, "R", 1, 0), 1u);
    char byte = 0;
    EXPECT_EQ(kio::stream_read_at(s, &byte, 1, 999), 0u) << "reading past the end gives nothing";
    // Closing comes before the unmount because the close is what puts a written entry into the
    // archive.
    kio::stream_close(s);
    unmount(mount);

    expect_unzip_accepts(zip,
                         {"bin/", "bin/deeper/", "readme.txt", "empty", "bin/blob.bin", "bin/deeper/x"});
    // Compared inside EXPECT_TRUE so that a mismatch does not print 700000 bytes of binary data.
    EXPECT_TRUE(unzip_content(zip, "bin/blob.bin") == binary);

    mount = mount_file(zip, "z", R);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(read_file("z://readme.txt"), "Read me\n");
    EXPECT_EQ(read_file("z://empty"), "");
    EXPECT_TRUE(read_file("z://bin/blob.bin") == binary);
    // A listing gives direct children only, and a folder without its trailing slash: "deeper"
    // appears, but the x inside it does not.
    EXPECT_EQ(names("z://bin"), (std::vector<std::string>{"blob.bin", "deeper"}));
    unmount(mount);

    // The empty entry: both sizes and the CRC-32 are 0.
    const Layout l = layout_of(native(zip));
    auto empty = std::find_if(l.records.begin(), l.records.end(), [](const Record &r) { return r.name == "empty"; });
    ASSERT_NE(empty, l.records.end());
    EXPECT_EQ(empty->size, 0u);
    EXPECT_EQ(empty->crc, 0u);
}

// An archive made by zip, edited in every way, stays readable by unzip and by a new mount.
TEST_F(Zip_Edit_Test, EditsOfAnArchiveMadeByZipSurviveRemount) {
    const std::filesystem::path src = tmp.path / "src";
    std::filesystem::create_directories(src / "docs");
    std::string big;
    // Repetitive text that zip normally deflates, so keep.txt also checks that an entry compressed
    // by another tool comes through the edits intact.
    for (int i = 0; big.size() < 50000; ++i) big += "row " + std::to_string(i) + "\n";
    ASSERT_TRUE(fumo_test::write_native_file(src / "keep.txt", big));
    ASSERT_TRUE(fumo_test::write_native_file(src / "gone.txt", "to be removed"));
    ASSERT_TRUE(fumo_test::write_native_file(src / "docs/old_name.md", "# moved"));
    ASSERT_TRUE(fumo_test::write_native_file(src / "change.txt", "before"));
    const std::string zip = path("made.zip");
    // zip is run with "." in the source folder, so names are stored relative to it, as in
    // "docs/old_name.md", and match the paths used on the mount.
    Tool_Run made = run_tool({"zip", "-q", "-r", zip, "."}, src.generic_string());
    ASSERT_EQ(made.exit_code, 0) << made.output;

    kio::Mount *mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    ASSERT_TRUE(write_file("z://added.txt", "appended"));
    ASSERT_TRUE(write_file("z://change.txt", "after"));
    ASSERT_TRUE(write_file("z://docs/new.txt", "new in docs"));
    EXPECT_TRUE(kio::remove(&ctx, "z://gone.txt"));
    EXPECT_TRUE(kio::rename(&ctx, "z://docs/old_name.md", "z://docs/new_name.md"));
    // Changes are seen at once on the mount, and reach the archive only when it ends.
    EXPECT_EQ(read_file("z://change.txt"), "after");
    EXPECT_EQ(read_file("z://docs/new_name.md"), "# moved");
    EXPECT_EQ(read_file("z://gone.txt"), std::nullopt);
    EXPECT_EQ(read_file("z://docs/old_name.md"), std::nullopt);
    // unzip reads the archive itself, which still has the removed entry while the mount is open.
    EXPECT_EQ(unzip_content(zip, "gone.txt"), "to be removed");
    unmount(mount);

    expect_unzip_accepts(
        zip, {"keep.txt", "change.txt", "docs/", "docs/new_name.md", "docs/new.txt", "added.txt"});
    EXPECT_EQ(unzip_content(zip, "keep.txt"), big);
    EXPECT_EQ(unzip_content(zip, "docs/new_name.md"), "# moved");

    mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(read_file("z://keep.txt"), big);
    EXPECT_EQ(read_file("z://change.txt"), "after");
    EXPECT_EQ(read_file("z://added.txt"), "appended");
    EXPECT_EQ(read_file("z://docs/new.txt"), "new in docs");
    EXPECT_EQ(names("z://"), (std::vector<std::string>{"added.txt", "change.txt", "docs", "keep.txt"}));
    EXPECT_EQ(names("z://docs"), (std::vector<std::string>{"new.txt", "new_name.md"}));
    // A second round of edits on the edited archive.
    EXPECT_TRUE(kio::remove(&ctx, "z://keep.txt"));
    // The name is removed and written again within one mount. Its old content of some 50000 bytes
    // must give way to 9 bytes, and the list below must show the name just once.
    ASSERT_TRUE(write_file("z://keep.txt", "short now"));
    unmount(mount);
    expect_unzip_accepts(
        zip, {"change.txt", "docs/", "docs/new_name.md", "docs/new.txt", "added.txt", "keep.txt"});
    EXPECT_EQ(unzip_content(zip, "keep.txt"), "short now");
}

// The archive a mount leaves holds one record of each name, the last written.
TEST_F(Zip_Edit_Test, RewritingANameLeavesOneRecordOfIt) {
    const std::string zip = path("dup.zip");
    kio::Mount *mount = mount_file(zip, "z", RWC);
    ASSERT_NE(mount, nullptr);
    ASSERT_TRUE(write_file("z://other.txt", "other"));
    ASSERT_TRUE(write_file("z://dup.txt", "one"));
    ASSERT_TRUE(write_file("z://dup.txt", "two"));
    EXPECT_EQ(read_file("z://dup.txt"), "two");
    unmount(mount);
    Layout l = layout_of(native(zip));
    EXPECT_EQ(l.total_entries, 2u);
    // other.txt takes 30 + 9 + 5 = 44 bytes, so dup.txt starts at 44. Had the bytes of the first
    // version stayed in the archive, the second would start 30 + 7 + 3 = 40 bytes later, at 84.
    EXPECT_EQ(l.records, (std::vector<Record>{{"other.txt", 0, 5, crc32_of("other")},
                                              {"dup.txt", 30 + 9 + 5, 3, crc32_of("two")}}));
    expect_unzip_accepts(zip, {"other.txt", "dup.txt"});

    mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(read_file("z://dup.txt"), "two");
    EXPECT_TRUE(kio::remove(&ctx, "z://dup.txt"));
    EXPECT_EQ(read_file("z://dup.txt"), std::nullopt);
    EXPECT_EQ(read_file("z://other.txt"), "other");
    unmount(mount);
    l = layout_of(native(zip));
    EXPECT_EQ(l.disk_entries, 1u);
    EXPECT_EQ(l.total_entries, 1u);
    EXPECT_EQ(l.records, (std::vector<Record>{{"other.txt", 0, 5, crc32_of("other")}}));
    // The directory now begins at 44, where the record of dup.txt used to be. A removal therefore
    // takes the data out of the finished archive and not just the name out of the directory.
    EXPECT_EQ(l.directory_offset, 30u + 9 + 5);
    EXPECT_EQ(l.directory_size, 46u + 9);
    expect_unzip_accepts(zip, {"other.txt"});
}

TEST_F(Zip_Edit_Test, CommentsLongNamesAndTimes) {
    // The comment stays at the end through an append and a removal.
    const std::string zip = path("comment.zip");
    ASSERT_TRUE(write_file(zip, build_zip({{.name = "a.txt", .data = "a"}}, "the comment").bytes));
    kio::Mount *mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    ASSERT_TRUE(write_file("z://b.txt", "b"));
    // A name the format cannot hold: nothing is appended, and the write says so.
    const std::string long_name(4097, 'n');
    ASSERT_FALSE(write_file("z://" + long_name, "lost"));
    unmount(mount);
    std::string bytes = native(zip);
    EXPECT_TRUE(bytes.ends_with("the comment"));
    EXPECT_EQ(layout_of(bytes).total_entries, 2u);
    // Looks for a run of 100 letters, not the whole name, so that even a header written in part
    // would be found.
    EXPECT_EQ(bytes.find(std::string(100, 'n')), std::string::npos);
    mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    EXPECT_TRUE(kio::remove(&ctx, "z://a.txt"));
    unmount(mount);
    bytes = native(zip);
    EXPECT_EQ(layout_of(bytes).comment, "the comment");
    EXPECT_TRUE(bytes.ends_with("the comment"));
    expect_unzip_accepts(zip, {"b.txt"});

    // An entry written at 13:45:31 lists with 13:45:30 after a new mount.
    const core::i64 written = 1709646331ll * 1000000000;
    mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    {
        // Goes below the mount's file interface, because the entry's time has to be set by hand
        // between writing its data and adding it to the archive.
        kio::Zip_Archive *z = archive(mount);
        kio::Zip_File *file = kio::zip_open_entry(z, "timed.txt", File_Flag::WRITE | File_Flag::CREATE);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(kio::stream_write_at(file->temp, "t", 1, 0), 1u);
        file->mtime = written;
        // An entry is added, removed or renamed with the edit turn held. Code that calls the
        // archive functions directly has to take the turn and give it back itself.
        kio::zip_take_edit_turn(z);
        EXPECT_EQ(kio::zip_write_entry(z, file), Zip_Error::None);
        kio::zip_give_edit_turn(z);
        // The data of the entry lives in this temporary stream until zip_write_entry has run, so
        // it is closed only afterwards. The caller then frees the Zip_File too.
        kio::stream_close(file->temp);
        delete file;
    }
    unmount(mount);
    mount = mount_file(zip, "z", R);
    ASSERT_NE(mount, nullptr);
    std::vector<kio::Ent> entries;
    ASSERT_TRUE(kio::list(&ctx, "z://", &entries));
    auto timed = std::find_if(entries.begin(), entries.end(), [](const kio::Ent &e) { return e.name == "timed.txt"; });
    ASSERT_NE(timed, entries.end());
    // The odd second is rounded down, 31 to 30, so exactly one second is lost.
    EXPECT_EQ(timed->mtime, written - 1000000000);
    unmount(mount);
}

// Names beyond ASCII carry the UTF-8 flag, so that other tools show them as written; plain
// ASCII names go without it.
TEST_F(Zip_Edit_Test, NamesBeyondAsciiAreMarkedUtf8) {
    const std::string zip = path("names.zip");
    kio::Mount *mount = mount_file(zip, "z", RWC);
    ASSERT_NE(mount, nullptr);
    // Holds sequences of two and three UTF-8 bytes, in the folder's name as well as the file's. A
    // hex escape runs on for as long as hex digits follow, so an edit that puts a letter from a to
    // f or a digit right behind one would change the byte.
    const std::string accented = "caf\xc3\xa9/na\xc3\xafve \xe2\x82\xac.txt";
    ASSERT_TRUE(kio::mkdir_all(&ctx, "z://caf\xc3\xa9"));
    for (const std::string &name : {accented, std::string("plain.txt")}) ASSERT_TRUE(write_file("z://" + name, name));
    unmount(mount);

    const std::string bytes = native(zip);
    const Layout layout = layout_of(bytes);
    ASSERT_EQ(layout.records.size(), 3u) << "the folder, the file in it and the plain one";
    std::map<std::string, bool> flagged;
    // Walks the directory again because layout_of does not keep the flags or the version field.
    // The step at the end must match the one there.
    for (core::u64 at = layout.directory_offset; at < layout.end;) {
        const core::u16 n = get16(bytes, at + 28);
        const std::string name = bytes.substr(at + 46, n);
        const core::u16 central = get16(bytes, at + 8);
        // The flags are stored twice, at 8 in the central record and at 6 in the local header.
        // Tools may read either, so both have to say the same.
        const core::u16 local = get16(bytes, get32(bytes, at + 42) + 6);
        EXPECT_EQ(central, local) << name;
        flagged[name] = (central & 0x0800) != 0;
        // Info-ZIP reads names made on an MS-DOS host (the default 0) as code page 437.
        EXPECT_EQ(get16(bytes, at + 4), flagged[name] ? 0x0B00 : 0) << name;
        at += 46 + n + get16(bytes, at + 30) + get16(bytes, at + 32);
    }
    EXPECT_EQ(flagged, (std::map<std::string, bool>{{"caf\xc3\xa9/", true}, {accented, true}, {"plain.txt", false}}));

    // Python's zipfile decodes flagged names as UTF-8 (and others as code page 437).
    Tool_Run python = run_tool({"/usr/bin/python3", "-c",
                                "import sys, zipfile\n"
                                "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                "    sys.stdout.buffer.write(i.filename.encode('utf-8') + b'\\n')\n",
                                zip});
    ASSERT_EQ(python.exit_code, 0) << python.output;
    EXPECT_NE(python.output.find(accented + "\n"), std::string::npos) << python.output;
    // zipinfo lists it in a UTF-8 locale.
    Tool_Run info = run_tool({"/usr/bin/env", "LC_ALL=C.UTF-8", "zipinfo", "-1", zip});
    ASSERT_EQ(info.exit_code, 0) << info.output;
    EXPECT_NE(info.output.find(accented + "\n"), std::string::npos) << info.output;

    // The name reads back unchanged through a new mount.
    mount = mount_file(zip, "z", R);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(read_file("z://" + accented), accented);
    unmount(mount);
}

TEST_F(Zip_Edit_Test, FailedRemovalsAndRenamesChangeNothing) {
    const std::string zip = path("errors.zip");
    const std::string original =
        build_zip({{.name = "a.txt", .data = "a"}, {.name = "b.txt", .data = "b"}, {.name = "dir/", .data = ""}}).bytes;
    ASSERT_TRUE(write_file(zip, original));
    kio::Mount *mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    kio::Zip_Archive *z = archive(mount);
    // One failing edit per row, with the error it must give. The lambdas capture nothing, which is
    // what lets them convert to the plain function pointer.
    struct Case {
        const char *what;
        Zip_Error (*edit)(kio::Zip_Archive *);
        Zip_Error error;
    } cases[] = {
        {"remove a missing name", [](kio::Zip_Archive *a) { return kio::zip_remove_entry(a, "missing"); },
         Zip_Error::No_Entry},
        {"remove a folder", [](kio::Zip_Archive *a) { return kio::zip_remove_entry(a, "dir"); },
         Zip_Error::No_Entry},
        {"rename a missing name", [](kio::Zip_Archive *a) { return kio::zip_rename_entry(a, "missing", "c.txt"); },
         Zip_Error::No_Entry},
        {"rename onto a name", [](kio::Zip_Archive *a) { return kio::zip_rename_entry(a, "a.txt", "b.txt"); },
         Zip_Error::Entry_Exists},
        {"rename onto a folder", [](kio::Zip_Archive *a) { return kio::zip_rename_entry(a, "a.txt", "dir"); },
         Zip_Error::Entry_Exists},
        {"rename onto the root", [](kio::Zip_Archive *a) { return kio::zip_rename_entry(a, "a.txt", "."); },
         Zip_Error::Entry_Exists},
        {"rename a folder", [](kio::Zip_Archive *a) { return kio::zip_rename_entry(a, "dir", "dir2"); },
         Zip_Error::No_Entry},
        {"rename into a missing folder",
         [](kio::Zip_Archive *a) { return kio::zip_rename_entry(a, "a.txt", "nowhere/a.txt"); },
         Zip_Error::No_Entry},
    };
    for (const Case &c : cases) {
        // The turn is taken and given back for each case, so a failed edit must leave the archive
        // ready for the next one.
        kio::zip_take_edit_turn(z);
        EXPECT_EQ(c.edit(z), c.error) << c.what;
        kio::zip_give_edit_turn(z);
    }
    EXPECT_FALSE(kio::remove(&ctx, "z://missing"));
    EXPECT_FALSE(kio::rename(&ctx, "z://a.txt", "z://b.txt"));
    // The working copy is made only after an edit has been found possible, so ten refused edits in
    // a row leave no file beside the archive.
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{}) << "an edit that fails copies nothing";

    // A removal whose working copy cannot be made on a full disk leaves archive and index alone,
    // and nothing beside them.
    {
        // No file may grow past 16 bytes inside these braces. That is less than one local header,
        // so a copy of the archive cannot be completed.
        fumo_test::Scoped_File_Size_Limit full(16);
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(kio::remove(&ctx, "z://a.txt"));
    }
    EXPECT_EQ(read_file("z://a.txt"), "a");
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{});
    // Once the working copy is there, a removal writes nothing before the end: on a full disk it
    // works too, and the working copy is left as it was.
    ASSERT_TRUE(write_file("z://c.txt", "c"));
    // Kept as a string of its own, so the path can be compared after the later edits.
    const std::string working = z->pending_path;
    const std::string working_before = native(working);
    {
        fumo_test::Scoped_File_Size_Limit full(16);
        ASSERT_TRUE(full.active());
        EXPECT_TRUE(kio::remove(&ctx, "z://a.txt"));
    }
    EXPECT_EQ(read_file("z://a.txt"), std::nullopt);
    // The removal changed just the index in memory. The directory without a.txt is written when
    // the mount ends, which is why the unmount below stands outside the size limit.
    EXPECT_EQ(native(working), working_before);
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{std::filesystem::path(working).filename().string()});
    EXPECT_EQ(native(zip), original);
    unmount(mount);
    kio::Mount *check = mount_file(zip, "z", File_Flag::READ);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(names("z://"), (std::vector<std::string>{"b.txt", "c.txt", "dir"}));
    unmount(check);
}

// The changes reach the archive only when the mount ends, and only when the whole new archive
// could take its place; otherwise the archive stays as it was. No working copy outlives its mount.
TEST_F(Zip_Edit_Test, WorkingCopyIsCommittedAtTheEndOrNotAtAll) {
    const std::string zip = path("commit.zip");
    const std::string original = build_zip({{.name = "a.txt", .data = "a"}}).bytes;
    ASSERT_TRUE(write_file(zip, original));

    kio::Mount *mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    ASSERT_TRUE(write_file("z://b.txt", "b"));
    EXPECT_EQ(native(zip), original) << "edits go to the working copy";
    // The archive is held open when the mount ends: the move is refused.
    kio::Stream *holder = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&ctx, zip, kio::Stream_Flag::READ, {}, &holder));
    unmount(mount);
    // Closed only after the unmount. The other way round, the archive would be free again when the
    // mount ends, and the move would go through.
    kio::stream_close(holder);
    EXPECT_EQ(native(zip), original);
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{});
    const std::vector<std::string> logged = log_texts();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string &t) {
        return t.find("Could not write the changes of this run into") != t.npos;
    }));

    // The next writable mount starts again from the archive; one that changes nothing leaves it.
    mount = mount_file(zip, "z", RW);
    ASSERT_NE(mount, nullptr);
    // Edits that could not be committed are gone for good: the new mount reads the archive and not
    // what was left of the earlier working copy.
    EXPECT_EQ(read_file("z://b.txt"), std::nullopt);
    unmount(mount);
    EXPECT_EQ(native(zip), original);
    // CREATE makes a new archive only where none reads: this one is kept.
    mount = mount_file(zip, "z", RWC);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(names("z://"), std::vector<std::string>{"a.txt"});
    unmount(mount);
    EXPECT_EQ(native(zip), original);

    // Without the archive a mount for writing fails, and with CREATE the archive starts empty.
    ASSERT_TRUE(std::filesystem::remove(zip));
    kio::Zip_Status status;
    EXPECT_EQ(mount_file(zip, "z", RW, &status), nullptr);
    EXPECT_EQ(status.error, Zip_Error::Open_Failed);
    mount = mount_file(zip, "z", RWC);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(names("z://"), std::vector<std::string>{});
    unmount(mount);
    // A new archive is written even if nothing was put into it, unlike the RW mount above that
    // changed nothing and left its file alone.
    EXPECT_EQ(native(zip), build_zip({}).bytes);
    EXPECT_EQ(working_copies(zip), std::vector<std::string>{});
}

// An append that fails part way (the disk fills up) puts the old directory back: the archive
// reads as before, on the mount and in a new one.
TEST_F(Zip_Edit_Test, AnAppendThatFailsPartWayLeavesTheArchiveReadable) {
    Test_Disk disk;
    const std::string original =
        build_zip({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}}, "note").bytes;
    disk.files["x.zip"] = original;
    mount_disk("disk", &disk);
    // Bytes the disk can take beyond the original. A stored big.txt adds 30 + 7 + 100 for its
    // record and 46 + 7 for the directory, 190 in all, so each of these is too small by a
    // different amount, while the 300 used further down is enough.
    for (core::u64 room : {10, 35, 120, 150}) {
        // Restored for each round, so that a failure with one amount of room cannot spoil the
        // next.
        disk.files["x.zip"] = original;
        disk.capacity = original.size() + room;
        kio::Stream *stream = nullptr;
        ASSERT_TRUE(
            kio::stream_open_file(&ctx, "disk://x.zip", kio::Stream_Flag::READ | kio::Stream_Flag::WRITE, {}, &stream));
        kio::Mount_Request request;
        request.flags = RW;
        request.source = kio::Mount_Source::POINTER;
        request.pointer = stream;
        kio::Mount *mount = nullptr;
        ASSERT_TRUE(kio::mount(&ctx, "z", kio::Mount_Flag::READ | kio::Mount_Flag::WRITE, &kio::mount_zip_operations,
                               request, &mount));
        EXPECT_FALSE(write_file("z://big.txt", std::string(100, 'B'))) << "the close reports the failure";
        EXPECT_EQ(read_file("z://a.txt"), "alpha") << room;
        EXPECT_EQ(read_file("z://big.txt"), std::nullopt) << room;
        // The flag must stay clear, since the old directory could be put back. The comparison
        // after the unmount then asks for the same bytes, and so also the same length.
        EXPECT_FALSE(archive(mount)->damaged) << room;
        unmount(mount);
        EXPECT_EQ(disk.files["x.zip"], original) << room;
    }
    // With room enough the append works.
    disk.files["x.zip"] = original;
    disk.capacity = original.size() + 300;
    kio::Stream *stream = nullptr;
    ASSERT_TRUE(
        kio::stream_open_file(&ctx, "disk://x.zip", kio::Stream_Flag::READ | kio::Stream_Flag::WRITE, {}, &stream));
    kio::Mount *mount = nullptr;
    ASSERT_TRUE(kio::mount(&ctx, "z", kio::Mount_Flag::READ, &kio::mount_zip_operations,
                           {.flags = RW, .source = kio::Mount_Source::POINTER, .pointer = stream}, &mount));
    ASSERT_TRUE(write_file("z://big.txt", std::string(100, 'B')));
    unmount(mount);
    const std::string grown = disk.files["x.zip"];
    // Mounted from memory to read the result apart from the disk and its capacity. The mount is
    // given a span over grown, which stays alive until after the unmount.
    ASSERT_TRUE(kio::mount_zip_memory(&ctx, "m", span_of(grown), &mount));
    EXPECT_EQ(read_file("m://big.txt"), std::string(100, 'B'));
    EXPECT_EQ(read_file("m://b.txt"), "beta");
    unmount(mount);
    EXPECT_TRUE(grown.ends_with("note"));
}

// Readers on several threads while another thread appends and removes: every read that works
// gives the entry's own content.
TEST_F(Zip_Edit_Test, ReadersAndAWriterShareOneMount) {
    const std::string zip = path("shared.zip");
    kio::Mount *mount = mount_file(zip, "z", RWC);
    ASSERT_NE(mount, nullptr);
    // Length and letter both depend on the entry: e1 is 137 times 'b', e23 is 951 times 'x'. Bytes
    // from another entry, or a read cut short, therefore cannot pass as right.
    auto content = [](int i) { return std::string(size_t(100 + i * 37), char('a' + i % 26)); };
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(write_file("z://e" + std::to_string(i), content(i)));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> first_bad{-1};  // the entry whose bytes a read got wrong first
    // Counts finished reads, right or wrong. The wait for 50 of them makes sure that the readers
    // really ran before they are stopped, and wrong content cannot make that wait hang.
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // t is captured by value because the loop goes on to change it. The rest is captured by
        // reference, so the threads must be joined before these locals go out of scope.
        readers.emplace_back([&, t] {
            for (int k = t; !stop.load(); ++k) {
                const int i = k % 24;
                std::vector<core::u8> bytes;
                // A failed read is no error here: the entry may not be written yet or may already
                // be removed. Only a read that succeeds is held to its content.
                if (!kio::read_entire_file(&ctx, "z://e" + std::to_string(i), &bytes)) continue;
                if (std::string(bytes.begin(), bytes.end()) != content(i)) {
                    // Must be set afresh each time, because a failed exchange overwrites it with
                    // the value it found. Only the first wrong entry gets in, as the exchange
                    // works only while first_bad is still -1.
                    int none = -1;
                    first_bad.compare_exchange_strong(none, i);
                    bad.fetch_add(1);
                }
                reads.fetch_add(1);
            }
        });
    }
    for (int i = 12; i < 24; ++i) {
        EXPECT_TRUE(write_file("z://e" + std::to_string(i), content(i)));
        // True for 12, 16 and 20, so e0, e4 and e8 are removed while readers may be in the middle
        // of them.
        if (i % 4 == 0) {
            EXPECT_TRUE(kio::remove(&ctx, "z://e" + std::to_string(i - 12)));
        }
    }
    while (reads.load() < 50) std::this_thread::yield();
    stop.store(true);
    // All readers are joined before the mount ends, so none of them can use it during or after the
    // unmount.
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(bad.load(), 0) << "first read wrong: z://e" << first_bad.load();
    unmount(mount);
    mount = mount_file(zip, "z", R);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(read_file("z://e0"), std::nullopt);
    EXPECT_EQ(read_file("z://e1"), content(1));
    EXPECT_EQ(read_file("z://e23"), content(23));
    unmount(mount);
}

// The copy works in chunks of 262144 bytes and moves both stream positions. The CRC-32 reads the
// whole stream wherever its position is, and leaves that position as it was.
TEST_F(Zip_Edit_Test, StreamCopyMovesChunksAndCrcCoversTheWholeStream) {
    Test_Disk disk;
    // One byte more than a full chunk, so the copy needs a second write of a single byte.
    disk.files["src"] = std::string(262145, 's');
    disk.files["check"] = "123456789";
    mount_disk("disk", &disk);
    kio::Stream *from = nullptr;
    kio::Stream *to = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&ctx, "disk://src", kio::Stream_Flag::READ, {}, &from));
    ASSERT_TRUE(kio::stream_open_file(&ctx, "disk://dst", kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE, {}, &to));
    kio::stream_set_position(to, 3);
    // Cleared after the setup, so that only the writes of the copy are counted.
    disk.write_calls.clear();
    ASSERT_TRUE(kio::stream_copy(to, from, 262145));
    EXPECT_EQ(disk.write_calls, (std::vector<core::u64>{262144, 1}));
    EXPECT_EQ(kio::stream_position(from), 262145u);
    // The copy starts at the current position of the target: 3 + 262145 = 262148. The first three
    // bytes of dst are not part of it, hence the substr(3) below.
    EXPECT_EQ(kio::stream_position(to), 262148u);
    EXPECT_EQ(disk.files["dst"].substr(3), disk.files["src"]);
    // A source that runs out makes the copy fail instead of reporting success for fewer bytes than
    // asked.
    EXPECT_FALSE(kio::stream_copy(to, from, 1)) << "nothing left to read";
    kio::stream_close(to);
    kio::stream_close(from);

    kio::Stream *check = nullptr;
    ASSERT_TRUE(kio::stream_open_file(&ctx, "disk://check", kio::Stream_Flag::READ, {}, &check));
    core::u32 crc = 0;
    kio::stream_set_position(check, 5);
    ASSERT_TRUE(kio::stream_crc32(check, &crc));
    // The published CRC-32 check value for the digits 1 to 9. Starting from position 5 would have
    // covered only "6789" and given another result.
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(kio::stream_position(check), 5u);
    kio::stream_close(check);
}

}  // namespace

}  // namespace kio_test
