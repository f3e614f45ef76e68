#include "recording_backend.h"

#include <map>
#include <random>

using namespace kri;
using kri_test::Recording_Test;

namespace {

// "offset:size:t|f ..." of an arena's blocks.
std::string dump(const Arena &a) {
    std::string out;
    for (const auto &b : a.blocks) out += core::format("%v:%v:%s ", b.offset, b.size, b.free ? "f" : "t");
    return out;
}

}  // namespace

TEST(Arena, SplitsMergesAndGrowsTheFreeLastBlock) {
    Arena a;
    a.size = 1000;
    u64 o[4];
    ASSERT_TRUE(arena_allocate(&a, 100, &o[0]));
    ASSERT_TRUE(arena_allocate(&a, 200, &o[1]));
    ASSERT_TRUE(arena_allocate(&a, 300, &o[2]));
    EXPECT_EQ(dump(a), "0:100:t 100:200:t 300:300:t ");
    arena_free(&a, 100);
    arena_free(&a, 0);  // B then A: one free block covering both
    EXPECT_EQ(dump(a), "0:300:f 300:300:t ");
    ASSERT_TRUE(arena_allocate(&a, 50, &o[3]));  // first fit splits
    EXPECT_EQ(o[3], 0u);
    EXPECT_EQ(dump(a), "0:50:t 50:250:f 300:300:t ");
    arena_free(&a, 12345);  // no block there: nothing happens
    arena_free(&a, 300);
    EXPECT_EQ(dump(a), "0:50:t 50:550:f ");
    // The free last block grows to any size that still fits the arena.
    arena_free(&a, 0);
    EXPECT_EQ(dump(a), "0:600:f ");
    ASSERT_TRUE(arena_allocate(&a, 1000, &o[0]));
    EXPECT_EQ(o[0], 0u);
    EXPECT_FALSE(arena_allocate(&a, 1, &o[1]));
    EXPECT_EQ(dump(a), "0:1000:t ");
}

TEST(Arena, RandomRunMatchesAFirstFitModel) {
    std::mt19937_64 rng(39);
    Arena a;
    a.size = 1 << 16;
    std::map<u64, u64> live;  // offset -> size
    auto model_fit = [&](u64 s) -> std::optional<u64> {
        u64 cursor = 0;
        for (auto [o, n] : live) {
            if (o - cursor >= s) return cursor;
            cursor = o + n;
        }
        if (a.size - cursor >= s) return cursor;
        return std::nullopt;
    };
    for (int step = 0; step < 4000; ++step) {
        bool do_free = !live.empty() && rng() % 5 < 2;
        if (do_free) {
            auto it = std::next(live.begin(), long(rng() % live.size()));
            arena_free(&a, it->first);
            live.erase(it);
        } else {
            u64 s = 1 + rng() % 3000;
            auto expect = model_fit(s);
            u64 got = 0;
            bool ok = arena_allocate(&a, s, &got);
            ASSERT_EQ(ok, expect.has_value()) << "step " << step << " size " << s;
            if (ok) {
                ASSERT_EQ(got, *expect) << "step " << step;
                live[got] = s;
            }
        }
        // The blocks tile the arena from 0, no two free blocks touch, the taken ones are the model.
        u64 cursor = 0;
        bool prev_free = false;
        std::map<u64, u64> taken;
        for (const auto &b : a.blocks) {
            ASSERT_EQ(b.offset, cursor) << dump(a);
            ASSERT_FALSE(prev_free && b.free) << dump(a);
            if (!b.free) taken[b.offset] = b.size;
            prev_free = b.free;
            cursor += b.size;
        }
        ASSERT_LE(cursor, a.size);
        ASSERT_EQ(taken, live);
    }
}

using Heaps = Recording_Test;

TEST_F(Heaps, BufferRequestsRoundToBlocksAndGrowHeapsByDoubling) {
    Buffer *one = queue_create_buffer(&ctx, 1, 1, "One byte");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->allocated, 256u);
    EXPECT_EQ(one->requested, 1u);
    EXPECT_EQ(one->heap->size, 4194304u);
    Buffer *next = queue_create_buffer(&ctx, 1, 300, "Next");
    EXPECT_EQ(next->heap, one->heap);
    EXPECT_EQ(next->offset, 256u);

    Buffer *big = queue_create_buffer(&ctx, 2, 5000000, "Big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->heap->size, 8388608u);
    EXPECT_EQ(big->heap->kind, 2);

    Buffer *exact = queue_create_buffer(&ctx, 4, 4194304, "Exact");
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->heap->size, 4194304u);
    Buffer *after = queue_create_buffer(&ctx, 4, 16, "After");
    EXPECT_NE(after->heap, exact->heap);  // the first heap is full

    // A heap queued for destruction is never chosen again; the freed range is reused.
    destroy_buffer(next);
    Buffer *reuse = queue_create_buffer(&ctx, 1, 200, "Reuse");
    EXPECT_EQ(reuse->heap, one->heap);
    EXPECT_EQ(reuse->offset, 256u);
    Heap *old = one->heap;
    queue_destroy_heap(&ctx.queue, old);
    Buffer *elsewhere = queue_create_buffer(&ctx, 1, 16, "Elsewhere");
    EXPECT_NE(elsewhere->heap, old);
    EXPECT_NE(elsewhere->heap, ctx.belt_heap);

    auto &r = rec()->records;
    ASSERT_TRUE(execute(&ctx));
    int heap_inits = 0;
    for (auto &x : r)
        if (x.tag == Command_Tag::Initialize && x.as<Cmd_Initialize>().resource.tag == Resource_Tag::Heap) ++heap_inits;
    EXPECT_EQ(heap_inits, 5);
}

TEST_F(Heaps, BeltFramesEachWriteTheirOwnThird) {
    std::vector<u64> starts;
    for (int frame = 0; frame < 4; ++frame) {
        starts.push_back(belt_allocate(&ctx, 1));
        EXPECT_EQ(belt_allocate(&ctx, 300), starts.back() + 256);
        ASSERT_TRUE(execute(&ctx));
    }
    // init's own submission does not rotate; the first execute moves to the second third.
    EXPECT_EQ(starts, (std::vector<u64>{0, 67108864, 134217728, 0}));
}

TEST_F(Heaps, StagingChunksFollowTheRunningAverage) {
    EXPECT_EQ(staging_chunk_count(&ctx.staging), 1u);
    EXPECT_DOUBLE_EQ(ctx.staging.average, 33554432.0);
    // 40 MiB: the rounded average 32 MiB grows by half once, to 48 MiB.
    u8 *bytes = nullptr;
    Transfer *big = staging_heap_allocate(&ctx, 40u << 20, &bytes);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(staging_chunk_count(&ctx.staging), 2u);
    EXPECT_EQ(big->chunk->length, 50331648u);
    EXPECT_DOUBLE_EQ(ctx.staging.average, 0.9 * 33554432.0 + 0.1 * 50331648.0);
    EXPECT_EQ(bytes, big->chunk->data + big->offset);
    // A request that would end exactly at a chunk's end does not fit it.
    Transfer *small = staging_heap_allocate(&ctx, 1024, &bytes);
    EXPECT_EQ(small->chunk, ctx.staging.oldest);

    staging_heap_gc(&ctx.staging, false);
    EXPECT_EQ(staging_chunk_count(&ctx.staging), 2u);  // both in use
    transfer_release(&ctx, big);
    staging_heap_gc(&ctx.staging, false);
    EXPECT_EQ(staging_chunk_count(&ctx.staging), 1u);
    transfer_release(&ctx, small);
    staging_heap_gc(&ctx.staging, false);
    EXPECT_EQ(staging_chunk_count(&ctx.staging), 1u);  // the oldest stays
}

using Streams = Recording_Test;

TEST_F(Streams, FlushCopiesThroughTheBeltIntoTheDestination) {
    Stream *s = stream_create(&ctx, 512, 0, 4096, "Stream");
    ASSERT_NE(s, nullptr);
    rec()->records.clear();
    ctx.queue.commands.length = 0;  // the destination heap's Initialize is not what this test reads

    EXPECT_TRUE(stream_flush(s));  // nothing written: nothing recorded, success
    EXPECT_EQ(ctx.queue.commands.length, 0u);

    const char one = 'x';
    ASSERT_TRUE(stream_write(s, &one, 1));
    ASSERT_TRUE(stream_flush(s));
    EXPECT_EQ(s->total, 256u);
    ASSERT_TRUE(stream_write(s, "abc", 3));
    ASSERT_TRUE(stream_flush(s));
    EXPECT_EQ(ctx.belt_mapping[0], 'x');
    EXPECT_EQ(std::memcmp(ctx.belt_mapping + 256, "abc", 3), 0);
    ASSERT_TRUE(execute(&ctx));

    using T = Command_Tag;
    ASSERT_EQ(tags(), (std::vector<T>{T::Belt, T::Blit, T::Belt, T::Belt, T::Blit, T::Belt}));
    auto &r = rec()->records;
    EXPECT_EQ(r[0].as<Cmd_Belt>().wait, 1);
    EXPECT_EQ(r[0].as<Cmd_Belt>().length, 256u);
    EXPECT_EQ(r[2].as<Cmd_Belt>().wait, 0);
    const auto &second = r[4].as<Cmd_Blit>();
    EXPECT_EQ(second.source.object, ctx.belt_heap);
    EXPECT_EQ(second.source_region.heap.offset, 256u);
    EXPECT_EQ(second.destination.object, s->destination->heap);
    EXPECT_EQ(second.destination_region.heap.offset, s->destination->offset + 256);
    EXPECT_EQ(second.destination_region.heap.length, 256u);

    // Writing past the CPU buffer flushes on the way.
    std::vector<u8> lots(1200, 5);
    ASSERT_TRUE(stream_write(s, lots.data(), lots.size()));
    EXPECT_EQ(s->length, 1200u - 1024u);
    EXPECT_EQ(s->total, 512u + 1024u);
    ASSERT_TRUE(stream_align(s));
    EXPECT_EQ(s->length, 256u);
    stream_fini(s);
}

using Kept_Quirks = Recording_Test;

// Behaviours kept exactly as they stand, one row each.
TEST_F(Kept_Quirks, SizesAndNamesAsTheyStand) {
    // A buffer request keeps only the low 25 bits of its rounded size.
    Buffer *wrapped = queue_create_buffer(&ctx, 9, 33554432 + 1, "Wrapped");
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->allocated, 256u);
    // A staging range must end strictly before its chunk's end: a request of the first chunk's
    // whole size goes to a new chunk.
    u8 *bytes = nullptr;
    Transfer *whole = staging_heap_allocate(&ctx, STAGING_FIRST_CHUNK, &bytes);
    ASSERT_NE(whole, nullptr);
    EXPECT_NE(whole->chunk, ctx.staging.oldest);
    transfer_release(&ctx, whole);
    // The error name keeps its spelling.
    EXPECT_EQ(core::format("%v", Predicate_Error::UNEXPECTED_END_OF_EXPRESSION), "unespected end of expression");
}
