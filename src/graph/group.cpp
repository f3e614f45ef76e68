// Comment groups of a graph context.
#include "graph/graph_internal.h"

#include "core/log.h"

#include <algorithm>

namespace graph {

// Groups are owned by their context: new_group allocates one that is in no list yet,
// add_existing_group puts it in the context's list, and delete_group and remove_groups take it out
// of that list and free it.
Group *new_group(std::string comment) {
    auto *group = new Group();
    group->comment = std::move(comment);
    group->size = {400, 200};
    return group;
}

void add_existing_group(Context *ctx, Group *group) { ctx->groups.push_back(group); }

bool delete_group(Context *ctx, Group *group) {
    auto it = std::find(ctx->groups.begin(), ctx->groups.end(), group);
    if (it == ctx->groups.end()) return false;
    ctx->groups.erase(it);
    delete group;
    return true;
}

void remove_groups(Context *ctx, std::span<Group *const> groups) {
    // Copied first because the span may view the context's own list, which take_listed shrinks.
    const std::vector<Group *> snapshot(groups.begin(), groups.end());
    usize missing = 0;
    for (Group *g : take_listed<Group>(&ctx->groups, snapshot, &missing)) delete g;
    for (usize i = 0; i < missing; i++) core::log_warning("remove_groups: a group is not in the context");
}

}  // namespace graph
