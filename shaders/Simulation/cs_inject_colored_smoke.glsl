#version 440 core
// Sources and forces of the colored-smoke mode (density, RGB colour), in place on the current
// velocity and data textures. Constant 0 is the capacity of the shape stack of the emitters.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#define INJECT_SIM_COLORED_SMOKE
#include "shaders/Simulation/Includes/inject.glinc"
