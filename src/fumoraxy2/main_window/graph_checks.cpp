// The checks run on the project graph at the end of every main-window frame.
#include "fumoraxy2/main_window/main_window.h"

#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/nodes/node_shape_particles.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "graph/graph.h"

namespace main {

namespace {

// Nothing is left to do on closing: the looping mode is already reset in the frame that shows the
// dialog.
void on_looping_error_dialog(void *, i64) {}

}  // namespace

// Gives the first conflict found, or an empty view for none. With upscaling on and a Vorticles
// node enabled, only upscaling is named; the other shows up once looping is turned on again. The
// views point at string literals, so they stay valid after the return.
std::string_view looping_conflict(graph::Context *graph) {
    auto *sim = graph::find_unique_node<nodes::Node_Simulation>(graph);
    if (!sim || sim->looping_mode != fumoraxy_simulator::Simulation_Looping_Mode::Loop_Simulation) return {};
    if (sim->upscaling != fumoraxy_simulator::Upscaler_Setting::None) return "Upscaling is enabled on simulation node";
    if (has_connected_particles_emitter(&sim->node)) return "Particles in use";
    // Only enabled nodes count, so a disabled one does not block looping.
    if (graph::count_enabled_nodes_of_type(graph, graph::type_id<nodes::Node_Shape_Particles>()) > 0)
        return "Shape: Particles node in use";
    if (graph::count_enabled_nodes_of_type(graph, graph::type_id<nodes::Node_Force_Vorticles>()) > 0)
        return "Force: Vorticles node in use";
    return {};
}

void frame_end_graph_checks(Project *project) {
    if (!project) return;
    // Runs before the early return below, so bounds are widened on frames without a conflict too.
    for (graph::Node *node : project->graph->nodes) graph::widen_bounds_to_values(node);
    const std::string_view reason = looping_conflict(project->graph);
    if (reason.empty()) return;
    Dialog d;
    d.title = "Simulation Looping Error";
    d.heading = "Looping on the simulation node cannot be used with the current parameters and has been disabled";
    d.message = std::string(reason);
    d.icon = "popup_warning";
    d.buttons = {"Continue"};
    d.callback = on_looping_error_dialog;
    show_dialog(d);
    // A non-empty reason implies the node exists, so the pointer needs no check. Without this
    // reset the conflict would raise the dialog again every frame.
    graph::find_unique_node<nodes::Node_Simulation>(project->graph)->looping_mode =
        fumoraxy_simulator::Simulation_Looping_Mode::No_Looping;
}

}  // namespace main
