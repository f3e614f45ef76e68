// The automatic project thumbnail: at one frame of the timeline the step copies the viewport
// texture, scaled down, into the project's thumbnail record (JPEG, as the project file keeps it).
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/step_internal.h"
#include "fumoraxy2/main_window/main_window.h"

#include "core/log.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"
#include "kam/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace main {

namespace fs = fumoraxy_simulator;

i64 automatic_thumbnail_frame(const nodes::Node_Render *render) {
    if (!render) return 120;
    return std::llround(render->first_frame + render->unbounded_num_frames * render->stride_frames * 0.5);
}

std::array<i32, 2> automatic_thumbnail_size(i64 w, i64 h) {
    if (w <= 0 || h <= 0) return {0, 0};
    const i64 tw = std::min<i64>(w, 400);
    return {i32(tw), i32(f64(h) / f64(w) * f64(tw))};
}

namespace {

// The active node when it is a Simulation node, else the graph's one enabled Simulation node.
nodes::Node_Simulation *thumbnail_simulation_node(graph::Context *graph) {
    if (graph::Node *active = graph::find_node_by_id(graph, graph->active_node_id);
        active && graph::node_is<nodes::Node_Simulation>(active))
        return graph::node_cast<nodes::Node_Simulation>(active);
    return graph::find_unique_node<nodes::Node_Simulation>(graph);
}

// The project's chosen render node, else the last enabled one; null when there is none.
nodes::Node_Render *thumbnail_render_node(Project *project) {
    if (graph::Node *chosen = graph::find_node_by_id(project->graph, project->current_render_node_id);
        chosen && graph::node_is<nodes::Node_Render>(chosen))
        return graph::node_cast<nodes::Node_Render>(chosen);
    std::vector<nodes::Node_Render *> renders;
    graph::get_all_enabled_nodes(project->graph, &renders);
    return renders.empty() ? nullptr : renders.back();
}


}  // namespace

void handle_automatic_thumbnail_creation(Project *project, fs::Context *sim) {
    if (export_state.exporting || (project->thumbnail && project->thumbnail->user_chosen)) return;
    const nodes::Node_Simulation *sim_node = thumbnail_simulation_node(project->graph);
    if (!sim_node) return;
    const i64 target = automatic_thumbnail_frame(thumbnail_render_node(project));
    if (std::llround(sim->sim_ctx.simulation_time * sim_node->timestep) != target) return;
    const i64 w = sim->sim_ctx.output_size[0], h = sim->sim_ctx.output_size[1];
    const auto [tw, th] = automatic_thumbnail_size(w, h);
    if (tw <= 0 || th <= 0) return;

    std::vector<core::u8> pixels = read_viewport_thumbnail(&volume_viewer, {w, h}, {tw, th});
    fs::invalidate_gl_state_cache(sim);
    std::vector<core::u8> jpeg = encode_thumbnail_jpeg(&services.kio, &services.kam, pixels, tw, th);
    if (jpeg.empty()) {
        core::log_error("The project thumbnail could not be encoded");
        return;
    }
    project->thumbnail = Project_Thumbnail{.jpeg = std::move(jpeg)};
}

void set_project_thumbnail_from_export(void *, std::span<const core::u8> jpg) {
    if (!current_project || jpg.empty()) return;
    Project_Thumbnail thumb{.jpeg = {jpg.begin(), jpg.end()}, .user_chosen = true};
    // The sheet of a finished capture plays as the flipbook it was exported as.
    if (export_state.is_thumbnail) {
        thumb.columns = u32(std::clamp<i64>(export_state.thumbnail_grid[0], 1, 256));
        thumb.rows = u32(std::clamp<i64>(export_state.thumbnail_grid[1], 1, 256));
        thumb.frame_count = u32(std::clamp<i64>(export_state.thumbnail_frames, 1, i64(thumb.columns) * thumb.rows));
        thumb.flipbook = true;
    }
    current_project->thumbnail = std::move(thumb);
}

}  // namespace main
