// Diagnostic, preview and export-mask passes: the longest-arrow search of the vector-grid
// overlay, the voxel histograms of the parameter panel and their drawing, the flat previews of
// noise shapes and noise forces, and the sparse-block masks of the VDB export.
//
// The panels and the export that call these are outside the simulator; each procedure below
// binds what its program expects, sets its uniforms and dispatches it, so a caller only owns its
// buffers and textures. Main thread only, with the GL context current; each procedure ends with
// the barrier that makes its results visible to fetches, image loads, buffer reads and
// read-backs. A caller that changed the bound program or units itself calls
// `invalidate_gl_state_cache` before the simulator runs again.
#pragma once

#include "core/core.h"
#include "fumoraxy2/simulator/shader_programs.h"

#include <array>

namespace fumoraxy_simulator {

struct Context;
struct Simulation_Context;
struct Texture_Swap_Chain;

// Counters of the histogram buffer: four runs of 100 bins, one per channel (x, y, z, w).
inline constexpr u32 histogram_bins_per_channel = 100;
inline constexpr u32 histogram_counter_count = 4 * histogram_bins_per_channel;

// The most arrows a vector grid draws: their buffer holds two entries of 16 bytes an arrow, and
// a storage block holds at most 128 MiB on the minimum driver.
inline constexpr i64 vector_grid_max_arrows = (i64(1) << 27) / 32;
// The arrows of a vector grid of `size` cells: every cell in 3D, the cells of the slice across
// `axis` (clamped to 0 … 2) in 2D, at most vector_grid_max_arrows (a box a file scales past any
// screen asks for more than a count holds). The manipulator set-up sizes the arrow buffer by it
// and the fill fills by it, so the two agree on the buffer.
[[nodiscard]] i64 vector_grid_arrow_count(const std::array<i32, 3> &size, bool two_d, i64 axis);
// The same for what the vector-grid settings draw: `vector_grid_size`, `vector_grid_mode` and
// `vector_grid_axis`.
[[nodiscard]] i64 vector_grid_arrow_count(const Simulation_Context &sim);
// Gives `ssbo_vector_grid`, when there is one, two entries of four floats per arrow (the upper
// half is the longest-arrow search's scratch), all zero, under its own name, with `usage`; and
// records that size in `ssbo_vector_grid_size`. The buffer is held to what the machine can
// still give (storage_fits): false when it cannot be had, with the refusal noted once; the
// buffer then keeps its size and contents, and the count is not asked for again until another
// one has been.
[[nodiscard]] bool size_vector_grid_buffer(Context *ctx, i64 arrows, u32 usage);

// "Sim: Fill Vector Grid": when the settings' `vector_grid_do` is set, fills the first arrows
// of `ssbo_vector_grid` (the `vector_grid_size` grid, in 3D or one slice by `vector_grid_mode`)
// with what `vector_grid_type` names: the velocity, the vorticles' swirl or the first force of
// that type in the force list (a noise force only of the node `vector_grid_id`), each arrow at
// cell g sampled at g / `vector_grid_density` / `voxel_size` voxels; then stores the longest
// arrow's element in `vector_grid_max_index`. The caller sizes the buffer (32 bytes per arrow)
// and `ssbo_vector_grid_size` (two elements per arrow). Called by the force-field overlay.
void do_fill_vector_grid(Context *ctx);

// Longest-arrow search over the first `count` elements of the vector-grid buffer `buffer`
// (which holds 2 × count four-float elements; the upper half is scratch space). Returns the
// element index whose four components all hold the largest |xyz|; 0 when count is below 1.
// Run by `do_fill_vector_grid` after it filled the arrows; the overlay scales its arrows by the
// value it finds there.
[[nodiscard]] i64 do_max_vector_grid(Context *ctx, u32 buffer, i64 count);

// Voxel histograms of the current slot of a four-channel 3D chain into `buffer` (at least
// `histogram_counter_count` 32-bit words; zeroed here first): bin b of channel c counts the
// voxels with floor(value / bin_size[c]) = b, negatives in bin 0, values past bin 99 not
// counted. Called by the parameter panel's histogram view.
void do_histograms(Context *ctx, const Texture_Swap_Chain &volume, u32 buffer, std::array<f32, 4> bin_size);

// Draws the run of `channel` (0 to 3) of a histogram buffer into the current slot of a 2D
// chain: white where a pixel's count coordinate lies below its bin's count, black elsewhere,
// greyed outside [bounds[0], bounds[1]] (bin positions). pixel_to_hist maps a pixel to (bin
// position, count), or (bin position, log10 count) with log_y. Called by the histogram view.
void do_histogram_draw(Context *ctx, u32 buffer, const Texture_Swap_Chain &output, u32 channel,
                       std::array<f32, 2> pixel_to_hist, std::array<f32, 2> bounds, bool log_y);

// Words of the grid-statistics buffer (see shaders/Utils/cs_debug_stats.glsl for the layout).
inline constexpr u32 debug_stats_word_count = 333;

// Grid statistics of the current slots of `voxels` (smoke, temperature, fuel, flames),
// `velocity` and `collision` (unsigned; bit 0 set where the voxel is fluid), all of one size,
// into `buffer` (at least `debug_stats_word_count` 32-bit words; zeroed here first): sums and
// sums of squares as 64-bit fixed point, maxima and the bounds of the non-empty voxels as
// ordered encodings, and log2 histograms, of the four channels and of the speed, divergence
// and vorticity. Called by the statistics view.
void do_debug_stats(Context *ctx, const Texture_Swap_Chain &voxels, const Texture_Swap_Chain &velocity,
                    const Texture_Swap_Chain &collision, u32 buffer);

// Parameters of the flat noise previews, p0 to p9 (see the shaders for their meaning).
struct Noise_Preview {
    f32 time_in_seconds = 0;
    std::array<f32, 10> p{};
};
// Renders `Noise_Viewer`, `Noise_Viewer2` or `Noise_Force_Viewer` into the current slot of a 2D
// chain of the preview's size. `curves` (a 1D array chain) is bound for `Noise_Viewer2` and
// may be null for the others. Called by the noise-shape and noise-force node previews.
void do_noise_preview(Context *ctx, Program_Type program, const Texture_Swap_Chain &output,
                      const Noise_Preview &preview, const Texture_Swap_Chain *curves);
// The preview's uniforms ("time_in_seconds", "width", "height", "p0" to "p9") set on a compute
// program whose inputs and image unit 0 the caller bound, then a dispatch over width × height
// and a texture-fetch barrier. do_noise_preview and the UI's shader views run their programs
// through it.
void run_preview_program(Context *ctx, Program_Type program, i32 width, i32 height, const Noise_Preview &preview);

// The block mask of a VDB export: one R8UI cell per 8 × 8 × 8 voxels of the current slot of
// `voxels` (size `voxels.size`), bit 1/2/4/8 when |x|/|y|/|z|/|w| of any voxel of the block
// exceeds threshold[0..3]. `mask` must be at least ceil(size / 8) per axis. Called by the VDB
// export for each frame it writes.
void do_vdb_mask(Context *ctx, const Texture_Swap_Chain &voxels, const Texture_Swap_Chain &mask,
                 std::array<f32, 4> threshold);
// The velocity mask (0 or 1 per cell of `velocity_mask`): 1 where any of the upscale³ (1 to 4)
// block-mask cells under the cell has smoke or flames. Called by the VDB export.
void do_vdb_mask_velocity(Context *ctx, const Texture_Swap_Chain &block_mask,
                          const Texture_Swap_Chain &velocity_mask, i32 upscale);
// Stores 1 in `output` at the 26 neighbours of every non-zero cell of `input` (both R8UI, of one
// size, two textures); cells are otherwise left as `output` had them, so `output` may be a copy
// of `input`.
// Called by the VDB export to pad its active blocks.
void do_vdb_mask_dilate(Context *ctx, const Texture_Swap_Chain &input, const Texture_Swap_Chain &output);

}  // namespace fumoraxy_simulator
