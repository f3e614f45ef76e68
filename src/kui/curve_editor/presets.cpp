// Flips and the preset row below a curve editor.
#include "kui_curve_editor.h"

#include <utility>

namespace kui_curve_editor {

namespace {

// Preset_Button values index this table directly, so its rows must stay in the enum's order. The
// static_assert below catches a missing row but not two swapped ones.
constexpr Preset_Button_Info BUTTONS[] = {
    {"##Flip H", "curve_flip_horizontal", "Flip Horizontally"},
    {"##Flip V", "curve_flip_vertical", "Flip Vertically"},
    {"##On", "curve_align_up", ""},
    {"##Off", "curve_align_down", ""},
    {"##Up", "curve_grow_right", ""},
    {"##Down", "curve_grow_left", ""},
    {"##UpDown", "curve_middle_up", ""},
    {"##DownUp", "curve_middle_down", ""},
    {"##UpSmooth", "curve_grow_right_smooth", ""},
    {"##DownSmooth", "curve_grow_left_smooth", ""},
    {"##UpDownSmooth", "curve_middle_up_smooth", ""},
    {"##DownUpSmooth", "curve_middle_down_smooth", ""},
};
static_assert(std::size(BUTTONS) == usize(Preset_Button::Count));

// The shapes' presets, from Preset_Button::Up on.
constexpr curve::Curve_Preset SHAPES[] = {
    curve::Curve_Preset::Ramp_up,          curve::Curve_Preset::Ramp_down,
    curve::Curve_Preset::Ramp_up_down,     curve::Curve_Preset::Ramp_down_up,
    curve::Curve_Preset::Ramp_up_smooth,   curve::Curve_Preset::Ramp_down_smooth,
    curve::Curve_Preset::Ramp_up_down_smooth, curve::Curve_Preset::Ramp_down_up_smooth,
};
// apply_preset_button finds a shape by subtracting Up from the button: Up_Down is 6 and Up is 4,
// so it takes SHAPES[2], Ramp_up_down. A button added before Up shifts both numbers alike, while
// one added after it needs an entry here.
static_assert(std::size(SHAPES) == usize(Preset_Button::Count) - usize(Preset_Button::Up));

// Clears the array first, so that the two new keys at positions 0 and 1 are the whole curve: a
// level line at the given value.
void flat(curve::Key_Array *keys, f64 value) {
    curve::clear_keys_array(keys);
    (void)curve::add_key_to_array(keys, 0, value, false);
    (void)curve::add_key_to_array(keys, 1, value, false);
}

}  // namespace

void flip_keys_horizontally(curve::Key_Array *keys) {
    for (auto &k : *keys) {
        k->position = 1 - k->position;
        // The whole tangents change places, their modes included, and only then are the times
        // negated. A key at 0.25 whose second handle reaches 0.1 to the right becomes a key at
        // 0.75 whose first handle reaches 0.1 to the left.
        std::swap(k->tangents[0], k->tangents[1]);
        k->tangents[0].delta_time = -k->tangents[0].delta_time;
        k->tangents[1].delta_time = -k->tangents[1].delta_time;
    }
}

void flip_keys_vertically(curve::Key_Array *keys) {
    for (auto &k : *keys) {
        k->value = 1 - k->value;
        k->tangents[0].delta_value = -k->tangents[0].delta_value;
        k->tangents[1].delta_value = -k->tangents[1].delta_value;
    }
}

// The button must be below Count, as the index is not checked.
const Preset_Button_Info &preset_button_info(Preset_Button button) { return BUTTONS[usize(button)]; }

void apply_preset_button(Preset_Button button, curve::Key_Array *keys) {
    switch (button) {
    case Preset_Button::Flip_H: flip_keys_horizontally(keys); return;
    case Preset_Button::Flip_V: flip_keys_vertically(keys); return;
    case Preset_Button::On: flat(keys, 1); return;
    case Preset_Button::Off: flat(keys, 0); return;
    case Preset_Button::Count: return;
    default: curve::apply_preset(keys, SHAPES[usize(button) - usize(Preset_Button::Up)]); return;
    }
}

void curve_preset_buttons(kui::Context *ctx, std::string_view label, curve::Key_Array *keys) {
    kui::push_id(ctx, label);
    kui::push_layout_inset(ctx, kui::Unit(0), kui::Unit(0));
    const kui::Unit widths[] = {kui::Unit(52), kui::Unit(260)};
    const kui::Unit heights[] = {kui::Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, widths, heights, true);
    // The 52 units of the first column hold the two flips and the 260 of the second the ten
    // shapes, which is 26 units a button in both. The loop below walks the enum in order, from 0
    // in the first column and from 2 in the second.
    for (int column = 0; column < 2; column++) {
        const usize first = column == 0 ? 0 : 2, count = column == 0 ? 2 : 10;
        kui::layout_split_columns(ctx, i32(count));
        for (usize i = first; i < first + count; i++) {
            const Preset_Button_Info &b = BUTTONS[i];
            if (kui::button(ctx, b.label, b.icon) & kui::Interaction::Clicked) apply_preset_button(Preset_Button(i), keys);
            if (!b.tooltip.empty()) kui::tooltip(ctx, b.tooltip);
        }
        kui::pop_clip_rect(ctx);
    }
    kui::pop_layout(ctx);
    kui::pop_id(ctx);
}

}  // namespace kui_curve_editor
