// Backplates: an image or a numbered image sequence composited under the rendered image, so
// that the simulation can be judged against footage. The frame to show is loaded through the
// asset package into `Backplate_Texture`, which caches one image (re-read only when the shown
// path changes, see `Backplate::last_filepath`).
//
// Main thread only, with the GL context current. The image is decoded on the asset package's
// workers, but `backplate_render` waits for it.
#pragma once

#include "core/core.h"
#include "fumoraxy2/simulator/texture.h"

#include <string>
#include <string_view>

namespace kio {
struct Context;
}
namespace kam {
enum class Image_Format : core::u16;
}

namespace fumoraxy_simulator {

struct Context;
struct Texture_Swap_Chain;
struct Backplate;

// The path of frame `index` of the sequence that `path` starts: the digits at the end of the
// file's stem count up by `index`, zero-padded to their width ("smoke_0010.png", 3 ->
// "smoke_0013.png"). A stem without digits, or with a run of more than 18 (no frame number
// is that long), gives the path unchanged; a path without an extension gives "".
std::string sequence_frame_filename(std::string_view path, i64 index);

// The number of consecutive existing frames from `path`'s own frame on. A path on a named mount
// ("name://...") counts as 1 without a test; an unnumbered existing file counts 1; a missing
// first frame counts 0. The count is kept per path while the folder's modification time stays
// the same, so a playing sequence is not scanned again every frame. A stop of the process
// (kio::stop_requested) ends the scan early with the frames counted so far, which are not kept.
i64 count_sequence_frames(kio::Context *kio_ctx, std::string_view path);

// The frames of the settings' backplate that a render shows: 0 when the backplate is off, else
// `count_sequence_frames` of its file. A backplate with no frame to show because its path names
// no file (a folder, nothing there) is named by one warning, as a file that cannot be read is.
i64 shown_backplate_frames(Context *ctx);

// Why the settings' backplate, when it is active and its file is `filename`, shows nothing (the
// words of its last refusal); empty when it shows or nothing has been refused.
std::string_view backplate_problem(const Context &ctx, std::string_view filename);
// Why a backplate of the file `filename` shows nothing because its path names no file that
// opens (nothing there, a folder): the words backplate_problem gives for it; empty when its
// first frame is there. A camera the viewport does not look through is judged by this alone.
std::string backplate_file_problem(kio::Context *kio_ctx, std::string_view filename);
// Forgets the refusal's words (a new file, or the backplate switched off).
void forget_backplate_problem(Backplate *backplate);

// The texture format that shows an image layer of `format`; Invalid for formats a backplate
// cannot show (16-bit normalised, unsigned-integer, three-channel layers).
Internal_Texture_Format backplate_texture_format(kam::Image_Format format);

// The path of the frame that the settings' backplate shows now, given the sequence's frame
// count: the clamped current frame of an animated sequence, else the file itself.
std::string backplate_current_path(const Context &ctx, i64 frame_count);

// Composites the backplate under the current slot of `target` (the render pass's final image),
// loading the shown frame first when it changed. Called by the viewport schedule and the final
// image renderer at the end of their image when `sim_ctx.backplate.active` is set and
// `count_sequence_frames` of its file is at least 1. A read that fails (a file that cannot be
// read, or holds no image) draws nothing and gives one warning; the file is read again only once
// its size or modification time changes, or another file is chosen. An image of a format no
// texture can hold is logged once and shown as transparent.
void backplate_render(Context *ctx, Texture_Swap_Chain *target);

}  // namespace fumoraxy_simulator
