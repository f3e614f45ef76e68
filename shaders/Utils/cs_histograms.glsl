#version 440 core
// Voxel histograms of a four-channel volume: 100 bins per channel, bin width bin_size.c,
// negative values in bin 0, values past the last bin not counted. Each group counts in shared
// memory and adds its counters into the buffer once; the buffer starts at zero.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(binding = 0) uniform sampler3D volume_sampler;
layout(std430, binding = 0) buffer histograms_buffer {
    uint histograms[400];
};

uniform ivec3 size;
uniform vec4 bin_size;

shared uint counters[400];

void main() {
    uint local = gl_LocalInvocationIndex;
    if (local < 400u) counters[local] = 0u;
    barrier();
    ivec3 idx = ivec3(gl_GlobalInvocationID);
    if (all(lessThan(idx, size))) {
        vec4 v = texelFetch(volume_sampler, idx, 0);
        for (int c = 0; c < 4; ++c) {
            int b = max(int(floor(v[c] / bin_size[c])), 0);
            if (b < 100) atomicAdd(counters[c * 100 + b], 1u);
        }
    }
    barrier();
    if (local < 400u && counters[local] != 0u) atomicAdd(histograms[local], counters[local]);
}
