// The one open project and the commands that replace or write it: new (from the template
// project, the built-in default project or an empty graph), open, save, save as, increment
// and save, with the questions they ask (unsaved changes, read-only project, failed save or
// load, a project of the earlier major version) through the export pipeline's dialog
// provider, and what follows whenever a project became current.
//
// The built-in default project is a project document written at build time by
// default_project_gen with the project writer and embedded here.
//
// While an export or a variation run uses the nodes of the current project (or the shell's
// step reads them), nothing replaces the project or its graph: every replacement passes one gate
// (project_hold). A replacement the user asks for meanwhile waits, said in the progress window,
// and is made once the export has ended (make_held_request); one made for other reasons waits
// as it does for the frame's views.
//
// Main thread only. The shell fills a Project_Runtime at start-up and passes it to every call;
// dialog answers arrive later through the dialogs' callbacks, which keep a pointer to it.
#pragma once

#include "fumoraxy2/project/project.h"

#include <span>
#include <string>
#include <string_view>

namespace kui {
struct Context;
}

namespace main {

// The built-in default project document.
std::span<const u8> builtin_default_project();

// The current project; owned. Null before the first new_project.
extern Project *current_project;

struct Export_State;

// A replacement of the project the user asked for while the project was held.
enum class Held_Request_Kind : u8 { None, New, Open_Chosen, Open_Path, Open_Untitled };
struct Held_Request {
    Held_Request_Kind kind = Held_Request_Kind::None;
    std::string path;  // Open_Path and Open_Untitled: the project file
};

// What holds the current project and its graph in place.
enum class Project_Hold : u8 {
    None,
    Export,         // an export writes from the project's nodes
    Variation_Run,  // a variation run exports variation after variation from them
    Step,           // the shell's step reads them, and the simulator's yield runs a UI frame
};

// What the project commands use of the shell, and what they leave for it.
struct Project_Runtime {
    kio::Context *fs = nullptr;
    Project_Load_Options load{};   // registry, play on load, history length
    kui::Context *ui = nullptr;    // commands are performed on it; may be null
    std::string template_project;  // the preference; empty: none
    std::string old_fumoraxy_path; // the preference; a successful browse replaces it
    // Set by the shell while the views of a frame read the current project: a project made
    // current meanwhile (new, open, a dialog's answer), and a graph put into it, wait for
    // apply_project_replacement at the frame's end, so that no view reads a project or graph
    // that is gone.
    bool views_hold_project = false;
    // Set by the shell while its step (simulation, export update, viewport) reads the current
    // project: a UI frame run from inside it (the smooth-UI yield) must not replace the project.
    bool step_holds_project = false;
    // The shell's one export state (its `exporting` holds the project); null: no export runs.
    const Export_State *export_state = nullptr;
    // The latest replacement asked for while the project was held, made by make_held_request.
    Held_Request held_request;
    // Written by the commands for the shell.
    f64 recovery_last_save_time = 0;  // wall-clock seconds when the last project became current
    bool template_used = false;       // the last new_project loaded the template project
    bool show_home_screen = true;
    std::string window_open_request;  // a window the main window opens ("Project Notes")
    // Set by the caller of open_project_internal: said after the reason when the file does not
    // load (what became of the file); the call clears it.
    std::string load_failure_note;
    bool quit = false;                // the earlier version was started: end normally
    // Commands a call performed when no UI context is given (else performed on `ui`).
    std::vector<std::string> performed_commands;
    // The project file dialogs; when null, the file system's open and save dialogs with a
    // "fumo" filter. An empty result means cancelled.
    std::string (*choose_open_path)(Project_Runtime *rt) = nullptr;
    std::string (*choose_save_path)(Project_Runtime *rt) = nullptr;
    // Called by every save before it writes (save_project_internal): the shell takes the
    // snapshot that input since the last one still waits for, so that a stop while the write is
    // under way finds the edit where the end of the run writes it. Null: none.
    void (*before_save)(Project_Runtime *rt) = nullptr;
};

// The gate of every replacement of the current project or its graph: what holds them now
// (None: they may be replaced). New and open in every way (the menus, the palettes, a dropped
// file, the home screen, a notes link, the recovery answer, a dialog's follow-up), undo and redo
// and the graph a variation run puts back all ask it.
Project_Hold project_hold(const Project_Runtime *rt);
// Once nothing holds the project, makes the replacement that waited for it (with the question
// about unsaved changes, which could not be answered under the progress window); one that
// comes while another project waits to become current waits for it. Whether one was made.
bool make_held_request(Project_Runtime *rt);
// Frees the project and graph that wait to become current, and forgets a held request (the
// shutdown, which deletes the current project).
void discard_waiting_replacements(Project_Runtime *rt);

// Replaces the current project: the template project when one is set (a failure shows
// "Template Project" and goes on), else the built-in default project with use_default_graph,
// else an empty graph with a random id, its graph view to be fitted (fit_graph_view); then
// on_project_opened. The new project, current now or waiting (views_hold_project).
Project *new_project(Project_Runtime *rt, bool use_default_graph);

// The project and graph that waited while the views held the current project become current
// (the old ones deleted, then on_project_opened), unless project_hold still holds them (they
// wait for a later call then); clears views_hold_project.
void apply_project_replacement(Project_Runtime *rt);
// Replaces the current project's graph (owned from here on): at once, or at
// apply_project_replacement while the views or project_hold hold the project; until then the
// project's undo history is held (no snapshot of the graph on its way out).
void replace_project_graph(Project_Runtime *rt, graph::Context *graph);

// The common tail after a project became current: the recovery clock restarts, the home
// screen closes, the notes window opens when the project asks for it, and the commands
// "center-graph" (unless the project's view is to be fitted) and "hard-reset" are performed.
void on_project_opened(Project_Runtime *rt);

// Why a project file did not load, as a sentence for people: the loader's message when it gave
// one, "the file does not exist" when nothing is at the path, else the error's sentence.
std::string describe_load_failure(kio::Context *fs, std::string_view path, serialize::Reader_Error error,
                                  std::string_view message);

// Reads the file and makes it current (no prompt). On an error the current project stays and
// a dialog says why (describe_load_failure; the earlier-version dialog for Old_Format, a
// version before this program's); issues of a loaded project are shown and it opens anyway.
// A load cut short by the process's stop (Stopped) shows nothing: the run is ending.
// The loaded project, current now or waiting (views_hold_project); null when none loaded.
Project *open_project_internal(Project_Runtime *rt, std::string_view path);
// With unsaved changes asks first (the answer arrives later; null now); an empty path asks
// for a file. The project opened during the call, as open_project_internal gives it. While
// project_hold holds the project, the request waits in held_request instead (null).
Project *open_project(Project_Runtime *rt, std::string_view path);
// As open_project with a path, the project opened without it (a template: saving it asks for a
// name), also when it opens only after the unsaved-changes question.
Project *open_project_untitled(Project_Runtime *rt, std::string_view path);

// Writes the current project, after before_save. With update_project a success marks it
// saved, records the path, the recent projects and the project folder, and a failure shows
// "Could not save project" with its reason.
bool save_project_internal(Project_Runtime *rt, std::string_view path, bool update_project);
// Where the project file dialogs start: the open project's folder (up to its last "/") with
// its file name, else the last project folder, else "exe://" with no name.
struct Project_Dialog_Start {
    std::string folder;
    std::string file_name;
};
Project_Dialog_Start project_dialog_start();
// The "Open Fumoraxy Project" dialog over "Project Files" (fumo); false when cancelled.
[[nodiscard]] bool open_project_file_dialog(Project_Runtime *rt, std::string *path);
// Asks for a path ("Save Project File") and writes the project there with `read_only` in the
// file; with `adopt` as save_project_internal's update_project. The open project's read-only
// flag is the same afterwards as before, whether or not a file was chosen.
bool save_project_as(Project_Runtime *rt, bool read_only, bool adopt);
// save_project_as(rt, false, true): the save-as command.
bool save_project_as(Project_Runtime *rt);
// The next free numbered name: fire.fumo -> fire_2.fumo; fire_009.fumo -> fire_010.fumo. The
// number is looked for in the file name only, never in a folder name.
std::string next_incremented_path(kio::Context *fs, std::string_view path);
// Saves under next_incremented_path (save as for a project never saved).
bool increment_and_save(Project_Runtime *rt);

// The commands "project-new", "project-save", "project-save-as", "project-increment-and-save"
// and "project-open", by name ("project-new" and "project-open" wait in held_request while
// project_hold holds the project). False for any other name.
bool run_project_command(Project_Runtime *rt, std::string_view command);

// Asks "Save", "Cancel" or "Don't Save" about the current project's unsaved changes; after a
// successful save or "Don't Save" runs `follow_up`, after "Cancel" nothing.
void show_unsaved_changes_prompt(Project_Runtime *rt, bool (*follow_up)(Project_Runtime *rt));

// Dialog callbacks (the user data is the Project_Runtime).
void on_unsaved_changes_dialog(void *rt, i64 button);
void on_read_only_dialog(void *rt, i64 button);
void on_old_version_dialog(void *rt, i64 button);

// Throwaway copies of a graph for the changed-parameter comparisons: its image read back.
graph::Context_Copier graph_copier(graph::Registry *registry);

// Marks as favourites the parameters of the current project's graph whose values differ from
// the project file at path. A file that cannot be loaded shows the "Project Error" dialog. The
// current project's variation configuration stays as it was.
void favorite_parameters_changed_in_file(Project_Runtime *rt, std::string_view path);

}  // namespace main
