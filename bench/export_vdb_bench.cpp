// bench-deps: fumoraxy2_export_vdb fumoraxy_simulator fumo_test_gl fumo_test_support benchmark::benchmark_main
// One VDB export frame of a 128³ simulation (density and velocity, split velocity grids, the
// default threshold) as the export update runs it, repeated for 32 frames: GPU block masks and
// readbacks, the leaf fill on the task pool, the insertion, and the file write (waited for at
// the next frame, as the export does). Its phases are reported as counters in ms per frame.
// The floor, in the same run: the bare glGetTextureSubImage of the same two textures.
#include "export_bench.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "simulator_bench.h"
#include "support/test_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

namespace fs = fumoraxy_simulator;
using core::f32;
using core::i32;
using core::u16;
using core::u32;
using core::usize;

constexpr u32 N = 128;

struct Export_Fixture : export_bench::Export_Graph<nodes::Node_Export_VDB> {
    kam::Context kam_ctx;
    bool ok = false;

    Export_Fixture() {
        fs::Context *ctx = simulator_bench::simulator();
        if (!export_bench::export_graph_init(this, 4, "vdb", "frame_####") ||
            !kam::init(&kam_ctx, kts::context(), &kio_ctx))
            return;
        ctx->kio_ctx = &kio_ctx;
        ctx->kam_ctx = &kam_ctx;
        node->export_density = node->export_velocity = true;
        node->single_velocity_grid = false;
        // A smoke ball of a fifth of the grid and a swirl of velocity, in every slot.
        (void)fs::texture_change_size(ctx, fs::Texture_Name::Advection, N, N, N);
        (void)fs::texture_change_size(ctx, fs::Texture_Name::Velocity, N, N, N);
        std::vector<u16> scalar(usize(N) * N * N * 4, 0), velocity(usize(N) * N * N * 4, 0);
        const f32 radius = 0.36f * N;
        for (u32 z = 0; z < N; ++z)
            for (u32 y = 0; y < N; ++y)
                for (u32 x = 0; x < N; ++x) {
                    const usize i = ((usize(z) * N + y) * N + x) * 4;
                    const f32 dx = f32(x) - N / 2.0f, dy = f32(y) - N / 2.0f, dz = f32(z) - N / 2.0f;
                    const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
                    if (d < radius) scalar[i] = kam::float_to_half(1 - 0.75f * d / radius);
                    velocity[i] = kam::float_to_half(-dy / N);
                    velocity[i + 1] = kam::float_to_half(dx / N);
                    velocity[i + 2] = kam::float_to_half(0.1f);
                }
        for (fs::Texture_Name name : {fs::Texture_Name::Advection, fs::Texture_Name::Velocity}) {
            fs::Texture_Swap_Chain &chain = ctx->textures[usize(name)];
            for (usize s = 0; s < fs::get_texture_chain_storage(chain).size(); ++s) {
                fs::upload_texture_data(ctx, chain, 0, N, N, N,
                                        (name == fs::Texture_Name::Advection ? scalar : velocity).data());
                fs::rotate_texture_chain(&chain);
            }
        }
        ctx->sim_ctx.upscaling = fs::Upscaler_Setting::None;
        ctx->sim_ctx.voxel_size = 0.1f;
        ctx->sim_ctx.num_voxels = {N, N, N};
        ok = true;
    }
};

Export_Fixture *fixture() {
    // Destroyed at exit, which removes its folder.
    static std::unique_ptr<Export_Fixture> f(simulator_bench::gl_context() ? new Export_Fixture : nullptr);
    return f && f->ok ? f.get() : nullptr;
}

void BM_VdbExportFrame(benchmark::State &state) {
    Export_Fixture *f = fixture();
    if (!f) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator_bench::simulator();
    main::Vdb_Export_State vdb;
    if (!main::vdb_export_prepare(&vdb, ctx, true, true, main::system_available_memory())) {
        state.SkipWithError("no staging block");
        return;
    }
    f->node->num_exported_frames = 0;
    for (auto _ : state) {
        if (main::dump_vdb(&vdb, ctx, kts::context(), f->node, {}) != main::Vdb_Dump_Error::None) {
            state.SkipWithError("frame failed");
            break;
        }
    }
    const main::Vdb_Timings timings = vdb.timings;
    const bool written = main::vdb_finish(&vdb);
    if (!written) state.SkipWithError("the last write failed");
    const double frames = double(state.iterations());
    for (const auto &[phase, ns] : timings.phases) state.counters[phase + " ms"] = double(ns) / 1e6 / frames;
}
BENCHMARK(BM_VdbExportFrame)->Iterations(32)->Unit(benchmark::kMillisecond);

// The floor: the same two textures read into memory, nothing else.
void BM_BareTextureReadback(benchmark::State &state) {
    Export_Fixture *f = fixture();
    if (!f) {
        state.SkipWithError("no GL context");
        return;
    }
    fs::Context *ctx = simulator_bench::simulator();
    std::vector<u16> out(usize(N) * N * N * 4);
    gl::api.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto _ : state) {
        for (fs::Texture_Name name : {fs::Texture_Name::Advection, fs::Texture_Name::Velocity}) {
            const fs::Texture_Swap_Chain &chain = ctx->textures[usize(name)];
            gl::api.GetTextureSubImage(fs::get_texture_chain_handle(chain, 0), 0, 0, 0, 0, N, N, N, GL_RGBA,
                                       GL_HALF_FLOAT, GLsizei(out.size() * 2), out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BareTextureReadback)->Iterations(32)->Unit(benchmark::kMillisecond);

}  // namespace
