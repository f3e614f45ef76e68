#version 440 core
// First jump-flooding step (8 voxels), per voxel: the codes at the 27 offsets {-8, 0, 8}^3 whose
// 8^3 tile is occupied give candidate seeds; the nearest below 17 voxels wins.

layout(local_size_x = 8, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Voxelization/jfa.glinc"

layout(binding = 0) uniform usampler3D jfa_sampler;
layout(binding = 1) uniform usampler3D neighbor_mask_sampler;
layout(binding = 0, r16ui) writeonly uniform uimage3D out_image;

uniform ivec3 size;
uniform int step_size;

void main() {
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, size))) return;
    uint tiles = texelFetch(neighbor_mask_sampler, g / 8, 0).r;
    uint result = 0u;
    if (tiles != 0u) {
        int best = JFA_MAX_DISTANCE_SQUARED;
        for (int l = 0; l < 3; ++l)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    if ((tiles & (1u << uint(9 * l + 3 * j + i))) == 0u) continue;
                    ivec3 o = 8 * (ivec3(i, j, l) - 1);
                    ivec3 q = g + o;
                    if (any(lessThan(q, ivec3(0))) || any(greaterThanEqual(q, size))) continue;
                    uint code = texelFetch(jfa_sampler, q, 0).r;
                    if (code == 0u) continue;
                    ivec3 candidate = o + jfa_decode(code);
                    int d = candidate.x * candidate.x + candidate.y * candidate.y + candidate.z * candidate.z;
                    if (d < best && jfa_fits(candidate)) {
                        best = d;
                        result = jfa_encode(candidate);
                    }
                }
    }
    imageStore(out_image, g, uvec4(result));
}
