// Keying parameters from their current values, and the timeline's key selection.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <cmath>

namespace timeline_editor {

namespace {

// Looks up with find, so asking about a parameter without automation never inserts an empty entry.
// The result points into the node's own map and is null for a null node or a missing entry.
graph::Automation *find_automation(graph::Node *node, i64 param_idx) {
    if (!node) return nullptr;
    auto it = node->parameter_automation.find(param_idx);
    return it == node->parameter_automation.end() ? nullptr : &it->second;
}

// The last key of the lane within the snap window of `time`, in array order.
curve::Key *find_key_near(const curve::Key_Array &keys, f64 time) {
    curve::Key *found = nullptr;
    // There is no early exit, so with two keys inside the window the later one wins. The window's
    // edge itself counts as near.
    for (const auto &key : keys)
        if (std::fabs(key->position - time) <= KEY_SNAP_WINDOW) found = key.get();
    return found;
}

}  // namespace

bool is_stepped_parameter(graph::Node *node, i64 param_idx) {
    graph::Storage_Kind kind = graph::get_parameter_storage_kind(node, param_idx);
    return kind == graph::Storage_Kind::Bool || kind == graph::Storage_Kind::Enum;
}

void set_parameter_key(graph::Node *node, i64 param_idx, f64 time, i64 component) {
    if (!node) return;
    // Done before the value is read in normalized form below, so that the bounds already cover it.
    graph::widen_bounds_to_values(node);
    // -1 keys each component in turn. The nested calls get 0 or more, so the recursion is one
    // level deep.
    if (component == -1) {
        i64 count = graph::get_parameter_component_count(node, param_idx);
        for (i64 c = 0; c < count; c++) set_parameter_key(node, param_idx, time, c);
        return;
    }
    if (component < 0 || component > 3) return;
    graph::Automation *automation = find_automation(node, param_idx);
    if (!automation) return;
    f64 v = 0;
    if (graph::get_component_as_normalized_f64(node, param_idx, component, &v) != graph::Error::None) return;
    graph::Lane &lane = automation->lanes[component];
    // A nearby key keeps its own position and takes only the new value, so keying twice at about
    // the same time adds no second key.
    if (curve::Key *key = find_key_near(lane.keys, time)) {
        key->value = v;
        return;
    }
    if (!curve::add_key_to_array(&lane.keys, time, v, is_stepped_parameter(node, param_idx))) return;
    // Only the first key reveals the lane; a lane hidden later stays hidden as more keys arrive.
    if (lane.keys.size() == 1) lane.visible = true;
}

bool is_lane_visible(graph::Node *node, i64 param_idx, i64 component) {
    graph::Automation *automation = find_automation(node, param_idx);
    if (!automation || component < 0 || component > 3) return false;
    return automation->lanes[component].visible;
}

bool are_all_lanes_visible(graph::Node *node, i64 param_idx) {
    graph::Automation *automation = find_automation(node, param_idx);
    if (!automation) return false;
    i64 count = graph::get_parameter_component_count(node, param_idx);
    // The second limit keeps c inside the four lanes. A parameter with no components yields true.
    for (i64 c = 0; c < count && c < 4; c++)
        if (!automation->lanes[c].visible) return false;
    return true;
}

void select_automation_keys(Timeline_State *state, graph::Node *node, i64 param_idx, i64 component) {
    graph::Automation *automation = find_automation(node, param_idx);
    if (!automation) return;
    for (i64 i = 0; i < 4; i++) {
        if (component >= 0 && component != i) continue;
        for (const auto &key : automation->lanes[i].keys) kui_selection::select(&state->key_selection, key_identity(key.get()));
    }
}

void select_all_automation_keys(Timeline_State *state) {
    // Cleared ahead of the host check, so without a graph the selection ends up empty.
    state->key_selection.selected.clear();
    if (!state->host || !state->host->graph) return;
    for (graph::Node *node : state->host->graph->nodes)
        for (auto &[index, automation] : node->parameter_automation) select_automation_keys(state, node, index, -1);
}

}  // namespace timeline_editor
