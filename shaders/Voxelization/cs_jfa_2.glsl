#version 440 core
// Jump-flooding step of 2 voxels: one group per 16^3 tile, each invocation 2x2x2 voxels; tiles
// with no occupied neighbour leave their output.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#define JFA_STEP 2
#define JFA_BLOCK_X 20
#define JFA_BLOCK_Y 20
#define JFA_BLOCK_Z 20
#include "shaders/Voxelization/jfa_shared.glinc"

layout(binding = 0, r16ui) writeonly uniform uimage3D out_image;

void main() {
    ivec3 tile = ivec3(gl_WorkGroupID);
    if (texelFetch(neighbor_mask_sampler, tile, 0).r == 0u) return;
    ivec3 corner = tile * 16;
    ivec3 start = corner - 2;
    jfa_load_block(start);
    ivec3 local = ivec3(gl_LocalInvocationID);
    for (int k = 0; k < 8; ++k) {
        ivec3 g = corner + local * 2 + ivec3(k & 1, (k >> 1) & 1, k >> 2);
        if (any(greaterThanEqual(g, size))) continue;
        ivec3 offset;
        imageStore(out_image, g, uvec4(jfa_best(g, start, offset)));
    }
}
