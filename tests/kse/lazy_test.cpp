// Reading a document lazily from a file: loads in steps as reading advances, copes with short
// reads, and a failed load is an error rather than a hole of zeros in the document.
#include "kse/kse.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kse;
using core::u8;

// A file read with the C library, counting what the lazy reader asks of it.
struct File_Source {
    std::FILE *file = nullptr;
    size_t max_per_read = SIZE_MAX;  // short reads
    i64 fail_at = -1;                // a read reaching this offset fails
    bool size_unknown = false;
    // Counts calls, including those that return nothing.
    int reads = 0;
    i64 bytes_read = 0;
    int closes = 0;
};

// This leaves the file position at the end, so file_read_at has to seek before it reads. ftell
// gives -1 on failure, which becomes false here.
bool file_size(void *udata, i64 *out) {
    File_Source *s = static_cast<File_Source *>(udata);
    if (s->size_unknown || std::fseek(s->file, 0, SEEK_END) != 0) return false;
    *out = std::ftell(s->file);
    return *out >= 0;
}

usize file_read_at(void *udata, i64 offset, std::span<u8> dst) {
    File_Source *s = static_cast<File_Source *>(udata);
    s->reads++;
    size_t want = std::min(dst.size(), s->max_per_read);
    // A read that would pass fail_at gives nothing, not even the bytes before it: with fail_at
    // 6000, 4096 bytes at 0 are read and 4096 bytes at 4096 give 0.
    if (s->fail_at >= 0 && offset + i64(want) > s->fail_at) return 0;
    if (std::fseek(s->file, long(offset), SEEK_SET) != 0) return 0;
    size_t got = std::fread(dst.data(), 1, want, s->file);
    s->bytes_read += i64(got);
    return got;
}

void file_close(void *udata) {
    File_Source *s = static_cast<File_Source *>(udata);
    s->closes++;
    std::fclose(s->file);
    s->file = nullptr;
}

// The file at path and the bytes in doc must be the same, since tests compare a lazy reader on the
// one with a memory reader on the other.
struct Lazy_Fixture : ::testing::Test {
    fumo_test::Temp_Dir dir;
    std::vector<u8> doc;
    std::string path;

    // An object of `count` records, each {"id": i, "name": "n<i>", "data": 40 bytes}.
    void write_document(int count) {
        Writer w = make_writer();
        const u8 open = 17, end = 18;
        (void)write_raw_bytes(&w, {&open, 1});
        std::vector<u8> payload(40);
        for (int i = 0; i < count; i++) {
            // The bytes depend on record and position, so record 1 holds 7 to 46 and a chunk
            // loaded to the wrong place shows up as a difference.
            for (u8 &b : payload) b = u8(i * 7 + (&b - payload.data()));
            write(&w, "record");
            (void)write_raw_bytes(&w, {&open, 1});
            write(&w, "id");
            write(&w, i64(i));
            std::string name = "n" + std::to_string(i);
            write(&w, "name");
            write(&w, name);
            write(&w, "data");
            write(&w, Bytes{payload});
            (void)write_raw_bytes(&w, {&end, 1});
        }
        (void)write_raw_bytes(&w, {&end, 1});
        doc = std::move(w.data);
        path = dir.file("doc.kse");
        ASSERT_TRUE(fumo_test::write_native_file(path, std::string(doc.begin(), doc.end())));
    }

    // The callbacks get s as their udata, so s must live until destroy_lazy_file_reader, which
    // also closes the file through file_close.
    Reader open_lazy(File_Source *s) {
        s->file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(s->file, nullptr);
        return make_lazy_file_reader(Byte_Source{s, file_size, file_read_at, file_close});
    }
};

// Reads every value of both readers side by side; the lazy one must give the same values.
void expect_same_values(Reader *lazy, Reader *mem) {
    for (;;) {
        Value a = read(lazy);
        Value b = read(mem);
        // The comparison comes before the exit, so the final errors have to match too. A failed
        // ASSERT leaves this helper, not the calling test.
        ASSERT_EQ(a, b) << "at " << mem->offset;
        if (std::holds_alternative<Error>(b)) break;
    }
}

TEST_F(Lazy_Fixture, ReadsTheWholeDocumentInSteps) {
    write_document(500);
    ASSERT_GT(doc.size(), size_t(20000));
    for (size_t max_per_read : {SIZE_MAX, size_t(1000), size_t(1)}) {
        File_Source s;
        s.max_per_read = max_per_read;
        Reader lazy = open_lazy(&s);
        ASSERT_EQ(lazy.data.size(), doc.size());
        Reader mem = make_memory_reader(doc);
        expect_same_values(&lazy, &mem);
        EXPECT_EQ(s.bytes_read, i64(doc.size())) << "each byte is loaded once";
        if (max_per_read == SIZE_MAX) {
            // Loads go in steps of 4096 bytes and the last may be shorter, so the count rounds up:
            // 10000 bytes would take 14095 / 4096 = 3 reads. A source that gives short reads needs
            // more calls.
            EXPECT_EQ(s.reads, int((doc.size() + 4095) / 4096));
        }
        destroy_lazy_file_reader(&lazy);
        EXPECT_EQ(s.closes, 1);
        EXPECT_EQ(lazy.read_hook_udata, nullptr);
    }
}

TEST_F(Lazy_Fixture, AnEarlyStopLoadsOnlyWhatWasRead) {
    write_document(500);
    File_Source s;
    Reader lazy = open_lazy(&s);
    EXPECT_TRUE(std::holds_alternative<Object>(read(&lazy)));
    EXPECT_EQ(read(&lazy), Value(std::string_view("record")));
    // The Object tag and "record" take 1 + 11 bytes, but loading goes by whole chunks.
    EXPECT_EQ(s.bytes_read, 4096);
    destroy_lazy_file_reader(&lazy);
}

TEST_F(Lazy_Fixture, APayloadLongerThanAChunkIsLoadedAtOnce) {
    std::vector<u8> big(10000, 0xab);
    Writer w = make_writer();
    write(&w, "big");
    write(&w, Bytes{big});
    write(&w, "big");
    doc = w.data;
    path = dir.file("big.kse");
    ASSERT_TRUE(fumo_test::write_native_file(path, std::string(doc.begin(), doc.end())));

    File_Source s;
    Reader lazy = open_lazy(&s);
    (void)read(&lazy);
    Value v = read(&lazy);
    ASSERT_TRUE(std::holds_alternative<Bytes>(v));
    EXPECT_EQ(std::get<Bytes>(v), Bytes{big});
    // The first read loads 4096 bytes. The payload ends at 8 + 5 + 10000 = 10013, so the second
    // load asks for the missing 5917 bytes in one call instead of going chunk by chunk. The 5-byte
    // reference behind it is not loaded yet.
    EXPECT_EQ(s.bytes_read, 8 + 5 + 10000);
    EXPECT_EQ(s.reads, 2);
    EXPECT_EQ(read(&lazy), Value(std::string_view("big")));
    destroy_lazy_file_reader(&lazy);
}

TEST_F(Lazy_Fixture, AFailedLoadIsAnErrorNotZeros) {
    write_document(500);
    File_Source s;
    s.fail_at = 6000;  // the second chunk cannot be read
    Reader lazy = open_lazy(&s);
    Reader mem = make_memory_reader(doc);
    Value v;
    for (;;) {
        v = read(&lazy);
        Value m = read(&mem);
        if (std::holds_alternative<Error>(v)) break;
        ASSERT_EQ(v, m);
    }
    const Error e = std::get<Error>(v);
    EXPECT_EQ(e.reason, Read_Error::Load_Failed);
    // The value that needs the second chunk starts in the first one or right at its end.
    EXPECT_LE(e.offset, 4096);
    // After Load_Failed the reader stands on the failed value's tag, unlike Truncated, which
    // leaves it one byte further. That is why repeated reads give the same error.
    EXPECT_EQ(lazy.offset, e.offset);
    // Later reads fail the same way; the source is not asked again.
    const int reads = s.reads;
    for (int i = 0; i < 10; i++) EXPECT_EQ(read(&lazy), Value(e));
    EXPECT_EQ(s.reads, reads);
    destroy_lazy_file_reader(&lazy);
    EXPECT_EQ(s.closes, 1);
}

TEST_F(Lazy_Fixture, EmptyOrUnsizedFilesReadAsErrorAtOnce) {
    // An empty file and a file whose size callback fails both give a reader with no data, so
    // reading ends at offset 0 without asking the source. The source is still closed once.
    for (bool unknown : {false, true}) {
        if (unknown) {
            write_document(3);
        } else {
            path = dir.file("empty.kse");
            ASSERT_TRUE(fumo_test::write_native_file(path, ""));
        }
        File_Source s;
        s.size_unknown = unknown;
        Reader lazy = open_lazy(&s);
        EXPECT_TRUE(lazy.data.empty());
        EXPECT_EQ(read(&lazy), Value(Error{Read_Error::End_Of_Data, 0}));
        EXPECT_EQ(s.reads, 0);
        destroy_lazy_file_reader(&lazy);
        EXPECT_EQ(s.closes, 1);
    }
}

TEST_F(Lazy_Fixture, AFileCutShortReadsAsErrorAtTheCut) {
    write_document(50);
    // The document ends with a 40-byte payload and two End tags, so dropping 30 bytes leaves 12
    // bytes of that payload. The lazy reader must fail as the memory reader does.
    const size_t cut = doc.size() - 30;
    doc.resize(cut);
    ASSERT_TRUE(fumo_test::write_native_file(path, std::string(doc.begin(), doc.end())));
    File_Source s;
    Reader lazy = open_lazy(&s);
    Reader mem = make_memory_reader(doc);
    expect_same_values(&lazy, &mem);
    EXPECT_LT(lazy.offset, i64(cut));
    destroy_lazy_file_reader(&lazy);
}

}  // namespace
