#version 440 core
// One damped Jacobi sweep of the vertex operator, whose 27-point stencil is exactly minus the
// divergence of the cell gradient: x* = (16 b + Σ_d O_d T_d) / (3 W), x_new = x + 0.5 (x* − x).
// Vertices with a coordinate 0 or without a fluid cell hold 0; all reads are old values. Reads
// x from the current slot and writes the next one; the damping is fixed, `omega` is not used.
// With `u_collision_tiles_only` the tiles on the plain path are left to Iterate_Vertex_Columns.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

float tile_pass_value(float x, float b, vec2 s) {
    float x_star = (16.0 * b + s.y) / (3.0 * s.x);
    return x + 0.5 * (x_star - x);
}

#define TILE_PASS_SUMS vertex_sums
#define TILE_SIZE_UNSIGNED
#define TILE_PASS_COLLISION_TILES_ONLY
#include "shaders/Simulation/Multigrid/tile18_pass.glinc"
