// ui_profiler: the "Profiler" window and its JSON export.
//
// The window shows one frame of the profiler's history as flame graphs, a CPU and a GPU
// section per thread, with each zone's mean and spread over the frames it ran in; a click
// zooms into a zone, Ctrl+click opens its source in the configured editor. The export writes
// the shown frame as a tab-indented JSON document in the working directory.
//
// Files: profiler_window.cpp (zones, history, the window), profiler_export.cpp (the JSON
// document, the editor start). Main thread only; start-up sets `main::profiler_window` to
// `ui_profiler`.
#pragma once

#include "core/core.h"
#include "fumoraxy2/main_window/main_window.h"
#include "kui/kui.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace kio {
struct Context;
}
namespace kprofiler {
struct Profile_Node;
struct History_Frame;
struct Event;
}

namespace main {

// --- profiler_window.cpp ---

// A zone's durations over the last 128 frames it ran in (one sample per frame number).
struct Profiler_Node_History {
    i64 cpu_ns[128] = {};
    i64 gpu_ns[128] = {};
    u32 index = 0;  // slot of the newest sample
    u32 count = 0;  // samples held, at most 128
    i64 last_frame = 0;  // frame number of the newest sample
};
struct Profiler_Time_Range {
    i64 start = 0, end = 0;  // ns; empty unless end > start
};
struct Profiler_Stats {
    i64 mean = 0, deviation = 0;  // ns, truncated
};
using Profiler_Node_Map = std::unordered_map<u64, kprofiler::Profile_Node *>;
// Zone id to its history, for the whole run.
extern std::unordered_map<u64, Profiler_Node_History> profiler_history;
// The zoomed zone (0: the whole frame) and the view it was chosen in (0 CPU, 1 GPU).
extern u64 profiler_focus_id;
extern i64 profiler_focus_view;
// How many frames before the displayed one the window shows.
extern u32 profiler_viewing_frame_offset;
// The ring slot `offset` frames before `displayed`, stopping at `oldest`.
u32 select_profile_frame(u32 displayed, u32 oldest, u32 offset);
// The earliest start and latest end of the view's zones in the subtree ((0, 0) for null;
// empty when the subtree has no zone of that kind).
Profiler_Time_Range profiler_cpu_time_range(const kprofiler::Profile_Node *node);
Profiler_Time_Range profiler_gpu_time_range(const kprofiler::Profile_Node *node);
// Puts the subtree into the frame's map (a later node with the same id wins) and adds one
// history sample per zone and frame number.
void add_nodes_to_map(Profiler_Node_Map *map, kprofiler::Profile_Node *node, u64 frame_number);
// The mean and standard deviation of a zone's held samples; zeros without any.
Profiler_Stats profiler_stats(const Profiler_Node_History *history, bool gpu);
// A zone bar's colour from its name hash: two neighbouring palette entries mixed, alpha 0x66.
kui::Color profiler_bar_color(u64 hash);
// Zooms out from the focused zone: to its parent in the CPU view, to the nearest GPU ancestor
// (or the top) in the GPU view; nothing when the zone is not in the frame.
void profiler_up_parent(const Profiler_Node_Map &map);
// The "Profiler" window, drawn while open.
void ui_profiler(kui::Context *ui);
// Nanoseconds as milliseconds, whole seconds and the rest converted apart.
f64 profiler_ms(i64 ns);

// --- profiler_export.cpp ---

// What an export writes per thread: bit 0 the CPU tree, bit 1 the GPU tree.
inline constexpr u8 PROFILER_EXPORT_CPU = 1;
inline constexpr u8 PROFILER_EXPORT_GPU = 2;
// "profiler-fumoraxy-utms-<Unix time in ms>.json".
std::string profiler_json_file_name(i64 unix_ms);
// Appends one zone object and its subtree in the view (0 CPU, 1 GPU), its members indented by
// depth + 1 tabs. `first`: the object continues a line already started, so no indent before
// its "{". The closing "}" ends without a line feed.
void profiler_write_node_json(std::string *out, kprofiler::Profile_Node *node, i64 view, i32 depth, bool first);
// The whole document of a frame, its thread trees as `flags` ask.
std::string profiler_frame_json(const kprofiler::History_Frame &frame, u8 flags);
// Writes the frame the window shows to `path`, or with an empty path to the generated name in
// the working directory. True when the file was written; *written is then the path, else empty.
// An empty frame slot writes nothing.
[[nodiscard]] bool profiler_export_to_json(kio::Context *fs, std::string_view path, u8 flags, std::string *written);
// Exports the shown frame to the generated file name and reports the outcome in a dialog.
void report_profiler_export(kio::Context *fs, u8 flags);
// Starts `editor` with the one argument "file:line" of the zone, detached, with the
// environment; no shell sees it. A failed start is logged.
void open_zone_in_editor(kio::Context *fs, std::string_view editor, const kprofiler::Event &zone);

}  // namespace main
