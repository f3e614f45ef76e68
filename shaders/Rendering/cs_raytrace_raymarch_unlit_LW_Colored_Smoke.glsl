#version 440 core
// The volume raymarcher without lighting, on coloured-smoke data.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#define RAYMARCHER_SIM_COLORED_SMOKE
#include "shaders/Rendering/Includes/raytrace_raymarch_unlit.glinc"
