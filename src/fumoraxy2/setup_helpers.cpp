/*
 * Small helpers that the set-up passes share, with no state of their own between calls. The voxel
 * conversion rewrites a finished op list in place, so a list must go through it only once. The
 * asset queries build on one another: the model slot lookup starts from the node's asset, and both
 * report a missing link in the chain by value (null or -1).
 */
#include "fumoraxy2/nodes/node.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/records/model_records.h"
#include "graph/graph.h"

#include <cstdlib>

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
            // Positions are shifted by the grid's zero position before scaling, lengths are only
            // scaled: at position 1, zero 2 and voxel size 0.5 the result is 6.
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
        // Burst combiners 110 to 114 land here too. A new op that keeps a count or angle in its
        // params needs its own case, or that value is divided as well.
        default:
            for (usize k = 0; k < 4; k++) op.params[k] /= v;
            break;
        }
    }
}

// The draw depends on `base` alone; `*s` is only advanced by it. Base 0 gives 2^-32, and rounding
// to 32 bits can make the largest draws exactly 1.
f32 random_draw(i64 *s, i64 base) {
    const i64 x = wrap_mul(base, 134775813);
    const i64 v = wrap_add(x, 1) % (i64(1) << 32);  // truncating: the sign of x + 1
    const f32 r = f32(f64(std::llabs(v)) * 0x1p-32);
    *s = wrap_add(wrap_add(*s, saturate_i64(f64(*s) * f64(r))), wrap_mul(9, *s) >= 2 ? 1 : 0);
    return r;
}

u32 noise_seed_octaves_bits(f64 seed, f64 octaves) {
    // Octaves fill the top 8 bits, the seed's hash the low 16: seed 1 with 3 octaves gives (3 <<
    // 24) | 24759.
    return (u32(saturate_i64(octaves)) << 24) | ((u32(saturate_i64(seed)) * 1622647863u) >> 16);
}

i64 uploaded_model_index(Project *project, fs::Context *ctx, const graph::Node *node) {
    const fs::Asset *asset = get_node_asset(project, node);
    if (!asset || !ctx || asset->model_index < 0) return -1;
    const i64 index = asset->model_index;
    if (index >= i64(ctx->sim_ctx.models.size())) return -1;
    const fs::Model *model = ctx->sim_ctx.models[usize(index)];
    return model && model->uploaded ? index : -1;
}

fs::Asset *get_node_asset(Project *project, const graph::Node *node) {
    if (!project || !node) return nullptr;
    // `find` keeps a lookup from inserting an entry for an unknown node.
    auto it = project->assets.find(node->id);
    return it == project->assets.end() ? nullptr : it->second;
}

bool has_connected_particles_emitter(graph::Node *node) {
    graph::Input_Pin *pin = node ? nodes::find_input_pin_by_label(node, "Emitters") : nullptr;
    if (!pin) return false;
    std::vector<graph::Pin *> resolved;
    // Links are resolved first, so the type test sees the pins they lead to.
    for (graph::Pin *link : pin->links) graph::collect_resolved_pins(&resolved, link);
    for (graph::Pin *p : resolved)
        if (graph::node_is<nodes::Node_Particles_Emitter>(p->parent)) return true;
    return false;
}

}  // namespace main
