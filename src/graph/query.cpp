// Read-only searches over a graph, descending into subgraph nodes.
#include "graph/graph_internal.h"

#include "core/leave_point.h"

namespace graph {

namespace {

// The type searches below count a node only when it is on and not disabled; the lookups by id and
// by path and the full collection take it in either state.
bool enabled(const Node *n) { return !n->disabled && n->on; }

// The finder's walk; false when the search must answer none (more than one match).
bool find_unique_walk(Context *ctx, Type_Id type, Node **result) {
    u64 item = 0;
    for (Node *n : ctx->nodes) {
        core::offer_leave_point(item++);
        if (!enabled(n)) continue;
        // A disabled subgraph node was skipped above together with its contents. The inner search
        // starts with its own empty `found`, and a match there still counts against one already
        // found at this level.
        if (Context *inner = subgraph_inner_context(n)) {
            Node *found = nullptr;
            if (!find_unique_walk(inner, type, &found)) return false;
            if (found) {
                if (*result) return false;
                *result = found;
            }
        }
        if (n->info->type == type) {
            if (*result) return false;
            *result = n;
        }
    }
    return true;
}

}  // namespace

// Depth first: a subgraph's contents are searched before the nodes that follow it, so with a
// repeated id the first in that order wins.
Node *find_node_by_id(Context *ctx, u64 id) {
    for (Node *n : ctx->nodes) {
        if (n->id == id) return n;
        if (Context *inner = subgraph_inner_context(n))
            if (Node *found = find_node_by_id(inner, id)) return found;
    }
    return nullptr;
}

// Keeps the order of `ids` and skips an unknown id, so positions may shift: ids 5, 9, 7 with 9
// absent give two nodes.
std::vector<Node *> node_ids_to_nodes(Context *ctx, std::span<const u64> ids) {
    std::vector<Node *> out;
    for (u64 id : ids)
        if (Node *n = find_node_by_id(ctx, id)) out.push_back(n);
    return out;
}

void collect_all_nodes(Context *ctx, std::vector<Node *> *list) {
    for (Node *n : ctx->nodes) {
        list->push_back(n);
        if (Context *inner = subgraph_inner_context(n)) collect_all_nodes(inner, list);
    }
}

// The path is built on the way back, innermost first: for X inside B inside A the list gains X, B,
// A. Nothing is appended when the node is not found.
bool get_subgraph_path_to_node(Context *ctx, Node *node, std::vector<Node *> *list) {
    for (Node *n : ctx->nodes) {
        if (n == node) {
            list->push_back(node);
            return true;
        }
    }
    for (Node *n : ctx->nodes) {
        Context *inner = subgraph_inner_context(n);
        if (inner && get_subgraph_path_to_node(inner, node, list)) {
            list->push_back(n);
            return true;
        }
    }
    return false;
}

// Null stands for no match as well as for more than one.
Node *find_unique_node(Context *ctx, Type_Id type) {
    Node *result = nullptr;
    return find_unique_walk(ctx, type, &result) ? result : nullptr;
}

void get_all_enabled_nodes(Context *ctx, Type_Id type, std::vector<Node *> *list) {
    for (Node *n : ctx->nodes) {
        if (Context *inner = subgraph_inner_context(n)) get_all_enabled_nodes(inner, type, list);
        if (enabled(n) && n->info->type == type) list->push_back(n);
    }
}

i64 count_enabled_nodes_of_type(Context *ctx, Type_Id type) {
    i64 count = 0;
    for (Node *n : ctx->nodes) {
        if (!n || !enabled(n)) continue;
        if (Context *inner = subgraph_inner_context(n)) count += count_enabled_nodes_of_type(inner, type);
        if (n->info->type == type) count++;
    }
    return count;
}

}  // namespace graph
