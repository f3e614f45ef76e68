#version 440 core
// The curl of a velocity field, per voxel spacing. Texel i takes the eight velocities at the
// corners {i - 1, i}^3; a derivative along an axis is the mean over the four cube edges along
// it. Texels on a - face of the grid (a component of i is 0) get no curl.
//
// The velocities are read through the field's texture bound as an image (unit 1): on llvmpipe
// an image load costs about half a texelFetch, and both return the texel's half floats exactly.
// VORTICITY_TAPS_THROUGH_SAMPLER reads them with texelFetch instead.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 1, rgba16f) readonly uniform image3D velocity_taps;
layout(binding = 0) writeonly uniform image3D vorticity_image;

#ifndef VORTICITY_TAPS_THROUGH_SAMPLER
vec3 velocity_tap(ivec3 c) { return imageLoad(velocity_taps, c).xyz; }
#else
vec3 velocity_tap(ivec3 c) { return texelFetch(velocity_sampler, c, 0).xyz; }
#endif

void main() {
    ivec3 i = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(i, imageSize(velocity_taps)))) return;
    vec3 curl = vec3(0.0);
    if (all(greaterThan(i, ivec3(0)))) {
        // Corner k sits at i - 1 + (bit 0, bit 1, bit 2 of k).
        vec3 v[8];
        for (int k = 0; k < 8; ++k) v[k] = velocity_tap(i - 1 + ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1));
        vec3 d_dx = 0.25 * ((v[1] + v[3] + v[5] + v[7]) - (v[0] + v[2] + v[4] + v[6]));
        vec3 d_dy = 0.25 * ((v[2] + v[3] + v[6] + v[7]) - (v[0] + v[1] + v[4] + v[5]));
        vec3 d_dz = 0.25 * ((v[4] + v[5] + v[6] + v[7]) - (v[0] + v[1] + v[2] + v[3]));
        curl = vec3(d_dy.z - d_dz.y, d_dz.x - d_dx.z, d_dx.y - d_dy.x);
    }
    imageStore(vorticity_image, i, vec4(curl, 0.0));
}
