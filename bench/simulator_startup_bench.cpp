// bench-deps: fumoraxy_simulator fumo_test_gl kio kts
// Start-up of the simulator on the GL driver at hand (llvmpipe under Xvfb here; run it with
// MESA_GL_VERSION_OVERRIDE=4.6 MESA_GLSL_VERSION_OVERRIDE=460 as scripts/env.sh sets them):
//   - the build of every built program of the table, as init_context runs it (worker threads,
//     first argument 0), beside the same build on one thread (first argument 1) as its floor;
//     the second argument 1 builds from the simulator's program cache, filled by one build
//     before the timed ones (in a fresh folder under the system's temporary folder). Mesa
//     offers program binaries only while its own disk cache is on, and that cache serves every
//     build after the first: to see the program cache alone, run with a fresh
//     MESA_SHADER_CACHE_DIR and MESA_SHADER_CACHE_MAX_SIZE=1K (Mesa's cache then keeps almost
//     nothing); MESA_SHADER_CACHE_DISABLE=true gives cold builds without any binary;
//   - the allocation of the whole texture table at its start-up sizes followed by the resize to
//     a grid of 128³ and 256³, as the first simulated frame does it.
#include "fumoraxy2/simulator/simulator.h"
#include "simulator_bench.h"

#include <benchmark/benchmark.h>

#include "kio/kio.h"
#include "kts/kts.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = fumoraxy_simulator;
using simulator_bench::gl_context;

// The file system of the program cache, started once for the run.
kio::Context *cache_files() {
    static kio::Context *files = [] {
        if (!kts::init(2)) return static_cast<kio::Context *>(nullptr);
        auto *c = new kio::Context{};
        if (!kio::init(c, kts::context(), "fumoraxy", kio::Init_Flag::MEM)) return static_cast<kio::Context *>(nullptr);
        return c;
    }();
    return files;
}

bool build_programs(const fs::Program_Build_Options &options, fs::Program_Build_Report *report) {
    auto ctx = std::make_unique<fs::Context>();
    fs::init_program_table(ctx.get());
    const bool ok = fs::compile_programs(ctx.get(), fs::default_shader_sources(), report, options);
    gl::api.Finish();
    fs::fini_programs(ctx.get());
    return ok;
}

void BM_ProgramBuild(benchmark::State &state) {
    if (!gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const char *mesa_cache = std::getenv("MESA_SHADER_CACHE_DISABLE");
    const bool warm = state.range(1) != 0;
    std::string label = mesa_cache && std::string(mesa_cache) == "true" ? "Mesa's cache off" : "Mesa's cache on";
    label += warm ? ", from the program cache" : ", no program cache";
    state.SetLabel(label);
    fs::Program_Build_Options options{core::usize(state.range(0))};
    std::filesystem::path folder;
    if (warm) {
        options.cache_fs = cache_files();
        if (!options.cache_fs) {
            state.SkipWithError("no file system");
            return;
        }
        folder = std::filesystem::temp_directory_path() /
                 ("fumoraxy_program_cache_bench_" + std::to_string(state.range(0)));
        std::filesystem::remove_all(folder);
    }
    const std::string directory = folder.string();
    options.cache_directory = directory;
    if (warm) {
        fs::Program_Build_Report fill;
        if (!build_programs(options, &fill)) {
            state.SkipWithError("a program failed to build");
            return;
        }
    }
    fs::Program_Build_Report report;
    for (auto _ : state) {
        if (!build_programs(options, &report)) {
            state.SkipWithError("a program failed to build");
            return;
        }
    }
    if (warm) std::filesystem::remove_all(folder);
    state.counters["programs"] = double(report.built);
    state.counters["from_cache"] = double(report.from_cache);
    state.counters["not_written"] = double(report.missing);
    state.counters["parallel"] = report.parallel ? 1.0 : 0.0;
    state.counters["threads"] = double(report.threads);
}
BENCHMARK(BM_ProgramBuild)
    ->ArgNames({"threads", "cache"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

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
