#version 440 core
// Spreads colour into the transparent area: a pixel with alpha below 1e-8 takes the mean colour
// of its four direct neighbours (mirrored inward at the image border) and keeps its alpha.
// One dispatch runs `iterations` such steps (1 to 8; 0 runs one).

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

uniform ivec2 size;
uniform int iterations;

#define STEP_APRON 8
#include "shaders/Rendering/Includes/group_steps.glinc"

// Two colour buffers (rgb in separate arrays) and whether each pixel takes its neighbours' mean:
// 28 KiB in all.
shared float red[2][count];
shared float green[2][count];
shared float blue[2][count];
shared bool open_pixel[count];

// x = -1 reads 1, x = size reads size - 2 (a one-pixel axis reads itself).
ivec2 mirror(ivec2 q) {
    q = abs(q);
    q = min(q, 2 * (size - 1) - q);
    return clamp(q, ivec2(0), size - 1);
}

vec3 colour_at(int b, int i) { return vec3(red[b][i], green[b][i], blue[b][i]); }

void main() {
    int lane = int(gl_LocalInvocationIndex);
    for (int i = lane; i < count; i += 256) {
        ivec2 q = group_origin() + group_pixel(i);
        vec4 c = in_image(q) ? texelFetch(input_sampler, q, 0) : vec4(0.0);
        red[0][i] = c.r;
        green[0][i] = c.g;
        blue[0][i] = c.b;
        open_pixel[i] = c.a < 1.0e-8;
    }
    barrier();

    int from = 0;
    for (int s = 1; s <= group_steps(iterations); ++s) {
        int to = 1 - from;
        for (int i = lane; i < count; i += 256) {
            if (!step_works_on(i, s)) continue;
            vec3 c = colour_at(from, i);
            if (open_pixel[i]) {
                ivec2 q = group_origin() + group_pixel(i);
                vec3 sum = colour_at(from, group_index(mirror(q + ivec2(-1, 0)))) +
                           colour_at(from, group_index(mirror(q + ivec2(1, 0)))) +
                           colour_at(from, group_index(mirror(q + ivec2(0, -1)))) +
                           colour_at(from, group_index(mirror(q + ivec2(0, 1))));
                c = sum * 0.25;
            }
            red[to][i] = c.r;
            green[to][i] = c.g;
            blue[to][i] = c.b;
        }
        barrier();
        from = to;
    }

    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    imageStore(output_image, p, vec4(colour_at(from, own_index()), texelFetch(input_sampler, p, 0).a));
}
