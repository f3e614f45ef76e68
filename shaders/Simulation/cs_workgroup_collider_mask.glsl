#version 440 core
// Marks the 8 × 8 × 8 blocks of cells that lie near a collider or a closed face of the domain,
// so that the pressure solver runs its collision-aware code only there. One invocation per
// block: a block is marked when the voxelized-mesh mask has it, or when the nearest closed
// face or volume collider (voxelized meshes left out: the mesh mask covers them) is at most 8
// voxels from its centre. A marked block stores 1 into workgroup_mask_8 and sets its bit
// 4 (z mod 2) + 2 (y mod 2) + (x mod 2) in the 16 × 16 × 16 block that holds it.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Common/enums.glinc"
#include "shaders/Common/math.glinc"
#include "shaders/Common/library_noise.glinc"
#include "shaders/Common/library_SDF_DistanceOp.glinc"
#include "shaders/Common/collider.glinc"

#define SDF_PARTICLES
#define SDF_TIME time_in_seconds

// Non-zero in the blocks that hold voxels of a voxelized mesh collider.
layout(binding = 0) uniform sampler3D mesh_collision_mask;

layout(binding = 0, r32ui) writeonly uniform uimage3D workgroup_mask_8;
layout(binding = 1, r32ui) coherent uniform uimage3D workgroup_mask_16;

layout(std430, binding = 0) readonly buffer DistanceOps {
    DistanceOp ops_collide[];
};
layout(std430, binding = 2) readonly buffer Particles {
    Particle_GPU part[];
};

uniform float time_in_seconds;
uniform uint bbox_collision_mask;  // closed faces: floor 1, ceiling 2, -x 4, +x 8, -y 16, +y 32
uniform ivec3 size;                // the velocity grid

#include "shaders/Common/library_SDF.glinc"
#include "shaders/Common/collider_mask.glinc"

// The distance from c to the nearest closed face, measured to the plane half a voxel inside it.
float closed_face_distance(vec3 c) {
    vec3 far_plane = vec3(size) - 0.5;
    float d = 1e9;
    if ((bbox_collision_mask & 1u) != 0u) d = min(d, c.z - 0.5);
    if ((bbox_collision_mask & 2u) != 0u) d = min(d, far_plane.z - c.z);
    if ((bbox_collision_mask & 4u) != 0u) d = min(d, c.x - 0.5);
    if ((bbox_collision_mask & 8u) != 0u) d = min(d, far_plane.x - c.x);
    if ((bbox_collision_mask & 16u) != 0u) d = min(d, c.y - 0.5);
    if ((bbox_collision_mask & 32u) != 0u) d = min(d, far_plane.y - c.y);
    return d;
}

void main() {
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, imageSize(workgroup_mask_8)))) return;

    // 1. Blocks with voxelized mesh colliders; the mesh mask may be smaller than the grid's
    // block count, and blocks past it hold no mesh.
    bool marked = false;
    if (all(lessThan(g, textureSize(mesh_collision_mask, 0)))) marked = texelFetch(mesh_collision_mask, g, 0).r != 0.0;

    // 2. The nearest wall or collider.
    if (!marked) {
        vec3 centre = vec3(8 * g + 4);
        float d = closed_face_distance(centre);
        int count = min(colliderCount, MAX_COLLIDERS);
        for (int c = 0; c < count && d > 8.0; ++c) {
            if ((collider[c].flags & COLLIDER_FLAG_VOLUME_COLLIDER) == 0u) continue;
            d = min(d, get_collider_mask(centre, c));
        }
        marked = d <= 8.0;
    }

    // 3. Eight blocks share a texel of the coarse mask.
    if (!marked) return;
    imageStore(workgroup_mask_8, g, uvec4(1u));
    imageAtomicOr(workgroup_mask_16, g / 2, 1u << uint(4 * (g.z & 1) + 2 * (g.y & 1) + (g.x & 1)));
}
