// bench-deps: parameter_editor graph kui kui_renderer benchmark::benchmark_main
// The parameter panel of a node with 150 scalar parameters in one tab: one headless frame of
// the node panel, and of the list panel with and without a search text, beside a floor that
// draws the same 150 rows as bare toolkit widgets (a label with its leader and a slider).
#include "fumoraxy2/editors/parameters/parameter_editor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace kr = kui_renderer;
namespace gp = parameter_editor;

namespace {

// Sizes the node, its parameter list, the list entry and the item count alike, so every mode
// starts from the same rows.
constexpr int COUNT = 150;

// The graph::Node comes first so that a pointer to it can be cast to the whole struct, as
// floor_rows does to reach `values`.
struct Bench_Wide {
    graph::Node node;
    core::f64 values[COUNT];
};

}  // namespace

GRAPH_TYPE_NAME(Bench_Wide)

namespace {

// Describes the 150 parameters at run time and registers them as one node type. The strings, the
// parameter vector and the info are members so that they last as long as the registry that is
// given the info.
struct Wide_Type {
    std::vector<std::string> paths, labels;
    std::vector<graph::Parameter_Info> parameters;
    graph::Node_Info info;
    graph::Registry registry;
    Wide_Type() {
        for (int i = 0; i < COUNT; i++) {
            paths.push_back("values[" + std::to_string(i) + "]");
            labels.push_back("Parameter " + std::to_string(i));
        }
        // A second loop, entered once both string vectors have stopped growing: a push_back that
        // reallocates could move the strings and leave any view of them dangling.
        for (int i = 0; i < COUNT; i++) {
            graph::Parameter_Info p;
            // Path, byte offset, type of the value and type that holds it. For i = 3 that is
            // values[3] at the offset of `values` plus 24 bytes.
            p.field = {paths[usize(i)], offsetof(Bench_Wide, values) + sizeof(core::f64) * usize(i),
                       graph::type_id<core::f64>(), graph::type_id<Bench_Wide>()};
            p.label = labels[usize(i)];
            p.bounds = {0, 10};
            p.default_value = 1.0;
            parameters.push_back(p);
        }
        info.base.label = "Wide";
        info.parameters = parameters;
        graph::registry_init(&registry);
        if (graph::registry_add_node<Bench_Wide>(&registry, &info) != graph::Error::None) std::abort();
    }
    ~Wide_Type() { graph::registry_fini(&registry); }
    using usize = core::usize;
};

enum class Mode { Node_Panel, List, List_Search, Floor };

// `type` is declared first because the initialisers of `g` and `node` take the address of its
// registry. It is therefore destroyed last, after the destructor body has deleted the graph.
struct Panel_Scene {
    Wide_Type type;
    kui::Context *ctx = kui::create_context();
    graph::Context *g = graph::new_context(&type.registry);
    graph::Node *node = graph::new_node(&type.registry, graph::type_id<Bench_Wide>());
    std::vector<gp::Parameter_List_Entry> entries;
    Mode mode;
    double time = 1;
    explicit Panel_Scene(Mode m) : mode(m) {
        kr::Backend_Options o;
        o.backend = "null";
        if (!kr::init(&ctx->renderer, o)) std::abort();
        kui::load_style_fonts(ctx);
        ctx->io.window_size[0] = 1920, ctx->io.window_size[1] = 1080;
        graph::add_node(g, node);
        entries.push_back({node, {}});
        for (int i = 0; i < COUNT; i++) entries[0].parameters[i] = true;
        // The search text is a global of the panel's namespace, so each scene sets it, if only to
        // empty. As a substring regardless of case, this text occurs in 11 labels: 7 and 70 to 79.
        gp::search_text = mode == Mode::List_Search ? "parameter 7" : "";
        ctx->io.mouse_pos[0] = 900, ctx->io.mouse_pos[1] = 500;
        // Three frames before the timed loop keep the work of a scene's first frames out of the
        // measurement.
        for (int i = 0; i < 3; i++) frame();
    }
    ~Panel_Scene() {
        gp::search_text.clear();
        kui::destroy_context(ctx);
        graph::delete_context(g, true);
    }
    // Each row has three cells of 22, 184 and 386 units; the first is taken and left empty, the
    // others hold the label and the slider.
    void floor_rows() {
        auto *values = reinterpret_cast<Bench_Wide *>(node)->values;
        const kui::Unit w[] = {kui::Unit(22), kui::Unit(184), kui::Unit(386)};
        const kui_string_conversion::Converter conv = kui_string_conversion::runtime_format_converter("%f", "");
        kui::begin_panel(ctx, "#parameters", 0);
        for (int i = 0; i < COUNT; i++) {
            // All sliders share the name "#value", so the address of each value keeps their
            // identities apart.
            kui::push_id_ptr(ctx, &values[i]);
            kui::layout_set_row(ctx, w, {}, true);
            (void)kui::layout_take_rect(ctx, true);
            kui::label_with_leader(ctx, type.labels[core::usize(i)]);
            (void)kui::number_slider(ctx, "#value", &values[i], 0, 10, 1, conv, 0);
            kui::pop_id(ctx);
        }
        kui::end_panel(ctx);
    }
    void frame() {
        // The toolkit's clock advances by a fixed sixtieth of a second, however long the frame
        // really took.
        time += 1.0 / 60;
        kui::begin_input_frame(ctx, time);
        if (kui::begin_window(ctx, "Parameters", {0, 0, 1920, 1080}, kui::Widget_Flags::No_Title)) {
            gp::Parameters_Host host;
            host.graph = g;
            const kui::Unit rest[] = {kui::Unit{}};
            kui::layout_set_row(ctx, rest, rest, true);
            switch (mode) {
            case Mode::Node_Panel: (void)gp::parameters_node(ctx, &host, node); break;
            case Mode::List:
            case Mode::List_Search: (void)gp::parameters_list(ctx, &host, "Favorites", "star_filled", entries, "", ""); break;
            case Mode::Floor: floor_rows(); break;
            }
            kui::end_window(ctx);
        }
        kui::end_frame(ctx);
    }
};

void BM_parameters_frame(benchmark::State &state, Mode mode) {
    Panel_Scene s(mode);
    for (auto _ : state) s.frame();
    // Counts 150 items per frame in every mode, also with a search text, so the rates compare
    // whole frames.
    state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK_CAPTURE(BM_parameters_frame, floor_bare_rows, Mode::Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_parameters_frame, node_panel, Mode::Node_Panel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_parameters_frame, list_no_search, Mode::List)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_parameters_frame, list_search, Mode::List_Search)->Unit(benchmark::kMicrosecond);

}  // namespace
