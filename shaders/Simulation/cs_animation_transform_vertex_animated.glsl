#version 460 core
// The transform pass for skinned meshes of a model with a skeletal animation.

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#define ANIMATED_MODEL 1
#include "shaders/Simulation/Includes/animation_transform_vertex.glinc"
