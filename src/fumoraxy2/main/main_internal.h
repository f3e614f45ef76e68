// What the program's files share among themselves.
#pragma once

#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/setup/import_nodes.h"
#include "fumoraxy2/main/main.h"
#include "fumoraxy2/main/stop_deadline.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/shell/volume_viewer.h"
#include "http/http.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "fumoraxy2/editors/graph/graph_editor.h"
#include "kui/panel_tree/kui_panel_tree.h"

#include <unordered_map>

namespace kui {
struct Context;
}

namespace main {

// The service contexts start-up makes; they live until the shutdown stops them.
struct Services {
    kio::Context kio{};
    kam::Context kam{};
    http::Context http{};
    bool logger_running = false;
    bool kam_running = false;
    bool http_running = false;
};
extern Services services;

// The recovery file of a window: one for each running window of a program folder, so that two
// windows never write over each other's work. A window takes the first slot no running window
// holds whose file is there (its work is offered), else the first free one: a window alone has
// "exe://recovery.fumo-recover" as always, the next one "exe://recovery-2.fumo-recover", and so
// on. Where the program folder cannot be written (a system-wide install) the files and the lock
// are kept in the user's data folder instead ("home://", app.settings_folder), which two runs
// sharing one HOME keep apart in the same way; where no folder can be written there is none.
// A slot is held by a lock of one byte of "exe://recovery.lock", which the system lets go
// however the process ends; where the system keeps no locks, by a file of the window's own
// beside it, which a later window sees as stale once its process no longer runs. A command-line
// run takes none: it neither writes nor removes one.
inline constexpr i32 MAX_RECOVERY_SLOTS = 16;
struct Recovery_Slot {
    i32 number = 0;        // from 1; 0: none
    std::string path;      // the slot's file; empty without a slot
    int lock_handle = -1;  // the system's; -1 when no lock is held (a file system without locks)
    // Where the system keeps no locks, the file beside the recovery files that marks the slot
    // as held; empty otherwise.
    std::string mark_path;
    // The file holds work that no project file has: the offer's, or what this window wrote.
    bool holds_work = false;
    // The offer of the file's work is up and unanswered: the file stays whatever ends the run.
    bool offer_open = false;
    // Files of other slots, left by windows that ended, that no running window holds.
    i32 others_waiting = 0;
};
// The window's slot; set by start_up_project.
extern Recovery_Slot recovery_slot;
// The file of slot `number` in `folder` (a path ending in "/" or "://").
std::string recovery_slot_path(std::string_view folder, i32 number);
// Takes a slot in the folder, with `lock_path` the native lock file (the marks go beside it).
// Where neither a lock nor a mark can be had the first slot, as one window alone; none when
// every slot is held. With `old_folder` (the program folder, where the files are kept in the
// user's folder instead), the recovery files it holds are first copied into free slots of the
// folder, each once: "recovery-adopted.txt" there names them by file name and content hash, so
// that a file settled (loaded or discarded) is not offered again while the program folder keeps
// it as it was. Where the lock file cannot be opened none is copied.
[[nodiscard]] Recovery_Slot claim_recovery_slot(kio::Context *fs, std::string_view folder, std::string_view lock_path,
                                                std::string_view old_folder = {});
// Lets the slot go (its file stays).
void release_recovery_slot(Recovery_Slot *slot, kio::Context *fs);
// Removes the slot's file ("Removed <path>" in the log); whether there was one.
bool remove_slot_file(Recovery_Slot *slot, kio::Context *fs);
// Once the project holds no unsaved work (it was saved, its edits were undone back to the
// saved state, the user let it go), the file of work this window wrote goes: an offer always
// holds work that exists nowhere else. The offer's file stays while the offer is up.
void settle_recovery_file(Recovery_Slot *slot, kio::Context *fs, const Project *project);
// The recovery autosave: writes the project into the slot's file when it holds unsaved work.
// Whether it was written.
bool autosave_recovery_file(Recovery_Slot *slot, kio::Context *fs, Project *project,
                            const variation_exporter::State &run);
// The name under which a recovery file that cannot be read is kept, beside it: by the
// wall-clock seconds.
std::string set_aside_name(i64 seconds);
// Renames the slot's unreadable file to `aside`, so that no autosave writes over it and no
// start offers it again. When that fails the window gives up its slot. Whether it was renamed.
bool set_unreadable_recovery_file_aside(Recovery_Slot *slot, kio::Context *fs, std::string_view aside);

// Whether the OpenGL vendor or renderer text names Intel, in any letter case.
bool is_intel_graphics(std::string_view vendor, std::string_view renderer);

// Switches every message box and export dialog to the batch form (stderr, default answer).
void set_batch_run(bool batch);

// graph::registry_init and every node type of the product; false with the reason.
[[nodiscard]] bool register_all_node_types(graph::Registry *registry, std::string *message);

// Loads a file into a node: a camera takes it as its backplate, an import node as its file,
// which is then read again (import_node_reimport); any other node is left as it is.
void ui_graph_import_file_to_node(graph::Node *node, std::string_view path);
// import_node_reimport on the open project with the program's simulator (the parameter panel's
// file row and "Reimport" button, a file dropped on the node).
void import_node_reimport(nodes::Node_Import *node);
// A new node of the first registered type that imports the file (by its extension), made active,
// placed below the graph's lowest node and given the file. Null when no type imports it.
graph::Node *add_node_for_import_file(kui::Context *ui, graph::Context *graph, std::string_view path);
// The "import-file" command: the open-file dialog over every importable extension, then
// add_node_for_import_file on the project's graph with the chosen file.
void import_file_command(kui::Context *ui, kio::Context *fs, Project *project);

// The node graph panel (the main window's graph section): header and toolbar, the editor over
// the open project's root graph, then the editor's request.
void ui_graph_panel(kui::Context *ui, kui_panel_tree::Tree *tree);
// The nodes the editor marks as current, by type: the camera the viewport looks through, and
// the chosen render node, else the last enabled render node in graph order (null: none).
using Graph_Current_Nodes = std::unordered_map<graph::Type_Id, graph::Node *>;
Graph_Current_Nodes graph_current_nodes(Project *project);
// Carries out the editor's request of this frame: export the listed nodes, load the last
// dropped file into the node (a node that is gone is skipped), or make a node the current
// render node or camera (none: no render node, the free camera). A node of another type than
// the request names is ignored.
void apply_graph_editor_result(kui::Context *ui, Project *project, const graph_editor::Graph_Editor_Host &host);

// The start-up project: the new project, the home screen, then the recovery offer or the
// project named by the arguments or the configuration; the hidden key sequences.
void start_up_project();
// Converts every project file named after "--convert-to-read-only" and ends the process.
[[noreturn]] void handle_commandline_readonly_project_conversion(std::span<const std::string> args);
// Said at start-up, before anything can stop the run: a run whose arguments ask for a read-only
// conversion is one from here on, for say_conversion_stopped.
void note_conversion_run();
// In a conversion run, whichever thread ends it at a stop (start-up, the conversion itself, the
// deadline's end): logs how many of its files were converted, which one's read or save was cut
// short (left as it was) and how many were not tried, and returns true; false in any other run.
bool say_conversion_stopped();
// Puts back the autosave interval that an unanswered recovery question holds at 0.
void restore_recovery_interval();
// Whether the shutdown keeps the recovery file: the project has unsaved changes and the run
// ended without the user's answer to the save question (`answered`: a save or "Don't Save"
// led to the quit).
bool keep_recovery_file(const Project *project, bool answered);
// Writes the recovery file of the project as the user left it (dump_recovery_file): while a
// variation run holds the project its graph is a variation's, so the file gets the graph the run
// puts back at its end, from the run's snapshot; the project is left as it was. False, with the
// failure logged, when nothing was written.
// The bytes written are kept for the project as it stands (note_edit_for_recovery). While the
// graph is still the history's current entry (no input since its snapshot, an undo or a redo),
// they are made from that entry, and only what the file adds after the graph is written.
[[nodiscard]] bool write_recovery_file(kio::Context *fs, Project *project, const variation_exporter::State &run,
                                       std::string_view path);
// After an edit, an undo or a redo landed in the history: the bytes write_recovery_file would
// write are made now and kept, where the end would write them, so that a stop that comes later
// only writes them (write_recovery_file_at_end); where it would not, the kept bytes go. With the
// writer of the snapshot just added (undo::commit's `kept`) they are made from that snapshot,
// which the project is not serialized again for; after an undo or a redo, from the entry it came
// back to (its continuation, undo::Entry::continuation).
void note_edit_for_recovery(Project *project, serialize::Writer *snapshot_writer = nullptr);
// The frame's snapshot of an edit (undo::commit) and, when one was added, its recovery bytes
// made from it (note_edit_for_recovery). True when the history took an entry.
bool commit_edit(Project *project);
// Project_Runtime::before_save of the window: the snapshot that input since the last one waits
// for is taken now, the one the frame would take once input settles (one edit), with its
// recovery bytes (commit_edit), and what the end does with the recovery file is published
// (publish_recovery_at_end), so that a stop while the save writes keeps the edit. Not while
// something holds the project (project_hold): the frame takes no snapshot then either.
void take_pending_edit(Project_Runtime *rt);
// The shutdown's recovery file, on the main thread before the project goes: unsaved work that
// the user was not asked about (a signal, a quit that did not ask) is written to it as the
// autosave writes it, while the autosave is on, so that the next start offers all of it; the
// file stays. The bytes the last edit made (note_edit_for_recovery) are written as they are.
// Otherwise the file goes, also at a quit the user answered. Whether it stays.
bool write_recovery_file_at_end(Project *project, bool answered);
// What an end of the run that the main thread does not finish (the stop's deadline,
// stop_deadline.h) does with the recovery file, as the main thread published it at the end of
// its last frame: `keep` the file (there is unsaved work nobody answered for, or input a
// snapshot has not taken yet), and the wall-clock seconds of the last recovery autosave this
// run wrote (0: none), which then holds the only copy of the work. Any thread may read it.
struct Recovery_At_End {
    bool keep = false;
    f64 autosaved_at = 0;
};
Recovery_At_End published_recovery_at_end();
// Main thread: publishes the current project's decision (see Recovery_At_End).
void publish_recovery_at_end();
// Main thread: the recovery autosave wrote the file at `now` (wall-clock seconds).
void note_recovery_autosave(f64 now);
// Dialogs of the export pipeline and the project commands go to the main window's dialog box.
void use_main_window_dialogs();
void draw_main_dialog(kui::Context *ui);
// Whether the main window's dialog is open (or opens at its next draw).
bool main_dialog_showing(kui::Context *ui);
void fini_main_dialog();

// Steps that set the simulation up (and so sized its textures to the project's grid).
extern i64 simulated_steps;

// The one export state of the program.
extern Export_State export_state;

// After the viewport pass: at the project's thumbnail frame, the viewport texture scaled down
// becomes the project's thumbnail, unless an export runs or the user chose the thumbnail.
void handle_automatic_thumbnail_creation(Project *project, fumoraxy_simulator::Context *sim);
// Receives an exported image's JPEG bytes: the open project's thumbnail, chosen by the user.
void set_project_thumbnail_from_export(void *user, std::span<const core::u8> jpg);
bool export_running();
// Points the export pipeline's application values at the project and the preferences.
void prepare_export_app();

// Whether a recovery autosave is due: the interval is on and has passed since the last one.
bool recovery_autosave_due(f64 interval, f64 last_time, f64 now);

// What the preferences' loader and writer reach beyond the application state: the file
// system, the toolkit, the platform and the window, the style's sizes and the loop's delay.
Config_Io shell_config_io();

// Gives the variation exporter the program's export, graph and project copies.
void install_variation_host();
// Which exit stops the core services: the window's shutdown, after it released the project,
// the panels and the window; an early exit (every command-line run's end, a refusal, a fatal
// error start-up reports), which leaves those to the process; the exit after a panic, which
// also leaves the mounts; or the end the stop's deadline takes on its own thread while the main
// thread is held in a call that nothing interrupts, which leaves the reads in flight and the
// pool's workers (one may be blocked in a read) to the process as well.
enum class Services_Stop : u8 { After_Shutdown, Early_Exit, Fatal_Error, Deadline };
// The end of every exit: waits for the asset package's writes (early exits and the deadline,
// never for a read, which may be blocked in a system call), stops (after shutdown) the asset
// package and the HTTP client, ends the network mount, stops the logger, ends every other mount
// of the file system (no mount after a fatal error) and stops the pool (not after the deadline,
// nor while a read is still under way), in that order (each once). On the main thread, or on the
// deadline's once the main thread can no longer go on.
// With say_exiting, "Exiting ..." is logged just before the logger stops, after the waits for
// the asset package's requests, so that it is the day's log's last line. After a stop was asked
// the logger's writer is waited for only a little past the writes' time (klf::fini's bound): one
// that its drive holds is left to the process.
// False when a read under way, or the logger's writer, was left to the process with the asset
// package and the pool.
bool stop_core_services(Services_Stop stop, bool say_exiting = false);
// The steady-clock time (core::now_ns) until which the end of a run that a stop ends waits for
// the writes in flight (stop_deadline.h); 0 when no stop was asked: every write is waited for.
core::i64 writes_wait_until();
// What the main thread's state asks of the end of the run now: the export to abandon, whether
// a command-line export would be cut short, whether the recovery file stays. The stop's deadline
// asks it on the main thread as the thread enters a leave point (stop_deadline.h).
Run_End current_run_end();
// Whether the command-line export was cut short by the quit; when it was, its progress line
// ends and the log says "The command-line export was stopped before it ended". One whose every
// frame was captured is finished when all of them reach the disk, on this path and on the
// deadline's alike.
bool say_export_cut_short();
// The command-line export runs and has captured every frame it was asked for.
bool export_every_frame_captured();
// The end of a run whose stop the deadline took while the main thread was held inside a leave
// point (stop_deadline.h: the contract), on the deadline's thread: what the shutdown does that needs no GL (the
// window's preferences are not written), then the process exits with the code the main thread
// would have given.
[[noreturn]] void end_run_at_stop_deadline(const Run_End &end);
// A test's seam (FUMORAXY_TEST_HOLD_GPU_WORK in the environment), for the order of a stop that
// the deadline takes: where the variable names the `phase` ("step", or "1": the first step's GPU
// work; "start-up": before the simulator's program build; "last-frame": the GPU work of the step
// after a command-line export captured its last frame), the main thread is held inside a
// leave point of `kind`, as by a driver call that does not return, until the deadline's thread
// has ended the services (it says "fumoraxy: <the kind's words> held" on the standard error
// first); then the thread goes on into the log and the simulator as that call's return would.
// The deadline's thread, once the services ended, gives it up to 2 s to do so before the process
// exits.
void hold_call_for_test(std::string_view phase, core::Leave_Kind kind);
void after_services_end_at_deadline();
// The panic procedure: show_fatal_error, with the file system's mounts left as they are at the
// exit (the panic may have come from inside a file-system call).
[[noreturn]] void show_panic(std::string_view prefix, std::string_view message, const core::Source_Location &loc);
// An exception nobody caught, on the thread named by `where` ("The main thread", "A thread of the
// program"), with kts::escaped_exception_words's words: out of memory ends the run with exit 1
// and the words (in a box too when the window runs, the recovery file kept as after any early
// exit); anything else is a fatal error. install_escape_ends hands the threads' escapes and
// std::terminate to it, so that no exception ends the process by an abort.
[[noreturn]] void end_run_on_escape(std::string_view where, std::string_view words, bool out_of_memory);
void install_escape_ends();

}  // namespace main
