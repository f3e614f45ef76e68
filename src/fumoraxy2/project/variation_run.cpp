// The variation exporter's runs: a snapshot, one randomised and exported variation per step,
// and the project put back at the end.
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/serialize/serialize.h"
#include "core/format.h"
#include "graph/graph.h"

#include <algorithm>

namespace variation_exporter {

namespace {

// Ends the run with the project as it was when the run started.
void finish(State *state) {
    // Cleared before the callbacks, so that project_hold no longer reports a variation run while
    // the host restores the project.
    state->running = false;
    state->index = 0;
    // These are bare pointers into the graph, dropped before the host puts the snapshot back.
    state->nodes_to_export.clear();
    if (state->host.restore_project) state->host.restore_project(state, state->snapshot);
    if (state->host.done) state->host.done(state);
}

void randomize_all(graph::Context *graph) {
    // Randomising starts from the root graph when the registry can name one, so it can reach nodes
    // outside the graph whose exporters are listed.
    graph::Context *root = graph->registry && graph->registry->get_root_graph_context ? graph->registry->get_root_graph_context() : graph;
    std::vector<graph::Node *> nodes;
    graph::collect_all_nodes(root, &nodes);
    for (graph::Node *node : nodes) {
        std::vector<core::i64> indices;
        for (const auto &[index, ranges] : node->parameter_randomization) indices.push_back(index);
        std::sort(indices.begin(), indices.end());  // the map's order is not stable across runs
        for (core::i64 index : indices)
            (void)graph::randomize_parameter(node, index, -1, graph::thread_random_generator());
    }
}

}  // namespace

// Lists nodes that have an exporter and aren't excluded, from the host's graph itself without
// descending into nested graphs. No graph gives an empty list.
std::vector<graph::Node *> get_nodes_to_export(State *state) {
    std::vector<graph::Node *> nodes;
    graph::Context *graph = state->host.get_graph ? state->host.get_graph(state) : nullptr;
    if (!graph) return nodes;
    const std::vector<core::u64> &excluded = state->config.excluded_nodes;
    for (graph::Node *node : graph->nodes)
        if (node->info && node->info->exporter && std::find(excluded.begin(), excluded.end(), node->id) == excluded.end())
            nodes.push_back(node);
    return nodes;
}

bool start(State *state) {
    graph::Context *graph = state->host.get_graph ? state->host.get_graph(state) : nullptr;
    std::vector<core::u8> snapshot;
    // The snapshot is taken before any state changes, so a failure here leaves the state as it
    // was.
    if (!graph || !serialize::graph_context_to_bytes(graph, false, &snapshot)) return false;
    // -1 marks that no variation has begun; step raises it to 0 for the first.
    state->index = -1;
    state->running = true;
    state->nodes_to_export = get_nodes_to_export(state);
    state->snapshot = std::move(snapshot);
    if (state->host.hold_history) state->host.hold_history(state);
    return step(state);
}

// Meant to be called repeatedly: it returns false without effect while an export is still going.
// With total_variations 8, indices 0 to 7 each export and the call that reaches 8 finishes the run
// and returns true. A total of 0 or less finishes on the first call, with nothing exported.
bool step(State *state) {
    if (!state->running || (state->host.export_finished && !state->host.export_finished(state))) return false;
    const bool first = state->index == -1;
    state->index += 1;
    if (state->index >= state->config.total_variations) {
        finish(state);
        return true;
    }
    // Only the first variation can go out with the project's own values, when randomize_first is
    // off.
    if (!(first && !state->config.randomize_first) && state->host.get_graph)
        randomize_all(state->host.get_graph(state));
    // Saved after randomising and before the export, so the copy holds the values this variation
    // is exported with. A failed copy doesn't stop the run.
    if (state->config.save_project_copies && state->host.save_project_copy)
        (void)state->host.save_project_copy(state, core::format("%s/%s.%s", state->config.project_copy_directory,
                                                                state->config.project_copy_filename,
                                                                state->project_extension));
    const bool started = state->host.export_nodes && state->host.export_nodes(state, state->nodes_to_export);
    // running is checked again because the host's callback may already have ended the run, and
    // finish must not restore the project twice.
    if (!started && state->running) {
        finish(state);
        return false;
    }
    return started;
}

}  // namespace variation_exporter
