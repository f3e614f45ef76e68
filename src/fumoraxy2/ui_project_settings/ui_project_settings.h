// ui_project_settings: the "Project Settings" window, the settings that travel with the open
// project's file: General (tags, read-only copy, favourites and CSV of changed parameters, seed
// randomisation), Renderer, Notes, Thumbnail (preview, clear, capture, import, flipbook grid)
// and Debug (the projection recipe). Every edit changes the open project in place; nothing is
// written until the project is saved.
//
// Files: project_settings.cpp. Main thread only; start-up sets `main::project_settings_window`
// to `ui_project_settings` and `start_thumbnail_capture` to the export that captures.
#pragma once

#include "core/core.h"
#include "core/random.h"
#include "fumoraxy2/main_window/main_window.h"
#include "kui/kui.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kio {
struct Context;
}
namespace kam {
struct Context;
struct Image;
}
namespace nodes {
struct Node_Render;
}

namespace main {

struct Project;
struct Project_Thumbnail;

// --- project_settings.cpp ---

extern std::string project_settings_search_text;
extern std::string project_settings_new_tag_text;
// The window while it is open ("open-project-settings" and the Settings menu open it).
void ui_project_settings(kui::Context *ui);
// Adds the normalised tag at the end of the project's tags (an equal one moves there); a text
// that normalises to nothing adds no tag.
void project_add_tag_text(Project *project, std::string_view text);
// One "type label, tab, parameter label" line per parameter of the project that differs from
// the defaults' graph, in the comparison's order; an unknown tab is empty.
std::string changed_parameters_csv(Project *project, Project *defaults);
// Every parameter with a randomisation range gets a random value inside it.
void randomize_all_seeds(Project *project, core::Random_Generator *rng);
// The answers of the reset and clear dialogs: only the first button acts.
void reset_project_settings_confirmed(Project *project, i64 button);
void clear_project_thumbnail_confirmed(Project *project, i64 button);
// The preview box (width, height): one frame of a sheet of that size and grid, its aspect
// fitted into 128 x 128 (at least 1 px a side); 128 x 128 without a picture.
std::array<i32, 2> thumbnail_preview_size(i64 columns, i64 rows, i64 width, i64 height);
// Sets the sheet's grid (each 1 to 256); an edit makes every cell a frame, and the frame count
// never exceeds the cells.
void set_thumbnail_grid(Project_Thumbnail *thumb, i64 columns, i64 rows, bool edited);
// RGBA8 pixels, top row first, as the JPEG a project file stores; empty on failure.
std::vector<u8> encode_thumbnail_jpeg(kio::Context *fs, kam::Context *assets, std::span<u8> rgba, i32 w, i32 h);
// The decoded image as the project's thumbnail, encoded as a project file stores it. With an
// enabled Render node in the graph the first one's flipbook grid becomes the thumbnail's (every
// cell a frame). False, *error saying why and the project's thumbnail untouched, when the image
// is empty or has pixels of a kind a thumbnail cannot show.
[[nodiscard]] bool set_project_thumbnail_from_image(kio::Context *fs, kam::Context *assets, Project *project,
                                                    const kam::Image *image, std::string *error);
// The "Import File" action after the file dialog: reads the file through the asset package's
// image readers on the pool. `finish_thumbnail_import` applies the outcome once the read has
// ended (with `wait`, it waits for that): the new thumbnail, or for a file that is no readable
// image the "Import Failed" dialog naming it, the thumbnail left as it was. True when an
// import ended in that call.
void begin_thumbnail_import(kam::Context *assets, std::string_view path);
bool finish_thumbnail_import(kio::Context *fs, kam::Context *assets, Project *project, bool wait);
// True while an import's read runs: work the window keeps drawing frames for, so the outcome
// shows once the read ends.
bool thumbnail_import_running();
// Gives up an import whose read has not been applied yet (the shutdown, before the asset
// package stops): the project's thumbnail stays as it was and nothing is shown.
void cancel_thumbnail_import();
// Starts the flipbook export of the Render node's row that becomes the project's thumbnail
// (set by start-up; null: the "Capture" button does nothing).
extern void (*start_thumbnail_capture)(kui::Context *ui, nodes::Node_Render *render, i64 row);
// The Debug section's listing of a recipe: "Projection", then each step indented.
std::vector<std::string> projection_recipe_lines(std::string_view recipe);

}  // namespace main
