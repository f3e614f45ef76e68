// What the export benchmarks share: the task pool and the file system started as the program
// starts them, and a graph of the program's node types holding one export node whose files go
// to a folder of its own.
#pragma once

#include "core/core.h"
#include "fumoraxy2/nodes/nodes.h"
#include "graph/graph.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "support/test_support.h"

#include <string>

namespace export_bench {

// `Node` is the export node's type (nodes::Node_Export_VDB, nodes::Node_Export_Particles).
template <class Node> struct Export_Graph {
    kio::Context kio_ctx;
    graph::Registry registry;
    graph::Context *graph = nullptr;
    Node *node = nullptr;
    fumo_test::Temp_Dir tmp;  // holds the node's folder; removed with the record
};

// Starts the task pool of `threads` threads and the file system, then the graph with one node
// of type `Node` writing files named `filename` into `folder` inside `g->tmp` (the folder is
// not made). False when one of them does not start; what did start is left to
// export_graph_fini, or to the end of the process.
template <class Node>
[[nodiscard]] bool export_graph_init(Export_Graph<Node> *g, core::i64 threads, const std::string &folder,
                                     const std::string &filename) {
    if (!kts::init(threads) || !kio::init(&g->kio_ctx, kts::context(), "fumoraxy", kio::Init_Flag::MEM)) return false;
    graph::registry_init(&g->registry);
    if (nodes::register_node_types(&g->registry) != nodes::Error::None) return false;
    g->graph = graph::new_context(&g->registry);
    g->node = graph::new_node<Node>(&g->registry);
    graph::add_node(g->graph, &g->node->node);
    g->node->directory = g->tmp.file(folder);
    g->node->filename = filename;
    return true;
}

// Ends what export_graph_init started, the graph first.
template <class Node> void export_graph_fini(Export_Graph<Node> *g) {
    if (g->graph) graph::delete_context(g->graph, true);
    graph::registry_fini(&g->registry);
    kio::fini(&g->kio_ctx);
    kts::fini();
}

}  // namespace export_bench
