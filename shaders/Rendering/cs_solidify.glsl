#version 440 core
// Spreads colour into the transparent area: a pixel with alpha below 1e-8 takes the mean colour
// of its four direct neighbours (mirrored inward at the image border) and keeps its alpha.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

uniform ivec2 size;

// x = -1 reads 1, x = size reads size - 2 (a one-pixel axis reads itself).
ivec2 mirror(ivec2 q) {
    q = abs(q);
    q = min(q, 2 * (size - 1) - q);
    return clamp(q, ivec2(0), size - 1);
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = texelFetch(input_sampler, p, 0);
    if (c.a >= 1.0e-8) {
        imageStore(output_image, p, c);
        return;
    }
    vec3 sum = texelFetch(input_sampler, mirror(p + ivec2(-1, 0)), 0).rgb +
               texelFetch(input_sampler, mirror(p + ivec2(1, 0)), 0).rgb +
               texelFetch(input_sampler, mirror(p + ivec2(0, -1)), 0).rgb +
               texelFetch(input_sampler, mirror(p + ivec2(0, 1)), 0).rgb;
    imageStore(output_image, p, vec4(sum * 0.25, c.a));
}
