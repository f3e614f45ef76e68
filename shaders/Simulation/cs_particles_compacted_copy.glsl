#version 440 core
// Moves a compaction part's survivors from the staging area onto the packed front of the pool
// (behind those of the cycle's earlier parts) and marks the rest of the part dead. Invocation j
// works on word j mod 24 of slot offset j / 24.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/GPU_particles.glinc"

layout(std430, binding = 0) buffer Particle_Words {
    uint words[];
};
layout(std430, binding = 2) readonly buffer Counters {
    uint particles_counter[3];
};

uniform uint invocation_count;
uniform uint start;
uniform uint pool_size;
uniform uint id;
uniform uint group_size;

const uint lifetime_word = 7u;

void main() {
    uint j = folded_invocation_index();
    if (j >= invocation_count) return;
    uint g = max(group_size, 1u);
    uint w = j % 24u, x = j / 24u;
    uint lo = particles_counter[0] * g, hi = particles_counter[1] * g;
    uint base = hi - lo;
    uint dead = floatBitsToUint(-1.0);
    if (w == lifetime_word && start + x >= hi) words[(start + x) * 24u + w] = dead;
    if (x >= lo) {
        if (w == lifetime_word) words[(base + x) * 24u + w] = dead;
        return;
    }
    words[(base + x) * 24u + w] = words[(pool_size + x) * 24u + w];
}
