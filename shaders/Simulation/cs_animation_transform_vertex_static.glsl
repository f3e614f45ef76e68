#version 460 core
// The transform pass for meshes drawn without skinning.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#include "shaders/Simulation/Includes/animation_transform_vertex.glinc"
