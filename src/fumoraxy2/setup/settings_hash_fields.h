// Written by scripts/settings_hash_fields.py from the settings records: every field of each
// record the settings hash folds, in declaration order, with whether it counts. Do not edit:
// run the script after changing a record (the script's lists say which fields are left out and
// why; the settings_hash_fields test fails while this file is not what it writes).
// `settings_hash.cpp` checks each list against the record's member count, so a field added to a
// record without a line here stops the build.
#pragma once

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/records/model_records.h"

#include <concepts>
#include <type_traits>

namespace main::settings_fields {

namespace fs = fumoraxy_simulator;

// Whether a field goes into the hash, as a type, so that the fold never instantiates for a
// field it leaves out.
using Hashed = std::true_type;
using No_Hash = std::false_type;

// The field list of a record: `Record_Fields<T>::count` members, and `visit(value, f)` calls
// f(name, field, tag) for each, the tag `Hashed` or `No_Hash`, (const or not, as `value` is).
template <class T>
struct Record_Fields;

// One list per record feeds both the member count and the visit, so they cannot disagree.
#define SETTINGS_FIELD_COUNT(name, tag) +1
#define SETTINGS_FIELD_VISIT(name, tag) f(#name, v.name, tag{});
#define SETTINGS_RECORD_FIELDS(record, LIST)                           \
    template <>                                                      \
    struct Record_Fields<fs::record> {                               \
        static constexpr core::usize count = 0 LIST(SETTINGS_FIELD_COUNT); \
        template <class S, class F>                                  \
            requires std::same_as<std::remove_const_t<S>, fs::record> \
        static void visit(S &v, F &&f) {                             \
            LIST(SETTINGS_FIELD_VISIT)                               \
        }                                                            \
    };

#define SETTINGS_FIELDS_POINT_LIGHT_DATA(X) \
    X(position, Hashed) \
    X(intensity, Hashed) \
    X(bulb_size, Hashed) \
    X(color, Hashed) \

SETTINGS_RECORD_FIELDS(Point_Light_Data, SETTINGS_FIELDS_POINT_LIGHT_DATA)
#undef SETTINGS_FIELDS_POINT_LIGHT_DATA

#define SETTINGS_FIELDS_DIRECTIONAL_LIGHT_DATA(X) \
    X(azimuth, Hashed) \
    X(elevation, Hashed) \
    X(intensity, Hashed) \
    X(color, Hashed) \
    X(inherit_sun, Hashed) \

SETTINGS_RECORD_FIELDS(Directional_Light_Data, SETTINGS_FIELDS_DIRECTIONAL_LIGHT_DATA)
#undef SETTINGS_FIELDS_DIRECTIONAL_LIGHT_DATA

#define SETTINGS_FIELDS_AMBIENT_LIGHT_DATA(X) \
    X(light_intensity, Hashed) \
    X(color, Hashed) \
    X(shadowing, Hashed) \
    X(occlusion_color, Hashed) \
    X(inherit_sky, Hashed) \

SETTINGS_RECORD_FIELDS(Ambient_Light_Data, SETTINGS_FIELDS_AMBIENT_LIGHT_DATA)
#undef SETTINGS_FIELDS_AMBIENT_LIGHT_DATA

#define SETTINGS_FIELDS_SPOT_LIGHT_DATA(X) \
    X(position, Hashed) \
    X(azimuth, Hashed) \
    X(elevation, Hashed) \
    X(cone_angle, Hashed) \
    X(penumbra_ramp, Hashed) \
    X(penumbra_angle, Hashed) \
    X(intensity, Hashed) \
    X(bulb_size, Hashed) \
    X(color, Hashed) \

SETTINGS_RECORD_FIELDS(Spot_Light_Data, SETTINGS_FIELDS_SPOT_LIGHT_DATA)
#undef SETTINGS_FIELDS_SPOT_LIGHT_DATA

#define SETTINGS_FIELDS_SKYBOX_DATA(X) \
    X(has_sun, Hashed) \
    X(sun_light_data, Hashed) \
    X(background_style, Hashed) \
    X(background_color, Hashed) \
    X(background_secondary_color, Hashed) \
    X(background_intensity, Hashed) \
    X(background_atm_MIE, Hashed) \
    X(background_atm_RAYLEIGH, Hashed) \
    X(background_atm_color, Hashed) \
    X(background_shade_min, Hashed) \
    X(background_shade_max, Hashed) \

SETTINGS_RECORD_FIELDS(Skybox_Data, SETTINGS_FIELDS_SKYBOX_DATA)
#undef SETTINGS_FIELDS_SKYBOX_DATA

#define SETTINGS_FIELDS_GROUND_DATA(X) \
    X(ground_style, Hashed) \
    X(ground_distance, Hashed) \
    X(ground_scale, Hashed) \
    X(ground_lit_radius, Hashed) \
    X(ground_shadow, Hashed) \
    X(ground_grid_color, Hashed) \
    X(ground_primary, Hashed) \
    X(ground_secondary, Hashed) \
    X(ground_major_grid, Hashed) \
    X(ground_minor_grid, Hashed) \
    X(ground_axis_x, Hashed) \
    X(ground_axis_y, Hashed) \
    X(ground_axis_thickness, Hashed) \
    X(ground_major_thickness, Hashed) \
    X(ground_minor_thickness, Hashed) \
    X(ground_grid_smoothing, Hashed) \

SETTINGS_RECORD_FIELDS(Ground_Data, SETTINGS_FIELDS_GROUND_DATA)
#undef SETTINGS_FIELDS_GROUND_DATA

#define SETTINGS_FIELDS_SHADING_CONTEXT(X) \
    X(has_shading, Hashed) \
    X(extinction_color, Hashed) \
    X(max_shadow_density, Hashed) \
    X(shadow_softness, Hashed) \
    X(scattering_radius, Hashed) \
    X(scattering_occlusion, Hashed) \
    X(scattering_intensity, Hashed) \
    X(scattering_intensity_shapes, Hashed) \
    X(scattering_intensity_ground, Hashed) \
    X(scattering_attenuation, Hashed) \
    X(scattering_tinting, Hashed) \
    X(shadowing_intensity, Hashed) \
    X(shadowing_scattering, Hashed) \
    X(shapes_shadowing_intensity, Hashed) \
    X(powder_intensity, Hashed) \
    X(mopf_attenuation, Hashed) \
    X(mopf_contribution, Hashed) \
    X(mopf_phase_attenuation, Hashed) \
    X(mopf_phase_excentricity, Hashed) \
    X(mopf_octaves, Hashed) \
    X(masking_low_freq, Hashed) \
    X(masking_med_freq, Hashed) \
    X(masking_hi_freq, Hashed) \
    X(color_fuel, Hashed) \
    X(color_dense_smoke, Hashed) \
    X(color_thin_smoke, Hashed) \
    X(blackbody_intensity, Hashed) \
    X(has_skybox, Hashed) \
    X(skybox_data, Hashed) \
    X(has_ground, Hashed) \
    X(ground_data, Hashed) \
    X(lights_data, Hashed) \

SETTINGS_RECORD_FIELDS(Shading_Context, SETTINGS_FIELDS_SHADING_CONTEXT)
#undef SETTINGS_FIELDS_SHADING_CONTEXT

#define SETTINGS_FIELDS_CAPTURE_DATA(X) \
    X(capture_type, Hashed) \
    X(blend_mode, Hashed) \
    X(preview_background_color, Hashed) \
    X(emissive_alpha_mode, Hashed) \
    X(invert_render_alpha, Hashed) \
    X(invert_shapes_alpha, Hashed) \
    X(shapes_rendering, Hashed) \
    X(shapes_masking, Hashed) \
    X(volume_occludes_particles, Hashed) \
    X(particles_occlude_volume, Hashed) \
    X(volume_rendered, Hashed) \
    X(particles_rendered, Hashed) \
    X(outer_blur_radius, Hashed) \
    X(inner_blur_radius, Hashed) \
    X(temperature_range_min, Hashed) \
    X(temperature_range_max, Hashed) \
    X(smoke_range_min_pc, Hashed) \
    X(smoke_range_max_pc, Hashed) \
    X(flames_range_min_pc, Hashed) \
    X(flames_range_max_pc, Hashed) \
    X(normal_global_att_pc, Hashed) \
    X(normal_density_boost, Hashed) \
    X(normal_intensity, Hashed) \
    X(normal_normalize, Hashed) \
    X(derivative_normal_low, Hashed) \
    X(derivative_normal_med, Hashed) \
    X(derivative_normal_high, Hashed) \
    X(depth_min, Hashed) \
    X(depth_max, Hashed) \
    X(shapes_cast_shadows, Hashed) \
    X(ground_receives_shadows, Hashed) \
    X(ground_receives_scattering, Hashed) \
    X(alpha_range_min, Hashed) \
    X(alpha_range_max, Hashed) \
    X(six_points_per_direction_params, Hashed) \
    X(six_points_global_att_pc, Hashed) \
    X(six_points_global_att_pc_up, Hashed) \
    X(six_points_global_att_pc_dn, Hashed) \
    X(six_points_global_att_pc_rg, Hashed) \
    X(six_points_global_att_pc_lt, Hashed) \
    X(six_points_global_att_pc_bk, Hashed) \
    X(six_points_global_att_pc_fr, Hashed) \
    X(six_points_world_space, Hashed) \
    X(six_points_black_background, Hashed) \
    X(six_points_density_boost, Hashed) \
    X(six_points_flames_mask, Hashed) \
    X(six_points_exposure, Hashed) \
    X(six_points_gamma, Hashed) \
    X(six_points_blacks, Hashed) \
    X(six_points_whites, Hashed) \

SETTINGS_RECORD_FIELDS(Capture_Data, SETTINGS_FIELDS_CAPTURE_DATA)
#undef SETTINGS_FIELDS_CAPTURE_DATA

#define SETTINGS_FIELDS_DEBUG_DATA(X) \
    X(show_vorticles, Hashed) \
    X(show_masking, Hashed) \
    X(in_debugger, Hashed) \

SETTINGS_RECORD_FIELDS(Debug_Data, SETTINGS_FIELDS_DEBUG_DATA)
#undef SETTINGS_FIELDS_DEBUG_DATA

#define SETTINGS_FIELDS_SCENE_DATA(X) \
    X(rendering_style, Hashed) \

SETTINGS_RECORD_FIELDS(Scene_Data, SETTINGS_FIELDS_SCENE_DATA)
#undef SETTINGS_FIELDS_SCENE_DATA

#define SETTINGS_FIELDS_VECTOR_FIELD_DATA(X) \
    X(vectors_hash, Hashed) \
    X(filename_hash, Hashed) \

SETTINGS_RECORD_FIELDS(Vector_Field_Data, SETTINGS_FIELDS_VECTOR_FIELD_DATA)
#undef SETTINGS_FIELDS_VECTOR_FIELD_DATA

#define SETTINGS_FIELDS_COLOR_GRADIENT_DATA(X) \
    X(colors, Hashed) \

SETTINGS_RECORD_FIELDS(Color_Gradient_Data, SETTINGS_FIELDS_COLOR_GRADIENT_DATA)
#undef SETTINGS_FIELDS_COLOR_GRADIENT_DATA

#define SETTINGS_FIELDS_MULTIGRID_NODE(X) \
    X(level, Hashed) \
    X(type, Hashed) \
    X(iterations, Hashed) \
    X(weight, Hashed) \

SETTINGS_RECORD_FIELDS(Multigrid_Node, SETTINGS_FIELDS_MULTIGRID_NODE)
#undef SETTINGS_FIELDS_MULTIGRID_NODE

#define SETTINGS_FIELDS_DIFFUSION_STATE(X) \
    X(cumulative_smoke_variance, Hashed) \
    X(cumulative_temperature_variance, Hashed) \
    X(cumulative_fuel_variance, Hashed) \
    X(cumulative_flames_variance, Hashed) \
    X(cumulative_color_variance, Hashed) \
    X(cumulative_viscosity_variance, Hashed) \

SETTINGS_RECORD_FIELDS(Diffusion_State, SETTINGS_FIELDS_DIFFUSION_STATE)
#undef SETTINGS_FIELDS_DIFFUSION_STATE

#define SETTINGS_FIELDS_BACKPLATE(X) \
    X(active, Hashed) \
    X(animated, Hashed) \
    X(frame_rate, Hashed) \
    X(first_frame, Hashed) \
    X(current_frame, Hashed) \
    X(blend_mode, Hashed) \
    X(filename, Hashed) \
    X(last_filepath, Hashed) \
    X(refused_filepath, No_Hash) \
    X(refused_size, No_Hash) \
    X(refused_mtime, No_Hash) \
    X(problem, No_Hash) \
    X(problem_filename, No_Hash) \

SETTINGS_RECORD_FIELDS(Backplate, SETTINGS_FIELDS_BACKPLATE)
#undef SETTINGS_FIELDS_BACKPLATE

#define SETTINGS_FIELDS_PARTICLES_DATA(X) \
    X(main_rendering_mode, Hashed) \
    X(has_particles, Hashed) \
    X(part_HQ_rendering, Hashed) \
    X(part_display_scale, Hashed) \
    X(part_simulation_connected, Hashed) \
    X(part_trail_group, Hashed) \
    X(part_trail_folding, Hashed) \
    X(part_trail_color_attenuation, Hashed) \
    X(part_trail_sphere_radius, Hashed) \
    X(part_trail_sphere_stretch, Hashed) \
    X(part_trail_inertia, Hashed) \
    X(part_trail_inverted_ramp, Hashed) \
    X(part_trail_type, Hashed) \

SETTINGS_RECORD_FIELDS(Particles_Data, SETTINGS_FIELDS_PARTICLES_DATA)
#undef SETTINGS_FIELDS_PARTICLES_DATA

#define SETTINGS_FIELDS_ARENA_REGION(X) \
    X(offset, Hashed) \
    X(size, Hashed) \
    X(free, Hashed) \

SETTINGS_RECORD_FIELDS(Arena_Region, SETTINGS_FIELDS_ARENA_REGION)
#undef SETTINGS_FIELDS_ARENA_REGION

#define SETTINGS_FIELDS_ARENA(X) \
    X(regions, Hashed) \

SETTINGS_RECORD_FIELDS(Arena, SETTINGS_FIELDS_ARENA)
#undef SETTINGS_FIELDS_ARENA

#define SETTINGS_FIELDS_DISTANCE_OP(X) \
    X(rot, Hashed) \
    X(pos, Hashed) \
    X(scale, Hashed) \
    X(previous_rot, Hashed) \
    X(previous_pos, Hashed) \
    X(previous_scale, Hashed) \
    X(type, Hashed) \
    X(params, Hashed) \
    X(_, Hashed) \
    X(particles_info, Hashed) \
    X(is_moving, Hashed) \

SETTINGS_RECORD_FIELDS(Distance_Op, SETTINGS_FIELDS_DISTANCE_OP)
#undef SETTINGS_FIELDS_DISTANCE_OP

#define SETTINGS_FIELDS_FORCE(X) \
    X(rot, Hashed) \
    X(pos, Hashed) \
    X(scale, Hashed) \
    X(type, Hashed) \
    X(params, Hashed) \
    X(chaos_params, Hashed) \
    X(weighting_params, Hashed) \
    X(start_shapes, Hashed) \
    X(num_shapes, Hashed) \
    X(curl_noise, Hashed) \
    X(should_display, Hashed) \

SETTINGS_RECORD_FIELDS(Force, SETTINGS_FIELDS_FORCE)
#undef SETTINGS_FIELDS_FORCE

#define SETTINGS_FIELDS_PARTICLE_GPU(X) \
    X(position, Hashed) \
    X(size, Hashed) \
    X(velocity, Hashed) \
    X(current_life, Hashed) \
    X(rotational_speed, Hashed) \
    X(impact_position, Hashed) \
    X(impact_size, Hashed) \

SETTINGS_RECORD_FIELDS(Particle_GPU, SETTINGS_FIELDS_PARTICLE_GPU)
#undef SETTINGS_FIELDS_PARTICLE_GPU

#define SETTINGS_FIELDS_GPU_PARTICLE_EMITTER(X) \
    X(fading_rate, Hashed) \
    X(velocity_scale, Hashed) \
    X(alpha_att, Hashed) \
    X(particles_occlusion, Hashed) \
    X(roundness, Hashed) \
    X(blur_type, Hashed) \
    X(velocity_limit, Hashed) \
    X(sharpness, Hashed) \
    X(tightness_att, Hashed) \
    X(fixed_size, Hashed) \
    X(particles_color_filter_type, Hashed) \
    X(part_smoke_fading_rate, Hashed) \
    X(particles_filter_min, Hashed) \
    X(particles_filter_max, Hashed) \
    X(part_flames_fading_rate, Hashed) \
    X(part_temperature_fading_rate, Hashed) \
    X(part_fuel_fading_rate, Hashed) \
    X(part_velocity_fading_rate, Hashed) \
    X(part_bounce_randomization, Hashed) \
    X(part_tightness, Hashed) \
    X(particles_modulation_color, Hashed) \
    X(part_display_scale, Hashed) \
    X(part_gravity_intensity, Hashed) \
    X(part_velocity_damping, Hashed) \
    X(color_att, Hashed) \
    X(part_colliders_repulsion_distance, Hashed) \
    X(part_colliders_repulsion_intensity, Hashed) \
    X(part_blend_type, Hashed) \
    X(flags, Hashed) \
    X(part_bound_type, Hashed) \
    X(part_ground_type, Hashed) \
    X(particles_color_boost, Hashed) \
    X(curve_fade_id, Hashed) \
    X(size_curve, Hashed) \
    X(start_shape, Hashed) \
    X(num_shapes, Hashed) \
    X(seed, Hashed) \
    X(part_unfreeze_min_simulation_force, Hashed) \
    X(part_unfreeze_min_particles_force, Hashed) \
    X(_, Hashed) \

SETTINGS_RECORD_FIELDS(GPU_Particle_Emitter, SETTINGS_FIELDS_GPU_PARTICLE_EMITTER)
#undef SETTINGS_FIELDS_GPU_PARTICLE_EMITTER

#define SETTINGS_FIELDS_PARTICLES_EMITTER_DATA(X) \
    X(position, Hashed) \
    X(rotation, Hashed) \
    X(previous_position, Hashed) \
    X(previous_rotation, Hashed) \
    X(penultimate_position, Hashed) \
    X(penultimate_rotation, Hashed) \
    X(rotation_q, Hashed) \
    X(previous_rotation_q, Hashed) \
    X(penultimate_rotation_q, Hashed) \
    X(has_initial_color_gradient, Hashed) \
    X(has_color_over_life_gradient, Hashed) \
    X(initial_color_gradient_data, Hashed) \
    X(color_over_life_gradient_data, Hashed) \
    X(part_emission_rate, Hashed) \
    X(part_emitter_active, Hashed) \
    X(part_emission_burst_size, Hashed) \
    X(part_emitter_burst, Hashed) \
    X(part_blend_type, Hashed) \
    X(part_type, Hashed) \
    X(part_emission_type, Hashed) \
    X(part_polygons_model_index, Hashed) \
    X(part_polygons_emission_mask, Hashed) \
    X(part_emission_style, Hashed) \
    X(part_emission_cond, Hashed) \
    X(part_emission_density, Hashed) \
    X(part_style_entangled_count, Hashed) \
    X(part_style_clumped_count, Hashed) \
    X(part_style_clumped_size, Hashed) \
    X(part_emission_cluster_size, Hashed) \
    X(particles_min_size, Hashed) \
    X(particles_max_size, Hashed) \
    X(particles_min_mass, Hashed) \
    X(particles_max_mass, Hashed) \
    X(particles_min_physics, Hashed) \
    X(particles_max_physics, Hashed) \
    X(particles_min_lifetime, Hashed) \
    X(particles_max_lifetime, Hashed) \
    X(particles_initial_color_type, Hashed) \
    X(particles_initial_temperature_type, Hashed) \
    X(particles_color_filter_type, Hashed) \
    X(part_emission_velocity_ref, Hashed) \
    X(part_emission_box_size, Hashed) \
    X(part_emission_box_bevel, Hashed) \
    X(part_emission_sphere_radius, Hashed) \
    X(part_emission_ellipsoid_size, Hashed) \
    X(part_emission_cylinder_height, Hashed) \
    X(part_emission_cylinder_radius, Hashed) \
    X(part_emission_tube_thickness, Hashed) \
    X(part_emission_spiral_radius, Hashed) \
    X(part_emission_torus_minor_radius, Hashed) \
    X(part_emission_torus_major_radius, Hashed) \
    X(part_emission_spiral_revolutions, Hashed) \
    X(part_emission_spiral_height, Hashed) \
    X(part_emission_spiral_pinching, Hashed) \
    X(part_emission_surface, Hashed) \
    X(part_emission_jitter, Hashed) \
    X(part_trail_group, Hashed) \
    X(part_trail_folding, Hashed) \
    X(part_initial_velocity_type, Hashed) \
    X(part_cone_direction, Hashed) \
    X(pos_force_offset, Hashed) \
    X(part_min_speed, Hashed) \
    X(part_max_speed, Hashed) \
    X(part_extreme_speed, Hashed) \
    X(part_cone_inherited, Hashed) \
    X(part_cone_spread, Hashed) \
    X(part_cone_filled, Hashed) \
    X(part_cone_rounding, Hashed) \
    X(part_emit_min, Hashed) \
    X(part_emit_max, Hashed) \
    X(part_speed_scale, Hashed) \
    X(part_inject_smoke, Hashed) \
    X(part_inject_flames, Hashed) \
    X(part_inject_temperature_ramp, Hashed) \
    X(part_inject_temperature_min, Hashed) \
    X(part_inject_temperature_max, Hashed) \
    X(part_inject_fuel, Hashed) \
    X(part_inject_velocity, Hashed) \
    X(particles_velocity_transfer, Hashed) \
    X(part_colliders_repulsion_distance, Hashed) \
    X(part_colliders_repulsion_intensity, Hashed) \
    X(particles_force_rnd_coherent, Hashed) \
    X(particles_bounciness_min, Hashed) \
    X(particles_bounciness_max, Hashed) \
    X(particles_friction_min, Hashed) \
    X(particles_friction_max, Hashed) \
    X(particles_occlusion, Hashed) \
    X(particles_color_filter_flip, Hashed) \
    X(particles_filter_min, Hashed) \
    X(particles_filter_max, Hashed) \
    X(particles_initial_color, Hashed) \
    X(particles_modulation_color, Hashed) \
    X(part_display_scale, Hashed) \
    X(particles_color_boost, Hashed) \
    X(particles_alpha, Hashed) \
    X(particles_alpha_att, Hashed) \
    X(particles_color_att, Hashed) \
    X(particles_size_curve, Hashed) \
    X(particles_time_rnd, Hashed) \
    X(particles_cycle_duration, Hashed) \
    X(particles_max_speed, Hashed) \
    X(particles_noise_frequency, Hashed) \
    X(particles_noise_speed, Hashed) \
    X(particles_fading_rate, Hashed) \
    X(part_smoke_fading_rate, Hashed) \
    X(part_flames_fading_rate, Hashed) \
    X(part_temperature_fading_rate, Hashed) \
    X(part_fuel_fading_rate, Hashed) \
    X(part_velocity_fading_rate, Hashed) \
    X(part_bounce_randomization, Hashed) \
    X(part_tightness, Hashed) \
    X(part_gravity_intensity, Hashed) \
    X(part_velocity_damping, Hashed) \
    X(particles_fading_probability, Hashed) \
    X(particles_velocity_scale, Hashed) \
    X(particles_render_type, Hashed) \
    X(particles_blur_type, Hashed) \
    X(particles_velocity_limit, Hashed) \
    X(particles_sharpness, Hashed) \
    X(particles_roundness, Hashed) \
    X(part_emission_frozen, Hashed) \
    X(part_injection, Hashed) \
    X(part_bound_type, Hashed) \
    X(part_ground_type, Hashed) \
    X(part_render, Hashed) \
    X(part_inject_light, Hashed) \
    X(part_inject_occlusion, Hashed) \
    X(part_unfreeze_min_simulation_force, Hashed) \
    X(part_unfreeze_min_particles_force, Hashed) \
    X(part_unfreeze_with_collision, Hashed) \
    X(part_unfreeze_with_mask, Hashed) \
    X(part_pause_until_unfreeze, Hashed) \
    X(part_curve_fade, Hashed) \
    X(seed, Hashed) \
    X(flags, Hashed) \
    X(start_shape, Hashed) \
    X(num_shapes, Hashed) \

SETTINGS_RECORD_FIELDS(Particles_Emitter_Data, SETTINGS_FIELDS_PARTICLES_EMITTER_DATA)
#undef SETTINGS_FIELDS_PARTICLES_EMITTER_DATA

#define SETTINGS_FIELDS_UNIFORMS_GRADIENTS(X) \
    X(gradient_flags, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Gradients, SETTINGS_FIELDS_UNIFORMS_GRADIENTS)
#undef SETTINGS_FIELDS_UNIFORMS_GRADIENTS

#define SETTINGS_FIELDS_UNIFORMS_ADVECT_SIMULATION(X) \
    X(num_voxels, Hashed) \
    X(dt, Hashed) \
    X(buoyancy, Hashed) \
    X(smoke_weight, Hashed) \
    X(force_tightness, Hashed) \
    X(fuel_weight, Hashed) \
    X(simulation_mode, Hashed) \
    X(sim_frame, Hashed) \
    X(mask_shape, Hashed) \
    X(mask_intensity, Hashed) \
    X(extinction_smoke_temperature, Hashed) \
    X(extinction_flames_loss, Hashed) \
    X(extinction_smoke_gain, Hashed) \
    X(combustion_flames_gain, Hashed) \
    X(combustion_temperature_gain, Hashed) \
    X(combustion_fuel_loss, Hashed) \
    X(_reserved0, Hashed) \
    X(combustion_ignition_temperature, Hashed) \
    X(force_diffusion, Hashed) \
    X(temperature_diffusion, Hashed) \
    X(fuel_diffusion, Hashed) \
    X(smoke_diffusion, Hashed) \
    X(smoke_dissipation, Hashed) \
    X(flames_dissipation, Hashed) \
    X(combustion_gas_release, Hashed) \
    X(flames_diffusion, Hashed) \
    X(temperature_cooling, Hashed) \
    X(fuel_OIF, Hashed) \
    X(mask_distance, Hashed) \
    X(advection_offset, Hashed) \
    X(overall_gravity, Hashed) \
    X(force_dissipation_rate, Hashed) \
    X(fuel_dissipation, Hashed) \
    X(fuel_dissipation_rate, Hashed) \
    X(smoke_dissipation_rate, Hashed) \
    X(flames_dissipation_rate, Hashed) \
    X(shredding_threshold_width, Hashed) \
    X(blocking_ground, Hashed) \
    X(wind_direction, Hashed) \
    X(wind_speed, Hashed) \
    X(wind_chaos, Hashed) \
    X(shredding_intensity, Hashed) \
    X(shredding_temp_threshold, Hashed) \
    X(_reserved1, Hashed) \
    X(wind_randomization, Hashed) \
    X(combustion_prog_combustion, Hashed) \
    X(combustion_prog_extinction, Hashed) \
    X(start_forces, Hashed) \
    X(num_forces, Hashed) \
    X(_reserved2, Hashed) \
    X(_reserved3, Hashed) \
    X(_reserved4, Hashed) \
    X(_reserved5, Hashed) \
    X(flames_oxygen_weight, Hashed) \
    X(color_diffusion, Hashed) \
    X(flags, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Advect_Simulation, SETTINGS_FIELDS_UNIFORMS_ADVECT_SIMULATION)
#undef SETTINGS_FIELDS_UNIFORMS_ADVECT_SIMULATION

#define SETTINGS_FIELDS_UNIFORMS_ADVECT_EMITTER(X) \
    X(emit_pulse_cycle, Hashed) \
    X(temperature_strength, Hashed) \
    X(fuel_strength, Hashed) \
    X(smoke_strength, Hashed) \
    X(fuel_max, Hashed) \
    X(smoke_max, Hashed) \
    X(temperature_max, Hashed) \
    X(fuel_rate, Hashed) \
    X(smoke_rate, Hashed) \
    X(temperature_rate, Hashed) \
    X(smoke_primary_color, Hashed) \
    X(fuel_tightness, Hashed) \
    X(emit_active, Hashed) \
    X(smoke_tightness, Hashed) \
    X(emit_pulse_active, Hashed) \
    X(temperature_tightness, Hashed) \
    X(divergence_rate, Hashed) \
    X(velocity_transfer, Hashed) \
    X(start_shapes, Hashed) \
    X(num_shapes, Hashed) \
    X(start_forces, Hashed) \
    X(num_forces, Hashed) \
    X(divergence_rnd_scale, Hashed) \
    X(divergence_rnd_intensity, Hashed) \
    X(divergence_rnd_seed, Hashed) \
    X(divergence_rnd_speed, Hashed) \
    X(emitter_albedo, Hashed) \
    X(emitter_emissive, Hashed) \
    X(flags, Hashed) \
    X(emission_smoothness, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Advect_Emitter, SETTINGS_FIELDS_UNIFORMS_ADVECT_EMITTER)
#undef SETTINGS_FIELDS_UNIFORMS_ADVECT_EMITTER

#define SETTINGS_FIELDS_UNIFORMS_ADVECT_LIMITED(X) \
    X(emitter, Hashed) \
    X(emitterCount, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Advect_Limited, SETTINGS_FIELDS_UNIFORMS_ADVECT_LIMITED)
#undef SETTINGS_FIELDS_UNIFORMS_ADVECT_LIMITED

#define SETTINGS_FIELDS_UNIFORMS_ADVECT(X) \
    X(sim, Hashed) \
    X(_, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Advect, SETTINGS_FIELDS_UNIFORMS_ADVECT)
#undef SETTINGS_FIELDS_UNIFORMS_ADVECT

#define SETTINGS_FIELDS_UNIFORMS_ADVECT_COLLIDER(X) \
    X(collider_albedo, Hashed) \
    X(velocity_transfer_volume, Hashed) \
    X(collider_emissive, Hashed) \
    X(velocity_transfer_particle, Hashed) \
    X(start_shapes, Hashed) \
    X(num_shapes, Hashed) \
    X(collider_active, Hashed) \
    X(flags, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Advect_Collider, SETTINGS_FIELDS_UNIFORMS_ADVECT_COLLIDER)
#undef SETTINGS_FIELDS_UNIFORMS_ADVECT_COLLIDER

#define SETTINGS_FIELDS_UNIFORMS_COLLIDERS(X) \
    X(collider, Hashed) \
    X(colliderCount, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Colliders, SETTINGS_FIELDS_UNIFORMS_COLLIDERS)
#undef SETTINGS_FIELDS_UNIFORMS_COLLIDERS

#define SETTINGS_FIELDS_UNIFORMS_MASKING(X) \
    X(show_sim, Hashed) \
    X(start_shapes, Hashed) \
    X(num_shapes, Hashed) \
    X(border_mask_ramp, Hashed) \
    X(toggle_sharpening_technique, Hashed) \
    X(x_minus_border, Hashed) \
    X(x_plus_border, Hashed) \
    X(y_minus_border, Hashed) \
    X(y_plus_border, Hashed) \
    X(z_minus_border, Hashed) \
    X(z_plus_border, Hashed) \
    X(x_minus_width, Hashed) \
    X(x_plus_width, Hashed) \
    X(y_minus_width, Hashed) \
    X(y_plus_width, Hashed) \
    X(z_minus_width, Hashed) \
    X(z_plus_width, Hashed) \
    X(motionblur_intensity, Hashed) \
    X(motionblur_min_intensity, Hashed) \
    X(smoke_mb_style, Hashed) \
    X(temperature_mb_style, Hashed) \
    X(fuel_mb_style, Hashed) \
    X(flames_mb_style, Hashed) \
    X(colored_smoke_mb_style, Hashed) \
    X(sharpen_smoke_intensity, Hashed) \
    X(sharpen_fuel_intensity, Hashed) \
    X(sharpen_flames_intensity, Hashed) \
    X(sharpen_temperature_intensity, Hashed) \
    X(sharpen_colored_smoke_intensity, Hashed) \
    X(sharpen_smoke_min_intensity, Hashed) \
    X(sharpen_fuel_min_intensity, Hashed) \
    X(sharpen_flames_min_intensity, Hashed) \
    X(sharpen_temperature_min_intensity, Hashed) \
    X(sharpen_colored_smoke_min_intensity, Hashed) \
    X(dilate_smoke, Hashed) \
    X(dilate_temperature, Hashed) \
    X(dilate_flames, Hashed) \
    X(dilate_fuel, Hashed) \
    X(dilate_colored_smoke, Hashed) \
    X(dilate_min_smoke, Hashed) \
    X(dilate_min_temperature, Hashed) \
    X(dilate_min_flames, Hashed) \
    X(dilate_min_fuel, Hashed) \
    X(dilate_min_colored_smoke, Hashed) \
    X(dilate_softness, Hashed) \
    X(modulation_noise_position, Hashed) \
    X(modulation_noise_adv, Hashed) \
    X(modulation_noise_size, Hashed) \
    X(modulation_noise_speed, Hashed) \
    X(modulation_noise_octaves, Hashed) \
    X(modulation_noise_seed, Hashed) \
    X(modulation_noise_lacunarity, Hashed) \
    X(modulation_noise_gain, Hashed) \
    X(modulation_constant_amplitude, Hashed) \
    X(modulation_count, Hashed) \
    X(modulation_source_combustion, Hashed) \
    X(modulation_mask_source, Hashed) \
    X(modulation_target_combustion, Hashed) \
    X(modulation_bias, Hashed) \
    X(modulation_gain, Hashed) \
    X(modulation_source_min, Hashed) \
    X(modulation_source_max, Hashed) \
    X(modulation_mask_min, Hashed) \
    X(modulation_mask_max, Hashed) \
    X(modulation_target_mask_min, Hashed) \
    X(modulation_target_mask_max, Hashed) \
    X(modulation_min_intensity, Hashed) \
    X(modulation_max_intensity, Hashed) \
    X(modulation_per_octave_ramp, Hashed) \
    X(modulation_source_ramp, Hashed) \
    X(modulation_mask_ramp, Hashed) \
    X(volume_post_process, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Masking, SETTINGS_FIELDS_UNIFORMS_MASKING)
#undef SETTINGS_FIELDS_UNIFORMS_MASKING

#define SETTINGS_FIELDS_UNIFORMS_RAYMARCH(X) \
    X(smoke_R_ramp, Hashed) \
    X(smoke_G_ramp, Hashed) \
    X(smoke_B_ramp, Hashed) \
    X(smoke_coloring_source, Hashed) \
    X(smoke_remap_offset, Hashed) \
    X(smoke_remap_scale, Hashed) \
    X(smoke_remap_ramp, Hashed) \
    X(smoke_remap_by_temp, Hashed) \
    X(smoke_remap_offset_temp, Hashed) \
    X(smoke_remap_scale_temp, Hashed) \
    X(color_thin_smoke, Hashed) \
    X(color_dense_smoke, Hashed) \
    X(smoke_density_scale, Hashed) \
    X(flames_density_scale, Hashed) \
    X(density_clamp, Hashed) \
    X(cam_f, Hashed) \
    X(rendering_style, Hashed) \
    X(cam_r, Hashed) \
    X(simulation_mode, Hashed) \
    X(cam_u, Hashed) \
    X(render_layer, Hashed) \
    X(cam_pos, Hashed) \
    X(checkerboard_rendering, Hashed) \
    X(translucency_limit, Hashed) \
    X(translucency_sharpen, Hashed) \
    X(element_smoke_level, Hashed) \
    X(element_flames_level, Hashed) \
    X(raymarch_sharpening, Hashed) \
    X(raymarch_tricubic, Hashed) \
    X(raymarch_accelerator, Hashed) \
    X(scattering_intensity, Hashed) \
    X(scattering_intensity_shapes, Hashed) \
    X(show_bbox, Hashed) \
    X(scaling, Hashed) \
    X(raymarch_tricubic_intensity, Hashed) \
    X(raymarch_sharpening_intensityS, Hashed) \
    X(raymarch_sharpening_intensityF, Hashed) \
    X(raymarch_sharpening_intensityT, Hashed) \
    X(depth_min, Hashed) \
    X(depth_max, Hashed) \
    X(temperature_range_min, Hashed) \
    X(temperature_range_max, Hashed) \
    X(smoke_range_min, Hashed) \
    X(smoke_range_max, Hashed) \
    X(channels_swizzling, Hashed) \
    X(raymarch_tricubic_smoke, Hashed) \
    X(color_fuel, Hashed) \
    X(fuel_density_scale, Hashed) \
    X(fuel_density_min, Hashed) \
    X(flames_density_min, Hashed) \
    X(smoke_density_min, Hashed) \
    X(raymarch_tricubic_shadows, Hashed) \
    X(raymarch_step_len, Hashed) \
    X(raymarch_dithering, Hashed) \
    X(raymarch_dithering_intensity, Hashed) \
    X(element_fuel_level, Hashed) \
    X(smoke_density_clamp, Hashed) \
    X(derivative_normal_low, Hashed) \
    X(derivative_normal_med, Hashed) \
    X(derivative_normal_high, Hashed) \
    X(masking_intensity, Hashed) \
    X(show_shapes, Hashed) \
    X(raymarch_tricubic_ambient, Hashed) \
    X(raymarch_accelerator_mip, Hashed) \
    X(raymarch_HQgradients, Hashed) \
    X(unlit_mode, Hashed) \
    X(frame_count, Hashed) \
    X(scattering_intensity_ground, Hashed) \
    X(precomputed_light_dir, Hashed) \
    X(use_precomputed_light_dir, Hashed) \
    X(flames_alpha, Hashed) \
    X(flames_remap_offset, Hashed) \
    X(flames_remap_scale, Hashed) \
    X(flames_remap_ramp, Hashed) \
    X(flames_remap_clamp, Hashed) \
    X(flames_Ramp_color, Hashed) \
    X(flames_masking_by_flames, Hashed) \
    X(flames_masking_by_density, Hashed) \
    X(flames_R_ramp, Hashed) \
    X(flames_G_ramp, Hashed) \
    X(flames_B_ramp, Hashed) \
    X(blackbody_scale, Hashed) \
    X(masking_active, Hashed) \
    X(masking_ramp, Hashed) \
    X(masking_reference, Hashed) \
    X(masking_width, Hashed) \
    X(translucency_min, Hashed) \
    X(translucency_scale, Hashed) \
    X(powder_intensity, Hashed) \
    X(flames_coloring_source, Hashed) \
    X(frame_oddness, Hashed) \
    X(ao_intensity_em, Hashed) \
    X(ao_max_attenuation_em, Hashed) \
    X(ao_intensity_dl, Hashed) \
    X(ao_active, Hashed) \
    X(ao_radius, Hashed) \
    X(ao_max_attenuation_dl, Hashed) \
    X(flames_range_min, Hashed) \
    X(flames_range_max, Hashed) \
    X(use_orthographic, Hashed) \
    X(orthographic_width, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Raymarch, SETTINGS_FIELDS_UNIFORMS_RAYMARCH)
#undef SETTINGS_FIELDS_UNIFORMS_RAYMARCH

#define SETTINGS_FIELDS_UNIFORMS_POSTPROCESS(X) \
    X(frame_count, Hashed) \
    X(hdr_tonemapping_mode, Hashed) \
    X(exposure, Hashed) \
    X(real_gamma, Hashed) \
    X(color_vibrance, Hashed) \
    X(checkerboard_rendering, Hashed) \
    X(bloom_intensity, Hashed) \
    X(bloom_radius, Hashed) \
    X(brightness, Hashed) \
    X(contrast, Hashed) \
    X(saturation, Hashed) \
    X(frame_oddness, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Postprocess, SETTINGS_FIELDS_UNIFORMS_POSTPROCESS)
#undef SETTINGS_FIELDS_UNIFORMS_POSTPROCESS

#define SETTINGS_FIELDS_UNIFORMS_POSTPROCESS_SECONDARY(X) \
    X(tonemap_dithering, Hashed) \
    X(rendering_style, Hashed) \
    X(quantization_RGB, Hashed) \
    X(pixel_size, Hashed) \
    X(dither_type, Hashed) \
    X(quantization_dithering, Hashed) \
    X(quantization_Hue, Hashed) \
    X(quantization_Value, Hashed) \
    X(quantization_Saturation, Hashed) \
    X(kuwahara_intensity, Hashed) \
    X(chromatic_abb_distort, Hashed) \
    X(chromatic_abb_iterations, Hashed) \
    X(edge_detect_color, Hashed) \
    X(edge_detect_ramp, Hashed) \
    X(edge_detect_style, Hashed) \
    X(edge_detect_base, Hashed) \
    X(vignette_width, Hashed) \
    X(vignette_offset, Hashed) \
    X(vignette_roundness, Hashed) \
    X(vignette_intensity, Hashed) \
    X(post_proc_extra_AKF_radius, Hashed) \
    X(post_proc_extra_AKF_anisotropy, Hashed) \
    X(post_proc_extra_FDOG_sigma_m, Hashed) \
    X(post_proc_extra_FDOG_phi, Hashed) \
    X(post_proc_extra_FXDOG_sigma_m, Hashed) \
    X(post_proc_extra_FXDOG_contrast, Hashed) \
    X(post_proc_extra_FXDOG_luminosity, Hashed) \
    X(post_proc_extra_GAU_sigma, Hashed) \
    X(post_proc_extra_AKF_sharpness, Hashed) \
    X(post_proc_extra_LIC_sigma, Hashed) \
    X(post_proc_extra_P_FDOG_sigma_e, Hashed) \
    X(post_proc_extra_P_FDOG_sigma_r, Hashed) \
    X(post_proc_extra_P_FDOG_tau, Hashed) \
    X(post_proc_extra_P_FXDOG_sigma, Hashed) \
    X(post_proc_extra_P_FXDOG_k, Hashed) \
    X(post_proc_extra_P_FXDOG_p, Hashed) \
    X(remap_ramp, Hashed) \
    X(remap_style, Hashed) \
    X(remap_weight_channels, Hashed) \
    X(remap_dither_intensity, Hashed) \
    X(remap_dither_type, Hashed) \
    X(remap_dither_size, Hashed) \

SETTINGS_RECORD_FIELDS(Uniforms_Postprocess_Secondary, SETTINGS_FIELDS_UNIFORMS_POSTPROCESS_SECONDARY)
#undef SETTINGS_FIELDS_UNIFORMS_POSTPROCESS_SECONDARY

#define SETTINGS_FIELDS_GPU_PARTICLES_CONTEXT(X) \
    X(pool_size, Hashed) \
    X(pool_bytes, Hashed) \
    X(refused_pool_size, Hashed) \
    X(sort_slices, Hashed) \
    X(spawn_pool_size, Hashed) \
    X(spawn_pool_count, Hashed) \
    X(first_free_particle, Hashed) \
    X(force_do_physics, Hashed) \
    X(prev_pvm_mat, No_Hash) \
    X(prev_simulation_time, No_Hash) \
    X(soit_cooldown, Hashed) \
    X(ssbo, No_Hash) \
    X(ssbo_tmp, No_Hash) \
    X(ssbo_limited, No_Hash) \
    X(ssbo_display, No_Hash) \
    X(ssbo_indices, No_Hash) \
    X(ssbo_indices2, No_Hash) \
    X(ssbo_indirect, No_Hash) \
    X(ssbo_emitter, No_Hash) \
    X(ssbo_emission_pool, No_Hash) \
    X(ssbo_counters_emission, No_Hash) \
    X(ssbo_accumulation, No_Hash) \
    X(ssbo_accumulation_size, No_Hash) \
    X(ssbo_compact_groups, No_Hash) \
    X(ssbo_compact, No_Hash) \
    X(ssbo_counter, No_Hash) \
    X(ssbo_counter_ptr, No_Hash) \
    X(compact_blocks_cnt, Hashed) \
    X(compact_blocks_current, Hashed) \
    X(compact_group_size, Hashed) \
    X(compact_new_particles, Hashed) \
    X(compact_resize_happened, Hashed) \
    X(compact_actual_block_size, Hashed) \
    X(compact_particle_count, Hashed) \
    X(compact_infinite_new_particle_counter, Hashed) \
    X(particle_ids_issued, Hashed) \
    X(emitter_cnt, No_Hash) \
    X(refused_emitter_cnt, Hashed) \
    X(inject, Hashed) \
    X(burst_status, Hashed) \
    X(particles_may_live, No_Hash) \
    X(parts_since_spawn, No_Hash) \
    X(census_fence, No_Hash) \
    X(physics_runs, No_Hash) \
    X(injection_runs, No_Hash) \

SETTINGS_RECORD_FIELDS(GPU_Particles_Context, SETTINGS_FIELDS_GPU_PARTICLES_CONTEXT)
#undef SETTINGS_FIELDS_GPU_PARTICLES_CONTEXT

#define SETTINGS_FIELDS_SIMULATION_CONTEXT(X) \
    X(kam_ctx, No_Hash) \
    X(render_size, Hashed) \
    X(output_size, Hashed) \
    X(cam_aspect, Hashed) \
    X(viewport_aspect, Hashed) \
    X(model_mat, Hashed) \
    X(pvm_mat, Hashed) \
    X(fast_upscaler, Hashed) \
    X(is_frozen, Hashed) \
    X(should_capture_loop, Hashed) \
    X(should_reset_loop, Hashed) \
    X(should_step_loop, Hashed) \
    X(should_blend_loop, Hashed) \
    X(should_hard_reset, Hashed) \
    X(should_soft_reset, Hashed) \
    X(should_step, Hashed) \
    X(should_display_first_interval, Hashed) \
    X(should_display_static_blend, Hashed) \
    X(vol_connect, Hashed) \
    X(part_connect, Hashed) \
    X(sim_connect, Hashed) \
    X(loop_time_sim, Hashed) \
    X(invocation_time_sim, Hashed) \
    X(loop_bounds, Hashed) \
    X(repeat_frames, Hashed) \
    X(steps, Hashed) \
    X(looped_progress_steps, Hashed) \
    X(looped_cycles_count, Hashed) \
    X(looped_absolute_steps, Hashed) \
    X(looped_progress_fraction, Hashed) \
    X(frameID, Hashed) \
    X(frame_oddness, Hashed) \
    X(reset_at_loop, Hashed) \
    X(looping_mode, Hashed) \
    X(blending_mode, Hashed) \
    X(blending_curve, Hashed) \
    X(upscaling, Hashed) \
    X(velocity_advection_mode, Hashed) \
    X(voxel_advection_mode, Hashed) \
    X(advection_accuracy, Hashed) \
    X(voxel_limiting, Hashed) \
    X(velocity_limiting, Hashed) \
    X(simulation_time, Hashed) \
    X(simulation_time_secondary, Hashed) \
    X(simulation_time_first_interval, Hashed) \
    X(simulation_time_second_interval, Hashed) \
    X(voxel_size, Hashed) \
    X(num_voxels, Hashed) \
    X(zero_position_in_units, Hashed) \
    X(bounds_offset, Hashed) \
    X(bounds_delta, Hashed) \
    X(collision_fudge, Hashed) \
    X(hourglass_filter_strength, Hashed) \
    X(projection_iterations, Hashed) \
    X(multigrid_iterations, Hashed) \
    X(solve_iterations, Hashed) \
    X(sor_iterations, Hashed) \
    X(correction_iterations, Hashed) \
    X(smooth_omega, Hashed) \
    X(solve_omega, Hashed) \
    X(sor_omega, Hashed) \
    X(reuse_pressure_solution, Hashed) \
    X(prevent_velocity_leakage, Hashed) \
    X(projection_recipe, No_Hash) \
    X(vp_checkerboard_rendering, Hashed) \
    X(vp_disable_checkerboard_part, Hashed) \
    X(raymarch_accelerator, Hashed) \
    X(raymarch_accelerator_mip, Hashed) \
    X(raymarch_accelerator_fullres, Hashed) \
    X(bloom_intensity, Hashed) \
    X(blocking_floor, Hashed) \
    X(blocking_ceiling, Hashed) \
    X(blocking_minus_x, Hashed) \
    X(blocking_plus_x, Hashed) \
    X(blocking_minus_y, Hashed) \
    X(blocking_plus_y, Hashed) \
    X(vorticity_ramp, Hashed) \
    X(large_vorticity, Hashed) \
    X(vorticity, Hashed) \
    X(vorticity_velocity, Hashed) \
    X(vorticity_temperature, Hashed) \
    X(vorticity_smoke, Hashed) \
    X(vorticity_constant, Hashed) \
    X(vorticity_smoke_range, Hashed) \
    X(vorticity_temperature_range, Hashed) \
    X(vorticles_active, Hashed) \
    X(vorticles_count, Hashed) \
    X(vorticles_seed, Hashed) \
    X(vorticles_min_size, Hashed) \
    X(vorticles_max_size, Hashed) \
    X(vorticles_ramp, Hashed) \
    X(vorticles_min_velocity, Hashed) \
    X(vorticles_max_velocity, Hashed) \
    X(vorticles_min_push_velocity, Hashed) \
    X(vorticles_max_push_velocity, Hashed) \
    X(vorticles_min_life, Hashed) \
    X(vorticles_max_life, Hashed) \
    X(vorticles_advection, Hashed) \
    X(vorticles_damping, Hashed) \
    X(vorticles_spawn_position_type, Hashed) \
    X(vorticles_spawn_rotation_type, Hashed) \
    X(vorticles_param0, Hashed) \
    X(vorticles_param1, Hashed) \
    X(vorticles_param2, Hashed) \
    X(vorticles_param3, Hashed) \
    X(vorticles_param4, Hashed) \
    X(vorticles_param5, Hashed) \
    X(vorticles_param6, Hashed) \
    X(vorticles_param7, Hashed) \
    X(vorticles_orientation_const, Hashed) \
    X(vorticles_spawn_rotation_axis, Hashed) \
    X(vorticles_invert_rotation_axis, Hashed) \
    X(vorticles_randomize_rotation_axis, Hashed) \
    X(vorticles_randomize_position, Hashed) \
    X(vorticles_randomize_orientation, Hashed) \
    X(vorticles_size_spreading, Hashed) \
    X(vorticles_position, Hashed) \
    X(vorticles_rotation, Hashed) \
    X(vorticles_surface, Hashed) \
    X(timestep, Hashed) \
    X(simulation_mode, Hashed) \
    X(unlit_mode, Hashed) \
    X(fuel_density_scale, Hashed) \
    X(fuel_density_min, Hashed) \
    X(smoke_density_scale, Hashed) \
    X(smoke_density_min, Hashed) \
    X(smoke_density_clamp, Hashed) \
    X(flames_density_scale, Hashed) \
    X(flames_density_min, Hashed) \
    X(color_thin_smoke, Hashed) \
    X(color_dense_smoke, Hashed) \
    X(smoke_coloring_source, Hashed) \
    X(smoke_remap_offset, Hashed) \
    X(smoke_remap_scale, Hashed) \
    X(smoke_remap_ramp, Hashed) \
    X(smoke_remap_offset_temp, Hashed) \
    X(smoke_remap_scale_temp, Hashed) \
    X(smoke_remap_by_temp, Hashed) \
    X(smoke_R_ramp, Hashed) \
    X(smoke_G_ramp, Hashed) \
    X(smoke_B_ramp, Hashed) \
    X(element_fuel_level, Hashed) \
    X(element_smoke_level, Hashed) \
    X(cam_fov, Hashed) \
    X(cam_f, Hashed) \
    X(cam_r, Hashed) \
    X(cam_u, Hashed) \
    X(cam_pos, Hashed) \
    X(use_orthographic, Hashed) \
    X(orthographic_width, Hashed) \
    X(uniforms_forces, Hashed) \
    X(uniforms_particles_forces, Hashed) \
    X(uniforms_distance_ops, Hashed) \
    X(uniforms_distance_ops_colliders, Hashed) \
    X(uniforms_distance_ops_particles, Hashed) \
    X(uniforms_distance_ops_masks, Hashed) \
    X(uniforms_particles, Hashed) \
    X(gpu_particles_emitters_data, Hashed) \
    X(uniforms_distance_ops_max_depth, Hashed) \
    X(uniforms_distance_ops_colliders_max_depth, Hashed) \
    X(uniforms_distance_ops_particles_max_depth, Hashed) \
    X(uniforms_distance_ops_masks_max_depth, Hashed) \
    X(sdf_stack_depth, Hashed) \
    X(vector_grid_do, Hashed) \
    X(vector_grid_hash, Hashed) \
    X(vector_grid_density, Hashed) \
    X(vector_grid_mode, Hashed) \
    X(vector_grid_offset, Hashed) \
    X(vector_grid_axis, Hashed) \
    X(vector_grid_type, Hashed) \
    X(vector_grid_id, Hashed) \
    X(vector_grid_size, Hashed) \
    X(vector_grid_max_index, Hashed) \
    X(vector_grid_render_handle, No_Hash) \
    X(curve_fade_id, Hashed) \
    X(masking_uniforms, Hashed) \
    X(collision_uniforms, Hashed) \
    X(uniforms_gradients, Hashed) \
    X(uniforms_postprocess, Hashed) \
    X(uniforms_postprocess_secondary, Hashed) \
    X(uniforms_raymarch, Hashed) \
    X(advection_uniforms, Hashed) \
    X(advection_uniforms_limited, Hashed) \
    X(flames_contribution_to_scattering, Hashed) \
    X(direct_contribution_to_scattering, Hashed) \
    X(particles_contribution_to_scattering, Hashed) \
    X(ssbo_stats, No_Hash) \
    X(ssbo_bounds_reduction, No_Hash) \
    X(ssbo_debug, No_Hash) \
    X(ssbo_particles, No_Hash) \
    X(ssbo_particles_feedback, No_Hash) \
    X(ssbo_distance_fields, No_Hash) \
    X(ssbo_distance_fields_collider, No_Hash) \
    X(ssbo_distance_fields_particles, No_Hash) \
    X(ssbo_distance_fields_masks, No_Hash) \
    X(ssbo_forces, No_Hash) \
    X(ssbo_voxelization_vertices, No_Hash) \
    X(ssbo_vorticles, No_Hash) \
    X(model_arena, No_Hash) \
    X(ssbo_model_size, No_Hash) \
    X(ssbo_model_charged, No_Hash) \
    X(ssbo_model, No_Hash) \
    X(ssbo_transformed_vertices_size, No_Hash) \
    X(ssbo_transformed_vertices, No_Hash) \
    X(ssbo_soit_volume, No_Hash) \
    X(ssbo_vector_grid, No_Hash) \
    X(ssbo_vector_grid_size, No_Hash) \
    X(refused_vector_grid_arrows, Hashed) \
    X(limited_triangles_count, Hashed) \
    X(lighting_quality_multiplier, Hashed) \
    X(viewport_lighting_quality, Hashed) \
    X(export_lighting_quality, Hashed) \
    X(viewport_SDF_aa, Hashed) \
    X(viewport_SOIT_quality, Hashed) \
    X(export_SDF_aa, Hashed) \
    X(export_SOIT_quality, Hashed) \
    X(volume_post_process, Hashed) \
    X(particles_data, Hashed) \
    X(part_velocity_damping, Hashed) \
    X(particles_modulation_color, Hashed) \
    X(particles_emitters_data, Hashed) \
    X(particles_emitters_sim_data, Hashed) \
    X(particles_emitters_remaining, Hashed) \
    X(models, Hashed) \
    X(assets, No_Hash) \
    X(voxelization_sizes, No_Hash) \
    X(model_uploads, No_Hash) \
    X(capture_data, Hashed) \
    X(debug_data, Hashed) \
    X(scene_data, Hashed) \
    X(backplate, Hashed) \
    X(vf_data, Hashed) \
    X(diffusion_state, Hashed) \
    X(vorticles_pool_size, Hashed) \

SETTINGS_RECORD_FIELDS(Simulation_Context, SETTINGS_FIELDS_SIMULATION_CONTEXT)
#undef SETTINGS_FIELDS_SIMULATION_CONTEXT

#define SETTINGS_FIELDS_MODEL_MASK(X) \
    X(mode, Hashed) \
    X(meshes, Hashed) \
    X(bones, Hashed) \
    X(colors, Hashed) \
    X(refs, Hashed) \

SETTINGS_RECORD_FIELDS(Model_Mask, SETTINGS_FIELDS_MODEL_MASK)
#undef SETTINGS_FIELDS_MODEL_MASK

#define SETTINGS_FIELDS_BONE_FRAME(X) \
    X(frame, No_Hash) \
    X(xforms, No_Hash) \
    X(tracks, No_Hash) \

SETTINGS_RECORD_FIELDS(Bone_Frame, SETTINGS_FIELDS_BONE_FRAME)
#undef SETTINGS_FIELDS_BONE_FRAME

#define SETTINGS_FIELDS_MODEL(X) \
    X(uploaded, No_Hash) \
    X(asset, No_Hash) \
    X(bounds, No_Hash) \
    X(meshes, No_Hash) \
    X(bones, No_Hash) \
    X(skeleton_take, No_Hash) \
    X(bone_frames, No_Hash) \
    X(bone_frame_last, No_Hash) \
    X(bone_matrices, No_Hash) \
    X(bone_masks, No_Hash) \
    X(skeleton_frames, Hashed) \
    X(skeleton_animations, No_Hash) \
    X(vertices_offset, No_Hash) \
    X(bones_curr_offset, No_Hash) \
    X(bones_prev_offset, No_Hash) \
    X(bones_mask_offset, No_Hash) \
    X(transform_table_offset, No_Hash) \
    X(transform_table, No_Hash) \
    X(bones_swapped, No_Hash) \
    X(vertices, No_Hash) \
    X(vertices_transformed, No_Hash) \
    X(transformed_vertices_offset, No_Hash) \
    X(prev_mat, No_Hash) \
    X(curr_mat, Hashed) \
    X(masks, Hashed) \
    X(default_rendered_mask, Hashed) \
    X(rendered_masks, Hashed) \
    X(loop_animation, Hashed) \
    X(override_fps, Hashed) \
    X(frame_rate, Hashed) \
    X(frame_offset, Hashed) \
    X(duration_offset, Hashed) \
    X(albedo, Hashed) \
    X(volumetric_shading, Hashed) \
    X(lighting_bias, Hashed) \
    X(thickness_collision, Hashed) \

SETTINGS_RECORD_FIELDS(Model, SETTINGS_FIELDS_MODEL)
#undef SETTINGS_FIELDS_MODEL

#undef SETTINGS_RECORD_FIELDS
#undef SETTINGS_FIELD_VISIT
#undef SETTINGS_FIELD_COUNT

}  // namespace main::settings_fields
