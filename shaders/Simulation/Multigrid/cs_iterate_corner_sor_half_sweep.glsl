#version 440 core
// One half-sweep of the over-relaxed Gauss-Seidel iteration of Iterate_Corner_Collision_SOR
// with one invocation per vertex and no tile staging, for the vertices of the tiles on the plain
// path (every cell weight 1, x in full precision). The iteration is two dispatches:
//   - `u_parity` 0: every even-z vertex of the grid is relaxed from the old values; the new value
//     goes to `even_image` (in full precision, as the tiled program keeps it for its second half)
//     and, for a vertex of a plain tile, to the output;
//   - `u_parity` 1: every odd-z vertex of a plain tile is relaxed from the new even values.
// A tile on the collision path is left to the tiled program, which computes its halo itself from
// the old values; a plain tile reads the even values that its own halo would have held. The
// arithmetic is the tiled program's, so both forms give the same values. Reads x from the
// current slot and writes the next one.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

#include "shaders/Simulation/Multigrid/tile_inputs.glinc"

layout(binding = 1, r32f) uniform image3D even_image;
uniform int u_parity;

float old_x(ivec3 v) {
    return any(greaterThanEqual(v, size)) ? 0.0 : texelFetch(x_sampler, v, 0).x;
}

float new_even_x(ivec3 v) {
    return any(greaterThanEqual(v, size)) ? 0.0 : imageLoad(even_image, v).x;
}

// The relaxed value of vertex v with every weight 1; the neighbours (all of the other z parity)
// come from the old values for the even half and from the new even values for the odd half.
float relax_plain(ivec3 v, bool from_even) {
    if (any(lessThanEqual(v, ivec3(0))) || any(greaterThanEqual(v, size))) return 0.0;
    float w = 0.0, sum = 0.0;
    for (int k = 0; k < 8; ++k) {
        ivec3 d = diagonal_direction(k);
        float o = 1.0;
        w += o;
        sum += o * (from_even ? new_even_x(v + d) : old_x(v + d));
    }
    float x = texelFetch(x_sampler, v, 0).x;
    float x_star = (4.0 * texelFetch(b_sampler, v, 0).x + sum) / w;
    return x + omega * (x_star - x);
}

void main() {
    ivec3 v = ivec3(gl_GlobalInvocationID.xy, 2 * int(gl_GlobalInvocationID.z) + u_parity);
    if (any(greaterThanEqual(v, size))) return;
    bool plain = !tile_takes_collision_path(u_is_top_level, uvec3(v >> 4), block_mask_16_sampler, u_wid_lower,
                                            u_wid_upper);
    if (u_parity == 0) {
        float x_new = relax_plain(v, false);
        imageStore(even_image, v, vec4(x_new, 0.0, 0.0, 0.0));
        if (plain) imageStore(out_image, v, vec4(x_new, 0.0, 0.0, 0.0));
    } else if (plain) {
        imageStore(out_image, v, vec4(relax_plain(v, true), 0.0, 0.0, 0.0));
    }
}
