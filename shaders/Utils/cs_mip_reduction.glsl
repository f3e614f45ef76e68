#version 440 core
// One level of the mip pyramid from the finer one: each texel is the mean of the 2 × 2 × 2
// texels it covers, in all four channels.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D finer_sampler;
layout(binding = 0) writeonly uniform image3D coarser_image;

void main() {
    ivec3 i = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(i, imageSize(coarser_image)))) return;
    ivec3 s = 2 * i;
    ivec3 finer_size = textureSize(finer_sampler, 0);
    vec4 sum = vec4(0.0);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                ivec3 f = s + ivec3(x, y, z);
                if (all(lessThan(f, finer_size))) sum += texelFetch(finer_sampler, f, 0);
            }
    imageStore(coarser_image, i, sum * 0.125);
}
