#version 440 core
// Dilates the 8^3-tile occupancy over the 3x3x3 tiles around each tile: eight linear samples at
// the texel corners around a tile cover its whole neighbourhood.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D occupancy_sampler;
layout(binding = 0, r8) writeonly uniform image3D out_image;

uniform vec3 isize;

void main() {
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(g, textureSize(occupancy_sampler, 0)))) return;
    float sum = 0.0;
    for (int k = 0; k < 8; ++k)
        sum += texture(occupancy_sampler, (vec3(g) + vec3(k & 1, (k >> 1) & 1, k >> 2)) * isize).r;
    imageStore(out_image, g, vec4(sum != 0.0 ? 1.0 : 0.0));
}
