#version 440 core
// The alpha of the image as an opaque grey image, inverted by `invert_alpha` (0 or 1), in place.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

uniform ivec2 size;
uniform float invert_alpha;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    float a = texelFetch(input_sampler, p, 0).a;
    imageStore(output_image, p, vec4(vec3(mix(a, 1.0 - a, invert_alpha)), 1.0));
}
