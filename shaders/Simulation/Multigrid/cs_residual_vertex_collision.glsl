#version 440 core
// The residual of the vertex operator, r = b − (3 W x(v) − Σ_d O_d T_d) / 16, into the other
// slot of the x chain. Vertices with a coordinate 0 or without a fluid cell hold 0.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

float tile_pass_value(float x, float b, vec2 s) {
    return b - (3.0 * s.x * x - s.y) / 16.0;
}

#define TILE_PASS_SUMS vertex_sums
#include "shaders/Simulation/Multigrid/tile18_pass.glinc"
