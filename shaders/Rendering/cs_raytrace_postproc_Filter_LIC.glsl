#version 440 core
// Line integral convolution: the colour averaged along the flow with a Gaussian of the
// travelled length.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D tfm;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;

#include "shaders/Rendering/Includes/postproc_filter.glinc"

uniform float sigma;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(destination)))) return;
    vec2 size = vec2(cvsWidth, cvsHeight);
    imageStore(destination, p, flow_integrate(source, tfm, vec2(p) / size, size, sigma));
}
