// bench-deps: fumoraxy_simulator fumo_test_gl
// Start-up of the simulator on the GL driver at hand (llvmpipe under Xvfb here; run it with
// MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460 as scripts/env.sh sets them):
//   - the build of every built program of the table, as init_context runs it (worker threads,
//     argument 0), beside the same build on one thread (argument 1) as its floor. For a cold
//     build, start the benchmark with MESA_SHADER_CACHE_DISABLE=true; otherwise Mesa's disk
//     cache serves every build after the first;
//   - the allocation of the whole texture table at its start-up sizes followed by the resize to
//     a grid of 128³ and 256³, as the first simulated frame does it.
#include "fumoraxy2/simulator/simulator.h"
#include "simulator_bench.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;

void BM_ProgramBuild(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const char *cache = std::getenv("MESA_SHADER_CACHE_DISABLE");
    state.SetLabel(cache && std::string(cache) == "true" ? "cold (shader cache off)" : "shader cache on");
    const fs::Program_Build_Options options{core::usize(state.range(0))};
    fs::Program_Build_Report report;
    for (auto _ : state) {
        auto ctx = std::make_unique<fs::Context>();
        fs::init_program_table(ctx.get());
        if (!fs::compile_programs(ctx.get(), fs::default_shader_sources(), &report, options)) {
            state.SkipWithError("a program failed to build");
            return;
        }
        gl::api.Finish();
        fs::fini_programs(ctx.get());
    }
    state.counters["programs"] = double(report.built);
    state.counters["not_written"] = double(report.missing);
    state.counters["parallel"] = report.parallel ? 1.0 : 0.0;
    state.counters["threads"] = double(report.threads);
}
BENCHMARK(BM_ProgramBuild)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TextureTableAllocation(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const core::i64 n = state.range(0);
    core::i64 bytes = 0;
    for (auto _ : state) {
        auto ctx = std::make_unique<fs::Context>();
        fs::init_textures(ctx.get());
        ctx->sim_ctx.num_voxels = {n, n, n};
        fs::resize_volume_textures(ctx.get(), {});
        gl::api.Finish();
        state.PauseTiming();
        bytes = 0;
        for (const fs::Texture_Swap_Chain &chain : ctx->textures) bytes += chain.data_size;
        fs::fini_context(ctx.get());
        gl::api.Finish();
        state.ResumeTiming();
    }
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_TextureTableAllocation)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
