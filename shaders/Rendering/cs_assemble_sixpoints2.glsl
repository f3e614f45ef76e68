#version 440 core
// Packs the bottom, back and front images of the six-point capture into the red, green and blue
// channels of one image, each brightness through the whites and blacks adjustment and the
// exposure curve.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#define SIXPOINTS_FIRST 3
#include "shaders/Rendering/Includes/assemble_sixpoints.glinc"
