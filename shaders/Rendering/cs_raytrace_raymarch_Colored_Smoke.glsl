#version 440 core
// The volume raymarcher with the export's render layers, on coloured-smoke data.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#define RAYMARCHER_SIM_COLORED_SMOKE
#define RAYMARCHER_FULL
#include "shaders/Rendering/Includes/raytrace_raymarch.glinc"
