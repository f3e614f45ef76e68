// bench-deps: fumoraxy2_export_simulation nodes graph kio kts fumo_test_support benchmark::benchmark_main
// The start of an Export: VDB node's export of the most frames one export writes, into a folder
// on the disk that holds ENTRIES files, half of them an earlier export's frames: the folder read
// once and each of its names matched with the frame it holds (main::export_outputs,
// kio::list, main::export_output_file_index). Its cost is the folder's, whatever the frame
// count. The floor, in the same run: the folder's read alone.
#include "export_bench.h"
#include "core/format.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/nodes/node_export.h"
#include "load_average.h"
#include "support/test_support.h"

#include <benchmark/benchmark.h>

namespace {

using core::i64;

constexpr i64 ENTRIES = 20000;

struct Start_Fixture : export_bench::Export_Graph<nodes::Node_Export_VDB> {
    bool ok = false;

    Start_Fixture() {
        if (!export_bench::export_graph_init(this, 2, "vdb", "output_#####")) return;
        node->num_frames = graph::Integer{double(main::EXPORT_MOST_FRAMES)};
        ok = kio::mkdir_all(&kio_ctx, node->directory);
        for (i64 k = 0; ok && k < ENTRIES; ++k) {
            const std::string name = k % 2 ? core::format("output_%05d.vdb", k) : core::format("notes_%d.txt", k);
            ok = kio::write_entire_file_replacing(&kio_ctx, node->directory + "/" + name, std::string_view("x"));
        }
    }
    ~Start_Fixture() { export_bench::export_graph_fini(this); }
};

Start_Fixture &fixture() {
    static Start_Fixture f;
    return f;
}

void finish(benchmark::State &state) {
    state.counters["frames"] = double(main::EXPORT_MOST_FRAMES);
    state.counters["entries"] = double(ENTRIES);
    state.counters["load_1min"] = load_average();
}

void BM_Start_Read_And_Match(benchmark::State &state) {
    Start_Fixture &f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    graph::Node *list[] = {&f.node->node};
    for (auto _ : state) {
        const std::vector<main::Export_Output> outputs =
            main::export_outputs(list, fumoraxy_simulator::Simulation_Looping_Mode{}, main::export_name_sources());
        std::vector<kio::Ent> entries;
        if (!kio::list(&f.kio_ctx, outputs.front().folder, &entries)) return state.SkipWithError("no folder");
        i64 found = 0;
        for (const kio::Ent &e : entries) found += main::export_output_file_index(outputs.front(), e.name) >= 0;
        if (found != ENTRIES / 2) return state.SkipWithError("frames not matched");
        benchmark::DoNotOptimize(found);
    }
    finish(state);
}

// The floor: the folder's read alone.
void BM_Start_Read_Floor(benchmark::State &state) {
    Start_Fixture &f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state) {
        std::vector<kio::Ent> entries;
        benchmark::DoNotOptimize(kio::list(&f.kio_ctx, f.node->directory, &entries));
    }
    finish(state);
}

BENCHMARK(BM_Start_Read_And_Match)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start_Read_Floor)->Unit(benchmark::kMillisecond);

}  // namespace
