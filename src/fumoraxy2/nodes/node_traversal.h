// Read-only queries over the links between product nodes. A node that is disabled or not on
// is invisible to them: never returned and never walked through. Subgraph boundary pins are
// looked through (their passthroughs followed).
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <vector>

namespace nodes {

enum class Direction : u8 {
    Inputs = 0,   // upstream: towards the nodes whose outputs feed this one
    Outputs = 1,  // downstream
};

// The nearest enabled node of type `type` reached from `node` (the node itself first) along
// links in the direction: depth first, input (or output) pins in order, then their effective
// linked pins in link order. Null when there is none. A node is walked at most once, so a
// cycle of links (a damaged file) cannot make the search run without end.
graph::Node *find_connected_node(graph::Node *node, Direction direction, graph::Type_Id type);
template <class T>
T *find_connected_node(graph::Node *node, Direction direction) {
    graph::Node *found = find_connected_node(node, direction, graph::type_id<T>());
    return found ? graph::node_cast<T>(found) : nullptr;
}

// The effective pins linked to the pin, in link order (passthroughs followed); empty when it
// has no links.
std::vector<graph::Pin *> collect_connected_pins(graph::Pin *pin);
// Whether a pin of `a` (outputs first, then inputs) is linked, directly or through subgraph
// passthroughs, to a pin of `b`; the same whichever of the two feeds the other.
bool are_nodes_linked(graph::Node *a, graph::Node *b);
// Whether the node's input pin labelled "Control" has a link that resolves to a pin. The node
// must have such a pin (Camera nodes do).
bool is_control_pin_connected(graph::Node *node);

}  // namespace nodes
