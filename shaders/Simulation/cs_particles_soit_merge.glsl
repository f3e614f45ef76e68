#version 440 core
// Merges the particle image with the raymarched image (mode 0), or lays the merged image over
// the background that the caller drew into the particle chain (mode 1). One pixel per
// invocation.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D raytrace_sampler;
layout(binding = 1) uniform sampler2D particles_sampler;
layout(binding = 0) writeonly uniform image2D raytrace_image;
layout(binding = 1) writeonly uniform image2D particles_image;

uniform int mode;
uniform bool alpha_blend;
uniform bool rendering_depth;
uniform bool sixpoint_white_background;

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(px, imageSize(raytrace_image)))) return;
    vec4 p = texelFetch(particles_sampler, px, 0);
    vec4 c = texelFetch(raytrace_sampler, px, 0);
    // A set sign bit, negative zero included, marks a shape edge.
    float sign_a = (floatBitsToUint(c.a) & 0x80000000u) != 0u ? -1.0 : 1.0;
    float a = abs(c.a);
    vec4 result;
    if (mode == 0) {
        if (sixpoint_white_background) {
            a = a + (1.0 - a) * p.a;
            if (a == 0.0) {
                c.rgb = vec3(1.0);
                a = 1.0;
            } else {
                c.rgb = max(c.rgb, vec3(0.0001)) / max(0.0001, a);
            }
        }
        result.rgb = rendering_depth ? max(p.rgb, c.rgb) : p.rgb + c.rgb;
        result.a = sign_a * (a + (1.0 - a) * p.a);
    } else {
        result = vec4(p.rgb * (1.0 - a) + c.rgb, c.a);
    }
    imageStore(raytrace_image, px, result);
}
