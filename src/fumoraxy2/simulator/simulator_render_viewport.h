// The render schedules that end a rendered frame: the viewport image (background, geometry,
// shapes, volume, particles and post-processing composed into `Render_Final`) and the capture
// preview (the render node's capture rendered at the render size and copied into
// `Render_Final`), with the resizes of the render-sized chains that run before them.
//
// Order within `do_simulation`'s render: `resize_render_final_texture`, `resize_bloom_textures`
// and `resize_render_opaque_texture` for every mode; for the viewport `resize_SOIT_textures` and
// `resize_image_textures`, then `render_viewport`; for the preview `render_preview`, which
// resizes its own targets. Both leave the shown image in the current slot of `Render_Final`.
//
// Within one viewport frame the image ping-pongs between `Render` +0 and +1: the background
// into +0, the shapes from +0 into +1, the volume from +1 into +0. The application rotates
// `Render` once per frame after its overlays.
//
// Main thread only, with the programs built. Kept between frames: the particle view history
// (`prev_pvm_mat`, `prev_simulation_time`, `soit_cooldown` of the particle context).
#pragma once

#include "fumoraxy2/simulator/uniform_types.h"

namespace fumoraxy_simulator {

struct Context;

// Whether the twelve camera components of the raymarch block (forward, right, up, position)
// describe a usable camera: their sum is finite.
bool raymarch_camera_is_valid(const Uniforms_Raymarch &block);

// `Render_Final` and `Render_Extra` to the render size, each dimension at least 4.
void resize_render_final_texture(Context *ctx);
// `Render_Opaque` and the context's depth renderbuffer to exactly the render size.
void resize_render_opaque_texture(Context *ctx);
// `Render` to the render size (each dimension at least 4) and `Render_Accelerator` to a
// quarter of it (at least 4), when `Render` is not already at that size.
void resize_image_textures(Context *ctx);

// "Render: Viewport": the viewport image of the frame into `Render_Final`. Nothing at all, with
// every texture kept, when the camera is not valid. A shape stack too deep for any shape
// program ends the schedule after the geometry pass (`Render_Final` keeps its image).
void render_viewport(Context *ctx);
// The capture preview: the capture type of `capture_data` rendered into `Render_Flipbook` (the
// six-point types into `Render_Flipbook_Lightdir`) at the render size, then copied into the
// current slot of `Render_Final`.
void render_preview(Context *ctx);

}  // namespace fumoraxy_simulator
