#version 440 core
// The flow-guided difference of Gaussians, second half: the cross-flow difference smoothed
// along the flow and turned into dark strokes where it is negative.

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#include "shaders/Rendering/Includes/postproc_flow_dog.glinc"
