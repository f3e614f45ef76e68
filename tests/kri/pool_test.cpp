/*
 * Tests the fixed-capacity slot pools and what is built on them: labels, metadata, textures and
 * targets. The Pool tests use a pool on its own, while the others run on a recording context whose
 * objects take their slots from the context's pools. Destruction through the queue takes effect in
 * execute, so those tests run a frame before they look at names or slot counts. Objects built by
 * hand from a pool have to give back both their label and their slot.
 */
#include "recording_backend.h"

using namespace kri;
using kri_test::Log_Capture;
using kri_test::Recording_Test;

TEST(Pool, TakesTheLowestFreeSlotAndStopsAtTheCapacity) {
    struct Case {
        u32 capacity;
        u64 words;
    };
    // One word of the bitmap covers 64 slots: 512 fills eight words exactly, 4 uses part of one,
    // and 65 needs a second word for a single bit. The last two cases are where a search could run
    // past the capacity.
    for (Case c : {Case{512, 8}, Case{4, 1}, Case{65, 2}}) {
        SCOPED_TRACE(c.capacity);
        Pool pool;
        ASSERT_TRUE(pool_init(&pool, 40, c.capacity, "Test"));
        EXPECT_EQ(pool.words, c.words);
        // The 40 requested bytes are rounded up to a multiple of 16.
        EXPECT_EQ(pool.stride, 48u);
        std::vector<void *> slots;
        for (u32 i = 0; i < c.capacity; ++i) {
            void *s = pool_allocate(&pool);
            ASSERT_NE(s, nullptr);
            // Slots are handed out in ascending order, so the i-th allocation sits at index i.
            EXPECT_EQ(pool_slot_index(&pool, s), i);
            slots.push_back(s);
        }
        // The bits past the capacity in the last word are clear, yet lie outside the storage.
        EXPECT_EQ(pool_allocate(&pool), nullptr);
        pool_free(&pool, slots[c.capacity / 2]);
        EXPECT_FALSE(pool_is_allocated(&pool, slots[c.capacity / 2]));
        // The pool was full, so the slot just freed is the only one that can come back, and the
        // pool is full again after it.
        EXPECT_EQ(pool_allocate(&pool), slots[c.capacity / 2]);
        EXPECT_EQ(pool_allocate(&pool), nullptr);
        pool_fini(&pool);
    }
}

TEST(Pool, ZeroesTheCorePartAndKeepsTheBackEndBlock) {
    Pool pool;
    // The last argument is the number of bytes cleared on allocation, here the first half of a
    // 64-byte slot. The rest keeps its content from one use to the next.
    ASSERT_TRUE(pool_init(&pool, 64, 2, "Test", 32));
    auto *slot = static_cast<u8 *>(pool_allocate(&pool));
    std::memset(slot, 0xAB, 64);
    pool_free(&pool, slot);
    // The lowest free slot is taken, so the same memory returns with the 0xAB bytes written before
    // the free.
    ASSERT_EQ(pool_allocate(&pool), slot);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(slot[i], 0) << i;
    for (int i = 32; i < 64; ++i) EXPECT_EQ(slot[i], 0xAB) << i;
    pool_fini(&pool);
}

TEST(Pool, RefusesAddressesThatAreNotLiveSlots) {
    Pool pool;
    // The offsets below rely on 16-byte items lying 16 bytes apart, which makes a + 16 the second
    // slot and a + 64 the first address after the storage.
    ASSERT_TRUE(pool_init(&pool, 16, 4, "Test"));
    auto *a = static_cast<u8 *>(pool_allocate(&pool));
    EXPECT_TRUE(pool_is_allocated(&pool, a));
    EXPECT_FALSE(pool_is_allocated(&pool, a + 8));       // inside a slot
    EXPECT_FALSE(pool_is_allocated(&pool, a + 16));      // a free slot
    EXPECT_FALSE(pool_is_allocated(&pool, a + 16 * 4));  // past the storage
    int outside = 0;
    EXPECT_FALSE(pool_is_allocated(&pool, &outside));
    pool_fini(&pool);
}

using Labels = Recording_Test;

TEST_F(Labels, NumbersObjectsPerNameAndRenumbersOnDestruction) {
    std::vector<Texture *> t;
    for (int i = 0; i < 3; ++i) t.push_back(queue_create_texture(&ctx, {4, 4, 1}, Texture_Format::R_F32, "Noise"));
    auto names = [&](std::vector<Texture *> list) {
        std::vector<std::string> out;
        for (Texture *x : list) out.emplace_back(label_name(&x->header));
        return out;
    };
    // Numbers appear only once a name is shared: the first texture was plain "Noise" until the
    // second one arrived, and then became "Noise (0)".
    EXPECT_EQ(names(t), (std::vector<std::string>{"Noise (0)", "Noise (1)", "Noise (2)"}));
    // The first label's bare name is kept until the next frame: a record may still point at it.
    ASSERT_EQ(ctx.retired_names.size(), 1u);
    EXPECT_STREQ(ctx.retired_names[0], "Noise");

    // A heap under the same name is another handle type: numbered on its own.
    Heap *heap = heap_init(&ctx.queue, 7, 1024);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(label_name(&heap->header), "Storage (1)");  // the belt heap is "Storage (0)"

    queue_destroy_texture(&ctx.queue, t[1]);
    ASSERT_TRUE(execute(&ctx));
    EXPECT_TRUE(ctx.retired_names.empty());
    // The gap left by the destroyed texture is closed, so t[2] moves from 2 to 1. A number is a
    // position among the living objects and not a lasting identity.
    EXPECT_EQ(names({t[0], t[2]}), (std::vector<std::string>{"Noise (0)", "Noise (1)"}));
    queue_destroy_texture(&ctx.queue, t[0]);
    ASSERT_TRUE(execute(&ctx));
    // With one object left, the number is dropped again.
    EXPECT_EQ(names({t[2]}), (std::vector<std::string>{"Noise"}));
    EXPECT_EQ(t[2]->header.label->changed.load(), 1);
    queue_destroy_texture(&ctx.queue, t[2]);
    ASSERT_TRUE(execute(&ctx));
    // Groups are keyed by name and handle type, and the group goes away with its last member.
    EXPECT_EQ(ctx.label_groups.count({"Noise", Type_Id::Texture_2D}), 0u);
}

TEST_F(Labels, WarnsAboutAnEmptyNameWithTheCreationPlace) {
    Log_Capture log(core::Log_Level::Warning);
    Texture *t = queue_create_texture(&ctx, {1, 1, 1}, Texture_Format::R_F32, "");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "WARN : Created Texture2D is missing a label. Please label your resources.");
    // Only the start is compared, because the rest of the line depends on where in this file the
    // texture is created.
    EXPECT_TRUE(log.lines[1].starts_with("WARN :   Here: pool_test.cpp:")) << log.lines[1];
}

TEST_F(Labels, MetadataDumpsAsOneObject) {
    Texture *t = queue_create_texture(&ctx, {1, 1, 1}, Texture_Format::R_F32, "Meta");
    std::string out;
    metadata_dump(out, &t->header);
    // Without metadata the dump appends nothing, not even an empty pair of braces.
    EXPECT_EQ(out, "");
    Metadata_Datum size;
    size.kind = Metadata_Datum::Kind::U32;
    size.components = 2;
    size.u32s[0] = 64;
    size.u32s[1] = 32;
    metadata_set(&t->header, "size", size);
    Metadata_Datum flag;
    flag.kind = Metadata_Datum::Kind::Bool;
    flag.boolean = true;
    metadata_set(&t->header, "cached", flag);
    metadata_dump(out, &t->header);
    // Keys come out sorted, "cached" before "size", although they were set the other way round.
    // Two components make an array, while the single flag is written bare.
    EXPECT_EQ(out, "{\"cached\":true,\"size\":[64,32]}");
}

using Textures = Recording_Test;

TEST_F(Textures, DescriptionRules) {
    using F = Texture_Format;
    struct Case {
        Texture_Desc desc;
        F format;
        bool allow_integer;
        bool accepted;
        u64 level_size;
    };
    // Each side, depth included, may be at most 16384. An integer format is accepted only when the
    // caller allows it, whereas depth formats pass either way. The size is width times height
    // times depth times bytes per texel: 3 x 5 x 7 is 105 texels, at 8 bytes each 840. The largest
    // row gives 2 to the power of 32, which no longer fits in 32 bits.
    const Case cases[] = {
        {{16384, 16384, 1}, F::RGBA_F32, false, true, 4294967296ull},
        {{16385, 1, 1}, F::RGBA_F32, false, false, 0},
        {{1, 1, 16385}, F::R_UNORM8, false, false, 0},
        {{4, 4, 1}, F::R_U8, false, false, 0},
        {{4, 4, 1}, F::R_U8, true, true, 16},
        {{4, 4, 1}, F::D32F, false, true, 64},
        {{4, 4, 1}, F::D32F, true, true, 64},
        {{4, 4, 1}, F::D32F_S8, false, true, 80},
        {{3, 5, 7}, F::RGBA_F16, false, true, 840},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.desc.width << "x" << c.desc.height << "x" << c.desc.depth << " format "
                                        << int(c.format) << " integer " << c.allow_integer);
        // The slot is taken straight from the pool so that the test sees the result of
        // texture_init itself.
        auto *t = pool_new<Texture>(pool_of(&ctx, Pool_Kind::Texture_2D));
        ASSERT_NE(t, nullptr);
        bool ok = texture_init(t, &ctx, c.desc, c.format, c.allow_integer, "Rule");
        EXPECT_EQ(ok, c.accepted);
        if (ok) {
            EXPECT_EQ(t->levels[0].size, c.level_size);
            EXPECT_EQ(t->total_size, c.level_size);
            EXPECT_EQ(t->level_count, 1u);
        }
        // Refused rows pass through here too, so no row leaves a label or a slot behind for the
        // next.
        destroy_label(&t->header);
        pool_free(pool_of(&ctx, Pool_Kind::Texture_2D), t);
    }
}

TEST_F(Textures, TargetKeepsTheDepthAttachmentLast) {
    auto make = [&](u32 w, u32 h, Texture_Format f) {
        return queue_create_texture(&ctx, {w, h, 1}, f, "Attachment");
    };
    Texture *c0 = make(8, 2, Texture_Format::RGBA_UNORM8);
    Texture *d = make(4, 6, Texture_Format::D24_S8);
    Texture *c1 = make(2, 2, Texture_Format::RGBA_F16);
    // The depth texture is put second on purpose, so that it has to be moved to end up last.
    std::vector<Target_Attachment> list = {{c0}, {d}, {c1}};
    for (int i = 0; i < 7; ++i) list.push_back({c1});  // ten in all: two too many
    auto *target = pool_new<Target>(pool_of(&ctx, Pool_Kind::Target));
    ASSERT_TRUE(target_init(target, &ctx, list.data(), list.size()));
    // The size is the maximum per axis, not that of one attachment: the width 8 comes from c0 and
    // the height 6 from d.
    EXPECT_EQ(target->size[0], 8u);
    EXPECT_EQ(target->size[1], 6u);
    // Surplus attachments are dropped and creation still succeeds. Depth survives the cut and
    // takes the last place, index 7.
    ASSERT_EQ(target->attachment_count, 8u);
    EXPECT_EQ(target->attachments[0].texture, c0);
    EXPECT_EQ(target->attachments[1].texture, c1);
    EXPECT_EQ(target->attachments[7].texture, d);
    destroy_label(&target->header);
    pool_free(pool_of(&ctx, Pool_Kind::Target), target);
}

TEST_F(Textures, AFullPoolFailsCreationCleanly) {
    // The context already holds labels of its own, so the checks below compare against this count
    // and not against zero.
    u64 before = used(Pool_Kind::Label);
    std::vector<Texture *> made;
    while (Texture *t = queue_create_texture(&ctx, {1, 1, 1}, Texture_Format::R_F32, "Fill")) made.push_back(t);
    EXPECT_EQ(made.size(), 511u);  // the swapchain texture holds one slot
    // The creation that failed must not keep a label: 511 were added, one for each texture that
    // was made.
    EXPECT_EQ(used(Pool_Kind::Label), before + 511);
    for (Texture *t : made) queue_destroy_texture(&ctx.queue, t);
    ASSERT_TRUE(execute(&ctx));
    // After the frame only the swapchain texture is left.
    EXPECT_EQ(used(Pool_Kind::Texture_2D), 1u);
    EXPECT_EQ(used(Pool_Kind::Label), before);
}
