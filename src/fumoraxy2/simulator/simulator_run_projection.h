// The pressure projection of the simulation step: makes the velocity field incompressible by
// solving a Poisson equation for a pressure on the cell corners with a geometric multigrid and
// subtracting the pressure gradient from the cell velocities, so the discrete divergence of the
// velocity tends to the sources in `Extra_Divergence`. A high-pass hourglass filter removes
// checkerboard patterns from the velocity before (and, for strong settings, after) the solve.
//
// The solve runs either as fixed V-cycles driven by the settings' iteration counts and
// relaxation factors, or as a free recipe of smoothing steps on chosen levels. Levels 0 to 4
// hold the solution x (`Pressure`, `X1` … `X4`, two slots each), the right-hand side b
// (`Divergence`, `B1` … `B4`) and the cell masks (`Collision0` … `Collision4`).
//
// Main thread only, with the GL context current; every procedure only records GL work. Each
// dispatch is followed by a texture-fetch barrier.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/texture.h"
#include "fumoraxy2/simulator/types_structs.h"

#include <array>
#include <span>

namespace fumoraxy_simulator {

struct Context;

// Coarse levels of the fixed V-cycle for a grid (0 to 4): a level is used only while every
// level grid stays a multiple of 8 cells per axis and, for levels 3 and 4, the coarsest grid
// keeps at least 16,384 cells. 128³ gives 2, 256³ gives 3, 512³ gives 4, 200³ gives 0.
i32 multigrid_level_count(std::array<i64, 3> num_voxels);

// The hourglass filter strengths before and after the projections for a settings strength s:
// above 100 the filter runs twice at s / 2, otherwise once, before, at s (0 after).
f32 hourglass_strength_before(f32 s);
f32 hourglass_strength_after(f32 s);

// The solution, right-hand side and cell-mask textures of a level (0 to 4).
Texture_Name level_solution(i64 level);
Texture_Name level_rhs(i64 level);
Texture_Name level_mask(i64 level);

// "Divergence": the divergence of `Velocity` plus `Extra_Divergence` into `Divergence`; with
// `initialize_pressure` also the first guess of `Pressure`. After the solve
// (`is_pre_divergence` false) vertices inside colliders hold 0.
void do_divergence(Context *ctx, bool is_pre_divergence, bool initialize_pressure);
// "Hourglass Filter": `Velocity` filtered into its next slot, then rotated. Nothing for a
// strength of 0 or less.
void do_hourglass_filter(Context *ctx, f32 strength);
// `iterations` smoothing iterations of a corner or vertex program (Jacobi or SOR) on level
// `level` with the textures x, b and O; omega is the relaxation factor of the SOR programs.
void do_projection_iterate(Context *ctx, Program_Type program, Texture_Name x, Texture_Name b, Texture_Name o,
                           i64 level, i64 iterations, f32 omega);
// The corner residual b − A x into the other slot of x (not rotated). `size_of` names the texture
// whose size the pass covers.
void do_projection_residual(Context *ctx, Texture_Name x, Texture_Name b, Texture_Name o, Texture_Name size_of,
                            i64 level);
// The residual in the other slot of the fine x chain, restricted into the coarse b, which also
// sets the coarse first guess x.
void do_projection_restrict(Context *ctx, Texture_Name fine_x, Texture_Name coarse_b, Texture_Name coarse_x,
                            i64 fine_level);
// The fine x += the trilinear interpolation of the coarse x, in place.
void do_projection_prolongate(Context *ctx, Texture_Name coarse_x, Texture_Name fine_x, i64 coarse_level);
// "Multigrid": the fixed V-cycles of the settings on `Pressure` and `Divergence`, then the SOR
// and correction iterations on level 0.
void do_multigrid(Context *ctx);
// "Multigrid": one projection of a recipe, its nodes in order; moving up a level restricts the
// residual, moving down prolongates the correction.
void do_multigrid_recipe(Context *ctx, std::span<const Multigrid_Node> nodes);
// "Gradient": `Velocity` −= the gradient of `Pressure`, in place, except in cells that touch a
// collider or closed face.
void do_gradient(Context *ctx);

// The projection stage of the step (section "Projection"): the collider preparation and the
// hourglass filter ("Projection Intro"), the projections with their divergence, solve, gradient
// and pressure sum ("Projection Iterations"), and the second hourglass filter and the debug
// divergence ("Projection Outro"). Called from `do_step` after vorticity and before the
// particle update. Afterwards `Pressure` holds the sum of the step's projections' pressures,
// which the next step starts from when `reuse_pressure_solution` is set.
void do_projection(Context *ctx);

}  // namespace fumoraxy_simulator
