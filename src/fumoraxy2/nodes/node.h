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

#include <array>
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
// Links the first output labelled `output` of `from` to the first input labelled `input` of
// `to`; false, linking nothing, when a node is null or either pin is missing.
bool link_pins_by_label(graph::Node *from, std::string_view output, graph::Node *to, std::string_view input);
// The pin at the other end of the pin's first link that resolves through subgraph
// passthroughs, or null.
graph::Pin *get_first_linked_pin(graph::Pin *pin);

// Makes the parameter `name` of the node's own type driven by an input pin: an automation or a
// randomisation it has goes first; a pin it has stays. A name that is no parameter of the type
// is a programmer's mistake (stops the program).
void ensure_parameter_pin(graph::Node *node, std::string_view name);

// --- placement ---
//
// The fourteen placed types (compatible_types_import_control) carry `position`, `rotation`
// (all but Force: Point and Simulation), `parent_control`, `position_offset`, `rotation_offset`
// (where there is a rotation), `position_inherit`, `rotation_inherit`, `scale_inherit`, and the
// derived `transform` and `control_pin`. While `parent_control` is set the node has an input
// pin "Import control"; an Import node output linked to it drives the node's transform.

using F32x3 = std::array<f32, 3>;
using F32x4 = std::array<f32, 4>;  // a quaternion x, y, z, w
using Mat3f = std::array<f32, 9>;  // column by column

// --- rotation arithmetic (32-bit; matrices column by column, quaternions x, y, z, w) ---

inline constexpr f32 DEGREES_TO_RADIANS = 3.14159265358979323846f / 180.0f;
inline constexpr f32 RADIANS_TO_DEGREES = 180.0f / 3.14159265358979323846f;

// qz · qy · qx from half angles (rotation about X first, then Y, then Z).
F32x4 quaternion_from_half_angles(f32 hx, f32 hy, f32 hz);
// a · b: b applied first.
F32x4 multiply_quaternions(const F32x4 &a, const F32x4 &b);
Mat3f quaternion_to_matrix(const F32x4 &q);
F32x3 rotate_vector(const F32x4 &q, const F32x3 &v);
// The unit quaternion of a rotation matrix: the largest of the trace and the three diagonal
// differences (ties to the earlier) decides which component is computed first.
F32x4 matrix_to_quaternion(const Mat3f &m);
// Rz(z) · Ry(y) · Rx(x), angles in radians.
Mat3f euler_to_matrix(const F32x3 &radians);
// The Euler angles (radians) of a rotation matrix, z and x in (−π, π], y in [−π/2, π/2].
F32x3 matrix_to_euler(const Mat3f &m);
Mat3f multiply_matrices(const Mat3f &a, const Mat3f &b);

// The transform an Import node output gives a placed node: the basis's column k is the
// controlling rotation's k-th axis times the scale on that axis.
struct Control_Transform {
    Mat3f basis{};
    F32x3 translation{};
};

// Keeps a placed node's "Import control" input pin in step with `parent_control`: made (with
// a descriptor of its own: singleton, only Import nodes) and appended after the other inputs
// when the flag is set and there is none; removed with its links when the flag is clear.
void update_control_pin(graph::Node *node, bool parent_control, graph::Input_Pin **control_pin);

// The controlling transform of the control pin: from the first link that resolves to an output
// pin, which must be an Import node's; its import transform, times the animated matrix of a
// bone or sub-mesh output, restricted per axis by the inherit flags. False (out zeroed) with
// no pin, no such link, a link from another node type, or a result that is not finite.
[[nodiscard]] bool get_control_pin_transform(graph::Input_Pin *control_pin, const Bool3 &position_inherit,
                                             const Bool3 &rotation_inherit, const Bool3 &scale_inherit,
                                             Control_Transform *out);
template <class T>
[[nodiscard]] bool get_control_pin_transform(T *node, Control_Transform *out) {
    return get_control_pin_transform(node->control_pin, node->position_inherit, node->rotation_inherit,
                                     node->scale_inherit, out);
}

// Places the offsets in the controlling frame: the position becomes basis · position_offset +
// translation and, with a rotation offset, the rotation the Euler angles of basis · R(offset)
// (x and z in (−180°, 180°], y in [−90°, 90°]). 32-bit arithmetic, widened when stored; a
// position or rotation that comes out no number (an offset that is none) is not stored.
void apply_control_transform(const Control_Transform &control, const F64x3 &position_offset,
                             const F64x3 *rotation_offset, Node_Transform *transform);

// The placement update of a placed node: its own position (and rotation) become its
// transform, the control pin follows `parent_control`, and a controlling transform, when the
// pin gives one, places the offsets instead. Types without `rotation` never write the
// transform's rotation.
template <class T>
void update_node_transform(T *node) {
    node->transform.position = node->position;
    if constexpr (detail::Has_Rotation<T>) node->transform.rotation = node->rotation;
    update_control_pin(&node->node, node->parent_control, &node->control_pin);
    Control_Transform control;
    if (!get_control_pin_transform(node, &control)) return;
    if constexpr (detail::Has_Rotation<T>)
        apply_control_transform(control, node->position_offset, &node->rotation_offset, &node->transform);
    else apply_control_transform(control, node->position_offset, nullptr, &node->transform);
}

// Re-evaluates one parameter at time t: its automation (unless disabled or ignored, as the
// evaluation skips it), then the modulation of its pin.
void apply_parameter_at_time(graph::Node *node, i64 index, f64 t);

// What the estimate of the previous simulation step needs: the step length and which of the
// node's "position" and "rotation" parameters is animated (an automation that applies, or a
// parameter pin).
struct Previous_Step {
    f64 dt = 0;  // seconds: 1 / the Simulation node's timestep
    i64 position_index = -1;
    i64 rotation_index = -1;
    bool position_animated = false;
    bool rotation_animated = false;
};
// False when there is nothing to estimate: no enabled Simulation node downstream, a timestep
// that is not a positive number, or neither parameter animated.
[[nodiscard]] bool prepare_previous_step(graph::Node *node, Previous_Step *out);

// The update_from_time of placed nodes that move with the simulation step (Collider, Shape:
// Primitive): the animated halves of `previous_transform` become the transform extrapolated one
// step back, 2 · now − (one step ahead), per component; `transform` ends as the one at t.
template <class T>
void update_previous_transform_from_time(T *node, f64 t) {
    Previous_Step step;
    if (!prepare_previous_step(&node->node, &step)) return;
    const Node_Transform old = node->transform;
    if (step.position_animated) apply_parameter_at_time(&node->node, step.position_index, t + step.dt);
    if (step.rotation_animated) apply_parameter_at_time(&node->node, step.rotation_index, t + step.dt);
    update_node_transform(node);
    for (usize k = 0; k < 3; k++) {
        if (step.position_animated)
            node->previous_transform.position[k] = 2 * old.position[k] - node->transform.position[k];
        if (step.rotation_animated)
            node->previous_transform.rotation[k] = 2 * old.rotation[k] - node->transform.rotation[k];
    }
    if (step.position_animated) apply_parameter_at_time(&node->node, step.position_index, t);
    if (step.rotation_animated) apply_parameter_at_time(&node->node, step.rotation_index, t);
    update_node_transform(node);
}

}  // namespace nodes
