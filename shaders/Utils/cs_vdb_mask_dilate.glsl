#version 440 core
// Grows a VDB export mask by one cell: every set cell stores 1 at its 26 neighbours. The cell
// itself is not written, so the output keeps what it had there; stores outside the image do
// nothing.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform usampler3D mask_texture;
layout(binding = 0, r8ui) writeonly uniform uimage3D mask_image;

uniform ivec3 size;

void main() {
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, size))) return;
    if (texelFetch(mask_texture, p, 0).r == 0u) return;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0 && dz == 0) continue;
                imageStore(mask_image, p + ivec3(dx, dy, dz), uvec4(1u));
            }
}
