#version 440 core
// Flat preview of a noise shape: the fractal noise of the shape library on the plane z = 0,
// p0 seed, p1 octaves, p2 lacunarity, p3 gain, p4 amplitude, p5 bias, p6 time scale, p7 zoom,
// p9 the blend from the raw noise (0) to the shape's inside (1).

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Common/library_noise.glinc"

layout(binding = 0) writeonly uniform image2D output_image;

uniform float time_in_seconds;
uniform int width;
uniform int height;
uniform float p0, p1, p2, p3, p4, p5, p6, p7, p8, p9;

const mat3 octave_rotation = mat3(vec3(0.0, 0.8, 0.6), vec3(-0.8, 0.36, -0.48), vec3(-0.6, -0.48, 0.64));

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    if (px.x >= width || px.y >= height) return;
    vec3 p = vec3(float(px.x - width / 2), float(px.y - height / 2), 0.0) / p7;
    float seed = float(uint(int(p0)) & 0xFFFFu);
    int octaves = int(p1);
    float frequency = 1.0, amplitude = p4, sum = 0.0, phase = 1.0;
    for (int o = 0; o < octaves; ++o) {
        p = octave_rotation * p;
        sum += amplitude * noise_in4D_out1D(vec4(frequency * p, seed + time_in_seconds * p6 * phase));
        frequency *= p2;
        amplitude *= p3;
        phase -= 0.01;
    }
    float d = sum + p5;
    float t = clamp((d - 0.03) / -0.06, 0.0, 1.0);
    float s = t * t * (3.0 - 2.0 * t);
    float grey = mix(clamp((1.0 + d) / 2.0, 0.0, 1.0), s, p9);
    imageStore(output_image, px, vec4(vec3(grey), 1.0));
}
