#version 440 core
// Stores texture 0 minus texture 1.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D a_sampler;
layout(binding = 1) uniform sampler3D b_sampler;
layout(binding = 0) writeonly uniform image3D out_image;

void main() {
    ivec3 idx = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(idx, imageSize(out_image)))) return;
    imageStore(out_image, idx, texelFetch(a_sampler, idx, 0) - texelFetch(b_sampler, idx, 0));
}
