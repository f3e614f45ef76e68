// Particle lighting and rendering: the display colour of every GPU particle for the frame (lit
// by the lighting volume and the scattered light, faded over its life, passed down Follow
// trails), the sorted draw of the particles as textured quads into a 2D render target
// (premultiplied alpha, farthest first) with, in the hybrid mode, the exchange of opacity with
// the volume raymarch (SOIT), and the merge of the particle image with the raymarched image and
// the background.
//
// Per-frame order, after the simulation step: `do_GPU_particles_lighting`; then in the hybrid
// mode the raymarch's exchange pass (it writes `ssbo_soit_volume`), the particle render into
// `Render_Particles` (writing `Render_Particles_Occl`), the main raymarch pass (reading it) and
// the two merges; in the other modes the raymarch first and the particle render over the
// raymarched image. The viewport schedule and the final-image render call these.
//
// Main thread only, with the programs built. Every dispatch ends with a texture-fetch barrier.
// The render changes the blending state (enabled, add, ONE / ONE_MINUS_SRC_ALPHA), disables the
// depth and scissor tests and leaves them so; it binds the default framebuffer at the end.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/types_structs.h"

namespace fumoraxy_simulator {

struct Context;
struct Texture_Swap_Chain;

// "Particles: Lighting": the display colour, the occlusion and the sort keys (for the current
// camera) of every live particle. Nothing without particles, in the volumetric rendering mode or
// when the particle shape stack is 22 or deeper (the particles keep last frame's colours).
// The capture types `Direct_Light` and `Ambient_Light` light the emitters that are not lit
// black. Called by the viewport schedule and the final-image render once per rendered frame,
// before the volume raymarch.
void do_GPU_particles_lighting(Context *ctx, Capture_Type capture_type);

// The program and switches that a capture type renders the particles with.
struct Particles_Render_Program {
    Program_Type program = Program_Type::Particles_Render_LQ;
    bool do_render = true;
    bool do_render_emissive = true;
    bool do_render_alpha_only = false;
    bool do_render_lit = true;
};
// Without `export_render` every capture type takes LQ, or HQ when `high_quality` (the settings'
// `part_HQ_rendering` or a forced high quality); the export takes the export program for
// every type but the full renders and `Smoke`, and draws nothing for the shape types.
Particles_Render_Program particles_render_program(Capture_Type capture_type, bool export_render, bool high_quality);
// The export layer of a capture type (`advanced_mode` of the export program).
Render_Layer particles_render_layer(Capture_Type capture_type);

// The inputs of a translucent particle render.
struct Particles_Render_Params {
    Capture_Type capture_type = Capture_Type::Render_Viewport;
    u32 source_offset = 0;  // slot of the source chain (alpha: distance to the nearest shape)
    u32 target_offset = 0;  // slot of the target chain, colour attachment 0
    bool export_render = false;
    bool show_shapes = true;
    bool soit = false;         // the exchange with the volume (clears the target first)
    bool lowres_soit = false;  // fragments may read the 8 × 8 block records
    bool force_high_quality = false;
    bool soit_occluded = true;  // darken particles behind the volume
    bool render_volume = true;
    bool render_particles = true;  // false: only the occlusion is written
};

// "Render: Translucent Particles": sorts the particles by camera distance and draws them into
// the target chain's slot, blended over what it holds (cleared first with `soit`, which also
// clears and writes the four `Render_Particles_Occl` slots). Nothing in the volumetric mode.
// Called by the viewport schedule (hybrid mode: into `Render_Particles` between the two
// raymarch passes; otherwise over the raymarched image) and by the final-image render per layer.
void do_render_translucent_particles(Context *ctx, const Texture_Swap_Chain &source, const Texture_Swap_Chain &target,
                                     const Particles_Render_Params &params);

// "Render: Merging particles with raytracer" (`merge_with_raymarch`: the current slot of
// `Render_Particles` added to the raymarched source slot, written to the target slot) or
// "Render: Merging particles+raytracer with background" (the merged source over the background
// that the caller drew into the current slot of `Render_Particles`). Called twice by the
// viewport schedule in the hybrid mode: first merge, clear, background, second merge in place.
void do_GPU_particles_merge(Context *ctx, bool merge_with_raymarch, const Texture_Swap_Chain &source,
                            const Texture_Swap_Chain &target, u32 source_offset, u32 target_offset);

}  // namespace fumoraxy_simulator
