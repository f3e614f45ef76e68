#version 440 core
// Fills the 8 × 8 × 8 blocks of an unsigned 3D image that a tile mask marks. Each work group covers
// one 16 × 16 × 16 tile, whose mask texel holds one bit per block: bit b stands for the block at
// 8 · (b & 1, (b >> 1) & 1, (b >> 2) & 1) within the tile.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform usampler3D mask_sampler;
layout(binding = 0) writeonly uniform uimage3D out_image;

uniform uvec4 init_value;

void main() {
    ivec3 tile = ivec3(gl_WorkGroupID);
    ivec3 local = ivec3(gl_LocalInvocationID);
    // Tiles past the mask have no texel to read and nothing to fill.
    if (any(greaterThanEqual(tile, textureSize(mask_sampler, 0)))) return;
    uint mask = texelFetch(mask_sampler, tile, 0).r;
    if (mask == 0u) return;
    for (int b = 0; b < 8; ++b) {
        if ((mask & (1u << uint(b))) == 0u) continue;
        ivec3 block = 8 * ivec3(b & 1, (b >> 1) & 1, (b >> 2) & 1);
        imageStore(out_image, 16 * tile + local + block, init_value);
    }
}
