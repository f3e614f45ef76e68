// The application's process-wide state: `main::app`, one record holding the preferences
// (`main::Config`) and the state the shell keeps beside them, with the values every field has
// before the configuration file is read and the values the configuration loader stores when a
// key, its section or the whole file is missing.
//
// Every field starts zero, false or empty unless its declaration says otherwise; `main::app`
// holds these values before `main` runs, and nothing here allocates until it is written.
// Main thread only: the shell, the configuration loader and writer, the panels, the simulation
// set-up and the export code read and write the fields directly.
//
// Files of preferences/:
//   app_state.cpp        the state's definition and its defaults
//   config_load.cpp      reading config.ini into the preferences
//   config_save.cpp      writing the preferences back to config.ini
//   recent_projects.cpp  the recent-projects list and the last directories
#pragma once

#include "color_gradient/color_gradient.h"
#include "core/core.h"
#include "fumoraxy2/simulator/enums/enums.h"
#include "ini/ini.h"
#include "fumoraxy2/editors/graph/graph_editor.h"
#include "kui/kui.h"
#include "plat/plat.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kio {
struct Context;
}
namespace kui_sdl {
struct Context;
}
namespace fumoraxy_simulator {
struct Context;
}

namespace main {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

struct Project;

// The SDF antialiasing mode and the particle blending quality of the project and of the
// preferences (the simulator's own enumerations: None 0, FXAA 1; Low 0, High 1).
using SDF_Aa_Mode = fumoraxy_simulator::SDF_Aa_Mode;
using SOIT_Quality = fumoraxy_simulator::SOIT_Quality;

// Render quality of the viewport (preferences) or of exports (project settings). The member
// defaults are a new project's export quality before DEFAULT_EXPORT_QUALITY's changes.
struct Render_Quality_Settings {
    i64 lighting_quality = 1;  // 0 full, 1 half, 2 and up quarter resolution of the lighting
    bool checkerboard_rendering = false;
    // Checkerboard rendering only while no particles are connected.
    bool disable_checkerboard_part = false;
    bool raymarch_tricubic = true;
    bool raymarch_tricubic_smoke = true;
    bool raymarch_tricubic_shadows = true;
    f64 raymarch_tricubic_intensity = 1.0;
    bool raymarch_tricubic_ambient = true;
    bool raymarch_HQgradients = true;
    f64 raymarch_step_len = 0.25;
    bool raymarch_dithering = true;
    f64 raymarch_dithering_intensity = 0.25;
    SDF_Aa_Mode SDF_aa = SDF_Aa_Mode::None;
    SOIT_Quality SOIT_quality = SOIT_Quality::Low;
};

// The viewport quality of the preferences before the file is read; every key of the
// "Viewport Render Quality" section keeps this value when it is missing.
inline constexpr Render_Quality_Settings DEFAULT_VIEWPORT_QUALITY{
    .lighting_quality = 1,
    .checkerboard_rendering = true,
    .disable_checkerboard_part = true,
    .raymarch_tricubic = false,
    .raymarch_tricubic_smoke = false,
    .raymarch_tricubic_shadows = false,
    .raymarch_tricubic_intensity = 1.0,
    .raymarch_tricubic_ambient = false,
    .raymarch_HQgradients = false,
    .raymarch_step_len = 1.5,
    .raymarch_dithering = true,
    .raymarch_dithering_intensity = 1.0,
    .SDF_aa = SDF_Aa_Mode::FXAA,
    .SOIT_quality = SOIT_Quality::Low,
};

// --- camera control ---

enum class Camera_Control_Kind : i64 { Default = 0, Blender = 1, Industry_Compatible = 2 };
inline constexpr std::string_view camera_control_kind_names[] = {"Default", "Blender", "Industry_Compatible"};
enum class Camera_Zoom_Axis : i64 { Vertical = 0, Horizontal = 1 };
inline constexpr std::string_view camera_zoom_axis_names[] = {"Vertical", "Horizontal"};

// How the viewport camera follows the mouse ("Camera" section), and the navigation's
// per-frame values kept beside it.
struct Camera_Control_Settings {
    Camera_Control_Kind control_kind = Camera_Control_Kind::Default;
    bool orbit_invert_y = false;
    f64 orbit_sensitivity_degrees = 0.4;
    f64 pan_sensitivity = 10.0;
    Camera_Zoom_Axis zoom_axis = Camera_Zoom_Axis::Vertical;
    bool zoom_invert_direction_mouse = false;
    bool zoom_invert_direction_wheel = false;
    // Not stored: set by the viewport navigation every frame (0.1, or 0.02 with the Default
    // control kind and Shift held).
    f64 speed_scale = 0;
    // Not stored: taken from the camera every frame while the viewport is not the active
    // widget, so during a drag they hold the values of the drag's start.
    std::array<f64, 2> nav_start_point{0, 0};
    f64 nav_start_value = 0;
};

// The record that start-up begins with and that "Reset To Defaults" copies back whole.
inline constexpr Camera_Control_Settings DEFAULT_CAMERA_CONTROL{};

// Clamps of the values read from the file. The lower bound is applied first, so a value that
// is not a number ends at the lower bound.
inline constexpr f64 PAN_SENSITIVITY_MIN = 1, PAN_SENSITIVITY_MAX = 100;
inline constexpr f64 ORBIT_SENSITIVITY_MIN = 0.001, ORBIT_SENSITIVITY_MAX = 15;
inline constexpr i64 MAX_UNDO_HISTORY_MIN = 128, MAX_UNDO_HISTORY_MAX = 65536;

inline f64 clamp_lower_first(f64 v, f64 lo, f64 hi) {
    if (!(v >= lo)) v = lo;
    if (v > hi) v = hi;
    return v;
}
inline i64 clamp_max_undo_history(i64 v) { return std::clamp(v, MAX_UNDO_HISTORY_MIN, MAX_UNDO_HISTORY_MAX); }
inline f64 clamp_pan_sensitivity(f64 v) { return clamp_lower_first(v, PAN_SENSITIVITY_MIN, PAN_SENSITIVITY_MAX); }
inline f64 clamp_orbit_sensitivity(f64 v) {
    return clamp_lower_first(v, ORBIT_SENSITIVITY_MIN, ORBIT_SENSITIVITY_MAX);
}

// --- lists of the preferences ---

// A (name, value) pair of the preferences' "User Variables" list.
struct User_Variable {
    std::string name;
    std::string value;
};

// A named output size of the export panels ("Image Dimension Presets").
struct Image_Dimension_Preset {
    std::string name;
    i64 width = 0;
    i64 height = 0;
};

// The presets a configuration without an "Image Dimension Presets" section gets, in order.
struct Builtin_Preset {
    std::string_view name;
    i64 width, height;
};
inline constexpr Builtin_Preset BUILTIN_IMAGE_DIMENSION_PRESETS[] = {
    {"256", 256, 256},    {"512", 512, 512},     {"1024", 1024, 1024},  {"2048", 2048, 2048},
    {"4096", 4096, 4096}, {"720p", 1280, 720}, {"1080p", 1920, 1080}, {"4k", 3840, 2160},
};

enum class Last_Directory_Type : u8 {
    Project = 0,
    Backplate = 1,
    Vector_Field = 2,
    Animation = 3,
    Export_Image = 4,
    Export_Vdb = 5,
    Color_Gradient = 6,
    Color_Gradient_Image = 7,
    Export_Particles = 8,
    COUNT = 9,
};
inline constexpr std::string_view last_directory_type_names[] = {
    "Project",      "Backplate",  "Vector_Field",   "Animation",           "Export_Image",
    "Export_Vdb", "Color_Gradient", "Color_Gradient_Image", "Export_Particles",
};
static_assert(std::size(last_directory_type_names) == usize(Last_Directory_Type::COUNT), "one name per kind");

// Red, green, blue, alpha of the colour picker's lists.
using Color = std::array<f64, 4>;

inline constexpr usize LAYOUT_TEXT_SIZE = 321;
inline constexpr usize LAYOUT_COUNT = 4;

// --- the preferences record ---
//
// Fields with a key are written to the configuration file; the others are run-time state kept
// in the same record and never written. The comment "absent: X" gives the value the loader
// stores when the key is missing where it differs from the initial value.
struct Config {
    i64 layout_index = 0;      // [UI], the stored layout copied into layout_text
    f64 graph_tree_split = 0;  // [UI]; the shell sets 0.2 before loading, kept when absent
    // Run-time: a one-frame request for continuous frames (the export panel sets it, the
    // keep-running test reads it, the frame update clears it).
    bool frame_requested = false;
    bool debug = false;         // [General], written only when set
    bool show_startup = false;  // [General]
    // Run-time: the home screen replaces the panels; set after start-up made the first
    // project, cleared when a project is opened or an export starts. The step does not
    // simulate while it is set.
    bool show_home_screen = false;
    bool show_viewport_settings = false;              // [Viewport], absent: true
    bool show_viewport_stats = false;                 // [Viewport]
    bool show_viewport_icons = false;                 // [Viewport]
    bool show_viewport_camera_gizmo = false;          // [Viewport], absent: true
    bool show_viewport_manipulator_switcher = false;  // [Viewport], absent: true
    bool show_floating_viewport = false;              // [General], absent: true
    bool show_modulator_output = false;               // [Timeline]
    bool show_graph_tree = false;                     // [General]
    bool add_key_on_timeline_override = false;        // [General]
    Render_Quality_Settings viewport_quality = DEFAULT_VIEWPORT_QUALITY;  // [Viewport Render Quality]
    bool show_viewport_render_settings = false;  // [Viewport], absent: true
    bool enable_midi_support = false;            // [General]
    bool capture_show_crop_handles = false;      // [Viewport], absent: true
    // Run-time: the hidden input overlays, each toggled by its key sequence.
    bool input_shake = false;
    bool input_feedback = false;
    bool timeline_autokey = false;          // [General], absent: true
    bool export_warn_on_overwrite = false;  // [General], absent: true
    bool play_on_load = false;              // [General], absent: true
    graph_editor::Grid_Type graph_grid_type = graph_editor::Grid_Type::None;  // [UI], absent: Dot
    bool vsync = false;                     // [General]; the swap interval follows it
    bool unlit = false;                     // [General], the viewport renders without lighting
    // [Window]: the placement saved at shutdown, applied once by the first frames.
    bool maximized = false;
    i32 x = 0, y = 0, width = 0, height = 0;  // x and y below 0 are read as 0
    u32 display_config = 0;                   // the display hash when the placement was saved
    bool follow_playhead = false;             // run-time: "toggle-follow-playhead"
    bool sync_timeline_to_sim = false;        // [General], absent: true
    bool enable_smooth_ui = false;            // [General]
    i64 max_undo_history = 0;                 // [General], absent: 1024, read clamped to [128, 65536]
    std::string autoload;                     // [General], written only when not empty
    std::string template_project;             // [General], written only when not empty
    f64 frame_limit = 0;                      // [General] frames per second, absent: 60; 0 unlimited
    f64 frame_limit_last_time = 0;            // run-time: the step's frame limiter, seconds
    f64 recovery_autosave_interval = 0;       // [General] seconds, absent: 60; 0 or less: off
    // Run-time: wall-clock seconds of the last recovery autosave, of loading the
    // configuration or of opening a project.
    f64 recovery_autosave_last_time = 0;
    bool hidden_viewport_mode = false;  // run-time: a viewport display mode of the main window
    bool software_cursor = false;       // run-time: the hidden software cursor
    bool use_frame_units = false;       // [Timeline], absent: true
    bool snap_keys_to_frame = false;    // [Timeline]
    f64 manip_scale = 0;                // [Viewport], absent: 100
    i64 midi_port = 0;                  // [General]
    std::vector<User_Variable> user_variables;                  // [User Variables], "$(name)" in paths
    std::vector<Image_Dimension_Preset> image_dimension_presets;  // [Image Dimension Presets]
    std::string last_update_available_version;  // [General], written only when not empty
    // [General], absent: the previous major version's executable (kept as it stands so files
    // round-trip it).
    std::string old_fumoraxy_path;
    // [General] as the file named it (empty when absent): the user's dialog provider, kept
    // through a run that fell back to "null" because the program it names is missing.
    std::string dialog_provider;
    bool use_long_caption_filepath = false;  // [General], written only when set
    bool show_minimap = false;               // [UI]
    f64 minimap_scale = 0;                   // [UI], absent: 1
    kui::Anchor minimap_location = kui::Anchor::Center;  // [UI], absent: Bottom_Right
    // Run-time: the pending simulation command, carried out and cleared by the next set-up
    // (SIMULATION_REQUEST_*).
    i64 simulation_request = 0;
    std::vector<u64> subgraph_path;  // run-time: shared by the graph editor's and the parameter panel's hosts
    Camera_Control_Settings camera = DEFAULT_CAMERA_CONTROL;  // [Camera]
};

// What the next frame's simulation set-up should do, and consume: 0 nothing, 1 reset ("reset"),
// 2 hard reset ("hard-reset", also when an export starts), 3 one step ("step-once").
inline constexpr i64 RESET_REQUEST_NONE = 0;
inline constexpr i64 RESET_REQUEST_RESET = 1;
inline constexpr i64 RESET_REQUEST_HARD_RESET = 2;
inline constexpr i64 RESET_REQUEST_STEP_ONCE = 3;

// The values the configuration loader stores for keys that are missing, where they differ from
// the initial values of Config (the others keep their initial value).
namespace config_absent {
inline constexpr f64 ui_scale = 1.0;
inline constexpr bool export_warn_on_overwrite = true;
inline constexpr i64 max_undo_history = 1024;
inline constexpr bool use_middle_click_emulation = true;
inline constexpr bool use_scroll_wheel_emulation = false;
inline constexpr bool use_mouse_compatibility_mode = false;
inline constexpr bool show_floating_viewport = true;
inline constexpr bool play_on_load = true;
inline constexpr bool timeline_autokey = true;
inline constexpr bool sync_timeline_to_sim = true;
inline constexpr f64 frame_limit = 60.0;
inline constexpr f64 recovery_autosave_interval = 60.0;
inline constexpr f64 content_scale = 1.0;
inline constexpr std::string_view old_fumoraxy_path = "C:\\FumoraxyBeta\\FumoraxyBeta.exe";
inline constexpr std::string_view dialog_provider = "win32";
inline constexpr graph_editor::Grid_Type graph_grid_type = graph_editor::Grid_Type::Dot;
inline constexpr f64 minimap_scale = 1.0;
inline constexpr kui::Anchor minimap_location = kui::Anchor::Bottom_Right;
inline constexpr bool show_viewport_settings = true;
inline constexpr bool show_viewport_camera_gizmo = true;
inline constexpr bool show_viewport_manipulator_switcher = true;
inline constexpr bool show_viewport_render_settings = true;
inline constexpr f64 manip_scale = 100.0;
inline constexpr bool capture_show_crop_handles = true;
inline constexpr bool use_frame_units = true;
}  // namespace config_absent

// The shell sets graph_tree_split to this just before the configuration is read, so it is the
// effective default of a missing key.
inline constexpr f64 GRAPH_TREE_SPLIT_BEFORE_LOADING = 0.2;

// The viewport drawn in this frame: its rectangle in window pixels and the id of the panel
// widget that drew it (0: none this frame). The main window resets the id at the start of
// every frame; the viewport and the capture preview set both; the step reads them. Before any
// panel has drawn, the rectangle is 4 x 4, so the default camera's aspect ratio is 1.
struct Viewport_Marker {
    kui::Rect rect{0, 0, 4, 4};
    u64 id = 0;
};

// The process-wide state. Field names are those of the shell that uses each value. Other names
// for the same values: requested_panel = window_open_request, viewport_rect and viewport_id =
// viewport_marker; in Config start_screen_active = show_home_screen,
// continuous_frames_requested = frame_requested, last_autosave_time =
// recovery_autosave_last_time, frame_limit_time = frame_limit_last_time, hidden_flag_a, _b,
// _c = input_shake, input_feedback, software_cursor.
//
// The services (task pool, file system, logger, asset context, HTTP client), the registries,
// the overlay and volume-viewer state, the panel tree, the dialog and the running export are
// the program's and stand beside this record.
inline constexpr std::string_view DEFAULT_CODE_EDITOR = "subl";
inline constexpr std::string_view DEFAULT_FILE_BROWSER = "xdg-open";

// The folders a run may keep its own files in: the program's, and the user's own data folder.
inline constexpr std::string_view PROGRAM_FOLDER = "exe://";
inline constexpr std::string_view USER_DATA_FOLDER = "home://";

struct App_State {
    kui_sdl::Context *ui = nullptr;  // the main window's platform context
    Project *project = nullptr;      // the open project
    bool update_available = false;   // the updater answered that an update exists
    // The title of a shell window to open (on top, centred) at the next UI frame, which then
    // clears it: "Preferences", "Project Settings", "#startup", "Release Notes" ...
    std::string window_open_request;
    bool show_debug_panel = false;  // honoured only while config.debug is set
    // [Recent Projects]: absolute paths, oldest first, no two equal.
    std::vector<std::string> recent_projects;
    // [Last Directories]: the folder of the last file picked for each kind of file dialog.
    std::array<std::string, usize(Last_Directory_Type::COUNT)> last_directories;
    fumoraxy_simulator::Context *simulator = nullptr;
    Viewport_Marker viewport_marker{};
    std::vector<Color> recent_colors;  // [Color Picker] "Recent Colors"
    std::vector<Color> saved_colors;   // [Color Picker] "Saved Colors"
    bool show_saved = false;           // [Color Picker]: the picker shows the saved colours
    std::vector<color_gradient::Color_Gradient> color_gradients;  // [Color Gradients]
    // The active panel layout decoded from layouts[layout_index], at most 321 bytes, rest zero.
    std::array<u8, LAYOUT_TEXT_SIZE> layout_text{};
    // [UI] layout0 .. layout3: base64 texts of panel layouts; empty: never stored.
    std::array<std::string, LAYOUT_COUNT> layouts;
    Config config{};
    // Flags the export update copies from the running export; the export panel folds them
    // into the hash that tells it when to reload its preview.
    std::array<bool, 8> export_flags{};
    std::string post_export_command;  // [General], written only when not empty
    // [General] "code_editor": the program a Ctrl+click on a profiler zone starts with
    // "file:line"; written only when not the default.
    std::string code_editor = std::string(DEFAULT_CODE_EDITOR);
    // [General] "file_browser": the program "Open Folder" starts with the folder as its one
    // argument; written only when not the default.
    std::string file_browser = std::string(DEFAULT_FILE_BROWSER);
    // [General], written only when not empty: where the home screen fetches its video lists
    // and the videos' stills ("host[:port]", over https), and the hosts whose https addresses a
    // video card may open (separated by spaces). Empty: the home screen makes no request.
    std::string home_feed_host;
    std::string home_still_host;
    std::string home_video_hosts;
    // [General] "network_ca_file", written only when not empty: a PEM file (native path) of the
    // certificate authorities that HTTPS requests (the home screen's feeds, web paths through
    // the file system) trust instead of the system's. Certificates are always verified.
    std::string network_ca_file;
    // Where this run keeps the files it writes for itself (config.ini, the recovery files): the
    // program folder, else the user's own data folder when the program folder cannot be written
    // (a system-wide install); empty when neither can be (choose_settings_folder).
    std::string settings_folder = std::string(PROGRAM_FOLDER);
    // Its native path; empty: the program folder's, as the file system names it.
    std::string settings_native_folder;
};

extern App_State app;

// --- the configuration file (config_load.cpp, config_save.cpp) ---

inline constexpr std::string_view CONFIG_PATH = "exe://config.ini";
inline constexpr std::string_view CONFIG_FILE_NAME = "config.ini";

// Where the run keeps its settings and recovery files: the program folder when it can be
// written, else the user's own data folder (made when missing), else none (empty), each choice
// but the first logged; *native gets its native path. Once at start-up, before the
// configuration is read.
[[nodiscard]] std::string choose_settings_folder(kio::Context *fs, std::string *native);
// The native folder that a folder mount's root names ("exe://", "home://"); empty without one.
std::string native_folder(kio::Context *fs, std::string_view folder);

// The toolkit style's values that the UI scale multiplies: its scale, its sizes (pixels) and
// its font sizes.
struct Style_Scale {
    f64 *scale = nullptr;
    std::span<i32> sizes;
    std::span<i64> font_sizes;
};

// Where the preferences that do not live in `main::app` are kept, and what the loader and the
// writer reach beyond it. A null member is skipped: its settings are neither applied nor read
// back (their written values are then the defaults).
struct Config_Io {
    kio::Context *fs = nullptr;   // the file and the dialog providers
    kui::Context *ui = nullptr;   // input flags, drag threshold and shortcuts of the toolkit
    plat::Platform platform{};    // displays, swap interval, the main window
    Style_Scale style{};
    f64 *debug_sleep = nullptr;   // the platform layer's debugging delay, seconds
    // Stores the current panel layout, base64, into app.layouts[index]; the main window's.
    void (*store_layout)(void *udata, i64 index) = nullptr;
    void *store_layout_udata = nullptr;
    // The built-in key strokes the user left unbound, written as empty bindings; the main window's.
    std::vector<kui::Shortcut_Item> (*removed_shortcuts)(const kui::Shortcuts &shortcuts) = nullptr;
};

// Reads CONFIG_PATH and applies it; where the run keeps its settings elsewhere
// (app.settings_folder), the config.ini there is read after it, each of its sections taking the
// place of the program folder's one, so that what the program folder holds is never lost and what
// the user saved wins. Never fails: a missing or unreadable file leaves every preference at the
// value a missing key gives.
void load_config(const Config_Io &io);
// The same over a table already read (an empty table: no file).
void apply_config(const ini::Loaded &loaded, const Config_Io &io);
// Appends the colours "color0", "color1", ... of a section (null: none) to the list.
void load_colors(const ini::Section *section, std::vector<Color> *colors);
// Multiplies the style by the UI scale: the scale itself, each size rounded half away from
// zero and at least 1, each font size rounded half away from zero.
void scale_style(const Style_Scale &style, f64 ui_scale);

// The whole configuration text of the current preferences (the window is restored from the
// maximised state to read its rectangle).
std::string write_config_text(const Config_Io &io);
// Writes write_config_text to config.ini in app.settings_folder (the program folder unless it cannot be
// written) through a temporary file renamed over it; false when
// the file could not be written (the previous file then stays as it was).
bool save_config(const Config_Io &io);
// Writes that text to config.ini as save_config does.
bool save_config_text(std::string_view text, kio::Context *fs);
// Adler-32 over each display's desktop width and height as two little-endian signed 32-bit
// integers, display 0 first; 1 with no display.
u32 get_display_config_hash(const plat::Platform &platform);

// --- dialogs (dialogs.cpp) ---

// A modal dialog. `callback` (may be empty) gets the index of the chosen button.
struct Dialog {
    std::string title;
    std::string heading;
    std::string message;
    std::string icon;
    std::vector<std::string> buttons;
    void (*callback)(void *user, i64 button) = nullptr;
    void *user = nullptr;
    // Said instead of `message` where no window shows the dialog (a command-line run), when the
    // message points at a button or a window that is not there; empty: the message itself.
    std::string console_message;
};

// Where dialogs go: the UI toolkit's modal dialogs in the application, a recorder in tests,
// standard error in a command-line run.
struct Dialog_Provider {
    void *user = nullptr;
    void (*show)(void *user, const Dialog &dialog) = nullptr;
};
// Prints "title: heading: message" (the console message when there is one) to standard error,
// answers no question (no callback runs) and marks the run failed (batch_run_failed) when the
// icon is an error or a question.
extern const Dialog_Provider dialog_provider_stderr;
void set_dialog_provider(const Dialog_Provider &provider);
const Dialog_Provider &dialog_provider();
void show_dialog(const Dialog &dialog);
// A command-line run exits non-zero once this is set.
bool batch_run_failed();
void batch_run_reset();

// Short names for the fields that the set-up and the project code use most.
inline Config &config = app.config;
inline i64 &simulation_reset_request = app.config.simulation_request;
inline std::vector<std::string> &recent_projects = app.recent_projects;
inline std::array<std::string, usize(Last_Directory_Type::COUNT)> &last_directories = app.last_directories;

// --- recent projects and last directories ---

inline constexpr usize MAX_RECENT_PROJECTS = 100;

// Moves the project's absolute path to the newest end of the list (dropping the oldest beyond
// the maximum); a recovery file (".fumo-recover") and paths that do not resolve leave the list
// as it is.
void update_recent_projects(std::string_view path);
// Remembers the folder of a picked file for its kind.
void set_last_directory(Last_Directory_Type type, std::string_view path);

}  // namespace main
