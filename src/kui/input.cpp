// Key names and the text form of key strokes.
#include "kui/kui.h"

#include <unicode/utf8.h>

#include <array>

namespace kui {

namespace {

// Indexed by the numeric value of Key, so the entries must stay in the enum's order. They must
// also stay lower case, because equal_lower folds only the text it is given.
constexpr std::array<std::string_view, u16(Key::Count)> key_names = {
    "invalid", "lctrl", "lshift", "lalt", "lsuper", "rctrl", "rshift", "ralt", "rsuper",
    "escape", "return", "tab", "backspace", "space", "delete", "insert", "'", ",", "-", ".", "/",
    ";", "=", "\\", "[", "]", "`", "home", "end", "pageup", "pagedown", "capslock",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
    "t", "u", "v", "w", "x", "y", "z",
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
    "keypad_0", "keypad_1", "keypad_2", "keypad_3", "keypad_4", "keypad_5", "keypad_6", "keypad_7",
    "keypad_8", "keypad_9", "keypad_divide", "keypad_multiply", "keypad_subtract", "keypad_add",
    "keypad_enter", "keypad_decimal",
    "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12",
    "right", "up", "left", "down",
};
// Too few names would leave empty entries at the end of the array, so this check stops the build
// when one is missing. Two swapped names in the middle would still pass.
static_assert(key_names.back() == "down");

struct Modifier_Word {
    std::string_view word;
    std::string_view prefix;
    Modifier_Key key;
};
// In the order the prefixes are written.
constexpr Modifier_Word modifier_words[] = {
    {"ctrl", "Ctrl+", Modifier_Key::Ctrl},
    {"alt", "Alt+", Modifier_Key::Alt},
    {"super", "Super+", Modifier_Key::Super},
    {"shift", "Shift+", Modifier_Key::Shift},
};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Lowers `part` only; an upper-case letter in `name` could never match.
bool equal_lower(std::string_view part, std::string_view name) {
    if (part.size() != name.size()) return false;
    for (core::usize i = 0; i < part.size(); ++i)
        if (lower_ascii(part[i]) != name[i]) return false;
    return true;
}

}  // namespace

// Left and right keys fold into one modifier; nullopt tells input_key that the key is an ordinary
// one.
std::optional<Modifier_Key> modifier_of_key(Key key) {
    switch (key) {
        case Key::Left_Ctrl: case Key::Right_Ctrl: return Modifier_Key::Ctrl;
        case Key::Left_Shift: case Key::Right_Shift: return Modifier_Key::Shift;
        case Key::Left_Alt: case Key::Right_Alt: return Modifier_Key::Alt;
        case Key::Left_Super: case Key::Right_Super: return Modifier_Key::Super;
        default: return std::nullopt;
    }
}

// A value beyond the table gives "invalid" instead of reading past its end.
std::string_view key_name(Key key) {
    return u16(key) < key_names.size() ? key_names[u16(key)] : key_names[0];
}

// Reads the parts between plus signs from the left, ignoring case. "Ctrl+Shift+S" adds Ctrl, then
// Shift, and returns at "S" with both set.
std::optional<Key_Stroke> parse_key_stroke(std::string_view text) {
    Key_Stroke stroke;
    for (;;) {
        core::usize plus = text.find('+');
        std::string_view part = text.substr(0, plus);
        bool is_modifier = false;
        for (const Modifier_Word &m : modifier_words)
            if (equal_lower(part, m.word)) {
                stroke.modifiers.add(m.key);
                is_modifier = true;
            }
        if (!is_modifier) {
            for (core::usize k = 0; k < key_names.size(); ++k)
                if (equal_lower(part, key_names[k])) {
                    stroke.key = Key(k);
                    return stroke;
                }
            // Other names of the two keys whose own names cannot start a configuration line.
            if (equal_lower(part, "semicolon") || equal_lower(part, "leftbracket")) {
                stroke.key = equal_lower(part, "semicolon") ? Key::Semicolon : Key::Left_Bracket;
                return stroke;
            }
        }
        // The last part held no key, as with "ctrl" alone or empty text.
        if (plus == std::string_view::npos) return std::nullopt;
        text.remove_prefix(plus + 1);
    }
}

// Gives text that parse_key_stroke reads back: Shift and Ctrl with S become "Ctrl+Shift+S",
// whatever order they were added in, and "pageup" becomes "Pageup".
std::string key_stroke_to_string(Key_Stroke stroke) {
    std::string out;
    for (const Modifier_Word &m : modifier_words)
        if (stroke.modifiers.has(m.key)) out += m.prefix;
    std::string_view name = key_name(stroke.key);
    if (!name.empty()) {
        char first = name[0];
        out += first >= 'a' && first <= 'z' ? char(first - 'a' + 'A') : first;
        out += name.substr(1);
    }
    return out;
}

void input_key(Io &io, Key key, bool down, f64 time) {
    const std::optional<Modifier_Key> modifier = modifier_of_key(key);
    if (!down) {
        // A key pressed and released within one frame stays in key_down, so that code reading it
        // this frame still sees the tap; reset_input then removes the keys marked in key_let_go.
        if (io.key_pressed.has(key))
            io.key_let_go.add(key);
        else
            io.key_down.remove(key);
        io.key_released.add(key);
        if (modifier) io.modifiers_released.add(*modifier);
        return;
    }
    io.key_down.add(key);
    // Pressed again after a release in this frame, the key must survive reset_input.
    io.key_let_go.remove(key);
    io.key_pressed.add(key);
    io.last_key_press_time = time;
    if (modifier) {
        // Pressed again after a release in this frame: held at the end of the frame too.
        io.modifiers.add(*modifier);
        io.modifiers_released.remove(*modifier);
    } else {
        // Keeps just the latest ordinary key of the frame, while key_strokes below collects every
        // press in order, modifier keys included.
        io.pressed_key_stroke = {io.modifiers, key};
    }
    // The stroke takes the modifiers held at this moment; one released earlier in the frame is
    // no longer held, although it stays in `modifiers` until the frame ends.
    io.key_strokes.push_back({{io.modifiers.bits & ~io.modifiers_released.bits}, key});
    cheat_code_key_pressed(io, key);
}

// Appends to the frame's text, which reset_input clears, so several calls in one frame add up.
void input_text(Io &io, std::string_view utf8) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(utf8.data());
    int32_t length = int32_t(utf8.size()), i = 0;
    while (i < length) {
        UChar32 c = 0;
        // Moves i past the bytes it reads, which ends the loop, and sets c negative for malformed
        // input: C3 A9 gives U+00E9, a lone C3 becomes U+FFFD.
        U8_NEXT(bytes, i, length, c);
        io.text.push_back(c < 0 ? U'\uFFFD' : char32_t(c));
    }
}

}  // namespace kui
