#version 460 core
// The vorticle update: every slot of the pool, whatever the vorticle count. A slot whose
// relative age reached 1 respawns on the spawn shape with fresh random numbers drawn from the
// frame count and its index; a live one is carried by the flow, its axis drawn towards the
// local curl, and it ages by one frame of 1/60 s.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Common/math.glinc"
#include "shaders/Common/library_noise.glinc"
#include "shaders/Common/vorticles.glinc"

layout(std430, binding = 0) buffer Vorticle_Pool {
    Vorticle vorticles[];
};

layout(binding = 0) uniform sampler3D velocity_sampler;

// Spawn shapes.
#define VORTICLES_POSITION_FILL_VOLUME 0
#define VORTICLES_POSITION_BOX 1
#define VORTICLES_POSITION_SPHERE 2
#define VORTICLES_POSITION_LINE 3
#define VORTICLES_POSITION_SPIRAL 4
// Orientation rules.
#define VORTICLES_ORIENTATION_CONSTANT 0
#define VORTICLES_ORIENTATION_SHAPE_ALIGNED 1
#define VORTICLES_ORIENTATION_POINT_TO_CENTER 2
#define VORTICLES_ORIENTATION_RANDOM 3
// Axis of the frame.
#define VORTICLES_AXIS_PRIMARY 0
#define VORTICLES_AXIS_SECONDARY 1
#define VORTICLES_AXIS_TERTIARY 2
// Size spreading along the shape.
#define VORTICLES_SPREAD_RANDOM 0
#define VORTICLES_SPREAD_RAMP_UP 1
#define VORTICLES_SPREAD_RAMP_DOWN 2
#define VORTICLES_SPREAD_RAMP_UP_DOWN 3
#define VORTICLES_SPREAD_RAMP_DOWN_UP 4

uniform int vorticles_count;
uniform float vorticles_min_size;
uniform float vorticles_max_size;
uniform float vorticles_ramp;  // the swirl's falloff: read by the injection, not here
uniform float vorticles_min_velocity;
uniform float vorticles_max_velocity;
uniform float vorticles_min_push_velocity;
uniform float vorticles_max_push_velocity;
uniform float vorticles_min_life;
uniform float vorticles_max_life;
uniform float vorticles_advection;
uniform float vorticles_damping;
uniform int vorticles_spawn_position_type;
uniform int vorticles_spawn_rotation_type;
uniform int vorticles_spawn_rotation_axis;
uniform vec3 vorticles_orientation_const;
uniform bool vorticles_invert_rotation_axis;
uniform bool vorticles_randomize_rotation_axis;
uniform vec3 vorticles_randomize_position;
uniform float vorticles_randomize_orientation;
uniform int vorticles_size_spreading;
uniform float vorticles_param0;
uniform float vorticles_param1;
uniform float vorticles_param2;
uniform float vorticles_param3;
// Spare shape parameters of the settings: no spawn shape reads them.
uniform float vorticles_param4;
uniform float vorticles_param5;
uniform float vorticles_param6;
uniform float vorticles_param7;
uniform vec3 vorticles_position;  // in voxels
uniform vec4 vorticles_rotation;  // quaternion (x, y, z, w)
uniform bool vorticles_surface;
uniform vec3 sim_size;        // grid size in voxels
uniform float frame_duration;  // 1/60: a vorticle ages by frames, whatever the step length
uniform int frame_count;       // seed + frame number
uniform int frame_oddness;     // the frame's parity: not read

const vec3 z_axis = vec3(0.0, 0.0, 1.0);

vec3 place(vec3 p) {
    return qrot(p, vorticles_rotation) + vorticles_position;
}

vec3 jitter(vec3 p, vec3 r4) {
    if (vorticles_randomize_position != vec3(0.0)) p += r4 * vorticles_randomize_position * 2.0;
    return p;
}

float spread(float q, float random) {
    switch (vorticles_size_spreading) {
    case VORTICLES_SPREAD_RAMP_UP: return q;
    case VORTICLES_SPREAD_RAMP_DOWN: return 1.0 - q;
    case VORTICLES_SPREAD_RAMP_UP_DOWN: return 1.0 - abs(2.0 * q - 1.0);
    case VORTICLES_SPREAD_RAMP_DOWN_UP: return abs(2.0 * q - 1.0);
    default: return random;
    }
}

void respawn(inout Vorticle v, uint i) {
    uint s = (uint(frame_count) * 64u + i) % 50000u;
    vec3 r1 = hash3(s);
    vec3 r2 = hash3(50001u + s);
    vec3 r3 = hash3(100001u + s);
    vec3 r4 = hash3(150001u + s) - 0.5;
    vec3 r5 = hash3(200001u + s) - 0.5;

    // 1. Position on the shape and the shape's frame (P, S, T) there.
    vec3 P = vec3(1.0, 0.0, 0.0);
    vec3 S = vec3(0.0, 1.0, 0.0);
    vec3 T = vec3(0.0, 0.0, 1.0);
    vec3 t = vec3(1.0);
    vec3 p = vec3(0.0);
    float size_value = r2.x;
    // The place along a line or spiral; a count of 0 spawns as if it were 1.
    float q = float(i) / float(max(vorticles_count, 1));
    switch (vorticles_spawn_position_type) {
    case VORTICLES_POSITION_FILL_VOLUME:
        p = r1 * sim_size;
        t = p;
        P = normalize(t);
        S = cross(z_axis, P);
        T = cross(P, S);
        break;
    case VORTICLES_POSITION_BOX:
        p = (r1 - 0.5) * 2.0;
        P = normalize(p);
        S = cross(z_axis, P);
        T = cross(P, S);
        if (vorticles_surface) {
            vec3 a = abs(p);
            if (a.x > a.y && a.x > a.z) {
                float sigma = sign(p.x);
                p.x = sigma;
                P = vec3(sigma, 0.0, 0.0);
                S = vec3(0.0, sigma, 0.0);
                T = vec3(0.0, 0.0, sigma);
            } else if (a.y > a.x && a.y > a.z) {
                float sigma = sign(p.y);
                p.y = sigma;
                T = vec3(sigma, 0.0, 0.0);
                P = vec3(0.0, sigma, 0.0);
                S = vec3(0.0, 0.0, sigma);
            } else if (a.z > a.x && a.z > a.y) {
                float sigma = sign(p.z);
                p.z = sigma;
                S = vec3(sigma, 0.0, 0.0);
                T = vec3(0.0, sigma, 0.0);
                P = vec3(0.0, 0.0, sigma);
            }
        }
        p *= vec3(vorticles_param0, vorticles_param1, vorticles_param2);
        p = jitter(p, r4);
        t = p;
        p = place(p);
        break;
    case VORTICLES_POSITION_SPHERE: {
        vec3 d = normalize((r1 - 0.5) * 2.0);
        if (!vorticles_surface) d *= pow(r3.x, 0.33);
        p = d * vorticles_param0;
        t = p;
        P = normalize(t);
        S = normalize(cross(z_axis, P));
        T = normalize(cross(P, S));
        p = jitter(place(p), r4);
        break;
    }
    case VORTICLES_POSITION_LINE:
        p = vec3(0.0, 0.0, q * vorticles_param0);
        t = p;
        P = vec3(0.0, 0.0, 1.0);
        S = vec3(0.0, 1.0, 0.0);
        T = vec3(1.0, 0.0, 0.0);
        size_value = spread(q, r2.x);
        p = jitter(place(p), r4);
        break;
    case VORTICLES_POSITION_SPIRAL: {
        float q_previous = (float(i) - 1.0) / float(max(vorticles_count, 1));
        float a = TwoPi * vorticles_param1 * q;
        float a_previous = TwoPi * vorticles_param1 * q_previous;
        float radius = vorticles_param0 * mix(1.0, 1.0 - vorticles_param3, q);
        p = vec3(sin(a), cos(a), 0.0) * radius;
        vec3 p_previous = vec3(sin(a_previous), cos(a_previous), 0.0) * radius;
        P = normalize(p - p_previous);
        S = normalize(cross(z_axis, P));
        T = normalize(cross(P, S));
        p.z = vorticles_param2 * q;
        p = jitter(p, r4);
        t = p;
        p = place(p);
        size_value = spread(q, r2.x);
        break;
    }
    default:
        break;
    }
    float size = mix(vorticles_min_size, vorticles_max_size, size_value);

    // 2. Orientation.
    switch (vorticles_spawn_rotation_type) {
    case VORTICLES_ORIENTATION_CONSTANT:
        P = S = T = vorticles_orientation_const / (length(vorticles_orientation_const) + 0.01);
        break;
    case VORTICLES_ORIENTATION_POINT_TO_CENTER: {
        P = t / (length(t) + 0.01);
        vec3 s = cross(z_axis, P);
        S = s / (length(s) + 0.01);
        vec3 u = cross(P, S);
        T = u / (length(u) + 0.01);
        break;
    }
    case VORTICLES_ORIENTATION_RANDOM:
        P = S = T = (r3 - 0.5) / (length(r3 - 0.5) + 0.01);
        break;
    default:  // shape aligned: the frame of the shape
        break;
    }

    // 3, 4. The axis, its sign and its spread, in the shape's rotation.
    vec3 axis = vec3(1.0, 0.0, 0.0);
    if (vorticles_spawn_rotation_axis == VORTICLES_AXIS_PRIMARY) axis = P;
    else if (vorticles_spawn_rotation_axis == VORTICLES_AXIS_SECONDARY) axis = S;
    else if (vorticles_spawn_rotation_axis == VORTICLES_AXIS_TERTIARY) axis = T;
    bool random_flip = vorticles_randomize_rotation_axis && r1.x + r1.y + r1.z < 1.5;
    if (vorticles_invert_rotation_axis != random_flip) axis = -axis;
    if (vorticles_randomize_orientation > 0.0) axis = normalize(axis - 2.0 * vorticles_randomize_orientation * r5);
    axis = qrot(axis, vorticles_rotation);

    // 5. Speeds and life.
    v.position = p;
    v.size = size;
    v.rotation_axis = axis;
    v.rotation_velocity = mix(vorticles_min_velocity, vorticles_max_velocity, r2.y) / (size + 0.01);
    v.push_velocity =
        mix(vorticles_min_push_velocity, vorticles_max_push_velocity, 0.333 * (r3.x + r3.y + r3.z)) / (size + 0.01);
    v.lifetime = mix(vorticles_min_life, vorticles_max_life, r2.z);
    v.current_lifetime = 0.0;
    v.advection_intensity = vorticles_advection;
}

// The velocity at a voxel, taken at the nearest voxel of the grid for points beyond it.
vec3 velocity_at(ivec3 c) {
    return texelFetch(velocity_sampler, clamp(c, ivec3(0), textureSize(velocity_sampler, 0) - 1), 0).xyz;
}

void advance(inout Vorticle v) {
    ivec3 c = ivec3(v.position + 0.5);
    int h = max(1, int(v.size / 2.0));
    vec3 east = velocity_at(c + ivec3(h, 0, 0));
    vec3 west = velocity_at(c - ivec3(h, 0, 0));
    vec3 north = velocity_at(c + ivec3(0, h, 0));
    vec3 south = velocity_at(c - ivec3(0, h, 0));
    vec3 up = velocity_at(c + ivec3(0, 0, h));
    vec3 down = velocity_at(c - ivec3(0, 0, h));
    vec3 mean = (east + west + north + south + up + down) / 6.0;
    v.position += mean * vorticles_advection * frame_duration * 60.0;
    vec3 curl = vec3((north.z - south.z) - (up.y - down.y), (up.x - down.x) - (east.z - west.z),
                     (east.y - west.y) - (north.x - south.x));
    v.rotation_axis = mix(v.rotation_axis, curl, 1.0 - vorticles_damping);
    // A life that is not positive ends at once instead of never.
    v.current_lifetime = v.lifetime > 0.0 ? v.current_lifetime + frame_duration / v.lifetime : 1.0;
}

void main() {
    uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * 256u;
    if (i >= uint(vorticles.length())) return;
    Vorticle v = vorticles[i];
    if (v.current_lifetime >= 1.0) respawn(v, i);
    else advance(v);
    vorticles[i] = v;
}
