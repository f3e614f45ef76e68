#version 440 core
// The tangent flow map from the smoothed structure tensor (E, G, F): the direction of least
// change t, its angle and the anisotropy, stored as (t.x, t.y, angle, anisotropy). Flat regions
// get (0, 1) and anisotropy 0.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 0, rgba32f) writeonly uniform image2D destination;

uniform float cvsWidth;
uniform float cvsHeight;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(destination)))) return;
    vec3 g = texelFetch(source, p, 0).xyz;
    float E = g.x, G = g.y, F = g.z;
    float root = sqrt(max(0.0, G * G - 2.0 * E * G + E * E + 4.0 * F * F));
    float lambda1 = 0.5 * (G + E + root);
    float lambda2 = 0.5 * (G + E - root);
    vec2 v = vec2(lambda1 - E, -F);
    vec2 t = length(v) > 0.0 ? normalize(v) : vec2(0.0, 1.0);
    float phi = atan(t.y, t.x);
    float A = lambda1 + lambda2 > 0.0 ? (lambda1 - lambda2) / (lambda1 + lambda2) : 0.0;
    imageStore(destination, p, vec4(t, phi, A));
}
