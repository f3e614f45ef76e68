#version 440 core
// The velocity mask of a VDB export: 1 where any of the upscale³ block-mask cells under the
// cell has smoke (bit 1) or flames (bit 8), else 0.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform usampler3D mask_texture;
layout(binding = 0, r8ui) writeonly uniform uimage3D mask_image;

uniform ivec3 size;
uniform int upscale;

void main() {
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, size))) return;
    ivec3 mask_size = textureSize(mask_texture, 0);
    uint any_set = 0u;
    for (int z = 0; z < upscale; ++z)
        for (int y = 0; y < upscale; ++y)
            for (int x = 0; x < upscale; ++x) {
                ivec3 q = upscale * p + ivec3(x, y, z);
                if (any(greaterThanEqual(q, mask_size))) continue;
                if ((texelFetch(mask_texture, q, 0).r & 9u) != 0u) any_set = 1u;
            }
    imageStore(mask_image, p, uvec4(any_set));
}
