// bench-deps: graph
// One frame of graph evaluation: a graph of 1,000 nodes with 10 automated parameters each,
// and the same graph with every parameter driven by one of 100 modulators instead.
#include "graph/graph.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace bench_graph_eval {

using graph::f64;
using graph::i64;
using graph::usize;

struct Node_Ten {
    graph::Node node;
    f64 p[10];
};

struct Node_Wave {
    graph::Node node;
    f64 phase;
};

}  // namespace bench_graph_eval

// Named with full qualification outside the namespace, so the namespace closes here and reopens
// below, ahead of the first use of either type with the registry.
GRAPH_TYPE_NAME(bench_graph_eval::Node_Ten)
GRAPH_TYPE_NAME(bench_graph_eval::Node_Wave)

namespace bench_graph_eval {
namespace {

constexpr usize node_count = 1000;
// Has to agree with the length of Node_Ten::p and with the number of entries in ten_params, since
// the loops below pass 0 to 9 as parameter indices.
constexpr i64 parameters_per_node = 10;
constexpr usize modulator_count = 100;
constexpr f64 frame = 1.0 / 60.0;

std::array<f64, 3> wave_output(graph::Node *node, f64 t) {
    f64 x = t + graph::node_cast<Node_Wave>(node)->phase;
    // Truncation leaves the fractional part only for x >= 0, which holds because t starts at 0 and
    // grows and the phases are not negative. With t = 1.5 and phase 0.25, x goes from 1.75 to 0.75
    // and the outputs are 0.5, -0.5 and 0.
    x -= static_cast<f64>(static_cast<i64>(x));
    return {2 * x - 1, 1 - 2 * x, 0};
}

graph::Parameter_Info ten_params[] = {
    {.field = GRAPH_FIELD(Node_Ten, p[0]), .bounds = {0, 10}, .default_value = 1.0},
    {.field = GRAPH_FIELD(Node_Ten, p[1]), .bounds = {0, 10}, .exponent = 2, .default_value = 1.0},
    {.field = GRAPH_FIELD(Node_Ten, p[2]), .bounds = {-5, 5}, .default_value = 0.0},
    {.field = GRAPH_FIELD(Node_Ten, p[3]), .bounds = {0, 1}, .default_value = 0.5},
    {.field = GRAPH_FIELD(Node_Ten, p[4]), .bounds = {0, 100}, .default_value = 50.0},
    {.field = GRAPH_FIELD(Node_Ten, p[5]), .bounds = {-1, 1}, .exponent = 1.5, .default_value = 0.0},
    {.field = GRAPH_FIELD(Node_Ten, p[6]), .bounds = {0, 360}, .default_value = 0.0},
    {.field = GRAPH_FIELD(Node_Ten, p[7]), .bounds = {0, 1}, .default_value = 0.0},
    {.field = GRAPH_FIELD(Node_Ten, p[8]), .bounds = {1, 2}, .default_value = 1.0},
    {.field = GRAPH_FIELD(Node_Ten, p[9]), .bounds = {0, 4}, .default_value = 2.0},
};
graph::Parameter_Info wave_params[] = {
    {.field = GRAPH_FIELD(Node_Wave, phase), .bounds = {0, 1}, .default_value = 0.0},
};
graph::Pin_Info_Base wave_outputs[] = {{.label = "Out"}};

// Owns the registry and the context for one benchmark run. The infos are members because they are
// handed over by address, and members outlive the destructor body that tears down the context and
// registry.
struct Setup {
    graph::Registry registry;
    graph::Node_Info ten_info = {.base = {.label = "Ten"}, .parameters = ten_params};
    graph::Node_Info wave_info = {.base = {.label = "Wave", .vtable = {.modulator_output = wave_output}},
                                  .parameters = wave_params,
                                  .output_pins = wave_outputs};
    graph::Context *ctx = nullptr;
    std::vector<graph::Node *> nodes;

    Setup() {
        graph::registry_init(&registry);
        std::string message;
        if (graph::registry_add_node<Node_Ten>(&registry, &ten_info, &message) != graph::Error::None ||
            graph::registry_add_node<Node_Wave>(&registry, &wave_info, &message) != graph::Error::None) {
            std::fprintf(stderr, "registration failed: %s\n", message.c_str());
            std::abort();
        }
        // Node_Wave is the one type here with a modulator_output, and its type is registered just
        // above.
        registry.compatible_types_modulator = {graph::type_id<Node_Wave>()};
        ctx = graph::new_context(&registry);
        for (usize i = 0; i < node_count; i++) {
            graph::Node *n = graph::new_node(&registry, graph::type_id<Node_Ten>());
            graph::add_node_without_selecting(ctx, n);
            nodes.push_back(n);
        }
    }
    ~Setup() {
        // The context was created from the registry, so it goes first.
        graph::delete_context(ctx, true);
        graph::registry_fini(&registry);
    }

    // Four keys over four seconds per parameter, looping, with automatic Bezier tangents.
    void automate_everything() {
        for (usize i = 0; i < nodes.size(); i++) {
            for (i64 index = 0; index < parameters_per_node; index++) {
                if (graph::add_parameter_automation(nodes[i], index) != graph::Error::None) std::abort();
                // Looked up again for each parameter, after its automation has been added, so no
                // reference is kept across a later add.
                graph::Lane &lane = nodes[i]->parameter_automation[index].lanes[0];
                lane.loop_mode = curve::Key_Loop_Mode::Loop;
                // Keys land at 0, 1.3, 2.6 and 3.9 with values in steps of 0.25 from 0 to 1. Node
                // 3, parameter 4 gets 0.5, 0.75, 1, 0; four consecutive remainders of 5 always
                // differ, so no curve is flat.
                for (int k = 0; k < 4; k++)
                    curve::add_key_to_array(&lane.keys, k * 1.3, static_cast<f64>((i + index + k) % 5) / 4.0, false);
            }
        }
    }

    void modulate_everything() {
        std::vector<graph::Node *> waves;
        for (usize m = 0; m < modulator_count; m++) {
            graph::Node *w = graph::new_node(&registry, graph::type_id<Node_Wave>());
            // The cast comes before the division, which would otherwise give 0 for every m. Phases
            // run from 0 to 0.99.
            graph::node_cast<Node_Wave>(w)->phase = static_cast<f64>(m) / modulator_count;
            graph::add_node_without_selecting(ctx, w);
            waves.push_back(w);
        }
        for (usize i = 0; i < nodes.size(); i++) {
            for (i64 index = 0; index < parameters_per_node; index++) {
                graph::Input_Pin *pin = nullptr;
                if (graph::add_parameter_pin(nodes[i], index, &pin) != graph::Error::None) std::abort();
                // Numbers the parameters consecutively and wraps at 100, so each wave drives 100
                // of the 10,000. Node 12, parameter 3 is number 123 and takes wave 23.
                graph::link_pin(waves[(i * parameters_per_node + static_cast<usize>(index)) % waves.size()]->outputs[0], pin);
            }
        }
    }
};

void BM_Evaluate_Automated_Graph(benchmark::State &state) {
    // Built before the timed loop, so registration and key creation are not measured.
    Setup s;
    s.automate_everything();
    f64 t = 0;
    for (auto _ : state) {
        graph::evaluate_graph_at_time(s.ctx, t, false);
        // Every iteration evaluates a new time, one sixtieth of a second on.
        t += frame;
        benchmark::ClobberMemory();
    }
    // Counts 10,000 parameters per iteration, making the reported rate parameters per second
    // rather than frames.
    state.SetItemsProcessed(state.iterations() * static_cast<i64>(node_count) * parameters_per_node);
    state.SetLabel("1,000 nodes x 10 automated parameters per frame");
}
BENCHMARK(BM_Evaluate_Automated_Graph)->Unit(benchmark::kMicrosecond);

void BM_Evaluate_Modulated_Graph(benchmark::State &state) {
    Setup s;
    s.modulate_everything();
    f64 t = 0;
    for (auto _ : state) {
        graph::evaluate_graph_at_time(s.ctx, t, false);
        t += frame;
        benchmark::ClobberMemory();
    }
    // The 100 waves add to the measured time but not to this count, which keeps the rate
    // comparable with the automated run.
    state.SetItemsProcessed(state.iterations() * static_cast<i64>(node_count) * parameters_per_node);
    state.SetLabel("1,000 nodes x 10 pinned parameters, 100 modulators");
}
BENCHMARK(BM_Evaluate_Modulated_Graph)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench_graph_eval

BENCHMARK_MAIN();
