#version 440 core
// The survivors of one compaction part from the atomic counter into the counters the other
// passes and the CPU read: [0] this part's live groups, [1] those of the cycle so far.

layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(binding = 0, offset = 0) uniform atomic_uint survivors;
layout(std430, binding = 2) buffer Counters {
    uint particles_counter[3];
};

uniform uint id;

void main() {
    uint n = atomicCounter(survivors);
    particles_counter[0] = n;
    particles_counter[1] = id == 0u ? n : particles_counter[1] + n;
}
