#version 440 core
// One half of a separable Gaussian blur, along x: taps out to ceil(2·sigma) texels, texels
// fetched exactly. A sigma of 0 or less copies the image.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;

#include "shaders/Rendering/Includes/postproc_filter.glinc"

uniform float sigma;
uniform bool force_alpha_one;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(destination)))) return;
    int h = sigma > 0.0 ? int(ceil(2.0 * sigma)) : 0;
    float two_sigma2 = sigma > 0.0 ? 2.0 * sigma * sigma : 1.0;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int d = -h; d <= h; ++d) {
        float w = exp(-float(d * d) / two_sigma2);
        sum += w * fetch_clamped(source, p + ivec2(d, 0));
        total += w;
    }
    sum /= total;
    imageStore(destination, p, vec4(sum.rgb, force_alpha_one ? 1.0 : sum.a));
}
