// Checks over the product's node graph: the depth of a stack of shape nodes, the set-up
// errors that keep the simulation from running, and the product's link rule (installed as the
// registry's check_pin_compatibility hook by register_node_types). None of them changes the
// graph. Each walk computes every node once per call and ends a cycle of links (which only a
// damaged file can hold) at the node already in progress.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string_view>
#include <vector>

namespace nodes {

// How many shape results must be held at once to evaluate the shapes feeding the node
// (register counting over the shape tree): 0 when it contributes no shape (no node, disabled,
// not on, its activity switch off). Sources count 1 (Shape: Burst min(1, its rounded element
// count)); Modifier passes its input's depth on; Blend max(depth A, depth B + 1) when both
// inputs have a node; Transform, the forces, emitters, the Collider and Volume Processing unite
// the nodes on their "Shapes" (else "Mask Shapes") input: the two largest positive depths d1 ≥
// d2 give max(d1, d2 + 1). A node of another type counts 0 with an Error log line; a node met
// again inside its own walk counts 0.
i64 get_shape_node_stack_depth(graph::Node *node);

// The set-up errors of the graph in the order they are checked (empty: it can simulate): the
// unique enabled Simulation, Scene and Shading nodes, a Volume or Particles path into the
// Scene, the Scene linked to the Shading node, a light on the Shading node. With `fix` the
// texts say what to do instead of what is wrong.
std::vector<std::string_view> get_all_graph_errors(graph::Context *ctx, bool fix);

// The product's link rule: an Import node's Transform and run-time outputs go only into
// "Import control" pins, and its five plain outputs into any other pin of a placed node; a
// Simulation node's "Volume" and "Particles" outputs go into the Scene input of the same
// label. Refusals give GRAPH_PIN_REFUSED_REASON.
graph::Pin_Compatibility check_pin_compatibility(graph::Output_Pin *output, graph::Input_Pin *input);
inline constexpr std::string_view GRAPH_PIN_REFUSED_REASON = "Output pin is not compatible with node";

}  // namespace nodes
