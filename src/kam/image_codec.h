// kam internals: the image codecs on memory buffers and byte sinks, under the stream-facing
// registry procedures. Only the package and its tests and benchmarks include this.
#pragma once

#include "kam/image.h"

#include <span>
#include <string>

namespace kam {

// Where an encoder's bytes go. write appends all `size` bytes or returns false; after the
// first failure `ok` stays false and nothing more is written.
struct Byte_Sink {
    bool (*write)(void *user, const u8 *data, usize size) = nullptr;
    void *user = nullptr;
    bool ok = true;
};

// Appends through the sink; false (and the sink failed) when it refuses.
bool sink_write(Byte_Sink *sink, const void *data, usize size);

// A sink that appends to a byte vector.
struct Memory_Sink {
    std::vector<u8> bytes;
    Byte_Sink sink{};
};
void memory_sink_init(Memory_Sink *memory);

// The container format, told from the first bytes (TGA for anything unrecognised).
enum class Image_File_Kind : u8 { PNG, JPG, HDR, BMP, TGA };
Image_File_Kind image_file_kind(std::span<const u8> bytes);
// "PNG", "JPG", "HDR", "BMP" or "TGA", as told from the first bytes.
std::string_view image_file_kind_name(std::span<const u8> bytes);

// The most decoded bytes a file of `file_size` bytes may declare when one of its bytes can
// stand for at most `ratio` decoded bytes; every image up to a fixed allowance passes.
u64 decode_budget(u64 file_size, u64 ratio);

// Decodes a PNG, JPG, HDR, BMP or TGA file held in memory into a new image with one layer
// "main" and applies the read flags (IMAGE_READ_GPU_LAYOUT, IMAGE_READ_OCTAHEDRAL with `pool`).
// Refuses files whose declared size is out of all proportion to their length before any
// pixel memory is taken, and JPEG files without image data. False leaves nothing allocated and
// says why in *reason (when given): the decoder's message or the check that refused the file.
// `stop`: the asset context of the read; once its reads are stopped (read_stop_requested) the
// decode gives up at its next step (false, "the read was stopped"). Null: never. PNG and JPEG
// files are decoded a few rows at a time and asked between rows; HDR, BMP and TGA files are
// asked every few kilobytes stb_image reads of them (also past the end of a file cut short) and
// between the rows turned over after its decode. The conversions the flags ask for ask as
// they go.
[[nodiscard]] bool image_decode(std::span<const u8> bytes, u64 flags, kts::Context *pool, Image **out,
                                std::string *reason = nullptr, Context *stop = nullptr);

// The pixels of one decoded file, as image_decode's layer takes them: rows top to bottom,
// interleaved channels, 16-bit samples in the machine's byte order. The memory comes from
// pixels_allocate and belongs to the caller.
struct Decoded_Pixels {
    u8 *pixels = nullptr;
    u32 width = 0, height = 0;
    u32 channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    bool sixteen = false;
};
// The decoders image_decode hands PNG (Apple's CgBI variant too) and JPEG files to once its
// checks of the file passed: libpng and libjpeg, row by row, asking for `stop` (null: never)
// between rows. The pixels
// are those stb_image gave for the file: PNG palettes expanded to RGB (RGBA with a tRNS
// chunk), a tRNS colour made an alpha channel, 1, 2 and 4 bits widened to 8, 16 bits kept, no
// gamma applied; JPEG grey stays one channel, colour and CMYK come out as RGB. False with the
// library's message in *reason, or "the read was stopped"; nothing is left allocated.
[[nodiscard]] bool decode_png_pixels(std::span<const u8> bytes, Context *stop, Decoded_Pixels *out, std::string *reason);
[[nodiscard]] bool decode_jpeg_pixels(std::span<const u8> bytes, Context *stop, Decoded_Pixels *out,
                                      std::string *reason);

// The encoders write the image's first layer and may convert that layer in place first (to 8
// bits, or from half to single precision). False on a refused format, an image without layers,
// an encoder failure or a failed sink.
[[nodiscard]] bool image_encode_png(Byte_Sink *sink, Image *image);
[[nodiscard]] bool image_encode_jpg(Byte_Sink *sink, Image *image, u64 flags);
[[nodiscard]] bool image_encode_hdr(Byte_Sink *sink, Image *image);
[[nodiscard]] bool image_encode_bmp(Byte_Sink *sink, Image *image);
[[nodiscard]] bool image_encode_tga(Byte_Sink *sink, Image *image);
// The package's own writer of 16-bit PNG files (R, RG, RGB and RGBA UNORM16 layers): stored
// deflate blocks, so the file is as large as the samples. The layer is not changed. An IDAT
// chunk holds at most `max_chunk` bytes; longer streams go on in further IDAT chunks.
inline constexpr u32 PNG_MAX_CHUNK = 0x7FFFFFFF;
[[nodiscard]] bool image_encode_png16(Byte_Sink *sink, const Image_Layer *layer, u32 max_chunk = PNG_MAX_CHUNK);

}  // namespace kam
