#version 440 core
// Mixes the blurred scattered light of the four mip levels back into level 0: a smooth
// (tricubic) sample of each level at the texel's position, weighted 0.4, 0.3, 0.2 and 0.1 from
// the finest. x keeps level 0's value.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Common/sample_tricubic.glinc"

layout(binding = 0) uniform sampler3D mip0_sampler;
layout(binding = 1) uniform sampler3D mip1_sampler;
layout(binding = 2) uniform sampler3D mip2_sampler;
layout(binding = 3) uniform sampler3D mip3_sampler;
layout(binding = 0) writeonly uniform image3D mip0_image;

void main() {
    ivec3 i = ivec3(gl_GlobalInvocationID);
    ivec3 size = imageSize(mip0_image);
    if (any(greaterThanEqual(i, size))) return;
    vec3 uvw = vec3(i) / vec3(size);
    vec3 res = vec3(size);
    vec3 e0 = sample_tricubic(mip0_sampler, uvw, res).yzw;
    vec3 e1 = sample_tricubic(mip1_sampler, uvw, res / 2.0).yzw;
    vec3 e2 = sample_tricubic(mip2_sampler, uvw, res / 4.0).yzw;
    vec3 e3 = sample_tricubic(mip3_sampler, uvw, res / 8.0).yzw;
    float x = texelFetch(mip0_sampler, i, 0).x;
    imageStore(mip0_image, i, vec4(x, 0.4 * e0 + 0.3 * e1 + 0.2 * e2 + 0.1 * e3));
}
