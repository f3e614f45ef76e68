// The simulation settings record and the fill rules that the simulation set-up applies to it.
//
// `Simulation_Context` carries every per-frame setting of the simulator and part of its running
// state: the set-up rewrites it from the node graph each frame before the frame driver runs,
// and the passes then only read it, apart from the fields that the simulator itself owns
// (buffer handles, counters, start-up values). Main thread only; nothing in it is locked. Its
// fields are in the order in which the change hash walks them; the buffer names and sizes, the
// asset links and the pressure solve's plan are left out of it (the lists of
// scripts/settings_hash_fields.py say which and why).
#pragma once

#include "fumoraxy2/simulator/texture.h"
#include "fumoraxy2/simulator/types_structs.h"
#include "fumoraxy2/simulator/uniform_types.h"

#include <array>
#include <vector>

namespace kam {
struct Context;
}

namespace fumoraxy_simulator {

// Positions and sizes in voxels are in units of the simulation grid; world units are the
// scene's, of which one voxel measures `voxel_size`.
struct Simulation_Context {
    // --- Host link and view ---
    // Asset context used to request imported assets; set once when the programs are compiled. Not
    // hashed.
    kam::Context *kam_ctx = nullptr;
    // Width and height in pixels of the internal render targets (viewport or export render); every
    // render pass sizes its dispatch from it.
    std::array<i64, 2> render_size{};
    // Width and height in pixels of the output image that the render is shown or exported at.
    std::array<i64, 2> output_size{};
    // Aspect ratio of the camera.
    f32 cam_aspect = 0;
    // Aspect ratio of the viewport panel.
    f32 viewport_aspect = 0;
    // Model matrix of the scene, read by the driver and the particle renderer.
    Mat4 model_mat{};
    // Projection × view × model matrix of the current camera.
    Mat4 pvm_mat{};

    // --- Frame control flags ---
    // Fast-upscaler switch of the simulation node.
    bool fast_upscaler = false;
    // The simulation node's freeze switch.
    bool is_frozen = false;
    // Request for the driver's loop capture this frame.
    bool should_capture_loop = false;
    // Request to reset the loop this frame (also set by the export pipeline).
    bool should_reset_loop = false;
    // Request for the driver's loop step this frame.
    bool should_step_loop = false;
    // Request for the driver's loop blend this frame.
    bool should_blend_loop = false;
    // Request for a hard reset this frame.
    bool should_hard_reset = false;
    // Request for a soft reset this frame.
    bool should_soft_reset = false;
    // Request for a simulation step this frame.
    bool should_step = false;
    // Display the first loop interval.
    bool should_display_first_interval = false;
    // Show the static blend of the loop intervals.
    bool should_display_static_blend = false;
    // A volume node is connected; passed to the masking pass.
    bool vol_connect = false;
    // A particle node is connected; only the set-up reads it.
    bool part_connect = false;
    // A simulation node is connected; only the set-up reads it.
    bool sim_connect = false;

    // --- Looping and frame counters ---
    // Loop time in simulation seconds; no pass reads it.
    f64 loop_time_sim = 0;
    // Time of the invocation in simulation seconds; no pass reads it.
    f64 invocation_time_sim = 0;
    // Loop bounds (minimum, maximum) in frames.
    std::array<i64, 2> loop_bounds{};
    // Number of frames repeated by `Repeat_Simulation`.
    i64 repeat_frames = 0;
    // Step counter of the simulation.
    i64 steps = 0;
    // Steps taken within the current loop cycle.
    i64 looped_progress_steps = 0;
    // Number of completed loop cycles.
    i64 looped_cycles_count = 0;
    // Steps counted across loop cycles; only the set-up reads it.
    i64 looped_absolute_steps = 0;
    // Progress within the current loop cycle, 0 to 1; drives the blend of the loop intervals.
    f32 looped_progress_fraction = 0;
    // Frame number: the set-up stores the simulation time in seconds times 60, truncated. Copied
    // into the post-process uniforms as the frame count.
    i64 frameID = 0;
    // Frame parity: the set-up replaces it by 1 minus its previous value each frame (0, 1, 0,
    // ...). Copied into the `frame_oddness` fields of `Uniforms_Raymarch` and
    // `Uniforms_Postprocess`. While the change hash is taken, this field and both copies are set
    // to 0 and restored afterwards, so the toggling does not count as a change.
    i64 frame_oddness = 0;
    // Reset when the loop restarts; no pass reads it.
    bool reset_at_loop = false;
    // No looping, loop or repeat.
    Simulation_Looping_Mode looping_mode{};
    // Which loop interval, or which blend of them, is shown.
    Blending_Mode blending_mode{};
    // Curve of the blend between loop intervals.
    Blending_Curve blending_curve{};

    // --- Advection settings ---
    // Upscaling factor of the render-only grid (`None`, ×2, ×3, ×4); when not `None` the renderer
    // reads the upscaled chains (for example `Advection_Upscaled`, `Mip_Adv_Upscale`).
    Upscaler_Setting upscaling{};
    // Linear or cubic interpolation when advecting the velocity.
    Advection_Mode velocity_advection_mode{};
    // Linear or cubic interpolation when advecting the quantities.
    Advection_Mode voxel_advection_mode{};
    // First, second or fourth order back-tracing.
    Advection_Accuracy advection_accuracy{};
    // Clamp advected quantities to their neighbourhood.
    bool voxel_limiting = false;
    // Clamp advected velocity to its neighbourhood.
    bool velocity_limiting = false;

    // --- Simulation clock ---
    // Current simulation time in seconds; passed as `time_in_seconds` to every pass that animates
    // noise or shapes.
    f64 simulation_time = 0;
    // Second clock of the loop bookkeeping: at the first arrival at the loop boundary the set-up
    // sets it to the simulation time; at each later arrival it moves into
    // `simulation_time_second_interval` and takes `simulation_time_first_interval`. No pass reads
    // it.
    f64 simulation_time_secondary = 0;
    // Simulation time cached at the first arrival at the loop boundary; later arrivals set
    // `simulation_time` back to it.
    f64 simulation_time_first_interval = 0;
    // Time saved from `simulation_time_secondary` at a later arrival; a soft reset resumes
    // `simulation_time` from it.
    f64 simulation_time_second_interval = 0;

    // --- Grid geometry ---
    // Edge of one voxel in world units.
    f32 voxel_size = 0;
    // Grid resolution in voxels along x, y, z.
    std::array<i64, 3> num_voxels{};
    // World-space offset of the grid: a world position p lies at (p + `zero_position_in_units`) /
    // `voxel_size` in voxels.
    std::array<f32, 3> zero_position_in_units{};
    // Offset of the simulation bounds in world units.
    std::array<f32, 3> bounds_offset{};
    // Bounds change of the simulation node; only the set-up reads it.
    std::array<f32, 3> bounds_delta{};

    // --- Pressure projection ---
    // Collision fudge factor.
    f32 collision_fudge = 0;
    // Strength of the hourglass filter.
    f32 hourglass_filter_strength = 0;
    // Number of projection iterations per step.
    i64 projection_iterations = 0;
    // Number of multigrid cycles.
    i64 multigrid_iterations = 0;
    // Iterations of the coarse solve.
    i64 solve_iterations = 0;
    // Successive over-relaxation iterations.
    i64 sor_iterations = 0;
    // Correction iterations.
    i64 correction_iterations = 0;
    // Relaxation factor of the smoother.
    f32 smooth_omega = 0;
    // Relaxation factor of the coarse solve.
    f32 solve_omega = 0;
    // Over-relaxation factor.
    f32 sor_omega = 0;
    // Start from the previous step's pressure.
    bool reuse_pressure_solution = false;
    // Stop velocity leaking through colliders.
    bool prevent_velocity_leakage = false;
    // The multigrid recipe, one list per projection iteration. Not hashed.
    std::vector<std::vector<Multigrid_Node>> projection_recipe{};

    // --- Render switches ---
    // Viewport renders in a checkerboard pattern, half of the pixels per frame.
    bool vp_checkerboard_rendering = false;
    // Viewport checkerboard setting carried from the configuration; only the set-up reads it.
    bool vp_disable_checkerboard_part = false;
    // Use the empty-space accelerator while raymarching; true from start-up until the set-up
    // overrides it.
    bool raymarch_accelerator = true;
    // The accelerator is taken from the mip pyramid; true from start-up until the set-up overrides
    // it.
    bool raymarch_accelerator_mip = true;
    // Full-resolution accelerator; set false at start-up and read by no pass.
    bool raymarch_accelerator_fullres = false;
    // Intensity of the screen bloom.
    f32 bloom_intensity = 0;

    // --- Domain boundaries ---
    // The bottom face of the box is closed.
    bool blocking_floor = false;
    // The top face is closed.
    bool blocking_ceiling = false;
    // The −x face is closed.
    bool blocking_minus_x = false;
    // The +x face is closed.
    bool blocking_plus_x = false;
    // The −y face is closed.
    bool blocking_minus_y = false;
    // The +y face is closed.
    bool blocking_plus_y = false;

    // --- Vorticity ---
    // Ramp of the vorticity response.
    f32 vorticity_ramp = 0;
    // Strength of the large-scale vorticity.
    f32 large_vorticity = 0;
    // Overall vorticity confinement strength.
    f32 vorticity = 0;
    // Vorticity driven by the velocity magnitude.
    f32 vorticity_velocity = 0;
    // Vorticity driven by temperature.
    f32 vorticity_temperature = 0;
    // Vorticity driven by smoke density.
    f32 vorticity_smoke = 0;
    // Constant vorticity term.
    f32 vorticity_constant = 0;
    // Smoke range (minimum, maximum) over which the smoke term acts.
    std::array<f32, 2> vorticity_smoke_range{};
    // Temperature range (minimum, maximum) over which the temperature term acts.
    std::array<f32, 2> vorticity_temperature_range{};

    // --- Vorticles ---
    // Vorticles are simulated.
    bool vorticles_active = false;
    // Number of vorticles.
    i32 vorticles_count = 0;
    // Random seed of their spawning.
    i32 vorticles_seed = 0;
    // Smallest vorticle size.
    f32 vorticles_min_size = 0;
    // Largest vorticle size.
    f32 vorticles_max_size = 0;
    // Fade ramp of a vorticle over its life.
    f32 vorticles_ramp = 0;
    // Smallest rotational velocity.
    f32 vorticles_min_velocity = 0;
    // Largest rotational velocity.
    f32 vorticles_max_velocity = 0;
    // Smallest push (translational) velocity.
    f32 vorticles_min_push_velocity = 0;
    // Largest push velocity.
    f32 vorticles_max_push_velocity = 0;
    // Shortest life.
    f32 vorticles_min_life = 0;
    // Longest life.
    f32 vorticles_max_life = 0;
    // Advection of the vorticles by the fluid velocity.
    f32 vorticles_advection = 0;
    // Damping of their motion.
    f32 vorticles_damping = 0;
    // Spawn shape, a `Vorticles_Position_Type` value.
    i32 vorticles_spawn_position_type = 0;
    // Orientation rule, a `Vorticles_Orientation_Type` value.
    i32 vorticles_spawn_rotation_type = 0;
    // Parameters of the spawn shape; their meaning depends on the spawn position type.
    f32 vorticles_param0 = 0;
    f32 vorticles_param1 = 0;
    f32 vorticles_param2 = 0;
    f32 vorticles_param3 = 0;
    f32 vorticles_param4 = 0;
    f32 vorticles_param5 = 0;
    f32 vorticles_param6 = 0;
    f32 vorticles_param7 = 0;
    // Constant orientation axis.
    std::array<f32, 3> vorticles_orientation_const{};
    // Axis used for shape-aligned orientation, a `Vorticles_Orientation_Axis` value.
    i32 vorticles_spawn_rotation_axis = 0;
    // Invert the rotation axis.
    bool vorticles_invert_rotation_axis = false;
    // Randomise the rotation axis.
    bool vorticles_randomize_rotation_axis = false;
    // Random spread of the spawn position per axis.
    std::array<f32, 3> vorticles_randomize_position{};
    // Random spread of the orientation.
    f32 vorticles_randomize_orientation = 0;
    // How sizes are spread between minimum and maximum, a `Vorticles_Min_Max_Use` value.
    i32 vorticles_size_spreading = 0;
    // Position of the spawn shape.
    std::array<f32, 3> vorticles_position{};
    // Rotation of the spawn shape as a quaternion.
    std::array<f32, 4> vorticles_rotation{};
    // Spawn on the surface of the shape instead of inside it.
    bool vorticles_surface = false;

    // --- Time step and mode ---
    // Simulation steps per second, the simulation node's `timestep`: each step advances
    // `simulation_time` by 1 / `timestep` seconds.
    f32 timestep = 0;
    // `Combustion` (smoke, temperature, fuel, flames) or `Colored_Smoke`; chooses program variants
    // and is passed as `simulation_mode` to the shaders.
    Simulation_Mode simulation_mode{};
    // Render without lighting: the lighting passes are replaced by a constant shadow volume and
    // the unlit raymarch variants are used.
    bool unlit_mode = false;

    // --- Density scales ---
    // Scale of fuel density for display.
    f32 fuel_density_scale = 0;
    // Fuel density below which nothing is shown.
    f32 fuel_density_min = 0;
    // Scale of smoke density.
    f32 smoke_density_scale = 0;
    // Smoke density threshold.
    f32 smoke_density_min = 0;
    // Upper clamp of smoke density.
    f32 smoke_density_clamp = 0;
    // Scale of flames density.
    f32 flames_density_scale = 0;
    // Flames density threshold.
    f32 flames_density_min = 0;

    // --- Smoke colouring ---
    // The shading node's thin smoke colour (RGBA) as set, without the power-2.2 conversion that
    // `Shading_Context` applies.
    std::array<f32, 4> color_thin_smoke{};
    // The shading node's dense smoke colour (RGBA) as set, unconverted, whatever the colouring
    // source.
    std::array<f32, 4> color_dense_smoke{};
    // A `Smoke_Coloring_Type` value.
    i32 smoke_coloring_source = 0;
    // Offset of the density remap before the colour ramp.
    f32 smoke_remap_offset = 0;
    // Scale of that remap.
    f32 smoke_remap_scale = 0;
    // Exponent (ramp) of that remap.
    f32 smoke_remap_ramp = 0;
    // Offset of the temperature remap.
    f32 smoke_remap_offset_temp = 0;
    // Scale of the temperature remap.
    f32 smoke_remap_scale_temp = 0;
    // Remap the smoke colour by temperature instead of density.
    bool smoke_remap_by_temp = false;
    // Ramp exponent of the red channel.
    f32 smoke_R_ramp = 0;
    // Ramp exponent of the green channel.
    f32 smoke_G_ramp = 0;
    // Ramp exponent of the blue channel.
    f32 smoke_B_ramp = 0;
    // Fuel is shown as its own element; only the set-up reads it.
    bool element_fuel_level = false;
    // Smoke is shown as its own element; only the set-up reads it.
    bool element_smoke_level = false;

    // --- Camera ---
    // Vertical field of view in degrees.
    f32 cam_fov = 0;
    // Forward unit vector of the camera (the lighting's `viewdir`).
    std::array<f32, 3> cam_f{};
    // Right unit vector.
    std::array<f32, 3> cam_r{};
    // Up unit vector.
    std::array<f32, 3> cam_u{};
    // Camera position in voxels relative to the grid centre: (camera world position +
    // `zero_position_in_units`) / `voxel_size` − `num_voxels` / 2.
    std::array<f32, 3> cam_pos{};
    // Orthographic projection.
    bool use_orthographic = false;
    // Width of the orthographic view in world units.
    f32 orthographic_width = 0;

    // --- Shape, force and particle lists (uploaded to storage buffers by their passes) ---
    // Forces acting on the fluid, uploaded to `ssbo_forces`.
    std::vector<Force> uniforms_forces{};
    // Forces acting on GPU particles.
    std::vector<Force> uniforms_particles_forces{};
    // Emitter shape programme (signed-distance operations), uploaded to `ssbo_distance_fields`
    // (binding 0 of the shape shaders).
    std::vector<Distance_Op> uniforms_distance_ops{};
    // Collider shape programme, uploaded to `ssbo_distance_fields_collider` (binding 0 of the
    // collider passes).
    std::vector<Distance_Op> uniforms_distance_ops_colliders{};
    // Particle-emitter shape programme.
    std::vector<Distance_Op> uniforms_distance_ops_particles{};
    // Masking shape programme.
    std::vector<Distance_Op> uniforms_distance_ops_masks{};
    // CPU-side particles used as shapes, uploaded to `ssbo_particles` (binding 2).
    std::vector<Particle_GPU> uniforms_particles{};
    // Per-emitter data of the GPU particles, refreshed each frame.
    std::vector<GPU_Particle_Emitter> gpu_particles_emitters_data{};
    // Deepest evaluation stack needed by the emitter shape programme.
    i64 uniforms_distance_ops_max_depth = 0;
    // Same for the collider programme. The injection of the simulation step chooses its `_2`,
    // `_4`, `_8` or `_16` variant from `uniforms_distance_ops_max_depth` alone; the passes that
    // evaluate both programmes choose it from the larger of the two.
    i64 uniforms_distance_ops_colliders_max_depth = 0;
    // Same for the particle-emitter programme.
    i64 uniforms_distance_ops_particles_max_depth = 0;
    // Same for the masking programme.
    i64 uniforms_distance_ops_masks_max_depth = 0;
    // Stack depth of the shape evaluators: 20 from start-up; the driver also writes it; no pass
    // reads it.
    i64 sdf_stack_depth = 20;

    // --- Vector-grid visualisation (state of the application's step) ---
    // Draw the velocity vector grid.
    bool vector_grid_do = false;
    // Hash of the vector-grid settings last used.
    u64 vector_grid_hash = 0;
    // Density of arrows; multiplied by 3.75 when `vector_grid_mode` is `_2D_Grid` before it is
    // sent as the uniform `density`.
    f32 vector_grid_density = 0;
    // A `Vector_Grid_Vis_Mode` value (3-D or 2-D grid).
    i64 vector_grid_mode = 0;
    // Offset of the 2-D slice.
    f32 vector_grid_offset = 0;
    // A `Vector_Grid_Vis_Axis` value.
    i64 vector_grid_axis = 0;
    // The kind of field the vector-grid overlay shows, sent as the uniform `force_type` of
    // `Fill_Vector_Grid`: 0 vector-field force, 1 noise force (the one whose node id is
    // `vector_grid_id`), 2 velocity grid, 3 point force, 4 line force, 5 toroidal force, 6
    // vorticles.
    i64 vector_grid_type = 0;
    // Identity of the node that owns the visualisation.
    i64 vector_grid_id = 0;
    // Arrow grid size.
    std::array<i32, 3> vector_grid_size{};
    // Element index in `ssbo_vector_grid` at which the `Max_Vector_Grid` reduction leaves the
    // longest arrow length.
    i64 vector_grid_max_index = 0;
    // The texture the force arrows' occlusion test reads: the viewport's shape image, each
    // pixel's distance to the nearest shape in voxels in alpha (1e9 where none is hit); set by
    // the viewport rendering, 0 until it first runs.
    u32 vector_grid_render_handle = 0;

    // --- Uniform blocks (each a record of its own, uploaded by name) ---
    // Index of a fade curve; no pass reads it.
    i32 curve_fade_id = 0;
    // Volume masking block.
    Uniforms_Masking masking_uniforms{};
    // Colliders block, up to 8 colliders.
    Uniforms_Colliders collision_uniforms{};
    // Gradient flags, uploaded as `gradient_flags`.
    Uniforms_Gradients uniforms_gradients{};
    // Post-process block.
    Uniforms_Postprocess uniforms_postprocess{};
    // Secondary post-process block.
    Uniforms_Postprocess_Secondary uniforms_postprocess_secondary{};
    // Raymarch block.
    Uniforms_Raymarch uniforms_raymarch{};
    // Advection block with up to 8 emitters.
    Uniforms_Advect advection_uniforms{};
    // The emitter part of the advection block, with its `emitterCount`, used by render passes that
    // evaluate emitters.
    Uniforms_Advect_Limited advection_uniforms_limited{};

    // --- Scattering contributions ---
    // Weight of the flames' emission in the scattering volume.
    f32 flames_contribution_to_scattering = 0;
    // Weight of the direct light in the scattering volume.
    f32 direct_contribution_to_scattering = 0;
    // Weight of the GPU particles' colour in the scattering volume.
    f32 particles_contribution_to_scattering = 0;

    // --- GPU buffers and model storage ---
    // Handle of the statistics buffer of the debug window.
    u32 ssbo_stats = 0;
    // Handle of the bounds-reduction buffer.
    u32 ssbo_bounds_reduction = 0;
    // Handle of the debug buffer.
    u32 ssbo_debug = 0;
    // Handle of the buffer of `uniforms_particles`.
    u32 ssbo_particles = 0;
    // Handle of the particle feedback buffer.
    u32 ssbo_particles_feedback = 0;
    // Handle of the emitter shape buffer.
    u32 ssbo_distance_fields = 0;
    // Handle of the collider shape buffer.
    u32 ssbo_distance_fields_collider = 0;
    // Handle of the particle-emitter shape buffer.
    u32 ssbo_distance_fields_particles = 0;
    // Handle of the masking shape buffer.
    u32 ssbo_distance_fields_masks = 0;
    // Handle of the force buffer.
    u32 ssbo_forces = 0;
    // Handle of the voxelization vertex buffer.
    u32 ssbo_voxelization_vertices = 0;
    // Handle of the vorticle buffer.
    u32 ssbo_vorticles = 0;
    // Sub-allocator of the model buffer.
    Arena model_arena{};
    // Size in bytes of the model buffer.
    i64 ssbo_model_size = 0;
    // Bytes of the model buffer's growth beyond its first size that the asset package's import
    // budget holds (given back when the context ends).
    i64 ssbo_model_charged = 0;
    // Handle of the buffer of all uploaded mesh data.
    u32 ssbo_model = 0;
    // Size in bytes of the transformed-vertex buffer.
    i64 ssbo_transformed_vertices_size = 0;
    // Handle of the buffer of animated, transformed vertices.
    u32 ssbo_transformed_vertices = 0;
    // Handle of the particle order-independent-transparency volume.
    u32 ssbo_soit_volume = 0;
    // Handle of the vector-grid buffer.
    u32 ssbo_vector_grid = 0;
    // Its size in four-component elements: twice the number of arrows (the buffer holds 32 bytes
    // per arrow); 4 at start-up with a 16-byte buffer.
    i64 ssbo_vector_grid_size = 4;
    // An arrow count whose buffer the machine could not give: the buffer keeps its size, and
    // that count is not asked for again until another one has been.
    i64 refused_vector_grid_arrows = 0;
    // Count of limited triangles; no pass reads it.
    u32 limited_triangles_count = 0;

    // --- Quality ---
    // Resolution divisor of the lighting volume: 4 >> min(q, 2), that is 4, 2 or 1, where q is
    // `export_lighting_quality` while exporting and `viewport_lighting_quality` otherwise.
    i32 lighting_quality_multiplier = 0;
    // Lighting quality level of the viewport (0 and up).
    i64 viewport_lighting_quality = 0;
    // Lighting quality level of exports.
    i64 export_lighting_quality = 0;
    // Anti-aliasing of shapes in the viewport.
    SDF_Aa_Mode viewport_SDF_aa{};
    // Particle transparency quality in the viewport.
    SOIT_Quality viewport_SOIT_quality{};
    // Anti-aliasing of shapes in exports.
    SDF_Aa_Mode export_SDF_aa{};
    // Particle transparency quality in exports.
    SOIT_Quality export_SOIT_quality{};
    // Post-process applied to the volume.
    Volume_Post_Process_Type volume_post_process{};

    // --- Particles ---
    // Global particle settings; its `has_particles` switches every particle pass.
    Particles_Data particles_data{};
    // Velocity damping of particles; no pass reads it.
    f32 part_velocity_damping = 0;
    // Colour modulation of particles.
    std::array<f32, 4> particles_modulation_color{};
    // Settings of every particle emitter.
    std::vector<Particles_Emitter_Data> particles_emitters_data{};
    // Emitter settings as used by the simulation step.
    std::vector<Particles_Emitter_Data> particles_emitters_sim_data{};
    // Per-emitter remainder of the particle emission, carried between frames.
    std::vector<f64> particles_emitters_remaining{};

    // --- Models and assets ---
    // The models of up to four imported meshes in use (null where there is none).
    std::array<Model *, 4> models{};
    // Every imported asset. Not hashed.
    std::vector<Asset *> assets{};
    // Per model slot, the grid size of the last full clear of its volumes (zero when the slot
    // has not been cleared since its model arrived); while it holds, the voxelization clears
    // only the tiles that its previous run wrote. Not hashed.
    std::array<std::array<u32, 3>, 4> voxelization_sizes{};
    // Counts the uploads of model vertex data: a model uploaded again into the same place is
    // still new to the voxelization. Not hashed.
    u64 model_uploads = 0;

    // --- Sub-records ---
    // What the final image captures and how.
    Capture_Data capture_data{};
    // Debug switches.
    Debug_Data debug_data{};
    // Scene-wide rendering style.
    Scene_Data scene_data{};
    // Background image sequence.
    Backplate backplate{};
    // Identity of the loaded vector field.
    Vector_Field_Data vf_data{};
    // Accumulated diffusion variances, reset by the driver.
    Diffusion_State diffusion_state{};
    // Capacity of the vorticle buffer.
    i64 vorticles_pool_size = 512;
};

// --- fill rules ---

// Resolution divisor of the lighting volume for a lighting quality level: 4 >> min(q, 2), with
// q taken as unsigned, so 4, 2 or 1 (and 1 for a negative level).
i32 lighting_quality_multiplier(i64 quality);

// `frameID` for a simulation time in seconds: the time × 60, truncated. A time that is not a
// finite number gives 0; one beyond the 64-bit range gives the nearest end of it.
i64 frame_id_from_time(f64 simulation_time);

// `frame_oddness` of the next frame: 1 minus the previous value (0, 1, 0, ...).
constexpr i64 next_frame_oddness(i64 previous) { return 1 - previous; }

// The `density` uniform of the vector-grid display: × 3.75 for a 2-D slice.
f32 vector_grid_density_uniform(f32 vector_grid_density, i64 vector_grid_mode);

// A world position in grid voxels: (p + `zero_position_in_units`) / `voxel_size`.
std::array<f32, 3> world_to_voxels(std::array<f32, 3> world_position,
                                   std::array<f32, 3> zero_position_in_units, f32 voxel_size);
// `cam_pos`: the camera's position in voxels relative to the grid centre, that is
// `world_to_voxels` of the camera minus `num_voxels` / 2.
std::array<f32, 3> camera_grid_position(std::array<f32, 3> camera_world_position,
                                        std::array<f32, 3> zero_position_in_units,
                                        f32 voxel_size, std::array<i64, 3> num_voxels);

// Iterations of the pressure projection per step: the length of `projection_recipe` when the
// set-up parsed a recipe, else `projection_iterations`.
i64 projection_iteration_count(const Simulation_Context &sim_ctx);

// What the grid-following texture sizes depend on, from the settings; the model flags (a slot
// holds a model whose data is uploaded) come from the asset side.
Volume_Size_Inputs volume_size_inputs(const Simulation_Context &sim_ctx,
                                      std::array<bool, 4> model_uploaded);

// `max_shadow_density` of the shading record: 0.001 plus the shading node's value, or 0.001
// alone when no volume node is connected.
f32 max_shadow_density(f32 node_value, bool vol_connect);
// `shadowing_intensity` of the shading record: the node's percentage, or 0 when no volume node
// is connected.
f32 shadowing_intensity(f32 node_value, bool vol_connect);

// A node colour in linear light: red, green and blue raised to the power 2.2, alpha as set.
std::array<f32, 3> linear_color(std::array<f32, 3> rgb);
std::array<f32, 4> linear_color(std::array<f32, 4> rgba);
// The dense smoke colour of the shading record (and of the raymarch block), in linear light:
// the node's single smoke colour when the colouring source is `Single_Color`, else its dense
// smoke colour.
std::array<f32, 4> shading_dense_smoke_color(Smoke_Coloring_Type source,
                                             std::array<f32, 4> single_color,
                                             std::array<f32, 4> dense_color);

// Direction of a directional or spot light with azimuth a and elevation e in degrees:
// (sin a · cos e, cos a · cos e, sin e).
std::array<f32, 3> light_direction(f32 azimuth_degrees, f32 elevation_degrees);

}  // namespace fumoraxy_simulator
