// "Color: Constant": one RGBA colour, written into every colour parameter its output drives.
#include "graph/generic_nodes_internal.h"

#include <algorithm>

namespace graph {

using graph::Node_Color;

namespace {

// The pins at the other ends of the output pin's links, through subgraph passthroughs.
std::vector<Pin *> reached_pins(const Output_Pin *out) {
    std::vector<Pin *> reached;
    // All links append to one list, so the same target node can turn up through several pins.
    for (Pin *linked : out->links) collect_resolved_pins(&reached, linked);
    return reached;
}

void write_color(Node *target, i64 index, const Color_Rgba &c) {
    // Component 0 always; the others as far as the parameter has them.
    usize count = 1;
    // Kinds not named here get the first component alone. A three-component target receives red,
    // green and blue, and the alpha is left out.
    switch (get_parameter_storage_kind(target, index)) {
    case Storage_Kind::F64_2: count = 2; break;
    case Storage_Kind::F64_3: count = 3; break;
    case Storage_Kind::F64_4: count = 4; break;
    default: break;
    }
    for (usize i = 0; i < count; i++) (void)set_component_from_normalized_f64(target, index, static_cast<i64>(i), c[i]);
}

}  // namespace

void node_color_update(Node *node) {
    generic::run_default_update(node);
    // Copied once after the default update, so every target of this update gets the same colour.
    const Color_Rgba color = node_cast<Node_Color>(node)->RGBA;
    std::vector<Node *> done;
    for (Output_Pin *out : node->outputs) {
        for (Pin *reached : reached_pins(out)) {
            Node *target = reached->parent;
            // Targets are handled by node and not by pin, because the loop below already visits
            // all parameters of a target. A second pin leading to the same node would only repeat
            // the writes. The list is shared by all outputs, which suits the single output
            // declared in the info.
            if (!target || std::find(done.begin(), done.end(), target) != done.end()) continue;
            done.push_back(target);
            for (const auto &[index, pin] : target->parameter_pins) {
                // Only parameters whose first source is this node's output.
                const std::vector<Pin *> sources = generic::resolved_sources(pin);
                // When several nodes feed one parameter, the first source decides and the others
                // do not overwrite it. The empty test must come first, since front() needs an
                // element.
                if (!sources.empty() && sources.front() == out) write_color(target, index, color);
            }
        }
    }
}

void node_color_get_parameters(Node *, std::string_view, std::vector<std::string> *res) { res->emplace_back("RGBA"); }

// There is no modulator output here: the colour reaches its targets by being written during the
// update, not by being read from them.
Node_Info *node_color_info() {
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Color, RGBA),
         .label = "Color",
         .description = "This is the color that this node will output. Click the colored rectangle to select a new "
                        "color.",
         .bounds = {0, 1},
         .default_value = Color_Rgba{1, 1, 1, 1}},
    };
    static Pin_Info_Base outputs[] = {
        {.label = "Color",
         .description = "Represents a color that can be plugged into any exposed color pin. Useful for generating "
                        "random colors via oscillators."},
    };
    static Node_Info info = {
        .base = {.label = "Color: Constant",
                 .vtable = {.update = node_color_update, .get_parameters = node_color_get_parameters},
                 .description = "This node represents a constant color."},
        .parameters = parameters,
        .output_pins = outputs,
    };
    return &info;
}

}  // namespace graph
