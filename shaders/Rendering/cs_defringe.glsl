#version 440 core
// Removes the dark fringe of nearly transparent edge pixels: a pixel with alpha below 1/65536
// (but not empty) takes the alpha-weighted mean colour of its 3 x 3 neighbourhood (weights 3 at
// the centre, 2 at the edges, 1 at the corners) and keeps its alpha; empty pixels become
// transparent black; pixels with more alpha stay. One dispatch runs `iterations` such steps
// (1 or 2; 0 runs one).

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

uniform ivec2 size;
uniform int iterations;

const float threshold = 1.0e-8;

#define STEP_APRON 2
#include "shaders/Rendering/Includes/group_steps.glinc"

shared vec4 texels[2][count];  // 12.5 KiB

vec4 defringed(int from, ivec2 p, vec4 c) {
    if (c.a >= 1.0 / 65536.0) return c;
    if (c.a < threshold || all(lessThan(c.rgb, vec3(threshold)))) return vec4(0.0);
    vec3 colour = vec3(0.0);
    float weight = 0.0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            vec4 n = texels[from][group_index(clamp(p + ivec2(dx, dy), ivec2(0), size - 1))];
            float w = float(3 - abs(dx) - abs(dy)) * n.a;
            colour += w * n.rgb;
            weight += w;
        }
    }
    return weight < threshold ? c : vec4(colour / weight, c.a);
}

void main() {
    int lane = int(gl_LocalInvocationIndex);
    for (int i = lane; i < count; i += 256) {
        ivec2 q = group_origin() + group_pixel(i);
        texels[0][i] = in_image(q) ? texelFetch(input_sampler, q, 0) : vec4(0.0);
    }
    barrier();

    int from = 0;
    for (int s = 1; s <= group_steps(iterations); ++s) {
        int to = 1 - from;
        for (int i = lane; i < count; i += 256)
            if (step_works_on(i, s)) texels[to][i] = defringed(from, group_origin() + group_pixel(i), texels[from][i]);
        barrier();
        from = to;
    }

    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    imageStore(output_image, p, texels[from][own_index()]);
}
