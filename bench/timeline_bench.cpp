// bench-deps: kui_graph_timeline graph kui
// Timeline arithmetic against floors measured in the same run: a paste of 10,000 copied keys
// into one lane beside one std::sort of the resulting key array, and the time ruler's plan at
// unit widths from far out to far in (its work must not grow with zoom) beside a bare loop
// writing one tick per visible unit at 140 pixels a unit.
#include "graph/graph.h"
#include "kui/graph_timeline/kui_graph_timeline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

// A node of one automated number (the generic node types cannot be included beside main).
struct Node_Level {
    graph::Node node;
    double level;
};
GRAPH_TYPE_NAME(Node_Level)

namespace {

using namespace kui_graph_timeline;

graph::Node_Info &level_info() {
    static graph::Parameter_Info parameters[] = {{.field = GRAPH_FIELD(Node_Level, level), .bounds = {0, 1}, .default_value = 0.0}};
    static graph::Node_Info info = {.base = {.label = "Level"}, .parameters = parameters};
    return info;
}

constexpr int paste_count = 10000;

struct Paste_Scene {
    graph::Registry registry;
    graph::Context *ctx = nullptr;
    Node_Level *node = nullptr;
    Timeline_Host host;
    Timeline_State state;
    std::vector<Copied_Key> records;
    Paste_Scene() {
        graph::registry_init(&registry);
        if (graph::registry_add_node<Node_Level>(&registry, &level_info()) != graph::Error::None) std::abort();
        ctx = graph::new_context(&registry);
        node = graph::new_node<Node_Level>(&registry);
        graph::add_node(ctx, &node->node);
        if (graph::add_parameter_automation(&node->node, 0) != graph::Error::None) std::abort();
        host.graph = ctx;
        state.host = &host;
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<f64> pos(0, 600), val(0, 1);
        for (int i = 0; i < paste_count; i++) {
            Copied_Key r{.node_id = node->node.id, .param_idx = 0, .component = 0};
            r.key.position = pos(rng);
            r.key.value = val(rng);
            records.push_back(r);
        }
    }
    ~Paste_Scene() {
        graph::delete_context(ctx, true);
        graph::registry_fini(&registry);
    }
    curve::Key_Array &lane() { return node->node.parameter_automation.at(0).lanes[0].keys; }
};

void BM_paste_10000_keys(benchmark::State &st) {
    Paste_Scene s;
    for (auto _ : st) {
        st.PauseTiming();
        curve::clear_keys_array(&s.lane());
        st.ResumeTiming();
        benchmark::DoNotOptimize(paste_copied_keys(&s.state, s.records, 1.0));
    }
    st.SetItemsProcessed(st.iterations() * paste_count);
}
BENCHMARK(BM_paste_10000_keys)->Unit(benchmark::kMillisecond);

void BM_floor_sort_10000_keys(benchmark::State &st) {
    Paste_Scene s;
    (void)paste_copied_keys(&s.state, s.records, 1.0);
    std::mt19937_64 rng(7);
    for (auto _ : st) {
        st.PauseTiming();
        std::shuffle(s.lane().begin(), s.lane().end(), rng);
        st.ResumeTiming();
        std::sort(s.lane().begin(), s.lane().end(), [](const auto &a, const auto &b) { return a->position < b->position; });
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * paste_count);
}
BENCHMARK(BM_floor_sort_10000_keys)->Unit(benchmark::kMillisecond);

// Unit widths in pixels: far out (frames of a long project), the default 140, far in.
void BM_ruler_plan(benchmark::State &st) {
    const f64 unit = f64(st.range(0)) / 1000;
    const kui::Rect cell{330, 0, 1590, 20};
    for (auto _ : st) benchmark::DoNotOptimize(plan_ruler(-8, unit, cell, 1));
}
BENCHMARK(BM_ruler_plan)->Arg(1)->Arg(1000)->Arg(140000)->Arg(100000000)->Unit(benchmark::kMicrosecond);

void BM_floor_ticks_at_140(benchmark::State &st) {
    for (auto _ : st) {
        std::vector<Ruler_Tick> ticks;
        for (f64 x = 338; x < 330 + 1590; x += 140) ticks.push_back({x, 7, 0});
        benchmark::DoNotOptimize(ticks);
    }
}
BENCHMARK(BM_floor_ticks_at_140)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
