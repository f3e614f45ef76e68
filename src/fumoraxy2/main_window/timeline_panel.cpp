// The timeline panel's body: the host record the timeline reads each frame, filled from the
// open project and the configuration, and the procedures that convert frames and move time.
#include "fumoraxy2/main_window/main_window.h"

#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/simulator/simulator.h"
#include "graph/graph.h"
#include "kui/graph/parameters/kui_graph_parameters.h"
#include "kui/graph_timeline/kui_graph_timeline.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace pt = kui_panel_tree;
namespace fs = fumoraxy_simulator;

// Fills a host record from the open project and the configuration on each call and passes it to
// the timeline, with the project as user_data so that the callbacks get it back. Both conversions
// share one rate, the simulation node's timestep, or 60 without a project or such a node. The rate
// is held to at least 1, so dividing by it is never a division by zero.
f64 project_frame_rate(Project *project) {
    auto *sim = project ? graph::find_unique_node<nodes::Node_Simulation>(project->graph) : nullptr;
    return std::max(sim ? f64(sim->timestep) : 60.0, 1.0);
}

namespace {

Project *host_project(void *user_data) { return static_cast<Project *>(user_data); }

f64 timeline_frame_to_seconds(f64 frames, void *user_data) { return frames / project_frame_rate(host_project(user_data)); }

f64 timeline_seconds_to_frame(f64 seconds, void *user_data) {
    // At a rate of 60, 0.51 seconds is 30.6 frames and becomes frame 31.
    return std::round(seconds * project_frame_rate(host_project(user_data)));  // half away from zero
}

bool timeline_loop_region_shown(void *user_data) {
    Project *project = host_project(user_data);
    auto *sim = graph::find_unique_node<nodes::Node_Simulation>(project->graph);
    // Repeat_Simulation alone does not show the region; it gets repeat_settings in the host record
    // instead.
    return project->settings.loop || (sim && sim->looping_mode == fs::Simulation_Looping_Mode::Loop_Simulation);
}

void timeline_set_time(f64 seconds, void *user_data) {
    Project *project = host_project(user_data);
    // A time before the start becomes 0, and is stored first so that the graph is evaluated at the
    // clamped time.
    project->time = std::max(seconds, 0.0);
    graph::evaluate_graph_at_time(project->graph, project->time, project->recording);
}

}  // namespace

void ui_timeline(kui::Context *ui, pt::Tree *tree) {
    const kui::Rect body = panel_frame(ui, tree, "timeline", 4, "Timeline");
    Project *project = current_project;
    // The callbacks set below use the project without a null test, so this return has to come
    // before them.
    if (!project || !project->graph || body.w <= 0 || body.h <= 0) return;
    kui_graph_timeline::Timeline_Host host;
    host.graph = project->graph;
    host.node_display = panel_node_styles;
    host.playing = &project->playing;
    host.recording = &project->recording;
    host.time = &project->time;
    // Without a simulator the project's own time stands in.
    host.sim_time = app.simulator ? app.simulator->sim_ctx.simulation_time : project->time;
    host.loop = &project->settings.loop;
    host.loop_region = project->settings.loop_region.data();
    auto *sim = graph::find_unique_node<nodes::Node_Simulation>(project->graph);
    if (sim && sim->looping_mode == fs::Simulation_Looping_Mode::Repeat_Simulation)
        host.repeat_settings = &sim->repeat_frames.value;
    host.autokey = &config.timeline_autokey;
    host.sync_to_sim = &config.sync_timeline_to_sim;
    host.follow_playhead = &config.follow_playhead;
    host.use_frame_units = &config.use_frame_units;
    host.snap_keys_to_frame = &config.snap_keys_to_frame;
    // Passed by value, while the switches above go by address.
    host.show_modulator_output = config.show_modulator_output;
    host.frame_to_seconds = timeline_frame_to_seconds;
    host.seconds_to_frame = timeline_seconds_to_frame;
    host.loop_region_shown = timeline_loop_region_shown;
    host.set_time = timeline_set_time;
    host.bounds_editor = kui_graph_parameters::bounds_override_editor;
    host.user_data = project;
    kui::layout_push_rect(ui, body);
    kui_graph_timeline::timeline(ui, &host);
}

}  // namespace main
