// Layout helpers, parameter pins and the control pin of placed nodes.
#include "fumoraxy2/nodes/nodes_internal.h"

#include "core/format.h"
#include "core/log.h"

namespace nodes {

// Supplies the rows of a node's parameter layout, finds and links pins by label, and switches
// parameters and placed nodes over to being driven by a pin. The layout helpers just append to the
// caller's list. The pin procedures change the graph, and the two that set up driving pins can be
// called repeatedly, doing nothing once the wanted pin is there.
void append_with_optional_warning(std::vector<std::string> *res, std::string_view name, std::string_view warning) {
    if (warning.empty()) res->emplace_back(name);
    else res->push_back(core::format("#attention %s %s", name, warning));
}

void append_transform_rows(std::vector<std::string> *res, bool parent_control, const Node_Transform &transform,
                           bool has_rotation) {
    res->emplace_back("parent_control");
    if (!parent_control) {
        res->emplace_back("position");
        if (has_rotation) res->emplace_back("rotation");
        return;
    }
    // These rows show the derived transform as plain text, so it has to be up to date before the
    // layout is built.
    const F64x3 &p = transform.position;
    res->push_back(core::format("#text Position: x: %.3f m, y: %.3f m, z: %.3f m", p[0], p[1], p[2]));
    if (has_rotation) {
        const F64x3 &r = transform.rotation;
        res->push_back(core::format("#text Rotation: x: %.3f °, y: %.3f °, z: %.3f °", r[0], r[1], r[2]));
    }
    res->emplace_back("position_inherit");
    // Listed even for types without a rotation, because the inherited rotation and scale also turn
    // and stretch the position offset.
    res->emplace_back("rotation_inherit");
    res->emplace_back("scale_inherit");
    res->emplace_back("position_offset");
    if (has_rotation) res->emplace_back("rotation_offset");
}

graph::Input_Pin *find_input_pin_by_label(graph::Node *node, std::string_view label) {
    for (graph::Input_Pin *pin : node->inputs)
        if (pin->info && pin->info->label == label) return pin;
    return nullptr;
}

bool link_pins_by_label(graph::Node *from, std::string_view output, graph::Node *to, std::string_view input) {
    if (!from || !to) return false;
    for (graph::Output_Pin *o : from->outputs) {
        if (!o->info || o->info->label != output) continue;
        graph::Input_Pin *i = find_input_pin_by_label(to, input);
        // The first output with the label decides; a missing input ends the search without trying
        // later outputs.
        if (!i) return false;
        graph::link_pin(o, i);
        return true;
    }
    return false;
}

graph::Pin *get_first_linked_pin(graph::Pin *pin) {
    if (!pin) return nullptr;
    for (graph::Pin *linked : pin->links)
        if (graph::Pin *p = graph::resolve_passthrough_pin(linked, false)) return p;
    return nullptr;
}

void ensure_parameter_pin(graph::Node *node, std::string_view name) {
    auto it = node->info->parameter_name_map.find(name);
    CORE_ASSERT(it != node->info->parameter_name_map.end(), "ensure_parameter_pin: no such parameter of the type");
    const i64 index = it->second;
    // Whatever drives the parameter now is removed before the pin is added; with a pin already
    // there, its links are left untouched.
    switch (graph::get_parameter_override(node, index)) {
    case graph::Parameter_Override_Kind::Pin: return;
    case graph::Parameter_Override_Kind::Automation: (void)graph::remove_parameter_automation(node, index); break;
    case graph::Parameter_Override_Kind::Randomization: graph::remove_parameter_randomization(node, index); break;
    case graph::Parameter_Override_Kind::None: break;
    }
    // A failure is logged and not returned, and by then the former automation or randomisation is
    // gone. A caller that needs the pin has to look for it.
    graph::Error e = graph::add_parameter_pin(node, index);
    if (e != graph::Error::None)
        core::log_error("node %q: no pin for parameter %q: %s", node->label, name, graph::error_message(e));
}

// The caller's pointer is the record of whether the pin exists. It is cleared on removal,
// otherwise the next call would take the dangling pointer for a live pin and not make a new one.
void update_control_pin(graph::Node *node, bool parent_control, graph::Input_Pin **control_pin) {
    if (parent_control && !*control_pin) {
        // Static, so the list outlives this call, as does the descriptor that is made from it.
        static const graph::Type_Id import_only[] = {graph::type_id<Node_Import>()};
        graph::Pin_Info_Base *info = graph::new_pin_info(node->info->registry, IMPORT_CONTROL_PIN_LABEL,
                                                         IMPORT_CONTROL_PIN_DESCRIPTION, import_only, true);
        *control_pin = graph::add_input_pin(node, info);
    } else if (!parent_control && *control_pin) {
        // The pin goes with its links and its descriptor.
        (void)graph::remove_pin(node, graph::Any_Pin_Ptr(*control_pin));
        *control_pin = nullptr;
    }
}

}  // namespace nodes
