#version 440 core
// One of the eight passes of an over-relaxed Gauss-Seidel iteration of the vertex operator, in
// place: x* = (16 b + Σ_d O_d T_d) / (3 W), x_new = x + omega (x* − x). The 27-point stencil
// couples a vertex with all of its neighbours, so the eight parity classes of the tile-local
// coordinates are updated one per pass: invocation l updates the vertex 2 l + pass_offset of
// its tile and reads only vertices of other classes. Vertices with a coordinate 0 or without a
// fluid cell hold 0; neighbours past the last vertex read as 0.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Simulation/Multigrid/tile_inputs.glinc"

uniform ivec3 pass_offset;

float x_at(ivec3 v) {
    if (any(lessThan(v, ivec3(0))) || any(greaterThanEqual(v, size))) return 0.0;
    return load_x(v);
}

float weight_at(ivec3 c, bool collision_path) {
    if (!collision_path) return 1.0;
    if (any(lessThan(c, ivec3(0))) || any(greaterThanEqual(c, size))) return 0.0;
    return cell_weight(texelFetch(collision_sampler, c, 0).r);
}

void main() {
    ivec3 tile_origin = 16 * ivec3(gl_WorkGroupID);
    bool collision_path = tile_takes_collision_path(u_is_top_level, gl_WorkGroupID, block_mask_16_sampler,
                                                    u_wid_lower, u_wid_upper);
    ivec3 v = tile_origin + 2 * ivec3(gl_LocalInvocationID) + pass_offset;
    if (any(greaterThanEqual(v, size))) return;
    float x_new = 0.0;
    if (all(greaterThan(v, ivec3(0)))) {
        float w = 0.0, sum = 0.0;
        for (int k = 0; k < 8; ++k) {
            ivec3 d = diagonal_direction(k);
            float o = weight_at(v + min(d, ivec3(0)), collision_path);
            if (o == 0.0) continue;
            float td = 3.0 * x_at(v + d) + x_at(v + ivec3(d.x, d.y, 0)) + x_at(v + ivec3(d.x, 0, d.z))
                     + x_at(v + ivec3(0, d.y, d.z)) - x_at(v + ivec3(d.x, 0, 0)) - x_at(v + ivec3(0, d.y, 0))
                     - x_at(v + ivec3(0, 0, d.z));
            w += o;
            sum += o * td;
        }
        if (w > 0.0) {
            float x = x_at(v);
            float x_star = (16.0 * load_b(v) + sum) / (3.0 * w);
            x_new = x + omega * (x_star - x);
        }
    }
    imageStore(out_image, v, vec4(x_new, 0.0, 0.0, 0.0));
}
