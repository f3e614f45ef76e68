// bench-deps: fumoraxy_simulator fumo_test_gl
// Memory of the simulator on the GL driver at hand (llvmpipe under Xvfb here; run it with the
// environment of scripts/env.sh): the resident set of the process (VmRSS) after each stage of a
// start-up (the GL context, `init_context` with its program builds, textures and buffers, then a
// plume's grid of n³ and two steps), beside the bytes the simulator itself asks the driver for:
// every texture chain and every buffer object, split into what follows the grid and what has a
// fixed size. The table of the largest allocations goes to stdout. llvmpipe keeps textures and
// buffers in ordinary memory, so what the resident set holds beyond them is the driver's own
// (compiled programs, its threads) and the program's.
// Run the sizes in separate processes (--benchmark_filter=.../32/0 and .../128/0): a resident set
// seldom shrinks, so a second grid in the same process shows the larger of the two.
// The second argument 1 builds every program and makes the particle pool at start-up, as a
// start-up that does not wait for their first use would: the difference to 0 in the same run is
// what building on first use saves. The table of what holds the memory: the counters say how
// much is the simulator's textures and buffers (split into grid and fixed), how many programs
// are linked, and RssAnon / RssFile of /proc/self/status (llvmpipe's textures, buffers and JIT
// code are anonymous memory; the program's and the driver's code are file pages).
#include "core/format.h"
#include "fumoraxy2/simulator/simulator.h"
#include "simulator_bench.h"
#include "support/simulator_defaults.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = fumoraxy_simulator;
using core::i64;
using core::usize;

constexpr double mib = 1024.0 * 1024.0;

// A line of /proc/self/status ("VmRSS:", "RssAnon:", "RssFile:") in MiB.
double status_mib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == field) {
            double kib = 0;
            in >> kib;
            return kib / 1024.0;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

double resident_mib() { return status_mib("VmRSS:"); }

struct Allocation {
    std::string what;
    i64 bytes = 0;
};

// Every buffer object of the context, named by the simulator field that holds it.
std::vector<Allocation> buffer_allocations(const fs::Context &ctx) {
    const fs::Simulation_Context &s = ctx.sim_ctx;
    const fs::GPU_Particles_Context &p = ctx.gpu_particles_ctx;
    const std::map<GLuint, const char *> names = {
        {s.ssbo_stats, "stats"}, {s.ssbo_bounds_reduction, "bounds reduction"}, {s.ssbo_debug, "debug"},
        {s.ssbo_particles, "shape particles"}, {s.ssbo_particles_feedback, "particles feedback"},
        {s.ssbo_distance_fields, "emitter shapes"}, {s.ssbo_distance_fields_collider, "collider shapes"},
        {s.ssbo_distance_fields_particles, "particle shapes"}, {s.ssbo_distance_fields_masks, "mask shapes"},
        {s.ssbo_forces, "forces"}, {s.ssbo_voxelization_vertices, "voxelization vertices"},
        {s.ssbo_vorticles, "vorticles"}, {s.ssbo_model, "model arena"},
        {s.ssbo_transformed_vertices, "transformed vertices"}, {s.ssbo_soit_volume, "soit volume"},
        {s.ssbo_vector_grid, "vector grid"}, {ctx.ssbo_source_boxes, "source boxes"},
        {p.ssbo, "particle pool and staging"}, {p.ssbo_limited, "particle sort keys"},
        {p.ssbo_display, "particle display"}, {p.ssbo_indices, "particle indices"},
        {p.ssbo_indices2, "particle bucket counts"}, {p.ssbo_emitter, "particle emitters"},
        {p.ssbo_compact, "particle compaction list"}, {p.ssbo_compact_groups, "particle compaction groups"},
    };
    std::vector<Allocation> out;
    for (GLuint b = 1; b < 65536; ++b) {
        if (!gl::api.IsBuffer(b)) continue;
        GLint64 size = 0;
        gl::api.GetNamedBufferParameteri64v(b, GL_BUFFER_SIZE, &size);
        const auto it = names.find(b);
        out.push_back({std::string("buffer: ") + (it != names.end() ? it->second : "other"), i64(size)});
    }
    return out;
}

void BM_SimulatorMemory(benchmark::State &state) {
    const int n = int(state.range(0));
    const double at_start = resident_mib();
    if (!simulator_bench::gl_context()) {
        state.SkipWithError("no GL context");
        return;
    }
    const double with_context = resident_mib();
    fs::Context *ctx = simulator_bench::simulator();
    if (state.range(1) != 0) {
        fs::ensure_GPU_particles_pool(ctx);
        for (const fs::Program_Row &row : fs::program_rows()) (void)fs::program_handle(*ctx, row.type);
    }
    gl::api.Finish();
    const double with_simulator = resident_mib();
    const auto texture_bytes = [&] {
        i64 total = 0;
        for (const fs::Texture_Swap_Chain &chain : ctx->textures) total += chain.data_size;
        return total;
    };
    const i64 start_up_textures = texture_bytes();
    for (auto _ : state) {
        fumo_test::set_default_plume(&ctx->sim_ctx, n);
        ctx->sim_ctx.should_hard_reset = true;
        fs::do_simulation(ctx, fs::Draw_Mode::No_Render, 0);
        ctx->sim_ctx.should_hard_reset = false;
        fs::do_step(ctx);
        fs::do_step(ctx);
        gl::api.Finish();
    }
    const double with_grid = resident_mib();

    std::vector<Allocation> all = buffer_allocations(*ctx);
    i64 buffers = 0;
    for (const Allocation &a : all) buffers += a.bytes;
    i64 textures = 0;
    for (const fs::Texture_Swap_Chain &chain : ctx->textures) {
        if (chain.data_size <= 0) continue;
        textures += chain.data_size;
        all.push_back({core::format("texture: %v %dx%dx%d", chain.name, chain.size.w, chain.size.h, chain.size.d),
                       chain.data_size});
    }
    std::sort(all.begin(), all.end(), [](const Allocation &a, const Allocation &b) { return a.bytes > b.bytes; });
    std::printf("%d³ (load %.2f): the allocations of at least 1 MiB\n", n, simulator_bench::load_average());
    for (const Allocation &a : all)
        if (a.bytes >= 1 << 20) std::printf("  %10.2f MiB  %s\n", double(a.bytes) / mib, a.what.c_str());

    state.counters["rss_start_MiB"] = at_start;
    state.counters["rss_context_MiB"] = with_context;
    state.counters["rss_init_MiB"] = with_simulator;
    state.counters["rss_grid_MiB"] = with_grid;
    state.counters["textures_start_up_MiB"] = double(start_up_textures) / mib;
    state.counters["textures_MiB"] = double(textures) / mib;
    state.counters["buffers_MiB"] = double(buffers) / mib;
    // What the resident set holds beyond the simulator's own textures and buffers.
    state.counters["driver_and_program_MiB"] = with_grid - double(textures + buffers) / mib;
    state.counters["rss_anon_MiB"] = status_mib("RssAnon:");
    state.counters["rss_file_MiB"] = status_mib("RssFile:");
    usize linked = 0;
    for (const fs::Program_Row &row : fs::program_rows())
        linked += row.built && !ctx->program_deferred[usize(row.type)] ? 1 : 0;
    state.counters["programs_linked"] = double(linked);
    state.counters["load_1min"] = simulator_bench::load_average();
    state.SetLabel("counters: MiB");
}
BENCHMARK(BM_SimulatorMemory)
    ->Args({32, 0})
    ->Args({32, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
