#version 440 core
// Initialises the particles of one emitter for this step. Invocation i stands for the slot
// i × part_trail_group; the slots in [new_particles_emission_start, new_particles_emission_end]
// receive a new particle (and the part_trail_group - 1 slots behind each a copy of it): its
// position on or in the emission shape, velocity, size, mass, lifetime, colour, temperature and
// the amounts it will inject. A particle whose shape sampling or emission condition fails is
// written dead. Constant 0 is the capacity of the shape stack of the particle mask.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Common/constants.glinc"
#include "shaders/Common/math.glinc"
#include "shaders/Common/library_noise.glinc"
#include "shaders/Common/library_SDF_DistanceOp.glinc"
#include "shaders/Simulation/Includes/GPU_particles.glinc"

#define PARTICLE_MASK_STACK_SIZE COOL_COMPILE_TIME_CONSTANT0
#define SDF_PARTICLES
#define SDF_ANIMATION_TEXTURES
#define SDF_TIME time_in_seconds

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 1) uniform sampler1DArray gradient_sampler;
layout(binding = 2) uniform sampler1DArray curve_sampler;
layout(binding = 3) uniform sampler3D animation_sdf_velocity[4];
layout(binding = 7) uniform sampler3D animation_mask[4];

layout(std430, binding = 0) buffer Particles {
    GPU_particle particles[];
};
layout(std430, binding = 1) readonly buffer Particle_Shapes {
    DistanceOp ops_particles_shapes[];
};
layout(std430, binding = 2) readonly buffer Shape_Particles {
    Particle_GPU part[];
};
layout(std430, binding = 3) readonly buffer Transformed_Vertices {
    vec4 transformed_vertices[];
};
uniform uint gradient_flags;
uniform int pool_size;
uniform vec3 spawn_position;
uniform vec3 spawn_previous_position;
uniform vec3 spawn_penultimate_position;
uniform vec4 spawn_rotation;
uniform vec4 spawn_previous_rotation;
uniform vec4 spawn_penultimate_rotation;
uniform float units_scale;
uniform vec4 particles_initial_color;
uniform float particles_alpha;
uniform int particles_initial_temperature_type;
uniform int particles_initial_color_type;
uniform float time_in_seconds;
uniform float particles_max_speed;
uniform float particles_inv_cycle_duration;
uniform float particles_inv_noise_frequency;
uniform float particles_noise_speed;
uniform int emission_style;
uniform int emission_cond;
uniform int emission_type;
uniform float reference_velocity;
uniform int polygons_emission_mask;
uniform int entangled_count;
uniform int clumped_count;
uniform float clumped_size;
uniform int emission_count;
uniform vec3 emission_box_size;
uniform float emission_box_bevel;
uniform vec3 emission_ellipsoid_size;
uniform float emission_sphere_radius;
uniform float emission_cylinder_radius;
uniform float emission_cylinder_height;
uniform float emission_tube_thickness;
uniform float emission_spiral_radius;
uniform float emission_torus_minor_radius;
uniform float emission_torus_major_radius;
uniform float emission_spiral_revolutions;
uniform float emission_spiral_height;
uniform float emission_spiral_pinching;
uniform bool emission_surface;
uniform float emission_jitter;
uniform int part_initial_velocity_type;
uniform vec3 part_cone_direction;
uniform bool part_cone_inherited;
uniform vec3 pos_force_offset;
uniform vec3 part_min_speed;
uniform vec3 part_max_speed;
uniform bool part_extreme_speed;
uniform float part_cone_spread;
uniform float part_cone_filled;
uniform float part_cone_rounding;
uniform float part_emit_min;
uniform float part_emit_max;
uniform float part_speed_scale;
uniform float part_inject_smoke;
uniform float part_inject_flames;
uniform int part_inject_temperature_ramp;
uniform float part_inject_temperature_min;
uniform float part_inject_temperature_max;
uniform float part_inject_fuel;
uniform float part_inject_velocity;
uniform float particles_velocity_transfer;
uniform float particles_force_rnd_coherent;
uniform float particles_bounciness_min;
uniform float particles_bounciness_max;
uniform float particles_friction_min;
uniform float particles_friction_max;
uniform float particles_occlusion;
uniform int part_trail_group;
uniform float particles_fading_probability;
uniform int flags;
uniform int start_shapes;
uniform int num_shapes;
uniform bool inject_components;
uniform bool emit_frozen;
uniform int new_particles_emission_start;
uniform int new_particles_emission_end;
uniform int new_particles_infinite;
uniform float particles_size;
uniform float particles_size_rnd;
uniform float particles_mass;
uniform float particles_mass_rnd;
uniform float particles_physics;
uniform float particles_physics_rnd;
uniform float particles_lifetime;
uniform float particles_lifetime_rnd;
uniform float particles_time_rnd;
uniform vec3 min_bounds;
uniform vec3 max_bounds;
uniform int emitter_index;
uniform int emitter_seed;
uniform int triangle_offset;
uniform int triangle_count;
uniform float to_voxel_scale;
uniform uint first_id;  // the id of the slot of the emitter's first group leader

#include "shaders/Common/library_SDF.glinc"
#include "shaders/Simulation/Includes/particle_mask.glinc"

// --- style values ---

// A uniform Catmull-Rom spline through four random points, at the position of n within its
// group of g: consecutive n lie on a smooth random curve.
vec3 entangled_random(uint n, uint g) {
    uint base = n / g;
    float s = float(n % g) / float(g);
    vec3 A = hash31(base), B = hash31(base + 1u), C = hash31(base + 2u), D = hash31(base + 3u);
    vec3 c0 = B;
    vec3 c1 = -0.5 * A + 0.5 * C;
    vec3 c2 = A - 2.5 * B + 2.0 * C - 0.5 * D;
    vec3 c3 = -0.5 * A + 1.5 * B - 1.5 * C + 0.5 * D;
    return ((c3 * s + c2) * s + c1) * s + c0;
}

vec3 catmull_rom(vec3 A, vec3 B, vec3 C, vec3 D, float s) {
    vec3 c1 = -0.5 * A + 0.5 * C;
    vec3 c2 = A - 2.5 * B + 2.0 * C - 0.5 * D;
    vec3 c3 = -0.5 * A + 1.5 * B - 1.5 * C + 0.5 * D;
    return ((c3 * s + c2) * s + c1) * s + B;
}

// Groups of g share a random centre; the members lie on a sphere of `clumped_size` / 2 about it.
vec3 clumped_random(uint n, uint g) {
    vec3 p = hash31(n / g);
    vec3 d = normalize(hash31(n) - 0.5);
    p = mix(p, vec3(0.5), clumped_size);
    return p + d * clumped_size * 0.5;
}

// --- rejection-sampled shapes ---

// The box that the candidates of the shape are drawn from, per axis.
vec3 sampling_scale(int type, vec3 b, float bevel) {
    if (type == PARTICLES_EMISSION_TYPE_ROUNDED_BOX) {
        float m = max(b.x, max(b.y, b.z));
        float k = 1.0 - clamp((bevel - m) / (3.0 * m), 0.0, 1.0);
        return b * 2.0 * k;
    }
    if (type == PARTICLES_EMISSION_TYPE_CAPSULE) return vec3(1.5 * b.x, 1.5 * b.x, 1.5 * (b.x + b.y));
    if (type == PARTICLES_EMISSION_TYPE_ROUNDED_CYLINDER) {
        float m = max(b.x, b.y);
        float k = 1.0 - clamp((b.z - m) / (2.0 * m), 0.0, 1.0);
        return vec3(b.x, b.x, b.x + b.y) * k;
    }
    if (type == PARTICLES_EMISSION_TYPE_CONE) {
        float R = max(b.x, b.y);
        return vec3(R, R, b.z);
    }
    float R = max(b.x, b.y);
    float m = max(R, b.z);
    return vec3(R, R, b.z) + m;
}

float capped_cone_distance(vec3 p, float h, float r1, float r2) {
    vec2 q = vec2(length(p.xy), p.z);
    vec2 k1 = vec2(r2, h);
    vec2 k2 = vec2(r2 - r1, 2.0 * h);
    vec2 ca = vec2(q.x - min(q.x, (q.y < 0.0) ? r1 : r2), abs(q.y) - h);
    vec2 cb = q - k1 + k2 * clamp(dot(k1 - q, k2) / dot(k2, k2), 0.0, 1.0);
    float s = (cb.x < 0.0 && ca.y < 0.0) ? -1.0 : 1.0;
    return s * sqrt(min(dot(ca, ca), dot(cb, cb)));
}

// The signed distance of the shape at q (local, world units).
float shape_distance(int type, vec3 q, vec3 b, float bevel) {
    if (type == PARTICLES_EMISSION_TYPE_ROUNDED_BOX) {
        vec3 e = b - bevel * SQRT2;
        vec3 d = abs(q) - e;
        return length(max(d, 0.0)) + min(max(d.x, max(d.y, d.z)), 0.0) - 2.0 * bevel;
    }
    if (type == PARTICLES_EMISSION_TYPE_CAPSULE) {
        vec3 a = vec3(0.0, 0.0, -0.5 * b.x), c = vec3(0.0, 0.0, 0.5 * b.x);
        vec3 pa = q - a, ba = c - a;
        float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-20), 0.0, 1.0);
        return length(pa - ba * h) - b.y;
    }
    if (type == PARTICLES_EMISSION_TYPE_ROUNDED_CYLINDER) {
        vec2 d = abs(vec2(length(q.xy), q.z)) - vec2(b.x - b.z, b.y - b.z);
        return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - b.z;
    }
    if (type == PARTICLES_EMISSION_TYPE_CONE) return capped_cone_distance(q, b.z, b.x, b.y);
    float x = length(q.xy);
    float c = (b.x - b.y) / b.z;
    float a = sqrt(max(1.0 - c * c, 0.0));
    float k = -c * x + a * q.z;
    if (k < 0.0) return length(vec2(x, q.z)) - b.x;
    if (k > a * b.z) return length(vec2(x, q.z - b.z)) - b.y;
    return a * x + c * q.z - b.x;
}

bool is_rejection_shape(int type) {
    return type == PARTICLES_EMISSION_TYPE_ROUNDED_BOX || type == PARTICLES_EMISSION_TYPE_CAPSULE ||
           type == PARTICLES_EMISSION_TYPE_ROUNDED_CYLINDER || type == PARTICLES_EMISSION_TYPE_CONE ||
           type == PARTICLES_EMISSION_TYPE_ROUNDED_CONE;
}

// A point of a rejection-sampled shape; keep becomes false when no candidate was accepted.
vec3 rejection_point(int type, uint index_rand, uint time_offset, inout bool keep) {
    vec3 b = emission_box_size;
    float bevel = emission_box_bevel;
    vec3 scale = sampling_scale(type, b, bevel);
    vec3 q = vec3(0.0);
    bool found = false;
    uint ec = uint(max(entangled_count, 1));
    if (emission_style == PARTICLES_EMISSION_STYLE_ENTANGLED) {
        uint n = index_rand + 20000u + time_offset;
        vec3 control[4];
        bool all_found = true;
        for (uint j = 0u; j < 4u; ++j) {
            bool hit = false;
            control[j] = vec3(0.5);
            for (uint attempt = 0u; attempt < 1000u && !hit; ++attempt) {
                vec3 r = hash31(n / ec + 777u * attempt + j);
                if (shape_distance(type, (r - 0.5) * 2.0 * scale, b, bevel) <= 0.0) {
                    control[j] = r;
                    hit = true;
                }
            }
            all_found = all_found && hit;
        }
        vec3 r = catmull_rom(control[0], control[1], control[2], control[3], float(n % ec) / float(ec));
        q = (r - 0.5) * 2.0 * scale;
        found = all_found;
    } else {
        for (uint attempt = 0u; attempt < 1000u && !found; ++attempt) {
            vec3 r;
            if (emission_style == PARTICLES_EMISSION_STYLE_CLUMPED)
                r = hash31(index_rand / ec + 20000u + time_offset * 9979u + attempt * 7787u);
            else
                r = hash31(((index_rand * 7129u + time_offset) * 7151u + attempt) * 7159u + 20000u);
            vec3 candidate = (r - 0.5) * 2.0 * scale;
            if (shape_distance(type, candidate, b, bevel) <= 0.0) {
                q = candidate;
                found = true;
            }
        }
        if (emission_style == PARTICLES_EMISSION_STYLE_CLUMPED)
            q += normalize(hash31(index_rand % ec + 30000u + time_offset * 9979u) - 0.5) * clumped_size * 2.0;
    }
    if (!found) keep = false;
    if (emission_surface) {
        q *= 1.5;
        const float h = 0.25;
        for (int k = 0; k < 5; ++k) {
            vec3 g = vec3(shape_distance(type, q + vec3(h, 0, 0), b, bevel) - shape_distance(type, q - vec3(h, 0, 0), b, bevel),
                          shape_distance(type, q + vec3(0, h, 0), b, bevel) - shape_distance(type, q - vec3(0, h, 0), b, bevel),
                          shape_distance(type, q + vec3(0, 0, h), b, bevel) - shape_distance(type, q - vec3(0, 0, h), b, bevel));
            float len = length(g);
            if (len > 0.0) q -= g / len * shape_distance(type, q, b, bevel);
        }
    }
    return q;
}

// --- ramp index of the colour and temperature rules ---

float ramp_index(int rule, vec3 u1, vec3 r1, vec3 S, vec3 I) {
    switch (rule) {
    case 1: return u1.z;
    case 2: return (r1.y + 1.0) * 0.5;
    case 3: return (r1.x + 1.0) * 0.5;
    case 4: return abs(noise_in4D_out1D(vec4(particles_inv_noise_frequency * S, time_in_seconds * particles_noise_speed)));
    case 5: return fract(time_in_seconds * particles_inv_cycle_duration);
    case 6: return abs(mod(time_in_seconds * particles_inv_cycle_duration, 2.0) - 1.0);
    case 7: return clamp(length(I) / particles_max_speed, 0.0, 1.0);
    }
    return 0.0;
}

void main() {
    uint invocation = folded_invocation_index();
    int group = max(part_trail_group, 1);
    int slot = int(invocation) * group;
    if (slot < new_particles_emission_start || slot > new_particles_emission_end) return;
    if (slot >= pool_size) return;

    // 2. Where this particle lies within the emitter's share of the step.
    int local_index = slot - new_particles_emission_start;
    float rel = abs(mod(float(local_index) / float(max(emission_count, 1)), 1.0));
    vec3 prev_pos_adj = mix(spawn_penultimate_position, spawn_previous_position, rel);
    vec4 prev_rot_adj = mix(spawn_penultimate_rotation, spawn_previous_rotation, rel);
    vec3 pos_adj = mix(spawn_previous_position, spawn_position, rel);
    vec4 rot_adj = mix(spawn_previous_rotation, spawn_rotation, rel);

    // 3. Random numbers.
    uint time_offset = uint(int(time_in_seconds * 60.0));
    uint index_rand = uint(new_particles_infinite) + uint(local_index) + time_offset + uint(emitter_seed) * 7151u;
    vec3 u1 = hash31(index_rand + 10000u);
    vec3 r1 = (u1 - 0.5) * 2.0;
    vec3 r2 = hash31(index_rand + 15000u);
    vec3 r3 = hash31(index_rand + 25000u);
    vec3 r4 = hash31(index_rand + 35000u);

    // 4. Style values.
    vec3 c1, c2, c2b;
    if (emission_style == PARTICLES_EMISSION_STYLE_ENTANGLED) {
        uint g = uint(max(entangled_count, 1));
        c1 = entangled_random(index_rand + 20000u + time_offset, g);
        c2 = entangled_random(index_rand + 30000u + time_offset, g);
        c2b = c2;
    } else if (emission_style == PARTICLES_EMISSION_STYLE_CLUMPED) {
        uint g = uint(max(clumped_count, 1));
        c1 = clumped_random(index_rand + 20000u + time_offset, g);
        c2 = clumped_random(index_rand + 30000u + time_offset, g);
        c2b = c2;
    } else {
        c1 = hash31(index_rand + 20000u + time_offset);
        c2 = hash31(index_rand + 30000u + time_offset);
        c2b = 0.5 + 0.5 * noise_in3D_out3D(c1 * 4.0);
    }

    // 5. Position on or in the emission shape.
    bool keep = true;
    vec3 p = vec3(0.0);
    vec3 L, P, S;
    bool from_polygons = emission_type == PARTICLES_EMISSION_TYPE_POLYGONS;
    if (emission_type == PARTICLES_EMISSION_TYPE_BOX) {
        vec3 q = (c1 - 0.5) * 2.0;
        if (emission_surface) {
            vec3 a = abs(q);
            if (a.x > a.y && a.x > a.z) q.x = sign(q.x);
            else if (a.y > a.x && a.y > a.z) q.y = sign(q.y);
            else q.z = sign(q.z);
        }
        p = q * emission_box_size;
    } else if (emission_type == PARTICLES_EMISSION_TYPE_SPHERE || emission_type == PARTICLES_EMISSION_TYPE_ELLIPSOID ||
               emission_type == PARTICLES_EMISSION_TYPE_HEMISPHERE) {
        vec3 n = normalize(c1 - 0.5);
        if (!emission_surface) n *= pow(c2.x, 0.33);
        if (emission_type == PARTICLES_EMISSION_TYPE_HEMISPHERE) n.z = abs(n.z);
        p = emission_type == PARTICLES_EMISSION_TYPE_ELLIPSOID ? n * emission_ellipsoid_size : n * emission_sphere_radius;
    } else if (emission_type == PARTICLES_EMISSION_TYPE_CYLINDER || emission_type == PARTICLES_EMISSION_TYPE_TUBE) {
        vec3 n = normalize(vec3(c1.x - 0.5, c1.y - 0.5, 0.0));
        if (!emission_surface) {
            if (emission_type == PARTICLES_EMISSION_TYPE_TUBE) {
                float t = emission_tube_thickness, R = emission_cylinder_radius;
                n *= c2.x * t / R + (R - t) / R;
            } else {
                n *= pow(c2.x, 0.5);
            }
        }
        p = n * emission_cylinder_radius;
        p.z = (c1.z - 0.5) * emission_cylinder_height;
    } else if (emission_type == PARTICLES_EMISSION_TYPE_SPIRAL) {
        float s = c1.x;
        float a = TwoPi * emission_spiral_revolutions * s;
        p = vec3(sin(a), cos(a), 0.0) * emission_spiral_radius * mix(1.0, 1.0 - emission_spiral_pinching, s);
        p.z = emission_spiral_height * s;
    } else if (emission_type == PARTICLES_EMISSION_TYPE_TORUS) {
        float theta = TwoPi * c1.x, phi = TwoPi * c1.y;
        float rho = emission_surface ? emission_torus_minor_radius : emission_torus_minor_radius * sqrt(c1.z);
        float ring = emission_torus_major_radius + rho * cos(phi);
        p = vec3(ring * cos(theta), ring * sin(theta), rho * sin(phi));
    } else if (is_rejection_shape(emission_type)) {
        p = rejection_point(emission_type, index_rand, time_offset, keep);
    }
    if (from_polygons) {
        // No triangles (no model): nothing is emitted.
        if (triangle_count <= 0) {
            keep = false;
            S = pos_adj;
            P = prev_pos_adj;
            L = vec3(0.0);
        } else {
            int triangle = int(abs(r1.x) * float(triangle_count)) + triangle_offset;
            vec2 uv = r2.xy;
            if (uv.x + uv.y > 1.0) uv = 1.0 - uv;
            float w = 1.0 - uv.x - uv.y;
            int base = triangle * 12;
            vec3 position = transformed_vertices[base].xyz * uv.x + transformed_vertices[base + 4].xyz * uv.y +
                            transformed_vertices[base + 8].xyz * w;
            vec3 velocity = (transformed_vertices[base + 1].xyz * uv.x + transformed_vertices[base + 5].xyz * uv.y +
                             transformed_vertices[base + 9].xyz * w) / to_voxel_scale;
            vec4 mask = transformed_vertices[base + 2] * uv.x + transformed_vertices[base + 6] * uv.y +
                        transformed_vertices[base + 10] * w;
            if (polygons_emission_mask >= 1 && polygons_emission_mask <= 4) keep = mask[polygons_emission_mask - 1] > 0.0;
            S = position;
            P = S - velocity;
            L = S;
            S -= rel * velocity;
            P -= rel * velocity;
        }
    } else if (emission_type == PARTICLES_EMISSION_TYPE_POINT || emission_type == PARTICLES_EMISSION_TYPE_NOT_ALLOWED) {
        L = vec3(0.0);
        P = prev_pos_adj;
        S = pos_adj;
    } else {
        L = qrot(p, rot_adj);
        P = qrot(p, prev_rot_adj) + prev_pos_adj;
        S = L + pos_adj;
    }

    // 6. Emitter motion.
    vec3 I = (S - P) * units_scale;

    // 7. Jitter.
    vec3 jd = (r4 - 0.5) * 2.0;
    vec3 j = (length(jd) > 0.0 ? normalize(jd) : vec3(0.0)) * sqrt(fract((r4.x + r4.y + r4.z) * 15.0));
    S += j * emission_jitter;

    // 8. Initial velocity.
    vec3 v = vec3(0.0);
    if (part_initial_velocity_type == PARTICLES_EMISSION_VELOCITY_RANGE) {
        vec3 w = mix(r3, c2b, particles_force_rnd_coherent);
        if (part_extreme_speed) w = normalize(w);
        v = qrot((part_min_speed + w * (part_max_speed - part_min_speed)) * part_speed_scale, spawn_rotation);
    } else if (part_initial_velocity_type == PARTICLES_EMISSION_VELOCITY_CONE) {
        float w = mix(r3.x, c2b.y, particles_force_rnd_coherent);
        float cs = cos(part_cone_spread);
        float z = mix(r3.z, r3.x, part_cone_rounding) * part_cone_filled * part_cone_filled * (1.0 - cs) + cs;
        float phi = r3.y * 4.0 * PI;
        vec2 xy = sqrt(max(1.0 - z * z, 0.0)) * vec2(cos(phi), sin(phi));
        float speed = part_emit_min + w * (part_emit_max - part_emit_min);
        vec3 a = part_cone_inherited ? I : part_cone_direction;
        if (length(a) > 0.0) {
            vec3 t = cross(a, vec3(-a.z, a.x, a.y));
            vec3 b = normalize(cross(a, t));
            t = cross(a, b);
            v = qrot((xy.x * t + xy.y * b + z * a) * speed * part_speed_scale, spawn_rotation);
        } else {
            keep = false;
        }
    } else if (part_initial_velocity_type == PARTICLES_EMISSION_VELOCITY_FROM_POSITION) {
        vec3 d = L - pos_force_offset;
        if (S != vec3(0.0) && length(d) > 0.0) {
            float w = mix(r3.x, c2b.y, particles_force_rnd_coherent);
            v = part_speed_scale * (part_emit_min + w * (part_emit_max - part_emit_min)) * d / length(d);
        }
    }

    // 9. Emission condition.
    vec3 grid_coord = (S - min_bounds) / (max_bounds - min_bounds);
    if (emission_cond == 1) {
        keep = keep && length(I) > reference_velocity;
    } else if (emission_cond == 2) {
        keep = keep && length(I) < reference_velocity;
    } else if (emission_cond == 3 || emission_cond == 4) {
        float d = get_particles_mask(grid_coord * vec3(textureSize(velocity_sampler, 0)), start_shapes, num_shapes);
        keep = emission_cond == 3 ? d < 0.0 : d > 0.0;
    }

    // 10. Share of the emitter's motion.
    v += I * particles_velocity_transfer;

    // 11. Spread along the fluid's motion.
    if (particles_time_rnd > 0.0) S += particles_time_rnd * texture(velocity_sampler, grid_coord).xyz * 0.1 * r1.z;

    // 12. The record.
    GPU_particle pt;
    pt.position = S;
    pt.previous_position = S;
    float size = particles_size * (1.0 + r1.y * particles_size_rnd);
    float mass = particles_mass * (1.0 + r1.y * particles_mass_rnd);
    float physics = particles_physics * (1.0 + r1.x * particles_physics_rnd);
    pt.size_timeoffset = packHalf2x16(vec2(size, rel));
    pt.mass_physics = packHalf2x16(vec2(mass, physics));
    float smoke = clamp(part_inject_smoke, 0.0, PARTICLE_HALF_MAX);
    float flames = clamp(part_inject_flames, 0.0, PARTICLE_HALF_MAX);
    float velocity_scale = clamp(part_inject_velocity, 0.0, PARTICLE_HALF_MAX);
    float fuel = clamp(part_inject_fuel, 0.0, PARTICLE_HALF_MAX);
    pt.velocity_xy = packHalf2x16(v.xy);
    pt.velocityz_fuel = packHalf2x16(vec2(v.z, fuel));
    pt.smoke_flames = packHalf2x16(vec2(smoke, flames));

    // 13. Temperature.
    float tx = clamp(ramp_index(particles_initial_temperature_type, u1, r1, S, I), 1.0 / 256.0, 255.0 / 256.0);
    float ramp = clamp(texture(curve_sampler, vec2(tx, float(part_inject_temperature_ramp))).r, 0.0, 1.0);
    float temperature = mix(part_inject_temperature_min, part_inject_temperature_max, ramp);
    pt.temperature_velocityscale = packHalf2x16(vec2(temperature, velocity_scale));

    // 14. Colour.
    vec4 color = particles_initial_color;
    if (particles_initial_color_type != PARTICLES_INITIAL_COLOR_TYPE_UNIFORM && emitter_index <= 4 &&
        (gradient_flags & (1u << uint(7 + emitter_index))) != 0u) {
        float cx = ramp_index(particles_initial_color_type, u1, r1, S, I);
        color = texture(gradient_sampler, vec2(cx, float(7 + emitter_index)));
    }
    pt.color_xy = packHalf2x16(color.rg);
    pt.color_zw = packHalf2x16(vec2(color.b, color.a * particles_alpha));

    // 15. The packed word.
    uint packed_word = uint(emitter_index) & PARTICLE_EMITTER_INDEX_MASK;
    if (u1.x >= particles_fading_probability) packed_word |= PARTICLE_BIT_FADING;
    if (inject_components) packed_word |= PARTICLE_BIT_INJECT;
    if (emit_frozen) packed_word |= PARTICLE_BIT_FROZEN;
    float bounciness = clamp(mix(particles_bounciness_min, particles_bounciness_max, r2.z), 0.0, 1.0);
    float sliding = clamp(1.0 - mix(particles_friction_min, particles_friction_max, r2.y), 0.0, 1.0);
    packed_word |= uint(bounciness * 255.0) << 16u;
    packed_word |= uint(sliding * 255.0) << 24u;
    pt.packed_bounciness_sliding = packed_word;

    // 16. Life.
    pt.lifetime = keep ? particles_lifetime * (1.0 + r1.x * particles_lifetime_rnd) : -1.0;
    pt.current_lifetime = 0.0;
    pt.occlusion_displaysize = packHalf2x16(vec2(particles_occlusion, size));
    pt.display_color_xy = 0u;
    pt.display_color_zw = 0u;
    pt.padding0 = 0u;
    pt.padding1 = 0u;
    pt.padding2 = 0u;

    // 17. The group's slots, each with its own id: ids count the slots from the emitter's
    // first group leader on, so they do not depend on the order the invocations run in.
    int first_leader = (new_particles_emission_start + group - 1) / group * group;
    for (int k = 0; k < group; ++k) {
        if (slot + k >= pool_size) break;
        pt.id = first_id + uint(slot - first_leader + k);
        particles[slot + k] = pt;
    }
}
