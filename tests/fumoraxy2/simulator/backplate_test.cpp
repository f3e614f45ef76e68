// Backplates: sequence naming and counting on real files, loading a PNG that the test writes
// into `Backplate_Texture`, the frame chosen from the settings, compositing under the render
// image, the background colour fill, and bad files (missing, corrupt, unshowable format).
#include "simulator_gl_fixture.h"

#include "core/log.h"
#include "fumoraxy2/simulator/render_backplate.h"
#include "gl/gl.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace sim_test {
namespace {

using fs::Texture_Name;

TEST(Backplate_Sequence, FrameNames) {
    struct Case {
        const char *path;
        core::i64 index;
        const char *expected;
    };
    const Case cases[] = {
        {"smoke_0010.png", 3, "smoke_0013.png"},
        {"smoke_0010.png", 0, "smoke_0010.png"},
        {"plate_99.png", 2, "plate_101.png"},
        {"plate_0998.png", 5, "plate_1003.png"},
        {"0010.png", 3, "0013.png"},
        {"plate.png", 4, "plate.png"},
        {"/data/shot.v2/frame7.exr", 1, "/data/shot.v2/frame8.exr"},
        {"home://plates/plate_0001.png", 2, "home://plates/plate_0003.png"},
        {"no_extension_12", 1, ""},
        {"plate_123456789012345678.png", 1, "plate_123456789012345679.png"},  // 18 digits count
        {"plate_1234567890123456789.png", 1, "plate_1234567890123456789.png"},  // 19 are no number
    };
    for (const Case &c : cases) EXPECT_EQ(fs::sequence_frame_filename(c.path, c.index), c.expected) << c.path;
}

class Backplate_Test : public Simulator_Gl_Test {
public:
    // The asset package reads and writes on the task pool.
    static void SetUpTestSuite() {
        Simulator_Gl_Test::SetUpTestSuite();
        ASSERT_TRUE(kts::init(2));
    }
    static void TearDownTestSuite() {
        kts::fini();
        Simulator_Gl_Test::TearDownTestSuite();
    }

protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        ASSERT_TRUE(kio::init(&kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        ASSERT_TRUE(kam::init(&kam_ctx, kts::context(), &kio_ctx));
        ctx->kio_ctx = &kio_ctx;
        ctx->kam_ctx = &kam_ctx;
        ctx->sim_ctx.backplate = {};
        ctx->sim_ctx.backplate.active = true;
        ctx->sim_ctx.cam_aspect = 1;
        ctx->sim_ctx.viewport_aspect = 1;
        started = true;
    }
    void TearDown() override {
        if (started) {
            fs::delete_texture_chain(&target);
            ctx->kio_ctx = nullptr;
            ctx->kam_ctx = nullptr;
            kam::fini(&kam_ctx);
            kio::fini(&kio_ctx);
        }
        Simulator_Gl_Test::TearDown();
    }

    std::string path(const std::string &name) const { return (tmp.path / name).string(); }

    // Writes an image file through the asset package's writer of that name.
    void write_image(const std::string &name, kam::Image_Format format, core::u32 w, core::u32 h,
                     std::vector<core::u8> pixels, const char *writer = "PNG") {
        kam::Image *image = kam::image_new("");
        ASSERT_NE(image, nullptr);
        ASSERT_NE(kam::image_add_layer(image, "main", format, w, h, pixels, kam::Pixel_Mode::COPY), nullptr);
        kam::Resource *r = kam::write_file(&kam_ctx, path(name), writer, image, 0);
        EXPECT_EQ(kam::resource_wait_status(r), kam::Status::COMPLETED);
        kam::dispose(r);
        kam::image_free(image);
    }
    // A one-texel RGBA8 PNG of one colour.
    void write_solid(const std::string &name, std::array<core::u8, 4> rgba) {
        write_image(name, kam::Image_Format::RGBA_UNORM8, 1, 1, {rgba[0], rgba[1], rgba[2], rgba[3]});
    }

    // A render target of w × h RGBA floats filled with one value; the render size follows it.
    void make_target(int w, int h, std::array<float, 4> value) {
        fs::delete_texture_chain(&target);
        target = fs::make_texture_chain(Texture_Name::External, fs::Internal_Texture_Format::RGBA32F, w, h, 0, false,
                                        fs::Texture_Addressing_Mode::Clamp, false, 1);
        std::vector<float> texels;
        for (int i = 0; i < w * h; ++i) texels.insert(texels.end(), value.begin(), value.end());
        write_rgba(GLuint(target.current_handle), {w, h, 1}, texels);
        ctx->sim_ctx.render_size = {w, h};
    }
    std::vector<float> target_texels() const { return read_rgba(GLuint(target.current_handle)); }
    const fs::Texture_Swap_Chain &plate() const { return ctx->textures[core::usize(Texture_Name::Backplate_Texture)]; }

    fumo_test::Temp_Dir tmp;
    kio::Context kio_ctx{};
    kam::Context kam_ctx{};
    fs::Texture_Swap_Chain target{};
    bool started = false;
};

TEST_F(Backplate_Test, CountsConsecutiveFramesUpToTheFirstGap) {
    write_solid("plate.png", {1, 2, 3, 4});
    for (int f = 998; f <= 1003; ++f) write_solid(core::format("plate_%04d.png", f), {1, 2, 3, 4});
    write_solid("plate_1005.png", {1, 2, 3, 4});  // after a gap: not part of the sequence
    struct Case {
        std::string path;
        core::i64 count;
    };
    const Case cases[] = {
        {path("plate.png"), 1},
        {path("plate_0998.png"), 6},
        {path("plate_1001.png"), 3},
        {path("plate_1005.png"), 1},
        {path("missing_0001.png"), 0},
        {path("missing.png"), 0},
        {"home://plates/plate_0001.png", 1},
    };
    for (const Case &c : cases) EXPECT_EQ(fs::count_sequence_frames(&kio_ctx, c.path), c.count) << c.path;
    // A folder of that name is not a frame.
    std::filesystem::create_directory(tmp.path / "dir_0001.png");
    EXPECT_EQ(fs::count_sequence_frames(&kio_ctx, path("dir_0001.png")), 0);
}

TEST_F(Backplate_Test, FrameCountFollowsTheFolderAndIsKeptWhileItIsUnchanged) {
    const std::filesystem::path folder = tmp.path / "seq";
    std::filesystem::create_directory(folder);
    for (int f = 1; f <= 3; ++f) write_solid(core::format("seq/s_%04d.png", f), {1, 2, 3, 4});
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(folder, old_time);
    const std::string first = path("seq/s_0001.png");
    EXPECT_EQ(fs::count_sequence_frames(&kio_ctx, first), 3);

    // A frame written later moves the folder's time: the count follows.
    write_solid("seq/s_0004.png", {1, 2, 3, 4});
    std::filesystem::last_write_time(folder, old_time + std::chrono::minutes(1));
    EXPECT_EQ(fs::count_sequence_frames(&kio_ctx, first), 4);
    std::filesystem::remove(folder / "s_0002.png");
    std::filesystem::last_write_time(folder, old_time + std::chrono::minutes(2));
    EXPECT_EQ(fs::count_sequence_frames(&kio_ctx, first), 1);

    // With the folder's time unchanged the kept count serves, without a scan.
    write_solid("seq/s_0002.png", {1, 2, 3, 4});
    std::filesystem::last_write_time(folder, old_time + std::chrono::minutes(2));
    EXPECT_EQ(fs::count_sequence_frames(&kio_ctx, first), 1);
    // A folder changed just now is scanned every time.
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now());
    EXPECT_EQ(fs::count_sequence_frames(&kio_ctx, first), 4);
}

// A long sequence (on a slow share, a query of the drive per frame) is scanned no further once
// the process asks to stop, and what was counted then is not kept for the folder.
std::atomic<bool> sequence_stop{false};

TEST_F(Backplate_Test, AStopEndsTheScanOfALongSequence) {
    const std::filesystem::path folder = tmp.path / "long";
    std::filesystem::create_directory(folder);
    constexpr int frames = 2000;
    for (int f = 1; f <= frames; ++f) std::ofstream(folder / core::format("l_%05d.exr", f));
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const std::string first = path("long/l_00001.exr");

    kio::set_stop_check(&kio_ctx, [] { return sequence_stop.load(); });
    std::thread([] { sequence_stop = true; }).join();  // asked from another thread, as a signal's is
    const core::i64 stopped = fs::count_sequence_frames(&kio_ctx, first);
    EXPECT_GE(stopped, 1);
    EXPECT_LT(stopped, 1000);
    sequence_stop = false;
    EXPECT_EQ(fs::count_sequence_frames(&kio_ctx, first), frames) << "the stopped count was kept";
    kio::set_stop_check(&kio_ctx, nullptr);
}

TEST_F(Backplate_Test, LoadsPngIntoTextureWithItsSizeAndTexels) {
    // 3 × 2 RGBA, top row first in the file.
    const std::vector<core::u8> px = {255, 0, 0, 255,  0, 255, 0, 255,  0, 0, 255, 255,
                                      10, 20, 30, 40,  50, 60, 70, 80,  90, 100, 110, 120};
    write_image("plate.png", kam::Image_Format::RGBA_UNORM8, 3, 2, px);
    ctx->sim_ctx.backplate.filename = path("plate.png");
    make_target(4, 4, {0, 0, 0, 1});
    fs::backplate_render(ctx, &target);
    EXPECT_EQ(ctx->sim_ctx.backplate.last_filepath, path("plate.png"));
    const GLuint tex = GLuint(plate().current_handle);
    EXPECT_EQ(texture_extent(tex), (std::array<GLint, 3>{3, 2, 1}));
    EXPECT_EQ(texture_internal_format(tex), GL_RGBA8);
    EXPECT_EQ(texture_parameter(tex, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_BORDER);
    EXPECT_EQ(texture_parameter(tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    const std::vector<float> got = read_rgba(tex);
    ASSERT_EQ(got.size(), px.size());
    for (core::usize i = 0; i < px.size(); ++i) EXPECT_NEAR(got[i], px[i] / 255.0f, 1e-3f) << i;
    // An opaque render hides the plate entirely.
    const std::vector<float> out = target_texels();
    for (core::usize i = 0; i < out.size(); i += 4) {
        EXPECT_NEAR(out[i], 0, 1e-5f);
        EXPECT_NEAR(out[i + 3], 1, 1e-5f);
    }
    // The same path again is not re-read: a texture of another size stays as it is.
    fs::delete_texture_chain(&ctx->textures[core::usize(Texture_Name::Backplate_Texture)]);
    ctx->textures[core::usize(Texture_Name::Backplate_Texture)] =
        fs::make_texture_chain(Texture_Name::Backplate_Texture, fs::Internal_Texture_Format::RGBA8, 4, 4, 0, true,
                               fs::Texture_Addressing_Mode::Border, false, 1);
    fs::backplate_render(ctx, &target);
    EXPECT_EQ(texture_extent(GLuint(plate().current_handle)), (std::array<GLint, 3>{4, 4, 1}));
}

TEST_F(Backplate_Test, AnimatedSequenceShowsTheClampedCurrentFrame) {
    for (int f = 0; f < 3; ++f) write_solid(core::format("seq_%03d.png", 10 + f), {core::u8(50 * (f + 1)), 0, 0, 255});
    fs::Backplate &bp = ctx->sim_ctx.backplate;
    bp.filename = path("seq_010.png");
    bp.animated = true;
    make_target(2, 2, {0, 0, 0, 0});
    struct Case {
        core::i64 current_frame;
        const char *file;
        float red;
    };
    const Case cases[] = {{1, "seq_011.png", 100}, {-4, "seq_010.png", 50}, {2, "seq_012.png", 150}, {99, "seq_012.png", 150}};
    for (const Case &c : cases) {
        bp.current_frame = c.current_frame;
        fs::backplate_render(ctx, &target);
        EXPECT_EQ(bp.last_filepath, path(c.file)) << c.current_frame;
        EXPECT_NEAR(read_rgba(GLuint(plate().current_handle))[0], c.red / 255.0f, 1e-3f) << c.current_frame;
    }
    // Not animated: the file itself, whatever the current frame.
    bp.animated = false;
    bp.current_frame = 2;
    fs::backplate_render(ctx, &target);
    EXPECT_EQ(bp.last_filepath, path("seq_010.png"));
}

TEST_F(Backplate_Test, CompositesUnderTransparentRenderByAlphaMode) {
    write_solid("half.png", {255, 0, 0, 128});
    ctx->sim_ctx.backplate.filename = path("half.png");
    struct Case {
        fs::Blend_Mode mode;
        float red;
    };
    const float a = 128.0f / 255.0f;
    const Case cases[] = {{fs::Blend_Mode::Premultiplied_Alpha, 1.0f},
                          {fs::Blend_Mode::Straight_Alpha, std::pow(a, 1 / 2.2f)}};
    for (const Case &c : cases) {
        ctx->sim_ctx.backplate.blend_mode = c.mode;
        make_target(1, 1, {0, 0, 0, 0});  // samples the plate's texel centre, unfiltered
        fs::backplate_render(ctx, &target);
        const std::vector<float> out = target_texels();
        EXPECT_NEAR(out[0], c.red, 2e-3f) << int(c.mode);
        EXPECT_NEAR(out[1], 0, 1e-5f);
        EXPECT_NEAR(out[3], a, 2e-3f);
    }
    // Half-covered render pixel: premultiplied "over" in linear light.
    ctx->sim_ctx.backplate.blend_mode = fs::Blend_Mode::Premultiplied_Alpha;
    make_target(1, 1, {0, 0.5f, 0, 0.5f});
    fs::backplate_render(ctx, &target);
    const std::vector<float> out = target_texels();
    EXPECT_NEAR(out[0], std::pow(0.5f, 1 / 2.2f), 2e-3f);
    EXPECT_NEAR(out[1], 0.5f, 2e-3f);
    EXPECT_NEAR(out[3], a * 0.5f + 0.5f, 2e-3f);
}

TEST_F(Backplate_Test, FitsImageIntoCameraWithTransparentBars) {
    // A square opaque white plate under a transparent render; 8 × 8 so that the pixels tested
    // next to the bars sample texel centres (the plate is filtered linearly).
    write_image("square.png", kam::Image_Format::RGBA_UNORM8, 8, 8, std::vector<core::u8>(256, 255));
    ctx->sim_ctx.backplate.filename = path("square.png");
    struct Case {
        int w, h;
        float aspect;
        bool bars_left_right;
    };
    const Case cases[] = {{16, 8, 2.0f, true}, {8, 16, 0.5f, false}};
    for (const Case &c : cases) {
        ctx->sim_ctx.cam_aspect = c.aspect;
        ctx->sim_ctx.viewport_aspect = c.aspect;
        make_target(c.w, c.h, {0, 0, 0, 0});
        fs::backplate_render(ctx, &target);
        const std::vector<float> out = target_texels();
        const auto alpha = [&](int x, int y) { return out[(core::usize(y) * core::usize(c.w) + core::usize(x)) * 4 + 3]; };
        EXPECT_NEAR(alpha(c.w / 2, c.h / 2), 1, 1e-3f);
        if (c.bars_left_right) {
            EXPECT_NEAR(alpha(0, c.h / 2), 0, 1e-3f);
            EXPECT_NEAR(alpha(c.w - 1, c.h / 2), 0, 1e-3f);
            EXPECT_NEAR(alpha(c.w / 2, 0), 1, 1e-3f);
        } else {
            EXPECT_NEAR(alpha(c.w / 2, 0), 0, 1e-3f);
            EXPECT_NEAR(alpha(c.w / 2, c.h - 1), 0, 1e-3f);
            EXPECT_NEAR(alpha(0, c.h / 2), 1, 1e-3f);
        }
    }
}

// Grey and grey with alpha are drawn grey wherever an image is sampled: as a backplate (the
// viewport's and an export's final image) and as a texture made from an image layer (the export
// preview's source); colour images beside them keep their channels.
TEST_F(Backplate_Test, GreyImagesAreDrawnGreyEverywhereTheyAreSampled) {
    struct Case {
        const char *name;
        kam::Image_Format format;
        std::vector<core::u8> pixel;
        std::array<float, 4> shown;  // red, green, blue, alpha
    };
    const float g = 100 / 255.0f, a = 200 / 255.0f;
    const Case cases[] = {
        {"grey", kam::Image_Format::R_UNORM8, {100}, {g, g, g, 1}},
        {"grey with alpha", kam::Image_Format::RG_UNORM8, {100, 200}, {g, g, g, a}},
        {"rgb", kam::Image_Format::RGB_UNORM8, {100, 0, 200}, {g, 0, a, 1}},
        {"rgba", kam::Image_Format::RGBA_UNORM8, {100, 0, 200, 200}, {g, 0, a, a}},
    };
    struct Place {
        const char *name;
        std::function<std::array<float, 4>(const Case &)> shown;
    };
    const Place places[] = {
        {"backplate",
         [&](const Case &c) {
             // Under a transparent render the plate's own premultiplied colour comes through.
             const std::string file = core::format("%s.png", c.name);
             write_image(file, c.format, 1, 1, c.pixel);
             ctx->sim_ctx.backplate.filename = path(file);
             ctx->sim_ctx.backplate.last_filepath.clear();
             make_target(1, 1, {0, 0, 0, 0});
             fs::backplate_render(ctx, &target);
             const std::vector<float> out = target_texels();
             return std::array<float, 4>{out[0], out[1], out[2], out[3]};
         }},
        {"image layer texture",
         [&](const Case &c) {
             kam::Image_Layer layer;
             std::vector<core::u8> pixel = c.pixel;
             EXPECT_TRUE(kam::image_layer_init(&layer, "main", c.format, 1, 1, pixel, kam::Pixel_Mode::COPY));
             fs::Texture_Swap_Chain source{};
             EXPECT_TRUE(fs::make_texture_chain_from_kam_image_layer(layer, &source));
             fs::upload_texture_data(ctx, source, 0, 1, 1, 0, layer.pixels.data());
             kam::image_layer_fini(&layer);
             // The export preview's pass, colour and then coverage as grey, over black.
             make_target(1, 1, {0, 0, 0, 0});
             const fs::Program_Type p = fs::Program_Type::Export_Preview;
             std::array<float, 4> shown{};
             for (const std::array<int, 4> channels : {std::array<int, 4>{0, 1, 2, -1}, std::array<int, 4>{3, 3, 3, -1}}) {
                 fs::set_uniform_ivec2(ctx, p, "size", 1, 1);
                 fs::set_uniform_ivec4(ctx, p, "channels", channels[0], channels[1], channels[2], channels[3]);
                 fs::set_uniform_vec3(ctx, p, "bg_color", 0, 0, 0);
                 fs::set_uniform_bool(ctx, p, "is_gamma_compressed", false);
                 fs::set_uniform_bool(ctx, p, "straight_alpha", false);
                 fs::bind_texture_chain(ctx, source, 0, 0);
                 fs::bind_image_texture_chain(ctx, target, 0, 0, fs::Image_Access::Write_Only);
                 fs::dispatch_compute(ctx, p, 1, 1, 0);
                 gl::api.MemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
                 const std::vector<float> out = target_texels();
                 if (channels[0] == 0) shown = {out[0], out[1], out[2], 0};
                 else shown[3] = out[0];
             }
             fs::delete_texture_chain(&source);
             return shown;
         }},
    };
    for (const Place &place : places) {
        for (const Case &c : cases) {
            SCOPED_TRACE(core::format("%s as %s", c.name, place.name));
            const std::array<float, 4> shown = place.shown(c);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(shown[core::usize(k)], c.shown[core::usize(k)], 2e-3f) << "channel " << k;
        }
    }
    EXPECT_TRUE(take_gl_messages().empty());
}

// A file that cannot be shown (corrupt, not an image, a volume named as an image, missing) draws
// nothing and is named by one warning with what is wrong; later frames do not read it again
// until its size or time changes, and then it shows.
TEST_F(Backplate_Test, BadFilesDrawNothingSayWhyOnceAndAreReadAgainWhenTheyChange) {
    ASSERT_TRUE(fumo_test::write_native_file(tmp.path / "corrupt.png", "\x89PNG\r\n\x1a\n this is not a png"));
    ASSERT_TRUE(fumo_test::write_native_file(tmp.path / "text.png", "hello"));
    kam::Volume *volume = kam::volume_new(1, 0, "1.0.0");
    ASSERT_NE(kam::volume_add_grid(volume, "density", kam::Voxel_Type::F32, kam::grid_class_fog_volume, {8, 8, 8},
                                   kam::grid_transform_identity),
              nullptr);
    std::vector<core::u8> vdb;
    ASSERT_EQ(kam::vdb_write_bytes(*volume, &vdb), kam::Vdb_Error::None);
    kam::volume_free(volume);
    ASSERT_TRUE(fumo_test::write_native_file(tmp.path / "volume.png", std::string(vdb.begin(), vdb.end())));
    struct Case {
        const char *name;
        const char *reason;
    };
    const Case cases[] = {
        {"corrupt.png", "the PNG image is damaged or cut short"},
        {"text.png", "its format is none of those read as an image (PNG, JPG, HDR, BMP, EXR, KIM, RAW, TGA)"},
        {"volume.png", "it holds a volume (VDB), not an image"},
        {"missing.png", "the file does not exist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Log_Capture log;
        ctx->sim_ctx.backplate.filename = path(c.name);
        ctx->sim_ctx.backplate.last_filepath = "";
        make_target(2, 2, {0.25f, 0.5f, 0.75f, 0.5f});
        for (int frame = 0; frame < 3; ++frame) fs::backplate_render(ctx, &target);
        EXPECT_EQ(ctx->sim_ctx.backplate.last_filepath, "");
        const auto warnings_of = [&log] {
            std::vector<std::string> warnings;
            for (const core::Log_Message &m : log.messages)
                if (m.level == core::Log_Level::Warning) warnings.push_back(m.text);
            return warnings;
        };
        const std::vector<std::string> warnings = warnings_of();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(core::format("Backplate: cannot read \"%s\": %s", path(c.name), c.reason)),
                  std::string::npos)
            << warnings[0];
        // The same words for the node's panel, about this file only.
        EXPECT_EQ(fs::backplate_problem(*ctx, path(c.name)), core::format("Not shown: %s", c.reason));
        EXPECT_EQ(fs::backplate_problem(*ctx, path("another.png")), "");
        const std::vector<float> out = target_texels();
        EXPECT_FLOAT_EQ(out[0], 0.25f);
        EXPECT_FLOAT_EQ(out[3], 0.5f);
        // Made a good image, the file is read and shown on the next frame.
        write_solid(c.name, {255, 0, 0, 255});
        std::filesystem::last_write_time(tmp.path / c.name,
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
        fs::backplate_render(ctx, &target);
        EXPECT_EQ(ctx->sim_ctx.backplate.last_filepath, path(c.name));
        EXPECT_EQ(plate().size.w, 1u);
        EXPECT_EQ(warnings_of().size(), 1u);
        EXPECT_EQ(fs::backplate_problem(*ctx, path(c.name)), "");
    }
    // A 16-bit image has no texture format here: said once, then shown as transparent.
    std::vector<core::u8> px16(4 * 2, 0xFF);
    write_image("deep.png", kam::Image_Format::RGBA_UNORM16, 1, 1, px16);
    Log_Capture log;
    ctx->sim_ctx.backplate.filename = path("deep.png");
    make_target(2, 2, {0, 0, 0, 0});
    fs::backplate_render(ctx, &target);
    EXPECT_TRUE(log.has_error_with("cannot be shown"));
    EXPECT_NE(fs::backplate_problem(*ctx, path("deep.png")).find("which cannot be shown"), std::string_view::npos);
    EXPECT_EQ(ctx->sim_ctx.backplate.last_filepath, path("deep.png"));
    for (float v : target_texels()) EXPECT_NEAR(v, 0, 1e-6f);
}

// A backplate whose path names no file has no frame to show, and says why once in the words of
// every reader of a file the user names (a folder, nothing there, a loop of links).
TEST_F(Backplate_Test, APathThatNamesNoFileSaysWhatStandsThereOnce) {
    std::filesystem::create_directory(tmp.path / "plates");
    std::filesystem::create_symlink(tmp.path / "loop_b.png", tmp.path / "loop.png");
    std::filesystem::create_symlink(tmp.path / "loop.png", tmp.path / "loop_b.png");
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {path("plates"), path("plates") + " is a folder"},
        {path("gone.png"), "the file does not exist"},
        {path("loop.png"), path("loop.png") + " is a loop of symbolic links that never reaches a file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Log_Capture log;
        ctx->sim_ctx.backplate.filename = c.path;
        make_target(2, 2, {0, 0, 0, 0});
        // As the render passes do: the plate is drawn when it has a frame (a link is counted as
        // one, and its read says what it is).
        for (int frame = 0; frame < 3; ++frame)
            if (fs::shown_backplate_frames(ctx) >= 1) fs::backplate_render(ctx, &target);
        EXPECT_EQ(ctx->sim_ctx.backplate.last_filepath, "");
        std::vector<std::string> warnings;
        for (const core::Log_Message &m : log.messages)
            if (m.level == core::Log_Level::Warning) warnings.push_back(m.text);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], core::format("Backplate: cannot read \"%s\": %s; no backplate is shown until the file changes",
                                            c.path, c.reason));
        EXPECT_EQ(fs::backplate_problem(*ctx, c.path), "Not shown: " + c.reason);
    }
    // A camera the viewport does not look through has the same words from its file alone where
    // the path names no file (a link counts as a frame: only its read tells).
    for (const Case &c : {cases[0], cases[1]})
        EXPECT_EQ(fs::backplate_file_problem(ctx->kio_ctx, c.path), "Not shown: " + c.reason) << c.path;
    EXPECT_EQ(fs::backplate_file_problem(ctx->kio_ctx, ""), "");
    // Switched off, the plate has nothing to say.
    ctx->sim_ctx.backplate.active = false;
    EXPECT_EQ(fs::backplate_problem(*ctx, cases[2].path), "");
    ctx->sim_ctx.backplate.active = true;
    // Off, it says nothing.
    Log_Capture log;
    ctx->sim_ctx.backplate.filename = path("other");
    ctx->sim_ctx.backplate.active = false;
    EXPECT_EQ(fs::shown_backplate_frames(ctx), 0);
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(Backplate_Test, BackcolorFillsOnlyTransparentPixels) {
    // Alpha 0, 1e-9 (below the lower edge), 1e-6 (above the upper edge) and 1.
    make_target(4, 1, {0, 0, 0, 0});
    write_rgba(GLuint(target.current_handle), {4, 1, 1},
               {0.1f, 0.2f, 0.3f, 0, 0.1f, 0.2f, 0.3f, 1e-9f, 0.1f, 0.2f, 0.3f, 1e-6f, 0.1f, 0.2f, 0.3f, 1});
    fs::Texture_Swap_Chain out = fs::make_texture_chain(Texture_Name::External, fs::Internal_Texture_Format::RGBA32F, 4, 1,
                                                        0, false, fs::Texture_Addressing_Mode::Clamp, false, 1);
    const fs::Program_Type p = fs::Program_Type::Render_Backcolor;
    fs::set_uniform_vec3(ctx, p, "color", 1, 0.5f, 0.25f);
    fs::set_uniform_ivec2(ctx, p, "size", 4, 1);
    fs::bind_texture_chain(ctx, target, 0, 0);
    fs::bind_image_texture_chain(ctx, out, 0, 0, fs::Image_Access::Write_Only);
    fs::dispatch_compute(ctx, p, 4, 1, 1);
    gl::api.MemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    const std::vector<float> got = read_rgba(GLuint(out.current_handle));
    const float expected[4][4] = {{1, 0.5f, 0.25f, 0}, {1, 0.5f, 0.25f, 1e-9f}, {0.1f, 0.2f, 0.3f, 1e-6f}, {0.1f, 0.2f, 0.3f, 1}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[core::usize(i * 4 + c)], expected[i][c], 1e-6f) << i << "," << c;
    fs::delete_texture_chain(&out);
}

// A viewport frame with a backplate image: the render is cleared instead of sky and ground,
// checkerboard rendering is off, and the backplate goes under the final image last.
TEST_F(Backplate_Test, ViewportWithABackplateClearsTheBackgroundAndDrawsThePlateLast) {
    write_solid("plate_001.png", {0, 0, 255, 255});
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.backplate.filename = path("plate_001.png");
    sim.simulation_mode = fs::Simulation_Mode::Combustion;
    sim.particles_data.has_particles = false;
    sim.uniforms_distance_ops_max_depth = 0;
    sim.render_size = {32, 24};
    sim.vp_checkerboard_rendering = true;
    sim.raymarch_accelerator = true;
    set_grid(ctx, 16, 16, 16);
    const fs::Texture_Swap_Chain &advection = ctx->textures[core::usize(Texture_Name::Advection)];
    for (core::u32 k = 0; k < 2; ++k) fs::clear_texture_chain(advection, k);  // the state and its shown copy
    fs::Uniforms_Raymarch &r = sim.uniforms_raymarch;
    r.cam_f = {0, 1, 0};
    r.cam_r = {0.5f, 0, 0};
    r.cam_u = {0, 0, 0.4f};
    r.cam_pos = {0, -40, 0};
    ctx->shading_ctx.has_skybox = ctx->shading_ctx.has_ground = true;
    std::vector<std::string> viewport;
    {
        Section_Recorder recorder;
        fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, 0.0);
        viewport = Section_Recorder::children("Render: Viewport");
    }
    ctx->shading_ctx.has_skybox = ctx->shading_ctx.has_ground = false;
    sim.vp_checkerboard_rendering = false;
    const std::vector<std::string> expected = {
        "Render: Lighting", "Render: Scattering", "Render: Viewport Pre Raymarch", "Render: Viewport Pre Raymarch SDF",
        "Render: Geometry", "Render: Raymarch SDF", "Render: Raymarch Volume", "Render: Raymarch Postprocess",
        "Render: Raymarch SDF FXAA Postprocess", "Render: Raymarch Secondary Postprocess", "Render: Backplates"};
    EXPECT_EQ(viewport, expected);
    EXPECT_FALSE(sim.uniforms_raymarch.checkerboard_rendering);
    // The empty volume leaves the plate's blue in the final image.
    const std::vector<float> final_image = read_rgba(chain_slot(*ctx, Texture_Name::Render_Final, 0));
    ASSERT_EQ(final_image.size(), core::usize(32 * 24 * 4));
    EXPECT_LT(final_image[(12 * 32 + 16) * 4], 0.05f);
    EXPECT_GT(final_image[(12 * 32 + 16) * 4 + 2], 0.9f);
    EXPECT_TRUE(take_gl_messages().empty());
}

}  // namespace
}  // namespace sim_test
