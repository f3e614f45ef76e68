#version 440 core
// The anisotropic Kuwahara filter: an ellipse aligned with the flow and stretched by its
// anisotropy, split into eight sectors weighted by the sector kernel; sectors of low variance
// dominate the mean.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D tfm;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;
layout(binding = 2) uniform sampler2D k0;

#include "shaders/Common/constants.glinc"
#include "shaders/Rendering/Includes/postproc_filter.glinc"

uniform float radius;
uniform float q;
uniform float alpha;

const int N = 8;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(destination)))) return;
    vec2 size = vec2(cvsWidth, cvsHeight);
    vec2 uv = vec2(p) / size;
    vec4 t = fetch_clamped(tfm, p);
    float al = max(alpha, 1.0e-4);
    float a = radius * clamp((al + t.w) / al, 0.1, 2.0);
    float b = radius * clamp(al / (al + t.w), 0.1, 2.0);
    float cos_phi = cos(t.z);
    float sin_phi = sin(t.z);
    const float cs = cos(2.0 * PI / float(N));
    const float sn = sin(2.0 * PI / float(N));

    vec4 m[N];
    vec3 s[N];
    float n[N];
    for (int k = 0; k < N; ++k) {
        m[k] = vec4(0.0);
        s[k] = vec3(0.0);
        n[k] = 0.0;
    }
    for (int j = -6; j <= 6; ++j) {
        for (int i = -6; i <= 6; ++i) {
            vec2 v = vec2(float(i) * cos_phi + float(j) * sin_phi, -float(i) * sin_phi + float(j) * cos_phi);
            v *= vec2(0.5 / a, 0.5 / b);
            if (dot(v, v) > 0.25) continue;
            vec4 c = texture(source, uv + vec2(i, j) / size);
            for (int k = 0; k < N; ++k) {
                float w = texture(k0, vec2(0.5) + v).x;
                m[k] += c * w;
                s[k] += c.rgb * c.rgb * w;
                n[k] += w;
                v = vec2(v.x * cs + v.y * sn, -v.x * sn + v.y * cs);
            }
        }
    }
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int k = 0; k < N; ++k) {
        if (n[k] <= 0.0) continue;
        m[k] /= n[k];
        vec3 d = abs(s[k] / n[k] - m[k].rgb * m[k].rgb);
        float sigma2 = d.r + d.g + d.b;
        float w = 1.0 / (1.0 + pow(255.0 * sigma2, 0.5 * q));
        sum += w * m[k];
        total += w;
    }
    imageStore(destination, p, total > 0.0 ? sum / total : texture(source, uv));
}
