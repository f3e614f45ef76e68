#version 440 core
// Blur of the lighting volume along Y, over the lit region only.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#define LIGHTING_BLUR_AXIS ivec3(0, 1, 0)
#include "shaders/Rendering/Includes/lighting_blur.glinc"
