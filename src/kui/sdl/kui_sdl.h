// kui_sdl: the platform layer of the toolkit on SDL2.
//
// Translates the window system's input into `kui::Io`. Key events go through the key map (SDL
// key code → `kui::Key`); mouse motion, buttons and the wheel go through
// `kui::apply_mouse_message`, so that every platform counts clicks, protects drags and scales
// the wheel the same way. The borderless main window is moved and resized through a
// hit-test callback whose regions `hit_test_region` computes.
//
// Thread rules: main thread only.
//
// Files: mouse.cpp (hit-test regions), key_map_linux.cpp (the key and
// mouse-button maps over SDL's codes), events_linux.cpp (SDL events into kui::Io),
// message_box_linux.cpp (message boxes, the clipboard), desktop_linux.cpp (cursors, the cursor
// position, links, the hit-test callback).
#pragma once

#include "kui/kui.h"

#include <optional>

union SDL_Event;

namespace kui_sdl {

using core::f64;
using core::f32;
using core::i32;

// Regions of the borderless window for moving and resizing.
enum class Hit_Region {
    Client, Caption, Left, Right, Top, Top_Left, Top_Right, Bottom, Bottom_Left, Bottom_Right,
};

struct Hit_Test_Input {
    i32 point[2] = {0, 0};       // window pixels
    i32 window_size[2] = {0, 0};
    i32 resize_size = 0;         // the style's Window_Resize_Size; the border is twice this
    bool button_held = false;
    bool maximized = false;
    bool caption_hovered = false;
};

// The resize border counts only with no button held and the window not maximised; elsewhere
// the caption answers while the application says it is hovered.
Hit_Region hit_test_region(const Hit_Test_Input &in);

// --- per platform (events_linux.cpp) ---

// What the platform step must do after one event.
struct Event_Result {
    bool quit_requested = false;  // restore or maximise and raise the window ("quit" is performed)
    kui::Capture_Change capture = kui::Capture_Change::None;
};

// Writes one SDL event into the context's input: keys through the key map, modifiers, typed
// text, dropped files, focus loss, the window size (heights under 101 pixels are ignored) and
// the mouse through kui::apply_mouse_message. `scale` is the style's scale for the wheel.
Event_Result translate_event(kui::Context *ctx, const SDL_Event &event, f32 scale);

// --- per platform (message_box_linux.cpp) ---

// Values are the SDL button ids.
enum class Message_Box_Button : int { Unknown = 0, Yes = 1, No = 2, Ok = 3 };

// A run that must never wait on a person (command-line export, no display): every message box
// prints its title and text to stderr, is logged, and takes its default answer at once.
void set_message_box_batch(bool batch);
// A native modal box: "Ok" alone, or "Yes" and "No"; Return answers Ok or Yes.
Message_Box_Button message_box(std::string_view title, std::string_view message, bool ok_only, bool error);

// The clipboard procedures of kui::Io over SDL's clipboard (SDL's video must be running).
void set_clipboard_text(void *udata, std::string_view text);
std::string get_clipboard_text(void *udata);

// --- per platform (key_map_linux.cpp) ---

// The key of an SDL key code; empty for codes the toolkit does not report.
std::optional<kui::Key> lookup_key(i32 sdl_keycode);
// The button of an SDL mouse-button number (SDL_BUTTON_LEFT ...); empty for the others.
std::optional<kui::Mouse_Button> lookup_mouse_button(core::u8 sdl_button);
// The SDL hit-test answer of a region.
int to_sdl_hit_test(Hit_Region region);

// --- per platform (desktop_linux.cpp) ---

// The nine system cursors, one per kui::Mouse_Cursor (SDL_Cursor pointers).
inline constexpr core::usize cursor_count = 9;
struct Cursors {
    void *cursors[cursor_count] = {};
};
// False when one of them could not be made (that one stays null and is never set).
bool create_cursors(Cursors *cursors);
void destroy_cursors(Cursors *cursors);
// Shows the cursor's shape; None hides the cursor.
void set_cursor(const Cursors &cursors, kui::Mouse_Cursor cursor);

// The kui::Io procedure that moves the cursor to a position in the program's window (client
// pixels); udata is not used. False when the program has no window.
bool set_mouse_pos(void *udata, const i32 pos[2]);
// The kui::Io procedure for links: an http or https address (nothing else) goes to the
// desktop's handler; false when it was refused or could not be handed over.
bool open_url(void *udata, std::string_view url);

// What the hit-test callback reads besides the window: the style's resize size and the held
// buttons from the context, and whether the application's title area is under the mouse.
struct Hit_Test_State {
    const kui::Context *ctx = nullptr;
    bool caption_hovered = false;
};
// Moves and resizes the borderless window through the window system; `state` must outlive
// the window. False when the window system does not support it.
bool install_hit_test(void *sdl_window, Hit_Test_State *state);

}  // namespace kui_sdl
