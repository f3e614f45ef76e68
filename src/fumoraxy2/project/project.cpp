/*
 * Keeps an open project's record going: it builds and frees the project, moves its clock, finds
 * its cameras, edits its tags and refreshes the previous-frame transforms of its nodes. While
 * playing, step_project derives the project time from the simulation, passes it through
 * wrap_loop_time when looping, and ends by evaluating the graph at that time. The imported assets
 * are shared state between the project's map and the Import nodes, so release_project_assets
 * clears both, and it has to run while the graph still exists.
 */
#include "fumoraxy2/project/project.h"

#include "core/log.h"
#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_collider.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_import.h"
#include "fumoraxy2/nodes/node_shape.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "graph/graph.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace main {

namespace {

// Returns false without touching the node when it is not a T, so calls can be chained until one
// matches. The optional fields are detected at compile time: a type without penultimate_transform
// or previous_radius compiles with that copy left out.
template <class T>
bool copy_previous(graph::Node *node) {
    if (!graph::node_is<T>(node)) return false;
    T *n = graph::node_cast<T>(node);
    n->previous_transform = n->transform;
    if constexpr (requires { n->penultimate_transform; }) n->penultimate_transform = n->transform;
    if constexpr (requires { n->previous_radius; }) n->previous_radius = n->sphere_radius;
    return true;
}

}  // namespace

void update_previous_node_transforms(Project *project) {
    if (!project || !project->graph) return;
    std::vector<graph::Node *> all;
    graph::collect_all_nodes(project->graph, &all);
    for (graph::Node *node : all) {
        // The || chain is used for its short circuit: the first matching type does the copy and
        // ends the search, and a node of none of these types is left as it is.
        copy_previous<nodes::Node_Simulation>(node) || copy_previous<nodes::Node_Emitter>(node) ||
            copy_previous<nodes::Node_Particles_Emitter>(node) || copy_previous<nodes::Node_Collider>(node) ||
            copy_previous<nodes::Node_Shape_Primitive>(node) || copy_previous<nodes::Node_Shape_Transform>(node);
    }
}

// The graph must not be null, since its registry makes the free camera. That camera is held by the
// project beside the graph, so delete_project frees it separately.
Project *new_project_with_graph(graph::Context *graph, bool play_on_load, i64 max_undo_history) {
    auto *project = new Project{};
    project->graph = graph;
    project->playing = play_on_load;
    project->default_camera = graph::new_node(graph->registry, graph::type_id<nodes::Node_Camera>());
    undo::context_init(&project->undo, max_undo_history);
    return project;
}

void delete_project(Project *project) {
    if (!project) return;
    // Must come before the graph is deleted, because it walks the graph's nodes to clear their
    // asset pointers.
    release_project_assets(project);
    if (project->graph) graph::delete_context(project->graph, true);
    if (project->default_camera) graph::delete_node(project->default_camera);
    undo::context_destroy(&project->undo);
    delete project;
}

// For example, " red #1 fox " becomes "red-1-fox". Text of nothing but spaces or "#" gives an
// empty string.
std::string normalize_tag(std::string_view tag) {
    const usize first = tag.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    tag = tag.substr(first, tag.find_last_not_of(' ') - first + 1);
    std::string out;
    for (char c : tag) {
        if (c == '#') continue;
        out += c == ' ' ? '-' : c;
    }
    return out;
}

void project_remove_tag(Project *project, std::string_view tag) {
    const std::string normal = normalize_tag(tag);
    auto it = std::find(project->tags.begin(), project->tags.end(), normal);
    if (it != project->tags.end()) project->tags.erase(it);
}

graph::Node *get_current_camera(Project *project) {
    graph::Node *node = project->graph ? graph::find_node_by_id(project->graph, project->current_camera_node_id)
                                       : nullptr;
    if (node && node->info->type != graph::type_id<nodes::Node_Camera>()) {
        // A project file can name any node here; the viewport then looks through the free camera.
        static u64 reported = 0;
        // One id is remembered for the whole process, so repeated calls with the same wrong node
        // log once, while a different id logs again.
        if (reported != node->id) {
            reported = node->id;
            core::log_warning("The current camera %d is not a camera node; using the default camera", i64(node->id));
        }
        node = nullptr;
    }
    return node ? node : project->default_camera;
}

f64 wrap_loop_time(f64 time, std::array<f64, 2> loop_region) {
    const f64 start = loop_region[0];
    const f64 span = std::max(loop_region[1] - start, 1.0);
    const f64 d = time - start;
    // A remainder by rounding to the nearest multiple, which can come out negative and is then
    // lifted by one span. With region 2 to 5, time 10 gives d = 8 and 8 - 3 * 3 = -1, lifted to 2,
    // so the result is 4.
    f64 r = std::abs(d) - span * std::round(std::abs(d) / span);
    if (r < 0) r += span;
    // The sign of d is put back, so a time before the start stays at or before it.
    return start + std::copysign(r, d);
}

void step_project(Project *project, f64 simulation_time, bool set_time) {
    if (!project->playing) {
        project->recording = false;
    } else {
        if (set_time) {
            // The loop check below applies to a time set this way too.
            project->time = simulation_time;
        } else if (simulation_time != project->last_simulation_time) {
            auto *sim = project->graph ? graph::find_unique_node<nodes::Node_Simulation>(project->graph) : nullptr;
            // The node's timestep is used as steps per second: 60 advances the time by 1/60 s. The
            // floor of 1 below keeps a zero or negative value from breaking the division and
            // limits a step to one second.
            const f64 rate = sim ? sim->timestep : 60.0;
            project->time += 1 / std::max(rate, 1.0);
            project->last_simulation_time = simulation_time;
        }
        if (project->settings.loop && project->time >= project->settings.loop_region[1])
            project->time = wrap_loop_time(project->time, project->settings.loop_region);
    }
    // Runs while paused as well, at the unchanged time, so edits to the graph still take effect.
    if (project->graph) graph::evaluate_graph_at_time(project->graph, project->time, project->recording);
}

graph::Node *get_render_camera_node(Project *project, u64 render_node_id) {
    if (!project || !project->graph) return nullptr;
    graph::Node *node = graph::find_node_by_id(project->graph, render_node_id);
    if (!node) return nullptr;
    if (graph::node_is<nodes::Node_Camera>(node)) return node;
    // The search follows the inputs, towards the nodes that feed this one.
    return nodes::find_connected_node(node, nodes::Direction::Inputs, graph::type_id<nodes::Node_Camera>());
}

void release_project_assets(Project *project) {
    if (!project) return;
    for (auto &[id, asset] : project->assets) fumoraxy_simulator::asset_unimport(asset);
    // Emptying the map keeps a later call, such as the one in delete_project, from unimporting the
    // same assets twice.
    project->assets.clear();
    if (!project->graph) return;
    for (graph::Node *node : project->graph->nodes)
        if (graph::node_is<nodes::Node_Import>(node)) graph::node_cast<nodes::Node_Import>(node)->asset = nullptr;
}


}  // namespace main
