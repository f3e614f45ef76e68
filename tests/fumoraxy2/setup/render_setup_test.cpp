// The render camera (frame, fitting into the viewport, clip distances, matrices) and the render
// pass of the set-up (frame parity, quality source, guarded conversions, masking and its
// modulation slots, display scaling).
#include "../setup_fixture.h"

#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_scene.h"
#include "fumoraxy2/nodes/node_volume.h"
#include "fumoraxy2/simulator/texture.h"

#include <cmath>

namespace setup_test {
namespace {

using Vec4 = std::array<f32, 4>;

Vec4 transform(const fs::Mat4 &m, const Vec4 &p) {
    Vec4 out{};
    for (usize row = 0; row < 4; ++row)
        for (usize col = 0; col < 4; ++col) out[row] += m[col * 4 + row] * p[col];
    return out;
}
f32 length(const std::array<f32, 3> &v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

class Render_Camera_Test : public Setup_Fixture {
protected:
    nodes::Node_Camera *cam = nullptr;
    // A 64 × 32 × 16 grid of half-unit voxels, its corner-space offset (1, 2, 3), a camera at the
    // grid's centre looking along +y with +x right and +z up.
    std::array<f32, 3> centre{};
    void SetUp() override {
        Setup_Fixture::SetUp();
        fs::Simulation_Context &sc = ctx->sim_ctx;
        sc.voxel_size = 0.5f;
        sc.num_voxels = {64, 32, 16};
        sc.zero_position_in_units = {1, 2, 3};
        sc.cam_aspect = sc.viewport_aspect = 1;
        ctx->textures[usize(fs::Texture_Name::Render_Opaque)].size = {100, 100, 1};
        cam = add<nodes::Node_Camera>();
        for (usize i = 0; i < 3; ++i) centre[i] = 0.5f * f32(sc.num_voxels[i]) / 2 - sc.zero_position_in_units[i];
        cam->position = {centre[0], centre[1], centre[2]};
        cam->forward = {0, 1, 0};
        cam->right = {1, 0, 0};
        cam->up = {0, 0, 1};
        cam->field_of_view = 90;
        cam->near_plane = 0.05;
        cam->far_plane = 100;
        cam->projection = fs::Camera_Projection::Perspective;
    }
    void place(std::array<f32, 2> size = {100, 100}) { main::setup_render_camera(ctx.get(), *cam, size, {0.5f, 0.5f}); }
    // A world point `d` units from the camera along right, forward and up, in clip space.
    Vec4 clip_of(f32 right, f32 forward, f32 up) {
        return transform(ctx->sim_ctx.pvm_mat, {centre[0] + right, centre[1] + forward, centre[2] + up, 1});
    }
};

TEST_F(Render_Camera_Test, PerspectiveCameraSeesTheWorldThroughItsFrame) {
    place();
    const fs::Simulation_Context &sc = ctx->sim_ctx;
    // At the grid's centre the camera sits at the origin of the raymarch space.
    EXPECT_EQ(sc.cam_pos, (std::array<f32, 3>{0, 0, 0}));
    EXPECT_EQ(sc.uniforms_raymarch.cam_pos, sc.cam_pos);
    EXPECT_EQ(sc.cam_fov, 90);
    const Vec4 ahead = clip_of(0, 10, 0);
    EXPECT_NEAR(ahead[0] / ahead[3], 0, 1e-6);
    EXPECT_NEAR(ahead[1] / ahead[3], 0, 1e-6);
    EXPECT_NEAR(ahead[3], 20, 1e-4);  // view depth in voxels
    // With a 90° field a point 45° off to the right or up lands on the image's edge.
    const Vec4 right = clip_of(10, 10, 0), up = clip_of(0, 10, -10);
    EXPECT_NEAR(right[0] / right[3], 1, 1e-5);
    EXPECT_NEAR(up[1] / up[3], -1, 1e-5);
    // Depth runs from -1 at the near plane to 1 at the far plane.
    const Vec4 near = clip_of(0, 0.05f, 0), far = clip_of(0, 100, 0);
    EXPECT_NEAR(near[2] / near[3], -1, 1e-3);
    EXPECT_NEAR(far[2] / far[3], 1, 1e-3);

    // One voxel along x moves the camera by 1 in the raymarch space.
    cam->position[0] += 0.5;
    place();
    EXPECT_NEAR(sc.cam_pos[0], 1, 1e-6);
    EXPECT_NEAR(sc.cam_pos[1], 0, 1e-6);
}

TEST_F(Render_Camera_Test, FrameFitsIntoTheViewport) {
    struct Case {
        f32 cam_aspect, viewport_aspect, sx, sy;
    };
    // T = tan 45° = 1.
    const Case cases[] = {
        {2, 1, 1, 1},      // wider than the viewport: keeps its width, sy = T / v
        {1, 2, 2, 1},      // narrower: keeps its height, sx = T v / a
        {0.5f, 1, 2, 2},
        {1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cam_aspect << " in " << c.viewport_aspect);
        ctx->sim_ctx.cam_aspect = c.cam_aspect;
        ctx->sim_ctx.viewport_aspect = c.viewport_aspect;
        place();
        EXPECT_NEAR(length(ctx->sim_ctx.uniforms_raymarch.cam_r), c.sx, 1e-6);
        EXPECT_NEAR(length(ctx->sim_ctx.uniforms_raymarch.cam_u), c.sy, 1e-6);
        EXPECT_EQ(ctx->sim_ctx.cam_r, (std::array<f32, 3>{1, 0, 0}));  // the context keeps the unit vector
    }
}

TEST_F(Render_Camera_Test, ClipDistances) {
    struct Case {
        f32 n, f, near, far;
    };
    const Case cases[] = {
        {0, 100, 0.001f, 100.001f}, {5, 2, 2, 5}, {3, 3, 3, 3.001f}, {-2, 10, 0.001f, 12.001f}, {1, 50, 1, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.f);
        const main::Clip_Range r = main::camera_clip_range(c.n, c.f);
        EXPECT_FLOAT_EQ(r.near, c.near);
        EXPECT_FLOAT_EQ(r.far, c.far);
    }
}

TEST_F(Render_Camera_Test, OrthographicCameraIgnoresClipPlanes) {
    cam->projection = fs::Camera_Projection::Orthographic;
    cam->orthographic_width = 8;  // voxels of half width, widened when the display is narrower
    cam->display_resolution = {{1920, 1080}};
    place();
    EXPECT_TRUE(ctx->sim_ctx.uniforms_raymarch.use_orthographic);
    const Vec4 p = clip_of(4, 10, 0);  // 8 voxels right, 20 ahead
    EXPECT_NEAR(p[3], 1, 1e-6);
    EXPECT_NEAR(p[0], 1, 1e-5);
    EXPECT_NEAR(p[2], 0.001f * 20, 1e-6);  // -0.001 × the view-space z of -20
    // A display narrower than the render: the fitted width is trunc(dw / dh × h′) = 56 of 100.
    cam->display_resolution = {{1080, 1920}};
    place();
    EXPECT_NEAR(clip_of(4, 10, 0)[0], 56.0 / 100, 1e-5);
}

class Render_Setup_Test : public Setup_Fixture {
protected:
    Minimal m;
    nodes::Node_Scene *scene = nullptr;
    nodes::Node_Shading *shading = nullptr;
    nodes::Node_Volume *volume = nullptr;
    void SetUp() override {
        Setup_Fixture::SetUp();
        m = add_minimal_scene();
        scene = graph::node_cast<nodes::Node_Scene>(m.scene);
        shading = graph::node_cast<nodes::Node_Shading>(m.shading);
        volume = graph::node_cast<nodes::Node_Volume>(m.volume);
        m.sim->voxel_size = 0.5;
        ctx->sim_ctx.num_voxels = {32, 32, 64};
    }
    void setup(fs::Draw_Mode mode = fs::Draw_Mode::Raytracer, std::vector<graph::Node *> connected = {}) {
        main::render_setup(ctx.get(), project, main::config,
                           {.scene = m.scene, .shading = m.shading, .sim = m.sim, .volume = m.volume}, connected, mode);
    }
};

TEST_F(Render_Setup_Test, FrameCounterAndParity) {
    ctx->sim_ctx.simulation_time = 1.5;
    for (i32 expected : {1, 0, 1, 0}) {
        setup();
        EXPECT_EQ(ctx->sim_ctx.frame_oddness, expected);
        EXPECT_EQ(ctx->sim_ctx.uniforms_raymarch.frame_oddness, expected);
        EXPECT_EQ(ctx->sim_ctx.uniforms_postprocess.frame_oddness, expected);
    }
    EXPECT_EQ(ctx->sim_ctx.frameID, 90);
    EXPECT_EQ(ctx->sim_ctx.uniforms_raymarch.frame_count, 90);
    EXPECT_EQ(ctx->sim_ctx.uniforms_postprocess.frame_count, 90);
}

TEST_F(Render_Setup_Test, QualityFollowsTheDrawMode) {
    main::config.viewport_quality.raymarch_step_len = 0.5;
    main::config.viewport_quality.SDF_aa = fs::SDF_Aa_Mode::FXAA;
    main::config.unlit = true;
    project.settings.export_quality.raymarch_step_len = 0.25;
    project.settings.export_quality.SDF_aa = fs::SDF_Aa_Mode(7);  // unknown: the field stays
    project.settings.show_bbox = true;
    struct Case {
        fs::Draw_Mode mode;
        f32 step;
        bool bbox, unlit;
    };
    for (const Case &c : {Case{fs::Draw_Mode::Raytracer, 0.5f, true, true}, Case{fs::Draw_Mode::Preview, 0.25f, false, false},
                          Case{fs::Draw_Mode::No_Render, 0.25f, false, false}}) {
        SCOPED_TRACE(int(c.mode));
        setup(c.mode);
        const fs::Simulation_Context &sc = ctx->sim_ctx;
        EXPECT_EQ(sc.uniforms_raymarch.raymarch_step_len, c.step);
        EXPECT_EQ(sc.uniforms_raymarch.show_bbox, c.bbox);
        EXPECT_EQ(sc.unlit_mode, c.unlit);
        EXPECT_EQ(sc.viewport_SDF_aa, fs::SDF_Aa_Mode::FXAA);
        EXPECT_EQ(sc.export_SDF_aa, fs::SDF_Aa_Mode::FXAA);  // set by the Raytracer frame, then kept
    }
}

TEST_F(Render_Setup_Test, ZeroDivisorsGiveFiniteUniforms) {
    shading->flames_translucency_active = false;
    shading->flames_translucency_width = 0;
    shading->flames_remap_range = {{0.5, 0.5}};
    scene->edge_detect_ramp = 0;
    m.sim->voxel_size = 0;
    volume->modulations[0].active = true;
    volume->modulations[0].noise_size = 0;
    volume->modulations[0].noise_position = {1, 2, 3};
    setup();
    const fs::Simulation_Context &sc = ctx->sim_ctx;
    EXPECT_EQ(sc.uniforms_raymarch.translucency_min, 10000);
    EXPECT_EQ(sc.uniforms_raymarch.translucency_scale, 0);
    EXPECT_EQ(sc.uniforms_raymarch.flames_remap_scale, 0);
    EXPECT_EQ(sc.uniforms_raymarch.flames_remap_offset, 0);
    EXPECT_EQ(sc.uniforms_postprocess_secondary.edge_detect_ramp, 0);
    EXPECT_EQ(sc.masking_uniforms.modulation_noise_size[0], 0);
    EXPECT_EQ(sc.masking_uniforms.modulation_noise_position[0], 0);
    EXPECT_TRUE(std::isfinite(sc.masking_uniforms.z_minus_border));

    // The written pairing of the translucency rows stays: active gives a window and scale 1.
    shading->flames_translucency_active = true;
    shading->flames_translucency_level = 2;
    shading->flames_translucency_width = 1;
    setup();
    EXPECT_EQ(sc.uniforms_raymarch.translucency_min, 1.5f);
    EXPECT_EQ(sc.uniforms_raymarch.translucency_scale, 1);
    shading->flames_translucency_active = false;
    shading->flames_translucency_width = 4;
    setup();
    EXPECT_EQ(sc.uniforms_raymarch.translucency_scale, 0.25f);
}

TEST_F(Render_Setup_Test, GroundBelowTheGridLowersTheBottomCut) {
    volume->z_minus_border = 10;
    auto *ground = add<nodes::Node_Ground>();
    for (f64 d : {-8.0, 0.0, 8.0}) {
        SCOPED_TRACE(d);
        ground->ground_distance = d;
        setup(fs::Draw_Mode::Raytracer, {m.scene, &ground->node});
        // 8 units are 16 voxels of 0.5, a quarter of the 64 voxels' height.
        EXPECT_FLOAT_EQ(ctx->sim_ctx.masking_uniforms.z_minus_border, d < 0 ? 0.35f : 0.1f);
    }
}

TEST_F(Render_Setup_Test, ActiveModulationsFillTheFirstSlots) {
    ASSERT_EQ(volume->node.curve_datas.size(), 12u);
    for (usize c = 0; c < 12; ++c) volume->node.curve_datas[c].unique_id = i64(100 + c);
    for (usize k = 0; k < 4; ++k) {
        volume->modulations[k].active = k == 1 || k == 3;
        volume->modulations[k].noise_speed = f64(k);
        volume->modulations[k].target_combustion = fs::Modulation_Target_Elements_Combustion(1);
        volume->modulations[k].operator_combustion = fs::Modulation_Operator_Combustion(2);
        volume->modulations[k].noise_size = 4;
        volume->modulations[k].noise_position = {1, 0, 0};
    }
    ctx->sim_ctx.masking_uniforms.modulation_noise_speed[2] = 77;  // beyond the count: kept
    setup();
    const fs::Uniforms_Masking &k = ctx->sim_ctx.masking_uniforms;
    EXPECT_EQ(k.modulation_count, 2);
    EXPECT_EQ(k.modulation_noise_speed, (std::array<f32, 4>{1, 3, 77, 0}));
    EXPECT_EQ(k.modulation_per_octave_ramp[0], 103);
    EXPECT_EQ(k.modulation_source_ramp[0], 104);
    EXPECT_EQ(k.modulation_mask_ramp[0], 105);
    EXPECT_EQ(k.modulation_per_octave_ramp[1], 109);
    EXPECT_EQ(k.modulation_mask_ramp[1], 111);
    EXPECT_EQ(k.modulation_target_combustion[0], 21);
    EXPECT_EQ(k.modulation_noise_size[1], 0.25f);
    EXPECT_EQ(k.modulation_noise_position[4], 2);  // slot 1, x: 1 unit = 2 voxels
}

TEST_F(Render_Setup_Test, UpscaledGridScalesOnlyWhileShown) {
    m.sim->upscaling = fs::Upscaler_Setting(2);  // × 3
    project.settings.view_upscale = false;
    setup();
    EXPECT_EQ(ctx->sim_ctx.uniforms_raymarch.scaling, 1);
    project.settings.view_upscale = true;
    setup();
    EXPECT_FLOAT_EQ(ctx->sim_ctx.uniforms_raymarch.scaling, 1 / 3.0f);
}

}  // namespace
}  // namespace setup_test
