// The main window's command handlers, run once per frame after the panels and windows drew.
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"

#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/simulator/simulator.h"
#include "graph/graph.h"
#include "kui/sdl/kui_sdl.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace main {

// Passed on by ask_before_quit to the prompt or to quit_after_prompt, which ignores it. It starts
// null and nothing in these handlers assigns it.
Project_Runtime *project_commands_runtime = nullptr;
// 0 means that no panel is fullscreen. The handlers below use 1 for the graph, 2 for the node
// details, 3 for the viewport and 4 for the timeline, so whatever lays out the panels must agree
// on these numbers.
i64 fullscreen_panel = 0;
bool show_debug_ui = false;
bool capture_size_mode = false;
// Copy of the graph's active node id as of the last call with a project open. Comparing it with
// the graph's own value is how a change of selection is noticed, whatever caused it.
u64 current_active_node_id = 0;
u64 previous_active_node_id = 0;

// Sets an absolute scale. The sizes and font sizes are first copied back from the default style
// and the scale is put to 1, so a second call with 1.2 starts from the defaults again instead of
// compounding on the first.
void set_ui_scale(kui::Context *ui, f64 scale) {
    std::copy(std::begin(ui->default_style.sizes), std::end(ui->default_style.sizes), std::begin(ui->style.sizes));
    std::copy(std::begin(ui->default_style.font_sizes), std::end(ui->default_style.font_sizes),
              std::begin(ui->style.font_sizes));
    ui->style.scale = 1.0;
    scale_style({&ui->style.scale, ui->style.sizes, ui->style.font_sizes}, scale);
}

// The Simulation node's timestep is read as a rate in frames per second, not as a duration.
// Without a project, a graph or such a node the rate is 60.
f64 timeline_frame_rate(Project *project) {
    auto *sim = project && project->graph ? graph::find_unique_node<nodes::Node_Simulation>(project->graph) : nullptr;
    return sim ? f64(sim->timestep) : 60.0;
}

// The floor of 1 lets callers divide by the result: a timestep of 0 gives a rate of 1 and so a
// step of one second.
f64 project_frame_rate(Project *project) { return std::max(timeline_frame_rate(project), 1.0); }

namespace {

// Indexed by the preset enum, so the rows must stay in its order. Medium differs from Low in its
// tricubic sampling and a step length of 1.0 instead of 1.5. High also raises the lighting
// quality, turns on the HQ gradients, halves the step and the dithering intensity, and uses the
// high SOIT quality.
constexpr Render_Quality_Settings QUALITY_PRESETS[] = {
    // Low
    {.lighting_quality = 1, .checkerboard_rendering = true, .disable_checkerboard_part = true,
     .raymarch_tricubic = false, .raymarch_tricubic_smoke = false, .raymarch_tricubic_shadows = false,
     .raymarch_tricubic_intensity = 1.0, .raymarch_tricubic_ambient = false, .raymarch_HQgradients = false,
     .raymarch_step_len = 1.5, .raymarch_dithering = true, .raymarch_dithering_intensity = 1.0,
     .SDF_aa = SDF_Aa_Mode::FXAA, .SOIT_quality = SOIT_Quality::Low},
    // Medium
    {.lighting_quality = 1, .checkerboard_rendering = true, .disable_checkerboard_part = true,
     .raymarch_tricubic = true, .raymarch_tricubic_smoke = true, .raymarch_tricubic_shadows = true,
     .raymarch_tricubic_intensity = 1.0, .raymarch_tricubic_ambient = true, .raymarch_HQgradients = false,
     .raymarch_step_len = 1.0, .raymarch_dithering = true, .raymarch_dithering_intensity = 1.0,
     .SDF_aa = SDF_Aa_Mode::FXAA, .SOIT_quality = SOIT_Quality::Low},
    // High
    {.lighting_quality = 2, .checkerboard_rendering = true, .disable_checkerboard_part = true,
     .raymarch_tricubic = true, .raymarch_tricubic_smoke = true, .raymarch_tricubic_shadows = true,
     .raymarch_tricubic_intensity = 1.0, .raymarch_tricubic_ambient = true, .raymarch_HQgradients = true,
     .raymarch_step_len = 0.5, .raymarch_dithering = true, .raymarch_dithering_intensity = 0.5,
     .SDF_aa = SDF_Aa_Mode::FXAA, .SOIT_quality = SOIT_Quality::High},
};
// Catches a preset added to the enum without a row here. It compares counts alone, so rows in the
// wrong order would still compile.
static_assert(std::size(QUALITY_PRESETS) == usize(Render_Quality_Preset_Type::COUNT));

// The camera parameters "reset-camera" puts back to their defaults.
constexpr std::string_view camera_reset_names[] = {"distance",     "exposed.projection", "exposed.roll",
                                                   "exposed.pitch", "exposed.yaw",        "exposed.position"};

// Raises the quit flag and returns, so the commands after it in the same frame are still handled.
// The unused parameter and the result give it the same signature as quit_after_answer, which is
// handed to the prompt as a callback.
bool quit_after_prompt(Project_Runtime *) {
    if (app.ui) app.ui->quit = true;
    return true;
}

bool quit_after_answer(Project_Runtime *rt) {
    quit_question_answered = true;
    return quit_after_prompt(rt);
}

void toggle(bool *flag) { *flag = !*flag; }

// Asking for the panel that is already fullscreen leaves fullscreen, while asking for another
// switches straight to it. From 3, a request for 1 gives 1, and a second request for 1 gives 0.
void toggle_fullscreen(i64 panel) { fullscreen_panel = fullscreen_panel == panel ? 0 : panel; }

// There is a single request slot, so when two commands open windows in one frame the later
// handler's title replaces the earlier one.
void open_window(std::string_view title) { app.window_open_request = std::string(title); }

// Needs a project with a graph. The graph is evaluated at time 0 while the recording flag still
// has its old value, and recording is switched off after that, so swapping those two steps would
// change what the evaluation is told. The playing flag is left alone.
void reset_project(Project *project, i64 request) {
    project->time = 0;
    graph::evaluate_graph_at_time(project->graph, 0, project->recording);
    project->recording = false;
    config.simulation_request = request;
}

// The camera the viewport looks through: an id naming another type of node is the default
// camera too, so that no other node's "distance" or "position" is reset.
void reset_camera(Project *project) {
    graph::Node *camera = get_current_camera(project);
    if (!camera || !camera->info) return;
    for (i64 i = 0; i < camera->info->parameter_count; i++) {
        // An index of the camera resolves to a node and a parameter of that node. The name test
        // and the reset both use this resolved pair rather than the camera and the loop index.
        const graph::Exposed_Parameter_Target target = graph::get_exposed_parameter_by_id(camera, i);
        const graph::Parameter_Info *info = graph::get_parameter_info(target.node, target.param_idx);
        if (!info) continue;
        if (std::find(std::begin(camera_reset_names), std::end(camera_reset_names), info->name) ==
            std::end(camera_reset_names))
            continue;
        (void)graph::set_parameter_to_default(target.node, target.param_idx);
    }
}

void randomize_parameters(Project *project) {
    for (graph::Node *node : project->graph->nodes) {
        // Copy the indices: randomising writes the node, never its map of ranges.
        std::vector<i64> indices;
        for (const auto &[index, ranges] : node->parameter_randomization) indices.push_back(index);
        // Parameters draw from one random generator in turn, so their order decides which of them
        // gets which number. Sorting makes that order independent of how the map iterates.
        std::sort(indices.begin(), indices.end());
        for (i64 index : indices)
            (void)graph::randomize_parameter(node, index, -1, graph::thread_random_generator());
    }
}

// Steps by 0.2 from the current scale and keeps the result between 0.4 and 2.4, so zooming in at
// 2.4 stays there. Commands that arrive together combine, with the reset applied first: reset and
// zoom in give 1.2.
void change_ui_scale(kui::Context *ui, bool reset, bool in, bool out) {
    f64 scale = ui->style.scale;
    if (reset) scale = 1.0;
    if (in) scale += 0.2;
    if (out) scale -= 0.2;
    set_ui_scale(ui, std::clamp(scale, 0.4, 2.4));
}

}  // namespace

// The type must be a real preset, as COUNT would index past the table. The reference points at
// static storage and stays valid for the whole run.
const Render_Quality_Settings &quality_preset(Render_Quality_Preset_Type type) { return QUALITY_PRESETS[usize(type)]; }

// Set when the quit came through the prompt's callback. It stays false when ask_before_quit finds
// nothing unsaved and quits directly.
bool quit_question_answered = false;

void ask_before_quit() {
    if (current_project && check_unsaved_changes(current_project))
        show_unsaved_changes_prompt(project_commands_runtime, quit_after_answer);
    else
        (void)quit_after_prompt(project_commands_runtime);
}

// Returns whether time should advance this frame. In the combined conditions take_command stands
// first, so it is called even when the rest of the condition then refuses the command.
bool handle_main_window_commands(kui::Context *ui) {
    Project *project = current_project;
    bool dummy_playing = false;
    // Without a project, the playback commands write to a local that starts false on every call,
    // which spares them a null check.
    bool &playing = project ? project->playing : dummy_playing;
    // The viewport's Export tab holds playback and the simulation where they are.
    const bool export_tab = project && project->main_view == Main_View::Export_Preview;

    if (kui::take_command(ui, "toggle-follow-playhead")) toggle(&config.follow_playhead);
    if (kui::take_command(ui, "pause") && !export_tab) toggle(&playing);
    // Taken after the pause toggle, so pausing or resuming counts in this same frame. Handlers
    // further down that change playback must set advance themselves if they want to affect the
    // current frame.
    bool advance = playing;
    if (kui::take_command(ui, "force-play")) advance = playing = true;
    if (kui::take_command(ui, "step-once") && project) {
        // The project counts as playing just for the duration of step_project and is paused
        // afterwards, even if it was playing before.
        playing = true;
        // The simulator's own clock is preferred to the project time as the start of the step. At
        // 60 frames per second a step from 2.0 goes to about 2.0167.
        const f64 t = app.simulator ? app.simulator->sim_ctx.simulation_time : project->time;
        step_project(project, t + 1.0 / project_frame_rate(project), config.sync_timeline_to_sim);
        playing = false;
        config.simulation_request = RESET_REQUEST_STEP_ONCE;
        // The step has already moved time, so the caller must not advance it again this frame.
        advance = false;
    }
    if (kui::take_command(ui, "reset") && !export_tab && project) {
        reset_project(project, RESET_REQUEST_RESET);
        // Holds time at 0 for this frame only. If the project was playing, it goes on from there
        // with the next one.
        advance = false;
    }
    // Unlike "reset", this also works in the Export tab. It runs after the step and the plain
    // reset, so its request replaces theirs when they arrive in the same frame.
    if (kui::take_command(ui, "hard-reset") && project) {
        reset_project(project, RESET_REQUEST_HARD_RESET);
        advance = false;
    }
    if (kui::take_command(ui, "reset-camera") && project) reset_camera(project);
    if (kui::take_command(ui, "quit")) ask_before_quit();
    // Skips the check for unsaved changes that "quit" makes.
    if (kui::take_command(ui, "force-quit") && app.ui) app.ui->quit = true;
    if (kui::take_command(ui, "toggle-debug") && config.debug) toggle(&show_debug_ui);
    if (kui::take_command(ui, "toggle-profiler")) {
        // The lookup hashes the window's title and must not create the window. A null result means
        // that it does not exist yet and has to be requested, whereas an existing window just has
        // its open flag flipped.
        kui::Window *w = kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, "Profiler"), kui::Widget_Flags::No_Create);
        if (!w)
            open_window("Profiler");
        else
            toggle(&w->open);
    }
    if (kui::take_command(ui, "open-command-palette")) open_window("Command Palette");
    if (kui::take_command(ui, "open-parameter-palette")) open_window("Parameter Palette");
    if (kui::take_command(ui, "open-project-palette")) open_window("Project Palette");
    if (kui::take_command(ui, "open-export-variations")) open_window("Export Variations");
    if (kui::take_command(ui, "open-preferences")) open_window("Preferences");
    if (kui::take_command(ui, "open-project-settings")) open_window("Project Settings");
    if (kui::take_command(ui, "toggle-floating-viewport")) toggle(&config.show_floating_viewport);
    if (kui::take_command(ui, "toggle-viewport-settings")) toggle(&config.show_viewport_settings);
    if (kui::take_command(ui, "toggle-viewport-stats")) toggle(&config.show_viewport_stats);
    if (kui::take_command(ui, "toggle-viewport-simulation") && project) toggle(&project->settings.show_simulation);
    if (kui::take_command(ui, "toggle-viewport-unlit-mode")) toggle(&config.unlit);
    if (kui::take_command(ui, "toggle-viewport-bounding-box") && project) toggle(&project->settings.show_bbox);
    if (kui::take_command(ui, "toggle-viewport-shapes") && project) toggle(&project->settings.show_shapes);
    if (kui::take_command(ui, "toggle-viewport-backplates") && project) toggle(&project->settings.show_backplates);
    if (kui::take_command(ui, "toggle-software-cursor")) toggle(&config.software_cursor);
    if (kui::take_command(ui, "toggle-input-feedback")) toggle(&config.input_feedback);
    if (kui::take_command(ui, "toggle-node-graph-tree")) toggle(&config.show_graph_tree);
    if (kui::take_command(ui, "toggle-timeline-autokey")) toggle(&config.timeline_autokey);
    if (kui::take_command(ui, "toggle-snap-keys-to-frame")) toggle(&config.snap_keys_to_frame);
    if (kui::take_command(ui, "toggle-timeline-recording") && project) {
        toggle(&project->recording);
        // Starting to record also starts playback, but stopping leaves playback as it is. As
        // advance was settled earlier, playback started here moves time from the next call on.
        playing = playing || project->recording;
    }
    if (kui::take_command(ui, "toggle-fullscreen-viewport")) toggle_fullscreen(3);
    if (kui::take_command(ui, "toggle-fullscreen-graph")) toggle_fullscreen(1);
    if (kui::take_command(ui, "toggle-fullscreen-timeline")) toggle_fullscreen(4);
    if (kui::take_command(ui, "toggle-fullscreen-node-details")) toggle_fullscreen(2);
    if (kui::take_command(ui, "set-viewport-quality-low")) config.viewport_quality = quality_preset(Render_Quality_Preset_Type::Low);
    if (kui::take_command(ui, "set-viewport-quality-medium"))
        config.viewport_quality = quality_preset(Render_Quality_Preset_Type::Medium);
    if (kui::take_command(ui, "set-viewport-quality-high")) config.viewport_quality = quality_preset(Render_Quality_Preset_Type::High);
    if (kui::take_command(ui, "randomize-parameters") && project) randomize_parameters(project);
    (void)kui::take_command(ui, "toggle-application-fullscreen");
    if (kui::take_command(ui, "toggle-orvel-sharex-mode")) toggle(&capture_size_mode);
    // Built on the first call and kept, so the names are not formatted again in each frame. They
    // count from 1 while layouts count from 0: "switch-to-layout-1" selects layout 0.
    static const std::array<std::string, LAYOUT_COUNT> layout_commands = [] {
        std::array<std::string, LAYOUT_COUNT> names;
        for (usize i = 0; i < LAYOUT_COUNT; i++) names[i] = core::format("switch-to-layout-%d", i + 1);
        return names;
    }();
    for (usize i = 0; i < LAYOUT_COUNT; i++)
        if (kui::take_command(ui, layout_commands[i])) ui_switch_layout(i64(i));
    if (project) {
        graph::Context *g = project->graph;
        // Runs before the switch command so that a selection made earlier in this frame is already
        // in the history. Going from node 5 to node 8 leaves 5 as previous, the command returns to
        // 5, and the next call records 8 as previous, so repeating the command alternates between
        // the two.
        if (g->active_node_id != current_active_node_id) {
            previous_active_node_id = current_active_node_id;
            current_active_node_id = g->active_node_id;
        }
        if (kui::take_command(ui, "switch-to-previous-node")) g->active_node_id = previous_active_node_id;
    }
    // The three commands are taken before the test, because chaining the calls with || would skip
    // the later ones once one succeeded.
    const bool reset_zoom = kui::take_command(ui, "reset-zoom");
    const bool zoom_in = kui::take_command(ui, "zoom-in");
    const bool zoom_out = kui::take_command(ui, "zoom-out");
    if (reset_zoom || zoom_in || zoom_out) change_ui_scale(ui, reset_zoom, zoom_in, zoom_out);
    return advance;
}

}  // namespace main
