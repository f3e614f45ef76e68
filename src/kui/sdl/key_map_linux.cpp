// The key and mouse-button maps over SDL's codes, and SDL's hit-test answers.
#include "kui/sdl/kui_sdl.h"

#include <SDL.h>

#include <unordered_map>

namespace kui_sdl {

namespace {

// Translates SDL's key codes and mouse-button numbers into the toolkit's values, and the toolkit's
// window regions into SDL's hit-test answers. Keys go from a constant table into a hash map that
// the first lookup builds and later ones only read; buttons and regions are plain switches. The
// two lookups answer an unknown code with an empty optional, which the caller must check before
// use, while a region without a case counts as ordinary client area.
struct Key_Row {
    // The code follows the keyboard layout, not the key's place: where Y and Z are swapped, K::Z
    // still belongs to the key that types z.
    SDL_Keycode code;
    kui::Key key;
};

using K = kui::Key;
// Every key the platform reports. Insert and Apostrophe have no row: they only exist in key
// strokes. The keypad decimal is SDLK_KP_DECIMAL, not the keypad period.
constexpr Key_Row key_rows[] = {
    {SDLK_a, K::A}, {SDLK_b, K::B}, {SDLK_c, K::C},
    {SDLK_d, K::D}, {SDLK_e, K::E}, {SDLK_f, K::F},
    {SDLK_g, K::G}, {SDLK_h, K::H}, {SDLK_i, K::I},
    {SDLK_j, K::J}, {SDLK_k, K::K}, {SDLK_l, K::L},
    {SDLK_m, K::M}, {SDLK_n, K::N}, {SDLK_o, K::O},
    {SDLK_p, K::P}, {SDLK_q, K::Q}, {SDLK_r, K::R},
    {SDLK_s, K::S}, {SDLK_t, K::T}, {SDLK_u, K::U},
    {SDLK_v, K::V}, {SDLK_w, K::W}, {SDLK_x, K::X},
    {SDLK_y, K::Y}, {SDLK_z, K::Z}, {SDLK_1, K::Key_1},
    {SDLK_2, K::Key_2}, {SDLK_3, K::Key_3}, {SDLK_4, K::Key_4},
    {SDLK_5, K::Key_5}, {SDLK_6, K::Key_6}, {SDLK_7, K::Key_7},
    {SDLK_8, K::Key_8}, {SDLK_9, K::Key_9}, {SDLK_0, K::Key_0},
    {SDLK_F1, K::F1}, {SDLK_F2, K::F2}, {SDLK_F3, K::F3},
    {SDLK_F4, K::F4}, {SDLK_F5, K::F5}, {SDLK_F6, K::F6},
    {SDLK_F7, K::F7}, {SDLK_F8, K::F8}, {SDLK_F9, K::F9},
    {SDLK_F10, K::F10}, {SDLK_F11, K::F11}, {SDLK_F12, K::F12},
    {SDLK_BACKQUOTE, K::Grave_Accent}, {SDLK_COMMA, K::Comma}, {SDLK_MINUS, K::Minus},
    {SDLK_PERIOD, K::Period}, {SDLK_SLASH, K::Slash}, {SDLK_SEMICOLON, K::Semicolon},
    {SDLK_EQUALS, K::Equal}, {SDLK_BACKSLASH, K::Backslash}, {SDLK_LEFTBRACKET, K::Left_Bracket},
    {SDLK_RIGHTBRACKET, K::Right_Bracket}, {SDLK_HOME, K::Home}, {SDLK_END, K::End},
    {SDLK_PAGEUP, K::Page_Up}, {SDLK_PAGEDOWN, K::Page_Down}, {SDLK_CAPSLOCK, K::Capslock},
    {SDLK_KP_0, K::Kp_0}, {SDLK_KP_1, K::Kp_1}, {SDLK_KP_2, K::Kp_2},
    {SDLK_KP_3, K::Kp_3}, {SDLK_KP_4, K::Kp_4}, {SDLK_KP_5, K::Kp_5},
    {SDLK_KP_6, K::Kp_6}, {SDLK_KP_7, K::Kp_7}, {SDLK_KP_8, K::Kp_8},
    {SDLK_KP_9, K::Kp_9}, {SDLK_KP_DIVIDE, K::Kp_Divide}, {SDLK_KP_MULTIPLY, K::Kp_Multiply},
    {SDLK_KP_MINUS, K::Kp_Subtract}, {SDLK_KP_PLUS, K::Kp_Add}, {SDLK_KP_ENTER, K::Kp_Enter},
    {SDLK_KP_DECIMAL, K::Kp_Decimal}, {SDLK_ESCAPE, K::Escape}, {SDLK_SPACE, K::Space},
    {SDLK_TAB, K::Tab}, {SDLK_RETURN, K::Return}, {SDLK_BACKSPACE, K::Backspace},
    {SDLK_DELETE, K::Delete}, {SDLK_LCTRL, K::Left_Ctrl}, {SDLK_LSHIFT, K::Left_Shift},
    {SDLK_LALT, K::Left_Alt}, {SDLK_LGUI, K::Left_Super}, {SDLK_RCTRL, K::Right_Ctrl},
    {SDLK_RSHIFT, K::Right_Shift}, {SDLK_RALT, K::Right_Alt}, {SDLK_RGUI, K::Right_Super},
    {SDLK_RIGHT, K::Right}, {SDLK_UP, K::Up}, {SDLK_LEFT, K::Left},
    {SDLK_DOWN, K::Down},
};
// Stops the build when a row is added or lost without this number changing: 26 letters, 10 digits,
// 12 function keys, 10 punctuation keys, 5 from Home to Caps Lock, 16 keypad keys, 6 from Escape
// to Delete, 8 modifiers and 4 arrows. A wrong pairing or a code listed twice still passes.
static_assert(std::size(key_rows) == 97);

// A hash map rather than an array indexed by code, because the codes are sparse: SDLK_a is 97, but
// keys without a character have bit 30 set, so SDLK_F1 is 1073741882.
const std::unordered_map<SDL_Keycode, kui::Key> &key_map() {
    // Initialised once, on the first call, and alive until the program exits, so the returned
    // reference stays valid.
    static const std::unordered_map<SDL_Keycode, kui::Key> map = [] {
        std::unordered_map<SDL_Keycode, kui::Key> m;
        // emplace keeps the entry already there, so of two rows with the same code the first would
        // win.
        for (const Key_Row &row : key_rows) m.emplace(row.code, row.key);
        return m;
    }();
    return map;
}

}  // namespace

std::optional<kui::Key> lookup_key(i32 sdl_keycode) {
    const auto &map = key_map();
    auto it = map.find(sdl_keycode);
    // SDLK_INSERT ends here, for example, as it has no row.
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::optional<kui::Mouse_Button> lookup_mouse_button(core::u8 sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return kui::Mouse_Button::Left;
        case SDL_BUTTON_MIDDLE: return kui::Mouse_Button::Middle;
        case SDL_BUTTON_RIGHT: return kui::Mouse_Button::Right;
        // The extra side buttons (SDL_BUTTON_X1 and SDL_BUTTON_X2) come out empty too.
        default: return std::nullopt;
    }
}

// Returns a plain int because kui_sdl.h only forward-declares SDL's types and does not include
// SDL.h.
int to_sdl_hit_test(Hit_Region region) {
    switch (region) {
        case Hit_Region::Client: return SDL_HITTEST_NORMAL;
        case Hit_Region::Caption: return SDL_HITTEST_DRAGGABLE;
        case Hit_Region::Left: return SDL_HITTEST_RESIZE_LEFT;
        case Hit_Region::Right: return SDL_HITTEST_RESIZE_RIGHT;
        case Hit_Region::Top: return SDL_HITTEST_RESIZE_TOP;
        case Hit_Region::Top_Left: return SDL_HITTEST_RESIZE_TOPLEFT;
        case Hit_Region::Top_Right: return SDL_HITTEST_RESIZE_TOPRIGHT;
        case Hit_Region::Bottom: return SDL_HITTEST_RESIZE_BOTTOM;
        case Hit_Region::Bottom_Left: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        case Hit_Region::Bottom_Right: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    }
    // Reached only by a value outside the enumerators. With no default in the switch, compilers
    // can warn when a new region lacks its case.
    return SDL_HITTEST_NORMAL;
}

}  // namespace kui_sdl
