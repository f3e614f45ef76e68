/*
 * Turns the nodes around a simulation into the uniform blocks and shared lists that the scan
 * context's `sim_ctx` holds for advection, collisions and masking. Scanning a shape tree appends
 * distance ops to a list, the new tail is converted to voxels in place, and the owner keeps a
 * start and a count into that list. Force masks and emitter shapes share one op list, while
 * colliders and the mask volume have their own. Ranges are checked against the GPU capacities
 * after gathering, so an owner that does not fit loses its count while the list keeps its ops.
 */
#include "core/log.h"
#include "fumoraxy2/nodes/graph_error.h"
#include "fumoraxy2/nodes/node_collider.h"
#include "fumoraxy2/nodes/node_emitter.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/nodes/node_traversal.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "graph/graph.h"

#include <algorithm>
#include <cmath>

namespace main {

namespace {

// Keeps the order of the connections, which decides who survives when `clamp_count` cuts the list.
// Null, disabled and switched-off nodes are left out, so callers can dereference the results.
template <class T>
std::vector<T *> nodes_of_type(std::span<graph::Node *const> connected) {
    std::vector<T *> out;
    for (graph::Node *n : connected)
        if (n && !n->disabled && n->on && graph::node_is<T>(n)) out.push_back(graph::node_cast<T>(n));
    return out;
}

// Converts the ops appended since `from` into voxels.
void convert_from(std::vector<fs::Distance_Op> *ops, usize from, const nodes::Node_Simulation *sim) {
    // The conversion works in place, so ops before `from`, already in voxels, must stay out of the
    // span: a second pass would scale and shift them again.
    convert_distance_ops_to_voxels(std::span(*ops).subspan(from), sim);
}

std::array<f32, 3> to_voxels(const std::array<f32, 3> &p, const nodes::Node_Simulation *sim) {
    const f32 v = to_f32(sim->voxel_size);
    std::array<f32, 3> out{};
    // The zero position is added in units, before the division. With a voxel size of 0.5 and a
    // zero position of 10, a coordinate of 2 becomes (2 + 10) / 0.5 = 24.
    for (usize a = 0; a < 3; a++) out[a] = (p[a] + to_f32(sim->zero_position_in_units[a])) / v;
    return out;
}

// The GPU buffers hold a fixed number of records, and a shape program cut short would leave the
// evaluation stack unbalanced: an owner whose range does not fit whole gets no shapes (or forces).
// One message per list and frame says how many owners lost theirs.
struct Range_Fit {
    // Only the pointer is kept, and it is read in the destructor, so the text must outlive the
    // object; string literals do.
    const char *what;
    usize capacity;
    i64 dropped = 0;
    void fit(i32 start, i32 *count) {
        // A range ending exactly at the capacity fits: with room for 100, start 90 and count 10
        // pass, while count 11 is set to 0. An owner that is already empty is not counted as
        // dropped.
        if (*count > 0 && usize(start) + usize(*count) > capacity) {
            *count = 0;
            dropped++;
        }
    }
    // The message comes when the object leaves scope, after the last `fit`, which is what makes it
    // one message per list.
    ~Range_Fit() {
        if (dropped) core::log_warning("%s: %v owners beyond the %v records the GPU holds get none", what, dropped, capacity);
    }
};

// Gives the number of nodes to process and leaves the vector at full length, so loops must run to
// the returned count, not to `found.size()`.
template <class T>
usize clamp_count(const std::vector<T *> &found, usize capacity, const char *what) {
    if (found.size() > capacity) core::log_warning("%s: %v found, the first %v used", what, found.size(), capacity);
    return std::min(found.size(), capacity);
}

struct Component_Values {
    f32 strength = 0, rate = 0, max = 100000, tightness = 0;
};

// Reduces the emission modes to one set of numbers. With amount 5, rate 2 and max 10,
// `Add_Clamped` gives rate 2 up to 10 and ignores the amount, while `Replace` gives strength 5,
// rate 0 and tightness 1. Plain `Add` ignores the given max and uses 100000. Any other type gets
// zero strength, rate and tightness.
Component_Values component(fs::Component_Emission_Type type, f32 amount, f32 rate, f32 max) {
    using C = fs::Component_Emission_Type;
    switch (type) {
    case C::Add: return {0, rate, 100000, 0};
    case C::Add_Clamped: return {0, rate, max, 0};
    case C::Replace: return {amount, 0, max, 1};
    default: return {};
    }
}

// The fraction kept per step of a rate given in percent per second.
f32 kept_per_step(f64 percent_per_second, f32 dt) { return std::pow(to_f32(1 - percent_per_second * 0.01), dt); }

}  // namespace

// Fills the record from the node's settings but not `start_forces` and `num_forces`, which the
// caller sets once the forces are gathered.
void fill_simulation_record(const nodes::Node_Simulation &s, const fs::Simulation_Context &sc, f32 dt,
                            fs::Uniforms_Advect_Simulation *r) {
    // One of two complete parameter sets is chosen here; everything read through `p` below follows
    // `adv_mode`, everything read through `s` does not.
    const nodes::Node_Simulation_adv_parameters &p = s.adv_mode ? s.adv_parameters : s.remap_parameters;
    const Simulated_Grid grid = simulated_grid(s);
    for (usize a = 0; a < 3; a++) r->num_voxels[a] = i32(bounded_count(f64(grid.num_voxels[a]), 0, 4096));
    r->dt = dt;
    r->buoyancy = cpct(s.buoyancy);
    r->smoke_weight = cpct(s.smoke_weight);
    r->fuel_weight = cpct(s.fuel_weight);
    r->force_tightness = cpct(s.force_tightness_pc);
    r->simulation_mode = i32(s.simulation_mode);
    // Keeps the low 32 bits, so the frame number wraps round to 0 on very long runs.
    r->sim_frame = u32(u64(sc.steps));
    r->mask_shape = i32(s.mask_shape);
    r->mask_intensity = to_f32(s.mask_intensity);
    r->mask_distance = to_f32(s.mask_distance);
    // The small addition keeps a setting of 0 from reaching the GPU as exactly 0.
    r->extinction_smoke_temperature = to_f32(p.extinction_smoke_temperature + 0.001);
    r->extinction_flames_loss = cpct(p.extinction_flames_loss);
    r->extinction_smoke_gain = cpct(p.extinction_smoke_gain);
    r->combustion_flames_gain = cpct(p.combustion_flames_gain);
    r->combustion_fuel_loss = cpct(p.combustion_fuel_loss);
    r->combustion_gas_release = cpct(p.combustion_gas_release);
    r->combustion_prog_combustion = cpct(p.combustion_prog_combustion);
    r->combustion_prog_extinction = cpct(p.combustion_prog_extinction);
    r->fuel_OIF = cpct(p.fuel_OIF);
    r->combustion_temperature_gain = to_f32(p.combustion_temperature_gain);
    r->combustion_ignition_temperature = to_f32(p.combustion_ignition_temperature);
    r->force_diffusion = to_f32(p.force_diffusion_speed);
    r->temperature_diffusion = to_f32(p.temperature_diffusion_speed);
    r->fuel_diffusion = to_f32(p.fuel_diffusion_speed);
    r->smoke_diffusion = to_f32(p.smoke_diffusion_speed);
    r->flames_diffusion = to_f32(p.flames_diffusion_speed);
    r->color_diffusion = to_f32(p.color_diffusion_speed);
    // These five are factors to multiply by, and the power makes them independent of the step
    // length: 20 percent per second at a `dt` of 0.5 keeps about 0.894 per step, and two steps
    // keep 0.8.
    r->temperature_cooling = kept_per_step(p.temperature_cooling, dt);
    r->force_dissipation_rate = kept_per_step(p.force_dissipation_rate, dt);
    r->smoke_dissipation_rate = kept_per_step(p.smoke_dissipation_rate, dt);
    r->flames_dissipation_rate = kept_per_step(p.flames_dissipation_rate, dt);
    r->fuel_dissipation_rate = kept_per_step(p.fuel_dissipation_rate, dt);
    // Unlike the rates above, these are linear amounts: a setting of 2 per second at a `dt` of 0.5
    // gives 1 per step.
    r->smoke_dissipation = to_f32(p.smoke_dissipation) * dt;
    r->flames_dissipation = to_f32(p.flames_dissipation) * dt;
    r->fuel_dissipation = to_f32(p.fuel_dissipation) * dt;
    // Stored inverted: a setting of 0 gives 1, 25 gives 0.75 and 100 gives 0.
    r->flames_oxygen_weight = to_f32(1 - p.flames_oxygen_weight * 0.01);
    for (usize a = 0; a < 3; a++)
        r->advection_offset[a] = to_f32(s.advection_offset[a]) + simulation_rate(s.timestep) * sc.bounds_delta[a];
    r->overall_gravity = to_f32(s.overall_gravity * s.voxel_size * 0.1 * 0.01);
    // A negative speed turns the wind round.
    std::array<f64, 3> w{};
    for (usize a = 0; a < 3; a++) w[a] = s.wind_direction[a] * s.wind_speed;
    // The speed is already in `w`, so its sign ends up in the unit direction and `wind_speed` can
    // be sent as a magnitude. Direction (0, 0, 2) at speed -3 gives length 6, direction (0, 0, -1)
    // and speed 3. A zero speed or direction gives length 0, and the test below then yields a zero
    // vector instead of dividing by zero.
    const f64 len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    for (usize a = 0; a < 3; a++) r->wind_direction[a] = len > 0 ? to_f32(w[a] / len) : 0.0f;
    r->wind_speed = to_f32(std::fabs(s.wind_speed));
    r->wind_chaos = to_f32(s.wind_chaos);
    r->shredding_temp_threshold = to_f32(s.shredding_temp_threshold);
    r->shredding_threshold_width = to_f32(s.shredding_threshold_width);
    r->shredding_intensity = cpct(s.shredding_intensity);
    for (usize a = 0; a < 3; a++) r->wind_randomization[a] = to_f32(s.wind_randomization[a]);
}

namespace {

// Leaves the shape and force ranges alone; `do_setup_advection` sets those. Temperatures are
// passed on as plain values, while fuel and smoke amounts go through `cpct`.
void fill_emitter_record(const nodes::Node_Emitter &e, fs::Uniforms_Advect_Emitter *r) {
    const Component_Values t = component(e.temperature_emission_type, to_f32(e.simple_temperature),
                                         to_f32(e.simple_temperature_rate), to_f32(e.temperature_max));
    r->temperature_strength = t.strength, r->temperature_rate = t.rate, r->temperature_max = t.max;
    r->temperature_tightness = t.tightness;
    const Component_Values f =
        component(e.fuel_emission_type, cpct(e.simple_fuel), cpct(e.simple_fuel_rate), cpct(e.fuel_max));
    r->fuel_strength = f.strength, r->fuel_rate = f.rate, r->fuel_max = f.max, r->fuel_tightness = f.tightness;
    const Component_Values k =
        component(e.smoke_emission_type, cpct(e.simple_smoke), cpct(e.simple_smoke_rate), cpct(e.smoke_max));
    r->smoke_strength = k.strength, r->smoke_rate = k.rate, r->smoke_max = k.max, r->smoke_tightness = k.tightness;
    r->divergence_rate = cpct(e.divergence_rate);
    r->velocity_transfer = to_f32(e.velocity_transfer * 0.05);
    r->divergence_rnd_scale = to_f32(e.divergence_rnd_scale);
    r->divergence_rnd_speed = to_f32(e.divergence_rnd_speed);
    r->divergence_rnd_intensity = cpct(e.divergence_rnd_intensity);
    r->divergence_rnd_seed = i32(saturate_i64(e.divergence_rnd_seed.value));
    // A visible emitter always carries the shadow flag as well; a hidden one carries it only when
    // `shadow_caster` is set.
    r->flags = (e.show_emitter ? fs::advect_emitter_flag_show_emitter : 0u) |
               (e.show_emitter || e.shadow_caster ? fs::advect_emitter_flag_shadow_caster : 0u);
    // Switching the light off zeroes the emissive colour only; the albedo is still sent.
    const f32 light = e.emitter_emit_light ? 1.0f : 0.0f;
    for (usize c = 0; c < 3; c++) {
        r->emitter_albedo[c] = to_f32(e.emitter_albedo[c]);
        r->emitter_emissive[c] = to_f32(e.emitter_emissive[c]) * to_f32(e.emitter_emissive_intensity) * light;
        r->smoke_primary_color[c] = to_f32(e.smoke_primary_color[c]);
    }
    r->emit_active = e.active ? 1.0f : 0.0f;
    // The active share of a burst cycle: duration 1 and interval 3 give 1 / 4.001, just under a
    // quarter, of a cycle of 4. The 0.001 keeps the divisor above zero when both settings are 0.
    r->emit_pulse_active = to_f32(e.burst_duration) / to_f32(e.burst_duration + e.burst_interval + 0.001);
    r->emit_pulse_cycle = to_f32(e.burst_interval + e.burst_duration);
    r->emission_smoothness = to_f32(e.emission_smoothness);
}

}  // namespace

// Order matters throughout, because ranges are positions in growing lists: the simulation's own
// forces come first, then those of each emitter in turn. Every scan that appends ops is followed
// by a conversion of just that tail before the next scan begins.
void do_setup_advection(const Scan_Context &scan, nodes::Node_Simulation *sim, std::span<graph::Node *const> connected) {
    fs::Simulation_Context &sc = scan.ctx->sim_ctx;
    // A1.
    const std::vector<nodes::Node_Emitter *> emitters = nodes_of_type<nodes::Node_Emitter>(connected);
    // These lists live in the context and survive between calls, so they are emptied before
    // anything is appended.
    sc.uniforms_forces.clear();
    sc.uniforms_particles_forces.clear();
    sc.uniforms_distance_ops.clear();
    sc.uniforms_distance_ops_max_depth = 0;
    fs::Uniforms_Advect block{};
    const f32 dt = to_f32(step_seconds(simulation_rate(sim->timestep)));

    // A2.
    fill_simulation_record(*sim, sc, dt, &block.sim);

    // A3. Forces on the fluid, with their masks.
    std::vector<fs::Distance_Op> &ops = sc.uniforms_distance_ops;
    scan_force_node_tree(scan, sim, &sim->node, &sc.uniforms_forces, &ops, &sc.uniforms_distance_ops_max_depth,
                         FORCE_MODES_VOLUME);
    // Covers the whole list, which is right only here: forces added later by emitters are first
    // moved out of the emitter's frame and converted on their own.
    for (fs::Force &f : sc.uniforms_forces) f.pos = to_voxels(f.pos, sim);
    convert_from(&ops, 0, sim);
    block.sim.start_forces = 0;
    // Taken before the emitters append theirs, so the simulation's range holds only its own
    // forces.
    block.sim.num_forces = i32(sc.uniforms_forces.size());

    // A4. Forces on the particles.
    usize from = ops.size();
    // Particle forces get a list of their own, but their masks go into the same op list as the
    // rest, hence the new `from`.
    scan_force_node_tree(scan, sim, &sim->node, &sc.uniforms_particles_forces, &ops,
                         &sc.uniforms_distance_ops_max_depth, FORCE_MODES_PARTICLES);
    for (fs::Force &f : sc.uniforms_particles_forces) f.pos = to_voxels(f.pos, sim);
    convert_from(&ops, from, sim);

    // A5. Emitters.
    const usize count = clamp_count(emitters, fs::max_advect_emitters, "Emitters");
    for (usize i = 0; i < count; i++) {
        nodes::Node_Emitter *e = emitters[i];
        fs::Uniforms_Advect_Emitter &r = block._.emitter[i];
        from = ops.size();
        distance_op_scan_node_tree(scan, &e->node, &ops, nullptr, Scan_Transform{});
        r.start_shapes = i32(from);
        // With 12 ops already present and 5 added by this emitter, the range is start 12, count 5.
        r.num_shapes = i32(ops.size() - from);
        convert_from(&ops, from, sim);
        // One figure serves every shape program in the list, so it is the deepest of them, not the
        // sum.
        sc.uniforms_distance_ops_max_depth =
            std::max(sc.uniforms_distance_ops_max_depth, nodes::get_shape_node_stack_depth(&e->node));
        // The emitter's own forces, given in its frame.
        const usize first_force = sc.uniforms_forces.size();
        from = ops.size();
        scan_force_node_tree(scan, sim, &e->node, &sc.uniforms_forces, &ops, &sc.uniforms_distance_ops_max_depth,
                             FORCE_MODES_VOLUME);
        convert_from(&ops, from, sim);
        r.start_forces = i32(first_force);
        r.num_forces = i32(sc.uniforms_forces.size() - first_force);
        const std::array<f32, 4> q = euler_degrees_to_quaternion(e->transform.rotation);
        for (usize k = first_force; k < sc.uniforms_forces.size(); k++) {
            fs::Force &f = sc.uniforms_forces[k];
            // Rotation comes before translation, and the voxel conversion last. For an emitter at
            // (10, 0, 0) turned 180 degrees about z, a force at (1, 0, 0) goes to (-1, 0, 0) and
            // then to (9, 0, 0); moving first would give (-11, 0, 0).
            f.rot = quaternion_multiply(q, f.rot);
            std::array<f32, 3> p = quaternion_rotate(q, f.pos);
            for (usize a = 0; a < 3; a++) p[a] += to_f32(e->transform.position[a]);
            f.pos = to_voxels(p, sim);
        }
        fill_emitter_record(*e, &r);
    }

    // A6. The block, its limited copy, and lists the GPU buffers can hold.
    block._.emitterCount = i32(count);
    sc.advection_uniforms = block;
    fs::Uniforms_Advect_Limited limited{};
    // Runs over all slots, not just the filled ones; the rest are zero because `block` was
    // value-initialised.
    for (usize i = 0; i < fs::max_advect_emitters; i++) {
        const fs::Uniforms_Advect_Emitter &r = block._.emitter[i];
        fs::Uniforms_Advect_Emitter &l = limited.emitter[i];
        l.emit_pulse_cycle = r.emit_pulse_cycle;
        l.start_shapes = r.start_shapes;
        l.num_shapes = r.num_shapes;
        l.emitter_albedo = r.emitter_albedo;
        l.emitter_emissive = r.emitter_emissive;
        l.flags = r.flags;
    }
    limited.emitterCount = block._.emitterCount;
    sc.advection_uniforms_limited = limited;
    // From here on the copies in the context are corrected, not `block`, so both assignments must
    // come before these checks.
    Range_Fit shapes{"Emitter shapes", fs::distance_ops_capacity};
    Range_Fit forces{"Emitter forces", fs::forces_capacity};
    for (i32 i = 0; i < block._.emitterCount; i++) {
        fs::Uniforms_Advect_Emitter &r = sc.advection_uniforms._.emitter[usize(i)];
        shapes.fit(r.start_shapes, &r.num_shapes);
        forces.fit(r.start_forces, &r.num_forces);
        // Keeps the limited copy in step, so both blocks agree on which emitters have shapes.
        sc.advection_uniforms_limited.emitter[usize(i)].num_shapes = r.num_shapes;
    }
    // The simulation's forces start at 0 and are cut to a prefix instead of being dropped whole.
    // When this happens, any emitter forces begin beyond the capacity, so the loop above has
    // already removed them.
    if (usize(sc.advection_uniforms.sim.num_forces) > fs::forces_capacity) {
        core::log_warning("Forces: %v, the first %v act", sc.advection_uniforms.sim.num_forces, fs::forces_capacity);
        sc.advection_uniforms.sim.num_forces = i32(fs::forces_capacity);
    }
    // Both force lists point into the same op list, so one checker covers them. A force whose mask
    // does not fit stays in its list with a mask count of 0.
    Range_Fit masks{"Force masks", fs::distance_ops_capacity};
    for (std::vector<fs::Force> *list : {&sc.uniforms_forces, &sc.uniforms_particles_forces})
        for (fs::Force &f : *list) masks.fit(f.start_shapes, &f.num_shapes);
}

// Works on the colliders' own op list and capacity, so it neither needs nor disturbs what
// `do_setup_advection` gathered.
void do_setup_gradient(const Scan_Context &scan, nodes::Node_Simulation *sim, std::span<graph::Node *const> connected) {
    using M = nodes::Volume_Particle_Mode;
    fs::Simulation_Context &sc = scan.ctx->sim_ctx;
    // G1.
    const std::vector<nodes::Node_Collider *> colliders = nodes_of_type<nodes::Node_Collider>(connected);
    std::vector<fs::Distance_Op> &ops = sc.uniforms_distance_ops_colliders;
    ops.clear();
    fs::Uniforms_Colliders block{};
    i64 depth = 0;
    // G2, G3.
    const usize count = clamp_count(colliders, fs::max_colliders, "Colliders");
    for (usize j = 0; j < count; j++) {
        nodes::Node_Collider *c = colliders[j];
        fs::Uniforms_Advect_Collider &r = block.collider[j];
        const usize from = ops.size();
        distance_op_scan_node_tree(scan, &c->node, &ops, nullptr, Scan_Transform{});
        r.start_shapes = i32(from);
        r.num_shapes = i32(ops.size() - from);
        convert_from(&ops, from, sim);
        depth = std::max(depth, nodes::get_shape_node_stack_depth(&c->node));
        // Being in `connected` is not enough: a collider not linked to the simulation gets zero
        // transfer for both volume and particles and neither of those flags, though
        // `do_collisions` may still be set.
        const bool linked = nodes::are_nodes_linked(&c->node, &sim->node);
        const bool volume = linked && (c->mode == M::Volume_And_Particles || c->mode == M::Volume);
        const bool particles = linked && (c->mode == M::Volume_And_Particles || c->mode == M::Particles);
        const f32 transfer = cpct(c->velocity_transfer);
        r.velocity_transfer_volume = volume ? transfer : 0;
        r.velocity_transfer_particle = particles ? transfer : 0;
        for (usize k = 0; k < 3; k++) {
            r.collider_albedo[k] = to_f32(c->collider_albedo[k]);
            // The emissive colour is sent even when the light is off; unlike for emitters, the
            // switch travels as a flag.
            r.collider_emissive[k] = to_f32(c->collider_emissive[k]) * to_f32(c->collider_emissive_intensity);
        }
        // `ignore_collisions` overrides `collider_active`. The three collision flags below depend
        // on the result, while visibility, shadow and light do not, so an inactive collider can
        // still be drawn.
        r.collider_active = c->collider_active && !c->ignore_collisions ? 1.0f : 0.0f;
        const bool collides = r.collider_active > 0;
        r.flags = (c->show_collider ? fs::advect_collider_flag_show_collider : 0u) |
                  (c->show_collider || c->shadow_caster ? fs::advect_collider_flag_shadow_caster : 0u) |
                  (c->collider_emit_light ? fs::advect_collider_flag_collider_emit_light : 0u) |
                  (collides ? fs::advect_collider_flag_do_collisions : 0u) |
                  (collides && volume ? fs::advect_collider_flag_volume_collider : 0u) |
                  (collides && particles ? fs::advect_collider_flag_particle_collider : 0u);
    }
    // G4.
    block.colliderCount = i32(count);
    sc.uniforms_distance_ops_colliders_max_depth = depth;
    Range_Fit shapes{"Collider shapes", fs::collider_distance_ops_capacity};
    // Checked on the local block, so the copy into the context has to come after this loop.
    for (usize j = 0; j < count; j++) shapes.fit(block.collider[j].start_shapes, &block.collider[j].num_shapes);
    sc.collision_uniforms = block;
}

void do_setup_masks(const Scan_Context &scan, nodes::Node_Simulation *sim, graph::Node *volume) {
    fs::Simulation_Context &sc = scan.ctx->sim_ctx;
    // Without a mask volume only the count and the depth are reset. The op list keeps its earlier
    // contents, so `num_shapes`, not the list's size, tells whether there is a mask.
    if (!volume) {
        sc.masking_uniforms.num_shapes = 0;
        sc.uniforms_distance_ops_masks_max_depth = 0;
        return;
    }
    std::vector<fs::Distance_Op> &ops = sc.uniforms_distance_ops_masks;
    ops.clear();
    distance_op_scan_node_tree(scan, volume, &ops, nullptr, Scan_Transform{});
    convert_from(&ops, 0, sim);
    sc.masking_uniforms.start_shapes = 0;
    sc.masking_uniforms.num_shapes = i32(ops.size());
    // A temporary, so any message is logged at the end of this statement. The mask is a single
    // owner starting at 0: it is dropped whole when its program alone exceeds the capacity.
    Range_Fit{"Mask shapes", fs::distance_ops_capacity}.fit(0, &sc.masking_uniforms.num_shapes);
    // A negative depth is raised to 0.
    sc.uniforms_distance_ops_masks_max_depth = std::max<i64>(0, nodes::get_shape_node_stack_depth(volume));
}

}  // namespace main
