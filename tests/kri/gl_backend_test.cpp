// The "kri-gl" back end on the machine's OpenGL driver (llvmpipe under Xvfb in CI): every command
// it performs is recorded through the interface and checked by reading the result back.
#include "gl_read_back.h"
#include "gl_window.h"
#include "recording_backend.h"
#include "refused_storage.h"

#include "gl/gl.h"

#include <cmath>

using namespace kri;
using kri_test::Log_Capture;

namespace {

class Gl_Backend : public ::testing::Test {
protected:
    SDL_Window *window = nullptr;
    Context ctx;
    std::unique_ptr<Log_Capture> log;

    void SetUp() override {
        std::string error;
        window = kri_test::open_gl_window(64, 48, &error);
        ASSERT_NE(window, nullptr) << error;
        log = std::make_unique<Log_Capture>(core::Log_Level::Info);
        Init_Descriptor desc;
        desc.debug = 1;  // a GL error latches the back end's error flag and fails execute
        desc.window = window;
        ASSERT_TRUE(init(&ctx, "kri-gl", desc));
    }
    void TearDown() override {
        if (ctx.backend_data) fini(&ctx);
        if (window) kri_test::close_gl_window(window);
    }

    // The whole of level 0, or a buffer range.
    std::vector<u8> read_back(Texture *t) {
        Region region;
        region.tag = Region_Tag::Texture;
        return kri_test::read_back(&ctx, {t, Resource_Tag::Texture}, region, t->total_size);
    }
    std::vector<u8> read_back(Buffer *b, u64 length) {
        Region region;
        region.tag = Region_Tag::Heap_Subregion;
        region.heap = {b->offset, 0, length};
        return kri_test::read_back(&ctx, {b->heap, Resource_Tag::Heap}, region, length);
    }
};

template <class T>
std::vector<u8> bytes_of(const std::vector<T> &v) {
    auto *p = reinterpret_cast<const u8 *>(v.data());
    return {p, p + v.size() * sizeof(T)};
}

}  // namespace

TEST_F(Gl_Backend, StartsOnTheDriverAndLogsWhatItFound) {
    EXPECT_TRUE(log->contains("INFO : VENDOR: "));
    EXPECT_TRUE(log->contains("INFO : RENDERER: "));
    // llvmpipe: vendor "Mesa" is none of the known ones, and the context still starts.
    EXPECT_TRUE(log->contains("] on [UNKNOWN] [UNKNOWN] [UNKNOWN] [llvmpipe] driver [")) << testing::PrintToString(log->lines);
    EXPECT_TRUE(log->contains("INFO : Using SAMPLER_CACHE_SIZE = 16"));
    EXPECT_EQ(ctx.api.name, "OpenGL");
    EXPECT_GE(ctx.api.major * 10 + ctx.api.minor, 45);
    EXPECT_NE(ctx.belt_mapping, nullptr);
    EXPECT_EQ(ctx.backend.debugger(ctx.backend_data), "NONE");
    // llvmpipe names no vendor; its subgroups are read from the driver, not guessed.
    EXPECT_EQ(gl_subgroup_size(ctx.backend_data), 8);
    // The context compares depth as the back end's cache believes from the start.
    GLint depth_func = 0;
    gl::api.GetIntegerv(GL_DEPTH_FUNC, &depth_func);
    EXPECT_EQ(depth_func, GL_GREATER);
}

TEST_F(Gl_Backend, TextureUploadThenDownloadIsByteExact) {
    struct Case {
        Texture_Format format;
        Texture_Desc desc;
    };
    // Odd widths catch a row alignment other than 1.
    const Case cases[] = {
        {Texture_Format::RGBA_UNORM8, {5, 3, 1}}, {Texture_Format::RGBA_F32, {4, 4, 1}},
        {Texture_Format::R_U16, {7, 2, 1}},       {Texture_Format::RG_F16, {3, 5, 1}},
        {Texture_Format::R_UNORM8, {3, 3, 1}},    {Texture_Format::RGBA_U32, {2, 2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.format));
        Texture *t = queue_create_texture(&ctx, c.desc, c.format, "Round trip");
        ASSERT_NE(t, nullptr);
        std::vector<u8> bytes(t->total_size);
        // Small values keep every float and half-float pattern finite.
        for (usize i = 0; i < bytes.size(); ++i) bytes[i] = u8((i * 37 + 11) % 60);
        ASSERT_TRUE(queue_upload_texture(&ctx, t, bytes.data(), bytes.size(), nullptr));
        EXPECT_EQ(read_back(t), bytes);
        queue_destroy_texture(&ctx.queue, t);
    }
    ASSERT_TRUE(execute(&ctx));
}

TEST_F(Gl_Backend, ATextureLevelArrivesFromItsPixelBufferFiveFramesLater) {
    Texture *t = queue_create_texture(&ctx, {6, 4, 1}, Texture_Format::RGBA_UNORM8, "Late read");
    ASSERT_NE(t, nullptr);
    std::vector<u8> bytes(t->total_size);
    for (usize i = 0; i < bytes.size(); ++i) bytes[i] = u8(i * 7 + 3);
    ASSERT_TRUE(queue_upload_texture(&ctx, t, bytes.data(), bytes.size(), nullptr));
    Region level0;
    level0.tag = Region_Tag::Texture;
    Transfer *tr = queue_download(&ctx, {t, Resource_Tag::Texture}, level0, t->total_size);
    ASSERT_NE(tr, nullptr);
    // The frame that submits it and the four after leave it waiting; the fifth copies it out.
    EXPECT_EQ(kri_test::execute_until_done(&ctx, tr), 6);
    ASSERT_EQ(tr->promise->load(), PROMISE_COMPLETED);
    EXPECT_EQ(std::vector<u8>(tr->chunk->data + tr->offset, tr->chunk->data + tr->offset + t->total_size), bytes);
    promise_release(tr->promise);

    // A texture destroyed while its download waits: the download fails instead of waiting forever.
    Transfer *orphan = queue_download(&ctx, {t, Resource_Tag::Texture}, level0, t->total_size);
    ASSERT_NE(orphan, nullptr);
    ASSERT_TRUE(execute(&ctx));
    EXPECT_EQ(orphan->promise->load(), PROMISE_PENDING);
    queue_destroy_texture(&ctx.queue, t);
    ASSERT_TRUE(execute(&ctx));
    EXPECT_EQ(orphan->promise->load(), PROMISE_FAILED);
    promise_release(orphan->promise);
}

TEST_F(Gl_Backend, ABoxOfALevelIsReadInPlaceInTheSameFrame) {
    struct Case {
        Texture_Format format;
        u32 bytes_per_texel;
        u32 offset[2], size[2];
    };
    const Case cases[] = {
        {Texture_Format::RGBA_UNORM8, 4, {2, 1}, {3, 2}},
        {Texture_Format::R_U16, 2, {0, 3}, {7, 1}},   // a whole row
        {Texture_Format::RGBA_F32, 16, {6, 0}, {1, 4}},  // the last column
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.format));
        Texture *t = queue_create_texture(&ctx, {7, 4, 1}, c.format, "Box");
        ASSERT_NE(t, nullptr);
        std::vector<u8> bytes(t->total_size);
        for (usize i = 0; i < bytes.size(); ++i) bytes[i] = u8((i * 13 + 5) % 60);
        ASSERT_TRUE(queue_upload_texture(&ctx, t, bytes.data(), bytes.size(), nullptr));
        Region box;
        box.tag = Region_Tag::Texture_Subregion;
        box.subregion = {0, {c.offset[0], c.offset[1], 0}, {c.size[0], c.size[1], 1}, Cube_Face::Pos_X};
        Transfer *tr = queue_download(&ctx, {t, Resource_Tag::Texture}, box, t->total_size);
        ASSERT_NE(tr, nullptr);
        ASSERT_TRUE(execute(&ctx));
        ASSERT_EQ(tr->promise->load(), PROMISE_COMPLETED);
        // The box lands where it lies in the level; the rest of the transfer is left alone.
        const u8 *got = tr->chunk->data + tr->offset;
        for (u32 y = c.offset[1]; y < c.offset[1] + c.size[1]; ++y)
            for (u32 x = c.offset[0]; x < c.offset[0] + c.size[0]; ++x)
                for (u32 k = 0; k < c.bytes_per_texel; ++k) {
                    const usize at = (usize(y) * 7 + x) * c.bytes_per_texel + k;
                    ASSERT_EQ(got[at], bytes[at]) << "texel " << x << "," << y;
                }
        promise_release(tr->promise);
        queue_destroy_texture(&ctx.queue, t);
    }
    ASSERT_TRUE(execute(&ctx));
}

TEST_F(Gl_Backend, ClearsOfTargetsTexturesAndHeaps) {
    const f32 color[4] = {1.0f, 0.0f, 0.5f, 1.0f};
    ASSERT_TRUE(queue_clear_target(&ctx, ctx.swapchain_target, color));
    std::vector<u8> window = read_back(ctx.swapchain_texture);
    ASSERT_EQ(window.size(), 64u * 48u * 4u);
    for (usize i = 0; i < window.size(); i += 4) {
        ASSERT_EQ(window[i], 255) << i;
        ASSERT_EQ(window[i + 1], 0) << i;
        ASSERT_NEAR(window[i + 2], 128, 1) << i;
        ASSERT_EQ(window[i + 3], 255) << i;
    }

    Texture *t = queue_create_texture(&ctx, {5, 4, 1}, Texture_Format::R_F32, "Cleared");
    Clear_Value v{};
    v.f[0] = 2.5f;
    Region level0;
    level0.tag = Region_Tag::Texture;
    ASSERT_TRUE(queue_clear(&ctx, {t, Resource_Tag::Texture}, level0, v));
    EXPECT_EQ(read_back(t), bytes_of(std::vector<f32>(20, 2.5f)));

    Texture *u = queue_create_texture(&ctx, {3, 2, 1}, Texture_Format::RGBA_U8, "Cleared integers");
    Clear_Value iv{};
    iv.u[0] = 1;
    iv.u[1] = 2;
    iv.u[2] = 3;
    iv.u[3] = 250;
    ASSERT_TRUE(queue_clear(&ctx, {u, Resource_Tag::Texture}, level0, iv));
    std::vector<u8> expected;
    for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {1, 2, 3, 250});
    EXPECT_EQ(read_back(u), expected);

    Buffer *b = queue_create_buffer(&ctx, 0, 1024, "Cleared heap");
    Clear_Value word{};
    word.u[0] = 0xDEADBEEF;
    Region range;
    range.tag = Region_Tag::Heap_Subregion;
    range.heap = {b->offset + 256, 0, 512};
    ASSERT_TRUE(queue_clear(&ctx, {b->heap, Resource_Tag::Heap}, range, word));
    std::vector<u32> words(256, 0);
    for (int i = 64; i < 192; ++i) words[usize(i)] = 0xDEADBEEF;
    EXPECT_EQ(read_back(b, 1024), bytes_of(words));
}

TEST_F(Gl_Backend, StreamsReachTheirBufferThroughTheBelt) {
    Stream *s = stream_create(&ctx, 4096, 0, 65536, "Streamed");
    ASSERT_NE(s, nullptr);
    std::vector<u32> values(3000);
    for (usize i = 0; i < values.size(); ++i) values[i] = u32(i * 2654435761u);
    ASSERT_TRUE(stream_write(s, values.data(), values.size() * 4));
    ASSERT_TRUE(stream_flush(s));
    std::vector<u8> got = read_back(s->destination, values.size() * 4);
    EXPECT_EQ(got, bytes_of(values));

    // Three more frames write the belt's other thirds and come back to the first: the fences
    // over the first frame's range have to be waited on, not overwritten.
    for (int frame = 0; frame < 3; ++frame) {
        stream_reset(s);
        std::vector<u32> next(100, u32(frame + 1));
        ASSERT_TRUE(stream_write(s, next.data(), 400));
        ASSERT_TRUE(stream_flush(s));
        EXPECT_EQ(read_back(s->destination, 400), bytes_of(next));
    }
    stream_fini(s);
}

TEST_F(Gl_Backend, BlitsCopyTexturesAndHeapRanges) {
    Texture *a = queue_create_texture(&ctx, {4, 2, 1}, Texture_Format::RGBA_UNORM8, "Source");
    Texture *b = queue_create_texture(&ctx, {4, 2, 1}, Texture_Format::RGBA_UNORM8, "Destination");
    std::vector<u8> bytes(32);
    for (usize i = 0; i < 32; ++i) bytes[i] = u8(i * 5);
    ASSERT_TRUE(queue_upload_texture(&ctx, a, bytes.data(), 32, nullptr));
    Region level0;
    level0.tag = Region_Tag::Texture;
    ASSERT_TRUE(queue_blit(&ctx, {a, Resource_Tag::Texture}, level0, {b, Resource_Tag::Texture}, level0));
    EXPECT_EQ(read_back(b), bytes);

    Buffer *x = queue_create_buffer(&ctx, 0, 512, "X");
    Buffer *y = queue_create_buffer(&ctx, 0, 512, "Y");
    Clear_Value word{};
    word.u[0] = 0x01020304;
    Region whole_x;
    whole_x.tag = Region_Tag::Heap_Subregion;
    whole_x.heap = {x->offset, 0, 512};
    ASSERT_TRUE(queue_clear(&ctx, {x->heap, Resource_Tag::Heap}, whole_x, word));
    Region src = whole_x, dst;
    src.heap.length = 256;
    dst.tag = Region_Tag::Heap_Subregion;
    dst.heap = {y->offset + 256, 0, 256};
    ASSERT_TRUE(queue_blit(&ctx, {x->heap, Resource_Tag::Heap}, src, {y->heap, Resource_Tag::Heap}, dst));
    std::vector<u8> got = read_back(y, 512);
    ASSERT_EQ(got.size(), 512u);
    std::vector<u32> expect(128, 0);
    for (usize i = 64; i < 128; ++i) expect[i] = 0x01020304;
    EXPECT_EQ(got, bytes_of(expect));
}

TEST_F(Gl_Backend, ResizePresentsAndDebugGroups) {
    resize(&ctx, 32, 16);
    ASSERT_TRUE(queue_debug_group(&ctx, 1, "Frame"));
    const f32 green[4] = {0, 1, 0, 1};
    ASSERT_TRUE(queue_clear_target(&ctx, ctx.swapchain_target, green));
    ASSERT_TRUE(queue_debug_group(&ctx, 0, ""));
    ASSERT_TRUE(queue_generate_mipmaps(&ctx, ctx.swapchain_texture));
    std::vector<u8> pixels = read_back(ctx.swapchain_texture);
    ASSERT_EQ(pixels.size(), 32u * 16u * 4u);
    for (usize i = 0; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i + 1], 255) << i;
    EXPECT_TRUE(execute(&ctx));  // presents the resized back buffer
}

// Recorders and replayers are made by hand here: the back end serves them, but nothing in the
// interface creates one.
template <class T>
T *ring_object(Context *ctx, Pool_Kind kind, Resource_Tag tag) {
    auto *object = pool_new<T>(pool_of(ctx, kind));
    if (!object) return nullptr;
    object->header.context = ctx;
    auto *init = static_cast<Cmd_Initialize *>(
        command_append(&ctx->queue.commands, Command_Tag::Initialize, record_size(sizeof(Cmd_Initialize)), Location::current()));
    if (init) init->resource = {object, tag};
    return object;
}
template <class T>
void record_ring_command(Context *ctx, Command_Tag tag, T *object) {
    auto *c = static_cast<T **>(command_append(&ctx->queue.commands, tag, record_size(16), Location::current()));
    ASSERT_NE(c, nullptr);
    *c = object;
}

// A ring of three: the frame read at Record k reaches the callback at Record k + 2; destroying
// the recorder hands over the two frames still in the ring, oldest first. Both sources: a
// texture level and the window's target.
TEST_F(Gl_Backend, ARecorderHandsEachFrameOverTwoRecordsLater) {
    struct Seen {
        std::vector<int> firsts;  // first byte of each frame, in arrival order
        std::vector<u64> sizes;
    };
    Texture *t = queue_create_texture(&ctx, {4, 2, 1}, Texture_Format::RGBA_UNORM8, "Recorded");
    ASSERT_NE(t, nullptr);
    resize(&ctx, 4, 2);
    for (bool texture_source : {true, false}) {
        SCOPED_TRACE(texture_source ? "texture" : "target");
        Seen seen;
        auto *r = ring_object<Recorder>(&ctx, Pool_Kind::Recorder, Resource_Tag::Recorder);
        ASSERT_NE(r, nullptr);
        r->source = texture_source ? Resource{t, Resource_Tag::Texture} : Resource{ctx.swapchain_target, Resource_Tag::Target};
        r->frame_size = 32;
        r->user = &seen;
        r->callback = [](void *user, std::span<const u8> frame, Context *) {
            static_cast<Seen *>(user)->firsts.push_back(frame.empty() ? -1 : frame[0]);
            static_cast<Seen *>(user)->sizes.push_back(frame.size());
        };
        const std::vector<std::vector<int>> after_record = {{}, {}, {10}, {10, 20}, {10, 20, 30}};
        for (int k = 0; k < 5; ++k) {
            const f32 value[4] = {f32(10 * (k + 1)) / 255.0f, 0, 0, 1};
            if (texture_source) {
                Region level0;
                level0.tag = Region_Tag::Texture;
                Clear_Value v;
                std::memcpy(v.f, value, sizeof value);
                ASSERT_TRUE(queue_clear(&ctx, {t, Resource_Tag::Texture}, level0, v));
            } else {
                ASSERT_TRUE(queue_clear_target(&ctx, ctx.swapchain_target, value));
            }
            record_ring_command(&ctx, Command_Tag::Record, r);
            ASSERT_TRUE(execute(&ctx));
            EXPECT_EQ(seen.firsts, after_record[usize(k)]) << "after Record " << k + 1;
        }
        auto *destroy =
            static_cast<Cmd_Destroy *>(command_append(&ctx.queue.commands, Command_Tag::Destroy, record_size(sizeof(Cmd_Destroy)),
                                                      Location::current()));
        ASSERT_NE(destroy, nullptr);
        destroy->resource = {r, Resource_Tag::Recorder};
        ctx.queue.destroy_recorders.push_back(r);
        ASSERT_TRUE(execute(&ctx));
        EXPECT_EQ(seen.firsts, (std::vector<int>{10, 20, 30, 40, 50}));
        EXPECT_EQ(seen.sizes, std::vector<u64>(5, 32));
        EXPECT_FALSE(pool_is_allocated(pool_of(&ctx, Pool_Kind::Recorder), r));
    }
}

// A ring of three: the frame written at Replay k is uploaded at Replay k + 2. A callback that
// refuses leaves both counters, so the same buffer comes back and nothing is uploaded; primed
// is true once more frames than the ring holds were written before the call.
TEST_F(Gl_Backend, AReplayerUploadsEachFrameTwoReplaysLater) {
    struct Feed {
        int next = 1;       // value of the next frame
        int refuse_at = 3;  // call number that refuses
        int calls = 0;
        std::vector<bool> primed;
    } feed;
    Texture *t = queue_create_texture(&ctx, {4, 2, 1}, Texture_Format::RGBA_UNORM8, "Replayed");
    ASSERT_NE(t, nullptr);
    auto *r = ring_object<Replayer>(&ctx, Pool_Kind::Replayer, Resource_Tag::Replayer);
    ASSERT_NE(r, nullptr);
    r->destination = t;
    r->frame_size = 32;
    r->user = &feed;
    r->callback = [](void *user, std::span<u8> frame, bool primed, Context *) {
        auto *f = static_cast<Feed *>(user);
        if (++f->calls == f->refuse_at) return false;
        f->primed.push_back(primed);
        std::memset(frame.data(), f->next++, frame.size());
        return true;
    };
    Region level0;
    level0.tag = Region_Tag::Texture;
    Clear_Value zero{};
    ASSERT_TRUE(queue_clear(&ctx, {t, Resource_Tag::Texture}, level0, zero));
    // Per Replay: the value every byte of the texture holds afterwards.
    const int expected[] = {0, 0, 0 /* refused */, 1, 2, 3};
    for (int k = 0; k < 6; ++k) {
        record_ring_command(&ctx, Command_Tag::Replay, r);
        std::vector<u8> got = read_back(t);
        ASSERT_EQ(got.size(), 32u);
        EXPECT_EQ(got, std::vector<u8>(32, u8(expected[k]))) << "after Replay " << k + 1;
    }
    EXPECT_EQ(feed.primed, (std::vector<bool>{false, false, false, false, true}));
}

// A frame capture without a graphics debugger attached does nothing and fails nothing.
TEST_F(Gl_Backend, ACaptureWithoutADebuggerIsANoOp) {
    for (u32 begin : {1u, 0u}) {
        auto *c = static_cast<Cmd_Capture *>(
            command_append(&ctx.queue.commands, Command_Tag::Capture, record_size(sizeof(Cmd_Capture)), Location::current()));
        ASSERT_NE(c, nullptr);
        c->begin = begin;
    }
    EXPECT_TRUE(execute(&ctx));
}

// The window receives the back buffer's bytes as they are (no second sRGB encoding), upside
// down; afterwards sRGB writes are on again, the window framebuffer is bound for drawing and
// reading, and the back buffer is cleared to opaque black.
TEST_F(Gl_Backend, PresentCopiesTheBackBufferUnchangedAndClearsIt) {
    resize(&ctx, 32, 16);
    const f32 colour[4] = {0.1f, 0.5f, 0.2f, 1};
    ASSERT_TRUE(queue_clear_target(&ctx, ctx.swapchain_target, colour));
    ASSERT_TRUE(execute(&ctx));
    EXPECT_TRUE(gl::api.IsEnabled(GL_FRAMEBUFFER_SRGB));
    GLint draw = -1, read = -1, pack = 0;
    gl::api.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    gl::api.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ(draw, 0);
    EXPECT_EQ(read, 0);
    // The back end's pixel-pack binding is put back, so its own cache stays right.
    gl::api.GetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
    gl::api.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    u8 window[32 * 16 * 4] = {};
    gl::api.ReadBuffer(GL_BACK);
    gl::api.ReadPixels(0, 0, 32, 16, GL_RGBA, GL_UNSIGNED_BYTE, window);
    gl::api.BindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack));
    for (usize i = 0; i < sizeof window; i += 4)
        ASSERT_EQ((std::vector<u8>{window[i], window[i + 1], window[i + 2]}), (std::vector<u8>{26, 128, 51})) << i / 4;
    std::vector<u8> back = read_back(ctx.swapchain_texture);
    ASSERT_EQ(back.size(), 32u * 16u * 4u);
    for (usize i = 0; i < back.size(); i += 4)
        ASSERT_EQ((std::vector<u8>{back[i], back[i + 1], back[i + 2], back[i + 3]}), (std::vector<u8>{0, 0, 0, 255})) << i / 4;
}

TEST_F(Gl_Backend, ACommandItCannotPerformFailsTheFrameByName) {
    ASSERT_NE(command_append(&ctx.queue.commands, Command_Tag::Analyze, record_size(sizeof(Cmd_Analyze)),
                             Location::current()),
              nullptr);
    log->lines.clear();
    EXPECT_FALSE(execute(&ctx));
    EXPECT_TRUE(log->contains("ERROR: Analyze is not performed by the kri-gl back end yet (recorded at gl_backend_test.cpp:"))
        << testing::PrintToString(log->lines);
    EXPECT_TRUE(execute(&ctx));  // the next frame is fine again
}

TEST_F(Gl_Backend, AGlErrorIsLoggedWithTheCommandHistoryAndFailsTheFrame) {
    // Mipmaps of a texture recorded after its Destroy reach GL with a deleted name.
    Texture *t = queue_create_texture(&ctx, {2, 2, 1}, Texture_Format::R_F32, "Broken");
    ASSERT_TRUE(execute(&ctx));
    ASSERT_TRUE(queue_generate_mipmaps(&ctx, t));
    queue_destroy_texture(&ctx.queue, t);
    ASSERT_TRUE(queue_generate_mipmaps(&ctx, t));  // GL_INVALID_OPERATION
    log->lines.clear();
    EXPECT_FALSE(execute(&ctx));
    EXPECT_TRUE(log->contains("INFO : Most recent commands leading up to error:"));
    EXPECT_TRUE(log->contains("INFO : \tGENERATE MIPMAPS  from gl_backend_test.cpp:"));
    EXPECT_TRUE(log->contains("INFO : \tDESTROY           from gl_backend_test.cpp:"));
}

namespace {

// Every error the driver holds, asked away: what a command left behind.
std::vector<GLenum> take_gl_errors() {
    std::vector<GLenum> errors;
    for (GLenum e = gl::api.GetError(); e != GL_NO_ERROR && errors.size() < 16; e = gl::api.GetError()) errors.push_back(e);
    return errors;
}

usize count_lines(const Log_Capture &log, std::string_view text) {
    usize n = 0;
    for (const std::string &l : log.lines) n += l.find(text) != std::string::npos;
    return n;
}

}  // namespace

// A storage the driver cannot make (GL_OUT_OF_MEMORY) is a value: the context still starts,
// nothing is copied into, out of or drawn from what was never made, no call reaches the driver
// with a storage it does not have, and the log says so once.
TEST(Gl_Backend_Storage, AStorageTheDriverCannotMakeIsLoggedOnceAndNothingUsesIt) {
    enum class Refused { Belt, Stream_Heap, Download };
    struct Case {
        const char *what;
        Refused refused;
        long long bytes;  // the storage the driver refuses
        const char *logged;
    };
    const Case cases[] = {
        {"the belt", Refused::Belt, (long long)BELT_SIZE,
         "ERROR: The graphics driver could not make the belt of 201.3 MB through which streams reach their buffers "
         "(GL_OUT_OF_MEMORY): nothing streamed is drawn"},
        {"a stream's heap", Refused::Stream_Heap, 4194304,
         "ERROR: The graphics driver could not make a heap of 4.2 MB (GL_OUT_OF_MEMORY): nothing placed on it is "
         "copied or drawn"},
        {"a download's pixel buffer", Refused::Download, 6 * 4 * 4,
         "ERROR: The graphics driver could not make the 96 bytes pixel buffer of a texture's download (GL_OUT_OF_MEMORY): "
         "the download fails"},
    };
    std::string error;
    SDL_Window *window = kri_test::open_gl_window(64, 48, &error);
    ASSERT_NE(window, nullptr) << error;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Log_Capture log(core::Log_Level::Warning);
        Context ctx;
        Init_Descriptor desc;
        desc.window = window;
        kri_test::refused_storage_bytes = c.refused == Refused::Belt ? c.bytes : 0;
        ASSERT_TRUE(init(&ctx, "kri-gl", desc));
        EXPECT_EQ(ctx.belt_mapping == nullptr, c.refused == Refused::Belt);
        kri_test::refused_storage_bytes = c.bytes;

        Stream *s = stream_create(&ctx, 4096, 0, 65536, "Streamed");
        ASSERT_NE(s, nullptr);
        Texture *t = queue_create_texture(&ctx, {6, 4, 1}, Texture_Format::RGBA_UNORM8, "Read");
        ASSERT_NE(t, nullptr);
        const std::vector<u32> values(300, 0x5A5A5A5Au);
        // Three frames: the first makes the storages, the later ones find them refused.
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            stream_reset(s);
            ASSERT_TRUE(stream_write(s, values.data(), values.size() * 4));
            const bool flushed = stream_flush(s);
            if (c.refused == Refused::Belt || (c.refused == Refused::Stream_Heap && frame > 0)) EXPECT_FALSE(flushed);
            else EXPECT_TRUE(flushed);
            Region heap_range;
            heap_range.tag = Region_Tag::Heap_Subregion;
            heap_range.heap = {s->destination->offset, 0, 1200};
            Transfer *from_heap = queue_download(&ctx, {s->destination->heap, Resource_Tag::Heap}, heap_range, 1200);
            Region level0;
            level0.tag = Region_Tag::Texture;
            Transfer *from_texture = queue_download(&ctx, {t, Resource_Tag::Texture}, level0, t->total_size);
            ASSERT_NE(from_heap, nullptr);
            ASSERT_NE(from_texture, nullptr);
            (void)kri_test::execute_until_done(&ctx, from_texture);
            EXPECT_EQ(take_gl_errors(), std::vector<GLenum>{}) << "a call reached the driver with storage it lacks";
            EXPECT_EQ(from_heap->promise->load(), c.refused == Refused::Stream_Heap ? PROMISE_FAILED : PROMISE_COMPLETED);
            EXPECT_EQ(s->destination->heap->storage_refused, c.refused == Refused::Stream_Heap);
            EXPECT_EQ(from_texture->promise->load(), c.refused == Refused::Download ? PROMISE_FAILED : PROMISE_COMPLETED);
            if (c.refused != Refused::Stream_Heap) {
                const std::vector<u8> got(from_heap->chunk->data + from_heap->offset,
                                          from_heap->chunk->data + from_heap->offset + 1200);
                if (c.refused == Refused::Belt) EXPECT_NE(got, bytes_of(values)) << "bytes came through a belt never made";
                else EXPECT_EQ(got, bytes_of(values));
            }
            promise_release(from_heap->promise);
            promise_release(from_texture->promise);
        }
        const usize expected_lines = c.refused == Refused::Download ? 3 : 1;  // one per download refused
        EXPECT_EQ(count_lines(log, c.logged), expected_lines) << testing::PrintToString(log.lines);
        EXPECT_EQ(count_lines(log, "could not make"), expected_lines) << testing::PrintToString(log.lines);
        kri_test::refused_storage_bytes = 0;
        // A storage the driver can make still works beside the refused one.
        Stream *next = stream_create(&ctx, 4096, 0, 65536, "Next");
        ASSERT_NE(next, nullptr);
        if (c.refused != Refused::Belt) {
            ASSERT_TRUE(stream_write(next, values.data(), values.size() * 4));
            ASSERT_TRUE(stream_flush(next));
            Region range;
            range.tag = Region_Tag::Heap_Subregion;
            range.heap = {next->destination->offset, 0, 1200};
            EXPECT_EQ(kri_test::read_back(&ctx, {next->destination->heap, Resource_Tag::Heap}, range, 1200),
                      bytes_of(values));
        }
        stream_fini(next);
        stream_fini(s);
        queue_destroy_texture(&ctx.queue, t);
        fini(&ctx);
    }
    kri_test::close_gl_window(window);
}

// A recorder whose pixel buffers the driver cannot make records nothing: no frame reaches its
// callback, no read goes into a buffer without storage, and the log says so once.
TEST(Gl_Backend_Storage, ARecorderWhoseBuffersTheDriverCannotMakeRecordsNothing) {
    std::string error;
    SDL_Window *window = kri_test::open_gl_window(64, 48, &error);
    ASSERT_NE(window, nullptr) << error;
    Log_Capture log(core::Log_Level::Warning);
    Context ctx;
    Init_Descriptor desc;
    desc.window = window;
    ASSERT_TRUE(init(&ctx, "kri-gl", desc));
    Texture *t = queue_create_texture(&ctx, {4, 2, 1}, Texture_Format::RGBA_UNORM8, "Recorded");
    ASSERT_NE(t, nullptr);
    kri_test::refused_storage_bytes = 32;
    int delivered = 0;
    auto *r = ring_object<Recorder>(&ctx, Pool_Kind::Recorder, Resource_Tag::Recorder);
    ASSERT_NE(r, nullptr);
    r->source = {t, Resource_Tag::Texture};
    r->frame_size = 32;
    r->user = &delivered;
    r->callback = [](void *user, std::span<const u8>, Context *) { *static_cast<int *>(user) += 1; };
    for (int k = 0; k < 5; ++k) {
        record_ring_command(&ctx, Command_Tag::Record, r);
        EXPECT_TRUE(execute(&ctx));
        EXPECT_EQ(take_gl_errors(), std::vector<GLenum>{}) << "a read went into a buffer without storage, Record " << k;
    }
    kri_test::refused_storage_bytes = 0;
    auto *destroy = static_cast<Cmd_Destroy *>(
        command_append(&ctx.queue.commands, Command_Tag::Destroy, record_size(sizeof(Cmd_Destroy)), Location::current()));
    ASSERT_NE(destroy, nullptr);
    destroy->resource = {r, Resource_Tag::Recorder};
    ctx.queue.destroy_recorders.push_back(r);
    EXPECT_TRUE(execute(&ctx));
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(count_lines(log, "pixel buffers of 32 bytes (GL_OUT_OF_MEMORY): nothing is recorded or replayed"), 1u)
        << testing::PrintToString(log.lines);
    queue_destroy_texture(&ctx.queue, t);
    fini(&ctx);
    kri_test::close_gl_window(window);
}
