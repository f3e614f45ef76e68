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
#include "support/gl_context.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using core::usize;

fumo_test::Gl_Context *gl_context() {
    static fumo_test::Gl_Context *ctx = [] {
        auto *c = new fumo_test::Gl_Context;
        std::string error;
        if (!fumo_test::create_gl_context(c, &error)) {
            std::fprintf(stderr, "no GL context: %s\n", error.c_str());
            delete c;
            return static_cast<fumo_test::Gl_Context *>(nullptr);
        }
        gl::api.Disable(GL_DEBUG_OUTPUT);
        return c;
    }();
    return ctx;
}

// One simulator for the whole run.
fs::Context *simulator() {
    static fs::Context *ctx = [] {
        auto *c = new fs::Context;
        fs::init_context(c, nullptr);
        return c;
    }();
    return ctx;
}

// The grid at n³ from a hard reset (every cell fluid, open faces), the default solver settings,
// and a velocity field of a fixed pseudo-random sequence in [−1, 1).
std::vector<float> set_up(fs::Context *ctx, int n) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.num_voxels = {n, n, n};
    sim.advection_uniforms.sim.num_voxels = {n, n, n};
    sim.voxel_size = 1;
    sim.projection_recipe.clear();
    sim.projection_iterations = 1;
    sim.multigrid_iterations = 1;
    sim.solve_iterations = 24;
    sim.sor_iterations = 4;
    sim.correction_iterations = 2;
    sim.smooth_omega = 1.2f;
    sim.solve_omega = 1.7f;
    sim.sor_omega = 1.8f;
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

// Times of the sections. llvmpipe runs a dispatch when the work is flushed, so a timestamp
// query would charge a pass to the section after it: every begin and end waits for the GPU
// (glFinish) and reads the clock instead.
struct Section_Timer {
    using Clock = std::chrono::steady_clock;
    struct Mark {
        std::string label;
        bool begin = false;
        Clock::time_point at;
    };
    std::vector<Mark> marks;

    static Section_Timer *&current() {
        static Section_Timer *timer = nullptr;
        return timer;
    }
    void start() {
        marks.clear();
        current() = this;
        fs::profiler_hooks.flags = fs::profiler_flag_gpu_zones;
        fs::profiler_hooks.record_event = [](fs::Profiler_Event_Kind kind, std::string_view label,
                                             const core::Source_Location &, fs::Profiler_Event **out) {
            static fs::Profiler_Event event;
            gl::api.Finish();
            current()->marks.push_back(
                {std::string(label), kind == fs::Profiler_Event_Kind::Begin_OpenGL_Block, Clock::now()});
            *out = &event;
            return true;
        };
    }
    void stop() {
        fs::profiler_hooks = fs::Profiler_Hooks{};
        current() = nullptr;
    }
    // Adds each section's time of this run to `ms` (per label, in milliseconds).
    void collect(std::map<std::string, double> *ms) const {
        std::vector<std::pair<std::string, Clock::time_point>> open;
        for (const Mark &m : marks) {
            if (m.begin) {
                open.emplace_back(m.label, m.at);
            } else if (!open.empty()) {
                (*ms)[open.back().first] += std::chrono::duration<double, std::milli>(m.at - open.back().second).count();
                open.pop_back();
            }
        }
    }
};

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
