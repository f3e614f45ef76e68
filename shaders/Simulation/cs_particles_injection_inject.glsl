#version 460 core
// Adds the particles' deposits of the accumulation buffer to the grid, in place: the velocity
// push, and the amounts (combustion: smoke, fuel and flames added, the temperature raised to at
// least the deposit; coloured smoke: density added and the colour moved towards the deposit's
// by its share of the density). With upscaling the amounts also reach the upscale³ texels of
// the upscaled grid. Voxels without a deposit are left alone.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Common/enums.glinc"

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 1) uniform sampler3D voxel_sampler;
layout(binding = 2) uniform sampler3D voxel_upscaled_sampler;
layout(binding = 0) writeonly uniform image3D velocity_image;
layout(binding = 1) writeonly uniform image3D voxel_image;
layout(binding = 2) writeonly uniform image3D voxel_upscaled_image;

layout(std430, binding = 1) readonly buffer Accumulation {
    uint accumulation[];
};

uniform int upscale;
uniform int simulation_mode;
uniform ivec3 voxel_size;

vec4 add_deposit(vec4 a, vec4 q) {
    vec4 q4 = q * q * q * q;
    if (simulation_mode == SIMULATION_MODE_COLORED_SMOKE) {
        float d = a.x;
        a.x += q4.x;
        a.yzw = mix(a.yzw, q.yzw, q.x / (d + q.x + 0.0001));
    } else {
        a.x += q4.x;
        a.z += q4.z;
        a.w += q4.w;
        a.y = max(a.y, q4.y * 8000.0);
    }
    return a;
}

void main() {
    ivec3 index = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(index, textureSize(velocity_sampler, 0))) || any(greaterThanEqual(index, voxel_size))) return;
    uint k = uint(index.x + index.y * voxel_size.x + index.z * voxel_size.x * voxel_size.y);
    uint V = accumulation[2u * k], K = accumulation[2u * k + 1u];
    if (V == 0u && K == 0u) return;

    vec4 push = unpackSnorm4x8(V);
    vec4 velocity = texelFetch(velocity_sampler, index, 0);
    velocity.xyz += push.xyz * push.w * 16.0 * 0.1;
    imageStore(velocity_image, index, velocity);

    vec4 q = unpackSnorm4x8(K);
    imageStore(voxel_image, index, add_deposit(texelFetch(voxel_sampler, index, 0), q));
    if (upscale > 1) {
        for (int l = 0; l < upscale; ++l)
            for (int j = 0; j < upscale; ++j)
                for (int i = 0; i < upscale; ++i) {
                    ivec3 fine = index * upscale + ivec3(i, j, l);
                    imageStore(voxel_upscaled_image, fine, add_deposit(texelFetch(voxel_upscaled_sampler, fine, 0), q));
                }
    }
}
