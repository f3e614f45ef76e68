// The viewport package's entry header: the viewport panel (the render preview with its camera,
// gizmos, node icons, header menus and statistics) and the manipulators that move, rotate and
// scale nodes.
//
// Files, in the order a frame reaches them:
//   ui_viewport.cpp        ui_viewport: the panel, its header, settings box and command buttons
//   viewport_frame.cpp     ui_viewport_manipulators: the frame, keys, letterbox, frustum, outline
//   ui_camera.cpp          navigation, the camera commands and the transition step
//   manip_generate.cpp     the manipulators of the selected node (viewport_manip.h lists the
//   manip_specific.cpp     manipulator files with what each does)
//   manip_apply.cpp
//   manip_util.cpp
//   viewport_icons.cpp     the clickable node icons, project_to_viewport, GPU query averages
//   camera_gizmo.cpp       the camera gizmo in the view's lower-left corner, circular buttons,
//                          the camera transitions it and the camera shortcuts start
//   viewport_menus.cpp     the camera and View menus, header buttons, the statistics block
// This header declares the panel's own pieces (gizmo, menus, statistics); viewport_manip.h the
// interaction with the scene; viewport_internal.h the steps tests check on their own.
//
// Everything runs on the main thread inside the UI frame, except play_camera_transition, which
// the viewport's animation step calls from the step.
#pragma once

#include "core/core.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/overlay/overlay.h"
#include "kui/kui.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nodes {
struct Node_Camera;
struct Node_Render;
}
namespace graph {
struct Context;
}

namespace main {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;

struct Camera_Transition;
struct Project;
struct Render_Quality_Settings;
enum class Render_Quality_Preset_Type : core::u8;

// The viewport's overlay state (manipulators, their mode, the gizmo programs).
extern overlay::Context overlay_context;

// --- camera transitions ---

inline constexpr f64 camera_transition_seconds = 0.3;

// The angle between a and b at t (degrees), the shorter way round for angles within one turn of
// each other: from 350 to 10 through 0, from 170 to -170 through 180.
f64 lerp_angle_degrees(f64 a, f64 b, f64 t);

// Start a transition of the open project's camera record from the camera's current view to the
// target angles (degrees), keeping its distance and pivot. A positive offset (seconds) holds the
// start view that long. No project: nothing.
void start_camera_transition(kui::Context *ctx, nodes::Node_Camera *camera, f64 pitch, f64 yaw, f64 roll, f64 offset);
// The same, already complete: the next animation step applies the targets and ends it.
void snap_camera_transition(kui::Context *ctx, nodes::Node_Camera *camera, f64 pitch, f64 yaw, f64 roll);
// The transition record filled from the camera's view (the writers above and the gizmo's click).
void begin_camera_transition(Camera_Transition *t, const nodes::Node_Camera *camera, f64 start_time, f64 pitch,
                             f64 yaw, f64 roll);

// One animation step at `now` (seconds of the same clock as start_time): the eased angles and
// distance go into the camera's user values, its basis is rebuilt and it is placed at
// pivot - forward * distance. Ends the transition at or after its end. Nothing while inactive;
// a record holding a value that is not finite is ended without touching the camera.
void play_camera_transition(Camera_Transition *t, nodes::Node_Camera *camera, f64 now);

// --- camera gizmo ---

// One of the six world axes as the camera sees it: number 0..2 for +X, +Y, +Z, 3..5 for -X,
// -Y, -Z; direction (right, down, depth) with depth > 0 pointing away from the viewer.
struct Camera_Gizmo_Axis {
    i64 number = 0;
    std::array<f64, 3> direction{};
};
// The six axes in drawing order (the farthest first), from the camera's forward and up.
std::array<Camera_Gizmo_Axis, 6> camera_gizmo_axes(const std::array<f64, 3> &forward, const std::array<f64, 3> &up);
// An axis disc's colour: `back` for the three drawn first (value halved, alpha 215).
kui::Color camera_gizmo_axis_color(i64 number, bool back);
// The target (pitch, yaw) of a click on axis `number`.
std::array<f64, 2> camera_gizmo_axis_target(i64 number);

// A circular widget's interaction bits (kui::Interaction): the toolkit's hover and press logic
// over the disc, without advancing the widget counter; the click bits only when the press was
// inside the disc too.
u32 circle_button_behavior(kui::Context *ctx, u64 id, const f32 centre[2], f32 radius);

// Draws and handles the camera gizmo in the lower-left corner of `view`: a click on a disc turns
// the camera to look along that axis, a drag orbits it about its pivot. Nothing for a null
// camera or with the gizmo switched off; a locked or controlled camera shows it without
// reacting.
void ui_camera_gizmo(kui::Context *ctx, nodes::Node_Camera *camera, kui::Rect view);

// --- menus (viewport_menus.cpp) ---

// The project's enabled camera nodes in graph order, subgraphs included.
std::vector<nodes::Node_Camera *> enabled_cameras(Project *project);
// The camera the viewport looks through (the project's default camera when none is chosen or
// the chosen id names no camera); null only without a default camera.
nodes::Node_Camera *current_camera(Project *project);
// "Default" for the default camera, else the node's label, else "Camera %d" with its 1-based
// place among `cameras` (0 when it is not one of them).
std::string camera_label(Project *project, const nodes::Node_Camera *camera, std::span<nodes::Node_Camera *const> cameras);
// The camera menu's choice: stops a running transition and makes the node current.
void choose_camera(Project *project, u64 node_id);

// A flat header button in the small font that toggles the popup `popup`; with an icon it shows
// the icon and a down arrow.
void popup_dropdown_button(kui::Context *ctx, std::string_view label, std::string_view popup, std::string_view icon);
// Every field equal.
bool render_quality_matches(const Render_Quality_Settings &a, const Render_Quality_Settings &b);
// The first preset the record equals, -1 for none (custom settings).
i64 render_quality_preset_index(const Render_Quality_Settings &settings);
// A View menu row that performs `command`, checked while the viewport quality equals the preset.
void render_quality_menu_item(kui::Context *ctx, std::string_view command, Render_Quality_Preset_Type type);
// The camera chooser and the View menu in the next rectangle of the current layout.
void camera_menu(kui::Context *ctx);

// --- statistics ---

// The frame durations of the last 32 frames that drew the statistics (seconds).
struct Frame_Rate_Ring {
    f64 previous = 0;
    std::array<f64, 32> durations{};
    i64 next = 0;
    i64 valid = 0;
};
// The wall clock in seconds since 1970, whole seconds and nanoseconds added only at the end.
f64 realtime_seconds();
// Records the time since the previous call and returns the mean frame rate of the ring; the
// first call on a fresh ring only starts its clock (and returns 0).
f64 push_frame_time(Frame_Rate_Ring *ring, f64 now);

struct Viewport_Stats_Values {
    std::array<i64, 3> num_voxels{};
    std::array<i64, 2> output_size{};
    u64 particles = 0;
    // GPU time (ms) of the step, over the last frames that stepped, and of the render, over the
    // last frames that rendered: the simulator's section timers.
    f64 step_ms = 0, render_ms = 0;
    f64 frame_rate = 0;
    u64 vram_used = 0, vram_capacity = 0;  // bytes
};
struct Stats_Row {
    std::string_view label;
    std::string value;
};
// The nine rows of the statistics window, in order.
std::array<Stats_Row, 9> viewport_stats_rows(const Viewport_Stats_Values &values);
// The figures as of now: the simulator's grid, image size and live particle count, the GPU
// section timers' means (their arrived results taken in first), the GPU monitor's last sample. The frame rate (0 here) is the block's.
Viewport_Stats_Values viewport_stats_values();
// One row; returns how many pixels its label cell lacks to show the label whole (negative:
// it has that many to spare).
i32 ui_viewport_stats_row(kui::Context *ctx, std::string_view label, std::string_view value);
// The statistics block from the next rectangle on: simulator, GPU zones, GPU monitor, frame
// rate. Returns what its widest label lacked, as a row gives it.
i32 ui_viewport_stats(kui::Context *ctx);

// --- the Render tab (ui_capture_preview.cpp) ---

// The previewed Render node: the project's chosen one when the graph holds it, else the last
// enabled Render node in graph order; null without one.
nodes::Node_Render *capture_preview_node(Project *project);
// What the tab asks for instead of the picture (empty: the picture is shown).
std::vector<std::string_view> capture_preview_hints(bool node, bool camera, bool scene);
// The next or previous capture type, wrapping between the first and the last.
fumoraxy_simulator::Capture_Type step_capture_type(fumoraxy_simulator::Capture_Type type, i64 delta);
// Where the render of a camera at `resolution` (truncated) shows in the area: fitted keeping its
// aspect ratio, or at `percent` of its size (then possibly larger than the area); centred.
kui::Rect capture_display_rect(kui::Rect area, std::array<f64, 2> resolution, bool scale_to_fit, f64 percent);
// A crop drag's resolution change and the crop held back to it: the resolution never goes below
// 8 x 8 pixels.
struct Crop_Change {
    std::array<f64, 2> d{};       // pixels added to the width and the height
    std::array<i32, 2> crop{};    // the crop state (screen pixels) that change stands for
};
Crop_Change crop_resolution_change(std::array<i32, 2> crop, std::array<f64, 2> resolution, kui::Rect display);
// Adds the change to the camera's resolution; the lens widens with the width, so the picture
// keeps its scale (the orthographic width scales, the field of view follows its tangent).
void commit_crop(nodes::Node_Camera *camera, std::array<f64, 2> d);
// The tab: its menu bar in `menu_bar`, the picture in the next layout cell.
void ui_capture_preview(kui::Context *ui, kui::Rect menu_bar);

// --- the panel (ui_viewport.cpp) ---

// The whole pressure-solver record of a projection preset, and the first preset a record
// equals (-1: custom).
const nodes::Projection_Controls &projection_preset(nodes::Projection_Quality quality);
i64 projection_preset_index(const nodes::Projection_Controls &controls);

// The mode "toggle-viewport-manipulators" returns to.
extern i64 saved_manip_mode;
// Takes at most one of the four manipulator commands of this frame and acts on the graph's
// active node.
void handle_viewport_manip_commands(kui::Context *ctx, overlay::Context *ov, graph::Context *graph);
// A square tool button of the manipulator switcher; highlighted while its index is the mode.
void viewport_command_button(kui::Context *ctx, std::string_view icon, std::string_view command, i64 index);
// The viewport tab's contents: `header` is the strip of the tab's title row right of the tab
// labels; the panel's area is the next layout cell.
void ui_viewport(kui::Context *ctx, kui::Rect header);
// The Debug tab (ui_debug_volume_viewer.cpp): the picture in the next cell, its menus in `menu_bar`.
void ui_debug_volume_viewer(kui::Context *ui, kui::Rect menu_bar);

}  // namespace main
