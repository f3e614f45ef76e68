#version 440 core
// Smooths the expanded motion-vector image with a separable smoothstep window of radius
// R = 3 · innerBlurRadius (rounded). Taps outside the image count as the neutral texel; the
// result is fully covered.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D in_sampler;
layout(binding = 0) writeonly uniform image2D out_image;

uniform float innerBlurRadius;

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

// Weight of a tap at distance d: t²(3 − 2t) with t = 1 − d / (3r + 1), clamped to [0, 1].
float window_weight(int d) {
    float t = clamp(1.0 - float(d) / (3.0 * innerBlurRadius + 1.0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

void main() {
    ivec2 idx = ivec2(gl_GlobalInvocationID.xy);
    ivec2 image_size = textureSize(in_sampler, 0);
    int radius = int(3.0 * innerBlurRadius + 0.5);

    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int j = -radius; j <= radius; ++j) {
        for (int i = -radius; i <= radius; ++i) {
            ivec2 p = idx + ivec2(i, j);
            bool inside = all(greaterThanEqual(p, ivec2(0))) && all(lessThan(p, image_size));
            vec4 texel = inside ? texelFetch(in_sampler, p, 0) : MOTION_VECTOR_NEUTRAL;
            vec4 tap = motion_vector_decode(motion_vector_or_neutral(texel));
            float weight = window_weight(abs(i)) * window_weight(abs(j));
            sum += weight * tap;
            total += weight;
        }
    }
    // The centre tap has weight 1, so total > 0.
    imageStore(out_image, idx, vec4((sum / total).xyz * 0.5 + 0.5, 1.0));
}
