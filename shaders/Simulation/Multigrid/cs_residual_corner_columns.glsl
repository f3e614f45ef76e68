#version 440 core
// The residual of Residual_Corner_Collision with no tile staging, for the vertices of the tiles
// on the plain path (every cell weight 1): r = b − (8 x(v) − Σ_d x(v + d)) / 4 over the eight
// diagonal neighbours, summed in the tiled program's order, so both forms give the same values.
// Vertices with a coordinate 0 hold 0. A tile on the collision path is left to the tiled
// program. Writes the other slot of the x chain.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

#include "shaders/Simulation/Multigrid/tile_inputs.glinc"

// The vertices of one invocation: a column of COLUMN vertices of one z parity, two apart in z,
// so that consecutive vertices share the plane of neighbours between them.
#define COLUMN 4

// Past the last vertex of an axis (and below 0, by the unsigned compare) a value is 0.
float old_x(ivec3 v) {
    return any(greaterThanEqual(uvec3(v), uvec3(size))) ? 0.0 : texelFetch(x_sampler, v, 0).x;
}

// The four diagonal neighbours of a vertex in plane z, in the order of `diagonal_direction`.
vec4 neighbour_plane(ivec3 v, int z) {
    vec4 p;
    for (int k = 0; k < 4; ++k) p[k] = old_x(ivec3(v.x + 2 * (k & 1) - 1, v.y + 2 * ((k >> 1) & 1) - 1, z));
    return p;
}

void main() {
    // Invocation z: the parity in its lowest bit, above it the span of 2 · COLUMN z values,
    // inside one tile.
    int z = int(gl_GlobalInvocationID.z);
    ivec3 v = ivec3(gl_GlobalInvocationID.xy, 2 * COLUMN * (z >> 1) + (z & 1));
    if (any(greaterThanEqual(v, size))) return;
    if (tile_takes_collision_path(u_is_top_level, uvec3(v >> 4), block_mask_16_sampler, u_wid_lower, u_wid_upper))
        return;
    vec4 below = neighbour_plane(v, v.z - 1);
    for (int j = 0; j < COLUMN && v.z < size.z; ++j, v.z += 2) {
        vec4 above = neighbour_plane(v, v.z + 1);
        float w = 0.0, sum = 0.0;
        for (int k = 0; k < 8; ++k) {
            w += 1.0;
            sum += 1.0 * (k < 4 ? below[k] : above[k - 4]);
        }
        float value = 0.0;
        if (all(greaterThan(v, ivec3(0)))) value = texelFetch(b_sampler, v, 0).x - (w * texelFetch(x_sampler, v, 0).x - sum) / 4.0;
        imageStore(out_image, v, vec4(value, 0.0, 0.0, 0.0));
        below = above;
    }
}
