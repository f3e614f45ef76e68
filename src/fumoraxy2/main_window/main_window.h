// main_window: the main window's panel layouts and its key map.
//
// Layouts: `panel_tree` is the live split tree of the four panels; start-up builds the default
// layout into it (`set_default_layout`), then `apply_config_layout` replaces it with the current
// slot of the configuration when that slot holds a tree that can be drawn. `ui_switch_layout`
// stores the live tree in its slot and makes another slot live; the configuration writer stores
// the live tree through `store_layout` (Config_Io's hook).
//
// Key map: `DEFAULT_KEY_MAP` is the built-in list of strokes and commands (also the command
// palette's list); `add_default_shortcuts` binds each row after the configuration's lines
// unless its stroke is already bound.
//
// Files: layouts.cpp, key_map.cpp. Main thread only.
#pragma once

#include "core/core.h"
#include "core/random.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/editors/graph/graph_editor.h"
#include "kui/kui.h"
#include "fumoraxy2/editors/palette/palette_editor.h"
#include "kui/panel_tree/kui_panel_tree.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"
#include "kui/status_bar/kui_status_bar.h"

#include <array>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kui_sdl {
struct Context;
}
namespace graph {
struct Context;
struct Node;
}
namespace variation_exporter {
struct State;
}
namespace fumoraxy_simulator {
struct Asset;
struct Texture_Swap_Chain;
}  // namespace fumoraxy_simulator
namespace kio {
struct Context;
}  // namespace kio
namespace kam {
struct Resource;
struct Context;
struct Image;
}
namespace kprofiler {
struct Profile_Node;
struct History_Frame;
struct Event;
}

namespace main {

// A CPU zone of the profiler around a UI procedure, recorded only while the profiler records
// events; the end is recorded when the zone goes out of scope.
class Ui_Zone {
public:
    explicit Ui_Zone(std::string_view name, core::Source_Location loc = core::Source_Location::current());
    ~Ui_Zone();
    Ui_Zone(const Ui_Zone &) = delete;
    Ui_Zone &operator=(const Ui_Zone &) = delete;

private:
    std::string_view name_;
    core::Source_Location loc_;
    bool recording_ = false;
};


struct Project;
struct Project_Runtime;
struct Project_Thumbnail;

// The project commands' runtime that menus, dropped files and the quit prompt act through;
// start-up sets it before the first frame.
extern Project_Runtime *project_commands_runtime;

// The four panels of the work area.
inline constexpr kui_panel_tree::Id PANEL_VIEWPORT = kui_panel_tree::panel_id("viewport");
inline constexpr kui_panel_tree::Id PANEL_GRAPH = kui_panel_tree::panel_id("graph");
inline constexpr kui_panel_tree::Id PANEL_TIMELINE = kui_panel_tree::panel_id("timeline");
inline constexpr kui_panel_tree::Id PANEL_PARAMETERS = kui_panel_tree::panel_id("parameters");

extern kui_panel_tree::Tree panel_tree;

// --- layouts.cpp ---

// Builds the default layout into the tree without clearing it first: viewport top left,
// timeline bottom left, graph top right, parameters bottom right. False when the tree has
// fewer than seven free nodes (the tree is then left as it was).
bool set_default_layout(kui_panel_tree::Tree *tree);
bool set_default_layout();
// The stored text of a tree: its 321 bytes without the trailing zeros, in standard base64.
std::string encode_layout(const kui_panel_tree::Tree &tree);
// Replaces root and nodes by the stored text. False, with the tree untouched, when the text is
// not base64, decodes to a tree without a root, or to one that cannot be drawn (`problem`
// says why).
[[nodiscard]] bool decode_layout(std::string_view text, kui_panel_tree::Tree *tree, std::string *problem);
// Stores the live tree in the current slot, makes slot `index` (0 to 3) current and loads it:
// an empty slot builds the default layout over the live nodes; a slot that cannot be drawn
// warns and gives a cleared tree with the default layout.
void ui_switch_layout(i64 index);
// After the configuration is read: loads the current slot into the live tree as the switch
// does (an empty slot keeps the tree as it is).
void apply_config_layout();
// Config_Io's hook: stores the live tree's text in app.layouts[index].
void store_layout(void *udata, i64 index);

// --- commands.cpp ---

// The panel filling the main area instead of the tree: 0 none, 1 node graph, 2 node details,
// 3 viewport, 4 timeline.
extern i64 fullscreen_panel;
// The main area is split and shows the debug statistics (only with the preference `debug`).
extern bool show_debug_ui;
// The viewport header offers the screen-capture sizes.
extern bool capture_size_mode;
// The last two active nodes of the project graph, for "switch-to-previous-node".
extern u64 current_active_node_id, previous_active_node_id;

enum class Render_Quality_Preset_Type : u8 { Low, Medium, High, COUNT };
// The whole viewport quality record of a preset (the preferences offer the same three).
const Render_Quality_Settings &quality_preset(Render_Quality_Preset_Type type);

// Quits at once without unsaved changes; else asks "Save", "Cancel" or "Don't Save" first.
void ask_before_quit();
// Set when a quit follows the user's answer to that question (a save that worked, or "Don't
// Save"): the unsaved work was dealt with, so the shutdown need not keep the recovery file.
extern bool quit_question_answered;
// Takes every application-wide command performed in this frame, in the fixed order of the
// handlers, and acts on it. True when the project's time advances in this frame.
bool handle_main_window_commands(kui::Context *ui);
// The style's sizes and font sizes become the default style's times `scale`.
void set_ui_scale(kui::Context *ui, f64 scale);
// The timeline's frame rate: the timestep of the graph's single enabled simulation node, 60
// without one (not bounded below).
f64 timeline_frame_rate(Project *project);
// The same, at least 1: the step length of the playback commands.
f64 project_frame_rate(Project *project);

// --- frame.cpp ---

// Draws the whole main window for one frame inside the open UI frame: dropped project files,
// the root window (menu strip, home screen or panels with the status bar), the window-open
// request, the shell's windows, then the application-wide commands. True when the project's
// time advances in this frame.
bool ui_main(kui::Context *ui);
// The status bar's hints of this frame; panels add to it, the frame draws and empties it.
extern std::vector<kui_status_bar::Item> status_bar_items;
// The floating "Viewport" window's contents: the camera menu in a first row 24 pixels high,
// then the viewport, inside the window's body. Set by start-up (null: the window shows its
// frame alone).
extern void (*floating_viewport_contents)(kui::Context *ui);
// "1.2.3  |  <the build's time stamp>", shown right-aligned in the status bar.
const std::string &status_version_text();
// The windows that live in their own packages, set by start-up (null: the window is not drawn):
// "Preferences", "Project Settings" and "Profiler", each drawing itself only while open.
extern void (*preferences_window)(kui::Context *ui);
extern void (*project_settings_window)(kui::Context *ui);
extern void (*profiler_window)(kui::Context *ui);

// --- menu_bar.cpp ---

// The titles of the menus drawn in this frame and the one under the mouse.
struct Menu_Bar {
    std::array<std::string_view, 5> menus{};  // the titles drawn this frame, `menu_count` of them
    usize menu_count = 0;
    std::string_view hovered;
};
// The caption strip: logo, home button, menus (or "Return to Project"), caption buttons, title.
void ui_menu_bar(kui::Context *ui, kui::Rect strip);
// "logo_christmas" on 24 to 26 December, "logo_halloween" on 31 October, else "logo".
std::string_view seasonal_logo(i32 month, i32 day);
// The last component of a path inside its mount; empty when no mount matches.
std::string project_file_name(std::string_view path);
// The centred title: the file name (or the whole path), "Untitled" for an edited project that
// was never saved, nothing for an untouched one; " (Edited)" with unsaved changes.
struct Title {
    std::string text;
    std::string suffix;
};
Title window_title(const Project *project, bool long_path);

// Per platform (window_controls_linux.cpp): the caption buttons' window operations.
bool window_maximized(kui_sdl::Context *platform);
void maximize_window(kui_sdl::Context *platform);
void restore_window(kui_sdl::Context *platform);
void minimize_window(kui_sdl::Context *platform);

// --- panel_area.cpp ---

// Panels hidden by the application (an id mapped to true).
extern kui_panel_tree::Hidden_Panels hidden_panels;
// The edge of the drop target a dragged panel goes to.
enum class Drop_Edge : u8 { Top, Bottom, Left, Right };
// The edge nearest the mouse; ties go to top, then bottom, left, right.
Drop_Edge choose_drop_edge(kui::Rect target, i32 mx, i32 my);
// The split below `start` whose child is `child`, or 0.
kui_panel_tree::Handle panel_tree_find_parent(const kui_panel_tree::Tree &tree, kui_panel_tree::Handle start,
                                              kui_panel_tree::Handle child);
// Moves the dragged leaf to the target leaf's edge: the target's cell is split in two, the
// dragged leaf's old parent collapses into its other child. False, with the tree unchanged,
// when either is not a leaf, they are the same, the dragged leaf has no parent or fewer than
// two slots are free.
bool drop_panel(kui_panel_tree::Tree *tree, kui_panel_tree::Handle dragged, kui_panel_tree::Handle target, Drop_Edge edge);
// The main area below the menu strip: one panel in full screen, or the tree with its drag.
void ui_panel_area(kui::Context *ui);

// --- icon_message_box.cpp ---

// A 490 × 130 px box centred in the current layout's body with the icon in its 162 px left
// column; the text column is the caller's next layout cell. Draws nothing but the icon.
void ui_icon_message_box(kui::Context *ui, std::string_view icon);

// --- graph_errors_overlay.cpp ---

// A heading wrapped in the dimmed text colour, then one row per hint: the attention icon in a
// 16 px column and the hint wrapped beside it, 2 px lower.
void ui_hint_list(kui::Context *ui, std::string_view heading, std::span<const std::string_view> hints);

// While the open project's graph cannot simulate: the steps the user must take, in the icon
// box over the next layout cell, and true; the caller then draws nothing else there. A
// complete graph (or no project) draws nothing, takes no cell and gives false.
bool ui_graph_errors(kui::Context *ui);

// --- debug_panel.cpp ---

// The debug panel in the next cell ("toggle-debug" shows it beside the panels).
void ui_debug(kui::Context *ui);
// A dim label with a leader in a 180 px column, then the value cut with an ellipsis.
void debug_value_row(kui::Context *ui, std::string_view label, std::string_view value);
// A dim label in a 120 px column; a click on the second cell toggles the value.
void debug_checkbox_row(kui::Context *ui, std::string_view label, bool *value);
// A Divider-thick line across a 14 px row.
void debug_separator(kui::Context *ui);
// A byte count in the largest unit from B to TiB that leaves at least 1, with two decimals
// truncated: 2047 -> "1.99 KiB".
std::string format_bytes(u64 bytes);
// The float an order-preserving key of the statistics pass stands for.
f32 decode_max_key(i32 key, bool minimum);
// One listed shape operation: its depth and the greatest depth so far after it, and its name.
struct Debug_Op_Row {
    i64 depth = 0;
    i64 max_depth = 0;
    std::string value;
};
// Primitives (below 99) open a level, blends (200 to 299) close one, modifiers (99 to 199)
// and warps (300 up) leave it.
std::vector<Debug_Op_Row> debug_op_rows(std::span<const i32> types);
// Two 150 px plots of the bins, linear then log2, scaled to 1 + the largest bin after the first.
void debug_histogram_pair(kui::Context *ui, std::span<const u32> bins);
// The mean filling of the glyph atlases in percent: each atlas's last line gives the rows above
// it and its own share of its height; an atlas without lines counts 0.
f64 font_atlas_usage(const kui_renderer::Font_Library &library);
// The lines of the statistics section from the 333 words of the grid-statistics buffer, the
// first 14 words of the bounds buffer and the voxel count: seven "mean ± deviation ≤ maximum
// name" lines, six means, the bounds and the weighted location.
std::vector<std::string> debug_stats_lines(std::span<const u32, 333> words, std::span<const u32, 14> bounds, f64 voxels);

// --- debug_volume_viewer.cpp ---

// The voxel under the mouse: u and v across the picture (0..1, v up) and the slice position
// along the slice axis (0 X, 1 Y, 2 Z), each product truncated; held inside the texture's
// size so a mouse at the far edge reads the last voxel, never one past it.
std::array<i64, 3> volume_viewer_read_voxel(f64 u, f64 v, f64 slice, i64 direction, std::array<i64, 3> size);
// The picture inside the tab's cell: the slice (at most the render target's size), fitted or
// at the multiplier's percentage, shrunk to the cell keeping its aspect, centred.
kui::Rect volume_viewer_picture_rect(kui::Rect cell, std::array<i64, 2> target, std::array<i64, 2> slice,
                                     bool scale_to_fit, f64 multiplier_percent);
// "Memory Size": the slot count and one slot's size in G, M, K and B from the largest part.
std::string volume_viewer_memory_text(i64 slots, i64 data_size);

// --- fullscreen.cpp ---

// Makes the leaf's rectangle of this frame the next layout cell and returns its handle; a name
// not in the layout gives handle 0 and a zero rectangle. No tree: 0, nothing pushed.
kui_panel_tree::Handle push_panel_rect_by_name(kui::Context *ui, kui_panel_tree::Tree *tree, std::string_view name);
// Takes "toggle-fullscreen-under-mouse" for a panel (1 graph, 2 parameters, 3 viewport, 4
// timeline): while a panel is full screen the command ends it wherever the mouse is; otherwise
// only the panel whose next cell is under the mouse, in the hovered window and inside the clip,
// takes it and becomes full screen. Called after push_panel_rect_by_name, before the panel
// takes its cell (which it leaves in place).
void toggle_fullscreen_under_mouse(kui::Context *ui, i64 panel);

// --- panels.cpp ---

// A panel's cell (its leaf's rectangle; the next layout cell without a tree) with its header
// drawn; dragging the header starts moving the panel. Returns the body below the header; an
// empty rectangle when the panel is not laid out this frame.
kui::Rect panel_frame(kui::Context *ui, kui_panel_tree::Tree *tree, std::string_view leaf_name, i64 panel,
                      std::string_view title);
// The viewport tab's contents, set by start-up (null: the panel shows its frame alone); called
// with the header strip right of the tabs and with the tab's body as the current layout.
extern void (*viewport_panel_contents)(kui::Context *ui, kui::Rect header_strip);
// The Debug tab's contents (shown only with the preference `debug`), set by start-up like the
// viewport's; called the same way.
extern void (*debug_tab_contents)(kui::Context *ui, kui::Rect header_strip);
// The icon and colour of each node type that the timeline and parameter panels draw nodes
// with: the graph panel's table, set at start-up. Null: every node in the accent colour with
// the generic icon.
extern graph_editor::Node_Type_Styles *panel_node_styles;
// The node graph panel's whole section, set by start-up (null: the panel shows its frame alone).
extern void (*graph_panel_contents)(kui::Context *ui, kui_panel_tree::Tree *tree);
// The timeline panel's whole section, set by start-up like the graph's.
extern void (*timeline_panel_contents)(kui::Context *ui, kui_panel_tree::Tree *tree);
void ui_graph_section(kui::Context *ui, kui_panel_tree::Tree *tree);
void ui_timeline_section(kui::Context *ui, kui_panel_tree::Tree *tree);
void ui_parameters_section(kui::Context *ui, kui_panel_tree::Tree *tree);

// --- parameters_section.cpp ---

// The Parameters section's state for the run (never saved): the Node Details filter, the tab
// of the previous frame (it decides the header's buttons) and the active node seen then.
extern bool show_timeline_parameters_only;
extern i64 parameters_section_tab;
extern u64 parameters_last_active_node;
// The parameter tab the parameters panel is asked to show next ("Time Control" from the
// timeline's loop settings); the panel takes and empties it.
extern std::string parameter_tab_request;
enum class Parameters_Header_Action { Drag, Toggle_Filter, Open_Menu, Fullscreen };
// What a press on header button `button` (-1: the drag handle) does, given the buttons the
// previous tab and the active node offered.
Parameters_Header_Action parameters_header_action(i64 button, i64 previous_tab, bool has_active_node);
enum class Node_Details_Menu_Choice { None, Reset_Node, Randomize_Node, Reset_Tab, Randomize_Tab };
// Resets or randomises every parameter of the node, or the named ones (the tab the panel
// showed; names the node's type lacks are skipped). Randomising skips string parameters.
void apply_node_details_menu(graph::Node *node, Node_Details_Menu_Choice choice, std::span<const std::string> tab_names);
void ui_home_screen(kui::Context *ui, kui::Rect area);
// The home screen's contents in its area, and what a frame without the home screen releases;
// set by start-up (null: the area shows its title alone, nothing to release).
extern void (*home_screen_contents)(kui::Context *ui, kui::Rect area);
extern void (*home_screen_hidden)(kui::Context *ui);

// --- viewport_header.cpp ---

// The export preview's state: one per toolkit context, under "#export_preview_state" in the
// viewport panel; zero-filled at creation, then fps 60, loop and skip_frames on and every channel
// shown. Its read and textures are released whenever another tab shows.
struct Export_Preview_State {
    i64 frame;       // the previewed frame, from 0 within the export
    f64 fps;         // playback rate
    f64 last_time;   // toolkit time of the previous previewing frame
    f64 timer;       // seconds until the next frame is due; negative when late
    bool playing;
    bool resume_after_scrub;
    bool loop;
    bool skip_frames;
    fumoraxy_simulator::Texture_Swap_Chain *source_chain;   // the read layer (owned; null: none)
    fumoraxy_simulator::Texture_Swap_Chain *display_chain;  // RGBA8 shown by the UI (owned)
    u32 channel_mask;  // bits 1 red, 2 green, 4 blue, 8 alpha
    kam::Resource *request;
    u64 cache_key;
    i64 cache_row;
    // What the display texture holds a conversion of (channels, background, blend; 0: nothing
    // since the textures were made): converting a page on every frame of a playing preview costs
    // a compute pass over the whole page.
    u64 converted_key;
    // Why the last read of the frame's file failed, as the panel says it ("its 1920 x 1080
    // pixels need ..., more than ..."; a memory refusal is no fault of the export); empty while
    // none has.
    char read_failure[512];
    // The frame read was refused the storage of its textures (read_failure says why): the read
    // is given up, and the same file is not read again until its key or the pass changes.
    bool storage_refused;
};
// The Export tab's contents, set by start-up (null: the tab stays empty), and what releases the
// state's read and textures.
extern void (*export_tab_contents)(kui::Context *ui, kui::Rect header_strip, Export_Preview_State *state);
extern void (*export_preview_release)(Export_Preview_State *state);
// The Render tab's contents, set by start-up (null: the tab stays empty).
extern void (*render_tab_contents)(kui::Context *ui, kui::Rect header_strip);
// A preview tab's menu bar: the strip inset by 2 px vertically as the layout, with the small
// fonts in the Font and Font_Bold slots; end_preview_menu_bar pops them.
void begin_preview_menu_bar(kui::Context *ui, kui::Rect bar);
void end_preview_menu_bar(kui::Context *ui);
// Cut from the bar's right end: "Scale to Fit" (90 px) and, while it is off, the zoom stepper
// in percent (95 px).
void preview_scale_controls(kui::Context *ui, bool *scale_to_fit, f64 *percent);
// The tab a command asks the viewport panel for (-1: none).
enum class Viewport_Tab_Request : i64 { None = -1, Scene = 0, Render = 1, Export = 2 };
// Capture-size mode's fixed viewport size (width, height); 512 x 512 at start, not stored.
extern i32 capture_size[2];
// The rectangle the viewport panel hands to the tab's body this frame.
extern kui::Rect viewport_body_rect;
// The integer boxes' converters; `unit` is null or a NUL-terminated unit shown after the value.
// The value as "%v <unit>" (digits, a space, then the unit, empty without one), and the whole
// text back (trailing spaces and the unit aside) as an integer with an optional sign, base
// prefix 0b, 0o, 0d, 0z (base 12) or 0x, and "_" between digits.
std::string format_integer_value(kui::i128 value, void *unit);
[[nodiscard]] bool parse_integer_value(std::string_view text, void *unit, kui::i128 *value);
// Takes "switch-tab-to-viewport", "-render" or "-export", the first performed.
Viewport_Tab_Request viewport_tab_request(kui::Context *ui);
// The viewport panel: header, tabs, and the tab's body or the capture-size boxes.
void ui_viewport_section(kui::Context *ui, kui_panel_tree::Tree *tree);

// --- input_overlays.cpp ---

// The input shake's presses so far (the bar alternates: odd vertical, even horizontal) and
// the toolkit time of the last one.
struct Input_Shake_State {
    i64 presses = 0;
    f64 press_time = 0;
};
extern Input_Shake_State input_shake;
// One key stroke of the input-feedback panel, with the command bound to it then (empty: none).
struct Input_Feedback_Entry {
    kui::Key_Stroke key_stroke{};
    f64 time = 0;  // the toolkit's time of the press
    char command[64] = {};  // NUL-terminated, cut at 63 bytes
};
// Newest first; in the toolkit's arena under the state "##input_feedback_state", kept while
// the panel is hidden.
struct Input_Feedback_History {
    Input_Feedback_Entry entries[6]{};
    u32 count = 0;
};
// 1 at the press, falling linearly to 0 within 0.2 s.
f64 input_shake_strength(f64 now, f64 press_time);
// The bar of the shake: `size` wide through the mouse, vertical after an odd press count.
kui::Rect input_shake_bar(i64 presses, const i32 mouse[2], i32 size);
// Puts a stroke first; the oldest of six falls out.
void push_input_feedback(Input_Feedback_History *history, kui::Key_Stroke stroke, f64 now, std::string_view command);
// The alpha factor of an entry: from 1 at its press down to 0.2 after 1.6 s, then 0.2.
f64 input_feedback_fade(f64 now, f64 time);
// The shake, the software cursor and the feedback panel, as their flags say; drawn last in
// the root window.
void ui_input_overlays(kui::Context *ui);

// --- info_windows.cpp ---

// "3rd Party Licenses", "Release Notes", "Project Notes" and "About", each drawn while open.
void ui_information_windows(kui::Context *ui);

// --- palettes.cpp ---

// Posted by the Parameter Palette for the parameter panel: focus that parameter.
struct Parameter_Focus_Request {
    bool pending = false;
    i64 parameter_index = 0;
    f64 time = 0;  // the toolkit's time when it was posted
};
extern Parameter_Focus_Request parameter_focus_request;
// The Command Palette's list: every command of the built-in key map once, in table order,
// except the palette's own, then the profiler's, each with the stroke bound to it now (empty
// when none).
std::vector<palette_editor::Item> command_palette_items(const kui::Context *ui);
// The Command, Parameter and Project palettes, each drawn while its window is open.
void ui_palettes(kui::Context *ui);

// --- graph_checks.cpp ---

// Why looping cannot stay on: the first of upscaling, a connected particles emitter, a
// Shape: Particles node, a Force: Vorticles node (subgraphs included); empty when looping is
// not Loop_Simulation or nothing conflicts.
std::string_view looping_conflict(graph::Context *graph);
// Widens every root node's bounds to its values, then switches a conflicting loop off with a
// dialog naming the reason.
void frame_end_graph_checks(Project *project);

// --- variation_window.cpp ---

// The first check a variation run fails: no export nodes, a copy folder or file name missing,
// or an export node whose output path lacks "$(variation"; empty when the run can start.
std::string variation_validation_message(variation_exporter::State *state);
// The "Export Variations" window while it is open.
void ui_variation_window(kui::Context *ui);

// --- key_map.cpp ---

struct Key_Map_Row {
    std::string_view key_stroke;
    std::string_view command;
};
extern const std::span<const Key_Map_Row> DEFAULT_KEY_MAP;

// Binds every row of the built-in key map whose stroke is not bound yet, in table order, so
// strokes from the configuration win and the defaults fill the rest.
// A line of the configuration with an empty command holds its stroke free of the default.
void add_default_shortcuts(kui::Context *ctx);
// The built-in strokes bound to nothing, each with an empty command: written to the
// configuration so that a removed default stays removed after a restart.
std::vector<kui::Shortcut_Item> removed_default_shortcuts(const kui::Shortcuts &shortcuts);

}  // namespace main
