#include "core/format.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_force.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/nodes/node_types.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/simulator.h"
#include "kui/kprofiler/kprofiler.h"
#include "gl/gl.h"
#include "graph/graph.h"
#include "kam/kam.h"

namespace main {

namespace {

// What the Simulation node's "Emitters" input says about the particle emitters linked to it.
struct Particle_Emitter_Facts {
    bool renders = false;
    bool injects = false;
};

Particle_Emitter_Facts particle_emitter_facts(nodes::Node_Simulation *sim) {
    Particle_Emitter_Facts facts;
    graph::Input_Pin *pin = nodes::find_input_pin_by_label(&sim->node, "Emitters");
    if (!pin) return facts;
    for (graph::Pin *p : nodes::collect_connected_pins(pin)) {
        if (!graph::node_is<nodes::Node_Particles_Emitter>(p->parent)) continue;
        const auto *e = graph::node_cast<nodes::Node_Particles_Emitter>(p->parent);
        facts.renders |= e->part_render;
        facts.injects |= e->part_injection || e->part_inject_light || e->part_inject_occlusion;
    }
    return facts;
}

// The grid limits of this GL context, asked once.
const Grid_Limits &grid_limits() {
    static const Grid_Limits limits = [] {
        Grid_Limits l;
        GLint size = 0;
        if (gl::api.GetIntegerv) gl::api.GetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &size);
        if (size > 0) l.max_3d_texture_size = size;
        l.read_machine = fs::graphics_memory_reader();
        return l;
    }();
    return limits;
}

// A CPU zone of the profiler around a block of the set-up.
class Cpu_Zone {
public:
    explicit Cpu_Zone(std::string_view label, core::Source_Location loc = core::Source_Location::current())
        : label_(label), loc_(loc) {
        record(kprofiler::Event_Kind::Begin_Block);
    }
    ~Cpu_Zone() { record(kprofiler::Event_Kind::End_Block); }
    Cpu_Zone(const Cpu_Zone &) = delete;
    Cpu_Zone &operator=(const Cpu_Zone &) = delete;

private:
    void record(kprofiler::Event_Kind kind) {
        kprofiler::Event_Value *event = nullptr;
        if (kprofiler::section_hooks.record_event) kprofiler::section_hooks.record_event(kind, label_, loc_, &event);
    }
    std::string_view label_;
    core::Source_Location loc_;
};

// The scene and the nodes it needs; the text names the first one missing (empty when none is).
std::string_view find_setup_nodes(graph::Context *graph, Setup_Frame *frame) {
    frame->scene = graph::find_unique_node(graph, graph::type_id<nodes::Node_Scene>());
    if (!frame->scene) return "the project has no Scene node that is on";
    frame->sim = nodes::find_connected_node<nodes::Node_Simulation>(frame->scene, nodes::Direction::Inputs);
    frame->volume =
        nodes::find_connected_node(frame->scene, nodes::Direction::Inputs, graph::type_id<nodes::Node_Volume>());
    frame->shading =
        nodes::find_connected_node(frame->scene, nodes::Direction::Inputs, graph::type_id<nodes::Node_Shading>());
    frame->vorticles = nodes::find_connected_node<nodes::Node_Force_Vorticles>(frame->scene, nodes::Direction::Inputs);
    if (!frame->sim) return "no Simulation node that is on is linked to the Scene node";
    if (!frame->shading) return "no Shading node that is on is linked to the Scene node";
    return {};
}

}  // namespace

std::string_view simulation_setup_lack(graph::Context *graph) {
    if (!graph) return "there is no project";
    Setup_Frame frame{};
    return find_setup_nodes(graph, &frame);
}

void do_simulation_setup(Project *project, fs::Context *ctx, fs::Draw_Mode draw_mode, f64 time) {
    if (!project || !project->graph || !ctx) return;
    fs::Simulation_Context &sc = ctx->sim_ctx;

    // 1-2. The scene and the nodes it needs; without them the previous settings stay.
    Setup_Frame frame{.project = project, .ctx = ctx, .draw_mode = draw_mode};
    if (!find_setup_nodes(project->graph, &frame).empty()) return;
    graph::Node *sim_node = &frame.sim->node;

    // 3. Connection flags.
    sc.vol_connect = frame.volume && nodes::are_nodes_linked(frame.volume, frame.scene) &&
                     nodes::are_nodes_linked(sim_node, frame.volume);
    sc.part_connect = has_connected_particles_emitter(sim_node);
    const Particle_Emitter_Facts facts = particle_emitter_facts(frame.sim);
    sc.sim_connect = nodes::are_nodes_linked(sim_node, frame.scene);

    // 4. Every node linked to the scene, once each, in link-walk order.
    std::vector<graph::Node *> connected;
    connected.reserve(project->graph->nodes.size());
    graph::get_all_connected_graph_nodes_no_duplicate(frame.scene, graph::DIRECTION_UPSTREAM, &connected, true);

    // 5. A grid whose storage the driver could not make, a pending resolution, and the grid's
    // anchor.
    if (ctx->grid_storage_refused) {
        ctx->grid_storage_refused = false;
        refuse_simulated_grid_storage(frame.sim);
    }
    Grid_Limits limits = grid_limits();
    limits.models_uploaded = fs::models_uploaded(sc);
    apply_simulation_resolution(frame.sim, limits);

    // 6. Shading.
    setup_shading(ctx, project, frame.scene, frame.shading);
    // 7-8. Particle rendering data and emitters.
    const Scan_Context scan{.project = project, .ctx = ctx};
    setup_particles_data(frame.sim, &sc, facts.renders, facts.injects);
    setup_particle_emitters(scan, frame.sim);
    // 9-10. The Simulation node's settings.
    setup_simulation_node(frame);
    // 11. Time.
    setup_time_stepping(frame);
    // 12-13. Vector field, camera and render size.
    setup_view(frame, time, grid_limits().max_3d_texture_size);
    // 14-15. CPU particles: emptied on a hard reset, stepped on a stepping frame.
    if (sc.should_hard_reset) reset_cpu_particles(project, ctx);
    if (sc.should_step) {
        const Cpu_Zone zone("Sim: Update Particles");
        do_update_particles(project, ctx);
    }
    // 16-17. Emitters, forces, colliders and masks.
    do_setup_advection(scan, frame.sim, connected);
    do_setup_gradient(scan, frame.sim, connected);
    do_setup_masks(scan, frame.sim, frame.volume);
    // 18. Render set-up, with the Shape: Particles life curves that the next step reads.
    {
        const Cpu_Zone zone("Render: Setup");
        sample_life_curves(connected);
    }
    render_setup(ctx, *project, config, {.scene = frame.scene, .shading = frame.shading, .sim = frame.sim, .volume = frame.volume},
                 connected, draw_mode);
}

}  // namespace main
