#version 440 core
// One damped Jacobi sweep of Iterate_Vertex_Collision with no tile staging, for the vertices of
// the tiles on the plain path (every cell weight 1). Each invocation relaxes 2 × 2 columns of
// COLUMN consecutive vertices along z and keeps the three planes of neighbours around the
// current vertices, so that the next ones load one new plane. The terms are summed in the
// tiled program's order, so both forms give the same values. A tile on the collision path is
// left to the tiled program. Reads x from the current slot and writes the next one.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

#define TILE_SIZE_UNSIGNED
#include "shaders/Simulation/Multigrid/tile_inputs.glinc"

// A column of 16 spans the tile: 4.5 fetches a vertex for its neighbours (5 with eight).
#define COLUMN 16

// The 4 × 4 values of one plane around an invocation's 2 × 2 vertices (x0, y0) + (0 or 1 per
// axis): rows at y0 − 1 … y0 + 2, each (x0 − 1 … x0 + 2). The four vertices' 3 × 3 neighbourhoods
// overlap, so the invocation fetches 16 values a plane for its four vertices instead of 36.
struct Plane {
    vec4 r[4];
};

// Outside the grid (below 0 as well, by the unsigned compare) a value is 0.
float old_x(ivec3 v) {
    return any(greaterThanEqual(uvec3(v), size)) ? 0.0 : load_x(v);
}

Plane load_plane(ivec3 v, int z) {
    Plane p;
    for (int oy = 0; oy < 4; ++oy)
        for (int ox = 0; ox < 4; ++ox) p.r[oy][ox] = old_x(ivec3(v.x + ox - 1, v.y + oy - 1, z));
    return p;
}

// T_d of the direction (dx, dy, dz) for the vertex (s.x, s.y) of the invocation's 2 × 2, with
// `zd` the plane at z + dz and `z0` the vertex's own plane: 3 x(v + d) + the three edge
// neighbours towards d − the three face neighbours towards d, in the order of the tiled program.
float direction_term(Plane zd, Plane z0, ivec2 s, int dx, int dy) {
    int cx = s.x + dx + 1, cy = s.y + dy + 1, mx = s.x + 1, my = s.y + 1;
    return 3.0 * zd.r[cy][cx] + z0.r[cy][cx] + zd.r[my][cx] + zd.r[cy][mx] - z0.r[my][cx] - z0.r[cy][mx] - zd.r[my][mx];
}

// Relaxes the vertex (s.x, s.y) of the invocation's 2 × 2 at v + s; called with a constant s
// each, so that every plane index is a constant.
void relax(ivec3 v, ivec2 s, ivec3 grid, Plane below, Plane mid, Plane above) {
    ivec3 u = ivec3(v.xy + s, v.z);
    if (any(greaterThanEqual(u.xy, grid.xy))) return;
    float w = 0.0, sum = 0.0;
    for (int k = 0; k < 8; ++k) {
        int dx = 2 * (k & 1) - 1, dy = 2 * ((k >> 1) & 1) - 1;
        float td = (k & 4) != 0 ? direction_term(above, mid, s, dx, dy) : direction_term(below, mid, s, dx, dy);
        w += 1.0;
        sum += td;
    }
    float value = 0.0;
    if (all(greaterThan(u, ivec3(0)))) {
        float x = mid.r[s.y + 1][s.x + 1];
        float x_star = (16.0 * load_b(u) + sum) / (3.0 * w);
        value = x + 0.5 * (x_star - x);
    }
    imageStore(out_image, u, vec4(value, 0.0, 0.0, 0.0));
}

void main() {
    ivec3 v = ivec3(2 * ivec2(gl_GlobalInvocationID.xy), COLUMN * int(gl_GlobalInvocationID.z));
    ivec3 grid = GRID_SIZE;
    if (any(greaterThanEqual(v, grid))) return;
    // The 2 × 2 vertices lie in one 16³ tile.
    if (tile_takes_collision_path(u_is_top_level, uvec3(v >> 4), block_mask_16_sampler, u_wid_lower, u_wid_upper))
        return;
    Plane below = load_plane(v, v.z - 1);
    Plane mid = load_plane(v, v.z);
    for (int j = 0; j < COLUMN && v.z < grid.z; ++j, v.z += 1) {
        Plane above = load_plane(v, v.z + 1);
        relax(v, ivec2(0, 0), grid, below, mid, above);
        relax(v, ivec2(1, 0), grid, below, mid, above);
        relax(v, ivec2(0, 1), grid, below, mid, above);
        relax(v, ivec2(1, 1), grid, below, mid, above);
        below = mid;
        mid = above;
    }
}
