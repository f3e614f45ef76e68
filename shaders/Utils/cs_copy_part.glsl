#version 440 core
// Copies particle records from one buffer into another, one record per invocation. The index
// folds the y axis of the dispatch in, so more records than 65,535 work groups cover can be
// copied; indices past either buffer's end copy nothing.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

// A particle record as 96 bytes; the copy needs no fields.
struct Particle_Record_Words {
    uvec4 words[6];
};

layout(std430, binding = 0) readonly buffer Part_From {
    Particle_Record_Words part_from[];
};
layout(std430, binding = 1) writeonly buffer Part_To {
    Particle_Record_Words part_to[];
};

void main() {
    uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x;
    if (i >= uint(part_from.length()) || i >= uint(part_to.length())) return;
    part_to[i] = part_from[i];
}
