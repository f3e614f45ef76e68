// bench-deps: fumoraxy_simulator fumo_test_gl
// The GPU particle step on the GL driver at hand (llvmpipe under Xvfb here; run it with the
// environment of scripts/env.sh): spawning, one compaction part and the physics of a sphere
// emitter of 2,000 particles per step that live 0.5 to 1.5 s, on a 64³ plume, once the pool is
// in its steady state (about 120,000 live particles). The floor, in the same iteration: a copy
// of the pool's records by the driver (the least a pass that touches every slot costs).
// Counters: ms per step and floor, and their ratio; the label carries the load average.
#include "core/format.h"
#include "fumoraxy2/simulator/simulator.h"
#include "fumoraxy2/simulator/simulator_run_particles.h"
#include "simulator_bench.h"
#include "support/simulator_defaults.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::load_average;
using simulator_bench::simulator;

void BM_ParticleStep(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    fs::Simulation_Context &sim = ctx->sim_ctx;
    fumo_test::set_default_plume(&sim, 64);
    sim.timestep = 60;  // the particles age 1/60 s per step
    sim.should_hard_reset = true;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0);
    sim.should_hard_reset = false;

    sim.particles_data = {};
    sim.particles_data.has_particles = true;
    sim.particles_data.part_trail_group = 1;
    sim.particles_data.part_trail_folding = 1;
    sim.particles_data.part_simulation_connected = 1;
    fs::Particles_Emitter_Data e;
    e.position = e.previous_position = e.penultimate_position = {3.2f, 3.2f, 1};
    e.part_emitter_active = true;
    e.part_emission_rate = 60 * 2000;
    e.part_emission_type = fs::Particle_Emission_Type::Sphere;
    e.part_emission_sphere_radius = 0.5f;
    e.particles_min_size = e.particles_max_size = 0.05f;
    e.particles_min_mass = e.particles_max_mass = 1;
    e.particles_min_physics = 0.5f;
    e.particles_max_physics = 1;
    e.particles_min_lifetime = 0.5f;
    e.particles_max_lifetime = 1.5f;
    e.particles_initial_color = {1, 0.5f, 0.25f, 1};
    e.particles_alpha = 100;
    e.particles_cycle_duration = 1;
    e.particles_noise_frequency = 1;
    e.part_initial_velocity_type = fs::Particles_Initial_Velocity_Type::Velocity_Range;
    e.part_min_speed = {-0.5f, -0.5f, 0.5f};
    e.part_max_speed = {0.5f, 0.5f, 1.5f};
    e.part_speed_scale = 1;
    sim.particles_emitters_data = {e};
    fs::init_GPU_particles_pool(ctx);
    auto particle_step = [&] {
        fs::do_GPU_particles_spawn(ctx);
        fs::do_GPU_particles_compaction(ctx);
        fs::do_GPU_particles_physics(ctx);
    };
    for (int i = 0; i < 120; ++i) particle_step();  // two lifetimes: the steady state
    gl::api.Finish();

    const fs::GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    GLuint scratch = 0;
    gl::api.CreateBuffers(1, &scratch);
    const GLsizeiptr pool_bytes = GLsizeiptr(p.pool_size) * 96;
    gl::api.NamedBufferData(scratch, pool_bytes, nullptr, GL_STREAM_COPY);

    using Clock = std::chrono::steady_clock;
    double step_ms = 0, floor_ms = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        particle_step();
        gl::api.Finish();
        step_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        t0 = Clock::now();
        gl::api.CopyNamedBufferSubData(p.ssbo, scratch, 0, 0, std::min<GLsizeiptr>(pool_bytes, GLsizeiptr(p.pool_size) * 96));
        gl::api.Finish();
        floor_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    gl::api.DeleteBuffers(1, &scratch);
    const double it = double(state.iterations());
    state.counters["step_ms"] = step_ms / it;
    state.counters["floor_copy_ms"] = floor_ms / it;
    state.counters["step_vs_copy"] = step_ms / floor_ms;
    state.counters["pool"] = double(p.pool_size);
    state.counters["live"] = double(p.compact_particle_count);
    state.SetLabel(core::format("load %.2f; counters: ms per step and its floor", load_average()));
}
BENCHMARK(BM_ParticleStep)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
