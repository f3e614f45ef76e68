// Connectivity queries.
#include "fumoraxy2/nodes/nodes_internal.h"

#include <unordered_set>

namespace nodes {

namespace {

// Both flags must agree; either one alone can take a node out of the walk.
bool is_enabled(const graph::Node *node) { return !node->disabled && node->on; }

// Depth-first search in pin and link order that returns the first match. The shared visited set
// also ends the walk on a cycle.
graph::Node *find_walk(graph::Node *node, Direction direction, graph::Type_Id type,
                       std::unordered_set<graph::Node *> *visited) {
    // Tested before the type, so a disabled node is not returned even if it matches, and nothing
    // behind it is reached through it.
    if (!node || !is_enabled(node)) return nullptr;
    // The starting node is tested too, so a query can return the very node it began from.
    if (node->info && node->info->type == type) return node;
    // A node already walked found nothing then and finds nothing now.
    if (!visited->insert(node).second) return nullptr;
    auto search_pin = [&](graph::Pin *pin) -> graph::Node * {
        for (graph::Pin *effective : collect_connected_pins(pin))
            if (graph::Node *found = find_walk(effective->parent, direction, type, visited)) return found;
        return nullptr;
    };
    if (direction == Direction::Inputs) {
        for (graph::Input_Pin *pin : node->inputs)
            if (graph::Node *found = search_pin(pin)) return found;
    } else {
        for (graph::Output_Pin *pin : node->outputs)
            if (graph::Node *found = search_pin(pin)) return found;
    }
    return nullptr;
}

bool pin_reaches(graph::Pin *pin, graph::Node *b) {
    // Looks one resolved link away and, unlike find_walk, ignores whether nodes are enabled.
    for (graph::Pin *effective : collect_connected_pins(pin))
        if (effective->parent == b) return true;
    return false;
}

}  // namespace

graph::Node *find_connected_node(graph::Node *node, Direction direction, graph::Type_Id type) {
    std::unordered_set<graph::Node *> visited;
    return find_walk(node, direction, type, &visited);
}

std::vector<graph::Pin *> collect_connected_pins(graph::Pin *pin) {
    std::vector<graph::Pin *> out;
    if (!pin) return out;
    // Results keep the order of the links, which decides the match find_walk meets first.
    for (graph::Pin *linked : pin->links) graph::collect_resolved_pins(&out, linked);
    return out;
}

bool are_nodes_linked(graph::Node *a, graph::Node *b) {
    if (!a || !b) return false;
    // Both sides of a are checked, so b may be upstream or downstream.
    for (graph::Output_Pin *pin : a->outputs)
        if (pin_reaches(pin, b)) return true;
    for (graph::Input_Pin *pin : a->inputs)
        if (pin_reaches(pin, b)) return true;
    return false;
}

bool is_control_pin_connected(graph::Node *node) {
    graph::Input_Pin *pin = find_input_pin_by_label(node, "Control");
    CORE_ASSERT(pin, "is_control_pin_connected: the node has no \"Control\" input pin");
    // A link alone is not enough: it must resolve to a pin, so one that leads nowhere does not
    // count as connected.
    for (graph::Pin *linked : pin->links)
        if (graph::resolve_passthrough_pin(linked, false)) return true;
    return false;
}

}  // namespace nodes
