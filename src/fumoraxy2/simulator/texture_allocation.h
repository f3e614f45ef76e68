// Allocation of the context's texture table: every chain at its start-up size, and the rules
// by which the grid-sized and render-sized chains follow the simulation afterwards (the plan
// itself is texture_table.h).
//
// Main thread only, with the GL context current.
#pragma once

#include "fumoraxy2/simulator/texture.h"

#include <array>

namespace fumoraxy_simulator {

struct Context;

// Makes every chain of the table into `ctx->textures`, the voxelization framebuffer, the
// particle transparency volume and vector-grid buffers; reports missing chains, logs the
// texture memory at Debug level and clears `Render_Sky_Palette`.
void init_textures(Context *ctx);
// Writes the names of the table entries without a texture to the standard output; returns how
// many there are.
usize check_and_fix_textures(Context *ctx);
// Brings every grid-following chain to the size its rule gives for the current settings (a
// chain already at that size is left alone) and fills `Collision0` with 255 when the grid
// changed. `model_uploaded` says per model slot whether it holds a model whose data is uploaded.
// False when a chain was resized and the driver could not make its storage (GL_OUT_OF_MEMORY,
// asked once after the resizes): the grid's textures are not all there.
bool resize_volume_textures(Context *ctx, std::array<bool, 4> model_uploaded);
// Brings the bloom levels to the render size `sim_ctx.render_size`.
void resize_bloom_textures(Context *ctx);
// Brings the particle render chains and the particle transparency volume to (w, h) while
// particles are drawn in the hybrid mode, else back to 4 × 4.
void resize_SOIT_textures(Context *ctx, i64 w, i64 h);
// Grows the particle render chains and the transparency volume to hold at least (w, h), for a
// pass whose particle programs write that many pixels whatever the render mode (the six-point
// capture); the next `resize_SOIT_textures` brings them back to the render's own size.
void fit_SOIT_textures(Context *ctx, i64 w, i64 h);

}  // namespace fumoraxy_simulator
