#include "kio/kio_internal.h"
#include "kio_test.h"

#include <algorithm>
#include <thread>

namespace {

using kio::File_Flag;
using kio::Stream_Flag;

constexpr Stream_Flag R = Stream_Flag::READ;
constexpr Stream_Flag W = Stream_Flag::WRITE;
constexpr Stream_Flag C = Stream_Flag::CREATE;

// A view and not a copy: the text must outlive the span, and a link made from it without copying
// needs the text for as long as the link exists.
std::span<const core::u8> bytes_of(std::string_view s) {
    return {reinterpret_cast<const core::u8 *>(s.data()), s.size()};
}

class Mem_Test : public kio_test::Kio_Test {
protected:
    kio::Mount *mem() { return ctx.mem_mount; }
    const kio::Mount_Operations &ops() { return *kio::mount_operations(mem()); }
    // The cast holds only because mem() is the memory mount; the instance of another mount would
    // be of another type.
    kio::Mem_Fs *fs() { return static_cast<kio::Mem_Fs *>(kio::mount_instance(mem())); }

    // Null stands for a refused open. The caller closes the stream it gets, and until then the
    // path cannot be opened again.
    kio::Stream *open(const std::string &p, Stream_Flag flags) {
        kio::Stream *s = nullptr;
        if (!kio::stream_open_file(&ctx, p, flags, {}, &s)) return nullptr;
        return s;
    }
    // Opens and closes the file on the way, so reading a linked file with this also deletes it.
    // The slot tests depend on that.
    std::string read_all(const std::string &p) {
        std::vector<core::u8> bytes;
        EXPECT_TRUE(kio::read_entire_file(&ctx, p, &bytes)) << p;
        return std::string(bytes.begin(), bytes.end());
    }
    bool exists(const std::string &p) {
        kio::Ent_Kind kind;
        return kio::query(&ctx, p, &kind);
    }
    std::vector<std::string> names(const std::string &folder) {
        std::vector<kio::Ent> entries;
        EXPECT_TRUE(kio::list(&ctx, folder, &entries)) << folder;
        std::vector<std::string> out;
        for (const kio::Ent &e : entries) out.push_back(e.name);
        return out;
    }
    kio::Mem_Fs_File *record(const std::string &name) {
        auto it = fs()->files.find(name);
        return it == fs()->files.end() ? nullptr : it->second;
    }
};

TEST_F(Mem_Test, FilesRoundTripThroughStreams) {
    EXPECT_EQ(open("mem://a/b", W | C), nullptr) << "the folder a does not exist";
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://b", std::string_view("top level")));
    EXPECT_EQ(read_all("mem://b"), "top level");
    ASSERT_TRUE(kio::mkdir_all(&ctx, "mem://a/deep/er"));
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://a/deep/er/f.txt", std::string_view("deep")));
    EXPECT_EQ(read_all("mem://a/deep/er/f.txt"), "deep");
    // The folder comes first although the file b was written before it was made.
    EXPECT_EQ(names("mem://"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(names("mem://a/deep/er"), (std::vector<std::string>{"f.txt"}));

    // Positional writes grow the file; reads at or past the end give nothing.
    kio::Stream *s = open("mem://b", R | W);
    ASSERT_NE(s, nullptr);
    // The file holds 9 bytes, so a write at 12 leaves a gap at 9, 10 and 11, which is filled with
    // zeros, and the size becomes 13.
    EXPECT_EQ(kio::stream_write_at(s, "!", 1, 12), 1u);
    char buffer[16];
    EXPECT_EQ(kio::stream_read_at(s, buffer, 16, 0), 13u);
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    EXPECT_EQ(std::string(buffer, 13), std::string("top level\0\0\0!", 13));
    EXPECT_EQ(kio::stream_read_at(s, buffer, 1, 13), 0u);
    EXPECT_EQ(kio::stream_read_at(s, buffer, 1, 99), 0u);
    kio::stream_close(s);
    EXPECT_EQ(read_all("mem://b").size(), 13u);
}

TEST_F(Mem_Test, OneStreamPerFileAndCreateReplacesOnlyClosedFiles) {
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://f", std::string_view("old")));
    kio::Stream *first = open("mem://f", R);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(open("mem://f", R), nullptr) << "already open";
    // If CREATE emptied the file before finding it open, the check for the old text below would
    // fail.
    EXPECT_EQ(open("mem://f", W | C), nullptr) << "an open file is not replaced";
    EXPECT_FALSE(kio::remove(&ctx, "mem://f"));
    EXPECT_FALSE(kio::rename(&ctx, "mem://f", "mem://g"));
    kio::stream_close(first);
    EXPECT_EQ(read_all("mem://f"), "old");

    // Closed again without a write, so it is the open itself that empties the file.
    kio::Stream *s = open("mem://f", W | C);
    ASSERT_NE(s, nullptr);
    kio::stream_close(s);
    EXPECT_EQ(read_all("mem://f"), "") << "CREATE empties";
    EXPECT_TRUE(kio::remove(&ctx, "mem://f"));
    EXPECT_FALSE(exists("mem://f"));
    EXPECT_FALSE(kio::remove(&ctx, "mem://f"));
    EXPECT_EQ(open("mem://f", R), nullptr);
}

TEST_F(Mem_Test, BuffersGrowByHalfAndShrinkingKeepsTheBytes) {
    kio::File *file = nullptr;
    {
        kts::Scoped_Lock guard(kio::mount_lock(mem()));
        ASSERT_TRUE(ops().open(mem(), "g", File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE, &file));
    }
    // The handle is the record seen through another pointer type, so this cast is right only for
    // handles that the memory mount gave out.
    auto *rec = reinterpret_cast<kio::Mem_Fs_File *>(file);
    // Creating a file stamps only the access time; the modification time waits for the first write
    // that carries bytes.
    EXPECT_EQ(rec->mtime, 0);
    EXPECT_NE(rec->atime, 0);
    EXPECT_EQ(ops().write_at(mem(), file, "", 0, 0), 0u);
    EXPECT_EQ(rec->mtime, 0) << "an empty write leaves the time";
    EXPECT_EQ(ops().write_at(mem(), file, "0123456789", 10, 0), 10u);
    EXPECT_NE(rec->mtime, 0);
    EXPECT_EQ(rec->capacity, 10);
    EXPECT_EQ(rec->size, 10);
    // Shrinking to 4 and growing back to 8 stays within the capacity of 10, so the buffer is kept
    // and the digits 4 to 7 reappear instead of zeros.
    ASSERT_TRUE(ops().truncate(mem(), file, 4));
    ASSERT_TRUE(ops().truncate(mem(), file, 8));
    char buffer[8];
    EXPECT_EQ(ops().read_at(mem(), file, buffer, 8, 0), 8u);
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    // The size is 8 here, so a write at 10 needs 11 bytes, one more than the buffer holds. The
    // capacity goes to (10 + 1) * 3 / 2 = 16.
    EXPECT_EQ(ops().write_at(mem(), file, "x", 1, 10), 1u);
    EXPECT_EQ(rec->capacity, 16);
    EXPECT_EQ(rec->size, 11);
    // The capacities from nothing: 1, 3, 6, 10, 16, 25, 39, 60, 91, 138.
    std::vector<core::i64> caps;
    // A record that is in no mount, so it needs its own init and fini, and no lock.
    kio::Mem_Fs_File growing;
    kio::mem_fs_file_init(&growing, "x");
    for (core::i64 size = 1; size <= 138; ++size) {
        ASSERT_TRUE(kio::mem_fs_file_resize(&growing, size));
        // Notes a capacity only when it changes. The steps fit (capacity + 1) * 3 / 2 rounded
        // down: 3 gives 6, 6 gives 10. A larger request gets just its own size, as the 10 bytes
        // written to the empty file did.
        if (caps.empty() || caps.back() != growing.capacity) caps.push_back(growing.capacity);
    }
    kio::mem_fs_file_fini(&growing);
    EXPECT_EQ(caps, (std::vector<core::i64>{1, 3, 6, 10, 16, 25, 39, 60, 91, 138}));
    kts::Scoped_Lock guard(kio::mount_lock(mem()));
    bool failed = false;
    EXPECT_TRUE(ops().close(mem(), file, &failed));
}

TEST_F(Mem_Test, LinkedFilesAreOneShotAndTheirSlotsComeBack) {
    const std::string a = "first", b = "second";
    std::string p0, p1, p2;
    // The flag asks for a copy. The second link borrows the bytes of b instead, which works
    // because b lives to the end of the test.
    ASSERT_TRUE(kio::link_memory_file(&ctx, bytes_of(a), true, &p0));
    ASSERT_TRUE(kio::link_memory_file(&ctx, bytes_of(b), false, &p1));
    EXPECT_EQ(p0, "mem:///tmp/0");
    EXPECT_EQ(p1, "mem:///tmp/1");

    // The root shows the folder tmp, with no times; tmp shows the slots with theirs.
    std::vector<kio::Ent> entries;
    ASSERT_TRUE(kio::list(&ctx, "mem://", &entries));
    // Two links give one entry, and no call made the folder: it shows because linked files lie
    // beneath it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "tmp");
    EXPECT_EQ(entries[0].kind, kio::Ent_Kind::DIRECTORY);
    EXPECT_EQ(entries[0].mtime, 0);
    // Opening stamps the access time of slot 0 alone, which is the difference the listing has to
    // show.
    kio::Stream *s = open(p0, R);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(kio::list(&ctx, "mem:///tmp", &entries));
    std::sort(entries.begin(), entries.end(), [](auto &x, auto &y) { return x.name < y.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "0");
    EXPECT_NE(entries[0].atime, 0) << "opened";
    EXPECT_EQ(entries[1].atime, 0) << "never opened";

    std::vector<core::u8> bytes;
    ASSERT_TRUE(kio::stream_read_all(s, &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first");
    kio::stream_close(s);
    EXPECT_FALSE(exists(p0)) << "the first close deletes a linked file";
    EXPECT_EQ(read_all(p1), "second");
    EXPECT_FALSE(exists(p1));

    ASSERT_TRUE(kio::link_memory_file(&ctx, bytes_of(a), true, &p2));
    EXPECT_EQ(p2, "mem:///tmp/0") << "the slot is free again";
    // This read frees slot 0 once more, so the seventy links below are numbered from 0.
    EXPECT_EQ(read_all(p2), "first");

    // Seventy links fill more than one word of slots.
    std::vector<std::string> many;
    for (int i = 0; i < 70; ++i) {
        ASSERT_TRUE(kio::link_memory_file(&ctx, {}, false, &many.emplace_back()));
        EXPECT_EQ(many.back(), "mem:///tmp/" + std::to_string(i));
    }
    // A 64-bit word covers slots 0 to 63, and slots 64 to 69 need a second one.
    EXPECT_EQ(fs()->link_slots.size(), 2u);
}

TEST_F(Mem_Test, LentAndEmptyLinks) {
    // Static, because the mount keeps only the pointer and the bytes must still be there whenever
    // the link is read.
    static const core::u8 lent[] = {'l', 'e', 'n', 't'};
    std::string p;
    ASSERT_TRUE(kio::link_memory_file(&ctx, lent, false, &p));
    EXPECT_EQ(record(p.substr(6))->data, lent) << "lent memory is not copied";
    // A refused open does not use up the link: the open for reading just below still finds it.
    EXPECT_EQ(open(p, W), nullptr);
    kio::Stream *s = open(p, R);
    ASSERT_NE(s, nullptr);
    kio::Mount *m = kio::stream_mount(s);
    kio::File *f = kio::stream_file(s);
    EXPECT_FALSE(kio::mount_operations(m)->truncate(m, f, 5)) << "lent memory cannot grow";
    // Shrinking lowers the recorded size only. The read below gets 2 of the 4 bytes it asks for,
    // and the caller's array is unchanged after the close.
    EXPECT_TRUE(kio::mount_operations(m)->truncate(m, f, 2));
    char buffer[4];
    EXPECT_EQ(kio::stream_read_at(s, buffer, 4, 0), 2u);
    kio::stream_close(s);
    EXPECT_EQ(lent[2], 'n');

    // An empty link is a file of the mount's own that grows; its close deletes it.
    ASSERT_TRUE(kio::link_memory_file(&ctx, {}, false, &p));
    s = open(p, W);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(kio::stream_write(s, "abc", 3));
    ASSERT_TRUE(kio::stream_write(s, "def", 3));
    kio::stream_close(s);
    EXPECT_FALSE(exists(p));

    // CREATE on a linked path makes an ordinary file, which stays after its close.
    ASSERT_TRUE(kio::link_memory_file(&ctx, {}, false, &p));
    ASSERT_TRUE(kio::write_entire_file(&ctx, p, std::string_view("kept")));
    EXPECT_EQ(read_all(p), "kept");
    // Read a second time because a linked file would be gone after the first.
    EXPECT_EQ(read_all(p), "kept");
    // Its name is taken, so the next link does not reuse it.
    std::string next;
    ASSERT_TRUE(kio::link_memory_file(&ctx, {}, false, &next));
    EXPECT_NE(next, p);
    EXPECT_EQ(read_all(p), "kept");
}

TEST_F(Mem_Test, FoldersRenamesAndQueries) {
    kio::Ent_Kind kind = kio::Ent_Kind::FILE;
    ASSERT_TRUE(kio::mkdir_all(&ctx, "mem://d"));
    EXPECT_TRUE(kio::mkdir_all(&ctx, "mem://d")) << "an existing folder";
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://d/f", std::string_view("1")));
    EXPECT_FALSE(kio::mkdir_all(&ctx, "mem://d/f")) << "an existing file";
    EXPECT_FALSE(kio::mkdir_all(&ctx, "mem://d/f/sub")) << "nothing goes beneath a file";
    ASSERT_TRUE(kio::query(&ctx, "mem://d", &kind));
    EXPECT_EQ(kind, kio::Ent_Kind::DIRECTORY);
    ASSERT_TRUE(kio::query(&ctx, "mem://d/./f", &kind)) << "queries clean their paths";
    EXPECT_EQ(kind, kio::Ent_Kind::FILE);
    EXPECT_FALSE(kio::query(&ctx, "mem://d/g", &kind));
    std::vector<kio::Ent> entries{{"stale"}};
    EXPECT_FALSE(kio::list(&ctx, "mem://d/f", &entries)) << "a file is not listed";
    EXPECT_FALSE(kio::list(&ctx, "mem://none", &entries));

    const kio::Mount_Operations &o = ops();
    {
        kts::Scoped_Lock guard(kio::mount_lock(mem()));
        EXPECT_FALSE(o.rmdir(mem(), "d")) << "not empty";
        EXPECT_FALSE(o.rmdir(mem(), "d/f")) << "a file";
        EXPECT_FALSE(o.rmdir(mem(), "none"));
        std::string out = "poison";
        EXPECT_TRUE(o.abspath(mem(), "d/f", &out));
        EXPECT_EQ(out, "d/f");
        // The root's own inner path is the empty string, so the dot must replace the text left
        // from the call before.
        EXPECT_TRUE(o.abspath(mem(), ".", &out));
        EXPECT_EQ(out, "");
        EXPECT_FALSE(o.abspath(mem(), "d/./f", &out)) << "abspath takes the path as it is";
    }

    // Renames move closed files and refuse to replace.
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://d/g", std::string_view("2")));
    // Unlike the native mount, which replaces a closed target, this one refuses, and both files
    // must keep their bytes.
    EXPECT_FALSE(kio::rename(&ctx, "mem://d/f", "mem://d/g"));
    EXPECT_EQ(read_all("mem://d/f"), "1");
    EXPECT_EQ(read_all("mem://d/g"), "2");
    EXPECT_FALSE(kio::rename(&ctx, "mem://d/f", "mem://d")) << "onto a folder";
    EXPECT_FALSE(kio::rename(&ctx, "mem://none", "mem://d/h"));
    ASSERT_TRUE(kio::rename(&ctx, "mem://d/f", "mem://e/h"));
    EXPECT_FALSE(exists("mem://d/f"));
    EXPECT_EQ(read_all("mem://e/h"), "1");
    ASSERT_TRUE(kio::query(&ctx, "mem://e", &kind)) << "missing folders are made";
    EXPECT_EQ(kind, kio::Ent_Kind::DIRECTORY);

    EXPECT_TRUE(kio::remove(&ctx, "mem://d/g"));
    kts::Scoped_Lock guard(kio::mount_lock(mem()));
    // Works now because f was moved away and g removed, which leaves the folder empty.
    EXPECT_TRUE(o.rmdir(mem(), "d"));
    EXPECT_FALSE(exists("mem://d"));
}

TEST_F(Mem_Test, RenameToANativeFileCopiesAndRemovesTheMemoryFile) {
    // One byte more than 256 KiB, with a last byte unlike the rest, so a copy that lost its tail
    // would show.
    std::string content(262145, 'q');
    content.back() = 'z';
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://big", content));
    // The target lies on the native mount, so the bytes have to be copied out before the memory
    // file can go.
    ASSERT_TRUE(kio::rename(&ctx, "mem://big", path("big.bin")));
    EXPECT_EQ(fumo_test::read_native_file(path("big.bin")), content);
    EXPECT_FALSE(exists("mem://big"));
    // With no bytes to copy, the target must still be created.
    ASSERT_TRUE(kio::write_entire_file(&ctx, "mem://empty", std::string_view()));
    ASSERT_TRUE(kio::rename(&ctx, "mem://empty", path("empty.bin")));
    EXPECT_TRUE(std::filesystem::exists(path("empty.bin")));
    EXPECT_EQ(std::filesystem::file_size(path("empty.bin")), 0u);
}

TEST_F(Mem_Test, LinkingFromManyThreadsGivesDistinctFiles) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread touches only its own element, so the lists
    // need no lock.
    std::vector<std::vector<std::string>> paths(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Each text is unique, since i stays below 1000: thread 2 at step 7 writes 2007. A
                // read that got another thread's file would not match.
                std::string text = std::to_string(t * 1000 + i);
                std::string p;
                // Copied, because the text ends with this pass of the loop while odd links stay.
                if (!kio::link_memory_file(&ctx, bytes_of(text), true, &p)) continue;
                std::vector<core::u8> bytes;
                // A read that succeeds deletes the file and frees its slot while other threads are
                // taking slots. A failed or wrong read falls through and is kept, which pushes the
                // total above 4 * 25 = 100.
                if (i % 2 == 0 && kio::read_entire_file(&ctx, p, &bytes) && std::string(bytes.begin(), bytes.end()) == text)
                    continue;  // read, and so gone
                paths[t].push_back(p);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    std::vector<std::string> kept;
    for (auto &list : paths) kept.insert(kept.end(), list.begin(), list.end());
    EXPECT_EQ(kept.size(), 100u) << "every even link was read back and every odd one kept";
    std::sort(kept.begin(), kept.end());
    // Sorting has put equal paths next to each other, so one look at neighbours finds a slot given
    // to two links.
    EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end()) << "no path was handed out twice";
    for (const std::string &p : kept) EXPECT_TRUE(exists(p)) << p;
}

}  // namespace
