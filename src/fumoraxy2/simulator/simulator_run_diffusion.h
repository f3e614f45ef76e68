// Diffusion: the step's Gaussian blurs of the velocity (viscosity) and of the voxel data (smoke,
// temperature, fuel and flames, or smoke and colour in coloured-smoke mode), on the simulation
// grid and on the upscaled grid.
//
// Every setting is a spread radius per second. Each step converts it into a variance in squared
// voxels, so that the blurs add up to the requested spread whatever the step rate and voxel
// size; amounts too small to be worth a blur are saved up in the settings' `diffusion_state`
// until they are. One blur is up to a few iterations of three separable passes (x, y, z), each
// spreading at most `diffusion_max_pass_variance`, with the programs of the kernel half-width
// that the iteration's widest sigma needs.
//
// Main thread only, with the programs built. `do_step` calls `do_diffusion` once per step.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"

#include <array>
#include <vector>

namespace fumoraxy_simulator {

struct Context;
struct Simulation_Context;
struct Diffusion_State;

// The most variance (squared voxels) one step applies to a quantity; more is dropped.
inline constexpr f32 diffusion_max_variance_per_step = 160.0f;
// Below this variance (squared voxels) a request is saved for a later step.
inline constexpr f32 diffusion_min_applied_variance = 0.0625f;
// The most variance one iteration of the three passes spreads (just under 11²).
inline constexpr f32 diffusion_max_pass_variance = 120.978004f;
// The widest kernel half-width that has programs.
inline constexpr i64 diffusion_max_kernel_half_width = 40;

// The variances (squared voxels) that one step applies.
struct Diffusion_Amounts {
    f32 velocity = 0;
    // Per channel of `Advection`: smoke, temperature, fuel, flames; or smoke and the colour in
    // the three others in coloured-smoke mode.
    std::array<f32, 4> voxel{};
    // The same on the upscaled grid, U² times as much.
    std::array<f32, 4> voxel_upscaled{};
};

// Adds this step's requests of the six quantities to `state`, takes what is worth a blur now and
// leaves the rest (or zero) in `state`. A request is radius² / `timestep` / `voxel_size`²;
// nothing is requested while the step rate or the voxel size is not positive. A NaN saved sum
// counts as the maximum for the colour and the velocity, as nothing for the other quantities.
Diffusion_Amounts take_diffusion_variances(const Simulation_Context &sim, Diffusion_State *state);

// One iteration of a blur: the kernel half-width shared by the channels and each channel's
// Gaussian, as the passes upload them.
struct Diffusion_Iteration {
    i64 kernel_half_width = 0;  // 4, 8, ..., 40
    std::array<f32, 4> sigma{};  // voxels
    std::array<f32, 4> reciprocal_total_weight{};                 // 1 / Σ exp(−k² / 2σ²), |k| ≤ K
    std::array<f32, 4> negative_reciprocal_half_sigma_squared{};  // −1 / 2σ²
};

// The kernel half-width for a sigma (voxels): the multiple of 4 at or above 4σ, at most 40 (and
// at least 4).
i64 diffusion_kernel_half_width(f32 sigma);

// The iterations that spread `variance` (squared voxels, per channel): as many as the channel
// needing most takes, each channel's share equal across its own iterations; a channel that is
// done early (or has nothing to spread) gets sigma 0.1, which leaves it practically unchanged.
// Empty when no channel has anything to spread; a variance that is not a finite positive number
// spreads nothing.
std::vector<Diffusion_Iteration> plan_diffusion(std::array<f32, 4> variance);

// Section "Sim: Diffusion": the variance bookkeeping of one step, then the blurs of `Velocity`,
// of `Advection` and (with upscaling on and the fast upscaler off) of `Advection_Upscaled`.
// Every pass reads the current slot of its chain, writes the next one and rotates the chain;
// nothing is dispatched for a quantity without variance to apply.
void do_diffusion(Context *ctx);

}  // namespace fumoraxy_simulator
