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
// Files: input.cpp (key names, key strokes), mouse.cpp (mouse messages from the platform), clipboard.cpp (typed clipboard payloads),
// cheat_code.cpp (key sequences), context.cpp (the context, identities, per-identity state and
// the arena), interaction.cpp (frame input bookkeeping, hover and active widgets),
// shortcuts.cpp (commands and their key strokes).
#pragma once

#include "core/core.h"
#include "core/hash.h"
#include "ini/ini.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace kui {

using core::f32;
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

// A key stroke bound to a command.
struct Shortcut_Item {
    Key_Stroke key_stroke{};
    std::string command;
};

struct Shortcuts {
    // In registration order; no two items share a key stroke.
    std::vector<Shortcut_Item> registered;
    // Command → the frame in which it was last performed; taken once, or dropped after three
    // frames.
    std::unordered_map<std::string, i64> performed;
};

// A run of keys that, typed one after the other anywhere, calls a procedure.
struct Cheat_Code_Sequence {
    std::vector<Key> keys;  // first key first; the toolkit's own copy
    std::function<void()> fn;
};

// The last 32 key presses (oldest first; empty until the first press) and the registered
// sequences in registration order. Never cleared by input resets: there is no time-out.
struct Cheat_Code {
    std::vector<Key> key_buffer;
    std::vector<Cheat_Code_Sequence> sequences;
};
inline constexpr core::usize cheat_code_buffer_length = 32;

// The toolkit's view of one frame of input. The platform layer writes it, widgets read it.
struct Io {
    // Passed to the procedures below (the platform context).
    void *udata = nullptr;
    // Puts text on the system clipboard.
    void (*set_clipboard)(void *udata, std::string_view text) = nullptr;
    // The system clipboard's text; empty when it holds none.
    std::string (*get_clipboard)(void *udata) = nullptr;
    // Moves the system cursor to a client position; false when the platform cannot.
    bool (*set_mouse_pos)(void *udata, const i32 pos[2]) = nullptr;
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
    // Characters typed during this frame.
    std::vector<char32_t> text;
    // Paths dropped on the window during this frame.
    std::vector<std::string> dropped_files;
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
    Shortcuts shortcuts{};
    Cheat_Code cheat_code{};
};

// --- context.cpp ---

struct Rect {
    i32 x = 0, y = 0, w = 0, h = 0;
    bool contains(i32 px, i32 py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool operator==(const Rect &) const = default;
};

// A place inside a rectangle: its centre, an edge's middle or a corner.
enum class Anchor : i64 {
    Center = 0, Top = 1, Left = 2, Bottom = 3, Right = 4, Top_Left = 5, Top_Right = 6, Bottom_Left = 7, Bottom_Right = 8,
};
inline constexpr std::string_view anchor_names[] = {
    "Center", "Top", "Left", "Bottom", "Right", "Top_Left", "Top_Right", "Bottom_Left", "Bottom_Right",
};
static_assert(std::size(anchor_names) == 9, "one name per anchor");

// A per-identity value: nothing, a bool, an integer, a float or a pointer (a state object).
struct Basic {
    enum class Tag : u32 { None = 0, Bool = 1, Int = 2, Float = 3, Pointer = 4 };
    Tag tag = Tag::None;
    union {
        bool b;
        i64 i;
        f64 f;
        void *p;
    };
    Basic() : i(0) {}
    static Basic of_bool(bool v) { Basic x; x.tag = Tag::Bool; x.b = v; return x; }
    static Basic of_int(i64 v) { Basic x; x.tag = Tag::Int; x.i = v; return x; }
    static Basic of_float(f64 v) { Basic x; x.tag = Tag::Float; x.f = v; return x; }
    static Basic of_pointer(void *v) { Basic x; x.tag = Tag::Pointer; x.p = v; return x; }
};

struct Context;

// Run when the context is destroyed, in registration order, with the whole context still
// standing.
struct Finalizer {
    void (*fn)(Context *ctx, void *udata) = nullptr;
    void *udata = nullptr;
};

// The memory of windows, panels and state objects: blocks chained as they fill, never reset
// and never freed before the context, so pointers into it stay valid for its whole life.
struct Arena {
    struct Block {
        std::unique_ptr<std::byte[]> data;
        core::usize size = 0;
        core::usize used = 0;
    };
    std::vector<Block> blocks;
    core::usize block_size = core::usize(10) << 20;
    core::usize total_used = 0;
};

// Zeroed memory of the given size and alignment from the arena; never null.
void *arena_alloc(Arena &arena, core::usize size, core::usize align);

// Option bits of widgets, drawing procedures, panels and windows (only those used so far).
namespace Widget_Flags {
inline constexpr u64 Disabled = 0x8;
inline constexpr u64 Focusable = 0x80;
inline constexpr u64 Escape_Deactivates = 0x100;
inline constexpr u64 Hand_Cursor = 0x8000;
inline constexpr u64 Hover_Priority = 0x10000;
inline constexpr u64 No_Focus = 0x400000;
}  // namespace Widget_Flags

// Result bits of interactive widgets.
namespace Interaction {
inline constexpr u32 Clicked = 0x1;
inline constexpr u32 Changed = 0x2;
inline constexpr u32 Left_Click = 0x4;
inline constexpr u32 Held = 0x8;
inline constexpr u32 Right_Click = 0x10;
inline constexpr u32 Activated = 0x20;
inline constexpr u32 Deactivated = 0x40;
inline constexpr u32 Hovered = 0x80;
inline constexpr u32 Hover_Lost = 0x100;
}  // namespace Interaction

// A scrolling region inside a window; here only its keyboard-focus bookkeeping.
struct Panel {
    // Widgets with keyboard focus counted so far this frame; the one whose count equals
    // pending_focus takes the focus (0: no move pending).
    i64 focus_counter = 0;
    i64 pending_focus = 0;
    f64 scroll_target[2] = {0, 0};
};

// A top-level window; here only what input needs.
struct Window {
    i32 z_index = 0;
};

struct Context {
    Io io{};
    u64 last_active_id = 0;
    u64 last_hover_id = 0;
    // All ones while a keyboard focus move is pending.
    u64 active_id = 0;
    u64 hover_id = 0;
    // The identity most recently derived.
    u64 last_id = 0;
    Rect last_rect{};
    f64 current_time = 0;  // seconds, the frame's wall clock
    i64 current_frame = 0;
    bool updated_active = false;
    bool updated_hover = false;
    f64 hover_in_time = 0;
    i64 widget_counter = 0;
    i64 hover_priority = -1;
    Rect window_bounds{};
    i32 top_z_index = 0;
    bool modal_window_active = false;
    Arena arena{};
    // An address inside the application's outermost frame; pointer identities between the
    // current stack position and it are refused. Null: not checked.
    const void *stack_base_ptr = nullptr;
    f64 active_in_time = 0;
    f64 active_out_time = 0;
    u64 last_pressed_id = 0;
    Window *hover_window = nullptr;
    Window *pending_hover_window = nullptr;
    Panel *scroll_target = nullptr;
    std::vector<u64> id_stack;
    std::vector<Window *> window_stack;
    std::vector<Panel *> panel_stack;
    std::vector<Rect> clip_stack;
    std::unordered_map<u64, Basic> basic_state;
    std::vector<Finalizer> finalizers;
};

inline constexpr u64 id_seed = core::FNV64_OFFSET_BASIS;

Context *create_context();
// Runs the finalizers, then frees everything the context holds.
void destroy_context(Context *ctx);

// FNV-1a over the label, restarting from the seed after every "###" that more bytes follow.
u64 hash_label(u64 seed, std::string_view label);
u64 get_id(Context *ctx, std::string_view label);
u64 get_id_int(Context *ctx, i64 n);
// Stops the program when the pointer lies on the stack (above stack_base_ptr's frame).
u64 get_id_ptr(Context *ctx, const void *pointer);
void push_id_raw(Context *ctx, u64 id);
u64 push_id(Context *ctx, std::string_view label);
u64 push_id_ptr(Context *ctx, const void *pointer);
void pop_id(Context *ctx);

Basic get_state(Context *ctx, u64 id, Basic fallback = {});
void set_state(Context *ctx, u64 id, Basic value);
// The zeroed state object under id, created on first use; the finalizer (optional) is
// registered once, with the object. Stops the program when id holds a plain value.
void *get_state_object_by_id(Context *ctx, u64 id, core::usize size, core::usize align,
                             void (*finalizer)(Context *, void *) = nullptr);
template <class T>
T *get_state_object(Context *ctx, u64 id, void (*finalizer)(Context *, void *) = nullptr) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "state objects are zeroed memory that is never destructed; free what they own in a finalizer");
    return static_cast<T *>(get_state_object_by_id(ctx, id, sizeof(T), alignof(T), finalizer));
}

// --- interaction.cpp ---

// The per-frame input reset; with `all` also what is held (keys, buttons, modifiers), for a
// window that lost the keyboard focus.
void reset_input(Context *ctx, bool all);
// The frame's start: counters, clock (seconds), mouse delta and cursor, and the shortcut step
// unless a modal window was open in the previous frame.
void begin_input_frame(Context *ctx, f64 now);
// The frame's end: hover and active bookkeeping, the wheel to the panel that asked for it, the
// hover window, a click raising a window, and the input reset.
void end_frame(Context *ctx);
// The hover and active logic of one widget; called once per widget per frame, in drawing order.
u32 update_interaction(Context *ctx, u64 id, Rect rect, u64 flags);

// --- shortcuts.cpp ---

// Binds a key stroke to a command, replacing the command of a stroke already bound; false
// (nothing changed) when the text names no key.
[[nodiscard]] bool add_shortcut(Context *ctx, std::string_view key_stroke_text, std::string_view command);
// Marks the command performed in this frame.
void perform_shortcut(Context *ctx, std::string_view command);
// True once per performance: the command was performed and is now taken.
[[nodiscard]] bool take_command(Context *ctx, std::string_view command);
// The per-frame step: drops performances three or more frames old, then, with no active
// widget, performs every binding whose modifiers are exactly those held and whose key was
// pressed.
void init_shortcuts(Context *ctx);
void delete_shortcuts(Shortcuts &shortcuts);
// The "Shortcuts" section's lines, one per binding in registration order. An unmodified ";" or
// "[" is written by its other name ("semicolon", "leftbracket"), since a line starting with
// either would read back as a comment or a section.
void write_shortcuts(std::string &buffer, const Shortcuts &shortcuts);
// Binds every line of the configuration's "shortcuts" section; lines naming no key are ignored.
void read_shortcuts(Context *ctx, const ini::Loaded &config);

// --- cheat_code.cpp ---

// Adds a sequence; a sequence longer than the 32-key buffer can never match.
void register_cheat_code(Io &io, std::span<const Key> keys, std::function<void()> fn);
// Feeds one key press (modifier keys and auto-repeats included) and calls every sequence that
// the newest keys now complete, in registration order; a sequence registered by a called
// procedure is examined in the same pass.
void cheat_code_key_pressed(Io &io, Key key);
void fini_cheat_code(Io &io);

// --- mouse.cpp ---

// One mouse message from the window system, in client pixels.
struct Mouse_Message {
    enum class Kind { Move, Button_Down, Button_Up, Wheel, Horizontal_Wheel };
    Kind kind = Kind::Move;
    i32 pos[2] = {0, 0};
    Mouse_Button button = Mouse_Button::Left;
    // Signed wheel delta in wheel units (120 a notch).
    i32 wheel_delta = 0;
    // The frame time (seconds) and the style's scale at the message.
    f64 time = 0;
    f32 scale = 1;
};

// What the caller must do with the mouse capture after a message.
enum class Capture_Change { None, Capture, Release };

// Applies one mouse message to the input state: position and drag protection, press and
// release with click counting (same button, within 2 pixels, within 0.4 s) and the Alt+Left
// middle-click emulation, and the wheel (trunc(delta × scale / 3) pixels a message, Shift alone
// turning it horizontal, delta / 120 steps).
Capture_Change apply_mouse_message(Io &io, const Mouse_Message &message);

// Appends typed text; each malformed byte sequence becomes U+FFFD.
void input_text(Io &io, std::string_view utf8);

// --- clipboard.cpp ---

// Type ids of clipboard payloads, the same in every instance of the program.
namespace clipboard_type {
inline constexpr u64 text = 0x704be0d8faaffc58;
inline constexpr u64 copied_nodes_and_groups = 0x6ae741847951b768;
inline constexpr u64 copied_parameter = 0x6f7087f638bf7f2d;
inline constexpr u64 copied_keys = 0x991e4f31b9b804d5;
}  // namespace clipboard_type

struct Clipboard_Data {
    u64 type = clipboard_type::text;
    std::string bytes;  // the text itself for clipboard_type::text
};

// The clipboard text of a typed payload: the marker, then the standard Base64 of the 8-byte
// little-endian type id followed by the bytes.
std::string encode_clipboard_payload(u64 type, std::string_view bytes);
// Clipboard text back into its type and bytes. Text without the marker, with anything after
// the marker that is not strict padded Base64, or decoding to fewer than the 8 bytes of a type
// id, is plain text and comes back whole with the text id.
Clipboard_Data decode_clipboard_payload(std::string_view text);

// Put a payload on the system clipboard through the Io; text with the text id goes unchanged.
void set_clipboard(Io &io, u64 type, std::string_view bytes);
// The clipboard's payload; text and anything that is not a payload come back with the text id.
Clipboard_Data get_clipboard(Io &io);
// The type id of what get_clipboard would return, so a paste can be refused before reading.
u64 get_clipboard_type(Io &io);

}  // namespace kui
