// bench-deps: nodes
// The layouts of the node types that the parameter panel and every graph evaluation ask for
// (get_tabs and every tab's get_parameters, each type in its most expensive mode, beside
// Shape: Primitive as the peer), and the graph-wide checks of every step: the shape stack
// depth and the set-up errors on a 50-node chain and on a 50-node lattice of depth 16 where
// each node takes all three nodes of the level below (a walk without its memo would visit
// 3^16 paths).
#include "fumoraxy2/nodes/nodes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace nodes;
using graph::type_id;
using core::i64;
namespace fs = fumoraxy_simulator;

struct Setup {
    graph::Registry registry;
    graph::Context *ctx = nullptr;
    Setup() {
        graph::registry_init(&registry);
        if (register_node_types(&registry) != Error::None) std::abort();
        ctx = graph::new_context(&registry);
    }
    ~Setup() {
        graph::delete_context(ctx, true);
        graph::registry_fini(&registry);
    }
    graph::Node *add(graph::Type_Id type) {
        graph::Node *n = graph::new_node(&registry, type);
        graph::add_node(ctx, n);
        return n;
    }
};

graph::Output_Pin *out_pin(graph::Node *n, std::string_view label) {
    for (graph::Output_Pin *p : n->outputs)
        if (p->info->label == label) return p;
    std::abort();
}
graph::Input_Pin *in_pin(graph::Node *n, std::string_view label) {
    for (graph::Input_Pin *p : n->inputs)
        if (p->info->label == label) return p;
    std::abort();
}

i64 index_of(graph::Node *n, std::string_view name) { return n->info->parameter_name_map.at(name); }

// get_tabs, then get_parameters of every tab.
void lay_out(graph::Node *node, std::vector<std::string> *tabs, std::vector<std::string> *rows) {
    tabs->clear();
    rows->clear();
    for (const std::string &t : graph::get_node_tabs(node, true)) node->vtable->get_parameters(node, t, rows);
}

// Each type in the mode that lists the most rows and walks the most links.
graph::Node *expensive_node(Setup *s, int which) {
    switch (which) {
    case 0: {  // Shape: Primitive (peer)
        auto *n = graph::node_cast<Node_Shape_Primitive>(s->add(type_id<Node_Shape_Primitive>()));
        n->type = fs::Primitive_Emit_Type::Tube;
        return &n->node;
    }
    case 1: {  // Shading, combustion, advanced, linked colour pins
        graph::Node *sim = s->add(type_id<Node_Simulation>());
        graph::Node *scene = s->add(type_id<Node_Scene>());
        auto *sh = graph::node_cast<Node_Shading>(s->add(type_id<Node_Shading>()));
        graph::link_pin(out_pin(&sh->node, "Shading"), in_pin(scene, "Shading"));
        graph::link_pin(out_pin(sim, "Particles"), in_pin(scene, "Particles"));
        sh->adv_mode = true;
        sh->flames_coloring_source = fs::Flames_Coloring_Type::Color_Ramp;
        sh->smoke_coloring_source = fs::Smoke_Coloring_Type::Color_Ramp;
        (void)graph::add_parameter_pin(&sh->node, index_of(&sh->node, "flames_Ramp_color"));
        (void)graph::add_parameter_pin(&sh->node, index_of(&sh->node, "color_single_smoke"));
        // By name: this file defines main(), so it cannot see the generic nodes' namespace.
        graph::Node *gradient = s->add(graph::find_node_type(&s->registry, "Node_Color_Gradient"));
        graph::link_pin(gradient->outputs[0], in_pin(&sh->node, "Fire color"));
        graph::link_pin(gradient->outputs[0], in_pin(&sh->node, "Smoke color"));
        sh->element_fuel_level = true;
        return &sh->node;
    }
    case 2: {  // Volume Processing, all modulations with noise and masks
        auto *v = graph::node_cast<Node_Volume>(s->add(type_id<Node_Volume>()));
        for (Node_Volume_Modulation &m : v->modulations) {
            m.active = true;
            m.source_combustion = fs::Modulation_Source_Elements_Combustion::Noise;
            m.mask_source = fs::Masking_Source_Elements_Combustion::Smoke;
        }
        v->volume_post_process = fs::Volume_Post_Process_Type::Motion_Blur;
        return &v->node;
    }
    case 3: {  // Render, six-point rows with per-direction settings and a camera
        auto *r = graph::node_cast<Node_Render>(s->add(type_id<Node_Render>()));
        for (auto t : {fs::Capture_Type::Sixpoint_TLR, fs::Capture_Type::Sixpoint_BBF, fs::Capture_Type::Depth,
                       fs::Capture_Type::Motion_Vector, fs::Capture_Type::Shapes_Shadow_RGB})
            node_render_add_row(&r->node, t, false);
        r->render.six_point.six_points_per_direction_params = true;
        r->render.common.blend_mode = fs::Blend_Mode::Straight_Alpha;
        graph::Node *camera = s->add(type_id<Node_Camera>());
        graph::link_pin(out_pin(camera, "Camera"), in_pin(&r->node, "Camera"));
        return &r->node;
    }
    case 4: {  // Scene, the longest style with a linked colour ramp
        auto *sc = graph::node_cast<Node_Scene>(s->add(type_id<Node_Scene>()));
        sc->rendering_style = fs::Rendering_Style::Colored_thick_strokes;
        sc->remap_style = fs::Color_Remap_Style::Greyscale_to_colorramp;
        (void)graph::add_parameter_pin(&sc->node, index_of(&sc->node, "remap_color"));
        return &sc->node;
    }
    case 5: {  // Shape: Particles, every curve on
        auto *p = graph::node_cast<Node_Shape_Particles>(s->add(type_id<Node_Shape_Particles>()));
        p->size_scale_by_life = p->advection_scale_by_life = p->tightness_scale_by_life = true;
        p->drag_scale_by_life = p->chaos_scale_by_life = true;
        p->initial_speed_type = fs::Particles_Initial_Speed_Type::Velocity_Cone;
        return &p->node;
    }
    case 6: {  // Shape: Burst, a ring with every group
        auto *b = graph::node_cast<Node_Shape_Burst>(s->add(type_id<Node_Shape_Burst>()));
        b->burst_shape_type = fs::Burst_Shape_Type::Ring;
        return &b->node;
    }
    case 7: {  // Shape: Blend, Add
        auto *b = graph::node_cast<Node_Shape_Blend>(s->add(type_id<Node_Shape_Blend>()));
        b->type = fs::Blend_Type::Add;
        return &b->node;
    }
    case 8: return s->add(type_id<Node_Shape_Noise>());
    case 9: return s->add(type_id<Node_Shape_Modifier>());
    case 10: {  // Export: Particles with a Simulation upstream and every property
        auto *p = graph::node_cast<Node_Export_Particles>(s->add(type_id<Node_Export_Particles>()));
        graph::Node *sim = s->add(type_id<Node_Simulation>());
        graph::link_pin(out_pin(sim, "Particles"), in_pin(&p->node, "Particles"));
        p->export_colors = p->export_densities = p->export_ages = p->export_sizes = true;
        return &p->node;
    }
    case 11: {
        auto *v = graph::node_cast<Node_Export_VDB>(s->add(type_id<Node_Export_VDB>()));
        v->remap_values = true;
        return &v->node;
    }
    case 12: {
        auto *g = graph::node_cast<Node_Ground>(s->add(type_id<Node_Ground>()));
        g->ground_style = fs::Ground_Style::Checkerboard;
        return &g->node;
    }
    default: {
        auto *k = graph::node_cast<Node_Skybox>(s->add(type_id<Node_Skybox>()));
        k->background_style = fs::Background_Style::Shade;
        return &k->node;
    }
    }
}

const char *const layout_names[] = {"Primitive (peer)", "Shading", "Volume", "Render", "Scene",
                                    "Shape: Particles", "Shape: Burst", "Shape: Blend", "Shape: Noise",
                                    "Shape: Modifier", "Export: Particles", "Export: VDB", "Ground", "Skybox"};

void BM_Layout(benchmark::State &state) {
    Setup s;
    graph::Node *node = expensive_node(&s, static_cast<int>(state.range(0)));
    state.SetLabel(layout_names[state.range(0)]);
    std::vector<std::string> tabs, rows;
    for (auto _ : state) {
        lay_out(node, &tabs, &rows);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_Layout)->DenseRange(0, 13);

// 50 nodes: a Primitive and 49 Transforms in a row, or two Primitives under 16 levels of three
// Transforms each fed by the whole level below; both feed an Emitter.
graph::Node *build_shapes(Setup *s, bool lattice) {
    std::vector<graph::Node *> below;
    if (!lattice) {
        graph::Node *prev = s->add(type_id<Node_Shape_Primitive>());
        for (int i = 0; i < 49; i++) {
            graph::Node *t = s->add(type_id<Node_Shape_Transform>());
            graph::link_pin(out_pin(prev, "Shape"), in_pin(t, "Shapes"));
            prev = t;
        }
        below = {prev};
    } else {
        below = {s->add(type_id<Node_Shape_Primitive>()), s->add(type_id<Node_Shape_Primitive>())};
        for (int level = 0; level < 16; level++) {
            std::vector<graph::Node *> row;
            for (int j = 0; j < 3; j++) {
                graph::Node *t = s->add(type_id<Node_Shape_Transform>());
                for (graph::Node *b : below) graph::link_pin(out_pin(b, "Shape"), in_pin(t, "Shapes"));
                row.push_back(t);
            }
            below = row;
        }
    }
    graph::Node *emitter = s->add(type_id<Node_Emitter>());
    for (graph::Node *b : below) graph::link_pin(out_pin(b, "Shape"), in_pin(emitter, "Shapes"));
    return emitter;
}

void BM_Stack_Depth(benchmark::State &state) {
    Setup s;
    const bool lattice = state.range(0) != 0;
    graph::Node *emitter = build_shapes(&s, lattice);
    state.SetLabel(lattice ? "lattice of depth 16, 50 shapes" : "chain of 50 shapes");
    i64 depth = 0;
    for (auto _ : state) benchmark::DoNotOptimize(depth = get_shape_node_stack_depth(emitter));
    state.counters["depth"] = static_cast<double>(depth);
}
BENCHMARK(BM_Stack_Depth)->Arg(0)->Arg(1);

void BM_Graph_Errors(benchmark::State &state) {
    Setup s;
    const bool lattice = state.range(0) != 0;
    graph::Node *emitter = build_shapes(&s, lattice);
    graph::Node *sim = s.add(type_id<Node_Simulation>());
    graph::Node *scene = s.add(type_id<Node_Scene>());
    graph::Node *shading = s.add(type_id<Node_Shading>());
    graph::Node *light = s.add(type_id<Node_Light_Point>());
    graph::link_pin(out_pin(emitter, "Emitter"), in_pin(sim, "Emitters"));
    graph::link_pin(out_pin(sim, "Particles"), in_pin(scene, "Particles"));
    graph::link_pin(out_pin(shading, "Shading"), in_pin(scene, "Shading"));
    graph::link_pin(out_pin(light, "Light"), in_pin(shading, "Lights"));
    state.SetLabel(lattice ? "lattice of depth 16" : "chain of 50");
    for (auto _ : state) benchmark::DoNotOptimize(get_all_graph_errors(s.ctx, false).size());
}
BENCHMARK(BM_Graph_Errors)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
