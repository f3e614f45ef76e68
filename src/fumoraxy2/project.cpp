/*
 * Defines the global preferences, reset request and viewport rectangle, and answers two questions
 * about a project's graph. One function brings the nodes' stored earlier transforms level with the
 * current ones, and the other finds the camera a render node uses. Both accept a null project or a
 * project without a graph and then do nothing or return null.
 */
#include "fumoraxy2/project.h"

#include "fumoraxy2/nodes/node_camera.h"
#include "fumoraxy2/nodes/node_collider.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_shape.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "graph/graph.h"

#include <vector>

namespace main {

Config config{};
i64 simulation_reset_request = RESET_REQUEST_NONE;
std::array<i32, 4> viewport_rect{};

namespace {

// Returns whether the node was a T, so the caller can try one type after another.
template <class T>
bool copy_previous(graph::Node *node) {
    if (!graph::node_is<T>(node)) return false;
    T *n = graph::node_cast<T>(node);
    n->previous_transform = n->transform;
    // The `requires` tests are settled at compile time: a type without the field simply gets no
    // copy.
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
        // The `||` chain stops at the first type that matches; nodes of other types pass through
        // unchanged.
        copy_previous<nodes::Node_Simulation>(node) || copy_previous<nodes::Node_Emitter>(node) ||
            copy_previous<nodes::Node_Particles_Emitter>(node) || copy_previous<nodes::Node_Collider>(node) ||
            copy_previous<nodes::Node_Shape_Primitive>(node) || copy_previous<nodes::Node_Shape_Transform>(node);
    }
}

graph::Node *get_render_camera_node(Project *project, u64 render_node_id) {
    if (!project || !project->graph) return nullptr;
    graph::Node *node = graph::find_node_by_id(project->graph, render_node_id);
    if (!node) return nullptr;
    if (graph::node_is<nodes::Node_Camera>(node)) return node;
    return nodes::find_connected_node(node, nodes::Direction::Inputs, graph::type_id<nodes::Node_Camera>());
}

}  // namespace main
