#version 440 core
// The Kuwahara filter: of the four square quadrants that share the pixel as a corner, the
// mean colour of the one with the least variance.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;

#include "shaders/Rendering/Includes/postproc_filter.glinc"

uniform float kuwahara_intensity;
uniform float kuwahara_radius;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(destination)))) return;
    int r = int(max(1.0, floor(kuwahara_radius)));
    float n = float((r + 1) * (r + 1));
    vec4 pixel = fetch_clamped(source, p);
    vec4 best = pixel;
    float best_variance = 100.0;
    for (int q = 0; q < 4; ++q) {
        ivec2 lo = ivec2((q & 1) == 0 ? -r : 0, (q & 2) == 0 ? -r : 0);
        vec4 m = vec4(0.0);
        vec4 m2 = vec4(0.0);
        for (int j = 0; j <= r; ++j) {
            for (int i = 0; i <= r; ++i) {
                vec4 c = clamp(fetch_clamped(source, p + lo + ivec2(i, j)), 0.0, 10.0);
                m += c;
                m2 += c * c;
            }
        }
        m /= n;
        vec3 s = abs(m2.rgb / n - m.rgb * m.rgb);
        float v = s.r + s.g + s.b;
        if (v < best_variance) {
            best_variance = v;
            best = m;
        }
    }
    imageStore(destination, p, vec4(mix(pixel.rgb, best.rgb, kuwahara_intensity), pixel.a));
}
