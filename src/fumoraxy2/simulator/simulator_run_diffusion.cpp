#include "fumoraxy2/simulator/simulator_run_diffusion.h"

#include "core/format.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulator_run.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace fumoraxy_simulator {

namespace {

// The variance (squared voxels) per squared world unit of radius that one step requests:
// 1 / timestep / voxel_size². Zero while either is not a positive number, so that a zero radius
// never turns into a NaN request.
f64 request_scale(const Simulation_Context &sim) {
    const f64 timestep = sim.timestep;
    const f64 voxel = sim.voxel_size;
    if (!(timestep > 0) || !(voxel > 0) || !std::isfinite(timestep) || !std::isfinite(voxel)) return 0;
    return 1.0 / timestep / (voxel * voxel);
}

// Adds a request to one saved sum; returns the amount to apply now and keeps the rest in *saved.
// A NaN sum counts as the maximum where `nan_is_max`, else as nothing.
f32 take_variance(f32 *saved, f64 radius, f64 scale, bool nan_is_max) {
    f64 increment = radius * radius * scale;
    if (std::isnan(increment)) increment = 0;
    f32 sum = f32(f64(*saved) + increment);
    if (std::isnan(sum)) sum = nan_is_max ? diffusion_max_variance_per_step : 0.0f;
    sum = std::min(sum, diffusion_max_variance_per_step);
    const f32 applied = sum >= diffusion_min_applied_variance ? sum : 0.0f;
    *saved = std::max(0.0f, sum - applied);
    return applied;
}

// Iterations a channel needs for its variance; none for a variance that is not a positive
// number.
i64 iteration_count(f32 variance) {
    if (!(variance > 0) || !std::isfinite(variance)) return 0;
    return i64(std::ceil(variance / diffusion_max_pass_variance));
}

// The channels of an iteration with nothing to spread, as the passes' DIFFUSE_RESTING mask: a
// normalisation of exactly 1 and a weight at ±1 far below the smallest half float (2^-24), which
// the taps further out stay under, so that the weights as the passes round them are 1 at the
// centre and 0 elsewhere.
u32 resting_channels(const Diffusion_Iteration &it) {
    u32 mask = 0;
    for (usize c = 0; c < 4; ++c) {
        const f64 w = f64(it.reciprocal_total_weight[c]);
        if (w == 1.0 && w * std::exp(f64(it.negative_reciprocal_half_sigma_squared[c])) < 1e-12) mask |= 1u << c;
    }
    return mask;
}

struct Pass_Axis {
    const char *label;
    Program_Type Diffusion_Programs::*program;
    u32 Texture_Size::*extent;
};

constexpr Pass_Axis pass_axes[3] = {
    {"Sim: Diffusion Pass X", &Diffusion_Programs::x, &Texture_Size::w},
    {"Sim: Diffusion Pass Y", &Diffusion_Programs::y, &Texture_Size::h},
    {"Sim: Diffusion Pass Z", &Diffusion_Programs::z, &Texture_Size::d},
};

// One 1D pass along an axis: the current slot filtered into the next one, which becomes current.
void do_diffusion_pass(Context *ctx, Texture_Name name, const Pass_Axis &axis, Program_Type program,
                       const Diffusion_Iteration &it) {
    const Gpu_Section section(axis.label);
    Texture_Swap_Chain *chain = &ctx->textures[usize(name)];
    // Channels with nothing to spread are left as they are by a variant that skips them.
    std::optional<Program_Variant_Scope> variant;
    if (const u32 resting = resting_channels(it); resting != 0)
        variant.emplace(ctx, program, core::format("#define DIFFUSE_RESTING %d\n", resting));
    const auto &w = it.reciprocal_total_weight;
    const auto &s = it.negative_reciprocal_half_sigma_squared;
    set_uniform_vec4(ctx, program, "u_reciprocal_total_weight", w[0], w[1], w[2], w[3]);
    set_uniform_vec4(ctx, program, "u_negative_reciprocal_half_sigma_squared", s[0], s[1], s[2], s[3]);
    set_uniform_int(ctx, program, "upper_bound", i32(chain->size.*axis.extent));
    // The taps are read through the sampler (staged form) or through the same slot bound as an
    // image (direct form), which the pass before may have written.
    bind_texture(ctx, name, 0, 0);
    gl::api.MemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    bind_image_texture(ctx, name, 1, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, name, 0, 1, Image_Access::Write_Only);
    dispatch_compute(ctx, program, chain->size.w, chain->size.h, chain->size.d);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    rotate_texture_chain(chain);
}

// Every iteration of a blur of one chain, under the section `label`; nothing (not even the
// section) when there is nothing to spread.
void blur_chain(Context *ctx, std::string_view label, Texture_Name name, const std::array<f32, 4> &variance) {
    const std::vector<Diffusion_Iteration> plan = plan_diffusion(variance);
    if (plan.empty()) return;
    const Gpu_Section section(label);
    for (usize i = 0; i < plan.size(); ++i) {
        const Gpu_Section iteration(core::format("Sim: Diffusion Pass %d", i));
        Diffusion_Programs programs;
        const bool known = diffusion_programs(plan[i].kernel_half_width, &programs);
        CORE_ASSERT(known, "diffusion kernel half-width without programs");
        for (const Pass_Axis &axis : pass_axes) do_diffusion_pass(ctx, name, axis, programs.*axis.program, plan[i]);
    }
}

}  // namespace

Diffusion_Amounts take_diffusion_variances(const Simulation_Context &sim, Diffusion_State *state) {
    const Uniforms_Advect_Simulation &block = sim.advection_uniforms.sim;
    const f64 scale = request_scale(sim);
    const f32 smoke = take_variance(&state->cumulative_smoke_variance, block.smoke_diffusion, scale, false);
    const f32 temperature =
        take_variance(&state->cumulative_temperature_variance, block.temperature_diffusion, scale, false);
    const f32 fuel = take_variance(&state->cumulative_fuel_variance, block.fuel_diffusion, scale, false);
    const f32 flames = take_variance(&state->cumulative_flames_variance, block.flames_diffusion, scale, false);
    const f32 color = take_variance(&state->cumulative_color_variance, block.color_diffusion, scale, true);
    const f32 viscosity = take_variance(&state->cumulative_viscosity_variance, block.force_diffusion, scale, true);

    Diffusion_Amounts amounts;
    amounts.velocity = viscosity;
    if (sim.simulation_mode == Simulation_Mode::Colored_Smoke) {
        amounts.voxel = {smoke, color, color, color};
    } else {
        amounts.voxel = {smoke, temperature, fuel, flames};
    }
    const f32 u = f32(upscale_factor(sim.upscaling));
    for (usize c = 0; c < 4; ++c) amounts.voxel_upscaled[c] = u * u * amounts.voxel[c];
    return amounts;
}

i64 diffusion_kernel_half_width(f32 sigma) {
    if (!(sigma > 0)) return 4;
    const f32 reach = std::clamp(std::ceil(4.0f * sigma), 1.0f, f32(diffusion_max_kernel_half_width));
    const i64 k = 4 * ((i64(reach) + 3) / 4);
    return std::min(k, diffusion_max_kernel_half_width);
}

std::vector<Diffusion_Iteration> plan_diffusion(std::array<f32, 4> variance) {
    std::array<i64, 4> count{};
    std::array<f32, 4> share{}, remaining{};
    i64 iterations = 0;
    for (usize c = 0; c < 4; ++c) {
        count[c] = iteration_count(variance[c]);
        iterations = std::max(iterations, count[c]);
        share[c] = count[c] > 0 ? variance[c] / f32(count[c]) : 0.0f;
        remaining[c] = count[c] > 0 ? variance[c] : 0.0f;
    }

    std::vector<Diffusion_Iteration> plan(static_cast<usize>(iterations));
    for (Diffusion_Iteration &it : plan) {
        std::array<f32, 4> amount{};
        f32 widest = 0;
        for (usize c = 0; c < 4; ++c) {
            amount[c] = std::fmin(share[c], remaining[c]);  // a NaN remainder gives the share
            it.sigma[c] = std::sqrt(std::max(amount[c], 0.01f));
            widest = std::max(widest, it.sigma[c]);
        }
        it.kernel_half_width = diffusion_kernel_half_width(widest);
        for (usize c = 0; c < 4; ++c) {
            const f64 sigma = it.sigma[c];
            const f64 exponent = -1.0 / (2.0 * sigma * sigma);
            f64 total = 0;
            for (i64 k = -it.kernel_half_width; k <= it.kernel_half_width; ++k) total += std::exp(f64(k * k) * exponent);
            it.reciprocal_total_weight[c] = f32(1.0 / total);
            it.negative_reciprocal_half_sigma_squared[c] = f32(exponent);
            remaining[c] -= amount[c];
        }
    }
    return plan;
}

void do_diffusion(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section("Sim: Diffusion");
    const Diffusion_Amounts amounts = take_diffusion_variances(sim, &sim.diffusion_state);

    const f32 v = amounts.velocity;
    blur_chain(ctx, "Sim: Velocity Diffusion", Texture_Name::Velocity, {v, v, v, v});
    blur_chain(ctx, "Sim: Voxel Diffusion", Texture_Name::Advection, amounts.voxel);
    if (sim.upscaling != Upscaler_Setting::None && !sim.fast_upscaler)
        blur_chain(ctx, "Sim: Voxel Diffusion Upscaled", Texture_Name::Advection_Upscaled, amounts.voxel_upscaled);
}

}  // namespace fumoraxy_simulator
