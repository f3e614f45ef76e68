/*
 * Turns node settings into values the simulator and renderer take, and answers small lookups on
 * the node graph for the set-up passes. The functions keep no state of their own: results go back
 * by value, into the caller's distance ops and random state, or into the simulation context.
 * Missing nodes, pins or assets give -1, null or false instead of an error. Rendering settings go
 * first into the capture data, and part of the raymarch uniforms is then filled from those copies.
 */
#include "fumoraxy2/nodes/node.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulation_context.h"
#include "fumoraxy2/simulator/records/model_records.h"
#include "graph/graph.h"

#include <cstdlib>

namespace main {

// Works in place and leaves no mark on a converted op, so each op must pass through here once; a
// second call would shift and scale it again.
void convert_distance_ops_to_voxels(std::span<fs::Distance_Op> ops, const nodes::Node_Simulation *sim) {
    const std::array<f32, 3> z = {to_f32(sim->zero_position_in_units[0]), to_f32(sim->zero_position_in_units[1]),
                                  to_f32(sim->zero_position_in_units[2])};
    const f32 v = to_f32(sim->voxel_size);
    for (fs::Distance_Op &op : ops) {
        // Primitives and burst combiners carry world positions and lengths; modifiers and blends
        // do not.
        if (!(op.type < 100 || (op.type >= 110 && op.type <= 114))) continue;
        for (usize a = 0; a < 3; a++) {
            // The zero position is in world units, so it is added before the division: position 2,
            // zero position 3 and voxel size 0.5 give voxel 10.
            op.pos[a] = (op.pos[a] + z[a]) / v;
            // The previous position takes the same shift and scale, so the difference between the
            // two stays a pure displacement, now in voxels.
            op.previous_pos[a] = (op.previous_pos[a] + z[a]) / v;
        }
        // Slots that hold no length must keep their value. With voxel size 0.5 a tube of radius 1
        // gets radius 2, while its caps slot is untouched.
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
        // All four slots count as lengths here, burst combiners 110 to 114 included. A new type
        // with a ratio, count or angle among its parameters needs its own case.
        default:
            for (usize k = 0; k < 4; k++) op.params[k] /= v;
            break;
        }
    }
}

// The draw depends on base alone, so equal bases give equal draws whatever the state. The state
// grows by its product with the draw, truncated, plus 1 when nine times the old state is at least
// 2: state 1 with base 1 becomes 2, and state 0 stays 0.
f32 random_draw(i64 *s, i64 base) {
    // The product can pass the 64-bit range for a large base; signed overflow would be undefined,
    // so the wrapping helpers are used.
    const i64 x = wrap_mul(base, 134775813);
    const i64 v = wrap_add(x, 1) % (i64(1) << 32);  // truncating: the sign of x + 1
    // The remainder may be negative, hence the absolute value. Base 1 gives 134775814 / 2^32,
    // about 0.0314. Rounding to 32 bits can lift the largest remainders to exactly 1, so code that
    // scales a draw to an index must allow for that.
    const f32 r = f32(f64(std::llabs(v)) * 0x1p-32);
    *s = wrap_add(wrap_add(*s, saturate_i64(f64(*s) * f64(r))), wrap_mul(9, *s) >= 2 ? 1 : 0);
    return r;
}

u32 noise_seed_octaves_bits(f64 seed, f64 octaves) {
    // Fractions are dropped and the octaves keep their low 8 bits. Seed 1 with 4 octaves gives
    // 0x040060B7: 4 in the top byte, and the upper half of the wrapped 32-bit product below.
    return (u32(saturate_i64(octaves)) << 24) | ((u32(saturate_i64(seed)) * 1622647863u) >> 16);
}

// Gives -1 unless the node's asset names an existing model that is already uploaded, so callers
// must test the sign before indexing.
i64 uploaded_model_index(Project *project, fs::Context *ctx, const graph::Node *node) {
    const fs::Asset *asset = get_node_asset(project, node);
    if (!asset || !ctx || asset->model_index < 0) return -1;
    const i64 index = asset->model_index;
    // Together with the negative test above, this bounds the index before it is cast to unsigned
    // and used on the list.
    if (index >= i64(ctx->sim_ctx.models.size())) return -1;
    const fs::Model *model = ctx->sim_ctx.models[usize(index)];
    return model && model->uploaded ? index : -1;
}

fs::Asset *get_node_asset(Project *project, const graph::Node *node) {
    if (!project || !node) return nullptr;
    // Uses find so that asking about a node without an asset adds no entry to the map.
    auto it = project->assets.find(node->id);
    return it == project->assets.end() ? nullptr : it->second;
}

bool has_connected_particles_emitter(graph::Node *node) {
    graph::Input_Pin *pin = node ? nodes::find_input_pin_by_label(node, "Emitters") : nullptr;
    if (!pin) return false;
    // One emitter is enough, so the walk stops at the first match; linked pins of other node types
    // are skipped.
    for (graph::Pin *p : nodes::collect_connected_pins(pin))
        if (graph::node_is<nodes::Node_Particles_Emitter>(p->parent)) return true;
    return false;
}

void copy_render_node_settings(fs::Simulation_Context *sim_ctx, const nodes::Node_Render *render) {
    const nodes::Render_Settings &r = render->render;
    fs::Capture_Data &c = sim_ctx->capture_data;
    c.capture_type = render->preview_capture_type;
    c.blend_mode = r.common.blend_mode;
    c.emissive_alpha_mode = r.common.emissive_alpha_mode;
    c.invert_render_alpha = r.common.invert_render_alpha;
    c.shapes_rendering = r.common.shapes_rendering;
    c.shapes_masking = r.common.shapes_masking;
    c.volume_occludes_particles = r.common.volume_occludes_particles;
    c.particles_occlude_volume = r.common.particles_occlude_volume;
    c.volume_rendered = r.common.render_volume;
    c.particles_rendered = r.common.render_particles;
    c.outer_blur_radius = to_f32(r.motion_vector.outer_blur_radius);
    c.inner_blur_radius = to_f32(r.motion_vector.inner_blur_radius);
    c.temperature_range_min = to_f32(r.temperature.temperature_range_min);
    c.temperature_range_max = to_f32(r.temperature.temperature_range_max);
    // The capture keeps the percentages; the raymarch block below takes fractions.
    c.smoke_range_min_pc = to_f32(r.smoke.smoke_range_min_pc);
    c.smoke_range_max_pc = to_f32(r.smoke.smoke_range_max_pc);
    c.flames_range_min_pc = to_f32(r.flames.flames_range_min_pc);
    c.flames_range_max_pc = to_f32(r.flames.flames_range_max_pc);
    c.normal_global_att_pc = to_f32(r.normal.normal_global_att_pc);
    c.normal_density_boost = to_f32(r.normal.normal_density_boost);
    c.normal_intensity = to_f32(r.normal.normal_intensity);
    c.normal_normalize = r.normal.normal_normalize;
    c.derivative_normal_low = to_f32(r.derivative_normal.derivative_normal_low);
    c.derivative_normal_med = to_f32(r.derivative_normal.derivative_normal_med);
    c.derivative_normal_high = to_f32(r.derivative_normal.derivative_normal_high);
    c.depth_min = to_f32(r.depth.depth_min);
    c.depth_max = to_f32(r.depth.depth_max);
    c.shapes_cast_shadows = r.shapes_shadow.shapes_cast_shadows;
    c.ground_receives_shadows = r.shapes_shadow.ground_receives_shadows;
    c.ground_receives_scattering = r.shapes_scattering.ground_receives_scattering;
    const nodes::Render_Six_Point_Settings &s = r.six_point;
    c.six_points_world_space = s.six_points_world_space;
    c.six_points_black_background = s.six_points_black_background;
    c.six_points_per_direction_params = s.six_points_per_direction_params;
    c.six_points_density_boost = to_f32(s.six_points_density_boost);
    c.six_points_exposure = to_f32(s.six_points_exposure);
    c.six_points_gamma = to_f32(s.six_points_gamma);
    c.six_points_blacks = to_f32(s.six_points_blacks);
    c.six_points_whites = to_f32(s.six_points_whites);
    c.six_points_global_att_pc = to_f32(s.six_points_global_att_pc);
    c.six_points_global_att_pc_up = to_f32(s.six_points_global_att_pc_up);
    c.six_points_global_att_pc_dn = to_f32(s.six_points_global_att_pc_dn);
    c.six_points_global_att_pc_rg = to_f32(s.six_points_global_att_pc_rg);
    c.six_points_global_att_pc_lt = to_f32(s.six_points_global_att_pc_lt);
    c.six_points_global_att_pc_bk = to_f32(s.six_points_global_att_pc_bk);
    c.six_points_global_att_pc_fr = to_f32(s.six_points_global_att_pc_fr);

    // The raymarch block takes the gradient-normal weights as inverse fractions.
    const auto inv = [](f64 x) { return f32(1.0 / (x * 0.01)); };
    // Depth and temperature ranges are read back from the capture data, so this block must stay
    // after the assignments above.
    fs::Uniforms_Raymarch &u = sim_ctx->uniforms_raymarch;
    u.depth_min = c.depth_min;
    u.depth_max = c.depth_max;
    u.temperature_range_min = c.temperature_range_min;
    u.temperature_range_max = c.temperature_range_max;
    // Starts from the node's 64-bit percentage, not the capture's rounded copy: 25 becomes 0.25.
    u.smoke_range_min = cpct(r.smoke.smoke_range_min_pc);
    u.smoke_range_max = cpct(r.smoke.smoke_range_max_pc);
    u.flames_range_min = cpct(r.flames.flames_range_min_pc);
    u.flames_range_max = cpct(r.flames.flames_range_max_pc);
    // A weight of 50 percent becomes 1 / 0.5 = 2, so a larger percentage gives a smaller uniform.
    u.derivative_normal_low = inv(r.derivative_normal.derivative_normal_low);
    u.derivative_normal_med = inv(r.derivative_normal.derivative_normal_med);
    u.derivative_normal_high = inv(r.derivative_normal.derivative_normal_high);
}

}  // namespace main
