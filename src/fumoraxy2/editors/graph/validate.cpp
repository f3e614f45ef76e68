// Link validation: the checks run in a fixed order and the first that fails decides, with the
// message the editor shows at the target pin.
#include "fumoraxy2/editors/graph/graph_editor.h"

#include <algorithm>

namespace graph_editor {

namespace {

graph::Link_Check refuse(std::string_view message) { return graph::Link_Check{false, std::string(message)}; }

bool type_listed(std::span<const graph::Type_Id> types, graph::Type_Id type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

graph::Type_Id node_type(const graph::Pin *pin) {
    return pin->parent && pin->parent->info ? pin->parent->info->type : nullptr;
}

}  // namespace

bool has_effective_link(graph::Pin *pin) {
    for (graph::Pin *l : pin->links)
        if (graph::resolve_passthrough_pin(l, false)) return true;
    return false;
}

std::vector<graph::Pin *> resolve_passthrough_links(std::span<graph::Pin *const> pins) {
    std::vector<graph::Pin *> out;
    for (graph::Pin *p : pins) graph::collect_resolved_pins(&out, p);
    return out;
}

namespace {

// The cycle check: `start` reaches `target`, looked up when `reach` was found for the fixed end.
bool reaches(const Link_Reach *reach, graph::Node *start, graph::Node *target) {
    if (reach && reach->node) {
        if (reach->upstream && target == reach->node) return start && reach->nodes.contains(start);
        if (!reach->upstream && start == reach->node) return target && reach->nodes.contains(target);
    }
    return node_reaches(start, target);
}

}  // namespace

void find_link_reach(Link_Reach *reach, graph::Output_Pin *drag_output, graph::Input_Pin *drag_input) {
    // Sized as last time: clearing a large table frees its storage, and refilling it from
    // nothing rehashes it at every doubling.
    const usize expected = reach->nodes.size();
    reach->node = nullptr;
    reach->nodes.clear();
    graph::Pin *end = drag_output ? graph::resolve_passthrough_pin(drag_output, false)
                    : drag_input  ? graph::resolve_passthrough_pin(drag_input, false)
                                  : nullptr;
    if (!end || !end->parent) return;
    reach->nodes.reserve(expected);
    reach->node = end->parent;
    reach->upstream = drag_output != nullptr;
    // The walk node_reaches takes, run once from the fixed end: downstream through the
    // outputs' links, or upstream through the inputs' links (a link is held by both its pins).
    std::vector<graph::Node *> stack{end->parent};
    reach->nodes.insert(end->parent);
    while (!stack.empty()) {
        graph::Node *n = stack.back();
        stack.pop_back();
        auto visit = [&](graph::Node *next) {
            if (next && reach->nodes.insert(next).second) stack.push_back(next);
        };
        if (reach->upstream) {
            for (graph::Input_Pin *in : n->inputs)
                for (graph::Pin *l : in->links)
                    if (l->parent && std::find(l->parent->outputs.begin(), l->parent->outputs.end(), l) !=
                                         l->parent->outputs.end())
                        visit(l->parent);
        } else {
            for (graph::Output_Pin *o : n->outputs)
                for (graph::Pin *l : o->links) visit(l->parent);
        }
    }
}

graph::Link_Check validate_link(graph::Registry *registry, graph::Output_Pin *output, graph::Input_Pin *input,
                                bool replace_allowed) {
    return validate_link(registry, output, input, replace_allowed, nullptr);
}

graph::Link_Check validate_link(graph::Registry *registry, graph::Output_Pin *output, graph::Input_Pin *input,
                                bool replace_allowed, const Link_Reach *reach) {
    // 1. an existing link
    if (std::find(output->links.begin(), output->links.end(), input) != output->links.end())
        return refuse("Connection already exists");
    // 2. the input is already fed through the output's effective pin
    if (!replace_allowed && pin_reaches(graph::resolve_passthrough_pin(output, true), input))
        return refuse("Effective connection already exists");
    // 3. passthroughs that lead nowhere connect nothing, so nothing can be wrong with them
    graph::Pin *o = graph::resolve_passthrough_pin(output, false);
    graph::Pin *i = graph::resolve_passthrough_pin(input, false);
    if (!o || !i) return {};
    // 4.
    if (o->parent == i->parent) return refuse("Pins share the same parent");
    // 4. single connections, unless the new link may replace the old one
    if (!replace_allowed) {
        if (i->info && i->info->singleton && i->links.size() == 1) return refuse("Input can only have one connection");
        if (o->info && o->info->singleton && o->links.size() == 1) return refuse("Output can only have one connection");
    }
    // 5, 6. the types each end accepts
    if (i->info && !i->info->compatible_types.empty() && !type_listed(i->info->compatible_types, node_type(o)))
        return refuse("Node is not compatible with input pin");
    if (o->info && !o->info->compatible_types.empty() && !type_listed(o->info->compatible_types, node_type(i)))
        return refuse("Output pin is not compatible with node");
    // 7. a singleton input through its passthroughs
    if (graph::is_pin_singleton(input)) {
        if (!resolve_passthrough_links(i->links).empty() && (!replace_allowed || !has_effective_link(input)))
            return refuse("Destination input can only have one connection");
        if (output->passthrough && resolve_passthrough_links(output->passthrough->links).size() > 1)
            return refuse("Destination input can only have one effective connection");
    }
    // 8. every inner input a subgraph input leads to must accept the output too
    if (input->passthrough) {
        for (graph::Pin *target : resolve_passthrough_links(input->passthrough->links)) {
            graph::Link_Check c = validate_link(registry, output, static_cast<graph::Input_Pin *>(target), replace_allowed, reach);
            if (!c.ok) return c;
        }
    }
    // 10.
    if (reaches(reach, i->parent, o->parent)) return refuse("Connection would result in a cycle");
    // 9. the application's own rules
    if (registry && registry->check_pin_compatibility) {
        graph::Pin_Compatibility c =
            registry->check_pin_compatibility(static_cast<graph::Output_Pin *>(o), static_cast<graph::Input_Pin *>(i));
        if (!c.can_link) return refuse(c.reason);
    }
    return {};
}

}  // namespace graph_editor
