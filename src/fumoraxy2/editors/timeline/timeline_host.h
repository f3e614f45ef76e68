// The records the application hands the timeline each frame: the host (its graph, pointers to
// its playback and preference flags, conversions and callbacks) and the per-node frame ranges.
// Kept apart from the package's procedures so the toolkit's time fields can read the host
// without depending on the timeline. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace graph {
struct Context;
struct Node;
}  // namespace graph
namespace kui {
struct Context;
struct Status_Bar;
}  // namespace kui
namespace graph_editor {
struct Node_Type_Styles;
}  // namespace graph_editor

namespace timeline_editor {

// A frame range the application gives a node; the timeline edits the three numbers it points
// to and reports whether it changed them.
struct Clip_Range {
    double *first_frame = nullptr;  // frames
    double *frame_count = nullptr;  // frames of the range
    double *stride = nullptr;       // source frames per range frame, at least 1
    double available_frames = 0;    // frames the source has; 0 or less: unlimited
    bool changed = false;           // set when the timeline changed a number this frame
};

// Built by the caller every frame. The timeline writes only through the pointers; pointers
// marked "may be null" hide their control when null, every other pointer must be valid for
// the call. Every procedure gets `user_data`.
struct Timeline_Host {
    graph::Context *graph = nullptr;  // top-level nodes are the timeline's nodes
    bool *playing = nullptr;
    bool *recording = nullptr;        // may be null
    double *time = nullptr;           // the play time, seconds
    double sim_time = 0;              // the simulation's own time, seconds
    bool *loop = nullptr;
    double *loop_region = nullptr;    // two values: start, end (seconds)
    double *repeat_settings = nullptr;  // the repeat frame; may be null
    bool *autokey = nullptr;
    void *show_parameter = nullptr;   // the application's show-parameter request
    kui::Status_Bar *status_bar = nullptr;
    bool *sync_to_sim = nullptr;      // may be null
    bool *follow_playhead = nullptr;
    bool *use_frame_units = nullptr;  // times are shown and typed in frames when set
    bool *snap_keys_to_frame = nullptr;
    // The application's colour and icon of each node type; may be null (the toolkit's colours and
    // the node types' own icons).
    const graph_editor::Node_Type_Styles *node_display = nullptr;
    std::unordered_map<graph::Node *, Clip_Range> *clip_ranges = nullptr;
    bool show_modulator_output = false;
    bool playback_disabled = false;
    double (*frame_to_seconds)(double frames, void *user_data) = nullptr;
    double (*seconds_to_frame)(double seconds, void *user_data) = nullptr;  // whole frames
    bool (*loop_region_shown)(void *user_data) = nullptr;
    void (*set_time)(double seconds, void *user_data) = nullptr;
    void (*time_control)(kui::Context *ctx, void *user_data) = nullptr;  // may be null
    // The parameter panel's bounds window (its title, the node, the parameter), drawn while it
    // is open; the parameter menu's "Set Bounds" opens it. May be null: no "Set Bounds".
    void (*bounds_editor)(kui::Context *ctx, std::string_view title, graph::Node *node, std::int64_t param_idx) = nullptr;
    void *user_data = nullptr;
};

}  // namespace timeline_editor
