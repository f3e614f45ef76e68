// Graph contexts: nodes in order, the active node and z order.
#include "graph/graph_internal.h"

#include "core/log.h"

#include <algorithm>

namespace graph {

Context *new_context(Registry *registry) {
    auto *ctx = new Context();
    ctx->registry = registry;
    ctx->id = core::random_u64();
    return ctx;
}

void delete_context(Context *ctx, bool delete_contents) {
    if (!ctx) return;
    if (delete_contents) {
        std::vector<Node *> nodes = ctx->nodes;
        remove_nodes(ctx, nodes);
        std::vector<Group *> groups = ctx->groups;
        remove_groups(ctx, groups);
        std::vector<Note *> notes = ctx->notes;
        remove_notes(ctx, notes);
    }
    delete ctx;
}

void add_node_without_selecting(Context *ctx, Node *node) {
    ctx->nodes.push_back(node);
    ctx->top_z_index++;
    node->z_index = ctx->top_z_index;
    graph_signal::emit(&ctx->signal_ctx, EVENT_NODE_ADDED, node);
}

void add_node(Context *ctx, Node *node) {
    add_node_without_selecting(ctx, node);
    set_active_node(ctx, node);
}

void set_active_node(Context *ctx, Node *node) {
    if (!node) {
        ctx->active_node_id = 0;
        return;
    }
    ctx->active_node_id = node->id;
    if (node->z_index != ctx->top_z_index) {
        ctx->top_z_index++;
        node->z_index = ctx->top_z_index;
    }
}

bool remove_node(Context *ctx, Node *node) {
    auto it = std::find(ctx->nodes.begin(), ctx->nodes.end(), node);
    if (it == ctx->nodes.end()) return false;
    // Subscribers see the node while it is still in the list and alive.
    graph_signal::emit(&ctx->signal_ctx, EVENT_NODE_REMOVED, node);
    // The handler may have changed the list: find the node again.
    it = std::find(ctx->nodes.begin(), ctx->nodes.end(), node);
    if (it != ctx->nodes.end()) ctx->nodes.erase(it);
    delete_node(node);
    return true;
}

void remove_nodes(Context *ctx, std::span<Node *const> nodes) {
    const std::vector<Node *> snapshot(nodes.begin(), nodes.end());
    if (!ctx->signal_ctx.handlers.empty()) {
        // Each handler hears a removal while the list holds the node and those still to go.
        for (Node *n : snapshot)
            if (!remove_node(ctx, n)) core::log_warning("remove_nodes: a node is not in the context");
        return;
    }
    // Nobody hears the removals: the list loses them all at once (a context of many nodes is
    // deleted in time that grows with them, not their square), then they are deleted in order.
    usize missing = 0;
    for (Node *n : take_listed<Node>(&ctx->nodes, snapshot, &missing)) delete_node(n);
    for (usize i = 0; i < missing; i++) core::log_warning("remove_nodes: a node is not in the context");
}

}  // namespace graph
