// kui toolkit core: input, the context and identities, interaction, style, layout, panels and
// windows, popups, drawing, labels and commands, shortcuts, clipboard payloads, fonts and icons.
// Part of kui.h, which includes it (other packages include kui/kui.h); text_edit.h and
// widgets.h build on it.
//
// Files, in the order a frame uses them: input.cpp (key names, key strokes), mouse.cpp (mouse
// messages from the platform), context.cpp (the context, identities, per-identity state, the
// arena and the tear-down), interaction.cpp (frame input bookkeeping, hover and active
// widgets), style.cpp (theme, size/colour/font stacks, clip rects), layout.cpp (rows and cells),
// window.cpp (panels, scrollbars, windows), popup.cpp (popups, submenus, tooltips), draw.cpp
// (drawing procedures, element lookup, rubber band), label.cpp (labels, buttons, menu rows),
// text.cpp (wrap, truncation, icons for the scale), commands.cpp (command labels, command rows,
// links), shortcuts.cpp (commands and their key strokes), cheat_code.cpp (key sequences),
// clipboard.cpp (typed clipboard payloads), fonts.cpp (the style's fonts), icons.cpp (the icon
// atlas bake and the shadow picture), icon_set.cpp (checking and registering the icon files).
#pragma once

#include "core/core.h"
#include "core/hash.h"
#include "kui/renderer/kui_renderer.h"
#include "kui/icon_art/kui_icon_art.h"
#include "kui/session/kui_session.h"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

// The configuration file's records; only shortcuts.cpp reads them. Not included here, so that
// a program's entry point can include the toolkit (the configuration package has a namespace
// named main).
namespace ini { struct Loaded; }

namespace kui {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;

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
    // Command → display label; commands without one are shown by their readable name.
    std::unordered_map<std::string, std::string> labels;
    // The panel whose editing commands (delete, copy, paste...) run; a panel sets itself when a
    // press lands in it. Empty: none.
    std::string active_panel;
    // This frame's key strokes performed nothing: a modal window or a widget holding the
    // keyboard kept them back.
    bool held_back = false;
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

struct Panel;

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
    // Hands an http or https address to the system's handler for links; false when it could not.
    bool (*open_url)(void *udata, std::string_view url) = nullptr;
    // The colour of the screen pixel at a screen position (null: under the system cursor); false
    // when the screen cannot be read. Null when the platform has no screen to read.
    bool (*read_screen_pixel)(void *udata, const i32 *screen_pos, kui_renderer::Color *color) = nullptr;
    // Waits (blocking) for one click anywhere on the screen: true with the press and release
    // positions in screen pixels, false when it was cancelled or cannot be done.
    bool (*capture_global_click)(void *udata, i32 press[2], i32 release[2]) = nullptr;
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
    // Keys let go in the frame they went down (and not pressed again): they stay in key_down
    // until the end of the frame, so a stroke quicker than a frame is still seen held.
    Key_Set key_let_go{};
    // Set by a button press, cleared once the mouse is drag_protection_delta pixels or more
    // from mouse_pressed_pos on either axis.
    bool mouse_drag_protection = false;
    // Where the mouse was when it last left a press's protection: a drag counts its way from
    // here, however many moves the frame that took it past the protection held.
    i32 mouse_drag_start_pos[2] = {0, 0};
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
    // Per dropped file, set by what took it (a text box, or the application's own targets;
    // take_dropped_file), so that the application can say of each file that nothing took.
    std::vector<bool> dropped_file_taken;
    // The last non-modifier key pressed during this frame with the modifiers held at that moment.
    Key_Stroke pressed_key_stroke{};
    // Every key pressed during this frame, oldest first (modifier keys and auto-repeats included),
    // each with the modifiers held as it went down: of two strokes typed within one frame, each
    // keeps its own modifiers.
    std::vector<Key_Stroke> key_strokes;
    // The platform left input in its queue for the next frame (it hands out one stroke a frame):
    // input that arrived before this frame began, still to come.
    bool input_waiting = false;
    // 1 for a single press, counting up for presses in quick succession.
    i64 click_count = 0;
    Mouse_Button last_mouse_button = Mouse_Button::Left;
    f64 last_mouse_press_time = 0;  // seconds, frame time
    f64 last_click_time = 0;        // the last press on the clock clicks are counted on
    f64 last_mouse_move_time = 0;
    f64 last_key_press_time = 0;
    f64 last_input_time = 0;
    // A left press was turned into a middle press; its left release is turned too.
    bool active_alt_press = false;
    bool use_middle_click_emulation = false;
    bool use_scroll_wheel_emulation = false;
    bool use_mouse_compatibility_mode = false;
    i32 drag_protection_delta = 5;  // pixels
    // The panel in which the left button was last pressed (edge scrolling follows it).
    Panel *pressed_panel = nullptr;
    // A widget's value when it became active (scroll target, window size), for drags.
    f64 active_in_value[2] = {0, 0};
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

// Option bits of widgets, drawing procedures, panels and windows. Any bit from Resizable up
// gives a window its resize handles.
namespace Widget_Flags {
inline constexpr u64 Align_Center = u64(1) << 0;
inline constexpr u64 Align_Right = u64(1) << 1;
inline constexpr u64 No_Feedback = u64(1) << 2;
inline constexpr u64 Disabled = u64(1) << 3;
inline constexpr u64 No_Background = u64(1) << 4;
inline constexpr u64 No_Title = u64(1) << 5;
inline constexpr u64 No_Truncate = u64(1) << 6;
inline constexpr u64 Focusable = u64(1) << 7;
inline constexpr u64 Escape_Deactivates = u64(1) << 8;
inline constexpr u64 Square = u64(1) << 9;
inline constexpr u64 Round_Top = u64(1) << 10;
inline constexpr u64 Round_Bottom = u64(1) << 11;
inline constexpr u64 Round_Right = u64(1) << 12;
inline constexpr u64 Round_Left = u64(1) << 13;
inline constexpr u64 Small_Radius = u64(1) << 14;
inline constexpr u64 Hand_Cursor = u64(1) << 15;
inline constexpr u64 Hover_Priority = u64(1) << 16;
inline constexpr u64 Leaf_Section = u64(1) << 17;
inline constexpr u64 No_Clamp_Max = u64(1) << 18;
inline constexpr u64 No_Clamp_Min = u64(1) << 19;
inline constexpr u64 Multiline = u64(1) << 20;
inline constexpr u64 Enter_Submits = u64(1) << 21;
inline constexpr u64 No_Focus = u64(1) << 22;
inline constexpr u64 Live_Update = u64(1) << 23;
inline constexpr u64 Search_Icon = u64(1) << 24;
inline constexpr u64 Clear_Button = u64(1) << 25;
inline constexpr u64 Masked = u64(1) << 26;
inline constexpr u64 Number_Steps = u64(1) << 27;
inline constexpr u64 Auto_Size = u64(1) << 28;
inline constexpr u64 No_Padding = u64(1) << 29;
inline constexpr u64 Middle_Drag_Scroll = u64(1) << 30;
inline constexpr u64 Edge_Scroll = u64(1) << 31;
inline constexpr u64 Clip_To_Parent = u64(1) << 32;
inline constexpr u64 No_Scroll_X = u64(1) << 33;
inline constexpr u64 No_Scroll_Y = u64(1) << 34;
inline constexpr u64 Scroll_X = u64(1) << 35;
inline constexpr u64 Scroll_Y = u64(1) << 36;
inline constexpr u64 Thin_Scrollbars = u64(1) << 37;
inline constexpr u64 No_Shadow = u64(1) << 38;
inline constexpr u64 Marker_Top = u64(1) << 39;
inline constexpr u64 Marker_Bottom = u64(1) << 40;
inline constexpr u64 Marker_Left = u64(1) << 41;
inline constexpr u64 Marker_Right = u64(1) << 42;
inline constexpr u64 No_Create = u64(1) << 43;
inline constexpr u64 No_Close = u64(1) << 44;
inline constexpr u64 No_Move = u64(1) << 45;
inline constexpr u64 Popup = u64(1) << 46;
inline constexpr u64 Modal = u64(1) << 47;
inline constexpr u64 Resizable = u64(1) << 48;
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
// A text box wrote its text into the caller's string, changing it: the typed text committed
// (Return, the edit's end, another box taking the keyboard), a drop, or a Live_Update change.
inline constexpr u32 Committed = 0x200;
}  // namespace Interaction

// --- style.cpp ---

enum class Size_Id : u32 {
    Padding_X, Padding_Y, Spacing_X, Spacing_Y, Divider, Content_Padding_X, Content_Padding_Y, Corner_Radius,
    Corner_Radius2, Height, Menu_Item_Height, Header_Height, Title_Height, Title_Padding_X, Width, Min_Tab_Width,
    Max_Tab_Width, Node_Width, Label_Width, Param_Width, Param_Width2, Scrollbar_Size, Checkbox_Size,
    Window_Resize_Size, Treenode_Indent, Tool_Button_Size,
    Count,
};
enum class Font_Id : u32 {
    Font, Font_Bold, Font2, Font2_Bold, Font_Small, Font_Small_Bold, Font_Large, Font_Large_Bold, Font_Huge,
    Font_Huge_Bold, Font_Mono, Font_Mono_Bold,
    Count,
};
// The theme's colour slots.
enum class Color_Id : u32 {
    Text, Text_Header, Text_Dim, Text_Highlight, Dimmer, Background, Background2, Background3, Background4,
    Section_Header_Background,
    Node_Background, Node_Background_Footer, Node_Background_Previz, Disabled_Node_Background, Group_Header,
    Header_Background, Tooltip_Background, Treenode_Background, Modal_Background, Selection_Background,
    Selection_Border, Selected, Divider, Widget, Textbox_Background, Widget_Highlight, Widget_Highlight2,
    Widget_Selected, Viewport_Widget, Viewport_Widget_Highlight,
    Viewport_Accent, Grid_Line, Grid_Dot, Accent, Accent_Background, Dynamic_Accent, Locked, Favorite,
    Settings_Icon, Record,
    Error, Attention, Success, Almost_White, White, Black, Axis_X, Axis_Y, Axis_Z, Icon1,
    Icon2, Icon3, Icon_Disk, Icon_Twitter, Icon_Facebook, Icon_Youtube, Icon_Linkedin, Community, Panel_Icon,
    Node_Primitive1, Node_Primitive2, Node_Primitive3, Node_Forces, Node_Camera, Node_Collider_Red,
    Node_Collider_Green, Node_Collider_Blue, Node_Light1, Node_Light2,
    Node_Light3, Node_Drain, Node_Appearance, Node_Emitter, Node_Particles_Emitter, Node_Volume,
    Node_Particles_Manager, Node_Render, Node_Ground, Node_Sky,
    Node_Simulation, Node_Gradient, Node_Curve, Node_Import, Node_Export,
    Node_Grey_Color, Pin_Heightmap, Pin_Mask, Pin_Domain, Pin_Color, Pin_UV, Pin_Normal, Pin_Islands, Pin_Geometry,
    Pin_Grayscale, Node_Generator, Node_Modifier, Node_Filter, Node_Mask, Node_Lighting, Node_Renderer, Node_Color,
    Node_Warp, Node_Grayscale, Node_Utils, Node_Geometry, Node_Normal, Node_Islands, Node_Particles,
    Count,
};
static_assert(u32(Size_Id::Count) == 26 && u32(Font_Id::Count) == 12 && u32(Color_Id::Count) == 108);

using Color = kui_renderer::Color;

// Sizes are pixels at `scale`; font sizes are pixel heights at `scale`.
struct Style {
    i32 sizes[u32(Size_Id::Count)] = {};
    Color colors[u32(Color_Id::Count)] = {};
    f64 scale = 1.0;
    f64 line_height = 1.4;  // a multiple of a font's character height
    i64 font_sizes[u32(Font_Id::Count)] = {};
    kui_renderer::Font *fonts[u32(Font_Id::Count)] = {};

    i32 size(Size_Id id) const { return sizes[u32(id)]; }
    Color color(Color_Id id) const { return colors[u32(id)]; }
    kui_renderer::Font *font(Font_Id id) const { return fonts[u32(id)]; }
};

// The built-in theme at scale 1 (no fonts loaded).
Style default_theme();

// A size: a style size slot, or pixels (negative: that many unscaled pixels; positive: scaled by
// the style's scale; zero or none: 0, or the remainder in a row's widths and heights).
struct Unit {
    enum class Kind : u8 { None, Pixels, Size };
    Kind kind = Kind::None;
    i32 pixels = 0;
    Size_Id size = Size_Id::Padding_X;
    constexpr Unit() = default;
    constexpr Unit(i32 px) : kind(Kind::Pixels), pixels(px) {}
    constexpr Unit(Size_Id id) : kind(Kind::Size), size(id) {}
};

struct Size_Stack_Item {
    Size_Id id{};
    i32 size = 0;
};
struct Color_Stack_Item {
    Color_Id id{};
    Color color{};
};
struct Font_Stack_Item {
    Font_Id id{};
    kui_renderer::Font *font = nullptr;
};

// --- layout.cpp ---

struct Layout {
    Rect body{};  // x and y include the scroll offset
    i32 position[2] = {0, 0};
    i32 size[2] = {0, 0};
    i32 max[2] = {-16777216, -16777216};  // far corner of everything taken with growth
    Rect rect_buf[16] = {};
    i32 rect_count = 0;
    i32 widths[16] = {};
    i32 width_count = 0;
    i32 heights[16] = {};
    i32 height_count = 0;
    i64 col_idx = 0;
    i64 row_idx = 0;
    i32 next_row = 0;  // offset from body.y where the next row starts
};

// --- window.cpp ---

// A scrolling region: its layout, clip, scrollbars and the keyboard-focus cycle of its widgets.
struct Panel {
    // Widgets with keyboard focus counted so far this frame; the one whose count equals
    // pending_focus takes the focus (0: no move pending).
    i64 focus_counter = 0;
    i64 pending_focus = 0;
    f64 scroll_target[2] = {0, 0};  // the scroll offset being approached, pixels
    i32 content_size[2] = {0, 0};   // the content's extent in the previous frame, from the body origin
    i32 scroll[2] = {0, 0};         // pixels, >= 0
    i32 last_body_size[2] = {0, 0}; // the body's size without the scrollbars, previous frame
};

// A floating panel with a layer, a title bar, a close button and resize handles. The panel
// comes first, so a window is also its panel.
struct Window {
    Panel panel{};
    i32 z_index = 0;
    Rect rect{};  // title bar included
    bool open = false;
    f64 open_time = 0;  // when it was last (re)shown
    bool popup = false;
    i64 last_update_frame = 0;
    f64 last_scale = 0;  // the scale at which rect is expressed
    bool pending_position = false;
    Anchor pending_anchor = Anchor::Center;
    i32 pending_offset[2] = {0, 0};
    Rect resize_hover{};  // the resize handle under the mouse this frame; widens the hover area
    // An auto-sized window takes its content's size at the end of the frame that measured it,
    // so that the next frame places and draws it at that size; this point of its rect stays
    // where it is meanwhile (a tooltip above its widget grows upward from its bottom edge).
    bool auto_size = false;
    Anchor fit_anchor = Anchor::Top_Left;
    bool opaque = false;  // drawn with its background: nothing under its rect shows
};

// Layer of tooltips, above every layer handed out.
inline constexpr i32 tooltip_z_index = 0xFFFFFF;

// --- draw.cpp ---

// Fixed texture ids of the UI shader.
namespace Texture_Id {
inline constexpr kui_renderer::Texture_Id White = 0, Error = 1, Icons = 2, Shadow = 3;
}

enum class Icon_Scale : u32 { x100, x250, Count };
enum class Icon_State : u32 { Normal, Hover, Active, Locked };

struct Icon {
    std::string id;  // empty: no such icon
    std::span<const core::u8> png_data;
    i32 offset[2] = {0, 0};
    i32 size[2] = {0, 0};  // pixels
    f64 uv1[2] = {0, 0};
    f64 uv2[2] = {0, 0};
};

// Hash and equality of maps with text keys that are searched with a string_view: widgets look
// icons up by name every frame, and a std::string made of each name would cost more than the
// search.
struct String_Hash {
    using is_transparent = void;
    core::usize operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class T>
using String_Map = std::unordered_map<std::string, T, String_Hash, std::equal_to<>>;

struct Icons {
    String_Map<Icon> texture_data[u32(Icon_Scale::Count)];
    String_Map<std::vector<core::u8>> png_data[u32(Icon_Scale::Count)];
    String_Map<std::string> layer2;  // a second icon drawn over the first
    struct Colors { Color_Id normal = Color_Id::Text, hover = Color_Id::Text, active = Color_Id::Text; };
    String_Map<Colors> colors;
    // Names drawn that the atlas lacks (drawn as the placeholder), each logged once.
    std::set<std::string, std::less<>> missing;
};

enum class Lookup_Item_Type : u32 { Icon, Text, Rect };
struct Lookup_Item {
    Lookup_Item_Type type = Lookup_Item_Type::Rect;
    Rect rect{};
    i32 zindex = 0;
    std::string str;
};
// What was drawn where, recorded only while `active` is set.
struct Lookup {
    bool active = false;
    std::vector<Lookup_Item> items;
};

struct Context {
    Io io{};
    Icons icons{};
    Style style{};          // the current theme
    Style default_style{};  // the configured theme; style is rebuilt from it when the scale changes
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
    Window *hover_owner = nullptr;  // the window whose widget holds hover_id
    Panel *scroll_target = nullptr;
    // Set by a frame in which a panel's scroll has not reached its target yet: the frames that
    // follow move it on, with or without input.
    bool scrolling = false;
    // Set by a frame in which a window's opening fade (its shadow growing, a modal's shade
    // darkening) has not ended: the frames that follow change the picture, with or without input.
    bool fading = false;
    std::vector<u64> id_stack;
    std::vector<Window *> window_stack;
    std::vector<Panel *> panel_stack;
    std::vector<Rect> clip_stack;
    absl::flat_hash_map<u64, Basic> basic_state;
    std::vector<Finalizer> finalizers;
    // Run by end_frame, every frame, in registration order (work batched over a frame, such as
    // one texture upload for many changes, before the frame is drawn).
    std::vector<Finalizer> frame_end_hooks;
    Panel *drag_scroll_target = nullptr;
    std::vector<Layout> layout_stack;
    std::vector<Size_Stack_Item> size_stack;
    std::vector<Color_Stack_Item> color_stack;
    std::vector<Font_Stack_Item> font_stack;
    std::unordered_map<u64, Window *> window_state;
    std::unordered_map<u64, Panel *> panel_state;
    kui_renderer::Renderer renderer{};
    // Started by the platform layer (kui_session::init); stopped first at the tear-down.
    kui_session::Context session_ctx{};
    Lookup lookup{};
};

inline constexpr u64 id_seed = core::FNV64_OFFSET_BASIS;

Context *create_context();
// The toolkit's part of the tear-down: the finalizers (in registration order, with the whole
// context standing), then the shortcuts, the state maps, the stacks, the arena, the input's
// lists and the icon maps. The renderer is left to the caller.
void fini_context(Context *ctx);
// The session, input reset, key sequences, fini_context, the renderer, then the context itself.
void destroy_context(Context *ctx);

// FNV-1a over the label, restarting from the seed after every "###" that more bytes follow.
u64 hash_label(u64 seed, std::string_view label);
u64 get_id(Context *ctx, std::string_view label);
// FNV-1a over the 8 little-endian bytes of the word, seeded with the top of id_stack (the
// offset basis when the stack is empty). This and get_state are inline: widgets ask for many
// identities and values per frame, and the call would cost a fifth of the work.
inline u64 hash_word(u64 seed, u64 word) {
    u64 h = seed;
    for (int i = 0; i < 8; ++i, word >>= 8) h = (h ^ (word & 0xFF)) * core::FNV64_PRIME;
    return h;
}
inline u64 id_seed_of(const Context *ctx) { return ctx->id_stack.empty() ? id_seed : ctx->id_stack.back(); }
inline u64 get_id_int(Context *ctx, i64 n) { return ctx->last_id = hash_word(id_seed_of(ctx), u64(n)); }
// Stops the program when the pointer lies on the stack (above stack_base_ptr's frame).
u64 get_id_ptr(Context *ctx, const void *pointer);
void push_id_raw(Context *ctx, u64 id);
u64 push_id(Context *ctx, std::string_view label);
u64 push_id_ptr(Context *ctx, const void *pointer);
void pop_id(Context *ctx);

inline Basic get_state(Context *ctx, u64 id, Basic fallback = {}) {
    auto it = ctx->basic_state.find(id);
    return it == ctx->basic_state.end() ? fallback : it->second;
}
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
// True when the frame has input so far: a press (even one released again), a key or button
// held, a widget held, files dropped. reset_input stamps `last_input_time` with the frame's
// time when it is.
bool frame_has_input(const Context *ctx);
// True when the pointer is over the rect now, in the current window and clip (hover_id is the
// last frame's: files dropped with the pointer's move in one frame land by this).
bool pointer_over(const Context *ctx, Rect rect);
// Marks the frame's dropped file `index` as taken.
void take_dropped_file(Io &io, core::usize index);
// The frame's start: counters, clock (seconds), mouse delta and cursor, and the shortcut step
// unless a modal window was open in the previous frame.
void begin_input_frame(Context *ctx, f64 now);
// The frame's end: hover and active bookkeeping, the wheel to the panel that asked for it, the
// hover window, a click raising a window, and the input reset.
void end_frame(Context *ctx);
// Registers a procedure end_frame calls every frame from the next end_frame on.
void add_frame_end_hook(Context *ctx, void (*fn)(Context *ctx, void *udata), void *udata);
// The hover and active logic of one widget; called once per widget per frame, in drawing order.
u32 update_interaction(Context *ctx, u64 id, Rect rect, u64 flags);
// The same for a widget of any shape: `over` is the caller's own test of the pointer (hover
// window and clip rectangle included); `rect` only steers the scroll of a keyboard focus move.
// With `count` false the widget counter is left as it is.
u32 update_interaction_shaped(Context *ctx, u64 id, bool over, Rect rect, u64 flags, bool count);
// Gives the hover to the widget `id` of the current window at the given priority.
void take_hover(Context *ctx, u64 id, i64 priority);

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
// True when a key stroke bound to the command was pressed in this frame and kept back from
// performing it (see Shortcuts::held_back), for the one who holds them back to act on.
bool command_stroke_held_back(const Context *ctx, std::string_view command);
void delete_shortcuts(Shortcuts &shortcuts);
// The "Shortcuts" section's lines, one per binding in registration order. An unmodified ";" or
// "[" is written by its other name ("semicolon", "leftbracket"), since a line starting with
// either would read back as a comment or a section.
void write_shortcuts(std::string &buffer, const Shortcuts &shortcuts);
// Binds every line of the configuration's "shortcuts" section in file order; lines naming no key
// are ignored.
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
    // When the platform received the press (seconds on a clock of its own; negative: not known,
    // the frame time counts). Clicks are counted on it: the presses of a double click that a slow
    // frame delivers one frame apart each are still as close as the user made them.
    f64 event_time = -1;
};

// What the caller must do with the mouse capture after a message.
enum class Capture_Change { None, Capture, Release };

// Applies one mouse message to the input state: position and drag protection, press and
// release with click counting (same button, within 2 pixels, within 0.4 s) and the Alt+Left
// middle-click emulation, and the wheel (trunc(delta × scale / 3) pixels a message, Shift alone
// turning it horizontal, delta / 120 steps).
Capture_Change apply_mouse_message(Io &io, const Mouse_Message &message);
// The mouse's way this frame (pixels along axis 0 or 1) for a drag that waited for the press's
// protection: since the last frame, or in the frame the drag `begins` from where the mouse left
// the protection, so a slow frame that took every move at once moves as far as quick frames.
i32 drag_delta(const Io &io, bool begins, int axis);
// Whether a drag of something pressed (`pressed`, not yet `dragging`) begins this frame: the
// mouse has left the press's protection with the left button alone down. Sets `dragging` then.
bool begin_left_drag(const Io &io, bool pressed, bool *dragging);

// Appends typed text; each malformed byte sequence becomes U+FFFD.
void input_text(Io &io, std::string_view utf8);
// One key going down (an auto-repeat is a fresh press) or up, at a frame time: the key sets, the
// held modifiers (a released one stays until the end of the frame, and so does a key let go in
// the frame it went down), the frame's strokes and the key-sequence buffer.
void input_key(Io &io, Key key, bool down, f64 time);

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


// --- style.cpp: sizes, colours, fonts and clip rects ---

// A size in pixels at the current scale (round half away from zero, at least 1 for positive
// pixel counts).
i32 unit_to_pixels(const Context *ctx, Unit unit);
// round(v × scale) with at least 1, for pixel counts written in code.
i32 scaled(const Context *ctx, f64 v);
// A screen coordinate from a computed one, truncated toward zero; values beyond ±10^9 pixels
// (a view zoomed far in) are held there and NaN gives 0, so the conversion is always defined.
i32 to_pixel(f64 v);
void push_size(Context *ctx, Size_Id id, Unit value);
void pop_size(Context *ctx);
void push_color(Context *ctx, Color_Id id, Color color);
void pop_color(Context *ctx);
void push_font(Context *ctx, Font_Id id, kui_renderer::Font *font);
void pop_font(Context *ctx);
// The corner set the flags leave rounded (Square: none).
kui_renderer::Rounded_Corners corners_of_flags(u64 flags);
// The radius the flags select: 0 with Square, Corner_Radius2 with Small_Radius, else Corner_Radius.
i32 radius_of_flags(const Context *ctx, u64 flags);
// Pushes a clip rect on the context's stack and in the draw list. With `intersect` it is cut to
// the current one and loses the rounded corners on the sides where it stuck out.
void push_clip_rect(Context *ctx, Rect rect, bool intersect, u64 flags);
void pop_clip_rect(Context *ctx);
// The theme colour of a node type through the application's map (Text when it has no entry).
Color lookup_color(const Context *ctx, const std::unordered_map<const void *, Color_Id> &map, const void *node_type);

// --- layout.cpp ---

void push_layout(Context *ctx, Rect rect, const i32 scroll[2]);
void pop_layout(Context *ctx);
void push_layout_inset(Context *ctx, Unit margin_x, Unit margin_y);
// Row settings: a zero (or zero-sized) entry is the remainder cell; an empty span keeps that axis.
void layout_set_row(Context *ctx, std::span<const Unit> widths, std::span<const Unit> heights, bool new_row);
Rect layout_take_rect(Context *ctx, bool grow = true);
void layout_push_rect(Context *ctx, Rect rect);
void layout_cut_side(Context *ctx, bool right, Unit width, Unit gap);
// Both push the cell as a clip rect that the caller pops after the last column or row.
void layout_split_columns(Context *ctx, i32 n);
void layout_split_rows(Context *ctx, i32 n);
i32 layout_adaptive_grid(Context *ctx, Unit min_width, Unit row_height);
void layout_row_fit_texts(Context *ctx, std::span<const std::string_view> texts, bool wrap, i32 extra_width);
bool is_next_rect_visible(Context *ctx, Unit margin_x, Unit margin_y);
void fill_cell(Context *ctx, Color_Id color);

// --- window.cpp: panels and windows ---

Panel *get_panel_by_id(Context *ctx, u64 id);
void begin_panel_raw(Context *ctx, Panel *panel, u64 id, Rect rect, u64 flags);
void begin_panel(Context *ctx, std::string_view label, u64 flags);
void end_panel(Context *ctx);
// Null with No_Create when the window does not exist.
Window *get_window_by_id(Context *ctx, u64 id, u64 flags);
[[nodiscard]] bool begin_window(Context *ctx, std::string_view name, Rect rect, u64 flags);
void end_window(Context *ctx);
// The position an anchor gives a window of size (w, h) inside a platform window (W, H).
void anchor_position(Anchor anchor, i32 W, i32 H, i32 w, i32 h, i32 out[2]);
// Window titles and submenu labels show the text up to the last "##" ("###" ends it too).
std::string_view title_display_text(std::string_view name);
// Buttons and labels show the text up to the first "##".
std::string_view label_display_text(std::string_view label);
Window *current_window(const Context *ctx);
// Raises a window above every other (top_z_index + 1).
void raise_window(Context *ctx, Window *window);
// The clock of an animation drawn in `rect` of the current window: the frame's time, or 0
// while an open window with a background above the current one (as last placed) holds the
// whole rect. Hidden there, a moving animation would change no pixel on screen and only keep
// the frame from matching the one shown, so that every frame is drawn again.
f64 animation_time(const Context *ctx, Rect rect);

// --- draw.cpp ---

// The draw list with a command on the current window's layer (null without a renderer), for
// drawing with the renderer's own primitives.
kui_renderer::Draw_List *list_on_layer(Context *ctx);
void draw_rect(Context *ctx, Rect rect, Color color);
void draw_rect_rounded(Context *ctx, Rect rect, Color color, i32 radius, kui_renderer::Rounded_Corners corners);
void draw_rect_outline(Context *ctx, Rect rect, Color color);
void draw_rect_rounded_outline(Context *ctx, Rect rect, Color color, i32 radius, kui_renderer::Rounded_Corners corners);
void draw_widget_outline(Context *ctx, Rect rect, Color_Id color, u64 flags);
void draw_rect_dashed_outline(Context *ctx, Rect rect, Color color);
void draw_line(Context *ctx, const i32 p0[2], const i32 p1[2], Color color);
void draw_dashed_line(Context *ctx, const i32 p0[2], const i32 p1[2], Color color, i32 dash, i32 gap);
void draw_concave_corner(Context *ctx, Rect rect, Anchor anchor, Color corner, Color backing);
[[nodiscard]] bool draw_position_marker(Context *ctx, f64 t, Rect rect);
// The inner control points of a node link from an output (p0) to an input (p3).
void bezier_link_control_points(const Context *ctx, const i32 p0[2], const i32 p3[2], i32 p1[2], i32 p2[2]);
void draw_bezier_curve(Context *ctx, const i32 p0[2], const i32 p3[2], Color color, f64 thickness);
void draw_image(Context *ctx, Rect rect, kui_renderer::Texture_Id texture, const f64 uv0[2], const f64 uv1[2], Color color);
i32 draw_text(Context *ctx, const i32 baseline[2], std::string_view text, Color color, Font_Id font);
i32 draw_text_in_rect(Context *ctx, Rect rect, std::string_view text, Color color, Font_Id font, u64 flags);
// Byte ranges [start, end), ascending and not overlapping, drawn in Text_Highlight and Font_Bold.
i32 draw_text_highlighted(Context *ctx, Rect rect, std::string_view text, std::span<const std::array<i64, 2>> ranges,
                          u64 flags);
void draw_icon(Context *ctx, Rect rect, std::string_view name, Color color);
void draw_icon_with_state(Context *ctx, Rect rect, std::string_view name, Icon_State state);
void draw_widget_icon(Context *ctx, u64 id, Rect rect, std::string_view name, u64 flags);
// The hover tint and the press ripple of a clickable widget.
void draw_widget_feedback(Context *ctx, u64 id, Rect rect, u64 flags);
void draw_pulsing_highlight(Context *ctx, Rect rect, Color color, f64 speed);
Rect draw_xy_pad_frame(Context *ctx, const f64 position[2]);
void lookup_push_item(Context *ctx, Lookup_Item item);
// The editors' rubber band: starts on a plain left press in the hovered window, fades out after
// the release.
void selection(Context *ctx, Rect *band, bool *selecting);

// --- text.cpp: text utilities ---

// Word wrap at white space; the lines are views into the text.
std::vector<std::string_view> format_to_lines(kui_renderer::Font *font, std::string_view text, i32 width);
// format_to_lines, with a word wider than the width on its own (a long path) broken where it
// reaches the edge, after its last '/' there when it has one: no line is wider than the width
// but one of a single character.
std::vector<std::string_view> wrap_text_to_lines(kui_renderer::Font *font, std::string_view text, i32 width);
// The text, or its longest prefix that fits with "..." appended.
std::string truncate_text(kui_renderer::Font *font, std::string_view text, i32 width);
// The widest line of a text that may hold line feeds.
i32 measure_text(std::string_view text, kui_renderer::Font *font);
std::string time_remaining_to_string(i64 seconds, i64 units);
// The age of a time `nanoseconds` in the past (negative: in the future): "just now" within a
// second, else the largest whole unit with "ago" or "from now" ("5 minutes ago").
std::string time_distance_to_string(i64 nanoseconds);
std::string identifier_to_label(std::string_view identifier);
// The icon of that name for the current scale; an all-zero icon when there is none.
Icon get_scaled_icon(const Context *ctx, std::string_view name);
// The integer line height of a font slot (character height × line height).
i32 line_height(const Context *ctx, Font_Id font);

// --- label.cpp: labels and buttons ---

void icon_label(Context *ctx, u64 id, Rect rect, std::string_view text, std::string_view icon, Color color,
                Font_Id font, u64 flags);
void label(Context *ctx, std::string_view text, std::string_view icon = {});
void label_wrapped(Context *ctx, std::string_view text, Font_Id font);
u32 button(Context *ctx, std::string_view label, std::string_view icon = {}, u64 flags = 0);
// A menu row; a click closes every popup on the window stack.
u32 menu_item(Context *ctx, std::string_view label, std::string_view detail = {}, std::string_view icon = {},
              u64 flags = 0);
// The narrowest menu row (Menu_Item_Height high, as a popup's rows are) in which `menu_item`
// shows its label whole before the right-hand text; the icon, when given, takes a square.
i32 menu_item_width(const Context *ctx, std::string_view label, std::string_view detail = {}, std::string_view icon = {});

// --- popup.cpp: popups, menus and tooltips ---

void open_popup(Context *ctx, std::string_view name);
void toggle_popup(Context *ctx, std::string_view name);
[[nodiscard]] bool begin_popup(Context *ctx, std::string_view name, Unit min_width = {});
void end_popup(Context *ctx);
[[nodiscard]] bool begin_submenu(Context *ctx, std::string_view label, std::string_view icon = {});
void end_submenu(Context *ctx);
// For the widget drawn last; `beside` places it to the right (or left) instead of above.
[[nodiscard]] bool begin_tooltip(Context *ctx, Rect rect, bool force, bool beside);
void end_tooltip(Context *ctx, bool open);
void tooltip(Context *ctx, std::string_view text, std::string_view icon = {}, bool force = false, bool beside = false);
void command_tooltip(Context *ctx, std::string_view command, std::string_view label = {});

// --- commands.cpp: command labels, menu rows and links ---

// The registered label, else the command made readable ("project-save" → "Project Save").
std::string get_command_label(const Context *ctx, std::string_view command);
// The text of the first key stroke bound to the command; empty when none is.
std::string get_command_key_stroke(const Context *ctx, std::string_view command);
// A menu row showing the command's first key stroke; a click performs the command.
u32 command_menu_item(Context *ctx, std::string_view command, std::string_view label, std::string_view icon = {},
                      u64 flags = 0);
// `menu_item_width` of the command's row, whose right-hand text is its key stroke.
i32 command_menu_item_width(const Context *ctx, std::string_view command, std::string_view label,
                            std::string_view icon = {});
u32 shortcut_row(Context *ctx, std::string_view label, std::string_view icon, std::string_view tooltip_text,
                 u64 flags = 0);

// What a link is allowed to do: web addresses go to the system's handler, "shortcut:" links
// perform one of the program's commands, "project:" links name a path for the caller; every
// other scheme and every bare path is refused.
enum class Link_Kind { Refused, Web, Shortcut, Project };
struct Link_Target {
    Link_Kind kind = Link_Kind::Refused;
    std::string_view value;  // the address, the command or the path
};
Link_Target classify_link(std::string_view url);
// Acts on a clicked link: opens web addresses through the Io, performs shortcut commands.
// Returns what was done; a refused link is logged and does nothing.
Link_Target open_link(Context *ctx, std::string_view url);

// --- fonts.cpp ---

// The built-in typeface of a font slot ("Roboto-Medium.ttf", "Roboto-Bold.ttf", "RobotoMono-...").
std::string_view font_file_of_slot(Font_Id slot);
// Loads every slot's font at the style's font size into the style (the renderer must be up).
void load_style_fonts(Context *ctx);

// --- icons.cpp ---

// Decodes every icon of `icons.png_data` (both scales, the placeholder "kui_placeholder" added
// to each) and packs them into one RGBA atlas 2049 pixels wide, tallest first in rows; fills
// `icons.texture_data` with each icon's cell. Icons that do not decode are left out (logged);
// once the asset package's reads are stopped (kam::read_stop_requested) the rest are left out
// and nothing is logged: a stopped read is no damaged icon.
kui_renderer::Image bake_icons(Context *ctx, kio::Context *kio_ctx, kam::Context *kam_ctx);
// The window-shadow picture as RGBA: the grey in red, green and blue, alpha as alpha. Empty
// when it does not decode (logged unless the reads are stopped, as bake_icons).
kui_renderer::Image bake_shadow(kio::Context *kio_ctx, kam::Context *kam_ctx);

// --- icon_set.cpp ---

// The Color_Id whose enumerator name is exactly `name`; empty for any other text.
std::optional<Color_Id> color_string_to_id(std::string_view name);
// Records one icon file: the PNG bytes of that scale, the colour group's three tints and the
// second layer's name (empty: none).
void register_icon(Context *ctx, std::string_view name, std::string_view layer2, Icon_Scale scale,
                   std::span<const u8> png, Icons::Colors colors);
// Checks a table of icon files ("<icon>.<alias>.<100|250>.png" and "aliases.txt") and
// registers every icon of it. Returns the first fault's message ("Missing aliases.txt", ...);
// empty when all went in. Nothing is decoded here.
[[nodiscard]] std::string register_icon_files(Context *ctx, std::span<const kui_icon_art::File> files);
// Registers the built-in icon set; any fault in it is fatal (core::panic with the message).
void init_icons(Context *ctx);

}  // namespace kui
