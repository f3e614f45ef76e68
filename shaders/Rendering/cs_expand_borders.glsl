#version 440 core
// Fills uncovered pixels of the motion-vector image from their covered neighbours. Over a
// window of radius R = 3 · outerBlurRadius (rounded), taps are weighted by their coverage; the
// pixel moves towards the covered taps' mean vector the fewer of its taps are covered, and its
// coverage becomes the covered fraction f as f^0.25. A window without coverage has no mean: its
// pixel is left as it was.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D in_sampler;
layout(binding = 0) writeonly uniform image2D out_image;

uniform float outerBlurRadius;

// The motion-vector image: each of x, y, z stores a vector component v in [-1, 1] as
// v · 0.5 + 0.5, and alpha is a coverage weight. A texel whose four channels sum to exactly 0
// counts as the neutral texel (0.5, 0.5, 0.5, 0): zero vector, no coverage.
const vec4 MOTION_VECTOR_NEUTRAL = vec4(0.5, 0.5, 0.5, 0.0);

vec4 motion_vector_or_neutral(vec4 texel) {
    return dot(texel, vec4(1.0)) == 0.0 ? MOTION_VECTOR_NEUTRAL : texel;
}

// The vector in [-1, 1], the coverage unchanged.
vec4 motion_vector_decode(vec4 texel) {
    return vec4(texel.xyz * 2.0 - 1.0, texel.w);
}

void main() {
    ivec2 idx = ivec2(gl_GlobalInvocationID.xy);
    ivec2 image_size = textureSize(in_sampler, 0);
    if (any(greaterThanEqual(idx, image_size))) return;
    int radius = int(3.0 * outerBlurRadius + 0.5);
    // The pixel itself is decoded as it stands, also when it is all zero.
    vec4 own = motion_vector_decode(texelFetch(in_sampler, idx, 0));

    vec4 sum = vec4(0.0);
    float covered = 0.0;
    float taps = 0.0;
    for (int j = -radius; j <= radius; ++j) {
        for (int i = -radius; i <= radius; ++i) {
            ivec2 p = clamp(idx + ivec2(i, j), ivec2(1), image_size - 1);
            vec4 tap = motion_vector_decode(motion_vector_or_neutral(texelFetch(in_sampler, p, 0)));
            float weight = tap.w;
            taps += 1.0;
            covered += weight;
            sum += weight * tap;
        }
    }
    if (covered <= 0.0) {
        imageStore(out_image, idx, texelFetch(in_sampler, idx, 0));
        return;
    }
    vec4 mean = sum / covered;
    float f = covered / taps;
    float f2 = f * f;
    vec4 result = mix(own, mean, 1.0 - f2 * f2);
    imageStore(out_image, idx, vec4(result.xyz * 0.5 + 0.5, pow(f, 0.25)));
}
