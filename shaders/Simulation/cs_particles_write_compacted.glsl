#version 440 core
// Copies the live trail groups of a compaction part into the staging area behind the pool:
// invocation j copies word j mod 24 of every slot of list entry j / 24's group.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/GPU_particles.glinc"

layout(std430, binding = 0) buffer Particle_Words {
    uint words[];
};
layout(std430, binding = 1) readonly buffer Compact_List {
    uint compact_list[];
};
layout(std430, binding = 2) readonly buffer Counters {
    uint particles_counter[3];
};

uniform uint invocation_count;
uniform uint pool_size;
uniform uint id;
uniform uint group_size;

void main() {
    uint j = folded_invocation_index();
    if (j >= invocation_count) return;
    uint word = j % 24u, entry = j / 24u;
    if (entry >= particles_counter[0]) return;
    uint g = max(group_size, 1u);
    uint leader = compact_list[entry];
    for (uint k = 0u; k < g; ++k)
        words[(pool_size + entry * g + k) * 24u + word] = words[(leader + k) * 24u + word];
}
