// Collider preparation: the passes that turn the colliders (shape programmes of signed-distance
// operations, voxelized meshes and the closed faces of the domain) into the grid data that the
// pressure solver and the advection read, and the upload of the collider uniform block.
//
// Before every pressure solve `do_prepare_collision` brings up to date the block masks
// (`Workgroup_Mask_8`, `Workgroup_Mask_16`), the corner mask of every cell (`Collision0`), the
// face layers of the coarse masks (`Collision1` … `Collision4`) and the collider velocity in the
// current slot of `Velocity`. They keep their contents until the next step, whose collider
// extrapolation (the first pass of `do_advect`) reads them.
//
// Main thread only, with the programs built.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/uniform_types.h"

namespace fumoraxy_simulator {

struct Context;
struct Simulation_Context;

// Bits of the closed-faces mask `bbox_collision_mask`: a set bit is a closed wall.
inline constexpr u32 bbox_face_floor = 1u << 0;
inline constexpr u32 bbox_face_ceiling = 1u << 1;
inline constexpr u32 bbox_face_minus_x = 1u << 2;
inline constexpr u32 bbox_face_plus_x = 1u << 3;
inline constexpr u32 bbox_face_minus_y = 1u << 4;
inline constexpr u32 bbox_face_plus_y = 1u << 5;

// The closed faces of the settings' `blocking_*` switches as `bbox_face_...` bits.
u32 bbox_collision_mask(const Simulation_Context &sim);

// The collider block on one program: for each collider below `colliderCount` (clamped to 0..8)
// "collider[<i>].start_shapes", "num_shapes", "collider_albedo", "collider_emissive",
// "velocity_transfer_volume", "velocity_transfer_particle", "collider_active" and "flags", then
// "colliderCount". Names the program lacks are ignored, so every program that declares the
// GLSL block takes the same call.
void set_uniforms_colliders(Context *ctx, Program_Type program, const Uniforms_Colliders &block);

// The collider preparation of one step, called from the step's "Projection Intro": clears the
// block masks ("Clear Workgroup Collision Mask"), marks the blocks near colliders and closed
// faces ("Mask Collider Workgroups Depth <d>"), builds `Collision0` and the collider velocity
// ("Prepare Collision Depth <d>"), then closes the walls on every level's mask ("Prepare
// Collision Boundaries", one "Prepare Collision Boundaries <level>" per level). <d> is the
// deepest collider shape stack; the programs hold 8 entries. Without volume colliders and
// imported models the first three sections and the coarse levels' walls are left out while
// the closed faces and the mask textures stay as they were at the last preparation (the masks
// it made still hold); a hard reset, a new texture or `ctx->plain_passes` brings them back.
void do_prepare_collision(Context *ctx);

// Records of the collider shape list that the mask passes upload (the buffer holds 292).
inline constexpr usize collider_distance_ops_capacity = 292;

}  // namespace fumoraxy_simulator
