#version 440 core
// The survivors of one compaction part into the counters the other passes and the CPU read:
// [0] this part's live groups, [1] those of the cycle so far. The per-work-group counts of the
// compaction become, in work-group order, the first list position of each work group's
// survivors among the part's; entry `group_count` receives the part's total.

layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 2) buffer Counters {
    uint particles_counter[3];
};
layout(std430, binding = 3) buffer Group_Survivors {
    uint group_survivors[];
};

uniform uint id;
uniform uint group_count;

void main() {
    uint n = 0u;
    for (uint G = 0u; G < group_count; ++G) {
        uint c = group_survivors[G];
        group_survivors[G] = n;
        n += c;
    }
    group_survivors[group_count] = n;
    particles_counter[0] = n;
    particles_counter[1] = id == 0u ? n : particles_counter[1] + n;
}
