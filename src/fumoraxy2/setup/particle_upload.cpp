/*
 * Sends the particles of the project's Node_Shape_Particles nodes through the collision pass and
 * writes the feedback into the same particles. exchange_particles_with_gpu packs them into one
 * flat list with particle_gpu_record, runs the pass, then walks the nodes again. A particle is
 * known only by its place in that list, so both walks must use the same order and skip the same
 * nodes.
 */
#include "fumoraxy2/nodes/node_shape_particles.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulator_run_particles.h"
#include "graph/graph.h"

#include <algorithm>
#include <cmath>

namespace main {

fs::Particle_GPU particle_gpu_record(const nodes::Particle_CPU &p, const nodes::Node_Shape_Particles &n,
                                     const std::array<f32, 3> &zero, f32 voxel_size) {
    fs::Particle_GPU g;
    for (usize a = 0; a < 3; a++) {
        // Shifts by the grid's zero position, then converts to voxels: 3 with a zero of 5 and
        // voxels of 0.5 gives 16.
        g.position[a] = (p.position[a] + zero[a]) / voxel_size;
        g.velocity[a] = p.velocity[a] * voxel_size;
        g.impact_position[a] = (p.impact_position[a] + zero[a]) / voxel_size;
    }
    // An expired particle keeps its record, marked by a large negative size, because dropping it
    // would shift the feedback of those after it.
    g.size = p.init_lifetime > p.current_life ? p.size / voxel_size : -10000.0f;
    g.current_life = p.current_life;
    g.rotational_speed = euler_radians_to_quaternion({p.rotational_speed[0], p.rotational_speed[1], p.rotational_speed[2]});
    g.impact_size =
        std::max(0.0f, p.impact_stored_size * (p.impact_intensity * f32(n.impact_scale * 0.01))) / voxel_size;
    return g;
}

void exchange_particles_with_gpu(Project *project, fs::Context *ctx) {
    fs::Simulation_Context &sc = ctx->sim_ctx;
    const std::array<f32, 3> zero = sc.zero_position_in_units;
    const f32 v = sc.voxel_size;
    std::vector<nodes::Node_Shape_Particles *> list;
    for (graph::Node *node : project->graph->nodes)
        if (graph::node_is<nodes::Node_Shape_Particles>(node))
            list.push_back(graph::node_cast<nodes::Node_Shape_Particles>(node));

    // Upload: every node's particles after the ones before it.
    sc.uniforms_particles.clear();
    i32 offset = 0;
    for (nodes::Node_Shape_Particles *n : list) {
        // Skipped nodes get an offset too: sizes 100, inactive, 50 give 0, 100, 100.
        n->particle_offset = offset;
        if (!n->shape_active || n->simulation_particles.empty()) continue;
        for (const nodes::Particle_CPU &p : n->simulation_particles) sc.uniforms_particles.push_back(particle_gpu_record(p, *n, zero, v));
        offset += i32(n->simulation_particles.size());
    }

    // The collision pass; none when the colliders' programs are too deep for every variant, and
    // the particles keep their last feedback.
    const std::vector<fs::Particle_GPU_Feedback> feedback = fs::do_shapes_particles_collisions(ctx);
    if (feedback.empty()) return;

    // Read-back: the buffer holds feedback for the first records only; particles beyond keep theirs.
    offset = 0;
    for (nodes::Node_Shape_Particles *n : list) {
        n->particle_offset = offset;
        if (!n->shape_active || n->simulation_particles.empty()) continue;
        for (usize j = 0; j < n->simulation_particles.size(); j++) {
            const usize k = usize(offset) + j;
            // Leaves only the inner loop; the offset still advances, so later nodes stop here as
            // well.
            if (k >= feedback.size()) break;
            const fs::Particle_GPU_Feedback &f = feedback[k];
            nodes::Particle_CPU &p = n->simulation_particles[j];
            p.feedback_collision = f.collision > 0;
            for (usize a = 0; a < 3; a++) {
                p.feedback_velocity[a] = f.local_velocity[a] * v;
                p.feedback_normal[a] = f.normal_at_collision[a];
                // Reverses the upload's conversion: 16 * 0.5 - 5 is 3 again.
                p.feedback_position[a] = f.position[a] * v - zero[a];
            }
        }
        offset += i32(n->simulation_particles.size());
    }
}

}  // namespace main
