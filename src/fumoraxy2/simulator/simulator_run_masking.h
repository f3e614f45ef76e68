// Volume masking: the copy of the voxel state that the renderers display. It reads the current
// slot of `Advection` (and of `Advection_Upscaled` when the data are upscaled) and writes the
// next slot of the same chain, which the rendering passes read and the next simulation pass on
// that chain overwrites; no chain is rotated and the simulation state is never changed. The
// volume node's post-process, modulations, display scales and border fade are applied on the
// way; the minimal programs (no volume node connected) apply only the display scales and
// thresholds.
//
// Main thread only, with the programs built. The pass keeps no state of its own: its uniforms
// stay in the program objects between calls.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"

#include <string>

namespace fumoraxy_simulator {

struct Context;
struct Uniforms_Masking;

// The temperature that a modulation value of 1 stands for, in kelvin.
inline constexpr f32 masking_max_temperature = 4400.0f;
// The target code that switches a modulation slot off.
inline constexpr i32 modulation_target_off = 1000;

// Sections "Sim: Mask" and, with upscaling, "Sim: Mask Upscaled": the displayed copies of the
// data into slot +1 of `Advection` and `Advection_Upscaled`. `time` animates the noise in
// seconds, `density_boost` is a percentage added to the smoke display scale, and `full` false
// selects the minimal programs. A masking-shape programme deeper than 21 entries runs no pass:
// the displayed slots keep what they held.
void do_mask(Context *ctx, f32 time, f32 density_boost, bool full);

// Sets the masking uniforms of `program` from the settings and `masking_uniforms` (`upscale`
// 1). In coloured-smoke mode it first switches off, in the record itself, every modulation slot
// that reads or writes anything but the smoke density.
void set_uniforms_masking(Context *ctx, Program_Type program, f32 time, f32 density_boost);

// The "#define" lines of the full masking programs' variant for the settings: the one
// post-process that runs, and whether any active modulation slot runs at all and reads the
// speed or vorticity, the masking shapes or the noise (see the head of masking.glinc). Pure.
std::string masking_stage_defines(const Uniforms_Masking &m);

// The masking program for a masking-shape stack depth: the full or minimal, plain or upscaled
// `_2` .. `_16` variant; false at a depth of 22 or more, where no pass runs.
[[nodiscard]] bool masking_program(i64 depth, bool full, bool upscaled, Program_Type *out);

}  // namespace fumoraxy_simulator
