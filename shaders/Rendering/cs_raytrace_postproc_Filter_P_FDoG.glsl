#version 440 core
// The difference of Gaussians across the flow, first half: the red channel sampled along the
// normal of the flow, the difference G(sigma_e) − tau·G(sigma_r), as grey.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Rendering/Includes/postproc_cross_flow_dog.glinc"
