// What every product node type shares: its information record, its pin descriptors, the
// layout helpers that its get_parameters procedure uses, and the placement update of the node
// types that carry a position.
//
// Layout entries. get_tabs appends tab titles; get_parameters(node, tab, res) appends the
// entries of the tab whose title equals `tab` exactly (an unknown title appends nothing; a type
// without tabs ignores `tab`). An entry is a parameter name, or begins with "#":
// "#attention <name> <text>", "#hidden <name>", "#locked <name>", "#label <text>",
// "#warning <text>", "#text <label>: <value>", "#space", or the name of a custom widget
// ("#current_size"). Entries that name no parameter are ignored by every consumer.
#pragma once

#include "fumoraxy2/nodes/parameter_types.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

// The information record of a product node type: the base information, then the parameter,
// input pin and output pin descriptors. The product's pin descriptor adds nothing to the
// graph's, so both are the graph's types and the registry's standard hooks read them.
using Node_Info = graph::Node_Info;
using Pin_Info = graph::Pin_Info_Base;

inline constexpr std::string_view IMPORT_CONTROL_PIN_LABEL = "Import control";
inline constexpr std::string_view IMPORT_CONTROL_PIN_DESCRIPTION = "The connected node will control this node's transform.";

// --- layout helpers ---

// A parameter row; with a warning, "#attention <name> <warning>".
void append_with_optional_warning(std::vector<std::string> *res, std::string_view name, std::string_view warning);

// The placement rows of a placed node: "parent_control", then while it is set the derived
// position (and rotation) as "#text" rows with three decimals, the inherit flags and the
// offsets; otherwise "position" (and "rotation").
void append_transform_rows(std::vector<std::string> *res, bool parent_control, const Node_Transform &transform,
                           bool has_rotation);

namespace detail {
template <class T>
concept Has_Rotation = requires(T t) { t.rotation; };
}  // namespace detail

template <class T>
void append_transform_params(T *node, std::vector<std::string> *res) {
    append_transform_rows(res, node->parent_control, node->transform, detail::Has_Rotation<T>);
}

// The first input pin whose label is `label` (byte for byte), or null.
graph::Input_Pin *find_input_pin_by_label(graph::Node *node, std::string_view label);
// The pin at the other end of the pin's first link that resolves through subgraph
// passthroughs, or null.
graph::Pin *get_first_linked_pin(graph::Pin *pin);

// --- placement ---

// Keeps a placed node's "Import control" input pin in step with `parent_control`: made (with
// a descriptor of its own: singleton, only Import nodes) and appended after the other inputs
// when the flag is set and there is none; removed with its links when the flag is clear.
void update_control_pin(graph::Node *node, bool parent_control, graph::Input_Pin **control_pin);

// The placement half of a placed node's update: the node's own position (and rotation) become
// its transform, and the control pin follows `parent_control`. Types without `rotation` never
// write the transform's rotation.
template <class T>
void update_node_transform(T *node) {
    node->transform.position = node->position;
    if constexpr (detail::Has_Rotation<T>) node->transform.rotation = node->rotation;
    update_control_pin(&node->node, node->parent_control, &node->control_pin);
    // TODO(import node): while the control pin is linked to an Import node output, the
    // transform follows that output (offsets, inherit flags); that comes with the Import type.
}

}  // namespace nodes
