#version 460 core
#extension GL_ARB_shader_ballot : enable
// One compaction part: the list of the part's live trail groups (see particles_compact.glinc).

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/particles_compact.glinc"
