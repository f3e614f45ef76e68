#version 440 core
// Blur of the lighting volume along X: the weighted mean of the four channels over
// ±round(radius) texels with weights (1 − |i| / (R + 1))³. Only the lit region (`size`) is
// read and written; taps past its edge are left out of the mean.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D source_sampler;
layout(binding = 0) writeonly uniform image3D out_image;

uniform float radius;  // in lit texels
uniform ivec3 size;    // the lit region

void main() {
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, size))) return;
    const ivec3 e = ivec3(1, 0, 0);
    int R = int(round(radius));
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = -R; i <= R; ++i) {
        ivec3 p = g + i * e;
        if (any(lessThan(p, ivec3(0))) || any(greaterThanEqual(p, size))) continue;
        float w = 1.0 - float(abs(i)) / float(R + 1);
        w = w * w * w;
        sum += w * texelFetch(source_sampler, p, 0);
        total += w;
    }
    imageStore(out_image, g, sum / total);
}
