#version 440 core
// One level of the bloom pyramid: each output texel averages texels of the level before it
// (2x, 2y) .. (2x + 1, 2y + 1). Level 0 takes only one diagonal pair of the full image, the
// pair alternating with the frame parity; the coarser levels average all four. Taps past the
// input's edge repeat its last texel.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D bloom_sampler;
layout(binding = 0, rgba32f) writeonly uniform image2D bloom_image;

uniform int frame_count;
uniform int frame_oddness;
uniform int level;

vec4 fetch(ivec2 p, ivec2 size) { return texelFetch(bloom_sampler, clamp(p, ivec2(0), size - 1), 0); }

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(bloom_image)))) return;
    ivec2 size = textureSize(bloom_sampler, 0);
    ivec2 q = 2 * p;
    vec4 color;
    if (level == 0) {
        if (frame_oddness == 0)
            color = 0.5 * (fetch(q, size) + fetch(q + ivec2(1, 1), size));
        else
            color = 0.5 * (fetch(q + ivec2(1, 0), size) + fetch(q + ivec2(0, 1), size));
    } else {
        color = 0.25 * (fetch(q, size) + fetch(q + ivec2(1, 0), size) + fetch(q + ivec2(0, 1), size) +
                        fetch(q + ivec2(1, 1), size));
    }
    imageStore(bloom_image, p, color);
}
