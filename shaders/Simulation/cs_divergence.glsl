#version 440 core
// The divergence at every pressure vertex: minus the sum of the velocity differences across the
// vertex (each side the mean over its four adjacent cells), plus the divergence source of the
// vertex's cell. Vertices on the low faces (a coordinate 0) hold 0; after the solve, vertices
// inside a collider hold 0 as well. Optionally writes the first guess of the pressure.
//
// One work group per 16³ tile of vertices, eight per invocation.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Simulation/Multigrid/multigrid.glinc"

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 1) uniform sampler3D extra_divergence_sampler;
layout(binding = 2) uniform usampler3D collision_sampler;
layout(binding = 0) writeonly uniform image3D divergence_image;
layout(binding = 1) writeonly uniform image3D pressure_image;

uniform ivec3 size;
uniform bool is_pre_divergence;
uniform bool initialize_pressure;

// The eight cells around vertex v are v - 1 + (0 or 1) per axis, all inside the grid for the
// vertices that compute (0 < v < size), so each is one direct read; on a software driver the
// work group's shared-memory tile and its barrier cost more than the reads they spared, and so
// does a column of vertices per invocation that reads each plane of cells once (1.3-1.5× the
// bare stencil in CPU time at 96³ and 128³, against 1.05-1.08× for this form).
void main() {
    ivec3 tile_origin = 16 * ivec3(gl_WorkGroupID);
    ivec3 local_id = ivec3(gl_LocalInvocationID);
    for (int k = 0; k < 8; ++k) {
        ivec3 v = tile_origin + tile_vertex(local_id, k);
        if (any(greaterThanEqual(v, size))) continue;
        float divergence = 0.0;
        if (all(greaterThan(v, ivec3(0)))) {
            // Offset 1 on an axis is the side of the cells whose index on that axis equals v's.
            vec3 high = vec3(0.0), low = vec3(0.0);
            for (int c = 0; c < 8; ++c) {
                ivec3 o = ivec3(c & 1, (c >> 1) & 1, (c >> 2) & 1);
                vec3 u = texelFetch(velocity_sampler, v - 1 + o, 0).xyz;
                high += mix(vec3(0.0), u, vec3(o));
                low += mix(u, vec3(0.0), vec3(o));
            }
            vec3 difference = (high - low) * 0.25;
            divergence = -(difference.x + difference.y + difference.z) + texelFetch(extra_divergence_sampler, v, 0).x;
            if (!is_pre_divergence && (texelFetch(collision_sampler, v, 0).r & 1u) == 0u) divergence = 0.0;
        }
        imageStore(divergence_image, v, vec4(divergence, 0.0, 0.0, 0.0));
        if (initialize_pressure) imageStore(pressure_image, v, vec4(divergence * (8.0 / 9.0) / 8.0, 0.0, 0.0, 0.0));
    }
}
