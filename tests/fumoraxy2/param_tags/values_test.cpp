// The arithmetic behind the tagged rows, as tables of worked values: voxel texts, frames of
// the simulation clock, loop bounds, exposed-entry references, the envelope preview, the
// parameter hash and the projection presets.
#include "fumoraxy2/param_tags/param_tags.h"

#include <gtest/gtest.h>

#include <cmath>

namespace param_tags_test {
namespace {

using core::f64;
using fumoraxy_simulator::Upscaler_Setting;

TEST(Voxel_Count_Text, RoundsToBlocksOf32AndCubesTheFactor) {
    struct Case {
        std::array<f64, 3> counts;
        Upscaler_Setting upscaling;
        std::string_view text;
    };
    const Case cases[] = {
        {{100, 64.9, 20}, Upscaler_Setting::None, "128 x 64 x 32 = 262144 (0.26 million) voxels"},
        {{256, 256, 256}, Upscaler_Setting::X2, "256 x 256 x 256 with 2x upscaling = 134217728 (134.22 million) voxels"},
        {{32.9, 33, -5}, Upscaler_Setting::None, "32 x 64 x 32 = 65536 (0.07 million) voxels"},
        {{NAN, 1e300, 0}, Upscaler_Setting::None, "32 x 1000000000000000 x 32 = 1024000000000000000 (1024000000000.00 million) voxels"},
        {{64, 64, 64}, Upscaler_Setting::X4, "64 x 64 x 64 with 4x upscaling = 16777216 (16.78 million) voxels"},
        // A setting outside the enumeration (a damaged file) counts no voxels at all.
        {{64, 64, 64}, Upscaler_Setting(9), "64 x 64 x 64 with 0x upscaling = 0 (0.00 million) voxels"},
    };
    for (const Case &c : cases) EXPECT_EQ(main::voxel_count_text(c.counts, c.upscaling), c.text);
}

TEST(Simulation_Frames, SecondsRoundHalfAwayFromZero) {
    nodes::Node_Simulation sim{};
    sim.timestep = 60;
    EXPECT_EQ(main::simulation_seconds_to_frame(&sim, 2.5), 150);
    EXPECT_EQ(main::simulation_seconds_to_frame(nullptr, 0.0083), 0);     // 0.498
    EXPECT_EQ(main::simulation_seconds_to_frame(nullptr, -0.0125), -1);   // -0.75
    EXPECT_EQ(main::simulation_seconds_to_frame(nullptr, 1.0 / 120), 1);  // 0.5 goes up
    EXPECT_EQ(main::simulation_seconds_to_frame(nullptr, -1.0 / 120), -1);
}

TEST(Loop_Bounds, FramesOfTheRegionAndBack) {
    struct Case {
        f64 timestep;
        std::array<f64, 2> region, bounds, region_back;
        std::string_view text;
    };
    const Case cases[] = {
        {30, {0, 2}, {0, 60}, {0, 2}, "61 Frames total"},
        {30, {1, 1}, {30, 30}, {1, 1}, "1 Frame total"},
        // Under one frame per second the divisor stays 1.
        {0.5, {2, 4}, {1, 2}, {1, 2}, "2 Frames total"},
    };
    for (const Case &c : cases) {
        nodes::Node_Simulation sim{};
        sim.timestep = c.timestep;
        EXPECT_EQ(main::loop_bounds_of_region(&sim, c.region), c.bounds);
        EXPECT_EQ(main::loop_region_of_bounds(&sim, c.bounds), c.region_back);
        EXPECT_EQ(main::loop_frames_text(c.bounds), c.text);
    }
}

TEST(Subgraph_Tag_Ref, ParsesTheNumberAfterThePrefix) {
    struct Case {
        std::string_view name;
        std::optional<core::u16> value;
    };
    const Case cases[] = {
        {"#:SUBGRAPH_PARAM_TAG_REF:12", 12},
        {"#:SUBGRAPH_PARAM_TAG_REF:70000", 4464},  // truncated to 16 bits
        {"#:SUBGRAPH_PARAM_TAG_REF:0x10", 16},
        {"#:SUBGRAPH_PARAM_TAG_REF:-1", 0xffff},
        {"#:SUBGRAPH_PARAM_TAG_REF:", std::nullopt},
        {"#:SUBGRAPH_PARAM_TAG_REF", std::nullopt},
        {"#:SUBGRAPH_PARAM_TAG_REF:12a", std::nullopt},
        {"#:SUBGRAPH_PARAM_TAG_REF: 12", std::nullopt},
        {"#:subgraph_param_tag_ref:12", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(main::parse_subgraph_param_tag_ref(c.name), c.value) << c.name;
}

main::Node_Adsr adsr(f64 attack, f64 decay, f64 sustain, f64 release) {
    main::Node_Adsr a{};
    a.attack = attack, a.decay = decay, a.sustain = sustain, a.release = release;
    return a;
}

// The stored sample nearest to time t of the preview (level v stored as 2v - 1).
f64 level_at(const main::Envelope_Samples &e, f64 t) {
    const auto i = std::min<std::size_t>(511, std::size_t(std::lround(t / (e.total / 512))));
    return (e.values[i] + 1) / 2;
}

TEST(Envelope_Preview, StagesOverTheGraphsSeconds) {
    const main::Envelope_Samples e = main::sample_envelope(adsr(0.2, 0.3, 0.5, 1));
    EXPECT_DOUBLE_EQ(e.total, 3);
    EXPECT_DOUBLE_EQ(e.values[0], -1);
    EXPECT_NEAR(level_at(e, 0.1), 0.5, 0.01);   // linear attack
    EXPECT_NEAR(level_at(e, 0.2), 1, 0.02);
    EXPECT_NEAR(level_at(e, 0.5), 0.5, 0.03);  // decayed to the sustain level (a sample late per stage)
    EXPECT_NEAR(level_at(e, 0.9), 0.5, 1e-12);  // the hold
    EXPECT_NEAR(level_at(e, 1.5), 0.25, 0.01);  // halfway through the release
    EXPECT_NEAR(level_at(e, 2.5), 0, 1e-12);
    EXPECT_DOUBLE_EQ(*std::max_element(e.values.begin(), e.values.end()), 1);

    // All times zero: the first sample is the attack's end, then the hold, then silence.
    const main::Envelope_Samples z = main::sample_envelope(adsr(0, 0, 0.25, 0));
    EXPECT_DOUBLE_EQ(z.total, 3);
    EXPECT_DOUBLE_EQ(z.values[0], 1);
    EXPECT_DOUBLE_EQ(z.values[1], -0.5);
    EXPECT_DOUBLE_EQ(level_at(z, 0.3), 0.25);
    EXPECT_DOUBLE_EQ(z.values[511], -1);

    // Slopes: 1 makes the attack quadratic, -1 a square root.
    main::Node_Adsr q = adsr(1, 0.5, 0.5, 0.5);
    q.slopes = {1, 0, 0};
    EXPECT_NEAR(level_at(main::sample_envelope(q), 0.5), 0.25, 0.01);
    q.slopes = {-1, 0, 0};
    EXPECT_NEAR(level_at(main::sample_envelope(q), 0.25), 0.5, 0.01);
}

TEST(Envelope_Preview, MarkerFollowsTheStage) {
    using S = graph::Node_Adsr_State;
    main::Node_Adsr a = adsr(0.2, 0.3, 0.5, 1);
    a.elapsed = 0.2;
    const std::pair<S, std::optional<f64>> cases[] = {
        {S::None, std::nullopt}, {S::Attack, 0.2}, {S::Decay, 0.4}, {S::Sustain, 0.7}, {S::Release, 1.2},
    };
    for (const auto &[state, at] : cases) {
        a.state = state;
        const std::optional<f64> got = main::envelope_marker_position(a);
        ASSERT_EQ(got.has_value(), at.has_value());
        if (at) EXPECT_NEAR(*got, *at, 1e-12);
    }
}

TEST(Pulsing_Button, StrengthStaysBetweenTenthAndSixTenths) {
    for (f64 t = 0; t < 2; t += 0.01) {
        EXPECT_GE(main::pulse_strength(t), 0.1 - 1e-12);
        EXPECT_LE(main::pulse_strength(t), 0.6 + 1e-12);
    }
    EXPECT_DOUBLE_EQ(main::pulse_strength(0), 0.35);
}

TEST(Projection_Presets, AByteEqualRecordNamesItsPreset) {
    for (core::i64 i = 0; i < 4; ++i) EXPECT_EQ(main::find_projection_preset(main::projection_quality_presets[i]), i);
    nodes::Projection_Controls c = main::projection_quality_presets[1];
    c.sor_omega = 181;
    EXPECT_EQ(main::find_projection_preset(c), -1);
    c.sor_omega = 180;
    c.multigrid_iterations = 3;
    EXPECT_EQ(main::find_projection_preset(c), -1);  // Balanced with one count of Accurate
    const nodes::Projection_Controls &accurate = main::projection_quality_presets[2];
    EXPECT_EQ(accurate.multigrid_iterations.value, 3);
    EXPECT_EQ(accurate.solve_iterations.value, 32);
    EXPECT_EQ(accurate.sor_iterations.value, 16);
    EXPECT_EQ(accurate.correction_iterations.value, 4);
}

}  // namespace
}  // namespace param_tags_test
