/*
 * Checks how main::copy_render_node_settings carries a render node's settings into the simulation
 * context. Each test writes to the fixture's node, makes the call, then reads the context back, so
 * the expectations must come after the call. One test pins the numeric ranges in both places they
 * land, capture_data and uniforms_raymarch. The other repeats the copy with flipped values to
 * follow the switches, the capture type and two six-point numbers.
 */
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "../setup_fixture.h"

namespace setup_test {
namespace {

class Render_Settings_Test : public Setup_Fixture {
protected:
    nodes::Node_Render *render = nullptr;
    // googletest builds a new fixture object for each test, so the tests start from separate nodes
    // and no setting carries over between them.
    void SetUp() override {
        Setup_Fixture::SetUp();
        render = add<nodes::Node_Render>();
    }
};

// The capture keeps percentages as given (rounded to 32 bits); the raymarch block takes
// fractions and the inverses of the gradient-normal fractions, both computed in 64 bits
// before rounding (each expected value differs from the one 32-bit arithmetic gives).
TEST_F(Render_Settings_Test, RangesAndWeights) {
    nodes::Render_Settings &r = render->render;
    r.smoke.smoke_range_min_pc = 33.3;
    r.smoke.smoke_range_max_pc = 45.1;
    // The minimum lies above the maximum here, and both blocks are expected to keep that order:
    // the copy neither sorts nor clamps the pair.
    r.flames.flames_range_min_pc = 2.9;
    r.flames.flames_range_max_pc = 0.7;
    r.derivative_normal.derivative_normal_low = 12.7;
    r.derivative_normal.derivative_normal_med = 5.7;
    r.derivative_normal.derivative_normal_high = 100;
    r.depth.depth_min = 0.1;
    r.depth.depth_max = 250.5;
    r.temperature.temperature_range_min = 300.1;
    r.temperature.temperature_range_max = 1500;
    main::copy_render_node_settings(&ctx->sim_ctx, render);

    const fs::Capture_Data &c = ctx->sim_ctx.capture_data;
    EXPECT_EQ(c.smoke_range_min_pc, 33.3f);
    EXPECT_EQ(c.smoke_range_max_pc, 45.1f);
    EXPECT_EQ(c.flames_range_min_pc, 2.9f);
    EXPECT_EQ(c.flames_range_max_pc, 0.7f);
    EXPECT_EQ(c.derivative_normal_low, 12.7f);
    EXPECT_EQ(c.derivative_normal_med, 5.7f);
    EXPECT_EQ(c.derivative_normal_high, 100.0f);
    EXPECT_EQ(c.depth_min, 0.1f);
    EXPECT_EQ(c.depth_max, 250.5f);
    EXPECT_EQ(c.temperature_range_min, 300.1f);
    EXPECT_EQ(c.temperature_range_max, 1500.0f);

    const fs::Uniforms_Raymarch &u = ctx->sim_ctx.uniforms_raymarch;
    // 33.3 / 100 gives 0.333. The comparison is exact, so the literals carry nine significant
    // digits, enough to name one 32-bit value.
    EXPECT_EQ(u.smoke_range_min, 0.333000004f);
    EXPECT_EQ(u.smoke_range_max, 0.451000005f);
    EXPECT_EQ(u.flames_range_min, 0.0289999992f);
    EXPECT_EQ(u.flames_range_max, 0.00700000022f);
    // 12.7 % is the fraction 0.127 and 1 / 0.127 is about 7.874; likewise 5.7 gives 17.544 and 100
    // gives 1. A smaller percentage therefore yields a larger uniform.
    EXPECT_EQ(u.derivative_normal_low, 7.87401581f);
    EXPECT_EQ(u.derivative_normal_med, 17.5438595f);
    EXPECT_EQ(u.derivative_normal_high, 1.0f);
    // Depths and temperatures are not percentages, so both blocks expect the same unscaled
    // numbers.
    EXPECT_EQ(u.depth_min, 0.1f);
    EXPECT_EQ(u.depth_max, 250.5f);
    EXPECT_EQ(u.temperature_range_min, 300.1f);
    EXPECT_EQ(u.temperature_range_max, 1500.0f);
}

// Switches and modes are copied every call, including back to off; the renamed ones
// (render_volume, render_particles) land on their own fields.
TEST_F(Render_Settings_Test, SwitchesFollowTheNodeEachCall) {
    nodes::Render_Settings &r = render->render;
    // This must stay a reference: it is bound once before the loop, and a copy would not show what
    // the calls write.
    fs::Capture_Data &c = ctx->sim_ctx.capture_data;
    // On comes first, so the second pass meets the values left by the first; a copy that could
    // only switch things on would fail there.
    for (bool on : {true, false}) {
        render->preview_capture_type = on ? fs::Capture_Type(3) : fs::Capture_Type(0);
        r.common.invert_render_alpha = on;
        r.common.volume_occludes_particles = on;
        // Some switches take the opposite value to their neighbours, so two crossed fields show up
        // as a mismatch in either pass.
        r.common.particles_occlude_volume = !on;
        r.common.render_volume = on;
        r.common.render_particles = !on;
        r.normal.normal_normalize = on;
        r.shapes_shadow.shapes_cast_shadows = on;
        r.shapes_shadow.ground_receives_shadows = !on;
        r.shapes_scattering.ground_receives_scattering = on;
        r.six_point.six_points_world_space = on;
        r.six_point.six_points_black_background = !on;
        r.six_point.six_points_per_direction_params = on;
        r.six_point.six_points_global_att_pc_fr = on ? 12.5 : 0;
        r.six_point.six_points_gamma = on ? 2.2 : 1;
        main::copy_render_node_settings(&ctx->sim_ctx, render);
        SCOPED_TRACE(on);
        EXPECT_EQ(c.capture_type, render->preview_capture_type);
        EXPECT_EQ(c.invert_render_alpha, on);
        EXPECT_EQ(c.volume_occludes_particles, on);
        EXPECT_EQ(c.particles_occlude_volume, !on);
        EXPECT_EQ(c.volume_rendered, on);
        EXPECT_EQ(c.particles_rendered, !on);
        EXPECT_EQ(c.normal_normalize, on);
        EXPECT_EQ(c.shapes_cast_shadows, on);
        EXPECT_EQ(c.ground_receives_shadows, !on);
        EXPECT_EQ(c.ground_receives_scattering, on);
        EXPECT_EQ(c.six_points_world_space, on);
        EXPECT_EQ(c.six_points_black_background, !on);
        EXPECT_EQ(c.six_points_per_direction_params, on);
        EXPECT_EQ(c.six_points_global_att_pc_fr, on ? 12.5f : 0.0f);
        EXPECT_EQ(c.six_points_gamma, on ? 2.2f : 1.0f);
    }
}

}  // namespace
}  // namespace setup_test
