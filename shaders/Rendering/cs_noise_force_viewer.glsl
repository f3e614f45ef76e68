#version 440 core
// Flat preview of a noise force: three fractal noises (offset seeds) form a vector on the plane
// z = 0; the grey value is its direction along the diagonal, scaled by the amplitude.
// p0 seed, p1 octaves, p2 lacunarity, p3 gain, p4 amplitude, p5..p7 bias, p8 time scale, p9 zoom.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Common/library_noise.glinc"

layout(binding = 0) writeonly uniform image2D output_image;

uniform float time_in_seconds;
uniform int width;
uniform int height;
uniform float p0, p1, p2, p3, p4, p5, p6, p7, p8, p9;

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    if (px.x >= width || px.y >= height) return;
    vec3 p = vec3(float(px.x - width / 2), float(px.y - height / 2), 0.0) / p9;
    float seed = float(uint(int(p0)) & 0xFFFFu);
    int octaves = int(p1);
    float frequency = 1.0, amplitude = p4;
    vec3 sum = vec3(0.0);
    for (int o = 0; o < octaves; ++o) {
        float t = time_in_seconds * p8;
        sum.x += amplitude * noise_in4D_out1D(vec4(frequency * p, seed + 1010.0 + t));
        sum.y += amplitude * noise_in4D_out1D(vec4(frequency * p, seed + 2020.0 + t));
        sum.z += amplitude * noise_in4D_out1D(vec4(frequency * p, seed + 3030.0 + t));
        frequency *= p2;
        amplitude *= p3;
    }
    vec3 F = sum + vec3(p5, p6, p7);
    float grey = (dot(F / p4, vec3(1.0) / sqrt(3.0)) + 1.0) / 2.0;
    imageStore(output_image, px, vec4(vec3(grey), 1.0));
}
