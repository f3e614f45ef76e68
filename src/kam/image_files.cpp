// The registry procedures of PNG, JPG, HDR, BMP and TGA over kio streams, the image clone and
// free, and the rewind before each content test.
#include "kam/image_codec.h"
#include "kam/kam.h"

#include "core/log.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kam {

namespace {

// The bytes a whole-file read takes between two looks at the read's stop.
constexpr u64 READ_ALL_PIECE = u64(32) << 20;

// Bytes from the position, compared with a signature; a short read fails the stream.
bool stream_starts_with(kio::Stream *stream, std::string_view signature) {
    u8 buffer[16];
    if (signature.size() > sizeof buffer) return false;
    if (!kio::stream_read(stream, buffer, signature.size())) return false;
    return std::memcmp(buffer, signature.data(), signature.size()) == 0;
}

struct Stream_Sink {
    Byte_Sink sink{};
    kio::Stream *stream = nullptr;
};

// Appends at the stream's position; the position advances only over bytes written.
void stream_sink_init(Stream_Sink *s, kio::Stream *stream) {
    s->stream = stream;
    s->sink.user = s;
    s->sink.write = [](void *user, const u8 *data, usize size) {
        auto *self = static_cast<Stream_Sink *>(user);
        return kio::stream_write(self->stream, data, size);
    };
}

template <bool (*Encode)(Byte_Sink *, Image *)>
bool write_with(kio::Stream *stream, void *model) {
    Stream_Sink s;
    stream_sink_init(&s, stream);
    return Encode(&s.sink, static_cast<Image *>(model));
}

}  // namespace

// --- stream helpers ---

bool stream_rewind(kio::Stream *stream) {
    u64 size = 0;
    if (!kio::stream_ok(stream) || !kio::stream_size(stream, &size)) return false;
    kio::stream_set_position(stream, 0);
    return true;
}

bool stream_read_all_unless_stopped(Context *ctx, kio::Stream *stream, std::vector<u8> *bytes, Read_Scratch *scratch) {
    // A stream without a size is read to its end as kio reads it.
    u64 size = 0;
    if (!ctx || !kio::stream_ok(stream) || !kio::stream_size(stream, &size)) return kio::stream_read_all(stream, bytes);
    bytes->clear();
    if (!read_charge_scratch(ctx, scratch, size, "its bytes need")) return false;
    // Grown a piece at a time as it is read, so that the stop is asked before each piece is
    // cleared as well as before it is read.
    try {
        bytes->reserve(size);
    } catch (const std::exception &) {
        return false;
    }
    kio::stream_set_position(stream, 0);
    for (u64 done = 0; done < size;) {
        const u64 piece = std::min<u64>(size - done, READ_ALL_PIECE);
        if (read_stop_requested(ctx)) {
            bytes->clear();
            bytes->shrink_to_fit();
            return false;
        }
        bytes->resize(usize(done + piece));
        if (!kio::stream_read(stream, bytes->data() + done, piece)) {
            bytes->clear();
            bytes->shrink_to_fit();
            return false;
        }
        done += piece;
    }
    return true;
}

bool read_failed(kio::Stream *stream, std::string_view format, std::string_view reason) {
    if (const std::string_view refused = read_memory_refusal(); !refused.empty()) {
        core::log_warning("Could not read the %v file %v: %v", format, kio::stream_path(stream), refused);
        return false;
    }
    // A read the system refused says the system's reason too ("Is a directory").
    if (const int error = kio::stream_error(stream); error != 0 && reason == READ_FAILED_REASON) {
        core::log_error("Could not read the %v file %v: %v: %v", format, kio::stream_path(stream), reason,
                        kio::error_text(error));
    } else {
        core::log_error("Could not read the %v file %v: %v", format, kio::stream_path(stream), reason);
    }
    return false;
}

// --- clone and free ---

void *image_clone(Context *, void *model, u64 flags) {
    const Image *source = static_cast<const Image *>(model);
    if (!source) return nullptr;
    Image *image = image_new(source->name);
    if (!image) return nullptr;
    Pixel_Mode mode = (flags & IMAGE_CLONE_BORROW) ? Pixel_Mode::BORROW : Pixel_Mode::COPY;
    for (const Image_Layer *layer : source->layers) {
        Image_Layer *copy =
            image_add_layer(image, layer->name, layer->format, layer->width, layer->height, layer->pixels, mode);
        if (!copy) {
            image_free(image);
            return nullptr;
        }
        copy->metadata = layer->metadata;
    }
    return image;
}

void image_destroy(Context *, void *model) { image_free(static_cast<Image *>(model)); }

// --- the reader ---

namespace {

// The decoder chooses by content; the log line names the reader that was asked (the file may
// have been read by name through a reader of another format, or be no image at all).
bool read_with_decoder(Context *ctx, kio::Stream *stream, u64 flags, void **model, std::string_view reader) {
    *model = nullptr;
    Read_Scratch scratch;
    std::vector<u8> bytes;
    if (!stream_read_all_unless_stopped(ctx, stream, &bytes, &scratch))
        return read_stop_requested(ctx) ? false : read_failed(stream, reader, READ_FAILED_REASON);
    Image *image = nullptr;
    std::string reason;
    if (!image_decode(bytes, flags, ctx ? ctx->kts_ctx : nullptr, &image, &reason, ctx)) {
        // A read the process's stop cut short is not the file's fault: the asset context says so.
        if (read_stop_requested(ctx)) return false;
        return read_failed(stream, reader, reason);
    }
    *model = image;
    return true;
}

}  // namespace

bool image_read_png(Context *ctx, kio::Stream *stream, u64 flags, void **model) {
    return read_with_decoder(ctx, stream, flags, model, "PNG");
}
bool image_read_jpg(Context *ctx, kio::Stream *stream, u64 flags, void **model) {
    return read_with_decoder(ctx, stream, flags, model, "JPG");
}
bool image_read_hdr(Context *ctx, kio::Stream *stream, u64 flags, void **model) {
    return read_with_decoder(ctx, stream, flags, model, "HDR");
}
bool image_read_bmp(Context *ctx, kio::Stream *stream, u64 flags, void **model) {
    return read_with_decoder(ctx, stream, flags, model, "BMP");
}
bool image_read_tga(Context *ctx, kio::Stream *stream, u64 flags, void **model) {
    return read_with_decoder(ctx, stream, flags, model, "TGA");
}

// --- content tests ---

bool image_test_png(Context *, kio::Stream *stream) {
    return stream_starts_with(stream, {"\x89PNG\r\n\x1a\n", 8});
}

bool image_test_jpg(Context *, kio::Stream *stream) { return stream_starts_with(stream, "\xFF\xD8\xFF"); }

bool image_test_hdr(Context *, kio::Stream *stream) { return stream_starts_with(stream, "#?RADIANCE"); }

bool image_test_bmp(Context *, kio::Stream *stream) { return stream_starts_with(stream, "BM"); }

// TGA has no signature: the header fields must make sense.
bool image_test_tga(Context *, kio::Stream *stream) {
    u8 id_length = 0, map_type = 0, image_type = 0;
    if (!kio::stream_read_u8(stream, &id_length) || !kio::stream_read_u8(stream, &map_type) || map_type > 1) return false;
    if (!kio::stream_read_u8(stream, &image_type)) return false;
    if (map_type == 1) {
        if (image_type != 1 && image_type != 9) return false;
        kio::stream_skip(stream, 4);  // first entry index and entry count
        u8 entry_bits = 0;
        if (!kio::stream_read_u8(stream, &entry_bits)) return false;
        if (entry_bits != 8 && entry_bits != 15 && entry_bits != 16 && entry_bits != 24 && entry_bits != 32) {
            return false;
        }
        kio::stream_skip(stream, 4);  // origin
    } else {
        if (image_type != 2 && image_type != 3 && image_type != 10 && image_type != 11) return false;
        kio::stream_skip(stream, 9);  // colour-map specification and origin
    }
    u16 width = 0, height = 0;
    if (!kio::stream_read_u16(stream, &width) || width < 1 || width > 32767) return false;
    if (!kio::stream_read_u16(stream, &height) || height < 1 || height > 32767) return false;
    u8 bits = 0;
    if (!kio::stream_read_u8(stream, &bits)) return false;
    if (map_type == 1) return bits == 8 || bits == 16;
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// --- writers ---

bool image_write_png(Context *, kio::Stream *stream, void *model, u64) {
    return write_with<image_encode_png>(stream, model);
}

bool image_write_jpg(Context *, kio::Stream *stream, void *model, u64 flags) {
    Stream_Sink s;
    stream_sink_init(&s, stream);
    return image_encode_jpg(&s.sink, static_cast<Image *>(model), flags);
}

bool image_write_hdr(Context *, kio::Stream *stream, void *model, u64) {
    return write_with<image_encode_hdr>(stream, model);
}

bool image_write_bmp(Context *, kio::Stream *stream, void *model, u64) {
    return write_with<image_encode_bmp>(stream, model);
}

bool image_write_tga(Context *, kio::Stream *stream, void *model, u64) {
    return write_with<image_encode_tga>(stream, model);
}

}  // namespace kam
