/*
 * Keeps the GPU particles of the simulation: it makes and resizes the pool, spawns new particles,
 * packs the living ones together and sorts them for drawing. `GPU_Particles_Context` carries the
 * state between calls: the buffers, the slot behind the last spawned particle, the compaction
 * cycle and the sizes that were refused. A spawn reads the survivor count of a finished compaction
 * cycle to choose its slots and the pool size; compaction handles one block per call, and a fence
 * tells later whether the pool has run empty. The CPU side does the bookkeeping and sets uniforms,
 * while compute programs touch the particle records, so a storage barrier stands between passes
 * that depend on each other. A buffer size that cannot be had is remembered and not asked for
 * again until the next reset.
 */
#include "fumoraxy2/simulator/simulator_run_particles.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/simulator_run.h"
#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "fumoraxy2/simulator/simulator_run_particles_internal.h"
#include "fumoraxy2/simulator/records/model_records.h"
#include "fumoraxy2/simulator/texture_chain.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace fumoraxy_simulator {

using namespace particles_detail;

namespace {

// The settings hold percentages and the shaders take fractions: 50 becomes 0.5.
f32 percent(f32 v) { return v * 0.01f; }

// The mid value of a range, floored, and the relative spread about it.
struct Spread {
    // Kept above zero by `spread_of` as long as the floor it is given is positive, since the
    // spread is divided by it.
    f32 mid = 0;
    // A fraction of `mid`, not an absolute width: 0.5 with a mid of 2 spans 1 to 3.
    f32 rnd = 0;
};
// The range 1 to 3 gives mid 2 and rnd 0.5. The range 0 to 0 takes the floor as its mid and a
// spread of 0, so the division is defined. The floor replaces only a mid that is zero or negative;
// a small positive mid stays as it is.
Spread spread_of(f32 lo, f32 hi, f32 floor_value) {
    Spread s;
    s.mid = (lo + hi) / 2;
    if (s.mid <= 0) s.mid = floor_value;
    s.rnd = (hi - lo) / 2 / s.mid;
    return s;
}

// Translates one emitter's settings into the record the particle programs read. Percentages become
// fractions and enumerations become integers, while fields such as the velocity limit and the
// gravity go over unchanged. The record's place in the buffer is the emitter's index, the same
// number the spawn program gets as `emitter_index`.
GPU_Particle_Emitter gpu_emitter_of(const Particles_Emitter_Data &e) {
    GPU_Particle_Emitter g;
    g.fading_rate = percent(e.particles_fading_rate);
    g.velocity_scale = percent(e.particles_velocity_scale);
    g.alpha_att = percent(e.particles_alpha_att);
    g.particles_occlusion = percent(e.particles_occlusion);
    // Shifted by one, so that a setting of 0 % gives a neutral 1 and 50 % gives 1.5.
    g.roundness = percent(e.particles_roundness) + 1;
    const bool camera_aligned = e.particles_render_type == Particle_Render_Type::Camera_Aligned ||
                                e.particles_render_type == Particle_Render_Type::Camera_Aligned_Fixed_Size;
    // 0 is reserved for the camera-aligned types, whose blur setting is ignored; the others get
    // their enumerator plus one, so that the first blur type stays distinct from 0.
    g.blur_type = camera_aligned ? 0 : i32(e.particles_blur_type) + 1;
    g.velocity_limit = e.particles_velocity_limit;
    g.sharpness = percent(e.particles_sharpness);
    g.tightness_att = 0;
    // A flag carried as a float: 1 for the two fixed-size render types, 0 for the others.
    g.fixed_size = e.particles_render_type == Particle_Render_Type::Camera_Aligned_Fixed_Size ||
                           e.particles_render_type == Particle_Render_Type::Velocity_Aligned_Fixed_Size
                       ? 1.0f
                       : 0.0f;
    g.particles_color_filter_type = i32(e.particles_color_filter_type);
    g.part_smoke_fading_rate = percent(e.part_smoke_fading_rate);
    g.particles_filter_min = e.particles_filter_min;
    g.particles_filter_max = e.particles_filter_max;
    g.part_flames_fading_rate = percent(e.part_flames_fading_rate);
    g.part_temperature_fading_rate = percent(e.part_temperature_fading_rate);
    g.part_fuel_fading_rate = percent(e.part_fuel_fading_rate);
    g.part_velocity_fading_rate = percent(e.part_velocity_fading_rate);
    g.part_bounce_randomization = percent(e.part_bounce_randomization);
    g.part_tightness = percent(e.part_tightness);
    g.particles_modulation_color = e.particles_modulation_color;
    g.part_display_scale = e.part_display_scale;
    g.part_gravity_intensity = e.part_gravity_intensity;
    g.part_velocity_damping = percent(e.part_velocity_damping);
    g.color_att = percent(e.particles_color_att);
    g.part_colliders_repulsion_distance = e.part_colliders_repulsion_distance;
    g.part_colliders_repulsion_intensity = e.part_colliders_repulsion_intensity;
    g.part_blend_type = i32(e.part_blend_type);
    g.flags = e.flags;
    g.part_bound_type = i32(e.part_bound_type);
    g.part_ground_type = i32(e.part_ground_type);
    g.particles_color_boost = percent(e.particles_color_boost);
    g.curve_fade_id = e.part_curve_fade;
    g.size_curve = e.particles_size_curve;
    g.start_shape = e.start_shape;
    g.num_shapes = e.num_shapes;
    g.seed = e.seed;
    g.part_unfreeze_min_simulation_force = e.part_unfreeze_min_simulation_force;
    g.part_unfreeze_min_particles_force = e.part_unfreeze_min_particles_force;
    g._ = {0, 0};
    return g;
}

// The emitter buffers' storage in words, for a refusal: "the emitter buffer of 1048576 emitters".
std::string emitter_subject(i64 capacity) { return core::format("the emitter buffer of %v emitters", capacity); }

// One settings record and one 4-byte emission counter per emitter. Both buffers come back cleared,
// so records uploaded before a change of size have to be uploaded again.
void size_emitter_buffers(GPU_Particles_Context *p, i64 capacity) {
    allocate_and_clear(p->ssbo_emitter, capacity * particle_emitter_record_size, GL_STREAM_DRAW);
    allocate_and_clear(p->ssbo_counters_emission, capacity * 4, GL_STREAM_DRAW);
}

// Grows the emitter buffers (doubling) until they hold every emitter. A capacity whose storage
// cannot be had is not made: the buffers keep theirs, and that capacity is not asked for again
// until the next reset. The emitters past the capacity then have no record, and spawn nothing.
void ensure_emitter_capacity(Context *ctx, usize emitters) {
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    if (i64(emitters) <= p.emitter_cnt) return;
    // The search starts at 1 when there are no buffers yet, because doubling 0 would not end. Nine
    // emitters against a capacity of 4 give 8, then 16.
    i64 capacity = std::max<i64>(p.emitter_cnt, 1);
    while (capacity < i64(emitters)) capacity *= 2;
    // A capacity at or above the refused one is not tried again; a smaller one still may be.
    if (p.refused_emitter_cnt != 0 && capacity >= p.refused_emitter_cnt) return;
    const std::string subject = emitter_subject(capacity);
    // The storage is checked twice: here before anything is touched, which leaves the present
    // buffers whole, and again after the request, when the old contents are already gone.
    if (!storage_fits(ctx, capacity * (particle_emitter_record_size + 4), subject)) {
        p.refused_emitter_cnt = capacity;
        return;
    }
    size_emitter_buffers(&p, capacity);
    if (!storage_made(ctx, subject)) {
        // The buffers lost their storage with the request: they are made again at their size.
        size_emitter_buffers(&p, p.emitter_cnt);
        p.refused_emitter_cnt = capacity;
        return;
    }
    p.emitter_cnt = capacity;
}

// Trail-group leaders (the multiples of `group`) among the `count` slots from `start`.
i64 spawn_group_leaders(i64 start, i64 count, i64 group) {
    // With groups of 4, the slots 5 to 10 hold one leader, slot 8: `first` is 5 rounded up to a
    // multiple of 4, `last` is 10, and (10 - 8) / 4 + 1 is 1. The slots 5 and 6 hold none, as
    // `first` then lies behind `last`. `group` must be at least 1.
    if (count <= 0) return 0;
    const i64 first = (start + group - 1) / group * group, last = start + count - 1;
    return first > last ? 0 : (last - first) / group + 1;
}

// Bytes of the pool's buffers: `records` particle records (the pool and its staging area behind
// it), a sort key, a display record and an index per slot, and the compaction list.
i64 pool_storage_bytes(i64 records, i64 slots, i64 compact_bytes) {
    // The 8, 48 and 4 bytes per slot and the 1024 extra bytes match the sizes requested for
    // `ssbo_limited`, `ssbo_display` and `ssbo_indices`. A change to one of those allocations must
    // be made here too, or the storage check works with a wrong total.
    return records * particle_record_size + slots * (8 + 48 + 4) + 1024 + compact_bytes;
}

// The pool's storage in words, for a refusal: "the particle pool of 21951563 particles".
std::string pool_subject(i64 slots) { return core::format("the particle pool of %v particles", slots); }

// Declared ahead because `drop_pool` needs it; the body stands with the rest of the census.
void drop_census(GPU_Particles_Context *p);

// Gives back the pool's buffers: the pool is as before its first particle, and the next spawn
// makes it anew. What a storage the driver could not make leaves.
void drop_pool(GPU_Particles_Context *p) {
    // A handle of 0 in `ssbo` is how the other functions see that there is no pool, so the names
    // are cleared along with the buffers.
    for (u32 *buffer : {&p->ssbo, &p->ssbo_limited, &p->ssbo_display, &p->ssbo_indices, &p->ssbo_compact}) {
        if (*buffer != 0) gl::api.DeleteBuffers(1, buffer);
        *buffer = 0;
    }
    p->pool_size = 0;
    p->pool_bytes = 0;
    p->first_free_particle = 0;
    // Marks the last cycle's survivor count as void, so that the next spawn does not place its
    // particles by the count of a pool that is gone.
    p->compact_resize_happened = true;
    p->compact_new_particles = 0;
    p->compact_blocks_current = 0;
    p->compact_particle_count = 0;
    p->particles_may_live = false;
    // The pending fence belongs to a count taken in the deleted pool and says nothing about the
    // next one.
    drop_census(p);
}

// Re-allocates the pool for `target` slots, keeping the first records of the old one. A size
// whose storage cannot be had is not made: the pool keeps its size (and its particles), and
// that size is not asked for again until the next reset.
void resize_pool(Context *ctx, i64 target) {
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    if (p.refused_pool_size != 0 && target >= p.refused_pool_size) return;
    // A 64th of the pool, so that a cycle takes at most 64 parts: 1,048,576 slots give blocks of
    // 16,384, unless the minimum block size is larger. The same number of records is added behind
    // the pool as the staging area.
    const i64 block = std::max<i64>(particles_min_compact_block_size, target / 64);
    const i64 old_pool = p.pool_size;
    // The copy of the old records is held while the new pool is made beside it.
    const i64 bytes = pool_storage_bytes(target + block, target, block * 4);
    const i64 copy = (old_pool + block) * particle_record_size;
    // What is needed beyond the bytes already held: the new pool plus the temporary copy, less the
    // old pool that the new one replaces.
    if (!storage_fits(ctx, copy + bytes - p.pool_bytes, pool_subject(target))) {
        p.refused_pool_size = target;
        return;
    }
    p.compact_actual_block_size = block;
    // The records take a detour through `ssbo_tmp` because re-allocating `ssbo` discards its
    // contents. The staging area is not copied, as it holds nothing that outlives a compaction
    // part.
    allocate_and_clear(p.ssbo_tmp, (old_pool + block) * particle_record_size, GL_STREAM_DRAW);
    bind_storage(0, p.ssbo);
    bind_storage(1, p.ssbo_tmp);
    dispatch_compute_folded(ctx, P::Copy_Part, u64(old_pool));
    // The copy must be finished and visible before it is read back into the new pool.
    storage_barrier();
    allocate_and_clear(p.ssbo, (target + block) * particle_record_size, GL_STREAM_DRAW);
    bind_storage(0, p.ssbo_tmp);
    bind_storage(1, p.ssbo);
    // When the pool shrinks, only as many records go back as the new buffer holds.
    // `particles_pool_resize_target` lets a pool shrink only when the counted particles and one
    // block fit in the new size.
    dispatch_compute_folded(ctx, P::Copy_Part, u64(std::min(old_pool, target + block)));
    storage_barrier();
    // Shrinks the temporary buffer to a token size, which releases the copy.
    allocate_and_clear(p.ssbo_tmp, 4, GL_STREAM_DRAW);
    allocate_and_clear(p.ssbo_limited, target * 8, GL_STREAM_DRAW);
    allocate_and_clear(p.ssbo_display, target * 48, GL_STREAM_DRAW);
    allocate_and_clear(p.ssbo_indices, target * 4 + 1024, GL_STREAM_DRAW);
    allocate_and_clear(p.ssbo_indices2, 1024, GL_STREAM_DRAW);
    allocate_and_clear(p.ssbo_compact, block * 4, GL_STREAM_DRAW);
    p.pool_size = target;
    p.pool_bytes = bytes;
    // The block size and the slot count have changed, so the running cycle's block numbers no
    // longer fit and the next compaction starts over at block 0.
    p.compact_resize_happened = true;
    // By now the old buffers have been replaced, so a failure here cannot keep the old particles:
    // the pool is dropped and the size noted as refused.
    if (!storage_made(ctx, pool_subject(target))) {
        drop_pool(&p);
        p.refused_pool_size = target;
    }
}

// Row `row` of the gradient array: the 256 colours of a gradient.
void upload_gradient_row(Context *ctx, i32 row, const Color_Gradient_Data &gradient) {
    upload_texture_data(ctx, ctx->textures[usize(N::Gradient_Array_Texture)], row, 256, 1, 0, gradient.colors.data());
}

// Hands the spawn program what it needs for emitter `index`: its settings, its shape and speed
// ranges, and its `count` slots from `start`. Uniforms stay in the program object, so they are set
// anew for each emitter, and branches such as the one for the triangles also write their zeros to
// clear the previous emitter's values.
void set_spawn_uniforms(Context *ctx, P p, const Particles_Emitter_Data &e, i64 index, i64 count, i64 start) {
    const Simulation_Context &sim = ctx->sim_ctx;
    const GPU_Particles_Context &gp = ctx->gpu_particles_ctx;
    const auto f = [&](std::string_view name, f32 v) { set_uniform_float(ctx, p, name, v); };
    const auto i = [&](std::string_view name, i64 v) { set_uniform_int(ctx, p, name, i32(v)); };
    const auto b = [&](std::string_view name, bool v) { set_uniform_bool(ctx, p, name, v); };
    // These bits must already be up to date for this step; `do_GPU_particles_spawn` sets them
    // while it counts, before it comes here.
    set_uniform_uint(ctx, p, "gradient_flags", sim.uniforms_gradients.gradient_flags);
    i("pool_size", gp.pool_size);
    set_vec3(ctx, p, "spawn_position", e.position);
    set_vec3(ctx, p, "spawn_previous_position", e.previous_position);
    set_vec3(ctx, p, "spawn_penultimate_position", e.penultimate_position);
    set_vec4(ctx, p, "spawn_rotation", e.rotation_q);
    set_vec4(ctx, p, "spawn_previous_rotation", e.previous_rotation_q);
    set_vec4(ctx, p, "spawn_penultimate_rotation", e.penultimate_rotation_q);
    f("units_scale", sim.voxel_size * 100);
    set_vec4(ctx, p, "particles_initial_color", e.particles_initial_color);
    f("particles_alpha", percent(e.particles_alpha));
    i("particles_initial_temperature_type", i64(e.particles_initial_temperature_type));
    i("particles_initial_color_type", i64(e.particles_initial_color_type));
    f("time_in_seconds", f32(sim.simulation_time));
    f("particles_max_speed", e.particles_max_speed);
    f("particles_inv_cycle_duration", 1.0f / e.particles_cycle_duration);
    f("particles_inv_noise_frequency", 1.0f / e.particles_noise_frequency);
    f("particles_noise_speed", e.particles_noise_speed);
    i("emission_style", i64(e.part_emission_style));
    i("emission_cond", i64(e.part_emission_cond));
    i("emission_type", i64(e.part_emission_type));
    f("reference_velocity", f32(e.part_emission_velocity_ref));
    i("polygons_emission_mask", e.part_polygons_emission_mask);
    i("entangled_count", e.part_style_entangled_count);
    i("clumped_count", e.part_style_clumped_count);
    f("clumped_size", percent(e.part_style_clumped_size));
    i("emission_count", count);
    set_vec3(ctx, p, "emission_box_size", e.part_emission_box_size);
    f("emission_box_bevel", e.part_emission_box_bevel);
    set_vec3(ctx, p, "emission_ellipsoid_size", e.part_emission_ellipsoid_size);
    f("emission_sphere_radius", e.part_emission_sphere_radius);
    f("emission_cylinder_radius", e.part_emission_cylinder_radius);
    f("emission_cylinder_height", e.part_emission_cylinder_height);
    f("emission_tube_thickness", e.part_emission_tube_thickness);
    f("emission_spiral_radius", e.part_emission_spiral_radius);
    f("emission_torus_minor_radius", e.part_emission_torus_minor_radius);
    f("emission_torus_major_radius", e.part_emission_torus_major_radius);
    f("emission_spiral_revolutions", e.part_emission_spiral_revolutions);
    f("emission_spiral_height", e.part_emission_spiral_height);
    f("emission_spiral_pinching", e.part_emission_spiral_pinching);
    b("emission_surface", e.part_emission_surface);
    f("emission_jitter", e.part_emission_jitter);
    i("part_initial_velocity_type", i64(e.part_initial_velocity_type));
    set_vec3(ctx, p, "part_cone_direction", e.part_cone_direction);
    b("part_cone_inherited", e.part_cone_inherited);
    set_vec3(ctx, p, "pos_force_offset", e.pos_force_offset);
    set_vec3(ctx, p, "part_min_speed", e.part_min_speed);
    set_vec3(ctx, p, "part_max_speed", e.part_max_speed);
    b("part_extreme_speed", e.part_extreme_speed);
    f("part_cone_spread", e.part_cone_spread);
    f("part_cone_filled", e.part_cone_filled);
    f("part_cone_rounding", e.part_cone_rounding);
    f("part_emit_min", e.part_emit_min);
    f("part_emit_max", e.part_emit_max);
    f("part_speed_scale", e.part_speed_scale);
    f("part_inject_smoke", e.part_inject_smoke);
    f("part_inject_flames", e.part_inject_flames);
    i("part_inject_temperature_ramp", e.part_inject_temperature_ramp);
    f("part_inject_temperature_min", e.part_inject_temperature_min);
    f("part_inject_temperature_max", e.part_inject_temperature_max);
    f("part_inject_fuel", e.part_inject_fuel);
    f("part_inject_velocity", e.part_inject_velocity);
    f("particles_velocity_transfer", e.particles_velocity_transfer);
    f("particles_force_rnd_coherent", e.particles_force_rnd_coherent);
    f("particles_bounciness_min", e.particles_bounciness_min);
    f("particles_bounciness_max", e.particles_bounciness_max);
    f("particles_friction_min", e.particles_friction_min);
    f("particles_friction_max", e.particles_friction_max);
    f("particles_occlusion", e.particles_occlusion);
    i("part_trail_group", sim.particles_data.part_trail_group);
    f("particles_fading_probability", percent(e.particles_fading_probability));
    i("flags", e.flags);
    i("start_shapes", e.start_shape);
    i("num_shapes", e.num_shapes);
    b("inject_components", e.part_injection);
    b("emit_frozen", e.part_emission_frozen);
    // The end is inclusive: 6 particles from slot 5 cover 5 to 10. A count of 0 puts the end one
    // below the start, which makes the range empty.
    i("new_particles_emission_start", start);
    i("new_particles_emission_end", start + count - 1);
    // The running total since the last reset. It already includes this step's particles of all
    // emitters, because the caller adds them before it sets the uniforms.
    i("new_particles_infinite", gp.compact_infinite_new_particle_counter);
    // The ranges go over as a middle value and a relative spread. The floors keep the middle
    // positive; for the lifetime the floor is a sixtieth, the same step by which the emission rate
    // is divided.
    const Spread size = spread_of(e.particles_min_size, e.particles_max_size, 0.0001f);
    const Spread mass = spread_of(e.particles_min_mass, e.particles_max_mass, 0.0001f);
    const Spread physics = spread_of(e.particles_min_physics, e.particles_max_physics, 0.0001f);
    const Spread lifetime = spread_of(e.particles_min_lifetime, e.particles_max_lifetime, 1.0f / 60.0f);
    f("particles_size", size.mid);
    f("particles_size_rnd", size.rnd);
    f("particles_mass", mass.mid);
    f("particles_mass_rnd", mass.rnd);
    f("particles_physics", physics.mid);
    f("particles_physics_rnd", physics.rnd);
    f("particles_lifetime", lifetime.mid);
    f("particles_lifetime_rnd", lifetime.rnd);
    f("particles_time_rnd", percent(e.particles_time_rnd));
    set_bounds(ctx, p, sim);
    i("emitter_index", index);
    i("emitter_seed", e.seed);
    // A polygon emitter's triangles: those of its uploaded model in the transformed-vertex
    // buffer; without one it gets no triangles and emits nothing.
    const i64 slot = e.part_polygons_model_index;
    // An index outside the model list, negative ones included, counts as no model.
    const Model *model = slot >= 0 && slot < i64(sim.models.size()) ? sim.models[usize(slot)] : nullptr;
    if (model && model->uploaded && sim.ssbo_transformed_vertices != 0) {
        bind_storage(3, sim.ssbo_transformed_vertices);
        // Offsets and counts are kept in vertices and the program wants triangles: a vertex offset
        // of 300 is triangle 100.
        i("triangle_offset", model->transformed_vertices_offset / 3);
        i("triangle_count", model->vertices_transformed / 3);
    } else {
        i("triangle_offset", 0);
        i("triangle_count", 0);
    }
    // The inverse voxel size, with 0 in place of a division by zero while no voxel size is set.
    f("to_voxel_scale", sim.voxel_size != 0 ? 1.0f / sim.voxel_size : 0.0f);
}

// May be called with no fence pending. It leaves `particles_may_live` alone, so the pool counts as
// populated until another census says otherwise.
void drop_census(GPU_Particles_Context *p) {
    if (p->census_fence) gl::api.DeleteSync(static_cast<GLsync>(p->census_fence));
    p->census_fence = nullptr;
}

// The survivors of a cycle that began after the last spawn, once its fence has passed: none
// means the pool is empty until the next spawn. A fence not yet passed is asked again next step.
void take_census(GPU_Particles_Context *p) {
    // The counter is read through a CPU pointer, so its value is meaningful for this purpose only
    // once the GPU has passed the fence set behind the counting.
    if (!p->census_fence || p->ssbo_counter_ptr == nullptr) return;
    // A timeout of 0 makes this a poll that does not hold up the step. The flush bit sees to it
    // that the fence reaches the GPU, as an unflushed one might not signal at all.
    const GLenum r = gl::api.ClientWaitSync(static_cast<GLsync>(p->census_fence), GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) return;
    // Only a count of zero changes anything. A spawn drops the pending fence, so a zero read here
    // cannot belong to a time before newer particles.
    if (p->ssbo_counter_ptr[1] == 0) p->particles_may_live = false;
    drop_census(p);
}

}  // namespace

// Gives up a pending census from outside. The particles then go on being treated as possibly alive
// until a later full cycle is counted.
void forget_GPU_particles_census(GPU_Particles_Context *p) { drop_census(p); }

i64 particles_spawn_count(f64 particles) {
    // Written as a negated comparison because a NaN fails every comparison and so ends up here,
    // before the conversion to an integer. Infinity passes on and is cut to the largest pool.
    if (!(particles >= 1)) return 0;  // none, less than one, or no number
    return particles < f64(particles_max_pool_size) ? i64(std::floor(particles)) : particles_max_pool_size;
}

// Makes room for the slots in use and three times the present request, rounded up to a power of
// two: 1424 used and 200 requested give 2024, so 2048. With nothing used or requested the result
// is one block. The largest pool size caps the result, but the block size is applied last and wins
// over the cap.
i64 particles_pool_target(i64 new_particles, i64 requested, i64 block_size) {
    const i64 n = new_particles + 3 * requested;
    i64 target = 0;
    if (n > 0) {
        target = 1;
        while (target < n && target < particles_max_pool_size) target *= 2;
    }
    target = std::min(target, particles_max_pool_size);
    return std::max(target, block_size);
}

// Growth is granted at once. Shrinking waits for a finished cycle, since only then are the
// survivors packed at the front and counted, and it needs room for them and one block. A pool of
// 65,536 with a target of 8192 and blocks of 1024 shrinks with 7000 live particles (8024 fit) but
// not with 7500 (8524 do not).
i64 particles_pool_resize_target(i64 pool_size, i64 target, i64 live, i64 block_size, bool cycle_complete) {
    if (target >= pool_size) return target;
    if (!cycle_complete || target < live + block_size) return pool_size;
    return target;
}

// Returns the particles to the state of a fresh start. The counters, the carried fractions and the
// particle ids are reset even when there is no pool, so that a repeated run issues the same ids
// and places its particles alike. The buffers come second and are re-made only when their size
// differs from the start-up size.
void init_GPU_particles_pool(Context *ctx) {
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    Simulation_Context &sim = ctx->sim_ctx;
    p.compact_resize_happened = true;
    p.compact_new_particles = 0;
    p.compact_blocks_current = 0;
    sim.particles_emitters_remaining.clear();
    p.compact_particle_count = 0;
    p.compact_infinite_new_particle_counter = 0;
    p.particle_ids_issued = 0;
    p.particles_may_live = false;
    p.parts_since_spawn = 0;
    drop_census(&p);
    // Clearing the refusals lets sizes that failed earlier be tried again after a reset.
    p.refused_pool_size = 0;
    p.refused_emitter_cnt = 0;
    if (p.ssbo == 0) return;

    // A pool already at the start-up size keeps its buffers and only has its records initialised
    // below.
    if (sim.particles_data.has_particles && p.pool_size != particles_initial_pool_size) {
        const i64 slots = particles_initial_pool_size;
        const i64 bytes = pool_storage_bytes(2 * slots, slots, slots * 2);
        // A larger pool shrinks, a smaller one grows to the start-up size.
        if (!storage_fits(ctx, bytes - p.pool_bytes, pool_subject(slots))) {
            drop_pool(&p);
            return;
        }
        p.pool_size = slots;
        allocate_and_clear(p.ssbo, 2 * slots * particle_record_size, GL_DYNAMIC_DRAW);
        allocate_and_clear(p.ssbo_limited, slots * 8, GL_DYNAMIC_DRAW);
        allocate_and_clear(p.ssbo_display, slots * 48, GL_DYNAMIC_DRAW);
        allocate_and_clear(p.ssbo_indices, slots * 4 + 1024, GL_DYNAMIC_DRAW);
        allocate_and_clear(p.ssbo_indices2, 1024, GL_DYNAMIC_DRAW);
        allocate_and_clear(p.ssbo_compact, slots * 2, GL_DYNAMIC_DRAW);
        p.pool_bytes = bytes;
        if (!storage_made(ctx, pool_subject(slots))) {
            drop_pool(&p);
            return;
        }
    }

    {
        const Gpu_Section section("Particles: Init");
        bind_storage(0, p.ssbo);
        dispatch_1d(ctx, P::Particles_Init, p.pool_size);
        barrier();
    }
    p.first_free_particle = 0;
}

// True only when this call made the pool: an existing pool, a standing refusal and a failed
// allocation all give false. `ssbo` tells whether there is a pool to work with.
bool ensure_GPU_particles_pool(Context *ctx) {
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    if (p.ssbo != 0 || p.refused_pool_size != 0) return false;
    const i64 slots = particles_initial_pool_size;
    // The records and a staging area as large again.
    const i64 bytes = pool_storage_bytes(2 * slots, slots, slots * 4);
    if (!storage_fits(ctx, bytes, pool_subject(slots))) {
        // Any refusal in force, even one for a larger size, keeps a missing pool from being made
        // until the next reset.
        p.refused_pool_size = slots;
        return false;
    }
    for (u32 *buffer : {&p.ssbo, &p.ssbo_limited, &p.ssbo_display, &p.ssbo_indices, &p.ssbo_compact})
        gl::api.CreateBuffers(1, buffer);
    allocate_and_clear(p.ssbo, 2 * slots * particle_record_size, GL_STREAM_DRAW);
    allocate_and_clear(p.ssbo_limited, slots * 8, GL_STREAM_DRAW);
    allocate_and_clear(p.ssbo_display, slots * 48, GL_STREAM_DRAW);
    allocate_and_clear(p.ssbo_indices, slots * 4 + 1024, GL_STREAM_DRAW);
    allocate_and_clear(p.ssbo_compact, slots * 4, GL_STREAM_DRAW);
    p.pool_size = slots;
    p.pool_bytes = bytes;
    if (!storage_made(ctx, pool_subject(slots))) {
        drop_pool(&p);
        p.refused_pool_size = slots;
        return false;
    }
    p.first_free_particle = 0;
    // The compaction starts a new cycle over the new pool.
    p.compact_resize_happened = true;
    p.compact_blocks_current = 0;
    const Gpu_Section section("Particles: Init");
    bind_storage(0, p.ssbo);
    dispatch_1d(ctx, P::Particles_Init, p.pool_size);
    barrier();
    return true;
}

// Rebuilds the records from the settings on each call, so changed settings also reach particles
// that are already flying. Without particles in the scene the old records stay as they are.
void update_per_emitter_parameters(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    if (!sim.particles_data.has_particles) return;
    std::vector<GPU_Particle_Emitter> &records = sim.gpu_particles_emitters_data;
    records.clear();
    for (const Particles_Emitter_Data &e : sim.particles_emitters_data) records.push_back(gpu_emitter_of(e));
    const GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    bind_storage(0, p.ssbo_emitter);
    if (records.empty()) return;
    // The buffer may still be the smaller one of the last step; the capacity check that follows
    // grows it and the physics uploads again.
    const usize fit = std::min(records.size(), usize(std::max<i64>(p.emitter_cnt, 0)));
    // The upload is cut to the buffer's capacity because OpenGL rejects a write past the end as a
    // whole, and then no emitter would get its settings.
    if (fit > 0) gl::api.NamedBufferSubData(p.ssbo_emitter, 0, GLsizeiptr(fit * sizeof(GPU_Particle_Emitter)), records.data());
}

// Holds three 4-byte entries per voxel and is re-made only when the grid changes; otherwise its
// contents are left alone. A grid of 128 x 64 x 32 gives 262,144 voxels, 786,432 entries and
// 3,145,728 bytes.
void adjust_accumulation_buffer(GPU_Particles_Context *p, Simulation_Context *sim) {
    const std::array<i32, 3> size{i32(sim->num_voxels[0]), i32(sim->num_voxels[1]), i32(sim->num_voxels[2])};
    if (p->ssbo_accumulation != 0 && p->ssbo_accumulation_size == size) return;
    if (p->ssbo_accumulation != 0) gl::api.DeleteBuffers(1, &p->ssbo_accumulation);
    p->ssbo_accumulation = 0;
    p->ssbo_accumulation_size = size;
    GLuint buffer = 0;
    gl::api.GenBuffers(1, &buffer);
    // A name from `GenBuffers` becomes a buffer object only when it is first bound, and calls that
    // address buffers by name need the object to exist.
    gl::api.BindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    // Negative sizes count as 0, and the factors are widened first so that a large grid does not
    // overflow 32 bits.
    const i64 entries = i64(std::max(size[0], 0)) * i64(std::max(size[1], 0)) * i64(std::max(size[2], 0)) * 3;
    allocate_and_clear(buffer, entries * 4, GL_DYNAMIC_DRAW);
    p->ssbo_accumulation = buffer;
    core::log_info("ssbo accumulation recreated : %d", entries);
}

// Decides how many particles each emitter gets, sizes the buffers for the sum, then dispatches the
// spawn program once per emitter over consecutive ranges of slots. The counting has to come first,
// because growing the pool replaces its buffers and the ranges are laid out from the total.
void do_GPU_particles_spawn(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;

    // The last compaction cycle is complete: new particles go behind a gap of one block after
    // the survivors it counted. Right after a reset (or at start) no cycle has counted the pool
    // yet and the particles start at slot 0, whatever cycles ran before, so that the same
    // steps after a reset place the same particles in the same slots.
    const bool cycle_complete = !p.compact_resize_happened && p.compact_blocks_cnt <= p.compact_blocks_current;
    if (p.pool_size > p.compact_actual_block_size && cycle_complete && p.ssbo_counter_ptr != nullptr) {
        // The counter holds trail groups, not particles. A count of 100 with groups of 4 is 400
        // particles; with blocks of 1024 the next particle goes to slot 1424.
        p.compact_particle_count = i64(p.ssbo_counter_ptr[1]) * p.compact_group_size;
        p.compact_new_particles = p.compact_actual_block_size + p.compact_particle_count;
    }

    const Gpu_Section section("Particles: Spawn");
    take_census(&p);
    update_per_emitter_parameters(ctx);
    const std::vector<Particles_Emitter_Data> &emitters = sim.particles_emitters_data;
    ensure_emitter_capacity(ctx, emitters.size());

    std::vector<i64> counts(emitters.size(), 0);
    i64 total = 0;
    for (usize i = 0; i < emitters.size(); ++i) {
        const Particles_Emitter_Data &e = emitters[i];
        // The lists grow with the emitters and are not rebuilt, so the emitters already there keep
        // their fraction and burst state.
        if (sim.particles_emitters_remaining.size() <= i) sim.particles_emitters_remaining.resize(i + 1, 0.0);
        if (p.burst_status.size() <= i) p.burst_status.resize(i + 1, false);
        // The first five emitters have gradients of their own. The bit number is also the row in
        // the gradient array: emitter 3 uses bit and row 10 for the initial colour and bit and row
        // 5 for the colour over life.
        if (i <= 4) {
            const u32 initial_bit = 1u << (7 + i), over_life_bit = 1u << (2 + i);
            u32 &flags = sim.uniforms_gradients.gradient_flags;
            if (e.has_initial_color_gradient) {
                flags |= initial_bit;
                upload_gradient_row(ctx, i32(7 + i), e.initial_color_gradient_data);
            } else {
                // The flags persist from step to step, so a gradient that was removed has to be
                // switched off explicitly.
                flags &= ~initial_bit;
            }
            if (e.has_color_over_life_gradient) {
                flags |= over_life_bit;
                upload_gradient_row(ctx, i32(2 + i), e.color_over_life_gradient_data);
            } else {
                flags &= ~over_life_bit;
            }
        }
        // The rate is per second and a step counts as a sixtieth. At a rate of 90, r is 1.5: one
        // particle now, 0.5 carried over, then 2 in the next step with nothing left.
        const f64 r = sim.particles_emitters_remaining[i] + (e.part_emitter_active ? f64(e.part_emission_rate) / 60.0 : 0.0);
        i64 count = particles_spawn_count(r);
        // The fraction is carried to the next step; what no pool holds is not.
        sim.particles_emitters_remaining[i] =
            count < particles_max_pool_size && std::isfinite(r) ? r - std::floor(r) : 0.0;
        // A burst fires once, in the step where the switch turns on, and again only after it has
        // been off. It is added to the steady emission and does not depend on
        // `part_emitter_active`.
        if (e.part_emitter_burst && !p.burst_status[i]) count += particles_spawn_count(e.part_emission_burst_size);
        p.burst_status[i] = e.part_emitter_burst;
        count = std::min(count, particles_max_pool_size);
        if (i64(i) >= p.emitter_cnt) count = 0;  // no record holds the emitter's settings
        counts[i] = count;
        total += count;
    }

    if (total > 0) {
        // The pool is made on the first demand, so a scene that emits nothing takes no pool
        // memory.
        ensure_GPU_particles_pool(ctx);
        p.particles_may_live = true;
        // Parts compacted before this spawn did not see the new particles, so the count of parts
        // starts over and a pending census is void.
        p.parts_since_spawn = 0;
        drop_census(&p);
    }
    // Kept from before the addition, because `particles_pool_target` adds the request itself.
    const i64 new_before = p.compact_new_particles;
    p.compact_new_particles += total;
    p.compact_particle_count += total;
    p.compact_infinite_new_particle_counter += total;

    const i64 target =
        particles_pool_resize_target(p.pool_size, particles_pool_target(new_before, total, p.compact_actual_block_size),
                                     p.compact_particle_count, p.compact_actual_block_size, cycle_complete);
    // Nothing to spawn into before the first particle.
    if (p.ssbo == 0) return;
    if (sim.particles_data.has_particles && target != p.pool_size) resize_pool(ctx, target);

    Program_Type program = P::Invalid;
    // The depth of the shape stack selects the program variant; when there is no variant for it,
    // nothing is dispatched.
    if (!shape_stack_program(P::Particles_Spawn_2, sim.uniforms_distance_ops_particles_max_depth, &program)) return;

    upload_storage_list(sim.ssbo_distance_fields_particles, sim.uniforms_distance_ops_particles, distance_ops_capacity,
                        "Particle shapes");
    upload_storage_list(sim.ssbo_particles, sim.uniforms_particles, shape_particles_capacity, "Shape particles");
    bind_texture(ctx, N::Velocity, 0, 0);
    bind_texture(ctx, N::Gradient_Array_Texture, 1, 0);
    bind_texture(ctx, N::Curve_Array_Texture, 2, 0);
    // Relies on the four velocity textures, and likewise the four masks, being consecutive in
    // `Texture_Name`. They take units 3 to 6 and 7 to 10.
    for (u32 k = 0; k < 4; ++k) {
        bind_texture(ctx, Texture_Name(usize(N::Animation_SDF_Velocity0) + k), 3 + k, 0);
        bind_texture(ctx, Texture_Name(usize(N::Animation_Mask0) + k), 7 + k, 0);
    }
    bind_storage(0, p.ssbo);
    bind_storage(1, sim.ssbo_distance_fields_particles);
    bind_storage(2, sim.ssbo_particles);

    // At least 1, as the group size is a divisor below.
    const i64 group = std::max<i64>(sim.particles_data.part_trail_group, 1);
    // `compact_new_particles` already points behind this step's particles, so the first free slot
    // lies `total` before it.
    i64 start = p.compact_new_particles - total;
    for (usize i = 0; i < emitters.size(); ++i) {
        set_spawn_uniforms(ctx, program, emitters[i], i64(i), counts[i], start);
        // Ids follow the slots: the k-th slot from the emitter's first group leader gets
        // first_id + k, whichever invocation writes it first.
        set_uniform_uint(ctx, program, "first_id", u32(p.particle_ids_issued + 1));
        // Ids are reserved in whole groups: slots 5 to 10 in groups of 4 have one leader and use
        // up 4 ids. The next emitter's ids therefore cannot overlap these.
        p.particle_ids_issued += spawn_group_leaders(start, counts[i], group) * group;
        if (counts[i] > 0) {
            // The program bounds itself by the emitter's range of slots and the pool size.
            dispatch_compute_folded(ctx, program, u64(std::max<i64>(p.pool_size / group, 0)));
            // The next emitter's dispatch works on the same pool buffer, so these writes must be
            // visible first.
            storage_barrier();
        }
        start += counts[i];
        // Wraps at the end of the pool; the test avoids a remainder by zero.
        p.first_free_particle = p.pool_size > 0 ? (p.first_free_particle + counts[i]) % p.pool_size : 0;
    }
}

// Packs the survivors of `capacity` slots from `start` in four passes that hand results on through
// buffers: the live entries are listed, the counts of the work groups are gathered into the
// counter, the listed records are written out, and they are copied into place. The order is fixed
// and each pass ends with a barrier, because the next one reads what it wrote.
void compact_part(Context *ctx, i64 id, i64 start, i64 capacity) {
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    const i64 group = std::max<i64>(p.compact_group_size, 1);
    // A trail group is kept or dropped as one entry, so the list is counted in groups and not in
    // slots.
    const i64 entries = capacity / group;
    // Rounded up so that a partly filled last work group is included. With 1,024 entries per work
    // group, 16,384 slots in trail groups of 4 are 4096 entries and 4 work groups.
    const i64 groups = (entries + particles_compact_group_entries - 1) / particles_compact_group_entries;
    {
        const Gpu_Section section("Particles: Compact");
        bind_storage(0, p.ssbo);
        bind_storage(1, p.ssbo_compact);
        bind_storage(3, p.ssbo_compact_groups);
        const P program = P::Particles_Compact;
        set_uniform_uint(ctx, program, "start", u32(start));
        set_uniform_uint(ctx, program, "list_capacity", u32(capacity));
        set_uniform_uint(ctx, program, "group_size", u32(group));
        // One work group of 256 per 1,024 entries.
        dispatch_compute_folded(ctx, program, u64(groups) * 256);
        storage_barrier();
    }
    {
        const Gpu_Section section("Particles: Deatomize compact counter");
        bind_storage(2, p.ssbo_counter);
        bind_storage(3, p.ssbo_compact_groups);
        set_uniform_uint(ctx, P::Particles_Deatomize_Counter, "id", u32(id));
        set_uniform_uint(ctx, P::Particles_Deatomize_Counter, "group_count", u32(groups));
        dispatch_compute(ctx, P::Particles_Deatomize_Counter, 1, 1, 1);
        storage_barrier();
    }
    {
        const Gpu_Section section("Particles: Write compacted");
        bind_storage(0, p.ssbo);
        bind_storage(1, p.ssbo_compact);
        bind_storage(3, p.ssbo_compact_groups);
        const P program = P::Particles_Write_Compacted;
        set_uniform_uint(ctx, program, "pool_size", u32(p.pool_size));
        set_uniform_uint(ctx, program, "id", u32(id));
        set_uniform_uint(ctx, program, "group_size", u32(group));
        set_uniform_uint(ctx, program, "group_count", u32(groups));
        dispatch_1d(ctx, program, 24 * entries);
        storage_barrier();
    }
    {
        const Gpu_Section section("Particles: Compacted copy");
        bind_storage(0, p.ssbo);
        bind_storage(2, p.ssbo_counter);
        const P program = P::Particles_Compacted_Copy;
        set_uniform_uint(ctx, program, "start", u32(start));
        set_uniform_uint(ctx, program, "pool_size", u32(p.pool_size));
        set_uniform_uint(ctx, program, "id", u32(id));
        set_uniform_uint(ctx, program, "group_size", u32(group));
        // Scales with the slots of the block, whereas the pass before it scales with the entries
        // of the list.
        dispatch_1d(ctx, program, 24 * capacity);
        storage_barrier();
    }
}

// Compacts one block of the pool per call and so spreads a cycle over up to 64 calls. The cycle's
// bookkeeping advances even when the passes are skipped, since the spawn reads it to tell whether
// a cycle is complete.
void do_GPU_particles_compaction(Context *ctx) {
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    const i64 trail_group = std::max<i64>(ctx->sim_ctx.particles_data.part_trail_group, 1);
    const i64 block = p.compact_actual_block_size;
    // An empty pool stays empty: the cycle advances without its passes.
    const bool run = p.particles_may_live || ctx->plain_passes;
    i64 id = 0, start = 0, capacity = p.pool_size, cycle_parts = 1;
    // A pool no larger than one block is compacted whole in each call, and each call counts as a
    // complete cycle.
    if (p.pool_size <= block) {
        p.compact_blocks_current = p.compact_blocks_cnt;
        p.compact_group_size = trail_group;
    } else {
        id = p.compact_blocks_current;
        // A cycle starts over when the last one is done, after a change of the pool, or when the
        // trail group size changes, because the counts of one cycle must all be in the same unit.
        if (trail_group != p.compact_group_size || p.compact_resize_happened || p.compact_blocks_current >= p.compact_blocks_cnt) {
            p.compact_resize_happened = false;
            p.compact_blocks_current = 0;
            // A pool of 100,000 slots in blocks of 16,384 gives 6.1, so 7 parts.
            p.compact_blocks_cnt = std::min<i64>(64, i64(std::ceil(f32(p.pool_size) / f32(block))));
            p.compact_group_size = trail_group;
            id = 0;
        }
        start = id * block;
        // The last block may be short: in that example part 6 starts at slot 98,304 and covers the
        // remaining 1696.
        capacity = std::min(p.pool_size - start, block);
        cycle_parts = p.compact_blocks_cnt;
        // Moves the place for new particles behind the block now being packed, so that a spawn in
        // mid-cycle does not write into slots the cycle has already handled. Part 2 with blocks of
        // 1024 moves it to at least 3072.
        p.compact_new_particles = std::max((id + 1) * block, p.compact_new_particles);
        p.compact_blocks_current += 1;
    }
    if (!run || p.ssbo == 0) return;
    compact_part(ctx, id, start, capacity);
    // The last part of a cycle that began after the last spawn: its count tells whether any
    // particle is left.
    p.parts_since_spawn += 1;
    // A count proves the pool empty only if all its parts ran after the last spawn. In a cycle of
    // 7, a spawn after part 3 leaves 4 parts, which is too few, so no fence is set; the next cycle
    // ends with 11 and sets one.
    if (p.particles_may_live && p.compact_blocks_current >= p.compact_blocks_cnt && p.parts_since_spawn >= cycle_parts) {
        drop_census(&p);
        // Placed behind the commands that wrote the counter, so once it signals `take_census` can
        // read the finished count.
        p.census_fence = gl::api.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
}

// Orders the slots by their keys in `ssbo_limited` with a counting sort: a histogram, running sums
// over its 256 entries, then the placing of the indices into `ssbo_indices`. The passes depend on
// each other in this order. Volumetric rendering skips the sort.
void do_GPU_particles_sort(Context *ctx) {
    const Particles_Data &pd = ctx->sim_ctx.particles_data;
    if (!pd.has_particles || pd.main_rendering_mode == Main_Rendering_Mode::Volumetric) return;
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    const Gpu_Section section("Particles: Sort");
    {
        const Gpu_Section presort("Particles: Pre sort Radix");
        const GLuint zero = 0;
        // The 256 counters must start from zero, or the counts of the previous call would be added
        // in.
        gl::api.ClearNamedBufferData(p.ssbo_indices2, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        bind_storage(0, p.ssbo_limited);
        bind_storage(1, p.ssbo_indices2);
        gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        set_uniform_uint(ctx, P::Particles_Presort_Radix, "pool_size", u32(p.pool_size));
        // One unit of work per 2048 slots, rounded up: 5000 slots give 3.
        dispatch_1d(ctx, P::Particles_Presort_Radix, (p.pool_size + 2047) / 2048);
        barrier();
    }
    {
        const Gpu_Section sort("Particles: Sort Radix");
        bind_storage(0, p.ssbo_indices2);
        bind_storage(1, p.ssbo_indices);
        bind_storage(2, p.ssbo_indirect);
        gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        dispatch_compute(ctx, P::Particles_Radix_Sum_Indices, 256, 1, 1);
        barrier();
        bind_storage(0, p.ssbo_limited);
        bind_storage(1, p.ssbo_indices);
        gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        dispatch_1d(ctx, P::Particles_Sort_Radix, p.pool_size);
        // The command bit covers draws that take their arguments from a buffer, as a storage
        // barrier alone would not make shader writes visible to them.
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
    }
}

}  // namespace fumoraxy_simulator
