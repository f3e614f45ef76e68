#version 460 core
// Scatters the slots of the live particles into the sorted list by their key (1 to 255: near
// to far); the order within a key is arbitrary. Keys of 0 or below are not sorted.

layout(local_size_x = 512, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/GPU_particles.glinc"

layout(std430, binding = 0) readonly buffer Sort_Keys {
    int sort_keys[];
};
layout(std430, binding = 1) buffer Sorted_Indices {
    uint cursors[256];
    uint sorted[];
};

uniform uint invocation_count;

void main() {
    uint slot = folded_invocation_index();
    if (slot >= invocation_count) return;
    int key = sort_keys[slot];
    if (key < 1 || key > 255) return;
    uint p = atomicAdd(cursors[key - 1], 1u);
    sorted[p] = slot;
}
