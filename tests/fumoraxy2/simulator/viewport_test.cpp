// The viewport and capture-preview schedules: the render-sized chains after the resizes, the
// sections of a viewport frame, the camera guard and the stop at a too deep shape stack.
#include "simulator_gl_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim_test {
namespace {

using fs::Texture_Name;
using Strings = std::vector<std::string>;

class ViewportTest : public Simulator_Gl_Test {
protected:
    // Every GL message the driver sent, each named in the failure.
    static void expect_no_gl_messages() {
        for (const fumo_test::Gl_Message &m : take_gl_messages()) ADD_FAILURE() << fumo_test::describe_gl_message(m);
    }
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.simulation_mode = fs::Simulation_Mode::Combustion;
        sim.particles_data.has_particles = false;
        sim.uniforms_distance_ops.clear();
        sim.uniforms_distance_ops_max_depth = 0;
        sim.uniforms_distance_ops_colliders_max_depth = 0;
        sim.raymarch_accelerator = true;
        sim.render_size = {32, 24};
        set_grid(ctx, 16, 16, 16);
        // A camera 40 voxels in front of the grid, looking along +y.
        fs::Uniforms_Raymarch &r = sim.uniforms_raymarch;
        r.cam_f = {0, 1, 0};
        r.cam_r = {0.5f, 0, 0};
        r.cam_u = {0, 0, 0.4f};
        r.cam_pos = {0, -40, 0};
    }
    void TearDown() override {
        ctx->shading_ctx.has_skybox = ctx->shading_ctx.has_ground = false;
        ctx->sim_ctx.debug_data = fs::Debug_Data{};
        ctx->sim_ctx.uniforms_distance_ops_max_depth = 0;
        Simulator_Gl_Test::TearDown();
    }
    std::array<GLint, 2> extent(Texture_Name name) {
        const std::array<GLint, 3> e = texture_extent(chain_slot(*ctx, name, 0));
        return {e[0], e[1]};
    }
};

TEST_F(ViewportTest, RenderSizedChainsFollowTheRenderSize) {
    struct Case {
        std::array<core::i64, 2> render;
        std::array<GLint, 2> image;        // Render, Render_Final, Render_Extra
        std::array<GLint, 2> accelerator;  // a quarter, at least 4
    };
    const Case cases[] = {
        {{2, 3}, {4, 4}, {4, 4}},
        {{20, 40}, {20, 40}, {5, 10}},
        {{16, 40}, {16, 40}, {4, 10}},
        {{33, 17}, {33, 17}, {8, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.render[0] << " x " << c.render[1]);
        ctx->sim_ctx.render_size = c.render;
        fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, 0.0);
        for (Texture_Name name : {Texture_Name::Render, Texture_Name::Render_Final, Texture_Name::Render_Extra})
            EXPECT_EQ(extent(name), c.image) << int(name);
        EXPECT_EQ(extent(Texture_Name::Render_Accelerator), c.accelerator);
        // The geometry image and its depth buffer take the render size exactly, so the
        // particles and models rasterised into it cover the whole image.
        const std::array<GLint, 2> opaque = {GLint(c.render[0]), GLint(c.render[1])};
        EXPECT_EQ(extent(Texture_Name::Render_Opaque), opaque);
        GLint dw = 0, dh = 0;
        gl::api.GetNamedRenderbufferParameteriv(ctx->depthbuffer, GL_RENDERBUFFER_WIDTH, &dw);
        gl::api.GetNamedRenderbufferParameteriv(ctx->depthbuffer, GL_RENDERBUFFER_HEIGHT, &dh);
        EXPECT_EQ((std::array<GLint, 2>{dw, dh}), opaque);
    }
    // The preview's targets take the render size without a minimum.
    ctx->sim_ctx.render_size = {2, 3};
    fs::do_simulation(ctx, fs::Draw_Mode::Preview, 0.0);
    EXPECT_EQ(extent(Texture_Name::Render_Flipbook), (std::array<GLint, 2>{2, 3}));
    EXPECT_EQ(extent(Texture_Name::Render_Flipbook_Lightdir), (std::array<GLint, 2>{2, 3}));
    EXPECT_EQ(extent(Texture_Name::Render_Final), (std::array<GLint, 2>{4, 4}));
    expect_no_gl_messages();
}

TEST_F(ViewportTest, ViewportSectionsFollowTheScene) {
    const Strings head = {"Render: Lighting", "Render: Scattering", "Render: Viewport Pre Raymarch",
                          "Render: Viewport Pre Raymarch SDF"};
    // After the geometry: shapes, volume, then the image passes into the final image (bloom is
    // off and the realistic style has no stylisation pass in the default settings).
    const Strings tail = {"Render: Raymarch SDF", "Render: Raymarch Volume", "Render: Raymarch Postprocess",
                          "Render: Raymarch SDF FXAA Postprocess", "Render: Raymarch Secondary Postprocess"};
    struct Case {
        const char *what;
        bool skybox, ground, masking;
        core::i64 stack_depth;
        Strings background;  // the sections between the pre-raymarches and the geometry
        bool stops_after_geometry;
    };
    const Case cases[] = {
        {"plain", false, false, false, 0, {}, false},
        {"sky and ground", true, true, false, 0, {"Render: Viewport Raymarch Skybox", "Render: Raymarch Ground Pass"}, false},
        {"masking view hides sky and ground", true, true, true, 0, {}, false},
        {"deepest stack with a shape program", false, false, false, 21, {}, false},
        {"stack at the depth limit", false, false, false, 22, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ctx->shading_ctx.has_skybox = c.skybox;
        ctx->shading_ctx.has_ground = c.ground;
        ctx->sim_ctx.debug_data.show_masking = c.masking;
        ctx->sim_ctx.uniforms_distance_ops_max_depth = c.stack_depth;
        Strings render, viewport;
        {
            Section_Recorder recorder;
            fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, 0.0);
            render = Section_Recorder::children("Simulator: Render");
            viewport = Section_Recorder::children("Render: Viewport");
        }
        EXPECT_EQ(render, Strings{"Render: Viewport"});
        Strings expected = head;
        expected.insert(expected.end(), c.background.begin(), c.background.end());
        expected.push_back("Render: Geometry");
        if (!c.stops_after_geometry) expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(viewport, expected);
    }
    expect_no_gl_messages();
}

TEST_F(ViewportTest, HybridSectionsDrawSkyAndGroundAfterTheParticleMerge) {
    // Particles that exchange opacity with the volume: the sky and the ground go under the
    // merged image instead of under the volume.
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.particles_data.has_particles = true;
    sim.particles_data.main_rendering_mode = fs::Main_Rendering_Mode::Hybrid_Experimental;
    fs::ensure_GPU_particles_pool(ctx);  // a particle lives, so the pool exists
    ctx->gpu_particles_ctx.compact_particle_count = 1;
    sim.viewport_SOIT_quality = fs::SOIT_Quality::High;  // the exchange at full resolution
    ctx->shading_ctx.has_skybox = ctx->shading_ctx.has_ground = true;
    Strings viewport;
    {
        Section_Recorder recorder;
        fs::render_viewport(ctx);
        viewport = Section_Recorder::children("Render: Viewport");
    }
    sim.particles_data.has_particles = false;
    sim.particles_data.main_rendering_mode = fs::Main_Rendering_Mode{};
    ctx->gpu_particles_ctx.compact_particle_count = 0;
    const Strings expected = {
        "Particles: Lighting", "Render: Lighting", "Render: Scattering", "Render: Viewport Pre Raymarch",
        "Render: Viewport Pre Raymarch SDF", "Render: Geometry", "Render: Raymarch SDF",
        // The exchange pass, the particles into their own image, the volume.
        "Render: Raymarch Volume", "Render: Translucent Particles", "Render: Raymarch Volume",
        "Render: Merging particles with raytracer", "Render: Viewport Raymarch Skybox", "Render: Raymarch Ground Pass",
        "Render: Merging particles+raytracer with background", "Render: Raymarch Postprocess",
        "Render: Raymarch SDF FXAA Postprocess", "Render: Raymarch Secondary Postprocess"};
    EXPECT_EQ(viewport, expected);
    expect_no_gl_messages();
}

TEST_F(ViewportTest, InvalidCameraLeavesTheFinalImage) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        std::array<float, 3> cam_pos;
        std::array<float, 3> cam_u;
        bool valid;
    };
    const Case cases[] = {
        {"finite", {0, -40, 0}, {0, 0, 0.4f}, true},
        {"all zero", {0, 0, 0}, {0, 0, 0}, true},
        {"NaN", {0, nan, 0}, {0, 0, 0.4f}, false},
        {"infinite", {inf, -40, 0}, {0, 0, 0.4f}, false},
        {"infinities cancel to NaN", {inf, -40, 0}, {0, 0, -inf}, false},
        {"negative infinity", {0, -40, 0}, {0, -inf, 0}, false},
    };
    ctx->sim_ctx.render_size = {8, 8};
    fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, 0.0);
    const GLuint final_slot = chain_slot(*ctx, Texture_Name::Render_Final, 0);
    const std::vector<float> marker(8 * 8 * 4, 0.25f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::Uniforms_Raymarch &r = ctx->sim_ctx.uniforms_raymarch;
        r.cam_pos = c.cam_pos;
        r.cam_u = c.cam_u;
        EXPECT_EQ(fs::raymarch_camera_is_valid(r), c.valid);
        write_rgba(final_slot, {8, 8, 1}, marker);
        Strings render;
        {
            Section_Recorder recorder;
            fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, 0.0);
            render = Section_Recorder::children("Simulator: Render");
        }
        EXPECT_EQ(render, c.valid ? Strings{"Render: Viewport"} : Strings{});
        if (!c.valid) { EXPECT_EQ(read_rgba(final_slot), marker); }
    }
}

// The vorticle display: the first `vorticles_count` vorticles are drawn as discs into the
// geometry image, with the distance to the camera in voxels in alpha; the others are not.
TEST_F(ViewportTest, VorticleDisplayDrawsTheCountedVorticlesWhereTheyProject) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    const auto saved_zero = sim.zero_position_in_units;
    const auto saved_pvm = sim.pvm_mat;
    const core::i32 saved_count = sim.vorticles_count;
    // World units = voxels - 8; an orthographic view along +y: clip x = x / 8, clip y = z / 8.
    sim.voxel_size = 1;
    sim.zero_position_in_units = {8, 8, 8};
    sim.pvm_mat = {};
    sim.pvm_mat[0] = 1.0f / 8;
    sim.pvm_mat[9] = 1.0f / 8;
    sim.pvm_mat[6] = 1.0f / 100;
    sim.pvm_mat[15] = 1;
    struct Vorticle {
        std::array<float, 3> position;
        float size;
        std::array<float, 3> axis;
        float rotation_velocity, lifetime, current_lifetime, advection, push_velocity;
    };
    std::vector<Vorticle> pool(core::usize(sim.vorticles_pool_size));
    // Vorticle 0 at the grid's centre facing the camera; vorticle 1 (not counted) to the left.
    // A fast spin keeps the whole disc (the ring widens with the spin).
    pool[0] = {{8, 8, 8}, 4, {0, 1, 0}, 10, 1, 0.5f, 0, 0};
    pool[1] = {{2, 8, 8}, 2, {0, 1, 0}, 10, 1, 0.5f, 0, 0};
    gl::api.NamedBufferSubData(sim.ssbo_vorticles, 0, GLsizeiptr(pool.size() * sizeof(Vorticle)), pool.data());
    sim.vorticles_count = 1;

    std::vector<float> with, without;
    for (bool show : {false, true}) {
        sim.debug_data.show_vorticles = show;
        Strings viewport;
        {
            Section_Recorder recorder;
            fs::do_simulation(ctx, fs::Draw_Mode::Raytracer, 0.0);
            viewport = Section_Recorder::children("Render: Viewport");
        }
        EXPECT_EQ(std::count(viewport.begin(), viewport.end(), "Render: Show Vorticles"), show ? 1 : 0);
        (show ? with : without) = read_rgba(chain_slot(*ctx, Texture_Name::Render_Opaque, 0));
    }
    const auto px = [&](int x, int y) { return (core::usize(y) * 32 + core::usize(x)) * 4; };
    // The disc (radius 3 world units, 6 pixels) around the image's centre: red and green at
    // four times the grey; the distance to the camera, 40 voxels from the centre, is taken at
    // the disc's corners and interpolated across it.
    const float corner_distance = std::sqrt(40.0f * 40.0f + 2 * 3.0f * 3.0f);
    for (auto [x, y] : {std::pair{16, 12}, std::pair{19, 12}, std::pair{16, 9}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(without[px(x, y) + 3], 0.0f);
        EXPECT_NEAR(with[px(x, y)], 4.0f, 1e-3f);
        EXPECT_NEAR(with[px(x, y) + 1], 4.0f, 1e-3f);
        EXPECT_NEAR(with[px(x, y) + 3], corner_distance, 1e-3f);
    }
    // Outside the disc, and where the uncounted vorticle would be, nothing.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{25, 12}, std::pair{4, 12}})
        EXPECT_EQ(with[px(x, y) + 3], 0.0f) << x << "," << y;

    sim.zero_position_in_units = saved_zero;
    sim.pvm_mat = saved_pvm;
    sim.vorticles_count = saved_count;
    expect_no_gl_messages();
}

}  // namespace
}  // namespace sim_test
