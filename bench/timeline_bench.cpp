// bench-deps: timeline_editor kui_curve_editor graph kui
// Timeline arithmetic against floors measured in the same run: a paste of 10,000 copied keys
// into one lane beside one std::sort of the resulting key array, and the time ruler's plan at
// unit widths from far out to far in (its work must not grow with zoom) beside a bare loop
// writing one tick per visible unit at 140 pixels a unit. The whole panel's frame, headless at
// 1920 pixels, with 200 automated three-component parameters of 50 keys a lane, in the lane
// view and in the curve view with 100 visible lanes, beside evaluating the curve view's samples
// of those 100 lanes with curve::evaluate alone. The curve editor's samples of a 400-pixel cell
// zoomed 1, 10 and 100 times about its centre (its work must not grow with zoom) beside
// evaluating the same visible samples with curve::evaluate alone.
#include "graph/graph.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

// A node of one automated number (the generic node types cannot be included beside main).
struct Node_Level {
    graph::Node node;
    double level;
};
struct Node_Tint {
    graph::Node node;
    std::array<double, 3> tint;
};
GRAPH_TYPE_NAME(Node_Level)
GRAPH_TYPE_NAME(Node_Tint)

namespace {

using namespace timeline_editor;

graph::Node_Info &level_info() {
    static graph::Parameter_Info parameters[] = {{.field = GRAPH_FIELD(Node_Level, level), .bounds = {0, 1}, .default_value = 0.0}};
    static graph::Node_Info info = {.base = {.label = "Level"}, .parameters = parameters};
    return info;
}

graph::Node_Info &tint_info() {
    static graph::Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Tint, tint), .bounds = {0, 1}, .default_value = std::array<f64, 3>{0, 0, 0}}};
    static graph::Node_Info info = {.base = {.label = "Tint"}, .parameters = parameters};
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

constexpr int frame_width = 1920, frame_height = 1080;
constexpr int automated = 200, keys_per_lane = 50, visible_lanes = 100;

// 200 nodes of one automated three-component parameter, 50 keys a lane over 20 s; the first 100
// lanes are visible. A toolkit context on the "null" back end with the built-in fonts.
struct Frame_Scene {
    graph::Registry registry;
    graph::Context *graph = nullptr;
    kui::Context *ui = kui::create_context();
    Timeline_Host host;
    f64 time = 3, loop_region[2] = {1, 4};
    bool playing = false, loop = true, autokey = true, follow = false, frames = false, snap = true;
    f64 now = 10;
    Frame_Scene() {
        graph::registry_init(&registry);
        if (graph::registry_add_node<Node_Tint>(&registry, &tint_info()) != graph::Error::None) std::abort();
        graph = graph::new_context(&registry);
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<f64> val(0, 1);
        int shown = 0;
        for (int n = 0; n < automated; n++) {
            auto *node = graph::new_node<Node_Tint>(&registry);
            graph::add_node(graph, &node->node);
            if (graph::add_parameter_automation(&node->node, 0) != graph::Error::None) std::abort();
            for (graph::Lane &lane : node->node.parameter_automation.at(0).lanes) {
                if (&lane - node->node.parameter_automation.at(0).lanes >= 3) break;
                for (int k = 0; k < keys_per_lane; k++) curve::add_key_to_array(&lane.keys, k * 0.4, val(rng), false);
                lane.visible = shown++ < visible_lanes;
            }
        }
        kui_renderer::Backend_Options options;
        options.backend = "null";
        if (!kui_renderer::init(&ui->renderer, options)) std::abort();
        kui::load_style_fonts(ui);
        ui->io.window_size[0] = frame_width, ui->io.window_size[1] = frame_height;
        host.graph = graph;
        host.playing = &playing, host.time = &time, host.loop = &loop, host.loop_region = loop_region;
        host.autokey = &autokey, host.follow_playhead = &follow, host.use_frame_units = &frames;
        host.snap_keys_to_frame = &snap;
        host.frame_to_seconds = [](f64 f, void *) { return f / 60; };
        host.seconds_to_frame = [](f64 s, void *) { return std::round(s * 60); };
        host.loop_region_shown = [](void *) { return true; };
        host.set_time = [](f64, void *) {};
    }
    ~Frame_Scene() {
        kui::destroy_context(ui);
        graph::delete_context(graph, true);
        graph::registry_fini(&registry);
    }
    Timeline_State *frame() {
        now += 1.0 / 60;
        kui::begin_input_frame(ui, now);
        namespace F = kui::Widget_Flags;
        const kui::Rect client{0, 0, frame_width, frame_height};
        Timeline_State *state = nullptr;
        if (kui::begin_window(ui, "#root", client, F::No_Title | F::No_Padding | F::No_Move | F::No_Scroll_X | F::No_Scroll_Y)) {
            kui::layout_push_rect(ui, client);
            timeline(ui, &host);
            state = get_timeline_state(ui, &host);
            kui::end_window(ui);
        }
        kui::end_frame(ui);
        return state;
    }
};

void timeline_frame(benchmark::State &st, bool curves) {
    Frame_Scene scene;
    Timeline_State *state = scene.frame();
    state->curve_editor = curves;
    scene.frame();
    for (auto _ : st) benchmark::DoNotOptimize(scene.frame());
}
void BM_timeline_frame_lanes(benchmark::State &st) { timeline_frame(st, false); }
void BM_timeline_frame_curves(benchmark::State &st) { timeline_frame(st, true); }
BENCHMARK(BM_timeline_frame_lanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_timeline_frame_curves)->Unit(benchmark::kMicrosecond);

// The floor: the curve view's samples (every 3 pixels across the 1590-pixel lane area) of the
// 100 visible lanes, evaluated and nothing else.
void BM_floor_evaluate_visible_samples(benchmark::State &st) {
    Frame_Scene scene;
    std::vector<const curve::Key_Array *> lanes;
    for (graph::Node *n : scene.graph->nodes)
        for (auto &[index, automation] : n->parameter_automation)
            for (const graph::Lane &lane : automation.lanes)
                if (lane.visible) lanes.push_back(&lane.keys);
    const f64 pps = 140, scroll = -8;
    for (auto _ : st) {
        f64 sum = 0;
        for (const curve::Key_Array *keys : lanes)
            for (int x = -3; x <= frame_width - TREE_WIDTH; x += 3)
                sum += curve::evaluate(*keys, (x + scroll) / pps, curve::Key_Loop_Mode::None, 0);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_floor_evaluate_visible_samples)->Unit(benchmark::kMicrosecond);

// A curve of 50 Bezier keys in the unit square, as a curve parameter holds it.
curve::Key_Array editor_keys() {
    curve::Key_Array keys;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<f64> val(0, 1);
    for (int i = 0; i < 50; i++) curve::add_key_to_array(&keys, i / 49.0, val(rng), false);
    curve::update_auto_tangents(&keys);
    return keys;
}

// The canvas of a 400 x 200 cell zoomed `zoom` times about its centre.
kui::Rect zoomed_canvas(kui::Rect cell, f64 zoom) {
    const f64 z[2] = {zoom, zoom};
    const f64 pan[2] = {(zoom - 1) * cell.w / 2, (zoom - 1) * cell.h / 2};
    return kui_curve_editor::curve_canvas_rect(cell, z, pan);
}

constexpr kui::Rect editor_cell{100, 100, 400, 200};

void BM_curve_editor_sampling(benchmark::State &st) {
    const curve::Key_Array keys = editor_keys();
    const kui::Rect canvas = zoomed_canvas(editor_cell, f64(st.range(0)));
    usize samples = 0;
    for (auto _ : st) {
        auto runs = kui_curve_editor::sample_editor_curve(keys, canvas, 3, editor_cell.x, editor_cell.x + editor_cell.w);
        samples = 0;
        for (const auto &r : runs) samples += r.points.size();
        benchmark::DoNotOptimize(runs.data());
    }
    st.counters["samples"] = f64(samples);
}
BENCHMARK(BM_curve_editor_sampling)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The floor: the same visible sample positions evaluated with curve::evaluate alone.
void BM_floor_curve_editor_evaluate(benchmark::State &st) {
    const curve::Key_Array keys = editor_keys();
    const kui::Rect canvas = zoomed_canvas(editor_cell, f64(st.range(0)));
    const int first = (editor_cell.x - canvas.x) / 3 - 1, last = (editor_cell.x + editor_cell.w - canvas.x) / 3 + 1;
    for (auto _ : st) {
        f64 sum = 0;
        for (int j = first; j <= last; j++) sum += curve::evaluate(keys, f64(j * 3) / canvas.w, curve::Key_Loop_Mode::None, 0);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_floor_curve_editor_evaluate)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
