#version 440 core
// Advection of the velocity and the voxel data over one step (Includes/advect_only.glinc).
// Constants: 0 the interpolation of the voxel data and 1 that of the velocity (linear or
// cubic), 2 the order of the back-trace, 3 whether the output is the upscaled data grid, 4
// whether the cubic taps are read from the textures only (no shared-memory path).

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Common/enums.glinc"

#define ADVECTION_MODE_VOXEL COOL_COMPILE_TIME_CONSTANT0
// The shared enumerations name the advection target "velocity" with this name too; here it is
// the interpolation of the velocity.
#undef ADVECTION_MODE_VELOCITY
#define ADVECTION_MODE_VELOCITY COOL_COMPILE_TIME_CONSTANT1
#define ADVECTION_ACCURACY_MODE COOL_COMPILE_TIME_CONSTANT2
#define UPSCALE_MODE COOL_COMPILE_TIME_CONSTANT3
#define ADVECT_TEXTURE_ONLY COOL_COMPILE_TIME_CONSTANT4

#include "shaders/Simulation/Includes/advect_only.glinc"
