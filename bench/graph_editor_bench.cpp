// bench-deps: graph_editor nodes kui kui_renderer benchmark::benchmark_main
// The graph editor: one headless frame with 1,000 nodes and 2,000 links at the settings a new
// project's editor has (the dot grid, no minimap), idle at zoom 1 with most of the graph off
// screen, fitted to the whole graph as a new project's first view (every node in view), with a
// rubber band over everything, during a link drag, and zoomed out with the wheel to 0.25 (every
// node in view again); beside two floors of the same frame: the node boxes, pin cells, labels
// and link curves in view written straight into the draw list from the editor's rect cache,
// and the bare append of those same items made ready beforehand. Also link validation during a drag over a diamond lattice 20 layers deep
// (every input pin tested, as the editor dims pins) (walked per pin, and looked up in the nodes
// found once per drag) beside a plain breadth-first reachability over the same lattice.
#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/editors/graph/graph_editor.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <string_view>
#include <unordered_set>

namespace kr = kui_renderer;
namespace gg = graph_editor;

namespace {

// Pins: input "In", output "Out", any type, several links each.
struct Bench_Relay {
    graph::Node node;
};
graph::Pin_Info_Base relay_in[] = {{.label = "In"}, {.label = "Second"}};
graph::Pin_Info_Base relay_out[] = {{.label = "Out"}};
graph::Node_Info relay_info = {.base = {.label = "Relay"}, .input_pins = relay_in, .output_pins = relay_out};

}  // namespace

GRAPH_TYPE_NAME(Bench_Relay)

namespace {

struct Registry_Holder {
    graph::Registry registry;
    Registry_Holder() {
        graph::registry_init(&registry);
        if (graph::registry_add_node<Bench_Relay>(&registry, &relay_info) != graph::Error::None) std::abort();
    }
    ~Registry_Holder() { graph::registry_fini(&registry); }
};

graph::Node *relay(graph::Context *g, double x, double y) {
    graph::Node *n = graph::new_node(g->registry, graph::type_id<Bench_Relay>());
    n->pos = {x, y};
    graph::add_node_without_selecting(g, n);
    return n;
}

enum class Mode { Idle, Fitted, Band, Drag, Zoomed };

// Columns of nodes this far apart: at the least zoom the wheel reaches, all 40 fit a 1920-pixel
// canvas, so the fitted first view has every node in view.
constexpr double COLUMN_STEP = 180.0;

struct Editor_Scene {
    Registry_Holder reg;
    kui::Context *ctx = kui::create_context();
    graph::Context *g = graph::new_context(&reg.registry);
    // A new project's editor: the dot grid, the minimap hidden, the view fitted to the graph
    // in the first frame only when asked (Mode::Fitted).
    gg::Grid_Type grid = gg::Grid_Type::Dot;
    gg::Minimap_Preferences minimap{.show = false, .scale = 1.0, .location = kui::Anchor::Bottom_Right};
    bool fit_view = false;
    double time = 1;
    explicit Editor_Scene(Mode mode) {
        kr::Backend_Options o;
        o.backend = "null";
        if (!kr::init(&ctx->renderer, o)) std::abort();
        kui::load_style_fonts(ctx);
        ctx->io.window_size[0] = 1920, ctx->io.window_size[1] = 1080;
        // 40 columns of 25 nodes; each node feeds two nodes of the next column.
        std::vector<graph::Node *> nodes;
        for (int c = 0; c < 40; c++)
            for (int r = 0; r < 25; r++) nodes.push_back(relay(g, c * COLUMN_STEP, r * 90.0));
        for (int c = 0; c + 1 < 40; c++)
            for (int r = 0; r < 25; r++) {
                graph::Node *a = nodes[core::usize(c * 25 + r)];
                graph::link_pin(a->outputs[0], nodes[core::usize((c + 1) * 25 + r)]->inputs[0]);
                graph::link_pin(a->outputs[0], nodes[core::usize((c + 1) * 25 + (r + 1) % 25)]->inputs[1]);
            }
        // 1,950 links among the columns, and 50 more inside the first column pair's neighbours.
        for (int r = 0; r + 1 < 25 * 2; r++) {
            graph::Node *a = nodes[core::usize(r)], *b = nodes[core::usize(25 * 2 + r)];
            if (b->inputs[0]->links.size() < 3) graph::link_pin(a->outputs[0], b->inputs[0]);
        }
        fit_view = mode == Mode::Fitted;
        frame();
        frame();
        frame();
        gg::Graph_Editor_State *s = state();
        if (mode == Mode::Zoomed) {
            // The wheel turned out as far as it goes, about the canvas's centre.
            move(960, 540);
            ctx->io.scroll_delta[1] = -3000;
            frame();
            ctx->io.scroll_delta[1] = 0;
        }
        if (mode == Mode::Band) {
            move(5, 5);
            frame();
            ctx->io.mouse_down.add(kui::Mouse_Button::Left);
            ctx->io.mouse_pressed.add(kui::Mouse_Button::Left);
            ctx->io.mouse_pressed_pos[0] = 5, ctx->io.mouse_pressed_pos[1] = 5;
            frame();
            move(1900, 1060);
        }
        if (mode == Mode::Drag) {
            // A link dragged from an output: the left button stays held, or the drag ends.
            ctx->io.mouse_down.add(kui::Mouse_Button::Left);
            s->drag_output = nodes[300]->outputs[0];
        }
        move(900, 500);
        frame();
    }
    ~Editor_Scene() {
        kui::destroy_context(ctx);
        graph::delete_context(g, true);
    }
    void move(int x, int y) { ctx->io.mouse_pos[0] = x, ctx->io.mouse_pos[1] = y; }
    gg::Graph_Editor_State *state() { return found; }
    gg::Graph_Editor_State *found = nullptr;
    void frame() {
        time += 1.0 / 60;
        const kui::Button_Set held = ctx->io.mouse_down;
        kui::begin_input_frame(ctx, time);
        if (kui::begin_window(ctx, "Graph", {0, 0, 1920, 1080}, kui::Widget_Flags::No_Title)) {
            gg::Graph_Editor_Host host;
            host.grid_type = &grid;
            host.minimap = &minimap;
            host.fit_view = &fit_view;
            gg::graph(ctx, g, &host, "", false);
            found = gg::find_editor_state(ctx, g);
            kui::end_window(ctx);
        }
        kui::end_frame(ctx);
        ctx->io.mouse_down = held;  // a held button stays held
    }
};

// A measured frame; a function of its own so that an instruction counter (callgrind's
// --toggle-collect) counts the measured frames without the scene's set-up.
[[gnu::noinline]] void measured_frame(Editor_Scene &s) { s.frame(); }

// What one frame leaves in the draw list: the vertex count and the bytes of the primitives
// behind them (memory the frame writes, and a GPU back end uploads).
void count_draw_list(benchmark::State &state, const Editor_Scene &s) {
    const kr::Draw_List *l = s.ctx->renderer.draw_list;
    state.counters["vertices"] = double(l->vertex_len);
    state.counters["prim_bytes"] = double(l->primitive_size);
}

void BM_editor_frame(benchmark::State &state, Mode mode) {
    Editor_Scene s(mode);
    for (auto _ : state) measured_frame(s);
    count_draw_list(state, s);
    state.counters["zoom"] = s.state()->zoom;
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(BM_editor_frame, idle, Mode::Idle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_editor_frame, fitted, Mode::Fitted)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_editor_frame, rubber_band, Mode::Band)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_editor_frame, link_drag, Mode::Drag)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_editor_frame, zoom_quarter, Mode::Zoomed)->Unit(benchmark::kMicrosecond);

// Whether the box of a curve's control points meets the rect: a curve wholly outside it is not
// drawn, by the editor nor by its floors.
bool curve_box_meets(const core::i32 p0[2], const core::i32 c1[2], const core::i32 c2[2], const core::i32 p3[2], kui::Rect r) {
    for (int a = 0; a < 2; a++) {
        const core::i32 lo = a == 0 ? r.x : r.y, hi = lo + (a == 0 ? r.w : r.h);
        if (std::max({p0[a], c1[a], c2[a], p3[a]}) < lo || std::min({p0[a], c1[a], c2[a], p3[a]}) > hi) return false;
    }
    return true;
}

// One pass of the floor (a function of its own, as measured_frame).
[[gnu::noinline]] void floor_pass(Editor_Scene &s) {
    gg::Graph_Editor_State *es = s.state();
    kr::Draw_List *l = s.ctx->renderer.draw_list;
    kr::Font *font = s.ctx->style.font(kui::Font_Id::Font_Small_Bold);
    const kui::Rect clip = es->canvas_rect;
    const kr::Color box = s.ctx->style.color(kui::Color_Id::Node_Background), text = s.ctx->style.color(kui::Color_Id::Text);
    kr::reset_draw_list(l);
    kr::add_draw_command_on_change(l, 1);
    for (graph::Node *n : s.g->nodes) {
        const kui::Rect r = gg::cached_rect(es, n);
        for (graph::Output_Pin *o : n->outputs)
            for (graph::Pin *in : o->links) {
                core::i32 p0[2], p3[2];
                const kui::Rect a = gg::cached_rect(es, o), b = gg::cached_rect(es, in);
                p0[0] = a.x + a.w, p0[1] = a.y + a.h / 2, p3[0] = b.x, p3[1] = b.y + b.h / 2;
                core::i32 c1[2], c2[2];
                kui::bezier_link_control_points(s.ctx, p0, p3, c1, c2);
                if (!curve_box_meets(p0, c1, c2, p3, clip)) continue;
                kr::Vec2 pts[33];
                for (int k = 0; k <= 32; k++) {
                    const float t = k / 32.0f, u = 1 - t;
                    pts[k] = {u * u * u * p0[0] + 3 * u * u * t * c1[0] + 3 * u * t * t * c2[0] + t * t * t * p3[0],
                              u * u * u * p0[1] + 3 * u * u * t * c1[1] + 3 * u * t * t * c2[1] + t * t * t * p3[1]};
                }
                kr::draw_poly_line(l, pts, text, 1);
            }
        if (!kui_selection::rects_overlap(r, clip)) continue;
        kr::draw_rect_rounded(l, {float(r.x), float(r.y)}, {float(r.w), float(r.h)}, box, 0.1f, kr::all_corners);
        kr::draw_text(&s.ctx->renderer, font, "Relay", {float(r.x + 26), float(r.y + 16)}, text);
        auto pin = [&](graph::Pin *p) {
            const kui::Rect q = gg::cached_rect(es, p);
            kr::draw_rect_rounded(l, {float(q.x), float(q.y)}, {float(q.h), float(q.h)}, text, 0.5f, kr::all_corners);
            kr::draw_text(&s.ctx->renderer, font, p->info->label, {float(q.x + q.h), float(q.y + 14)}, text);
        };
        for (graph::Output_Pin *o : n->outputs) pin(o);
        for (graph::Input_Pin *i : n->inputs) pin(i);
    }
    benchmark::DoNotOptimize(l->vertex_len);
}

// The floor: the visible node boxes, pin cells, labels and link curves of the same frame,
// written directly from the editor's rect cache. Zoomed out, nearly every node is in view,
// so the zoomed frame has a floor of its own.
void BM_floor_frame(benchmark::State &state, Mode mode) {
    Editor_Scene s(mode);
    for (auto _ : state) floor_pass(s);
    count_draw_list(state, s);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(BM_floor_frame, idle, Mode::Idle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_floor_frame, fitted, Mode::Fitted)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_floor_frame, zoom_quarter, Mode::Zoomed)->Unit(benchmark::kMicrosecond);

// The items of the floor's frame, made ready: what is left is their append to the draw list.
struct Ready_Items {
    struct Box {
        kr::Vec2 at, size;
        kr::Color color;
        float rounding;
    };
    struct Label {
        std::string_view text;
        kr::Vec2 at;
    };
    std::vector<Box> boxes;
    std::vector<Label> labels;
    std::vector<kr::Vec2> curve_points;  // 33 a curve
};

// The visible items of floor_pass, in its order, without writing them.
Ready_Items ready_items(Editor_Scene &s) {
    Ready_Items out;
    gg::Graph_Editor_State *es = s.state();
    const kui::Rect clip = es->canvas_rect;
    const kr::Color box = s.ctx->style.color(kui::Color_Id::Node_Background), text = s.ctx->style.color(kui::Color_Id::Text);
    for (graph::Node *n : s.g->nodes) {
        for (graph::Output_Pin *o : n->outputs)
            for (graph::Pin *in : o->links) {
                core::i32 p0[2], p3[2], c1[2], c2[2];
                const kui::Rect a = gg::cached_rect(es, o), b = gg::cached_rect(es, in);
                p0[0] = a.x + a.w, p0[1] = a.y + a.h / 2, p3[0] = b.x, p3[1] = b.y + b.h / 2;
                kui::bezier_link_control_points(s.ctx, p0, p3, c1, c2);
                if (!curve_box_meets(p0, c1, c2, p3, clip)) continue;
                for (int k = 0; k <= 32; k++) {
                    const float t = k / 32.0f, u = 1 - t;
                    out.curve_points.push_back(
                        {u * u * u * p0[0] + 3 * u * u * t * c1[0] + 3 * u * t * t * c2[0] + t * t * t * p3[0],
                         u * u * u * p0[1] + 3 * u * u * t * c1[1] + 3 * u * t * t * c2[1] + t * t * t * p3[1]});
                }
            }
        const kui::Rect r = gg::cached_rect(es, n);
        if (!kui_selection::rects_overlap(r, clip)) continue;
        out.boxes.push_back({{float(r.x), float(r.y)}, {float(r.w), float(r.h)}, box, 0.1f});
        out.labels.push_back({"Relay", {float(r.x + 26), float(r.y + 16)}});
        auto pin = [&](graph::Pin *p) {
            const kui::Rect q = gg::cached_rect(es, p);
            out.boxes.push_back({{float(q.x), float(q.y)}, {float(q.h), float(q.h)}, text, 0.5f});
            out.labels.push_back({p->info->label, {float(q.x + q.h), float(q.y + 14)}});
        };
        for (graph::Output_Pin *o : n->outputs) pin(o);
        for (graph::Input_Pin *i : n->inputs) pin(i);
    }
    return out;
}

[[gnu::noinline]] void append_pass(Editor_Scene &s, const Ready_Items &items) {
    kr::Draw_List *l = s.ctx->renderer.draw_list;
    kr::Font *font = s.ctx->style.font(kui::Font_Id::Font_Small_Bold);
    const kr::Color text = s.ctx->style.color(kui::Color_Id::Text);
    kr::reset_draw_list(l);
    kr::add_draw_command_on_change(l, 1);
    for (size_t k = 0; k < items.curve_points.size(); k += 33)
        kr::draw_poly_line(l, std::span(items.curve_points).subspan(k, 33), text, 1);
    for (const Ready_Items::Box &b : items.boxes) kr::draw_rect_rounded(l, b.at, b.size, b.color, b.rounding, kr::all_corners);
    for (const Ready_Items::Label &t : items.labels) kr::draw_text(&s.ctx->renderer, font, t.text, t.at, text);
    benchmark::DoNotOptimize(l->vertex_len);
}

// The bare append of the floor's items; the counters say how many items the frame has.
void BM_append_floor(benchmark::State &state, Mode mode) {
    Editor_Scene s(mode);
    const Ready_Items items = ready_items(s);
    for (auto _ : state) append_pass(s, items);
    count_draw_list(state, s);
    state.counters["curves"] = double(items.curve_points.size() / 33);
    state.counters["boxes"] = double(items.boxes.size());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(BM_append_floor, idle, Mode::Idle)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_append_floor, fitted, Mode::Fitted)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_append_floor, zoom_quarter, Mode::Zoomed)->Unit(benchmark::kMicrosecond);

// A diamond lattice: `layers` layers of two nodes, each node feeding both nodes of the next.
struct Lattice {
    Registry_Holder reg;
    graph::Context *g = graph::new_context(&reg.registry);
    std::vector<graph::Node *> nodes;
    explicit Lattice(int layers) {
        for (int i = 0; i < layers; i++)
            for (int j = 0; j < 2; j++) nodes.push_back(relay(g, i * 200.0, j * 100.0));
        for (int i = 0; i + 1 < layers; i++)
            for (int j = 0; j < 2; j++)
                for (int k = 0; k < 2; k++)
                    graph::link_pin(nodes[core::usize(2 * i + j)]->outputs[0], nodes[core::usize(2 * (i + 1) + k)]->inputs[k]);
    }
    ~Lattice() { graph::delete_context(g, true); }
};

// A drag from the last layer's output: every input pin of the lattice is tested (each test
// walks the lattice downstream from the pin's node for the cycle check).
void BM_validate_drag(benchmark::State &state) {
    Lattice lat(int(state.range(0)));
    graph::Output_Pin *from = lat.nodes.back()->outputs[0];
    for (auto _ : state) {
        int valid = 0;
        for (graph::Node *n : lat.nodes)
            for (graph::Input_Pin *in : n->inputs) valid += gg::validate_link(&lat.reg.registry, from, in, true).ok;
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(state.iterations() * core::i64(lat.nodes.size() * 2));
}
BENCHMARK(BM_validate_drag)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

// The same drag as the editor runs it: the dragged node's upstream found once, then every
// input pin tested with the cycle check looked up in it.
void BM_validate_drag_found_reach(benchmark::State &state) {
    Lattice lat(int(state.range(0)));
    graph::Output_Pin *from = lat.nodes.back()->outputs[0];
    gg::Link_Reach reach;
    for (auto _ : state) {
        gg::find_link_reach(&reach, from, nullptr);
        int valid = 0;
        for (graph::Node *n : lat.nodes)
            for (graph::Input_Pin *in : n->inputs) valid += gg::validate_link(&lat.reg.registry, from, in, true, &reach).ok;
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(state.iterations() * core::i64(lat.nodes.size() * 2));
}
BENCHMARK(BM_validate_drag_found_reach)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

// The floor: the same question (does the pin's node reach the dragged node?) by a plain
// breadth-first search with a visited set.
void BM_bfs_reachability(benchmark::State &state) {
    Lattice lat(int(state.range(0)));
    graph::Node *target = lat.nodes.back();
    for (auto _ : state) {
        int reach = 0;
        for (graph::Node *n : lat.nodes)
            for (graph::Input_Pin *in : n->inputs) {
                (void)in;
                std::unordered_set<graph::Node *> seen{n};
                std::deque<graph::Node *> queue{n};
                bool found = false;
                while (!queue.empty() && !found) {
                    graph::Node *x = queue.front();
                    queue.pop_front();
                    if (x == target) found = true;
                    for (graph::Output_Pin *o : x->outputs)
                        for (graph::Pin *l : o->links)
                            if (seen.insert(l->parent).second) queue.push_back(l->parent);
                }
                reach += found;
            }
        benchmark::DoNotOptimize(reach);
    }
    state.SetItemsProcessed(state.iterations() * core::i64(lat.nodes.size() * 2));
}
BENCHMARK(BM_bfs_reachability)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

