/*
 * Runs the two GPU passes that move or collide particles: the step's physics over the pool, and
 * the collision of the CPU's shape particles. Both pick a program variant by the depth of the
 * shape stack, upload the lists they need, bind them and dispatch. The physics leaves its results
 * on the GPU for later passes, whereas the collision pass waits for its results and returns them.
 * They share the simulation's collider and shape-particle buffers, which each fills again before
 * its dispatch.
 */
#include "fumoraxy2/simulator/simulator_run_particles.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulator_run.h"
#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "fumoraxy2/simulator/simulator_run_particles_internal.h"
#include "fumoraxy2/simulator/texture_chain.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace fumoraxy_simulator {

using namespace particles_detail;

void do_GPU_particles_physics(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    // No particle to move.
    if ((!p.particles_may_live && !ctx->plain_passes) || p.ssbo == 0) return;
    const Gpu_Section section("Particles: Physics");
    p.physics_runs += 1;
    // The same stack evaluates the colliders, the particle shapes and the force masks: it must
    // hold the deepest of them.
    const i64 depth = std::max({sim.uniforms_distance_ops_colliders_max_depth,
                                sim.uniforms_distance_ops_particles_max_depth, sim.uniforms_distance_ops_max_depth});
    Program_Type program = P::Invalid;
    // When no variant holds a stack this deep, the particles keep their state for the step and the
    // sort keys are not rewritten.
    if (!shape_stack_program(P::Particles_Physics_2, depth, &program)) return;

    bind_texture(ctx, N::Velocity, 0, 0);
    bind_texture(ctx, N::Mip0, 1, 0);
    // Units 2 to 5 take the four animation velocities and 6 to 9 their masks, which relies on each
    // set of four names being consecutive in `Texture_Name`.
    for (u32 k = 0; k < 4; ++k) {
        bind_texture(ctx, Texture_Name(usize(N::Animation_SDF_Velocity0) + k), 2 + k, 0);
        bind_texture(ctx, Texture_Name(usize(N::Animation_Mask0) + k), 6 + k, 0);
    }
    bind_texture(ctx, N::Vector_Field, 10, 0);
    bind_texture(ctx, N::Curve_Array_Texture, 11, 0);

    const std::vector<GPU_Particle_Emitter> &records = sim.gpu_particles_emitters_data;
    if (!records.empty()) {
        // Caps the upload at `emitter_cnt` records, with a negative count taken as 0. With 5
        // records and a count of 4, only the first 4 are sent; GL would reject a write past the
        // buffer's end as a whole.
        const usize fit = std::min(records.size(), usize(std::max<i64>(p.emitter_cnt, 0)));
        gl::api.NamedBufferSubData(p.ssbo_emitter, 0, GLsizeiptr(fit * sizeof(GPU_Particle_Emitter)), records.data());
    }
    upload_storage_list(sim.ssbo_distance_fields_particles, sim.uniforms_distance_ops_particles, distance_ops_capacity,
                        "Particle shapes");
    upload_storage_list(sim.ssbo_distance_fields, sim.uniforms_distance_ops, distance_ops_capacity, "Emitter shapes");
    upload_storage_list(sim.ssbo_distance_fields_collider, sim.uniforms_distance_ops_colliders,
                        collider_distance_ops_capacity, "Collider shapes");
    upload_storage_list(sim.ssbo_particles, sim.uniforms_particles, shape_particles_capacity, "Shape particles");
    // The grid injection uses this same buffer for its own forces and uploads them again before it
    // runs. An empty list here writes nothing and leaves those records in place, so `forces_count`
    // has to be 0 then.
    upload_storage_list(sim.ssbo_forces, sim.uniforms_particles_forces, forces_capacity, "Particle forces");
    bind_storage(0, p.ssbo);
    bind_storage(1, p.ssbo_limited);
    bind_storage(2, p.ssbo_emitter);
    bind_storage(3, sim.ssbo_distance_fields_particles);
    bind_storage(4, sim.ssbo_distance_fields);
    bind_storage(5, sim.ssbo_distance_fields_collider);
    bind_storage(6, sim.ssbo_particles);
    bind_storage(7, sim.ssbo_forces);

    const Particles_Data &pd = sim.particles_data;
    const auto f = [&](std::string_view name, f32 v) { set_uniform_float(ctx, program, name, v); };
    const auto i = [&](std::string_view name, i64 v) { set_uniform_int(ctx, program, name, i32(v)); };
    set_uniform_uint(ctx, program, "gradient_flags", sim.uniforms_gradients.gradient_flags);
    set_bounds(ctx, program, sim);
    set_vec4(ctx, program, "particles_modulation_color", sim.particles_modulation_color);
    f("units_scale", sim.voxel_size * 100);
    i("part_trail_group", pd.part_trail_group);
    i("part_trail_folding", pd.part_trail_folding);
    f("part_trail_inertia", pd.part_trail_inertia);
    f("part_trail_inverted_ramp", pd.part_trail_inverted_ramp);
    f("part_trail_sphere_radius", pd.part_trail_sphere_radius);
    f("part_trail_sphere_stretch", pd.part_trail_sphere_stretch);
    i("part_trail_type", i64(pd.part_trail_type));
    f("part_simulation_connected", pd.part_simulation_connected);
    i("forces_count", i64(std::min(sim.uniforms_particles_forces.size(), forces_capacity)));
    // `timestep` is a rate, so it is inverted: 60 gives about 0.0167. Zero or less gives a step of
    // 0 instead of a division by zero.
    f("delta_time", sim.timestep > 0 ? 1.0f / sim.timestep : 0.0f);
    // For a 256³ grid with voxel size 0.04 the half extent is 5.12. A camera 10 units from the
    // centre gives `min_dist` 4.88 and a range of 10.24, so `inv_range_dist` is about 0.0977. At 2
    // units `min_dist` is clamped to 0 and the range is 7.12.
    const Sort_Key_Range keys = sort_key_range(sim);
    set_vec3(ctx, program, "camera_position_fixed", keys.camera_position);
    set_vec3(ctx, program, "camera_forward", sim.cam_f);
    f("min_dist", keys.min_dist);
    f("inv_range_dist", keys.inv_range_dist);
    f("time_in_seconds", f32(sim.simulation_time));
    set_uniforms_colliders(ctx, program, sim.collision_uniforms);

    // One invocation per trail group, not per slot: 131,072 slots in groups of 8 make 16,384. A
    // group size of 0 counts as 1, which also avoids dividing by zero.
    dispatch_1d(ctx, program, p.pool_size / std::max<i64>(pd.part_trail_group, 1));
    storage_barrier();
}

// Blocks until the GPU has finished, because the results are read back at once. An empty result
// means that no variant was found; otherwise the vector has its full length even with no
// particles.
std::vector<Particle_GPU_Feedback> do_shapes_particles_collisions(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    Program_Type program = P::Invalid;
    if (!shape_stack_program(P::Shapes_Particles_Collisions_2, sim.uniforms_distance_ops_colliders_max_depth, &program))
        return {};
    // The collider shapes' own types only: the others are compiled out.
    const Program_Variant_Scope variant(ctx, program, sdf_type_defines(sim.uniforms_distance_ops_colliders));
    // Particles past the capacity are left out, as in the upload below. Only the first `count`
    // feedback records belong to particles of this call.
    const i32 count = i32(std::min(sim.uniforms_particles.size(), shape_particles_capacity));
    set_uniform_int(ctx, program, "particles_count", count);
    set_uniforms_colliders(ctx, program, sim.collision_uniforms);
    upload_storage_list(sim.ssbo_distance_fields_collider, sim.uniforms_distance_ops_colliders,
                        collider_distance_ops_capacity, "Collider shapes");
    upload_storage_list(sim.ssbo_particles, sim.uniforms_particles, shape_particles_capacity, "Shape particles");
    bind_storage(0, sim.ssbo_distance_fields_collider);
    bind_storage(1, sim.ssbo_particles);
    bind_storage(2, sim.ssbo_particles_feedback);
    bind_texture(ctx, N::Velocity, 0, 0);
    bind_texture(ctx, N::Pressure, 1, 0);
    for (u32 k = 0; k < 4; ++k) {
        bind_texture(ctx, Texture_Name(usize(N::Animation_SDF_Velocity0) + k), 2 + k, 0);
        bind_texture(ctx, Texture_Name(usize(N::Animation_Mask0) + k), 6 + k, 0);
    }
    // With no particles one invocation is still dispatched, and `particles_count` is 0 for it.
    dispatch_compute(ctx, program, u32(std::max(count, 1)), 1, 1);
    // The buffer update bit is what makes the shader's writes visible to the
    // `GetNamedBufferSubData` below; the texture bit alone does not cover that read.
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
    std::vector<Particle_GPU_Feedback> feedback(particles_feedback_capacity);
    gl::api.GetNamedBufferSubData(sim.ssbo_particles_feedback, 0,
                                  GLsizeiptr(feedback.size() * sizeof(Particle_GPU_Feedback)), feedback.data());
    return feedback;
}

}  // namespace fumoraxy_simulator
