#version 460 core
// The histogram of the sort keys: each invocation counts the keys of 2,048 consecutive slots
// into the work group's 256 bins (dead slots, key -1, are skipped), which are then added into
// the global bucket counts.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/GPU_particles.glinc"

layout(std430, binding = 0) readonly buffer Sort_Keys {
    int sort_keys[];
};
layout(std430, binding = 1) buffer Bucket_Counts {
    uint bucket_counts[256];
};

uniform uint invocation_count;
uniform uint pool_size;

shared uint histogram[256];

void main() {
    uint t = gl_LocalInvocationIndex;
    histogram[t] = 0u;
    barrier();
    uint i = folded_invocation_index();
    if (i < invocation_count) {
        uint first = i * 2048u;
        uint last = min(first + 2048u, pool_size);
        for (uint slot = first; slot < last; ++slot) {
            int key = sort_keys[slot];
            if (key >= 0) atomicAdd(histogram[min(uint(key), 255u)], 1u);
        }
    }
    barrier();
    if (histogram[t] != 0u) atomicAdd(bucket_counts[t], histogram[t]);
}
