// The Import nodes' side of imported assets: starting the read of a node's file into a
// simulator asset, and the per-frame update that uploads what has arrived, mirrors the node's
// settings into its model, follows the node's animation choice, keeps the node's camera, bone
// and sub-mesh outputs in step with the file and releases the assets of deleted nodes.
//
// The project's asset map (node id → asset) is the one registry of which asset belongs to which
// node; each node's `asset` field is a copy of it, set again at the end of every update. Main
// thread only, with the simulator's GL context current.
#pragma once

#include "core/core.h"

namespace fumoraxy_simulator {
struct Context;
}
namespace graph {
struct Node;
}
namespace nodes {
struct Node_Import;
}

namespace main {

struct Project;

// Starts (or restarts) the import of the node's `filename`: the node's previous asset is
// released, a new one is entered into the project's asset map and its read queued; the node's
// `failed` is cleared and its `asset` set. An empty filename releases the previous asset and
// imports nothing: the node holds no model, as its file says.
void import_node_reimport(Project *project, fumoraxy_simulator::Context *ctx, nodes::Node_Import *node);

// The frame's first step, for every Import node of the root graph in graph order, at the
// project's timeline time in seconds. A node without an asset is imported unless its last load
// failed (only an explicit re-import tries again); a read that ends without a scene marks the
// node `failed`.
void import_nodes_update(Project *project, fumoraxy_simulator::Context *ctx, core::f64 time);
// Whether import_nodes_update reads the node's file: an Import node of the root graph. One
// inside a subgraph is never read, so nothing may wait for its read.
bool import_node_is_read(const Project *project, const graph::Node *node);

// Releases every asset of the project and empties its map (project close and shutdown, while
// the simulator context lives).

}  // namespace main
