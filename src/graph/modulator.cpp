// Graph evaluation: automation, modulation through parameter pins, dropping hidden pins, and
// the parameters a modulator drives.
#include "graph/graph_internal.h"

#include <algorithm>
#include <cmath>

namespace graph {

namespace {

// Evaluating a graph at time t writes parameter values in a fixed order: automation first, then
// modulation, which overwrites the components it drives, then each node's update, which sees the
// results. Modulation pulls: a driven parameter asks the modulators linked to its pin for their
// output, and a modulator first modulates its own parameters, so chains resolve by recursion. A
// Modulation_Cache shared over one pass stores outputs and breaks cycles. Values are written as
// fractions from 0 to 1, with NaN becoming 0. Walking the other way, traverse collects the
// parameters a modulator reaches.
f64 clamp_unit(f64 v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

bool is_source(const Node *m) {
    return m && m->vtable && m->vtable->modulator_output && !m->disabled && m->on;
}

// Calls fn for each effective output pin linked into the input pin.
template <class F>
void for_each_source_pin(Input_Pin *pin, F &&fn) {
    for (Pin *linked : pin->links) {
        if (!linked->passthrough) {
            fn(linked);
            continue;
        }
        std::vector<Pin *> resolved;
        collect_resolved_pins(&resolved, linked);
        for (Pin *p : resolved) fn(p);
    }
}

void traverse_walk(Node *m, Parameter_Ref_Set *set, std::unordered_set<Node *> *visited) {
    if (!visited->insert(m).second) return;
    std::vector<Pin *> reached;
    // The same pins as a set: an output may feed many pins, each looked up once per pin met.
    std::unordered_set<const Pin *> reached_set;
    for (Output_Pin *out : m->outputs) {
        reached.clear();
        for (Pin *linked : out->links) collect_resolved_pins(&reached, linked);
        reached_set.clear();
        reached_set.insert(reached.begin(), reached.end());
        for (Pin *p : reached) {
            Node *target = p->parent;
            if (!target) continue;
            for (const auto &[index, pin] : target->parameter_pins)
                if (reached_set.contains(pin)) set->insert({target, index});
            // Chains go on through targets that are modulators themselves. Unlike is_source, this
            // ignores the disabled and on flags, so switched-off modulators are followed too.
            if (target->vtable && target->vtable->modulator_output) traverse_walk(target, set, visited);
        }
    }
}

}  // namespace

void init_node_modulation_cache(Modulation_Cache *cache) {
    cache->outputs.clear();
    cache->in_evaluation.clear();
}

void apply_automation(Node *node, i64 index, const Automation &automation, f64 t) {
    const i64 count = std::min<i64>(get_parameter_component_count(node, index), 4);
    for (i64 c = 0; c < count; c++) {
        const Lane &lane = automation.lanes[c];
        // A lane without keys leaves its component as it is, so single components can be
        // automated.
        if (lane.keys.empty()) continue;
        const f64 v = clamp_unit(curve::evaluate(lane.keys, t, lane.loop_mode, 0));
        (void)set_component_from_normalized_f64(node, index, c, v);
    }
}

void modulate_parameter(Node *node, i64 index, f64 t, Modulation_Cache *cache) {
    // 1.
    Modulation_Cache own;
    if (!cache) cache = &own;
    // 1, 2. the enabled modulators linked to the pin, summed
    auto it = node->parameter_pins.find(index);
    if (it == node->parameter_pins.end() || !it->second) return;
    std::array<f64, 3> sum = {0, 0, 0};
    // Tells a sum of 0, which writes the middle of the bounds, from no source at all, which leaves
    // the parameter untouched.
    bool any = false;
    for_each_source_pin(it->second, [&](Pin *p) {
        Node *m = p->parent;
        if (!is_source(m)) return;
        const std::array<f64, 3> out = get_modulator_output(m, t, cache);
        for (usize c = 0; c < 3; c++) sum[c] += out[c];
        any = true;
    });
    // 4.
    if (!any) return;
    // 3, 4. -1 .. +1 onto each component's modulation bounds
    const i64 count = get_parameter_component_count(node, index);
    for (i64 j = 0; j < std::min<i64>(count, 3); j++) {
        // A sum of 0.25 gives n = 0.625; with bounds of 0.2 and 0.6 that writes 0.2 + 0.4 * 0.625
        // = 0.45.
        const f64 n = (sum[static_cast<usize>(j)] + 1) * 0.5;
        const Bounds b = get_component_modulation_bounds(node, index, j);
        (void)set_component_from_normalized_f64(node, index, j, clamp_unit(b[0] + (b[1] - b[0]) * n));
    }
    // 5. the fourth component: opaque alpha for colours, else 0
    if (get_parameter_storage_kind(node, index) == Storage_Kind::F64_4) {
        const Parameter_Info *info = get_parameter_info(node, index);
        const Type_Id type = info ? info->default_.type : nullptr;
        const bool colour = type == type_id<Color_Rgba>() || type == type_id<Color_Rgba_Gradient>();
        (void)set_component_from_normalized_f64(node, index, 3, colour ? 1.0 : 0.0);
    }
}

// The cache is keyed by node alone, so it must be cleared with init_node_modulation_cache before
// another time t is evaluated with it.
std::array<f64, 3> get_modulator_output(Node *m, f64 t, Modulation_Cache *cache) {
    Modulation_Cache own;
    if (!cache) cache = &own;
    if (auto it = cache->outputs.find(m); it != cache->outputs.end()) return it->second;
    if (!m->vtable || !m->vtable->modulator_output) return {0, 0, 0};
    // Met again while its output is being computed: the links form a cycle.
    if (!cache->in_evaluation.insert(m).second) return {0, 0, 0};
    // The modulator's own driven parameters first, so its output sees them.
    for (const auto &[index, pin] : m->parameter_pins) modulate_parameter(m, index, t, cache);
    const std::array<f64, 3> out = m->vtable->modulator_output(m, t);
    cache->in_evaluation.erase(m);
    // In a cycle of A and B, asking A evaluates B, which gets zeros for A; B's output from that is
    // cached and used for A. The result thus depends on which of them is asked first.
    cache->outputs[m] = out;
    return out;
}

void remove_non_visible_parameter_pins(Node *node) {
    if (node->parameter_pins.empty() || !node->info) return;
    // 1. the indices that some tab lists
    std::unordered_set<i64> visible;
    std::vector<std::string> entries;
    // Asking for an empty tab when the node has none makes the loop run at least once, so its
    // parameters are still listed.
    for (const std::string &tab : get_node_tabs(node, true)) {
        entries.clear();
        if (node->vtable->get_parameters) node->vtable->get_parameters(node, tab, &entries);
        for (const std::string &entry : entries) {
            // Entries tagged #hidden or #attention lose the tag here, so the parameters they name
            // keep their pins.
            auto it = node->info->parameter_name_map.find(strip_description_tags(entry));
            if (it != node->info->parameter_name_map.end()) visible.insert(it->second);
        }
    }
    // 2. every exposed entry of a subgraph node
    if (Subgraph_Sentinel *s = get_subgraph_sentinel(node))
        for (const Exposed_Parameter &e : s->exposed_parameters) visible.insert(FIRST_EXPOSED_PARAMETER_INDEX + e.id);
    // 3.
    std::vector<i64> hidden;
    // Collected first, because remove_parameter_pin may change the map being walked.
    for (const auto &[index, pin] : node->parameter_pins)
        if (!visible.contains(index)) hidden.push_back(index);
    for (i64 index : hidden) remove_parameter_pin(node, index);
}

// With `keep_ignored` false, the ignored marks are cleared first, so an ignored automation applies
// again from this evaluation on, unless it is disabled.
void evaluate_graph_at_time(Context *ctx, f64 t, bool keep_ignored) {
    // Indexed loops: a node's update may add nodes to the list.
    std::vector<Node *> &nodes = ctx->nodes;
    // 1.
    if (!keep_ignored)
        for (usize i = 0; i < nodes.size(); i++)
            for (auto &[index, a] : nodes[i]->parameter_automation) a.ignored = false;
    // 2.
    for (usize i = 0; i < nodes.size(); i++) {
        Node *n = nodes[i];
        for (const auto &[index, a] : n->parameter_automation)
            if (!a.disabled && !a.ignored) apply_automation(n, index, a, t);
    }
    // 3, 4.
    Modulation_Cache cache;
    for (usize i = 0; i < nodes.size(); i++) {
        Node *n = nodes[i];
        for (const auto &[index, pin] : n->parameter_pins) modulate_parameter(n, index, t, &cache);
    }
    // 5.
    for (usize i = 0; i < nodes.size(); i++) {
        // The pointer is copied out since the list may grow, and move its storage, during the
        // update. Nodes appended here are updated in this pass, but automation and modulation
        // reach them in the next.
        Node *n = nodes[i];
        if (n->vtable->update) n->vtable->update(n);
        if (n->vtable->update_from_time) n->vtable->update_from_time(n, t);
    }
    // 6.
    for (usize i = 0; i < nodes.size(); i++)
        if (!nodes[i]->parameter_pins.empty()) remove_non_visible_parameter_pins(nodes[i]);
}

void traverse(Node *node, Parameter_Ref_Set *set) {
    std::unordered_set<Node *> visited;
    traverse_walk(node, set, &visited);
}

// Includes parameters reached indirectly, through the parameters of other modulators.
std::vector<Parameter_Ref> get_modulated_parameters(Node *node) {
    Parameter_Ref_Set set;
    traverse(node, &set);
    return std::vector<Parameter_Ref>(set.begin(), set.end());
}

}  // namespace graph
