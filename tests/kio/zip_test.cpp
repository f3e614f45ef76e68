// Reading zip archives: archives made by the zip tool, record-level edge cases, bad input, and
// what a read-only mount refuses.
#include "zip_test.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

namespace kio {

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in namespace kio
// beside Zip_Error. With it, a failed comparison of two errors prints their messages instead of
// raw values.
void PrintTo(Zip_Error error, std::ostream *out) { *out << zip_error_message(error); }

}  // namespace kio

namespace kio_test {

// --- the builder and the fixture ---

core::u16 get16(const std::string &b, core::u64 o) { return core::u16(core::u8(b[o]) | core::u8(b[o + 1]) << 8); }
// The high half is widened to u32 before the shift, because a u16 would be promoted to signed int.
// The bytes 50 4B 03 04 read as 0x04034b50. The caller must keep o + 3 inside the string; nothing
// here checks it.
core::u32 get32(const std::string &b, core::u64 o) { return get16(b, o) | core::u32(get16(b, o + 2)) << 16; }
// Overwrites two existing bytes, low byte first, and does not grow the string. Offsets noted by
// build_zip therefore stay right after a patch.
void put16(std::string *b, core::u64 o, core::u16 v) {
    (*b)[o] = char(v & 0xFF);
    (*b)[o + 1] = char(v >> 8);
}
// Low half first, so 0x7FFFFFF0 is written as F0 FF FF 7F. All four bytes must already exist.
void put32(std::string *b, core::u64 o, core::u32 v) {
    put16(b, o, core::u16(v));
    put16(b, o + 2, core::u16(v >> 16));
}

namespace {

// The counterpart of put16 for building: it grows the string at its end, so the order of the calls
// is the order of the fields in a record.
void append16(std::string *b, core::u16 v) {
    b->push_back(char(v & 0xFF));
    b->push_back(char(v >> 8));
}
// Zip fields are little-endian whatever the host is: the signature 0x04034b50 comes out as 50 4B
// 03 04, which is "PK" followed by 3 and 4.
void append32(std::string *b, core::u32 v) {
    append16(b, core::u16(v));
    append16(b, core::u16(v >> 16));
}

}  // namespace

// Compresses everything in a single deflate call. That works because the output buffer is sized by
// deflateBound, so Z_FINISH can reach Z_STREAM_END without a loop.
std::string deflate_raw(const std::string &data) {
    z_stream z{};
    // Negative window bits make zlib write a bare deflate stream without its own header and
    // checksum, which is the form that zip method 8 holds.
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound depends on the settings given to deflateInit2, so it has to be asked for after
    // that call.
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // The buffer had the worst-case length; total_out is what the stream really takes.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The zip checksum is taken over the uncompressed bytes. Starting from 0, empty data gives 0. The
// length is narrowed to uInt, so this suits test data below 4 GiB.
core::u32 crc32_of(const std::string &data) {
    return core::u32(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
}

// Builds an archive in the order the format needs: each local header with its data, then the
// central directory, then the end record with the comment. Values set in a Test_Entry replace the
// computed ones without any check, which is how the tests make archives that lie. The returned
// offsets tell a test where to patch a record.
Built_Zip build_zip(const std::vector<Test_Entry> &entries, const std::string &comment) {
    Built_Zip zip;
    std::string &b = zip.bytes;
    struct Fields {
        core::u16 method;
        core::u32 crc, csize, usize;
    };
    // The first loop keeps its values here so that the central records repeat exactly what was
    // chosen for the local headers, without deflating the data again.
    std::vector<Fields> fields;
    for (const Test_Entry &e : entries) {
        // raw_data wins over deflate and is written as it is. The CRC-32 and the uncompressed size
        // still come from e.data, so a test can pair an honest header with a broken stream.
        const std::string content = e.raw_data ? *e.raw_data : e.deflate ? deflate_raw(e.data) : e.data;
        // The method defaults to 8 for deflated and 0 for stored data. Only an override that is
        // present counts, so an explicit 0 is honoured too, as in a deflated entry that claims an
        // uncompressed size of 0.
        Fields f{e.method.value_or(e.deflate ? 8 : 0), e.crc32.value_or(crc32_of(e.data)),
                 e.compressed_size.value_or(core::u32(content.size())),
                 e.uncompressed_size.value_or(core::u32(e.data.size()))};
        fields.push_back(f);
        // Noted before the signature goes in, so field positions count from here: the CRC-32 is at
        // + 14, the extra field's length at + 28 and the name at + 30.
        zip.local_offsets.push_back(b.size());
        append32(&b, 0x04034b50);
        append16(&b, 20);
        // Bit 3 (value 8) says that the checksum and sizes are not in the local header. The three
        // fields below are then zero while the central record keeps the real values, so the two
        // disagree.
        append16(&b, e.data_descriptor ? 8 : 0);
        append16(&b, f.method);
        append16(&b, e.time);
        append16(&b, e.date);
        append32(&b, e.data_descriptor ? 0 : f.crc);
        append32(&b, e.data_descriptor ? 0 : f.csize);
        append32(&b, e.data_descriptor ? 0 : f.usize);
        append16(&b, core::u16(e.name.size()));
        append16(&b, core::u16(e.local_extra.size()));
        b += e.name;
        b += e.local_extra;
        b += content;
    }
    // The directory begins right after the last entry's data. With no entries it begins at 0.
    const core::u64 directory = b.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const Test_Entry &e = entries[i];
        const Fields &f = fields[i];
        // Positions that tests patch count from here: the comment's length is at + 32 and the
        // local header's offset at + 42.
        zip.central_offsets.push_back(b.size());
        append32(&b, 0x02014b50);
        append16(&b, 20);
        append16(&b, 20);
        append16(&b, e.data_descriptor ? 8 : 0);
        append16(&b, f.method);
        append16(&b, e.time);
        append16(&b, e.date);
        append32(&b, f.crc);
        append32(&b, f.csize);
        append32(&b, f.usize);
        append16(&b, core::u16(e.name.size()));
        append16(&b, core::u16(e.central_extra.size()));
        append16(&b, core::u16(e.comment.size()));
        append16(&b, 0);
        append16(&b, 0);
        append32(&b, 0);
        // This links a central record back to its local header. The reader is led by this number,
        // so a test can send it past the end by changing it.
        append32(&b, core::u32(zip.local_offsets[i]));
        b += e.name;
        b += e.central_extra;
        b += e.comment;
    }
    // Field positions in the end record count from here: the two entry counts are at + 8 and + 10,
    // the directory's size at + 12, its offset at + 16.
    zip.end_offset = b.size();
    append32(&b, 0x06054b50);
    append16(&b, 0);
    append16(&b, 0);
    // The count is written twice, for this disk and in total; a single-disk archive has both
    // equal. Both are cut to 16 bits, so 65,536 entries would be written as 0.
    append16(&b, core::u16(entries.size()));
    append16(&b, core::u16(entries.size()));
    append32(&b, core::u32(zip.end_offset - directory));
    append32(&b, core::u32(directory));
    // The length has 16 bits, so the comment may have at most 65,535 bytes for the record to be
    // true.
    append16(&b, core::u16(comment.size()));
    b += comment;
    return zip;
}

// Runs a command to its end and gathers its output. If the process cannot be started, the result
// keeps its default values and its output is empty.
Tool_Run Zip_Test::run_tool(const std::vector<std::string> &command, const std::string &cwd) {
    Tool_Run result;
    kio::Process *process = nullptr;
    const auto flags =
        kio::Process_Flag::CAPTURE_STDIO | kio::Process_Flag::COMBINE_OUTPUT | kio::Process_Flag::INHERIT_ENVIRONMENT;
    // With TZ set to UTC, a tool that stores local times, as zip does in its DOS fields, gives the
    // same archive times on every machine.
    if (!kio::process_spawn(&ctx, command, {{"TZ", "UTC"}}, flags, cwd, &process)) return result;
    char buffer[4096];
    for (;;) {
        // The read position is the number of bytes gathered so far, so each round continues where
        // the last one ended. A read of 0 bytes ends the loop.
        kio::u64 n = kio::stream_read_at(kio::process_stdout(process), buffer, sizeof buffer, result.output.size());
        if (n == 0) break;
        result.output.append(buffer, n);
    }
    // The output is drained before the join. A child that fills its pipe blocks until someone
    // reads, so joining first could wait forever.
    result.exit_code = kio::process_join(process);
    return result;
}

// Turns the success flag and out parameter into one pointer that is null on failure. The reason
// then stands in *status when the caller passed one.
kio::Mount *Zip_Test::mount_file(const std::string &archive, const char *name, kio::File_Flag flags,
                                 kio::Zip_Status *status) {
    kio::Mount *mount = nullptr;
    if (!kio::mount_zip_file(&ctx, archive, name, flags, &mount, status)) return nullptr;
    return mount;
}

// Gives the names, not the paths, of what lies next to the archive and belongs to it. The prefix
// ends in a dot, so for "made.zip" the name "made.zip.lock" counts and "made.zip" itself does not.
std::vector<std::string> Zip_Test::files_beside(const std::string &archive) {
    const std::filesystem::path zip(archive);
    const std::string prefix = zip.filename().string() + ".";
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(zip.parent_path()))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().filename().string());
    // A directory iterator has no promised order; sorting lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

// Narrows files_beside to names that end in ".tmp". The tests expect none once a mount is gone or
// has failed.
std::vector<std::string> Zip_Test::working_copies(const std::string &archive) {
    std::vector<std::string> out = files_beside(archive);
    std::erase_if(out, [](const std::string &n) { return !n.ends_with(".tmp"); });
    return out;
}

// Narrows files_beside to names with ".damaged-" anywhere in them, since more text follows that
// mark in the name.
std::vector<std::string> Zip_Test::set_aside(const std::string &archive) {
    std::vector<std::string> out = files_beside(archive);
    std::erase_if(out, [](const std::string &n) { return n.find(".damaged-") == std::string::npos; });
    return out;
}

std::optional<std::string> Zip_Test::read_file(const std::string &path) {
    std::vector<core::u8> bytes;
    if (!kio::read_entire_file(&ctx, path, &bytes)) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

bool Zip_Test::write_file(const std::string &path, std::string_view bytes) {
    return kio::write_entire_file(&ctx, path, bytes);
}

// Sorted, because a zip folder lists its newest child first and the tests compare against
// alphabetical lists. A folder that cannot be listed is reported as a failure, but the test goes
// on.
std::vector<std::string> Zip_Test::names(const std::string &folder) {
    std::vector<kio::Ent> entries;
    EXPECT_TRUE(kio::list(&ctx, folder, &entries)) << folder;
    std::vector<std::string> out;
    for (const kio::Ent &e : entries) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
}

bool Zip_Test::exists(const std::string &path, kio::Ent_Kind *kind) {
    kio::Ent_Kind k;
    bool ok = kio::query(&ctx, path, &k);
    if (kind) *kind = k;
    return ok;
}

namespace {

using core::u8;
using kio::File_Flag;
using kio::Zip_Error;

constexpr File_Flag R = File_Flag::READ;
constexpr File_Flag RW = File_Flag::READ | File_Flag::WRITE;

// The same seed gives the same bytes in each run, as the standard fixes the output of mt19937.
// Only the low 8 bits of each number are used. Such data hardly shrinks under deflate.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char &c : out) c = char(rng());
    return out;
}

// Adds numbered lines until there are at least n bytes, then cuts to exactly n, usually in the
// middle of a line. The changing number keeps positions apart: a misplaced block would not compare
// equal.
std::string text_of(size_t n) {
    std::string out;
    for (int line = 0; out.size() < n; ++line)
        out += "line " + std::to_string(line) + " of a text that deflates well\n";
    out.resize(n);
    return out;
}

// Every file below a native folder, by path relative to it.
std::set<std::string> native_tree(const std::filesystem::path &root) {
    // Folders go in as well, so a stray empty folder is noticed. The set makes the comparison
    // independent of the order in which the drive gives its entries.
    std::set<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
        out.insert(std::filesystem::relative(e.path(), root).generic_string());
    return out;
}

// --- archives made by the zip tool ---

TEST_F(Zip_Test, ArchiveMadeByZipReadsByteForByte) {
    // A tree with text (deflated), random bytes (".bin" is stored), an empty file, a deep file
    // and an empty folder.
    const std::filesystem::path src = tmp.path / "src";
    std::filesystem::create_directories(src / "sub/deep");
    std::filesystem::create_directories(src / "empty_dir");
    // The sizes lie on both sides of common buffer sizes: nothing at all, 777 bytes, 4097 (one
    // more than 4096), and 300,000.
    const std::map<std::string, std::string> files = {
        {"hello.txt", text_of(20000)},       {"random.bin", random_bytes(300000, 1)}, {"empty.txt", ""},
        {"sub/deep/notes.md", text_of(777)}, {"sub/data.bin", random_bytes(4097, 2)},
    };
    for (const auto &[name, bytes] : files) ASSERT_TRUE(fumo_test::write_native_file(src / name, bytes));
    const std::string zip = path("made.zip");
    // The tool runs inside src, so the stored names are relative to it. The archive itself lies
    // outside src; otherwise -r could pick it up as one of its own entries. The option -n .bin
    // stores files with that suffix instead of deflating them.
    Tool_Run made = run_tool({"zip", "-q", "-r", "-n", ".bin", zip, "."}, src.generic_string());
    ASSERT_EQ(made.exit_code, 0) << made.output;

    // One copy serves twice: as the source of the memory mount, and at the end as proof that the
    // file did not change.
    std::optional<std::string> bytes = read_file(zip);
    ASSERT_TRUE(bytes);
    kio::Mount *from_file = mount_file(zip, "zf", R);
    ASSERT_NE(from_file, nullptr);
    kio::Mount *from_memory = nullptr;
    ASSERT_TRUE(kio::mount_zip_memory(&ctx, "zm", span_of(*bytes), &from_memory));

    // Both methods are present, and every file reads back exactly through both mounts.
    std::set<bool> methods;
    // Collects the distinct values of the flag. If zip had stored everything, or deflated
    // everything, the set would have one member and one of the two read paths would go untested.
    for (const auto &[name, entry] : archive(from_file)->files) methods.insert(entry.deflated);
    EXPECT_EQ(methods, (std::set<bool>{false, true}));
    for (const char *mount : {"zf", "zm"}) {
        for (const auto &[name, content] : files) {
            std::optional<std::string> got = read_file(std::string(mount) + "://" + name);
            ASSERT_TRUE(got) << mount << " " << name;
            EXPECT_TRUE(*got == content) << mount << " " << name << ": " << got->size() << " bytes";
        }
        // Only direct children are listed: "sub" stands for all that lies below it, and
        // "empty_dir" shows although it holds no file.
        EXPECT_EQ(names(std::string(mount) + "://"),
                  (std::vector<std::string>{"empty.txt", "empty_dir", "hello.txt", "random.bin", "sub"}));
        EXPECT_EQ(names(std::string(mount) + "://sub"), (std::vector<std::string>{"data.bin", "deep"}));
        kio::Ent_Kind kind;
        EXPECT_TRUE(exists(std::string(mount) + "://empty_dir", &kind));
        EXPECT_EQ(kind, kio::Ent_Kind::DIRECTORY);
        EXPECT_TRUE(exists(std::string(mount) + "://sub/deep/notes.md", &kind));
        EXPECT_EQ(kind, kio::Ent_Kind::FILE);
        EXPECT_FALSE(exists(std::string(mount) + "://missing.txt"));
        EXPECT_EQ(read_file(std::string(mount) + "://missing.txt"), std::nullopt);
    }
    unmount(from_file);
    unmount(from_memory);
    EXPECT_EQ(read_file(zip), bytes) << "a read-only mount leaves the archive as it was";
    EXPECT_EQ(files_beside(zip), std::vector<std::string>{});
    // The memory mount's linked file went with the mount.
    std::vector<kio::Ent> left;
    // A listing that fails counts as clean too, since the folder may not exist. The vector is
    // looked at only when the listing succeeded.
    EXPECT_TRUE(!kio::list(&ctx, "mem:///tmp", &left) || left.empty());
}

// --- records ---

TEST_F(Zip_Test, EndRecordMustEndTheArchiveExactly) {
    // The comment of 10 bytes makes the end record 22 + 10 = 32 bytes long, so it starts at
    // base.size() - 32. Taking 21 bytes from there gives a true signature but one byte less than
    // the smallest end record.
    const std::string base = build_zip({{.name = "x.txt", .data = "x"}}, "0123456789").bytes;
    struct Case {
        const char *what;
        std::string bytes;
        Zip_Error error;
    } cases[] = {
        {"a comment that ends the file", base, Zip_Error::None},
        {"one byte after the comment", base + "!", Zip_Error::No_End_Record},
        {"the comment cut short", base.substr(0, base.size() - 1), Zip_Error::No_End_Record},
        {"21 bytes", base.substr(base.size() - 32, 21), Zip_Error::No_End_Record},
        {"nothing", "", Zip_Error::No_End_Record},
        {"the end record alone", build_zip({}).bytes, Zip_Error::None},
    };
    for (const Case &c : cases) {
        kio::Mount *mount = nullptr;
        kio::Zip_Status status;
        bool ok = kio::mount_zip_memory(&ctx, "z", span_of(c.bytes), &mount, &status);
        EXPECT_EQ(status.error, c.error) << c.what << ": " << core::format("%v", status);
        EXPECT_EQ(ok, c.error == Zip_Error::None) << c.what;
        if (ok) {
            // The size tells the two good cases apart: an archive of just 22 bytes is a lone end
            // record without entries, so reading x.txt fails and "?" stands in.
            EXPECT_EQ(read_file("z://x.txt").value_or("?"), c.bytes.size() > 22 ? "x" : "?") << c.what;
        }
        unmount(mount);
    }

    // A short file mounted for writing is set aside with its bytes; with CREATE the 22-byte empty
    // archive takes its place.
    const std::string zip = path("short.zip");
    // Just the signature of an end record, without its other 18 bytes.
    ASSERT_TRUE(write_file(zip, "PK\x05\x06"));
    kio::Zip_Status status;
    EXPECT_EQ(mount_file(zip, "z", RW, &status), nullptr);
    EXPECT_EQ(status.error, Zip_Error::No_End_Record);
    const std::vector<std::string> aside = set_aside(zip);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(path(aside[0])), "PK\x05\x06");
    // The failed mount moved the damaged file away, so this one finds no archive at that path and
    // has to make one.
    kio::Mount *created = mount_file(zip, "z", RW | File_Flag::CREATE);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(names("z://"), std::vector<std::string>{});
    unmount(created);
    // An archive without entries is the bare end record, byte for byte what build_zip gives for an
    // empty list.
    EXPECT_EQ(read_file(zip), build_zip({}).bytes);
    EXPECT_EQ(set_aside(zip), aside);
}

// The end record, with its comment of at most 65,535 bytes, lies in the archive's last 65,557
// bytes: a long file without one (a damaged cache, a file that is no archive) is refused
// after reading those, not after reading all of it backwards. The files are sparse: 64 GiB
// that take no room on the drive.
TEST_F(Zip_Test, TheEndRecordIsLookedForOnlyWhereItCanBe) {
    // The extreme that must still work: 22 + 65,535 = 65,557 bytes, so the end record's signature
    // is the very first byte of the stretch that is searched.
    const std::string longest = build_zip({{.name = "x.txt", .data = "x"}}, std::string(65535, 'c')).bytes;
    kio::Mount *found = nullptr;
    kio::Zip_Status status;
    EXPECT_TRUE(kio::mount_zip_memory(&ctx, "z", span_of(longest), &found, &status)) << core::format("%v", status);
    EXPECT_EQ(read_file("z://x.txt").value_or("?"), "x");
    unmount(found);

    // The cast comes before the shift, since 64 << 30 does not fit an int. The result is
    // 68,719,476,736 bytes.
    constexpr core::u64 huge = core::u64(64) << 30;
    struct Case {
        const char *what;
        std::string head;  // the file's first bytes; the rest, up to 64 GiB, is a hole
    } cases[] = {
        {"nothing but a hole", ""},
        {"an archive at the start", longest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = path("huge.zip");
        ASSERT_TRUE(write_file(zip, c.head));
        std::error_code error;
        // Growing a file this way fills it with zeros that read as data. In the second case this
        // pushes a correct end record far from the tail, where it no longer counts.
        std::filesystem::resize_file(zip, huge, error);
        ASSERT_FALSE(error) << error.message();
        EXPECT_EQ(mount_file(zip, "z", R, &status), nullptr);
        EXPECT_EQ(status.error, Zip_Error::No_End_Record);
        std::filesystem::remove(zip, error);
    }
}

// Bad input of every kind: the mount fails with the reason, whichever way it is mounted, and
// nothing appears or changes outside the archive.
TEST_F(Zip_Test, BadArchivesFailWithTheirReason) {
    // Two entries, so that a case can spoil the second record while the first is still in order,
    // and so that a wrong count has a neighbour to miss.
    const Built_Zip good = build_zip({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}});
    // Each case changes its own copy of the good archive. The offsets in `good` fit that copy
    // because they are used before anything has moved in it.
    auto with = [&](auto change) {
        std::string bytes = good.bytes;
        change(&bytes);
        return bytes;
    };
    auto one = [](Test_Entry e) { return build_zip({e}).bytes; };
    // A folder entry after a file, its local header claiming an extra field of `length` bytes.
    auto folder_with_extra = [](core::u16 length) {
        Built_Zip zip = build_zip({{.name = "a.txt", .data = "alpha"}, {.name = "e/", .data = ""}});
        // The length of the extra field stands 28 bytes into a local header. 0xF700 is 63,232, far
        // more than this small archive has left.
        put16(&zip.bytes, zip.local_offsets[1] + 28, length);
        return zip.bytes;
    };
    struct Case {
        const char *what;
        std::string bytes;
        Zip_Error error;
    } cases[] = {
        {"cut in the central directory", good.bytes.substr(0, good.central_offsets[1] + 10), Zip_Error::No_End_Record},
        {"cut in the data", good.bytes.substr(0, good.local_offsets[1] + 31), Zip_Error::No_End_Record},
        {"directory offset beyond the end",
         with([&](std::string *b) { put32(b, good.end_offset + 16, core::u32(b->size() + 1)); }),
         Zip_Error::Bad_Directory_Offset},
        {"more records counted than there are", with([&](std::string *b) {
             // Both counts go up together. If they differed, the archive would be refused as
             // Multi_Disk, as the next case shows, before the missing third record mattered.
             put16(b, good.end_offset + 8, 3);
             put16(b, good.end_offset + 10, 3);
         }),
         Zip_Error::Truncated},
        {"disk count differs from the total", with([&](std::string *b) { put16(b, good.end_offset + 8, 1); }),
         Zip_Error::Multi_Disk},
        {"central record without its signature", with([&](std::string *b) { (*b)[good.central_offsets[1]] = 'Q'; }),
         Zip_Error::Bad_Central_Header},
        {"local header without its signature", with([&](std::string *b) { (*b)[good.local_offsets[1] + 1] = 'Q'; }),
         Zip_Error::Bad_Local_Header},
        {"local header offset beyond the end",
         with([&](std::string *b) { put32(b, good.central_offsets[0] + 42, 0x7FFFFFF0); }), Zip_Error::Truncated},
        {"local CRC-32 differs", with([&](std::string *b) { (*b)[good.local_offsets[0] + 14] ^= 1; }),
         Zip_Error::Local_Header_Mismatch},
        {"method 12", one({.name = "m.txt", .data = "m", .method = 12}), Zip_Error::Unsupported_Method},
        {"a name of 4097 bytes", one({.name = std::string(4097, 'n'), .data = "n"}), Zip_Error::Name_Too_Long},
        {"a data descriptor", one({.name = "d.txt", .data = "d", .data_descriptor = true}),
         Zip_Error::Local_Header_Mismatch},
        {"stored sizes differ", one({.name = "s.txt", .data = "s", .uncompressed_size = 2}),
         Zip_Error::Stored_Size_Mismatch},
        {"data past the end", one({.name = "p.txt", .data = "p", .compressed_size = 999, .uncompressed_size = 999}),
         Zip_Error::Data_Out_Of_Bounds},
        {"a folder's extra field past the end", folder_with_extra(0xF700), Zip_Error::Data_Out_Of_Bounds},
        {"data that runs into the central directory",
         one({.name = "p.txt", .data = "p", .compressed_size = 20, .uncompressed_size = 20}),
         Zip_Error::Directory_Overlap},
        {"a folder whose data runs into the central directory",
         one({.name = "e/", .data = "", .compressed_size = 20, .uncompressed_size = 20}), Zip_Error::Directory_Overlap},
        {"the end record inside the last record's comment", with([&](std::string *b) {
             // A comment length of 22 makes the last central record swallow the whole end record.
             // The directory's size is raised to reach the end of the file as well, so that it
             // agrees with the records and the overlap is the error that remains.
             put16(b, good.central_offsets[1] + 32, 22);
             put32(b, good.end_offset + 12, core::u32(b->size() - good.central_offsets[0]));
         }),
         Zip_Error::Directory_Overlap},
        {"a name that climbs out", one({.name = "../evil.txt", .data = "e"}), Zip_Error::Unsafe_Name},
        {"a name that climbs out later", one({.name = "a/../../evil.txt", .data = "e"}), Zip_Error::Unsafe_Name},
        {"a folder that climbs out", one({.name = "../evil/", .data = ""}), Zip_Error::Unsafe_Name},
        {"a name that climbs out with backslashes", one({.name = "..\\evil.txt", .data = "e"}), Zip_Error::Unsafe_Name},
        {"an absolute name", one({.name = "/tmp/evil.txt", .data = "e"}), Zip_Error::Unsafe_Name},
        {"an empty name", one({.name = "", .data = "e"}), Zip_Error::Unsafe_Name},
        {"a file below a file", build_zip({{.name = "f", .data = "f"}, {.name = "f/g", .data = "g"}}).bytes,
         Zip_Error::Name_Conflict},
        {"a file above a file", build_zip({{.name = "f/g", .data = "g"}, {.name = "f", .data = "f"}}).bytes,
         Zip_Error::Name_Conflict},
        {"a folder named as a file", build_zip({{.name = "f", .data = "f"}, {.name = "f/", .data = ""}}).bytes,
         Zip_Error::Name_Conflict},
        {"a folder named as the root", one({.name = "./", .data = ""}), Zip_Error::None},
        // A count that wrapped at 16 bits leaves central records beyond the ones counted.
        {"fewer records counted than there are", with([&](std::string *b) {
             // With both counts at 1 they agree with each other, but the directory's size still
             // covers two records, and that gives the wrapped count away.
             put16(b, good.end_offset + 8, 1);
             put16(b, good.end_offset + 10, 1);
         }),
         Zip_Error::Directory_Size_Mismatch},
        {"a ZIP64 locator before the end record", with([&](std::string *b) {
             // The locator is 20 bytes long and stands directly before the end record. The
             // directory lies ahead of it, so the directory's offset and size stay true after the
             // insertion.
             std::string locator(20, '\0');
             put32(&locator, 0, 0x07064b50);
             b->insert(good.end_offset, locator);
         }),
         Zip_Error::Zip64_Archive},
    };
    // Taken once, ahead of all cases. Each case therefore has to remove what it made, or the
    // comparison after the loop fails.
    const std::set<std::string> before = native_tree(tmp.path);
    const size_t mounts_before = kio::mounts(&ctx).size();
    for (const Case &c : cases) {
        // From memory.
        kio::Mount *mount = nullptr;
        kio::Zip_Status status;
        EXPECT_EQ(kio::mount_zip_memory(&ctx, "z", span_of(c.bytes), &mount, &status), c.error == Zip_Error::None)
            << c.what;
        EXPECT_EQ(status.error, c.error) << c.what << ": " << core::format("%v", status);
        unmount(mount);
        // From a file: for reading the archive stays as it was; for writing a damaged one is set
        // aside whole under a name that says so (an archive that only cannot be read is left
        // alone). No working copy is left either way.
        const std::string zip = path("bad.zip");
        ASSERT_TRUE(write_file(zip, c.bytes));
        mount = mount_file(zip, "z", R, &status);
        EXPECT_EQ(status.error, c.error) << c.what;
        unmount(mount);
        EXPECT_EQ(read_file(zip), c.bytes) << c.what;
        // Even the lock file must be missing here: mounting just for reading writes nothing next
        // to the archive.
        EXPECT_EQ(files_beside(zip), std::vector<std::string>{}) << c.what;
        // The same bytes again, now with WRITE. This must come second, since it may move the
        // archive to another name.
        mount = mount_file(zip, "z", RW, &status);
        EXPECT_EQ(status.error, c.error) << c.what;
        unmount(mount);
        EXPECT_EQ(working_copies(zip), std::vector<std::string>{}) << c.what;
        const std::vector<std::string> aside = set_aside(zip);
        // The kind of error decides what became of the file. For damage the archive has left its
        // path and one set-aside copy holds the same bytes.
        if (kio::zip_error_is_damage(c.error)) {
            EXPECT_FALSE(std::filesystem::exists(zip)) << c.what;
            ASSERT_EQ(aside.size(), 1u) << c.what;
            EXPECT_EQ(read_file(path(aside[0])), c.bytes) << c.what;
            // Cases share one archive name. A copy left here would make the next damaged case find
            // two.
            ASSERT_TRUE(std::filesystem::remove(path(aside[0])));
        } else {
            // Reached by the cases that mount and by errors that are not damage. Neither may alter
            // the archive or set it aside.
            EXPECT_EQ(read_file(zip), c.bytes) << c.what;
            EXPECT_EQ(aside, std::vector<std::string>{}) << c.what;
            ASSERT_TRUE(std::filesystem::remove(zip));
        }
        // The lock that the check was made under stays (removing it would let two runs lock two files).
        std::filesystem::remove(zip + ".lock");
    }
    EXPECT_EQ(native_tree(tmp.path), before);
    EXPECT_EQ(kio::mounts(&ctx).size(), mounts_before) << "no mount was left behind";
    std::vector<kio::Ent> linked;
    EXPECT_TRUE(!kio::list(&ctx, "mem:///tmp", &linked) || linked.empty()) << "no linked archive was left behind";
}

// Python's zipfile writes a ZIP64 end record once an archive holds more than 65,535 entries; the
// end record's counts then say 65,535. Reading by them would drop the rest without a word.
TEST_F(Zip_Test, ArchivesPastTheSixteenBitCountAreRefused) {
    const std::string zip = path("many.zip");
    // The script gets the archive's path as its own argument, so the path needs no quoting inside
    // the Python text. 70,000 entries are 4,465 more than 16 bits can count.
    Tool_Run made = run_tool({"/usr/bin/python3", "-c",
                              "import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "    for i in range(70000): z.writestr('f/%d.txt' % i, '')\n",
                              zip});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    kio::Zip_Status status;
    EXPECT_EQ(mount_file(zip, "z", R, &status), nullptr);
    EXPECT_EQ(status.error, Zip_Error::Zip64_Archive);
    // The message itself is checked, so that a user learns the cause and not just that the mount
    // failed.
    EXPECT_NE(core::format("%v", status).find("more than 65,535 entries"), std::string::npos)
        << core::format("%v", status);
}

// Half a megabyte of deflate that inflates to 512 MiB of zeros would keep the reader busy for
// seconds with no way out: a stop of the process ends the read, and the entry does not open. A
// small entry is still read whole during a stop.
std::atomic<bool> zip_stop{false};

TEST_F(Zip_Test, AStopEndsTheInflationOfAnEntry) {
    // 512 MiB fits the 32-bit size field and stays under the 1 GiB limit on inflated entries. The
    // entry is thus not refused for its size, and the stop is what has to end the read.
    constexpr core::u64 mib = 1 << 20, declared = 512 * mib;
    std::string zeros;
    {
        // One block of 1 MiB is fed in 512 times, so the full 512 MiB never have to be in memory.
        const std::string block(mib, '\0');
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::string chunk(64 << 10, '\0');
        for (core::u64 done = 0; done < declared; done += mib) {
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.data()));
            z.avail_in = uInt(block.size());
            // Only the last block finishes the stream. Z_FINISH any earlier would end it before
            // the declared size.
            const int flush = done + mib == declared ? Z_FINISH : Z_NO_FLUSH;
            // A full output chunk means that deflate may hold more for the same input, so it is
            // called again. Room left in the chunk means that the block is used up.
            do {
                z.next_out = reinterpret_cast<Bytef *>(chunk.data());
                z.avail_out = uInt(chunk.size());
                (void)deflate(&z, flush);
                zeros.append(chunk.data(), chunk.size() - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
    }
    ASSERT_LT(zeros.size(), mib);
    // raw_data carries the prepared stream while the size is declared by hand; .data stays empty
    // to avoid building the zeros again. The checksum of 0 does no harm, since reading does not
    // verify it.
    const std::string bytes = build_zip({{.name = "small", .data = text_of(100000), .deflate = true},
                                         {.name = "zeros",
                                          .data = "",
                                          .deflate = true,
                                          .crc32 = 0,
                                          .uncompressed_size = core::u32(declared),
                                          .raw_data = zeros}})
                                  .bytes;
    kio::Mount *mount = nullptr;
    ASSERT_TRUE(kio::mount_zip_memory(&ctx, "z", span_of(bytes), &mount));
    kio::set_stop_check(&ctx, [] { return zip_stop.load(); });
    // The join makes certain that the flag is set before the entry is opened, so the outcome does
    // not depend on thread timing.
    std::thread([] { zip_stop = true; }).join();  // asked from another thread, as a signal's is
    {
        kio::Zip_Archive *zip = archive(mount);
        // zip_open_unlocked leaves locking to its caller. The inner scope gives the lock back
        // before the next read goes through the same archive.
        kts::Scoped_Lock guard(&zip->lock);
        Zip_Error error = Zip_Error::None;
        kio::Zip_File *file = kio::zip_open_unlocked(zip, "zeros", File_Flag::READ, &error);
        EXPECT_EQ(error, Zip_Error::Stopped);
        EXPECT_EQ(file, nullptr);
        // Normally skipped. If the open succeeds against expectation, the file and its temporary
        // stream belong to the caller and are released here.
        if (file) {
            kio::stream_close(file->temp);
            delete file;
        }
    }
    // The stop flag is still set at this point, which is what makes this read worth checking.
    EXPECT_EQ(read_file("z://small"), text_of(100000));
    // The flag is global and outlives this test, so it is reset and the check removed. Since the
    // check was set only EXPECT macros are used, so a failure does not skip these lines.
    zip_stop = false;
    kio::set_stop_check(&ctx, nullptr);
    unmount(mount);
}

// A deflate stream that lies about its size: the archive mounts, that entry fails to open with
// the reason (to the caller and in the log), and the others still read.
TEST_F(Zip_Test, EntriesWhoseDeflateStreamLiesFailToOpen) {
    // Exactly 5000 bytes, so the claim of 5001 is wrong by a single byte.
    const std::string text = text_of(5000);
    // The cases derive their broken streams from this one: half of it, or all of it with bytes
    // added. The latter reads fine, because inflation stops at the stream's own end.
    const std::string deflated = deflate_raw(text);
    struct Case {
        const char *what;
        Test_Entry entry;
        Zip_Error error;
    } cases[] = {
        {"honest", {.name = "bad", .data = text, .deflate = true}, Zip_Error::None},
        {"claims fewer bytes",
         {.name = "bad", .data = text, .deflate = true, .uncompressed_size = 100},
         Zip_Error::Inflated_Size_Mismatch},
        {"claims more bytes",
         {.name = "bad", .data = text, .deflate = true, .uncompressed_size = 5001},
         Zip_Error::Inflated_Size_Mismatch},
        {"claims nothing",
         {.name = "bad", .data = text, .deflate = true, .uncompressed_size = 0},
         Zip_Error::Inflated_Size_Mismatch},
        {"claims more than inflation may give",
         {.name = "bad", .data = text, .deflate = true, .uncompressed_size = 0xFFFFFFFF},
         Zip_Error::Entry_Too_Large},
        {"claims more than the large-entry mark, and is read (and refused) after saying so",
         {.name = "bad", .data = text, .deflate = true, .uncompressed_size = 300000000},
         Zip_Error::Inflated_Size_Mismatch},
        {"cut short",
         {.name = "bad", .data = text, .deflate = true, .raw_data = deflated.substr(0, deflated.size() / 2)},
         Zip_Error::Inflate_Failed},
        {"empty", {.name = "bad", .data = text, .deflate = true, .raw_data = ""}, Zip_Error::Inflate_Failed},
        {"not deflate",
         {.name = "bad", .data = text, .deflate = true, .raw_data = std::string(64, '\xFF')},
         Zip_Error::Inflate_Failed},
        {"trailing bytes after the stream",
         {.name = "bad", .data = text, .deflate = true, .raw_data = deflated + "tail"},
         Zip_Error::None},
    };
    // The entry at fault is always named "bad" and comes after a sound one. The mount succeeds in
    // every case, so the lie is found when the entry is opened and not when the index is read.
    for (const Case &c : cases) {
        const std::string bytes = build_zip({{.name = "good.txt", .data = "good"}, c.entry}).bytes;
        kio::Mount *mount = nullptr;
        ASSERT_TRUE(kio::mount_zip_memory(&ctx, "z", span_of(bytes), &mount)) << c.what;
        EXPECT_EQ(read_file("z://good.txt"), "good") << c.what;
        // Only an entry that may inflate and claims a few hundred megabytes says so first.
        const auto large = [&] {
            // The log keeps growing over the cases, so this counts all such lines so far and the
            // checks below use the difference. 300,000,000 bytes print as 300.0 MB, in decimal
            // units.
            const std::vector<std::string> lines = log_texts();
            return std::count(lines.begin(), lines.end(), "The zip entry 'bad' needs 300.0 MB to read; reading");
        };
        // A refused entry logs its reason (the one the README promises for a lying size).
        const std::string logged = core::format("The zip entry 'bad' cannot be read: %v", kio::zip_error_message(c.error));
        // For this one case the whole sentence is spelled out, so a change to the message's
        // wording is noticed. The other cases build it from the error.
        if (c.error == Zip_Error::Entry_Too_Large) {
            EXPECT_EQ(logged, "The zip entry 'bad' cannot be read: entry inflates to more than the limit of 1 GiB");
        }
        const auto reasons = [&] {
            const std::vector<std::string> lines = log_texts();
            return std::count(lines.begin(), lines.end(), logged);
        };
        // Both counts are taken just before the read, so lines logged by earlier cases cancel out.
        const auto before = large();
        const auto reasons_before = reasons();
        if (c.error == Zip_Error::None)
            EXPECT_EQ(read_file("z://bad"), text) << c.what;
        else
            EXPECT_EQ(read_file("z://bad"), std::nullopt) << c.what;
        // One notice for the claim of 300,000,000 and none elsewhere. The claim of 0xFFFFFFFF is
        // over the limit and is refused without announcing a read. An entry that has no override
        // compares as unequal.
        EXPECT_EQ(large() - before, c.entry.uncompressed_size == 300000000u ? 1 : 0) << c.what;
        // Checked ahead of the direct open below, so only the read through the mount is counted:
        // one line for a refusal, none for a success.
        EXPECT_EQ(reasons() - reasons_before, c.error == Zip_Error::None ? 0 : 1) << c.what;
        // The reason to the one who opens the entry.
        kio::Zip_Archive *zip = archive(mount);
        {
            kts::Scoped_Lock guard(&zip->lock);
            // Starts as an error that no case expects. The cases that succeed thus also prove that
            // the open writes None and does not leave the variable alone.
            Zip_Error error = Zip_Error::Read_Only;
            kio::Zip_File *file = kio::zip_open_unlocked(zip, "bad", File_Flag::READ, &error);
            EXPECT_EQ(error, c.error) << c.what;
            EXPECT_EQ(file != nullptr, c.error == Zip_Error::None) << c.what;
            // On success the caller owns both the temporary stream and the file object, so both
            // are released before the mount goes.
            if (file) {
                kio::stream_close(file->temp);
                delete file;
            }
        }
        unmount(mount);
    }
}

// Empty parts and "." are dropped, ".." takes back the part before it, and a backslash counts as a
// slash. For example "d/./e/../f.txt" goes through d, d/e and back to d, and ends as "d/f.txt".
TEST_F(Zip_Test, NamesAreCleanedWhenTheIndexIsRead) {
    const std::string bytes = build_zip({
                                            {.name = "./a.txt", .data = "a"},
                                            {.name = "b//c.txt", .data = "c"},
                                            {.name = "d/./e/../f.txt", .data = "f"},
                                            {.name = "g//", .data = ""},
                                            {.name = "h\\i.txt", .data = "i"},
                                            {.name = "./", .data = ""},
                                        })
                                  .bytes;
    kio::Mount *mount = nullptr;
    ASSERT_TRUE(kio::mount_zip_memory(&ctx, "z", span_of(bytes), &mount));
    EXPECT_EQ(read_file("z://a.txt"), "a");
    // The asked-for path is cleaned by the same rules as the stored names, so either spelling
    // finds the entry.
    EXPECT_EQ(read_file("z://./a.txt"), "a");
    EXPECT_EQ(read_file("z://b/c.txt"), "c");
    EXPECT_EQ(read_file("z://d/f.txt"), "f");
    EXPECT_EQ(read_file("z://h/i.txt"), "i");
    EXPECT_EQ(read_file("z://h\\i.txt"), "i");
    // The record "./" cleans to the root itself and adds no child, so six records give five names.
    EXPECT_EQ(names("z://"), (std::vector<std::string>{"a.txt", "b", "d", "g", "h"}));
    EXPECT_EQ(names("z://d"), std::vector<std::string>{"f.txt"});
    kio::Ent_Kind kind;
    EXPECT_TRUE(exists("z://g", &kind));
    EXPECT_EQ(kind, kio::Ent_Kind::DIRECTORY);
    // A part taken back by ".." leaves no folder behind.
    EXPECT_FALSE(exists("z://d/e"));
    unmount(mount);
}

TEST_F(Zip_Test, LaterRecordsOfOneNameWinAndChecksumsAreNotVerified) {
    // One text is kept both stored and deflated, so the two ways of reading must give the same
    // bytes.
    const std::string same = text_of(3000);
    // The false checksum goes into the local and the central record alike. They agree, so the
    // archive mounts; a checksum that differed between them would be refused at once.
    const std::string bytes = build_zip({
                                            {.name = "dup.txt", .data = "first"},
                                            {.name = "stored.txt", .data = same},
                                            {.name = "dup.txt", .data = "second"},
                                            {.name = "deflated.txt", .data = same, .deflate = true},
                                            {.name = "bad_crc.txt", .data = "crc", .crc32 = 0x12345678},
                                        })
                                  .bytes;
    kio::Mount *mount = nullptr;
    ASSERT_TRUE(kio::mount_zip_memory(&ctx, "z", span_of(bytes), &mount));
    EXPECT_EQ(read_file("z://dup.txt"), "second");
    EXPECT_EQ(read_file("z://stored.txt"), same);
    EXPECT_EQ(read_file("z://deflated.txt"), same);
    EXPECT_EQ(read_file("z://bad_crc.txt"), "crc");
    // The first record's name was blanked where the second replaced it.
    kio::Zip_Archive *zip = archive(mount);
    // The list runs parallel to the central records. Blanking a replaced name instead of erasing
    // it keeps the later positions valid: the second "dup.txt" is record 2 and stays name_index 2.
    EXPECT_EQ(zip->names, (std::vector<std::string>{"", "stored.txt", "dup.txt", "deflated.txt", "bad_crc.txt"}));
    EXPECT_EQ(zip->files.at("dup.txt").name_index, 2);
    unmount(mount);
}

TEST_F(Zip_Test, FoldersTimesAndListing) {
    // The entries below that give no date or time of their own are stamped with this moment by
    // default.
    const core::i64 march_5 = 1709646330ll * 1000000000;  // 2024-03-05 13:45:30 UTC
    // Two entries have impossible stamps. Date (44 << 9) | (3 << 5) is 1980 + 44 = 2024, March,
    // day 0; time 24 << 11 is hour 24, while hours end at 23. Such times read as 0 and the entry
    // itself stays usable.
    const std::string bytes = build_zip({
                                            {.name = "x.txt", .data = "x"},
                                            {.name = "dir/", .data = ""},
                                            {.name = "a/b/c.txt", .data = "c"},
                                            {.name = "f", .data = "file"},
                                            {.name = "day0.txt", .data = "0", .date = (44 << 9) | (3 << 5)},
                                            {.name = "hour24.txt", .data = "24", .time = 24 << 11},
                                        })
                                  .bytes;
    kio::Mount *mount = nullptr;
    ASSERT_TRUE(kio::mount_zip_memory(&ctx, "z", span_of(bytes), &mount));

    std::vector<kio::Ent> root;
    ASSERT_TRUE(kio::list(&ctx, "z://", &root));
    std::map<std::string, kio::Ent> by_name;
    for (const kio::Ent &e : root) by_name[e.name] = e;
    // This must be an ASSERT: by_name[...] would quietly make an empty entry for a name that is
    // missing. The six are the four files in the root and the folders "dir" and "a", the latter
    // known only from "a/b/c.txt".
    ASSERT_EQ(by_name.size(), size_t(6));
    EXPECT_EQ(by_name["x.txt"].mtime, march_5);
    EXPECT_EQ(by_name["x.txt"].atime, march_5);
    EXPECT_EQ(by_name["day0.txt"].mtime, 0);
    EXPECT_EQ(by_name["hour24.txt"].mtime, 0);
    EXPECT_EQ(by_name["dir"].kind, kio::Ent_Kind::DIRECTORY);
    EXPECT_EQ(by_name["a"].kind, kio::Ent_Kind::DIRECTORY);
    // A folder has no time of its own, not even "dir", whose record carries one.
    EXPECT_EQ(by_name["dir"].mtime, 0);
    EXPECT_EQ(root.front().name, "hour24.txt") << "the child added last comes first";
    EXPECT_EQ(names("z://a"), std::vector<std::string>{"b"});
    EXPECT_EQ(names("z://a/b"), std::vector<std::string>{"c.txt"});
    std::vector<kio::Ent> of_file;
    // Listing a file succeeds with no children, whereas listing a missing path fails.
    EXPECT_TRUE(kio::list(&ctx, "z://x.txt", &of_file));
    EXPECT_TRUE(of_file.empty());
    EXPECT_FALSE(kio::list(&ctx, "z://nowhere", &of_file));

    // Opening below a file, or in a missing folder, fails.
    EXPECT_EQ(read_file("z://f/b.txt"), std::nullopt);
    EXPECT_EQ(read_file("z://nowhere/c.txt"), std::nullopt);
    EXPECT_EQ(read_file("z://a"), std::nullopt) << "a folder is not an entry";

    // Folders live in the tree only.
    kio::Mount_Operations ops = *kio::mount_operations(mount);
    EXPECT_FALSE(ops.mkdir(mount, "dir")) << "exists";
    EXPECT_FALSE(ops.mkdir(mount, "x.txt")) << "a file";
    EXPECT_FALSE(ops.mkdir(mount, "f/sub")) << "below a file";
    EXPECT_FALSE(ops.mkdir(mount, "")) << "the root exists";
    // The missing parent "new" is made along the way, so one call gives two folders.
    EXPECT_TRUE(ops.mkdir(mount, "new/deeper"));
    EXPECT_TRUE(exists("z://new"));
    EXPECT_FALSE(ops.rmdir(mount, "new")) << "not empty";
    // Folders go from the deepest upwards, since one that still holds a child is refused.
    EXPECT_TRUE(ops.rmdir(mount, "new/deeper"));
    EXPECT_TRUE(ops.rmdir(mount, "new"));
    EXPECT_FALSE(ops.rmdir(mount, "x.txt"));
    EXPECT_FALSE(ops.rmdir(mount, "."));
    std::string abs;
    EXPECT_TRUE(kio::abspath_on(mount, "a/./b/", &abs));
    EXPECT_EQ(abs, "a/b");
    EXPECT_TRUE(kio::abspath_on(mount, ".", &abs));
    // The root's path within the mount is the empty string, without a dot or slash.
    EXPECT_EQ(abs, "");
    EXPECT_FALSE(kio::abspath_on(mount, "nowhere", &abs));
    unmount(mount);
}

// A DOS stamp packs the date as year since 1980, month and day into 7, 4 and 5 bits, and the time
// as hour, minute and half seconds into 5, 6 and 5 bits. Times therefore survive only in steps of
// two seconds.
TEST_F(Zip_Test, DosTimesConvertBothWays) {
    const core::i64 t = 1709646331ll * 1000000000 + 999;  // 2024-03-05 13:45:31 UTC
    const core::u32 fields = kio::time_to_dos_date_time(t);
    // The low half is the date: (44 << 9) + (3 << 5) + 5 = 22528 + 96 + 5 = 22629.
    EXPECT_EQ(fields & 0xFFFF, 22629u);
    // The high half is the time: (13 << 11) + (45 << 5) + 15 = 26624 + 1440 + 15 = 28079, where 15
    // stands for second 30.
    EXPECT_EQ(fields >> 16, 28079u);
    // The odd second and the 999 nanoseconds are lost on the way: 1,000,000,000 + 999 in all. The
    // date is passed first, then the time.
    EXPECT_EQ(kio::dos_date_time_to_time(22629, 28079), t - 1000000999);
    // Before 1980 the year wraps; the day before the epoch is still the 31st of December.
    EXPECT_EQ(kio::time_to_dos_date_time(-1) & 0xFFFF, core::u32(((1969 - 1980 + 128) << 9) | (12 << 5) | 31));
    EXPECT_EQ(kio::dos_date_time_to_time((44 << 9) | (2 << 5) | 30, 0), 0) << "the 30th of February";
}

// Without WRITE nothing may change the archive, whatever is asked of the mount.
TEST_F(Zip_Test, ReadOnlyMountsRefuseEdits) {
    const std::string bytes = build_zip({{.name = "keep.txt", .data = "keep"}}).bytes;
    const std::string zip = path("ro.zip");
    ASSERT_TRUE(write_file(zip, bytes));
    kio::Mount *from_file = mount_file(zip, "zf", R);
    ASSERT_NE(from_file, nullptr);
    kio::Mount *from_memory = nullptr;
    ASSERT_TRUE(kio::mount_zip_memory(&ctx, "zm", span_of(bytes), &from_memory));
    // Both kinds of mount must refuse the same edits: creating, opening for writing, removing and
    // renaming. Reading the entry afterwards shows that none of them took partial effect.
    for (const char *m : {"zf", "zm"}) {
        const std::string root = std::string(m) + "://";
        kio::Stream *s = nullptr;
        EXPECT_FALSE(
            kio::stream_open_file(&ctx, root + "new.txt", kio::Stream_Flag::WRITE | kio::Stream_Flag::CREATE, {}, &s));
        EXPECT_FALSE(
            kio::stream_open_file(&ctx, root + "keep.txt", kio::Stream_Flag::READ | kio::Stream_Flag::WRITE, {}, &s));
        EXPECT_FALSE(kio::remove(&ctx, root + "keep.txt"));
        EXPECT_FALSE(kio::rename(&ctx, root + "keep.txt", root + "moved.txt"));
        EXPECT_EQ(read_file(root + "keep.txt"), "keep");
    }
    unmount(from_file);
    unmount(from_memory);
    EXPECT_EQ(read_file(zip), bytes);
    // Neither a lock nor a working copy may appear, as no write was ever possible.
    EXPECT_EQ(files_beside(zip), std::vector<std::string>{});
}

// Covers failures that have nothing to do with the archive's contents: a mount name already in use
// and a file that does not exist.
TEST_F(Zip_Test, MountingChecksNamesAndSources) {
    const std::string bytes = build_zip({{.name = "a", .data = "a"}}).bytes;
    kio::Zip_Status status;
    kio::Mount *mount = nullptr;
    // The bytes are a good archive, so the name alone is at fault: "mem" is already mounted.
    EXPECT_FALSE(kio::mount_zip_memory(&ctx, "mem", span_of(bytes), &mount, &status));
    EXPECT_EQ(status.error, Zip_Error::Name_Taken);
    EXPECT_EQ(mount_file(path("missing.zip"), "z", R, &status), nullptr);
    EXPECT_EQ(status.error, Zip_Error::Open_Failed);
    // WRITE by itself does not make a missing archive; that takes CREATE as well.
    EXPECT_EQ(mount_file(path("missing.zip"), "z", RW, &status), nullptr) << "no archive and no working copy";
    EXPECT_EQ(status.error, Zip_Error::Open_Failed);
    // A status with an offset prints it after the message, so a damaged record can be found in the
    // file.
    EXPECT_EQ(core::format("%v", kio::Zip_Status{Zip_Error::Bad_Central_Header, 46}),
              "bad central directory header at offset 46");

    // A request without a source: folders only, no entries.
    ASSERT_TRUE(kio::mount(&ctx, "empty", kio::Mount_Flag::READ, &kio::mount_zip_operations, {.flags = RW}, &mount));
    EXPECT_TRUE(kio::mkdir_all(&ctx, "empty://d"));
    EXPECT_EQ(names("empty://"), std::vector<std::string>{"d"});
    EXPECT_FALSE(write_file("empty://d/x", "x"));
    EXPECT_EQ(read_file("empty://d/x"), std::nullopt);
    EXPECT_FALSE(kio::remove(&ctx, "empty://d/x"));
    unmount(mount);
}

}  // namespace

}  // namespace kio_test
