#version 440 core
// Flat preview of a curve-shaped multiplicative noise: like the plain noise preview, but each
// octave's noise goes through the curve of layer 8 + c of curves_texture and multiplies the
// value; the result is shown through the curve of layer 2c (c = p8).

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Common/library_noise.glinc"

layout(binding = 0) uniform sampler1DArray curves_texture;
layout(binding = 0) writeonly uniform image2D output_image;

uniform float time_in_seconds;
uniform int width;
uniform int height;
uniform float p0, p1, p2, p3, p4, p5, p6, p7, p8, p9;

const mat3 octave_rotation = mat3(vec3(0.0, 0.8, 0.6), vec3(-0.8, 0.36, -0.48), vec3(-0.6, -0.48, 0.64));

float curve(int layer, float x) { return texture(curves_texture, vec2(clamp(x, 0.0, 1.0), float(layer))).r; }

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    if (px.x >= width || px.y >= height) return;
    vec3 p = vec3(float(px.x - width / 2), float(px.y - height / 2), 0.0) / p7;
    float seed = float(uint(int(p0)) & 0xFFFFu);
    int octaves = int(p1);
    int c = int(p8);
    float frequency = 1.0, amplitude = p4, value = 1.0, phase = 1.0;
    for (int o = 0; o < octaves; ++o) {
        p = octave_rotation * p;
        float n = noise_in4D_out1D(vec4(frequency * p, seed + time_in_seconds * p6 * phase));
        float shaped = (curve(8 + c, (n + 1.0) / 2.0) * 2.0 - 1.0) * amplitude;
        value *= 1.0 + shaped;
        frequency *= p2;
        amplitude *= p3;
        phase -= 0.01;
        p += vec3(10.0, -8.0, 6.0);
    }
    float grey = curve(2 * c, value / 2.0);
    imageStore(output_image, px, vec4(vec3(grey), 1.0));
}
