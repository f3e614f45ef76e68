#version 440 core
// The fragment stage of the particle quads with sub-pixel widening and nine disc taps.
#define HQ

#include "shaders/Common/enums.glinc"
#include "shaders/Common/library_noise.glinc"
// The record include also holds a compute-only helper, unused here; these stand-ins let it
// compile in a graphics stage.
#define gl_GlobalInvocationID uvec3(0u)
#define gl_NumWorkGroups uvec3(0u)
#define gl_WorkGroupSize uvec3(0u)
#include "shaders/Simulation/Includes/GPU_particles.glinc"
#undef gl_GlobalInvocationID
#undef gl_NumWorkGroups
#undef gl_WorkGroupSize
#include "shaders/Rendering/Includes/types_raymarch.glinc"
#include "shaders/Rendering/Includes/particles_render.glinc"
#include "shaders/Rendering/Includes/particles_render_fragment.glinc"
