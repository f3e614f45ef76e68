#version 440 core
// Spreads colour into the transparent area: a pixel with alpha below 1e-8 takes the mean colour
// of its four direct neighbours (mirrored inward at the image border) and keeps its alpha.
//
// One dispatch runs `iterations` such steps (1 to 8; 0 runs one): each work group keeps its
// 16 x 16 pixels and an apron of 8 on every side in shared memory, and after step i the pixels
// at least i from the apron's outer edge hold that step's values, so the group's own pixels end
// exactly as after as many single steps.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

uniform ivec2 size;
uniform int iterations;

const int apron = 8;
const int span = 16 + 2 * apron;  // 32 × 32 pixels per group
const int count = span * span;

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

void main() {
    ivec2 origin = ivec2(gl_WorkGroupID.xy) * 16 - apron;
    int lane = int(gl_LocalInvocationIndex);
    int steps = clamp(iterations, 1, apron);

    for (int i = lane; i < count; i += 256) {
        ivec2 q = origin + ivec2(i % span, i / span);
        vec4 c = vec4(0.0);
        if (all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size))) c = texelFetch(input_sampler, q, 0);
        red[0][i] = c.r;
        green[0][i] = c.g;
        blue[0][i] = c.b;
        open_pixel[i] = c.a < 1.0e-8;
    }
    barrier();

    int from = 0;
    for (int step = 1; step <= steps; ++step) {
        int to = 1 - from;
        for (int i = lane; i < count; i += 256) {
            ivec2 l = ivec2(i % span, i / span);
            ivec2 q = origin + l;
            // Pixels outside the image are never read; those nearer the apron's edge than this
            // step are not needed any more.
            bool inside = all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size));
            bool needed = all(greaterThanEqual(l, ivec2(step))) && all(lessThan(l, ivec2(span - step)));
            if (!inside || !needed) continue;
            if (!open_pixel[i]) {
                red[to][i] = red[from][i];
                green[to][i] = green[from][i];
                blue[to][i] = blue[from][i];
                continue;
            }
            ivec2 n0 = mirror(q + ivec2(-1, 0)) - origin;
            ivec2 n1 = mirror(q + ivec2(1, 0)) - origin;
            ivec2 n2 = mirror(q + ivec2(0, -1)) - origin;
            ivec2 n3 = mirror(q + ivec2(0, 1)) - origin;
            int j0 = n0.y * span + n0.x, j1 = n1.y * span + n1.x;
            int j2 = n2.y * span + n2.x, j3 = n3.y * span + n3.x;
            vec3 sum = vec3(red[from][j0], green[from][j0], blue[from][j0]) +
                       vec3(red[from][j1], green[from][j1], blue[from][j1]) +
                       vec3(red[from][j2], green[from][j2], blue[from][j2]) +
                       vec3(red[from][j3], green[from][j3], blue[from][j3]);
            sum *= 0.25;
            red[to][i] = sum.r;
            green[to][i] = sum.g;
            blue[to][i] = sum.b;
        }
        barrier();
        from = to;
    }

    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    int i = (int(gl_LocalInvocationID.y) + apron) * span + int(gl_LocalInvocationID.x) + apron;
    vec4 c = texelFetch(input_sampler, p, 0);
    imageStore(output_image, p, vec4(red[from][i], green[from][i], blue[from][i], c.a));
}
