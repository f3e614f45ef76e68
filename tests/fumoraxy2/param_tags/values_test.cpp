// The arithmetic behind the tagged rows, as tables of worked values: voxel texts, frames of
// the simulation clock, loop bounds, exposed-entry references, the envelope preview, the
// parameter hash, the projection presets, the Import node's fitting tools, vector-field
// magnitudes and the modulation ranges.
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

graph::Node_Adsr adsr(f64 attack, f64 decay, f64 sustain, f64 release) {
    graph::Node_Adsr a{};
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
    graph::Node_Adsr q = adsr(1, 0.5, 0.5, 0.5);
    q.slopes = {1, 0, 0};
    EXPECT_NEAR(level_at(main::sample_envelope(q), 0.5), 0.25, 0.01);
    q.slopes = {-1, 0, 0};
    EXPECT_NEAR(level_at(main::sample_envelope(q), 0.25), 0.5, 0.01);
}

TEST(Envelope_Preview, MarkerFollowsTheStage) {
    using S = graph::Node_Adsr_State;
    graph::Node_Adsr a = adsr(0.2, 0.3, 0.5, 1);
    a.elapsed = 0.2;
    const std::pair<S, std::optional<f64>> cases[] = {
        {S::None, std::nullopt}, {S::Attack, 0.2}, {S::Decay, 0.4}, {S::Sustain, 0.7}, {S::Release, 1.2},
    };
    for (const auto &[state, at] : cases) {
        a.state = state;
        const std::optional<f64> got = main::envelope_marker_position(a);
        ASSERT_EQ(got.has_value(), at.has_value());
        if (at) { EXPECT_NEAR(*got, *at, 1e-12); }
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

// --- the Import node's fitting tools ---

fumoraxy_simulator::AABB box(std::array<float, 3> lo, std::array<float, 3> hi) { return {lo, hi}; }

nodes::Node_Import_Transform placement(std::array<f64, 3> rotation = {0, 0, 0}) {
    nodes::Node_Import_Transform t{};
    t.rotation = rotation;
    t.master_scale = fumoraxy_simulator::Master_Scale::X_1;
    t.scale = 100;
    return t;
}

// Where the transform puts a model point (as the simulator places it).
std::array<f64, 3> place(const nodes::Node_Import_Transform &t, std::array<float, 3> p) {
    const nodes::Import_Transform x = nodes::get_import_transform(t);
    const nodes::F32x3 r = nodes::rotate_vector(x.rotation, {p[0] * x.scale[0], p[1] * x.scale[1], p[2] * x.scale[2]});
    return {f64(r[0] + x.translation[0]), f64(r[1] + x.translation[1]), f64(r[2] + x.translation[2])};
}

TEST(Import_Fit, ScaleAndMasterScaleFollowTheFit) {
    using fumoraxy_simulator::Master_Scale;
    struct Case {
        float extent;  // of a cube model in a 1-unit cube domain: fit = 1 / extent
        Master_Scale master;
        f64 scale;
    };
    const Case cases[] = {
        {2, Master_Scale::X_0_1, 500},
        {1.0f / 3, Master_Scale::X_1, 300},
        {1e5f, Master_Scale::X_0_0001, 10},  // below 10^-4 the smallest step stays, scale under 100
        {1e-6f, Master_Scale::X_10000, 1e6 / 1e4 * 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extent);
        const auto fitted = main::scale_and_center_to_fit(placement(), box({0, 0, 0}, {c.extent, c.extent, c.extent}), {1, 1, 1},
                                                          {0.5f, 0.5f, 0.5f});
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->master_scale, c.master);
        EXPECT_NEAR(fitted->scale / c.scale, 1, 1e-5);
    }
}

TEST(Import_Fit, ALongRotatedModelFitsItsLongAxisAndIsCentredOnIt) {
    // A model 4 long in z, turned 90 degrees about y so that it lies along x; the domain is
    // 2 x 4 x 4 with its zero at the centre in x and near the floor in y.
    nodes::Node_Import_Transform t = placement({0, 90, 0});
    t.pivot = {0, 0, 0};
    t.position = {7, 7, 7};  // replaced
    const auto fitted = main::scale_and_center_to_fit(t, box({-0.5f, 0, -2}, {0.5f, 1, 2}), {2, 4, 4}, {1, 0.25f, 2});
    ASSERT_TRUE(fitted);
    const f64 fit = fitted->scale / 100 * std::pow(10.0, int(fitted->master_scale) - 4);
    EXPECT_NEAR(fit, 0.5, 1e-6);  // E.x / extent.x = 2 / 4
    EXPECT_EQ(fitted->rotation, t.rotation);
    // Corners in grid space (world + zero) lie inside the domain; x is centred on the zero, y
    // rests on the floor (the zero is too low for the model's half height).
    std::array<f64, 3> lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    for (int c = 0; c < 8; ++c) {
        const std::array<float, 3> corner{c & 1 ? 0.5f : -0.5f, c & 2 ? 1.0f : 0.0f, c & 4 ? 2.0f : -2.0f};
        const std::array<f64, 3> p = place(*fitted, corner);
        const std::array<f64, 3> zero{1, 0.25, 2};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k] + zero[k]), hi[k] = std::max(hi[k], p[k] + zero[k]);
    }
    EXPECT_NEAR(lo[0], 0, 1e-5);
    EXPECT_NEAR(hi[0], 2, 1e-5);
    EXPECT_NEAR(lo[1], 0, 1e-5);
    EXPECT_NEAR(hi[1], 0.5, 1e-5);
    EXPECT_NEAR((lo[2] + hi[2]) / 2, 2, 1e-5);
}

TEST(Import_Fit, BoundsWithoutExtentLeaveThePlacement) {
    const float inf = INFINITY;
    const fumoraxy_simulator::AABB cases[] = {
        box({1, 1, 1}, {1, 1, 1}),          // a point
        box({0, 0, 0}, {NAN, NAN, NAN}),    // not numbers
        box({-inf, 0, 0}, {inf, 1, 1}),     // unbounded
    };
    for (const auto &b : cases) EXPECT_FALSE(main::scale_and_center_to_fit(placement(), b, {1, 1, 1}, {0, 0, 0}));
    // A flat model still fits by its other axes.
    EXPECT_TRUE(main::scale_and_center_to_fit(placement(), box({0, 0, 0}, {1, 1, 0}), {1, 1, 1}, {0, 0, 0}));
}

TEST(Import_Fit, AutoPivotCentresThePivotAndKeepsTheModelInPlace) {
    nodes::Node_Import_Transform t = placement({30, -45, 10});
    t.pivot = {0.25, -1, 3};
    t.position = {1, 2, 3};
    t.master_scale = fumoraxy_simulator::Master_Scale::X_10;
    t.scale = 50;
    const auto b = box({-1, 0, 2}, {3, 4, 4});
    const nodes::Node_Import_Transform once = main::auto_pivot(t, b);
    EXPECT_EQ(once.pivot, (std::array<f64, 3>{-1, -2, -3}));
    for (const std::array<float, 3> &p : {std::array<float, 3>{-1, 0, 2}, std::array<float, 3>{3, 4, 4}}) {
        const auto before = place(t, p), after = place(once, p);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[k], 1e-4) << k;
    }
    const nodes::Node_Import_Transform twice = main::auto_pivot(once, b);
    EXPECT_EQ(twice.pivot, once.pivot);
    EXPECT_EQ(twice.position, once.position);
}

TEST(Import_Rows, PartLabelsAndVectorMagnitudes) {
    EXPECT_EQ(main::model_part_label("Body", true), "Body (skinned)");
    EXPECT_EQ(main::model_part_label("Body", false), "Body");
    EXPECT_EQ(main::model_part_label("", true), "(unnamed)");
    const std::vector<nodes::F32x4> vectors = {{3, 4, 0, 0}, {1, 1, 1, 1}};
    EXPECT_EQ(main::vector_field_max_magnitude(std::span(vectors).first(1)), 5);
    EXPECT_EQ(main::vector_field_max_magnitude(std::span(vectors).last(1)), 2);  // the fourth component counts
    EXPECT_EQ(main::vector_field_max_magnitude(vectors), 5);
    EXPECT_EQ(main::vector_field_max_magnitude({}), 0);
}

// --- modulation ranges ---

TEST(Modulation_Range, ShownValuesAndTheirWayBack) {
    struct Case {
        graph::Bounds bounds;
        f64 exponent;
        std::array<f64, 2> m, shown;
    };
    const Case cases[] = {
        {{-10, 10}, 1, {0.25, 1}, {-5, 10}},
        {{0, 1}, 2, {0.5, 1}, {0.25, 1}},
        {{-10, 10}, 1, {0.5, 0.5}, {0, 0}},  // zero's place
        {{2, 4}, 0, {0, 0.5}, {2, 3}},       // exponent 0 reads as 1
        {{-10, 30}, 2, {0, 1}, {-10, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.m));
        const std::array<f64, 2> d = main::modulation_range_to_values(c.bounds, c.exponent, c.m);
        EXPECT_NEAR(d[0], c.shown[0], 1e-12);
        EXPECT_NEAR(d[1], c.shown[1], 1e-12);
        const std::array<f64, 2> back = main::modulation_values_to_range(c.bounds, c.exponent, d);
        EXPECT_NEAR(back[0], c.m[0], 1e-12);
        EXPECT_NEAR(back[1], c.m[1], 1e-12);
    }
    // Typing the lower bound as the lower end stores 0.
    EXPECT_EQ(main::modulation_values_to_range({-10, 10}, 1, {-10, 10})[0], 0);
}

}  // namespace
}  // namespace param_tags_test
