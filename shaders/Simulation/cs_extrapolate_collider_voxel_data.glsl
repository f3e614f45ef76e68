#version 440 core
// Voxel data inside colliders replaced by the average of their fluid neighbours, into the next
// slot. The data grid may be the upscaled one: voxel g lies in grid cell g / u_upscale. A voxel
// of a block that no collider comes near, or of a fully fluid cell, is copied unchanged. Any
// other voxel takes the sum S of its 27 neighbours g + {-1, 0, 1}³ that lie in fully fluid
// cells over mix(27, max(0.001, W), u_fudge), W being their count; neighbours outside the grid
// count as solid.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D voxel_sampler;
layout(binding = 1) uniform usampler3D collision_sampler;
layout(binding = 2) uniform usampler3D workgroup_mask_sampler;

layout(binding = 0) writeonly uniform image3D voxel_image;

uniform int u_upscale;  // data voxels per grid cell along each axis
uniform float u_fudge;  // 0: average over all 27 places, 1: over the fluid ones

bool is_fluid_cell(ivec3 cell, ivec3 grid) {
    if (any(lessThan(cell, ivec3(0))) || any(greaterThanEqual(cell, grid))) return false;
    return texelFetch(collision_sampler, cell, 0).r == 255u;
}

void main() {
    ivec3 g = ivec3(gl_GlobalInvocationID);
    ivec3 extent = textureSize(voxel_sampler, 0);
    if (any(greaterThanEqual(g, extent))) return;
    int u = max(u_upscale, 1);
    ivec3 grid = textureSize(collision_sampler, 0);
    ivec3 cell = g / u;
    vec4 value = texelFetch(voxel_sampler, g, 0);

    // 1. Away from colliders, and in fluid cells, the data stay. Blocks past the block mask (a
    // grid that is not a multiple of 8) are not known to be free; cells past the grid have no
    // mask and keep their data.
    ivec3 block = (g / 8) / u;
    bool block_free = all(lessThan(block, textureSize(workgroup_mask_sampler, 0))) &&
                      texelFetch(workgroup_mask_sampler, block, 0).r == 0u;
    bool outside = any(greaterThanEqual(cell, grid));
    if (block_free || outside || texelFetch(collision_sampler, cell, 0).r == 255u) {
        imageStore(voxel_image, g, value);
        return;
    }

    // 2. The fluid neighbours.
    vec4 sum = vec4(0.0);
    float weight = 0.0;
    for (int z = -1; z <= 1; ++z) {
        for (int y = -1; y <= 1; ++y) {
            for (int x = -1; x <= 1; ++x) {
                ivec3 q = g + ivec3(x, y, z);
                if (any(lessThan(q, ivec3(0))) || any(greaterThanEqual(q, extent))) continue;
                if (!is_fluid_cell(q / u, grid)) continue;
                sum += texelFetch(voxel_sampler, q, 0);
                weight += 1.0;
            }
        }
    }

    // 3.
    imageStore(voxel_image, g, sum / mix(27.0, max(0.001, weight), u_fudge));
}
