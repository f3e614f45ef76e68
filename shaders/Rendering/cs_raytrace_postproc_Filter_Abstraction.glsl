#version 440 core
// The coloured thick strokes: the anisotropic Kuwahara colour darkened by the stroke image.
// The invocations along z of a work group write the same texel with the same value.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler2D akf;
layout(binding = 1) uniform sampler2D fxdog;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(destination)))) return;
    vec4 a = texelFetch(akf, p, 0);
    float e = texelFetch(fxdog, p, 0).r;
    imageStore(destination, p, vec4(mix(vec3(0.0), a.rgb, e), a.a));
}
