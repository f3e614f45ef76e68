// A read that runs out of memory at any allocation of its own. The executable's operator new
// refuses the allocation a test arms, as the system does under a limit on the process's memory.
#include "fumoraxy2/serialize/serialize_internal.h"
#include "test_types.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations that still succeed; -1: every one does.
std::atomic<long> allocations_left{-1};
// Blocks allocated and not yet freed.
std::atomic<long> live_blocks{0};
// Allocations of this many bytes are refused; 0: none is.
std::atomic<std::size_t> refused_size{0};

void *allocate(std::size_t bytes) {
    if (const std::size_t refused = refused_size.load(); refused != 0 && bytes == refused)
        throw std::bad_alloc();
    for (long left = allocations_left.load(); left >= 0; left = allocations_left.load())
        if (allocations_left.compare_exchange_weak(left, left - 1)) {
            if (left == 0) throw std::bad_alloc();
            break;
        }
    if (void *p = std::malloc(bytes ? bytes : 1)) {
        ++live_blocks;
        return p;
    }
    throw std::bad_alloc();
}

void release(void *p) {
    if (!p) return;
    --live_blocks;
    std::free(p);
}

}  // namespace

void *operator new(std::size_t bytes) { return allocate(bytes); }
void *operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept {
    try {
        return allocate(bytes);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t bytes, const std::nothrow_t &tag) noexcept { return operator new(bytes, tag); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }

namespace serialize_test {
namespace {

using Memory_Test = Serialize_Fixture;

// Wherever the read's memory runs out, it hands out no graph, keeps nothing it made, and says that
// the memory could not be had: the project is not reported as damaged (a user would throw a good
// file away).
TEST_F(Memory_Test, AReadOutOfMemoryWhereverItRunsOutSaysSoAndHandsOutNothing) {
    for (int i = 0; i < 4; ++i) {
        make<Node_Everything>();
        make<Node_Sink>();
    }
    const std::vector<u8> image = write();
    serialize::Reader reader;
    ASSERT_EQ(serialize::reader_init_from_bytes(&reader, image), serialize::Reader_Error::None);
    int refused = 0;
    for (long allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        ASSERT_LT(allowed, 100000) << "the read never ended";
        const long live_before = live_blocks.load();
        serialize::Reader_Error e = serialize::Reader_Error::None;
        {
            Log_Capture log;  // its lines go with it
            std::string message;
            Context *g = nullptr;
            allocations_left.store(allowed);
            e = serialize::reader_to_graph_context(&reader, &registry, {0, 0}, &message, &g);
            allocations_left.store(-1);
            if (e == serialize::Reader_Error::None) {
                ASSERT_NE(g, nullptr);
                graph::delete_context(g, true);
            } else {
                EXPECT_EQ(g, nullptr);
                EXPECT_EQ(e, serialize::Reader_Error::Invalid_Data);
                EXPECT_NE(message.find("the memory that reading its"), std::string::npos) << message;
            }
        }
        if (e == serialize::Reader_Error::None) break;
        ++refused;
        EXPECT_EQ(live_blocks.load(), live_before) << "blocks the refused read kept";
    }
    EXPECT_GT(refused, 10);
}

// A write whose image is larger than the memory the process may still have (a limit on its
// address space refuses the image's one large allocation, the small ones still succeed) makes no
// image and says how many bytes the image needed: the save's box and the edit's refusal name them.
TEST_F(Memory_Test, AWriteWhoseImageMemoryIsRefusedSaysHowMuchItNeeded) {
    for (int i = 0; i < 4; ++i) {
        make<Node_Everything>();
        make<Node_Sink>();
    }
    const std::vector<u8> whole = write();
    const core::i64 size = core::i64(whole.size());
    struct Case {
        std::size_t refused;  // the size of the allocations refused
        bool made;
    };
    for (const Case c : {Case{whole.size(), false}, Case{whole.size() + 1, true}}) {
        SCOPED_TRACE(c.refused);
        std::vector<u8> image;
        core::i64 no_memory = 1;
        bool ok = false;
        {
            Log_Capture log;  // its lines go with it
            refused_size.store(c.refused);
            ok = serialize::graph_context_to_bytes(ctx, false, &image, nullptr, 0, nullptr, &no_memory);
            refused_size.store(0);
        }
        EXPECT_EQ(ok, c.made);
        EXPECT_EQ(no_memory, c.made ? 0 : size);
        EXPECT_TRUE(c.made ? image == whole : image.empty());
    }
}

// Wherever the write's memory runs out (the string and node tables as the very first allocation,
// any record or buffer after), it makes no image and crashes nowhere, and the next write, with
// memory to spare, gives the whole image again; so does a writer kept for a continuation.
TEST_F(Memory_Test, AWriteOutOfMemoryWhereverItRunsOutMakesNoImageAndTheNextWriteWorks) {
    for (int i = 0; i < 4; ++i) {
        make<Node_Everything>();
        make<Node_Sink>();
    }
    const std::vector<u8> whole = write();
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        int refused = 0;
        for (long allowed = 0;; ++allowed) {
            SCOPED_TRACE(allowed);
            ASSERT_LT(allowed, 100000) << "the write never ended";
            std::vector<u8> image;
            serialize::Writer kept;
            bool ok = false;
            {
                Log_Capture log;  // its lines go with it
                allocations_left.store(allowed);
                ok = serialize::graph_context_to_bytes(ctx, false, &image, nullptr, 0, keep ? &kept : nullptr);
                allocations_left.store(-1);
            }
            if (ok) {
                EXPECT_EQ(image, whole);
                break;
            }
            ++refused;
            EXPECT_TRUE(image.empty());
            std::vector<u8> again;
            ASSERT_TRUE(serialize::graph_context_to_bytes(ctx, false, &again, nullptr, 0, keep ? &kept : nullptr));
            EXPECT_EQ(again, whole);
        }
        EXPECT_GT(refused, 10);
    }
}

// A writer made again from an image's continuation (the recovery file's start after an undo)
// that runs out of memory at any allocation is reset, crashes nowhere, and is made again once
// there is memory, its string table as whole as the kept writer's.
TEST_F(Memory_Test, AResumeOutOfMemoryWhereverItRunsOutResetsTheWriterAndTheNextResumeWorks) {
    for (int i = 0; i < 4; ++i) {
        make<Node_Everything>();
        make<Node_Sink>();
    }
    std::vector<u8> image;
    serialize::Writer kept;
    ASSERT_TRUE(serialize::graph_context_to_bytes(ctx, false, &image, nullptr, 0, &kept));
    serialize::Image_Continuation continuation;
    ASSERT_TRUE(serialize::writer_keep_continuation(&kept, &continuation));
    int refused = 0;
    for (long allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        ASSERT_LT(allowed, 100000) << "the resume never ended";
        serialize::Writer resumed;
        bool ok = false;
        {
            Log_Capture log;  // its lines go with it
            allocations_left.store(allowed);
            ok = serialize::writer_resume(&resumed, continuation, image);
            allocations_left.store(-1);
        }
        if (ok) {
            EXPECT_EQ(resumed.string_cache, kept.string_cache);
            break;
        }
        ++refused;
        EXPECT_FALSE(resumed.kept);
        EXPECT_TRUE(resumed.string_cache.empty());
        ASSERT_TRUE(serialize::writer_resume(&resumed, continuation, image));
        EXPECT_EQ(resumed.string_cache, kept.string_cache);
    }
    EXPECT_GT(refused, 1);  // the table's room, then the long texts
}

// A string table that grows past the room it was given (a project of many distinct texts) and
// whose growth is refused keeps every string it held: the write gives up, and the writer is
// prepared and destroyed as any other.
TEST_F(Memory_Test, AStringTableWhoseGrowthIsRefusedKeepsWhatItHeld) {
    // Short texts: the table and the list of calls allocate, the texts themselves do not.
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) texts.push_back(core::format("s%v", i));
    int refused = 0;
    for (long allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        ASSERT_LT(allowed, 1000) << "the strings never fitted";
        serialize::Writer w;
        usize written = 0;
        allocations_left.store(allowed);
        try {
            serialize::writer_prepare(&w, false);
            for (const std::string &t : texts) {
                (void)serialize::write_string(&w, t);
                ++written;
            }
        } catch (const std::bad_alloc &) {
        }
        allocations_left.store(-1);
        if (written == texts.size()) {
            EXPECT_EQ(w.string_cache.size(), texts.size());
            break;
        }
        ++refused;
        // the string whose call was refused may be in the table or not; none before it is lost
        EXPECT_GE(w.string_cache.size(), written);
        EXPECT_LE(w.string_cache.size(), written + 1);
        for (usize i = 0; i < written; ++i) ASSERT_TRUE(w.string_cache.contains(texts[i])) << texts[i];
        serialize::writer_prepare(&w, false);
        EXPECT_TRUE(w.string_cache.empty());
    }
    EXPECT_GT(refused, 2);
}

}  // namespace
}  // namespace serialize_test
