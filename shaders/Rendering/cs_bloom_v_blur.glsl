#version 440 core
// The vertical half of the bloom blur: a 7-tap kernel along y.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#define BLOOM_BLUR_AXIS ivec2(0, 1)
#include "shaders/Rendering/Includes/bloom_blur.glinc"
