// KIM, the application's own layered image: one kse object holding the magic, the version and
// one object per layer (dimensions, format name, pixels exactly as held in memory, metadata).
#include "kam/image_codec.h"
#include "kam/kam.h"
#include "core/format.h"
#include "kse/kse.h"

#include <cstring>
#include <map>
#include <vector>

namespace kam {

namespace {

constexpr std::string_view KIM_MAGIC{"\0KIM", 4};
constexpr i64 KIM_VERSION = 1280;
constexpr i64 KIM_MAX_SIZE = 16384;

constexpr u8 OBJECT_MARKER = 17;
constexpr u8 END_MARKER = 18;

// A layer as the document describes it; the views point into the document.
struct Kim_Layer {
    std::string_view name;
    Image_Format format = Image_Format::SRGB;
    u32 width = 0;
    u32 height = 0;
    std::span<const u8> pixels;
    std::map<std::string_view, std::string_view> metadata;
};

const std::string_view *as_string(const kse::Value &v) { return std::get_if<std::string_view>(&v); }

bool format_from_name(std::string_view name, Image_Format *out) {
    for (usize i = 0; i < IMAGE_FORMAT_COUNT; i++) {
        if (image_format_info(Image_Format(i)).name == name) {
            *out = Image_Format(i);
            return true;
        }
    }
    return false;
}

// The process's stop as a read of the document sees it, asked over entries and layers.
using Kim_Stop = Read_Stop_Countdown;

bool stop_due(Kim_Stop *stop) { return read_stop_step(stop); }

// Walks the entries of the object opened at `level`: for each, calls entry(key, value) and
// stops when it returns false. True at the object's End (or an End in a value's place).
template <typename Entry>
bool read_entries(kse::Reader *r, i64 level, Kim_Stop *stop, Entry entry) {
    for (;;) {
        if (stop_due(stop)) return false;
        if (!kse::skip_to_level(r, level)) return false;  // drops what an entry did not read
        kse::Value key = kse::read(r);
        if (std::holds_alternative<kse::End>(key)) return true;
        const std::string_view *name = as_string(key);
        if (!name) return false;
        kse::Value value = kse::read(r);
        if (std::holds_alternative<kse::End>(value)) return true;
        if (!entry(*name, value)) return false;
    }
}

bool read_metadata(kse::Reader *r, const kse::Value &value, Kim_Layer *layer, Kim_Stop *stop) {
    const kse::Object *object = std::get_if<kse::Object>(&value);
    if (!object) return false;
    return read_entries(r, object->level, stop, [&](std::string_view key, const kse::Value &v) {
        const std::string_view *text = as_string(v);
        if (!text) return false;
        layer->metadata[key] = *text;
        return true;
    });
}

bool read_layer(kse::Reader *r, const kse::Value &value, Kim_Layer *layer, Kim_Stop *stop) {
    const kse::Object *object = std::get_if<kse::Object>(&value);
    if (!object) return false;
    return read_entries(r, object->level, stop, [&](std::string_view key, const kse::Value &v) {
        if (key == "format") {
            const std::string_view *name = as_string(v);
            return name && format_from_name(*name, &layer->format);
        }
        if (key == "dimensions") {
            const kse::Int2 *size = std::get_if<kse::Int2>(&v);
            if (!size) return false;
            for (i64 side : *size) {
                if (side < 1 || side > KIM_MAX_SIZE) return false;
            }
            layer->width = u32((*size)[0]);
            layer->height = u32((*size)[1]);
            return true;
        }
        if (key == "image_data") {
            const kse::Bytes *bytes = std::get_if<kse::Bytes>(&v);
            if (!bytes) return false;
            layer->pixels = bytes->bytes;
            return true;
        }
        if (key == "metadata") return read_metadata(r, v, layer, stop);
        return true;  // unknown: skipped with its value
    });
}

// image_read_kim_kse, giving up (with stop->stopped) once the process is stopping.
bool read_document(kse::Reader *r, Kim_Stop *stop, Image **out) {
    *out = nullptr;
    kse::Value root = kse::read(r);
    const kse::Object *object = std::get_if<kse::Object>(&root);
    if (!object) return false;
    std::vector<Kim_Layer> layers;
    bool ok = read_entries(r, object->level, stop, [&](std::string_view key, const kse::Value &v) {
        if (key == "version") {
            const i64 *version = std::get_if<i64>(&v);
            return version && *version == KIM_VERSION;
        }
        if (key == "layers") {
            const kse::Object *list = std::get_if<kse::Object>(&v);
            if (!list) return false;
            return read_entries(r, list->level, stop, [&](std::string_view name, const kse::Value &layer) {
                layers.push_back({});
                layers.back().name = name;
                return read_layer(r, layer, &layers.back(), stop);
            });
        }
        return true;
    });
    if (!ok) return false;

    // Layers without pixels are zero-filled: their declared size must stay within what a
    // document of this length may ask for.
    u64 declared = 0;
    for (const Kim_Layer &l : layers) {
        if (l.pixels.empty()) declared += image_format_byte_size(l.format, l.width, l.height);
    }
    if (declared > decode_budget(r->data.size(), 1)) return false;
    // The image's copies of every layer, charged before the first is made.
    u64 pixel_bytes = 0;
    for (const Kim_Layer &l : layers) pixel_bytes += image_format_byte_size(l.format, l.width, l.height);
    if (!read_charge(stop->ctx, pixel_bytes, core::format("its %v layers need", layers.size()))) return false;

    Image *image = image_new("");
    if (!image) return false;
    for (const Kim_Layer &l : layers) {
        // Each layer costs a copy of its pixels and a look through the layers before it for its
        // name: asked every layer.
        if (read_stop_requested(stop->ctx)) {
            stop->stopped = true;
            image_free(image);
            return false;
        }
        std::span<u8> pixels(const_cast<u8 *>(l.pixels.data()), l.pixels.size());  // copied, not written
        Image_Layer *layer = image_add_layer(image, l.name, l.format, l.width, l.height, pixels, Pixel_Mode::COPY);
        if (!layer) {
            image_free(image);
            return false;
        }
        for (const auto &[key, value] : l.metadata) {
            (void)image_layer_add_metadata(layer, key, value);  // keys are unique already
        }
    }
    *out = image;
    return true;
}

}  // namespace

bool kim_test(Context *, kio::Stream *stream) {
    u8 head[32];
    if (!kio::stream_read(stream, head, sizeof head)) return false;
    kse::Reader r = kse::make_memory_reader(head);
    if (!std::holds_alternative<kse::Object>(kse::read(&r))) return false;
    kse::Value key = kse::read(&r);
    const std::string_view *name = as_string(key);
    if (!name || *name != "magic") return false;
    kse::Value magic = kse::read(&r);
    const std::string_view *bytes = as_string(magic);
    return bytes && *bytes == KIM_MAGIC;
}

bool image_read_kim_kse(kse::Reader *r, Image **out) {
    Kim_Stop never;
    return read_document(r, &never, out);
}

bool image_read_kim_kio(Context *ctx, kio::Stream *stream, u64, void **model) {
    *model = nullptr;
    Read_Scratch scratch;
    std::vector<u8> bytes;
    if (!stream_read_all_unless_stopped(ctx, stream, &bytes, &scratch))
        return read_stop_requested(ctx) ? false : read_failed(stream, "KIM", READ_FAILED_REASON);
    kse::Reader r = kse::make_memory_reader(bytes);
    Image *image = nullptr;
    Kim_Stop stop;
    stop.ctx = ctx;
    if (!read_document(&r, &stop, &image)) {
        // A read the process's stop cut short is not the file's fault: the asset context says so.
        if (stop.stopped) return false;
        return read_failed(stream, "KIM", "not a KIM document of this version, or its layers do not fit its length");
    }
    *model = image;
    return true;
}

bool image_write_kim(Context *, kio::Stream *stream, void *model, u64) {
    const Image *image = static_cast<const Image *>(model);
    if (!image) return false;
    kse::Writer w = kse::make_writer();
    const u8 object = OBJECT_MARKER, end = END_MARKER;
    kse::write_raw_bytes(&w, {&object, 1});
    kse::write_tag_and_string(&w, "magic");
    kse::write_tag_and_string(&w, KIM_MAGIC);
    kse::write_tag_and_string(&w, "version");
    kse::write(&w, KIM_VERSION);
    kse::write_tag_and_string(&w, "layers");
    kse::write_raw_bytes(&w, {&object, 1});
    for (const Image_Layer *layer : image->layers) {
        if (!layer->name.empty()) kse::write_tag_and_string(&w, layer->name);
        kse::write_raw_bytes(&w, {&object, 1});
        kse::write_tag_and_string(&w, "dimensions");
        kse::write(&w, kse::Int2{i64(layer->width), i64(layer->height)});
        kse::write_tag_and_string(&w, "format");
        kse::write_tag_and_string(&w, image_format_info(layer->format).name);
        kse::write_tag_and_string(&w, "image_data");
        kse::write(&w, kse::Bytes{layer->pixels});
        kse::write_tag_and_string(&w, "metadata");
        kse::write_raw_bytes(&w, {&object, 1});
        for (const auto &[key, value] : layer->metadata) {
            kse::write_tag_and_string(&w, key);
            kse::write_tag_and_string(&w, value);
        }
        kse::write_raw_bytes(&w, {&end, 1});
        kse::write_raw_bytes(&w, {&end, 1});
    }
    kse::write_raw_bytes(&w, {&end, 1});
    kse::write_raw_bytes(&w, {&end, 1});
    // A value too large for the format leaves the document incomplete.
    bool ok = !w.failed && kio::stream_ok(stream) && kio::stream_write(stream, w.data.data(), w.data.size());
    kse::destroy_writer(&w);
    return ok;
}

}  // namespace kam
