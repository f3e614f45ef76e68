#version 440 core
// Voxelization raster, per fragment: the voxel it falls into becomes a seed; the closest
// triangle (closeness byte over the triangle index) and the largest mask weights win there by
// atomic maximum, and the voxel's 8^3 tile is marked occupied.

#include "shaders/Voxelization/jfa.glinc"
#include "shaders/Voxelization/triangle_distance.glinc"

layout(binding = 0, r16ui) writeonly uniform uimage3D jfa_image;
layout(binding = 1, r32ui) uniform uimage3D mask_r_image;
layout(binding = 2, r32ui) uniform uimage3D mask_g_image;
layout(binding = 3, r32ui) uniform uimage3D mask_b_image;
layout(binding = 4, r32ui) uniform uimage3D mask_a_image;
layout(binding = 5, r32ui) uniform uimage3D dist_tri_image;
layout(binding = 6, r8) writeonly uniform image3D tile_mask_image;

uniform ivec3 num_voxels;

in vec3 pos;
in vec4 masks;
flat in vec3 corner_a;
flat in vec3 corner_b;
flat in vec3 corner_c;
flat in uint triangle;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = vec4(float(gl_ViewportIndex) / 2.0, 0.0, 0.0, 1.0);
    ivec3 v = ivec3(floor(pos));
    if (any(lessThan(v, ivec3(0))) || any(greaterThanEqual(v, num_voxels))) return;
    vec3 n = normalize(cross(corner_b - corner_a, corner_c - corner_a));
    float d2 = triangle_distance(vec3(v) + 0.5, corner_a, corner_b, corner_c, n).w;
    uint code = (uint(clamp(int(256.0 * (1.0 - d2)), 0, 255)) << 24) | (triangle & 0xFFFFFFu);
    if (masks.r > 0.0) imageAtomicMax(mask_r_image, v, uint(255.0 * min(1.0, masks.r)));
    if (masks.g > 0.0) imageAtomicMax(mask_g_image, v, uint(255.0 * min(1.0, masks.g)));
    if (masks.b > 0.0) imageAtomicMax(mask_b_image, v, uint(255.0 * min(1.0, masks.b)));
    if (masks.a > 0.0) imageAtomicMax(mask_a_image, v, uint(255.0 * min(1.0, masks.a)));
    imageStore(jfa_image, v, uvec4(JFA_SEED));
    imageAtomicMax(dist_tri_image, v, code);
    imageStore(tile_mask_image, v / 8, vec4(1.0));
}
