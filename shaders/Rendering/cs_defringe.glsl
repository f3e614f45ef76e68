#version 440 core
// Removes the dark fringe of nearly transparent edge pixels: a pixel with alpha below 1/65536
// (but not empty) takes the alpha-weighted mean colour of its 3 x 3 neighbourhood (weights 3 at
// the centre, 2 at the edges, 1 at the corners) and keeps its alpha; empty pixels become
// transparent black; pixels with more alpha stay.
//
// One dispatch runs `iterations` such steps (1 or 2; 0 runs one): each work group keeps its
// 16 x 16 pixels and an apron of 2 on every side in shared memory, and after step i the pixels
// at least i from the apron's outer edge hold that step's values, so the group's own pixels end
// exactly as after as many single steps.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

uniform ivec2 size;
uniform int iterations;

const float threshold = 1.0e-8;
const int apron = 2;
const int span = 16 + 2 * apron;  // 20 × 20 pixels per group
const int count = span * span;

shared vec4 texels[2][count];  // 12.5 KiB

void main() {
    ivec2 origin = ivec2(gl_WorkGroupID.xy) * 16 - apron;
    int lane = int(gl_LocalInvocationIndex);
    int steps = clamp(iterations, 1, apron);

    for (int i = lane; i < count; i += 256) {
        ivec2 q = origin + ivec2(i % span, i / span);
        texels[0][i] = all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size)) ? texelFetch(input_sampler, q, 0)
                                                                                    : vec4(0.0);
    }
    barrier();

    int from = 0;
    for (int step = 1; step <= steps; ++step) {
        int to = 1 - from;
        for (int i = lane; i < count; i += 256) {
            ivec2 l = ivec2(i % span, i / span);
            ivec2 p = origin + l;
            // Pixels outside the image are never read; those nearer the apron's edge than this
            // step are not needed any more.
            bool inside = all(greaterThanEqual(p, ivec2(0))) && all(lessThan(p, size));
            bool needed = all(greaterThanEqual(l, ivec2(step))) && all(lessThan(l, ivec2(span - step)));
            if (!inside || !needed) continue;
            vec4 c = texels[from][i];
            if (c.a >= 1.0 / 65536.0) {
                texels[to][i] = c;
                continue;
            }
            if (c.a < threshold || all(lessThan(c.rgb, vec3(threshold)))) {
                texels[to][i] = vec4(0.0);
                continue;
            }
            vec3 colour = vec3(0.0);
            float weight = 0.0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    ivec2 q = clamp(p + ivec2(dx, dy), ivec2(0), size - 1) - origin;
                    vec4 n = texels[from][q.y * span + q.x];
                    float w = float(3 - abs(dx) - abs(dy)) * n.a;
                    colour += w * n.rgb;
                    weight += w;
                }
            }
            texels[to][i] = weight < threshold ? c : vec4(colour / weight, c.a);
        }
        barrier();
        from = to;
    }

    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    int i = (int(gl_LocalInvocationID.y) + apron) * span + int(gl_LocalInvocationID.x) + apron;
    imageStore(output_image, p, texels[from][i]);
}
