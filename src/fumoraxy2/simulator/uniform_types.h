// The uniform blocks of the settings: records that the set-up fills every frame and the passes
// upload to their programs field by field under the fields' names.
#pragma once

#include "fumoraxy2/simulator/types_structs.h"

#include <array>

namespace fumoraxy_simulator {

// Which colour gradients are connected, uploaded as `gradient_flags`: bit 0 the smoke gradient,
// bit 1 the fire gradient, bit 2 + k the colour-over-life gradient and bit 7 + k the initial
// colour gradient of particle emitter k (k = 0 to 4).
struct Uniforms_Gradients {
    u32 gradient_flags = 0;
};

// Bits of `Uniforms_Advect_Simulation::flags`; all three are deprecated and read by no
// program (GLSL `_SIMULATION_FLAG_...` 1, 2, 4).
inline constexpr u32 advect_simulation_flag_advect_bfecc_velocity_deprecated = 1u << 0;
inline constexpr u32 advect_simulation_flag_smoke_diffusion_by_temp_deprecated = 1u << 1;
inline constexpr u32 advect_simulation_flag_disable_sticky_colliders_deprecated = 1u << 2;

// The simulation part of the advection block, 288 bytes of 4-byte fields. Uploaded as uniforms
// named "sim_" + field name, except the fields marked "not uploaded". Amounts and factors are
// per step, as the set-up prepares them; positions and lengths are in grid voxels.
struct Uniforms_Advect_Simulation {
    std::array<i32, 3> num_voxels{};  // simulation grid size
    f32 dt = 0;                       // step length
    f32 buoyancy = 0;
    f32 smoke_weight = 0;
    f32 force_tightness = 0;  // global forces: 0 added, 1 set the velocity
    f32 fuel_weight = 0;
    i32 simulation_mode = 0;  // not uploaded
    u32 sim_frame = 0;        // not uploaded
    i32 mask_shape = 0;       // `Mask_Shape`: 0 sphere, 1 box, 2 cylinder
    f32 mask_intensity = 0;
    f32 extinction_smoke_temperature = 0;
    f32 extinction_flames_loss = 0;
    f32 extinction_smoke_gain = 0;
    f32 combustion_flames_gain = 0;
    f32 combustion_temperature_gain = 0;
    f32 combustion_fuel_loss = 0;
    f32 _reserved0 = 0;
    f32 combustion_ignition_temperature = 0;
    f32 force_diffusion = 0;        // not uploaded; read by the diffusion
    f32 temperature_diffusion = 0;  // not uploaded; read by the diffusion
    f32 fuel_diffusion = 0;         // not uploaded
    f32 smoke_diffusion = 0;        // not uploaded; read by the diffusion
    f32 smoke_dissipation = 0;      // amount removed per step
    f32 flames_dissipation = 0;     // amount removed per step
    f32 combustion_gas_release = 0;
    f32 flames_diffusion = 0;       // not uploaded; read by the diffusion
    f32 temperature_cooling = 0;    // temperature factor per step
    f32 fuel_OIF = 0;               // oxygen premixed in the fuel
    f32 mask_distance = 0;          // width of the domain mask's transition
    // The advection derives its offsets from it; no program reads the uniform.
    std::array<f32, 3> advection_offset{};
    f32 overall_gravity = 0;          // scale of buoyancy and weight
    f32 force_dissipation_rate = 0;   // velocity factor per step
    f32 fuel_dissipation = 0;         // amount removed per step
    f32 fuel_dissipation_rate = 0;    // factor per step
    f32 smoke_dissipation_rate = 0;   // factor per step
    f32 flames_dissipation_rate = 0;  // factor per step
    f32 shredding_threshold_width = 0;
    i32 blocking_ground = 0;  // not uploaded
    std::array<f32, 3> wind_direction{};
    f32 wind_speed = 0;
    f32 wind_chaos = 0;
    f32 shredding_intensity = 0;
    f32 shredding_temp_threshold = 0;
    f32 _reserved1 = 0;
    std::array<f32, 3> wind_randomization{};
    f32 combustion_prog_combustion = 0;  // progressive ignition, 0 to 1
    f32 combustion_prog_extinction = 0;  // progressive extinction, 0 to 1
    i32 start_forces = 0;                // first global force
    i32 num_forces = 0;                  // number of global forces
    std::array<f32, 5> _reserved2{};
    std::array<u32, 2> _reserved3{};
    i32 _reserved4 = 0;
    std::array<f32, 4> _reserved5{};
    f32 flames_oxygen_weight = 0;  // oxygen taken by flames
    f32 color_diffusion = 0;       // not uploaded; read by the diffusion
    u32 flags = 0;                 // `advect_simulation_flag_...` bits; no program reads them
};
static_assert(sizeof(Uniforms_Advect_Simulation) == 288);

// Bits of `Uniforms_Advect_Emitter::flags` (GLSL `EMITTER_FLAG_...`).
inline constexpr u32 advect_emitter_flag_show_emitter = 1u << 0;
inline constexpr u32 advect_emitter_flag_shadow_caster = 1u << 1;

// One emitter, 144 bytes, uploaded as "emitter[<index>].<field name>". Strengths are targets,
// rates amounts per unit of time, tightness 0 adds the rate and 1 sets the value to the strength.
struct Uniforms_Advect_Emitter {
    f32 emit_pulse_cycle = 0;  // seconds
    f32 temperature_strength = 0;
    f32 fuel_strength = 0;
    f32 smoke_strength = 0;
    f32 fuel_max = 0;
    f32 smoke_max = 0;
    f32 temperature_max = 0;
    f32 fuel_rate = 0;
    f32 smoke_rate = 0;
    f32 temperature_rate = 0;
    std::array<f32, 3> smoke_primary_color{};  // colour in colored-smoke mode
    f32 fuel_tightness = 0;
    f32 emit_active = 0;  // emission factor, 0 off
    f32 smoke_tightness = 0;
    f32 emit_pulse_active = 0;  // fraction of each cycle during which the emitter emits
    f32 temperature_tightness = 0;
    f32 divergence_rate = 0;    // expansion source per unit of emission
    f32 velocity_transfer = 0;  // share of the shape's motion given to the fluid
    i32 start_shapes = 0;
    i32 num_shapes = 0;
    i32 start_forces = 0;
    i32 num_forces = 0;
    f32 divergence_rnd_scale = 0;
    f32 divergence_rnd_intensity = 0;  // 0 off
    i32 divergence_rnd_seed = 0;
    f32 divergence_rnd_speed = 0;
    std::array<f32, 3> emitter_albedo{};    // colour of the displayed emitter
    std::array<f32, 3> emitter_emissive{};  // emission colour of the displayed emitter
    u32 flags = 0;                          // `advect_emitter_flag_...` bits
    f32 emission_smoothness = 0;            // extra width of the emission edge, voxels
};
static_assert(sizeof(Uniforms_Advect_Emitter) == 144);

inline constexpr i32 max_advect_emitters = 8;

// The emitters of the advection block.
struct Uniforms_Advect_Limited {
    std::array<Uniforms_Advect_Emitter, max_advect_emitters> emitter{};
    i32 emitterCount = 0;  // 0 to 8
};
static_assert(sizeof(Uniforms_Advect_Limited) == 1156);

// The advection block: the simulation values, then the complete emitter data.
struct Uniforms_Advect {
    Uniforms_Advect_Simulation sim{};
    Uniforms_Advect_Limited _{};
};
static_assert(sizeof(Uniforms_Advect) == 1444);

// Bits of `Uniforms_Advect_Collider::flags` (GLSL `COLLIDER_FLAG_...`). The collider
// preparation of the simulation step considers only `volume_collider` colliders.
inline constexpr u32 advect_collider_flag_show_collider = 1u << 0;
inline constexpr u32 advect_collider_flag_shadow_caster = 1u << 1;
inline constexpr u32 advect_collider_flag_collider_emit_light = 1u << 2;
inline constexpr u32 advect_collider_flag_do_collisions = 1u << 3;
inline constexpr u32 advect_collider_flag_volume_collider = 1u << 4;
inline constexpr u32 advect_collider_flag_particle_collider = 1u << 5;

// One collider, 48 bytes, uploaded as "collider[<index>].<field name>"; the GLSL struct
// `Collider` has the same fields in the same order.
struct Uniforms_Advect_Collider {
    std::array<f32, 3> collider_albedo{};  // surface colour when drawn or lit
    f32 velocity_transfer_volume = 0;      // share of the collider's motion given to the fluid
    std::array<f32, 3> collider_emissive{};
    f32 velocity_transfer_particle = 0;  // share given to GPU particles
    i32 start_shapes = 0;                // first operation in the collider shape list
    i32 num_shapes = 0;                  // 0: no shape, the collider never collides
    f32 collider_active = 0;             // activity weight
    u32 flags = 0;                       // `advect_collider_flag_...` bits
};
static_assert(sizeof(Uniforms_Advect_Collider) == 48);

inline constexpr i32 max_colliders = 8;

// The colliders of the frame.
struct Uniforms_Colliders {
    std::array<Uniforms_Advect_Collider, max_colliders> collider{};
    i32 colliderCount = 0;  // 0 to 8
};
static_assert(sizeof(Uniforms_Colliders) == 388);

// The volume node's display settings, uploaded by the masking passes. Bools are 32-bit; the
// arrays of four hold one entry per modulation slot. Ranges and intensities are fractions.
struct Uniforms_Masking {
    u32 show_sim = 0;       // 32-bit bool: when 0 smoke, fuel and flames are not displayed
    i32 start_shapes = 0;   // first masking-shape operation in `uniforms_distance_ops_masks`
    i32 num_shapes = 0;     // 0: no masking shapes
    f32 border_mask_ramp = 0;  // exponent of the border fade
    u32 toggle_sharpening_technique = 0;  // 32-bit bool; no pass reads it
    // Cuts of the grid box, measured inward from each face as a fraction of the extent.
    f32 x_minus_border = 0;
    f32 x_plus_border = 0;
    f32 y_minus_border = 0;
    f32 y_plus_border = 0;
    f32 z_minus_border = 0;
    f32 z_plus_border = 0;
    // Length of the fade inward from each cut, as a fraction of the extent.
    f32 x_minus_width = 0;
    f32 x_plus_width = 0;
    f32 y_minus_width = 0;
    f32 y_plus_width = 0;
    f32 z_minus_width = 0;
    f32 z_plus_width = 0;
    f32 motionblur_intensity = 0;      // factor on the velocity giving the blur length
    f32 motionblur_min_intensity = 0;  // no pass reads it
    // `MotionBlur_Style` values per channel.
    i32 smoke_mb_style = 0;
    i32 temperature_mb_style = 0;
    i32 fuel_mb_style = 0;
    i32 flames_mb_style = 0;
    i32 colored_smoke_mb_style = 0;
    f32 sharpen_smoke_intensity = 0;
    f32 sharpen_fuel_intensity = 0;
    f32 sharpen_flames_intensity = 0;
    f32 sharpen_temperature_intensity = 0;
    f32 sharpen_colored_smoke_intensity = 0;
    // The five minimum intensities of sharpening and dilation: no pass reads them.
    f32 sharpen_smoke_min_intensity = 0;
    f32 sharpen_fuel_min_intensity = 0;
    f32 sharpen_flames_min_intensity = 0;
    f32 sharpen_temperature_min_intensity = 0;
    f32 sharpen_colored_smoke_min_intensity = 0;
    f32 dilate_smoke = 0;
    f32 dilate_temperature = 0;
    f32 dilate_flames = 0;
    f32 dilate_fuel = 0;
    f32 dilate_colored_smoke = 0;
    f32 dilate_min_smoke = 0;
    f32 dilate_min_temperature = 0;
    f32 dilate_min_flames = 0;
    f32 dilate_min_fuel = 0;
    f32 dilate_min_colored_smoke = 0;
    f32 dilate_softness = 0;  // 0 to 1: lowers the weight of the farther neighbours
    // Column i: the noise origin of slot i in grid voxels (first three floats).
    Mat4 modulation_noise_position{};
    std::array<f32, 4> modulation_noise_adv{};    // always 0
    std::array<f32, 4> modulation_noise_size{};   // spatial frequency (1 / noise size)
    std::array<f32, 4> modulation_noise_speed{};  // time factor
    std::array<i32, 4> modulation_noise_octaves{};
    std::array<i32, 4> modulation_noise_seed{};  // the low 16 bits shift the noise in time
    std::array<f32, 4> modulation_noise_lacunarity{};
    std::array<f32, 4> modulation_noise_gain{};
    std::array<f32, 4> modulation_constant_amplitude{};  // value of the `Constant` source
    i32 modulation_count = 0;  // active slots 0 .. count - 1, at most 4
    std::array<i32, 4> modulation_source_combustion{};  // `Modulation_Source_Elements_Combustion`
    std::array<i32, 4> modulation_mask_source{};        // `Masking_Source_Elements_Combustion`
    // 10 × `Modulation_Operator_Combustion` + `Modulation_Target_Elements_Combustion`; 1000 off.
    std::array<i32, 4> modulation_target_combustion{};
    std::array<f32, 4> modulation_bias{};  // no pass reads it
    std::array<f32, 4> modulation_gain{};  // no pass reads it
    std::array<f32, 4> modulation_source_min{};
    std::array<f32, 4> modulation_source_max{};
    std::array<f32, 4> modulation_mask_min{};
    std::array<f32, 4> modulation_mask_max{};
    std::array<f32, 4> modulation_target_mask_min{};
    std::array<f32, 4> modulation_target_mask_max{};
    std::array<f32, 4> modulation_min_intensity{};
    std::array<f32, 4> modulation_max_intensity{};
    // Layers of `Curve_Array_Texture`.
    std::array<i32, 4> modulation_per_octave_ramp{};
    std::array<i32, 4> modulation_source_ramp{};
    std::array<i32, 4> modulation_mask_ramp{};
    i32 volume_post_process = 0;  // `Volume_Post_Process_Type`
};
static_assert(sizeof(Uniforms_Masking) == 636);
// The raymarch block, 101 fields uploaded under their own names by `set_uniforms_raymarch`
// (except `unlit_mode`, which only chooses the program). The set-up fills it every frame; the
// frame drivers set `render_layer`, `show_bbox` and `checkerboard_rendering` before the passes.
// Ray space: one unit per simulation voxel, origin at the grid centre, z up.
struct Uniforms_Raymarch {
    f32 smoke_R_ramp = 0;  // per-channel exponents of the smoke colour ramp
    f32 smoke_G_ramp = 0;
    f32 smoke_B_ramp = 0;
    i32 smoke_coloring_source = 0;  // `Smoke_Coloring_Type`
    f32 smoke_remap_offset = 0;     // density remap before the smoke colour lookup
    f32 smoke_remap_scale = 0;
    f32 smoke_remap_ramp = 0;
    bool smoke_remap_by_temp = false;  // remap temperature instead of density
    f32 smoke_remap_offset_temp = 0;
    f32 smoke_remap_scale_temp = 0;
    std::array<f32, 4> color_thin_smoke{};   // ramp end colours; dense is the single colour
    std::array<f32, 4> color_dense_smoke{};
    f32 smoke_density_scale = 0;  // volume masking
    f32 flames_density_scale = 0;
    f32 density_clamp = 0;  // read by no program
    std::array<f32, 3> cam_f{};  // camera forward
    i32 rendering_style = 0;     // `Rendering_Style`
    std::array<f32, 3> cam_r{};  // camera right × aspect × tan(fov_y / 2)
    i32 simulation_mode = 0;     // `Simulation_Mode`
    std::array<f32, 3> cam_u{};  // camera up × tan(fov_y / 2)
    Render_Layer render_layer{};
    std::array<f32, 3> cam_pos{};  // camera position relative to the grid centre, voxels
    bool checkerboard_rendering = false;  // every other column, alternating per frame
    f32 translucency_limit = 0;  // render-style contrast of smoke, flames and alpha
    f32 translucency_sharpen = 0;
    f32 element_smoke_level = 0;
    f32 element_flames_level = 0;
    bool raymarch_sharpening = false;  // unsharp-mask the voxel samples
    bool raymarch_tricubic = false;    // blend tricubic samples in
    bool raymarch_accelerator = false; // use the pre-raymarch distances
    f32 scattering_intensity = 0;      // weight of the scattered emissive light
    f32 scattering_intensity_shapes = 0;
    bool show_bbox = false;
    f32 scaling = 0;  // voxel of the voxel texture in ray units (1 / upscaling factor)
    f32 raymarch_tricubic_intensity = 0;
    f32 raymarch_sharpening_intensityS = 0;
    f32 raymarch_sharpening_intensityF = 0;
    f32 raymarch_sharpening_intensityT = 0;
    f32 depth_min = 0;  // range of the depth layer
    f32 depth_max = 0;
    f32 temperature_range_min = 0;
    f32 temperature_range_max = 0;
    f32 smoke_range_min = 0;
    f32 smoke_range_max = 0;
    i32 channels_swizzling = 0;  // `Swizzle_Components`
    bool raymarch_tricubic_smoke = false;
    std::array<f32, 3> color_fuel{};
    f32 fuel_density_scale = 0;  // volume masking
    f32 fuel_density_min = 0;
    f32 flames_density_min = 0;
    f32 smoke_density_min = 0;
    bool raymarch_tricubic_shadows = false;  // sample the lighting volume tricubically
    f32 raymarch_step_len = 0;               // voxels
    bool raymarch_dithering = false;         // 4×4 Bayer jitter of the ray starts
    f32 raymarch_dithering_intensity = 0;    // in step lengths
    f32 element_fuel_level = 0;
    f32 smoke_density_clamp = 0;  // volume masking
    f32 derivative_normal_low = 0;
    f32 derivative_normal_med = 0;
    f32 derivative_normal_high = 0;
    f32 masking_intensity = 0;
    bool show_shapes = false;
    bool raymarch_tricubic_ambient = false;  // sample `Mip0` tricubically
    bool raymarch_accelerator_mip = false;   // skip empty steps by the occupancy volume
    bool raymarch_HQgradients = false;       // ignored by the colour functions
    bool unlit_mode = false;                 // chooses the unlit programs; not uploaded
    i32 frame_count = 0;
    f32 scattering_intensity_ground = 0;
    std::array<f32, 3> precomputed_light_dir{};
    bool use_precomputed_light_dir = false;
    f32 flames_alpha = 0;  // opacity contribution of fire
    f32 flames_remap_offset = 0;
    f32 flames_remap_scale = 0;
    f32 flames_remap_ramp = 0;
    bool flames_remap_clamp = false;
    std::array<f32, 4> flames_Ramp_color{};
    f32 flames_masking_by_flames = 0;
    f32 flames_masking_by_density = 0;
    f32 flames_R_ramp = 0;
    f32 flames_G_ramp = 0;
    f32 flames_B_ramp = 0;
    f32 blackbody_scale = 0;
    bool masking_active = false;
    f32 masking_ramp = 0;
    f32 masking_reference = 0;
    f32 masking_width = 0;
    f32 translucency_min = 0;  // temperature fade of fire
    f32 translucency_scale = 0;
    f32 powder_intensity = 0;
    i32 flames_coloring_source = 0;  // `Flames_Coloring_Type`
    i32 frame_oddness = 0;           // checkerboard phase, 0 or 1
    std::array<f32, 3> ao_intensity_em{};
    f32 ao_max_attenuation_em = 0;
    std::array<f32, 3> ao_intensity_dl{};
    bool ao_active = false;
    f32 ao_radius = 0;
    f32 ao_max_attenuation_dl = 0;
    f32 flames_range_min = 0;
    f32 flames_range_max = 0;
    bool use_orthographic = false;
    // Orthographic ray origins are `cam_pos` + (`cam_r` × u + `cam_u` × v) × this width.
    f32 orthographic_width = 0;
};
// The post-processing block: exposure, tone mapping and colour grading of the rendered image,
// and the bloom weights. Uploaded field by field under the fields' names.
struct Uniforms_Postprocess {
    i32 frame_count = 0;            // frame counter (no program reads it)
    i32 hdr_tonemapping_mode = 0;   // `Tonemapping_Mode`
    f32 exposure = 1;               // multiplier before tone mapping
    f32 real_gamma = 0;             // display gamma; 0 or less applies none
    f32 color_vibrance = 0;         // signed
    bool checkerboard_rendering = false;  // reconstruct the columns not rendered this frame
    f32 bloom_intensity = 0;
    f32 bloom_radius = 0;           // 0 keeps the two finest bloom levels, 1 gives all levels
    f32 brightness = 0;             // added after the contrast
    f32 contrast = 0;               // around 0.5; 0 leaves the colour alone
    f32 saturation = 0;             // 0 leaves the colour alone
    i32 frame_oddness = 0;          // 0 or 1, alternating per frame
};

// The secondary post-processing block: quantization, pixelisation, dithering, vignette and the
// final colour remap, plus the parameters of the stylisation filters (`rendering_style`).
// Levels of 64 or more switch a quantization off.
struct Uniforms_Postprocess_Secondary {
    f32 tonemap_dithering = 0;      // amplitude of the final ordered dither
    i32 rendering_style = 0;        // `Rendering_Style`
    i32 quantization_RGB = 64;      // levels per channel
    i32 pixel_size = 1;             // block size of the pixelised style
    i32 dither_type = 0;            // `Dither_Mode` of the quantization
    f32 quantization_dithering = 0;
    i32 quantization_Hue = 64;
    i32 quantization_Value = 64;
    i32 quantization_Saturation = 64;
    f32 kuwahara_intensity = 0;
    f32 chromatic_abb_distort = 0;
    i32 chromatic_abb_iterations = 1;
    std::array<f32, 3> edge_detect_color{};
    f32 edge_detect_ramp = 1;
    i32 edge_detect_style = 0;      // `Edge_Detect_Style`
    f32 edge_detect_base = 0;
    i32 vignette_width = 0;         // pixels
    i32 vignette_offset = 0;        // pixels
    f32 vignette_roundness = 0;
    f32 vignette_intensity = 0;     // 0 switches the vignette off
    // Filter parameters, sent by the stylisation passes under the names their programs use.
    f32 post_proc_extra_AKF_radius = 0;
    f32 post_proc_extra_AKF_anisotropy = 0;
    f32 post_proc_extra_FDOG_sigma_m = 0;
    f32 post_proc_extra_FDOG_phi = 0;
    f32 post_proc_extra_FXDOG_sigma_m = 0;
    f32 post_proc_extra_FXDOG_contrast = 0;
    f32 post_proc_extra_FXDOG_luminosity = 0;
    f32 post_proc_extra_GAU_sigma = 0;
    f32 post_proc_extra_AKF_sharpness = 0;
    f32 post_proc_extra_LIC_sigma = 0;
    f32 post_proc_extra_P_FDOG_sigma_e = 0;
    f32 post_proc_extra_P_FDOG_sigma_r = 0;
    f32 post_proc_extra_P_FDOG_tau = 0;
    f32 post_proc_extra_P_FXDOG_sigma = 0;
    f32 post_proc_extra_P_FXDOG_k = 0;
    f32 post_proc_extra_P_FXDOG_p = 0;
    f32 remap_ramp = 1;             // exponent on luma before the colour ramp
    i32 remap_style = 0;            // `Color_Remap_Style`
    bool remap_weight_channels = false;  // weight the palette distance by luminance
    f32 remap_dither_intensity = 0;
    i32 remap_dither_type = 0;      // `Color_Remap_Dither_type`
    i32 remap_dither_size = 1;      // period of the line and dot patterns
};

}  // namespace fumoraxy_simulator
