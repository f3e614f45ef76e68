#version 440 core
// Copies the live trail groups of a compaction part into the staging area behind the pool:
// invocation j copies word j mod 24 of every slot of list position j / 24's group. Position p
// is survivor p mod 1024 of compaction work group p / 1024, which goes where the counter pass
// placed that work group's survivors.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/GPU_particles.glinc"

layout(std430, binding = 0) buffer Particle_Words {
    uint words[];
};
layout(std430, binding = 1) readonly buffer Compact_List {
    uint compact_list[];
};
layout(std430, binding = 3) readonly buffer Group_Survivors {
    uint group_first[];  // per work group, then the part's total
};

uniform uint invocation_count;
uniform uint pool_size;
uniform uint id;
uniform uint group_size;
uniform uint group_count;

void main() {
    uint j = folded_invocation_index();
    if (j >= invocation_count) return;
    uint word = j % 24u, position = j / 24u;
    uint G = position / 1024u;
    if (G >= group_count) return;
    uint entry = group_first[G] + position % 1024u;
    if (entry >= group_first[G + 1u]) return;
    uint g = max(group_size, 1u);
    uint leader = compact_list[position];
    for (uint k = 0u; k < g; ++k)
        words[(pool_size + entry * g + k) * 24u + word] = words[(leader + k) * 24u + word];
}
