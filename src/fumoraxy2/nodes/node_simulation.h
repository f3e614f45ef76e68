// The Simulation node: the global controls of the fluid solver (domain and resolution,
// advection, projection, time control and looping, combustion, dissipation, diffusion,
// vorticity, forces, wind, shredding, mask, velocity gizmo, particle trails). One per graph.
#pragma once

#include "fumoraxy2/nodes/node.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodes {

#define NODES_PROJECTION_CONTROL_MODE(X) X(Simple, 0) X(Advanced, 1)
NODES_ENUM(Projection_Control_Mode, u8, NODES_PROJECTION_CONTROL_MODE)

// The presets that the projection quality widget writes into `projection_controls`.
#define NODES_PROJECTION_QUALITY(X) X(Fast, 0) X(Balanced, 1) X(Accurate, 2) X(Extreme, 3)
NODES_ENUM(Projection_Quality, u64, NODES_PROJECTION_QUALITY)

// The advanced combustion, dissipation (percent per second; units per second for the three
// subtractive amounts) and diffusion (metres per second) values.
#define NODES_SIMULATION_ADV_PARAMETERS(X)       \
    X(bool, advect_fuel)                         \
    X(f64, fuel_OIF)                             \
    X(f64, combustion_ignition_temperature)      \
    X(f64, combustion_temperature_gain)          \
    X(f64, combustion_flames_gain)               \
    X(f64, combustion_fuel_loss)                 \
    X(f64, combustion_gas_release)               \
    X(f64, extinction_smoke_temperature)         \
    X(f64, extinction_flames_loss)               \
    X(f64, extinction_smoke_gain)                \
    X(f64, combustion_prog_combustion)           \
    X(f64, combustion_prog_extinction)           \
    X(f64, temperature_cooling)                  \
    X(f64, flames_oxygen_weight)                 \
    X(f64, force_dissipation_rate)               \
    X(f64, smoke_dissipation_rate)               \
    X(f64, flames_dissipation_rate)              \
    X(f64, fuel_dissipation_rate)                \
    X(f64, smoke_dissipation)                    \
    X(f64, flames_dissipation)                   \
    X(f64, fuel_dissipation)                     \
    X(f64, force_diffusion_speed)                \
    X(f64, smoke_diffusion_speed)                \
    X(f64, color_diffusion_speed)                \
    X(f64, temperature_diffusion_speed)          \
    X(f64, flames_diffusion_speed)               \
    X(f64, fuel_diffusion_speed)
NODES_STRUCT(Node_Simulation_adv_parameters, NODES_SIMULATION_ADV_PARAMETERS)

// The pressure solver's iteration controls; the weights in percent.
#define NODES_PROJECTION_CONTROLS(X)           \
    X(graph::Integer, projection_iterations)   \
    X(graph::Integer, multigrid_iterations)    \
    X(graph::Integer, solve_iterations)        \
    X(graph::Integer, sor_iterations)          \
    X(graph::Integer, correction_iterations)   \
    X(f64, smooth_omega)                       \
    X(f64, solve_omega)                        \
    X(f64, sor_omega)
NODES_STRUCT(Projection_Controls, NODES_PROJECTION_CONTROLS)

// Fields that are no parameters: remap_parameters (the values the solver uses while adv_mode
// is off, derived by the update), zero_position_in_units, transform, previous_transform,
// control_pin, bounds_anchor, bounds_delta, should_apply_new_resolution (set when the user
// applies the requested resolution), requested_resolution_hash (hash of the requested
// resolution when last applied) and active_part. The applied resolution (upscaling,
// num_voxels, voxel_size) is what the project holds and the solver runs with, unless the
// machine could not give its textures: simulated_num_voxels and simulated_upscaling are the grid
// the solver runs ({0, 0, 0} until the node's grid is first held to the machine),
// judged_num_voxels and judged_upscaling the node's grid when it was last held, and
// grid_refusal why it was refused (empty: it was not; the smallest grid is simulated then, and
// the project keeps its own numbers). The requested_ fields are edited.
#define NODES_NODE_SIMULATION(X)                                          \
    X(Node_Simulation_adv_parameters, adv_parameters)                     \
    X(Node_Simulation_adv_parameters, remap_parameters)                   \
    X(bool, adv_mode)                                                     \
    X(bool, previous_mode)                                                \
    X(f64, master_smoke)                                                  \
    X(f64, master_smoke_dissipation)                                      \
    X(f64, master_flame)                                                  \
    X(f64, master_expansion)                                              \
    X(F64x3, position)                                                    \
    X(bool, parent_control)                                               \
    X(F64x3, position_offset)                                             \
    X(Bool3, position_inherit)                                            \
    X(Bool3, rotation_inherit)                                            \
    X(Bool3, scale_inherit)                                               \
    X(fs::Upscaler_Setting, upscaling)                                    \
    X(F64x3, zero_position_in_units)                                      \
    X(Integer3, num_voxels)                                               \
    X(f64, voxel_size)                                                    \
    X(bool, fast_upscaler)                                                \
    X(Node_Transform, transform)                                          \
    X(Node_Transform, previous_transform)                                 \
    X(graph::Input_Pin *, control_pin)                                    \
    X(I64x3, bounds_anchor)                                               \
    X(I64x3, bounds_delta)                                                \
    X(bool, should_apply_new_resolution)                                  \
    X(I64x3, simulated_num_voxels)                                        \
    X(fs::Upscaler_Setting, simulated_upscaling)                          \
    X(I64x3, judged_num_voxels)                                           \
    X(fs::Upscaler_Setting, judged_upscaling)                             \
    X(std::string, grid_refusal)                                          \
    X(u64, requested_resolution_hash)                                     \
    X(Projection_Control_Mode, projection_control_mode)                   \
    X(f64, hourglass_filter_strength)                                     \
    X(bool, reuse_pressure_solution)                                      \
    X(bool, prevent_velocity_leakage)                                     \
    X(f64, collision_fudge)                                               \
    X(Projection_Controls, projection_controls)                           \
    X(Integer3, requested_num_voxels)                                     \
    X(f64, requested_voxel_size)                                          \
    X(fs::Upscaler_Setting, requested_upscaling)                          \
    X(fs::Zero_Positioning, zero_position_x)                              \
    X(fs::Zero_Positioning, zero_position_y)                              \
    X(fs::Zero_Positioning, zero_position_z)                              \
    X(fs::Advection_Mode, velocity_advection_mode)                        \
    X(fs::Advection_Mode, voxel_advection_mode)                           \
    X(fs::Advection_Accuracy, advection_accuracy)                         \
    X(bool, voxel_limiting)                                               \
    X(bool, velocity_limiting)                                            \
    X(F64x3, advection_offset)                                            \
    X(fs::Simulation_Looping_Mode, looping_mode)                          \
    X(graph::Min_Max_Int, loop_bounds)                                    \
    X(fs::Blending_Mode, blending_mode)                                   \
    X(fs::Blending_Curve, blending_curve)                                 \
    X(f64, timestep)                                                      \
    X(graph::Integer, repeat_frames)                                      \
    X(bool, freeze_simulation)                                            \
    X(fs::Simulation_Mode, simulation_mode)                               \
    X(f64, force_tightness_pc)                                            \
    X(f64, buoyancy)                                                      \
    X(f64, smoke_weight)                                                  \
    X(f64, fuel_weight)                                                   \
    X(f64, vorticity)                                                     \
    X(f64, vorticity_velocity)                                            \
    X(f64, vorticity_temperature)                                         \
    X(f64, vorticity_smoke)                                               \
    X(f64, vorticity_constant)                                            \
    X(graph::Min_Max_Float, vorticity_temperature_range)                  \
    X(graph::Min_Max_Float, vorticity_smoke_range)                        \
    X(f64, large_vorticity)                                               \
    X(f64, vorticity_ramp)                                                \
    X(fs::Mask_Shape, mask_shape)                                         \
    X(f64, mask_intensity)                                                \
    X(f64, mask_distance)                                                 \
    X(f64, overall_gravity)                                               \
    X(bool, blocking_floor)                                               \
    X(bool, blocking_ceiling)                                             \
    X(bool, blocking_plus_x)                                              \
    X(bool, blocking_minus_x)                                             \
    X(bool, blocking_plus_y)                                              \
    X(bool, blocking_minus_y)                                             \
    X(F64x3, wind_direction)                                              \
    X(F64x3, wind_randomization)                                          \
    X(f64, wind_speed)                                                    \
    X(f64, wind_chaos)                                                    \
    X(f64, shredding_intensity)                                           \
    X(f64, shredding_temp_threshold)                                      \
    X(f64, shredding_threshold_width)                                     \
    X(bool, visual_enable)                                                \
    X(bool, persistent_gizmo)                                             \
    X(fs::Vector_Grid_Vis_Mode, visual_mode)                              \
    X(fs::Vector_Grid_Vis_Arrow_Type, visual_arrow_type)                  \
    X(fs::Vector_Grid_Vis_Arrow_Color, visual_arrow_color)                \
    X(f64, visual_arrow_thiccness)                                        \
    X(f64, visual_voxels_per_arrow)                                       \
    X(f64, visual_density)                                                \
    X(f64, visual_min_size)                                               \
    X(f64, visual_size)                                                   \
    X(f64, visual_offset_x)                                               \
    X(f64, visual_offset_y)                                               \
    X(f64, visual_offset_z)                                               \
    X(bool, visual_heatmap)                                               \
    X(fs::Vector_Grid_Vis_Axis, visual_axis)                              \
    X(bool, visual_limit)                                                 \
    X(i64, active_part)                                                   \
    X(bool, part_HQ_rendering)                                            \
    X(fs::Particles_Trail_Size, part_trail_size)                          \
    X(fs::Particles_Trail_Type, part_trail_type)                          \
    X(f64, part_trail_color_attenuation)                                  \
    X(fs::Particles_Trail_Folding, part_trail_folding)                    \
    X(f64, part_trail_sphere_radius)                                      \
    X(f64, part_trail_sphere_stretch)                                     \
    X(f64, part_trail_inertia)                                            \
    X(bool, part_trail_inverted_ramp)
NODES_NODE_STRUCT(Node_Simulation, NODES_NODE_SIMULATION)

// The type's information record: 131 parameters, inputs "Forces", "Emitters", "Colliders",
// outputs "Volume", "Particles", at most one instance.
extern Node_Info node_simulation_info;
inline constexpr usize NODE_SIMULATION_PARAMETER_COUNT = 131;

// get_tabs: "Domain", "Simulation", "Time Control", "Projection", "Combustion" (only in the
// Combustion mode), "Dissipation", "Diffusion", "Vorticity", "Force", "Wind", "Shredding",
// "Mask", "Visual", "Particles".
void node_simulation_get_tabs(graph::Node *node, std::vector<std::string> *res);
// get_parameters: the entries of one tab for the node's current modes.
void node_simulation_get_parameters(graph::Node *node, std::string_view tab, std::vector<std::string> *res);
// update: the placement (position only), then the master remap: while adv_mode is off,
// remap_parameters is adv_parameters with the thirteen combustion values derived from
// master_smoke, master_flame and master_expansion; when adv_mode is switched on, the advanced
// values start from the remapped ones.
void node_simulation_update(graph::Node *node);

}  // namespace nodes

GRAPH_TYPE_NAME(nodes::Projection_Control_Mode)
GRAPH_TYPE_NAME(nodes::Projection_Quality)
NODES_STRUCT_NAME(Node_Simulation_adv_parameters)
NODES_STRUCT_NAME(Projection_Controls)
NODES_STRUCT_NAME(Node_Simulation)
