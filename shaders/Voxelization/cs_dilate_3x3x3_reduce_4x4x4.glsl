#version 440 core
// Marks the 8^3 tiles near collision cells: for each cell of the quarter-resolution grid, eight
// linear samples of the half-resolution collision cells cover the texels 2g - 1 .. 2g + 2 per
// axis; any of them set marks the tile holding the cell.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D collision_cells_sampler;
layout(binding = 0, r8) writeonly uniform image3D out_image;

uniform vec3 isize;

void main() {
    ivec3 g = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(2 * g, textureSize(collision_cells_sampler, 0)))) return;
    float sum = 0.0;
    for (int k = 0; k < 8; ++k)
        sum += texture(collision_cells_sampler, (vec3(g) + vec3(k & 1, (k >> 1) & 1, k >> 2)) * isize).r;
    if (sum != 0.0) imageStore(out_image, g / 2, vec4(1.0));
}
