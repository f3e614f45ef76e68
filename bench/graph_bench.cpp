// bench-deps: graph
// Normalised parameter access through the descriptors: what automation, modulation and the
// parameter panel do for every driven component.
#include "graph/graph.h"

#include <benchmark/benchmark.h>

namespace bench_graph {

using graph::f64;
using graph::i64;
using graph::usize;

struct Node_Bench {
    graph::Node node;
    f64 gain;
    f64 offset;
    std::array<f64, 3> position;
    graph::Color_Rgba color;
    bool enabled;
    graph::Waveform waveform;
};

}  // namespace bench_graph

GRAPH_TYPE_NAME(bench_graph::Node_Bench)

namespace bench_graph {
namespace {

graph::Parameter_Info params[] = {
    {.field = GRAPH_FIELD(Node_Bench, gain), .bounds = {0, 100}, .exponent = 2, .default_value = 1.0},
    {.field = GRAPH_FIELD(Node_Bench, offset), .bounds = {-10, 10}, .exponent = 1.5, .default_value = 0.0},
    {.field = GRAPH_FIELD(Node_Bench, position), .bounds = {-5, 5}, .default_value = std::array{0.0, 0.0, 0.0}},
    {.field = GRAPH_FIELD(Node_Bench, color), .default_value = graph::Color_Rgba{1, 1, 1, 1}},
    {.field = GRAPH_FIELD(Node_Bench, enabled), .default_value = true},
    {.field = GRAPH_FIELD(Node_Bench, waveform), .default_value = graph::Waveform::Sine},
};
// (parameter, component) pairs visited in turn.
const std::pair<i64, i64> slots[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 3}, {4, 0}, {5, 0}};

struct Setup {
    graph::Registry registry;
    graph::Node_Info info = {.base = {.label = "Bench"}, .parameters = params};
    graph::Node *node = nullptr;
    Setup() {
        graph::registry_init(&registry);
        if (graph::registry_add_node<Node_Bench>(&registry, &info) != graph::Error::None) std::abort();
        node = graph::new_node(&registry, graph::type_id<Node_Bench>());
    }
    ~Setup() {
        graph::delete_node(node);
        graph::registry_fini(&registry);
    }
};

// One million normalised components written and read back.
void BM_Normalized_Set_And_Get(benchmark::State &state) {
    Setup s;
    constexpr i64 count = 1'000'000;
    for (auto _ : state) {
        f64 sum = 0;
        for (i64 i = 0; i < count; i++) {
            auto [index, component] = slots[static_cast<usize>(i) % std::size(slots)];
            f64 x = static_cast<f64>(i & 1023) / 1023.0;
            if (graph::set_component_from_normalized_f64(s.node, index, component, x) != graph::Error::None) std::abort();
            f64 back = 0;
            if (graph::get_component_as_normalized_f64(s.node, index, component, &back) != graph::Error::None) std::abort();
            sum += back;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_Normalized_Set_And_Get)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench_graph

BENCHMARK_MAIN();
