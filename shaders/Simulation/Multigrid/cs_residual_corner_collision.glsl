#version 440 core
// The residual of the corner operator, r = b − (W x(v) − Σ_d O_d x(v + d)) / 4, into the other
// slot of the x chain. Vertices with a coordinate 0 or without a fluid cell hold 0. With
// `u_collision_tiles_only` the tiles on the plain path are left to Residual_Corner_Columns.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

float tile_pass_value(float x, float b, vec2 s) {
    return b - (s.x * x - s.y) / 4.0;
}

#define TILE_PASS_SUMS corner_sums
#define TILE_PASS_COLLISION_TILES_ONLY
#include "shaders/Simulation/Multigrid/tile18_pass.glinc"
