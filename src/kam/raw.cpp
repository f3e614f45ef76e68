// RAW images: the pixel bytes of one layer and nothing else. What they are (size, format,
// options) comes with the read request's flags.
#include "kam/kam.h"

#include "core/format.h"

#include <algorithm>

namespace kam {

namespace {

// Bytes swapped between two looks at the read's stop (a multiple of every component size).
constexpr usize SWAP_BYTES_PER_STOP_CHECK = usize(1) << 20;
// Bytes read from the file between two looks at the read's stop.
constexpr u64 READ_BYTES_PER_STOP_CHECK = u64(64) << 20;

}  // namespace

RAW_Options raw_options_from_flags(u64 flags) {
    return {u16(flags), u16(flags >> 16), u16(flags >> 32), u16(flags >> 48)};
}

u64 raw_options_to_flags(const RAW_Options &options) {
    return u64(options.w) | u64(options.h) << 16 | u64(options.format) << 32 | u64(options.flags) << 48;
}

bool image_read_raw(Context *ctx, kio::Stream *stream, u64 flags, void **model) {
    *model = nullptr;
    const RAW_Options options = raw_options_from_flags(flags);
    const Image_Format format = Image_Format(options.format);
    const Image_Format_Info &info = image_format_info(format);
    if (!image_format_valid(format)) {
        return read_failed(stream, "RAW", core::format("no pixel format %v", options.format));
    }
    const u64 expected = u64(info.bits_per_pixel) * options.h * options.w / 8;

    // The length decides before anything is allocated.
    u64 size = 0;
    if (!kio::stream_size(stream, &size)) return read_failed(stream, "RAW", READ_FAILED_REASON);
    const u64 position = kio::stream_position(stream);
    if (position > size || size - position != expected) {
        const u64 held = position > size ? 0 : size - position;
        return read_failed(stream, "RAW",
                           core::format("the file holds %v bytes where a %vx%v %v image needs %v", held, options.w,
                                        options.h, info.name, expected));
    }
    std::string words;
    if (!read_charge(ctx, expected, core::format("its %vx%v %v pixels need", options.w, options.h, info.name), &words))
        return read_failed(stream, "RAW", words);
    u8 *pixels = expected ? pixels_allocate(expected, false) : nullptr;
    if (!pixels && expected) {
        read_out_of_memory();
        return read_failed(stream, "RAW", "out of memory");
    }
    // In pieces, so that a file on a slow drive is given up between two of them at a stop.
    for (u64 done = 0; done < expected;) {
        if (read_stop_requested(ctx)) {
            pixels_free(pixels);
            return false;  // not the file's fault: the asset context says so
        }
        const u64 piece = std::min<u64>(expected - done, READ_BYTES_PER_STOP_CHECK);
        if (!kio::stream_read(stream, pixels + done, piece)) {
            pixels_free(pixels);
            return read_failed(stream, "RAW", READ_FAILED_REASON);
        }
        done += piece;
    }

    Image *image = image_new(kio::stream_path(stream));
    if (!image) {
        pixels_free(pixels);
        return read_failed(stream, "RAW", "out of memory");
    }
    Image_Layer *layer = image_add_layer(image, "main", format, options.w, options.h, {pixels, usize(expected)},
                                         expected ? Pixel_Mode::ADOPT : Pixel_Mode::COPY);
    if (!layer) {
        pixels_free(pixels);
        image_free(image);
        return read_failed(stream, "RAW", "out of memory");
    }
    bool ok = true;
    if (options.flags & RAW_BIG_ENDIAN) {
        const u32 component = info.channels ? info.bits_per_pixel / info.channels / 8 : 0;
        if (component == 2 || component == 4) {
            for (usize i = 0; ok && i + component <= layer->pixels.size(); i += component) {
                if (i % SWAP_BYTES_PER_STOP_CHECK == 0 && read_stop_requested(ctx)) ok = false;
                std::reverse(layer->pixels.begin() + i, layer->pixels.begin() + i + component);
            }
        }
    }
    if (ok && (options.flags & RAW_GPU_LAYOUT)) ok = image_layer_to_gpu(layer, ctx);
    if (ok && (options.flags & RAW_TRANSFORM)) ok = image_layer_transform(layer, ctx ? ctx->kts_ctx : nullptr, ctx);
    if (!ok) {
        image_free(image);
        // A read the process's stop cut short is not the file's fault: the asset context says so.
        if (read_stop_requested(ctx)) return false;
        return read_failed(stream, "RAW", "the conversion of its pixels failed");
    }
    *model = image;
    return true;
}

bool image_write_raw(Context *, kio::Stream *stream, void *model, u64) {
    const Image *image = static_cast<const Image *>(model);
    // The format has no way to say "no pixels": an image without layers is refused.
    if (!image || image->layers.empty() || !kio::stream_ok(stream)) return false;
    const Image_Layer *layer = image->layers.front();
    return kio::stream_write(stream, layer->pixels.data(), layer->pixels.size());
}

}  // namespace kam
