#version 440 core
// Jump-flooding step of 4 voxels: one group per 16x16x8 voxels, each invocation two by two
// voxels in x and y; groups whose 16^3 tile has no occupied neighbour leave their output.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#define JFA_STEP 4
#define JFA_BLOCK_X 24
#define JFA_BLOCK_Y 24
#define JFA_BLOCK_Z 16
#include "shaders/Voxelization/jfa_shared.glinc"

layout(binding = 0, r16ui) writeonly uniform uimage3D out_image;

void main() {
    ivec3 group = ivec3(gl_WorkGroupID);
    if (texelFetch(neighbor_mask_sampler, ivec3(group.x, group.y, group.z / 2), 0).r == 0u) return;
    ivec3 corner = group * ivec3(16, 16, 8);
    ivec3 start = corner - 4;
    jfa_load_block(start);
    ivec3 local = ivec3(gl_LocalInvocationID);
    for (int k = 0; k < 4; ++k) {
        ivec3 g = corner + local * ivec3(2, 2, 1) + ivec3(k & 1, k >> 1, 0);
        if (any(greaterThanEqual(g, size))) continue;
        ivec3 offset;
        imageStore(out_image, g, uvec4(jfa_best(g, start, offset)));
    }
}
