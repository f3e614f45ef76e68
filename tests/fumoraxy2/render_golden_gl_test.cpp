// The default project's pictures against the ones kept beside this test: a few frames into the
// simulation (smoke, fire and the lit plume), the viewport at 256 × 144 with the viewport's
// render quality and the final image of every layer with the export's, as 8-bit RGBA. The
// renderer's speed-ups (empty-space skips, early ray ends, fewer reads) must leave both
// within the tolerance below. FUMO_WRITE_GOLDEN=1 writes the pictures of this build over the
// kept ones; FUMO_GOLDEN_OUT=DIR writes them to DIR to look at.
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "simulator/simulator_gl_fixture.h"

#include "kam/kam.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using core::f32;
using core::i64;
using core::u8;
using core::usize;

constexpr int W = 256, H = 144;
constexpr int FRAMES = 40;  // enough for the fire to light and the smoke to rise above the torus

// The RGBA float texels of a 2D texture as 8-bit values, rows from the top; the viewport's alpha
// is not a coverage and is kept as 255.
std::vector<u8> to_rgba8(GLuint texture, bool opaque) {
    const std::vector<float> texels = sim_test::read_rgba(texture);
    std::vector<u8> out(usize(W) * H * 4);
    if (texels.size() != out.size()) return {};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 4; ++x) {
            const float v = texels[usize(H - 1 - y) * W * 4 + usize(x)];
            out[usize(y) * W * 4 + usize(x)] =
                x % 4 == 3 && opaque ? 255 : u8(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
        }
    return out;
}

std::string golden_path(const char *name) { return std::string(GOLDEN_DIR) + "/" + name; }

// The picture as an 8-bit RGBA PNG, written through the asset package's own writer.
void write_png(kam::Context *assets, const std::string &path, std::vector<u8> pixels) {
    kam::Image *image = kam::image_new("");
    ASSERT_NE(image, nullptr);
    ASSERT_NE(kam::image_add_layer(image, "main", kam::Image_Format::SRGBA, W, H, pixels, kam::Pixel_Mode::COPY),
              nullptr);
    kam::Resource *r = kam::write_file(assets, path, "PNG", image, 0);
    EXPECT_EQ(kam::resource_wait_status(r), kam::Status::COMPLETED) << path << ": " << kam::resource_failure(r);
    kam::dispose(r);
    kam::image_free(image);
}

// The tolerance of a picture against its kept one, in 8-bit steps of every channel: at most
// 2 on 99.9 % of the values, none above 16, and a mean difference of at most 0.5.
void expect_like_golden(kam::Context *assets, const std::vector<u8> &got, const char *name) {
    ASSERT_EQ(got.size(), usize(W) * H * 4) << name;
    if (const char *out = std::getenv("FUMO_GOLDEN_OUT")) write_png(assets, std::string(out) + "/" + name, got);
    const std::string path = golden_path(name);
    if (std::getenv("FUMO_WRITE_GOLDEN")) {
        write_png(assets, path, got);
        return;
    }
    kam::Resource *read = kam::read_file(assets, path, kam::Model_Kind::IMAGE, "PNG", 0);
    const auto *kept = kam::resource_image(read);
    const kam::Image_Layer *layer = kept && !kept->layers.empty() ? kept->layers[0] : nullptr;
    if (!layer || layer->format != kam::Image_Format::SRGBA || layer->width != W || layer->height != H) {
        kam::dispose(read);
        FAIL() << path << ": not a " << W << " x " << H << " RGBA picture";
    }
    usize over_2 = 0;
    int worst = 0;
    double sum = 0;
    for (usize i = 0; i < got.size(); ++i) {
        const int d = std::abs(int(got[i]) - int(layer->pixels[i]));
        over_2 += d > 2;
        worst = std::max(worst, d);
        sum += d;
    }
    kam::dispose(read);
    const double mean = sum / double(got.size());
    EXPECT_LE(double(over_2), 0.001 * double(got.size())) << name << ": worst " << worst << ", mean " << mean;
    EXPECT_LE(worst, 16) << name;
    EXPECT_LE(mean, 0.5) << name;
}

// How much of a picture is lit: the share of pixels brighter than `level` in any colour.
double lit_share(const std::vector<u8> &image, int level) {
    usize lit = 0;
    for (usize i = 0; i + 3 < image.size(); i += 4)
        lit += std::max({image[i], image[i + 1], image[i + 2]}) > level;
    return double(lit) / double(image.size() / 4);
}

class Render_Golden_Gl_Test : public sim_test::Simulator_Files_Gl_Test {
protected:
    graph::Registry registry;
    main::Project *project = nullptr;

    void SetUp() override {
        Simulator_Files_Gl_Test::SetUp();
        start_files();
        graph::registry_init(&registry);
        std::string message;
        ASSERT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;
        main::config = {};
        main::reset_simulation_setup_has_run();
        main::simulation_reset_request = 0;
        // Half the default grid on each axis with voxels twice as wide: the same domain, and so
        // the same picture in the camera's view, in an eighth of the voxels.
        main::Default_Project_Options options;
        options.num_voxels = {64, 64, 128};
        project = main::author_default_project(&registry, options);
        ASSERT_NE(project, nullptr);
        auto *sim = graph::find_unique_node<nodes::Node_Simulation>(project->graph);
        ASSERT_NE(sim, nullptr);
        sim->voxel_size *= 2;
        sim->requested_voxel_size *= 2;
    }
    void TearDown() override {
        if (project) main::delete_project(project);
        graph::registry_fini(&registry);
        stop_files();
        Simulator_Files_Gl_Test::TearDown();
    }
};

TEST_F(Render_Golden_Gl_Test, DefaultProjectLooksAsKept) {
    const kui::Rect saved_rect = main::app.viewport_marker.rect;
    main::app.viewport_marker.rect = {0, 0, W, H};
    project->playing = true;
    for (int f = 0; f < FRAMES; ++f) {
        main::do_simulation_setup(project, ctx, fs::Draw_Mode::No_Render, project->time);
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, project->time);
    }
    const i64 steps = ctx->sim_ctx.steps;
    ASSERT_GE(steps, FRAMES - 2);

    // The final image of the frame with the export's quality (the last set-up's) and the Render
    // node's settings.
    auto *render = graph::find_unique_node<nodes::Node_Render>(project->graph);
    ASSERT_NE(render, nullptr);
    main::copy_render_node_settings(&ctx->sim_ctx, render);
    fs::Texture_Swap_Chain target = fs::make_texture_chain(fs::Texture_Name::External, fs::Internal_Texture_Format::RGBA32F,
                                                           W, H, 0, false, fs::Texture_Addressing_Mode::Clamp, false, 3);
    fs::render_image(ctx, &target, fs::Capture_Type::Render_All, fs::Blend_Mode::Straight_Alpha, {0, 0, 0}, false,
                     fs::Emissive_Alpha_Mode::None, {W, H}, {f32(W), f32(H)}, {0.5f, 0.5f});
    const std::vector<u8> image = to_rgba8(GLuint(fs::get_texture_chain_handle(target, 0)), false);
    fs::delete_texture_chain(&target);

    // The viewport of the same frame, paused, with the viewport's quality.
    project->playing = false;
    main::do_simulation_setup(project, ctx, fs::Draw_Mode::Raytracer, project->time);
    fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, project->time);
    main::app.viewport_marker.rect = saved_rect;
    EXPECT_EQ(ctx->sim_ctx.steps, steps);
    ASSERT_EQ(ctx->sim_ctx.render_size, (std::array<i64, 2>{W, H}));
    const std::vector<u8> viewport =
        to_rgba8(sim_test::chain_slot(*ctx, fs::Texture_Name::Render_Final, 0), true);
    gl::api.Finish();

    // Both show a plume: not black, not blown out.
    EXPECT_GT(lit_share(image, 40), 0.02);
    EXPECT_GT(lit_share(viewport, 40), 0.02);
    EXPECT_LT(lit_share(viewport, 250), 0.5);
    expect_like_golden(&kam_ctx, image, "default_project_image.png");
    expect_like_golden(&kam_ctx, viewport, "default_project_viewport.png");
    for (const auto &m : take_gl_messages())
        if (m.type == GL_DEBUG_TYPE_ERROR) ADD_FAILURE() << m.text;
}

}  // namespace
