#version 440 core
// One damped Jacobi sweep of Iterate_Vertex_Collision with no tile staging, for the vertices of
// the tiles on the plain path (every cell weight 1). Each invocation relaxes a column of COLUMN
// consecutive vertices along z and keeps the three 3 × 3 planes of neighbours around the
// current vertex, so that the next vertex loads one new plane. The terms are summed in the
// tiled program's order, so both forms give the same values. A tile on the collision path is
// left to the tiled program. Reads x from the current slot and writes the next one.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

#define TILE_SIZE_UNSIGNED
#include "shaders/Simulation/Multigrid/tile_inputs.glinc"

#define COLUMN 8

// The 3 × 3 neighbours of a vertex in one plane: rows at y − 1, y, y + 1, each (x − 1, x, x + 1).
struct Plane {
    vec3 r[3];
};

// Outside the grid (below 0 as well, by the unsigned compare) a value is 0.
float old_x(ivec3 v) {
    return any(greaterThanEqual(uvec3(v), size)) ? 0.0 : texelFetch(x_sampler, v, 0).x;
}

Plane load_plane(ivec3 v, int z) {
    Plane p;
    for (int oy = 0; oy < 3; ++oy)
        for (int ox = 0; ox < 3; ++ox) p.r[oy][ox] = old_x(ivec3(v.x + ox - 1, v.y + oy - 1, z));
    return p;
}

// T_d of the direction (dx, dy, dz), with `zd` the plane at z + dz and `z0` the vertex's own
// plane: 3 x(v + d) + the three edge neighbours towards d − the three face neighbours towards d,
// in the order of the tiled program.
float direction_term(Plane zd, Plane z0, int dx, int dy) {
    int cx = dx + 1, cy = dy + 1;
    return 3.0 * zd.r[cy][cx] + z0.r[cy][cx] + zd.r[1][cx] + zd.r[cy][1] - z0.r[1][cx] - z0.r[cy][1] - zd.r[1][1];
}

void main() {
    ivec3 v = ivec3(gl_GlobalInvocationID.xy, COLUMN * int(gl_GlobalInvocationID.z));
    ivec3 grid = GRID_SIZE;
    if (any(greaterThanEqual(v, grid))) return;
    if (tile_takes_collision_path(u_is_top_level, uvec3(v >> 4), block_mask_16_sampler, u_wid_lower, u_wid_upper))
        return;
    Plane below = load_plane(v, v.z - 1);
    Plane mid = load_plane(v, v.z);
    for (int j = 0; j < COLUMN && v.z < grid.z; ++j, v.z += 1) {
        Plane above = load_plane(v, v.z + 1);
        float w = 0.0, sum = 0.0;
        for (int k = 0; k < 8; ++k) {
            int dx = 2 * (k & 1) - 1, dy = 2 * ((k >> 1) & 1) - 1;
            float td = (k & 4) != 0 ? direction_term(above, mid, dx, dy) : direction_term(below, mid, dx, dy);
            w += 1.0;
            sum += td;
        }
        float value = 0.0;
        if (all(greaterThan(v, ivec3(0)))) {
            float x = mid.r[1][1];
            float x_star = (16.0 * texelFetch(b_sampler, v, 0).x + sum) / (3.0 * w);
            value = x + 0.5 * (x_star - x);
        }
        imageStore(out_image, v, vec4(value, 0.0, 0.0, 0.0));
        below = mid;
        mid = above;
    }
}
