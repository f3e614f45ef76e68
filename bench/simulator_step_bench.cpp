// bench-deps: fumoraxy_simulator fumo_test_gl
// The simulation step on the GL driver at hand (llvmpipe under Xvfb here; run it with the
// environment of scripts/env.sh):
//   - one whole step (`do_step`) of a smoke plume from one sphere emitter at 64³ and 128³; the
//     second argument 1 adds the time of every section of the step (counters in ms);
//   - the advection stage at 128³ (the forward pass of the chosen variant) against a bare
//     semi-Lagrangian advection of one RGBA16F texture measured in the same run; `ratio` is
//     stage / bare.
// The plume runs the pressure projection of the default settings (one multigrid cycle) and no
// diffusion or vorticity; the particle stages are not written yet.
#include "fumoraxy2/simulator/simulator.h"
#include "simulator_bench.h"
#include "support/simulator_defaults.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;
using simulator_bench::Section_Timer;
using simulator_bench::simulator;
using core::usize;

fs::Distance_Op sphere_op(std::array<float, 3> pos, float radius) {
    fs::Distance_Op op;
    op.type = 0;
    op.pos = pos;
    op.previous_pos = pos;
    op.params[0] = radius;
    return op;
}

// A buoyant plume from a sphere near the floor of an n³ grid.
void set_up_plume(fs::Context *ctx, int n, fs::Advection_Mode voxel, fs::Advection_Mode velocity,
                  fs::Advection_Accuracy accuracy) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.num_voxels = {n, n, n};
    sim.voxel_size = 1;
    sim.simulation_mode = fs::Simulation_Mode::Combustion;
    sim.voxel_advection_mode = voxel;
    sim.velocity_advection_mode = velocity;
    sim.advection_accuracy = accuracy;
    sim.voxel_limiting = sim.velocity_limiting = true;
    sim.uniforms_distance_ops = {sphere_op({n * 0.5f, n * 0.5f, n * 0.2f}, n / 10.0f)};
    sim.uniforms_distance_ops_max_depth = 1;
    fumo_test::set_default_projection(&sim);
    fs::Uniforms_Advect &b = sim.advection_uniforms;
    b = fs::Uniforms_Advect{};
    b.sim.num_voxels = {n, n, n};
    b.sim.dt = 1.0f / 60;
    b.sim.force_dissipation_rate = 0.99f;
    b.sim.smoke_dissipation_rate = 0.99f;
    b.sim.fuel_dissipation_rate = b.sim.flames_dissipation_rate = b.sim.temperature_cooling = 1;
    b.sim.combustion_ignition_temperature = 1e9f;
    b.sim.extinction_smoke_temperature = 1;
    b.sim.buoyancy = 0.06f;
    b.sim.overall_gravity = 1;
    b._.emitterCount = 1;
    fs::Uniforms_Advect_Emitter &e = b._.emitter[0];
    e.emit_active = 1;
    e.num_shapes = 1;
    e.smoke_rate = 60;
    e.smoke_max = 1;
    e.temperature_tightness = 1;
    e.temperature_strength = 600;
    e.temperature_max = e.fuel_max = 1e6f;
    sim.should_hard_reset = true;
    fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0);
    sim.should_hard_reset = false;
    // A few steps so that the flow has some shape.
    for (int i = 0; i < 5; ++i) fs::do_step(ctx);
    gl::api.Finish();
}

void BM_SimulationStep(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    set_up_plume(ctx, n, fs::Advection_Mode::Linear, fs::Advection_Mode::Linear, fs::Advection_Accuracy::First_Order);
    Section_Timer timer;
    std::map<std::string, double> ms;
    const bool timed = state.range(1) != 0;
    for (auto _ : state) {
        if (timed) timer.start();
        fs::do_step(ctx);
        gl::api.Finish();
        if (timed) {
            timer.stop();
            timer.collect(&ms);
        }
    }
    for (const auto &[label, total] : ms) state.counters[label] = total / double(state.iterations());
    state.SetLabel("linear, first order; counters: ms per step");
}
BENCHMARK(BM_SimulationStep)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// A bare semi-Lagrangian advection of one RGBA16F texture by a velocity texture: one trilinear
// velocity sample, one trilinear data sample at the departure point, one store.
const char *bare_advection_source =
    "#version 440 core\n"
    "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n"
    "layout(binding = 0) uniform sampler3D velocity_sampler;\n"
    "layout(binding = 1) uniform sampler3D data_sampler;\n"
    "layout(binding = 0, rgba16f) writeonly uniform image3D out_image;\n"
    "uniform vec3 dt_scaled;\n"
    "uniform vec3 uvw_scale;\n"
    "void main() {\n"
    "    ivec3 idx = ivec3(gl_GlobalInvocationID);\n"
    "    vec3 uvw = (vec3(idx) + 0.5) * uvw_scale;\n"
    "    vec3 v = texture(velocity_sampler, uvw).xyz;\n"
    "    imageStore(out_image, idx, texture(data_sampler, uvw - v * dt_scaled));\n"
    "}\n";

void BM_AdvectionStage(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    struct Variant {
        fs::Advection_Mode voxel, velocity;
        fs::Advection_Accuracy accuracy;
        const char *name;
    };
    static const Variant variants[] = {
        {fs::Advection_Mode::Linear, fs::Advection_Mode::Linear, fs::Advection_Accuracy::First_Order,
         "linear, linear, first order"},
        {fs::Advection_Mode::Linear, fs::Advection_Mode::Linear, fs::Advection_Accuracy::Second_Order,
         "linear, linear, second order"},
        {fs::Advection_Mode::Cubic, fs::Advection_Mode::Linear, fs::Advection_Accuracy::Second_Order,
         "cubic data, linear velocity, second order"},
        {fs::Advection_Mode::Cubic, fs::Advection_Mode::Cubic, fs::Advection_Accuracy::Fourth_Order,
         "cubic, cubic, fourth order"},
    };
    const Variant &variant = variants[state.range(0)];
    constexpr int n = 128;
    fs::Context *ctx = simulator();
    set_up_plume(ctx, n, variant.voxel, variant.velocity, variant.accuracy);

    std::string log;
    const GLuint bare = fumo_test::build_compute_program(bare_advection_source, &log);
    if (bare == 0) {
        state.SkipWithError(log.c_str());
        return;
    }
    GLuint out = 0;
    gl::api.CreateTextures(GL_TEXTURE_3D, 1, &out);
    gl::api.TextureStorage3D(out, 1, GL_RGBA16F, n, n, n);
    const fs::Program_Type program =
        fs::advection_program(variant.voxel, variant.velocity, variant.accuracy, false);

    using Clock = std::chrono::steady_clock;
    double stage_ms = 0, bare_ms = 0;
    for (auto _ : state) {
        // The stage: the forward pass into the next slots (nothing rotates, so every
        // iteration advects the same fields).
        const auto t0 = Clock::now();
        fs::do_advect_forward(ctx, program);
        gl::api.Finish();
        const auto t1 = Clock::now();
        // The bare kernel on the same velocity and data.
        fs::invalidate_gl_state_cache(ctx);
        gl::api.UseProgram(bare);
        gl::api.BindTextureUnit(0, GLuint(ctx->textures[usize(fs::Texture_Name::Velocity)].current_handle));
        gl::api.BindTextureUnit(1, GLuint(ctx->textures[usize(fs::Texture_Name::Advection)].current_handle));
        gl::api.BindImageTexture(0, out, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16F);
        gl::api.Uniform3f(gl::api.GetUniformLocation(bare, "dt_scaled"), 100.0f / 60 / n, 100.0f / 60 / n,
                          100.0f / 60 / n);
        gl::api.Uniform3f(gl::api.GetUniformLocation(bare, "uvw_scale"), 1.0f / n, 1.0f / n, 1.0f / n);
        gl::api.DispatchCompute(n / 8, n / 8, n / 8);
        gl::api.Finish();
        const auto t2 = Clock::now();
        fs::invalidate_gl_state_cache(ctx);
        stage_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        bare_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double iterations = double(state.iterations());
    state.counters["stage_ms"] = stage_ms / iterations;
    state.counters["bare_ms"] = bare_ms / iterations;
    state.counters["ratio"] = stage_ms / bare_ms;
    state.SetLabel(variant.name);
    gl::api.DeleteTextures(1, &out);
    gl::api.DeleteProgram(bare);
}
BENCHMARK(BM_AdvectionStage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
