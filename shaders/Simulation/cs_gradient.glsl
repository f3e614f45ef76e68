#version 440 core
// Subtracts the pressure gradient from the cell velocities, in place. A cell's gradient on an
// axis is the mean of its four corner pressures on the high side minus the mean of the four on
// the low side; corners past the last vertex of an axis count as pressure 0. Cells that touch a
// collider or a closed wall (in a block the 8³ block mask marks, with a collision mask other
// than 255) keep the velocity the collider preparation gave them.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Simulation/Multigrid/multigrid.glinc"

layout(binding = 0) uniform sampler3D velocity_sampler;
layout(binding = 1) uniform sampler3D pressure_sampler;
layout(binding = 2) uniform usampler3D collision_sampler;
layout(binding = 3) uniform usampler3D block_mask_8_sampler;
layout(binding = 0) writeonly uniform image3D velocity_image;

uniform ivec3 size;

float pressure_at(ivec3 v) {
    if (any(greaterThanEqual(v, size))) return 0.0;
    return texelFetch(pressure_sampler, v, 0).x;
}

void main() {
    ivec3 tile_origin = 16 * ivec3(gl_WorkGroupID);
    ivec3 local_id = ivec3(gl_LocalInvocationID);
    for (int k = 0; k < 8; ++k) {
        ivec3 c = tile_origin + tile_vertex(local_id, k);
        if (any(greaterThanEqual(c, size))) continue;
        vec3 u = texelFetch(velocity_sampler, c, 0).xyz;
        bool free_block = texelFetch(block_mask_8_sampler, c >> 3, 0).r == 0u;
        if (free_block || texelFetch(collision_sampler, c, 0).r == 255u) {
            vec3 high = vec3(0.0), low = vec3(0.0);
            for (int a = 0; a < 8; ++a) {
                ivec3 o = ivec3(a & 1, (a >> 1) & 1, (a >> 2) & 1);
                float p = pressure_at(c + o);
                high += mix(vec3(0.0), vec3(p), vec3(o));
                low += mix(vec3(p), vec3(0.0), vec3(o));
            }
            u -= (high - low) * 0.25;
        }
        imageStore(velocity_image, c, vec4(u, 0.0));
    }
}
