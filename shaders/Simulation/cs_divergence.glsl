#version 440 core
// The divergence at every pressure vertex: minus the sum of the velocity differences across the
// vertex (each side the mean over its four adjacent cells), plus the divergence source of the
// vertex's cell. Vertices on the low faces (a coordinate 0) hold 0; after the solve, vertices
// inside a collider hold 0 as well. Optionally writes the first guess of the pressure.
//
// One invocation per column of COLUMN vertices along z.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 1) uniform sampler3D extra_divergence_sampler;
layout(binding = 2) uniform usampler3D collision_sampler;
layout(binding = 0) writeonly uniform image3D divergence_image;
layout(binding = 1) writeonly uniform image3D pressure_image;

uniform ivec3 size;
uniform bool is_pre_divergence;
uniform bool initialize_pressure;

#define COLUMN 8

// The four cells of plane z around the column, v.xy - 1 + (0 or 1) per axis, in the order
// x first. All are inside the grid for the columns that compute (0 < v.xy < size.xy).
void cell_plane(ivec2 xy, int z, out vec3 u[4]) {
    for (int k = 0; k < 4; ++k) u[k] = texelFetch(velocity_sampler, ivec3(xy - 1 + ivec2(k & 1, k >> 1), z), 0).xyz;
}

// The eight cells around vertex v are its plane below (z − 1) and its plane (z). Consecutive
// vertices of a column share a plane, so each cell is read once per column; on a software
// driver a work group's shared-memory tile and its barrier cost more than the reads they spared.
// The sums run over the eight cells in the order x, then y, then z, as for one vertex alone.
void main() {
    ivec3 v = ivec3(gl_GlobalInvocationID.xy, COLUMN * int(gl_GlobalInvocationID.z));
    if (any(greaterThanEqual(v, size))) return;
    bool inner_column = all(greaterThan(v.xy, ivec2(0)));
    vec3 below[4], above[4];
    if (inner_column && v.z > 0) cell_plane(v.xy, v.z - 1, below);
    for (int j = 0; j < COLUMN && v.z < size.z; ++j, ++v.z) {
        float divergence = 0.0;
        if (inner_column) {
            cell_plane(v.xy, v.z, above);
            if (v.z > 0) {
                // Offset 1 on an axis is the side of the cells whose index on that axis equals v's.
                vec3 high = vec3(0.0), low = vec3(0.0);
                for (int c = 0; c < 8; ++c) {
                    vec3 o = vec3(c & 1, (c >> 1) & 1, (c >> 2) & 1);
                    vec3 u = c < 4 ? below[c] : above[c - 4];
                    high += mix(vec3(0.0), u, o);
                    low += mix(u, vec3(0.0), o);
                }
                vec3 difference = (high - low) * 0.25;
                divergence = -(difference.x + difference.y + difference.z) + texelFetch(extra_divergence_sampler, v, 0).x;
                if (!is_pre_divergence && (texelFetch(collision_sampler, v, 0).r & 1u) == 0u) divergence = 0.0;
            }
            below = above;
        }
        imageStore(divergence_image, v, vec4(divergence, 0.0, 0.0, 0.0));
        if (initialize_pressure) imageStore(pressure_image, v, vec4(divergence * (8.0 / 9.0) / 8.0, 0.0, 0.0, 0.0));
    }
}
