// Presets: every preset yields its listed keys, handles and modes.
#include "curve_test_util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace curve;

namespace {

// One expected key, with handles given as offsets from the key: left time and value, then right
// time and value. A single mode is enough because the presets use the same one on both sides.
struct Expected_Key {
    f64 position, value;
    Tangent_Handle_Type handle_type;
    Tangent_Mode mode;  // both tangents
    f64 ldt, ldv, rdt, rdv;
};

constexpr auto Auto = Tangent_Handle_Type::Auto_Clamped;
constexpr auto Free = Tangent_Handle_Type::Free;
constexpr auto B = Tangent_Mode::Bezier;
constexpr auto L = Tangent_Mode::Linear;

// Builds the two keys of a preset whose handles are computed automatically. Both are end keys, so
// their handles are flat and half the gap long on either side: keys at 0.375 and 0.625 give 0.125.
// The cap of 3 is never reached, as the widest gap used is 1.
std::vector<Expected_Key> automatic(f64 p0, f64 v0, f64 p1, f64 v1) {
    const f64 h = (p1 - p0) * 0.5;
    return {{p0, v0, Auto, B, -h, 0, h, 0}, {p1, v1, Auto, B, -h, 0, h, 0}};
}

}  // namespace

TEST(Curve_Presets, each_preset_gives_its_keys) {
    struct Case {
        Curve_Preset preset;
        std::vector<Expected_Key> keys;
    };
    // The rows with free handles list them literally because they do not follow the half-gap rule.
    // The first key often has a left handle of -3, for instance, although its neighbour is at most
    // 1 away.
    const Case cases[] = {
        {Curve_Preset::All_on, automatic(0, 1, 1, 1)},
        {Curve_Preset::All_off, automatic(0, 0, 1, 0)},
        {Curve_Preset::All_halfway, automatic(0, 0.5, 1, 0.5)},
        {Curve_Preset::Ramp_up, {{0, 0, Free, L, -3, 0, 0.25, 0}, {1, 1, Free, L, -0.25, 0, 0.5, 0}}},
        {Curve_Preset::Ramp_up_smooth, {{0, 0, Free, B, -3, 0, 0.25, 0}, {1, 1, Free, B, -0.25, 0, 0.5, 0}}},
        {Curve_Preset::Ramp_down, {{0, 1, Free, L, -3, 0, 0.25, 0}, {1, 0, Free, L, -0.25, 0, 0.5, 0}}},
        {Curve_Preset::Ramp_down_smooth, {{0, 1, Free, B, -3, 0, 0.25, 0}, {1, 0, Free, B, -0.25, 0, 0.5, 0}}},
        {Curve_Preset::Ramp_up_down,
         {{0, 0, Free, L, -3, 0, 0.25, 0}, {0.5, 1, Free, L, -0.25, -0.5, 0.25, 0}, {1, 0, Free, L, -0.25, 0, 0.25, 0}}},
        {Curve_Preset::Ramp_up_down_smooth,
         {{0, 0, Free, B, -3, 0, 0.25, 0}, {0.5, 1, Free, B, -0.25, 0, 0.25, 0}, {1, 0, Free, B, -0.25, 0, 0.25, 0}}},
        {Curve_Preset::Ramp_down_up,
         {{0, 1, Free, L, -3, 0, 0.25, 0}, {0.5, 0, Free, L, -0.25, 0, 0.25, 0}, {1, 1, Free, L, -0.25, 0, 0.25, 0}}},
        {Curve_Preset::Ramp_down_up_smooth,
         {{0, 1, Free, B, -3, 0, 0.25, 0}, {0.5, 0, Free, B, -0.25, 0, 0.25, 0}, {1, 1, Free, B, -0.25, 0, 0.25, 0}}},
        {Curve_Preset::Ramp_up_short_left, automatic(0, 0, 0.25, 1)},
        {Curve_Preset::Ramp_down_short_left, automatic(0, 1, 0.25, 0)},
        {Curve_Preset::Ramp_up_short_right, automatic(0.75, 0, 1, 1)},
        {Curve_Preset::Ramp_down_short_right, automatic(0.75, 1, 1, 0)},
        {Curve_Preset::Ramp_up_short_middle, automatic(0.375, 0, 0.625, 1)},
        {Curve_Preset::Ramp_down_short_middle, automatic(0.375, 1, 0.625, 0)},
        {Curve_Preset::Ramp_slow_rising, {{0, 0, Free, B, -3, 0, 0.5, 0}, {1, 1, Free, B, 0, -0.5, 0.5, 0}}},
        {Curve_Preset::Ramp_fast_rising, {{0, 0, Free, B, -3, 0, 0, 0.5}, {1, 1, Free, B, -0.5, 0, 0.5, 0}}},
    };
    // Ties the table to the enumeration: a preset added without a row here stops the build instead
    // of going untested.
    static_assert(std::size(cases) == curve_preset_count);

    Key_Array keys;
    add_key_to_array(&keys, 0.3, 0.3, false);  // replaced by every preset
    // The same array is used for every row, so each preset must also discard the keys of the one
    // before it, including a longer list such as the three keys of an up-down ramp.
    for (const Case &c : cases) {
        apply_preset(&keys, c.preset);
        const int p = int(c.preset);
        // The size has to match before the loop, since the loop indexes the expected list with the
        // actual key count.
        ASSERT_EQ(keys.size(), c.keys.size()) << "preset " << p;
        for (usize i = 0; i < keys.size(); i++) {
            const Key &k = *keys[i];
            const Expected_Key &e = c.keys[i];
            EXPECT_EQ(k.position, e.position) << "preset " << p << " key " << i;
            EXPECT_EQ(k.value, e.value) << "preset " << p << " key " << i;
            EXPECT_EQ(k.handle_type, e.handle_type) << "preset " << p << " key " << i;
            EXPECT_EQ(k.tangents[tangent_left].mode, e.mode) << "preset " << p << " key " << i;
            EXPECT_EQ(k.tangents[tangent_right].mode, e.mode) << "preset " << p << " key " << i;
            // Positions and values are compared exactly, but handles allow a few units of rounding
            // because the automatic ones are computed.
            EXPECT_DOUBLE_EQ(k.tangents[tangent_left].delta_time, e.ldt) << "preset " << p << " key " << i;
            EXPECT_DOUBLE_EQ(k.tangents[tangent_left].delta_value, e.ldv) << "preset " << p << " key " << i;
            EXPECT_DOUBLE_EQ(k.tangents[tangent_right].delta_time, e.rdt) << "preset " << p << " key " << i;
            EXPECT_DOUBLE_EQ(k.tangents[tangent_right].delta_value, e.rdv) << "preset " << p << " key " << i;
        }
    }
}

// The array is filled with Ramp_up first, so an empty result shows that the old keys were dropped
// and not merely that nothing was added. The value 19 is the first one past the 19 rows of the
// preset table.
TEST(Curve_Presets, a_value_outside_the_enumeration_empties_the_curve) {
    for (int value : {19, 200, 255}) {
        Key_Array keys;
        apply_preset(&keys, Curve_Preset::Ramp_up);
        apply_preset(&keys, Curve_Preset(value));
        EXPECT_TRUE(keys.empty()) << value;
    }
}

// Checks the shape that the listed keys produce, where the test above checks only the stored
// fields.
TEST(Curve_Presets, ramps_evaluate_as_drawn) {
    Key_Array keys;
    apply_preset(&keys, Curve_Preset::Ramp_up);
    // The handles of Ramp_up are flat, yet the result is the straight line value = time: Linear
    // tangents ignore their handles. The times include both ends, where the result must be the
    // key's own value.
    for (f64 t : {0.0, 0.1, 0.5, 0.77, 1.0}) EXPECT_NEAR(evaluate(keys, t, Key_Loop_Mode::None, 0), t, 1e-12);
    apply_preset(&keys, Curve_Preset::Ramp_up_down);
    // Halfway along each slope the value is 0.5. The middle key's left handle has a value offset
    // of -0.5 and its right one has 0, and the symmetric result shows that this makes no
    // difference in Linear mode.
    EXPECT_NEAR(evaluate(keys, 0.25, Key_Loop_Mode::None, 0), 0.5, 1e-12);
    EXPECT_NEAR(evaluate(keys, 0.75, Key_Loop_Mode::None, 0), 0.5, 1e-12);
    // The smooth ramp is an S through the middle: flat handles at both ends.
    apply_preset(&keys, Curve_Preset::Ramp_up_smooth);
    // The two handles mirror each other, so the curve passes through its centre. Flat ends then
    // put it below the diagonal in the first half and above it in the second, which tells an S
    // from a straight ramp.
    EXPECT_NEAR(evaluate(keys, 0.5, Key_Loop_Mode::None, 0), 0.5, 1e-9);
    EXPECT_LT(evaluate(keys, 0.25, Key_Loop_Mode::None, 0), 0.25);
    EXPECT_GT(evaluate(keys, 0.75, Key_Loop_Mode::None, 0), 0.75);
}
