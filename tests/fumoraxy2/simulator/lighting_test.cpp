// The lighting front end on small grids: the mip pyramid's reductions and the accelerator, the
// shape shadow of the occlusion level, the lighting volume under directional, point, spot and
// ambient-occlusion passes, the pass sequence of a frame, the blur, and the six-point capture
// with a stand-in raymarch.
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/simulator_render_lighting.h"
#include "fumoraxy2/simulator/simulator_run_masking.h"
#include "fumoraxy2/simulator/texture_allocation.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sim_test {
namespace {

using fs::Texture_Name;

constexpr float pi = 3.14159265f;

Field constant(std::array<float, 4> value, int size) {
    Field f(size, size, size);
    for (core::usize i = 0; i < f.texels.size(); ++i) f.texels[i] = value[i % 4];
    return f;
}

class LightingTest : public Simulator_Gl_Test {
protected:
    void SetUp() override {
        Simulator_Gl_Test::SetUp();
        fs::Simulation_Context &sim = ctx->sim_ctx;
        sim.upscaling = fs::Upscaler_Setting::None;
        sim.simulation_mode = fs::Simulation_Mode::Colored_Smoke;
        sim.voxel_size = 1;
        sim.zero_position_in_units = {0, 0, 0};
        sim.simulation_time = 0;
        sim.uniforms_distance_ops.clear();
        sim.uniforms_distance_ops_colliders.clear();
        sim.uniforms_particles.clear();
        sim.uniforms_distance_ops_max_depth = 1;
        sim.uniforms_distance_ops_colliders_max_depth = 1;
        sim.collision_uniforms = fs::Uniforms_Colliders{};
        sim.advection_uniforms_limited = fs::Uniforms_Advect_Limited{};
        sim.particles_data = fs::Particles_Data{};
        sim.particles_emitters_data.clear();
        sim.capture_data = fs::Capture_Data{};
        sim.unlit_mode = false;
        sim.lighting_quality_multiplier = 1;
        sim.flames_contribution_to_scattering = 0;
        sim.direct_contribution_to_scattering = 0;
        sim.cam_f = {0, 1, 0};
        sim.cam_pos = {0, -100, 0};
        sim.uniforms_raymarch = fs::Uniforms_Raymarch{};
        // A plain single-scattering setting: one octave, no eccentricity, no powder, black
        // extinction colour (extinction 1), shadowing 100 %.
        fs::Shading_Context &s = ctx->shading_ctx;
        s = fs::Shading_Context{};
        s.has_shading = true;
        s.max_shadow_density = 1000;
        s.shadowing_intensity = 100;
        s.mopf_octaves = 1;
    }

    // Uploads the renderer's slot of `Advection`.
    Field volume(const Field &f) {
        set_grid(ctx, f.w, f.h, f.d);
        return upload_field(ctx, Texture_Name::Advection, 1, f);
    }

    void light(fs::Light_Data l) { ctx->shading_ctx.lights_data.push_back(l); }

    Field lit(const fs::Lighting_Options &options = {}) {
        fs::do_lighting(ctx, options);
        return read_field(*ctx, Texture_Name::Shadow, 0);
    }
};

fs::Directional_Light_Data directional(float azimuth, float elevation, float intensity = 1) {
    fs::Directional_Light_Data d;
    d.azimuth = azimuth;
    d.elevation = elevation;
    d.intensity = intensity;
    d.color = {1, 1, 1};
    return d;
}

// --- the mip pyramid ---

TEST_F(LightingTest, OcclusionLevelsAverageTheGridAndEachOther) {
    constexpr int n = 16;
    Field f(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                f.at(x, y, z, 0) = float((x * 7 + y * 3 + z * 5) % 11) * 0.1f;
                f.at(x, y, z, 1) = float(x + y + z) * 10.0f;
                f.at(x, y, z, 2) = float((x + 2 * z) % 3) * 0.05f;
                f.at(x, y, z, 3) = float(y % 2) * 0.2f;
            }
    const Field a = volume(f);
    fs::do_mip0(ctx, true, false, false);
    fs::do_mip1(ctx);
    fs::do_mip2(ctx);
    fs::do_mip3(ctx);
    const Field m0 = read_field(*ctx, Texture_Name::Mip0, 0);
    ASSERT_EQ(m0.w, n / 2);

    // Level 0: the 27-tap mean at every second voxel; taps past the grid count as empty.
    const auto voxel = [&](int x, int y, int z, int c) {
        if (x < 0 || y < 0 || z < 0 || x >= n || y >= n || z >= n) return 0.0f;
        return a.at(x, y, z, c);
    };
    for (const std::array<int, 3> i : {std::array<int, 3>{3, 4, 2}, {0, 0, 0}, {7, 7, 7}, {1, 6, 0}}) {
        float density = 0;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = 2 * i[0] + 2 * dx, y = 2 * i[1] + 2 * dy, z = 2 * i[2] + 2 * dz;
                    density += voxel(x, y, z, 0) + voxel(x, y, z, 2) + voxel(x, y, z, 3);
                }
        SCOPED_TRACE(core::format("texel %d %d %d", i[0], i[1], i[2]));
        EXPECT_NEAR(m0.at(i[0], i[1], i[2], 0), density / 27, 2e-3f);
        EXPECT_EQ(m0.at(i[0], i[1], i[2], 1), 0.0f);  // no shadow-casting shapes
        EXPECT_EQ(m0.at(i[0], i[1], i[2], 2), 0.0f);
        EXPECT_NEAR(m0.at(i[0], i[1], i[2], 3), density / 27, 2e-3f);
    }

    // Levels 1 to 3: the mean of the 2 × 2 × 2 finer texels, every channel.
    const Texture_Name levels[4] = {Texture_Name::Mip0, Texture_Name::Mip1, Texture_Name::Mip2, Texture_Name::Mip3};
    for (int l = 1; l < 4; ++l) {
        const Field fine = read_field(*ctx, levels[l - 1], 0);
        const Field coarse = read_field(*ctx, levels[l], 0);
        ASSERT_EQ(coarse.w, fine.w / 2);
        for (int z = 0; z < coarse.d; ++z)
            for (int y = 0; y < coarse.h; ++y)
                for (int x = 0; x < coarse.w; ++x)
                    for (int c = 0; c < 4; ++c) {
                        float sum = 0;
                        for (int o = 0; o < 8; ++o) sum += fine.at(2 * x + (o & 1), 2 * y + ((o >> 1) & 1), 2 * z + (o >> 2), c);
                        ASSERT_NEAR(coarse.at(x, y, z, c), sum / 8, 1e-3f) << "level " << l << " at " << x << "," << y << "," << z;
                    }
    }
}

TEST_F(LightingTest, ScatteringLevelCarriesDirectLightAndTheAmbientTaps) {
    constexpr int n = 16;
    Field f(n, n, n);
    // Texel (5, 5, 5) covers voxel (10, 10, 10): smoke 0.5 there, 1 in the column above it,
    // and 0.75 and 0.25 ten voxels away along −x and −y.
    for (int z = 11; z < n; ++z) f.at(10, 10, z, 0) = 1;
    f.at(10, 10, 10, 0) = 0.5f;
    f.at(0, 10, 10, 0) = 0.75f;
    f.at(10, 0, 10, 0) = 0.25f;
    volume(f);
    fs::do_set_value(ctx, Texture_Name::Shadow, 0, 2.0f);
    ctx->sim_ctx.direct_contribution_to_scattering = 3;

    struct Case {
        bool ambient_occlusion;
        float ambient;  // the expected sum of the taps
    };
    // Eight taps above: z + 2 and z + 4 on the column, z + 12, z + 32 and the four diagonals
    // (z + 24) past the grid. Six taps at ±10: the two smoke voxels, the rest past the grid.
    for (const Case c : {Case{false, 2.0f}, Case{true, 1.0f}}) {
        SCOPED_TRACE(c.ambient_occlusion ? "six taps" : "eight taps");
        fs::do_mip0(ctx, false, c.ambient_occlusion, false);
        const Field m0 = read_field(*ctx, Texture_Name::Mip0, 0);
        const Field ext = read_field(*ctx, Texture_Name::Mip0_Ext, 0);
        // x: the mean of the voxel and its six neighbours (0.5 + 1 above) / 7.
        EXPECT_NEAR(m0.at(5, 5, 5, 0), 1.5f / 7, 1e-3f);
        // yzw: 0.1 · direct contribution · the lighting volume (no fire in colored smoke).
        for (int k = 1; k < 4; ++k) EXPECT_NEAR(m0.at(5, 5, 5, k), 0.1f * 3 * 2, 1e-3f);
        EXPECT_NEAR(ext.at(5, 5, 5, 0), c.ambient * 0.5f, 1e-3f);
    }
}

TEST_F(LightingTest, AcceleratorMarksTheFootprintOfOccupiedVoxels) {
    constexpr int n = 16;
    struct Case {
        const char *name;
        int channel;
        bool marks;
    };
    for (const Case c : {Case{"smoke", 0, true}, Case{"temperature", 1, false}, Case{"fuel", 2, true},
                         Case{"flames", 3, true}}) {
        SCOPED_TRACE(c.name);
        Field f(n, n, n);
        volume(f);
        fs::do_mip_fill_accelerator(ctx);
        Field acc = read_field(*ctx, Texture_Name::Mip0_Adv, 0);
        ASSERT_EQ(acc.w, n / 2);
        for (core::usize i = 0; i < acc.texels.size(); i += 4) ASSERT_EQ(acc.texels[i], 0.0f) << "empty grid";

        // One voxel with the smallest normal half float.
        const std::array<int, 3> v = {5, 8, 15};
        f.at(v[0], v[1], v[2], c.channel) = 6.1035e-5f;
        volume(f);
        fs::do_mip_fill_accelerator(ctx);
        acc = read_field(*ctx, Texture_Name::Mip0_Adv, 0);
        int marked = 0;
        for (int z = 0; z < acc.d; ++z)
            for (int y = 0; y < acc.h; ++y)
                for (int x = 0; x < acc.w; ++x) {
                    const std::array<int, 3> i = {x, y, z};
                    bool covers = true;
                    for (int k = 0; k < 3; ++k) covers = covers && 2 * i[k] - 1 <= v[k] && v[k] <= 2 * i[k] + 2;
                    ASSERT_EQ(acc.at(x, y, z, 0), c.marks && covers ? 1.0f : 0.0f) << x << "," << y << "," << z;
                    marked += acc.at(x, y, z, 0) > 0;
                }
        EXPECT_EQ(marked, c.marks ? 2 * 2 * 1 : 0);
    }
}

TEST_F(LightingTest, ShadowCastingCollidersShadeTheOcclusionLevel) {
    constexpr int n = 16;
    volume(Field(n, n, n));
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.uniforms_distance_ops_colliders = {sphere_op({8, 8, 8}, 4)};
    sim.collision_uniforms.colliderCount = 1;
    fs::Uniforms_Advect_Collider &c = sim.collision_uniforms.collider[0];
    c.start_shapes = 0;
    c.num_shapes = 1;
    c.collider_active = 1;

    fs::do_mip0(ctx, true, false, false);
    Field m0 = read_field(*ctx, Texture_Name::Mip0, 0);
    for (core::usize i = 1; i < m0.texels.size(); i += 4) ASSERT_EQ(m0.texels[i], 0.0f) << "no shadow caster";

    c.flags = fs::advect_collider_flag_shadow_caster;
    fs::do_mip0(ctx, true, false, false);
    m0 = read_field(*ctx, Texture_Name::Mip0, 0);
    EXPECT_EQ(m0.at(4, 4, 4, 1), 1.0f);  // the centre voxel (8, 8, 8)
    EXPECT_EQ(m0.at(4, 4, 4, 3), 1.0f);  // w adds the density (0)
    EXPECT_EQ(m0.at(0, 0, 0, 1), 0.0f);  // far outside
    // Voxel (12, 8, 8) lies on the surface: distance 0, so (1.25 − 1) / 1.75.
    EXPECT_NEAR(m0.at(6, 4, 4, 1), 0.25f / 1.75f, 2e-3f);
}

TEST_F(LightingTest, CollidersAddTheirLightAndShadowToTheScatteringLevel) {
    constexpr int n = 16;
    volume(Field(n, n, n));
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.uniforms_distance_ops_colliders = {sphere_op({8, 8, 8}, 4)};
    sim.collision_uniforms.colliderCount = 1;
    fs::Uniforms_Advect_Collider &c = sim.collision_uniforms.collider[0];
    c.start_shapes = 0;
    c.num_shapes = 1;
    c.collider_active = 1;
    sim.capture_data.shapes_cast_shadows = true;
    ctx->shading_ctx.shapes_shadowing_intensity = 50;
    ctx->shading_ctx.shadowing_intensity = 100;

    struct Case {
        const char *name;
        core::u32 flags;
        std::array<float, 3> emissive;
        bool no_emission;
        float x;  // expected density at the centre texel
        float light;  // expected red light there
    };
    const Case cases[] = {
        {"emissive", fs::advect_collider_flag_collider_emit_light, {2, 1, 0}, false, 0.25f, 2.0f},
        {"emission off", fs::advect_collider_flag_collider_emit_light, {2, 1, 0}, true, 0.25f, 0.0f},
        // An emissive shape casts no shadow; a dark one shadows by the share of its points.
        {"emissive caster", fs::advect_collider_flag_collider_emit_light | fs::advect_collider_flag_shadow_caster,
         {2, 1, 0}, false, 0.25f, 2.0f},
        {"dark caster", fs::advect_collider_flag_shadow_caster, {0, 0, 0}, false, 0.5f, 0.0f},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        c.flags = k.flags;
        c.collider_emissive = k.emissive;
        upload_field(ctx, Texture_Name::Mip0, 0, constant({0.25f, 0, 0, 0}, n / 2));
        fs::do_mip_inject_colliders(ctx, k.no_emission, false, ctx->gpu_particles_ctx);
        const Field m0 = read_field(*ctx, Texture_Name::Mip0, 0);
        EXPECT_NEAR(m0.at(4, 4, 4, 0), k.x, 1e-3f);
        EXPECT_NEAR(m0.at(4, 4, 4, 1), k.light, 1e-3f);
        EXPECT_NEAR(m0.at(4, 4, 4, 2), k.light / 2, 1e-3f);
        EXPECT_NEAR(m0.at(0, 0, 0, 1), 0.0f, 1e-6f);  // far from the shape
    }
    // Without shading settings nothing is injected.
    ctx->shading_ctx.has_shading = false;
    upload_field(ctx, Texture_Name::Mip0, 0, constant({0.25f, 0, 0, 0}, n / 2));
    fs::do_mip_inject_colliders(ctx, false, false, ctx->gpu_particles_ctx);
    EXPECT_EQ(read_field(*ctx, Texture_Name::Mip0, 0).at(4, 4, 4, 0), 0.25f);
}

// --- the lighting volume ---

TEST_F(LightingTest, DirectionalLightThroughAUniformSlabAttenuatesExponentially) {
    // Density fills the grid; the light comes from straight above, so every voxel sees the
    // slab between itself and the top face.
    constexpr int n = 32;
    const float stored = volume(constant({0.03f, 0, 0, 0}, n)).at(0, 0, 0, 0);
    light(directional(0, 90));
    fs::do_mip0(ctx, true, false, false);
    fs::do_mip1(ctx);
    fs::do_mip2(ctx);
    fs::do_mip3(ctx);

    struct Case {
        float extinction;  // 1 − the extinction colour
        float shadowing;   // percent
    };
    for (const Case c : {Case{1.0f, 100}, Case{0.5f, 100}, Case{1.0f, 50}}) {
        SCOPED_TRACE(core::format("extinction %v shadowing %v", c.extinction, c.shadowing));
        ctx->shading_ctx.extinction_color = {1 - c.extinction, 1 - c.extinction, 1 - c.extinction};
        ctx->shading_ctx.shadowing_intensity = c.shadowing;
        const Field s = lit();
        // ln(light) against height: a straight line of slope density · extinction ·
        // shadowing. The march's growing steps make a staircase; a fit over the column
        // averages it out.
        double sz = 0, sl = 0, szz = 0, szl = 0;
        int count = 0;
        for (int z = 0; z <= 22; ++z) {
            const float v = s.at(16, 16, z, 0);
            ASSERT_GT(v, 0.0f) << z;
            const double l = std::log(double(v));
            sz += z;
            sl += l;
            szz += double(z) * z;
            szl += z * l;
            ++count;
        }
        const double slope = (count * szl - sz * sl) / (count * szz - sz * sz);
        const double k = double(stored) * c.extinction * c.shadowing / 100;
        EXPECT_NEAR(slope, k, 0.1 * k);
        // The same in every colour channel, and across the slab away from its sides.
        EXPECT_EQ(s.at(16, 16, 10, 1), s.at(16, 16, 10, 0));
        EXPECT_NEAR(s.at(8, 20, 10, 0), s.at(16, 16, 10, 0), 1e-2f * s.at(16, 16, 10, 0));
    }
}

TEST_F(LightingTest, EmptyVolumeIsFullyLitWhenLightingIsForced) {
    constexpr int n = 16;
    volume(Field(n, n, n));
    light(directional(30, 40, 2));
    fs::do_mip0(ctx, true, false, false);
    fs::do_mip1(ctx);
    fs::do_mip2(ctx);
    fs::do_mip3(ctx);
    // Nothing near any voxel: the march is skipped and the voxel counts as shadowed
    // (integrated density 10).
    Field s = lit();
    EXPECT_NEAR(s.at(3, 9, 12, 0), 2 * pi / 4 * std::exp(-10.0f), 1e-4f);
    // Particles force the march: nothing is in the way, the whole light arrives.
    ctx->sim_ctx.particles_data.has_particles = true;
    s = lit();
    for (const std::array<int, 3> v : {std::array<int, 3>{3, 9, 12}, {0, 0, 0}, {15, 15, 15}})
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.at(v[0], v[1], v[2], c), 2 * pi / 4, 2e-3f);
    EXPECT_EQ(s.at(3, 9, 12, 3), 0.0f);  // no occlusion masking
}

TEST_F(LightingTest, PointAndSpotLightsFallOffWithDistanceAndCone) {
    constexpr int n = 32;
    volume(Field(n, n, n));
    ctx->sim_ctx.particles_data.has_particles = true;  // light every voxel
    fs::do_mip0(ctx, true, false, false);
    fs::do_mip1(ctx);
    fs::do_mip2(ctx);
    fs::do_mip3(ctx);
    const std::array<float, 3> at = {16, 16, 24};
    const float intensity = 0.01f;
    const auto falloff = [](float d, float bulb) {
        const float e = std::max(0.0f, d - bulb);
        const float q = e * e + bulb * bulb;
        return 2000 / (q + e * std::sqrt(q));
    };
    const std::array<std::array<int, 3>, 3> voxels = {{{16, 16, 20}, {16, 16, 8}, {26, 16, 14}}};
    const auto distance = [&](std::array<int, 3> v) {
        return std::hypot(float(v[0]) - at[0], float(v[1]) - at[1], float(v[2]) - at[2]);
    };

    for (const float bulb : {0.0f, 3.0f}) {
        SCOPED_TRACE(core::format("point light, bulb %v", bulb));
        ctx->shading_ctx.lights_data.clear();
        fs::Point_Light_Data p;
        p.position = at;
        p.intensity = intensity;
        p.bulb_size = bulb;
        p.color = {1, 0.5f, 0.25f};
        light(p);
        const Field s = lit();
        for (const auto v : voxels) {
            const float expected = pi / 4 * intensity * falloff(distance(v), bulb);
            EXPECT_NEAR(s.at(v[0], v[1], v[2], 0), expected, 2e-3f * expected + 1e-4f);
            EXPECT_NEAR(s.at(v[0], v[1], v[2], 2), 0.25f * expected, 2e-3f * expected + 1e-4f);
        }
    }

    // A spot pointing down (its direction points towards the light): 60° cone, 20° penumbra.
    ctx->shading_ctx.lights_data.clear();
    fs::Spot_Light_Data spot;
    spot.position = at;
    spot.azimuth = 0;
    spot.elevation = 90;
    spot.cone_angle = 60;
    spot.penumbra_angle = 20;
    spot.penumbra_ramp = 2;
    spot.intensity = intensity;
    spot.color = {1, 1, 1};
    light(spot);
    const Field s = lit();
    const float inner = std::cos(20.0f * pi / 180), outer = std::cos(30.0f * pi / 180);
    const std::array<std::array<int, 3>, 3> cone = {{{16, 16, 8}, {20, 16, 14}, {26, 16, 14}}};
    for (const auto v : cone) {
        const float d = distance(v);
        const float cos_angle = (at[2] - float(v[2])) / d;
        const float ramp = std::pow(std::clamp((cos_angle - outer) / (inner - outer), 0.0f, 1.0f), 2.0f);
        const float expected = pi / 4 * intensity * falloff(d, 0) * ramp;
        SCOPED_TRACE(core::format("spot at %d %d %d, cos %v", v[0], v[1], v[2], cos_angle));
        EXPECT_NEAR(s.at(v[0], v[1], v[2], 0), expected, 5e-3f * expected + 1e-4f);
    }
    EXPECT_GT(s.at(20, 16, 14, 0), 0.0f);                   // in the penumbra
    EXPECT_LT(s.at(20, 16, 14, 0), s.at(16, 16, 14, 0));    // dimmer than on the axis
    EXPECT_EQ(s.at(26, 16, 14, 0), 0.0f);                   // 45° off the axis: outside
}

TEST_F(LightingTest, WithoutLightsOnlyTheOcclusionMaskIsStored) {
    constexpr int n = 16;
    Field f(n, n, n);
    for (int z = 4; z < 12; ++z)
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x) f.at(x, y, z, 0) = 1;
    volume(f);
    ctx->shading_ctx.masking_hi_freq = 100;
    const Field s = lit();
    EXPECT_GT(s.at(8, 8, 8, 3), 0.5f);
    EXPECT_EQ(s.at(0, 0, 0, 3), 0.0f);
    for (core::usize i = 0; i < s.texels.size(); ++i)
        if (i % 4 != 3) {
            ASSERT_EQ(s.texels[i], 0.0f);
        }
}

TEST_F(LightingTest, SkippedLightsOpenTheirSectionsAndOneInitialPassRuns) {
    constexpr int n = 32;
    volume(constant({0.2f, 0, 0, 0}, n));
    fs::Ambient_Light_Data ambient;
    ambient.light_intensity = 1;
    ambient.color = {1, 1, 1};
    ambient.shadowing = 50;
    light(ambient);
    light(directional(0, 45));
    fs::do_set_value(ctx, Texture_Name::Shadow, 0, 7.0f);
    fs::Lighting_Options options;
    options.skip_ambient = true;
    options.skip_key_lights = true;
    Section_Recorder recorder;
    const Field s = lit(options);
    EXPECT_EQ(Section_Recorder::children("Render: Lighting"),
              (std::vector<std::string>{"Render: Light 0", "Render: Light 1"}));
    // The initial pass replaced the old contents: no light, no masking.
    EXPECT_EQ(s.at(3, 3, 3, 0), 0.0f);
    EXPECT_EQ(s.at(3, 3, 3, 3), 0.0f);

    // Unskipped, the ambient light adds the ambient colour dimmed by the density around.
    options = {};
    ctx->shading_ctx.lights_data.resize(1);
    const Field a = lit(options);
    // A uniform density has no gradient: half-way between the ambient colour and the occlusion
    // colour (black), doubled, dimmed by the six taps of density at half strength.
    const float stored = read_field(*ctx, Texture_Name::Advection, 1).at(16, 16, 16, 0);
    const float expected = 2 * (1 - std::acos(0.0f) / 3.1415f) * std::exp(-6 * stored * 0.5f);
    EXPECT_NEAR(a.at(16, 16, 16, 0), expected, 2e-3f);
    EXPECT_EQ(a.at(16, 16, 16, 3), 0.0f);
}

TEST_F(LightingTest, FrameSequenceBuildsBothPyramids) {
    constexpr int n = 16;
    volume(Field(n, n, n));
    light(directional(0, 45));
    {
        Section_Recorder recorder;
        fs::do_lighting_and_scattering(ctx, {});
        EXPECT_EQ(Section_Recorder::children(), (std::vector<std::string>{"Render: Lighting", "Render: Scattering"}));
        EXPECT_EQ(Section_Recorder::children("Render: Lighting"),
                  (std::vector<std::string>{"Render: Mip0", "Mip Accelerator Fill", "Render: Mip1", "Render: Mip2",
                                            "Render: Mip3", "Render: Lighting"}));
        EXPECT_EQ(Section_Recorder::children("Render: Scattering"),
                  (std::vector<std::string>{"Render: Mip0 Scatter", "Render: Mip Inject Colliders", "Render: Mip1",
                                            "Render: Mip2", "Render: Mip3", "Render: Mip Bloom Blur",
                                            "Render: Mip Bloom Mixing"}));
    }
    {
        Section_Recorder recorder;
        fs::Lighting_Options options;
        options.shapes_emissive_only = true;
        fs::do_lighting_and_scattering(ctx, options);
        EXPECT_EQ(Section_Recorder::children("Render: Scattering"),
                  (std::vector<std::string>{"Render: Mip0 Scatter", "Render: Mip Inject Colliders"}));
    }
    // Unlit: the lighting volume is a constant 5, and no bloom runs.
    ctx->sim_ctx.unlit_mode = true;
    Section_Recorder recorder;
    fs::do_lighting_and_scattering(ctx, {});
    const Field s = read_field(*ctx, Texture_Name::Shadow, 0);
    EXPECT_EQ(s.at(4, 5, 6, 0), 5.0f);
    EXPECT_EQ(s.at(4, 5, 6, 3), 5.0f);
    const auto opened = Section_Recorder::opened();
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "Render: Mip Bloom Blur"), 0);
}

TEST_F(LightingTest, BlurSpreadsTheLitRegionOnly) {
    constexpr int n = 16;
    Field f(n, n, n);
    for (int z = 2; z < 8; ++z)
        for (int y = 2; y < 8; ++y)
            for (int x = 2; x < 8; ++x) f.at(x, y, z, 0) = 1;
    volume(f);
    ctx->sim_ctx.lighting_quality_multiplier = 2;  // 8³ lit texels
    ctx->shading_ctx.masking_hi_freq = 100;
    fs::do_set_value(ctx, Texture_Name::Shadow, 0, 9.0f);
    const Field sharp = lit();
    EXPECT_EQ(sharp.at(12, 12, 12, 3), 9.0f);  // outside the lit region: untouched
    ctx->shading_ctx.shadowing_scattering = 4;  // two lit texels
    const Field soft = lit();
    EXPECT_EQ(soft.at(12, 12, 12, 3), 0.0f);  // the blur's copy clears the rest
    float sharp_sum = 0, soft_sum = 0;
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                sharp_sum += sharp.at(x, y, z, 3);
                soft_sum += soft.at(x, y, z, 3);
            }
    EXPECT_GT(sharp_sum, 0.0f);
    EXPECT_LT(soft.at(2, 2, 2, 3), sharp.at(2, 2, 2, 3));
    EXPECT_GT(soft.at(5, 2, 2, 3), sharp.at(5, 2, 2, 3));
}

// --- the six-point capture ---

TEST_F(LightingTest, SixPointDirectionsFollowTheCameraOrTheWorld) {
    fs::Uniforms_Raymarch &rm = ctx->sim_ctx.uniforms_raymarch;
    rm.cam_f = {0, 0, -3};  // looking down, scaled vectors
    rm.cam_r = {2, 0, 0};
    rm.cam_u = {0, 0.5f, 0};
    const std::array<std::array<float, 3>, 6> camera = {{{0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}}};
    const std::array<std::array<float, 3>, 6> world = {{{0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}}};
    for (core::u32 j = 1; j <= 6; ++j) {
        EXPECT_EQ(fs::six_point_direction(*ctx, j, false), camera[j - 1]) << j;
        EXPECT_EQ(fs::six_point_direction(*ctx, j, true), world[j - 1]) << j;
    }
}

TEST_F(LightingTest, SixPointImagesOfASymmetricVolumeAreSymmetric) {
    // A ball of smoke centred between the middle voxels, so that x ↦ n − 1 − x and
    // z ↦ n − 1 − z map it onto itself. The grid is wide enough that the marches near the ball
    // never reach the grid's faces.
    constexpr int n = 48, h = 24;
    Field f(n, h, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < n; ++x) {
                const float r = std::hypot(float(x) - 23.5f, float(y) - 11.5f, float(z) - 23.5f);
                f.at(x, y, z, 0) = r < 6 ? 0.4f : 0;
            }
    volume(f);
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.simulation_mode = fs::Simulation_Mode::Combustion;
    // The capture displays the simulated slot through the volume mask; these settings pass
    // it through unchanged.
    upload_field(ctx, Texture_Name::Advection, 0, f);
    upload_field(ctx, Texture_Name::Velocity, 0, Field(n, h, n));
    sim.volume_post_process = fs::Volume_Post_Process_Type::None;
    sim.smoke_density_scale = sim.fuel_density_scale = sim.flames_density_scale = 100;
    sim.smoke_density_min = sim.fuel_density_min = sim.flames_density_min = 0;
    sim.smoke_density_clamp = 1e6f;
    sim.uniforms_distance_ops_masks.clear();
    sim.uniforms_distance_ops_masks_max_depth = 0;
    sim.uniforms_raymarch.element_fuel_level = sim.uniforms_raymarch.element_flames_level = 1;
    fs::Uniforms_Masking &mask = sim.masking_uniforms;
    mask = fs::Uniforms_Masking{};
    mask.show_sim = 1;
    mask.border_mask_ramp = 1;
    mask.x_minus_border = mask.x_plus_border = mask.y_minus_border = mask.y_plus_border = mask.z_minus_border =
        mask.z_plus_border = -1;
    mask.modulation_target_combustion.fill(fs::modulation_target_off);
    sim.uniforms_raymarch.cam_f = {0, 1, 0};
    sim.uniforms_raymarch.cam_r = {1, 0, 0};
    sim.uniforms_raymarch.cam_u = {0, 0, 1};
    // An orthographic view along +y whose image spans the grid's width.
    sim.uniforms_raymarch.cam_pos = {0, -40, 0};
    sim.uniforms_raymarch.use_orthographic = true;
    sim.uniforms_raymarch.orthographic_width = n / 2.0f;
    sim.uniforms_raymarch.raymarch_step_len = 0.5f;
    sim.uniforms_raymarch.scaling = 1;
    sim.uniforms_raymarch.color_dense_smoke = {1, 1, 1, 1};
    sim.uniforms_raymarch.smoke_remap_ramp = 1;
    sim.uniforms_raymarch.smoke_density_scale = 100;
    sim.voxel_size = 1;
    sim.render_size = {n, n};
    sim.uniforms_raymarch.frame_count = 77;
    sim.capture_data.six_points_global_att_pc = 100;
    sim.capture_data.six_points_exposure = 0.5f;
    fs::Texture_Swap_Chain target = fs::make_texture_chain(Texture_Name::Render_Flipbook_Lightdir,
                                                           fs::Internal_Texture_Format::RGBA16F, n, n, 0, true,
                                                           fs::Texture_Addressing_Mode::Clamp, false, 7);
    for (core::u32 k = 0; k < 7; ++k) fs::clear_texture_chain(target, k);

    // Each needed direction is raymarched into its own slot, between its lighting and the
    // assembly.
    auto raymarched_slots = [&](bool normal_map, bool second_half) {
        Section_Recorder log;
        fs::render_six_point_lighting(ctx, &target, {n, n}, {n, n}, {0.5f, 0.5f}, normal_map, second_half);
        std::vector<std::string> marches;
        for (const std::string &label : Section_Recorder::opened())
            if (label == "Render: Raymarch Volume" || label == "Render: Mip0") marches.push_back(label);
        return marches;
    };
    const std::vector<std::string> three = {"Render: Mip0", "Render: Raymarch Volume", "Render: Mip0",
                                            "Render: Raymarch Volume", "Render: Mip0", "Render: Raymarch Volume"};
    EXPECT_EQ(raymarched_slots(false, false), three);
    EXPECT_EQ(sim.uniforms_raymarch.render_layer, fs::Render_Layer::SixPoints1);
    EXPECT_EQ(sim.uniforms_raymarch.frame_count, 77);  // the rest of the block is put back

    const std::vector<float> left = read_rgba(GLuint(fs::get_texture_chain_handle(target, 2)));
    const std::vector<float> right = read_rgba(GLuint(fs::get_texture_chain_handle(target, 3)));
    const std::vector<float> packed = read_rgba(GLuint(fs::get_texture_chain_handle(target, 0)));
    const std::vector<float> bottom = read_rgba(GLuint(fs::get_texture_chain_handle(target, 4)));
    const auto px = [&](int x, int z) { return (core::usize(z) * n + core::usize(x)) * 4; };
    // Lit from one side, the ball's two sides differ; the left and right images mirror.
    EXPECT_GT(std::abs(left[px(18, 23)] - left[px(29, 23)]), 0.01f);
    for (int z = 0; z < n; z += 3)
        for (int x = 0; x < n; ++x) {
            ASSERT_NEAR(left[px(x, z)], right[px(n - 1 - x, z)], 4e-3f) << x << "," << z;
            // Packed: green from the left image, blue from the right, the same curve on both.
            ASSERT_NEAR(packed[px(x, z) + 1], packed[px(n - 1 - x, z) + 2], 4e-3f) << x << "," << z;
            ASSERT_EQ(packed[px(x, z) + 3], 1.0f);
            ASSERT_EQ(bottom[px(x, z)], 0.0f);  // a first-half call leaves the bottom alone
        }

    // The second half renders the other three; top and bottom mirror in z.
    EXPECT_EQ(raymarched_slots(false, true), three);
    const std::vector<float> top = read_rgba(GLuint(fs::get_texture_chain_handle(target, 1)));
    const std::vector<float> bottom2 = read_rgba(GLuint(fs::get_texture_chain_handle(target, 4)));
    // Each direction composites over an empty image, not over the first half's assembly still
    // in slot 0, so the two mirror at the thin rim too.
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) ASSERT_NEAR(top[px(x, z)], bottom2[px(x, n - 1 - z)], 4e-3f) << x << "," << z;

    // The normal map needs all six; where nothing is lit it is flat.
    std::vector<std::string> six = three;
    six.insert(six.end(), three.begin(), three.end());
    EXPECT_EQ(raymarched_slots(true, false), six);
    EXPECT_EQ(sim.uniforms_raymarch.render_layer, fs::Render_Layer::Normal);
    const std::vector<float> normal = read_rgba(GLuint(fs::get_texture_chain_handle(target, 0)));
    EXPECT_NEAR(normal[px(0, 0)], 0.5f, 1e-3f);
    EXPECT_NEAR(normal[px(0, 0) + 1], 0.5f, 1e-3f);
    EXPECT_NEAR(normal[px(0, 0) + 2], 1.0f, 1e-3f);
    fs::delete_texture_chain(&target);
}

TEST_F(LightingTest, SixPointCaptureSizesTheTransparencyBuffersAndMarchesAtMultiplierOne) {
    // Particles drawn in the plain mode: the render's own sizing leaves the buffers at their
    // smallest, yet the capture's transparency programs write one record per capture pixel.
    // The capture lights at multiplier 1 whatever the quality, and its raymarch follows.
    constexpr int w = 40, h = 24;
    volume(Field(8, 8, 8));
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.particles_data.has_particles = true;
    fs::resize_SOIT_textures(ctx, w, h);
    fs::Texture_Swap_Chain target = fs::make_texture_chain(Texture_Name::Render_Flipbook_Lightdir,
                                                           fs::Internal_Texture_Format::RGBA16F, w, h, 0, true,
                                                           fs::Texture_Addressing_Mode::Clamp, false, 7);
    struct Case {
        fs::Simulation_Mode mode;
        fs::Program_Type program;
    };
    const Case cases[] = {
        {fs::Simulation_Mode::Combustion, fs::Program_Type::Raytrace_Raymarch_Combustion_SOIT},
        {fs::Simulation_Mode::Colored_Smoke, fs::Program_Type::Raytrace_Raymarch_Colored_Smoke_SOIT},
    };
    sim.lighting_quality_multiplier = 4;
    for (const Case &c : cases) {
        sim.simulation_mode = c.mode;
        // The volume programs built for the pass's switches are the ones whose multiplier the
        // raymarch sets: every program of the row is marked 99 first, and those the capture ran
        // hold 1 afterwards.
        // (A pass that writes only the transparency records reads no lighting.)
        const auto multiplier_of = [](GLuint handle) {
            GLint v = 0;
            gl::api.GetUniformiv(handle, gl::api.GetUniformLocation(handle, "lighting_quality_multiplier"), &v);
            return v;
        };
        const auto variants = [&] {
            std::vector<GLuint> out;
            for (const fs::Program_Variant &v : ctx->program_variants)
                if (v.type == c.program && !v.failed && v.program.uniforms.contains("lighting_quality_multiplier"))
                    out.push_back(GLuint(v.program.handle));
            return out;
        };
        for (const GLuint handle : variants())
            gl::api.ProgramUniform1i(handle, gl::api.GetUniformLocation(handle, "lighting_quality_multiplier"), 99);
        fs::render_six_point_lighting(ctx, &target, {w, h}, {w, h}, {0.5f, 0.5f}, false, false);
        int ran = 0;
        for (const GLuint handle : variants()) {
            const GLint multiplier = multiplier_of(handle);
            EXPECT_TRUE(multiplier == 1 || multiplier == 99) << multiplier;
            ran += multiplier == 1;
        }
        EXPECT_GT(ran, 0);
        EXPECT_EQ(sim.lighting_quality_multiplier, 4);
        GLint64 bytes = 0;
        gl::api.GetNamedBufferParameteri64v(sim.ssbo_soit_volume, GL_BUFFER_SIZE, &bytes);
        EXPECT_GE(bytes, fs::particle_volume_buffer_bytes({w, h}));
        const fs::Texture_Size particles = ctx->textures[core::usize(Texture_Name::Render_Particles)].size;
        EXPECT_GE(particles.w, core::u32(w));
        EXPECT_GE(particles.h, core::u32(h));
        EXPECT_EQ(gl::api.GetError(), GLenum(GL_NO_ERROR));
    }
    fs::delete_texture_chain(&target);
    sim.lighting_quality_multiplier = 1;
    sim.particles_data.has_particles = false;
    fs::resize_SOIT_textures(ctx, w, h);
}

}  // namespace
}  // namespace sim_test
