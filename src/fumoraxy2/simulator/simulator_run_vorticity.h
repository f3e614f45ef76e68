// Vorticity confinement and vorticles: the two mechanisms of the simulation step that add
// small-scale swirl to the velocity.
//
// - Confinement measures the curl of the velocity at full and at a quarter of the resolution
//   and pushes each voxel along cross(N, curl), N the normalised gradient of the curl's
//   magnitude, with a per-voxel weight made of the coarse speed, the temperature, the smoke and
//   a constant term.
// - Vorticles are a pool of `vorticles_pool_size` vortex particles in `ssbo_vorticles` (made by
//   the context at start-up): each is spawned on a shape, carried by the flow, fades in and out
//   over its life and adds its spin and push into the velocity every step.
//
// `do_vorticity` runs once per step between the diffusion and the pressure projection;
// `init_vorticles` empties the pool at start-up and on every hard reset. The passes are
// declared one by one for the step and for the tests. Main thread only, with the programs built.
#pragma once

#include "core/core.h"
#include "fumoraxy2/simulator/types_structs.h"

#include <array>

namespace fumoraxy_simulator {

struct Context;
struct Simulation_Context;

// One record of the vorticle pool, as the shaders lay it out (std430, 48 bytes).
struct Vorticle {
    std::array<f32, 3> position{};       // centre, in voxels of the velocity grid
    f32 size = 0;                        // radius of influence, in voxels
    std::array<f32, 3> rotation_axis{};  // unit length at spawn, then drawn towards the curl
    f32 rotation_velocity = 0;           // spin speed
    f32 lifetime = 0;                    // seconds
    f32 current_lifetime = 0;            // relative age; 1 or more respawns at the next update
    f32 advection_intensity = 0;         // `vorticles_advection` when it spawned
    f32 push_velocity = 0;               // speed along the axis
};
static_assert(sizeof(Vorticle) == 48);
inline constexpr usize vorticle_record_bytes = sizeof(Vorticle);

// The uniforms of the confinement pass, from the settings: the percentages × 0.01 and the
// ramp as its reciprocal (infinite for a ramp of 0, which turns the ramp off).
struct Vorticity_Confinement_Uniforms {
    f32 vorticity = 0;
    f32 large_vorticity = 0;
    f32 vorticity_velocity = 0;
    f32 vorticity_temperature = 0;
    f32 vorticity_smoke = 0;
    f32 vorticity_constant = 0;
    std::array<f32, 2> temperature_thresholds{};  // kelvin, as set
    std::array<f32, 2> smoke_thresholds{};        // × 0.01
    f32 vorticity_ramp = 0;                       // 1 / ramp
    f32 dt = 0;                                   // the step's length
    std::array<i32, 3> size{};                    // the simulation grid
};
Vorticity_Confinement_Uniforms vorticity_confinement_uniforms(const Simulation_Context &sim);

// True when the settings ask for confinement: `vorticity` or `large_vorticity` above 0.
bool vorticity_confinement_active(const Simulation_Context &sim);

// "Sim: Vorticles Init": kills every vorticle of the pool (lifetime −1, relative age 1, the
// rest 0), so every slot respawns at the next update. Logs "Init vorticles".
void init_vorticles(Context *ctx);

// Section "Sim: Vorticity + Vorticles" of the step: with confinement active the velocity
// reduction, the large-scale and full-scale curl and the confinement push; with
// `vorticles_active` the vorticle update and injection; in that order. Nothing is dispatched
// when neither is asked for.
void do_vorticity(Context *ctx);

// "Sim: Velocity Reduction": the 4 × 4 × 4 block means of `Velocity` into slot +0 of
// `Velocity_Coarse`.
void do_velocity_reduction(Context *ctx);
// "Sim: Calculate Large Vorticity" (`large_scale`: the curl of `Velocity_Coarse` +0 into its
// slot +1) or "Sim: Calculate Vorticity" (the curl of `Velocity` +0 into its slot +1).
void do_calculate_vorticity(Context *ctx, bool large_scale);
// "Sim: Vorticles Update": respawns the dead slots of the whole pool and moves, turns and ages
// the live ones.
void do_vorticles_update(Context *ctx);
// "Sim: Vorticity Confinement": the push along cross(N, curl) into `Velocity` +0, in place.
// Relies on the reduction and both curls of the same step. Runs a variant of the program
// without the scale whose strength is off, unless `plain_passes`; both give the same bits.
void do_vorticity_confinement(Context *ctx);
// "Sim: Vorticles Injection": the first `vorticles_count` vorticles' swirl added into
// `Velocity` +0, in place.
void do_vorticles_injection(Context *ctx);

}  // namespace fumoraxy_simulator
