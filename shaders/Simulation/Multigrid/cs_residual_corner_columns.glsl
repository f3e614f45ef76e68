#version 440 core
// The residual of Residual_Corner_Collision with no tile staging, for the vertices of the tiles
// on the plain path (every cell weight 1): r = b − (8 x(v) − Σ_d x(v + d)) / 4 over the eight
// diagonal neighbours, summed in the tiled program's order, so both forms give the same values.
// Vertices with a coordinate 0 hold 0. A tile on the collision path is left to the tiled
// program. Writes the other slot of the x chain. An invocation takes the columns of 2 × 2
// vertices of one x and y parity (`parity_quad_origin`), which share their neighbours.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

#include "shaders/Simulation/Multigrid/tile_inputs.glinc"

// The vertices of one invocation: a column of COLUMN vertices of one z parity, two apart in z,
// so that consecutive vertices share the plane of neighbours between them.
#define COLUMN 4

// Past the last vertex of an axis (and below 0, by the unsigned compare) a value is 0.
float old_x(ivec3 v) {
    return any(greaterThanEqual(uvec3(v), uvec3(size))) ? 0.0 : load_x(v);
}

// The 3 × 3 diagonal neighbours in plane z of the invocation's four vertices (see
// `parity_quad_origin`), rows along y, each along x.
struct Quad_Plane {
    vec3 r[3];
};

Quad_Plane quad_plane(ivec2 origin, int z) {
    Quad_Plane p;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) p.r[j][i] = old_x(ivec3(origin.x - 1 + 2 * i, origin.y - 1 + 2 * j, z));
    return p;
}

// The residual of the quad's vertex q at v + 2q (called with a constant q each); the eight
// neighbours in the order of `diagonal_direction`, below first.
void residual_quad_vertex(ivec3 v, ivec2 q, Quad_Plane below, Quad_Plane above) {
    ivec3 u = ivec3(v.xy + 2 * q, v.z);
    if (any(greaterThanEqual(u.xy, size.xy))) return;
    vec4 lower = vec4(below.r[q.y][q.x], below.r[q.y][q.x + 1], below.r[q.y + 1][q.x], below.r[q.y + 1][q.x + 1]);
    vec4 upper = vec4(above.r[q.y][q.x], above.r[q.y][q.x + 1], above.r[q.y + 1][q.x], above.r[q.y + 1][q.x + 1]);
    float w = 0.0, sum = 0.0;
    for (int k = 0; k < 8; ++k) {
        w += 1.0;
        sum += 1.0 * (k < 4 ? lower[k] : upper[k - 4]);
    }
    float value = 0.0;
    if (all(greaterThan(u, ivec3(0)))) value = load_b(u) - (w * load_x(u) - sum) / 4.0;
    imageStore(out_image, u, vec4(value, 0.0, 0.0, 0.0));
}

void main() {
    // Invocation z: the parity in its lowest bit, above it the span of 2 · COLUMN z values,
    // inside one tile.
    int z = int(gl_GlobalInvocationID.z);
    ivec3 v = ivec3(parity_quad_origin(gl_GlobalInvocationID.xy), 2 * COLUMN * (z >> 1) + (z & 1));
    if (any(greaterThanEqual(v, size))) return;
    if (tile_takes_collision_path(u_is_top_level, uvec3(v >> 4), block_mask_16_sampler, u_wid_lower, u_wid_upper))
        return;
    Quad_Plane below = quad_plane(v.xy, v.z - 1);
    for (int j = 0; j < COLUMN && v.z < size.z; ++j, v.z += 2) {
        Quad_Plane above = quad_plane(v.xy, v.z + 1);
        residual_quad_vertex(v, ivec2(0, 0), below, above);
        residual_quad_vertex(v, ivec2(1, 0), below, above);
        residual_quad_vertex(v, ivec2(0, 1), below, above);
        residual_quad_vertex(v, ivec2(1, 1), below, above);
        below = above;
    }
}
