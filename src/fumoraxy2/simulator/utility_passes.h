// Utility passes: small compute programs that fill, copy, exchange, subtract and mix textures
// and buffers, the border passes of the motion-vector image, and the procedures that drive
// them. Each procedure binds its inputs as textures and its outputs as images, sets its
// uniforms by name and dispatches; all but `do_init_masked8` end with a texture-fetch barrier so
// the next pass can sample what was written.
//
// Main thread only, with the programs built (`init_context`).
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/texture.h"

#include <array>

namespace fumoraxy_simulator {

struct Context;
struct Texture_Swap_Chain;

// Fills the slot at `offset` of a named 3D chain with (value, value, value, value).
void do_set_value(Context *ctx, Texture_Name name, u32 offset, f32 value);
// Exchanges the contents of the current slots of two named 3D chains of equal size; the chains'
// slots and handles stay as they are.
void do_swap(Context *ctx, Texture_Name a, Texture_Name b);
// Writes mix(a, b, weight) into the current slot of `out`, which may be a itself.
void do_blend(Context *ctx, Texture_Name a, Texture_Name b, Texture_Name out, f32 weight);
// One border pass of the motion-vector image: from slot +(k + 1) into slot +(2 − k) of a 2D
// chain, with `Expand_Borders` or `Expand_Borders2`; k is 0 or 1.
void do_expand_borders(Context *ctx, const Texture_Swap_Chain &chain, Program_Type program,
                       u32 k, f32 outer_radius, f32 inner_radius, std::array<i32, 2> size);
// Fills with `value` the 8 × 8 × 8 blocks of the current slot of a named unsigned 3D chain that
// `Voxelization_16x16x16_Clear_Mask` marks, one mask texel per 16 × 16 × 16 tile and one bit
// per block. Leaves the barrier to the caller.
void do_init_masked8(Context *ctx, Texture_Name name, std::array<u32, 4> value);

}  // namespace fumoraxy_simulator
