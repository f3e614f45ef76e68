#version 440 core
// The difference of Gaussians across the flow, first half: the red channel sampled along the
// normal of the flow, the difference G(sigma_e) − tau·G(sigma_r), as grey.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D tfm;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;

#include "shaders/Rendering/Includes/postproc_filter.glinc"

uniform float sigma_e;
uniform float sigma_r;
uniform float tau;

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(pixel, imageSize(destination)))) return;
    vec2 size = vec2(cvsWidth, cvsHeight);
    vec2 uv = vec2(pixel) / size;
    float reach = 2.0 * sigma_r;
    vec2 t = fetch_clamped(tfm, pixel).xy;
    vec2 n = vec2(t.y, -t.x);
    float ds = 1.0 / max(max(abs(n.x), abs(n.y)), 1.0e-6);
    vec4 centre = texture(source, uv);
    float sum_e = centre.r, sum_r = centre.r;
    float norm_e = 1.0, norm_r = 1.0;
    float two_e2 = max(2.0 * sigma_e * sigma_e, 1.0e-12);
    float two_r2 = max(2.0 * sigma_r * sigma_r, 1.0e-12);
    for (float d = ds; d <= reach; d += ds) {
        float ke = exp(-d * d / two_e2);
        float kr = exp(-d * d / two_r2);
        vec2 o = d * n / size;
        float L = texture(source, uv - o).r + texture(source, uv + o).r;
        sum_e += ke * L;
        sum_r += kr * L;
        norm_e += 2.0 * ke;
        norm_r += 2.0 * kr;
    }
    sum_e /= norm_e;
    sum_r /= norm_r;
    imageStore(destination, pixel, vec4(vec3(100.0 * (sum_e - tau * sum_r)), centre.a));
}
