#version 440 core
// Subtracts the pressure gradient from the cell velocities, in place. A cell's gradient on an
// axis is the mean of its four corner pressures on the high side minus the mean of the four on
// the low side; corners past the last vertex of an axis count as pressure 0. Cells that touch a
// collider or a closed wall (in a block the 8³ block mask marks, with a collision mask other
// than 255) keep the velocity the collider preparation gave them.
//
// One invocation per column of COLUMN cells along z.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 2) in;

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 1) uniform sampler3D pressure_sampler;
layout(binding = 2) uniform usampler3D collision_sampler;
layout(binding = 3) uniform usampler3D block_mask_8_sampler;
layout(binding = 0) writeonly uniform image3D velocity_image;

uniform ivec3 size;

#define COLUMN 8

float pressure_at(ivec3 v) {
    if (any(greaterThanEqual(v, size))) return 0.0;
    return texelFetch(pressure_sampler, v, 0).x;
}

// The four corners of plane z of the column's cells, c.xy + (0 or 1) per axis, x first.
vec4 corner_plane(ivec2 xy, int z) {
    vec4 p;
    for (int k = 0; k < 4; ++k) p[k] = pressure_at(ivec3(xy + ivec2(k & 1, k >> 1), z));
    return p;
}

// Consecutive cells of a column share a plane of corners, so each corner is read once per
// column; the sums run over the eight corners in the order x, then y, then z, as for one cell
// alone.
void main() {
    ivec3 c = ivec3(gl_GlobalInvocationID.xy, COLUMN * int(gl_GlobalInvocationID.z));
    if (any(greaterThanEqual(c, size))) return;
    vec4 below = corner_plane(c.xy, c.z);
    for (int j = 0; j < COLUMN && c.z < size.z; ++j, ++c.z) {
        vec4 above = corner_plane(c.xy, c.z + 1);
        vec3 u = texelFetch(velocity_sampler, c, 0).xyz;
        bool free_block = texelFetch(block_mask_8_sampler, c >> 3, 0).r == 0u;
        if (free_block || texelFetch(collision_sampler, c, 0).r == 255u) {
            vec3 high = vec3(0.0), low = vec3(0.0);
            for (int a = 0; a < 8; ++a) {
                vec3 o = vec3(a & 1, (a >> 1) & 1, (a >> 2) & 1);
                float p = a < 4 ? below[a] : above[a - 4];
                high += mix(vec3(0.0), vec3(p), o);
                low += mix(vec3(p), vec3(0.0), o);
            }
            u -= (high - low) * 0.25;
        }
        imageStore(velocity_image, c, vec4(u, 0.0));
        below = above;
    }
}
