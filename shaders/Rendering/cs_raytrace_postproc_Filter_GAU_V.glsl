#version 440 core
// One half of a separable Gaussian blur, along y.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#define GAUSSIAN_AXIS ivec2(0, 1)
#include "shaders/Rendering/Includes/postproc_gaussian.glinc"
