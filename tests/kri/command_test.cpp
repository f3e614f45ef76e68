/*
 * Records commands through the queue calls, runs them with execute, and checks what the recording
 * back end received, in which order and with what payload. Around that it watches the pools, the
 * staging arena and the promise states, since recording, submitting and reclaiming memory happen
 * at different moments. A record waits in the context's command buffer until an execute succeeds,
 * and pool elements and staging ranges are given back by execute rather than by the call that
 * gives them up. The last case drives the debug and null back ends directly on a hand-built
 * buffer, without a context.
 */
#include "recording_backend.h"

using namespace kri;
using kri_test::Log_Capture;
using kri_test::Recording_Test;

using Commands = Recording_Test;
using T = Command_Tag;

// Seven calls make seven records, and the checks index them in call order, so a call added in
// between shifts each index and both expected lists. Creating the texture already costs a record
// of its own, the Initialize at index 0.
TEST_F(Commands, ArriveInOrderWithTheirSizesAndPayloads) {
    Texture *t = queue_create_texture(&ctx, {2, 2, 1}, Texture_Format::RGBA_UNORM8, "Image");
    ASSERT_NE(t, nullptr);
    const u8 texels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Promise_Group group;
    ASSERT_TRUE(queue_upload_texture(&ctx, t, texels, sizeof texels, &group));
    const f32 color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_TRUE(queue_clear_target(&ctx, ctx.swapchain_target, color));
    Cmd_Draw *draw = queue_draw(&ctx, 20);  // five floats: the record rounds up to 3,712
    ASSERT_NE(draw, nullptr);
    draw->count = 3;
    draw->head.uniform_mask[0] = 1;
    Cmd_Dispatch *dispatch = queue_dispatch(&ctx, 0);
    ASSERT_NE(dispatch, nullptr);
    dispatch->groups[0] = 7;
    resize(&ctx, 640, 480);
    queue_destroy_texture(&ctx.queue, t);
    // Must stay directly below the destroy call: subtracting 1 gives the source line of that call,
    // which the Destroy record is expected to carry.
    int line = __LINE__ - 1;
    ASSERT_TRUE(execute(&ctx));

    auto &r = rec()->records;
    ASSERT_EQ(tags(), (std::vector<T>{T::Initialize, T::Upload, T::Clear, T::Draw, T::Dispatch, T::Resize, T::Destroy}));
    std::vector<i64> sizes;
    for (auto &x : r) sizes.push_back(x.size);
    EXPECT_EQ(sizes, (std::vector<i64>{96, 144, 272, 3712, 2960, 80, 80}));
    EXPECT_EQ(r[6].line, line);
    EXPECT_NE(r[6].procedure.find("TestBody"), std::string::npos) << r[6].procedure;

    EXPECT_EQ(r[0].as<Cmd_Initialize>().resource.object, t);
    EXPECT_EQ(r[0].as<Cmd_Initialize>().resource.tag, Resource_Tag::Texture);
    const auto &up = r[1].as<Cmd_Transfer>();
    EXPECT_EQ(up.resource.object, t);
    EXPECT_EQ(up.region.tag, Region_Tag::Texture);
    EXPECT_EQ(up.transfer->size, 16u);
    // The upload record points at staging memory instead of holding the texels, so the bytes are
    // found at the chunk's data plus the transfer's offset. They are still there after execute
    // because the upload's promise has not been released.
    EXPECT_EQ(std::memcmp(up.transfer->chunk->data + up.transfer->offset, texels, 16), 0);
    const auto &clear = r[2].as<Cmd_Clear>();
    EXPECT_EQ(clear.resource.object, ctx.swapchain_target);
    EXPECT_EQ(clear.data.tag, 2u);
    EXPECT_EQ(clear.data.target.attachments, ATTACH_COLOR0);
    EXPECT_EQ(clear.data.target.colors[0][2], 0.75f);
    EXPECT_EQ(clear.region.target.count, 1);
    EXPECT_EQ(r[3].as<Cmd_Draw>().count, 3u);
    EXPECT_EQ(r[4].as<Cmd_Dispatch>().groups[0], 7u);
    EXPECT_EQ(r[5].as<Cmd_Resize>().width, 640u);
    EXPECT_EQ(r[5].as<Cmd_Resize>().height, 480u);
    EXPECT_EQ(r[6].as<Cmd_Destroy>().resource.object, t);
    promise_group_fini(&group);
}

// Each creation needs a 96-byte Initialize record. When that does not fit, the call returns null
// and must also give back the pool elements and label it took.
TEST_F(Commands, AFullBufferDropsTheRecordOrFailsTheCreation) {
    Command_Buffer &cb = ctx.queue.commands;
    cb.capacity = cb.length + 90;  // room for an 80-byte record, not a 96-byte one
    // Counts are compared with these starting values, not with zero, because the context's own
    // swapchain and belt already hold elements.
    u64 textures = used(Pool_Kind::Texture_2D), labels = used(Pool_Kind::Label), heaps = used(Pool_Kind::Heap);

    EXPECT_EQ(queue_create_texture(&ctx, {1, 1, 1}, Texture_Format::R_F32, "No room"), nullptr);
    EXPECT_EQ(heap_init(&ctx.queue, 3, 4096), nullptr);
    EXPECT_EQ(queue_create_buffer(&ctx, 3, 64, "No room"), nullptr);
    EXPECT_EQ(used(Pool_Kind::Texture_2D), textures);
    EXPECT_EQ(used(Pool_Kind::Label), labels);
    EXPECT_EQ(used(Pool_Kind::Heap), heaps);
    EXPECT_EQ(cb.length, 0u);

    // The first resize takes 80 of the 90 bytes and leaves 10, so neither the second resize nor
    // the 272-byte clear below can be recorded.
    resize(&ctx, 100, 50);  // fits
    resize(&ctx, 300, 200);  // dropped, the sizes change all the same
    EXPECT_EQ(cb.length, 80u);
    EXPECT_EQ(ctx.swapchain_texture->extent[0], 300u);
    EXPECT_EQ(ctx.swapchain_target->size[1], 200u);
    const f32 black[4] = {};
    EXPECT_FALSE(queue_clear_target(&ctx, ctx.swapchain_target, black));

    // An upload with no room releases its promise and its staging range.
    cb.capacity = COMMAND_BUFFER_SIZE;
    Texture *t = queue_create_texture(&ctx, {4, 4, 1}, Texture_Format::R_F32, "Late");
    ASSERT_NE(t, nullptr);
    // Set after the texture exists, so its Initialize record got in and there are zero bytes left
    // for the upload's record. The upload then fails at recording and not for want of a texture.
    cb.capacity = cb.length;
    std::vector<float> texels(16, 1.0f);
    EXPECT_FALSE(queue_upload_texture(&ctx, t, texels.data(), 64, nullptr));
    EXPECT_EQ(used(Pool_Kind::Promise), 0u);
    EXPECT_EQ(used(Pool_Kind::Transfer), 0u);
    EXPECT_EQ(arena_used(&ctx.staging.oldest->arena), 0u);
    cb.capacity = COMMAND_BUFFER_SIZE;
}

// A promise goes from pending to completed by the back end, and from completed to released by its
// holder. Both uploads share one group, but only the first is acknowledged, which shows that
// reclaiming is decided promise by promise.
TEST_F(Commands, PromisesMoveThroughTheirStatesAndReleaseTheirStaging) {
    Texture *t = queue_create_texture(&ctx, {8, 8, 1}, Texture_Format::RGBA_F32, "Upload");
    std::vector<u8> texels(t->total_size, 7);
    Promise_Group group;
    ASSERT_TRUE(queue_upload_texture(&ctx, t, texels.data(), texels.size(), &group));
    ASSERT_TRUE(queue_upload_texture(&ctx, t, texels.data(), texels.size(), &group));
    ASSERT_EQ(group.promises.size(), 2u);
    Promise *acknowledged = group.promises[0], *ignored = group.promises[1];
    EXPECT_EQ(acknowledged->load(), PROMISE_PENDING);
    EXPECT_FALSE(promise_release(acknowledged));  // pending cannot be released

    ASSERT_TRUE(execute(&ctx));  // the back end completes both
    EXPECT_EQ(acknowledged->load(), PROMISE_COMPLETED);
    EXPECT_TRUE(promise_release(acknowledged));
    EXPECT_EQ(acknowledged->load(), PROMISE_RELEASED);
    // Releasing only marks the promise. Both uploads still occupy staging here, and the first
    // one's range comes back during the next execute.
    EXPECT_EQ(arena_used(&ctx.staging.oldest->arena), 2 * texels.size());

    ASSERT_TRUE(execute(&ctx));
    // The released promise and its transfer are gone; the one never acknowledged keeps its memory.
    EXPECT_FALSE(pool_is_allocated(pool_of(&ctx, Pool_Kind::Promise), acknowledged));
    EXPECT_TRUE(pool_is_allocated(pool_of(&ctx, Pool_Kind::Promise), ignored));
    EXPECT_EQ(used(Pool_Kind::Transfer), 1u);
    EXPECT_EQ(arena_used(&ctx.staging.oldest->arena), texels.size());
    promise_group_fini(&group);
}

// Queuing a destroy sets the destroyed flag at once, while the pool element stays allocated until
// an execute has submitted the record. Draws recorded earlier hold plain pointers to the texture,
// so freeing it sooner would leave them dangling.
TEST_F(Commands, DestroysHappenAtTheNextExecuteAfterTheirRecord) {
    Texture *t = queue_create_texture(&ctx, {1, 1, 1}, Texture_Format::R_F32, "Doomed");
    Pool *pool = pool_of(&ctx, Pool_Kind::Texture_2D);
    Cmd_Draw *draw = queue_draw(&ctx, 0);
    draw->head.bindings.textures[0].texture = t;
    draw->head.bindings.texture_count = 1;
    queue_destroy_texture(&ctx.queue, t);
    EXPECT_TRUE(t->header.destroyed);
    EXPECT_TRUE(pool_is_allocated(pool, t));  // still valid for the draw recorded before

    // A frame whose update fails submits nothing: the texture must outlive its Destroy record.
    rec()->fail_update = true;
    int submits = rec()->submits;
    EXPECT_FALSE(execute(&ctx));
    EXPECT_EQ(rec()->submits, submits);
    EXPECT_TRUE(pool_is_allocated(pool, t));
    rec()->fail_update = false;

    ASSERT_TRUE(execute(&ctx));
    // All three records are still in the buffer after the failed frame, so the retry delivers them
    // unchanged and in order. Only now may the texture's element be freed.
    EXPECT_EQ(tags(), (std::vector<T>{T::Initialize, T::Draw, T::Destroy}));
    EXPECT_EQ(rec()->records[1].as<Cmd_Draw>().head.bindings.textures[0].texture, t);
    EXPECT_FALSE(pool_is_allocated(pool, t));
}

TEST_F(Commands, AnEmptyFrameStillUpdatesSubmitsAndPresents) {
    // Start-up has already submitted once, so the counters are compared as differences.
    int updates = rec()->updates, submits = rec()->submits, presents = rec()->presents;
    ASSERT_TRUE(execute(&ctx));
    EXPECT_EQ(rec()->updates, updates + 1);
    EXPECT_EQ(rec()->submits, submits + 1);
    EXPECT_EQ(rec()->presents, presents + 1);
    EXPECT_TRUE(rec()->records.empty());
}

// Both back ends must complete the promises of the records they are given, or uploads and
// creations would stay pending for good. The debug one also logs a warning per record with file,
// source line and a spaced name; the null one logs nothing.
TEST(Debug_Backend, LogsEachRecordWithItsPlaceAndName) {
    Command_Buffer cb;
    ASSERT_TRUE(command_buffer_init(&cb, 4096));
    Promise completion{PROMISE_PENDING};
    Cmd_Initialize *init = static_cast<Cmd_Initialize *>(
        command_append(&cb, T::Initialize, record_size(sizeof(Cmd_Initialize)), Location::current()));
    init->completion = &completion;
    // Two less than this line is where Location::current() stands in the first append, so the
    // statements must keep their distance.
    int line = __LINE__ - 2;
    ASSERT_NE(command_append(&cb, T::Dispatch_Indirect, record_size(sizeof(Cmd_Dispatch_Indirect)), Location::current()),
              nullptr);
    ASSERT_NE(command_append(&cb, T::Generate_Mipmaps, 80, Location::current()), nullptr);
    {
        Log_Capture log(core::Log_Level::Warning);
        ASSERT_TRUE(debug_backend.submit(nullptr, &cb));
        ASSERT_EQ(log.lines.size(), 3u);
        EXPECT_EQ(log.lines[0], core::format("WARN : command_test.cpp:%d Initialize\n", line));
        EXPECT_TRUE(log.lines[1].ends_with(" Dispatch Indirect\n"));
        EXPECT_TRUE(log.lines[2].ends_with(" Generate Mipmaps\n"));
    }
    EXPECT_EQ(completion.load(), PROMISE_COMPLETED);
    {
        Log_Capture log;
        // Set back to pending, since the debug back end has completed it already and the last
        // check would otherwise pass without the null back end doing anything. The same buffer can
        // be submitted again because submit leaves its records in place.
        completion.store(PROMISE_PENDING);
        ASSERT_TRUE(null_backend.submit(nullptr, &cb));
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(completion.load(), PROMISE_COMPLETED);
    }
    command_buffer_fini(&cb);
}
