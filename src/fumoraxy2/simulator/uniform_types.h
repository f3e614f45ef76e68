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

// TODO: the fields of these blocks come with the passes that upload them (masking,
// raymarching, post-processing); until then they are empty.
struct Uniforms_Masking {};
struct Uniforms_Raymarch {};
struct Uniforms_Postprocess {};
struct Uniforms_Postprocess_Secondary {};

}  // namespace fumoraxy_simulator
