#version 460 core
// Blends two frames of a vertex cache: the current range's positions move towards the scratch
// range's by `subframe`; normal, colour, weights and indices stay those of the current frame.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/model_vertex.glinc"

layout(std430, binding = 0) buffer Current_Frame {
    Model_Vertex current_verts[];
};
layout(std430, binding = 1) readonly buffer Next_Frame {
    Model_Vertex next_verts[];
};

uniform uint n_verts;
uniform float subframe;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= n_verts) return;
    current_verts[i].position = mix(current_verts[i].position, next_verts[i].position, subframe);
}
