// The shape stack depth, the graph's set-up errors and the product's link rule.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "core/log.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace nodes {

namespace {

using graph::node_cast;
using graph::node_is;

// Three independent checks over the node graph. The depth query recurses through input links:
// node_depth filters out nodes that do not count and remembers results, compute_depth picks the
// rule for the node's type, and union_depth combines several inputs, both calling back into
// node_depth. They share one Depth_Walk, which lives for a single query. The error list and the
// link rule use none of that state; they look at unique nodes, links and pin descriptors. The
// marker below is negative because a finished depth is 0 or more, so the two cannot be confused.
constexpr i64 IN_PROGRESS = -1;

// Made afresh for each query, since switches, counts and links may change between queries and
// would leave remembered depths stale.
struct Depth_Walk {
    // Finished nodes with their depth, and IN_PROGRESS for the nodes being computed.
    std::unordered_map<graph::Node *, i64> memo;
};

// Declared ahead because union_depth and compute_depth recurse through it. Recursion has to go
// this way and not straight to compute_depth, or the null, disabled and cycle checks are bypassed.
i64 node_depth(Depth_Walk *walk, graph::Node *node);

// The parent of the first link of the input labelled `label` that resolves to a pin.
graph::Node *first_linked_parent(graph::Node *node, std::string_view label) {
    graph::Input_Pin *pin = find_input_pin_by_label(node, label);
    if (!pin) return nullptr;
    for (graph::Pin *linked : pin->links)
        if (graph::Pin *resolved = graph::resolve_passthrough_pin(linked, false)) return resolved->parent;
    return nullptr;
}

// Keeps just the two largest depths, so the order of the links does not matter. Depths 3, 1 give
// max(3, 1 + 1) = 3: the deeper one goes first and its single result is held while the other is
// computed. Depths 3, 3 give max(3, 3 + 1) = 4.
i64 union_depth(Depth_Walk *walk, graph::Node *node) {
    graph::Input_Pin *pin = find_input_pin_by_label(node, "Shapes");
    if (!pin) pin = find_input_pin_by_label(node, "Mask Shapes");
    i64 d1 = 0, d2 = 0;  // the largest and second largest positive depths
    for (graph::Pin *effective : collect_connected_pins(pin)) {
        const i64 d = node_depth(walk, effective->parent);
        if (d <= 0) continue;
        // The former maximum moves down to second place. A depth equal to d1 takes the other
        // branch, so a tie is kept in d2 and costs the extra level.
        if (d > d1) {
            d2 = d1;
            d1 = d;
        } else if (d > d2) {
            d2 = d;
        }
    }
    // The test on d2 matters when no input contributes: without it the result would be max(0, 0 +
    // 1) = 1 instead of 0.
    return d2 > 0 ? std::max(d1, d2 + 1) : d1;
}

// Expects a node that node_depth has let through: not null, enabled, on, and with an info record,
// which the log line at the end reads.
i64 compute_depth(Depth_Walk *walk, graph::Node *node) {
    if (node_is<Node_Shape_Primitive>(node)) return node_cast<Node_Shape_Primitive>(node)->shape_active ? 1 : 0;
    if (node_is<Node_Shape_Noise>(node)) return node_cast<Node_Shape_Noise>(node)->shape_active ? 1 : 0;
    if (node_is<Node_Shape_Particles>(node)) return node_cast<Node_Shape_Particles>(node)->shape_active ? 1 : 0;
    if (node_is<Node_Shape_Burst>(node)) {
        Node_Shape_Burst *b = node_cast<Node_Shape_Burst>(node);
        if (!b->shape_active) return 0;
        // A count of 0.5 rounds to 1 and gives depth 1; 0.4 gives 0. A count that is not a number
        // fails the comparison and also gives 0.
        const f64 rounded = std::round(b->element_count.value);  // halves away from zero
        return rounded >= 1 ? 1 : 0;
    }
    if (node_is<Node_Import>(node)) return 1;
    if (node_is<Node_Shape_Modifier>(node)) {
        if (!node_cast<Node_Shape_Modifier>(node)->shape_active) return 0;
        // An unlinked "Shape" input yields a null parent, which node_depth turns into 0.
        return node_depth(walk, first_linked_parent(node, "Shape"));
    }
    if (node_is<Node_Shape_Blend>(node)) {
        if (!node_cast<Node_Shape_Blend>(node)->shape_active) return 0;
        graph::Node *a = first_linked_parent(node, "Shape A");
        graph::Node *b = first_linked_parent(node, "Shape B");
        if (!a || !b) return 0;
        // The order of the inputs matters, as A's result is held while B is computed: A = 3, B = 1
        // gives 3, but A = 1, B = 3 gives 4.
        return std::max(node_depth(walk, a), node_depth(walk, b) + 1);
    }
    // The remaining types share the union rule and differ in the name of their switch. Volume has
    // no switch tested here, so `active` stays true for it.
    bool active = true;
    if (node_is<Node_Shape_Transform>(node)) active = node_cast<Node_Shape_Transform>(node)->shape_active;
    else if (node_is<Node_Force_Line>(node)) active = node_cast<Node_Force_Line>(node)->force_active;
    else if (node_is<Node_Force_Toroidal>(node)) active = node_cast<Node_Force_Toroidal>(node)->force_active;
    else if (node_is<Node_Force_Point>(node)) active = node_cast<Node_Force_Point>(node)->force_active;
    else if (node_is<Node_Force_Noise>(node)) active = node_cast<Node_Force_Noise>(node)->force_active;
    else if (node_is<Node_Force_Vector_Field>(node)) active = node_cast<Node_Force_Vector_Field>(node)->force_active;
    else if (node_is<Node_Emitter>(node)) active = node_cast<Node_Emitter>(node)->active;
    else if (node_is<Node_Collider>(node)) active = node_cast<Node_Collider>(node)->collider_active;
    else if (node_is<Node_Particles_Emitter>(node)) active = node_cast<Node_Particles_Emitter>(node)->part_emitter_active;
    else if (!node_is<Node_Volume>(node)) {
        // Only links that no compatible-type list allows (a damaged file) lead here.
        core::log_error("node %q: a %s node holds no shape", node->label, node->info->label);
        return 0;
    }
    return active ? union_depth(walk, node) : 0;
}

i64 node_depth(Depth_Walk *walk, graph::Node *node) {
    if (!node || node->disabled || !node->on || !node->info) return 0;
    // The marker goes in before the recursion, so that a link leading back here finds it.
    // try_emplace leaves an existing entry alone, so a node reached along two paths is computed
    // once.
    auto [it, fresh] = walk->memo.try_emplace(node, IN_PROGRESS);
    if (!fresh) return it->second == IN_PROGRESS ? 0 : it->second;  // a cycle ends here
    const i64 depth = compute_depth(walk, node);
    // Looked up again instead of written through `it`: the recursion may have inserted nodes and
    // rehashed the map, which invalidates iterators.
    walk->memo[node] = depth;
    return depth;
}

}  // namespace

i64 get_shape_node_stack_depth(graph::Node *node) {
    Depth_Walk walk;
    return node_depth(&walk, node);
}

// The views refer to string literals, so they stay valid after the call. One cause can give
// several entries: with Simulation, Scene and Shading all missing the list has five, the three
// nodes and the two connections.
std::vector<std::string_view> get_all_graph_errors(graph::Context *ctx, bool fix) {
    std::vector<std::string_view> out;
    auto add = [&](std::string_view error, std::string_view fix_text) { out.push_back(fix ? fix_text : error); };
    graph::Node *simulation = graph::find_unique_node(ctx, graph::type_id<Node_Simulation>());
    graph::Node *volume = graph::find_unique_node(ctx, graph::type_id<Node_Volume>());
    graph::Node *scene = graph::find_unique_node(ctx, graph::type_id<Node_Scene>());
    graph::Node *shading = graph::find_unique_node(ctx, graph::type_id<Node_Shading>());
    if (!simulation) add("No \"Simulation\" node", "Create a \"Simulation\" node");
    if (!scene) add("No \"Scene\" node", "Create a \"Scene\" node");
    if (!shading) add("No \"Shading\" node", "Create a \"Shading\" node");
    // A Volume node is optional, so its absence is no error of its own; the direct link from
    // Simulation to Scene is enough. The volume path needs both of its links.
    const bool volume_path = volume && are_nodes_linked(volume, scene) && are_nodes_linked(simulation, volume);
    const bool particle_path = are_nodes_linked(simulation, scene);
    if (!scene || !simulation || !(volume_path || particle_path))
        add("No \"Volume\" no \"Particles\" connected to \"Scene\"",
            "Connect either \"Volume\" or \"Particles\" pins of the \"Scene\" node");
    if (!scene || !shading || !are_nodes_linked(scene, shading))
        add("\"Scene\" node not connected to \"Shading\"", "Connect the \"Scene\" node to the \"Shading\" node");
    // The light check reads the Shading node's pins, so it cannot run without that node.
    if (!shading) return out;
    bool lit = false;
    // A link that resolves to no pin, such as one ending in an unconnected passthrough, does not
    // count as a light.
    if (graph::Input_Pin *lights = find_input_pin_by_label(shading, "Lights"))
        for (graph::Pin *linked : lights->links) lit = lit || graph::resolve_passthrough_pin(linked, false);
    if (!lit) add("Connect a lighting node to the \"Shading\" node", "Connect a lighting node to the \"Shading\" node");
    return out;
}

// Both pins need a parent with an info record. A default-constructed result means the link is
// accepted.
graph::Pin_Compatibility check_pin_compatibility(graph::Output_Pin *output, graph::Input_Pin *input) {
    const graph::Pin_Compatibility refused{false, std::string(GRAPH_PIN_REFUSED_REASON)};
    const graph::Type_Id from = output->parent->info->type;
    const graph::Type_Id to = input->parent->info->type;
    if (from == graph::type_id<Node_Import>()) {
        // Decided before the control pin rule, so the two export types take any Import output.
        if (to == graph::type_id<Node_Export_VDB>() || to == graph::type_id<Node_Export_Particles>()) return {};
        // Told apart by descriptor: the first five outputs are plain, the sixth is "Transform";
        // the pins made at run time (cameras, bones, meshes) have descriptors of their own.
        const std::span<graph::Pin_Info_Base> outputs = node_import_info.output_pins;
        const bool plain = outputs.size() >= 5 && output->info >= &outputs[0] && output->info < &outputs[5];
        const bool transform = outputs.size() >= 6 && output->info == &outputs[5];
        const bool placed = std::find(std::begin(compatible_types_import_control),
                                      std::end(compatible_types_import_control), to) != std::end(compatible_types_import_control);
        // Run-time and plain outputs are unrestricted towards types that are not placed.
        // "Transform" is still judged below, so it is refused at any pin not labelled as a control
        // pin.
        if (!transform && !placed) return {};
        const bool into_control = input->info->label == IMPORT_CONTROL_PIN_LABEL;
        if (plain) return into_control ? refused : graph::Pin_Compatibility{};
        return into_control ? graph::Pin_Compatibility{} : refused;
    }
    if (from == graph::type_id<Node_Simulation>() && to == graph::type_id<Node_Scene>()) {
        const std::string_view label = output->info->label;
        // "Volume" into "Particles" is refused, as is the reverse. Other Simulation outputs fall
        // through and are accepted.
        if (label == "Volume" || label == "Particles") return label == input->info->label ? graph::Pin_Compatibility{} : refused;
    }
    return {};
}

}  // namespace nodes
