// bench-deps: context fumo_test_support benchmark::benchmark_main
// The FBX scene's node tree as the connections build it (`load_scene` over a parsed document):
//   - `BM_DeepChain/N`: N Null models, each the child of the one before it, linked from the
//     top, so that a walk to the top per link would cost N² / 2 steps; the file passes the depth
//     limit (1000 levels) and is refused;
//   - `BM_FlatModels/N`: the same N models, each a child of the root: the floor, the cost of
//     the objects and their links themselves.
// `ratio` on the chain is its time / the floor's of the same N, measured in the same run (the
// floor runs first); `load` is the 1-minute load when the run ended.
// Figures, with their dates, commits and loads: RESULTS.md.
#include "context/fbx_scene.h"
#include "load_average.h"
#include "support/fbx_chain_document.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> models_document(int models, bool chain) {
    context::Binary_Writer w;
    w.begin("Objects");
    for (int k = 1; k <= models; ++k) {
        fumo_test::begin_fbx_object(&w, "Model", k, "n" + std::to_string(k), "Null");
        w.end();
    }
    w.end();
    std::vector<std::pair<std::int64_t, std::int64_t>> links;
    for (int k = 1; k <= models; ++k) links.push_back({k, chain ? k - 1 : 0});
    fumo_test::add_fbx_links(&w, links);
    return w.finish();
}

std::map<int, double> floor_ms;  // per N, from BM_FlatModels

void load(benchmark::State &state, bool chain) {
    const int models = int(state.range(0));
    const std::vector<unsigned char> bytes = models_document(models, chain);
    double total_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        context::Document document;
        std::string reason;
        if (!context::read_document(bytes, &document, &reason)) {
            state.SkipWithError(reason.c_str());
            return;
        }
        auto scene = std::make_unique<context::Scene>();
        std::vector<std::string> warnings;
        bool passed_limit = false;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = context::load_scene(std::move(document), scene.get(), &reason, &warnings, &passed_limit);
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ok == chain || passed_limit != chain) {
            state.SkipWithError("the chain was not refused at the depth limit, or the flat models were");
            return;
        }
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    const double ms = total_ms / double(state.iterations());
    state.counters["load_scene_ms"] = ms;
    if (!chain) floor_ms[models] = ms;
    if (chain && floor_ms.count(models)) state.counters["ratio"] = ms / floor_ms[models];
    state.counters["load"] = load_average();
}

void BM_FlatModels(benchmark::State &state) { load(state, false); }
void BM_DeepChain(benchmark::State &state) { load(state, true); }
BENCHMARK(BM_FlatModels)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeepChain)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
