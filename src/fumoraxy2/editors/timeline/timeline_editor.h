// timeline_editor: the timeline panel's model side. Keying parameters from their current
// values into their automation lanes, questions about lanes, and the timeline's key selection;
// the pure arithmetic the panel's widgets share (ruler, snapping, key clipboard records); and
// the panel itself, drawn once a frame by `timeline`.
//
// Files, in the order data flows: timeline_host.h (what the application hands in each frame),
// timeline_state.cpp (the state in the toolkit, the frame's opening and closing passes),
// panel.cpp (the panel: tool bars, scroll bar, ruler and loop band, the parameter tree, the lane
// area's interaction, the time markers and the scrubber), lane.cpp (lane rows, key strips, key
// widgets and the key popup), curve_view.cpp (the curve view over the lane area), keying.cpp
// (set_parameter_key and the selection helpers), key_clipboard.cpp (copied keys, copy, paste,
// delete), commands.cpp (command routing, fits, stepping between keys, the time under the
// mouse), ruler.cpp (the time ruler), view_math.cpp (zoom, key drags, the loop band, scrubbing),
// clip_range.cpp (clip range rows' arithmetic).
//
// No init/fini: the timeline's state object lives in the toolkit's per-id state. Main thread
// only, inside the toolkit frame; every procedure edits the graph in place.
#pragma once

#include "core/core.h"
#include "curve/curve.h"
#include "graph/graph.h"
#include "kui/curve_editor/kui_curve_editor.h"
#include "fumoraxy2/editors/timeline/timeline_host.h"
#include "kui/kui.h"
#include "kui/selection/kui_selection.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace timeline_editor {

using core::f64;
using core::i64;
using core::u64;
using core::u8;
using core::i32;
using core::u32;
using core::usize;

// How the toolkit's time fields show the host's times.
inline kui::Time_Units time_units(const Timeline_Host &host) {
    return {host.time, host.use_frame_units, host.frame_to_seconds, host.seconds_to_frame, host.user_data};
}

// Two keys count as simultaneous when their positions differ by at most this (seconds).
inline constexpr f64 KEY_SNAP_WINDOW = 1.0 / 120.0;

// One lane the timeline shows this frame.
struct Visible_Lane {
    graph::Node *node = nullptr;
    i64 param_idx = 0;
    i64 component = 0;
    graph::Lane *lane = nullptr;
    kui::Rect row{};  // the lane's row this frame (tree column and strip)
};

// A lane's address: node, parameter index, component.
struct Lane_Ref {
    graph::Node *node = nullptr;
    i64 param_idx = 0;
    i64 component = 0;
    bool operator==(const Lane_Ref &) const = default;
};
struct Lane_Ref_Hash {
    std::size_t operator()(const Lane_Ref &r) const {
        u64 h = std::hash<const void *>{}(r.node);
        h ^= (u64(r.param_idx) * 0x9e3779b97f4a7c15ull) ^ (u64(r.component) * 0xc2b2ae3d27d4eb4full);
        return std::size_t(h);
    }
};

// The identity of a key in widget ids and in the selection: its address.
inline u64 key_identity(const curve::Key *key) { return u64(reinterpret_cast<std::uintptr_t>(key)); }

// The timeline's persistent state, one per panel, kept in the toolkit's per-id state.
struct Timeline_State {
    Timeline_Host *host = nullptr;  // this frame's host
    std::string search;             // the "Search" box
    bool panning = false;           // middle-button drag in progress
    f64 scroll_x = 0;               // pixels; time t is drawn at area.x + t * pps * scale - scroll_x
    f64 curve_offset = 0;           // vertical offset of the curve view
    f64 pixels_per_second = 140;    // horizontal zoom at scale 1, at least 1
    f64 curve_scale = 1;            // vertical zoom of the curve view
    kui_selection::Selection<u64> key_selection;     // item keys: key identities
    std::unordered_map<u64, bool> previous_selection;  // the selected set at the end of last frame
    bool was_playing = false;
    bool curve_editor = false;
    std::vector<curve::Key *> shown_keys;    // every key drawn this frame
    std::vector<Visible_Lane> visible_lanes;  // lanes whose visibility flag is on, this frame
    std::unordered_map<Lane_Ref, bool, Lane_Ref_Hash> highlight_next;
    std::unordered_map<Lane_Ref, bool, Lane_Ref_Hash> row_highlight;
    bool scaling_keys = false;
    bool ruler_dragging = false;
    f64 last_mouse_time = 0;  // seconds
    bool key_pressed = false;  // a key was pressed and the button is still down
    bool key_dragged = false;  // ... and the mouse has since moved past the drag threshold
    bool key_drag_begins = false;  // ... in this frame: its way counts from the threshold's edge
    kui::Rect lane_area{};     // right of the tree column, this frame
};

// The tree column's width at scale 1 (pixels); the lane area lies right of it.
inline constexpr i32 TREE_WIDTH = 330;
// The scroll of the panel's own layouts, which never scroll.
inline constexpr i32 ZERO_SCROLL[2] = {0, 0};

// --- the state and the frame's passes (timeline_state.cpp) ---

// The panel's state under "#timeline_ctx" in the current id scope, made on first use (scroll
// -Padding_X, 140 px/s, curve offset 0, scale 1; freed with the toolkit context); its host
// becomes this frame's.
Timeline_State *get_timeline_state(kui::Context *ctx, Timeline_Host *host);
// The latest key position of every lane of every top-level node (NaN ignored; 0 without keys).
f64 latest_key_position(graph::Context *graph);
// Sorts every lane of more than one key by position (NaN positions last).
void sort_graph_lanes(graph::Context *graph);
// The frame's last step: the selection as it stands and the frame-snapped mouse time are kept
// for the next frame.
void end_timeline_frame(const kui::Context *ctx, Timeline_State *state, kui::Rect lane_area);
// Before the frame's drags of keys: a drag of the pressed keys begins once the mouse has left
// the press's protection (key_dragged and key_drag_begins set, the button still down).
void begin_key_drag(const kui::Context *ctx, Timeline_State *state);
// The mouse's way (pixels, along axis 0 or 1) that moves the dragged keys this frame: since the
// last frame, or in the frame the drag begins from where it left the press's protection, so a
// slow frame that took every move at once moves them as far as many quick frames would.
f64 key_drag_delta(const kui::Context *ctx, const Timeline_State &state, int axis);

// --- the panel (panel.cpp) ---

// Draws the whole timeline panel in the next layout cell: tool bars, scroll bar, ruler and loop
// band, then timeline_main; every lane is sorted at the end. The host need only live for the call.
void timeline(kui::Context *ctx, Timeline_Host *host);
// The panel's lower part in the next cell: the parameter tree with its lanes, the lane area's
// interaction and commands, then the time markers and the scrubber. Answers the lane area.
kui::Rect timeline_main(kui::Context *ctx, Timeline_State *state);
// The theme colour the application gives the node's type: Text for a type it gives none, the
// theme's Dynamic_Accent when it gives no styles at all.
kui::Color node_type_color(const kui::Context *ctx, const graph_editor::Node_Type_Styles *styles, const graph::Node *node);
// Wheel zoom and scroll, middle-button pan, following the play head, dragging and scaling the
// selected keys, and the rubber band, over the lane area.
void lane_area_interaction(kui::Context *ctx, Timeline_State *state, kui::Rect area);
// The loop, repeat and simulation-time lines and the play head over the lane area, and the
// scrubber that drags the play head (also started by a press on the ruler).
void time_markers(kui::Context *ctx, Timeline_State *state, kui::Rect area);

// --- lanes and keys (lane.cpp) ---

// View helpers shared with the curve editor.
using kui_curve_editor::alpha_times;
using kui_curve_editor::mouse_over;
using kui_curve_editor::to_pixel;
// Whether editing a value keys it: stopped with auto-key on, or recording.
bool auto_keying(const Timeline_Host &host);

// The parameter's display label: the node's override, the descriptor's label, else its name.
std::string parameter_label(graph::Node *node, i64 param_idx);
// The labels of the parameter's components (the descriptor's, else its value type's).
std::vector<std::string> component_labels(graph::Node *node, i64 param_idx);
// The node's label, or its type's when it has none.
std::string node_label(graph::Node *node);
// The length of one frame in seconds (the host's frame_to_seconds of 1); 0 turns snapping off.
f64 frame_length(const Timeline_Host &host);
// Hides every lane of every top-level node.
void hide_all_lanes(graph::Context *graph);
// One lane row in the next cell: label (with `ranges` highlighted), loop mode, the value cell
// (editing while stopped keys the value at the play head), the visibility toggle (Shift solos),
// then the key strip unless the curve view is on. `labels` name the components, when given.
void lane(kui::Context *ctx, Timeline_State *state, graph::Node *node, i64 param_idx, i64 component,
          std::span<const std::string> labels, std::span<const std::array<i64, 2>> ranges);
// The lane's keys right of the tree column: a double click or Shift+click adds a key, snapped to
// frames unless Alt is held.
void key_strip(kui::Context *ctx, Timeline_State *state, graph::Node *node, i64 param_idx, i64 component,
               kui::Rect row);
// The square a key at time t takes in a strip.
kui::Rect key_square(const kui::Context *ctx, const Timeline_State &state, kui::Rect strip, kui::Rect row, f64 t);
// The key's icon in the rect pushed for it; the toolkit's interaction bits.
u32 key_widget(kui::Context *ctx, curve::Key *key);
// One shown key: selection (click, Ctrl+click, rubber band), a click moves the play head there
// while stopped, the selected look, the tooltip. `canvas` is zero in the lane view.
void key_extra(kui::Context *ctx, Timeline_State *state, graph::Node *node, i64 param_idx, i64 component,
               curve::Key *key, kui::Rect canvas);

// --- the curve view (curve_view.cpp) ---

// Where the curve view puts values: value 1 at value_top, value 0 `height` pixels lower.
struct Curve_Canvas {
    kui::Rect area{};
    i32 key_size = 0;   // a key square's side (style size Height)
    i32 height = 1;     // pixels of the value range 0..1, at least 1
    i32 value_top = 0;  // y of value 1
};
Curve_Canvas curve_canvas(kui::Rect area, i32 key_size, f64 curve_offset, f64 curve_scale);
// The square of a key at time t (seconds) and normalised value v; pps already times the UI scale.
kui::Rect canvas_key_square(const Curve_Canvas &c, f64 t, f64 v, f64 pps, f64 scroll_x);
// The value under a screen y, held to [0, 1].
f64 canvas_mouse_value(const Curve_Canvas &c, f64 mouse_y);
using kui_curve_editor::Curve_Sample_Run;
// The curve sampled every `step` pixels across the canvas (only the visible width, whatever the
// zoom), at x positions that keep their times while the view scrolls by whole steps.
std::vector<Curve_Sample_Run> sample_lane_curve(const curve::Key_Array &keys, curve::Key_Loop_Mode loop_mode,
                                                const Curve_Canvas &c, f64 pps, f64 scroll_x, i32 step);
// One visible lane's label and curve.
void timeline_curve_editor(kui::Context *ctx, Timeline_State *state, const Visible_Lane &item, kui::Color color,
                           const Curve_Canvas &c);
// The curve view over the lane area: canvas and grid, curves and keys, adding keys on the curve
// nearest the mouse, vertical drags, the value axis, vertical pan and zoom.
void curve_mode(kui::Context *ctx, Timeline_State *state, kui::Rect area);
// The value axis at the canvas's left edge, labelled in the single selected key's parameter.
void value_axis(kui::Context *ctx, Timeline_State *state, const Curve_Canvas &c);

// --- special rows (range_rows.cpp) ---

// The node's "Duration" row: drags move the range (its body) and change its length (its right
// edge, at least four frames), whole frames on the release; the expanded view shows a tick per
// frame and the three numbers' fields. Sets range->changed.
void clip_range_rows(kui::Context *ctx, Timeline_State *state, graph::Node *node, Clip_Range *range);
// "Output X", "Output Y", "Output Z": the node's modulator output over the visible time.
void output_rows(kui::Context *ctx, Timeline_State *state, graph::Node *node);

// --- the key popup (lane.cpp) ---

// Moves every key to the nearest whole frame (halfway goes up); spf 0 leaves them.
void snap_keys_to_frames(std::span<curve::Key *const> keys, f64 spf);
enum class Key_Align : u8 { Top, Left, Right, Bottom };
// Top and Bottom give every key the largest or smallest value, Left and Right the earliest or
// latest position (NaN ignored).
void align_keys(std::span<curve::Key *const> keys, Key_Align align);
// The "#edit_value" popup's rows: the value and time of a single selected key, the
// interpolation menu, "Snap To Frames", "Align" and "Fit View" for several keys, cut, copy, delete.
void edit_value_menu(kui::Context *ctx, Timeline_State *state, graph::Node *node, i64 param_idx, i64 component,
                     curve::Key *key, kui::Rect canvas);
// The key's value in the parameter's own type; `mode` No_Background shows it read-only.
void key_value_widget(kui::Context *ctx, graph::Node *node, i64 param_idx, i64 component, curve::Key *key, u64 mode);
// The entry of n an enumeration key's value names: value 1 is the first entry.
i64 enum_index_of_value(f64 value, i64 n);

// --- keying (keying.cpp) ---

// Keys the parameter's current value at `time` (seconds): widens the node's bounds overrides
// to its values first, then updates the last key within KEY_SNAP_WINDOW of `time` or inserts
// one (constant interpolation for bool and enumeration parameters; the lane's first key makes
// it visible). Component -1 keys every component of the parameter; nothing happens when the
// parameter has no automation.
void set_parameter_key(graph::Node *node, i64 param_idx, f64 time, i64 component);
// The parameter's value type is bool or an enumeration (after following named types).
bool is_stepped_parameter(graph::Node *node, i64 param_idx);
// The lane's visibility flag; false without automation.
bool is_lane_visible(graph::Node *node, i64 param_idx, i64 component);
// Every lane of components 0 .. count - 1 is visible; false without automation.
bool are_all_lanes_visible(graph::Node *node, i64 param_idx);
// Adds the keys of one lane (or of all four for a negative component) to the selection.
void select_automation_keys(Timeline_State *state, graph::Node *node, i64 param_idx, i64 component);
// Replaces the selection by every automation key of every top-level node of the host's graph.
void select_all_automation_keys(Timeline_State *state);

// --- key clipboard (key_clipboard.cpp) ---

// One copied key: the lane it came from and the key. On the clipboard a record is 96 bytes,
// little-endian: node id, parameter index, component (8 bytes each), then the key's two
// tangents (mode u32, 4 zero bytes, delta time f64, delta value f64), handle type (u32, 4 zero
// bytes), value and position (f64). The payload's type id is kui::clipboard_type::copied_keys.
struct Copied_Key {
    u64 node_id = 0;
    i64 param_idx = 0;
    i64 component = 0;  // lane 0 to 3
    curve::Key key;
};
inline constexpr core::usize COPIED_KEY_SIZE = 96;

void encode_copied_key(const Copied_Key &record, std::span<core::u8, COPIED_KEY_SIZE> out);
// False for a record the timeline refuses: a component outside 0..3, a tangent mode or handle
// type that names nothing, a position, value or tangent offset that is not finite.
[[nodiscard]] bool decode_copied_key(std::span<const core::u8, COPIED_KEY_SIZE> bytes, Copied_Key *out);
std::string encode_copied_keys(std::span<const Copied_Key> records);
// The records of the payload's data that decode (length / 96 records, rest ignored), in order.
std::vector<Copied_Key> decode_copied_keys(std::string_view bytes);
// The selected keys in graph order: top-level nodes, automation entries, lanes 0 to 3, keys.
std::vector<Copied_Key> collect_selected_keys(const Timeline_State &state);
// Puts the selected keys on the clipboard (an empty array when none is selected).
void copy_selected_keys(kui::Context *ctx, Timeline_State *state);
// Inserts the records shifted so the earliest lands at max(mouse_time, 0); records whose node
// (searched in subgraphs too) or automation is missing are dropped. The selection becomes the
// pasted keys; automatic tangents are recomputed. Answers the number pasted.
core::usize paste_copied_keys(Timeline_State *state, std::span<const Copied_Key> records, f64 mouse_time);
// paste_copied_keys of the clipboard's keys; other clipboard contents change nothing.
void paste_keys(kui::Context *ctx, Timeline_State *state, f64 mouse_time);
// Frees the selected keys of every top-level node's automation (a lane left empty is hidden)
// and empties the selection.
void delete_selected_keys(Timeline_State *state);
// update_auto_tangents on every lane of every top-level node.
void update_graph_auto_tangents(graph::Context *graph);

// --- commands and time (commands.cpp) ---

// The name the timeline's panel takes as kui::Shortcuts::active_panel.
inline constexpr std::string_view TIMELINE_PANEL = "main";

// What a fit needs of the panel: the lane area's width and the style's sizes (pixels).
struct Fit_Metrics {
    f64 lane_width = 0;
    f64 height = 0;          // style size Height
    f64 scrollbar_size = 0;  // style size Scrollbar_Size
    f64 padding_x = 0;       // style size Padding_X
    f64 ui_scale = 1;
};
Fit_Metrics fit_metrics(const kui::Context *ctx, f64 lane_width);
// Fits the view to the keys (at least two): the earliest Height/2 px right of the lane area's
// left edge, the latest Height/2 + Scrollbar_Size px left of its right edge; in curve mode also
// the values. An axis whose span is 0 keeps its view. True when something changed.
bool fit_view_to_keys(Timeline_State *state, std::span<const curve::Key *const> keys, const Fit_Metrics &metrics);
// The nearest key position strictly after (before) `time`; `time` itself without one.
f64 next_key_time(std::span<const curve::Key *const> keys, f64 time);
f64 previous_key_time(std::span<const curve::Key *const> keys, f64 time);
std::vector<const curve::Key *> all_graph_keys(graph::Context *graph);
std::vector<const curve::Key *> selected_graph_keys(const Timeline_State &state);
// Moves the play head through the host and applies every enabled automation at the new time.
void set_time_and_apply_automation(Timeline_State *state, f64 seconds);
// The nearest whole frame (halfway goes to the later one); `frame_length` 0 leaves t as it is.
f64 snap_time_to_frame(f64 t, f64 frame_length);
// The time (seconds, at least 0, 0 for NaN) drawn at screen x.
f64 time_at_x(f64 x, f64 area_x, f64 scroll_x, f64 pixels_per_second, f64 ui_scale);
// The time under the mouse over the area, snapped to the nearest frame.
f64 time_at_mouse(const kui::Context *ctx, const Timeline_State &state, kui::Rect area);
// The same at screen x.
f64 snapped_time_at_x(const kui::Context *ctx, const Timeline_State &state, kui::Rect area, f64 x);

struct Command_Frame {
    kui::Rect panel_clip{};      // the timeline panel's clip rectangle
    bool panel_hovered = false;  // the panel's window is the hovered window
    f64 mouse_time = 0;          // the unsnapped time under the mouse (pastes land there)
    f64 lane_width = 0;          // the lane area's width (fits)
};
// One frame of command handling: a press in the panel makes it the active panel; while it is,
// the first performed of "delete", "cut", "copy", "paste", "select-all", "search" runs; the view
// and playback commands run whichever panel is active.
void run_timeline_commands(kui::Context *ctx, Timeline_State *state, const Command_Frame &frame);

// --- time ruler (ruler.cpp) ---

enum class Ruler_Tick_Kind : core::u8 { None, Short, Long };
struct Ruler_Tick {
    f64 x = 0;         // screen x
    core::i32 height = 0;
    i64 unit = 0;      // the unit number; -1 for a fractional tick
};
struct Ruler_Label {
    f64 x = 0;         // centre
    std::string text;
    bool fraction = false;  // a label between units ("3.50"), drawn dim
};
struct Ruler_Plan {
    std::vector<Ruler_Tick> ticks;
    std::vector<Ruler_Label> labels;
    f64 first_x = 0;            // where the baseline starts
    core::i32 line_width = 0;   // 0: nothing is drawn
};
// Units between labels for e pixels per unit: 1 above 40 px, else 5 doubled while 10 halved
// stays above e.
i64 ruler_label_step(f64 e);
// Whether a unit gets a tick and how long.
Ruler_Tick_Kind ruler_tick_kind(f64 e, i64 unit, i64 label_step);
// The ruler's marks over the cell for the scroll (pixels) and the unit width at scale 1. Only
// what lies in the cell is planned, however far the view is zoomed out.
Ruler_Plan plan_ruler(f64 scroll, f64 unit_width, kui::Rect cell, f64 ui_scale);
// Draws the ruler in the next layout cell; the widget "#timeruler" takes part in hover and press.
void time_ruler(kui::Context *ctx, f64 *scroll, f64 *unit_width);

// --- view arithmetic (view_math.cpp) ---

// The smallest factor one wheel event may zoom by.
inline constexpr f64 MIN_ZOOM_FACTOR = 0.01;

// Vertical zoom by a wheel of dy pixels about the pivot at fraction p of the canvas height:
// curve_scale *= 1 + dy / 400 (at least MIN_ZOOM_FACTOR), the value under the pivot stays.
void zoom_values(Timeline_State *state, f64 dy, f64 pivot_p);
// Horizontal zoom by dy pixels about the pivot px pixels right of the area's left edge:
// pixels_per_second *= 1 + dy / 300 (at least MIN_ZOOM_FACTOR, the result at least 1), the time
// under the pivot stays.
void zoom_time(Timeline_State *state, f64 dy, f64 pivot_px);
// Divisions of the value axis: 6 below a scale of 1.25, else 6 * min(the power of two above
// the scale, 20).
i64 value_divisions(f64 curve_scale);
// The time step all selected keys can move by without any going below 0.
f64 move_keys_dt(std::span<const curve::Key *const> keys, f64 dt);
// The value step all selected keys can move by staying inside [0, 1] (the whole selection
// stops together).
f64 move_keys_dv(std::span<const curve::Key *const> keys, f64 dv);
// Scales the keys' positions about the pivot by d / (d - mouse_delta_x), d = the mouse's
// distance right of the pivot (at least 60 px). False (nothing changed) when the previous
// distance is 0.
bool scale_keys(std::span<curve::Key *const> keys, f64 mouse_from_pivot, f64 mouse_delta_x, f64 pivot);

// The loop band's drag modes (stored as per-id toolkit state).
enum class Loop_Region_Drag : i64 { None = 0, Start = 1, End = 2, Whole = 3 };
// The part of the band at mouse time tm: the nearer edge within edge_seconds (End on a tie),
// else Whole inside the region, else None.
Loop_Region_Drag loop_hover_part(f64 tm, f64 start, f64 end, f64 edge_seconds);
// One drag step from the origin recorded at the press (start for Start and Whole, end for End).
void drag_loop_region(Loop_Region_Drag mode, f64 origin, f64 dt, f64 region[2]);
// After every frame: a start past the end swaps them and the dragged edge becomes the other one;
// the start stays at 0 or later.
void settle_loop_region(f64 region[2], Loop_Region_Drag *mode);
// The scrubbed time: frame-snapped unless Alt is held or snapping is off, at least 0.
f64 scrub_time(f64 t, bool snap, bool alt, f64 frame_length);
// The scroll after a frame of scrubbing with the mouse outside the lane area: a fifth of the
// overshoot each frame, never below -padding_x.
f64 scrub_auto_scroll(f64 scroll_x, f64 mouse_x, kui::Rect lane, f64 padding_x);
// The play time in seconds as the frame mode's alternate display shows it.
std::string alternate_seconds_text(f64 seconds);
// The time under the mouse in a lane's key strip, at least 0, snapped to the nearest frame.
f64 strip_time_at_x(f64 mouse_x, f64 strip_x, f64 scroll_x, f64 pps, bool snap, f64 frame_length);

// --- clip range rows (clip_range.cpp) ---

// A range in seconds: the stride rounded, the start and the duration.
struct Clip_Range_Times {
    f64 stride = 1;
    f64 start = 0;     // seconds
    f64 duration = 0;  // seconds
};
// spf: seconds per frame (the host's frame_to_seconds of 1).
Clip_Range_Times clip_range_times(const Clip_Range &range, f64 spf);
// The bar's start while dragged: saved start + drag, snapped (half up) when asked, at least 0.
f64 drag_range_start(f64 saved_start, f64 t_drag, bool snap, f64 spf);
// The length while its right edge is dragged: snapped when asked, at least four frames (also
// for a NaN).
f64 drag_range_duration(f64 saved_duration, f64 t_drag, bool snap, f64 spf, f64 four_frames);
// The frame numbers back from seconds; on the release both are rounded to whole frames. A frame
// length that is not positive, or a stride below 1 (or either no number), leaves the numbers as
// they are. Called only while the bar is dragged and on its release: a range merely drawn keeps
// the project's numbers.
void write_back_range(Clip_Range *range, const Clip_Range_Times &times, f64 spf, bool released);
// The frame ticks [first, last) of an expanded range that lie between left and right.
std::array<i64, 2> visible_frame_ticks(f64 frame_count, f64 bar_x, f64 bar_w, f64 left, f64 right);

}  // namespace timeline_editor
