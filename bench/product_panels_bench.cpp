// bench-deps: fumoraxy2_ui_parameters fumoraxy_simulator kui fumo_test_gl benchmark::benchmark_main
// The parameter panel's voxel histograms on the GL driver at hand (llvmpipe under Xvfb here; run
// it with the environment of scripts/env.sh): one frame of the density histogram widget in which
// the simulation advanced, so its counting pass runs over the whole 64³ or 128³ volume, beside a
// bare compute pass that adds the same voxels of all four channels into 400 shared counters and
// flushes them to a buffer. The widget runs on the toolkit's null renderer, so the frame holds
// the counting pass and the widget's CPU work, not the painting of a picture.
#include "fumoraxy2/ui_parameters/ui_parameters.h"
#include "simulator_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
namespace kr = kui_renderer;
using simulator_bench::gl_context;
using simulator_bench::simulator;

const char *bare_source =
    "#version 440 core\n"
    "layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;\n"
    "layout(binding = 0) uniform sampler3D voxels;\n"
    "layout(std430, binding = 0) buffer Counts { uint counts[400]; };\n"
    "uniform ivec3 size;\n"
    "uniform vec4 bin_size;\n"
    "shared uint local_counts[400];\n"
    "void main() {\n"
    "    uint i = gl_LocalInvocationIndex;\n"
    "    if (i < 400u) local_counts[i] = 0u;\n"
    "    barrier();\n"
    "    ivec3 p = ivec3(gl_GlobalInvocationID);\n"
    "    if (all(lessThan(p, size))) {\n"
    "        vec4 v = texelFetch(voxels, p, 0);\n"
    "        for (int c = 0; c < 4; ++c) {\n"
    "            int b = max(int(floor(v[c] / bin_size[c])), 0);\n"
    "            if (b < 100) atomicAdd(local_counts[c * 100 + b], 1u);\n"
    "        }\n"
    "    }\n"
    "    barrier();\n"
    "    if (i < 400u) atomicAdd(counts[i], local_counts[i]);\n"
    "}\n";

// A plume-like volume: smoke, heat, fuel and flames falling off from the centre.
void set_up(fs::Context *ctx, int n) {
    fs::Simulation_Context &sim = ctx->sim_ctx;
    sim.num_voxels = {n, n, n};
    sim.advection_uniforms.sim.num_voxels = {n, n, n};
    sim.upscaling = fs::Upscaler_Setting::None;
    fs::resize_volume_textures(ctx, {false, false, false, false});
    std::vector<float> voxels(std::size_t(n) * std::size_t(n) * std::size_t(n) * 4);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float dx = float(x - n / 2), dy = float(y - n / 3), dz = float(z - n / 2);
                const float f = std::exp(-(dx * dx + dy * dy + dz * dz) / float(n * n / 16));
                const std::size_t i = ((std::size_t(z) * std::size_t(n) + std::size_t(y)) * std::size_t(n) + std::size_t(x)) * 4;
                voxels[i + 0] = f;
                voxels[i + 1] = 6000 * f;
                voxels[i + 2] = 0.5f * f;
                voxels[i + 3] = f * f;
            }
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (fs::u32 slot = 0; slot < 2; ++slot) {
        const GLuint texture = GLuint(fs::get_texture_chain_handle(ctx->textures[fs::usize(fs::Texture_Name::Advection)], slot));
        gl::api.TextureSubImage3D(texture, 0, 0, 0, 0, n, n, n, GL_RGBA, GL_FLOAT, voxels.data());
    }
}

double widget_ms(kui::Context *ui, fs::Context *ctx, double *time) {
    const double range[2] = {0.05, 0.5};
    ctx->sim_ctx.steps += 1;  // the simulation advanced: the widget counts again
    const auto start = std::chrono::steady_clock::now();
    *time += 1.0 / 60;
    kui::begin_input_frame(ui, *time);
    kr::reset_draw_list(ui->renderer.draw_list);
    ui->window_bounds = {0, 0, 1000, 800};
    if (kui::begin_window(ui, "#bench", {0, 0, 1000, 800}, kui::Widget_Flags::No_Title | kui::Widget_Flags::No_Move)) {
        main::ui_histogram(ui, main::Histogram_Kind::Density, range, {ctx, nullptr});
        kui::end_window(ui);
    }
    kui::end_frame(ui);
    gl::api.Finish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    fs::invalidate_gl_state_cache(ctx);
    return ms;
}

double bare_ms(fs::Context *ctx, GLuint program, GLuint buffer, int n) {
    const auto start = std::chrono::steady_clock::now();
    const fs::u32 zero = 0;
    gl::api.ClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    gl::api.UseProgram(program);
    gl::api.Uniform3i(gl::api.GetUniformLocation(program, "size"), n, n, n);
    gl::api.Uniform4f(gl::api.GetUniformLocation(program, "bin_size"), 0.01f, 100.0f, 0.01f, 0.01f);
    gl::api.BindTextureUnit(0, GLuint(fs::get_texture_chain_handle(ctx->textures[fs::usize(fs::Texture_Name::Advection)], 1)));
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
    const GLuint groups = GLuint((n + 7) / 8);
    gl::api.DispatchCompute(groups, groups, groups);
    gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    gl::api.Finish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    fs::invalidate_gl_state_cache(ctx);
    return ms;
}

void BM_HistogramCount(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator();
    const int n = int(state.range(0));
    set_up(ctx, n);
    std::string log;
    const GLuint bare = fumo_test::build_compute_program(bare_source, &log);
    if (bare == 0) {
        state.SkipWithError(log.c_str());
        return;
    }
    GLuint buffer = 0;
    gl::api.CreateBuffers(1, &buffer);
    gl::api.NamedBufferData(buffer, 1600, nullptr, GL_STATIC_DRAW);
    kui::Context *ui = kui::create_context();
    kr::Backend_Options o;
    o.backend = "null";
    (void)kr::init(&ui->renderer, o);
    ui->io.window_size[0] = 1000, ui->io.window_size[1] = 800;
    double time = 1;
    // The driver compiles a program at its first dispatch: one untimed run of each.
    widget_ms(ui, ctx, &time);
    bare_ms(ctx, bare, buffer, n);

    double widget = 0, reference = 0;
    for (auto _ : state) {
        const double w = widget_ms(ui, ctx, &time);
        const double r = bare_ms(ctx, bare, buffer, n);
        state.SetIterationTime((w + r) / 1000.0);
        widget += w;
        reference += r;
    }
    kui::destroy_context(ui);
    gl::api.DeleteBuffers(1, &buffer);
    gl::api.DeleteProgram(bare);
    const double iterations = double(state.iterations());
    state.counters["widget_ms"] = widget / iterations;
    state.counters["bare_ms"] = reference / iterations;
    state.counters["ratio"] = reference > 0 ? widget / reference : 0;
}
BENCHMARK(BM_HistogramCount)->Arg(64)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

