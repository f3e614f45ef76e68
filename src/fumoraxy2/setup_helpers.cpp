#include "fumoraxy2/nodes/node.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/setup_internal.h"
#include "graph/graph.h"

namespace main {

void convert_distance_ops_to_voxels(std::span<fs::Distance_Op> ops, const nodes::Node_Simulation *sim) {
    const std::array<f32, 3> z = {to_f32(sim->zero_position_in_units[0]), to_f32(sim->zero_position_in_units[1]),
                                  to_f32(sim->zero_position_in_units[2])};
    const f32 v = to_f32(sim->voxel_size);
    for (fs::Distance_Op &op : ops) {
        // Primitives and burst combiners carry world positions and lengths; modifiers and blends
        // do not.
        if (!(op.type < 100 || (op.type >= 110 && op.type <= 114))) continue;
        for (usize a = 0; a < 3; a++) {
            op.pos[a] = (op.pos[a] + z[a]) / v;
            op.previous_pos[a] = (op.previous_pos[a] + z[a]) / v;
        }
        switch (op.type) {
        case 7:  // tube: radius, height, (caps), wall thickness
            op.params[0] /= v, op.params[1] /= v, op.params[3] /= v;
            break;
        case 12:  // spiral: radius, (revolutions), height
            op.params[0] /= v, op.params[2] /= v;
            break;
        case 15: break;  // noise: no lengths
        case 16:         // voxelized mesh: three distance offsets
            op.params[0] /= v, op.params[1] /= v, op.params[2] /= v;
            break;
        default:
            for (usize k = 0; k < 4; k++) op.params[k] /= v;
            break;
        }
    }
}

fs::Asset *get_node_asset(Project *project, const graph::Node *node) {
    if (!project || !node) return nullptr;
    auto it = project->assets.find(node->id);
    return it == project->assets.end() ? nullptr : it->second;
}

bool has_connected_particles_emitter(graph::Node *node) {
    graph::Input_Pin *pin = node ? nodes::find_input_pin_by_label(node, "Emitters") : nullptr;
    if (!pin) return false;
    std::vector<graph::Pin *> resolved;
    for (graph::Pin *link : pin->links) graph::collect_resolved_pins(&resolved, link);
    for (graph::Pin *p : resolved)
        if (graph::node_is<nodes::Node_Particles_Emitter>(p->parent)) return true;
    return false;
}

}  // namespace main
