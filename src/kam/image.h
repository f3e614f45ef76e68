// kam images: the in-memory model every image reader builds and every image writer consumes,
// the pixel formats and their conversions, the panorama reprojection, and the common image
// files (PNG, JPG, HDR, BMP, TGA). Included by kam/kam.h; include that instead.
//
// An image is a set of named layers; a layer is a rectangle of tightly packed, interleaved
// pixels (R, G, B, A order, little-endian components, rows top to bottom, no padding) in one
// of the thirty formats of `Image_Format`. The model has no locks: one thread uses an image at
// a time.
#pragma once

#include "core/core.h"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kts {
struct Context;
}

namespace kam {

struct Context;

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;

// --- pixel formats ---

enum class Component_Type : u8 {
    UNORM8 = 0,   // unsigned byte read as 0..1
    UNORM16 = 1,  // unsigned 16-bit read as 0..1
    F16 = 2,      // IEEE binary16
    F32 = 3,      // IEEE binary32
    U8 = 4,       // unsigned integers, not normalised
    U16 = 5,
    U32 = 6,
};

// SRGB and SRGBA hold sRGB-encoded colour; the rest hold linear values.
enum class Image_Format : u16 {
    SRGB = 0,
    SRGBA = 1,
    R_UNORM8 = 2,
    RG_UNORM8 = 3,
    RGB_UNORM8 = 4,
    RGBA_UNORM8 = 5,
    R_UNORM16 = 6,
    RG_UNORM16 = 7,
    RGB_UNORM16 = 8,
    RGBA_UNORM16 = 9,
    R_F16 = 10,
    RG_F16 = 11,
    RGB_F16 = 12,
    RGBA_F16 = 13,
    R_F32 = 14,
    RG_F32 = 15,
    RGB_F32 = 16,
    RGBA_F32 = 17,
    R_U8 = 18,
    RG_U8 = 19,
    RGB_U8 = 20,
    RGBA_U8 = 21,
    R_U16 = 22,
    RG_U16 = 23,
    RGB_U16 = 24,
    RGBA_U16 = 25,
    R_U32 = 26,
    RG_U32 = 27,
    RGB_U32 = 28,
    RGBA_U32 = 29,
    // Not a format: "no such twin" in the table below.
    NONE = 0xFFFF,
};
inline constexpr usize IMAGE_FORMAT_COUNT = 30;

struct Image_Format_Info {
    std::string_view name;  // "RGBA_F16"
    u32 channels = 0;
    u32 bits_per_pixel = 0;
    Component_Type component{};
    // What the conversions turn the format into; NONE where they leave it alone or refuse it.
    Image_Format single_twin = Image_Format::NONE;  // image_layer_half_to_single
    Image_Format unorm8_twin = Image_Format::NONE;  // image_layer_to_unorm8
    Image_Format gpu_twin = Image_Format::NONE;     // image_layer_to_gpu
};

// The one table of channel counts, pixel sizes and component types. An invalid format (NONE
// or a number above 29) gives an empty row (0 channels, 0 bits).
const Image_Format_Info &image_format_info(Image_Format format);
bool image_format_valid(Image_Format format);
// Bytes of one component (bits per pixel / channels / 8).
u32 image_format_component_bytes(Image_Format format);
// (width * height * bits per pixel + 7) / 8 in 64-bit arithmetic; 0 for an invalid format.
u64 image_format_byte_size(Image_Format format, u32 width, u32 height);
// The format with the given component type and channel count (1..4), or NONE. SRGB and SRGBA
// are never returned (UNORM8 gives the linear formats).
Image_Format image_format_from(Component_Type component, u32 channels);

// Formats print their names.
void format_value(std::string &out, const Image_Format &format);

// --- half precision ---

// binary16 to binary32, exact (subnormals, infinities and NaNs included).
f32 half_to_float(u16 half);
// binary32 to the nearest binary16, ties away from zero; overflow gives infinity, NaN stays NaN.
u16 float_to_half(f32 value);

// --- the model ---

// How image_add_layer and image_layer_init take the caller's pixel slice.
enum class Pixel_Mode : u8 {
    COPY = 0,    // copy the slice; an empty slice gives zero-filled pixels
    BORROW = 1,  // keep the caller's memory, which must outlive the layer
    ADOPT = 2,   // take the memory over; it must come from pixels_allocate
};

// Pixel memory that a layer can adopt and free: malloc-compatible, nullptr on failure.
// zeroed: the bytes start at zero.
u8 *pixels_allocate(u64 size, bool zeroed);
void pixels_free(u8 *pixels);

struct Image_Layer {
    std::string name;  // unique and non-empty within its image, compared exactly
    Image_Format format = Image_Format::SRGBA;
    u32 width = 0;
    u32 height = 0;
    std::span<u8> pixels{};  // exactly image_format_byte_size(format, width, height) bytes
    bool owns_pixels = false;  // true: freed by the layer (pixels_free); false: borrowed
    std::map<std::string, std::string> metadata;
};

struct Image {
    std::string name;  // the readers leave it empty; no writer stores it
    std::vector<Image_Layer *> layers;  // each layer its own allocation, in the order of adding
    // The same layers by name, kept by image_add_layer: a file of many layers is checked for a
    // repeated name without going through every layer before each one.
    std::map<std::string, Image_Layer *, std::less<>> layer_by_name;
};

// A new image without layers; nullptr when memory ran out.
[[nodiscard]] Image *image_new(std::string_view name);
// Appends a layer. Fails (nullptr, nothing added) on an empty or duplicate name, a pixel slice
// of the wrong length, an invalid format or a failed allocation.
[[nodiscard]] Image_Layer *image_add_layer(Image *image, std::string_view name, Image_Format format, u32 width,
                                           u32 height, std::span<u8> pixels, Pixel_Mode mode);
// (Re)initialises a layer in place: finishes what it held first. On failure the layer is left
// empty (as after image_layer_fini); an adopted slice then stays the caller's.
[[nodiscard]] bool image_layer_init(Image_Layer *layer, std::string_view name, Image_Format format, u32 width,
                                    u32 height, std::span<u8> pixels, Pixel_Mode mode);
// Frees the name, the metadata and owned pixels; every field back to its default.
void image_layer_fini(Image_Layer *layer);
// False when the key is present already (the old value stays).
[[nodiscard]] bool image_layer_add_metadata(Image_Layer *layer, std::string_view key, std::string_view value);
// Frees every layer and empties the image; nullptr is ignored.
void image_fini(Image *image);
// image_fini, then the record; nullptr is ignored.
void image_free(Image *image);
// The layer of that name, or nullptr.
Image_Layer *image_find_layer(const Image *image, std::string_view name);

// --- conversions in place ---
// Each builds a new buffer and re-initialises the layer with it: the layer keeps its name and
// its place, takes the new format, and loses its metadata. False leaves the layer as it was.

// F16 to its single-precision twin; false for any other component type.
[[nodiscard]] bool image_layer_half_to_single(Image_Layer *layer);
// F16 or F32 to 8 bits through the display curve trunc(min(x^(1/2.4), 1) * 255). UNORM8 formats
// are left alone (true); UNORM16 and the integer formats are refused (false).
[[nodiscard]] bool image_layer_to_unorm8(Image_Layer *layer);
// Three-channel layers become four-channel (alpha 255, 65535 or 1.0; 0 for the integer
// formats); every other layer is left alone. `stop`: the asset context of the read that
// converts; once its reads are stopped (read_stop_requested) the conversion gives up part-way
// (false, the layer as it was). Null: never.
[[nodiscard]] bool image_layer_to_gpu(Image_Layer *layer, Context *stop = nullptr);
// image_layer_to_gpu on every layer in order; false at the first failure.
[[nodiscard]] bool image_to_gpu(Image *image, Context *stop = nullptr);

// --- panorama reprojection ---

// Reprojects an equirectangular layer larger than 2048 pixels on a side into an octahedral
// map of half the size (at least 2048 per side), bilinearly filtered; F32 formats become F16
// through a highlight curve that keeps values below the half-precision maximum. The work runs
// as 256 x 256 tiles on the task pool; the calling thread helps. Smaller layers are left alone
// (true, no metadata). A transformed layer carries exactly the metadata "TRANSFER" =
// "HDRI_F32_TO_F16" and "PROJECTION" = "OCTAHEDRAL". False when memory ran out, or when the
// reads of `stop` (as for image_layer_to_gpu) were stopped: the tiles not begun by then are
// skipped and the layer stays as it was.
[[nodiscard]] bool image_layer_transform(Image_Layer *layer, kts::Context *pool, Context *stop = nullptr);
// image_layer_transform on every layer in order; false at the first failure.
[[nodiscard]] bool image_transform(Image *image, kts::Context *pool, Context *stop = nullptr);

// --- read flags shared by the image readers ---

inline constexpr u64 IMAGE_READ_GPU_LAYOUT = 2;   // pad three-channel layers to four
inline constexpr u64 IMAGE_READ_OCTAHEDRAL = 16;  // reproject large panoramas
// With a write request's clone: the clone's layers borrow the caller's pixels instead of
// copying them.
inline constexpr u64 IMAGE_CLONE_BORROW = 1;

}  // namespace kam
