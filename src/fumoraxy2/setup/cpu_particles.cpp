/*
 * Moves shape particles on the CPU, one list for each particle node. do_update_particles steps the
 * particle nodes at the top level of the graph and then exchanges data with the GPU once. A step
 * works out how many particles are due, emits them and moves the whole list, the new ones
 * included. Hits on shapes and a velocity to follow arrive as feedback fields stored in the
 * particle, while the faces of the simulation box are tested here. The life tables read during the
 * move are filled from the node's curve keys by sample_life_curves.
 */
#include "fumoraxy2/nodes/node_shape_particles.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/setup/setup_internal.h"
#include "fumoraxy2/simulator/context.h"
#include "graph/graph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace main {

namespace {

using P = nodes::Particle_CPU;
using Collision = fs::Particles_Collision_Type;
using V3 = std::array<f32, 3>;

// Limits the list of one node, not of the project; step_cpu_particles cuts each emission to the
// room left.
constexpr usize max_particles_per_node = 1024;

f32 length3(const V3 &v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
// A zero vector comes back as zero instead of being divided by its length, so callers get no NaN
// from it.
V3 normalized(const V3 &v) {
    const f32 l = length3(v);
    return l > 0 ? V3{v[0] / l, v[1] / l, v[2] / l} : V3{0, 0, 0};
}
V3 cross(const V3 &a, const V3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
void set3(f32 (&dst)[3], const V3 &v) { dst[0] = v[0], dst[1] = v[1], dst[2] = v[2]; }
V3 get3(const f32 (&src)[3]) { return {src[0], src[1], src[2]}; }

bool alive(const P &p) { return p.init_lifetime > p.current_life; }
// The small excess puts current_life strictly above init_lifetime, which is what the sweep at the
// end of update tests for.
void kill(P *p) { p->current_life = p->init_lifetime + 0.0001f; }

bool collides(Collision c) { return c == Collision::Collide || c == Collision::Collide_and_Generate_Impacts; }
bool kills(Collision c) { return c == Collision::Kill || c == Collision::Kill_and_Generate_Impacts; }
bool impacts(Collision c) {
    return c == Collision::Collide_and_Generate_Impacts || c == Collision::Kill_and_Generate_Impacts;
}

// A curve value over the particle's life, 1 when the curve is off.
f32 life_curve(bool by_life, const f32 (&table)[256], f32 rho) {
    if (!by_life) return 1;
    // The index is truncated, with no blending between entries: rho 0.5 gives 127.5 and reads
    // entry 127. The clamp matters because a particle whose life has just been cut can have a rho
    // above 1.
    return table[usize(std::clamp(rho, 0.0f, 1.0f) * 255)];
}

// Worked out once per particle before the step changes its velocity or size, so a shape hit and
// several box hits in one step share the same starting speed w and impact size sigma.
struct Factors {
    f32 dt = 0, keep = 0, bounce = 0, chaos = 0, w = 0, sigma = 0;
};

// Ages the particle by a percentage of the life it has left, less a part that grows with speed.
// With impact_life_reduction 50, 4 seconds left and no speed scaling it adds 2 seconds. A negative
// result is cut to 0, so a hit cannot give life back. Every face hit in a step applies it again.
void apply_life_reduction(const nodes::Node_Shape_Particles &n, const Factors &k, P *p) {
    const f32 reduction = f32(n.impact_life_reduction) *
                          ((p->init_lifetime - p->current_life) - f32(n.impact_velocity_scale_life_reduction) * 0.01f * k.w) *
                          0.01f;
    p->current_life += std::max(0.0f, reduction);
}

// Intensity restarts at 1 and fades in later updates. While it is above 0 a dead particle stays in
// the list, so its stored position and size remain readable.
void impact(const Factors &k, const V3 &at, P *p) {
    p->impact_intensity = 1;
    p->impact_stored_size = k.sigma;
    set3(p->impact_position, at);
}

void emit(nodes::Node_Shape_Particles *n, const fs::Simulation_Context &sc, i64 count, f32 dt) {
    using Pos = fs::Particles_Initial_Position_Type;
    using Speed = fs::Particles_Initial_Speed_Type;
    const std::array<f32, 4> rotation = euler_degrees_to_quaternion(n->transform.rotation);
    // The sequence starts from the simulation time and the node's seed, so emitting again at the
    // same time with the same seed and settings gives the same particles.
    i64 s = wrap_add(saturate_i64(sc.simulation_time * 60), wrap_mul(saturate_i64(n->seed.value), 91273));
    for (i64 k = 0; k < count; k++) {
        std::array<f32, 15> r{};
        // All fifteen numbers are drawn whatever the position and speed types use. Switching a
        // type therefore does not shift the numbers that lifetime (r[4]), size (r[5]), dragging
        // (r[10]) and rotation (r[12] to r[14]) read.
        for (f32 &x : r) x = random_draw(&s, s);
        // E5. Local position.
        V3 p{};
        if (n->initial_pos_type == Pos::Range) {
            if (n->pos_surface) {
                const auto extreme = [&](usize a, usize b, usize c) {
                    return (r[a] > r[b] && r[a] > r[c]) || (r[a] < r[b] && r[a] < r[c]);
                };
                const i32 snapped = extreme(0, 1, 2) ? 0 : extreme(1, 0, 2) ? 1 : extreme(2, 0, 1) ? 2 : -1;
                if (snapped >= 0) r[usize(snapped)] = r[usize(snapped)] < 0.5f ? 0.0f : 1.0f;
            }
            for (usize a = 0; a < 3; a++) p[a] = (2 * r[a] - 1) * f32(n->pos_range[a]);
        } else if (n->initial_pos_type == Pos::Sphere) {
            const V3 d = normalized({2 * r[0] - 1, 2 * r[1] - 1, 2 * r[2] - 1});
            // On the surface the radius is used whole; otherwise r[3] scales it down towards the
            // centre.
            const f32 radius = f32(n->pos_radius) * (n->pos_surface ? 1.0f : r[3]);
            for (usize a = 0; a < 3; a++) p[a] = d[a] * radius;
        }
        // E6. Local velocity.
        V3 u{};
        if (n->initial_speed_type == Speed::Velocity_Range) {
            V3 t = {r[7], r[8], r[9]};
            if (n->extreme_speed) {
                // The draw is pushed out to the unit sphere and mapped back to 0..1 per axis, so
                // velocities lie on the ellipsoid that fits inside the min/max box instead of
                // filling the box.
                const V3 e = normalized({r[7] - 0.5f, r[8] - 0.5f, r[9] - 0.5f});
                t = {(e[0] + 1) / 2, (e[1] + 1) / 2, (e[2] + 1) / 2};
            }
            for (usize a = 0; a < 3; a++) {
                const f32 lo = f32(n->min_speed[a]), hi = f32(n->max_speed[a]);
                u[a] = lo + t[a] * (hi - lo);
            }
        } else if (n->initial_speed_type == Speed::Velocity_Cone) {
            const V3 d = {f32(n->cone_direction[0]), f32(n->cone_direction[1]), f32(n->cone_direction[2])};
            const f32 c = f32(std::cos(n->cone_spread * std::numbers::pi / 180));
            // The cosine of the tilt is drawn between cos(spread) and 1. With a spread of 60
            // degrees c is 0.5: r[7] = 0 tilts by the full 60 degrees and r[7] = 1 runs along the
            // axis. The same r[7] sets the speed below, so tilt and speed are linked.
            const f32 cos_t = c + (1 - c) * r[7];
            // Rounding can bring cos_t * cos_t slightly above 1; the max keeps the root from
            // turning into NaN.
            const f32 sin_t = std::sqrt(std::max(0.0f, 1 - cos_t * cos_t));
            const f32 phi = 2 * std::numbers::pi_v<f32> * r[8];
            // e1 and e2 span the plane across the cone direction, and phi turns the velocity
            // within it. A zero e1 is left alone, which leaves only the part along d.
            V3 e1 = cross(d, cross(d, V3{-d[2], d[0], d[1]}));
            if (length3(e1) != 0) e1 = normalized(e1);
            const V3 e2 = cross(d, e1);
            const f32 speed = f32(n->emit_min) + (f32(n->emit_max) - f32(n->emit_min)) * r[7];
            for (usize a = 0; a < 3; a++)
                u[a] = (cos_t * d[a] + sin_t * (std::sin(phi) * e1[a] + std::cos(phi) * e2[a])) * speed;
        } else if (n->initial_speed_type == Speed::Velocity_From_Position) {
            const f32 l = length3(p);
            // A particle at the local origin has no outward direction and keeps zero velocity.
            if (l != 0) {
                const f32 speed = f32(n->emit_min) + (f32(n->emit_max) - f32(n->emit_min)) * r[7];
                for (usize a = 0; a < 3; a++) u[a] = p[a] / l * speed;
            }
        }
        // E7, E8.
        P q;
        // Position and velocity are built in the node's local frame and turned by the same
        // rotation; only the position is then shifted by the node's place.
        const V3 rp = quaternion_rotate(rotation, p), ru = quaternion_rotate(rotation, u);
        const f32 speed_scale = f32(n->speed_scale);
        for (usize a = 0; a < 3; a++) {
            q.position[a] = rp[a] + f32(n->transform.position[a]);
            q.velocity[a] = speed_scale * ru[a];
            const f32 lo = f32(n->min_init_rotation_speed[a]), hi = f32(n->max_init_rotation_speed[a]);
            // Converts degrees per second into radians per step: 180 with a dt of 1/60 becomes
            // pi/60. The stored value is thus tied to the dt at emission.
            q.rotational_speed[a] = (lo + r[12 + a] * (hi - lo)) * dt * std::numbers::pi_v<f32> / 180;
        }
        q.init_lifetime = f32(n->life_range[0]) + r[4] * f32(n->life_range[1] - n->life_range[0]);
        q.init_size = f32(n->size_range[0]) + r[5] * f32(n->size_range[1] - n->size_range[0]);
        q.size = q.init_size;
        q.dragging = f32(n->dragging_pc_range[0]) + r[10] * f32(n->dragging_pc_range[1] - n->dragging_pc_range[0]);
        n->simulation_particles.push_back(q);
    }
}

void update(nodes::Node_Shape_Particles *n, const fs::Simulation_Context &sc, f32 dt) {
    // The box is placed relative to the zero position: with z = 10 and a side of 64 along an axis,
    // the faces lie at -10 and 54.
    const V3 z = sc.zero_position_in_units;
    V3 lo{}, hi{};
    for (usize a = 0; a < 3; a++) {
        lo[a] = -z[a];
        hi[a] = f32(sc.num_voxels[a]) * sc.voxel_size - z[a];
    }
    const f32 gravity = f32(n->gravity);
    const f32 transfer = f32(n->collisions_transfer * 0.01);
    const f32 advection = f32(n->advection * 0.01);
    const f32 tightness = f32(n->tightness * 0.01);
    const f32 chaos = (f32(n->chaos_range[1] - n->chaos_range[0]) + f32(n->chaos_range[0])) * dt;
    for (usize i = 0; i < n->simulation_particles.size(); i++) {
        P &p = n->simulation_particles[i];
        // U1.
        Factors k;
        k.dt = dt;
        // Fades to 0 over roughly impact_decay seconds; the small addend avoids dividing by zero
        // when the decay is 0. This runs before the collision tests, so an impact made in this
        // step leaves it at full intensity.
        p.impact_intensity = std::max(0.0f, p.impact_intensity - dt / f32(n->impact_decay + 0.0001));
        k.keep = f32(1 - n->collisions_friction * 0.01);
        k.bounce = f32(n->collisions_bounce * 0.01);
        k.w = length3(get3(p.velocity));
        k.sigma = (f32(n->impact_velocity_scale_size) * 0.01f * k.w + 1) * p.size;
        const f32 rho0 = p.current_life / (p.init_lifetime + 0.0001f);
        // U2a. The collision pass's feedback from the last step.
        if (p.feedback_collision && alive(p) && n->collisions_shapes != Collision::Ignore) {
            if (collides(n->collisions_shapes)) {
                // Gravity goes into a copy first, so the test against the normal sees the velocity
                // the particle would have had this step.
                V3 v = get3(p.velocity);
                v[2] += gravity * dt;
                const V3 normal = get3(p.feedback_normal);
                const f32 dot = v[0] * normal[0] + v[1] * normal[1] + v[2] * normal[2];
                // Only a particle moving into the surface is turned back. Its velocity splits into
                // a part along the surface, scaled by keep, and a part across it, reversed and
                // scaled by bounce. Falling at -4 onto a normal of (0, 0, 1) with bounce 0.5, it
                // leaves at +2.
                if (dot < 0) {
                    for (usize a = 0; a < 3; a++) {
                        const f32 vn = dot * normal[a];
                        p.velocity[a] = k.keep * (v[a] - vn) - k.bounce * vn;
                    }
                    set3(p.position, get3(p.feedback_position));
                    apply_life_reduction(*n, k, &p);
                    if (impacts(n->collisions_shapes)) impact(k, get3(p.feedback_position), &p);
                    // Added after the reflection, so the feedback velocity passed on is reduced by
                    // neither friction nor bounce.
                    for (usize a = 0; a < 3; a++) p.velocity[a] += transfer * p.feedback_velocity[a] / dt;
                }
            } else if (kills(n->collisions_shapes)) {
                // The rest of the step still runs for a killed particle, but the box faces skip it
                // because it is no longer alive.
                kill(&p);
                if (impacts(n->collisions_shapes)) impact(k, get3(p.feedback_position), &p);
            }
        } else if (!(p.feedback_collision && alive(p))) {
            // U2b. Free motion.
            p.velocity[2] += gravity * dt;
            const f32 adv = advection * life_curve(n->advection_scale_by_life, n->advection_scale_life_values, rho0);
            const f32 t = tightness * life_curve(n->tightness_scale_by_life, n->tightness_scale_life_values, rho0);
            for (usize a = 0; a < 3; a++) {
                // Advection adds a share of the feedback velocity; tightness then blends the sum
                // towards that velocity divided by dt. For one axis with velocity 2, feedback 0.1,
                // dt 0.1, adv 1 and t 0.5, m is 2.1 and the result 0.5 * 2.1 + 0.5 * 1 = 1.55. At
                // t = 1 the old velocity no longer counts.
                const f32 m = p.velocity[a] + p.feedback_velocity[a] * adv;
                p.velocity[a] = (1 - t) * m + t * (p.feedback_velocity[a] / dt);
            }
        }
        // U3.
        const f32 rho = p.current_life / (p.init_lifetime + 0.0001f);
        p.current_life += dt;
        p.size = life_curve(n->size_scale_by_life, n->size_scale_life_values, rho) * p.init_size;
        // The list index is part of the seed, which gives each particle its own draws within a
        // step. The sweep below can move a particle to another index, and its draws change with
        // it.
        i64 s = wrap_add(wrap_add(wrap_mul(10, i64(i)), wrap_mul(saturate_i64(n->seed.value), 91273)),
                         saturate_i64(sc.simulation_time * 60));
        const f32 ra = random_draw(&s, s), rb = random_draw(&s, s), rc = random_draw(&s, s);
        const f32 c = chaos * life_curve(n->chaos_scale_by_life, n->chaos_scale_life_values, rho);
        p.velocity[0] += (2 * ra - 1) * c;
        p.velocity[1] += (2 * rb - 1) * c;
        p.velocity[2] += (2 * rc - 1) * c;
        // A factor on the velocity: dragging 50 with dt 1/60 and the curve off gives 1 - 0.5, so
        // half the speed is lost in one step.
        const f32 drag = 1 + p.dragging * -0.6f * dt * life_curve(n->drag_scale_by_life, n->drag_scale_life_values, rho);
        for (usize a = 0; a < 3; a++) {
            p.velocity[a] *= drag;
            // Uses the velocity just updated, so gravity, chaos and drag already act on this
            // step's move.
            p.position[a] += p.velocity[a] * dt;
        }
        // The box faces: z, then y, then x; low before high.
        const Collision faces[6] = {n->collisions_z_minus, n->collisions_z_plus, n->collisions_y_minus,
                                    n->collisions_y_plus,  n->collisions_x_minus, n->collisions_x_plus};
        for (usize f = 0; f < 6; f++) {
            // Faces 0 and 1 map to axis 2, 2 and 3 to axis 1, 4 and 5 to axis 0; this must match
            // the order of the faces array.
            const usize axis = 2 - f / 2;
            const bool low = f % 2 == 0;
            const Collision type = faces[f];
            // Checked at each face because a kill or a life reduction at an earlier face can end
            // the particle within this loop.
            if (!alive(p) || type == Collision::Ignore) continue;
            // The face is moved inwards by the particle's size: a low face at 0 and size 2 stop
            // the centre at 2.
            const f32 limit = low ? lo[axis] + p.size : hi[axis] - p.size;
            if (low ? p.position[axis] > limit : p.position[axis] < limit) continue;
            if (collides(type)) {
                apply_life_reduction(*n, k, &p);
                // The sign is set from the face, not by flipping the velocity, so a particle
                // outside the limit but already heading inwards is not sent back out.
                const f32 across = k.bounce * std::fabs(p.velocity[axis]);
                p.velocity[axis] = low ? across : -across;
                p.position[axis] = limit;
                for (usize a = 0; a < 3; a++)
                    if (a != axis) p.velocity[a] *= k.keep;
            } else if (kills(type)) {
                kill(&p);
            }
            // Comes after the position was set to the limit, so a collision records its impact
            // there; a kill records the place the particle had reached.
            if (impacts(type)) impact(k, get3(p.position), &p);
        }
    }
    // U4. The dead whose impact has faded leave; the last takes their slot.
    std::vector<P> &list = n->simulation_particles;
    for (usize i = 0; i < list.size();) {
        if (list[i].current_life > list[i].init_lifetime && list[i].impact_intensity <= 0) {
            // The index stays put after a removal because the particle moved into the slot has not
            // been tested yet.
            list[i] = list.back();
            list.pop_back();
        } else {
            i++;
        }
    }
}

}  // namespace

// Advances one node by one step. The order matters: the burst timer runs before the emission test,
// and emission runs before the move, so new particles move in the step that creates them.
void step_cpu_particles(nodes::Node_Shape_Particles *n, const fs::Simulation_Context &sc, f64 timestep) {
    using Spawn = fs::Particles_Spawn_Type;
    const f32 dt = f32(step_seconds(simulation_rate(timestep)));
    // E1.
    i64 count = 0;
    if (n->emission) {
        f32 base = n->time_before_next_burst;
        // The first simulation step starts emission afresh. The timer becomes -dt, so a
        // multi-burst node fires at once, and a single burst that reset_cpu_particles held back is
        // released.
        if (sc.steps == 1) {
            base = 0;
            n->has_bursted = false;
            n->particles_emission_accumulation = 0;
        }
        n->time_before_next_burst = base - dt;
    } else {
        n->has_bursted = false;
        n->particles_emission_accumulation = 0;
        // Keeps the timer below zero while emission is off, so a multi-burst node fires in the
        // first active step after it is switched on.
        n->time_before_next_burst = -dt;
    }
    // E2.
    if (!n->shape_active) return;
    // E3.
    if (n->emission) {
        if (n->spawn_type == Spawn::Continuous) {
            // The fraction left over is carried on: a rate of 90 with dt 1/60 gives about 1.5 a
            // step, so 1 particle now and 2 in the next.
            const f32 a = f32(n->spawn_rate) * dt + n->particles_emission_accumulation;
            const f32 whole = std::floor(a);
            count = i64(whole);
            n->particles_emission_accumulation = a - whole;
        } else if (n->spawn_type == Spawn::Multi_Burst) {
            if (n->time_before_next_burst <= 0) {
                count = saturate_i64(n->burst_size.value);
                n->time_before_next_burst = f32(n->time_between_bursts);
            }
        } else if (n->spawn_type == Spawn::Single_Burst && !n->has_bursted) {
            count = saturate_i64(n->burst_size.value);
            n->has_bursted = true;
        }
    }
    // E4.
    count = std::min<i64>(count, i64(max_particles_per_node) - i64(n->simulation_particles.size()));
    if (count > 0) emit(n, sc, count, dt);
    update(n, sc, dt);
}

// The GPU burst flags are cleared even without a simulation node; the particle lists and uniforms
// are left as they are in that case.
void reset_cpu_particles(Project *project, fs::Context *ctx) {
    for (usize i = 0; i < ctx->gpu_particles_ctx.burst_status.size(); i++) ctx->gpu_particles_ctx.burst_status[i] = false;
    if (!graph::find_unique_node<nodes::Node_Simulation>(project->graph)) return;
    std::vector<graph::Node *> all;
    graph::collect_all_nodes(project->graph, &all);
    for (graph::Node *node : all) {
        if (!graph::node_is<nodes::Node_Shape_Particles>(node)) continue;
        auto *n = graph::node_cast<nodes::Node_Shape_Particles>(node);
        // Marks the single burst as spent, so none fires until the first simulation step, or a
        // step with emission off, clears the flag.
        n->has_bursted = true;
        n->particles_emission_accumulation = 0;
        n->time_before_next_burst = 0;
        n->simulation_particles.clear();
    }
    ctx->sim_ctx.uniforms_particles.clear();
}

void do_update_particles(Project *project, fs::Context *ctx) {
    auto *sim = graph::find_unique_node<nodes::Node_Simulation>(project->graph);
    if (!sim) return;
    bool any = false;
    for (graph::Node *node : project->graph->nodes) {
        if (!graph::node_is<nodes::Node_Shape_Particles>(node)) continue;
        any = true;
        step_cpu_particles(graph::node_cast<nodes::Node_Shape_Particles>(node), ctx->sim_ctx, sim->timestep);
    }
    // Runs after all nodes have been stepped, and not at all when the graph has no particle node.
    if (any) exchange_particles_with_gpu(project, ctx);
}

// Turns curve keys into 256 evenly spaced samples, where sample j stands for position j / 255.
// With linear keys (0, 0) and (1, 1), sample 51 is 0.2.
void calculate_curve_values(std::vector<f64> *positions, std::vector<f64> *values, i64 interpolation,
                            std::span<f32, 256> out) {
    // The default ramp is written back into the caller's lists, so the node itself owns these keys
    // afterwards.
    if (positions->empty()) {
        positions->assign({0.0, 1.0});
        values->assign({0.0, 1.0});
    }
    const usize n = std::min(positions->size(), values->size());
    std::vector<std::pair<f64, f64>> keys;
    for (usize i = 0; i < n; i++) keys.push_back({(*positions)[i], (*values)[i]});
    // Sorts a copy, so the node's lists keep their order. Keys at the same position stay in the
    // order they were given.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    if (keys.empty()) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    // Indices out of 0..255 are cut to the samples that exist.
    const auto index = [](f64 x) { return i64(std::clamp(x, -1.0, 256.0)); };
    // Samples up to first hold the first value and those from last on hold the last one. Keys at
    // 0.25 and 0.75 give 63 and 192, which leaves 64 to 191 for the segments.
    const i64 first = index(std::floor(keys.front().first * 255));
    const i64 last = index(std::ceil(keys.back().first * 255));
    for (i64 j = 0; j <= std::min<i64>(first, 255); j++) out[usize(j)] = f32(keys.front().second);
    for (usize i = 0; i + 1 < keys.size(); i++) {
        const f64 p0 = keys[i].first, p1 = keys[i + 1].first;
        // Values at the two ends of the segment, b and c, and their outer neighbours, a and e. At
        // either end of the curve the missing neighbour repeats the end value. Only case 3 uses a
        // and e.
        const f64 a = keys[i == 0 ? 0 : i - 1].second, b = keys[i].second, c = keys[i + 1].second;
        const f64 e = keys[i + 2 < keys.size() ? i + 2 : i + 1].second;
        // A sample exactly on an inner key belongs to both segments; the later one writes last, so
        // a stepped curve already shows the new value there.
        const i64 from = std::max({index(std::ceil(p0 * 255)), first + 1, i64(0)});
        const i64 to = std::min({last - 1, index(std::floor(p1 * 255)), i64(255)});
        for (i64 j = from; j <= to; j++) {
            const f64 t = (f64(j) / 255 - p0) / (p1 - p0);
            f64 v = 0;
            // 0 holds the left value, 1 is linear, 2 eases with a cosine and 3 is a Catmull-Rom
            // spline, which can overshoot its keys. Any other number writes 0.
            switch (interpolation) {
            case 0: v = b; break;
            case 1: v = b * (1 - t) + c * t; break;
            case 2: {
                const f64 w = (1 - std::cos(std::numbers::pi * t)) / 2;
                v = b * (1 - w) + c * w;
                break;
            }
            case 3:
                v = b + (0.5 * c - 0.5 * a) * t + (a - 2.5 * b + 2 * c - 0.5 * e) * t * t +
                    (1.5 * b - 0.5 * a - 1.5 * c + 0.5 * e) * t * t * t;
                break;
            default: v = 0; break;
            }
            out[usize(j)] = f32(v);
        }
    }
    for (i64 j = std::max<i64>(last, 0); j <= 255; j++) out[usize(j)] = f32(keys.back().second);
}

// Refills the five life tables that update reads; null entries and other node types are skipped.
void sample_life_curves(std::span<graph::Node *const> connected) {
    for (graph::Node *node : connected) {
        if (!node || !graph::node_is<nodes::Node_Shape_Particles>(node)) continue;
        auto *n = graph::node_cast<nodes::Node_Shape_Particles>(node);
// The macro builds member names from the prefix, so a new curve needs four members following the
// same naming pattern.
#define SAMPLE(prefix)                                                                                   \
    calculate_curve_values(&n->prefix##_scale_life_key_positions, &n->prefix##_scale_life_key_values,     \
                           i64(n->prefix##_scale_life_interpolation), n->prefix##_scale_life_values)
        SAMPLE(size);
        SAMPLE(advection);
        SAMPLE(tightness);
        SAMPLE(drag);
        SAMPLE(chaos);
#undef SAMPLE
    }
}

}  // namespace main
