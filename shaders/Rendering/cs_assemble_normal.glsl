#version 440 core
// The normal map of the six-point capture from the six images lit from one direction each:
// the brightness differences between opposite directions give the normal's x and y, the back
// light its z; faint pixels fade to the flat normal.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

// Units 0 to 5: lit from top, left, right, bottom, back and front.
layout(binding = 0) uniform sampler2D light_sampler[6];
layout(binding = 0) writeonly uniform image2D out_image;

uniform float normal_intensity;
uniform bool normal_normalize;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(out_image)))) return;
    float L[6];
    float M = 0.0;
    for (int k = 0; k < 6; ++k) {
        L[k] = texelFetch(light_sampler[k], p, 0).r;
        M = max(M, L[k]);
    }
    vec3 n = vec3(0.5 + clamp(L[0] / 2.0, 0.0, 1.0) - clamp(L[1] / 2.0, 0.0, 1.0),
                  0.5 + clamp(L[2] / 2.0, 0.0, 1.0) - clamp(L[3] / 2.0, 0.0, 1.0),
                  0.5 + clamp(L[4] / 2.0, 0.0, 1.0));
    n = mix(vec3(0.5, 0.5, 1.0), n, clamp(M, 0.0, 1.0) * normal_intensity);
    if (normal_normalize) {
        vec3 u = 2.0 * n - 1.0;
        n.b = 0.5 + 0.5 * sqrt(1.0 - clamp(u.x * u.x + u.y * u.y, 0.0, 1.0));
    }
    imageStore(out_image, p, vec4(n, 1.0));
}
