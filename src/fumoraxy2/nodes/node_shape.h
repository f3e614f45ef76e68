// The shape nodes of the signed-distance shape graph: "Shape: Primitive" (one of thirteen
// distance-function primitives), "Shape: Transform" (moves and turns the shapes linked to its
// "Shapes" input, uniting them like a chain of Union blends), "Shape: Noise" (a fractal noise
// field), "Shape: Blend" (two shapes combined by one operator), "Shape: Modifier" (one shape
// altered) and "Shape: Burst" (small shapes scattered over an area that expand one after
// another). Primitive, Transform and Burst are placed nodes. Their "Shape" outputs feed
// emitters, colliders, forces, Volume Processing and the other shape nodes. Shape: Particles
// is in node_shape_particles.h; Shape: Bitmap is declared only (no type is registered).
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

// --- Shape: Noise ---

#define NODES_NODE_SHAPE_NOISE(X)  \
    X(bool, shape_active)          \
    X(f64, scale)                  \
    X(graph::Integer, seed)        \
    X(graph::Integer, octaves)     \
    X(f64, lacunarity)             \
    X(f64, gain)                   \
    X(f64, amplitude)              \
    X(f64, bias)                   \
    X(f64, animation_speed)
NODES_NODE_STRUCT(Node_Shape_Noise, NODES_NODE_SHAPE_NOISE)

// 9 parameters, output "Shape", no tabs, toggleable.
extern Node_Info node_shape_noise_info;
inline constexpr usize NODE_SHAPE_NOISE_PARAMETER_COUNT = 9;
// Every parameter in index order, then "#noise_preview", whatever the tab.
void node_shape_noise_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Shape: Blend ---

#define NODES_NODE_SHAPE_BLEND(X) \
    X(bool, shape_active)         \
    X(fs::Blend_Type, type)       \
    X(f64, range)                 \
    X(f64, smoothness)            \
    X(f64, amplitude)             \
    X(f64, bias)                  \
    X(f64, weight)
NODES_NODE_STRUCT(Node_Shape_Blend, NODES_NODE_SHAPE_BLEND)

// 7 parameters, singleton inputs "Shape A" and "Shape B", output "Shape", no tabs.
extern Node_Info node_shape_blend_info;
inline constexpr usize NODE_SHAPE_BLEND_PARAMETER_COUNT = 7;
// shape_active, type, then the rows of the operator, whatever the tab.
void node_shape_blend_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Shape: Modifier ---

// The field order is not the parameter order.
#define NODES_NODE_SHAPE_MODIFIER(X)                  \
    X(bool, shape_active)                             \
    X(fs::Modifier_Type, type)                        \
    X(f64, thickness)                                 \
    X(f64, offset)                                    \
    X(f64, frequency)                                 \
    X(f64, amplitude)                                 \
    X(f64, shell_thickness)                           \
    X(fs::Shell_Alignment_Mode, shell_alignment)
NODES_NODE_STRUCT(Node_Shape_Modifier, NODES_NODE_SHAPE_MODIFIER)

// 8 parameters, singleton input "Shape", output "Shape" whose list (compatible_types_modifier_
// target) leaves out Emitter: Particles, no tabs.
extern Node_Info node_shape_modifier_info;
inline constexpr usize NODE_SHAPE_MODIFIER_PARAMETER_COUNT = 8;
extern const graph::Type_Id compatible_types_modifier_target[11];
// shape_active, type, then the rows of the modification, whatever the tab.
void node_shape_modifier_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Shape: Burst ---

// previous_trigger, previous_time and last_trigger_time (seconds) are state that the
// simulation set-up keeps where it fires the bursts; no procedure here writes them. The field
// order is not the parameter order.
#define NODES_NODE_SHAPE_BURST(X)                                          \
    X(bool, shape_active)                                                  \
    X(F64x3, position)                                                     \
    X(F64x3, rotation)                                                     \
    X(bool, parent_control)                                                \
    X(F64x3, position_offset)                                              \
    X(F64x3, rotation_offset)                                              \
    X(Bool3, position_inherit)                                             \
    X(Bool3, rotation_inherit)                                             \
    X(Bool3, scale_inherit)                                                \
    X(graph::Integer, element_count)                                       \
    X(graph::Integer, seed)                                                \
    X(fs::Burst_Shape_Type, burst_shape_type)                              \
    X(bool, shape_relative_thickness_on)                                   \
    X(f64, shape_relative_thickness)                                       \
    X(f64, shape_thickness)                                                \
    X(bool, shape_relative_width_on)                                       \
    X(f64, shape_relative_width)                                           \
    X(f64, shape_width)                                                    \
    X(F64x3, shape_rotation)                                               \
    X(F64x3, rotation_randomness)                                          \
    X(fs::Burst_Emission_Type, burst_emission_type)                        \
    X(fs::Burst_Distribution_Shape, distribution_shape)                    \
    X(f64, extend_x_axis)                                                  \
    X(f64, extend_y_axis)                                                  \
    X(f64, extend_z_axis)                                                  \
    X(graph::Min_Max_Float, sphere_initial_radius)                         \
    X(fs::Burst_Size_Distribution_Type, radius_distribution)               \
    X(bool, trigger)                                                       \
    X(fs::Burst_Trigger_Order, trigger_order)                              \
    X(bool, previous_trigger)                                              \
    X(f64, previous_time)                                                  \
    X(f64, last_trigger_time)                                              \
    X(f64, complete_burst_duration)                                        \
    X(f64, complete_burst_interval)                                        \
    X(graph::Min_Max_Float, sphere_expansion_duration)                     \
    X(graph::Min_Max_Float, sphere_expansion_range)                        \
    X(f64, velocity_injection)                                             \
    X(Node_Transform, transform)                                           \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Shape_Burst, NODES_NODE_SHAPE_BURST)

// 34 parameters, output "Shape", tabs "Main", "Transform", "Positions", "Shapes", toggleable.
// Its one curve, "sphere_scale" (shown by the row "#curve_data0"), is made by init.
extern Node_Info node_shape_burst_info;
inline constexpr usize NODE_SHAPE_BURST_PARAMETER_COUNT = 34;

void node_shape_burst_init(graph::Node *node);
void node_shape_burst_delete(graph::Node *node);
void node_shape_burst_update(graph::Node *node);
void node_shape_burst_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Shape: Bitmap (declared only) ---

#define NODES_NODE_SHAPE_BITMAP(X)                                     \
    X(bool, shape_active)                                              \
    X(bool, use_texture_mask)                                          \
    X(fs::Bitmap_Mask_Channels, mapping_cutout_channel)                \
    X(fs::Bitmap_Mask_Channels, mapping_active_channel)                \
    X(fs::Bitmap_Mask_Channels, mapping_fuel_channel)                  \
    X(fs::Bitmap_Mask_Channels, mapping_smoke_channel)                 \
    X(fs::Bitmap_Mask_Channels, mapping_temperature_channel)           \
    X(fs::Bitmap_Mask_Channels, mapping_force_channel)                 \
    X(f64, mapping_active_position)                                    \
    X(f64, mapping_active_range)
NODES_NODE_STRUCT(Node_Shape_Bitmap, NODES_NODE_SHAPE_BITMAP)

}  // namespace nodes

NODES_STRUCT_NAME(Node_Shape_Primitive)
NODES_STRUCT_NAME(Node_Shape_Transform)
NODES_STRUCT_NAME(Node_Shape_Noise)
NODES_STRUCT_NAME(Node_Shape_Blend)
NODES_STRUCT_NAME(Node_Shape_Modifier)
NODES_STRUCT_NAME(Node_Shape_Burst)
NODES_STRUCT_NAME(Node_Shape_Bitmap)
