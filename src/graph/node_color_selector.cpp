// "Color Selector": the colour of a linked gradient at a position, written into the colour
// parameters its output drives.
#include "graph/generic_nodes_internal.h"

#include "core/log.h"

#include <atomic>

namespace graph {

using graph::Node_Color_Gradient;
using graph::Node_Color_Selector;

namespace {

// Picks one colour from a linked gradient and pushes it into the parameters that the output
// reaches. The update asks color_selector_get_color for the colour once and then follows the
// output links to the target pins. Three- and four-component parameters are written, while other
// kinds are skipped with a warning. This flag is shared by all nodes of the type, and its atomic
// exchange lets a single caller see false, so the warning appears once per run of the program.
std::atomic<bool> warned_bad_generic_type{false};

}  // namespace

// Gives all zeros, alpha included, when there is no input pin, when no link resolves to a source,
// or when the source is not a gradient.
std::array<f64, 4> color_selector_get_color(Node *node) {
    const auto *n = node_cast<Node_Color_Selector>(node);
    Input_Pin *in = generic::type_input_pin(node, 0);
    if (!in) return {0, 0, 0, 0};
    // The first link that resolves decides the result; links that lead nowhere are passed over.
    for (Pin *linked : in->links) {
        Pin *source = resolve_passthrough_pin(linked, false);
        if (!source) continue;
        // The pin admits only gradients; a damaged file may link something else.
        if (!node_is<Node_Color_Gradient>(source->parent)) return {0, 0, 0, 0};
        // This cast is valid only after the node_is test above, so the two must stay in this
        // order.
        const auto *g = reinterpret_cast<const Node_Color_Gradient *>(source->parent);
        // The position is a percentage: 25 looks the gradient up at 0.25.
        return color_gradient::get_color_at(g->color_gradient, n->position / 100);
    }
    return {0, 0, 0, 0};
}

void node_color_selector_update(Node *node) {
    generic::run_default_update(node);
    // Computed before any write, so all targets of one update get the same colour.
    const std::array<f64, 4> c = color_selector_get_color(node);
    for (Output_Pin *out : node->outputs) {
        std::vector<Pin *> reached;
        for (Pin *linked : out->links) collect_resolved_pins(&reached, linked);
        for (Pin *p : reached) {
            Node *target = p->parent;
            if (!target) continue;
            // The parameter whose pin this is; a pin that drives no parameter is not written.
            for (const auto &[index, pin] : target->parameter_pins) {
                // Matches the reached pin itself, so other parameters of the target stay
                // untouched. Unlike the constant colour node, this one does not check whether it
                // is the pin's first source.
                if (pin != p) continue;
                const Storage_Kind kind = get_parameter_storage_kind(target, index);
                // Alpha is dropped for three components. The kind has to be tested first, because
                // the value is passed as an array of the matching size.
                if (kind == Storage_Kind::F64_3) {
                    (void)set_parameter_value(target, index, std::array<f64, 3>{c[0], c[1], c[2]});
                } else if (kind == Storage_Kind::F64_4) {
                    (void)set_parameter_value(target, index, c);
                } else if (!warned_bad_generic_type.exchange(true)) {
                    // The link model allows such a pin; its parameter is skipped, said once.
                    core::log_warning("bad generic type for parameter %s:%d",
                                      target->info ? target->info->label : std::string_view("?"), index);
                }
            }
        }
    }
}

void node_color_selector_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res) {
    // The gradient preview goes above the parameter rows and the resulting colour below them.
    res->emplace_back("#gradient_preview");
    generic::run_default_get_parameters(node, tab, res);
    res->emplace_back("#color_preview");
}

Node_Info *node_color_selector_info() {
    // Static like the tables below, because the pin description refers to it after this function
    // has returned.
    static const Type_Id gradient_types[] = {type_id<Node_Color_Gradient>()};
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Color_Selector, position),
         .label = "Position",
         .description = "The position on the gradient of where to select the color from.",
         .unit = "%",
         .bounds = {0, 100},
         .default_value = 0.0},
    };
    static Pin_Info_Base inputs[] = {
        {.label = "Color gradient",
         .description = "Input color gradient",
         .singleton = true,
         .compatible_types = gradient_types},
    };
    static Pin_Info_Base outputs[] = {
        {.label = "Color", .description = "Outputs a constant color from the input gradient at a specific position."},
    };
    static Node_Info info = {
        .base = {.label = "Color Selector",
                 .vtable = {.update = node_color_selector_update, .get_parameters = node_color_selector_get_parameters},
                 .description = "Using a color gradient as input, outputs a constant color from the gradient at a "
                                "specific position."},
        .parameters = parameters,
        .input_pins = inputs,
        .output_pins = outputs,
    };
    return &info;
}

}  // namespace graph
