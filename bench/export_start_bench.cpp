// bench-deps: fumoraxy2_export_simulation nodes graph kio kts fumo_test_support benchmark::benchmark_main
// The start of an Export: VDB node's export of 100,000 frames before its first frame: every
// file's name made once (export_output_paths, looked up in a set of those before it, the stop
// check asked every few thousand names), then the look at each file and its claim
// (kio::claim_absent_files) in a folder on the disk. The floor, in the same run: the names
// alone, the frame number put into the node's expanded template (nodes::apply_frame_number),
// with no lookup; and for the look, one lstat of each path.
#include "export_bench.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "fumoraxy2/nodes/node_export.h"
#include "load_average.h"
#include "support/test_support.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

namespace {

using core::i64;

constexpr i64 FRAMES = 100000;

struct Start_Fixture : export_bench::Export_Graph<nodes::Node_Export_VDB> {
    bool ok = false;

    Start_Fixture() {
        if (!export_bench::export_graph_init(this, 2, "vdb", "output_#####")) return;
        node->num_frames = graph::Integer{double(FRAMES)};
        ok = kio::mkdir_all(&kio_ctx, node->directory);
    }
    ~Start_Fixture() { export_bench::export_graph_fini(this); }
};

Start_Fixture &fixture() {
    static Start_Fixture f;
    return f;
}

std::vector<std::string> names(Start_Fixture &f) {
    bool stopped = false;
    return main::export_output_paths(&f.node->node, fumoraxy_simulator::Simulation_Looping_Mode{},
                                     main::export_name_sources(), &f.kio_ctx, &stopped);
}

void finish(benchmark::State &state) {
    state.counters["frames"] = double(FRAMES);
    state.counters["load_1min"] = load_average();
}

void BM_Start_Names(benchmark::State &state) {
    Start_Fixture &f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    for (auto _ : state) benchmark::DoNotOptimize(names(f));
    finish(state);
}

// The floor of the names: the template expanded once, then only the frame number put in.
void BM_Start_Names_Floor(benchmark::State &state) {
    Start_Fixture &f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    const std::string path = f.node->directory + "/" + f.node->filename + ".vdb";
    for (auto _ : state) {
        std::vector<std::string> made;
        made.reserve(FRAMES);
        for (i64 k = 0; k < FRAMES; ++k) made.push_back(nodes::apply_frame_number(path, k));
        benchmark::DoNotOptimize(made);
    }
    finish(state);
}

void BM_Start_Look_And_Claim(benchmark::State &state) {
    Start_Fixture &f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    const std::vector<std::string> paths = names(f);
    for (auto _ : state) {
        std::vector<std::string> absent;
        benchmark::DoNotOptimize(kio::claim_absent_files(&f.kio_ctx, paths, &absent));
        state.PauseTiming();
        kio::release_new_files(&f.kio_ctx, absent);
        state.ResumeTiming();
    }
    finish(state);
}

// The floor of the look: one lstat of each path.
void BM_Start_Look_Floor(benchmark::State &state) {
    Start_Fixture &f = fixture();
    if (!f.ok) return state.SkipWithError("no fixture");
    const std::vector<std::string> paths = names(f);
    for (auto _ : state) {
        i64 found = 0;
        struct stat st {};
        for (const std::string &p : paths) found += ::lstat(p.c_str(), &st) == 0;
        benchmark::DoNotOptimize(found);
    }
    finish(state);
}

BENCHMARK(BM_Start_Names)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start_Names_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start_Look_And_Claim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start_Look_Floor)->Unit(benchmark::kMillisecond);

}  // namespace
