// The viewport panel's "Export" tab: what a Render node's export wrote to disk, read back frame
// by frame, converted on the GPU (solo channels, composition over the theme background) and
// played at a chosen rate with a frame ruler; before anything is exported, the steps that are
// missing. Main thread only.
#pragma once

#include "core/core.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/main_window/main_window.h"
#include "kui/kui.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace fumoraxy_simulator {
struct Context;
}
namespace kio {
struct Context;
}
namespace kam {
struct Context;
}
namespace graph {
struct Context;
}
namespace nodes {
struct Node_Render;
}

namespace main {

// What the tab reads and writes beyond the toolkit; every pointer must be valid for the call.
struct Export_Tab_Services {
    kio::Context *fs = nullptr;
    kam::Context *assets = nullptr;
    fumoraxy_simulator::Context *simulator = nullptr;  // runs the conversion program
    const Export_State *export_state = nullptr;        // its exporting flag
    Export_Name_Sources names;                         // the open project's, for the file names
    // Where the machine's memory figures are read for the textures of a frame, which the driver
    // may keep in the process's own memory (graphics_memory_reader); null: the GPU's own.
    core::Memory_Limits (*read_machine)() = nullptr;
};

// The previewed node: the graph's active node when it is a Render node, else the single enabled
// Render node (null with none or several).
nodes::Node_Render *export_preview_node(graph::Context *graph);
// The steps the user still has to take, in order; empty: the preview can be shown.
// `first_file_exists` tells whether the first frame's file of the previewed pass is on disk.
std::vector<std::string> export_preview_steps(const nodes::Node_Render *node, bool first_file_exists);
// Frames the node exports with the sizes its last export started with (n < 1: no frames).
i64 export_preview_frame_count(nodes::Node_Render *node);
// The file name of frame `f` of the previewed pass (the node's first frame added with absolute
// frames); empty for a node without passes.
std::string export_preview_filename(nodes::Node_Render *node, i64 f, const Export_Name_Sources &names);
// Whether a path names an existing file on a native or local mount. Paths on other mounts (the
// network's) count as missing: the tab reads only files of this machine.
bool export_preview_file_exists(kio::Context *fs, std::string_view path);
bool export_preview_path_is_local(kio::Context *fs, std::string_view path);
// The last element of a path inside its mount; empty for a path on no mount.
std::string export_preview_file_name(kio::Context *fs, std::string_view path);

// A click on channel `bit`: with exactly Ctrl the bit flips; otherwise the channel is soloed, or,
// when it already was alone, every channel returns.
u32 export_channel_click(u32 mask, u32 bit, bool ctrl_only);
// The conversion program's channel indices for a mask: one bit alone is shown as grey (c, c, c,
// -1); otherwise each shown channel keeps its index and a hidden one is -1.
std::array<i32, 4> export_preview_channels(u32 mask);
// One frame of the playback clock before drawing; true when it ran (the window keeps redrawing).
bool advance_export_preview_clock(Export_Preview_State *state, bool exporting, f64 now, i64 frames);
// The reload key: 64-bit FNV-1 over the path's bytes and the eight little-endian bytes of the
// last export's finish time.
u64 export_preview_reload_key(std::string_view path, f64 finish_time);
// The image's rectangle in a cell: fitted (keeping its aspect ratio) when scale_to_fit is on,
// else at `percent` of its size, never larger than the cell; centred.
kui::Rect fit_preview_rect(kui::Rect cell, i32 w, i32 h, bool scale_to_fit, f64 percent);
// The playback commands, tried in order, at most one per frame.
enum class Export_Preview_Command { None, Pause, Previous, Next, Reset, First, Last };
void apply_export_preview_command(Export_Preview_State *state, Export_Preview_Command command, i64 frames);
// The ruler: frames between labels for ppf unscaled pixels per frame, and whether frame i gets a
// tick (k = ppf truncated).
i64 export_ruler_label_interval(f64 ppf);
bool export_ruler_tick(i64 i, i64 k);
// The frame under the mouse on a ruler whose span starts at x0 and is `width` wide.
i64 export_ruler_frame_at(i32 mouse_x, i32 x0, i32 width, i64 frames);

// Releases the read and both textures (the host calls it whenever another tab shows).
void release_export_preview(Export_Preview_State *state);
// The tab: its menu bar in `menu_bar`, the body in the next layout cell.
void ui_export(kui::Context *ui, kui::Rect menu_bar, Export_Preview_State *state, const Export_Tab_Services &services);

}  // namespace main
