// The rules of the driver and the step that need no GL: loop blend curves, the upscale factor,
// the advection passes' uniforms, the injection variant, and the uniform blocks' layout.
#include "fumoraxy2/simulator/simulation_context.h"
#include "fumoraxy2/simulator/simulator_run.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace fs = fumoraxy_simulator;

namespace {

using fs::Blending_Curve;
using fs::Program_Type;

// Loop blending weights one state against another by a curve over the loop's progress, and each
// row pins one point of such a curve.
TEST(LoopBlend, WeightFollowsItsCurve) {
    struct Case {
        Blending_Curve curve;
        float x;
        float weight;
    };
    // Smoothstep is 3x² - 2x³, so x = 0.25 gives 0.1875 - 0.03125 = 0.15625. Quadratic_Smoothstep
    // feeds x² into the same formula, which is why x = 0.5 expects the identical number. The last
    // row casts a value outside the tested curves and expects a weight of 0.
    const Case cases[] = {
        {Blending_Curve::Linear, 0.25f, 0.25f},
        {Blending_Curve::Smoothstep, 0.25f, 3 * 0.0625f - 2 * 0.015625f},
        {Blending_Curve::Quadratic_Smoothstep, 0.5f, 3 * 0.0625f - 2 * 0.015625f},
        {Blending_Curve::Quadratic, 0.5f, 0.25f},
        {Blending_Curve::Cubic, 0.5f, 0.125f},
        {Blending_Curve::Quintic, 0.5f, 0.03125f},
        {Blending_Curve::Smoothstep, 1.0f, 1.0f},
        {Blending_Curve(9), 0.5f, 0.0f},
    };
    for (const Case &c : cases) {
        // The cast prints the curve's number on a failure, since a scoped enum has no stream
        // output of its own.
        SCOPED_TRACE(int(c.curve));
        EXPECT_FLOAT_EQ(fs::loop_blend_weight(c.curve, c.x), c.weight);
    }
}

TEST(StepRules, UpscaleFactorAndInjectionVariant) {
    EXPECT_EQ(fs::upscale_factor(fs::Upscaler_Setting::None), 1u);
    EXPECT_EQ(fs::upscale_factor(fs::Upscaler_Setting::X2), 2u);
    EXPECT_EQ(fs::upscale_factor(fs::Upscaler_Setting::X3), 3u);
    EXPECT_EQ(fs::upscale_factor(fs::Upscaler_Setting::X4), 4u);

    struct Case {
        fs::Simulation_Mode mode;
        fs::i64 depth;
        bool runs;
        Program_Type program;
    };
    // A depth picks the smallest variant that holds it: 0 takes the 2 variant, 3 takes 4, and 8
    // still fits 8 exactly. The 16 variant is the exception, as it also serves depths up to 21.
    // From 22 on there is no program and the function returns false, so the injection has to be
    // skipped.
    const Case cases[] = {
        {fs::Simulation_Mode::Combustion, 0, true, Program_Type::Inject_Combustion_2},
        {fs::Simulation_Mode::Combustion, 3, true, Program_Type::Inject_Combustion_4},
        {fs::Simulation_Mode::Colored_Smoke, 8, true, Program_Type::Inject_Colored_Smoke_8},
        {fs::Simulation_Mode::Combustion, 21, true, Program_Type::Inject_Combustion_16},
        {fs::Simulation_Mode::Colored_Smoke, 21, true, Program_Type::Inject_Colored_Smoke_16},
        {fs::Simulation_Mode::Combustion, 22, false, Program_Type::Invalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        // Starting from Invalid lets the refused depth be checked too: the output must still read
        // Invalid after a false return.
        Program_Type program = Program_Type::Invalid;
        EXPECT_EQ(fs::injection_program(c.mode, c.depth, &program), c.runs);
        EXPECT_EQ(program, c.program);
    }
}

TEST(StepRules, AdvectionUniformsOfTheForwardAndUpscalePasses) {
    fs::Simulation_Context sim;
    // The three sizes differ so that a mixed-up axis shows in the expected values.
    sim.advection_uniforms.sim.num_voxels = {64, 32, 128};
    sim.advection_uniforms.sim.dt = 0.02f;
    sim.advection_uniforms.sim.advection_offset = {0.5f, -1.0f, 0.0f};
    sim.voxel_size = 0.25f;
    sim.upscaling = fs::Upscaler_Setting::X3;
    sim.simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    sim.voxel_advection_mode = fs::Advection_Mode::Cubic;
    sim.voxel_limiting = true;
    sim.velocity_advection_mode = fs::Advection_Mode::Cubic;
    sim.velocity_limiting = true;

    // a = offset · dt / voxel size: (0.04, -0.08, 0) voxels.
    const fs::Advection_Pass_Uniforms f = fs::advection_pass_uniforms(sim, false);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(f.num_velocity_voxels, (std::array<fs::i32, 3>{64, 32, 128}));
    EXPECT_EQ(f.num_voxel_voxels, (std::array<fs::i32, 3>{64, 32, 128}));
    // The pass takes dt times 100: 0.02 becomes 2. The scaled form then divides by the voxel count
    // of each axis, 2 / 32 along y.
    EXPECT_FLOAT_EQ(f.dt, 2.0f);
    EXPECT_FLOAT_EQ(f.dt_scaled[1], 2.0f / 32);
    EXPECT_FLOAT_EQ(f.uvw_scale[2], 1.0f / 128);
    EXPECT_FLOAT_EQ(f.advection_offset[0], 0.04f);
    EXPECT_FLOAT_EQ(f.advection_offset[1], -0.08f);
    EXPECT_FLOAT_EQ(f.advection_offset_scaled[0], 0.04f / 64);
    EXPECT_EQ(f.upscale_scale, 1.0f);
    EXPECT_EQ(f.inverse_upscale_scale, 1.0f);
    EXPECT_TRUE(f.colored_smoke_mode);
    EXPECT_TRUE(f.limit_voxels);
    EXPECT_TRUE(f.limit_velocity);

    const fs::Advection_Pass_Uniforms u = fs::advection_pass_uniforms(sim, true);
    // With X3 the voxel grid grows threefold on each axis: 64, 32, 128 become 192, 96, 384.
    EXPECT_EQ(u.num_voxel_voxels, (std::array<fs::i32, 3>{192, 96, 384}));
    // Offsets count voxels of the pass's target grid, so -0.08 coarse voxels are -0.24 fine ones.
    EXPECT_FLOAT_EQ(u.advection_offset[1], -0.24f);
    // Dividing -0.24 by 96 gives the same fraction of the volume as -0.08 / 32, so both passes
    // shift by the same distance.
    EXPECT_FLOAT_EQ(u.advection_offset_scaled[1], -0.08f / 32);
    // The time step is still scaled by the coarse 64, not by 192, unlike the voxel counts above.
    EXPECT_FLOAT_EQ(u.dt_scaled[0], 2.0f / 64);
    EXPECT_EQ(u.upscale_scale, 3.0f);
    EXPECT_FLOAT_EQ(u.inverse_upscale_scale, 1.0f / 3);
    // Velocity limiting is off here although the setting and the cubic mode are both still on,
    // because the upscale pass does not apply it.
    EXPECT_FALSE(u.limit_velocity);

    // Limiting only applies to cubic interpolation; no voxel size gives no offset.
    sim.voxel_advection_mode = fs::Advection_Mode::Linear;
    sim.voxel_size = 0;
    const fs::Advection_Pass_Uniforms l = fs::advection_pass_uniforms(sim, false);
    // voxel_limiting is still true, so the linear mode alone turns the limit off.
    EXPECT_FALSE(l.limit_voxels);
    // The context still holds an offset of 0.5 and -1, so a plain division by the zero voxel size
    // would give infinities here, and NaN for the zero component.
    EXPECT_EQ(l.advection_offset, (std::array<float, 3>{0, 0, 0}));
}

// The records shared with the shaders keep their byte layout.
TEST(UniformBlocks, LayoutOfTheSharedRecords) {
    using S = fs::Uniforms_Advect_Simulation;
    // Offsets are in bytes. Inserting, resizing or reordering a member ahead of a checked one
    // shifts it and fails here. Only the C++ side is compared, so a deliberate layout change needs
    // the shader declarations changed along with these numbers.
    EXPECT_EQ(offsetof(S, dt), 12u);
    EXPECT_EQ(offsetof(S, mask_shape), 40u);
    EXPECT_EQ(offsetof(S, combustion_ignition_temperature), 76u);
    EXPECT_EQ(offsetof(S, smoke_dissipation), 96u);
    EXPECT_EQ(offsetof(S, advection_offset), 124u);
    EXPECT_EQ(offsetof(S, shredding_threshold_width), 160u);
    EXPECT_EQ(offsetof(S, wind_direction), 168u);
    EXPECT_EQ(offsetof(S, wind_randomization), 200u);
    EXPECT_EQ(offsetof(S, num_forces), 224u);
    EXPECT_EQ(offsetof(S, flames_oxygen_weight), 276u);
    EXPECT_EQ(offsetof(S, flags), 284u);
    using E = fs::Uniforms_Advect_Emitter;
    EXPECT_EQ(offsetof(E, smoke_primary_color), 40u);
    EXPECT_EQ(offsetof(E, emit_pulse_active), 64u);
    EXPECT_EQ(offsetof(E, start_shapes), 80u);
    EXPECT_EQ(offsetof(E, divergence_rnd_seed), 104u);
    EXPECT_EQ(offsetof(E, emitter_albedo), 112u);
    EXPECT_EQ(offsetof(E, flags), 136u);
    EXPECT_EQ(offsetof(E, emission_smoothness), 140u);
    EXPECT_EQ(offsetof(fs::Uniforms_Advect_Limited, emitterCount), 1152u);
    EXPECT_EQ(offsetof(fs::Uniforms_Advect, _), 288u);
    EXPECT_EQ(offsetof(fs::Distance_Op, type), 64u);
    EXPECT_EQ(offsetof(fs::Distance_Op, particles_info), 104u);
    EXPECT_EQ(offsetof(fs::Force, params), 36u);
    EXPECT_EQ(offsetof(fs::Force, chaos_params), 84u);
    EXPECT_EQ(offsetof(fs::Force, weighting_params), 112u);
    EXPECT_EQ(offsetof(fs::Force, should_display), 140u);
    EXPECT_EQ(offsetof(fs::Particle_GPU, rotational_speed), 32u);
    EXPECT_EQ(offsetof(fs::Particle_GPU, impact_size), 60u);
}

}  // namespace
