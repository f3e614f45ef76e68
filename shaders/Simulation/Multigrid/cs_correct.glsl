#version 440 core
// Adds one projection's pressure to the step's sum: accumulated += pressure.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D accumulated_sampler;
layout(binding = 1) uniform sampler3D pressure_sampler;
layout(binding = 0) writeonly uniform image3D accumulated_image;

uniform ivec3 size;

void main() {
    ivec3 v = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(v, size))) return;
    float sum = texelFetch(accumulated_sampler, v, 0).x + texelFetch(pressure_sampler, v, 0).x;
    imageStore(accumulated_image, v, vec4(sum, 0.0, 0.0, 0.0));
}
