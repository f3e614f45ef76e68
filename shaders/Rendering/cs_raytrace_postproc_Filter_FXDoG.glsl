#version 440 core
// The flow-guided extended difference of Gaussians, second half: the cross-flow difference
// smoothed along the flow and thresholded with a soft tanh step.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#define FLOW_DOG_EXTENDED
#include "shaders/Rendering/Includes/postproc_flow_dog.glinc"
