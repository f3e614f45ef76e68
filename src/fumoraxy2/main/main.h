// main: the program's top level. `main::main` brings every service up in a fixed order on the
// main thread (task pool, file system, logger, asset package, HTTP client, node registry,
// window with toolkit and renderer, configuration, simulator, start-up project), runs the frame
// loop of the platform layer with the three procedures below, and tears everything down again
// in the reverse order when the loop ends.
//
// Per loop iteration: the platform step opens the UI frame and calls `frame_update` (command-line
// export, project time, undo, autosave), then the loop calls `the_step` (set-up, simulation,
// export update, frame limiter). `needs_continuous_frames` keeps the loop from idling.
//
// A run that must never wait on a person (any argument beginning "--export", the read-only
// conversion, or no display) is a batch run: message boxes print to stderr and take their
// default answer, and a fatal error ends the process with `fatal_exit_code`.
//
// Files, in the order a run reaches them:
//   entry.cpp                 the C entry point, which sees none of these headers
//   startup.cpp               main::main and the start-up steps
//   startup_project.cpp       the start-up project, the recovery offer, the read-only conversion
//   recovery_slot.cpp         the window's recovery file: which one, when it is written and goes
//   batch.cpp                 batch mode, the fatal-error procedure, early exits
//   commandline_arguments.cpp the command line of every run (options, usage) and of an export
//   ui_node_registry.cpp      icons and theme colours of the node types (shell_windows.h)
//   window_placement.cpp      the saved window placement, applied once (shell_windows.h)
//   frame_update.cpp          the frame update inside the UI frame, the keep-running test
//   ui_home_screen.cpp        the home screen in the main window
//   ui_graph.cpp              the "Node Graph" panel; graph_import.cpp, files brought into it
//   ui_capture_preview.cpp    the viewport panel's "Render" tab
//   ui_debug_volume_viewer.cpp the viewport panel's "Debug" tab
//   the_step.cpp              the step: set-up, simulation, export, frame limiter
//   overlay_setup.cpp         the viewport overlay's set-up (step_internal.h)
//   automatic_thumbnail.cpp   the project thumbnail taken at one frame of the timeline
//   thumbnails.cpp            the thumbnail cache and the preview reader of project files
//   commandline_export.cpp    the command-line export; commandline_progress.cpp its console
//   progress_window.cpp       the export progress window (shell_windows.h)
//   variation_host.cpp        what the variation exporter reaches of the program
//   shutdown.cpp              the tear-down in reverse order
// main_internal.h holds what these files share. The viewport panel itself is the package
// fumoraxy2/viewport/. Beside the program: shader_files_main.cpp (fumoraxy_shader_files, the
// render programs' shader files) and viewport_harness.cpp (the shell with the viewport as its
// only panel, for the window tests).
//
// Threads: everything here runs on the main thread.
#pragma once

#include "core/core.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kui_sdl {
struct Context;
}
namespace fumoraxy_simulator {
struct Context;
}
namespace graph {
struct Registry;
}

namespace main {

using core::f64;
using core::i32;
using core::i64;

struct Project;
struct Project_Runtime;

// What the project commands share with the shell.
extern Project_Runtime project_runtime;

inline constexpr int version_major = 1, version_minor = 2, version_patch = 3;
// "1.2.3"
std::string version_text();

// The exit code of a batch run that ends in a fatal error.
inline constexpr int fatal_exit_code = 70;
// The exit code of a command line the program cannot use (an option without its value).
inline constexpr int usage_exit_code = 2;

// The process arguments as UTF-8; element 0 is the executable's path.
extern std::vector<std::string> process_arguments;

// The node registry of the product's types (filled by start-up).
graph::Registry *node_registry();

// Keeps the process arguments (element 0 the executable) for main::main.
void store_process_arguments(int argc, char **argv);
// Start-up on the stored arguments, up to the loop: services, window, configuration, simulator,
// start-up project. A failure ends the process through the fatal path.
void start_up();
// The shutdown sequence after the loop. export_cut_short: a command-line export the quit cut
// short, whose folders that hold no file go before the file system ends. False when something
// was left to the process (a read blocked in a system call with the asset package and the pool,
// the recovery file's write held past the stop's time, the project after a stop): the process
// must then end at once (std::_Exit), without its static destructors.
bool shutdown(bool export_cut_short);
// Runs the program on the stored arguments; returns the exit code after the shutdown.
int main();

// Whether a command line asks for a run nobody watches: an argument beginning "--export", or
// "--convert-to-read-only".
bool is_batch_command_line(std::span<const std::string> args);
// Whether this run is a batch run (set by start-up).
bool batch_run();
// The first argument that begins with "--export" (element 0 included), or null.
const std::string *find_export_mode_argument(std::span<const std::string> args);

// Writes what is pending (asset writes, the log), ends the file system's mounts (a writable
// zip mount commits), stops the workers and ends the process with `code` at once, without the
// rest of the shutdown sequence. Every command-line run ends here.
[[noreturn]] void early_exit(int code);
// Shows "A fatal error occurred:\n<prefix>: <message>\nat <location>" in the "Fatal Error" box
// (on stderr in a batch run) and ends the program.
[[noreturn]] void show_fatal_error(std::string_view prefix, std::string_view message, const core::Source_Location &loc);

// The loop's three procedures.
void frame_update(kui_sdl::Context *ctx, void *user_data);
void the_step(kui_sdl::Context *ctx, void *user_data);
bool needs_continuous_frames(kui_sdl::Context *ctx, void *user_data);
// The simulator's yield during long GPU work: with smooth UI on, waits for the GPU and runs at
// most one UI frame per 1/60 s; never from inside a UI frame.
void smooth_ui_yield();

// The command-line export's state machine, run at the start of every frame update.
void commandline_export();

}  // namespace main
