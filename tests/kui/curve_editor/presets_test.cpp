// The preset row's actions on keys and the two flips.
#include "kui/curve_editor/kui_curve_editor.h"

#include <gtest/gtest.h>

namespace {

using namespace kui_curve_editor;

// Keeps position and value only, in array order, so keys in a different order compare as unequal.
std::vector<std::array<f64, 2>> points(const curve::Key_Array &k) {
    std::vector<std::array<f64, 2>> out;
    for (const auto &key : k) out.push_back({key->position, key->value});
    return out;
}

TEST(Presets, EveryButtonsKeys) {
    struct Case {
        Preset_Button button;
        std::string_view label;
        // When this is set, the expected points come from apply_preset and the keys column stays
        // empty and unread.
        std::optional<curve::Curve_Preset> preset;  // else the exact keys below
        std::vector<std::array<f64, 2>> keys;
    };
    using P = curve::Curve_Preset;
    using B = Preset_Button;
    const Case cases[] = {
        {B::On, "##On", {}, {{0, 1}, {1, 1}}},
        {B::Off, "##Off", {}, {{0, 0}, {1, 0}}},
        {B::Up, "##Up", P::Ramp_up, {}},
        {B::Down, "##Down", P::Ramp_down, {}},
        {B::Up_Down, "##UpDown", P::Ramp_up_down, {}},
        {B::Down_Up, "##DownUp", P::Ramp_down_up, {}},
        {B::Up_Smooth, "##UpSmooth", P::Ramp_up_smooth, {}},
        {B::Down_Smooth, "##DownSmooth", P::Ramp_down_smooth, {}},
        {B::Up_Down_Smooth, "##UpDownSmooth", P::Ramp_up_down_smooth, {}},
        {B::Down_Up_Smooth, "##DownUpSmooth", P::Ramp_down_up_smooth, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(preset_button_info(c.button).label, c.label);
        EXPECT_TRUE(preset_button_info(c.button).tooltip.empty());
        curve::Key_Array keys;
        // Five keys at 0, 0.2, 0.4, 0.6 and 0.8 are there beforehand, all with value 0.3. A button
        // that added its keys without removing these would fail the comparison.
        for (int i = 0; i < 5; i++) curve::add_key_to_array(&keys, i * 0.2, 0.3, false);
        apply_preset_button(c.button, &keys);
        if (c.preset) {
            curve::Key_Array expected;
            curve::apply_preset(&expected, *c.preset);
            EXPECT_EQ(points(keys), points(expected));
            curve::delete_keys_array(&expected);
        } else {
            EXPECT_EQ(points(keys), c.keys);
            for (const auto &k : keys) EXPECT_EQ(k->handle_type, curve::Tangent_Handle_Type::Auto_Clamped);
        }
        curve::delete_keys_array(&keys);
    }
    // The flips carry a tooltip, while the ten buttons in the table must have none.
    EXPECT_EQ(preset_button_info(B::Flip_H).tooltip, "Flip Horizontally");
    EXPECT_EQ(preset_button_info(B::Flip_V).tooltip, "Flip Vertically");
}

TEST(Presets, FlipsMirrorKeysAndHandles) {
    curve::Key_Array keys;
    // This pointer is used after both flips, so the test relies on them editing the key in place
    // and not replacing it.
    curve::Key *k = curve::add_key_to_array(&keys, 0.3, 0.8, false);
    k->tangents[0] = {curve::Tangent_Mode::Bezier, -0.1, 0.05};
    k->tangents[1] = {curve::Tangent_Mode::Linear, 0.2, -0.1};
    apply_preset_button(Preset_Button::Flip_H, &keys);
    // The position becomes 1 - 0.3. The handles trade sides, taking their modes along, and their
    // times change sign: the right one (0.2, -0.1) becomes the left one (-0.2, -0.1), and the left
    // time -0.1 becomes 0.1 on the right.
    EXPECT_DOUBLE_EQ(k->position, 0.7);
    EXPECT_EQ(k->tangents[0].mode, curve::Tangent_Mode::Linear);
    EXPECT_DOUBLE_EQ(k->tangents[0].delta_time, -0.2);
    EXPECT_DOUBLE_EQ(k->tangents[0].delta_value, -0.1);
    EXPECT_DOUBLE_EQ(k->tangents[1].delta_time, 0.1);
    apply_preset_button(Preset_Button::Flip_V, &keys);
    // A vertical flip mirrors the value and negates both value deltas, but the handles stay on
    // their sides: the left goes from -0.1 to 0.1 and the right from 0.05 to -0.05.
    EXPECT_DOUBLE_EQ(k->value, 1 - 0.8);
    EXPECT_DOUBLE_EQ(k->tangents[0].delta_value, 0.1);
    EXPECT_DOUBLE_EQ(k->tangents[1].delta_value, -0.05);

    // Twice horizontally restores the curve once sorted.
    curve::Key_Array curve3;
    // Positions 0, 0.25 and 1 are exact in binary, as is 1 - 0.25 = 0.75, so two flips give back
    // equal numbers. A position such as 0.3 can come back with a rounding error.
    curve::add_key_to_array(&curve3, 0, 0.1, false);
    curve::add_key_to_array(&curve3, 0.25, 0.9, false);
    curve::add_key_to_array(&curve3, 1, 0.4, false);
    const auto before = points(curve3);
    flip_keys_horizontally(&curve3);
    // The flip changes positions without moving array slots, leaving 1, 0.75, 0. The second flip
    // runs on that reversed array and brings the ascending order back without a sort.
    EXPECT_EQ(curve3[0]->position, 1);  // reversed until the editor sorts
    flip_keys_horizontally(&curve3);
    EXPECT_EQ(points(curve3), before);
    curve::delete_keys_array(&keys);
    curve::delete_keys_array(&curve3);
}

}  // namespace
