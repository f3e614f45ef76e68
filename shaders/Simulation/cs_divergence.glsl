#version 440 core
// The divergence at every pressure vertex: minus the sum of the velocity differences across the
// vertex (each side the mean over its four adjacent cells), plus the divergence source of the
// vertex's cell. Vertices on the low faces (a coordinate 0) hold 0; after the solve, vertices
// inside a collider hold 0 as well. Optionally writes the first guess of the pressure.
//
// One work group per 16³ tile of vertices; the tile's cells with a one-cell halo on the low
// side (17³) pass through shared memory as half floats.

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

#define HALO 17
#define HALO_CELLS (HALO * HALO * HALO)

// x and y velocity of each cell, and the z velocity of cell pairs (entry j holds cells 2j and
// 2j + 1), so the tile stays within 32 KiB.
shared uint s_xy[HALO_CELLS];
shared uint s_z[(HALO_CELLS + 1) / 2];

vec3 load_cell(ivec3 tile_origin, int index) {
    ivec3 l = ivec3(index % HALO, (index / HALO) % HALO, index / (HALO * HALO));
    ivec3 cell = tile_origin - 1 + l;
    if (any(lessThan(cell, ivec3(0))) || any(greaterThanEqual(cell, size))) return vec3(0.0);
    return texelFetch(velocity_sampler, cell, 0).xyz;
}

vec3 cell_velocity(ivec3 l) {
    int index = (l.z * HALO + l.y) * HALO + l.x;
    vec2 xy = unpackHalf2x16(s_xy[index]);
    vec2 z = unpackHalf2x16(s_z[index >> 1]);
    return vec3(xy, (index & 1) == 0 ? z.x : z.y);
}

void main() {
    ivec3 tile_origin = 16 * ivec3(gl_WorkGroupID);
    int invocation = int(gl_LocalInvocationIndex);
    for (int pair = invocation; pair < (HALO_CELLS + 1) / 2; pair += 512) {
        vec3 a = load_cell(tile_origin, 2 * pair);
        vec3 b = 2 * pair + 1 < HALO_CELLS ? load_cell(tile_origin, 2 * pair + 1) : vec3(0.0);
        s_xy[2 * pair] = packHalf2x16(a.xy);
        if (2 * pair + 1 < HALO_CELLS) s_xy[2 * pair + 1] = packHalf2x16(b.xy);
        s_z[pair] = packHalf2x16(vec2(a.z, b.z));
    }
    barrier();

    ivec3 local_id = ivec3(gl_LocalInvocationID);
    for (int k = 0; k < 8; ++k) {
        ivec3 t = tile_vertex(local_id, k);
        ivec3 v = tile_origin + t;
        if (any(greaterThanEqual(v, size))) continue;
        float divergence = 0.0;
        if (all(greaterThan(v, ivec3(0)))) {
            // The cells around v sit at shared coordinates t + (0 or 1) per axis; offset 1 is
            // the side of the cells whose index on that axis equals v's.
            vec3 high = vec3(0.0), low = vec3(0.0);
            for (int c = 0; c < 8; ++c) {
                ivec3 o = ivec3(c & 1, (c >> 1) & 1, (c >> 2) & 1);
                vec3 u = cell_velocity(t + o);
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
