// ui_timeline: the "Timeline" panel section of the main window.
//
// The section draws its header with the tool buttons and the single tab, fills the timeline
// editor's host record from the open project and the configuration each frame, gives the
// editor the frame ranges of the export, render, backplate and Import nodes, writes moved
// Import ranges back, and draws the "Time Control" row with its loop settings.
//
// Files: timeline_panel.cpp. Main thread only; start-up sets `main::timeline_panel_contents`
// to `ui_timeline`.
#pragma once

#include "core/core.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"
#include "kui/kui.h"
#include "kui/panel_tree/kui_panel_tree.h"

#include <deque>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace fumoraxy_simulator {
struct Asset;
}
namespace graph {
struct Node;
}
namespace kio {
struct Context;
}

namespace main {

struct Project;

// --- timeline_panel.cpp ---

// The host's procedures; `user_data` is the Project. Frames become seconds over at least one
// frame per second; seconds become whole frames (half away from zero) at the rate as it is.
f64 timeline_frames_to_seconds(f64 frames, void *user_data);
f64 timeline_seconds_to_frames(f64 seconds, void *user_data);
// The project loops, or its simulation node loops its simulation.
bool timeline_is_looping(void *user_data);
// Stores max(t, 0) as the project's time and evaluates the graph there (keeping the ignored
// flags while recording).
void timeline_set_time(f64 seconds, void *user_data);
// The zoom button's command: exactly Shift resets both axes, anything else the vertical one.
std::string_view timeline_zoom_command(kui::Modifier_Set modifiers);
// An Import node's timeline frames per animation frame, and its animation's frame count.
struct Import_Timing {
    f64 rate = 1;
    f64 frames = 0;
};
// With override_fps the frame rate over |fps|; otherwise the frame rate over the frame rate of
// the asset's current animation (its index clamped to the last), 1 without one.
Import_Timing import_timing(f64 frame_rate, bool override_fps, f64 fps, const fumoraxy_simulator::Asset *asset);
// The frame ranges the timeline shows, for the root graph's own Render, particle and VDB export
// nodes, cameras with an animated backplate in use, and Import nodes; the values that are no
// fields of their node live in `values` for the frame.
struct Timeline_Node_Ranges {
    std::unordered_map<graph::Node *, timeline_editor::Clip_Range> ranges;
    std::deque<f64> values;
};
void build_timeline_node_ranges(Project *project, kio::Context *fs, Timeline_Node_Ranges *out,
                                const std::function<const fumoraxy_simulator::Asset *(graph::Node *)> &asset_of);
// Changed Import ranges back into frame_offset and duration_offset; other ranges already point
// into their nodes (a changed backplate length is dropped).
void write_back_import_ranges(Project *project, const Timeline_Node_Ranges &ranges,
                              const std::function<const fumoraxy_simulator::Asset *(graph::Node *)> &asset_of);
// The timeline's "Time Control" row: the loop toggle with its badge and the "#loop_settings"
// drop-down.
void ui_timeline_time_control(kui::Context *ui, void *user_data);
// The "Timeline" section: header, tab, the timeline editor and the Import write-back.
void ui_timeline(kui::Context *ui, kui_panel_tree::Tree *tree);

}  // namespace main
