#version 440 core
// Reduces the 8^3-tile occupancy to one byte per 16^3 tile, a bit per occupied 8^3 sub-block.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

#include "shaders/Voxelization/tile_reduce.glinc"
