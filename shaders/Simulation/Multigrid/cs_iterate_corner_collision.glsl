#version 440 core
// One damped Jacobi sweep of the corner operator: x* = (4 b + Σ_d O_d x(v + d)) / W over the
// eight diagonal neighbours, x_new = x + (8/9)(x* − x). Vertices with a coordinate 0 or without
// a fluid cell (W = 0) hold 0. Reads x from the current slot and writes the next one; the
// damping is fixed, `omega` is not used.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

float tile_pass_value(float x, float b, vec2 s) {
    float x_star = (4.0 * b + s.y) / s.x;
    return x + (8.0 / 9.0) * (x_star - x);
}

#define TILE_PASS_SUMS corner_sums
#include "shaders/Simulation/Multigrid/tile18_pass.glinc"
