// kui_color_gradient: the colour-gradient editor. The widget (strip, handles, menus, colour
// picker, eyedropper and the user's presets), gradient files (the gradient text as the whole
// file) and gradient images (a 512 x 16 PNG of the gradient), and the gradient texture cache.
//
// Files, in the order data flows: gradient_editor.cpp (the widget and its key operations),
// gradient_files.cpp (files and images), gradient_cache.cpp (the cache texture of every
// gradient swatch: rows by content hash, least recently drawn reused first, one upload a frame).
//
// No init/fini. Main thread only; saving an image waits for the asset writer, the eyedropper
// waits for the user's click.
#pragma once

#include "color_gradient/color_gradient.h"
#include "core/random.h"
#include "kui/session/kui_session.h"
#include "core/core.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kui/kui.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kui_color_gradient {

using core::f64;
using core::i64;
using core::u64;
using core::u8;
using core::usize;
using core::i32;
using core::u32;

// --- the editor (gradient_editor.cpp) ---

// What the caller of color_gradient_with_presets is asked to do this frame.
enum class Gradient_Request : i64 { None = 0, Import = 1, Export_File = 2, Export_Image = 3 };

inline constexpr usize MAX_USER_PRESETS = 400;
inline constexpr usize EYEDROPPER_SAMPLES = 32;

// The user's saved gradients, shared by every editor; the configuration fills and saves it.
extern std::vector<color_gradient::Color_Gradient> user_presets;
// The colour picker's recent and saved colours, handed to the picker unchanged (null: none).
extern kui::Color_Presets *picker_presets;

// Replaces the keys, in array order, by `ordered` placed at i / (n - 1).
void spread_keys_evenly(color_gradient::Color_Gradient *gradient, std::vector<color_gradient::Key> ordered);
// Fisher-Yates over a copy of the keys with 31-bit draws (redrawn above the largest multiple of
// i + 1), then spread evenly.
void shuffle_gradient_keys(color_gradient::Color_Gradient *gradient, core::Random_Generator *random);
// Every position p becomes 1 - p; the array order stays.
void reverse_gradient_keys(color_gradient::Color_Gradient *gradient);
// "#rrggbb" of the colour (channels truncated to 0..255).
std::string color_hex_text(const color_gradient::Color &color);
// "rrggbb" or "#rrggbb", each pair a base-16 number (a leading "+" and "_" separators allowed);
// red, green and blue become value / 255 and alpha stays. False, nothing changed, otherwise.
[[nodiscard]] bool parse_color_hex_text(std::string_view text, color_gradient::Color *color);
// The screen points of the eyedropper's samples along the drag.
void eyedropper_points(const i32 press[2], const i32 release[2], i32 points[EYEDROPPER_SAMPLES][2]);
// Keeps only the first and last key of every run of colours within 0.02 of each other.
void thin_gradient_keys(color_gradient::Color_Gradient *gradient);
// Samples the screen along a drag through the session's screen read and replaces the keys by
// the thinned samples; false (keys unchanged) when the screen cannot be read.
[[nodiscard]] bool eyedrop_gradient(kui_session::Context *session, const i32 press[2], const i32 release[2],
                                    color_gradient::Color_Gradient *gradient);
// The editor proper in the next cell: strip, handles, menus, picker and eyedropper.
void color_gradient_editor(kui::Context *ctx, std::string_view label, color_gradient::Color_Gradient *gradient);
// The editor and the preset row below it; the request of this frame.
Gradient_Request color_gradient_with_presets(kui::Context *ctx, std::string_view label,
                                             color_gradient::Color_Gradient *gradient);

// --- gradient files and images (gradient_files.cpp) ---

inline constexpr std::string_view GRADIENT_FILE_EXTENSION = "fumocg";
inline constexpr std::string_view GRADIENT_FILE_FILTER_NAME = "Fumoraxy Color Gradient";
inline constexpr core::u32 GRADIENT_IMAGE_WIDTH = 512;
inline constexpr core::u32 GRADIENT_IMAGE_HEIGHT = 16;

enum class Gradient_File_Error : u8 {
    None,
    Unreadable,           // the file could not be read
    Invalid_Text,         // not standard padded Base64
    Record_Too_Short,     // fewer than the record's 4 head bytes
    Unknown_Color_Space,  // the colour-space byte names none
    Missing_Keys,         // fewer key bytes than the record's count promises
    Count,
};
std::string_view gradient_file_error_message(Gradient_File_Error error);

// Reads gradient text into the gradient: its colour space and keys, in record order. On any
// error the gradient is left as it was.
[[nodiscard]] Gradient_File_Error decode_gradient_text(std::string_view text, color_gradient::Color_Gradient *gradient);
// Writes the gradient text as the whole file; a failure is logged as a warning with the path.
[[nodiscard]] bool save_gradient_file(kio::Context *fs, std::string_view path, const color_gradient::Color_Gradient &gradient);
// decode_gradient_text of the file's bytes; a failure is logged with the path.
[[nodiscard]] Gradient_File_Error load_gradient_file(kio::Context *fs, std::string_view path,
                                                     color_gradient::Color_Gradient *gradient);
std::vector<kio::File_Filter> gradient_file_filters();

// One 8-bit channel of the image: trunc(value * 255), low 8 bits, saturating first (NaN: 0).
u8 gradient_channel_byte(f64 value);
// The image's RGBA8 pixels, 512 x 16, rows identical: pixel x is the colour at x / 511.
std::vector<u8> gradient_image_pixels(const color_gradient::Color_Gradient &gradient);
// Writes the image through the asset writer "PNG" and waits; a failure is logged as a warning
// with the path.
[[nodiscard]] bool save_gradient_image(kam::Context *assets, std::string_view path,
                                       const color_gradient::Color_Gradient &gradient);

// --- gradient texture cache (gradient_cache.cpp) ---

inline constexpr usize GRADIENT_CACHE_SIZE = 512;  // rows, and samples a row

struct Gradient_Row {
    u64 hash = 0;
    i64 last_used_frame = 0;
};
// Which gradient each cache row holds.
struct Gradient_Rows {
    Gradient_Row entries[GRADIENT_CACHE_SIZE] = {};
};

// FNV-1 (multiply, then xor) over the colour-space byte and, per key in array order, the four
// channels and the position as little-endian doubles.
u64 hash_gradient(const color_gradient::Color_Gradient &gradient);
// The row holding the hash (its frame refreshed), or on a miss the row drawn longest ago
// (lowest index on ties) given to the hash.
i64 find_gradient_row(Gradient_Rows *rows, u64 hash, i64 frame, bool *miss);
// One row's texels from 512 sampled colours (channel bytes as in the gradient image).
void write_gradient_u8(std::span<u8, GRADIENT_CACHE_SIZE * 4> row, std::span<const color_gradient::Color> colors);
// The gradient's row in the context's cache texture (*texture: its id for drawing, 0 when the
// back end has none). Rows filled in a frame are uploaded together when the frame ends.
i64 update_texture(kui::Context *ctx, const color_gradient::Color_Gradient &gradient, kui_renderer::Texture_Id *texture);
// Texel row `row` stretched over the rect on a checkerboard.
void draw_gradient_row(kui::Context *ctx, kui::Rect rect, kui_renderer::Texture_Id texture, i64 row);
// A clickable swatch of the gradient in the next cell (its id from the gradient's address);
// the interaction bits.
core::u32 gradient_preview(kui::Context *ctx, const color_gradient::Color_Gradient *gradient);

}  // namespace kui_color_gradient
