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
// The platform context owns the one window, its OpenGL context (through the renderer) and the
// loop: `init` once after the toolkit context exists, then `run` until `quit`; `step` is one UI
// frame (also run from the application's yield during long work); `fini` once at shutdown.
//
// Files: mouse.cpp (hit-test regions), key_map_linux.cpp (the key and
// mouse-button maps over SDL's codes), events_linux.cpp (SDL events into kui::Io),
// message_box_linux.cpp (message boxes, the clipboard), desktop_linux.cpp (cursors, the cursor
// position, links, the hit-test callback), platform_linux.cpp (init, the loop, the frame step,
// event polling, the idle waits, fini).
#pragma once

#include "kui/kui.h"
#include "kui/renderer/kui_renderer.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

union SDL_Event;
struct SDL_Window;
struct SDL_Cursor;

namespace kts {
struct Context;
}
namespace kio {
struct Context;
}
namespace kam {
struct Context;
}

namespace kui_sdl {

using core::f64;
using core::f32;
using core::i32;
using core::i64;
using core::usize;
using core::u64;
using core::u32;

struct Context;

// The application's three procedures. `frame_update` draws the user interface inside the UI
// frame; `step` is the per-frame work after it; `keep_running` says whether frames must follow
// each other without waiting for input.
using Frame_Proc = void (*)(Context *ctx, void *user_data);
using Keep_Running_Proc = bool (*)(Context *ctx, void *user_data);

// The nine system cursors, one per kui::Mouse_Cursor (SDL_Cursor pointers).
inline constexpr usize cursor_count = 9;
struct Cursors {
    void *cursors[cursor_count] = {};
    bool shared[cursor_count] = {};  // the Default cursor stands in for one SDL could not make
};

// What the hit-test callback reads besides the window: the style's resize size and the held
// buttons from the context, and whether the application's title area is under the mouse.
struct Hit_Test_State {
    const kui::Context *ctx = nullptr;
    bool caption_hovered = false;
    i32 caption_point[2] = {0, 0};  // the mouse position the flag was judged at
};

struct Context {
    kui::Context *ui = nullptr;          // owned from init on; destroyed by fini
    kts::Context *task_pool = nullptr;   // not owned
    kio::Context *file_system = nullptr;
    kam::Context *assets = nullptr;
    bool quit = false;  // the loop ends; step refuses to run while it is set
    f64 debug_sleep = 0;  // seconds slept after each loop iteration (whole milliseconds)
    SDL_Window *window = nullptr;
    Cursors cursors;  // indexed by kui::Mouse_Cursor
    kui::Mouse_Cursor current_cursor = kui::Mouse_Cursor::Default;
    bool was_maximized = false;
    bool caption_hovered = false;  // the application's title strip is under the mouse
    i32 caption_point[2] = {0, 0};  // where the mouse was when `caption_hovered` was judged
    f64 last_active_time = 0;      // wall clock of the last frame with input or work to do
    u32 frames_since_active = 0;   // frames ended since that one
    kui_renderer::Texture *shadow_texture = nullptr;  // built by the first step
    kui_renderer::Texture *icons_texture = nullptr;
    Frame_Proc frame_update = nullptr;
    Frame_Proc step = nullptr;
    Keep_Running_Proc keep_running = nullptr;
    bool in_frame = false;  // while frame_update (or init) runs; a step then is refused
    bool rebuild_assets = false;
    void *user_data = nullptr;
    i64 frame_start_ns = 0;  // the loop iteration's start, for the profiler's frame marker
    bool shown = false;      // the window was shown after the first iteration
    bool hidden = false;     // see Init_Options::hidden
    // Read by the window system's hit test; `caption_hovered` is copied in before each frame's
    // events, so a press is judged by the frame the user saw.
    Hit_Test_State hit_test;
    // The frame report (see Init_Options::frame_report_path; empty: none) and the frames
    // presented (a frame the back end left out because the screen already showed it counts).
    std::string frame_report_path;
    u64 frames_done = 0;
    // With the frame report on, SIGUSR1 asks to hear when the window has settled: the report's
    // second number counts the requests answered. One is answered once two frames that began
    // after it have ended without input, without a scroll on its way or a window's opening fade
    // under way, and without work the application has pending (see Keep_Running_Proc), the last
    // one presented: what the screen shows then stays until the next input.
    u64 settled_done = 0;
    bool settle_asked = false;
    u32 settle_quiet_frames = 0;  // frames since the request with neither input nor work
    // The next frame is presented whatever it shows (the first after the window is shown), and
    // the window size of the last frame.
    bool present_next = false;
    i32 presented_size[2] = {0, 0};
    // Wall-clock seconds (wall_clock_seconds) of the application's next timed work, 0 for none:
    // the idle and minimised waits end once it has come, so that one frame runs for it without
    // input. The application sets it again in each frame.
    f64 wake_time = 0;
};

struct Init_Options {
    kts::Context *task_pool = nullptr;
    kio::Context *file_system = nullptr;
    kam::Context *assets = nullptr;
    kui::Context *ui = nullptr;  // the platform context owns it from now on
    std::string_view title;
    i32 width = 0, height = 0;  // before DPI scaling
    bool dpi_scaling = false;   // scale the window and the style by the display's DPI / 96
    bool vsync = false;
    std::string_view backend = "gl";
    void *backend_user = nullptr;
    Frame_Proc frame_update = nullptr;
    Frame_Proc step = nullptr;
    Keep_Running_Proc keep_running = nullptr;  // null: never keep running
    void *user_data = nullptr;
    // When given, a file every step rewrites with the number of frames presented so far (one left
    // out because the screen already shows it counts), once its frame is, and after it the number
    // of settle requests answered (see Context::settled_done): a program that drives the window
    // from outside (a test) learns when its input was taken and drawn, and when nothing more is
    // coming, without guessing. The process then answers SIGUSR1 as such a request.
    std::string_view frame_report_path;
    // A run nobody watches (a command-line export): the window is never shown, raised or
    // focused, and its events are dropped, so the run takes no input from the display. It still
    // has its OpenGL context and draws every frame as a shown one does.
    bool hidden = false;
    // When given, where a failed init says why in the user's words: what SDL, the window system
    // or the OpenGL driver refused, and what the driver offers.
    std::string *failure = nullptr;
};

// Starts SDL, creates the hidden borderless window (never smaller than 800 x 600) with its
// OpenGL 4.5 core context and the renderer. Null on failure, with the reason logged as an
// Error; everything made is torn down again (the toolkit context included).
[[nodiscard]] Context *init(const Init_Options &options);
// The longest `debug_sleep` pause; a larger value (infinity among them) pauses this long.
inline constexpr f64 DEBUG_SLEEP_MAX_SECONDS = 60;
// The pause after each loop iteration for `debug_sleep` seconds: whole milliseconds rounded
// toward zero, in nanoseconds, at most DEBUG_SLEEP_MAX_SECONDS; 0 for zero, negative and NaN.
i64 debug_sleep_ns(f64 seconds);
// One iteration of the main loop: the platform step, the application's step, the profiler's
// frame end, the `debug_sleep` pause, and the window shown after the first iteration. False
// when the loop must end (a refused step, or `quit` set).
bool run_once(Context *ctx);
// The main loop: run_once until it says to end.
void run(Context *ctx);
// True once SIGTERM, SIGINT or SIGHUP arrived (init takes them in SDL's place): the next step
// sets `quit` and the loop ends without asking anything, as a run ended from outside should. A
// signal that comes during a frame's update ends the loop with that frame, undrawn.
bool termination_requested();
// Takes SIGTERM, SIGINT and SIGHUP from here on: each only asks the stop that
// termination_requested tells (init takes them too). A program calls it first thing, so that a
// signal that comes before init (while its services start) is a stop it ends in words, not the
// signal's default end of the process.
void take_termination_signals();
// One UI frame. False when the loop must end. A step asked for while a frame is drawn (or
// during init) is refused with a Warning and leaves `quit` alone; after `quit` it is refused
// too.
[[nodiscard]] bool step(Context *ctx);
// One UI frame for a window system that blocks the main loop while the window is moved or
// resized: `step` alone, so the user interface keeps drawing while the application's own step
// waits for the loop to get control back. X11 never blocks the loop, so nothing calls it on a
// timer here; its answer is step's.
[[nodiscard]] bool move_timer_step(Context *ctx);
// Whether an auto-hiding task bar sits on that edge of the monitor (left, top, right or bottom).
// No Linux desktop offers that query: always false, so a maximised window keeps its full size.
enum class Screen_Edge : core::u8 { Left, Top, Right, Bottom };
bool autohide_taskbar_on_edge(Screen_Edge edge, const kui::Rect &monitor);
// Translates every pending SDL event of this frame (take_frame_event) into the toolkit's input;
// true when there was one, taken or left for the next frame (Io::input_waiting says which).
bool poll_events(Context *ctx);
// True for a button release of a button pressed since the toolkit's last frame.
bool release_waits_for_next_frame(const kui::Context *ctx, const SDL_Event &event);
// Tears down the toolkit context with its renderer (and the OpenGL context), the cursors, the
// window and SDL, and frees the platform context. Safe on null.
void fini(Context *ctx);
// The desktop size of every display SDL reports (SDL's video must be running).
std::vector<std::array<i32, 2>> display_sizes();
// The platform context made by init (null before and after).
Context *current();
// Seconds since 1970-01-01 UTC.
f64 wall_clock_seconds();
// The first display's horizontal DPI over 96 (1 when SDL cannot tell).
f64 display_content_scale();
// Gives the window the picture of a PNG file (RGBA) as its icon. False when it could not be
// read; the window then keeps the system's icon.
bool set_window_icon(Context *ctx, std::span<const core::u8> png);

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
    i32 caption_point[2] = {0, 0};  // the mouse position the application judged it at
};

// The resize border counts only with no button held and the window not maximised; elsewhere
// the caption answers while the application says it is hovered and the point is where it was
// judged. A press elsewhere (the mouse moved since the last frame) goes to the application: what
// lies under it there is not known, and a window move would swallow a press meant for a widget.
Hit_Region hit_test_region(const Hit_Test_Input &in);

// --- per platform (events_linux.cpp) ---

// What the platform step must do after one event.
struct Event_Result {
    bool quit_requested = false;  // restore or maximise and raise the window ("quit" is performed)
    kui::Capture_Change capture = kui::Capture_Change::None;
};

// What one frame has taken from SDL's queue so far (start each frame with a new one).
struct Frame_Events {
    bool moved = false;
    bool button_taken = false;   // a press or a release
    bool key_taken = false;      // a key going down or up, or typed text
    bool stroke_taken = false;   // a key other than a modifier went down (an auto-repeat aside)
    bool command_taken = false;  // one that typed nothing, or with a modifier other than Shift
    bool held = false;           // the next event waits for the next frame
};
// Takes the next event of this frame from SDL's queue (pump it first); false once the queue is
// empty or its next event waits for the next frame. The queue keeps what waits, in order, so
// no input is lost however long a frame takes:
// - one button event a frame, and none after a move or a key: a click quicker than a frame
//   reaches the widgets as a press, then a release, each where it happened, with the widget
//   under the press hovered in the frame before and a key before it already handled;
// - no move, key or typed text after a button event: the release is judged where it happened,
//   and a key stroke after a click is not refused because the click's widget was still held
//   when the frame began (shortcuts wait while a widget is active);
// - typing goes together: keys whose press types a character (its text right behind it, no
//   modifier but Shift held in the frame), their text, their releases and Shift, however many,
//   so a word typed during one long frame arrives whole in the next;
// - any other key stroke (Return, Backspace, an arrow, Ctrl+Z) is the frame's only one, and no
//   key goes down after it: widgets read the frame's keys as a set, with the modifiers held in
//   the frame, and apply its text before its keys. It waits after another stroke and after a
//   modifier let go in the frame; Ctrl, Alt and Super wait after a stroke too.
// A key let go in the frame it went down stays down until the frame ends (kui::input_key), so a
// release never waits for a key's sake. Each stroke keeps the modifiers held at its press.
// Moves, typed text and the wheel between those are merged into the frame that takes them.
// Translate each event before taking the next.
bool take_frame_event(const kui::Context *ctx, Frame_Events *frame, SDL_Event *event);

// Writes one SDL event into the context's input: keys through the key map, modifiers, typed
// text, dropped files, focus loss, the window size (heights under 101 pixels are ignored) and
// the mouse through kui::apply_mouse_message. `scale` is the style's scale for the wheel. A
// dropped file lands where the drop names (note_drop_position), not where the pointer rests:
// the mouse moves there first.
Event_Result translate_event(kui::Context *ctx, const SDL_Event &event, f32 scale);
// Where the drag under way is over the window (window pixels), as the window system's drop
// protocol says; the drop that follows lands there. Forgotten when the drop has ended.
void note_drop_position(i32 x, i32 y);
// Takes the window system's drop position messages (X11's XdndPosition, which SDL does not pass
// on) into note_drop_position; the window system's other messages are left to SDL alone.
void watch_drop_position();

// --- per platform (message_box_linux.cpp) ---

// Values are the SDL button ids.
enum class Message_Box_Button : int { Unknown = 0, Yes = 1, No = 2, Ok = 3 };

// A run that must never wait on a person (command-line export, no display): every message box
// prints its title and text to stderr, is logged, and takes its default answer at once.
void set_message_box_batch(bool batch);
// The message as the box shows it: every line of more than `columns` bytes broken at its last
// blank within them (the blank goes), and a word longer than that (a path) after its last '/'
// within them, else at `columns`, never inside a UTF-8 sequence.
inline constexpr core::usize MESSAGE_BOX_COLUMNS = 90;
std::string wrap_message_box_text(std::string_view text, core::usize columns);
// Whether the environment names a display (X11 or Wayland) to show windows and boxes on.
bool display_available();
// A native modal box: "Ok" alone, or "Yes" and "No"; Return answers Ok or Yes. A termination
// signal (termination_requested) closes it, with its process, and answers Unknown. The message
// is shown wrapped to MESSAGE_BOX_COLUMNS (wrap_message_box_text): the system's box draws each
// line as it stands, and one long line would reach past the screen's edges.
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

// The system cursors, and an invisible 1 x 1 one for None. False when one of them could not
// be made; the Default cursor then stands in for it.
bool create_cursors(Cursors *cursors);
void destroy_cursors(Cursors *cursors);
// Shows the cursor's shape (None: the invisible cursor).
void set_cursor(const Cursors &cursors, kui::Mouse_Cursor cursor);

// The kui::Io procedure that moves the cursor to a position in the program's window (client
// pixels); udata is not used. False when the program has no window.
bool set_mouse_pos(void *udata, const i32 pos[2]);
// The eyedropper's screen access (X11): the screen pixel at a position (null: under the
// cursor), false outside the screen; and one left click anywhere on the screen under a pointer
// grab with a crosshair cursor, blocking until it ends; a key or another button cancels it.
bool read_screen_pixel(void *udata, const i32 *screen_pos, kui::Color *color);
bool capture_global_click(void *udata, i32 press[2], i32 release[2]);
// The kui::Io procedure for links: an http or https address (nothing else) goes to the
// desktop's handler; false when it was refused or could not be handed over.
bool open_url(void *udata, std::string_view url);

// Moves and resizes the borderless window through the window system; `state` must outlive
// the window. False when the window system does not support it.
bool install_hit_test(void *sdl_window, Hit_Test_State *state);

}  // namespace kui_sdl
