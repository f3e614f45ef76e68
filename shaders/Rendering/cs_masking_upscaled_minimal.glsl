#version 440 core
// The displayed upscaled copy, filtered straight from the simulation grid, with the display
// scales and thresholds only.
// Constant 0 is the capacity of the masking shapes' distance stack.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#define MINIMAL
#define UPSCALED
#include "shaders/Rendering/Includes/masking.glinc"
