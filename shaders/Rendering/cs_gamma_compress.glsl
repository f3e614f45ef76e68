#version 440 core
// The colour to the power 1/2.2, in place; alpha stays.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

uniform ivec2 size;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 c = texelFetch(input_sampler, p, 0);
    imageStore(output_image, p, vec4(pow(max(c.rgb, vec3(0.0)), vec3(1.0 / 2.2)), c.a));
}
