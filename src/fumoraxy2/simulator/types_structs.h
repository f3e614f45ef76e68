// Plain records of the simulator's settings: the shading settings with the sky, ground and
// lights, the small records that the simulation settings embed (capture, debug, scene, vector
// field, backplate, particles, diffusion, model-buffer arena), and GL object names (the scalar
// types and the matrix the records share are scalar_types.h's).
// No behaviour here; the set-up fills these records every frame and the passes read them.
#pragma once

#include "core/core.h"
#include "fumoraxy2/simulator/enums/enums.h"
#include "fumoraxy2/simulator/scalar_types/scalar_types.h"

#include <array>
#include <string>
#include <variant>
#include <vector>

namespace fumoraxy_simulator {

// A GL object name (texture, program, sampler) zero-extended to 64 bits; 0 means none.
using Handle = u64;

// Where the figures of the process's memory are read (core::read_memory_limits, or a test's
// stand-in); null where the storage it guards is not the process's own.
using Memory_Reader = core::Memory_Limits (*)();

// Colours are RGB (or RGBA) in 0..1, angles in degrees. A value described as a percentage is
// stored as set on its node (0 to 100) and turned into a factor by the pass that uses it.

// A point light; positions are in world units.
struct Point_Light_Data {
    // Position of the light.
    std::array<f32, 3> position{};
    // Intensity.
    f32 intensity = 0;
    // Size of the light bulb.
    f32 bulb_size = 0;
    // Colour.
    std::array<f32, 3> color{};
};

// A directional light, also the sun of the skybox. Its direction for azimuth a and elevation
// e is (sin a · cos e, cos a · cos e, sin e), see `light_direction`.
struct Directional_Light_Data {
    // Rotation of the direction about the vertical, degrees.
    f32 azimuth = 0;
    // Elevation of the direction, degrees.
    f32 elevation = 0;
    // Intensity.
    f32 intensity = 0;
    // Colour.
    std::array<f32, 3> color{};
    // Share of the sun's colour from the sky palette, percentage; applied only to the light that
    // is the skybox's sun.
    f32 inherit_sun = 0;
};

struct Ambient_Light_Data {
    // Intensity of the ambient light.
    f32 light_intensity = 0;
    // Ambient colour.
    std::array<f32, 3> color{};
    // Occlusion shadow intensity, percentage.
    f32 shadowing = 0;
    // Colour used in occluded areas.
    std::array<f32, 3> occlusion_color{};
    // Share of the sky colour from the sky palette, percentage.
    f32 inherit_sky = 0;
};

struct Spot_Light_Data {
    // Position of the light.
    std::array<f32, 3> position{};
    // Rotation of the direction, degrees.
    f32 azimuth = 0;
    // Elevation of the direction, degrees.
    f32 elevation = 0;
    // Full opening of the light cone, degrees.
    f32 cone_angle = 0;
    // Exponent of the penumbra falloff.
    f32 penumbra_ramp = 0;
    // Angle of the penumbra, degrees, taken off the cone angle.
    f32 penumbra_angle = 0;
    // Intensity.
    f32 intensity = 0;
    // Size of the light bulb.
    f32 bulb_size = 0;
    // Colour.
    std::array<f32, 3> color{};
};

// One light of the scene: the four variants in this order.
using Light_Data =
    std::variant<Point_Light_Data, Directional_Light_Data, Ambient_Light_Data, Spot_Light_Data>;

// Settings of the skybox node; colours as the node holds them.
struct Skybox_Data {
    // A directional light is connected to the skybox as its sun.
    bool has_sun = false;
    // That light's data; its intensity is 0 when there is no sun.
    Directional_Light_Data sun_light_data{};
    // `None`, `Uniform_Color`, `Atmosphere` or `Shade`.
    Background_Style background_style{};
    // Primary background colour.
    std::array<f32, 3> background_color{};
    // Secondary background colour (second end of the shade).
    std::array<f32, 3> background_secondary_color{};
    // Sky intensity, percentage.
    f32 background_intensity = 0;
    // Share of Mie (large-particle) scattering in the atmosphere, percentage.
    f32 background_atm_MIE = 0;
    // Share of Rayleigh (small-particle) scattering, percentage.
    f32 background_atm_RAYLEIGH = 0;
    // Base colour of the atmosphere.
    std::array<f32, 3> background_atm_color{};
    // Start of the shade: 0 % bottom, 50 % horizon, 100 % zenith.
    f32 background_shade_min = 0;
    // End of the shade, same scale.
    f32 background_shade_max = 0;
};

struct Ground_Data {
    // `None`, `Grid`, `Checkerboard`, `Noise` or `Uniform_Color`.
    Ground_Style ground_style{};
    // Distance in world units between the simulation volume and the ground plane.
    f32 ground_distance = 0;
    // Scale of the ground pattern in tiles per world unit.
    f32 ground_scale = 0;
    // Radius in world units of the area lit by scattering and direct light.
    f32 ground_lit_radius = 0;
    // Intensity of the shadow on the ground, percentage.
    f32 ground_shadow = 0;
    // The rest of the record has fixed values, which the set-up keeps as they start here.
    // Base colour of the grid style.
    std::array<f32, 3> ground_grid_color{0.102f, 0.110f, 0.114f};
    // Primary ground colour.
    std::array<f32, 3> ground_primary{};
    // Secondary ground colour.
    std::array<f32, 3> ground_secondary{};
    // Colour of major grid lines.
    std::array<f32, 3> ground_major_grid{0.251f, 0.251f, 0.251f};
    // Colour of minor grid lines.
    std::array<f32, 3> ground_minor_grid{0.157f, 0.157f, 0.157f};
    // Colour of the x axis line.
    std::array<f32, 3> ground_axis_x{0.494f, 0.176f, 0.227f};
    // Colour of the y axis line.
    std::array<f32, 3> ground_axis_y{0.055f, 0.330f, 0.004f};
    // Thickness of the axis lines.
    f32 ground_axis_thickness = 0.5f;
    // Thickness of major grid lines.
    f32 ground_major_thickness = 0.5f;
    // Thickness of minor grid lines.
    f32 ground_minor_thickness = 0.5f;
    // Anti-aliasing width of grid lines.
    f32 ground_grid_smoothing = 0.75f;
};

// Lighting and shading settings of the current frame.
struct Shading_Context {
    // The set-up has filled the shading settings from a shading node this frame; when false the
    // collider injection into the scattering pyramid is skipped.
    bool has_shading = false;
    // Extinction colour of the shadowing; the lighting uses 1 − this colour per component as the
    // extinction.
    std::array<f32, 3> extinction_color{};
    // Density clamp used while integrating shadows: the set-up stores 0.001 plus the node's value,
    // or 0.001 alone when no volume node is connected.
    f32 max_shadow_density = 0;
    // Softness of the shadow, percentage: higher values give more diffuse shadows (passed as
    // `spread`).
    f32 shadow_softness = 0;
    // Propagation radius of the scattering in voxels of each mip level.
    f32 scattering_radius = 0;
    // Occlusion of the scattering by density during the emissive blur.
    f32 scattering_occlusion = 0;
    // Intensity of the light scattering inside the smoke (carried to the raymarch uniforms by the
    // set-up).
    f32 scattering_intensity = 0;
    // Intensity of the scattering on shapes.
    f32 scattering_intensity_shapes = 0;
    // Intensity of the scattering on the ground.
    f32 scattering_intensity_ground = 0;
    // Decrease of the accumulated occlusion over distance in the emissive blur (the blur uses 1 −
    // this value as its per-voxel decay).
    f32 scattering_attenuation = 0;
    // Scattering extinction colour: per-component weight of the occlusion in the emissive blur
    // (the blur uses 1 − tinting).
    std::array<f32, 3> scattering_tinting{};
    // Volumetric shadow intensity, percentage; 0 when no volume node is connected.
    f32 shadowing_intensity = 0;
    // Scattering distance of the shadowing in world units; greater than zero switches on the blur
    // of the lighting volume.
    f32 shadowing_scattering = 0;
    // Shadow intensity of shapes (emitters and colliders), percentage.
    f32 shapes_shadowing_intensity = 0;
    // Powder effect, percentage: attenuates the light where it enters the cloud.
    f32 powder_intensity = 0;
    // Multi-octave phase function: extinction factor per octave, percentage.
    f32 mopf_attenuation = 0;
    // Multi-octave phase function: contribution factor per octave, percentage.
    f32 mopf_contribution = 0;
    // Multi-octave phase function: reduction of the phase eccentricity per octave, percentage.
    f32 mopf_phase_attenuation = 0;
    // Eccentricity of the phase function, percentage; lower values spread the scattering evenly,
    // higher values strengthen it when looking towards the light.
    f32 mopf_phase_excentricity = 0;
    // Number of octaves of the phase function.
    i64 mopf_octaves = 0;
    // Weight of low-frequency detail in the ambient-occlusion masking, percentage.
    f32 masking_low_freq = 0;
    // Weight of medium-frequency detail, percentage.
    f32 masking_med_freq = 0;
    // Weight of high-frequency detail, percentage.
    f32 masking_hi_freq = 0;
    // Colour of fuel, each component raised to the power 2.2 (linear light); filled by the set-up,
    // read by no pass.
    std::array<f32, 3> color_fuel{};
    // Colour of dense smoke: the shading node's single smoke colour when `smoke_coloring_source`
    // is `Single_Color`, else its dense smoke colour; red, green and blue raised to the power 2.2,
    // alpha as set. Read by no pass; the raymarch block carries the same value, and
    // `Simulation_Context` has an unconverted copy of the node's dense colour.
    std::array<f32, 4> color_dense_smoke{};
    // Colour of thin smoke, converted in the same way; read by no pass.
    std::array<f32, 4> color_thin_smoke{};
    // Intensity of the black-body emission; filled by the set-up, read by no pass.
    f32 blackbody_intensity = 0;
    // A skybox node is connected.
    bool has_skybox = false;
    // Sky settings.
    Skybox_Data skybox_data{};
    // A ground node is connected.
    bool has_ground = false;
    // Ground settings.
    Ground_Data ground_data{};
    // One entry per active light node, in the order the set-up finds them; each entry gets one
    // lighting pass and one ground lighting pass.
    std::vector<Light_Data> lights_data{};
};

// What a final image captures and how.
struct Capture_Data {
    // The layer to capture.
    Capture_Type capture_type{};
    // Premultiplied or straight alpha in the output.
    Blend_Mode blend_mode{};
    // Background colour of the capture preview.
    std::array<f32, 3> preview_background_color{};
    // How alpha is made for emissive pixels: unchanged, black to alpha, or luminance.
    Emissive_Alpha_Mode emissive_alpha_mode{};
    // Invert the alpha of the render layer.
    bool invert_render_alpha = false;
    // Invert the alpha of the shapes layer.
    bool invert_shapes_alpha = false;
    // How shapes appear in the capture.
    Shape_Rendering_Mode shapes_rendering{};
    // Masking of shape parts covered by the volume.
    Shape_Masking_Mode shapes_masking{};
    // The volume occludes particles.
    bool volume_occludes_particles = false;
    // Particles occlude the volume.
    bool particles_occlude_volume = false;
    // The volume is rendered.
    bool volume_rendered = false;
    // Particles are rendered.
    bool particles_rendered = false;
    // Outer blur radius of the motion vectors.
    f32 outer_blur_radius = 0;
    // Inner blur radius of the motion vectors.
    f32 inner_blur_radius = 0;
    // Lowest temperature of the exported temperature range.
    f32 temperature_range_min = 0;
    // Highest temperature of that range.
    f32 temperature_range_max = 0;
    // Lowest smoke density of the exported range, percentage.
    f32 smoke_range_min_pc = 0;
    // Highest smoke density of the exported range, percentage.
    f32 smoke_range_max_pc = 0;
    // Lowest flames density of the exported range, percentage.
    f32 flames_range_min_pc = 0;
    // Highest flames density of the exported range, percentage.
    f32 flames_range_max_pc = 0;
    // Shadowing intensity used to reconstruct normals, percentage.
    f32 normal_global_att_pc = 0;
    // Smoke density multiplier for normal reconstruction.
    f32 normal_density_boost = 0;
    // Intensity of the reconstructed normal.
    f32 normal_intensity = 0;
    // Normalise the reconstructed normal.
    bool normal_normalize = false;
    // Low-frequency contribution of the gradient normal.
    f32 derivative_normal_low = 0;
    // Medium-frequency contribution.
    f32 derivative_normal_med = 0;
    // High-frequency contribution.
    f32 derivative_normal_high = 0;
    // Nearest depth of the depth capture: the capture shows 1 − clamp((depth − `depth_min`) /
    // (`depth_max` − `depth_min`), 0, 1), so this depth and nearer ones give 1.
    f32 depth_min = 0;
    // Farthest depth of the depth capture: this depth and farther ones give 0.
    f32 depth_max = 0;
    // Shapes cast shadows; when false the shapes' shadowing intensity is 0 in every pass.
    bool shapes_cast_shadows = false;
    // The ground shows shadows in the shapes shadow capture.
    bool ground_receives_shadows = false;
    // The ground shows scattering in the shapes scattering captures.
    bool ground_receives_scattering = false;
    // Lower end of the alpha range of the capture.
    f32 alpha_range_min = 0;
    // Upper end of the alpha range.
    f32 alpha_range_max = 0;
    // Use one shadowing intensity per direction instead of the global one.
    bool six_points_per_direction_params = false;
    // Global shadowing intensity of the six-point capture, percentage.
    f32 six_points_global_att_pc = 0;
    // Top (up) direction's shadowing intensity, percentage.
    f32 six_points_global_att_pc_up = 0;
    // Bottom (down).
    f32 six_points_global_att_pc_dn = 0;
    // Right.
    f32 six_points_global_att_pc_rg = 0;
    // Left.
    f32 six_points_global_att_pc_lt = 0;
    // Back.
    f32 six_points_global_att_pc_bk = 0;
    // Front.
    f32 six_points_global_att_pc_fr = 0;
    // Light directions are world-space axes instead of axes relative to the camera.
    bool six_points_world_space = false;
    // Black background: the light is multiplied by the smoke's alpha; otherwise the light is made
    // independent of the alpha.
    bool six_points_black_background = false;
    // Smoke density boost of the six-point capture.
    f32 six_points_density_boost = 0;
    // Mask flames in the six-point capture.
    bool six_points_flames_mask = false;
    // Exposure adjustment of the six-point output.
    f32 six_points_exposure = 0;
    // Gamma adjustment.
    f32 six_points_gamma = 0;
    // Blacks adjustment.
    f32 six_points_blacks = 0;
    // Whites adjustment.
    f32 six_points_whites = 0;
};

struct Debug_Data {
    // Draw the vorticles.
    bool show_vorticles = false;
    // Show the masking debug view; the background pass then draws neither sky nor ground.
    bool show_masking = false;
    // Debug state of the application, read by the step.
    bool in_debugger = false;
};

struct Scene_Data {
    // Stylisation filter of the scene.
    Rendering_Style rendering_style{};
};

// Identity of the loaded vector field.
struct Vector_Field_Data {
    // Hash of the vector field's contents last uploaded; the set-up compares it to decide whether
    // to upload the field again.
    u64 vectors_hash = 0;
    // Hash of the vector field's file name last loaded.
    u64 filename_hash = 0;
};

struct Color_Gradient_Data {
    // A colour gradient sampled at 256 evenly spaced positions, RGBA. Used by
    // `Particles_Emitter_Data`; each table is uploaded as one 256-texel row of
    // `Gradient_Array_Texture`.
    std::array<std::array<f32, 4>, 256> colors{};
};

// One smoothing step of a projection recipe.
struct Multigrid_Node {
    i64 level = 0;  // multigrid level 0 to 4
    Projection_Iteration_Type type{};
    i64 iterations = 0;
    // Relaxation factor: below 1 the plain smoother runs, 1 or more the over-relaxed one.
    f64 weight = 0;
};

// Variance (in squared voxels) that diffusion has been asked for but not yet applied, carried
// from one step to the next.
struct Diffusion_State {
    f32 cumulative_smoke_variance = 0;
    f32 cumulative_temperature_variance = 0;
    f32 cumulative_fuel_variance = 0;
    f32 cumulative_flames_variance = 0;
    f32 cumulative_color_variance = 0;
    f32 cumulative_viscosity_variance = 0;
};

// The background image or image sequence behind the render.
struct Backplate {
    // Enabled on its node and the project shows backplates.
    bool active = false;
    // The file is the first frame of a numbered sequence; otherwise a single image.
    bool animated = false;
    i64 frame_rate = 0;     // frames per second of the sequence
    i64 first_frame = 0;    // the timeline frame at which the sequence starts
    i64 current_frame = 0;  // the sequence frame to show now
    Blend_Mode blend_mode{};  // how the image's alpha is stored
    std::string filename;  // the image, or the sequence's first frame
    // The image that `Backplate_Texture` holds now; empty when none.
    std::string last_filepath;
    // The file whose read failed last (it could not be read, or holds no image), with its size
    // and modification time (nanoseconds) then: it is read again only once either changes.
    // Empty when no read has failed since the last success.
    std::string refused_filepath;
    i64 refused_size = -1;
    i64 refused_mtime = 0;
    // Why the plate of `problem_filename` (a `filename`) shows nothing, in words for its node's
    // panel: a file that cannot be read, holds no image or one that cannot be shown. Empty
    // once a frame of it shows.
    std::string problem;
    std::string problem_filename;
};

// Simulation-wide particle settings.
struct Particles_Data {
    Main_Rendering_Mode main_rendering_mode{};
    bool has_particles = false;  // the whole particle system runs only when set
    bool part_HQ_rendering = false;
    f32 part_display_scale = 0;
    f32 part_simulation_connected = 0;  // weight of the grid velocity on the particles
    i64 part_trail_group = 0;           // particles per trail group, 1 when trails are off
    i64 part_trail_folding = 0;
    f32 part_trail_color_attenuation = 0;
    f32 part_trail_sphere_radius = 0;
    f32 part_trail_sphere_stretch = 0;
    f32 part_trail_inertia = 0;
    f32 part_trail_inverted_ramp = 0;
    Particles_Trail_Type part_trail_type{};
};

// One region of the model buffer.
struct Arena_Region {
    u64 offset = 0;
    u64 size = 0;
    u32 free = 0;  // a 32-bit flag: the region is not in use
};

// Sub-allocator of the model buffer: regions sorted by offset, covering its used part without
// gaps.
struct Arena {
    std::vector<Arena_Region> regions;
};

// One operation of a shape programme (emitters, colliders, masks, force masks), shared with
// the shaders as the std430 element `DistanceOp` (112 bytes). Positions and distances are in
// grid voxels, the centre of voxel i at i + 0.5; quaternions are (x, y, z, w), world from local.
struct Distance_Op {
    std::array<f32, 4> rot{0, 0, 0, 1};
    std::array<f32, 3> pos{};
    f32 scale = 1;  // uniform scale; the distances are multiplied by it
    std::array<f32, 4> previous_rot{0, 0, 0, 1};
    std::array<f32, 3> previous_pos{};
    f32 previous_scale = 1;
    // Operation code: primitives 0 to 24, modifiers 100 to 114, blends 200 to 207, warps 300 to
    // 303; primitives 0 to 17 are the `Emit_Type` values.
    i32 type = 0;
    std::array<f32, 7> params{};  // per type
    std::array<i32, 2> _{};       // unused
    // Particle shapes: first particle index in the upper 16 bits, particle count in the lower.
    i32 particles_info = 0;
    u32 is_moving = 0;  // 32-bit bool: the shape moved since the previous step
};
static_assert(sizeof(Distance_Op) == 112);

// `Force::type` values (GLSL `FORCE_TYPE_...`).
inline constexpr i32 force_type_point = 0;
inline constexpr i32 force_type_line = 1;
inline constexpr i32 force_type_noise = 2;
inline constexpr i32 force_type_vector_field = 3;
inline constexpr i32 force_type_toroidal = 4;

// A force acting on the fluid or on particles, shared with the shaders as the std430 element
// `Force` (144 bytes); position in grid voxels.
//   Point:        params[0] repel; falloff params[3] inner value, [4] outer value,
//                 [5] inverse exponent, [6] width, [7] inner bound.
//   Line:         [0] push, [1] twist, [2] repel; falloff [3] to [7]; [8] segment length
//                 (negative: an infinite line).
//   Noise:        [0] the float's bits hold the seed (low 16 bits) and the octave count (top 8
//                 bits); [1] lacunarity; [2] gain; [3] amplitude; [4] to [6] bias; [7] speed.
//   Vector field: [0] strength; [1] to [3] size of the field's box.
//   Toroidal:     [0] twist, [1] push, [2] repel; falloff [3] to [7]; [8] radius.
struct Force {
    std::array<f32, 4> rot{0, 0, 0, 1};
    std::array<f32, 3> pos{};
    // Noise: spatial scale; vector field: factor on the box size; point, line and toroidal:
    // the divergence (pressure source) before falloff.
    f32 scale = 1;
    i32 type = 0;  // `force_type_...`
    std::array<f32, 12> params{};
    // [0] inverse scale, [1] speed, [2] intensity, [3] seed of the chaos; the rest unused.
    std::array<f32, 7> chaos_params{};
    // Pairs of half floats, the first in the low 16 bits: [0] (smoke weight, temperature
    // weight), [1] (velocity weight, constant weight), [2] (smoke minimum, smoke maximum),
    // [3] (temperature minimum, temperature maximum).
    std::array<u32, 4> weighting_params{};
    i32 start_shapes = 0;  // first `Distance_Op` of the force's mask
    i32 num_shapes = 0;    // 0: no mask
    u32 curl_noise = 0;      // 32-bit bool: a noise force uses curl noise
    u32 should_display = 0;  // 32-bit bool: shown in the viewport
};
static_assert(sizeof(Force) == 144);

// A CPU-simulated particle that particle shapes read (std430 element `Particle_GPU`, 64 bytes).
struct Particle_GPU {
    std::array<f32, 3> position{};
    f32 size = 0;
    std::array<f32, 3> velocity{};
    f32 current_life = 0;
    std::array<f32, 4> rotational_speed{};  // quaternion
    std::array<f32, 3> impact_position{};
    f32 impact_size = 0;
};
static_assert(sizeof(Particle_GPU) == 64);

// Bits of the `flags` word of the particle emitter records (GLSL `PARTICLES_EMITTER_FLAG_...`).
inline constexpr i32 particles_emitter_flag_render = 1;
inline constexpr i32 particles_emitter_flag_inject_light = 2;
inline constexpr i32 particles_emitter_flag_inject_occlusion = 4;
inline constexpr i32 particles_emitter_flag_injection = 8;
inline constexpr i32 particles_emitter_flag_tricubic = 16;
inline constexpr i32 particles_emitter_flag_lit = 32;
inline constexpr i32 particles_emitter_flag_emissive = 64;
inline constexpr i32 particles_emitter_flag_pause_until_unfreeze = 256;
inline constexpr i32 particles_emitter_flag_unfreeze_with_collision = 512;
inline constexpr i32 particles_emitter_flag_unfreeze_with_mask = 1024;

// One particle emitter as the GPU particle passes read it (std430 element
// `GPU_particle_emitter`, 176 bytes), rebuilt from `Particles_Emitter_Data` every step.
// Rates and factors are already scaled from percentages.
struct GPU_Particle_Emitter {
    f32 fading_rate = 0;
    f32 velocity_scale = 0;
    f32 alpha_att = 0;
    f32 particles_occlusion = 0;
    f32 roundness = 0;
    i32 blur_type = 0;  // 0 none, 1 + `Particle_Blur_Type` otherwise
    f32 velocity_limit = 0;
    f32 sharpness = 0;
    f32 tightness_att = 0;
    f32 fixed_size = 0;  // 1 for the fixed-size render types
    i32 particles_color_filter_type = 0;
    f32 part_smoke_fading_rate = 0;
    f32 particles_filter_min = 0;
    f32 particles_filter_max = 0;
    f32 part_flames_fading_rate = 0;
    f32 part_temperature_fading_rate = 0;
    f32 part_fuel_fading_rate = 0;
    f32 part_velocity_fading_rate = 0;
    f32 part_bounce_randomization = 0;
    f32 part_tightness = 0;
    std::array<f32, 4> particles_modulation_color{};
    f32 part_display_scale = 0;
    f32 part_gravity_intensity = 0;
    f32 part_velocity_damping = 0;
    f32 color_att = 0;
    f32 part_colliders_repulsion_distance = 0;
    f32 part_colliders_repulsion_intensity = 0;
    i32 part_blend_type = 0;
    i32 flags = 0;  // `particles_emitter_flag_...`
    i32 part_bound_type = 0;   // `Particle_OOB_Type` off the ground
    i32 part_ground_type = 0;  // `Particle_OOB_Type` below the grid floor
    f32 particles_color_boost = 0;
    i32 curve_fade_id = 0;  // first of the five fading rows of the curve array
    i32 size_curve = 0;     // row of the size-over-life curve
    i32 start_shape = 0;
    i32 num_shapes = 0;
    i32 seed = 0;
    f32 part_unfreeze_min_simulation_force = 0;
    f32 part_unfreeze_min_particles_force = 0;
    std::array<f32, 2> _{};  // written as 0
};
static_assert(sizeof(GPU_Particle_Emitter) == 176);

// Settings of one "Emitter: Particles" node for the GPU particle passes, filled every frame by
// the simulation set-up. Positions are world units; settings described as percentages are
// stored as set (0 to 100).
struct Particles_Emitter_Data {
    // Transform of this step, the step before and the one before that (angles in degrees and
    // quaternions (x, y, z, w)).
    std::array<f32, 3> position{};
    std::array<f32, 3> rotation{};
    std::array<f32, 3> previous_position{};
    std::array<f32, 3> previous_rotation{};
    std::array<f32, 3> penultimate_position{};
    std::array<f32, 3> penultimate_rotation{};
    std::array<f32, 4> rotation_q{0, 0, 0, 1};
    std::array<f32, 4> previous_rotation_q{0, 0, 0, 1};
    std::array<f32, 4> penultimate_rotation_q{0, 0, 0, 1};
    // Colour gradients (emitters 0 to 4 only).
    bool has_initial_color_gradient = false;
    bool has_color_over_life_gradient = false;
    Color_Gradient_Data initial_color_gradient_data{};
    Color_Gradient_Data color_over_life_gradient_data{};
    // Emission amount: particles per 60 steps while active, and a burst on the switch's rising
    // edge.
    f32 part_emission_rate = 0;
    bool part_emitter_active = false;
    f32 part_emission_burst_size = 0;
    bool part_emitter_burst = false;
    // Kind and style.
    Particle_Blend_Type part_blend_type{};
    Particle_Type part_type{};
    Particle_Emission_Type part_emission_type{};
    i64 part_polygons_model_index = 0;    // 0 to 3: which imported model's triangles
    i64 part_polygons_emission_mask = 0;  // 0 none, 1 to 4 mask channel
    Particle_Emission_Style part_emission_style{};
    Particle_Emission_Condition part_emission_cond{};
    f32 part_emission_density = 0;
    i32 part_style_entangled_count = 0;
    i32 part_style_clumped_count = 0;
    f32 part_style_clumped_size = 0;  // percentage
    f32 part_emission_cluster_size = 0;
    // Per-particle ranges.
    f32 particles_min_size = 0;
    f32 particles_max_size = 0;
    f32 particles_min_mass = 0;
    f32 particles_max_mass = 0;
    f32 particles_min_physics = 0;
    f32 particles_max_physics = 0;
    f32 particles_min_lifetime = 0;  // seconds
    f32 particles_max_lifetime = 0;
    // Colour and temperature rules.
    Particle_Initial_Color_Type particles_initial_color_type{};
    Particle_Initial_Temperature_Type particles_initial_temperature_type{};
    Particle_Color_Filter_Type particles_color_filter_type{};
    // Reference speed of the "faster than" and "slower than" emission conditions.
    f64 part_emission_velocity_ref = 0;
    // Emission shape (half extents and radii in world units).
    std::array<f32, 3> part_emission_box_size{};
    f32 part_emission_box_bevel = 0;
    f32 part_emission_sphere_radius = 0;
    std::array<f32, 3> part_emission_ellipsoid_size{};
    f32 part_emission_cylinder_height = 0;
    f32 part_emission_cylinder_radius = 0;
    f32 part_emission_tube_thickness = 0;
    f32 part_emission_spiral_radius = 0;
    f32 part_emission_torus_minor_radius = 0;
    f32 part_emission_torus_major_radius = 0;
    f32 part_emission_spiral_revolutions = 0;
    f32 part_emission_spiral_height = 0;
    f32 part_emission_spiral_pinching = 0;
    bool part_emission_surface = false;
    f32 part_emission_jitter = 0;
    // Trails (the passes use the simulation-wide values of `Particles_Data`).
    i32 part_trail_group = 0;
    i32 part_trail_folding = 0;
    // Initial velocity.
    Particles_Initial_Velocity_Type part_initial_velocity_type{};
    std::array<f32, 3> part_cone_direction{};
    std::array<f32, 3> pos_force_offset{};
    std::array<f32, 3> part_min_speed{};
    std::array<f32, 3> part_max_speed{};
    bool part_extreme_speed = false;
    bool part_cone_inherited = false;
    f32 part_cone_spread = 0;  // radians
    f32 part_cone_filled = 0;
    f32 part_cone_rounding = 0;
    f32 part_emit_min = 0;
    f32 part_emit_max = 0;
    f32 part_speed_scale = 0;
    // Amounts that the particles inject into the grid.
    f32 part_inject_smoke = 0;
    f32 part_inject_flames = 0;
    i32 part_inject_temperature_ramp = 0;  // row of the curve array
    f32 part_inject_temperature_min = 0;
    f32 part_inject_temperature_max = 0;
    f32 part_inject_fuel = 0;
    f32 part_inject_velocity = 0;
    f32 particles_velocity_transfer = 0;
    // Collisions.
    f32 part_colliders_repulsion_distance = 0;
    f32 part_colliders_repulsion_intensity = 0;
    f32 particles_force_rnd_coherent = 0;
    f32 particles_bounciness_min = 0;
    f32 particles_bounciness_max = 0;
    f32 particles_friction_min = 0;
    f32 particles_friction_max = 0;
    // Look.
    f32 particles_occlusion = 0;  // percentage
    bool particles_color_filter_flip = false;
    f32 particles_filter_min = 0;
    f32 particles_filter_max = 0;
    std::array<f32, 4> particles_initial_color{};
    std::array<f32, 4> particles_modulation_color{};
    f32 part_display_scale = 0;
    f32 particles_color_boost = 0;  // percentage
    f32 particles_alpha = 0;        // percentage
    f32 particles_alpha_att = 0;    // percentage
    f32 particles_color_att = 0;    // percentage
    i32 particles_size_curve = 0;   // row of the curve array
    f32 particles_time_rnd = 0;     // percentage
    f32 particles_cycle_duration = 0;
    f32 particles_max_speed = 0;
    f32 particles_noise_frequency = 0;
    f32 particles_noise_speed = 0;
    // Fading and motion (percentages, except the gravity intensity).
    f32 particles_fading_rate = 0;
    f32 part_smoke_fading_rate = 0;
    f32 part_flames_fading_rate = 0;
    f32 part_temperature_fading_rate = 0;
    f32 part_fuel_fading_rate = 0;
    f32 part_velocity_fading_rate = 0;
    f32 part_bounce_randomization = 0;
    f32 part_tightness = 0;
    f32 part_gravity_intensity = 0;
    f32 part_velocity_damping = 0;
    f32 particles_fading_probability = 0;
    f32 particles_velocity_scale = 0;
    // Drawing.
    Particle_Render_Type particles_render_type{};
    Particle_Blur_Type particles_blur_type{};
    f32 particles_velocity_limit = 0;
    f32 particles_sharpness = 0;  // percentage
    f32 particles_roundness = 0;  // percentage
    // Behaviour switches.
    bool part_emission_frozen = false;
    bool part_injection = false;
    Particle_OOB_Type part_bound_type{};
    Particle_OOB_Type part_ground_type{};
    bool part_render = false;
    bool part_inject_light = false;
    bool part_inject_occlusion = false;
    f32 part_unfreeze_min_simulation_force = 0;
    f32 part_unfreeze_min_particles_force = 0;
    bool part_unfreeze_with_collision = false;
    bool part_unfreeze_with_mask = false;
    bool part_pause_until_unfreeze = false;
    i32 part_curve_fade = 0;  // first of the five fading rows of the curve array
    i32 seed = 0;
    i32 flags = 0;  // `particles_emitter_flag_...`
    // The emitter's slice of the particle shape operations.
    i32 start_shape = 0;
    i32 num_shapes = 0;
};

// Imported geometry, owned by the asset code; the settings hold pointers only.
struct Model;
struct Asset;

}  // namespace fumoraxy_simulator
