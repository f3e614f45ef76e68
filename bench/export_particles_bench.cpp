// bench-deps: fumoraxy2_export_simulation fumoraxy_simulator fumo_test_gl fumo_test_support benchmark::benchmark_main
// One particle export frame of a pool of 1,048,576 records, all of them live: the pool read
// back, the axes applied, a per-frame archive opened, its samples written and closed. The floor,
// in the same run: the bare read-back of the same buffer.
#include "export_bench.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "kam/abc/alembic.h"
#include "simulator_bench.h"
#include "support/test_support.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

namespace fs = fumoraxy_simulator;
using core::f32;
using core::i64;
using core::u32;
using core::u8;
using core::usize;

constexpr usize POOL = usize(1) << 20;

struct Particles_Fixture : export_bench::Export_Graph<nodes::Node_Export_Particles> {
    u32 buffer = 0;
    bool ok = false;

    Particles_Fixture() {
        fs::Context *ctx = simulator_bench::simulator();
        if (!export_bench::export_graph_init(this, 4, "abc", "frame_####")) return;
        ctx->kio_ctx = &kio_ctx;
        node->single_file = false;
        node->sample.ptr = new alembic::Particles_Sample{};
        // Live particles on a lattice, moving up.
        std::vector<u8> records(POOL * main::GPU_PARTICLE_RECORD_SIZE, 0);
        for (usize i = 0; i < POOL; ++i) {
            u8 *r = records.data() + i * main::GPU_PARTICLE_RECORD_SIZE;
            const f32 p[3] = {f32(i % 128), f32((i / 128) % 128), f32(i / 16384)};
            const f32 lifetime = 2;
            const core::u16 vy = kam::float_to_half(1);
            const u32 id = u32(i);
            std::memcpy(r, p, 12);
            std::memcpy(r + 18, &vy, 2);
            std::memcpy(r + 28, &lifetime, 4);
            std::memcpy(r + 80, &id, 4);
        }
        gl::api.CreateBuffers(1, &buffer);
        gl::api.NamedBufferData(buffer, GLsizeiptr(records.size()), records.data(), GL_DYNAMIC_COPY);
        ctx->gpu_particles_ctx.ssbo = buffer;
        ctx->gpu_particles_ctx.pool_size = i64(POOL);
        main::export_app.sim = ctx;
        ok = true;
    }
};

Particles_Fixture *fixture() {
    // Destroyed at exit, which removes its folder.
    static std::unique_ptr<Particles_Fixture> f(simulator_bench::gl_context() ? new Particles_Fixture : nullptr);
    return f && f->ok ? f.get() : nullptr;
}

void BM_ParticleExportFrame(benchmark::State &state) {
    Particles_Fixture *f = fixture();
    if (!f) {
        state.SkipWithError("no GL context");
        return;
    }
    main::Export_State export_state;
    for (auto _ : state) {
        if (main::dump_particles(&export_state, simulator_bench::simulator(), f->node) !=
            main::Particles_Dump_Result::Written) {
            state.SkipWithError("frame failed");
            break;
        }
    }
    state.counters["particles"] = double(f->node->sample.ptr->ids.size());
}
BENCHMARK(BM_ParticleExportFrame)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_BarePoolReadback(benchmark::State &state) {
    Particles_Fixture *f = fixture();
    if (!f) {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<u8> out(POOL * main::GPU_PARTICLE_RECORD_SIZE);
    for (auto _ : state) {
        gl::api.GetNamedBufferSubData(f->buffer, 0, GLsizeiptr(out.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BarePoolReadback)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
