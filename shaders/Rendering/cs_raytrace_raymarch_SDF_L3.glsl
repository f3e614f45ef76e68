#version 440 core
// The displayed shapes drawn as the lighting volume's shadow amount, grey, over the background of the render chain.
// Constant 0 is the capacity of the shape stack.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#define SDF_SHADING_LEVEL 3
#include "shaders/Rendering/Includes/raytrace_raymarch_SDF.glinc"
