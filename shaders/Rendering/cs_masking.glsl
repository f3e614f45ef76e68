#version 440 core
// The displayed copy of the voxel data: post-process, modulations, display scales and
// border fade, from the current slot into the next one.
// Constant 0 is the capacity of the masking shapes' distance stack.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;


#include "shaders/Rendering/Includes/masking.glinc"
