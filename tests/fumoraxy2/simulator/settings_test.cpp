/*
 * Pins the layout, start-up values and derived-value rules of the simulator's settings records.
 * The checks on field types, enumeration size and light variant order are static assertions, so a
 * mismatch stops the build before a test can run. Field order, defaults and the fill functions are
 * checked at run time with GoogleTest. Those tests build their own records and inputs and share no
 * state, so they can run in any order. Several go through a table of cases and attach the input or
 * field name to the failure message.
 */
#include "fumoraxy2/simulator/simulation_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace fs = fumoraxy_simulator;
using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;

namespace {

// A sample of the records' fields with the types they are declared with.
#define FIELD_TYPE(record, field, ...) \
    static_assert(std::is_same_v<decltype(fs::record::field), __VA_ARGS__>, #record "." #field)
// The type comes last and is taken as variadic arguments because the preprocessor splits at commas
// inside angle brackets. In the next line std::array<i64, 2> arrives as two arguments, and
// __VA_ARGS__ joins them again with the comma. The field is named only inside decltype, so no
// record has to be constructed. The match is exact: i32 in place of i64 fails even where the
// values would fit.
FIELD_TYPE(Simulation_Context, kam_ctx, kam::Context *);
FIELD_TYPE(Simulation_Context, render_size, std::array<i64, 2>);
FIELD_TYPE(Simulation_Context, pvm_mat, fs::Mat4);
FIELD_TYPE(Simulation_Context, should_soft_reset, bool);
FIELD_TYPE(Simulation_Context, loop_time_sim, f64);
FIELD_TYPE(Simulation_Context, looped_progress_fraction, f32);
FIELD_TYPE(Simulation_Context, frameID, i64);
FIELD_TYPE(Simulation_Context, looping_mode, fs::Simulation_Looping_Mode);
FIELD_TYPE(Simulation_Context, upscaling, fs::Upscaler_Setting);
FIELD_TYPE(Simulation_Context, advection_accuracy, fs::Advection_Accuracy);
FIELD_TYPE(Simulation_Context, num_voxels, std::array<i64, 3>);
FIELD_TYPE(Simulation_Context, zero_position_in_units, std::array<f32, 3>);
FIELD_TYPE(Simulation_Context, projection_recipe, std::vector<std::vector<fs::Multigrid_Node>>);
FIELD_TYPE(Simulation_Context, vorticity_smoke_range, std::array<f32, 2>);
FIELD_TYPE(Simulation_Context, vorticles_count, i32);
FIELD_TYPE(Simulation_Context, vorticles_param7, f32);
FIELD_TYPE(Simulation_Context, vorticles_rotation, std::array<f32, 4>);
FIELD_TYPE(Simulation_Context, simulation_mode, fs::Simulation_Mode);
FIELD_TYPE(Simulation_Context, smoke_coloring_source, i32);
FIELD_TYPE(Simulation_Context, uniforms_distance_ops_colliders, std::vector<fs::Distance_Op>);
FIELD_TYPE(Simulation_Context, uniforms_distance_ops_masks_max_depth, i64);
FIELD_TYPE(Simulation_Context, vector_grid_hash, u64);
FIELD_TYPE(Simulation_Context, vector_grid_size, std::array<i32, 3>);
FIELD_TYPE(Simulation_Context, vector_grid_render_handle, u32);
FIELD_TYPE(Simulation_Context, advection_uniforms_limited, fs::Uniforms_Advect_Limited);
FIELD_TYPE(Simulation_Context, model_arena, fs::Arena);
FIELD_TYPE(Simulation_Context, ssbo_soit_volume, u32);
FIELD_TYPE(Simulation_Context, lighting_quality_multiplier, i32);
FIELD_TYPE(Simulation_Context, export_SOIT_quality, fs::SOIT_Quality);
FIELD_TYPE(Simulation_Context, particles_emitters_remaining, std::vector<f64>);
FIELD_TYPE(Simulation_Context, models, std::array<fs::Model *, 4>);
FIELD_TYPE(Simulation_Context, assets, std::vector<fs::Asset *>);
FIELD_TYPE(Simulation_Context, diffusion_state, fs::Diffusion_State);
// The record name is appended to fs:: and also turned into text, so a mismatch here is reported as
// Shading_Context.mopf_octaves.
FIELD_TYPE(Shading_Context, mopf_octaves, i64);
FIELD_TYPE(Shading_Context, color_dense_smoke, std::array<f32, 4>);
FIELD_TYPE(Shading_Context, lights_data, std::vector<fs::Light_Data>);
FIELD_TYPE(Skybox_Data, sun_light_data, fs::Directional_Light_Data);
FIELD_TYPE(Ground_Data, ground_style, fs::Ground_Style);
FIELD_TYPE(Capture_Data, capture_type, fs::Capture_Type);
FIELD_TYPE(Capture_Data, six_points_whites, f32);
FIELD_TYPE(Scene_Data, rendering_style, fs::Rendering_Style);
FIELD_TYPE(Vector_Field_Data, filename_hash, u64);
FIELD_TYPE(Color_Gradient_Data, colors, std::array<std::array<f32, 4>, 256>);
FIELD_TYPE(Spot_Light_Data, penumbra_angle, f32);
#undef FIELD_TYPE

// Enumeration fields are one byte.
static_assert(sizeof(fs::Simulation_Context::blending_curve) == 1);
static_assert(sizeof(fs::Capture_Data::shapes_masking) == 1);
// The light variants, in their order.
template <core::usize i>
using Light_Variant = std::variant_alternative_t<i, fs::Light_Data>;
// The alternative's position is what index() returns and what std::get with a number selects, so
// swapping two light types would change the meaning of stored indices. Index 0 is also the
// alternative a default-constructed variant holds.
static_assert(std::is_same_v<Light_Variant<0>, fs::Point_Light_Data>);
static_assert(std::is_same_v<Light_Variant<1>, fs::Directional_Light_Data>);
static_assert(std::is_same_v<Light_Variant<2>, fs::Ambient_Light_Data>);
static_assert(std::is_same_v<Light_Variant<3>, fs::Spot_Light_Data>);

// The change hash walks the fields in declaration order: a sample of them across the groups,
// in the record's order, must lie at increasing addresses.
TEST(SettingsRecords, SimulationFieldsKeepTheirOrder) {
    const fs::Simulation_Context s{};
    // The fields have different types, so their addresses are kept as untyped pointers. A new
    // entry must be placed here where its field stands in the record, since each address is
    // compared with the one before it.
    const void *fields[] = {
        &s.kam_ctx, &s.render_size, &s.pvm_mat, &s.fast_upscaler, &s.sim_connect,
        &s.loop_time_sim, &s.frame_oddness, &s.blending_curve, &s.upscaling,
        &s.velocity_limiting, &s.simulation_time, &s.simulation_time_second_interval,
        &s.voxel_size, &s.bounds_delta, &s.collision_fudge, &s.projection_recipe,
        &s.vp_checkerboard_rendering, &s.bloom_intensity, &s.blocking_floor, &s.blocking_plus_y,
        &s.vorticity_ramp, &s.vorticity_temperature_range, &s.vorticles_active,
        &s.vorticles_param0, &s.vorticles_param7, &s.vorticles_orientation_const,
        &s.vorticles_surface, &s.timestep, &s.unlit_mode, &s.fuel_density_scale,
        &s.flames_density_min, &s.color_thin_smoke, &s.element_smoke_level, &s.cam_fov,
        &s.orthographic_width, &s.uniforms_forces, &s.sdf_stack_depth, &s.vector_grid_do,
        &s.vector_grid_render_handle, &s.curve_fade_id, &s.advection_uniforms_limited,
        &s.flames_contribution_to_scattering, &s.ssbo_stats, &s.model_arena,
        &s.limited_triangles_count, &s.lighting_quality_multiplier, &s.volume_post_process,
        &s.particles_data, &s.particles_emitters_remaining, &s.models, &s.assets,
        &s.capture_data, &s.backplate, &s.diffusion_state, &s.vorticles_pool_size,
    };
    // Starts at 1 because each entry is compared with its predecessor. The comparison is strict,
    // so listing a field twice fails as well. The index in the message is that of the later field
    // of the pair.
    for (core::usize i = 1; i < std::size(fields); ++i) {
        EXPECT_LT(static_cast<const char *>(fields[i - 1]), static_cast<const char *>(fields[i]))
            << "field " << i << " of the sample";
    }
}

// One row of the start-up table. Flags, integers, enumerators and floats are all widened to f64 so
// that a single table and a single comparison can serve them.
struct Default_Case {
    const char *field;
    f64 value;
    f64 expected;
};

// The comparison is exact, which is why the colour expectations are written as f64(0.110f) and not
// 0.110: the float nearest to 0.110 widens to a slightly different number than the double literal.
// 0.5 and 0.75 have exact binary forms and need no such cast. The models[3] row stores the result
// of a null comparison, so its 1 means the pointer is null.
TEST(SettingsRecords, StartUpValues) {
    const fs::Simulation_Context s{};
    const fs::Shading_Context sh{};
    const fs::Ground_Data g{};
    const Default_Case cases[] = {
        {"raymarch_accelerator", f64(s.raymarch_accelerator), 1},
        {"raymarch_accelerator_mip", f64(s.raymarch_accelerator_mip), 1},
        {"raymarch_accelerator_fullres", f64(s.raymarch_accelerator_fullres), 0},
        {"sdf_stack_depth", f64(s.sdf_stack_depth), 20},
        {"ssbo_vector_grid_size", f64(s.ssbo_vector_grid_size), 4},
        {"vorticles_pool_size", f64(s.vorticles_pool_size), 512},
        {"frame_oddness", f64(s.frame_oddness), 0},
        {"steps", f64(s.steps), 0},
        {"looping_mode", f64(s.looping_mode), f64(fs::Simulation_Looping_Mode::No_Looping)},
        {"upscaling", f64(s.upscaling), f64(fs::Upscaler_Setting::None)},
        {"models[3]", f64(s.models[3] == nullptr), 1},
        {"particles_data.has_particles", f64(s.particles_data.has_particles), 0},
        {"has_shading", f64(sh.has_shading), 0},
        {"has_skybox", f64(sh.has_skybox), 0},
        {"has_ground", f64(sh.has_ground), 0},
        {"skybox_data.has_sun", f64(sh.skybox_data.has_sun), 0},
        {"sun intensity", sh.skybox_data.sun_light_data.intensity, 0},
        {"lights_data", f64(sh.lights_data.size()), 0},
        {"ground_grid_color.g", g.ground_grid_color[1], f64(0.110f)},
        {"ground_major_grid.b", g.ground_major_grid[2], f64(0.251f)},
        {"ground_minor_grid.r", g.ground_minor_grid[0], f64(0.157f)},
        {"ground_axis_x.b", g.ground_axis_x[2], f64(0.227f)},
        {"ground_axis_y.g", g.ground_axis_y[1], f64(0.330f)},
        {"ground_axis_thickness", g.ground_axis_thickness, 0.5},
        {"ground_major_thickness", g.ground_major_thickness, 0.5},
        {"ground_minor_thickness", g.ground_minor_thickness, 0.5},
        {"ground_grid_smoothing", g.ground_grid_smoothing, 0.75},
        {"ground_style", f64(g.ground_style), f64(fs::Ground_Style::None)},
    };
    for (const Default_Case &c : cases) EXPECT_EQ(c.value, c.expected) << c.field;
}

struct Int_Case {
    i64 in;
    i64 out;
};

// Settings 0, 1 and 2 give 4, 2 and 1. Values outside that range, above (5) or below (-1), give 1
// as well.
TEST(FillRules, LightingQualityMultiplier) {
    const Int_Case cases[] = {{0, 4}, {1, 2}, {2, 1}, {5, 1}, {-1, 1}};
    for (const Int_Case &c : cases) EXPECT_EQ(fs::lighting_quality_multiplier(c.in), c.out) << c.in;
}

// Time maps to frames at 60 per second, and the fraction is dropped, not rounded: 2.01 * 60 is
// 120.6 and gives 120. Times too large for i64 must clamp to its limits and NaN must give 0,
// because in C++ converting such a double straight to an integer is undefined behaviour.
TEST(FillRules, FrameIdAndOddness) {
    struct Case {
        f64 time;
        i64 frame;
    };
    const f64 inf = std::numeric_limits<f64>::infinity();
    const Case cases[] = {
        {0, 0},
        {0.5, 30},
        {2.01, 120},
        {-0.5, -30},
        {1e300, std::numeric_limits<i64>::max()},
        {-inf, std::numeric_limits<i64>::min()},
        {std::nan(""), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(fs::frame_id_from_time(c.time), c.frame) << c.time;

    // Each result is fed back as the next input, so this checks the alternation 0, 1, 0, 1, 0 and
    // not four separate calls. The assignment inside EXPECT_EQ is fine because the macro evaluates
    // its arguments once.
    i64 oddness = 0;
    const i64 expected[] = {1, 0, 1, 0};
    for (i64 e : expected) EXPECT_EQ(oddness = fs::next_frame_oddness(oddness), e);
}

TEST(FillRules, VectorGridDensity) {
    const i64 grid_3d = i64(fs::Vector_Grid_Vis_Mode::_3D_Grid);
    const i64 slice_2d = i64(fs::Vector_Grid_Vis_Mode::_2D_Grid);
    // In the 3D grid mode the density passes through unchanged; the 2D mode turns the same 2.0
    // into 7.5. The mode is passed as a plain i64, hence the casts above.
    EXPECT_FLOAT_EQ(fs::vector_grid_density_uniform(2.0f, grid_3d), 2.0f);
    EXPECT_FLOAT_EQ(fs::vector_grid_density_uniform(2.0f, slice_2d), 7.5f);
}

TEST(FillRules, CameraPositionInGridVoxels) {
    // The offset is added before dividing by the voxel size: (1 + 10) / 0.5 = 22 and (3 + 10) /
    // 0.5 = 26.
    const auto v = fs::world_to_voxels({1, 2, 3}, {10, 10, 10}, 0.5f);
    EXPECT_FLOAT_EQ(v[0], 22);
    EXPECT_FLOAT_EQ(v[2], 26);
    // Same conversion, then half the grid size is subtracted: 22 - 32 = -10, 24 - 31.5 = -7.5 and
    // 26 - 64 = -38. Halving 63 as an integer would give -7 for the second component.
    const auto p = fs::camera_grid_position({1, 2, 3}, {10, 10, 10}, 0.5f, {64, 63, 128});
    EXPECT_FLOAT_EQ(p[0], -10);
    EXPECT_FLOAT_EQ(p[1], -7.5f);  // the centre of an odd grid lies inside its middle voxel
    EXPECT_FLOAT_EQ(p[2], -38);
}

TEST(FillRules, ProjectionIterationsAndVolumeSizeInputs) {
    fs::Simulation_Context s{};
    // With an empty recipe the setting decides the count. After the resize the recipe's outer size
    // decides it, even though its three inner vectors are empty. The recipe stays in the record,
    // so the volume size inputs further down report 3 too.
    s.projection_iterations = 1;
    EXPECT_EQ(fs::projection_iteration_count(s), 1);
    s.projection_recipe.resize(3);  // a parsed recipe of three projections counts, not the setting
    EXPECT_EQ(fs::projection_iteration_count(s), 3);

    s.num_voxels = {64, 32, 16};
    s.upscaling = fs::Upscaler_Setting::X3;
    s.looping_mode = fs::Simulation_Looping_Mode::Repeat_Simulation;
    s.blending_mode = fs::Blending_Mode::Static_Blend;
    // The four flags say which model slots are uploaded; only slot 1 is set, and it must come back
    // at the same index.
    fs::Volume_Size_Inputs in = fs::volume_size_inputs(s, {false, true, false, false});
    EXPECT_EQ(in.num_voxels, s.num_voxels);
    EXPECT_EQ(in.upscaling, fs::Upscaler_Setting::X3);
    EXPECT_FALSE(in.looping) << "repeating is not looping";
    EXPECT_TRUE(in.static_blending);
    EXPECT_TRUE(in.model_uploaded[1]);
    EXPECT_EQ(in.projection_iteration_count, 3);

    // Only the two modes change on the same record, so the flipped looping and static_blending
    // results can come from nothing else.
    s.looping_mode = fs::Simulation_Looping_Mode::Loop_Simulation;
    s.blending_mode = fs::Blending_Mode::Dynamic_Blend;
    in = fs::volume_size_inputs(s, {});
    EXPECT_TRUE(in.looping);
    EXPECT_FALSE(in.static_blending);
}

TEST(FillRules, ShadowSettingsWithAndWithoutAVolumeNode) {
    // 0.001 is added in both cases, and without a volume node the density itself counts as zero.
    // The result therefore stays above zero, while the shadowing intensity drops to exactly 0.
    EXPECT_FLOAT_EQ(fs::max_shadow_density(2.0f, true), 2.001f);
    EXPECT_FLOAT_EQ(fs::max_shadow_density(2.0f, false), 0.001f);
    EXPECT_FLOAT_EQ(fs::shadowing_intensity(80.0f, true), 80.0f);
    EXPECT_FLOAT_EQ(fs::shadowing_intensity(80.0f, false), 0.0f);
}

TEST(FillRules, ColoursInLinearLight) {
    // Colour channels are raised to the power 2.2: 0.5 becomes about 0.2176. The piecewise sRGB
    // curve would give about 0.2140, well outside the tolerance. 0 and 1 map to themselves.
    const auto c = fs::linear_color(std::array<f32, 4>{0.5f, 1.0f, 0.0f, 0.5f});
    EXPECT_NEAR(c[0], 0.217638f, 1e-5);
    EXPECT_FLOAT_EQ(c[1], 1.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(c[3], 0.5f) << "alpha stays as set";
    const auto rgb = fs::linear_color(std::array<f32, 3>{0.25f, 0.25f, 0.25f});
    EXPECT_NEAR(rgb[2], std::pow(0.25f, 2.2f), 1e-7);

    // Red and blue make it plain which input was returned. Their channels are only 0 and 1, which
    // the 2.2 power leaves alone, so the expected values hold whether or not the colour is
    // converted.
    const std::array<f32, 4> single{1, 0, 0, 1}, dense{0, 0, 1, 0.25f};
    using fs::Smoke_Coloring_Type;
    EXPECT_EQ(fs::shading_dense_smoke_color(Smoke_Coloring_Type::Single_Color, single, dense),
              single);
    const auto ramp =
        fs::shading_dense_smoke_color(Smoke_Coloring_Type::Color_Ramp, single, dense);
    EXPECT_FLOAT_EQ(ramp[2], 1.0f);
    EXPECT_FLOAT_EQ(ramp[3], 0.25f);
}

// Angles are in degrees. Azimuth 0 points along +y and turns towards +x, and elevation lifts
// towards +z, so the direction is (sin az * cos el, cos az * cos el, sin el). For azimuth 180 and
// elevation 45 that is (0, -h, h), where h, about 0.7071, is both the sine and the cosine of 45
// degrees.
TEST(FillRules, LightDirectionFromAzimuthAndElevation) {
    struct Case {
        f32 azimuth, elevation;
        std::array<f32, 3> dir;
    };
    const f32 h = std::sqrt(0.5f);
    const Case cases[] = {
        {0, 0, {0, 1, 0}}, {90, 0, {1, 0, 0}}, {0, 90, {0, 0, 1}}, {180, 45, {0, -h, h}},
        {-90, -45, {-h, 0, -h}},
    };
    // Compared with a tolerance because a right angle in floating-point radians is inexact, so a
    // component expected to be 0 may come out as a tiny non-zero number.
    for (const Case &c : cases) {
        const auto d = fs::light_direction(c.azimuth, c.elevation);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(d[i], c.dir[i], 1e-6) << c.azimuth << " " << c.elevation << " " << i;
    }
}

}  // namespace
