#version 440 core
// Copies a 2D texture into a 2D image of the same size. The invocations along z of a work group
// write the same texel with the same value.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler2D x_sampler;
layout(binding = 0) writeonly uniform image2D x_image;

void main() {
    ivec2 idx = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(idx, imageSize(x_image)))) return;
    imageStore(x_image, idx, texelFetch(x_sampler, idx, 0));
}
