// The raymarching passes on a 16³ grid and a 64 × 64 image: the volume raymarch (background
// through empty space, transmittance of a uniform slab, fire emission, camera projection, the
// accelerator), the pre-raymarch distances, the sky colours and palette, and the ground plane.
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/simulator_render_raymarch.h"
#include "fumoraxy2/simulator/texture_chain.h"

#include <cmath>

namespace sim_test {
namespace {

using fs::Program_Type;
using fs::Texture_Name;

constexpr int n = 16;
constexpr int image = 64;

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

class RaymarchTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.simulation_mode = fs::Simulation_Mode::Combustion;
        sim.voxel_size = 1;
        sim.zero_position_in_units = {0, 0, 0};
        sim.bounds_offset = {0, 0, 0};
        sim.render_size = {image, image};
        sim.lighting_quality_multiplier = 1;
        sim.particles_data.main_rendering_mode = fs::Main_Rendering_Mode{};
        sim.debug_data.show_masking = false;
        sim.unlit_mode = false;
        sim.uniforms_gradients.gradient_flags = 0;
        ctx->shading_ctx = fs::Shading_Context{};
        set_grid(ctx, n, n, n);
        (void)fs::texture_change_size(ctx, Texture_Name::Render, image, image, 0);
        (void)fs::texture_change_size(ctx, Texture_Name::Render_Accelerator, image / 4, image / 4, 0);

        fs::Uniforms_Raymarch &b = sim.uniforms_raymarch;
        b = fs::Uniforms_Raymarch{};
        b.scaling = 1;
        b.raymarch_step_len = 1;
        b.element_smoke_level = 1;
        b.element_flames_level = 1;
        b.element_fuel_level = 1;
        b.color_dense_smoke = {1, 1, 1, 1};
        b.smoke_remap_ramp = 1;
        b.flames_remap_ramp = 1;
        b.flames_R_ramp = b.flames_G_ramp = b.flames_B_ramp = 1;
        b.flames_masking_by_flames = 1;
        look_head_on(true);

        fill_volume(Texture_Name::Advection, 1, {0, 0, 0, 0});
        fill_volume(Texture_Name::Shadow, 0, {0, 0, 0, 0});
        fill_volume(Texture_Name::Mip0, 0, {0, 0, 0, 0});
        fill_volume(Texture_Name::Mip1, 0, {0, 0, 0, 0});
        fill_volume(Texture_Name::Mip0_Adv, 0, {0, 0, 0, 0});
        // Background: a colour with no shape in front (distance beyond 50 000).
        fill_image(Texture_Name::Render, 0, {0.2f, 0.3f, 0.4f, 1e6f});
        fill_image(Texture_Name::Render, 1, {0, 0, 0, 0});
    }

    fs::Uniforms_Raymarch &block() { return ctx->sim_ctx.uniforms_raymarch; }

    // A camera 40 voxels in front of the box (−y) looking along +y, x right and z up;
    // orthographic 16 voxels wide, or perspective with tan(fov / 2) = 0.5.
    void look_head_on(bool orthographic) {
        fs::Uniforms_Raymarch &b = block();
        b.use_orthographic = orthographic;
        b.cam_f = {0, 1, 0};
        b.cam_pos = {0, -37.5f, 0};
        if (orthographic) {
            b.orthographic_width = 16;
            b.cam_r = {1, 0, 0};
            b.cam_u = {0, 0, 1};
        } else {
            b.cam_r = {0.5f, 0, 0};
            b.cam_u = {0, 0, 0.5f};
        }
    }

    void fill_volume(Texture_Name name, core::u32 offset, Rgba v) {
        const GLuint tex = chain_slot(*ctx, name, offset);
        const std::array<GLint, 3> e = texture_extent(tex);
        std::vector<float> texels(size_t(e[0]) * size_t(e[1]) * size_t(e[2]) * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            texels[i] = v.r;
            texels[i + 1] = v.g;
            texels[i + 2] = v.b;
            texels[i + 3] = v.a;
        }
        write_rgba(tex, e, texels);
    }

    void fill_image(Texture_Name name, core::u32 offset, Rgba v) { fill_volume(name, offset, v); }

    std::vector<float> image_of(Texture_Name name, core::u32 offset) {
        return read_rgba(chain_slot(*ctx, name, offset));
    }

    static Rgba pixel(const std::vector<float> &img, int x, int y, int w = image) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
        return {img[i], img[i + 1], img[i + 2], img[i + 3]};
    }

    // One raymarch of the whole image from slot 0 into slot 1 of `Render`.
    std::vector<float> raymarch(Program_Type program = Program_Type::Raytrace_Raymarch_LW_Combustion) {
        fs::Raymarch_Volume_Params params;
        params.image_size = {float(image), float(image)};
        fs::do_raymarch_volume(ctx, program, ctx->textures[size_t(Texture_Name::Render)], params);
        return image_of(Texture_Name::Render, 1);
    }
};

TEST_F(RaymarchTest, EmptyVolumeShowsTheBackgroundWithZeroAlpha) {
    for (const bool orthographic : {true, false}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        look_head_on(orthographic);
        const std::vector<float> img = raymarch();
        for (const auto &[x, y] : {std::pair{32, 32}, std::pair{0, 0}, std::pair{63, 20}}) {
            const Rgba p = pixel(img, x, y);
            EXPECT_NEAR(p.r, 0.2f, 1e-6f);
            EXPECT_NEAR(p.g, 0.3f, 1e-6f);
            EXPECT_NEAR(p.b, 0.4f, 1e-6f);
            EXPECT_EQ(p.a, 0.0f);
        }
    }
}

// Seen head-on through 15 voxels of the half-voxel-shrunk box, the integration of a constant
// density s is the exponential law: alpha = 1 − exp(−15 s). Smoke without light shows the
// background through its transmittance; fully lit white smoke adds exactly its alpha. The
// unlit program integrates opacity alike (its own light colours the smoke).
TEST_F(RaymarchTest, UniformSmokeGivesExponentialTransmittance) {
    struct Case {
        float density;
        float light;
        Program_Type program = Program_Type::Raytrace_Raymarch_LW_Combustion;
    };
    for (const Case c : {Case{0.02f, 0}, Case{0.1f, 0}, Case{0.3f, 0}, Case{0.05f, 1},
                         Case{0.1f, 0, Program_Type::Raytrace_Raymarch_Unlit_LW_Combustion}}) {
        SCOPED_TRACE(core::format("density %v light %v", c.density, c.light));
        const Field stored = [&] {
            Field f(n, n, n);
            for (int z = 0; z < n; ++z)
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) f.at(x, y, z, 0) = c.density;
            return upload_field(ctx, Texture_Name::Advection, 1, f);
        }();
        fill_volume(Texture_Name::Shadow, 0, {c.light, c.light, c.light, 0});
        const float s = stored.at(0, 0, 0, 0);
        const float alpha = 1.0f - std::exp(-15.0f * s);
        const std::vector<float> img = raymarch(c.program);
        for (const auto &[x, y] : {std::pair{32, 32}, std::pair{20, 40}}) {
            const Rgba p = pixel(img, x, y);
            EXPECT_NEAR(p.a, alpha, 2e-3f);
            if (c.program != Program_Type::Raytrace_Raymarch_LW_Combustion) continue;
            EXPECT_NEAR(p.r, 0.2f * (1 - alpha) + c.light * alpha, 2e-3f);
            EXPECT_NEAR(p.b, 0.4f * (1 - alpha) + c.light * alpha, 2e-3f);
        }
    }
}

// Fire without opacity emits its colour along the whole chord: a colour-ramp fire of colour c
// at remapped temperature t, faded by the temperature (translucency), gives 5 c t T per voxel.
TEST_F(RaymarchTest, FlamesEmitByTemperature) {
    fs::Uniforms_Raymarch &b = block();
    b.flames_coloring_source = 1;  // colour ramp
    b.flames_Ramp_color = {1, 0.5f, 0.25f, 1};
    b.flames_remap_scale = 1;
    b.translucency_scale = -1;  // fade = clamp(T, 0, 1)
    b.element_flames_level = 0.01f;
    fill_image(Texture_Name::Render, 0, {0, 0, 0, 1e6f});
    struct Case {
        float temperature;
        float flames;
    };
    for (const Case c : {Case{1, 1}, Case{0.5f, 1}, Case{1, 0}}) {
        SCOPED_TRACE(core::format("temperature %v flames %v", c.temperature, c.flames));
        Field f(n, n, n);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    f.at(x, y, z, 1) = c.temperature;
                    f.at(x, y, z, 3) = c.flames;
                }
        const Field stored = upload_field(ctx, Texture_Name::Advection, 1, f);
        const float T = stored.at(0, 0, 0, 1);
        const float per_voxel = 0.01f * 5.0f * T * T * stored.at(0, 0, 0, 3);
        const Rgba p = pixel(raymarch(), 32, 32);
        EXPECT_NEAR(p.r, 15 * per_voxel * 1.0f, 2e-3f);
        EXPECT_NEAR(p.g, 15 * per_voxel * 0.5f, 2e-3f);
        EXPECT_NEAR(p.b, 15 * per_voxel * 0.25f, 2e-3f);
        EXPECT_EQ(p.a, 0.0f);
    }
}

// The light and the scattered emission reach every sample they colour, and the masking term
// reads the light through empty space: each case changes the image when the lighting volume
// (w, for the masking) or the scattering volume is lit behind the first sample. Fuel without smoke, coloured smoke, the
// normal layer of coloured smoke without colour, and the masking shown through empty space.
TEST_F(RaymarchTest, LightReachesWhatItColours) {
    using L = fs::Render_Layer;
    struct Case {
        const char *what;
        Program_Type program;
        fs::Simulation_Mode mode;
        L layer;
        Rgba voxel;
        bool scattering;  // light the scattering volume instead of the lighting volume
        bool show_masking;
    };
    const auto combustion = fs::Simulation_Mode::Combustion;
    const auto colored = fs::Simulation_Mode::Colored_Smoke;
    const Program_Type lw = Program_Type::Raytrace_Raymarch_LW_Combustion;
    const Case cases[] = {
        {"smoke", lw, combustion, L::Render_Combined, {0.1f, 0, 0, 0}, false, false},
        {"fuel without smoke", lw, combustion, L::Render_Combined, {0, 0, 0.1f, 0}, false, false},
        {"fuel without smoke, scattering", lw, combustion, L::Render_Combined, {0, 0, 0.1f, 0}, true, false},
        {"coloured smoke", Program_Type::Raytrace_Raymarch_LW_Colored_Smoke, colored, L::Render_Combined,
         {0.1f, 1, 0.5f, 0}, false, false},
        {"coloured smoke, scattering", Program_Type::Raytrace_Raymarch_LW_Colored_Smoke, colored, L::Render_Combined,
         {0.1f, 1, 0.5f, 0}, true, false},
        {"normal layer of colourless coloured smoke", Program_Type::Raytrace_Raymarch_Colored_Smoke, colored,
         L::Normal, {0.1f, 0, 0, 0}, false, false},
        {"masking shown through empty space", lw, combustion, L::Render_Combined, {0, 0, 0, 0}, false, true},
    };
    fs::Uniforms_Raymarch &b = block();
    b.scattering_intensity = 1;
    b.color_fuel = {1, 1, 1};
    b.masking_intensity = 1;
    b.masking_ramp = 1;
    b.masking_reference = 0.5f;
    b.masking_width = 1;
    fill_image(Texture_Name::Render, 0, {0, 0, 0, 1e6f});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ctx->sim_ctx.simulation_mode = c.mode;
        block().render_layer = c.layer;
        fill_volume(Texture_Name::Advection, 1, c.voxel);
        // Lit in the far half only, so that the first sample, at the near face, stays dark.
        const auto red = [&](float light) {
            const Texture_Name name = c.scattering ? Texture_Name::Mip0 : Texture_Name::Shadow;
            const std::array<GLint, 3> e = texture_extent(chain_slot(*ctx, name, 0));
            Field lit(e[0], e[1], e[2]);
            for (int z = 0; z < e[2]; ++z)
                for (int y = e[1] / 2; y < e[1]; ++y)
                    for (int x = 0; x < e[0]; ++x)
                        for (int k = c.scattering ? 1 : 0; k < 4; ++k) lit.at(x, y, z, k) = light;
            fill_volume(Texture_Name::Shadow, 0, {});
            fill_volume(Texture_Name::Mip0, 0, {});
            upload_field(ctx, name, 0, lit);
            fs::Raymarch_Volume_Params params;
            params.image_size = {float(image), float(image)};
            params.show_masking = c.show_masking;
            fs::do_raymarch_volume(ctx, c.program, ctx->textures[size_t(Texture_Name::Render)], params);
            return pixel(image_of(Texture_Name::Render, 1), 32, 32).r;
        };
        const float dark = red(0), lit = red(0.3f);
        EXPECT_GT(std::abs(lit - dark), 1e-3f) << "dark " << dark << ", lit " << lit;
    }
}

// Which pixels see the box: orthographic, ray origins span ±16 voxels across the image, so the
// shrunk box (±7.5) covers pixels 17 to 46; in perspective the near face at 30 voxels with
// tan(fov / 2) = 0.5 spans ±15 tan units, pixels 16 to 47.
TEST_F(RaymarchTest, CameraProjectionMapsTheBoxToPixels) {
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) f.at(x, y, z, 0) = 1;
    (void)upload_field(ctx, Texture_Name::Advection, 1, f);
    struct Case {
        bool orthographic;
        int first, last;
    };
    for (const Case c : {Case{true, 17, 46}, Case{false, 16, 47}}) {
        SCOPED_TRACE(c.orthographic ? "orthographic" : "perspective");
        look_head_on(c.orthographic);
        const std::vector<float> img = raymarch();
        for (int i = 0; i < image; ++i) {
            const bool inside = i >= c.first && i <= c.last;
            EXPECT_EQ(pixel(img, i, 32).a > 0.5f, inside) << "column " << i;
            EXPECT_EQ(pixel(img, 32, i).a > 0.5f, inside) << "row " << i;
        }
    }
}

TEST_F(RaymarchTest, SphereAtTheWorldOriginIsCentredInTheImage) {
    // A grid of 16³ voxels of 0.125 placed centred on the origin (zero position half its size)
    // and a camera 5 units in front of the origin: sources take the corner-based voxel space,
    // the camera the centred one, and the sphere lands where the world says it is.
    fs::Simulation_Context &sim = ctx->sim_ctx;
    const float voxel = 0.125f;
    const std::array<float, 3> zero = {0.5f * n * voxel, 0.5f * n * voxel, 0.5f * n * voxel};
    struct Case {
        std::array<float, 3> centre;  // world units, radius 0.5
        float expected_x;             // the image column of its centre
    };
    // Perspective with tan(fov / 2) = 0.5: 0.5 units to the side at 5 units is 0.2 of the
    // half-width, 6.4 columns.
    const Case cases[] = {{{0, 0, 0}, 32.0f}, {{0.5f, 0, 0}, 38.4f}};
    look_head_on(false);
    block().cam_pos = fs::camera_grid_position({0, -5, 0}, zero, voxel, sim.num_voxels);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected_x);
        const std::array<float, 3> v = fs::world_to_voxels(c.centre, zero, voxel);
        Field f(n, n, n);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const float r = std::hypot(x + 0.5f - v[0], y + 0.5f - v[1], z + 0.5f - v[2]);
                    f.at(x, y, z, 0) = r < 0.5f / voxel ? 4.0f : 0.0f;
                }
        (void)upload_field(ctx, Texture_Name::Advection, 1, f);
        const std::vector<float> img = raymarch();
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < image; ++y)
            for (int x = 0; x < image; ++x) {
                const double a = pixel(img, x, y).a;
                sum += a;
                sx += a * (x + 0.5);
                sy += a * (y + 0.5);
            }
        ASSERT_GT(sum, 20.0);
        EXPECT_NEAR(sx / sum, c.expected_x, 0.5);
        EXPECT_NEAR(sy / sum, 32.0, 0.5);
    }
}

// An accelerator front of 100 000 or more means an empty block: nothing is marched even
// through dense smoke; without the accelerator the same smoke shows.
TEST_F(RaymarchTest, EmptyAcceleratorBlocksSkipTheMarch) {
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) f.at(x, y, z, 0) = 1;
    (void)upload_field(ctx, Texture_Name::Advection, 1, f);
    fill_image(Texture_Name::Render_Accelerator, 0, {1e6f, 1e6f, 0, 0});
    block().raymarch_accelerator = true;
    EXPECT_EQ(pixel(raymarch(), 32, 32).a, 0.0f);
    fill_image(Texture_Name::Render_Accelerator, 0, {0, 0, 0, 0});
    EXPECT_GT(pixel(raymarch(), 32, 32).a, 0.99f);
}

// The pre-raymarch distances on the occupancy (half resolution): occupied texels from y
// voxel 8 on. Marching from the front face (y = 0.5) the first occupied midpoint is at 8, one
// voxel past the last empty texel centre; from the back face the first step is occupied.
TEST_F(RaymarchTest, PreRaymarchFindsFrontAndBackDistances) {
    const int h = n / 2;
    Field occ(h, h, h);
    for (int z = 0; z < h; ++z)
        for (int y = h / 2; y < h; ++y)
            for (int x = 0; x < h; ++x) occ.at(x, y, z, 0) = 1;
    (void)upload_field(ctx, Texture_Name::Mip0_Adv, 0, occ);
    fs::do_preraymarch_volume(ctx);
    std::vector<float> acc = image_of(Texture_Name::Render_Accelerator, 0);
    const auto at = [&](int x, int y) {
        const size_t i = (size_t(y) * (image / 4) + size_t(x)) * 2;
        return std::pair{acc[i], acc[i + 1]};
    };
    EXPECT_EQ(at(8, 8), std::pair(8.0f, 1.0f));
    EXPECT_EQ(at(0, 0), std::pair(1e6f, 1e6f)) << "a ray beside the box";

    fill_volume(Texture_Name::Mip0_Adv, 0, {0, 0, 0, 0});
    fs::do_preraymarch_volume(ctx);
    acc = image_of(Texture_Name::Render_Accelerator, 0);
    EXPECT_EQ(at(8, 8), std::pair(1e6f, 1e6f)) << "nothing occupied";

    ctx->sim_ctx.particles_data.main_rendering_mode = fs::Main_Rendering_Mode::Particles_Experimental;
    fs::do_preraymarch_volume(ctx);
    acc = image_of(Texture_Name::Render_Accelerator, 0);
    EXPECT_EQ(at(8, 8), std::pair(1e9f, 1e9f)) << "volume not rendered";
}

TEST(RaymarchPrograms, VariantsFollowTheProgramArithmetic) {
    using M = fs::Simulation_Mode;
    EXPECT_EQ(fs::viewport_raymarch_program(M::Combustion, false, false), Program_Type::Raytrace_Raymarch_LW_Combustion);
    EXPECT_EQ(fs::viewport_raymarch_program(M::Colored_Smoke, true, false),
              Program_Type::Raytrace_Raymarch_LW_Colored_Smoke_SOIT);
    EXPECT_EQ(fs::viewport_raymarch_program(M::Colored_Smoke, true, true),
              Program_Type::Raytrace_Raymarch_Unlit_LW_Colored_Smoke);
    EXPECT_EQ(fs::export_raymarch_program(M::Combustion, true, false), Program_Type::Raytrace_Raymarch_Combustion_SOIT);
    EXPECT_EQ(fs::export_raymarch_program(M::Colored_Smoke, false, true),
              Program_Type::Raytrace_Raymarch_LW_Colored_Smoke);
}

// The block reaches the programs field by field under the fields' names, whatever the type.
TEST_F(RaymarchTest, BlockUploadSetsEachFieldByName) {
    fs::Uniforms_Raymarch b;
    b.smoke_R_ramp = 1.5f;
    b.smoke_coloring_source = 2;
    b.smoke_remap_by_temp = true;
    b.color_dense_smoke = {0.1f, 0.2f, 0.3f, 0.4f};
    b.cam_r = {0.5f, 0.25f, 2};
    b.render_layer = fs::Render_Layer::Depth;
    b.orthographic_width = 7;
    b.frame_oddness = 1;
    b.ao_intensity_dl = {3, 4, 5};
    b.flames_alpha = 0.75f;
    const Program_Type p = Program_Type::Raytrace_Raymarch_Combustion;
    fs::set_uniforms_raymarch(ctx, p, b);
    fs::set_uniforms_raymarch_colors(ctx, p, b);
    const GLuint handle = GLuint(fs::program_handle(*ctx, p));
    const auto floats = [&](const char *name, int count) {
        std::array<float, 4> v{};
        const fs::Uniform_Info *info = fs::find_uniform(*ctx, p, name);
        EXPECT_NE(info, nullptr) << name;
        if (info) gl::api.GetUniformfv(handle, info->location, v.data());
        return std::vector<float>(v.begin(), v.begin() + count);
    };
    const auto integer = [&](const char *name) {
        GLint v = -1;
        const fs::Uniform_Info *info = fs::find_uniform(*ctx, p, name);
        EXPECT_NE(info, nullptr) << name;
        if (info) gl::api.GetUniformiv(handle, info->location, &v);
        return v;
    };
    EXPECT_EQ(floats("smoke_R_ramp", 1), std::vector<float>{1.5f});
    EXPECT_EQ(integer("smoke_coloring_source"), 2);
    EXPECT_EQ(integer("smoke_remap_by_temp"), 1);
    EXPECT_EQ(floats("color_dense_smoke", 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(floats("cam_r", 3), (std::vector<float>{0.5f, 0.25f, 2}));
    EXPECT_EQ(integer("render_layer"), 17);
    EXPECT_EQ(floats("orthographic_width", 1), std::vector<float>{7});
    EXPECT_EQ(integer("frame_oddness"), 1);
    EXPECT_EQ(floats("ao_intensity_dl", 3), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(floats("flames_alpha", 1), std::vector<float>{0.75f});
    EXPECT_EQ(fs::find_uniform(*ctx, p, "unlit_mode"), nullptr);
}

// Every variant runs on an empty volume and shows the background; swizzling reorders it.
TEST_F(RaymarchTest, EveryVariantShowsTheBackgroundThroughEmptySpace) {
    for (const Program_Type program : {Program_Type::Raytrace_Raymarch_Combustion, Program_Type::Raytrace_Raymarch_LW_Combustion,
                                       Program_Type::Raytrace_Raymarch_Unlit_LW_Combustion}) {
        SCOPED_TRACE(core::format("program %d", int(program)));
        block().channels_swizzling = 5;  // BGR
        const Rgba p = pixel(raymarch(program), 32, 32);
        EXPECT_NEAR(p.r, 0.4f, 1e-6f);
        EXPECT_NEAR(p.g, 0.3f, 1e-6f);
        EXPECT_NEAR(p.b, 0.2f, 1e-6f);
        EXPECT_EQ(p.a, 0.0f);
    }
}

// A volume program built for the pass's switches draws what the general program draws, over a
// lit blob of smoke, fuel and fire: each row of switches is rendered both ways and compared
// pixel by pixel, in the viewport, export and unlit programs and several export layers.
TEST_F(RaymarchTest, ProgramsBuiltForTheSwitchesDrawWhatTheGeneralProgramDraws) {
    const auto blob = [&](Texture_Name name, core::u32 offset, auto value) {
        const std::array<GLint, 3> e = texture_extent(chain_slot(*ctx, name, offset));
        Field f(e[0], e[1], e[2]);
        for (int z = 0; z < e[2]; ++z)
            for (int y = 0; y < e[1]; ++y)
                for (int x = 0; x < e[0]; ++x) {
                    const float u = (x + 0.5f) / float(e[0]) - 0.5f, v = (y + 0.5f) / float(e[1]) - 0.5f,
                                w = (z + 0.5f) / float(e[2]) - 0.4f;
                    const float r = std::sqrt(u * u + v * v + w * w);
                    for (int c = 0; c < 4; ++c) f.at(x, y, z, c) = value(c, r, u, w);
                }
        upload_field(ctx, name, offset, f);
    };
    // Smoke, temperature, fuel and flames falling off from the centre.
    blob(Texture_Name::Advection, 1, [](int c, float r, float, float w) {
        const float k = std::max(0.0f, 1.0f - 2.5f * r);
        return std::array<float, 4>{0.4f * k, 2.0f * k + w, 0.2f * k, 0.8f * k * k}[size_t(c)];
    });
    blob(Texture_Name::Shadow, 0, [](int c, float r, float u, float) {
        return std::array<float, 4>{0.9f - r, 0.7f + 0.3f * u, 0.5f, 0.3f}[size_t(c)];
    });
    blob(Texture_Name::Mip0, 0, [](int c, float r, float, float) { return c == 0 ? 0.0f : 0.5f - r; });
    blob(Texture_Name::Mip0_Adv, 0, [](int c, float r, float, float) { return c == 0 && r < 0.35f ? 1.0f : 0.0f; });
    blob(Texture_Name::Velocity, 0, [](int c, float, float u, float w) { return c == 0 ? u : (c == 2 ? w : 0.0f); });

    struct Case {
        const char *name;
        void (*set)(fs::Uniforms_Raymarch &b);
    };
    const Case cases[] = {
        {"plain", [](fs::Uniforms_Raymarch &) {}},
        {"tricubic and sharpened",
         [](fs::Uniforms_Raymarch &b) {
             b.raymarch_tricubic = b.raymarch_tricubic_smoke = b.raymarch_tricubic_shadows = true;
             b.raymarch_tricubic_ambient = b.raymarch_sharpening = true;
             b.raymarch_tricubic_intensity = 0.7f;
             b.raymarch_sharpening_intensityS = b.raymarch_sharpening_intensityF = 0.5f;
         }},
        {"dithered checkerboard",
         [](fs::Uniforms_Raymarch &b) {
             b.raymarch_dithering = b.checkerboard_rendering = true;
             b.raymarch_dithering_intensity = 1;
             b.frame_oddness = 1;
         }},
        {"occlusion and masking",
         [](fs::Uniforms_Raymarch &b) {
             b.ao_active = b.masking_active = true;
             b.ao_radius = 1;
             b.ao_intensity_em = b.ao_intensity_dl = {0.5f, 0.5f, 0.5f};
             b.masking_intensity = 1;
             b.masking_reference = 0.5f;
             b.masking_width = 0.5f;
             b.masking_ramp = 1;
         }},
        {"colour ramps",
         [](fs::Uniforms_Raymarch &b) {
             b.smoke_coloring_source = b.flames_coloring_source = 1;
             b.color_thin_smoke = {0.2f, 0.4f, 0.9f, 1};
             b.flames_Ramp_color = {1, 0.5f, 0.25f, 1};
             b.flames_remap_clamp = b.smoke_remap_by_temp = true;
             b.smoke_remap_scale_temp = 0.5f;
         }},
        {"perspective, empty-voxel skip, box",
         [](fs::Uniforms_Raymarch &b) {
             b.use_orthographic = false;
             b.cam_r = {0.5f, 0, 0};
             b.cam_u = {0, 0, 0.5f};
             b.raymarch_accelerator_mip = b.show_bbox = true;
         }},
    };
    struct Program_Layer {
        Program_Type program;
        fs::Render_Layer layer;
    };
    using L = fs::Render_Layer;
    const Program_Layer programs[] = {
        {Program_Type::Raytrace_Raymarch_LW_Combustion, L::Render_Combined},
        {Program_Type::Raytrace_Raymarch_LW_Colored_Smoke, L::Render_Combined},
        {Program_Type::Raytrace_Raymarch_Unlit_LW_Combustion, L::Render_Combined},
        {Program_Type::Raytrace_Raymarch_LW_Combustion_SOIT, L::Render_Combined},
        {Program_Type::Raytrace_Raymarch_Colored_Smoke_SOIT, L::Render_Combined},
        {Program_Type::Raytrace_Raymarch_Combustion, L::Render_Emissive},
        {Program_Type::Raytrace_Raymarch_Combustion, L::Motion_Vector},
        {Program_Type::Raytrace_Raymarch_Combustion, L::Depth},
        {Program_Type::Raytrace_Raymarch_Combustion, L::Derivative_Normal},
    };
    const fs::Uniforms_Raymarch base = block();
    for (const Case &c : cases) {
        for (const Program_Layer &pl : programs) {
            SCOPED_TRACE(core::format("%s, program %d, layer %d", c.name, int(pl.program), int(pl.layer)));
            block() = base;
            block().depth_min = 10;
            block().depth_max = 60;
            block().render_layer = pl.layer;
            c.set(block());
            fs::program_variants_enabled = false;
            const std::vector<float> general = raymarch(pl.program);
            fs::program_variants_enabled = true;
            const std::vector<float> fixed = raymarch(pl.program);
            ASSERT_FALSE(ctx->program_variants.empty());
            EXPECT_FALSE(ctx->program_variants.back().failed);
            float worst = 0, alpha = 0;
            for (size_t i = 0; i < fixed.size(); ++i) {
                worst = std::max(worst, std::abs(fixed[i] - general[i]) / std::max(1.0f, std::abs(general[i])));
                if (i % 4 == 3) alpha = std::max(alpha, general[i]);
            }
            EXPECT_LE(worst, 1e-4f);
            EXPECT_GT(alpha, 0.05f);  // something in front of the background
        }
    }
}

// The export's depth layer: 1 − (distance of the first visible end point − min) / range, opaque;
// a ray that misses the box gives black.
TEST_F(RaymarchTest, DepthLayerGivesTheFirstVisibleDistance) {
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 8; y < n; ++y)
            for (int x = 0; x < n; ++x) f.at(x, y, z, 0) = 1;
    (void)upload_field(ctx, Texture_Name::Advection, 1, f);
    fs::Uniforms_Raymarch &b = block();
    b.render_layer = fs::Render_Layer::Depth;
    b.depth_min = 0;
    b.depth_max = 100;
    const std::vector<float> img = raymarch(Program_Type::Raytrace_Raymarch_Combustion);
    // From the face at 30 in steps of 1: the end point at 38 is the first past 0.0025 (the
    // trilinear density between the voxel centres 7.5 and 8.5).
    const Rgba p = pixel(img, 32, 32);
    EXPECT_NEAR(p.r, 1.0f - 38.0f / 100.0f, 1e-4f);
    EXPECT_EQ(p.a, 1.0f);
    const Rgba miss = pixel(img, 0, 0);
    EXPECT_EQ(miss.r, 0.0f);
    EXPECT_EQ(miss.a, 1.0f);
}

// Coloured smoke of density s and colour c, fully lit: each step's opacity and colour are the
// Runge-Kutta sums against no accumulated alpha, the transmittance their product, and the
// colour gains step colour × step opacity × transmittance (its alpha is 1 − transmittance).
TEST_F(RaymarchTest, ColoredSmokeIntegratesByTransmittance) {
    ctx->sim_ctx.simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                f.at(x, y, z, 0) = 0.1f;
                f.at(x, y, z, 1) = 1;
                f.at(x, y, z, 2) = 0.5f;
            }
    const Field stored = upload_field(ctx, Texture_Name::Advection, 1, f);
    fill_volume(Texture_Name::Shadow, 0, {1, 1, 1, 0});
    fill_image(Texture_Name::Render, 0, {0, 0, 0, 1e6f});
    const double sd = stored.at(0, 0, 0, 0);
    const double f1 = sd, f2 = sd * (1 - f1 / 2), f3 = sd * (1 - f2 / 2), f4 = sd * (1 - f3);
    const double step_alpha = (f1 + 2 * f2 + 2 * f3 + f4) / 6;
    const double step_rgb = (1 + 2 * (1 - f1 / 2) + 2 * (1 - f2 / 2) + (1 - f3)) / 6;
    double T = 1, red = 0;
    for (int i = 0; i < 15; ++i) {
        T *= 1 - step_alpha;
        red += step_rgb * step_alpha * T;
    }
    const Rgba p = pixel(raymarch(Program_Type::Raytrace_Raymarch_LW_Colored_Smoke), 32, 32);
    EXPECT_NEAR(p.a, 1 - T, 1e-3);
    EXPECT_NEAR(p.r, red, 1e-3);
    EXPECT_NEAR(p.g, 0.5 * red, 1e-3);
    EXPECT_NEAR(p.b, 0.0, 1e-6);
}

// A shape nearer than the smoke's far side stops the march at its distance (the last step is
// at least 0.1 voxel long), and the opaque shape hides what lies behind it; the shape's colour
// is dimmed by the smoke in front.
TEST_F(RaymarchTest, ShapesStopTheMarchAndCompositeBehindTheSmoke) {
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) f.at(x, y, z, 0) = 0.1f;
    const Field stored = upload_field(ctx, Texture_Name::Advection, 1, f);
    block().show_shapes = true;
    struct Case {
        float distance;  // from the camera; the box face is at 30
        float smoke;     // voxels of smoke in front of the shape
    };
    for (const Case c : {Case{30, 0.1f}, Case{37.5f, 7.6f}}) {
        SCOPED_TRACE(core::format("shape at %v", c.distance));
        fill_image(Texture_Name::Render, 0, {0.5f, 1, 0, c.distance});
        const float a_v = 1 - std::exp(-c.smoke * stored.at(0, 0, 0, 0));
        const Rgba p = pixel(raymarch(), 32, 32);
        EXPECT_NEAR(p.r, 0.5f * (1 - a_v), 3e-3f);
        EXPECT_NEAR(p.g, 1.0f * (1 - a_v), 3e-3f);
        EXPECT_EQ(p.a, 1.0f);
    }
}

// Under checkerboard rendering half the columns are dispatched: row y writes the columns of
// parity (y + frame_oddness) mod 2 and leaves the others.
TEST_F(RaymarchTest, CheckerboardWritesEveryOtherColumn) {
    block().checkerboard_rendering = true;
    for (const int oddness : {0, 1}) {
        block().frame_oddness = oddness;
        fill_image(Texture_Name::Render, 1, {-1, -1, -1, -1});
        fs::Raymarch_Volume_Params params;
        params.image_size = {float(image), float(image)};
        params.column_shift = 1;
        fs::do_raymarch_volume(ctx, Program_Type::Raytrace_Raymarch_LW_Combustion,
                               ctx->textures[size_t(Texture_Name::Render)], params);
        const std::vector<float> img = image_of(Texture_Name::Render, 1);
        for (const int y : {0, 1, 33}) {
            for (int x = 0; x < 8; ++x) {
                const bool written = (x % 2) == ((y + oddness) % 2);
                EXPECT_EQ(pixel(img, x, y).r == 0.2f, written) << x << ", " << y << " oddness " << oddness;
            }
        }
    }
}

// Shape edges of the background mark the pixel by the sign of its alpha: a transparent pixel
// next to a shape stores negative zero; pixels away from edges keep +0.
TEST_F(RaymarchTest, ShapeEdgesAreMarkedInTheAlphaSign) {
    ctx->sim_ctx.export_SDF_aa = fs::SDF_Aa_Mode::FXAA;
    std::vector<float> bg(size_t(image) * image * 4);
    for (int y = 0; y < image; ++y)
        for (int x = 0; x < image; ++x) {
            const size_t i = (size_t(y) * image + size_t(x)) * 4;
            bg[i] = bg[i + 1] = bg[i + 2] = 0.25f;
            bg[i + 3] = x < 32 ? 10.0f : 1e6f;  // a shape on the left half
        }
    write_rgba(chain_slot(*ctx, Texture_Name::Render, 0), {image, image, 1}, bg);
    const std::vector<float> img = raymarch();
    EXPECT_TRUE(std::signbit(pixel(img, 32, 10).a));
    EXPECT_EQ(pixel(img, 32, 10).a, 0.0f);
    EXPECT_TRUE(std::signbit(pixel(img, 31, 10).a));
    EXPECT_FALSE(std::signbit(pixel(img, 50, 10).a));
    EXPECT_FALSE(std::signbit(pixel(img, 10, 10).a));
    ctx->sim_ctx.export_SDF_aa = fs::SDF_Aa_Mode{};
}

// The particle exchange: every record is reset to all bits set; a ray through smoke stores its
// opacity as 16 bits (high byte, then low byte, in the second word) and the depths at which
// it gained opacity, in increasing order.
TEST_F(RaymarchTest, SoitRecordsHoldTheOpacityAlongDepth) {
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) f.at(x, y, z, 0) = 0.2f;
    (void)upload_field(ctx, Texture_Name::Advection, 1, f);
    fill_image(Texture_Name::Render_Particles_Occl, 0, {0, 0, 0, 0});
    for (core::u32 i = 1; i < 4; ++i) fill_volume(Texture_Name::Render_Particles_Occl, i, {0, 0, 0, 0});
    const size_t records = size_t(image) * image;
    GLuint buffer = 0;
    gl::api.CreateBuffers(1, &buffer);
    std::vector<core::u32> zeros(records * 2, 0);
    gl::api.NamedBufferData(buffer, GLsizeiptr(zeros.size() * 4), zeros.data(), GL_DYNAMIC_COPY);
    const core::u32 saved = ctx->sim_ctx.ssbo_soit_volume;
    ctx->sim_ctx.ssbo_soit_volume = buffer;
    fs::Raymarch_Volume_Params params;
    params.image_size = {float(image), float(image)};
    params.volume_and_particles = true;
    fs::do_raymarch_volume(ctx, Program_Type::Raytrace_Raymarch_LW_Combustion_SOIT,
                           ctx->textures[size_t(Texture_Name::Render)], params);
    const std::vector<float> img = image_of(Texture_Name::Render, 1);
    std::vector<core::u32> out(records * 2);
    gl::api.GetNamedBufferSubData(buffer, 0, GLsizeiptr(out.size() * 4), out.data());
    ctx->sim_ctx.ssbo_soit_volume = saved;
    gl::api.DeleteBuffers(1, &buffer);

    const size_t miss = 0;  // pixel (0, 0) misses the box
    EXPECT_EQ(out[miss * 2], 0xFFFFFFFFu);
    EXPECT_EQ(out[miss * 2 + 1], 0xFFFFFFFFu);
    const size_t hit = 32 * size_t(image) + 32;
    const float alpha = pixel(img, 32, 32).a;
    ASSERT_GT(alpha, 0.9f);
    const core::u32 second = out[hit * 2 + 1];
    const core::u32 opacity = ((second >> 16) & 255u) << 8 | (second >> 24);
    EXPECT_NEAR(double(opacity), alpha * 65535.0 * 256.0 / 255.0, 1.0);
    const core::u32 first = out[hit * 2];
    int previous = 0;
    for (int k = 0; k < 4; ++k) {
        const int depth = int((first >> (8 * k)) & 255u);
        EXPECT_GE(depth, previous) << "interval " << k;
        EXPECT_LT(depth, 255) << "interval " << k;
        previous = depth;
    }
}

// --- sky and ground ---

class SkyGroundTest : public RaymarchTest {
protected:
    void SetUp() override {
        RaymarchTest::SetUp();
        fill_image(Texture_Name::Render_Sky_Palette, 0, {0, 0, 0, 0});
    }
    std::vector<float> skybox() {
        fs::do_raymarch_skybox(ctx, ctx->textures[size_t(Texture_Name::Render)], 1, false);
        return image_of(Texture_Name::Render, 1);
    }
    fs::Skybox_Data &sky() { return ctx->shading_ctx.skybox_data; }
};

TEST_F(SkyGroundTest, UniformSkyAndItsPalette) {
    sky().background_style = fs::Background_Style::Uniform_Color;
    sky().background_color = {0.5f, 0.25f, 1};
    sky().background_intensity = 80;
    const std::vector<float> img = skybox();
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{40, 12}}) {
        const Rgba p = pixel(img, x, y);
        EXPECT_NEAR(p.r, 0.4f, 1e-6f);
        EXPECT_NEAR(p.g, 0.2f, 1e-6f);
        EXPECT_NEAR(p.b, 0.8f, 1e-6f);
        EXPECT_EQ(p.a, 0.0f);
    }
    // From zero the palette moves 15 % towards 0.3 × the sun colour and 2 × the sky colour.
    std::vector<float> palette = image_of(Texture_Name::Render_Sky_Palette, 0);
    EXPECT_NEAR(pixel(palette, 0, 0, 16).r, 0.15f * 0.3f * 0.4f, 1e-6f);
    EXPECT_NEAR(pixel(palette, 1, 0, 16).b, 0.15f * 2.0f * 0.8f, 1e-6f);
    (void)skybox();
    palette = image_of(Texture_Name::Render_Sky_Palette, 0);
    const float once = 0.15f * 2.0f * 0.8f;
    EXPECT_NEAR(pixel(palette, 1, 0, 16).b, once + 0.15f * (2.0f * 0.8f - once), 1e-6f);
}

TEST_F(SkyGroundTest, ShadedSkyAndSunlessAtmosphere) {
    // Looking straight up and straight down through the middle of the image.
    fs::Uniforms_Raymarch &b = block();
    b.use_orthographic = true;
    b.orthographic_width = 1;
    b.cam_r = {1, 0, 0};
    b.cam_u = {0, 1, 0};
    sky().background_style = fs::Background_Style::Shade;
    sky().background_color = {1, 0, 0};
    sky().background_secondary_color = {0, 0, 1};
    sky().background_intensity = 100;
    sky().background_shade_min = 25;
    sky().background_shade_max = 75;
    struct Case {
        float dir_z;
        Rgba expected;
    };
    for (const Case c : {Case{1, {0, 0, 1, 0}}, Case{-1, {1, 0, 0, 0}}}) {
        b.cam_f = {0, 0, c.dir_z};
        const Rgba p = pixel(skybox(), 32, 32);
        EXPECT_NEAR(p.r, c.expected.r, 1e-6f);
        EXPECT_NEAR(p.b, c.expected.b, 1e-6f);
    }
    // Horizontal rays: v = 0.5, halfway along the shade.
    look_head_on(true);
    const Rgba h = pixel(skybox(), 32, 32);
    EXPECT_NEAR(h.r, 0.5f, 1e-3f);
    EXPECT_NEAR(h.b, 0.5f, 1e-3f);

    sky().background_style = fs::Background_Style::Atmosphere;
    sky().has_sun = false;
    fill_image(Texture_Name::Render_Sky_Palette, 0, {0, 0, 0, 0});
    const Rgba a = pixel(skybox(), 10, 50);
    EXPECT_EQ(a.r + a.g + a.b, 0.0f);
    const std::vector<float> palette = image_of(Texture_Name::Render_Sky_Palette, 0);
    EXPECT_EQ(pixel(palette, 1, 0, 16).r, 0.0f);
    // With a sun high in the sky the atmosphere is bright and bluer than red at the zenith.
    sky().has_sun = true;
    sky().sun_light_data.elevation = 60;
    sky().background_atm_color = {5.8f / 33.0f, 13.5f / 33.0f, 1};
    sky().background_atm_RAYLEIGH = 40;
    sky().background_atm_MIE = 6;
    b.cam_f = {0, 0, 1};
    b.cam_u = {0, 1, 0};
    const Rgba z = pixel(skybox(), 32, 32);
    EXPECT_GT(z.b, z.r);
    EXPECT_GT(z.b, 0.0f);
    EXPECT_TRUE(std::isfinite(z.r) && std::isfinite(z.g) && std::isfinite(z.b));
}

class GroundTest : public SkyGroundTest {
protected:
    void SetUp() override {
        SkyGroundTest::SetUp();
        // Orthographic, looking straight down from above the box, 64 voxels across.
        fs::Uniforms_Raymarch &b = block();
        b.use_orthographic = true;
        b.orthographic_width = 32;
        b.cam_pos = {0, 0, 50};
        b.cam_f = {0, 0, -1};
        b.cam_r = {1, 0, 0};
        b.cam_u = {0, 1, 0};
        fs::Shading_Context &s = ctx->shading_ctx;
        s.has_ground = true;
        s.ground_data.ground_style = fs::Ground_Style::Uniform_Color;
        s.ground_data.ground_primary = {0.5f, 0.5f, 1};
        s.ground_data.ground_lit_radius = 1e6f;
        s.ground_data.ground_distance = 4;
        fill_image(Texture_Name::Render, 0, {0.2f, 0.3f, 0.4f, 0});
    }
    std::vector<float> ground(fs::Ground_Shadow_Pass pass = fs::Ground_Shadow_Pass::Normal) {
        fs::do_raymarch_ground(ctx, ctx->textures[size_t(Texture_Name::Render)], 0, 0, false, pass);
        return image_of(Texture_Name::Render, 0);
    }
};

TEST_F(GroundTest, GroundIsLitByEachLight) {
    fs::Ambient_Light_Data ambient;
    ambient.light_intensity = 2;
    ambient.color = {0.5f, 0.25f, 0.5f};
    fs::Directional_Light_Data sun;
    sun.elevation = 90;
    sun.intensity = 1;
    sun.color = {0.25f, 0, 0};
    fs::Directional_Light_Data grazing;
    grazing.elevation = -10;
    grazing.intensity = 100;
    grazing.color = {1, 1, 1};
    ctx->shading_ctx.lights_data = {ambient, sun, grazing};
    const Rgba p = pixel(ground(), 32, 32);
    // The first pass replaces the background (no scattered light here), then the lights add
    // pattern × light: ambient (1, 0.5, 1), the overhead sun (0.25, 0, 0), the grazing one 0.
    const float fade = 1.0f;  // the lit radius is far away
    EXPECT_NEAR(p.r, 0.5f * (1.0f + 0.25f) * fade, 1e-3f);
    EXPECT_NEAR(p.g, 0.5f * 0.5f * fade, 1e-3f);
    EXPECT_NEAR(p.b, 1.0f * 1.0f * fade, 1e-3f);
    EXPECT_EQ(p.a, 1.0f);
}

TEST_F(GroundTest, GroundLeavesThePixelWhenNotSeenOrNotDrawn) {
    ctx->shading_ctx.lights_data = {fs::Ambient_Light_Data{}};
    // Looking up: no ground.
    block().cam_pos = {0, 0, -50};
    block().cam_f = {0, 0, 1};
    Rgba p = pixel(ground(), 32, 32);
    EXPECT_NEAR(p.r, 0.2f, 1e-6f);
    EXPECT_EQ(p.a, 0.0f);
    // Style None: nothing changes either.
    SetUp();
    ctx->shading_ctx.ground_data.ground_style = fs::Ground_Style::None;
    p = pixel(ground(), 32, 32);
    EXPECT_NEAR(p.b, 0.4f, 1e-6f);
    EXPECT_EQ(p.a, 0.0f);
    // The transparent shadow pass clears.
    SetUp();
    p = pixel(ground(fs::Ground_Shadow_Pass::Transparent), 32, 32);
    EXPECT_EQ(p.r + p.g + p.b + p.a, 0.0f);
}

// The volume's scattered light (the scattering volume's yzw) reaches the ground under the box
// and fades out beyond its footprint; the first pass shows pattern × that light. The volume is
// read at its bottom layer (z = 0.01), where the cubic B-spline keeps the weight w2 + w3 of
// the texels inside; the rest falls on the zero border.
TEST_F(GroundTest, ScatteredLightReachesTheGroundUnderTheBox) {
    fill_volume(Texture_Name::Mip0, 0, {0, 0.5f, 0.25f, 1});
    block().scattering_intensity_ground = 2;
    const float f = 0.01f * float(n / 2) - 0.5f + 1.0f;
    const float inside = 2.0f / 3.0f - 0.5f * (1 - f) * (1 - f) * (1 + f) + f * f * f / 6.0f;
    std::vector<float> img = ground(fs::Ground_Shadow_Pass::Scattering_Only);
    Rgba p = pixel(img, 32, 32);
    EXPECT_NEAR(p.r, 1.0f * inside, 1e-3f);
    EXPECT_NEAR(p.g, 0.5f * inside, 1e-3f);
    EXPECT_NEAR(p.b, 2.0f * inside, 1e-3f);
    EXPECT_EQ(p.a, 1.0f);
    EXPECT_EQ(pixel(img, 5, 32).r, 0.0f) << "far beside the box";

    SetUp();
    fill_volume(Texture_Name::Mip0, 0, {0, 0.5f, 0.25f, 1});
    block().scattering_intensity_ground = 2;
    img = ground();
    p = pixel(img, 32, 32);
    EXPECT_NEAR(p.r, 0.5f * inside, 1e-3f);
    EXPECT_NEAR(p.g, 0.25f * inside, 1e-3f);
    EXPECT_NEAR(p.b, 2.0f * inside, 1e-3f);
}

// Density in the box (the occlusion pyramid's level 1) shadows the ground under it from an
// overhead light; the shadow-amount pass shows the same shadow. The march stops 64 voxels short
// of the box exit, so the box is made 96 voxels tall.
TEST_F(GroundTest, VolumeShadowsTheGroundBelowIt) {
    set_grid(ctx, n, n, 96);
    block().cam_pos = {0, 0, 100};
    fs::Directional_Light_Data sun;
    sun.elevation = 90;
    sun.intensity = 1;
    sun.color = {1, 1, 1};
    ctx->shading_ctx.lights_data = {sun};
    ctx->shading_ctx.ground_data.ground_shadow = 10;
    struct Case {
        float density;
        bool shadowed;
    };
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(core::format("density %v", c.density));
        fill_volume(Texture_Name::Mip1, 0, {c.density, 0, 0, 0});
        fill_image(Texture_Name::Render, 0, {0.2f, 0.3f, 0.4f, 0});
        const Rgba lit = pixel(ground(), 32, 32);
        const Rgba amount = pixel(ground(fs::Ground_Shadow_Pass::Shadow_Amount), 32, 32);
        if (c.shadowed) {
            EXPECT_LT(lit.b, 0.9f);
            EXPECT_GT(lit.b, 0.0f);
            EXPECT_NEAR(amount.r, 1.0f - lit.b, 1e-3f) << "an overhead light's factor is 1";
        } else {
            EXPECT_NEAR(lit.b, 1.0f, 1e-4f);
            EXPECT_NEAR(amount.r, 0.0f, 1e-4f);
        }
        EXPECT_EQ(amount.a, 1.0f);
    }
}

TEST_F(GroundTest, CheckerboardAlternatesTiles) {
    fs::Ground_Data &g = ctx->shading_ctx.ground_data;
    g.ground_style = fs::Ground_Style::Checkerboard;
    g.ground_primary = {1, 1, 1};
    g.ground_secondary = {0, 0, 0};
    g.ground_scale = 1.0f / 8.0f;  // tiles of 8 voxels
    fs::Ambient_Light_Data white;
    white.light_intensity = 1;
    white.color = {1, 1, 1};
    ctx->shading_ctx.lights_data = {white};
    const std::vector<float> img = ground();
    // One voxel per pixel, pixel x at ground x − 31.5: tiles [0, 8) and [8, 16) alternate.
    const float a = pixel(img, 35, 35).r;  // (3.5, 3.5)
    const float b = pixel(img, 43, 35).r;  // (11.5, 3.5)
    const float c = pixel(img, 43, 43).r;  // (11.5, 11.5)
    EXPECT_NEAR(std::abs(a - b), 1.0f, 0.05f);
    EXPECT_NEAR(a, c, 0.05f);
}

}  // namespace
}  // namespace sim_test
