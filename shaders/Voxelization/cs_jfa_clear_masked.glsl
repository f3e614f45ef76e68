#version 440 core
// Clears what the previous run of this model slot wrote, one group per 16^3 tile: the 8^3
// sub-blocks marked in the tile's previous mask get distance 17 with zero velocity and no
// jump-flooding code; the whole tile of the mask volume is cleared when any tile around it was
// written (the mask expansion reaches into neighbouring tiles).

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform usampler3D previous_mask_sampler;
layout(binding = 0, rgba16f) writeonly uniform image3D sdf_velocity_image;
layout(binding = 1, rgba8) writeonly uniform image3D mask_image;
layout(binding = 2, r16ui) writeonly uniform uimage3D jfa_image;

void main() {
    ivec3 tile = ivec3(gl_WorkGroupID);
    ivec3 tiles = textureSize(previous_mask_sampler, 0);
    if (any(greaterThanEqual(tile, tiles))) return;
    ivec3 local = ivec3(gl_LocalInvocationID);
    uint own = texelFetch(previous_mask_sampler, tile, 0).r;
    for (int b = 0; b < 8; ++b) {
        if ((own & (1u << uint(b))) == 0u) continue;
        ivec3 v = 16 * tile + 8 * ivec3(b & 1, (b >> 1) & 1, b >> 2) + local;
        imageStore(sdf_velocity_image, v, vec4(0.0, 0.0, 0.0, 17.0));
        imageStore(jfa_image, v, uvec4(0u));
    }
    bool near = false;
    for (int l = -1; l <= 1; ++l)
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                ivec3 q = tile + ivec3(i, j, l);
                if (any(lessThan(q, ivec3(0))) || any(greaterThanEqual(q, tiles))) continue;
                if (texelFetch(previous_mask_sampler, q, 0).r != 0u) near = true;
            }
    if (!near) return;
    for (int k = 0; k < 8; ++k) {
        ivec3 v = 16 * tile + 2 * local + ivec3(k & 1, (k >> 1) & 1, k >> 2);
        imageStore(mask_image, v, vec4(0.0));
    }
}
