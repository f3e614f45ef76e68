// "Mod: Oscillator" waveforms and its stored custom waveform, and the "Mod: ADSR" envelope.
#include "generic_fixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace generic_test {
namespace {

using graph::Node_Adsr;
using graph::Node_Oscillator;

constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();

// h(k) of the random waveforms for a few k, worked out separately with 32-bit wrapping.
constexpr f64 h0 = -0.2817909838631749;
constexpr f64 h1 = -0.2263730512931943;
constexpr f64 h2 = 0.29363288078457117;
constexpr f64 h3 = -0.2571851881220937;
constexpr f64 h_minus_1 = 0.9001262886449695;  // k = 0xFFFFFFFF
constexpr f64 h900000 = -0.0020416202023625374;
constexpr f64 h900001 = -0.25797895062714815;

class Oscillator_Test : public Generic_Fixture {
protected:
    Node_Oscillator *osc = nullptr;
    void SetUp() override {
        Generic_Fixture::SetUp();
        osc = make<Node_Oscillator>();
    }
    void set_all(Waveform w, f64 phase = 0, f64 frequency = 1) {
        for (usize i = 0; i < 3; i++) {
            osc->waveforms[i] = w;
            osc->phase[i] = phase;
            osc->frequency[i] = frequency;
        }
    }
    f64 at(f64 t) { return output(osc, t)[0]; }
};

TEST(Oscillator_Random, MatchesValuesWorkedOutByHand) {
    EXPECT_DOUBLE_EQ(oscillator_random(0), h0);
    EXPECT_DOUBLE_EQ(oscillator_random(1), h1);
    EXPECT_DOUBLE_EQ(oscillator_random(0xFFFFFFFFu), h_minus_1);
    for (u32 k : {0u, 7u, 123456u, 0x80000000u, 0xFFFFFFFFu}) {
        const f64 v = oscillator_random(k);
        EXPECT_GT(v, -1);
        EXPECT_LE(v, 1);
    }
}

TEST_F(Oscillator_Test, WaveformsAtGivenTimes) {
    struct Case {
        Waveform waveform;
        f64 phase, frequency, t, want;
    };
    const f64 r0 = (h0 + 1) / 2;  // the random height of cycle 0
    const Case cases[] = {
        {Waveform::Sine, 0, 1, 0, 0},
        {Waveform::Sine, 0, 1, 0.25, 1},
        {Waveform::Sine, 0, 1, 0.75, -1},
        {Waveform::Sine, 90, 1, 0, 1},
        {Waveform::Sine, 90, 0, 17, 1},       // no frequency: the phase alone
        {Waveform::Saw, 0, 1, 0, -1},
        {Waveform::Saw, 0, 1, 0.5, 0},
        {Waveform::Saw, 0, 1, 0.9999, 0.9998},
        {Waveform::Saw, 0, 2, 0.375, 0.5},
        {Waveform::Saw, 0, 1, -0.25, -1},     // negative fraction: -1.5, clamped
        {Waveform::Pulse, 0, 1, 0.25, -1},
        {Waveform::Pulse, 0, 1, 0.5, 1},
        {Waveform::Pulse, 0, 1, 0.99, 1},
        {Waveform::Random_Step, 0, 1, 0.1, h0},
        {Waveform::Random_Step, 0, 1, 0.9, h0},  // constant within a cycle
        {Waveform::Random_Step, 0, 1, 1.5, h1},
        {Waveform::Random_Step, 0, 1, -1.5, h_minus_1},
        {Waveform::Random_Step, 90, 1, 0.1, h900000},  // the phase seeds its own sequence
        {Waveform::Random_Saw, 0, 1, 0.5, 2 * 0.5 * r0 - 1},
        {Waveform::Random_Saw, 0, 1, 0, -1},
        {Waveform::Random_Pulse, 0, 1, 0.25, -1},
        {Waveform::Random_Pulse, 0, 1, 0.75, 2 * r0 - 1},
        {Waveform::Noise, 0, 1, 0, h1},       // through h(n + 1) at multiples of half a period
        {Waveform::Noise, 0, 1, 0.5, h2},
        {Waveform::Noise, 0, 1, 1, h3},
        {Waveform::Noise, 0, 2, 0.25, h2},
        {Waveform::Noise, 90, 1, 0, h900001},
        {Waveform::None, 0, 1, 0.25, 0},
        {static_cast<Waveform>(40), 0, 1, 0.25, 0},
        {Waveform::Sine, 0, 1, nan, 0},       // a time that is not a number: no waveform
        {Waveform::Noise, 0, 1, std::numeric_limits<f64>::infinity(), 0},
        {Waveform::Custom, 0, 1, nan, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("waveform %d phase %v f %v t %v", static_cast<int>(c.waveform), c.phase,
                                  c.frequency, c.t));
        set_all(c.waveform, c.phase, c.frequency);
        EXPECT_NEAR(at(c.t), c.want, 1e-9);
    }
}

TEST_F(Oscillator_Test, NoiseIsContinuousBetweenLatticePoints) {
    set_all(Waveform::Noise);
    EXPECT_NEAR(at(0.5 - 1e-9), h2, 1e-6);
    for (f64 t = 0; t < 2; t += 0.01) {
        const f64 v = at(t);
        EXPECT_LE(std::abs(at(t + 1e-4) - v), 1e-2) << t;
    }
}

TEST_F(Oscillator_Test, BaseAmountAndAttenuationScaleTheWaveform) {
    set_all(Waveform::Sine);
    osc->base = {10, -20, 0};
    osc->amount = {50, 100, -100};
    osc->attenuation = 50;
    const std::array<f64, 3> out = output(osc, 0.25);  // sine 1
    EXPECT_NEAR(out[0], 0.1 + 0.5 * 0.5, 1e-12);
    EXPECT_NEAR(out[1], -0.2 + 0.5, 1e-12);
    EXPECT_NEAR(out[2], -0.5, 1e-12);
    osc->attenuation = 0;  // only the base, whatever the waveform
    for (Waveform w : {Waveform::Sine, Waveform::Noise, Waveform::Random_Step, Waveform::Custom}) {
        set_all(w);
        EXPECT_NEAR(output(osc, 0.3)[0], 0.1, 1e-12);
    }
    osc->attenuation = 100;
    set_all(Waveform::Sine);
    osc->base[0] = 30;
    EXPECT_NEAR(output(osc, nan)[0], 0.3, 1e-12);
}

TEST_F(Oscillator_Test, CustomWaveformFollowsItsKeys) {
    set_all(Waveform::Custom);
    // The initial ramp: -1 at the start of each period, rising to 1 at its end.
    EXPECT_EQ(osc->custom_waveform_keys.size(), 2u);
    EXPECT_NEAR(at(0), -1, 1e-12);
    EXPECT_NEAR(at(1.25 - 1), at(0.25), 1e-12);
    f64 previous = -1;
    for (f64 t = 0.05; t < 1; t += 0.05) {
        const f64 v = at(t);
        EXPECT_GE(v, previous) << t;
        previous = v;
    }
    EXPECT_NEAR(at(0.999999), 1, 1e-4);
    // Keys out of order are sorted in place before use.
    curve::clear_keys_array(&osc->custom_waveform_keys);
    for (auto [p, v] : {std::pair{0.8, 1.0}, {0.2, 0.0}}) {
        auto k = std::make_unique<curve::Key>();
        k->position = p;
        k->value = v;
        k->tangents[curve::tangent_right].mode = curve::Tangent_Mode::Linear;
        osc->custom_waveform_keys.push_back(std::move(k));
    }
    EXPECT_NEAR(at(0.1), -1, 1e-12);  // before the first key
    EXPECT_NEAR(at(0.5), 0, 1e-12);   // halfway on a linear segment
    EXPECT_NEAR(at(0.9), 1, 1e-12);   // after the last key
    EXPECT_EQ(osc->custom_waveform_keys.front()->position, 0.2);
    // One key: its value everywhere; none: -1.
    curve::remove_key_from_array(&osc->custom_waveform_keys, osc->custom_waveform_keys.back().get());
    EXPECT_NEAR(at(0.7), -1, 1e-12);
    osc->custom_waveform_keys.front()->value = 0.75;
    EXPECT_NEAR(at(0.7), 0.5, 1e-12);
    curve::clear_keys_array(&osc->custom_waveform_keys);
    EXPECT_NEAR(at(0.7), -1, 1e-12);
    // A key position that is not a number does not break the ordering.
    for (f64 p : {0.5, nan, 0.0}) {
        auto k = std::make_unique<curve::Key>();
        k->position = p;
        k->value = 0.5;
        osc->custom_waveform_keys.push_back(std::move(k));
    }
    EXPECT_TRUE(std::isfinite(at(0.25)));
    EXPECT_NEAR(at(0.75), 0, 1e-12);  // past the last number: the NaN key sorts last, value 0.5
}

TEST_F(Oscillator_Test, LayoutListsTheCurveEditorOnlyForCustom) {
    std::vector<std::string> rows;
    osc->node.vtable->get_parameters(&osc->node, "Main", &rows);
    EXPECT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front(), "waveforms.0");
    osc->waveforms[2] = Waveform::Custom;
    rows.clear();
    osc->node.vtable->get_parameters(&osc->node, "Main", &rows);
    EXPECT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows.front(), "#custom_waveform");
}

struct Point {
    f64 position, value;
};

std::vector<Point> points_of(const curve::Key_Array &keys) {
    std::vector<Point> out;
    for (const auto &k : keys) out.push_back({k->position, k->value});
    return out;
}

void expect_points(const curve::Key_Array &keys, std::initializer_list<Point> want) {
    const std::vector<Point> got = points_of(keys);
    ASSERT_EQ(got.size(), want.size());
    usize i = 0;
    for (const Point &p : want) {
        EXPECT_DOUBLE_EQ(got[i].position, p.position) << i;
        EXPECT_DOUBLE_EQ(got[i].value, p.value) << i;
        i++;
    }
}

TEST_F(Oscillator_Test, CustomKeysSurviveMetadataAndData) {
    ASSERT_NE(curve::add_key_to_array(&osc->custom_waveform_keys, 0.5, 0.25, false), nullptr);
    // Metadata (project files).
    std::vector<Metadata_Entry> entries;
    Metadata_Handler handler{.entries = &entries};
    osc->node.vtable->write_metadata(&osc->node, &handler);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, "custom_waveform_keys");
    auto *copy = make<Node_Oscillator>();
    copy->node.vtable->read_metadata(&copy->node, &handler);
    expect_points(copy->custom_waveform_keys, {{0, 0}, {0.5, 0.25}, {1, 1}});
    // Node data.
    kse::Writer w = kse::make_writer();
    const u8 object = static_cast<u8>(kse::Value_Tag::Object), end = static_cast<u8>(kse::Value_Tag::End);
    kse::write_raw_bytes(&w, {&object, 1});
    kse::write(&w, std::string_view("other"));
    kse::write(&w, 4.0);
    osc->node.vtable->write_data(&osc->node, &w);
    kse::write_raw_bytes(&w, {&end, 1});
    kse::Reader r = kse::make_memory_reader(w.data);
    const kse::Value opened = kse::read(&r);
    ASSERT_TRUE(std::holds_alternative<kse::Object>(opened));
    auto *third = make<Node_Oscillator>();
    third->node.vtable->read_data(&third->node, &r, std::get<kse::Object>(opened));
    expect_points(third->custom_waveform_keys, {{0, 0}, {0.5, 0.25}, {1, 1}});
    kse::destroy_writer(&w);
}

TEST_F(Oscillator_Test, OlderStoredFormsBecomeLinearKeysAtOneMinusX) {
    // Metadata: positions and values replace the keys when their counts agree.
    const f64 positions[] = {0.25, 0.75}, values[] = {1, 0}, three[] = {1, 2, 3};
    std::vector<Metadata_Entry> entries;
    Metadata_Handler handler{.entries = &entries};
    add_metadata_entry_for_slice(&handler, "custom_waveform_positions", std::span<const f64>(positions));
    add_metadata_entry_for_slice(&handler, "custom_waveform_values", std::span<const f64>(values));
    osc->node.vtable->read_metadata(&osc->node, &handler);
    expect_points(osc->custom_waveform_keys, {{0.75, 1}, {0.25, 0}});
    EXPECT_EQ(osc->custom_waveform_keys[0]->tangents[curve::tangent_right].mode, curve::Tangent_Mode::Linear);
    entries[1] = {"custom_waveform_values", std::span<const u8>(reinterpret_cast<const u8 *>(three), sizeof three)};
    auto *kept = make<Node_Oscillator>();
    kept->node.vtable->read_metadata(&kept->node, &handler);
    EXPECT_EQ(kept->custom_waveform_keys.size(), 2u);  // counts differ: the initial keys stay
    // A keys entry that is not a key list is skipped.
    const u8 junk[] = {0xFF, 0x00, 0x01};
    entries = {{"custom_waveform_keys", std::span<const u8>(junk)}};
    kept->node.vtable->read_metadata(&kept->node, &handler);
    EXPECT_EQ(kept->custom_waveform_keys.size(), 2u);

    // Data: the point list "custom_waveform".
    kse::Writer w = kse::make_writer();
    const u8 object = static_cast<u8>(kse::Value_Tag::Object), array = static_cast<u8>(kse::Value_Tag::Array),
             end = static_cast<u8>(kse::Value_Tag::End);
    kse::write_raw_bytes(&w, {&object, 1});
    kse::write(&w, std::string_view("custom_waveform"));
    kse::write_raw_bytes(&w, {&array, 1});
    kse::write(&w, kse::Float2{0.1, 0.5});
    kse::write(&w, kse::Float2{0.9, 0.0});
    kse::write_raw_bytes(&w, {&end, 1});
    kse::write_raw_bytes(&w, {&end, 1});
    kse::Reader r = kse::make_memory_reader(w.data);
    const kse::Value opened = kse::read(&r);
    auto *old = make<Node_Oscillator>();
    old->node.vtable->read_data(&old->node, &r, std::get<kse::Object>(opened));
    expect_points(old->custom_waveform_keys, {{0.9, 0.5}, {0.1, 0.0}});
    kse::destroy_writer(&w);
}

// --- Mod: ADSR ---

class Adsr_Test : public Generic_Fixture {
protected:
    Node_Adsr *adsr = nullptr;
    void SetUp() override {
        Generic_Fixture::SetUp();
        adsr = make<Node_Adsr>();
        // Stage times that do not fall on an update, so the boundaries are clear.
        adsr->attack = 0.105;   // updates 1..7 (elapsed 0 .. 6/60)
        adsr->decay = 0.205;    // 13 updates
        adsr->release = 0.105;  // 7 updates
        adsr->sustain = 0.5;
    }
    void step(int n = 1) {
        for (int i = 0; i < n; i++) adsr->node.vtable->update(&adsr->node);
    }
};

TEST_F(Adsr_Test, RunsThroughItsPhases) {
    step(3);
    EXPECT_EQ(adsr->state, Node_Adsr_State::None);
    EXPECT_EQ(adsr->value, 0);

    adsr->active = true;
    step();  // the rising edge: attack from 0
    EXPECT_EQ(adsr->state, Node_Adsr_State::Attack);
    EXPECT_EQ(adsr->value, 0);
    step(3);
    EXPECT_NEAR(adsr->value, (3.0 / 60) / 0.105, 1e-12);
    step(3);
    EXPECT_EQ(adsr->state, Node_Adsr_State::Attack);
    step();  // update 8: the attack is over
    EXPECT_EQ(adsr->state, Node_Adsr_State::Decay);
    EXPECT_EQ(adsr->value, 1);
    step(2);
    EXPECT_NEAR(adsr->value, 0.5 + 0.5 * (1 - (1.0 / 60) / 0.205), 1e-12);
    step(12);
    EXPECT_EQ(adsr->state, Node_Adsr_State::Sustain);
    EXPECT_EQ(adsr->value, 0.5);
    step(50);
    EXPECT_EQ(adsr->value, 0.5);
    // Output: base + 2 value amount; at sustain 0.5 with amount 25 %: 0.25.
    const std::array<f64, 3> out = output(adsr, 9);
    EXPECT_NEAR(out[0], 0.25, 1e-12);

    adsr->active = false;
    step();  // the falling edge: release from the current level
    EXPECT_EQ(adsr->state, Node_Adsr_State::Release);
    EXPECT_EQ(adsr->value, 0.5);
    step(2);
    EXPECT_NEAR(adsr->value, 0.5 * (1 - (2.0 / 60) / 0.105), 1e-12);
    step(5);
    EXPECT_EQ(adsr->state, Node_Adsr_State::None);
    EXPECT_EQ(adsr->value, 0);
}

TEST_F(Adsr_Test, EdgeCasesOfTheStages) {
    // Attack 0: the first update after the trigger is already at 1, in the decay.
    adsr->attack = 0;
    adsr->active = true;
    step();
    EXPECT_EQ(adsr->state, Node_Adsr_State::Decay);
    EXPECT_EQ(adsr->value, 1);
    // Sustain 1 keeps the level at 1 through the decay.
    adsr->sustain = 1;
    for (int i = 0; i < 20; i++) {
        step();
        EXPECT_EQ(adsr->value, 1);
    }
    // Released during the attack at 0.4: the release starts from 0.4.
    adsr->active = false;
    step();
    adsr->attack = 1;
    adsr->active = true;
    step(25);  // value = (24/60) / 1 = 0.4
    EXPECT_NEAR(adsr->value, 0.4, 1e-12);
    adsr->active = false;
    step();
    EXPECT_NEAR(adsr->release_value, 0.4, 1e-12);
    EXPECT_NEAR(adsr->value, 0.4, 1e-12);
    // A new trigger during the release restarts the attack from 0.
    adsr->active = true;
    step();
    EXPECT_EQ(adsr->state, Node_Adsr_State::Attack);
    EXPECT_EQ(adsr->value, 0);
    // A stage time that is not a number ends that stage at once.
    adsr->attack = nan;
    step();
    EXPECT_EQ(adsr->state, Node_Adsr_State::Decay);
}

TEST_F(Adsr_Test, SlopesBendTheStages) {
    adsr->attack = 1;
    adsr->slopes = {1, 1, -1};  // attack exponent 2, decay 1/2, release 2
    adsr->active = true;
    step(31);  // elapsed 0.5 at the last step
    EXPECT_NEAR(adsr->value, 0.25, 1e-12);
    adsr->slopes[0] = -1;  // exponent 1/2
    step();                // elapsed 31/60
    EXPECT_NEAR(adsr->value, std::sqrt(31.0 / 60), 1e-12);
    adsr->active = false;
    adsr->release = 1;
    step(31);
    EXPECT_NEAR(adsr->value, adsr->release_value * 0.25, 1e-12);
    std::vector<std::string> rows;
    adsr->node.vtable->get_parameters(&adsr->node, "Main", &rows);
    EXPECT_THAT(rows, ::testing::ElementsAre("active", "#space", "base", "amount", "#space", "#envelope_preview", "attack",
                                       "decay", "sustain", "release", "#space", "slopes"));
}

}  // namespace
}  // namespace generic_test
