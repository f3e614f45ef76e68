// The curve generator: its random source against values worked from the generator's formula
// here, and the keys it makes for the settings that matter.
#include "kui/curve_editor/kui_curve_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace kui_curve_editor;

// The generator's formula, step by step: seed with state 0 and increment 2s + 1, advance,
// add s, advance; each output is the xor-shifted old state times the multiplier, rotated.
struct Worked_Pcg {
    u64 state = 0, inc = 0;
    explicit Worked_Pcg(u64 s) : inc(2 * s + 1) {
        step();
        state += s;
        step();
    }
    u64 step() {
        u64 old = state;
        state = old * 6364136223846793005ull + (inc | 1);
        u64 x = (old ^ ((old >> 59) + 5)) * 12605985483714917081ull;
        unsigned r = unsigned(old >> 59);
        return r ? (x >> r) | (x << (64 - r)) : x;
    }
};

u64 fixed_seed() { return 1234; }
u64 counter = 100;
u64 moving_seed() { return counter++; }

TEST(Curve_Generator, RandomSourceFollowsTheFormula) {
    // The first state after seeding 7000 by hand: inc = 14001; state = 14001 after the first
    // advance (0 * a + inc), + 7000, then one more advance.
    Pcg p = seed_pcg(7000);
    EXPECT_EQ(p.inc, 14001u);
    EXPECT_EQ(p.state, (14001ull + 7000) * 6364136223846793005ull + 14001);
    for (u64 seed : {u64(1), u64(7000), u64(10000000), ~u64(0)}) {
        Pcg g = seed_pcg(seed);
        Worked_Pcg w(seed);
        for (int i = 0; i < 64; i++) ASSERT_EQ(next_pcg(&g), w.step()) << seed << " draw " << i;
    }
    Pcg g = seed_pcg(3);
    for (int i = 0; i < 1000; i++) {
        f64 u = next_unit(&g);
        ASSERT_TRUE(u >= 0 && u < 1);
    }
}

TEST(Curve_Generator, WaveformsOverOnePeriod) {
    struct Case {
        Waveform w;
        f64 u, v;
    };
    const Case cases[] = {
        {Waveform::None, 0.3, 0}, {Waveform::Sine, 0.25, 1}, {Waveform::Sine, 0.75, -1}, {Waveform::Saw, 0, 1},
        {Waveform::Saw, 0.5, 0},  {Waveform::Saw, 0.75, -0.5}, {Waveform::Pulse, 0.49, -1}, {Waveform::Pulse, 0.5, 1},
    };
    for (const Case &c : cases) EXPECT_NEAR(wave(c.w, c.u), c.v, 1e-12) << int(c.w) << " " << c.u;
}

std::vector<std::array<f64, 2>> generate(const Curve_Generator_Settings &s, u64 (*source)() = fixed_seed) {
    Curve_Generator_State state{.settings = s};
    recalculate(&state, source);
    std::vector<std::array<f64, 2>> out;
    for (const auto &k : state.points) out.push_back({k->position, k->value});
    return out;
}

TEST(Curve_Generator, DefaultsGiveOneSinePeriodOf32Keys) {
    auto keys = generate({});
    ASSERT_EQ(keys.size(), 32u);
    for (usize i = 0; i < 32; i++) {
        const f64 t = f64(i) / 31;
        EXPECT_DOUBLE_EQ(keys[i][0], t);
        EXPECT_NEAR(keys[i][1], 0.5 + 0.5 * std::sin(2 * std::numbers::pi * t), 1e-12);
    }
}

TEST(Curve_Generator, SettingsThatShapeTheKeys) {
    using S = Curve_Generator_Settings;
    auto positions = [](const std::vector<std::array<f64, 2>> &k) {
        std::vector<f64> p;
        for (auto &e : k) p.push_back(e[0]);
        return p;
    };
    EXPECT_EQ(positions(generate(S{.resolution = 2})), (std::vector<f64>{0, 1}));
    EXPECT_EQ(positions(generate(S{.resolution = 2.5})), (std::vector<f64>{0, 0.5, 1}));  // rounds half up
    EXPECT_EQ(generate(S{.drop_chance = 100}), (std::vector<std::array<f64, 2>>{{0.5, 0}}));

    for (auto &k : generate(S{.attenuation = 0})) EXPECT_DOUBLE_EQ(k[1], 0.5);
    auto up = generate(S{}), mirrored = generate(S{.attenuation = -100});
    ASSERT_EQ(up.size(), mirrored.size());
    for (usize i = 0; i < up.size(); i++) EXPECT_NEAR(mirrored[i][1], 1 - up[i][1], 1e-12);

    auto saw = generate(S{.resolution = 5, .waveform1 = Waveform::Saw});
    const std::vector<std::array<f64, 2>> saw_expected = {{0, 1}, {0.25, 0.75}, {0.5, 0.5}, {0.75, 0.25}, {1, 1}};
    ASSERT_EQ(saw.size(), 5u);
    for (usize i = 0; i < 5; i++) EXPECT_NEAR(saw[i][1], saw_expected[i][1], 1e-12) << i;

    // Full horizontal jitter pushes points past the ends: clamped, only the first at an end kept.
    auto jittered = generate(S{.seed = 7, .resolution = 64, .jitter_x = 100});
    int at_zero = 0, at_one = 0;
    for (auto &k : jittered) at_zero += k[0] == 0, at_one += k[0] == 1;
    EXPECT_LE(at_zero, 1);
    EXPECT_LE(at_one, 1);
    EXPECT_LT(jittered.size(), 64u);
    for (usize i = 1; i < jittered.size(); i++) EXPECT_LT(jittered[i - 1][0], jittered[i][0]);

    // Values are clamped into [0, 1].
    for (auto &k : generate(S{.offset = 100, .attenuation = 200})) EXPECT_TRUE(k[1] >= 0 && k[1] <= 1);
}

TEST(Curve_Generator, SeedsRepeatAndSeedZeroDoesNot) {
    using S = Curve_Generator_Settings;
    const S noisy{.seed = 7, .jitter_x = 30, .jitter_y = 40, .drop_chance = 20};
    EXPECT_EQ(generate(noisy, moving_seed), generate(noisy, moving_seed));
    S zero = noisy;
    zero.seed = 0;
    EXPECT_NE(generate(zero, moving_seed), generate(zero, moving_seed));
    // Seed 7 is the source seeded with 7000: the first draw decides the first point's drop.
    Worked_Pcg w(7000);
    const f64 r0 = 100 * f64(w.step() & ((u64(1) << 53) - 1)) * 0x1p-53;
    S drop_first = noisy;
    drop_first.drop_chance = r0 + 1e-9;  // just above the first draw: the point at 0 is dropped
    drop_first.jitter_x = 0;
    auto keys = generate(drop_first);
    ASSERT_FALSE(keys.empty());
    EXPECT_GT(keys[0][0], 0);
    drop_first.drop_chance = r0;  // not above it: kept
    EXPECT_EQ(generate(drop_first)[0][0], 0);
}

TEST(Curve_Generator, ApplyCopiesAndResetRestoresTheDefaults) {
    Curve_Generator_State state{.settings = {.resolution = 4, .apply_immediately = true}};
    recalculate(&state, fixed_seed);
    curve::Key_Array target;
    curve::add_key_to_array(&target, 0.5, 0.5, false);
    kui_curve_editor::apply(state, &target);
    ASSERT_EQ(target.size(), 4u);
    EXPECT_NE(target[0].get(), state.points[0].get());  // copies: the preview is the generator's own
    target[0]->value = 0.123;
    EXPECT_NE(state.points[0]->value, 0.123);

    reset_generator(&state, fixed_seed);
    EXPECT_FALSE(state.settings.apply_immediately);
    EXPECT_EQ(state.settings.resolution, 32);
    EXPECT_EQ(state.points.size(), 32u);
    EXPECT_EQ(target.size(), 4u);  // the target is not touched
    curve::delete_keys_array(&target);
}

}  // namespace
