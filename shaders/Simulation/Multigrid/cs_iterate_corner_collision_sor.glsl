#version 440 core
// One over-relaxed Gauss-Seidel iteration of the corner operator, in two half-sweeps by z
// parity: x* = (4 b + Σ_d O_d x(v + d)) / W and x_new = x + omega (x* − x). The corner stencil
// couples a vertex only with vertices of the other z parity, so every even-z vertex is updated
// from the old odd values first, and then every odd-z vertex from the new even values.
//
// A tile needs the new even values of the halo ring around it as well; it computes them itself
// from the old values, so the shared tile has a halo of 2 in x and y, 1 below and 2 above in z
// (19 × 20 × 20). Halo vertices past the upper faces read x = 0 (weight 1), below coordinate 0
// the coordinate-0 value. Vertices with a coordinate ≤ 0 or ≥ the size, or without a fluid cell,
// hold 0. Reads x from the current slot and writes the next one.
//
// With `u_collision_tiles_only` the tiles on the plain path are left to the half-sweep program
// (cs_iterate_corner_sor_half_sweep), which gives them the same values.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Simulation/Multigrid/tile_inputs.glinc"

#define SX 20
#define SY 20
#define SZ 19
#define ENTRIES (SX * SY * SZ)
// Tile-local coordinates t map to shared coordinates t + (2, 2, 1).
#define ORIGIN_OFFSET ivec3(2, 2, 1)

uniform bool u_collision_tiles_only;

shared uint s_tile[ENTRIES];

int shared_index(ivec3 t) {
    ivec3 l = t + ORIGIN_OFFSET;
    return (l.z * SY + l.y) * SX + l.x;
}

float value_x(uint e, bool collision_path) {
    return collision_path ? unpackHalf2x16(e).x : uintBitsToFloat(e);
}

float value_weight(uint e, bool collision_path) {
    return collision_path ? unpackHalf2x16(e).y : 1.0;
}

uint pack_value(float x, float o, bool collision_path) {
    return collision_path ? packHalf2x16(vec2(x, o)) : floatBitsToUint(x);
}

// The relaxed value of the vertex at tile-local t (grid vertex v) from the shared tile.
float relax(ivec3 t, ivec3 v, bool collision_path) {
    if (any(lessThanEqual(v, ivec3(0))) || any(greaterThanEqual(v, size))) return 0.0;
    float w = 0.0, sum = 0.0;
    for (int k = 0; k < 8; ++k) {
        ivec3 d = diagonal_direction(k);
        float o = value_weight(s_tile[shared_index(t + min(d, ivec3(0)))], collision_path);
        w += o;
        sum += o * value_x(s_tile[shared_index(t + d)], collision_path);
    }
    if (w == 0.0) return 0.0;
    float x = value_x(s_tile[shared_index(t)], collision_path);
    float x_star = (4.0 * load_b(v) + sum) / w;
    return x + omega * (x_star - x);
}

void main() {
    ivec3 tile_origin = 16 * ivec3(gl_WorkGroupID);
    bool collision_path = tile_takes_collision_path(u_is_top_level, gl_WorkGroupID, block_mask_16_sampler,
                                                    u_wid_lower, u_wid_upper);
    if (u_collision_tiles_only && !collision_path) return;
    int invocation = int(gl_LocalInvocationIndex);

    for (int i = invocation; i < ENTRIES; i += 512) {
        ivec3 t = ivec3(i % SX, (i / SX) % SY, i / (SX * SY)) - ORIGIN_OFFSET;
        ivec3 v = max(tile_origin + t, ivec3(0));
        float x = 0.0, o = 1.0;
        if (all(lessThan(v, size))) {
            x = load_x(v);
            if (collision_path) o = cell_weight(texelFetch(collision_sampler, v, 0).r);
        }
        s_tile[i] = pack_value(x, o, collision_path);
    }
    barrier();

    // First half-sweep: the even-z vertices of the tile and of its halo ring (x, y from −1 to
    // 16, z from 0 to 16), from the old odd values. Writing them in place is safe: this half
    // reads only odd-z entries besides each vertex's own.
    const int even_count = 18 * 18 * 9;
    for (int i = invocation; i < even_count; i += 512) {
        ivec3 t = ivec3(i % 18 - 1, (i / 18) % 18 - 1, 2 * (i / (18 * 18)));
        ivec3 v = tile_origin + t;
        uint e = s_tile[shared_index(t)];
        float x_new = relax(t, v, collision_path);
        s_tile[shared_index(t)] = pack_value(x_new, value_weight(e, collision_path), collision_path);
    }
    barrier();

    // Second half-sweep: the odd-z vertices of the tile from the new even values; the even
    // ones are stored as the first half left them.
    ivec3 local_id = ivec3(gl_LocalInvocationID);
    for (int k = 0; k < 8; ++k) {
        ivec3 t = tile_vertex(local_id, k);
        ivec3 v = tile_origin + t;
        if (any(greaterThanEqual(v, size))) continue;
        float x_new = (t.z & 1) == 1 ? relax(t, v, collision_path)
                                     : value_x(s_tile[shared_index(t)], collision_path);
        imageStore(out_image, v, vec4(x_new, 0.0, 0.0, 0.0));
    }
}
