#version 440 core
// Chromatic aberration: the image sampled along a growing barrel distortion, red weighted
// towards the undistorted end, blue towards the distorted end and green in between.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;

uniform float chromatic_abb_distort;
uniform int chromatic_abb_iterations;

vec4 spectrum_weight(float t) {
    float lo = t <= 0.5 ? 1.0 : 0.0;
    float hi = 1.0 - lo;
    float s = clamp(1.0 - abs(2.0 * clamp((t - 1.0 / 6.0) / (2.0 / 3.0), 0.0, 1.0) - 1.0), 0.0, 1.0);
    return pow(vec4(lo * (1.0 - s), s, hi * (1.0 - s), 1.0), vec4(1.0 / 2.2));
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(destination)))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(cvsWidth, cvsHeight);
    int n = max(chromatic_abb_iterations, 1);
    float d = chromatic_abb_distort;
    vec2 c = uv - 0.5;
    vec4 sum = vec4(0.0);
    vec4 total = vec4(0.0);
    for (int i = 0; i < n; ++i) {
        float t = float(i) / float(n);
        vec2 q = c * mix(1.0, 0.96, d) + 0.5 + c * dot(c, c) * 0.25 * d * t;
        vec4 w = spectrum_weight(t);
        sum += w * texture(source, q);
        total += w;
    }
    // A channel that no sample weights (green with a single sample) keeps the pixel's value.
    vec4 centre = texture(source, uv);
    vec4 result;
    for (int k = 0; k < 4; ++k) result[k] = total[k] > 0.0 ? sum[k] / total[k] : centre[k];
    imageStore(destination, p, result);
}
