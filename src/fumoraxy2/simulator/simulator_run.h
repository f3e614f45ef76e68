// The per-frame driver and the simulation step.
//
// `do_simulation` is the one procedure that advances and shows the simulator each frame: it
// resizes the volume textures, carries out the resets, steps, loop captures, blends and display
// swaps that the simulation set-up requested in the settings, and finally renders what the
// caller's mode asks for. `do_looping_swap_back` undoes the display swap once everything that
// reads the displayed state in the frame (the export update) has run. `do_step` advances the
// fluid by one step; the driver calls it.
//
// Main thread only, with the programs built (`init_context`). Nothing here waits for the GPU.
#pragma once

#include "fumoraxy2/simulator/types_structs.h"

namespace fumoraxy_simulator {

struct Context;

// One frame of the simulator: the requests of `ctx->sim_ctx` carried out in their fixed order,
// then the render of `mode` (Raytracer: the viewport image, Preview: the capture preview, Debug:
// the volume lighting only, No_Render: nothing). `time` is the project's time in seconds, used only to pick the
// animation frames of imported models. Leaves the GL state caches reset.
void do_simulation(Context *ctx, Draw_Mode mode, f64 time);
// Swaps the displayed loop interval or static blend back out ("Sim: Looping Swap Back").
void do_looping_swap_back(Context *ctx);
// One simulation step: advection, sources and forces, then the later stages in their order.
void do_step(Context *ctx);

// The weight of the second loop interval at progress x (0 to 1) along a blending curve; 0 for
// a value outside the enumeration.
f32 loop_blend_weight(Blending_Curve curve, f32 x);
// Data voxels per velocity voxel along each axis: 1, 2, 3 or 4.
u32 upscale_factor(Upscaler_Setting upscaling);

}  // namespace fumoraxy_simulator
