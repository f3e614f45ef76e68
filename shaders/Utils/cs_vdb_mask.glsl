#version 440 core
// The block mask of a VDB export: one cell per 8 × 8 × 8 voxels, with bit 1, 2, 4 or 8 set when
// any voxel of the block has |x|, |y|, |z| or |w| above its threshold.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D voxel_sampler;
layout(binding = 0, r8ui) writeonly uniform uimage3D mask_image;

uniform ivec3 size;
uniform vec4 threshold;

shared uint block_bits;

void main() {
    if (gl_LocalInvocationIndex == 0u) block_bits = 0u;
    barrier();
    ivec3 idx = ivec3(gl_GlobalInvocationID);
    if (all(lessThan(idx, size))) {
        vec4 v = abs(texelFetch(voxel_sampler, idx, 0));
        uint bits = (v.x > threshold.x ? 1u : 0u) | (v.y > threshold.y ? 2u : 0u) |
                    (v.z > threshold.z ? 4u : 0u) | (v.w > threshold.w ? 8u : 0u);
        if (bits != 0u) atomicOr(block_bits, bits);
    }
    barrier();
    if (gl_LocalInvocationIndex == 0u) imageStore(mask_image, ivec3(gl_WorkGroupID), uvec4(block_bits));
}
