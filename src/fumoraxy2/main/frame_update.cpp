// The frame update (inside the UI frame), the keep-running test and the smooth-UI yield.
#include "fumoraxy2/main/commandline_export.h"
#include "fumoraxy2/main/commandline_progress.h"
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/shell_windows.h"

#include "core/log.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/shell/shell_services.h"
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"
#include "gl/gl.h"
#include "graph/graph.h"
#include "kui/sdl/kui_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace main {

namespace {

constexpr f64 undo_quiet_seconds = 0.05;

// The steps per second of the project's Simulation node, 60 without one.
f64 simulation_rate(Project *project) {
    auto *sim = graph::find_unique_node<nodes::Node_Simulation>(project->graph);
    return sim ? f64(sim->timestep) : 60.0;
}

// What the project commands left for the shell. `home_before` is whether the home screen was
// shown when the frame began: only a project that became current since then closes it, so
// that the home button's own toggle in this frame stands.
void take_project_runtime_results(kui_sdl::Context *ctx, bool home_before) {
    Project_Runtime &rt = project_runtime;
    if (rt.show_home_screen != home_before) config.show_home_screen = rt.show_home_screen;
    if (rt.recovery_last_save_time > config.recovery_autosave_last_time)
        config.recovery_autosave_last_time = rt.recovery_last_save_time;
    if (!rt.window_open_request.empty()) {
        app.window_open_request = rt.window_open_request;
        rt.window_open_request.clear();
    }
    if (rt.quit) ctx->quit = true;
    app.project = current_project;
}

// The time of the last input, this frame's own included: an edit this frame makes after the
// snapshot below (a project command's, or one that a drop starts) is still waited for.
f64 last_input_time(const kui::Context *ui) {
    return kui::frame_has_input(ui) ? ui->current_time : ui->io.last_input_time;
}

// Snapshots after input has settled, then undo and redo. True when the project commands wait
// for the next frame.
bool handle_project_undo_redo(kui::Context *ui, Project *project) {
    if (project->undo.last_commit_time == 0) project->undo.last_commit_time = ui->current_time;
    bool committed = false;
    project->undo.last_input_time = last_input_time(ui);
    if (undo::snapshot_pending(&project->undo, ui->current_time, undo_quiet_seconds)) {
        committed = commit_edit(project);
        project->undo.last_commit_time = ui->current_time;
    }
    i64 delta = 0;
    if (kui::take_command(ui, "undo"))
        delta = -1;
    else if (kui::take_command(ui, "redo"))
        delta = 1;
    if (delta != 0) {
        if (undo_redo(project, delta)) {
            project->undo.last_commit_time = ui->current_time;
            note_edit_for_recovery(project);
            return true;
        }
        return false;
    }
    return committed;
}

// The project commands; the first one performed in this frame is handled.
void run_project_commands(kui::Context *ui) {
    static constexpr std::string_view commands[] = {"project-new", "project-save", "project-save-as",
                                                    "project-increment-and-save", "project-open", "import-file"};
    for (std::string_view c : commands) {
        if (kui::take_command(ui, c)) {
            if (c == "import-file") import_file_command(ui, &services.kio, current_project);
            else (void)run_project_command(&project_runtime, c);
            return;
        }
    }
}

}  // namespace

bool recovery_autosave_due(f64 interval, f64 last_time, f64 now) { return interval > 0 && now - last_time >= interval; }

void frame_update(kui_sdl::Context *ctx, void *) {
    kui::Context *ui = ctx->ui;
    // Whatever way the frame ends, what an end of the run off this thread does with the
    // recovery file follows the project as the frame leaves it.
    struct Publish_At_Return {
        ~Publish_At_Return() { publish_recovery_at_end(); }
    } publish;
    // The questions about unsaved changes during this frame know whether input came since the
    // last snapshot.
    if (current_project) current_project->undo.last_input_time = last_input_time(ui);
    // 1. A request for more frames lasts one frame; so does the wake for the next autosave, which
    // only a frame that can write it (below) asks for.
    config.frame_requested = false;
    ctx->wake_time = 0;
    // 2. The UI's renderer changes the GL state between two simulator passes.
    if (app.simulator) fumoraxy_simulator::invalidate_gl_state_cache(app.simulator);
    // 3. The command-line export (its last state ends the process here).
    commandline_export();
    // Its progress and summary on the console, and those of a variation run's exports (the
    // command-line export's end is seen here before the process ends in the next frame).
    report_commandline_progress(export_state, commandline_export_state >= 2 || variation_exporter::state.running);
    // 4. GPU usage.
    update_gpu_usage();
    // 5. Floating windows stay below the top strip.
    const i32 strip = std::max<i32>(1, i32(std::lround(38.0 * ui->style.scale)));
    ui->window_bounds.y += strip;
    ui->window_bounds.h -= strip;
    // 6.-7. The placement saved at the last orderly end, once.
    const Window_Placement_Result placed =
        apply_saved_window_placement(&config, plat::sdl_platform(ctx->window), ui->current_frame);
    if (placed.resized) {
        // The platform layer takes the new size from the event at once.
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_RESIZED;
        event.window.windowID = 0;
        event.window.data1 = placed.size[0];
        event.window.data2 = placed.size[1];
        SDL_PushEvent(&event);
    }
    if (placed.end_frame) return;
    // From here on a dialog's answer, a menu, a palette, a dropped file, a home-screen tile or
    // the end of a variation run may replace the project or its graph. The views of this frame
    // read the current one to its end, so a replacement waits until they are done (step 14).
    project_runtime.views_hold_project = true;
    project_runtime.show_home_screen = config.show_home_screen;
    const bool home_before = config.show_home_screen;
    // 6. The open dialog.
    draw_main_dialog(ui);
    // 7. The progress of a running export.
    export_progress_window(ui, &export_state);
    // 8. Finished thumbnail loads become textures.
    kui_thumbnail::update_common(&kui_thumbnail::context);
    // The next variation once the previous one's export has finished.
    (void)variation_exporter::step(&variation_exporter::state);
    // 9. The main window: menus, panels, the shell's windows and the application-wide commands.
    // Its export rows start exports and show output names from the current project.
    prepare_export_app();
    (void)ui_main(ui);
    // The window's close button, the window manager and SIGTERM all end in "quit".
    if (kui::take_command(ui, "quit")) ctx->quit = true;
    Project *project = current_project;
    app.project = project;
    // 10. While the home screen is shown the project waits; its New and Open buttons perform
    // the same commands as the menus, handled here in the frame they were pressed.
    if (!project || config.show_home_screen) {
        run_project_commands(ui);
        apply_project_replacement(&project_runtime);
        take_project_runtime_results(ctx, home_before);
        return;
    }
    // 11. The project's time follows the simulation.
    if (config.simulation_request == RESET_REQUEST_RESET || config.simulation_request == RESET_REQUEST_HARD_RESET) {
        step_project(project, 0, config.sync_timeline_to_sim);
    } else {
        f64 t = app.simulator ? app.simulator->sim_ctx.simulation_time : 0.0;
        if (project->playing) t += 1.0 / std::max(simulation_rate(project), 1.0);
        step_project(project, t, config.sync_timeline_to_sim);
    }
    // 12. MIDI. A message that a node waiting to learn takes is input: the number it learns in
    // the next evaluation is snapshotted once input has settled, one edit like a typed one.
    poll_midi(config.enable_midi_support, config.midi_port);
    if (graph::midi_learn_message_waiting(project->graph)) ui->io.last_input_time = ui->current_time;
    // 13. Undo and redo (which replace the graph), not while an export holds the project or a
    // widget is held.
    bool skip_commands = false;
    if (project_hold(&project_runtime) == Project_Hold::None && ui->active_id == 0)
        skip_commands = handle_project_undo_redo(ui, project);
    // 14. The project commands, then the replacement asked for in this frame.
    if (!skip_commands) run_project_commands(ui);
    apply_project_replacement(&project_runtime);
    take_project_runtime_results(ctx, home_before);
    // 15. Recovery autosave, of unsaved work only; work saved or undone since goes from the file.
    settle_recovery_file(&recovery_slot, &services.kio, current_project);
    const f64 now = core::wall_clock_seconds();
    if (current_project &&
        recovery_autosave_due(config.recovery_autosave_interval, config.recovery_autosave_last_time, now)) {
        config.recovery_autosave_last_time = now;
        if (autosave_recovery_file(&recovery_slot, &services.kio, current_project, variation_exporter::state))
            note_recovery_autosave(now);
    }
    // The next one is due by time, not by input: an idle window wakes for it.
    if (current_project && config.recovery_autosave_interval > 0)
        ctx->wake_time = config.recovery_autosave_last_time + config.recovery_autosave_interval;
}

bool needs_continuous_frames(kui_sdl::Context *, void *) {
    if (config.frame_requested) return true;
    // A playing project waits while the home screen covers it: no frames for it then.
    if (current_project && current_project->playing && !config.show_home_screen) return true;
    // A camera turning to a view from the gizmo or a shortcut goes on to its end: stopped by
    // the idle wait part-way, the view would stay turned part of the way until the next input.
    if (current_project && current_project->camera_transition.active && !config.show_home_screen) return true;
    if (midi_input_waiting()) return true;
    // A thumbnail still loading is drawn once it has loaded, without waiting for input.
    if (kui_thumbnail::loads_pending(&kui_thumbnail::context)) return true;
    if (thumbnail_import_running()) return true;
    // Feeds and tag reads go on only while the home screen shows.
    if (config.show_home_screen && home_screen_working) return true;
    if (export_running()) return true;
    if (variation_exporter::state.running) return true;
    // A command-line export that has not started yet, or has just ended, has work to do.
    if (commandline_export_state >= 1 && commandline_export_state <= 4) return true;
    return false;
}

void smooth_ui_yield() {
    if (!config.enable_smooth_ui || !app.ui) return;
    fumoraxy_simulator::Gpu_Section zone("Smooth UI Yield");
    if (gl::api.Finish) gl::api.Finish();
    // At most one UI frame per 1/60 s; a yield from inside a frame is refused by the step.
    if (core::wall_clock_seconds() - app.ui->ui->current_time >= 1.0 / 60.0 && !app.ui->in_frame)
        (void)kui_sdl::step(app.ui);
}

}  // namespace main
