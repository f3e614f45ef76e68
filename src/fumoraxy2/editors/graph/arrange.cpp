// Tools over the selected nodes as a whole: arrangement in columns by link depth (with the
// selected groups fitted to their contents), removal of the links among them and the
// selection of everything up- or downstream.
#include "fumoraxy2/editors/graph/graph_internal.h"

#include <algorithm>

namespace graph_editor {

namespace {

// The selected nodes in the order the graph holds them: the selection set has no order of
// its own, and arrangement must not depend on hashing.
std::vector<graph::Node *> selected_nodes_in_graph_order(const Graph_Editor_State *state, const graph::Context *graph) {
    std::vector<graph::Node *> out;
    for (graph::Node *n : graph->nodes)
        if (n && kui_selection::is_selected(state->selection, graph::Entity_Ptr(n))) out.push_back(n);
    return out;
}

}  // namespace

void arrange_nodes(const Graph_Editor_State *state, std::span<graph::Node *const> nodes) {
    if (nodes.empty()) return;
    const std::unordered_set<graph::Node *> S(nodes.begin(), nodes.end());
    std::array<f64, 2> c0 = {0, 0};
    for (graph::Node *n : nodes) c0[0] += n->pos[0], c0[1] += n->pos[1];
    // Roots feed nothing inside the set.
    std::vector<graph::Node *> roots;
    for (graph::Node *n : nodes) {
        bool feeds = false;
        for (graph::Output_Pin *o : n->outputs)
            for (graph::Pin *l : o->links) feeds |= l->parent && S.contains(l->parent);
        if (!feeds) roots.push_back(n);
    }
    // A set whose nodes all feed each other (a cycle read from a file) has no root; it is left
    // where it is.
    if (roots.empty()) return;
    std::unordered_map<graph::Node *, i64> depths;
    for (graph::Node *r : roots) set_depth(S, &depths, r, 0);
    i64 M = 0;
    for (const auto &[n, d] : depths) M = std::max(M, d);
    std::vector<std::vector<graph::Node *>> layers(usize(M + 1));
    // In the order of the set, so that equal sort keys keep a stable order.
    for (graph::Node *n : nodes)
        if (auto it = depths.find(n); it != depths.end()) layers[usize(it->second)].push_back(n);
    const graph::Node *R0 = roots[0];
    f64 x = R0->pos[0];
    const f64 r0_y = R0->pos[1];
    for (std::vector<graph::Node *> &layer : layers) {
        if (layer.empty()) {
            x -= 28;
            continue;
        }
        f64 sum = 0;
        i64 count = 0;
        for (graph::Node *n : layer)
            for (graph::Output_Pin *o : n->outputs)
                for (graph::Pin *l : o->links)
                    if (l->parent) sum += l->parent->pos[1] + get_node_size(state, l->parent)[1] / 2, count++;
        const f64 target = count ? sum / f64(count) : r0_y;
        // Sort by where each node's links enter the nodes it feeds.
        std::vector<std::pair<f64, graph::Node *>> keyed;
        for (graph::Node *n : layer) {
            f64 s = 0;
            i64 k = 0;
            for (graph::Output_Pin *o : n->outputs)
                for (graph::Pin *l : o->links) {
                    graph::Node *p = l->parent;
                    if (!p) continue;
                    const auto at = std::find(p->inputs.begin(), p->inputs.end(), l);
                    s += p->pos[1] + 0.01 * f64(at - p->inputs.begin());
                    k++;
                }
            keyed.push_back({k ? s / f64(k) : n->pos[1], n});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        f64 W = 0, T = -16;
        for (auto &[key, n] : keyed) {
            const std::array<f64, 2> s = get_node_size(state, n);
            W = std::max(W, s[0]);
            T += s[1] + 16;
        }
        x -= W + 28;
        f64 y = target - T / 2;
        for (auto &[key, n] : keyed) {
            n->pos = {x, y};
            y += get_node_size(state, n)[1] + 16;
        }
    }
    std::array<f64, 2> c1 = {0, 0};
    for (graph::Node *n : nodes) c1[0] += n->pos[0], c1[1] += n->pos[1];
    const f64 k = f64(nodes.size());
    for (graph::Node *n : nodes) n->pos[0] += (c0[0] - c1[0]) / k, n->pos[1] += (c0[1] - c1[1]) / k;
}

void auto_arrange(Graph_Editor_State *state, graph::Context *graph, f64 header_height) {
    std::vector<std::pair<graph::Group *, std::vector<graph::Node *>>> contents;
    for (graph::Group *g : graph->groups)
        if (kui_selection::is_selected(state->selection, graph::Entity_Ptr(g)))
            contents.push_back({g, items_in_group(state, graph->nodes, g)});
    arrange_nodes(state, selected_nodes_in_graph_order(state, graph));
    for (auto &[g, nodes] : contents)
        if (!nodes.empty()) fit_group(g, state, nodes, header_height, 12);
}

bool are_any_nodes_directly_linked(std::span<graph::Node *const> nodes) {
    const std::unordered_set<graph::Node *> S(nodes.begin(), nodes.end());
    for (graph::Node *n : nodes) {
        for (graph::Input_Pin *i : n->inputs)
            for (graph::Pin *l : i->links)
                if (l->parent && l->parent != n && S.contains(l->parent)) return true;
        for (graph::Output_Pin *o : n->outputs)
            for (graph::Pin *l : o->links)
                if (l->parent && l->parent != n && S.contains(l->parent)) return true;
    }
    return false;
}

void unlink_nodes(std::span<graph::Node *const> nodes) {
    const std::unordered_set<graph::Node *> S(nodes.begin(), nodes.end());
    for (graph::Node *n : nodes)
        for (graph::Input_Pin *i : n->inputs)
            for (usize k = i->links.size(); k-- > 0;) {
                graph::Pin *o = i->links[k];
                if (o->parent && S.contains(o->parent)) remove_link(static_cast<graph::Output_Pin *>(o), i);
            }
}

void select_connected(Graph_Editor_State *state, i64 direction, graph::Node *node) {
    std::vector<graph::Node *> starts;
    if (node) starts.push_back(node);
    else starts = get_selected_items_of_type(state).nodes;
    for (graph::Node *s : starts) {
        std::vector<graph::Node *> reached;
        graph::get_all_connected_graph_nodes_no_duplicate(s, direction, &reached, true);
        kui_selection::select(&state->selection, graph::Entity_Ptr(s));
        for (graph::Node *n : reached) kui_selection::select(&state->selection, graph::Entity_Ptr(n));
    }
    state->selection.changed = true;
}

}  // namespace graph_editor
