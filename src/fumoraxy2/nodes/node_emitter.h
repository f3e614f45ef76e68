// The emitter nodes. "Emitter: Volume" fills the shapes linked to its "Shapes" input with
// temperature, fuel and smoke and can push the fluid apart; "Emitter: Particles" spawns GPU
// particles from the primitive or Import node linked to its "Shape" input, and the particles
// inject matter where they travel. Both are placed nodes (their update is the placement
// update) and feed the Simulation node's "Emitters" input; their layouts follow their own
// modes, the Simulation node they feed and what is linked to their inputs.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

// --- Emitter: Volume ---

// Fields that are no parameters: transform, previous_transform (the transform one application
// step back) and control_pin.
#define NODES_NODE_EMITTER(X)                                  \
    X(f64, simple_temperature)                                 \
    X(f64, simple_temperature_rate)                            \
    X(f64, temperature_max)                                    \
    X(f64, simple_fuel)                                        \
    X(f64, simple_fuel_rate)                                   \
    X(f64, fuel_max)                                           \
    X(f64, simple_smoke)                                       \
    X(f64, simple_smoke_rate)                                  \
    X(f64, smoke_max)                                          \
    X(fs::Component_Emission_Type, temperature_emission_type)  \
    X(fs::Component_Emission_Type, fuel_emission_type)         \
    X(fs::Component_Emission_Type, smoke_emission_type)        \
    X(F64x3, position)                                         \
    X(F64x3, rotation)                                         \
    X(bool, parent_control)                                    \
    X(F64x3, position_offset)                                  \
    X(F64x3, rotation_offset)                                  \
    X(Bool3, position_inherit)                                 \
    X(Bool3, rotation_inherit)                                 \
    X(Bool3, scale_inherit)                                    \
    X(f64, divergence_rate)                                    \
    X(f64, velocity_transfer)                                  \
    X(f64, divergence_rnd_scale)                               \
    X(f64, divergence_rnd_intensity)                           \
    X(graph::Integer, divergence_rnd_seed)                     \
    X(f64, divergence_rnd_speed)                               \
    X(f64, temperature_tightness)                              \
    X(f64, smoke_tightness)                                    \
    X(f64, fuel_tightness)                                     \
    X(f64, emission_smoothness)                                \
    X(f64, burst_duration)                                     \
    X(f64, burst_interval)                                     \
    X(bool, active)                                            \
    X(graph::Color_Rgb, smoke_primary_color)                   \
    X(bool, show_emitter)                                      \
    X(bool, shadow_caster)                                     \
    X(graph::Color_Rgb, emitter_albedo)                        \
    X(bool, emitter_emit_light)                                \
    X(graph::Color_Rgb, emitter_emissive)                      \
    X(f64, emitter_emissive_intensity)                         \
    X(Node_Transform, transform)                               \
    X(Node_Transform, previous_transform)                      \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Emitter, NODES_NODE_EMITTER)

// The type's information record: 40 parameters, inputs "Shapes" and "Forces", output
// "Emitter", at most 8 instances, toggleable.
extern Node_Info node_emitter_info;
inline constexpr usize NODE_EMITTER_PARAMETER_COUNT = 40;

void node_emitter_update(graph::Node *node);
// The tabs "Activity", "Transform", "Emission", "Pressure", "Forces", "Visuals". The emission
// rows follow the mode of the Simulation node the emitter feeds: fuel and temperature without
// one or under Combustion, the smoke colour without one or under Colored_Smoke.
void node_emitter_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

// --- Emitter: Particles ---

// Fields that are no parameters: the twelve emission-shape fields (part_emission_type and the
// part_emission_* sizes of the box, ellipsoid, sphere, cylinder, spiral and torus), which the
// simulation set-up rewrites from the "Shape" input every frame; transform,
// previous_transform, penultimate_transform (one and two application steps back) and
// control_pin.
#define NODES_NODE_PARTICLES_EMITTER(X)                                           \
    X(F64x3, position)                                                            \
    X(F64x3, rotation)                                                            \
    X(bool, parent_control)                                                       \
    X(F64x3, position_offset)                                                     \
    X(F64x3, rotation_offset)                                                     \
    X(Bool3, position_inherit)                                                    \
    X(Bool3, rotation_inherit)                                                    \
    X(Bool3, scale_inherit)                                                       \
    X(f64, part_emission_rate)                                                    \
    X(bool, part_emitter_active)                                                  \
    X(f64, part_emission_burst_size)                                              \
    X(bool, part_emitter_burst)                                                   \
    X(bool, part_emitter_burst_reset)                                             \
    X(fs::Particle_Blend_Type, part_blend_type)                                   \
    X(fs::Particle_Type, part_type)                                               \
    X(fs::Particle_Emission_Type, part_emission_type)                             \
    X(fs::Particle_Emission_Style, part_emission_style)                           \
    X(graph::Integer, part_style_entangled_count)                                 \
    X(graph::Integer, part_style_clumped_count)                                   \
    X(f64, part_style_clumped_size)                                               \
    X(f64, part_emission_density)                                                 \
    X(f64, part_emission_cluster_size)                                            \
    X(fs::Particle_Emission_Condition, part_emission_cond)                        \
    X(f64, part_emission_velocity_ref)                                            \
    X(F64x3, part_emission_box_size)                                              \
    X(F64x3, part_emission_ellipsoid_size)                                        \
    X(f64, part_emission_sphere_radius)                                           \
    X(f64, part_emission_cylinder_height)                                         \
    X(f64, part_emission_cylinder_radius)                                         \
    X(f64, part_emission_spiral_radius)                                           \
    X(f64, part_emission_spiral_revolutions)                                      \
    X(f64, part_emission_spiral_height)                                           \
    X(f64, part_emission_spiral_pinching)                                         \
    X(bool, part_emission_surface)                                                \
    X(f64, part_emission_torus_major_radius)                                      \
    X(f64, part_emission_torus_minor_radius)                                      \
    X(f64, part_emission_jitter)                                                  \
    X(bool, part_emission_frozen)                                                 \
    X(bool, part_pause_until_unfreeze)                                            \
    X(f64, part_unfreeze_min_simulation_force)                                    \
    X(f64, part_unfreeze_min_particles_force)                                     \
    X(bool, part_unfreeze_with_collision)                                         \
    X(bool, part_unfreeze_with_mask)                                              \
    X(fs::Particles_Initial_Velocity_Type, part_initial_velocity_type)            \
    X(F64x3, pos_force_offset)                                                    \
    X(bool, part_cone_inherited)                                                  \
    X(F64x3, part_cone_direction)                                                 \
    X(F64x3, part_min_speed)                                                      \
    X(F64x3, part_max_speed)                                                      \
    X(bool, part_extreme_speed)                                                   \
    X(f64, part_cone_spread)                                                      \
    X(f64, part_cone_filled)                                                      \
    X(f64, part_cone_rounding)                                                    \
    X(graph::Min_Max_Float, part_emit_limits)                                     \
    X(f64, part_inject_smoke)                                                     \
    X(f64, part_inject_flames)                                                    \
    X(graph::Min_Max_Float, part_inject_temperature)                              \
    X(f64, part_uniform_temperature)                                              \
    X(f64, part_inject_fuel)                                                      \
    X(f64, part_inject_velocity)                                                  \
    X(f64, part_smoke_fading_rate)                                                \
    X(f64, part_flames_fading_rate)                                               \
    X(f64, part_temperature_fading_rate)                                          \
    X(f64, part_fuel_fading_rate)                                                 \
    X(f64, part_velocity_fading_rate)                                             \
    X(f64, part_bounce_randomization)                                             \
    X(f64, part_tightness)                                                        \
    X(f64, part_speed_scale)                                                      \
    X(graph::Min_Max_Float, particles_mass_limits)                                \
    X(graph::Min_Max_Float, particles_physics_limits)                             \
    X(f64, particles_velocity_transfer)                                           \
    X(f64, part_colliders_repulsion_distance)                                     \
    X(f64, part_colliders_repulsion_intensity)                                    \
    X(graph::Min_Max_Float, particles_bounciness_limits)                          \
    X(graph::Min_Max_Float, particles_friction_limits)                            \
    X(f64, particles_force_rnd_coherent)                                          \
    X(f64, part_display_scale)                                                    \
    X(f64, part_gravity_intensity)                                                \
    X(f64, part_velocity_damping)                                                 \
    X(graph::Min_Max_Float, particles_size_limits)                                \
    X(graph::Min_Max_Float, particles_lifetime_limits)                            \
    X(fs::Particle_Initial_Temperature_Type, particles_initial_temperature_type)  \
    X(fs::Particle_Initial_Color_Type, particles_initial_color_type)              \
    X(graph::Color_Rgba_Gradient, particles_initial_color)                        \
    X(graph::Color_Rgba_Gradient, particles_modulation_color)                     \
    X(fs::Particle_Color_Filter_Type, particles_color_filter_type)                \
    X(graph::Min_Max_Float, particles_filter_life_limits)                         \
    X(graph::Min_Max_Float, particles_filter_size_limits)                         \
    X(graph::Min_Max_Float, particles_filter_speed_limits)                        \
    X(bool, particles_color_filter_flip)                                          \
    X(f64, particles_color_boost)                                                 \
    X(f64, particles_alpha)                                                       \
    X(f64, particles_alpha_att)                                                   \
    X(f64, particles_color_att)                                                   \
    X(f64, particles_time_rnd)                                                    \
    X(f64, particles_cycle_duration)                                              \
    X(f64, particles_max_speed)                                                   \
    X(f64, particles_noise_frequency)                                             \
    X(f64, particles_noise_speed)                                                 \
    X(f64, particles_fading_rate)                                                 \
    X(f64, particles_fading_probability)                                          \
    X(f64, particles_velocity_scale)                                              \
    X(fs::Particle_Render_Type, particles_render_type)                            \
    X(fs::Particle_Blur_Type, particles_blur_type)                                \
    X(f64, particles_velocity_limit)                                              \
    X(f64, particles_sharpness)                                                   \
    X(f64, particles_roundness)                                                   \
    X(f64, particles_occlusion)                                                   \
    X(bool, part_injection)                                                       \
    X(fs::Particle_OOB_Type, part_bound_type)                                     \
    X(fs::Particle_OOB_Type, part_ground_type)                                    \
    X(bool, part_render)                                                          \
    X(bool, part_inject_light)                                                    \
    X(bool, part_inject_occlusion)                                                \
    X(graph::Integer, seed)                                                       \
    X(Node_Transform, transform)                                                  \
    X(Node_Transform, previous_transform)                                         \
    X(Node_Transform, penultimate_transform)                                      \
    X(graph::Input_Pin *, control_pin)
NODES_NODE_STRUCT(Node_Particles_Emitter, NODES_NODE_PARTICLES_EMITTER)

// The type's information record: 103 parameters, inputs "Shape" and "Mask Shapes", output
// "Particle Emitter", toggleable; its tabs come from get_tabs.
extern Node_Info node_particles_emitter_info;
inline constexpr usize NODE_PARTICLES_EMITTER_PARAMETER_COUNT = 103;

// The seven curves, in creation order; the layout row "#curve_data<i>" shows curve i.
inline constexpr usize PARTICLES_EMITTER_CURVE_COUNT = 7;

// Adds the seven curves.
void node_particles_emitter_init(graph::Node *node);
void node_particles_emitter_update(graph::Node *node);
// "Emission", "Transform", "Freeze", "Life", "Initial forces", "Active forces", "Collisions",
// "Shape", "Rendering", "Injection".
void node_particles_emitter_get_tabs(graph::Node *node, std::vector<std::string> *res);
// The rows of one tab for the node's modes and what drives its emission shape: the first
// resolved link of its "Shape" input (an enabled Shape: Primitive, an enabled Import node, or
// none).
void node_particles_emitter_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);

}  // namespace nodes

NODES_STRUCT_NAME(Node_Emitter)
NODES_STRUCT_NAME(Node_Particles_Emitter)
