// bench-deps: fumoraxy_simulator fumo_test_gl
// The vorticity stage on the GL driver at hand (llvmpipe under Xvfb here; run it with the
// environment of scripts/env.sh): one `do_vorticity` on a turbulent velocity field at 64³ and
// 128³, with the confinement at both scales only (second argument 0), the vorticles only (1,
// all 512 injected, each of radius 6 to 12 voxels anywhere in the grid), or both (2).
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/simulator/simulator_run_vorticity.h"
#include "simulator_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::simulator;

// A velocity of crossed waves and smoke everywhere, so every voxel gets a push.
void set_up(fs::Context *ctx, int n, bool confinement, bool vorticles) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.num_voxels = {n, n, n};
    sim.advection_uniforms.sim.num_voxels = {n, n, n};
    sim.advection_uniforms.sim.dt = 1.0f / 60;
    sim.upscaling = fs::Upscaler_Setting::None;
    fs::resize_volume_textures(ctx, {false, false, false, false});

    std::vector<float> velocity(std::size_t(n) * std::size_t(n) * std::size_t(n) * 4);
    std::vector<float> voxels(velocity.size());
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const std::size_t i = ((std::size_t(z) * std::size_t(n) + std::size_t(y)) * std::size_t(n) + std::size_t(x)) * 4;
                velocity[i + 0] = std::sin(0.3f * float(y)) + 0.5f * std::cos(0.17f * float(z));
                velocity[i + 1] = std::sin(0.23f * float(z)) - 0.4f * std::cos(0.31f * float(x));
                velocity[i + 2] = std::cos(0.27f * float(x)) + 0.3f * std::sin(0.19f * float(y));
                voxels[i + 0] = 0.5f;
                voxels[i + 1] = 600;
            }
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const auto &[name, texels] : {std::pair{fs::Texture_Name::Velocity, &velocity},
                                       std::pair{fs::Texture_Name::Advection, &voxels}}) {
        const GLuint texture = GLuint(fs::get_texture_chain_handle(ctx->textures[fs::usize(name)], 0));
        gl::api.TextureSubImage3D(texture, 0, 0, 0, 0, n, n, n, GL_RGBA, GL_FLOAT, texels->data());
    }

    sim.vorticity = confinement ? 40 : 0;
    sim.large_vorticity = confinement ? 20 : 0;
    sim.vorticity_velocity = 10;
    sim.vorticity_smoke = 50;
    sim.vorticity_constant = 10;
    sim.vorticity_ramp = 5;
    sim.vorticity_smoke_range = {0, 100};
    sim.vorticity_temperature_range = {0, 10000};

    sim.vorticles_active = vorticles;
    sim.vorticles_count = 512;
    sim.vorticles_spawn_position_type = 0;  // anywhere in the grid
    sim.vorticles_spawn_rotation_type = 3;  // random axes
    sim.vorticles_min_size = 6;
    sim.vorticles_max_size = 12;
    sim.vorticles_min_velocity = sim.vorticles_max_velocity = 4;
    sim.vorticles_min_push_velocity = sim.vorticles_max_push_velocity = 1;
    sim.vorticles_min_life = sim.vorticles_max_life = 10;
    sim.vorticles_ramp = 1;
    sim.vorticles_rotation = {0, 0, 0, 1};
    fs::init_vorticles(ctx);
    fs::do_vorticles_update(ctx);  // spawn every slot, half-way into its life after a few steps
}

void BM_VorticityStage(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    const int mode = int(state.range(1));
    set_up(ctx, n, mode != 1, mode != 0);
    fs::invalidate_gl_state_cache(ctx);
    fs::do_vorticity(ctx);  // warm-up
    gl::api.Finish();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        fs::do_vorticity(ctx);
        gl::api.Finish();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel(mode == 0 ? "confinement" : mode == 1 ? "vorticles" : "both");
}

BENCHMARK(BM_VorticityStage)
    ->ArgsProduct({{64, 128}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
