#version 460 core
// Every live particle writes its occlusion (65536 × |display alpha| × occlusion) into the
// occlusion word of the voxel at its position.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/GPU_particles.glinc"

layout(std430, binding = 0) readonly buffer Particles {
    GPU_particle particles[];
};
layout(std430, binding = 1) buffer Accumulation {
    uint accumulation[];
};

uniform uint invocation_count;
uniform ivec3 voxel_size;
uniform vec3 min_bounds;
uniform vec3 max_bounds;
uniform int particles_count;
uniform uint voxel_count;

void main() {
    uint slot = folded_invocation_index();
    if (slot >= invocation_count || int(slot) >= particles_count) return;
    GPU_particle pt = particles[slot];
    if (!(pt.lifetime > 0.0)) return;
    vec3 c = (pt.position - min_bounds) / (max_bounds - min_bounds);
    if (!any(lessThanEqual(abs(c - 0.5), vec3(0.5)))) return;
    ivec3 v = ivec3(round(clamp(c, 0.0, 1.0) * vec3(voxel_size - 1)));
    uint k = uint(v.x + v.y * voxel_size.x + v.z * voxel_size.x * voxel_size.y);
    float alpha = unpackHalf2x16(pt.display_color_zw).y;
    float occlusion = unpackHalf2x16(pt.occlusion_displaysize).x;
    accumulation[2u * voxel_count + k] = uint(65536.0 * abs(alpha) * occlusion);
}
