#version 440 core
// The residual of the vertex operator, r = b − (3 W x(v) − Σ_d O_d T_d) / 16, into the other
// slot of the x chain. Vertices with a coordinate 0 or without a fluid cell hold 0.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Simulation/Multigrid/multigrid.glinc"

layout(binding = 0) uniform sampler3D x_sampler;
layout(binding = 1) uniform sampler3D b_sampler;
layout(binding = 2) uniform usampler3D collision_sampler;
layout(binding = 3) uniform usampler3D block_mask_16_sampler;
layout(binding = 0) writeonly uniform image3D residual_image;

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
        vec2 s = vertex_sums(t, v, collision_path);
        float r = 0.0;
        if (s.x > 0.0 && all(greaterThan(v, ivec3(0))))
            r = texelFetch(b_sampler, v, 0).x - (3.0 * s.x * tile_x(t, collision_path) - s.y) / 16.0;
        imageStore(residual_image, v, vec4(r, 0.0, 0.0, 0.0));
    }
}
