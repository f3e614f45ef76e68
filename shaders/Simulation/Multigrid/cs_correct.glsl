#version 440 core
// Adds one projection's pressure to the step's sum: accumulated += pressure, in place, each
// value by its own invocation. Both are read as images: on the software driver an imageLoad
// costs about half a texelFetch.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0, r16f) uniform image3D accumulated_image;
layout(binding = 1, r16f) readonly uniform image3D pressure_in;

uniform ivec3 size;

void main() {
    ivec3 v = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(v, size))) return;
    float sum = imageLoad(accumulated_image, v).x + imageLoad(pressure_in, v).x;
    imageStore(accumulated_image, v, vec4(sum, 0.0, 0.0, 0.0));
}
