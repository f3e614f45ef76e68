#version 440 core
// One damped Jacobi sweep of the corner operator: x* = (4 b + Σ_d O_d x(v + d)) / W over the
// eight diagonal neighbours, x_new = x + (8/9)(x* − x). Vertices with a coordinate 0 or without
// a fluid cell (W = 0) hold 0. Reads x from the current slot and writes the next one.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Simulation/Multigrid/multigrid.glinc"

layout(binding = 0) uniform sampler3D x_sampler;
layout(binding = 1) uniform sampler3D b_sampler;
layout(binding = 2) uniform usampler3D collision_sampler;
layout(binding = 3) uniform usampler3D block_mask_16_sampler;
layout(binding = 0) writeonly uniform image3D x_image;

uniform float omega;  // not used: the damping is fixed
uniform bool u_is_top_level;
uniform ivec3 size;
uniform uvec3 u_wid_lower;
uniform uvec3 u_wid_upper;

#define GRID_SIZE size
#include "shaders/Simulation/Multigrid/tile18.glinc"

void main() {
    ivec3 tile_origin = 16 * ivec3(gl_WorkGroupID);
    bool collision_path = tile_takes_collision_path(u_is_top_level, gl_WorkGroupID, block_mask_16_sampler,
                                                    u_wid_lower, u_wid_upper);
    load_tile(tile_origin, collision_path);
    ivec3 local_id = ivec3(gl_LocalInvocationID);
    for (int k = 0; k < 8; ++k) {
        ivec3 t = tile_vertex(local_id, k);
        ivec3 v = tile_origin + t;
        if (any(greaterThanEqual(v, size))) continue;
        vec2 s = corner_sums(t, v, collision_path);
        float x_new = 0.0;
        if (s.x > 0.0 && all(greaterThan(v, ivec3(0)))) {
            float x = tile_x(t, collision_path);
            float x_star = (4.0 * texelFetch(b_sampler, v, 0).x + s.y) / s.x;
            x_new = x + (8.0 / 9.0) * (x_star - x);
        }
        imageStore(x_image, v, vec4(x_new, 0.0, 0.0, 0.0));
    }
}
