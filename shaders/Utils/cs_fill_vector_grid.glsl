#version 440 core
// The arrows of the vector-grid overlay: one buffer element per arrow cell, holding the
// velocity, the vorticles' swirl or one force of the list at the cell (xyz). Elements past the
// arrow grid are left alone; they are the scratch space of the longest-arrow search.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Common/constants.glinc"
#include "shaders/Common/math.glinc"
#include "shaders/Common/library_noise.glinc"
#include "shaders/Common/simulation.glinc"
#include "shaders/Common/emitter.glinc"
#include "shaders/Common/library_SDF_DistanceOp.glinc"
#include "shaders/Simulation/Includes/forces_def.glinc"
#include "shaders/Common/vorticles.glinc"

// Force masks of any depth the set-up allows.
#define SDF_STACK_SIZE 21
#define SDF_PARTICLES
#define SDF_ANIMATION_TEXTURES
#define SDF_TIME time_in_seconds

layout(binding = 0) uniform sampler3D vectorfield_sampler;
layout(binding = 1) uniform sampler3D animation_sdf_velocity[4];
layout(binding = 5) uniform sampler3D animation_mask[4];
layout(binding = 9) uniform sampler3D velocity_sampler;
layout(binding = 10) uniform sampler3D advection_sampler;

layout(std430, binding = 0) buffer VectorGrid {
    vec4 vector_grid[];
};
layout(std430, binding = 1) readonly buffer DistanceOps {
    DistanceOp ops_emit[];
};
layout(std430, binding = 2) readonly buffer Forces {
    Force forces[];
};
layout(std430, binding = 3) readonly buffer GPU_vorticles {
    Vorticle vorticles[];
};
layout(std430, binding = 4) readonly buffer Particles {
    Particle_GPU part[];
};

uniform float time_in_seconds;
uniform float density;     // arrows per world unit
uniform float voxel_size;  // world units per simulation voxel
uniform int mode;          // 0 a 3D grid, 1 one slice
uniform int simulation_mode;
uniform float offset;      // the slice's position along its axis, 0 to 1
uniform int axis;          // the slice's axis: 0 x, 1 y, 2 z
uniform int force_type;    // what the arrows show (see the caller)
uniform int node_id;       // the noise force's node
uniform int vorticles_count;
uniform float vorticles_ramp;
uniform ivec3 volume_size;  // the size of Advection
uniform ivec3 grid_size;    // the arrow grid

#include "shaders/Common/library_SDF.glinc"
#include "shaders/Common/emitter_mask.glinc"
#include "shaders/Simulation/Includes/forces.glinc"

// The arrow cell of element i, or false past the grid.
bool arrow_cell(int i, out ivec3 g) {
    ivec3 n = grid_size;
    if (mode == 0) {
        if (i >= n.x * n.y * n.z) return false;
        int yz = n.y * n.z;
        g = ivec3(i / yz, (i % yz) / n.z, (i % yz) % n.z);
        return true;
    }
    if (axis == 2) {
        if (i >= n.x * n.y) return false;
        g = ivec3(i / n.y, i % n.y, int(float(n.z) * offset));
    } else if (axis == 0) {
        if (i >= n.y * n.z) return false;
        g = ivec3(int(float(n.x) * offset), i / n.z, i % n.z);
    } else {
        if (i >= n.x * n.z) return false;
        g = ivec3(i / n.z, int(float(n.y) * offset), i % n.z);
    }
    return true;
}

vec3 vorticles_velocity(vec3 q) {
    vec3 v = vec3(0.0);
    for (int k = 0; k < vorticles_count; ++k) {
        Vorticle w = vorticles[k];
        vec3 d = q - w.position;
        float r = length(d);
        if (r >= w.size) continue;
        float weight = pow(1.0 - r / (w.size + 0.001), vorticles_ramp);
        float intensity = min(1.0, length(w.rotation_axis)) * vorticle_life_weight(w.current_lifetime);
        // On the axis itself the swirl has no direction (normalising zero would give NaN).
        vec3 across = cross(w.rotation_axis + 0.0001, d + 0.0001);
        vec3 side = dot(across, across) > 0.0 ? normalize(across) : vec3(0.0);
        v += w.rotation_axis * intensity * weight * w.push_velocity + side * intensity * weight * w.rotation_velocity;
    }
    return v;
}

// The force list's type that the arrows show.
int wanted_force_type() {
    if (force_type == 3) return FORCE_TYPE_POINT;
    if (force_type == 4) return FORCE_TYPE_LINE;
    if (force_type == 1) return FORCE_TYPE_NOISE;
    if (force_type == 5) return FORCE_TYPE_TOROIDAL;
    return FORCE_TYPE_VECTOR_FIELD;
}

// The first force of the type the arrows show (a noise force only of the node `node_id`), or -1.
int shown_force() {
    int end = max(-1, sim_start_forces + sim_num_forces);
    for (int e = 0; e < emitterCount; ++e) end = max(end, emitter[e].start_forces + emitter[e].num_forces);
    int wanted = wanted_force_type();
    for (int index = 0; index < end; ++index) {
        if (forces[index].type != wanted) continue;
        if (wanted == FORCE_TYPE_NOISE && floatBitsToInt(forces[index].params[8]) != node_id) continue;
        return index;
    }
    return -1;
}

// The force at the arrow, switched off where its mask shapes do not hold the point. The mask is
// tested after the force's texture reads, not inside get_force: on llvmpipe, with the mask's
// shape stack compiled into get_force, its texture reads gave the texel to one invocation of
// every eight and zero to the others, even when no force had a mask, so only one layer of
// cells showed a vector-field force. (The stack's sampler arrays were then indexed by a
// variable; library_SDF.glinc now indexes them by constants.)
vec4 force_at(ivec3 g, vec3 q) {
    int index = shown_force();
    if (index < 0) return vec4(0.0);
    Force f = forces[index];
    vec3 p = q;
    float factor = 1.0;
    if (f.type == FORCE_TYPE_VECTOR_FIELD) {
        vec3 local = (vec3(g) + 0.5) / vec3(grid_size) - 0.5;
        local *= (f.scale + 0.001) * vec3(f.params[1], f.params[2], f.params[3]);
        p = qrot(local, f.rot) + f.pos;
        factor = 1.0 / abs(f.params[0]);
    }
    vec3 uvw = p / vec3(volume_size);
    vec4 data = texture(advection_sampler, uvw);
    vec3 velocity = texture(velocity_sampler, uvw).xyz;
    float temperature = simulation_mode == SIMULATION_MODE_COMBUSTION ? data.y : 0.0;
    vec3 m = vec3(data.x, temperature, log2(max(0.00001, length(velocity)) + 1.0));
    vec4 result = get_force(p, index, time_in_seconds, m) * factor;
    if (f.num_shapes > 0) {
        int closest;
        vec3 speed;
        if (sdf_stack_evaluate(f.start_shapes, f.num_shapes, p, closest, speed) > 0.0) return vec4(0.0);
    }
    if (f.type == FORCE_TYPE_VECTOR_FIELD) result = vec4(qrot(result.xyz, qconj(f.rot)), 0.0);
    return result;
}

void main() {
    int i = int(gl_GlobalInvocationID.x);
    ivec3 g;
    if (!arrow_cell(i, g)) return;
    vec3 q = vec3(g) / density / voxel_size;
    if (force_type == 2) {
        vector_grid[i].xyz = texelFetch(velocity_sampler, ivec3(q), 0).xyz;
        return;
    }
    if (force_type == 6) {
        vector_grid[i].xyz = vorticles_velocity(q);
        return;
    }
    vector_grid[i] = force_at(g, q);
}
