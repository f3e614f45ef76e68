// kui: the immediate-mode user-interface toolkit.
//
// Input comes in through `kui::Io`: the platform layer (kui_sdl) writes keys, text, dropped
// files and the mouse into it between frames, widgets read it during a frame. Keys, mouse
// buttons and modifiers are small enumerations whose values are bit numbers in their sets.
// Key strokes have a fixed text form ("Ctrl+Shift+S") used by menus and the "Shortcuts"
// section of the configuration file.
//
// Thread rules: main thread only.
//
// Files: input.cpp (key names, key strokes).
#pragma once

#include "core/core.h"

#include <optional>
#include <string>
#include <string_view>

namespace kui {

using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;

enum class Mouse_Button : u32 { Left = 0, Right = 1, Middle = 2 };
enum class Modifier_Key : u32 { Ctrl = 0, Shift = 1, Alt = 2, Super = 3 };
enum class Mouse_Cursor : u64 {
    Default = 0,
    None = 1,
    I_Beam = 2,
    Crosshair = 3,
    Hand = 4,
    Horizontal_Resize = 5,
    Vertical_Resize = 6,
    Nwse_Resize = 7,
    Nesw_Resize = 8,
};

// The 100 keys. 1..8 are the modifier keys; Insert and Apostrophe exist for key strokes only.
enum class Key : u16 {
    Invalid, Left_Ctrl, Left_Shift, Left_Alt, Left_Super, Right_Ctrl, Right_Shift, Right_Alt, Right_Super,
    Escape, Return, Tab, Backspace, Space, Delete, Insert, Apostrophe, Comma, Minus, Period, Slash,
    Semicolon, Equal, Backslash, Left_Bracket, Right_Bracket, Grave_Accent, Home, End, Page_Up,
    Page_Down, Capslock,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Key_1, Key_2, Key_3, Key_4, Key_5, Key_6, Key_7, Key_8, Key_9, Key_0,
    Kp_0, Kp_1, Kp_2, Kp_3, Kp_4, Kp_5, Kp_6, Kp_7, Kp_8, Kp_9,
    Kp_Divide, Kp_Multiply, Kp_Subtract, Kp_Add, Kp_Enter, Kp_Decimal,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Right, Up, Left, Down,
    Count,
};
static_assert(u16(Key::A) == 32 && u16(Key::Key_1) == 58 && u16(Key::F1) == 84 && u16(Key::Count) == 100);

// A set of mouse buttons or modifiers: bit n for value n.
struct Button_Set {
    u32 bits = 0;
    bool has(Mouse_Button b) const { return bits & (1u << u32(b)); }
    void add(Mouse_Button b) { bits |= 1u << u32(b); }
    void remove(Mouse_Button b) { bits &= ~(1u << u32(b)); }
    bool operator==(const Button_Set &) const = default;
};
struct Modifier_Set {
    u32 bits = 0;
    bool has(Modifier_Key m) const { return bits & (1u << u32(m)); }
    void add(Modifier_Key m) { bits |= 1u << u32(m); }
    void remove(Modifier_Key m) { bits &= ~(1u << u32(m)); }
    bool operator==(const Modifier_Set &) const = default;
};
inline Modifier_Set modifier_set(std::initializer_list<Modifier_Key> keys) {
    Modifier_Set s;
    for (Modifier_Key k : keys) s.add(k);
    return s;
}
// 128 bits: keys 0..63 in the first word, 64..99 in the second.
struct Key_Set {
    u64 words[2] = {0, 0};
    bool has(Key k) const { return words[u16(k) / 64] & (u64(1) << (u16(k) % 64)); }
    void add(Key k) { words[u16(k) / 64] |= u64(1) << (u16(k) % 64); }
    void remove(Key k) { words[u16(k) / 64] &= ~(u64(1) << (u16(k) % 64)); }
    bool operator==(const Key_Set &) const = default;
};

struct Key_Stroke {
    Modifier_Set modifiers{};
    Key key = Key::Invalid;
    bool operator==(const Key_Stroke &) const = default;
};

// The modifier that a modifier key (Left_Ctrl .. Right_Super) holds down; none for other keys.
std::optional<Modifier_Key> modifier_of_key(Key key);

// The fixed lower-case name of a key in key-stroke text ("lctrl", "pageup", "keypad_add").
std::string_view key_name(Key key);
// "ctrl+shift+s" → {Ctrl, Shift} + S. Parts are split at "+" and compared case-insensitively;
// the first part that names a key ends the parse, unknown parts are skipped. Empty when no part
// names a key.
[[nodiscard]] std::optional<Key_Stroke> parse_key_stroke(std::string_view text);
// "Ctrl+Alt+Super+Shift+" prefixes, then the key's name with its first character upper-cased.
std::string key_stroke_to_string(Key_Stroke stroke);

// The toolkit's view of one frame of input. The platform layer writes it, widgets read it.
struct Io {
    i32 window_size[2] = {0, 0};
    i32 mouse_pos[2] = {0, 0};
    i32 last_mouse_pos[2] = {0, 0};
    i32 mouse_pressed_pos[2] = {0, 0};
    i32 mouse_delta[2] = {0, 0};
    Button_Set mouse_down{};
    Button_Set mouse_pressed{};
    Button_Set mouse_released{};
    Mouse_Cursor mouse_cursor = Mouse_Cursor::Default;
    Key_Set key_down{};
    Key_Set key_pressed{};
    Key_Set key_released{};
    Key_Set key_repeat{};
    // Set by a button press, cleared once the mouse is drag_protection_delta pixels or more
    // from mouse_pressed_pos on either axis.
    bool mouse_drag_protection = false;
    // A released modifier stays here until the end of the frame.
    Modifier_Set modifiers{};
    Modifier_Set modifiers_released{};
    // Wheel notches (120 wheel units a notch); only the vertical component is written.
    i32 scroll_steps[2] = {0, 0};
    // Wheel scrolling in pixels.
    i32 scroll_delta[2] = {0, 0};
    Key_Stroke pressed_key_stroke{};
    // 1 for a single press, counting up for presses in quick succession.
    i64 click_count = 0;
    Mouse_Button last_mouse_button = Mouse_Button::Left;
    f64 last_mouse_press_time = 0;  // seconds, frame time
    f64 last_mouse_move_time = 0;
    f64 last_key_press_time = 0;
    f64 last_input_time = 0;
    // A left press was turned into a middle press; its left release is turned too.
    bool active_alt_press = false;
    bool use_middle_click_emulation = false;
    bool use_scroll_wheel_emulation = false;
    bool use_mouse_compatibility_mode = false;
    i32 drag_protection_delta = 5;  // pixels
};

}  // namespace kui
