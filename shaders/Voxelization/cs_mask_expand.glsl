#version 440 core
// Dilates the mask volume by two voxels (city-block distance), one group per 16^3 tile, skipping
// tiles away from the surface. The 18^3 block around the tile holds, per voxel, the largest
// value over the voxel and its six face neighbours; each output voxel then takes the largest
// entry of its six face neighbours.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D mask_sampler;
layout(binding = 1) uniform sampler3D dilated_tiles_sampler;
layout(binding = 0, rgba8) writeonly uniform image3D out_image;

uniform vec3 isize;
uniform ivec3 size;

#define BLOCK 18
shared uint block[BLOCK * BLOCK * BLOCK];

vec4 mask_at(ivec3 p) {
    if (any(lessThan(p, ivec3(0))) || any(greaterThanEqual(p, size))) return vec4(0.0);
    return texelFetch(mask_sampler, p, 0);
}

uint block_at(ivec3 q) { return block[q.x + BLOCK * (q.y + BLOCK * q.z)]; }

void main() {
    ivec3 tile = ivec3(gl_WorkGroupID);
    if (texture(dilated_tiles_sampler, (2.0 * vec3(tile) + 1.0) * isize).r == 0.0) return;
    ivec3 start = 16 * tile - 1;
    for (int i = int(gl_LocalInvocationIndex); i < BLOCK * BLOCK * BLOCK; i += 512) {
        ivec3 p = start + ivec3(i % BLOCK, (i / BLOCK) % BLOCK, i / (BLOCK * BLOCK));
        vec4 m = mask_at(p);
        m = max(m, mask_at(p + ivec3(1, 0, 0)));
        m = max(m, mask_at(p - ivec3(1, 0, 0)));
        m = max(m, mask_at(p + ivec3(0, 1, 0)));
        m = max(m, mask_at(p - ivec3(0, 1, 0)));
        m = max(m, mask_at(p + ivec3(0, 0, 1)));
        m = max(m, mask_at(p - ivec3(0, 0, 1)));
        block[i] = packUnorm4x8(m);
    }
    memoryBarrierShared();
    barrier();
    ivec3 local = ivec3(gl_LocalInvocationID);
    for (int k = 0; k < 8; ++k) {
        ivec3 g = 16 * tile + 2 * local + ivec3(k & 1, (k >> 1) & 1, k >> 2);
        if (any(greaterThanEqual(g, size))) continue;
        ivec3 q = g - start;
        vec4 m = unpackUnorm4x8(block_at(q + ivec3(1, 0, 0)));
        m = max(m, unpackUnorm4x8(block_at(q - ivec3(1, 0, 0))));
        m = max(m, unpackUnorm4x8(block_at(q + ivec3(0, 1, 0))));
        m = max(m, unpackUnorm4x8(block_at(q - ivec3(0, 1, 0))));
        m = max(m, unpackUnorm4x8(block_at(q + ivec3(0, 0, 1))));
        m = max(m, unpackUnorm4x8(block_at(q - ivec3(0, 0, 1))));
        imageStore(out_image, g, m);
    }
}
