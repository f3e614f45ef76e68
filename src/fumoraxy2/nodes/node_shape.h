// The placed shape nodes of the signed-distance shape graph: "Shape: Primitive" (one of
// thirteen distance-function primitives) and "Shape: Transform" (moves and turns the shapes
// linked to its "Shapes" input, uniting them like a chain of Union blends). Both are placed
// nodes; their "Shape" output feeds emitters, colliders, forces, Volume Processing and the
// other shape nodes.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

// --- Shape: Primitive ---

// Fields that are no parameters: previous_radius (sphere_radius one application step back),
// transform, previous_transform, penultimate_transform (one and two steps back) and
// control_pin. Lengths in metres. capsule_radius holds the capsule's length and capsule_length
// its radius (their labels say so).
#define NODES_NODE_SHAPE_PRIMITIVE(X)              \
    X(bool, shape_active)                          \
    X(fs::Primitive_Emit_Type, type)               \
    X(F64x3, position)                             \
    X(F64x3, rotation)                             \
    X(bool, parent_control)                        \
    X(F64x3, position_offset)                      \
    X(F64x3, rotation_offset)                      \
    X(Bool3, position_inherit)                     \
    X(Bool3, rotation_inherit)                     \
    X(Bool3, scale_inherit)                        \
    X(f64, previous_radius)                        \
    X(f64, sphere_radius)                          \
    X(bool, sphere_trace)                          \
    X(F64x3, box_size)                             \
    X(F64x3, rounded_box_size)                     \
    X(f64, rounded_box_bevel)                      \
    X(f64, capsule_radius)                         \
    X(f64, capsule_length)                         \
    X(f64, torus_inner_radius)                     \
    X(f64, torus_outer_radius)                     \
    X(f64, cylinder_radius)                        \
    X(f64, cylinder_height)                        \
    X(f64, rounded_cylinder_radius)                \
    X(f64, rounded_cylinder_height)                \
    X(f64, rounded_cylinder_bevel)                 \
    X(f64, tube_radius)                            \
    X(f64, tube_height)                            \
    X(bool, tube_cap_one)                          \
    X(bool, tube_cap_two)                          \
    X(f64, tube_thickness)                         \
    X(f64, cone_radius_one)                        \
    X(f64, cone_radius_two)                        \
    X(f64, cone_height)                            \
    X(f64, rounded_cone_radius_one)                \
    X(f64, rounded_cone_radius_two)                \
    X(f64, rounded_cone_height)                    \
    X(F64x3, ellipsoid_radius)                     \
    X(f64, hemisphere_radius)                      \
    X(f64, spiral_radius)                          \
    X(f64, spiral_revolutions)                     \
    X(f64, spiral_height)                          \
    X(f64, spiral_pinching)                        \
    X(Node_Transform, transform)                   \
    X(Node_Transform, previous_transform)          \
    X(Node_Transform, penultimate_transform)       \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Shape_Primitive, NODES_NODE_SHAPE_PRIMITIVE)

// The type's information record: 41 parameters, output "Shape", tabs "General" and
// "Transform", toggleable.
extern Node_Info node_shape_primitive_info;
inline constexpr usize NODE_SHAPE_PRIMITIVE_PARAMETER_COUNT = 41;

void node_shape_primitive_update(graph::Node *node);
// While a Simulation node downstream runs and "position" or "rotation" is animated,
// previous_transform becomes the transform extrapolated one simulation step back.
void node_shape_primitive_update_from_time(graph::Node *node, f64 t);
// "General": shape_active, type and the size rows of the type; "Transform": the placement rows.
void node_shape_primitive_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Shape: Transform ---

// Fields that are no parameters: transform, previous_transform and control_pin.
#define NODES_NODE_SHAPE_TRANSFORM(X)      \
    X(bool, shape_active)                  \
    X(F64x3, position)                     \
    X(F64x3, rotation)                     \
    X(bool, parent_control)                \
    X(F64x3, position_offset)              \
    X(F64x3, rotation_offset)              \
    X(Bool3, position_inherit)             \
    X(Bool3, rotation_inherit)             \
    X(Bool3, scale_inherit)                \
    X(Node_Transform, transform)           \
    X(Node_Transform, previous_transform)  \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Shape_Transform, NODES_NODE_SHAPE_TRANSFORM)

// The type's information record: 9 parameters, input "Shapes", output "Shape", no tabs,
// toggleable.
extern Node_Info node_shape_transform_info;
inline constexpr usize NODE_SHAPE_TRANSFORM_PARAMETER_COUNT = 9;

void node_shape_transform_update(graph::Node *node);
// shape_active, then the placement rows, whatever the tab.
void node_shape_transform_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

}  // namespace nodes

NODES_NODE_STRUCT_INFO(Node_Shape_Primitive, NODES_NODE_SHAPE_PRIMITIVE)
NODES_NODE_STRUCT_INFO(Node_Shape_Transform, NODES_NODE_SHAPE_TRANSFORM)
