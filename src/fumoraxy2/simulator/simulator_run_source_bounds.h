// Where the sources act: a conservative box, in grid voxels, around the points where an
// emitter emits or a force's mask holds, computed on the CPU from the shape stacks. The
// injection pass evaluates a shape stack only inside its box; outside it the stack's answer is
// known (no emission, the force switched off), so the fields are the same as when every voxel
// evaluates every stack.
#pragma once

#include "fumoraxy2/simulator/simulation_context.h"

#include <array>
#include <span>
#include <vector>

namespace fumoraxy_simulator {

struct Context;

// An axis-aligned box in grid voxels, as the shaders read it (two vec4; w unused). An empty
// box has lo > hi; the unbounded box holds every point.
struct Source_Box {
    std::array<f32, 4> lo{};
    std::array<f32, 4> hi{};
};
static_assert(sizeof(Source_Box) == 32);

Source_Box unbounded_source_box();

// A box outside which the stack [start, start + count) of `ops` has a distance of at least
// `threshold` (voxels), or the unbounded box when no such box is known: shapes without a
// finite extent (noise, particles, voxelized meshes, ellipsoids, spirals), inverted or morphed
// distances, transforms that are not a rotation and a positive scale, operations outside
// `ops`, or a stack deeper than `capacity`. An empty stack gives an empty box.
Source_Box shape_stack_box(std::span<const Distance_Op> ops, i32 start, i32 count, f32 threshold, i64 capacity);

// The boxes that the injection pass reads: one per emitter slot (8), then one per force of
// `uniforms_forces` up to `forces_capacity`. An emitter's box holds every point where its
// weight may be above 0; a force's box every point inside its mask (forces without a mask act
// everywhere and get the unbounded box).
std::vector<Source_Box> injection_source_boxes(const Simulation_Context &sim);

// A box of 8³ work groups: [lo, hi) per axis.
struct Group_Box {
    std::array<u32, 3> lo{};
    std::array<u32, 3> hi{};
};

// The work groups of a dispatch over `size` voxels (U data voxels per grid voxel, voxel i at
// (i + 0.5) / U in grid voxels) that hold a point of the boxes of the first `emitters`
// emitters; empty (lo = hi) when none does.
Group_Box emitter_group_box(std::span<const Source_Box> boxes, i32 emitters, std::array<u32, 3> size, u32 U);

// Uploads `boxes` to the context's box buffer and binds it to storage binding 4; with
// `ctx->plain_passes` every box is unbounded instead.
void upload_source_boxes(Context *ctx, std::span<const Source_Box> boxes);

}  // namespace fumoraxy_simulator
