#version 440 core
// The flow-guided extended difference of Gaussians, second half: the cross-flow difference
// smoothed along the flow and thresholded with a soft tanh step.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D tfm;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;

#include "shaders/Rendering/Includes/postproc_filter.glinc"

uniform float sigma_m;
uniform float phi;
uniform float epsilon;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(destination)))) return;
    vec2 size = vec2(cvsWidth, cvsHeight);
    vec4 H = flow_integrate(source, tfm, vec2(p) / size, size, sigma_m);
    float edge = H.r > epsilon ? 1.0 : 1.0 + tanh(phi * (H.r - epsilon));
    imageStore(destination, p, vec4(vec3(edge), H.a));
}
