#version 440 core
// The structure tensor of the image: Sobel derivatives u (along x) and v (along y) of rgb,
// stored as (u·u, v·v, u·v, 1).

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;

#include "shaders/Rendering/Includes/postproc_filter.glinc"

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(destination)))) return;
    vec3 TL = fetch_clamped(source, p + ivec2(-1, -1)).rgb;
    vec3 T = fetch_clamped(source, p + ivec2(0, -1)).rgb;
    vec3 TR = fetch_clamped(source, p + ivec2(1, -1)).rgb;
    vec3 L = fetch_clamped(source, p + ivec2(-1, 0)).rgb;
    vec3 R = fetch_clamped(source, p + ivec2(1, 0)).rgb;
    vec3 BL = fetch_clamped(source, p + ivec2(-1, 1)).rgb;
    vec3 B = fetch_clamped(source, p + ivec2(0, 1)).rgb;
    vec3 BR = fetch_clamped(source, p + ivec2(1, 1)).rgb;
    // Written as differences of opposite neighbours, so a flat region gives exactly zero.
    vec3 u = ((TR - TL) + 2.0 * (R - L) + (BR - BL)) / 4.0;
    vec3 v = ((BL - TL) + 2.0 * (B - T) + (BR - TR)) / 4.0;
    imageStore(destination, p, vec4(dot(u, u), dot(v, v), dot(u, v), 1.0));
}
