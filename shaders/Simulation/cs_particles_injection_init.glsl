#version 460 core
// Clears the two value-injection words of every voxel of the accumulation buffer.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/GPU_particles.glinc"

layout(std430, binding = 1) buffer Accumulation {
    uint accumulation[];
};

uniform uint invocation_count;
uniform uint voxel_count;

void main() {
    uint v = folded_invocation_index();
    if (v >= invocation_count || v >= voxel_count) return;
    accumulation[2u * v] = 0u;
    accumulation[2u * v + 1u] = 0u;
}
