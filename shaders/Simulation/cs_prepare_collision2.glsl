#version 440 core
// The corner mask of every cell and the collider velocity of the cells that touch a collider.
// One work group per 8 × 8 × 8 block of cells. Blocks that workgroup_mask_8 leaves free are
// fluid throughout (mask 255). Elsewhere the 9 × 9 × 9 corner vertices of the block are
// evaluated once each into shared memory: for every volume collider whose shape lies within
// half a voxel of the vertex, the vertex counts one collider (n) and sums the velocity
// t (t u + e) with t the collider's velocity transfer, u the displacement of its closest
// shape at the vertex and e the shapes' extra speed. A cell then clears bit
// b = 4 z + 2 y + x of its mask for each corner (x, y, z) that a collider covers, and takes
// (sum of v n) / (sum of n) over those corners, scaled from voxels per step to the velocity
// field's units, as its velocity.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Common/math.glinc"
#include "shaders/Common/library_noise.glinc"
#include "shaders/Common/library_SDF_DistanceOp.glinc"
#include "shaders/Common/collider.glinc"

#define SDF_PARTICLES
#define SDF_ANIMATION_TEXTURES
#define SDF_TIME time_in_seconds
#define COLLIDER_SHARED_STACK_INVOCATIONS 512

// Units 0 to 3 and 4 to 7: the voxelized meshes' distance and velocity, and their masks.
layout(binding = 0) uniform sampler3D animation_sdf_velocity[4];
layout(binding = 4) uniform sampler3D animation_mask[4];
layout(binding = 8) uniform usampler3D workgroup_mask_8;

layout(binding = 0) writeonly uniform image3D velocity_image;
layout(binding = 1, r8ui) writeonly uniform uimage3D collision_image;

layout(std430, binding = 0) readonly buffer DistanceOps {
    DistanceOp ops_collide[];
};
layout(std430, binding = 2) readonly buffer Particles {
    Particle_GPU part[];
};

uniform float time_in_seconds;
uniform float reciprocal_timestep;  // steps per second
uniform ivec3 size;                 // the velocity grid

// The shape stacks of the collider evaluation, one per invocation.
shared uint collider_stack[COLLIDER_SHARED_STACK_INVOCATIONS * COLLIDER_STACK_SIZE];

#include "shaders/Common/library_SDF.glinc"
#include "shaders/Common/collider_mask.glinc"

#define BLOCK_VERTICES 9

// Per corner vertex of the block: (velocity sum xy, velocity sum z, collider count) as four
// half floats.
shared uvec2 vertex_records[BLOCK_VERTICES * BLOCK_VERTICES * BLOCK_VERTICES];

int vertex_slot(ivec3 v) {
    return (v.z * BLOCK_VERTICES + v.y) * BLOCK_VERTICES + v.x;
}

// The record of the vertex at integer position v (the lowest corner of cell v).
uvec2 evaluate_vertex(ivec3 v) {
    vec3 p = vec3(v);
    vec3 velocity = vec3(0.0);
    float n = 0.0;
    int count = min(colliderCount, MAX_COLLIDERS);
    for (int c = 0; c < count; ++c) {
        if ((collider[c].flags & COLLIDER_FLAG_VOLUME_COLLIDER) == 0u) continue;
        int closest;
        vec3 extra_speed;
        float d = get_collider_mask_closest(p, c, closest, extra_speed);
        if (d < 0.5) {
            float t = collider[c].velocity_transfer_volume;
            velocity += t * (t * get_collider_velocity(p, closest) + extra_speed);
            n += 1.0;
        }
    }
    return uvec2(packHalf2x16(velocity.xy), packHalf2x16(vec2(velocity.z, n)));
}

// The vertex beyond the 8³ lower corners that invocation i evaluates, by ranges of i: the far
// x, y and z faces (64 each), the three far edges (8 each) and the far corner; (-1) for none.
ivec3 far_vertex(int i) {
    if (i < 64) return ivec3(8, i % 8, i / 8);
    if (i < 128) return ivec3((i - 64) % 8, 8, (i - 64) / 8);
    if (i < 192) return ivec3((i - 128) % 8, (i - 128) / 8, 8);
    if (i < 200) return ivec3(8, 8, i - 192);
    if (i < 208) return ivec3(8, i - 200, 8);
    if (i < 216) return ivec3(i - 208, 8, 8);
    if (i == 216) return ivec3(8);
    return ivec3(-1);
}

void main() {
    ivec3 w = ivec3(gl_WorkGroupID);
    ivec3 l = ivec3(gl_LocalInvocationID);
    ivec3 base = 8 * w;
    ivec3 cell = base + l;

    // The same for the whole work group, so the barrier below stays in uniform control flow.
    // A block past the mask's extent (a grid that is not a multiple of 8) is not known to be
    // free and is evaluated.
    bool marked = true;
    if (all(lessThan(w, textureSize(workgroup_mask_8, 0)))) marked = texelFetch(workgroup_mask_8, w, 0).r != 0u;

    if (!marked) {
        imageStore(collision_image, cell, uvec4(255u));
    } else {
        // 1. Every corner vertex of the block once.
        vertex_records[vertex_slot(l)] = evaluate_vertex(cell);
        ivec3 extra = far_vertex(int(gl_LocalInvocationIndex));
        if (extra.x >= 0) vertex_records[vertex_slot(extra)] = evaluate_vertex(base + extra);
        memoryBarrierShared();
        barrier();

        // 2. The cell from its eight corners.
        uint mask = 255u;
        vec3 weighted = vec3(0.0);
        float total = 0.0;
        for (int b = 0; b < 8; ++b) {
            uvec2 q = vertex_records[vertex_slot(l + ivec3(b & 1, (b >> 1) & 1, b >> 2))];
            vec2 xy = unpackHalf2x16(q.x);
            vec2 zn = unpackHalf2x16(q.y);
            if (zn.y > 0.0) {
                mask &= ~(1u << uint(b));
                weighted += vec3(xy, zn.x) * zn.y;
                total += zn.y;
            }
        }
        if (mask != 255u) imageStore(velocity_image, cell, vec4(weighted / total * reciprocal_timestep / 100.0, 0.0));
        imageStore(collision_image, cell, uvec4(mask));
    }
}
