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

namespace main {

bool keep_recovery_file(const Project *project, bool answered) {
    return !answered && project && has_unsaved_changes(project);
}

void shutdown(bool export_cut_short) {
    // 1. A running export stops before anything else goes; a command-line run cut short says
    // what it wrote, as one that ends does.
    export_cancel(&export_state);
    report_commandline_progress(export_state, false);
    // The recovery file stays for the next start while the project holds unsaved work that
    // the user was not asked about (a signal, a forced quit, a command-line run).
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
    if (!keep_recovery && kio::remove(&services.kio, recovery_file_path)) core::log_info("Removed %s", recovery_file_path);
    // 8. Node registry.
    graph::registry_fini(node_registry());
    // 12.-13.
    core::log_info("Exiting ...");
    // Once the export's last writes have ended (1.), and while the file system still runs: the
    // folders a command-line run cut short made that hold no file go, as they do when an export
    // fails.
    if (export_cut_short) remove_created_output_folders();
    stop_core_services(Services_Stop::After_Shutdown);
}

}  // namespace main
