// The image passes after the volume: the bloom pyramid, post-processing (exposure, tone mapping,
// grading), the stylisation filters and the secondary post-processing (quantization,
// pixelisation, dither, vignette, colour remap).
//
// Per frame, in the viewport and the export alike: `do_bloom` on the rendered image, then
// `do_raymarch_postprocess` (which adds the bloom back), the shape anti-aliasing of the
// raymarch stage, `do_raymarch_postprocess_extra` and finally `do_raymarch_postprocess_secondary`.
// The viewport and final-image schedules call them; each pass ends with a texture-fetch
// barrier.
//
// Main thread only, with the GL context current. The sector kernel of the anisotropic Kuwahara
// filter is made once per process and re-blurred only when its sharpness changes; that state is
// kept here (see `forget_post_filter_kernel`).
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniform_types.h"

#include <array>
#include <vector>

namespace fumoraxy_simulator {

struct Context;

inline constexpr usize bloom_level_count = 6;

// The bloom pyramid `Render_Bloom0` .. `Render_Bloom5` (slot 0 of each) from `source` at
// `source_offset`: level 0 halves the image, each level after halves the one before, and each
// level is blurred. Does nothing unless the settings' `bloom_intensity` is above 0.
// The viewport calls it after the volume on `Render` at offset 0, or on `Render_Particles` at
// offset 1 when particles were merged; the export on its target chain at offset 1.
void do_bloom(Context *ctx, const Texture_Swap_Chain &source, u32 source_offset);

// Sends the twelve fields of the post-processing block to `program` under their names.
void set_uniforms_postprocess(Context *ctx, Program_Type program, const Uniforms_Postprocess &block);

// Post-processing of `source` at `source_offset` into slot 0 of `destination`, over the
// settings' `render_size`: checkerboard reconstruction (unless `volume_and_particles`), bloom,
// exposure, tone mapping, vibrance, contrast, brightness, saturation and gamma; alpha is kept.
// The viewport passes `Render` at offset 0 (or `Render_Particles` at offset 1 with particles
// merged and `volume_and_particles` set), `Render_Final`, `render_size` as floats and
// (0.5, 0.5); the export its target chain from slot 1 into slot 0.
void do_raymarch_postprocess(Context *ctx, const Texture_Swap_Chain &source, u32 source_offset,
                             const Texture_Swap_Chain &destination, std::array<f32, 2> image_size,
                             std::array<f32, 2> camera_pixel_offset, bool volume_and_particles);

// The secondary post-processing of `target`: reads its slot 1, writes its slot 0. The viewport
// passes `Render_Final` with `reset_alpha` true unless a backplate is shown this frame; the
// export its target with `reset_alpha` false.
void do_raymarch_postprocess_secondary(Context *ctx, const Texture_Swap_Chain &target, bool reset_alpha);

// The stylisation filter that the secondary block's `rendering_style` selects, on slot 1 of
// `image` (input and output), with `scratch` (at least three slots) for intermediate images.
// `Realistic` does nothing; `Pixelized` only prepares the flow field (the secondary pass
// pixelises). The viewport passes `Render_Final` and `Render_Extra`, between the shape
// anti-aliasing and the secondary post-processing.
void do_raymarch_postprocess_extra(Context *ctx, const Texture_Swap_Chain &image, const Texture_Swap_Chain &scratch);

// The four 0/1 sector masks of the anisotropic Kuwahara kernel, 32 × 32 RGBA texels, rows of x:
// channel c is the sector of ±22.5° around the direction rotated by −c·45° from +x, inside a
// disc of radius 16 about (15.5, 15.5).
std::vector<f32> make_sector_masks();

// Makes the next stylisation pass upload and blur the sector kernel again. Call it when the
// context's textures are made anew (after `fini_context`, before the next `init_context`).
void forget_post_filter_kernel();

}  // namespace fumoraxy_simulator
