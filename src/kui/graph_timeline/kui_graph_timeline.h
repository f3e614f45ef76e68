// kui_graph_timeline: the timeline panel's model side. Keying parameters from their current
// values into their automation lanes, questions about lanes, and the timeline's key selection;
// the pure arithmetic the panel's widgets share (ruler, snapping, key clipboard records).
//
// Files, in the order data flows: timeline_host.h (what the application hands in each frame),
// keying.cpp (set_parameter_key and the selection helpers).
//
// No init/fini: the timeline's state object lives in the toolkit's per-id state. Main thread
// only, inside the toolkit frame; every procedure edits the graph in place.
#pragma once

#include "core/core.h"
#include "curve/curve.h"
#include "graph/graph.h"
#include "kui/graph_timeline/timeline_host.h"
#include "kui/kui.h"
#include "kui/selection/kui_selection.h"

#include <unordered_map>
#include <vector>

namespace kui_graph_timeline {

using core::f64;
using core::i64;
using core::u64;

// Two keys count as simultaneous when their positions differ by at most this (seconds).
inline constexpr f64 KEY_SNAP_WINDOW = 1.0 / 120.0;

// One lane the timeline shows this frame.
struct Visible_Lane {
    graph::Node *node = nullptr;
    i64 param_idx = 0;
    i64 component = 0;
    graph::Lane *lane = nullptr;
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
};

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

}  // namespace kui_graph_timeline
