#version 440 core
// Puts a uniform colour under the transparent pixels of an image: pixels with alpha below 1e-8
// take the colour, those above 1e-7 keep theirs; alpha stays.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(binding = 0) uniform sampler2D input_sampler;
layout(binding = 0) writeonly uniform image2D output_image;

uniform vec3 color;
uniform ivec2 size;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    vec4 v = texelFetch(input_sampler, p, 0);
    imageStore(output_image, p, vec4(mix(color, v.rgb, smoothstep(1e-8, 1e-7, v.a)), v.a));
}
