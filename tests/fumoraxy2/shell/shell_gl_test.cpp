// The viewport compose pass and the volume viewer's slice and read-back on llvmpipe, with small
// hand-made textures in place of the simulator's; the GPU monitor's detection on this context.
#include "fumoraxy2/shell/shell_services.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "../overlay_passes/uniform_name_check.h"
#include "support/gl_context.h"

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

namespace sim = fumoraxy_simulator;
using sim::Internal_Texture_Format;
using sim::Texture_Name;
using main::f32;
using main::i32;

using Rgb = std::array<f32, 3>;

class Shell_Gl : public fumo_test::Gl_Test {
protected:
    fumo_test::Fail_On_Undeclared_Uniforms uniform_check;
    std::unique_ptr<sim::Context> ctx = std::make_unique<sim::Context>();
    main::Volume_Viewer_State viewer;

    void SetUp() override {
        Gl_Test::SetUp();
        std::string error;
        ASSERT_TRUE(main::create_volume_viewer(&viewer, {8, 8}, &error)) << error;
    }
    void TearDown() override {
        for (auto &chain : ctx->textures) sim::delete_texture_chain(&chain);
        main::destroy_volume_viewer(&viewer);
        Gl_Test::TearDown();
    }
    sim::Texture_Swap_Chain &chain(Texture_Name name, Internal_Texture_Format format, i32 w, i32 h, i32 d) {
        auto &c = ctx->textures[core::usize(name)];
        c = sim::make_texture_chain(name, format, w, h, d, true, sim::Texture_Addressing_Mode::Clamp, false, 1);
        return c;
    }
    // The viewport texture's pixel, as 0..1 floats.
    std::array<f32, 4> pixel(i32 x, i32 y) {
        std::vector<core::u8> texels(8 * 8 * 4);
        gl::api.GetTextureImage(viewer.viewport_texture.handle, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(texels.size()),
                                texels.data());
        const core::u8 *p = &texels[core::usize((y * 8 + x) * 4)];
        return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
    }
    void expect_rgb(std::array<f32, 4> got, Rgb want, f32 tolerance = 1.5f / 255) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[core::usize(i)], want[core::usize(i)], tolerance) << "component " << i;
    }
};

TEST_F(Shell_Gl, viewport_compose) {
    // A 4 x 4 final image of (1, 0, 0, 0.5) shown on the lower-left 4 x 4 of the 8 x 8 texture;
    // the overlay (premultiplied) is (0, 0.25, 0, 0.5) there.
    auto &final_image = chain(Texture_Name::Render_Final, Internal_Texture_Format::RGBA32F, 4, 4, 0);
    std::vector<f32> image(4 * 4 * 4);
    for (int i = 0; i < 16; ++i) image[core::usize(i * 4)] = 1, image[core::usize(i * 4 + 3)] = 0.5f;
    gl::api.TextureSubImage2D(GLuint(final_image.current_handle), 0, 0, 0, 4, 4, GL_RGBA, GL_FLOAT, image.data());
    std::vector<core::u8> overlay(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            core::u8 *p = &overlay[core::usize((y * 8 + x) * 4)];
            if (x < 4 && y < 4) p[1] = 64, p[3] = 128;
            else p[2] = 255, p[3] = 255;  // outside the used region: must not show
        }
    gl::api.TextureSubImage2D(viewer.overlay_texture.handle, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, overlay.data());
    ctx->sim_ctx.output_size = {4, 4};

    struct Case {
        const char *name;
        bool scene_tab;
        sim::Capture_Type capture;
        sim::Blend_Mode blend;
        Rgb want;  // linear result, shown with 1/2.2
    };
    const f32 a = 64 / 255.f, oa = 128 / 255.f;
    const Case cases[] = {
        {"Scene: overlay over the image", true, sim::Capture_Type::Render_Viewport, sim::Blend_Mode::Straight_Alpha,
         {1 - oa, a, 0}},
        {"Render: no overlay", false, sim::Capture_Type::Render_All, sim::Blend_Mode::Premultiplied_Alpha, {1, 0, 0}},
        {"straight alpha capture premultiplies", false, sim::Capture_Type::Render_All, sim::Blend_Mode::Straight_Alpha,
         {0.5f, 0, 0}},
        {"straight alpha on Scene", true, sim::Capture_Type::Smoke, sim::Blend_Mode::Straight_Alpha,
         {0.5f * (1 - oa), a, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ctx->sim_ctx.capture_data.capture_type = c.capture;
        ctx->sim_ctx.capture_data.blend_mode = c.blend;
        main::render_viewport_textures(&viewer, ctx.get(), c.scene_tab);
        Rgb shown;
        for (int i = 0; i < 3; ++i) shown[core::usize(i)] = std::pow(c.want[core::usize(i)], 1 / 2.2f);
        for (auto [x, y] : {std::pair{0, 0}, {3, 3}, {1, 2}}) {
            auto p = pixel(x, y);
            expect_rgb(p, shown);
            EXPECT_EQ(p[3], 1.f);
        }
        expect_rgb(pixel(6, 6), {0, 0, 0});  // cleared outside the output size
    }
    GLint bound = -1;
    gl::api.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

// The viewer's textures at the largest display's size, where the driver keeps them in the
// process's memory, are held to what the machine can still give before they are made: a size
// they do not fit is not made, the smaller one is, and the refusal says why. Where the storage
// is the GPU's own, nothing is asked.
TEST_F(Shell_Gl, volume_viewer_textures_the_machine_cannot_give_are_made_at_the_least_size) {
    struct Case {
        const char *what;
        bool machine_asked;  // the driver keeps its storage in the process's memory
        core::u64 room;      // what the process may still map
        std::array<i32, 2> made;
        const char *refusal;  // a part of the words; null: none
    };
    static core::u64 room_now = 0;
    const Case cases[] = {
        {"room enough", true, core::u64(1) << 30, {64, 48}, nullptr},
        {"too little room", true, 40 << 10, {16, 12},
         "its textures at 64 x 48 need 36.9 KB of graphics memory, more than three quarters of the 41.0 KB this "
         "process may still map under its address-space limit"},
        {"the GPU's own memory", false, 40 << 10, {64, 48}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        main::destroy_volume_viewer(&viewer);
        room_now = c.room;
        core::Memory_Limits (*read)() = !c.machine_asked ? nullptr : +[] {
            core::Memory_Limits m;
            m.physical = core::u64(16) << 30;
            m.available = core::u64(14) << 30;
            m.address_space_used = core::u64(3) << 30;
            m.address_space_limit = m.address_space_used + room_now;
            return m;
        };
        std::string refusal, error;
        ASSERT_TRUE(main::create_volume_viewer_within(&viewer, {64, 48}, {16, 12}, read, &refusal, &error)) << error;
        if (c.refusal) EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        else EXPECT_EQ(refusal, "");
        for (const sim::Target_Texture *t : {&viewer.viewport_texture, &viewer.overlay_texture, &viewer.depth_texture}) {
            EXPECT_EQ(t->width, c.made[0]);
            EXPECT_EQ(t->height, c.made[1]);
            GLint w = 0;
            gl::api.GetTextureLevelParameteriv(t->handle, 0, GL_TEXTURE_WIDTH, &w);
            EXPECT_EQ(w, c.made[0]) << "the texture's storage";
        }
    }
}

TEST_F(Shell_Gl, thumbnail_read_back_scales_the_output_region_top_row_first) {
    // The output covers the lower-left 4 x 2 of the 8 x 8 viewport texture: its bottom row red,
    // its top row green; everything outside it blue, which must not bleed in.
    std::vector<core::u8> texels(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            core::u8 *p = &texels[core::usize((y * 8 + x) * 4)];
            p[3] = 255;
            if (x >= 4 || y >= 2) p[2] = 255;
            else if (y == 0) p[0] = 255;
            else p[1] = 255;
        }
    gl::api.TextureSubImage2D(viewer.viewport_texture.handle, 0, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());

    struct Case {
        const char *name;
        std::array<i32, 2> size;
    } cases[] = {{"same size", {4, 2}}, {"halved width", {2, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<core::u8> got = main::read_viewport_thumbnail(&viewer, {4, 2}, c.size);
        ASSERT_EQ(got.size(), core::usize(c.size[0] * c.size[1] * 4));
        for (int x = 0; x < c.size[0]; ++x) {
            const core::u8 *top = &got[core::usize(x * 4)];
            const core::u8 *bottom = &got[core::usize((c.size[0] + x) * 4)];
            EXPECT_EQ((std::array{top[0], top[1], top[2], top[3]}), (std::array<core::u8, 4>{0, 255, 0, 255})) << x;
            EXPECT_EQ((std::array{bottom[0], bottom[1], bottom[2], bottom[3]}), (std::array<core::u8, 4>{255, 0, 0, 255}))
                << x;
        }
    }
    GLint bound = -1;
    gl::api.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(Shell_Gl, volume_viewer_slices_colours_and_read_back) {
    // A 4^3 RGBA32F volume whose voxel (x, y, z) holds (x, y, z, 1) / 3, with a few special
    // voxels in the z = 2 layer.
    constexpr int n = 4;
    std::vector<f32> voxels(n * n * n * 4);
    auto at = [&](int x, int y, int z) { return &voxels[core::usize(((z * n + y) * n + x) * 4)]; };
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                f32 *v = at(x, y, z);
                v[0] = x / 3.f, v[1] = y / 3.f, v[2] = z / 3.f, v[3] = 1;
            }
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    at(0, 0, 2)[1] = nan;
    at(1, 0, 2)[2] = inf;
    at(2, 0, 2)[0] = 2;  // out of range
    for (Texture_Name name : {Texture_Name::Debug, Texture_Name::Pressure, Texture_Name::Velocity}) {
        auto &c = chain(name, Internal_Texture_Format::RGBA32F, n, n, n);
        gl::api.TextureSubImage3D(GLuint(c.current_handle), 0, 0, 0, 0, n, n, n, GL_RGBA, GL_FLOAT, voxels.data());
    }
    viewer.display_size = {8, 8};
    viewer.read_voxel = {1, 2, 3};

    struct Case {
        const char *name;
        Texture_Name texture;
        main::i64 direction;
        bool show_clipped, show_nan, log_colors;
        i32 px, py;  // pixel of the 8 x 8 texture: voxel (px / 2, py / 2) of the slice
        Rgb want;
    };
    // (1/3, 0, 0) / 2 has length 1/6: decade 6 (0.1 to 1), orange brightened by t.
    const f32 t = std::pow(std::floor(255 * (std::log10(1 / 6.f) + 7 - 6)) / 255, 2.2f);
    const Case cases[] = {
        {"z slice shows the coordinates", Texture_Name::Debug, 2, false, true, false, 7, 5, {1, 2 / 3.f, 2 / 3.f}},
        {"x slice", Texture_Name::Debug, 0, false, true, false, 1, 6, {2 / 3.f, 0, 1}},
        {"y slice", Texture_Name::Debug, 1, false, true, false, 3, 7, {1 / 3.f, 2 / 3.f, 1}},
        {"NaN shows magenta", Texture_Name::Debug, 2, false, true, false, 0, 0, {1, 0, 1}},
        {"infinity shows cyan", Texture_Name::Debug, 2, false, true, false, 2, 0, {0, 1, 1}},
        {"out of range shows yellow when clipped", Texture_Name::Debug, 2, true, true, false, 4, 0, {1, 1, 0}},
        // Pressure: red / 0.1 over -1..1, grey by its swizzle.
        {"pressure", Texture_Name::Pressure, 2, false, true, false, 0, 2, {0.5f, 0.5f, 0.5f}},
        {"pressure clipped to white", Texture_Name::Pressure, 2, false, true, false, 2, 2, {1, 1, 1}},
        {"velocity over -1..1", Texture_Name::Velocity, 2, false, true, false, 2, 6, {2 / 3.f, 1, 5 / 6.f}},
        {"log colours", Texture_Name::Debug, 2, false, true, true, 2, 0, {1, 0.5f + 0.5f * t, t}},
        {"log colours: zero is black", Texture_Name::Debug, 2, false, true, true, 0, 0, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        viewer.active_texture = c.texture;
        viewer.slice_direction = c.direction;
        viewer.slice = c.log_colors ? 0.1 : 0.5 + 0.125;  // layer 0, else 2
        viewer.show_clipped = c.show_clipped;
        viewer.show_nan = c.show_nan;
        viewer.log_colors = c.log_colors;
        if (c.log_colors) viewer.scale[core::usize(Texture_Name::Debug)] = 2;
        main::render_volume_viewer_textures(&viewer, ctx.get());
        viewer.scale[core::usize(Texture_Name::Debug)] = 1;
        Rgb want = c.want;
        for (f32 &w : want) w = std::clamp(w, 0.f, 1.f);
        expect_rgb(pixel(c.px, c.py), want);
    }
    // The read voxel (1, 2, 3), exactly.
    EXPECT_EQ(viewer.readback, (std::array<f32, 4>{1 / 3.f, 2 / 3.f, 1, 1}));
    // No voxel chosen: nothing is read.
    viewer.read_voxel = {-1, -1, -1};
    viewer.readback = {9, 9, 9, 9};
    main::render_volume_viewer_textures(&viewer, ctx.get());
    EXPECT_EQ(viewer.readback, (std::array<f32, 4>{9, 9, 9, 9}));
    // The shown texture keeps its own filters.
    GLint min_filter = 0;
    gl::api.GetTextureParameteriv(GLuint(ctx->textures[core::usize(Texture_Name::Velocity)].current_handle),
                                  GL_TEXTURE_MIN_FILTER, &min_filter);
    EXPECT_EQ(min_filter, GL_LINEAR);
}

TEST_F(Shell_Gl, unsigned_volumes_read_back_as_floats) {
    auto &c = chain(Texture_Name::Debug, Internal_Texture_Format::R32UI, 2, 2, 2);
    const core::u32 values[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    gl::api.TextureSubImage3D(GLuint(c.current_handle), 0, 0, 0, 0, 2, 2, 2, GL_RED_INTEGER, GL_UNSIGNED_INT, values);
    viewer.active_texture = Texture_Name::Debug;
    viewer.display_size = {8, 8};
    viewer.slice = 0.75;
    viewer.read_voxel = {1, 0, 1};
    main::render_volume_viewer_textures(&viewer, ctx.get());
    EXPECT_EQ(viewer.readback, (std::array<f32, 4>{5, 0, 0, 1}));
    expect_rgb(pixel(0, 0), {1, 0, 0});  // 4, shown clamped
}

// The mouse at or past the picture's far edge names the voxel one past the end; the viewer
// reads the last voxel instead, on every slice axis of a volume whose sides all differ.
TEST_F(Shell_Gl, read_back_at_the_far_edge_is_the_last_voxel) {
    const std::array<main::i64, 3> size{4, 3, 2};
    std::vector<f32> voxels(4 * 3 * 2 * 4);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                f32 *v = &voxels[core::usize(((z * 3 + y) * 4 + x) * 4)];
                v[0] = f32(x), v[1] = f32(y), v[2] = f32(z), v[3] = 1;
            }
    auto &c = chain(Texture_Name::Debug, Internal_Texture_Format::RGBA32F, 4, 3, 2);
    gl::api.TextureSubImage3D(GLuint(c.current_handle), 0, 0, 0, 0, 4, 3, 2, GL_RGBA, GL_FLOAT, voxels.data());
    viewer.active_texture = Texture_Name::Debug;
    viewer.display_size = {8, 8};
    struct Case {
        main::f64 at;  // u, v and slice
        std::array<f32, 4> voxel;
    } cases[] = {{1.0, {3, 2, 1, 1}}, {0.0, {0, 0, 0, 1}}};
    for (main::i64 axis = 0; axis < 3; ++axis)
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " at " << k.at);
            viewer.slice_direction = axis;
            viewer.slice = k.at;
            viewer.read_voxel = main::volume_viewer_read_voxel(k.at, k.at, k.at, axis, size);
            viewer.readback = {-1, -1, -1, -1};
            main::render_volume_viewer_textures(&viewer, ctx.get());
            EXPECT_EQ(viewer.readback, k.voxel);
        }
}

TEST(Volume_Viewer, letterbox_and_defaults) {
    struct Case {
        std::array<i32, 2> display, texture;
        std::array<i32, 4> viewport;
    };
    const Case cases[] = {
        {{800, 400}, {1920, 1080}, {0, 0, 1920, 960}},
        {{400, 800}, {1920, 1080}, {0, 0, 540, 1080}},
        {{1920, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},
    };
    for (const Case &c : cases) EXPECT_EQ(main::volume_viewer_viewport(c.display, c.texture), c.viewport);
    main::Volume_Viewer_State s;
    main::set_volume_viewer_defaults(&s);
    auto i = [](Texture_Name n) { return core::usize(n); };
    EXPECT_EQ(s.scale[i(Texture_Name::Shadow)], 3);
    EXPECT_EQ(s.range_min[i(Texture_Name::Collision3)], 0.254);
    EXPECT_EQ(s.range_max[i(Texture_Name::Collision3)], 0.255);
    EXPECT_EQ(s.scale[i(Texture_Name::Collision3)], 1000);
    EXPECT_EQ(s.swizzle_g[i(Texture_Name::Divergence)], 0);
    EXPECT_EQ(s.scale[i(Texture_Name::Pressure)], 0.1);
    EXPECT_EQ(s.range_min[i(Texture_Name::Velocity)], -1);
    EXPECT_EQ(s.range_max[i(Texture_Name::Debug)], 1);
    EXPECT_EQ(s.swizzle_b[i(Texture_Name::Debug)], 2);
    EXPECT_EQ(s.active_texture, Texture_Name::Velocity);
    EXPECT_EQ(s.read_voxel, (std::array<main::i64, 3>{-1, -1, -1}));
}

std::mutex log_lock;
std::vector<std::string> logged;

TEST_F(Shell_Gl, gpu_monitor_detection_on_this_context) {
    core::set_log_sink(
        [](void *, const core::Log_Message &m) {
            std::lock_guard g(log_lock);
            if (m.level == core::Log_Level::Info) logged.push_back(m.text);
        },
        nullptr);
    // Mesa's software driver offers no memory counters and has no DRM card: every provider,
    // and the choice among them (no name), finds nothing.
    struct Case {
        const char *provider, *chosen;
    };
    for (const Case c : {Case{"null", "null"}, {"nvx", "nvx"}, {"drm", "drm"}, {"no such", "null"}, {"", "null"}}) {
        SCOPED_TRACE(c.provider);
        logged.clear();
        main::init_gpu_monitor(c.provider);
        main::update_gpu_usage();
        EXPECT_EQ(logged, (std::vector<std::string>{core::format("GPU monitor: \"%s\"", c.chosen), "Could not detect device."}));
        EXPECT_EQ(main::gpu_device(), nullptr);
        EXPECT_EQ(main::gpu_usage_snapshot.capacity, 0u);
    }
    core::set_log_sink(nullptr, nullptr);
}

}  // namespace
