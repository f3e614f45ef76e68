// bench-deps: kri
// Recording cost of draw records: 8,000 draws, each with 16 bytes of changed uniform values,
// recorded into the queue's command buffer, beside a plain copy of the same bytes. (A draw record
// is 3,712 bytes, so the 32 MiB buffer holds 9,039 of them per frame.)
#include "kri/kri.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace kri;

constexpr int DRAWS = 8000;
constexpr u64 VALUES = 16;

void record_draws(benchmark::State &state) {
    Context ctx;
    ctx.queue.context = &ctx;
    if (!command_buffer_init(&ctx.queue.commands)) {
        state.SkipWithError("no command buffer");
        return;
    }
    Render_State rs;
    const f32 uniforms[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        ctx.queue.commands.length = 0;
        for (int i = 0; i < DRAWS; ++i) {
            Cmd_Draw *d = queue_draw(&ctx, VALUES);
            d->head.state = rs;
            d->head.uniform_mask[0] = 1;
            d->count = 6;
            d->head.primitive = Primitive::Triangles;
            std::memcpy(reinterpret_cast<u8 *>(d + 1), uniforms, sizeof uniforms);
        }
        benchmark::DoNotOptimize(ctx.queue.commands.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * DRAWS);
    state.SetBytesProcessed(i64(state.iterations()) * DRAWS * i64(record_size(sizeof(Cmd_Draw) + VALUES)));
    command_buffer_fini(&ctx.queue.commands);
}
BENCHMARK(record_draws)->Unit(benchmark::kMicrosecond);

// The floor: the same number of record-sized copies into the same size of buffer.
void memcpy_draw_bytes(benchmark::State &state) {
    const u64 size = record_size(sizeof(Cmd_Draw) + VALUES);
    std::vector<u8> source(size, 1);
    Command_Buffer buffer;
    if (!command_buffer_init(&buffer)) {
        state.SkipWithError("no command buffer");
        return;
    }
    for (auto _ : state) {
        u8 *at = buffer.data;
        for (int i = 0; i < DRAWS; ++i, at += size) std::memcpy(at, source.data(), size);
        benchmark::DoNotOptimize(buffer.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * DRAWS);
    state.SetBytesProcessed(i64(state.iterations()) * DRAWS * i64(size));
    command_buffer_fini(&buffer);
}
BENCHMARK(memcpy_draw_bytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
