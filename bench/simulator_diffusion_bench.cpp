// bench-deps: fumoraxy_simulator fumo_test_gl
// The diffusion stage on the GL driver at hand (llvmpipe under Xvfb here; run it with the
// environment of scripts/env.sh): one `do_diffusion` that blurs the velocity and the four voxel
// channels with the same variance per step, at 64³ and 128³, for a variance of 9 squared voxels
// (kernel half-width 12) and of 110 (half-width 40, the widest). Against it, in the same run,
// the three passes of a bare Gaussian that reads every tap with texelFetch (no shared memory),
// once per chain; `ratio` is stage / bare.
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/simulator/simulator_run_diffusion.h"
#include "simulator_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::simulator;

// Every radius set so that each quantity asks for `variance` squared voxels per step.
void set_up(fs::Context *ctx, int n, float variance) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.num_voxels = {n, n, n};
    sim.advection_uniforms.sim.num_voxels = {n, n, n};
    sim.upscaling = fs::Upscaler_Setting::None;
    sim.simulation_mode = fs::Simulation_Mode::Combustion;
    sim.timestep = 1;
    sim.voxel_size = 1;
    fs::resize_volume_textures(ctx, {false, false, false, false});
    const float r = std::sqrt(variance);
    fs::Uniforms_Advect_Simulation &b = sim.advection_uniforms.sim;
    b.force_diffusion = b.smoke_diffusion = b.temperature_diffusion = b.fuel_diffusion = b.flames_diffusion = r;
    for (fs::Texture_Name name : {fs::Texture_Name::Velocity, fs::Texture_Name::Advection})
        for (fs::u32 slot = 0; slot < 2; ++slot) fs::clear_texture_chain(ctx->textures[fs::usize(name)], slot);
}

double stage_ms(fs::Context *ctx) {
    ctx->sim_ctx.diffusion_state = {};
    const auto start = std::chrono::steady_clock::now();
    fs::do_diffusion(ctx);
    gl::api.Finish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A 1D Gaussian along axis AXIS with KERNEL taps each side, read straight from the texture.
std::string bare_source(int axis, fs::i64 k) {
    return "#version 440 core\n"
           "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n"
           "#define AXIS " + std::to_string(axis) + "\n#define KERNEL " + std::to_string(k) + "\n"
           "layout(binding = 0) uniform sampler3D source;\n"
           "layout(binding = 0, rgba16f) writeonly uniform image3D destination;\n"
           "uniform vec4 weight_scale;\n"
           "uniform vec4 exponent;\n"
           "uniform int upper_bound;\n"
           "void main() {\n"
           "    ivec3 idx = ivec3(gl_GlobalInvocationID);\n"
           "    vec4 sum = vec4(0.0);\n"
           "    for (int i = -KERNEL; i <= KERNEL; ++i) {\n"
           "        ivec3 p = idx;\n"
           "        p[AXIS] += i;\n"
           "        if (p[AXIS] < 0 || p[AXIS] >= upper_bound) continue;\n"
           "        sum += weight_scale * exp(float(i * i) * exponent) * texelFetch(source, p, 0);\n"
           "    }\n"
           "    imageStore(destination, idx, sum);\n"
           "}\n";
}

// The three bare passes over both chains, ping-ponging between their two slots.
double bare_ms(fs::Context *ctx, const GLuint *bare, const fs::Diffusion_Iteration &it, int n) {
    const auto start = std::chrono::steady_clock::now();
    for (fs::Texture_Name name : {fs::Texture_Name::Velocity, fs::Texture_Name::Advection}) {
        const fs::Texture_Swap_Chain &chain = ctx->textures[fs::usize(name)];
        for (int a = 0; a < 3; ++a) {
            gl::api.UseProgram(bare[a]);
            const auto &w = it.reciprocal_total_weight;
            const auto &e = it.negative_reciprocal_half_sigma_squared;
            gl::api.Uniform4f(gl::api.GetUniformLocation(bare[a], "weight_scale"), w[0], w[1], w[2], w[3]);
            gl::api.Uniform4f(gl::api.GetUniformLocation(bare[a], "exponent"), e[0], e[1], e[2], e[3]);
            gl::api.Uniform1i(gl::api.GetUniformLocation(bare[a], "upper_bound"), n);
            gl::api.BindTextureUnit(0, GLuint(fs::get_texture_chain_handle(chain, fs::u32(a % 2))));
            gl::api.BindImageTexture(0, GLuint(fs::get_texture_chain_handle(chain, fs::u32((a + 1) % 2))), 0,
                                     GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
            const GLuint groups = GLuint((n + 7) / 8);
            gl::api.DispatchCompute(groups, groups, groups);
            gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        }
    }
    gl::api.Finish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_DiffusionStage(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    const float variance = float(state.range(1));
    set_up(ctx, n, variance);
    const fs::Diffusion_Iteration it = fs::plan_diffusion({variance, variance, variance, variance}).at(0);

    GLuint bare[3] = {};
    for (int a = 0; a < 3; ++a) {
        std::string log;
        bare[a] = fumo_test::build_compute_program(bare_source(a, it.kernel_half_width), &log);
        if (bare[a] == 0) {
            state.SkipWithError(log.c_str());
            return;
        }
    }
    // The driver compiles a program at its first dispatch: one untimed run of each.
    stage_ms(ctx);
    bare_ms(ctx, bare, it, n);

    double stage = 0, reference = 0;
    for (auto _ : state) {
        const double s = stage_ms(ctx);
        const double r = bare_ms(ctx, bare, it, n);
        state.SetIterationTime((s + r) / 1000.0);
        stage += s;
        reference += r;
    }
    fs::invalidate_gl_state_cache(ctx);
    for (GLuint p : bare) gl::api.DeleteProgram(p);
    const double iterations = double(state.iterations());
    state.counters["stage_ms"] = stage / iterations;
    state.counters["bare_ms"] = reference / iterations;
    state.counters["ratio"] = reference > 0 ? stage / reference : 0;
    state.SetLabel("K = " + std::to_string(it.kernel_half_width) + "; velocity and four voxel channels");
}
BENCHMARK(BM_DiffusionStage)
    ->Args({64, 9})
    ->Args({64, 110})
    ->Args({128, 9})
    ->Args({128, 110})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
