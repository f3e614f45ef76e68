// The export pipeline of the application: image sequences and flipbooks, VDB volumes and
// particle archives written frame by frame while the simulation runs.
//
// Files, in the order an export flows through them:
//   export_frames.cpp              which simulation steps an export node captures, its progress;
//   export_dialogs.cpp             the dialog provider and every export error text;
//   export_names.cpp               the global and user variables and the first output name of
//                                  any export node;
//   post_export_command.cpp        what the configured command does once an export ended,
//                                  started without a shell (post_export_command_linux.cpp).
// The VDB frame writer lives in fumoraxy2/export_vdb.
//
// Thread rules: main thread only.
#pragma once

#include "core/core.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/simulator/enums/enums.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kio {
struct Context;
}

namespace main {

using core::f64;
using core::i64;
using core::u32;
using core::u8;
using core::usize;

// --- output names ---

// A (name, value) pair of the preferences' "User Variables" list.
struct User_Variable {
    std::string name;
    std::string value;
};

// What the global variables are made of at the moment of naming.
struct Export_Name_Sources {
    std::string_view project_path;  // empty for a project never saved
    std::span<const User_Variable> user_variables;  // in list order
    i64 variation_index = 0;  // the variation exporter's current index
};

// The project file's name without folder and extension; "Untitled" when it has no path.
std::string get_project_short_name(std::string_view project_path);
// Today's date in UTC, year, month and day joined by the separator ("2026-12-27").
std::string format_current_date(std::string_view separator);
// The user variables in list order (a later one replaces an earlier one of the same name), then
// the built-in ones, which replace a user variable of their name.
nodes::Variables_Map get_global_and_user_variables(const Export_Name_Sources &sources);
// The first output name of an export node: a VDB or particle name for the frame, or a Render
// name for the destination of row `row` (empty for a Render node without rows).
std::string get_export_node_filename(graph::Node *node, i64 frame, i64 row, const Export_Name_Sources &sources);

// --- export node frames ---

// A node's first_frame, num_frames and stride_frames, rounded half away from zero.
struct Export_Frames {
    i64 first = 0;
    i64 num = 0;
    i64 stride = 1;
};
Export_Frames export_frames_from(f64 first_frame, f64 num_frames, f64 stride_frames);
// num × stride + first − 1.
i64 export_last_frame(const Export_Frames &frames);
// last + 1 with Loop_Simulation (a looped export waits for one whole pass), else first.
i64 export_ready_step(const Export_Frames &frames, fumoraxy_simulator::Simulation_Looping_Mode looping);
// steps ≥ ready step and (steps − ready step) a multiple of the stride. A stride below 1
// counts as 1.
bool export_captures_at(const Export_Frames &frames, i64 ready_step, i64 steps);
// min(1, exported / max(1, num)).
f64 export_progress(i64 num_exported_frames, i64 num);
inline bool export_done(i64 num_exported_frames, i64 num) { return num_exported_frames >= num; }

// --- dialogs ---

// A modal dialog. `callback` (may be empty) gets the index of the chosen button.
struct Dialog {
    std::string title;
    std::string heading;
    std::string message;
    std::string icon;
    std::vector<std::string> buttons;
    void (*callback)(void *user, i64 button) = nullptr;
    void *user = nullptr;
};

// Where dialogs go: the UI toolkit's modal dialogs in the application, a recorder in tests,
// standard error in a command-line run.
struct Dialog_Provider {
    void *user = nullptr;
    void (*show)(void *user, const Dialog &dialog) = nullptr;
};
// Prints "title: heading: message" to standard error, answers no question (no callback runs)
// and marks the run failed (batch_run_failed) when the icon is an error or a question.
extern const Dialog_Provider dialog_provider_stderr;
void set_dialog_provider(const Dialog_Provider &provider);
const Dialog_Provider &dialog_provider();
void show_dialog(const Dialog &dialog);
// A command-line run exits non-zero once this is set.
bool batch_run_failed();
void batch_run_reset();

// Every error an export reports, each with its fixed heading and message.
enum class Export_Error : u8 {
    Invalid_Filepath,
    No_Directory,
    No_Filename,
    No_Volume,
    No_Scene,
    No_Camera,
    No_Simulation,
    Out_Of_Memory,
    Write_Failed,
    Image_Failed,
    Vdb_Failed,
    Particles_Failed,
    Thumbnail_Failed,
};
inline constexpr u32 EXPORT_ERROR_COUNT = 13;
struct Export_Error_Text {
    std::string_view heading;
    std::string_view message;
};
const Export_Error_Text &export_error_text(Export_Error error);

// The modal error: the title, icon "popup_error", the one button "Okay", no callback.
void show_export_error(std::string_view title, std::string_view heading, std::string_view message);
// show_export_error with "Export Error" and the error's texts.
void show_export_error(Export_Error error);

// The file-path test of an export start, on the path within its mount: a leading drive letter
// and colon, then a leading "\\?" or "\\." are dropped, and what remains must not hold any of
// : * ? " < > | (refused on every platform, so such names never reach the disk here either).
bool export_path_is_valid(std::string_view path_in_mount);

// --- post-export command ---

// Splits a command line into its arguments: blanks (space, tab, vertical tab) separate them
// outside double quotes; n backslashes before a double quote give n / 2 backslashes, and a
// literal quote when n is odd; other backslashes stay. The inverse of kio::process_command_line.
std::vector<std::string> split_command_line(std::string_view text);

// Performs a UI command by name (the toolkit's command performer).
struct Command_Performer {
    void *user = nullptr;
    void (*perform)(void *user, std::string_view command) = nullptr;
};

enum class Post_Export_Action : u8 { Nothing, Ui_Command, Spawned, Spawn_Failed };

// At the end of an export: nothing for an empty command or a thumbnail-only export; "$name"
// performs the UI command "name"; anything else is split into arguments and started detached
// with its standard streams on /dev/null, without a shell and without waiting ("Spawning: %v"
// logged first). *pid, when given, receives the child's id.
Post_Export_Action run_post_export_command(std::string_view command, bool thumbnail_only,
                                           const Command_Performer &performer, i64 *pid = nullptr);

// Per platform: starts the arguments detached as above and reaps the child when it ends, so no
// zombie stays. False when it could not start.
[[nodiscard]] bool spawn_detached_quiet(std::span<const std::string> argv, i64 *pid);

}  // namespace main
