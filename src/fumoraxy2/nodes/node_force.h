// The force nodes that push the simulation's velocity and particles: "Force: Point" (repel
// from or attract to a point), "Force: Line" (push along, twist around and repel from a line
// or a segment of it), "Force: Toroidal" (push through and around a circle, twist along it
// and repel from it), "Force: Noise" (plain or curl noise), "Force: Vector Field" (a field
// loaded from a file) and "Force: Vorticles" (short-lived vortices that twist and push the
// fluid where they spawn). Each is a placed node; its "Force" output feeds a Simulation node
// or an Emitter: Volume node, and the shapes linked to the "Mask Shapes" input (all but
// Vorticles) limit where it acts.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

// --- shared field groups ---

// Falloff with the distance from the point, line or torus circle; lengths in metres.
#define NODES_FORCE_FALLOFF_FIELDS(X)     \
    X(fs::Falloff_Type, falloff_type)     \
    X(bool, falloff_inverse)              \
    X(f64, falloff_percent)               \
    X(f64, falloff_distance)              \
    X(f64, falloff_start)                 \
    X(f64, falloff_exponent)

#define NODES_FORCE_CHAOS_FIELDS(X) \
    X(f64, chaos_scale)             \
    X(f64, chaos_speed)             \
    X(f64, chaos_intensity)         \
    X(f64, chaos_seed)

#define NODES_FORCE_MASKING_FIELDS(X)         \
    X(f64, weighting_velocity)                \
    X(f64, weighting_temperature)             \
    X(f64, weighting_smoke)                   \
    X(f64, weighting_constant)                \
    X(graph::Min_Max_Float, temperature_range) \
    X(graph::Min_Max_Float, smoke_range)

// The arrow-grid gizmo of the force field; visual_voxels_per_arrow is stored but never shown.
#define NODES_FORCE_VISUAL_FIELDS(X)                     \
    X(bool, visual_enable)                               \
    X(fs::Vector_Grid_Vis_Mode, visual_mode)             \
    X(fs::Vector_Grid_Vis_Arrow_Type, visual_arrow_type) \
    X(fs::Vector_Grid_Vis_Arrow_Color, visual_arrow_color) \
    X(f64, visual_arrow_thiccness)                       \
    X(f64, visual_density)                               \
    X(f64, visual_voxels_per_arrow)                      \
    X(f64, visual_min_size)                              \
    X(f64, visual_size)                                  \
    X(f64, visual_offset_x)                              \
    X(f64, visual_offset_y)                              \
    X(f64, visual_offset_z)                              \
    X(bool, visual_heatmap)                              \
    X(fs::Vector_Grid_Vis_Axis, visual_axis)             \
    X(bool, visual_limit)

// Activity and the full placement rows (Line and Toroidal).
#define NODES_FORCE_PLACED_FIELDS(X)   \
    X(bool, force_active)              \
    X(bool, tether_shape)              \
    X(Volume_Particle_Mode, mode)      \
    X(F64x3, position)                 \
    X(F64x3, rotation)                 \
    X(bool, parent_control)            \
    X(F64x3, position_offset)          \
    X(F64x3, rotation_offset)          \
    X(Bool3, position_inherit)         \
    X(Bool3, rotation_inherit)         \
    X(Bool3, scale_inherit)

// --- Force: Point ---

// No rotation and no rotation offset: its force has the identity rotation. Fields that are no
// parameters: transform and control_pin.
#define NODES_NODE_FORCE_POINT(X)      \
    X(bool, force_active)              \
    X(bool, tether_shape)              \
    X(Volume_Particle_Mode, mode)      \
    X(F64x3, position)                 \
    X(bool, parent_control)            \
    X(F64x3, position_offset)          \
    X(Bool3, position_inherit)         \
    X(Bool3, rotation_inherit)         \
    X(Bool3, scale_inherit)            \
    X(f64, repel_strength)             \
    X(f64, divergence_rate)            \
    NODES_FORCE_FALLOFF_FIELDS(X)      \
    NODES_FORCE_CHAOS_FIELDS(X)        \
    NODES_FORCE_MASKING_FIELDS(X)      \
    X(bool, show_mask)                 \
    NODES_FORCE_VISUAL_FIELDS(X)       \
    X(Node_Transform, transform)       \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Force_Point, NODES_NODE_FORCE_POINT)

// --- Force: Line ---

// Fields that are no parameters: transform and control_pin.
#define NODES_NODE_FORCE_LINE(X)       \
    NODES_FORCE_PLACED_FIELDS(X)       \
    X(f64, push_strength)              \
    X(f64, twist_strength)             \
    X(f64, repel_strength)             \
    X(f64, divergence_rate)            \
    NODES_FORCE_FALLOFF_FIELDS(X)      \
    X(bool, use_segment)               \
    X(f64, segment_length)             \
    NODES_FORCE_CHAOS_FIELDS(X)        \
    NODES_FORCE_MASKING_FIELDS(X)      \
    X(bool, show_mask)                 \
    NODES_FORCE_VISUAL_FIELDS(X)       \
    X(Node_Transform, transform)       \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Force_Line, NODES_NODE_FORCE_LINE)

// --- Force: Toroidal ---

// Fields that are no parameters: transform and control_pin.
#define NODES_NODE_FORCE_TOROIDAL(X)   \
    NODES_FORCE_PLACED_FIELDS(X)       \
    X(f64, push_strength)              \
    X(f64, twist_strength)             \
    X(f64, repel_strength)             \
    X(f64, divergence_rate)            \
    NODES_FORCE_FALLOFF_FIELDS(X)      \
    X(f64, radius)                     \
    NODES_FORCE_CHAOS_FIELDS(X)        \
    NODES_FORCE_MASKING_FIELDS(X)      \
    X(bool, show_mask)                 \
    NODES_FORCE_VISUAL_FIELDS(X)       \
    X(Node_Transform, transform)       \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Force_Toroidal, NODES_NODE_FORCE_TOROIDAL)

// The types' information records: input "Mask Shapes", output "Force", tabs "General",
// "Transform", "Chaos", "Masking", "Visual", toggleable, no instance limit.
extern Node_Info node_force_point_info;
extern Node_Info node_force_line_info;
extern Node_Info node_force_toroidal_info;
inline constexpr usize NODE_FORCE_POINT_PARAMETER_COUNT = 43;
inline constexpr usize NODE_FORCE_LINE_PARAMETER_COUNT = 49;
inline constexpr usize NODE_FORCE_TOROIDAL_PARAMETER_COUNT = 48;

void node_force_point_update(graph::Node *node);
void node_force_line_update(graph::Node *node);
void node_force_toroidal_update(graph::Node *node);
// "General": activity, mode, strengths and the falloff rows of the falloff type; "Transform":
// the placement rows; "Chaos", "Masking"; "Visual": the gizmo rows of the gizmo mode.
void node_force_point_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);
void node_force_line_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);
void node_force_toroidal_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Force: Vorticles ---

// Spawns short-lived vorticles around the node that twist and push the fluid; no mask input,
// at most one per graph. Lengths in metres, radii in voxels, percentages in percent. Fields
// that are no parameters: transform and control_pin.
#define NODES_NODE_FORCE_VORTICLES(X)                                       \
    X(bool, vorticles_active)                                               \
    X(Volume_Particle_Mode, mode)                                           \
    X(bool, vorticles_view)                                                 \
    X(F64x3, position)                                                      \
    X(F64x3, rotation)                                                      \
    X(bool, parent_control)                                                 \
    X(F64x3, position_offset)                                               \
    X(F64x3, rotation_offset)                                               \
    X(Bool3, position_inherit)                                              \
    X(Bool3, rotation_inherit)                                              \
    X(Bool3, scale_inherit)                                                 \
    X(graph::Integer, vorticles_seed)                                       \
    X(graph::Integer, vorticles_count)                                      \
    X(f64, vorticles_min_size)                                              \
    X(f64, vorticles_max_size)                                              \
    X(f64, vorticles_ramp)                                                  \
    X(f64, vorticles_min_velocity)                                          \
    X(f64, vorticles_max_velocity)                                          \
    X(f64, vorticles_min_push_velocity)                                     \
    X(f64, vorticles_max_push_velocity)                                     \
    X(f64, vorticles_min_life)                                              \
    X(f64, vorticles_max_life)                                              \
    X(f64, vorticles_advection)                                             \
    X(f64, vorticles_damping)                                               \
    X(fs::Vorticles_Position_Type, vorticles_spawn_position_type)           \
    X(F64x3, vorticles_box_size)                                            \
    X(f64, vorticles_sphere_radius)                                         \
    X(f64, vorticles_line_length)                                           \
    X(f64, vorticles_spiral_radius)                                         \
    X(f64, vorticles_spiral_revolutions)                                    \
    X(f64, vorticles_spiral_height)                                         \
    X(f64, vorticles_spiral_pinching)                                       \
    X(bool, vorticles_surface)                                              \
    X(fs::Vorticles_Orientation_Type, vorticles_spawn_rotation_type)        \
    X(F64x3, vorticles_orientation_const)                                   \
    X(fs::Vorticles_Orientation_Axis, vorticles_spawn_rotation_axis)        \
    X(bool, vorticles_invert_rotation_axis)                                 \
    X(bool, vorticles_randomize_rotation_axis)                              \
    X(F64x3, vorticles_randomize_position)                                  \
    X(f64, vorticles_randomize_orientation)                                 \
    X(fs::Vorticles_Min_Max_Use, vorticles_size_spreading)                  \
    NODES_FORCE_VISUAL_FIELDS(X)                                            \
    X(Node_Transform, transform)                                            \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Force_Vorticles, NODES_NODE_FORCE_VORTICLES)

// The type's information record: 56 parameters, no input, output "Force", tabs "Main",
// "Transform", "Position", "Orientation", "Life", "Force", "Size", "Visual", toggleable, at most
// one per graph.
extern Node_Info node_force_vorticles_info;
inline constexpr usize NODE_FORCE_VORTICLES_PARAMETER_COUNT = 56;

void node_force_vorticles_update(graph::Node *node);
// "Position" and "Orientation" list the rows of the spawn shape and orientation type; "Size"
// shows vorticles_size_spreading for the Line and Spiral shapes only.
void node_force_vorticles_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Force: Noise ---

// Fills space with plain or curl noise. Fields that are no parameters: active_part, transform
// and control_pin.
#define NODES_NODE_FORCE_NOISE(X)      \
    NODES_FORCE_PLACED_FIELDS(X)       \
    X(f64, scale)                      \
    X(graph::Integer, seed)            \
    X(graph::Integer, octaves)         \
    X(f64, lacunarity)                 \
    X(f64, gain)                       \
    X(f64, amplitude)                  \
    X(F64x3, bias)                     \
    X(f64, animation_speed)            \
    X(bool, curl_noise)                \
    NODES_FORCE_MASKING_FIELDS(X)      \
    NODES_FORCE_VISUAL_FIELDS(X)       \
    X(i64, active_part)                \
    X(bool, show_mask)                 \
    X(Node_Transform, transform)       \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Force_Noise, NODES_NODE_FORCE_NOISE)

// --- Force: Vector Field ---

// A vector field loaded from a file, placed as a box of `size`; at most one per graph. `num`,
// `min_bounds` and `max_bounds` record what the loaded file held. Fields that are no
// parameters: vectors (owned by the node, saved as the metadata entry "vectors", 16 bytes
// each), vectors_hash, max_magnitude, active_part, transform, control_pin and
// check_vector_count (set when vectors were read from a project: the next update, which runs
// once `num` has been read too, drops vectors that do not fill the grid). It has no
// visual_voxels_per_arrow.
using Vector_Field_Vectors = std::vector<F32x4>;
#define NODES_NODE_FORCE_VECTOR_FIELD(X)               \
    X(std::string, filename)                           \
    X(bool, force_active)                              \
    X(bool, tether_shape)                              \
    X(Volume_Particle_Mode, mode)                      \
    X(F64x3, position)                                 \
    X(F64x3, rotation)                                 \
    X(bool, parent_control)                            \
    X(F64x3, position_offset)                          \
    X(F64x3, rotation_offset)                          \
    X(Bool3, position_inherit)                         \
    X(Bool3, rotation_inherit)                         \
    X(Bool3, scale_inherit)                            \
    X(f64, scale)                                      \
    X(f64, strength)                                   \
    X(F64x3, size)                                     \
    X(Integer3, num)                                   \
    X(F64x3, min_bounds)                               \
    X(F64x3, max_bounds)                               \
    X(Vector_Field_Vectors, vectors)                   \
    X(i64, vectors_hash)                               \
    X(f64, max_magnitude)                              \
    NODES_FORCE_CHAOS_FIELDS(X)                        \
    NODES_FORCE_MASKING_FIELDS(X)                      \
    X(bool, visual_enable)                             \
    X(fs::Vector_Grid_Vis_Mode, visual_mode)           \
    X(fs::Vector_Grid_Vis_Arrow_Type, visual_arrow_type) \
    X(fs::Vector_Grid_Vis_Arrow_Color, visual_arrow_color) \
    X(f64, visual_arrow_thiccness)                     \
    X(f64, visual_density)                             \
    X(f64, visual_min_size)                            \
    X(f64, visual_size)                                \
    X(f64, visual_offset_x)                            \
    X(f64, visual_offset_y)                            \
    X(f64, visual_offset_z)                            \
    X(bool, visual_heatmap)                            \
    X(fs::Vector_Grid_Vis_Axis, visual_axis)           \
    X(bool, visual_limit)                              \
    X(i64, active_part)                                \
    X(bool, show_mask)                                 \
    X(Node_Transform, transform)                       \
    X(graph::Input_Pin *, control_pin)                 \
    X(bool, check_vector_count)
NODES_NODE_STRUCT(Node_Force_Vector_Field, NODES_NODE_FORCE_VECTOR_FIELD)

inline constexpr std::string_view VECTOR_FIELD_METADATA_KEY = "vectors";

// Noise: 42 parameters, tabs "General", "Transform", "Masking", "Visual". Vector Field: 43
// parameters, tabs "Asset", "Transform", "Chaos", "Masking", "Info", "Visual", at most one per
// graph. Both: input "Mask Shapes", output "Force", toggleable.
extern Node_Info node_force_noise_info;
extern Node_Info node_force_vector_field_info;
inline constexpr usize NODE_FORCE_NOISE_PARAMETER_COUNT = 42;
inline constexpr usize NODE_FORCE_VECTOR_FIELD_PARAMETER_COUNT = 43;

void node_force_noise_update(graph::Node *node);
void node_force_noise_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);
void node_force_vector_field_update(graph::Node *node);
void node_force_vector_field_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);
// Frees the vectors and the filename.
void node_force_vector_field_delete(graph::Node *node);
// One entry "vectors": the vectors' bytes, viewed (valid while the vectors stay unchanged).
void node_force_vector_field_write_metadata(graph::Node *node, graph::Metadata_Handler *handler);
// The last "vectors" byte entry becomes the vectors: floor(length / 16) of them (trailing bytes
// dropped; fewer than 16 bytes give none). A component that is no finite number becomes 0.
// vectors_hash (FNV-1a 64 of the bytes) and max_magnitude (the largest xyz length) are computed
// from what was read; the grid size and bounds come with the parameters.
void node_force_vector_field_read_metadata(graph::Node *node, graph::Metadata_Handler *handler);

}  // namespace nodes

NODES_STRUCT_NAME(Node_Force_Noise)
NODES_STRUCT_NAME(Node_Force_Vector_Field)
NODES_STRUCT_NAME(Node_Force_Vorticles)
NODES_STRUCT_NAME(Node_Force_Point)
NODES_STRUCT_NAME(Node_Force_Line)
NODES_STRUCT_NAME(Node_Force_Toroidal)
