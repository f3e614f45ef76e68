#version 440 core
// Advances every live particle of the pool by one step: damping, gravity, the particle forces,
// collisions with the colliders, integration, ageing, the coupling to the fluid's velocity,
// the rules for leaving the grid, freezing and the trail groups; then writes the sort keys
// (camera-distance buckets 1 to 255, -1 for a dead slot). One invocation per trail group of
// part_trail_group slots. Constant 0 is the capacity of the shape stacks.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Common/constants.glinc"
#include "shaders/Common/math.glinc"
#include "shaders/Common/library_noise.glinc"
#include "shaders/Common/emitter.glinc"
#include "shaders/Common/collider.glinc"
#include "shaders/Common/library_SDF_DistanceOp.glinc"
#include "shaders/Simulation/Includes/forces_def.glinc"
#include "shaders/Simulation/Includes/GPU_particles.glinc"

#define SDF_STACK_SIZE COOL_COMPILE_TIME_CONSTANT0
#define PARTICLE_MASK_STACK_SIZE COOL_COMPILE_TIME_CONSTANT0
#define SDF_PARTICLES
#define SDF_ANIMATION_TEXTURES
#define SDF_TIME time_in_seconds
#define INCLUDE_FORCE_MASK

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 2) uniform sampler3D animation_sdf_velocity[4];
layout(binding = 6) uniform sampler3D animation_mask[4];
layout(binding = 10) uniform sampler3D vectorfield_sampler;
layout(binding = 11) uniform sampler1DArray curve_sampler;

layout(std430, binding = 0) buffer Particles {
    GPU_particle particles[];
};
layout(std430, binding = 1) writeonly buffer Sort_Keys {
    int sort_keys[];
};
layout(std430, binding = 2) readonly buffer Emitters {
    GPU_particle_emitter emitters[];
};
layout(std430, binding = 3) readonly buffer Particle_Shapes {
    DistanceOp ops_particles_shapes[];
};
layout(std430, binding = 4) readonly buffer Emitter_Shapes {
    DistanceOp ops_emit[];
};
layout(std430, binding = 5) readonly buffer Collider_Shapes {
    DistanceOp ops_collide[];
};
layout(std430, binding = 6) readonly buffer Shape_Particles {
    Particle_GPU part[];
};
layout(std430, binding = 7) readonly buffer Forces {
    Force forces[];
};

uniform uint invocation_count;
uniform uint gradient_flags;
uniform vec3 min_bounds;
uniform vec3 max_bounds;
uniform vec4 particles_modulation_color;
uniform float units_scale;
uniform int part_trail_group;
uniform int part_trail_folding;
uniform float part_trail_inertia;
uniform float part_trail_inverted_ramp;
uniform float part_trail_sphere_radius;
uniform float part_trail_sphere_stretch;
uniform int part_trail_type;
uniform float part_simulation_connected;
uniform int forces_count;
uniform float delta_time;
uniform vec3 camera_position_fixed;
uniform vec3 camera_forward;
uniform float min_dist;
uniform float inv_range_dist;
uniform float time_in_seconds;

#include "shaders/Common/library_SDF.glinc"
#include "shaders/Common/emitter_mask.glinc"
#include "shaders/Common/collider_mask.glinc"
#include "shaders/Simulation/Includes/forces.glinc"
#include "shaders/Simulation/Includes/particle_mask.glinc"

// Collider c at p (voxels): its signed distance, the shape it comes from, that shape's extra
// speed and the outward normal by central differences. One evaluation site serves the seven
// samples, which keeps the program small.
float collider_sample(vec3 p, int c, out int closest, out vec3 extra_speed, out vec3 normal) {
    const float h = 0.5;
    float dist = 1e9;
    vec3 g = vec3(0.0);
    closest = 0;
    extra_speed = vec3(0.0);
    for (int i = 0; i < 7; ++i) {
        int axis = (i - 1) >> 1;
        float sgn = ((i - 1) & 1) == 0 ? 1.0 : -1.0;
        vec3 offset = vec3(0.0);
        if (i > 0) offset[axis] = h * sgn;
        int sample_closest;
        vec3 sample_speed;
        float d = get_collider_mask_closest(p + offset, c, sample_closest, sample_speed);
        if (i == 0) {
            dist = d;
            closest = sample_closest;
            extra_speed = sample_speed;
        } else {
            g[axis] += sgn * d;
        }
    }
    float len = length(g);
    normal = len > 0.0 ? g / len : vec3(0.0);
    return dist;
}

// |v| in the direction of v + randomisation × |v| × rho; zero for a zero result.
vec3 randomized_direction(vec3 v, float randomization, vec3 rho) {
    float speed = length(v);
    vec3 w = v + randomization * speed * rho;
    float len = length(w);
    return len > 0.0 ? speed * w / len : vec3(0.0);
}

int sort_key(vec3 position) {
    float d = (length(position - camera_position_fixed) - min_dist) * inv_range_dist * 254.0;
    return 1 + int(clamp(round(d), 0.0, 254.0));
}

void kill(inout GPU_particle pt) {
    pt.lifetime = -1.0;
    pt.position = vec3(1000000.0);
}

// Follow trails: the group's entries follow the leader, M of them moved along their velocity
// and the folded ones filled in between.
void follow_trail(uint s, uint g, float adj_dt) {
    int M = max(1, int(g) / max(part_trail_folding, 1));
    int S = max(1, part_trail_folding);
    for (int i = M - 1; i >= 1; --i) {
        GPU_particle moved = particles[s + uint(i - 1)];
        float w = part_trail_inverted_ramp + (float(i) / float(M)) * (1.0 - 2.0 * part_trail_inverted_ramp);
        moved.position += particle_velocity(moved) * w * part_trail_inertia * adj_dt;
        moved.id = particles[s + uint(i)].id;
        particles[s + uint(i)] = moved;
        int a_index = min(i + 1, M - 1);
        GPU_particle a_record = particles[s + uint(a_index)];
        vec3 A = a_record.position;
        if (i == M - 1) A -= particle_velocity(a_record) * adj_dt;
        vec3 B = moved.position;
        for (int j = 1; j < S; ++j) {
            uint entry = s + uint(i + j * M);
            if (entry >= s + g) break;
            GPU_particle copy = moved;
            copy.id = particles[entry].id;
            copy.position = mix(A, B, float(j) / float(S));
            particles[entry] = copy;
        }
    }
}

void advance(uint s, uint g, GPU_particle stored, GPU_particle pt, float adj_dt, float time_offset);

void main() {
    uint invocation = folded_invocation_index();
    if (invocation >= invocation_count) return;
    uint g = uint(max(part_trail_group, 1));
    uint s = invocation * g;

    GPU_particle stored = particles[s];
    GPU_particle pt = stored;

    // 1. The particle's share of the step.
    vec2 size_offset = unpackHalf2x16(pt.size_timeoffset);
    float time_offset = size_offset.y;
    float adj_dt = delta_time * (1.0 - max(0.0, time_offset));
    pt.size_timeoffset = packHalf2x16(vec2(size_offset.x, -1.0 + fract(time_offset)));
    pt.previous_position = pt.position;

    // 2. Dead groups only keep their keys dead (and their trails following).
    if (pt.lifetime <= 0.0) {
        for (uint i = 0u; i < g; ++i) sort_keys[s + i] = -1;
    } else {
        advance(s, g, stored, pt, adj_dt, time_offset);
    }

    // 13. Follow trails, and the leader's lifetime for the whole group.
    if (g > 1u && part_trail_type == PART_GROUP_FOLLOW) follow_trail(s, g, adj_dt);
    float leader_lifetime = particles[s].lifetime;
    for (uint i = 1u; i < g; ++i) particles[s + i].lifetime = leader_lifetime;
}

// Steps 3 to 12 for the live leader pt of the group at s.
void advance(uint s, uint g, GPU_particle stored, GPU_particle pt, float adj_dt, float time_offset) {
    vec2 size_offset = unpackHalf2x16(pt.size_timeoffset);

    // 3. The particle's values.
    uint packed_word = pt.packed_bounciness_sliding;
    GPU_particle_emitter e = emitters[packed_word & PARTICLE_EMITTER_INDEX_MASK];
    bool frozen = (packed_word & PARTICLE_BIT_FROZEN) != 0u;
    vec2 mass_physics = unpackHalf2x16(pt.mass_physics);
    float mass = mass_physics.x, physics = mass_physics.y;
    float bounciness = float((packed_word >> 16u) & 0xFFu) / 255.0;
    float sliding = float((packed_word >> 24u) & 0xFFu) / 255.0;
    vec3 v = particle_velocity(pt);
    uint index_rand = s + hash11u(uint(int(time_in_seconds * 999.0)) + uint(e.seed) * 7151u);
    float L0 = pt.current_lifetime;
    vec3 rho = 2.0 * (hash3(index_rand + 7000u + uint(int(pt.lifetime * 4096.0))) - 0.5);

    // 4. Damping and gravity.
    v *= 1.0 - min(1.0, e.part_velocity_damping * adj_dt);
    v.z -= e.part_gravity_intensity * adj_dt * mass * physics;

    // 5. Forces.
    vec3 grid_size = vec3(textureSize(velocity_sampler, 0));
    vec3 c = (pt.position - min_bounds) / (max_bounds - min_bounds);
    vec3 x = c * grid_size;
    float speed = length(v);
    float m = speed > 0.0 ? log2(speed + 1.0) : 0.0;
    vec3 F = sum_forces(x + 0.5, 0, forces_count, time_in_seconds + fract(time_offset) * delta_time, vec3(0.0, 0.0, m)).xyz;
    v += F * adj_dt * physics * units_scale * (1.0 - e.part_tightness);
    if (length(F) > e.part_unfreeze_min_particles_force) frozen = false;

    // 6. Colliders.
    float size = size_offset.x;
    for (int k = 0; k < colliderCount && k < MAX_COLLIDERS; ++k) {
        int closest;
        vec3 extra_speed, n;
        float dist = collider_sample(x + 0.5, k, closest, extra_speed, n);
        float w = 1.0;
        float p = (0.75 - dist) / units_scale + 2.0 * size;
        float r = e.part_colliders_repulsion_distance;
        if (collider[k].collider_active > 0.0 && w > 0.1 && (collider[k].flags & COLLIDER_FLAG_PARTICLE_COLLIDER) != 0u &&
            p + r > 0.0) {
            vec3 u = (get_collider_velocity(x + 0.5, closest) + extra_speed) * collider[k].velocity_transfer_particle;
            float vl = length(v);
            vec3 Q = vl > 0.0 ? pt.position - v / vl * p * 1.25 : pt.position;
            vec3 vt = v / (vl + 0.0001);
            vec3 bounce = -min(0.0, dot(n, vt)) * n * vl;
            vec3 slide = v + bounce;
            vec3 V = bounce * bounciness + slide * sliding;
            V.z -= e.part_gravity_intensity * adj_dt * mass * physics;
            V += u * 0.1;
            if ((e.flags & PARTICLES_EMITTER_FLAG_UNFREEZE_WITH_COLLISION) != 0) frozen = false;
            if (p > 0.0) {
                V = randomized_direction(V, e.part_bounce_randomization, rho);
                pt.position = Q;
                v = V;
            } else {
                v += n * min(abs(p) / (r + 0.0001), 1.0) * e.part_colliders_repulsion_intensity;
            }
        }
    }

    // 7. Integration; tightness moves the particle with the force directly.
    pt.position += v * adj_dt + F * adj_dt * e.part_tightness * physics * units_scale;

    // 8. Age.
    pt.current_lifetime += adj_dt;
    if (pt.current_lifetime >= pt.lifetime) pt.lifetime = -1.0;

    // 9. Display size over life.
    float life = pt.lifetime > 0.0 ? clamp(pt.current_lifetime / pt.lifetime, 0.0, 1.0) : 0.0;
    float display_size = size * texture(curve_sampler, vec2(life, float(e.size_curve))).r;
    vec2 occlusion_display = unpackHalf2x16(pt.occlusion_displaysize);
    pt.occlusion_displaysize = packHalf2x16(vec2(occlusion_display.x, display_size));

    // 10. Sphere trails.
    if (g > 1u && part_trail_type == PART_GROUP_SPHERE) {
        float radius = part_trail_sphere_radius * display_size;
        vec3 delta = pt.position - pt.previous_position;
        vec3 nd = delta / (length(delta) + 0.0001);
        float stretch = radius * max(1.0, radius > 0.0 ? part_trail_sphere_stretch * length(delta) / radius : 1.0);
        for (uint i = 1u; i < g; ++i) {
            float k = float(i) + 0.5;
            float phi = acos(1.0 - 2.0 * k / float(g));
            float theta = PI * (1.0 + sqrt(5.0)) * k;
            vec3 f = vec3(cos(theta) * sin(phi), sin(theta) * sin(phi), cos(phi));
            GPU_particle copy = pt;
            copy.id = particles[s + i].id;
            copy.previous_position = particles[s + i].position;
            copy.position = pt.position + (f - dot(nd, f) * nd) * radius + nd * dot(nd, f) * stretch;
            particles[s + i] = copy;
        }
    }

    // 11. Fluid coupling inside the grid, the bound rules outside.
    c = (pt.position - min_bounds) / (max_bounds - min_bounds);
    vec3 q = abs(c - 0.5);
    if (all(lessThanEqual(q, vec3(0.5)))) {
        vec3 V = texture(velocity_sampler, c).xyz * part_simulation_connected;
        if (length(V) > e.part_unfreeze_min_simulation_force) frozen = false;
        float follow = 1.0 - physics;
        v = mix(v, V * units_scale, follow * follow * follow);
    } else {
        bool ground = c.z < 0.0;
        int rule = ground ? e.part_ground_type : e.part_bound_type;
        if (rule == PARTICLES_BOUND_TYPE_KILL) {
            kill(pt);
        } else if (rule == PARTICLES_BOUND_TYPE_STOP || rule == PARTICLES_BOUND_TYPE_BOUNCE) {
            if (L0 == 0.0) {
                kill(pt);
            } else if (rule == PARTICLES_BOUND_TYPE_STOP) {
                if (ground) pt.position.z = min_bounds.z;
                else pt.position = clamp(pt.position, min_bounds, max_bounds);
                v = vec3(0.0);
            } else {
                if (ground) {
                    pt.position.z = min_bounds.z;
                    v *= vec3(sliding, sliding, -bounciness);
                } else {
                    pt.position = clamp(pt.position, min_bounds, max_bounds);
                    for (int a = 0; a < 3; ++a) {
                        if (q[a] > 0.5) {
                            v *= bounciness;
                            v[a] = -v[a];
                        }
                    }
                }
                v = randomized_direction(v, e.part_bounce_randomization, rho);
            }
        }
    }

    // 12. Freezing.
    if (frozen && (e.flags & PARTICLES_EMITTER_FLAG_UNFREEZE_WITH_MASK) != 0) {
        vec3 cm = (pt.position - min_bounds) / (max_bounds - min_bounds);
        if (get_particles_mask(cm * grid_size, e.start_shape, e.num_shapes) < 0.0) frozen = false;
    }
    if (frozen) {
        pt.position = stored.position;
        pt.previous_position = stored.previous_position;
        v = particle_velocity(stored);
        if ((e.flags & PARTICLES_EMITTER_FLAG_PAUSE_UNTIL_UNFREEZE) != 0) {
            pt.current_lifetime = stored.current_lifetime;
            pt.lifetime = stored.lifetime;
        }
    } else {
        pt.packed_bounciness_sliding &= ~PARTICLE_BIT_FROZEN;
    }
    particle_set_velocity(pt, v);
    particles[s] = pt;
    sort_keys[s] = sort_key(pt.position);
    for (uint i = 1u; i < g; ++i) sort_keys[s + i] = sort_key(particles[s + i].position);
}
