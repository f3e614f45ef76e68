#version 440 core
// High-pass filter against checkerboard and alternating velocity patterns: for every cell
// w = (16 v − 4 F + C) / 32, with F the sum of the six face neighbours and C the sum of the
// eight corner neighbours (reads clamped to the grid), and the new velocity is v − strength · w.
// A checkerboard gives w = v, a constant or linear field w = 0.
//
// One work group per 16³ tile; the tile with a one-cell halo on every side (18³) passes through
// shared memory as half floats, x and y first, then z, so the tile stays within 32 KiB.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Simulation/Multigrid/multigrid.glinc"

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 0) writeonly uniform image3D velocity_image;

uniform float hourglass_filter_strength;
uniform ivec3 size;

#define HALO 18
#define HALO_CELLS (HALO * HALO * HALO)

shared uint s_values[HALO_CELLS];

int halo_index(ivec3 l) {
    return (l.z * HALO + l.y) * HALO + l.x;
}

vec3 cell_velocity(ivec3 tile_origin, int index) {
    ivec3 l = ivec3(index % HALO, (index / HALO) % HALO, index / (HALO * HALO));
    ivec3 cell = clamp(tile_origin - 1 + l, ivec3(0), size - 1);
    return texelFetch(velocity_sampler, cell, 0).xyz;
}

// The filter's w for one channel pair, from the shared tile.
vec2 high_pass(ivec3 t) {
    ivec3 l = t + 1;
    vec2 centre = unpackHalf2x16(s_values[halo_index(l)]);
    vec2 faces = vec2(0.0);
    faces += unpackHalf2x16(s_values[halo_index(l + ivec3(1, 0, 0))]);
    faces += unpackHalf2x16(s_values[halo_index(l - ivec3(1, 0, 0))]);
    faces += unpackHalf2x16(s_values[halo_index(l + ivec3(0, 1, 0))]);
    faces += unpackHalf2x16(s_values[halo_index(l - ivec3(0, 1, 0))]);
    faces += unpackHalf2x16(s_values[halo_index(l + ivec3(0, 0, 1))]);
    faces += unpackHalf2x16(s_values[halo_index(l - ivec3(0, 0, 1))]);
    vec2 corners = vec2(0.0);
    for (int k = 0; k < 8; ++k) corners += unpackHalf2x16(s_values[halo_index(l + diagonal_direction(k))]);
    return (16.0 * centre - 4.0 * faces + corners) / 32.0;
}

void main() {
    ivec3 tile_origin = 16 * ivec3(gl_WorkGroupID);
    ivec3 local_id = ivec3(gl_LocalInvocationID);
    int invocation = int(gl_LocalInvocationIndex);

    for (int i = invocation; i < HALO_CELLS; i += 512) s_values[i] = packHalf2x16(cell_velocity(tile_origin, i).xy);
    barrier();
    vec2 w_xy[8];
    for (int k = 0; k < 8; ++k) w_xy[k] = high_pass(tile_vertex(local_id, k));
    barrier();
    for (int i = invocation; i < HALO_CELLS; i += 512) s_values[i] = packHalf2x16(vec2(cell_velocity(tile_origin, i).z, 0.0));
    barrier();

    for (int k = 0; k < 8; ++k) {
        ivec3 t = tile_vertex(local_id, k);
        ivec3 c = tile_origin + t;
        if (any(greaterThanEqual(c, size))) continue;
        vec3 w = vec3(w_xy[k], high_pass(t).x);
        vec3 v = texelFetch(velocity_sampler, c, 0).xyz;
        imageStore(velocity_image, c, vec4(v - hourglass_filter_strength * w, 0.0));
    }
}
