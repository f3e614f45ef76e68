#include "kio/kio_internal.h"
#include "kio_test.h"

#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
using fumo_test::read_native_file;
using fumo_test::write_native_file;
using kio::Stream_Flag;
using kio_test::Test_Disk;

constexpr Stream_Flag R = Stream_Flag::READ;
constexpr Stream_Flag W = Stream_Flag::WRITE;
constexpr Stream_Flag C = Stream_Flag::CREATE;
constexpr Stream_Flag CACHED = Stream_Flag::CACHED;

std::string pattern(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char &c : out) c = char('A' + rng() % 26);
    return out;
}

class Cache_Test : public kio_test::Kio_Test {
protected:
    Test_Disk disk;

    void SetUp() override {
        Kio_Test::SetUp();
        mount_disk("disk", &disk);
    }

    kio::Stream *open(const std::string &p, Stream_Flag flags, kio::Cache_Policy policy) {
        kio::Stream *s = nullptr;
        EXPECT_TRUE(kio::stream_open_file(&ctx, p, flags, policy, &s)) << p;
        return s;
    }
    std::string read_at(kio::Stream *s, core::u64 size, core::u64 offset) {
        std::string out(size, '?');
        out.resize(kio::stream_read_at(s, out.data(), size, offset));
        return out;
    }
    core::u64 write_at(kio::Stream *s, std::string_view bytes, core::u64 offset) {
        return kio::stream_write_at(s, bytes.data(), bytes.size(), offset);
    }
    std::vector<core::u64> held_pages(kio::Stream *s) {
        std::vector<core::u64> out;
        for (const kio::Cache_Page &p : s->cache.pages) out.push_back(p.page);
        return out;
    }
};

// The model of a file: writes past the end leave zeros before them.
void model_write(std::string *model, core::u64 offset, std::string_view bytes) {
    if (model->size() < offset + bytes.size()) model->resize(offset + bytes.size(), '\0');
    model->replace(offset, bytes.size(), bytes);
}
std::string model_read(const std::string &model, core::u64 offset, core::u64 size) {
    if (offset >= model.size()) return {};
    return model.substr(offset, size);
}

// Reads and writes over pages of 16 bytes, 4 held, on a file of 100 bytes.
TEST_F(Cache_Test, TransfersAcrossPageBoundariesMatchTheFile) {
    struct Case {
        core::u64 offset;
        core::u64 size;
    } cases[] = {
        {0, 1},    {0, 16},  {15, 1},  {15, 2},  {16, 16}, {10, 30},  // within and across one boundary
        {5, 50},   {0, 64},  {3, 90},  {0, 100},                     // several pages, more than are held
        {95, 10},  {99, 1},  {100, 5}, {120, 7}, {130, 40},          // at and past the end
    };
    const std::string original = pattern(100, 1);
    for (const Case &c : cases) {
        std::string p = path("t.bin");
        ASSERT_TRUE(write_native_file(p, original));
        kio::Stream *s = open(p, R | W, kio::Cache_Policy{16, 4});
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(read_at(s, c.size, c.offset), model_read(original, c.offset, c.size)) << c.offset << "+" << c.size;

        std::string model = original;
        std::string bytes = pattern(c.size, unsigned(c.offset * 1000 + c.size));
        EXPECT_EQ(write_at(s, bytes, c.offset), c.size);
        model_write(&model, c.offset, bytes);
        EXPECT_EQ(read_at(s, 200, 0), model) << c.offset << "+" << c.size;
        EXPECT_LE(s->cache.used, 4u);
        kio::stream_close(s);
        EXPECT_EQ(read_native_file(p), model) << c.offset << "+" << c.size;
    }
}

TEST_F(Cache_Test, ReadsStopAtTheSizeAndWritesPastItLeaveZeros) {
    std::string p = path("eight.bin");
    ASSERT_TRUE(write_native_file(p, "01234567"));
    kio::Stream *s = open(p, R, kio::Cache_Policy{});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read_at(s, 10, 5), "567");
    EXPECT_TRUE(kio::stream_ok(s));
    EXPECT_EQ(read_at(s, 10, 8), "");
    EXPECT_FALSE(kio::stream_ok(s));
    kio::stream_close(s);

    std::string q = path("sparse.bin");
    s = open(q, W | C, kio::Cache_Policy{});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(write_at(s, "x", 10000), 1u);
    core::u64 size = 0;
    ASSERT_TRUE(kio::stream_size(s, &size));
    EXPECT_EQ(size, 10001u);
    kio::stream_close(s);
    EXPECT_EQ(read_native_file(q), std::string(10000, '\0') + "x");
}

TEST_F(Cache_Test, FlushWritesBackEmptiesTheCacheAndCutsTheFile) {
    std::string p = path("f.bin");
    kio::Stream *s = open(p, W | C, kio::Cache_Policy{4096, 8});
    ASSERT_NE(s, nullptr);
    std::string bytes = pattern(5000, 3);
    ASSERT_TRUE(kio::stream_write(s, bytes.data(), bytes.size()));
    EXPECT_EQ(s->cache.used, 2u);
    EXPECT_EQ(fs::file_size(p), 0u) << "nothing is written before the pages go back";
    ASSERT_TRUE(kio::stream_flush(s));
    EXPECT_EQ(s->cache.used, 0u);
    EXPECT_TRUE(s->cache.pages.empty());
    EXPECT_EQ(fs::file_size(p), 5000u);
    EXPECT_EQ(read_native_file(p), bytes);
    EXPECT_EQ(s->cache.end, 5000u);
    // The pages come back from the file.
    EXPECT_EQ(read_at(s, 10, 4090), bytes.substr(4090, 10));
    kio::stream_close(s);
}

// Only the bytes of a page that the stream holds are written: a large page never asks the
// disk for room the content does not need.
TEST_F(Cache_Test, WriteBackStopsAtTheEndOfTheContent) {
    kio::Stream *s = open("disk://f", W | C | CACHED, kio::Cache_Policy{core::u64(2) << 20, 8});
    ASSERT_NE(s, nullptr);
    const std::string bytes = pattern(5000, 7);
    ASSERT_TRUE(kio::stream_write(s, bytes.data(), bytes.size()));
    ASSERT_TRUE(kio::stream_flush(s));
    EXPECT_EQ(disk.write_calls, (std::vector<core::u64>{5000}));
    EXPECT_EQ(disk.files["f"], bytes);
    // Written again past the end: the page's bytes up to the new end, not the whole page.
    EXPECT_EQ(write_at(s, "xyz", 9000), 3u);
    kio::stream_close(s);
    EXPECT_EQ(disk.write_calls, (std::vector<core::u64>{5000, 9003}));
    EXPECT_EQ(disk.files["f"], bytes + std::string(4000, '\0') + "xyz");
}

TEST_F(Cache_Test, EvictionTakesTheLeastHitPageAndWritesItBackFirst) {
    disk.files["f"] = pattern(128, 4);
    const std::string original = disk.files["f"];
    kio::Stream *s = open("disk://f", R | W | CACHED, kio::Cache_Policy{16, 4});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(write_at(s, "#", 0), 1u);  // page 0: loaded by a write, dirty, no hit
    for (core::u64 page : {1, 2, 3}) EXPECT_EQ(read_at(s, 1, page * 16).size(), 1u);
    for (core::u64 page : {1, 1, 3}) EXPECT_EQ(read_at(s, 1, page * 16).size(), 1u);  // hits
    EXPECT_EQ(held_pages(s), (std::vector<core::u64>{0, 1, 2, 3}));
    EXPECT_TRUE(disk.write_calls.empty());

    // Page 0 has no hit and was loaded first: it goes, written back whole.
    EXPECT_EQ(read_at(s, 1, 4 * 16).size(), 1u);
    EXPECT_EQ(held_pages(s), (std::vector<core::u64>{1, 2, 3, 4}));
    EXPECT_EQ(disk.write_calls, (std::vector<core::u64>{16}));
    EXPECT_EQ(disk.files["f"], "#" + original.substr(1));
    // Then page 2 (no hit, loaded before page 4); it is clean, so nothing is written.
    EXPECT_EQ(read_at(s, 1, 5 * 16).size(), 1u);
    EXPECT_EQ(held_pages(s), (std::vector<core::u64>{1, 3, 4, 5}));
    EXPECT_EQ(disk.write_calls.size(), 1u);
    // Slots are reused: the four pages sit in the four slots.
    std::vector<bool> slot_used(4, false);
    for (const kio::Cache_Page &page : s->cache.pages) slot_used.at(page.slot) = true;
    EXPECT_EQ(slot_used, std::vector<bool>(4, true));
    kio::stream_close(s);
    EXPECT_EQ(disk.files["f"], "#" + original.substr(1));
}

TEST_F(Cache_Test, AFailedWriteBackKeepsTheDirtyPageAndFailsOnlyWhatNeededIt) {
    disk.capacity = 20;
    kio::Stream *s = open("disk://f", R | W | C | CACHED, kio::Cache_Policy{16, 2});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(write_at(s, std::string(16, 'a'), 32), 16u);  // page 2, which the disk cannot take
    EXPECT_EQ(write_at(s, std::string(8, 'b'), 0), 8u);     // page 0
    EXPECT_EQ(read_at(s, 1, 0), "b");                       // a hit on page 0

    // Page 1 needs a slot; page 2 is the victim, its write-back fails: 8 of the 20 bytes are
    // written (the ones on page 0), and page 2 stays, dirty.
    EXPECT_EQ(write_at(s, std::string(20, 'c'), 8), 8u);
    EXPECT_EQ(held_pages(s), (std::vector<core::u64>{2, 0}));
    EXPECT_EQ(s->cache.pages[0].dirty, 1u);
    EXPECT_EQ(read_at(s, 16, 32), std::string(16, 'a'));
    EXPECT_FALSE(kio::stream_flush(s));
    kio::stream_close(s);
    EXPECT_EQ(disk.files["f"].substr(0, 16), std::string(8, 'b') + std::string(8, 'c'));
}

// A cut to a shorter length writes back only what stays: a disk with no room for the bytes that
// go does not fail it (an archive's failed append is undone so, on a full drive).
TEST_F(Cache_Test, ATruncateWritesBackOnlyWhatLiesBeforeTheNewEnd) {
    disk.capacity = 20;
    kio::Stream *s = open("disk://f", R | W | C | CACHED, kio::Cache_Policy{16, 4});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(write_at(s, std::string(40, 'a'), 0), 40u);  // pages 0 to 2, dirty; the disk holds 20
    EXPECT_TRUE(kio::stream_truncate(s, 18));
    EXPECT_EQ(disk.files["f"], std::string(18, 'a'));
    core::u64 size = 0;
    EXPECT_TRUE(kio::stream_size(s, &size));
    EXPECT_EQ(size, 18u);
    EXPECT_TRUE(kio::stream_flush(s));
    kio::stream_close(s);
    EXPECT_EQ(disk.files["f"], std::string(18, 'a'));
}

TEST_F(Cache_Test, PageFillAndWriteBackRepeatShortTransfers) {
    disk.max_transfer = 5;
    disk.files["f"] = pattern(40, 6);
    std::string model = disk.files["f"];
    kio::Stream *s = open("disk://f", R | W | CACHED, kio::Cache_Policy{16, 1});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read_at(s, 40, 0), model);
    EXPECT_EQ(disk.read_calls, (std::vector<core::u64>{16, 11, 6, 1, 16, 11, 6, 1, 16, 11, 8}));
    EXPECT_EQ(write_at(s, "xyz", 30), 3u);
    model_write(&model, 30, "xyz");
    kio::stream_close(s);
    EXPECT_EQ(disk.files["f"], model);
}

// Random reads, writes and flushes through caches of several shapes, against a plain buffer.
TEST_F(Cache_Test, RandomTransfersMatchABufferModel) {
    struct Shape {
        kio::Cache_Policy policy;
        bool native;            // a native file, else the test disk with short transfers
        core::u64 start_size;   // of the file before the stream opens it
    } shapes[] = {
        {{16, 3}, true, 100}, {{64, 4}, true, 0},     {{1, 8}, true, 20},
        {{4096, 2}, true, 10000}, {{32, 2}, false, 150}, {{8, 5}, false, 0},
    };
    for (unsigned seed = 1; seed <= 4; ++seed) {
        for (const Shape &shape : shapes) {
            std::mt19937_64 rng(seed * 7919 + shape.policy.page_size);
            std::string model = pattern(shape.start_size, seed);
            std::string p;
            if (shape.native) {
                p = path("r.bin");
                ASSERT_TRUE(write_native_file(p, model));
            } else {
                disk.max_transfer = 7;
                disk.files["r"] = model;
                p = "disk://r";
            }
            kio::Stream *s = open(p, R | W | CACHED, shape.policy);
            ASSERT_NE(s, nullptr);
            const core::u64 ps = shape.policy.page_size;
            for (int step = 0; step < 300; ++step) {
                const int op = int(rng() % 20);
                const core::u64 offset = rng() % (model.size() + 2 * ps + 1);
                const core::u64 size = 1 + rng() % (3 * ps + 2);
                if (op < 9) {
                    std::string bytes = pattern(size, unsigned(rng()));
                    ASSERT_EQ(write_at(s, bytes, offset), size) << seed << " step " << step;
                    model_write(&model, offset, bytes);
                } else if (op < 18) {
                    ASSERT_EQ(read_at(s, size, offset), model_read(model, offset, size)) << seed << " step " << step;
                    kio::stream_reset(s);  // a read past the end failed the stream
                } else {
                    ASSERT_TRUE(kio::stream_flush(s)) << seed << " step " << step;
                }
                core::u64 size_now = 0;
                ASSERT_TRUE(kio::stream_size(s, &size_now));
                ASSERT_EQ(size_now, model.size()) << seed << " step " << step << " op " << op << " at " << offset << "+" << size;
                ASSERT_LE(s->cache.used, shape.policy.page_count);
            }
            kio::stream_close(s);
            const std::string on_disk = shape.native ? read_native_file(p) : disk.files["r"];
            ASSERT_EQ(on_disk.size(), model.size()) << seed << " page " << ps;
            ASSERT_EQ(on_disk, model) << seed << " page " << ps;
        }
    }
}

TEST_F(Cache_Test, PagesOfAnyPowerOfTwoAreAlignedToTheirSize) {
    for (core::u64 ps : {1u, 16u, 4096u, 65536u}) {
        kio::Stream *s = open(path("a.bin"), W | C, kio::Cache_Policy{ps, 3});
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s->cache.data) % std::max<core::u64>(ps, 64), 0u) << ps;
        kio::stream_close(s);
    }
    // Eight pages of 2 MiB, as volume exports use; a write straddles the first boundary.
    constexpr core::u64 MIB2 = 2097152;
    std::string p = path("big.bin");
    kio::Stream *s = open(p, W | C, kio::Cache_Policy{MIB2, 8});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->cache.data) % MIB2, 0u);
    std::string bytes = pattern(100, 9);
    EXPECT_EQ(write_at(s, bytes, MIB2 - 50), 100u);
    EXPECT_EQ(s->cache.used, 2u);
    kio::stream_close(s);
    EXPECT_EQ(fs::file_size(p), MIB2 + 50);
    std::vector<core::u8> all;
    ASSERT_TRUE(kio::read_entire_file(&ctx, p, &all));
    EXPECT_EQ(std::string(all.end() - 100, all.end()), bytes);
    EXPECT_EQ(std::count(all.begin(), all.end() - 100, 0), std::ptrdiff_t(MIB2 - 50));
}

TEST_F(Cache_Test, TruncatingACachedStreamThroughAFolderMount) {
    // Streams of a folder mount opened on its handle are cached streams of "sys"; truncation
    // writes their pages back before it cuts.
    std::string p = path("folder/t.bin");
    kio::Mount_Request request;
    request.source = kio::Mount_Source::PATH;
    std::string root = path("folder");
    request.path = root;
    kio::Mount *folder = nullptr;
    ASSERT_TRUE(kio::mount(&ctx, "folder", kio::Mount_Flag::READ | kio::Mount_Flag::WRITE,
                           &kio::mount_path_operations, request, &folder));
    kio::Stream *s = nullptr;
    ASSERT_TRUE(kio::stream_open_file_on(&ctx, folder, "t.bin", W | C, {}, &s));
    EXPECT_EQ(write_at(s, "0123456789", 0), 10u);
    const kio::Mount_Operations &ops = *kio::mount_operations(folder);
    ASSERT_TRUE(ops.truncate(folder, kio::stream_file(s), 4));
    EXPECT_EQ(read_native_file(p), "0123");
    ASSERT_TRUE(ops.truncate(folder, kio::stream_file(s), 6));
    EXPECT_EQ(read_at(s, 10, 0), std::string("0123\0\0", 6));
    kio::stream_close(s);
    EXPECT_EQ(read_native_file(p), std::string("0123\0\0", 6));
}

}  // namespace
