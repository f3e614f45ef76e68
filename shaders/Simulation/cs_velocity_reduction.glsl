#version 440 core
// The block-mean velocity at a quarter of the resolution: each coarse texel is the mean of the
// 4 x 4 x 4 fine texels of its block, taken as eight linearly filtered samples that each fall
// on the shared corner of a 2 x 2 x 2 sub-block.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 0) writeonly uniform image3D velocity_coarse_image;

uniform vec3 u_reciprocal_size;  // 1 / the fine grid size

void main() {
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, imageSize(velocity_coarse_image)))) return;
    vec3 base = vec3(4 * g) + 1.0;
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 8; ++k) {
        vec3 offset = 2.0 * vec3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
        sum += texture(velocity_sampler, (base + offset) * u_reciprocal_size).xyz;
    }
    imageStore(velocity_coarse_image, g, vec4(sum * 0.125, 0.0));
}
