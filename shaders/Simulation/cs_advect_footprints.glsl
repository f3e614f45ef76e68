#version 440 core
// The footprints of the cubic advection's taps: for the start texels s of a four-point cubic (its
// taps s - 1 .. s + 2 along each axis), whether any velocity tap (bit 0) or voxel-data tap (bit 1)
// is not zero. The advection then skips the taps of a field whose footprint is all zero: its cubic
// there is exactly 0, and so are the clamps of it.
//
// Start texels are clamped into [-2, N + 1] along each axis (further out every velocity tap reads
// the edge texel and every data tap the zero border, as at the clamped start), and mask texel m
// holds the starts 8m - 2 .. 8m + 5. A texel q is a tap of the starts q - 2 .. q + 1, and those on
// the grid's first and last layers of every start beyond them (the velocity's taps clamp to the
// edge).

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 1) uniform sampler3D voxel_sampler;
layout(binding = 0, r32ui) uniform uimage3D footprint_image;

uniform ivec3 u_num_voxels;
uniform bool u_mark_velocity;
uniform bool u_mark_voxels;
uniform bool u_colored_smoke_mode;  // all four data channels are cubic; else smoke and flames (x, w)

void main() {
    ivec3 q = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(q, u_num_voxels))) return;
    uint bits = 0u;
    if (u_mark_velocity && any(notEqual(texelFetch(velocity_sampler, q, 0).xyz, vec3(0.0)))) bits |= 1u;
    if (u_mark_voxels) {
        vec4 data = texelFetch(voxel_sampler, q, 0);
        if (u_colored_smoke_mode ? any(notEqual(data, vec4(0.0))) : any(notEqual(data.xw, vec2(0.0)))) bits |= 2u;
    }
    if (bits == 0u) return;
    ivec3 lo = q - 2, hi = q + 1;
    for (int a = 0; a < 3; ++a) {
        if (q[a] == 0) lo[a] = -2;
        if (q[a] == u_num_voxels[a] - 1) hi[a] = u_num_voxels[a] + 1;
    }
    ivec3 first = (lo + 2) >> 3, last = (hi + 2) >> 3;
    for (int z = first.z; z <= last.z; ++z)
        for (int y = first.y; y <= last.y; ++y)
            for (int x = first.x; x <= last.x; ++x) imageAtomicOr(footprint_image, ivec3(x, y, z), bits);
}
