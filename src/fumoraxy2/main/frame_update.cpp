// The frame update (inside the UI frame), the keep-running test and the smooth-UI yield.
#include "fumoraxy2/main/main_internal.h"

#include "core/log.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project.h"
#include "fumoraxy2/simulator/simulator.h"
#include "gl/gl.h"
#include "graph/graph.h"
#include "kui/sdl/kui_sdl.h"

#include <algorithm>

namespace main {

namespace {

// The steps per second of the project's Simulation node, 60 without one.
f64 simulation_rate(Project *project) {
    auto *sim = graph::find_unique_node<nodes::Node_Simulation>(project->graph);
    return sim ? f64(sim->timestep) : 60.0;
}

}  // namespace

void frame_update(kui_sdl::Context *ctx, void *) {
    kui::Context *ui = ctx->ui;
    // 2. The UI's renderer changes the GL state between two simulator passes.
    if (simulator) fumoraxy_simulator::invalidate_gl_state_cache(simulator);
    // 3. The command-line export (its last state ends the process here).
    commandline_export();
    // The window's close button, the window manager and SIGTERM all end in "quit".
    if (kui::take_command(ui, "quit")) ctx->quit = true;
    Project *project = current_project;
    if (!project) return;
    // 13. The project's time follows the simulation.
    f64 t = simulator ? simulator->sim_ctx.simulation_time : 0.0;
    if (simulation_reset_request == RESET_REQUEST_RESET || simulation_reset_request == RESET_REQUEST_HARD_RESET) {
        step_project(project, 0, false);
    } else {
        if (project->playing) t += 1.0 / std::max(simulation_rate(project), 1.0);
        step_project(project, t, false);
    }
}

bool needs_continuous_frames(kui_sdl::Context *, void *) {
    Project *project = current_project;
    if (project && project->playing) return true;
    return false;
}

void smooth_ui_yield() {}

}  // namespace main
