#version 440 core
// Blur of the scattered light of one mip level along Y, dimmed by the density it crosses; x
// keeps the density at the texel, yzw receive the blurred light.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#define MIP_BLUR_AXIS ivec3(0, 1, 0)
#include "shaders/Utils/mip_blur.glinc"
