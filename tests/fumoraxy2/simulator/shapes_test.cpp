// The shape passes on a 16³ grid and a 64 × 64 image: a sphere collider or emitter seen by an
// orthographic and a perspective camera (covered pixels, hit distance, shading levels), the
// display flags, the stack-variant choice and the skip of too-deep programmes, the coarse
// pre-pass, the geometry merge, and the FXAA pass on marked or detected shape edges.
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/simulation_model.h"
#include "fumoraxy2/simulator/simulator_render_shapes.h"
#include "fumoraxy2/simulator/texture_chain.h"

#include <cmath>

namespace sim_test {
namespace {

using fs::Program_Type;
using fs::Texture_Name;

constexpr int n = 16;
constexpr int image = 64;
constexpr float no_shape = 1e9f;

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

class ShapesTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.voxel_size = 1;
        sim.zero_position_in_units = {0, 0, 0};
        sim.bounds_offset = {0, 0, 0};
        sim.render_size = {image, image};
        sim.lighting_quality_multiplier = 1;
        sim.uniforms_distance_ops_max_depth = 1;
        sim.uniforms_distance_ops_colliders_max_depth = 1;
        sim.uniforms_distance_ops.clear();
        sim.uniforms_distance_ops_colliders.clear();
        sim.uniforms_forces.clear();
        sim.uniforms_particles.clear();
        sim.collision_uniforms = fs::Uniforms_Colliders{};
        sim.advection_uniforms_limited = fs::Uniforms_Advect_Limited{};
        sim.viewport_SDF_aa = fs::SDF_Aa_Mode::FXAA;
        ctx->shading_ctx = fs::Shading_Context{};
        set_grid(ctx, n, n, n);
        (void)fs::texture_change_size(ctx, Texture_Name::Render, image, image, 0);
        (void)fs::texture_change_size(ctx, Texture_Name::Render_Final, image, image, 0);
        (void)fs::texture_change_size(ctx, Texture_Name::Render_Opaque, image, image, 0);

        fs::Uniforms_Raymarch &b = sim.uniforms_raymarch;
        b = fs::Uniforms_Raymarch{};
        b.scaling = 1;
        b.show_shapes = true;
        look_head_on(true);

        fill(Texture_Name::Shadow, 0, {1, 1, 1, 1});
        fill(Texture_Name::Mip0, 0, {0, 0, 0, 0});
        fill(Texture_Name::Render, 0, {0.2f, 0.3f, 0.4f, 1e6f});
        fill(Texture_Name::Render, 1, {0, 0, 0, 0});
        fill(Texture_Name::Render_Opaque, 0, {0, 0, 0, 0});
    }

    // A camera 37.5 voxels in front of the box centre (−y) looking along +y, x right, z up;
    // orthographic 32 voxels wide, or perspective with tan(fov / 2) = 0.5.
    void look_head_on(bool orthographic) {
        fs::Uniforms_Raymarch &b = ctx->sim_ctx.uniforms_raymarch;
        b.use_orthographic = orthographic;
        b.cam_f = {0, 1, 0};
        b.cam_pos = {0, -37.5f, 0};
        const float k = orthographic ? 1.0f : 0.5f;
        b.orthographic_width = 16;
        b.cam_r = {k, 0, 0};
        b.cam_u = {0, 0, k};
    }

    // A sphere of radius 4 at the grid centre as collider 0 (shown or not).
    void add_collider(bool shown, std::array<float, 3> albedo = {1, 0.5f, 0.25f}) {
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.uniforms_distance_ops_colliders = {sphere_op({8, 8, 8}, 4)};
        fs::Uniforms_Advect_Collider &c = sim.collision_uniforms.collider[0];
        c.start_shapes = 0;
        c.num_shapes = 1;
        c.collider_albedo = albedo;
        c.collider_emissive = {0, 0, 0};
        c.flags = shown ? 1u : 0u;
        sim.collision_uniforms.colliderCount = 1;
    }

    void add_emitter(bool shown, std::array<float, 3> albedo = {0, 1, 1}) {
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.uniforms_distance_ops = {sphere_op({8, 8, 8}, 4)};
        fs::Uniforms_Advect_Emitter &e = sim.advection_uniforms_limited.emitter[0];
        e.start_shapes = 0;
        e.num_shapes = 1;
        e.emitter_albedo = albedo;
        e.emitter_emissive = {0, 0, 0};
        e.flags = shown ? 1u : 0u;
        sim.advection_uniforms_limited.emitterCount = 1;
    }

    void fill(Texture_Name name, core::u32 offset, Rgba v) {
        const GLuint tex = chain_slot(*ctx, name, offset);
        const std::array<GLint, 3> e = texture_extent(tex);
        std::vector<float> texels(size_t(e[0]) * size_t(std::max(e[1], 1)) * size_t(std::max(e[2], 1)) * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            texels[i] = v.r;
            texels[i + 1] = v.g;
            texels[i + 2] = v.b;
            texels[i + 3] = v.a;
        }
        write_rgba(tex, e, texels);
    }

    std::vector<float> image_of(Texture_Name name, core::u32 offset) {
        return read_rgba(chain_slot(*ctx, name, offset));
    }

    static Rgba pixel(const std::vector<float> &img, int x, int y, int w = image) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
        return {img[i], img[i + 1], img[i + 2], img[i + 3]};
    }

    // The pre-pass, then the shape pass of `level` from slot 0 into slot 1 of `Render`.
    std::vector<float> render(fs::Shape_Shading level = fs::Shape_Shading::Unlit, fs::Raymarch_Sdf_Params params = {}) {
        fs::do_preraymarch_sdf(ctx);
        core::u32 variant = 0;
        EXPECT_TRUE(fs::shape_stack_variant(ctx->sim_ctx, &variant));
        fs::do_raymarch_sdf(ctx, fs::shape_raymarch_program(level, variant), ctx->textures[size_t(Texture_Name::Render)],
                            params);
        return image_of(Texture_Name::Render, 1);
    }

    static void expect_background(const Rgba &p) {
        EXPECT_NEAR(p.r, 0.2f, 1e-6f);
        EXPECT_NEAR(p.g, 0.3f, 1e-6f);
        EXPECT_NEAR(p.b, 0.4f, 1e-6f);
        EXPECT_EQ(p.a, no_shape);
    }
};

TEST_F(ShapesTest, StackVariantFollowsTheDeeperProgramme) {
    struct Case {
        fs::i64 emit, collide;
        bool ok;
        core::u32 variant;
    };
    const Case cases[] = {{0, 0, true, 0}, {2, 1, true, 0},  {1, 3, true, 1},   {4, 4, true, 1}, {5, 0, true, 2},
                          {0, 8, true, 2}, {9, 2, true, 3},  {21, 21, true, 3}, {22, 0, false, 0}, {3, 22, false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("emit %d collide %d", int(c.emit), int(c.collide)));
        fs::Simulation_Context sim;
        sim.uniforms_distance_ops_max_depth = c.emit;
        sim.uniforms_distance_ops_colliders_max_depth = c.collide;
        core::u32 v = 99;
        EXPECT_EQ(fs::shape_stack_variant(sim, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.variant);
        }
    }
    EXPECT_EQ(fs::shape_raymarch_program(fs::Shape_Shading::Lit, 0), Program_Type::Raytrace_Raymarch_SDF_L0_2);
    EXPECT_EQ(fs::shape_raymarch_program(fs::Shape_Shading::Shadow, 0), Program_Type::Raytrace_Raymarch_SDF_L3_2);
    EXPECT_EQ(fs::shape_raymarch_program(fs::Shape_Shading::Unlit, 2), Program_Type::Raytrace_Raymarch_SDF_L1_8);
    EXPECT_EQ(fs::shape_raymarch_program(fs::Shape_Shading::Black, 3), Program_Type::Raytrace_Raymarch_SDF_L2_16);
}

// Orthographic (half-width 16 voxels): 2 pixels per voxel, the sphere (radius 4, hit within 0.5) covers pixels up to
// 4.5 voxels from the centre; its front lies 33.5 voxels from the camera plane. Perspective:
// the sphere centre 37.5 voxels away with tan(fov / 2) = 0.5 fills a smaller disc.
TEST_F(ShapesTest, SphereColliderCoversItsDiscWithItsDistance) {
    add_collider(true);
    for (const bool orthographic : {true, false}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        look_head_on(orthographic);
        const std::vector<float> img = render();
        const Rgba c = pixel(img, 32, 32);
        EXPECT_FLOAT_EQ(c.r, 1.0f);
        EXPECT_FLOAT_EQ(c.g, 0.5f);
        EXPECT_FLOAT_EQ(c.b, 0.25f);
        EXPECT_GT(c.a, 32.9f);
        EXPECT_LT(c.a, 33.6f);
        expect_background(pixel(img, 2, 2));
        expect_background(pixel(img, 32, 61));
        // The disc's radius in pixels: 4.5 voxels over 32 voxels of width (orthographic), or
        // the sphere's angular radius asin(4.5 / 37.5) over tan = 0.5 (perspective).
        const float radius = orthographic ? 4.5f * image / 32.0f
                                          : std::tan(std::asin(4.5f / 37.5f)) / 0.5f * (image / 2.0f);
        int covered_row = 0;
        for (int x = 0; x < image; ++x)
            if (pixel(img, x, 32).a < no_shape) ++covered_row;
        EXPECT_NEAR(covered_row, 2 * radius, 2.5f);
        // Nearer the rim the surface lies farther away.
        const float rim = pixel(img, 32 + int(radius * 0.7f), 32).a;
        EXPECT_GT(rim, c.a + 0.5f);
        EXPECT_LT(rim, no_shape);
    }
}

TEST_F(ShapesTest, DisplayFlagsChooseWhatIsDrawn) {
    struct Case {
        const char *name;
        bool collider, collider_shown, emitter, emitter_shown, show_shapes;
        float expect_r;  // < 0: nothing drawn
    };
    const Case cases[] = {
        {"shown collider", true, true, false, false, true, 1.0f},
        {"hidden collider", true, false, false, false, true, -1},
        {"shown emitter", false, false, true, true, true, 0.0f},
        {"hidden emitter", false, false, true, false, true, -1},
        {"emitter shaded before collider", true, true, true, true, true, 0.0f},
        {"shapes switched off", true, true, true, true, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.collider) add_collider(c.collider_shown);
        if (c.emitter) add_emitter(c.emitter_shown);
        ctx->sim_ctx.uniforms_raymarch.show_shapes = c.show_shapes;
        const std::vector<float> img = render();
        if (c.expect_r < 0) {
            for (int y = 0; y < image; y += 7)
                for (int x = 0; x < image; x += 7) expect_background(pixel(img, x, y));
            const std::vector<float> acc = image_of(Texture_Name::Render_Accelerator, 1);
            for (size_t i = 0; i < acc.size(); i += 4) ASSERT_EQ(acc[i], no_shape);
        } else {
            const Rgba p = pixel(img, 32, 32);
            EXPECT_FLOAT_EQ(p.r, c.expect_r);
            EXPECT_LT(p.a, 40.0f);
        }
    }
}

// The coarse pass: the block in front of the sphere holds how far behind the box entry (y 0.5)
// the march came within one voxel of it (the surface is at y 4); blocks beside it hold 1e9. A
// programme deeper than 21 has no variant: the pass resizes the accelerator and writes nothing.
TEST_F(ShapesTest, PrePassFindsTheShapeAndSkipsTooDeepProgrammes) {
    add_collider(true);
    fill(Texture_Name::Render_Accelerator, 1, {7, 7, 7, 7});
    ctx->sim_ctx.uniforms_distance_ops_colliders_max_depth = 22;
    (void)fs::texture_change_size(ctx, Texture_Name::Render_Accelerator, 5, 5, 0);
    fill(Texture_Name::Render_Accelerator, 1, {7, 7, 7, 7});
    ctx->sim_ctx.render_size = {10, 70};
    fs::do_preraymarch_sdf(ctx);
    const std::array<GLint, 3> e = texture_extent(chain_slot(*ctx, Texture_Name::Render_Accelerator, 1));
    EXPECT_EQ(e[0], 4);  // 10 / 4 raised to 4
    EXPECT_EQ(e[1], 17);
    ctx->sim_ctx.render_size = {image, image};
    fs::do_preraymarch_sdf(ctx);
    fill(Texture_Name::Render_Accelerator, 1, {7, 7, 7, 7});
    fs::do_preraymarch_sdf(ctx);
    {
        // The accelerator holds two channels.
        const std::vector<float> acc = image_of(Texture_Name::Render_Accelerator, 1);
        ASSERT_EQ(acc.size(), size_t(16 * 16 * 4));
        for (size_t i = 0; i < acc.size(); i += 4) ASSERT_EQ(acc[i], 7.0f);
    }

    ctx->sim_ctx.uniforms_distance_ops_colliders_max_depth = 21;
    fs::do_preraymarch_sdf(ctx);
    const std::vector<float> acc = image_of(Texture_Name::Render_Accelerator, 1);
    const Rgba centre = pixel(acc, 8, 8, 16);
    EXPECT_GE(centre.r, 2.5f);
    EXPECT_LE(centre.r, 4.5f);
    EXPECT_EQ(centre.g, centre.r);
    EXPECT_EQ(pixel(acc, 1, 1, 16).r, no_shape);
}

TEST_F(ShapesTest, ShadingLevels) {
    add_collider(true, {0.5f, 0.5f, 0.5f});
    ctx->sim_ctx.collision_uniforms.collider[0].collider_emissive = {0.1f, 0.2f, 0.3f};
    fill(Texture_Name::Shadow, 0, {0.8f, 0.6f, 0.4f, 1});
    struct Case {
        fs::Shape_Shading level;
        float emissive_weight;
        Rgba expect;
    };
    const Case cases[] = {
        {fs::Shape_Shading::Lit, 1, {0.8f * 0.5f + 0.1f, 0.6f * 0.5f + 0.2f, 0.4f * 0.5f + 0.3f}},
        {fs::Shape_Shading::Lit, 0, {0.4f, 0.3f, 0.2f}},
        {fs::Shape_Shading::Unlit, 1, {0.5f, 0.5f, 0.5f}},
        {fs::Shape_Shading::Black, 1, {0, 0, 0}},
        {fs::Shape_Shading::Shadow, 1, {0.6f, 0.6f, 0.6f}},  // 2 · clamp(0.8 − 0.5, 0, 0.5)
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.level));
        fs::Raymarch_Sdf_Params params;
        params.emissive_weight = c.emissive_weight;
        const Rgba p = pixel(render(c.level, params), 32, 32);
        EXPECT_NEAR(p.r, c.expect.r, 2e-3f);
        EXPECT_NEAR(p.g, c.expect.g, 2e-3f);
        EXPECT_NEAR(p.b, c.expect.b, 2e-3f);
    }
    // White shapes: white and without emission for the dispatch, the settings kept.
    fs::Raymarch_Sdf_Params white;
    white.white_shapes = true;
    const Rgba w = pixel(render(fs::Shape_Shading::Lit, white), 32, 32);
    EXPECT_NEAR(w.r, 0.8f, 2e-3f);
    EXPECT_NEAR(w.b, 0.4f, 2e-3f);
    EXPECT_FLOAT_EQ(ctx->sim_ctx.collision_uniforms.collider[0].collider_albedo[0], 0.5f);
    EXPECT_FLOAT_EQ(ctx->sim_ctx.collision_uniforms.collider[0].collider_emissive[2], 0.3f);
}

// The lit level reads the scattered light 0.2 voxel off the surface along the normal. With a
// scattering field that grows linearly along x, (x − 0.5) / 16, and no direct light, the red
// channel of a pixel 3.25 voxels left or right of the sphere centre (orthographic, so the hit's
// x is the ray's) shows the normal's x component, about ±0.81.
TEST_F(ShapesTest, LitShapesSampleAlongTheNormal) {
    add_collider(true, {1, 1, 1});
    fill(Texture_Name::Shadow, 0, {0, 0, 0, 0});
    ctx->sim_ctx.uniforms_raymarch.scattering_intensity_shapes = 1;
    const GLuint mip0 = chain_slot(*ctx, Texture_Name::Mip0, 0);
    const std::array<GLint, 3> e = texture_extent(mip0);
    std::vector<float> texels(size_t(e[0]) * size_t(e[1]) * size_t(e[2]) * 4);
    for (int z = 0; z < e[2]; ++z)
        for (int y = 0; y < e[1]; ++y)
            for (int x = 0; x < e[0]; ++x)
                texels[((size_t(z) * size_t(e[1]) + size_t(y)) * size_t(e[0]) + size_t(x)) * 4 + 1] =
                    ((float(x) + 0.5f) / float(e[0]) * n - 0.5f) / n;
    write_rgba(mip0, e, texels);
    const std::vector<float> img = render(fs::Shape_Shading::Lit);
    for (const auto &[px, offset] : {std::pair{38, 3.25f}, std::pair{25, -3.25f}}) {
        SCOPED_TRACE(px);
        const float normal_x = offset / 4.0f;
        const Rgba p = pixel(img, px, 32);
        ASSERT_LT(p.a, no_shape);
        EXPECT_NEAR(p.r, (8.0f + offset + 0.2f * normal_x - 0.5f) / n, 1.5e-3f);
        EXPECT_EQ(p.g, 0.0f);
    }
}

// Geometry nearer than the shape replaces it; a geometry alpha of 0 never does.
TEST_F(ShapesTest, NearerGeometryReplacesTheShape) {
    add_collider(true);
    std::vector<float> opaque(size_t(image) * image * 4, 0.0f);
    const auto set = [&](int x, int y, Rgba v) {
        const size_t i = (size_t(y) * image + size_t(x)) * 4;
        opaque[i] = v.r, opaque[i + 1] = v.g, opaque[i + 2] = v.b, opaque[i + 3] = v.a;
    };
    set(32, 32, {0, 0, 1, 10});   // in front of the sphere
    set(33, 32, {0, 1, 0, 50});   // behind it
    set(2, 2, {1, 0, 1, 60});     // over the background
    write_rgba(chain_slot(*ctx, Texture_Name::Render_Opaque, 0), {image, image, 1}, opaque);
    fs::Raymarch_Sdf_Params params;
    params.mix_geometry = true;
    const std::vector<float> img = render(fs::Shape_Shading::Unlit, params);
    EXPECT_EQ(pixel(img, 32, 32).b, 1.0f);
    EXPECT_EQ(pixel(img, 32, 32).a, 10.0f);
    EXPECT_EQ(pixel(img, 33, 32).r, 1.0f);  // the sphere
    EXPECT_EQ(pixel(img, 2, 2).a, 60.0f);
    expect_background(pixel(img, 5, 2));  // alpha 0: no geometry
}

// The geometry pass: one triangle over the whole image at z = 0 drawn with the identity
// transform, in the model's albedo with its distance from the camera in alpha; a ground above
// it discards it, and without a ground nothing is discarded.
TEST_F(ShapesTest, GeometryPassDrawsModelsAboveTheGround) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    // The shared depth renderbuffer follows the render size elsewhere; give it the image's.
    gl::api.NamedRenderbufferStorage(ctx->depthbuffer, GL_DEPTH_COMPONENT, image, image);
    const float v[3][3] = {{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}};
    std::vector<float> vertices;
    for (int copy = 0; copy < 2; ++copy)
        for (const auto &p : v) {
            const float entries[16] = {p[0], p[1], p[2], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0};
            vertices.insert(vertices.end(), entries, entries + 16);
        }
    GLuint buffer = 0;
    gl::api.CreateBuffers(1, &buffer);
    gl::api.NamedBufferData(buffer, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
    const GLuint saved_buffer = sim.ssbo_transformed_vertices;
    const core::i64 saved_size = sim.ssbo_transformed_vertices_size;
    sim.ssbo_transformed_vertices = buffer;
    sim.ssbo_transformed_vertices_size = core::i64(vertices.size() * sizeof(float));
    sim.pvm_mat = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    sim.num_voxels = {n, n, n};

    fs::Model model;
    model.uploaded = true;
    model.default_rendered_mask = true;
    model.albedo = {0.2f, 0.4f, 0.6f};
    // Two meshes of the same triangle, one after the other: the model is drawn in one draw.
    fs::Mesh mesh;
    mesh.length = 3;
    model.meshes.push_back(mesh);
    mesh.transformed_vertices_offset = 3;
    model.meshes.push_back(mesh);
    model.vertices_transformed = 6;
    sim.models = {&model, nullptr, nullptr, nullptr};
    static int draws = 0;
    static decltype(gl::api.DrawArrays) real_draw = gl::api.DrawArrays;
    real_draw = gl::api.DrawArrays;
    gl::api.DrawArrays = [](GLenum mode, GLint first, GLsizei count) {
        ++draws;
        real_draw(mode, first, count);
    };

    struct Case {
        const char *name;
        bool has_ground;
        float ground_distance;
        bool drawn;
    };
    const Case cases[] = {{"no ground", false, 0, true}, {"ground below", true, 1, true}, {"ground above", true, -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ctx->shading_ctx.has_ground = c.has_ground;
        ctx->shading_ctx.ground_data.ground_distance = c.ground_distance;
        bool cleared = false;
        draws = 0;
        fs::do_render_geometry(ctx, fs::geometry_flags_viewport, &cleared);
        EXPECT_EQ(draws, 1);
        EXPECT_TRUE(cleared);
        const std::vector<float> img = image_of(Texture_Name::Render_Opaque, 0);
        const Rgba p = pixel(img, 32, 32);
        if (c.drawn) {
            EXPECT_NEAR(p.r, 0.2f, 1e-5f);
            EXPECT_NEAR(p.g, 0.4f, 1e-5f);
            EXPECT_NEAR(p.b, 0.6f, 1e-5f);
            // The camera at (8, −29.5, 8) in world units; the pixel's point at about (0, 0, 0).
            EXPECT_NEAR(p.a, std::sqrt(8.0f * 8.0f + 29.5f * 29.5f + 8.0f * 8.0f), 0.1f);
        } else {
            EXPECT_EQ(p.a, 0.0f);
        }
    }
    gl::api.DrawArrays = real_draw;
    sim.models = {};
    sim.ssbo_transformed_vertices = saved_buffer;
    sim.ssbo_transformed_vertices_size = saved_size;
    gl::api.DeleteBuffers(1, &buffer);
}

// FXAA on isolated white dots over black: a smoothed dot loses most of its brightness.
class ShapesFxaaTest : public ShapesTest {
protected:
    std::vector<float> dots(float alpha_a, float alpha_b) {
        std::vector<float> img(size_t(image) * image * 4, 0.0f);
        for (size_t i = 3; i < img.size(); i += 4) img[i] = 5.0f;
        const auto dot = [&](int x, int y, float a) {
            const size_t i = (size_t(y) * image + size_t(x)) * 4;
            img[i] = img[i + 1] = img[i + 2] = 1.0f;
            img[i + 3] = a;
        };
        dot(10, 10, alpha_a);
        dot(40, 40, alpha_b);
        return img;
    }
    std::vector<float> run(bool marks, bool force) {
        fs::do_raymarch_sdf_postprocess(ctx, ctx->textures[size_t(Texture_Name::Render_Final)], 0, 1, marks, force);
        return image_of(Texture_Name::Render_Final, 1);
    }
};

TEST_F(ShapesFxaaTest, MarkedPixelsAreSmoothedAndAlphasPositive) {
    write_rgba(chain_slot(*ctx, Texture_Name::Render_Final, 0), {image, image, 1}, dots(-5.0f, 5.0f));
    fill(Texture_Name::Render, 1, {0, 0, 0, no_shape});
    struct Case {
        const char *name;
        fs::SDF_Aa_Mode mode;
        bool marks, force;
        bool a_smoothed, b_smoothed;
    };
    const Case cases[] = {
        {"marks", fs::SDF_Aa_Mode::FXAA, true, false, true, false},
        {"forced", fs::SDF_Aa_Mode::FXAA, false, true, true, true},
        {"no shape edges", fs::SDF_Aa_Mode::FXAA, false, false, false, false},
        {"off", fs::SDF_Aa_Mode{}, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ctx->sim_ctx.viewport_SDF_aa = c.mode;
        const std::vector<float> out = run(c.marks, c.force);
        EXPECT_EQ(pixel(out, 10, 10).r < 0.5f, c.a_smoothed);
        EXPECT_EQ(pixel(out, 40, 40).r < 0.5f, c.b_smoothed);
        EXPECT_FLOAT_EQ(pixel(out, 20, 20).r, 0.0f);
        for (size_t i = 3; i < out.size(); i += 4) ASSERT_GT(out[i], 0.0f);
    }
}

// Without marks the edges come from the shapes image: a dot on the border between a shape and
// empty space is smoothed, one inside a uniform shape region is not.
TEST_F(ShapesFxaaTest, ShapeImageEdgesSelectThePixels) {
    write_rgba(chain_slot(*ctx, Texture_Name::Render_Final, 0), {image, image, 1}, dots(5.0f, 5.0f));
    std::vector<float> shapes(size_t(image) * image * 4, 0.0f);
    for (int y = 0; y < image; ++y)
        for (int x = 0; x < image; ++x) shapes[(size_t(y) * image + size_t(x)) * 4 + 3] = x <= 10 ? 30.0f : no_shape;
    write_rgba(chain_slot(*ctx, Texture_Name::Render, 1), {image, image, 1}, shapes);
    const std::vector<float> out = run(false, false);
    EXPECT_LT(pixel(out, 10, 10).r, 0.5f);
    EXPECT_FLOAT_EQ(pixel(out, 40, 40).r, 1.0f);
}

}  // namespace
}  // namespace sim_test
