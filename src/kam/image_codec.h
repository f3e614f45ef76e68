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
// decode gives up at its next step (false, "the read was stopped"). Null: never. The
// decoder's own call cannot be cut short: it is asked before and after it, and the
// conversions the flags ask for ask as they go.
[[nodiscard]] bool image_decode(std::span<const u8> bytes, u64 flags, kts::Context *pool, Image **out,
                                std::string *reason = nullptr, Context *stop = nullptr);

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
