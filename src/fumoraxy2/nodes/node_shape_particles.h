// "Shape: Particles": a shape made of a small particle system on the processor. Each live
// particle (Particle_CPU) adds a sphere, or with `capsules` a capsule stretched along its
// velocity, to the "Shape" output; the impacts it leaves make the "Impact shape" output. The
// particle system itself runs in the simulation set-up; the node holds its state and the live
// particles, which it owns (freed on delete, never saved).
//
// Five "by life" value curves (size, advection, tightness, drag, chaos) keep their keys as two
// f64 arrays each, key positions and key values index by index, saved as ten metadata entries
// of little-endian f64 bytes under the arrays' field names.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

// One live particle: 124 bytes at 4-byte alignment, the record the particle system steps.
struct Particle_CPU {
    f32 init_lifetime = 0;
    f32 init_size = 0;
    f32 current_life = 0;
    f32 size = 0;
    f32 shrinking = 0;
    f32 dragging = 0;
    f32 position[3] = {};
    f32 velocity[3] = {};
    i32 id = 0;
    f32 rotational_speed[3] = {};
    bool feedback_collision = false;
    f32 feedback_velocity[3] = {};
    f32 feedback_normal[3] = {};
    f32 feedback_position[3] = {};
    f32 impact_intensity = 0;
    f32 impact_stored_size = 0;
    f32 impact_position[3] = {};
};
static_assert(sizeof(Particle_CPU) == 124, "Particle_CPU is 124 bytes");
static_assert(alignof(Particle_CPU) == 4, "Particle_CPU is 4-byte aligned");
static_assert(offsetof(Particle_CPU, feedback_velocity) == 68, "Particle_CPU: the bool pads to 4 bytes");
static_assert(offsetof(Particle_CPU, impact_position) == 112, "Particle_CPU: fields in order");

using Particle_List = std::vector<Particle_CPU>;
using Curve_Key_Values = std::vector<f64>;  // key positions or key values of a "by life" curve
using Sampled_Curve = f32[256];             // a curve sampled over the particle's life

// The state fields come first (has_bursted ... simulation_particles), then the parameters in
// field order; the key arrays, the sampled tables and scale_gravity_size are no parameters.
#define NODES_NODE_SHAPE_PARTICLES_CURVE(X, prefix)                            \
    X(bool, prefix##_scale_by_life)                                            \
    X(graph::Curve_Interpolation, prefix##_scale_life_interpolation)           \
    X(Curve_Key_Values, prefix##_scale_life_key_positions)                     \
    X(Curve_Key_Values, prefix##_scale_life_key_values)                        \
    X(Sampled_Curve, prefix##_scale_life_values)
#define NODES_NODE_SHAPE_PARTICLES(X)                                          \
    X(bool, has_bursted)                                                       \
    X(f32, particles_emission_accumulation)                                    \
    X(f32, time_before_next_burst)                                             \
    X(i32, particle_offset)                                                    \
    X(Particle_List, simulation_particles)                                     \
    X(bool, shape_active)                                                      \
    X(F64x3, position)                                                         \
    X(F64x3, rotation)                                                         \
    X(bool, parent_control)                                                    \
    X(F64x3, position_offset)                                                  \
    X(F64x3, rotation_offset)                                                  \
    X(Bool3, position_inherit)                                                 \
    X(Bool3, rotation_inherit)                                                 \
    X(Bool3, scale_inherit)                                                    \
    X(fs::Particles_Spawn_Type, spawn_type)                                    \
    X(f64, spawn_rate)                                                         \
    X(f64, time_between_bursts)                                                \
    X(graph::Integer, burst_size)                                              \
    X(bool, emission)                                                          \
    X(graph::Integer, seed)                                                    \
    X(bool, capsules)                                                          \
    X(f64, capsules_stretching)                                                \
    X(fs::Particles_Initial_Speed_Type, initial_speed_type)                    \
    X(fs::Particles_Initial_Position_Type, initial_pos_type)                   \
    X(F64x3, pos_range)                                                        \
    X(f64, pos_radius)                                                         \
    X(bool, pos_surface)                                                       \
    X(F64x3, cone_direction)                                                   \
    X(F64x3, min_speed)                                                        \
    X(F64x3, max_speed)                                                        \
    X(bool, extreme_speed)                                                     \
    X(f64, cone_spread)                                                        \
    X(f64, emit_min)                                                           \
    X(f64, emit_max)                                                           \
    X(f64, gravity)                                                            \
    X(f64, speed_scale)                                                        \
    X(f64, force_pc)                                                           \
    X(f64, advection)                                                          \
    X(f64, tightness)                                                          \
    X(graph::Min_Max_Float, size_range)                                        \
    X(graph::Min_Max_Float, life_range)                                        \
    X(graph::Min_Max_Float, dragging_pc_range)                                 \
    X(fs::Particles_Collision_Type, collisions_shapes)                         \
    X(fs::Particles_Collision_Type, collisions_z_minus)                        \
    X(fs::Particles_Collision_Type, collisions_z_plus)                         \
    X(fs::Particles_Collision_Type, collisions_y_minus)                        \
    X(fs::Particles_Collision_Type, collisions_y_plus)                         \
    X(fs::Particles_Collision_Type, collisions_x_minus)                        \
    X(fs::Particles_Collision_Type, collisions_x_plus)                         \
    X(f64, collisions_friction)                                                \
    X(f64, collisions_bounce)                                                  \
    X(f64, collisions_transfer)                                                \
    X(f64, impact_decay)                                                       \
    X(f64, impact_scale)                                                       \
    X(f64, impact_life_reduction)                                              \
    X(f64, impact_velocity_scale_life_reduction)                               \
    X(f64, impact_velocity_scale_size)                                         \
    X(F64x3, min_init_rotation_speed)                                          \
    X(F64x3, max_init_rotation_speed)                                          \
    NODES_NODE_SHAPE_PARTICLES_CURVE(X, size)                                  \
    NODES_NODE_SHAPE_PARTICLES_CURVE(X, advection)                             \
    NODES_NODE_SHAPE_PARTICLES_CURVE(X, tightness)                             \
    NODES_NODE_SHAPE_PARTICLES_CURVE(X, drag)                                  \
    NODES_NODE_SHAPE_PARTICLES_CURVE(X, chaos)                                 \
    X(graph::Min_Max_Float, chaos_range)                                       \
    X(f64, scale_gravity_size)                                                 \
    X(Node_Transform, transform)                                               \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Shape_Particles, NODES_NODE_SHAPE_PARTICLES)

// 65 parameters, outputs "Shape" and "Impact shape", tabs "Main", "Transform", "Emission",
// "Motion", "Shape", "Collisions", toggleable.
extern Node_Info node_shape_particles_info;
inline constexpr usize NODE_SHAPE_PARTICLES_PARAMETER_COUNT = 65;

// The ten metadata keys in the order write_metadata appends them: per curve (size,
// advection, tightness, drag, chaos) its key positions, then its key values.
inline constexpr std::string_view SHAPE_PARTICLES_METADATA_KEYS[10] = {
    "size_scale_life_key_positions",      "size_scale_life_key_values",
    "advection_scale_life_key_positions", "advection_scale_life_key_values",
    "tightness_scale_life_key_positions", "tightness_scale_life_key_values",
    "drag_scale_life_key_positions",      "drag_scale_life_key_values",
    "chaos_scale_life_key_positions",     "chaos_scale_life_key_values",
};

// Frees the ten key arrays and the live particles.
void node_shape_particles_delete(graph::Node *node);
void node_shape_particles_update(graph::Node *node);
void node_shape_particles_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);
// The ten entries; their bytes are the node's arrays (valid while the node is unchanged).
void node_shape_particles_write_metadata(graph::Node *node, graph::Metadata_Handler *handler);
// Each of the ten keys with a byte value replaces its array (whole f64 values; a remainder is
// dropped); other entries are skipped. A curve read here whose two arrays then differ in length
// keeps the shorter length in both, with one Error log line naming the node.
void node_shape_particles_read_metadata(graph::Node *node, graph::Metadata_Handler *handler);

}  // namespace nodes

NODES_STRUCT_NAME(Node_Shape_Particles)
