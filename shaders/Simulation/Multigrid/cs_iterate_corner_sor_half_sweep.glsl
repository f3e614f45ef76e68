#version 440 core
// One half-sweep of the over-relaxed Gauss-Seidel iteration of Iterate_Corner_Collision_SOR
// with no tile staging, for the vertices of the tiles on the plain path (every cell weight 1, x
// in full precision). The iteration is two dispatches:
//   - `u_parity` 0: every even-z vertex of the grid is relaxed from the old values; the new value
//     goes to `even_image` (in full precision, as the tiled program keeps it for its second half)
//     and, for a vertex of a plain tile, to the output;
//   - `u_parity` 1: every odd-z vertex of a plain tile is relaxed from the new even values.
// A tile on the collision path is left to the tiled program, which computes its halo itself from
// the old values; a plain tile reads the even values that its own halo would have held. The
// arithmetic is the tiled program's, so both forms give the same values. Reads x from the
// current slot and writes the next one. Built with SOR_WHOLE_ITERATION, one dispatch runs both
// halves (see below), for levels where no tile takes the collision path.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

#include "shaders/Simulation/Multigrid/tile_inputs.glinc"

// The odd half loads the even values from the image: fetched through a sampler of the same
// R32F texture they cost about 1.3× more CPU time on the software driver.
layout(binding = 1, r32f) uniform image3D even_image;
// Built with SOR_PARITY (0 or 1), the program is the half of that parity alone: the driver runs
// the loads of both halves' neighbours whatever a uniform parity picks.
#ifdef SOR_PARITY
#define u_parity SOR_PARITY
#else
uniform int u_parity;
#endif

// The vertices of one invocation: a column of COLUMN vertices of one z parity, two apart in z,
// so that consecutive vertices share the plane of neighbours between them.
#define COLUMN 4

// Outside the grid (below 0 as well, by the unsigned compare) a value is 0.
float old_x(ivec3 v) {
    return any(greaterThanEqual(uvec3(v), uvec3(size))) ? 0.0 : load_x(v);
}

float new_even_x(ivec3 v) {
    return any(greaterThanEqual(uvec3(v), uvec3(size))) ? 0.0 : imageLoad(even_image, v).x;
}

// The four diagonal neighbours of a vertex in plane z (at x ± 1, y ± 1 of `v`), in the order of
// `diagonal_direction`; from the old values for the even half, from the new even values for the
// odd half.
vec4 neighbour_plane(ivec3 v, int z, bool from_even) {
    vec4 p;
    for (int k = 0; k < 4; ++k) {
        ivec3 n = ivec3(v.x + 2 * (k & 1) - 1, v.y + 2 * ((k >> 1) & 1) - 1, z);
        p[k] = from_even ? new_even_x(n) : old_x(n);
    }
    return p;
}

// The relaxed value of vertex v with every weight 1 from its neighbours below and above, summed
// in the order of `diagonal_direction` (below first).
float relax_plain(ivec3 v, vec4 below, vec4 above) {
    if (any(lessThanEqual(v, ivec3(0))) || any(greaterThanEqual(v, size))) return 0.0;
    float w = 0.0, sum = 0.0;
    for (int k = 0; k < 8; ++k) {
        float o = 1.0;
        w += o;
        sum += o * (k < 4 ? below[k] : above[k - 4]);
    }
    float x = load_x(v);
    float x_star = (4.0 * load_b(v) + sum) / w;
    return x + omega * (x_star - x);
}

#ifdef SOR_WHOLE_ITERATION
// The whole iteration in one dispatch, where every tile takes the plain path. A work group
// relaxes the even-z vertices of its columns and of a ring of one column around them into
// shared memory, from the same old values and with the same arithmetic as the groups that own
// the ring (so they agree bit for bit), and then its odd-z vertices from those. Each of the
// two layers of the group (gl_LocalInvocationID.z) holds its own span of z.
#define RING 10  // the group's 8 columns along x and y and one on either side
shared float even_values[2][COLUMN + 1][RING][RING];

void main() {
    ivec2 origin = ivec2(gl_WorkGroupID.xy * gl_WorkGroupSize.xy) - 1;
    int layer = int(gl_LocalInvocationID.z);
    int base = 2 * COLUMN * int(gl_GlobalInvocationID.z);
    int local = int(gl_LocalInvocationID.x + gl_WorkGroupSize.x * gl_LocalInvocationID.y);
    for (int i = local; i < (COLUMN + 1) * RING * RING; i += int(gl_WorkGroupSize.x * gl_WorkGroupSize.y)) {
        int plane = i / (RING * RING), rx = i % RING, ry = (i / RING) % RING;
        ivec3 v = ivec3(origin.x + rx, origin.y + ry, base + 2 * plane);
        float x_new = 0.0;
        if (all(lessThan(uvec3(v), uvec3(size)))) {
            x_new = relax_plain(v, neighbour_plane(v, v.z - 1, false), neighbour_plane(v, v.z + 1, false));
            // The group's own columns in its span of z.
            if (plane < COLUMN && uint(rx - 1) < 8u && uint(ry - 1) < 8u)
                imageStore(out_image, v, vec4(x_new, 0.0, 0.0, 0.0));
        }
        even_values[layer][plane][ry][rx] = x_new;
    }
    memoryBarrierShared();
    barrier();

    ivec3 v = ivec3(gl_GlobalInvocationID.xy, base + 1);
    if (any(greaterThanEqual(v.xy, size.xy))) return;
    ivec2 r = ivec2(gl_LocalInvocationID.xy) + 1;
    for (int j = 0; j < COLUMN && v.z < size.z; ++j, v.z += 2) {
        vec4 below, above;
        for (int k = 0; k < 4; ++k) {
            int rx = r.x + 2 * (k & 1) - 1, ry = r.y + 2 * ((k >> 1) & 1) - 1;
            below[k] = even_values[layer][j][ry][rx];
            above[k] = even_values[layer][j + 1][ry][rx];
        }
        imageStore(out_image, v, vec4(relax_plain(v, below, above), 0.0, 0.0, 0.0));
    }
}
#else
void main() {
    // The column spans 2 · COLUMN z values starting at a multiple of 2 · COLUMN, inside one tile.
    ivec3 v = ivec3(gl_GlobalInvocationID.xy, 2 * COLUMN * int(gl_GlobalInvocationID.z) + u_parity);
    if (any(greaterThanEqual(v, size))) return;
#ifdef SOR_TILES_FREE
    // Built for a level where no tile takes the collision path: no mask is read.
    const bool plain = true;
#else
    bool plain = !tile_takes_collision_path(u_is_top_level, uvec3(v >> 4), block_mask_16_sampler, u_wid_lower,
                                            u_wid_upper);
#endif
    bool from_even = u_parity == 1;
    if (from_even && !plain) return;
    vec4 below = neighbour_plane(v, v.z - 1, from_even);
    for (int j = 0; j < COLUMN && v.z < size.z; ++j, v.z += 2) {
        vec4 above = neighbour_plane(v, v.z + 1, from_even);
        float x_new = relax_plain(v, below, above);
        if (!from_even) imageStore(even_image, v, vec4(x_new, 0.0, 0.0, 0.0));
        if (plain) imageStore(out_image, v, vec4(x_new, 0.0, 0.0, 0.0));
        below = above;
    }
}
#endif
