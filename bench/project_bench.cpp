// bench-deps: fumoraxy_serialize
// A project of 500, 5,000 and 50,000 nodes written into one image (as saving does, and as an
// undo snapshot without the string cache) and read back into a graph (opening, undo): each
// tenfold growth should cost about ten times as much.
#include "fumoraxy2/serialize/serialize.h"

#include <benchmark/benchmark.h>

namespace bench_project {

using namespace graph;

enum class Shape : u8 { Sphere = 0, Box = 1, Cylinder = 2 };
GRAPH_ENUMERATOR_NAMES(Shape, "Sphere", "Box", "Cylinder")

struct Node_Emitter {
    // The embedded node through which the graph functions take an emitter; make_project passes its
    // address to them.
    Node node;
    f64 rate;
    f64 temperature;
    f64 fuel;
    f64 smoke;
    Integer seed;
    std::array<f64, 3> position;
    std::array<f64, 3> rotation;
    std::array<f64, 3> size;
    Color_Rgba color;
    Min_Max_Float lifetime;
    bool enabled;
    std::array<bool, 3> axes;
    Shape shape;
    std::string name;
    // Registered as four separate scalar parameters, one per element, unlike the std::array fields
    // above, which are one parameter each.
    f64 noise[4];
};

// A small node whose first output drives a parameter of the emitters in make_project.
struct Node_Modulator {
    Node node;
    f64 frequency;
    f64 amplitude;
};

}  // namespace bench_project

GRAPH_TYPE_NAME(bench_project::Node_Emitter)
GRAPH_TYPE_NAME(bench_project::Node_Modulator)

namespace bench_project {
namespace {

// Installed as the init entry of the emitter's vtable, to give an emitter a curve besides its
// plain fields.
void emitter_init(Node *node) { (void)add_curve(node, "falloff", "Falloff", curve::Curve_Preset::Ramp_down_smooth); }

// Describes both node types and registers them. The descriptions are static because the registry
// is given their addresses and stays in use until the program ends.
Registry *make_registry() {
    // The order matters: make_project addresses parameters by their index here, with 0 the rate, 1
    // the temperature and 5 the position. Inserting an entry before these would change which
    // values are driven and automated.
    static Parameter_Info emitter[] = {
        {.field = GRAPH_FIELD(Node_Emitter, rate), .bounds = {0, 100}, .default_value = 10.0},
        {.field = GRAPH_FIELD(Node_Emitter, temperature), .bounds = {0, 10}, .default_value = 1.0},
        {.field = GRAPH_FIELD(Node_Emitter, fuel), .bounds = {0, 10}, .default_value = 1.0},
        {.field = GRAPH_FIELD(Node_Emitter, smoke), .bounds = {0, 10}, .default_value = 1.0},
        {.field = GRAPH_FIELD(Node_Emitter, seed), .bounds = {0, 1000}},
        {.field = GRAPH_FIELD(Node_Emitter, position), .bounds = {-10, 10}},
        {.field = GRAPH_FIELD(Node_Emitter, rotation), .bounds = {-180, 180}},
        {.field = GRAPH_FIELD(Node_Emitter, size), .bounds = {0, 10}, .default_value = std::array{1.0, 1.0, 1.0}},
        {.field = GRAPH_FIELD(Node_Emitter, color), .default_value = Color_Rgba{1, 1, 1, 1}},
        {.field = GRAPH_FIELD(Node_Emitter, lifetime), .bounds = {0, 10}, .default_value = Min_Max_Float{1, 2}},
        {.field = GRAPH_FIELD(Node_Emitter, enabled), .default_value = true},
        {.field = GRAPH_FIELD(Node_Emitter, axes)},
        {.field = GRAPH_FIELD(Node_Emitter, shape), .default_value = Shape::Box},
        {.field = GRAPH_FIELD(Node_Emitter, name), .default_value = "emitter"},
        {.field = GRAPH_FIELD(Node_Emitter, noise[0]), .bounds = {0, 1}},
        {.field = GRAPH_FIELD(Node_Emitter, noise[1]), .bounds = {0, 1}},
        {.field = GRAPH_FIELD(Node_Emitter, noise[2]), .bounds = {0, 1}},
        {.field = GRAPH_FIELD(Node_Emitter, noise[3]), .bounds = {0, 1}},
    };
    static Pin_Info_Base emitter_in[] = {{.label = "Transform"}};
    static Pin_Info_Base emitter_out[] = {{.label = "Emitter"}};
    static Node_Info emitter_info = {.base = {.label = "Emitter", .vtable = {.init = emitter_init}},
                                     .parameters = emitter, .input_pins = emitter_in, .output_pins = emitter_out};
    static Parameter_Info modulator[] = {
        {.field = GRAPH_FIELD(Node_Modulator, frequency), .bounds = {0, 10}, .default_value = 1.0},
        {.field = GRAPH_FIELD(Node_Modulator, amplitude), .bounds = {0, 1}, .default_value = 1.0},
    };
    static Pin_Info_Base modulator_out[] = {{.label = "Out"}};
    static Node_Info modulator_info = {.base = {.label = "Modulator"}, .parameters = modulator, .output_pins = modulator_out};
    auto *r = new Registry();
    registry_init(r);
    r->compatible_types_modulator = {type_id<Node_Modulator>()};
    (void)registry_add_node<Node_Emitter>(r, &emitter_info);
    (void)registry_add_node<Node_Modulator>(r, &modulator_info);
    return r;
}

// One registry for all graphs in this program, so that a project is read back against the same
// types it was written with.
Registry *registry() {
    static Registry *r = make_registry();
    return r;
}

// Of n nodes (500 is the default), nine in ten are emitters chained by their transform inputs
// and one in ten modulators each driving the rate of nine emitters; every tenth emitter has two
// automated parameters; one group per 25 nodes and one note per 50.
Context *make_project(int n = 500) {
    // The caller owns the returned graph and releases it with delete_context.
    Context *ctx = new_context(registry());
    std::vector<Node_Modulator *> modulators;
    // Modulators come first because each emitter is linked to one as it is made. For n = 500 there
    // are 50. n must be at least 10, or the list stays empty and the modulo below divides by zero.
    for (int i = 0; i < n / 10; i++) {
        auto *m = new_node<Node_Modulator>(registry());
        m->frequency = 0.1 * i;
        add_node_without_selecting(ctx, &m->node);
        modulators.push_back(m);
    }
    Node_Emitter *previous = nullptr;
    for (int i = 0; i < n - n / 10; i++) {
        auto *e = new_node<Node_Emitter>(registry());
        // Stays within 0 to 99, inside the parameter's bounds of 0 to 100.
        e->rate = i % 100;
        e->position = {f64(i % 7), f64(i % 5), 0};
        e->node.label = "Emitter " + std::to_string(i);
        // Spreads the nodes along x and over 20 steps of y: emitter 25 is at x = 1000, y = 150.
        e->node.pos = {f64(i * 40), f64((i % 20) * 30)};
        add_node_without_selecting(ctx, &e->node);
        // Index 0 is the rate, and the link is made only if its pin could be added. With 50
        // modulators, emitter 53 takes number 3, so 450 emitters give each modulator nine.
        if (add_parameter_pin(&e->node, 0) == Error::None)
            link_pin(modulators[usize(i) % modulators.size()]->node.outputs[0], e->node.parameter_pins.at(0));
        if (i % 10 == 0) {
            // Temperature and position. Only the first lane of each automation receives keys here,
            // though a position has three components.
            for (i64 p : {1, 5}) {
                (void)add_parameter_automation(&e->node, p);
                // Eight keys half a unit apart from 0 to 3.5, with values that repeat 0, 0.5, 1: k
                // = 4 gives a key at 2.0 with value 0.5.
                for (int k = 0; k < 8; k++)
                    (void)curve::add_key_to_array(&e->node.parameter_automation.at(p).lanes[0].keys, k * 0.5, (k % 3) / 2.0, false);
            }
        }
        // Links the last emitter's output to this one's transform input. The first emitter has no
        // predecessor, so 450 emitters make one chain of 449 links.
        if (previous) link_pin(previous->node.outputs[0], e->node.inputs[0]);
        previous = e;
    }
    for (int i = 0; i < n / 25; i++) add_existing_group(ctx, new_group("Group " + std::to_string(i)));
    for (int i = 0; i < n / 50; i++) create_and_add_note(ctx)->text = "Some notes about this part of the graph";
    return ctx;
}

// The image is a new vector in each iteration, so allocating and freeing its memory is part of the
// time. The graph is built before the loop and not changed in it.
void BM_Write_Project(benchmark::State &state) {
    Context *ctx = make_project(int(state.range(1)));
    // The first argument chooses between the two kinds of write, the second is the number of
    // nodes; together they make six runs.
    const bool skip_cache = state.range(0) != 0;
    usize bytes = 0;
    for (auto _ : state) {
        std::vector<u8> image;
        if (!serialize::graph_context_to_bytes(ctx, skip_cache, &image)) state.SkipWithError("write failed");
        bytes = image.size();
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(i64(state.iterations() * bytes));
    state.counters["image_bytes"] = f64(bytes);
    delete_context(ctx, true);
}
BENCHMARK(BM_Write_Project)
    ->ArgsProduct({{0, 1}, {500, 5000, 50000}})
    ->ArgNames({"skip_string_cache", "nodes"})
    ->Unit(benchmark::kMicrosecond);

// The same write into one buffer kept from write to write: no fresh pages to fault in.
void BM_Write_Project_Reused_Buffer(benchmark::State &state) {
    Context *ctx = make_project(int(state.range(0)));
    // Declared outside the loop, so that its memory can be used again by the next write.
    std::vector<u8> image;
    for (auto _ : state) {
        if (!serialize::graph_context_to_bytes(ctx, false, &image)) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(i64(state.iterations() * image.size()));
    delete_context(ctx, true);
}
BENCHMARK(BM_Write_Project_Reused_Buffer)->Arg(500)->Arg(5000)->Arg(50000)->ArgName("nodes")->Unit(benchmark::kMicrosecond);

// Times the check of the image and the building of a graph from it. The written project is deleted
// before the loop, so it does not take up memory beside the graphs being read.
void BM_Read_Project(benchmark::State &state) {
    Context *ctx = make_project(int(state.range(0)));
    std::vector<u8> image;
    if (!serialize::graph_context_to_bytes(ctx, false, &image)) state.SkipWithError("write failed");
    delete_context(ctx, true);
    for (auto _ : state) {
        // A new reader each time, so every iteration repeats the header checks that BM_Check_Image
        // times alone.
        serialize::Reader reader;
        if (serialize::reader_init_from_bytes(&reader, image) != serialize::Reader_Error::None) state.SkipWithError("check failed");
        Context *g = nullptr;
        if (serialize::reader_to_graph_context(&reader, registry(), {0, 0}, nullptr, &g) != serialize::Reader_Error::None)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(g);
        // Deleting the graph is kept out of the time. The reader and its memory are released at
        // the end of the loop body, after the clock resumes, and so are counted.
        state.PauseTiming();
        delete_context(g, true);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(i64(state.iterations() * image.size()));
}
BENCHMARK(BM_Read_Project)->Arg(500)->Arg(5000)->Arg(50000)->ArgName("nodes")->Unit(benchmark::kMicrosecond);

// The header checks alone (the hash over the whole image).
void BM_Check_Image(benchmark::State &state) {
    // The graph is only needed to produce an image of a realistic size and is deleted before the
    // loop.
    Context *ctx = make_project(int(state.range(0)));
    std::vector<u8> image;
    if (!serialize::graph_context_to_bytes(ctx, false, &image)) state.SkipWithError("write failed");
    delete_context(ctx, true);
    for (auto _ : state) {
        serialize::Reader reader;
        // The result is handed to DoNotOptimize so that the compiler cannot drop the check as
        // unused.
        benchmark::DoNotOptimize(serialize::reader_init_from_bytes(&reader, image));
    }
    state.SetBytesProcessed(i64(state.iterations() * image.size()));
}
BENCHMARK(BM_Check_Image)->Arg(500)->Arg(5000)->ArgName("nodes")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench_project

// Defines main, so it has to stand at global scope, outside bench_project.
BENCHMARK_MAIN();
