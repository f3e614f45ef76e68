// Mesh voxelization: the transformed triangles of each uploaded model become two volumes of its
// slot, the distance to the surface (in voxels, at most 17) with the surface velocity
// (`Animation_SDF_Velocity0..3`) and the four mask weights near the surface
// (`Animation_Mask0..3`), and mark the cells and 8^3 tiles near any surface in the shared masks
// `Mip0_Adv` and `JFA_8x8x8_Combined_Collision_Mask`.
//
// The triangles are rasterised once, each onto the plane it faces most, so that every fragment
// seeds its voxel with the nearest triangle; jump flooding with steps 8, 4, 2 and 1 then finds,
// for every voxel within 16 voxels, its nearest seed, and the last step computes the exact
// distance and velocity to that seed's triangle. Work is limited to tiles near the surface, and
// the next run clears only the tiles that this one wrote.
//
// Main thread only; needs GL_ARB_shader_viewport_layer_array and the transform pass of the
// frame (`do_transform_models`) before it.
#pragma once

namespace fumoraxy_simulator {

struct Context;

// "Mesh Voxelization": every model slot holding an uploaded model with at least one triangle.
// The driver runs it after the transform pass on frames that step or hard-reset. A run is
// skipped while everything it reads is as the last run left it (the grid, the textures by
// handle and size, the models' data and transforms; `Context::voxelization_inputs`): its
// volumes and masks still hold. A model with a skeleton, a vertex cache or keyframes is
// voxelized on every step, and `plain_passes` runs it every time.
void do_voxelize_models(Context *ctx);

}  // namespace fumoraxy_simulator
