// bench-deps: fumoraxy_simulator fumo_test_gl
// The pressure projection stage on the GL driver at hand (llvmpipe under Xvfb here; run it with
// the environment of scripts/env.sh): one `do_projection` with the default solver settings (one
// projection of one V-cycle, 24 solve, 4 SOR and 2 correction iterations) and an hourglass
// strength of 150, so the filter runs before and after the solve, on a divergent velocity field
// at 64³ and 128³. The second argument 1 adds the time of every section of the stage (counters
// in ms per projection): "Projection Intro" (collider preparation and the first filter),
// "Projection Iterations" (divergence, multigrid, gradient) and "Projection Outro", with the
// passes inside them.
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/simulator/simulator_run_projection.h"
#include "simulator_bench.h"
#include "support/simulator_defaults.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::Section_Timer;
using simulator_bench::simulator;
using core::usize;

// The grid at n³ from a hard reset (every cell fluid, open faces), the default solver settings,
// and a velocity field of a fixed pseudo-random sequence in [−1, 1).
std::vector<float> set_up(fs::Context *ctx, int n) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.num_voxels = {n, n, n};
    sim.advection_uniforms.sim.num_voxels = {n, n, n};
    sim.voxel_size = 1;
    fumo_test::set_default_projection(&sim);
    sim.hourglass_filter_strength = 150;
    sim.should_hard_reset = true;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0);
    sim.should_hard_reset = false;
    std::vector<float> texels(usize(n) * usize(n) * usize(n) * 4);
    unsigned x = 12345;
    for (usize i = 0; i < texels.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        texels[i] = i % 4 == 3 ? 0.0f : -1.0f + 2.0f * float(x >> 8) / 16777216.0f;
    }
    return texels;
}

void upload_velocity(fs::Context *ctx, int n, const std::vector<float> &texels) {
    const GLuint texture = GLuint(ctx->textures[usize(fs::Texture_Name::Velocity)].current_handle);
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::api.TextureSubImage3D(texture, 0, 0, 0, 0, n, n, n, GL_RGBA, GL_FLOAT, texels.data());
    gl::api.Finish();
}

void BM_Projection(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    const std::vector<float> velocity = set_up(ctx, n);
    Section_Timer timer;
    std::map<std::string, double> ms;
    const bool timed = state.range(1) != 0;
    for (auto _ : state) {
        // Every projection starts from the same divergent field.
        state.PauseTiming();
        upload_velocity(ctx, n, velocity);
        fs::invalidate_gl_state_cache(ctx);
        state.ResumeTiming();
        if (timed) timer.start();
        fs::do_projection(ctx);
        gl::api.Finish();
        if (timed) {
            timer.stop();
            timer.collect(&ms);
        }
    }
    for (const auto &[label, total] : ms) state.counters[label] = total / double(state.iterations());
    state.SetLabel(timed ? "default solver, hourglass 150; counters: ms per projection" : "default solver, hourglass 150");
}
BENCHMARK(BM_Projection)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
