#version 440 core
// The vertical half of the bloom blur: a 7-tap kernel along y, texels fetched exactly, taps past
// the edge repeating the edge texel.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D bloom_sampler;
layout(binding = 0, rgba32f) writeonly uniform image2D bloom_image;

const float weights[7] = float[7](0.0205, 0.0855, 0.232, 0.324, 0.232, 0.0855, 0.0205);

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(bloom_image)))) return;
    ivec2 size = textureSize(bloom_sampler, 0);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = -3; i <= 3; ++i) {
        float w = weights[i + 3];
        sum += w * texelFetch(bloom_sampler, clamp(p + ivec2(0, i), ivec2(0), size - 1), 0);
        total += w;
    }
    imageStore(bloom_image, p, sum / total);
}
