#version 440 core
// Removes the dark fringe of nearly transparent edge pixels: a pixel with alpha below 1/65536
// (but not empty) takes the alpha-weighted mean colour of its 3 x 3 neighbourhood (weights 3 at
// the centre, 2 at the edges, 1 at the corners) and keeps its alpha; empty pixels become
// transparent black; pixels with more alpha stay.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

uniform ivec2 size;

const float threshold = 1.0e-8;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = texelFetch(input_sampler, p, 0);
    if (c.a >= 1.0 / 65536.0) {
        imageStore(output_image, p, c);
        return;
    }
    if (c.a < threshold || all(lessThan(c.rgb, vec3(threshold)))) {
        imageStore(output_image, p, vec4(0.0));
        return;
    }
    vec3 colour = vec3(0.0);
    float weight = 0.0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            vec4 n = texelFetch(input_sampler, clamp(p + ivec2(dx, dy), ivec2(0), size - 1), 0);
            float w = float(3 - abs(dx) - abs(dy)) * n.a;
            colour += w * n.rgb;
            weight += w;
        }
    }
    imageStore(output_image, p, weight < threshold ? c : vec4(colour / weight, c.a));
}
