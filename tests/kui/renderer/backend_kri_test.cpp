// The render-interface UI back end ("kri-gl") on the software driver: a frame of every
// primitive kind, a texture, clips and more vertex words than the stream's staging area holds
// must come out exactly as the "gl" back end draws it.
#include "kui/renderer/kui_renderer_internal.h"

#include "core/log.h"
#include "gl/gl.h"
#include "kio/kio.h"
#include "kri/kri.h"
#include "kts/kts.h"
#include "../../kri/refused_storage.h"

#include <SDL.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace kr = kui_renderer;
using core::f32;
using core::i64;
using core::u32;
using core::u8;

namespace {

constexpr int W = 160, H = 120;

struct Log_Lines {
    std::vector<std::string> lines;
    Log_Lines() {
        core::set_log_sink([](void *user, const core::Log_Message &m) { static_cast<Log_Lines *>(user)->lines.push_back(m.text); },
                           this);
    }
    ~Log_Lines() { core::set_log_sink(nullptr, nullptr); }
    bool contains(std::string_view text) const {
        for (const std::string &l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

SDL_Window *open_window() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return SDL_CreateWindow("kui kri test", 0, 0, W, H, SDL_WINDOW_OPENGL);
}

// An 8 x 8 checker of four colours with a transparent corner.
kr::Image checker() {
    kr::Image image = kr::create_image_blank(8, 8, kr::Channel_Kind::RGBA);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            u8 *p = image.data.data() + (y * 8 + x) * 4;
            const bool odd = ((x / 2) + (y / 2)) % 2 != 0;
            p[0] = odd ? 250 : 20, p[1] = u8(x * 30), p[2] = u8(y * 30), p[3] = (x < 2 && y < 2) ? 0 : 255;
        }
    return image;
}

const f32 clear_colour[4] = {26 / 255.0f, 38 / 255.0f, 51 / 255.0f, 1.0f};

// Every kind, two clips and a field of 60,000 one-pixel rectangles: 360,000 vertex words
// (1.44 MB), more than the 1 MiB staging area of the stream. Under them the window's colour
// laid on the window cleared to it, as a window and a panel draw it: both back ends leave
// those rectangles out, one drawn after a rectangle it covers stays.
void draw_scene(kr::Draw_List *l, kr::Texture_Id texture) {
    const kr::Color bg{26, 38, 51, 255};
    kr::add_clip_rect_rounded(l, {0, 0, W, H}, 0.3f, kr::all_corners, false);
    kr::draw_rect(l, {0, 0}, {W, H}, bg);
    kr::pop_clip_rect(l);
    kr::draw_rect(l, {0, 40}, {60, 40}, bg);
    kr::draw_rect(l, {2, 2}, {20, 20}, {10, 200, 10, 255});
    kr::draw_rect_rounded(l, {10, 10}, {40, 20}, bg, 0.5f, kr::all_corners);
    kr::draw_rect(l, {4, 4}, {60, 30}, {200, 40, 40, 255});
    kr::draw_rect_textured(l, texture, {70, 4}, {40, 40}, {0, 0}, {1, 1}, {255, 255, 255, 255});
    kr::draw_rect_rounded(l, {116, 4}, {40, 30}, {40, 200, 90, 200}, 0.6f, kr::all_corners);
    kr::draw_rect_rounded_outline(l, {116, 40}, {40, 30}, {240, 240, 60, 255}, 0.5f, 2.5f,
                                  kr::Top_Left | kr::Bottom_Right);
    kr::draw_circle(l, {30, 60}, 6, 16, {90, 90, 255, 230});
    kr::draw_line(l, {4, 100}, {80, 80}, 2.0f, {255, 255, 255, 255});
    kr::draw_dashed_line(l, {4, 110}, {150, 110}, 1.5f, 4, 3, {255, 160, 0, 255});
    const kr::Vec2 points[4] = {{90, 80}, {120, 95}, {100, 115}, {150, 116}};
    kr::draw_poly_line(l, points, {0, 255, 255, 255}, 3);
    kr::add_clip_rect_rounded(l, {60, 50, 50, 28}, 0.8f, kr::all_corners, false);
    for (int i = 0; i < 60000; ++i) {
        const int x = 60 + i % 50, y = 50 + (i / 50) % 28;
        kr::draw_rect(l, {f32(x), f32(y)}, {1, 1}, {u8(i * 7), u8(i * 13), u8(i * 29), u8(16 + i % 64)});
    }
    kr::pop_clip_rect(l);
    kr::add_clip_rect(l, {130, 80, 20, 10}, false);
    kr::draw_rect(l, {120, 70}, {40, 40}, {255, 0, 255, 180});
    kr::pop_clip_rect(l);
}

// One frame of the scene through the renderer's back end.
void draw_frame(kr::Renderer *r, kr::Texture *texture) {
    ASSERT_TRUE(r->backend->begin(r->ctx, clear_colour, W, H));
    kr::reset_draw_list(r->draw_list);
    bool ok = false;
    kr::Texture_Id id = r->backend->texture_reference(r->ctx, texture, &ok);
    ASSERT_TRUE(ok);
    draw_scene(r->draw_list, id);
    kr::sort_draw_commands(r->draw_list);
    ASSERT_TRUE(r->backend->end(r->ctx, r->draw_list));
}

// The window's rows top to bottom.
std::vector<u8> read_window() {
    std::vector<u8> rows(W * H * 4), px(W * H * 4);
    gl::api.ReadBuffer(GL_BACK);
    gl::api.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < H; ++y) std::memcpy(&px[core::usize(y * W * 4)], &rows[core::usize((H - 1 - y) * W * 4)], W * 4);
    return px;
}

// Pixels that differ (-1 for images of different sizes), and the first of them.
std::string first_difference(const std::vector<u8> &a, const std::vector<u8> &b, int *count) {
    *count = a.size() == b.size() ? 0 : -1;
    std::string first;
    for (core::usize i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        if (std::memcmp(&a[i], &b[i], 4) != 0) {
            if (++*count == 1)
                first = core::format("first at (%d, %d): gl %d %d %d %d, kri %d %d %d %d", i64(i / 4 % W), i64(i / 4 / W),
                                     a[i], a[i + 1], a[i + 2], a[i + 3], b[i], b[i + 1], b[i + 2], b[i + 3]);
        }
    return first;
}

class Kri_Backend : public ::testing::Test {
protected:
    SDL_Window *window = nullptr;
    kio::Context fs;
    kri::Context context;
    kr::Renderer renderer;
    bool fs_started = false, started = false;
    std::filesystem::path home;

    void SetUp() override {
        // The program-binary cache goes into a home folder of this run, not the user's.
        home = std::filesystem::temp_directory_path() / core::format("kui-kri-test-%d", i64(getpid()));
        std::filesystem::create_directories(home);
        ASSERT_EQ(setenv("XDG_DATA_HOME", home.c_str(), 1), 0);
        window = open_window();
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ASSERT_TRUE(kio::init(&fs, kts::context(), "kui-kri-test", kio::Init_Flag::MEM));
        fs_started = true;
    }
    void TearDown() override {
        if (started) kr::fini(&renderer);
        if (fs_started) kio::fini(&fs);
        if (window) SDL_DestroyWindow(window);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    bool start(std::string_view backend) {
        kr::Backend_Options o;
        o.window = window;
        o.kts_ctx = kts::context();
        o.kio_ctx = &fs;
        o.backend = backend;
        o.user = &context;
        started = kr::init(&renderer, o);
        return started;
    }
};

}  // namespace

TEST_F(Kri_Backend, draws_the_same_frame_as_the_gl_back_end) {
    const kr::Image image = checker();
    // The reference: the "gl" back end on the same window.
    std::vector<u8> expected;
    {
        kr::Renderer gl;
        kr::Backend_Options o;
        o.window = window;
        o.backend = "gl";
        ASSERT_TRUE(kr::init(&gl, o));
        kr::Texture *t = gl.backend->texture_create(gl.ctx, image, kr::Texture_Filter::NEAREST, kr::Texture_Wrap::CLAMP,
                                                    "Checker", core::Source_Location::current());
        ASSERT_NE(t, nullptr);
        draw_frame(&gl, t);
        expected = read_window();
        kr::fini(&gl);
    }

    ASSERT_TRUE(start("kri-gl"));
    kr::Texture *t = renderer.backend->texture_create(renderer.ctx, image, kr::Texture_Filter::NEAREST,
                                                      kr::Texture_Wrap::CLAMP, "Checker", core::Source_Location::current());
    ASSERT_NE(t, nullptr);
    // The technique's program is built by the render interface over the first frames; until it
    // is ready a frame shows only the clear colour.
    std::vector<u8> drawn;
    int differing = 0;
    std::string first;
    for (int frame = 0; frame < 100; ++frame) {
        draw_frame(&renderer, t);
        drawn = read_window();
        first = first_difference(expected, drawn, &differing);
        if (differing == 0) break;
    }
    EXPECT_EQ(differing, 0) << first;
}

// A size change records one Resize, before the frame's Clear; an unchanged size records none.
TEST_F(Kri_Backend, a_resize_is_recorded_once_before_the_clear) {
    ASSERT_TRUE(start("kri-gl"));
    struct Case {
        int width, height;
        std::vector<kri::Command_Tag> recorded;
    } cases[] = {
        {W, H, {kri::Command_Tag::Resize, kri::Command_Tag::Clear}},  // the first frame has no size yet
        {W, H, {kri::Command_Tag::Clear}},
        {W - 20, H - 10, {kri::Command_Tag::Resize, kri::Command_Tag::Clear}},
        {W - 20, H - 10, {kri::Command_Tag::Clear}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("%dx%d", i64(c.width), i64(c.height)));
        ASSERT_TRUE(kri::execute(&context));  // nothing recorded is left over
        ASSERT_TRUE(renderer.backend->begin(renderer.ctx, clear_colour, c.width, c.height));
        std::vector<kri::Command_Tag> recorded;
        kri::command_for_each(context.queue.commands,
                              [&](const kri::Command_Header *h, const void *) { recorded.push_back(h->tag); });
        EXPECT_EQ(recorded, c.recorded);
        EXPECT_EQ(context.swapchain_target->size[0], u32(c.width));
        EXPECT_EQ(context.swapchain_target->size[1], u32(c.height));
        kr::reset_draw_list(renderer.draw_list);
        ASSERT_TRUE(renderer.backend->end(renderer.ctx, renderer.draw_list));
    }
}

// Vertex words without records (kind 0 draws nothing) can outgrow the 8 MiB stream buffer:
// such a frame is not drawn and says so, instead of being copied past the buffer's end, and
// the next frame draws again.
TEST_F(Kri_Backend, a_frame_larger_than_the_stream_is_refused_whole) {
    ASSERT_TRUE(start("kri-gl"));
    auto frame = [&](bool oversized) {
        ASSERT_TRUE(renderer.backend->begin(renderer.ctx, clear_colour, W, H));
        kr::reset_draw_list(renderer.draw_list);
        kr::draw_rect(renderer.draw_list, {10, 10}, {20, 20}, {255, 0, 0, 255});
        if (oversized) { ASSERT_GE(kr::reserve_vertex_records(renderer.draw_list, kr::Prim_Kind::Invalid, 2200000, 0, 0), 0); }
        kr::sort_draw_commands(renderer.draw_list);
        ASSERT_TRUE(renderer.backend->end(renderer.ctx, renderer.draw_list));
    };
    auto red_at_centre = [] { return read_window()[core::usize((20 * W + 20) * 4)]; };
    for (int i = 0; i < 100 && red_at_centre() != 255; ++i) frame(false);  // until the program is built
    ASSERT_EQ(red_at_centre(), 255);
    Log_Lines log;
    frame(true);
    EXPECT_TRUE(log.contains("does not fit the 8388608-byte stream; it is not drawn")) << testing::PrintToString(log.lines);
    EXPECT_EQ(red_at_centre(), 26);  // the clear colour only
    frame(false);
    EXPECT_EQ(red_at_centre(), 255);
}

TEST_F(Kri_Backend, textures_slots_and_handles) {
    ASSERT_TRUE(start("kri-gl"));
    const kr::Image small = checker();
    // Larger than the interface allows in either direction: not created (and nothing recorded).
    for (auto [w, h] : {std::pair{16385, 4}, std::pair{4, 16385}}) {
        kr::Image big;
        big.width = w, big.height = h, big.channels = kr::Channel_Kind::RGBA;
        EXPECT_EQ(renderer.backend->texture_create(renderer.ctx, big, kr::Texture_Filter::LINEAR, kr::Texture_Wrap::CLAMP,
                                                   "Big", core::Source_Location::current()),
                  nullptr);
    }
    // Eight units: ids 2..9, the same texture keeps its id, a ninth gets 0.
    std::vector<kr::Texture *> textures;
    for (int i = 0; i < 9; ++i) {
        textures.push_back(renderer.backend->texture_create(renderer.ctx, small, kr::Texture_Filter::LINEAR,
                                                            kr::Texture_Wrap::REPEAT, "T", core::Source_Location::current()));
        ASSERT_NE(textures.back(), nullptr);
    }
    bool ok = false;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(renderer.backend->texture_reference(renderer.ctx, textures[core::usize(i)], &ok), u32(i + 2));
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(renderer.backend->texture_reference(renderer.ctx, textures[3], &ok), 5u);
    EXPECT_EQ(renderer.backend->texture_reference(renderer.ctx, textures[8], &ok), 0u);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(renderer.backend->begin(renderer.ctx, clear_colour, W, H));
    kr::reset_draw_list(renderer.draw_list);
    ASSERT_TRUE(renderer.backend->end(renderer.ctx, renderer.draw_list));
    // A handle links back to its texture (the owned slot's id); an unknown handle links nothing.
    const u32 handle = renderer.backend->texture_handle(renderer.ctx, textures[4]);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(renderer.backend->texture_link(renderer.ctx, handle, &ok), 2u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(renderer.backend->texture_reference(renderer.ctx, textures[4], &ok), 2u);
    EXPECT_EQ(renderer.backend->texture_link(renderer.ctx, 0, &ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(renderer.backend->texture_link(renderer.ctx, 4000, &ok), 0u);
    EXPECT_FALSE(ok);
    for (kr::Texture *t : textures) renderer.backend->texture_destroy(renderer.ctx, t);
}

TEST_F(Kri_Backend, an_unknown_render_interface_back_end_fails_cleanly) {
    Log_Lines log;
    EXPECT_FALSE(start("kri-vulkan"));
    EXPECT_TRUE(log.contains("Unknown rendering backend: kri-vulkan")) << testing::PrintToString(log.lines);
    EXPECT_EQ(renderer.draw_list, nullptr);
}

// A storage of the render interface that the driver cannot make (the belt through which the
// frame's words stream, or the UI's stream buffer): the UI starts, draws nothing it could not
// send, says so once, and every frame still ends.
TEST_F(Kri_Backend, a_stream_storage_the_driver_cannot_make_draws_nothing_and_is_told_once) {
    struct Case {
        const char *what;
        long long bytes;  // the storage the driver refuses
        const char *logged;
    };
    const Case cases[] = {
        {"the belt", (long long)kri::BELT_SIZE, "could not make the belt of 201.3 MB"},
        {"the UI's stream buffer", 8388608, "could not make a heap of 8.4 MB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Log_Lines log;
        kri_test::refused_storage_bytes = c.bytes;
        ASSERT_TRUE(start("kri-gl"));
        auto red_at_centre = [] { return read_window()[core::usize((20 * W + 20) * 4)]; };
        for (int frame = 0; frame < 40; ++frame) {
            ASSERT_TRUE(renderer.backend->begin(renderer.ctx, clear_colour, W, H));
            kr::reset_draw_list(renderer.draw_list);
            kr::draw_rect(renderer.draw_list, {10, 10}, {20, 20}, {255, 0, 0, 255});
            kr::sort_draw_commands(renderer.draw_list);
            EXPECT_TRUE(renderer.backend->end(renderer.ctx, renderer.draw_list));
            EXPECT_EQ(red_at_centre(), 26) << "drawn from a storage never made, frame " << frame;
        }
        core::usize told = 0, refused = 0;
        for (const std::string &l : log.lines) {
            told += l.find(c.logged) != std::string::npos;
            refused += l.find("could not make") != std::string::npos;
        }
        EXPECT_EQ(told, 1u) << testing::PrintToString(log.lines);
        EXPECT_EQ(refused, 1u) << testing::PrintToString(log.lines);
        kri_test::refused_storage_bytes = 0;
        kr::fini(&renderer);
        started = false;
    }
}
