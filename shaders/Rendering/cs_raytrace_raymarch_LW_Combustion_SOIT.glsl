#version 440 core
// The volume raymarcher for the final colour (viewport), on combustion data,
// exchanging opacity records with the particle renderer.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#define RAYMARCHER_SIM_COMBUSTION
#define RAYMARCHER_SOIT
#include "shaders/Rendering/Includes/raytrace_raymarch.glinc"
