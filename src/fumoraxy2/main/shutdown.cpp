// The shutdown after the loop: the project and the configuration while every service runs,
// the GPU objects before the window and its context go, the core services last.
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/commandline_progress.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/shell_windows.h"
#include "fumoraxy2/main/step_internal.h"

#include "core/log.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/shell/shell_services.h"
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"
#include "graph/graph.h"
#include "kio/kio.h"
#include "kui/kprofiler/kprofiler.h"
#include "kui/sdl/kui_sdl.h"

#include <cstdio>
#include <cstdlib>

namespace main {

bool keep_recovery_file(const Project *project, bool answered) {
    return !answered && project && has_unsaved_changes(project);
}

namespace {

// A command-line export that the quit cut short has not done its job (one ended before its
// first frame never started: its state is still the initial one).
bool export_cut_short_now() {
    return find_export_mode_argument(process_arguments) && commandline_export_state >= 1 &&
           commandline_export_state <= 3;
}

// Says that the command-line export was cut short: its progress line ends, then the log.
void say_cut_short() {
    end_commandline_progress_line(export_state);
    core::log_error("The command-line export was stopped before it ended");
}

}  // namespace

bool say_export_cut_short() {
    const bool cut_short = export_cut_short_now();
    if (cut_short) say_cut_short();
    return cut_short;
}

Run_End current_run_end() {
    Run_End end;
    end.export_to_abandon = &export_state;
    end.export_cut_short = export_cut_short_now();
    end.keep_recovery_file = keep_recovery_file(current_project, quit_question_answered);
    return end;
}

namespace {

// The recovery file stays for the next start while the project holds unsaved work that the
// user was not asked about (a signal, a forced quit, a command-line run).
void remove_recovery_file(bool keep) {
    if (!keep && kio::remove(&services.kio, recovery_file_path)) core::log_info("Removed %s", recovery_file_path);
}

// The end of every shutdown, once nothing more is written: the folders a command-line run cut
// short made that hold no file go, as they do when an export fails, while the file system
// still runs; then the core services.
bool end_services(bool export_cut_short, Services_Stop stop) {
    core::log_info("Exiting ...");
    if (export_cut_short) remove_created_output_folders();
    return stop_core_services(stop);
}

}  // namespace

void end_run_at_stop_deadline(const Run_End &end) {
    // The main thread stopped where it holds nothing of the services and goes no further: from
    // here this thread alone touches them, the export and the files, from what the main thread
    // published.
    if (end.export_cut_short) say_cut_short();
    // The export's writes in flight are waited for and its files end as at a shutdown; its GPU
    // objects, the project, the windows and the GL context go with the process.
    if (end.export_to_abandon) {
        export_abandon(end.export_to_abandon);
        report_commandline_progress(*end.export_to_abandon, false);
    }
    remove_recovery_file(end.keep_recovery_file);
    (void)end_services(end.export_cut_short, Services_Stop::Deadline);
    after_services_end_at_deadline();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(end.export_cut_short ? 1 : 0);
}

bool shutdown(bool export_cut_short) {
    // 1. A running export stops before anything else goes; a command-line run cut short says
    // what it wrote, as one that ends does.
    export_cancel(&export_state);
    report_commandline_progress(export_state, false);
    const bool keep_recovery = keep_recovery_file(current_project, quit_question_answered);
    // 2. The current project, and what waited to replace it.
    discard_waiting_replacements(&project_runtime);
    if (current_project) delete_project(current_project);
    current_project = nullptr;
    app.project = nullptr;
    // 3. The configuration (a recovery question left open must not store its interval of 0).
    restore_recovery_interval();
    // A command-line run leaves no configuration behind.
    if (!find_export_mode_argument(process_arguments)) (void)save_config(shell_config_io());
    // 4. The viewport and volume-viewer textures.
    destroy_overlay();
    destroy_volume_viewer(&volume_viewer);
    // 6.-7. The simulator's GPU objects, then the record.
    if (app.simulator) {
        fumoraxy_simulator::fini_context(app.simulator);
        delete app.simulator;
        app.simulator = nullptr;
    }
    // 5. Thumbnails.
    fini_thumbnails();
    fini_midi();
    fini_main_dialog();
    // A thumbnail import the window was closed on gives its read up before the asset package stops.
    cancel_thumbnail_import();
    // 6. Toolkit, window, OpenGL context and SDL. No GL call may follow.
    kprofiler::fini();
    kui_sdl::fini(app.ui);
    app.ui = nullptr;
    // 7. The recovery file.
    remove_recovery_file(keep_recovery);
    // 8. Node registry.
    graph::registry_fini(node_registry());
    // 12.-13. Once the export's last writes have ended (1.).
    return end_services(export_cut_short, Services_Stop::After_Shutdown);
}

}  // namespace main
