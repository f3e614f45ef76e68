#version 440 core
// The first iterate after coarsening: x = b / 6.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D b_sampler;
layout(binding = 0) writeonly uniform image3D x_image;

uniform ivec3 size;

void main() {
    ivec3 v = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(v, size))) return;
    imageStore(x_image, v, vec4(texelFetch(b_sampler, v, 0).x / 6.0, 0.0, 0.0, 0.0));
}
