#version 440 core
// One Gaussian pass of the diffusion along x (Includes/diffuse.glinc). Constant 0: the kernel
// half-width, 4 to 40 in steps of 4.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#define DIFFUSE_AXIS 0

#include "shaders/Simulation/Includes/diffuse.glinc"
