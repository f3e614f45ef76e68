// The frame update's own windows and placements: the saved window placement applied in the
// first frames, the export progress window, and the icons and colours of node types in the UI.
#pragma once

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/editors/graph/graph_editor.h"
#include "kui/kui.h"
#include "kui/thumbnail/kui_thumbnail.h"
#include "plat/plat.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kui_home_screen {
struct Context;
}
namespace graph {
struct Node;
}
namespace nodes {
struct Node_Render;
}

namespace main {

// --- saved window placement ---

struct Window_Placement_Result {
    bool resized = false;              // moved and resized: the platform must take the new size
    std::array<i32, 2> size{0, 0};     // the size it was given
    bool end_frame = false;            // the window was maximised: nothing more this frame
};
// Applies the placement the configuration saved, once: the rectangle when it was saved on the
// same display configuration (its four values are cleared either way), and the maximised state
// from the second frame on.
Window_Placement_Result apply_saved_window_placement(Config *config, const plat::Platform &platform,
                                                     i64 current_frame);

// --- export progress window ---

// "Exporting 42%... ###Exporting...", or during a variation run
// "Exporting 42% (Variation 2 of 8)... ###Exporting..." (index counts from 0). The part after
// "###" keeps the window's identity while the visible title changes.
std::string export_progress_title(i64 done, i64 total, bool variation_running, i64 variation_index,
                                  i64 total_variations);
// The progress window's line about a replacement of the project that waits for the export's
// end ("Opens "fire.fumo" when the export has ended"); empty for none.
std::string held_request_line(const Held_Request &request);
// Seconds left at the pace so far (0 once everything is done); negative, no estimate, while no
// frame has been timed: nothing done yet, or no time measured for what is done.
f64 export_time_remaining(i64 done, i64 total, f64 elapsed);
// A running export's time left, the same in the progress window and on the console: 0 once
// every frame of the run was made, else export_time_remaining of its steps (the run-up before
// the first frame costs as a frame's step does).
f64 export_run_time_remaining(const Export_State &state);
// The width / height of one exported picture: a sprite of a sequence, a cell of a flipbook.
f64 export_preview_aspect(const nodes::Node_Render &render);
// The largest rectangle of the aspect inside the cell, centred.
kui::Rect fit_export_preview(kui::Rect cell, f64 aspect);

// What a click on "Cancel" does to a running variation run; the variation exporter's host sets
// it (the default stops the run).
extern void (*cancel_variation_run)();

// Draws the modal progress window while an export or a variation run is running.
void export_progress_window(kui::Context *ui, Export_State *state);

// --- thumbnails ---

// Points the program's thumbnail cache at the file system and the toolkit (start-up).
void init_thumbnails();
// Disposes every thumbnail (shutdown, while the renderer still runs).
void fini_thumbnails();

// --- home screen ---

// The home screen's state for the whole run, made on the first call (every frame asks).
kui_home_screen::Context *ui_home_screen_get_context(kui::Context *ui);
// Hands the main window the home screen's drawing and release (start-up).
void init_home_screen();
// The home screen drawn last had background work pending (see
// kui_home_screen::background_work_pending); false once it is hidden.
extern bool home_screen_working;

// --- icons and colours of node types ---

struct Ui_Node_Info {
    std::string_view icon;  // base name; users append "_small" or "_large"
    kui::Color_Id color = kui::Color_Id::Text;
};

struct Ui_Node_Registry {
    std::unordered_map<graph::Type_Id, Ui_Node_Info> node_infos;
    // A more specific icon for nodes whose look follows a mode; empty: use node_infos.
    std::string_view (*get_node_icon)(const Ui_Node_Registry *registry, const graph::Node *node) = nullptr;
};
extern Ui_Node_Registry ui_node_registry;

// The graph editor's table of node-type icons and colours, made from ui_node_registry; the
// timeline and parameter panels get the same table (main_window's panel_node_styles).
extern graph_editor::Node_Type_Styles node_type_styles;

// Fills ui_node_registry and node_type_styles, and hands the table to the timeline and
// parameter panels (start-up, after the node registry).
void init_ui_node_registry();
// The icon of a primitive shape, a blend or a MIDI node by its mode; empty for other nodes.
std::string_view get_node_icon_by_mode(const Ui_Node_Registry *registry, const graph::Node *node);
// The base icon name of a node: the mode's icon, else its type's; empty for an unknown type.
std::string_view node_icon(const Ui_Node_Registry &registry, const graph::Node *node);

}  // namespace main
