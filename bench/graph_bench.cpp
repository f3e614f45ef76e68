// bench-deps: graph
// Normalised parameter access through the descriptors: what automation, modulation and the
// parameter panel do for every driven component. Links as a project's reader makes them: N
// outputs linked into one input (and unlinked again one by one), beside the floor of N outputs
// each linked into an input of its own; and a context of N nodes deleted, beside the floor of
// the same nodes deleted outside a context.
#include "graph/graph.h"
#include "load_average.h"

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

graph::Pin_Info_Base link_pin_info = {.label = "Link"};

struct Link_Setup {
    graph::Node outputs_node, inputs_node;  // pins only: linking needs no node type
    std::vector<graph::Output_Pin *> outputs;
    std::vector<graph::Input_Pin *> inputs;
    Link_Setup(usize output_count, usize input_count) {
        for (usize i = 0; i < output_count; i++) outputs.push_back(graph::add_output_pin(&outputs_node, &link_pin_info));
        for (usize i = 0; i < input_count; i++) inputs.push_back(graph::add_input_pin(&inputs_node, &link_pin_info));
    }
    ~Link_Setup() {
        for (graph::Output_Pin *p : outputs) graph::delete_pin(graph::Any_Pin_Ptr(p));
        for (graph::Input_Pin *p : inputs) graph::delete_pin(graph::Any_Pin_Ptr(p));
    }
};

// N outputs linked into one input, then unlinked from the first linked on.
void BM_link_into_one_pin(benchmark::State &state) {
    const usize count = static_cast<usize>(state.range(0));
    Link_Setup s(count, 1);
    for (auto _ : state) {
        for (graph::Output_Pin *o : s.outputs) graph::link_pin(o, s.inputs[0]);
        if (s.inputs[0]->links.size() != count) std::abort();
        for (graph::Output_Pin *o : s.outputs) graph::unlink_pin(graph::Any_Pin_Ptr(o));
    }
    state.counters["load"] = load_average();
    state.SetItemsProcessed(state.iterations() * static_cast<i64>(count));
}
BENCHMARK(BM_link_into_one_pin)->Arg(1000)->Arg(32000)->Unit(benchmark::kMillisecond);

// The floor: N outputs, each linked into an input of its own and unlinked again.
void BM_floor_link_distinct_pins(benchmark::State &state) {
    const usize count = static_cast<usize>(state.range(0));
    Link_Setup s(count, count);
    for (auto _ : state) {
        for (usize i = 0; i < count; i++) graph::link_pin(s.outputs[i], s.inputs[i]);
        for (graph::Output_Pin *o : s.outputs) graph::unlink_pin(graph::Any_Pin_Ptr(o));
    }
    state.counters["load"] = load_average();
    state.SetItemsProcessed(state.iterations() * static_cast<i64>(count));
}
BENCHMARK(BM_floor_link_distinct_pins)->Arg(1000)->Arg(32000)->Unit(benchmark::kMillisecond);

// A context of N nodes deleted with its contents, as closing a project or a failed read does.
void BM_delete_context(benchmark::State &state) {
    Setup s;
    const usize count = static_cast<usize>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        graph::Context *ctx = graph::new_context(&s.registry);
        for (usize i = 0; i < count; i++) graph::add_node_without_selecting(ctx, graph::new_node(&s.registry, graph::type_id<Node_Bench>()));
        state.ResumeTiming();
        graph::delete_context(ctx, true);
    }
    state.counters["load"] = load_average();
    state.SetItemsProcessed(state.iterations() * static_cast<i64>(count));
}
BENCHMARK(BM_delete_context)->Arg(1000)->Arg(32000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The floor: the same nodes deleted one by one outside a context.
void BM_floor_delete_nodes(benchmark::State &state) {
    Setup s;
    const usize count = static_cast<usize>(state.range(0));
    std::vector<graph::Node *> nodes;
    for (auto _ : state) {
        state.PauseTiming();
        nodes.clear();
        for (usize i = 0; i < count; i++) nodes.push_back(graph::new_node(&s.registry, graph::type_id<Node_Bench>()));
        state.ResumeTiming();
        for (graph::Node *n : nodes) graph::delete_node(n);
    }
    state.counters["load"] = load_average();
    state.SetItemsProcessed(state.iterations() * static_cast<i64>(count));
}
BENCHMARK(BM_floor_delete_nodes)->Arg(1000)->Arg(32000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench_graph

BENCHMARK_MAIN();
