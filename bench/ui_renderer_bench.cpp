// bench-deps: kui_renderer kprofiler
// The UI renderer's CPU side: recording and sorting a frame of 10,000 mixed primitives and
// 2,000 glyph quads, beside a floor that writes the same record bytes and vertex words with
// plain stores; and profiler events from 8 threads beside a bare atomic fetch-add.
#include "kui/kprofiler/kprofiler.h"
#include "kui/renderer/kui_renderer.h"
#include "ui_frame_scene.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace kr = kui_renderer;

namespace {

using ui_frame_scene::glyphs;
using ui_frame_scene::mixed;

void record_frame(kr::Draw_List *l) { ui_frame_scene::record_frame(l, 2); }

void BM_record_and_sort_frame(benchmark::State &state) {
    kr::Draw_List *l = kr::create_draw_list();
    for (auto _ : state) {
        record_frame(l);
        benchmark::DoNotOptimize(l->sorted_vertex_buffer.data());
    }
    state.counters["vertices"] = double(l->vertex_len);
    kr::destroy_draw_list(l);
}
BENCHMARK(BM_record_and_sort_frame)->Unit(benchmark::kMicrosecond);

// Floor: the same record bytes and vertex words written with plain stores, then the vertex
// copy the sort makes.
void BM_floor_plain_stores(benchmark::State &state) {
    kr::Draw_List *l = kr::create_draw_list();
    record_frame(l);
    std::vector<kr::u32> sizes;
    for (int i = 0; i < mixed; ++i) sizes.push_back(kr::prim_record_bytes(kr::Prim_Kind(i % 5 == 0 ? 1 : i % 5 == 1 ? 3 : i % 5 == 2 ? 4 : i % 5 == 3 ? 5 : 18)));
    for (auto _ : state) {
        kr::u8 *p = l->primitive_buffer.data() + 16;
        kr::u32 *v = l->vertex_buffer.data();
        kr::u32 off = 16;
        float f = 1;
        auto quad = [&](kr::u32 bytes, kr::u32 kind) {
            for (kr::u32 w = 0; w < bytes; w += 4) std::memcpy(p + w, &f, 4);
            for (kr::u32 k = 0; k < 6; ++k) *v++ = (off / 4) << 8 | kind;
            p += bytes;
            off += bytes;
        };
        for (int i = 0; i < mixed; ++i) quad(sizes[std::size_t(i)], 1);
        for (int i = 0; i < glyphs; ++i) quad(44, 2);
        std::memcpy(l->sorted_vertex_buffer.data(), l->vertex_buffer.data(), std::size_t(v - l->vertex_buffer.data()) * 4);
        benchmark::DoNotOptimize(l->sorted_vertex_buffer.data());
        benchmark::ClobberMemory();
    }
    kr::destroy_draw_list(l);
}
BENCHMARK(BM_floor_plain_stores)->Unit(benchmark::kMicrosecond);

void BM_record_event_8_threads(benchmark::State &state) {
    if (state.thread_index() == 0) kprofiler::init(kprofiler::flag_recording);
    long n = 0;
    for (auto _ : state) {
        kprofiler::Event *e;
        benchmark::DoNotOptimize(kprofiler::record_event(kprofiler::Event_Kind::Begin_Block, "zone", core::Source_Location::current(), &e));
        // Swap before the half fills, so every call records (main thread of the benchmark).
        if (state.thread_index() == 0 && ++n % 1024 == 0) kprofiler::process_events(kprofiler::now_ns());
    }
    if (state.thread_index() == 0) kprofiler::fini();
}
BENCHMARK(BM_record_event_8_threads)->Threads(8)->UseRealTime();

std::atomic<kr::u32> bare{0};
void BM_floor_atomic_fetch_add_8_threads(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(bare.fetch_add(1, std::memory_order_acq_rel));
}
BENCHMARK(BM_floor_atomic_fetch_add_8_threads)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
