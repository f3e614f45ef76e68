// OpenEXR images through OpenEXR's C core library. The library never touches the file system:
// it reads, sizes and writes through the procedures below over the stream the asset context
// opened. Parts and channels map to layers by channel-name prefix ("diffuse.R" is component R
// of layer "diffuse"; unprefixed channels belong to layer "main"), and scanline chunks are
// decoded into and encoded from the layers' pixel buffers directly.
#include "core/log.h"
#include "kam/image_codec.h"
#include "kam/kam.h"

#include <openexr.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kam {

namespace {

// What the library hands back to the stream procedures; one per file, freed by destroy_fn.
struct Exr_Stream {
    kio::Stream *stream = nullptr;
    kts::Mutex lock{};       // around every stream access the library makes
    bool *freed = nullptr;   // set by destroy_fn, so the opener knows whether the record is gone
    // Where the library's first error message goes when the opener reports failures itself;
    // null: each message is logged as it comes.
    std::string *error = nullptr;
    std::string path;
};

// The largest width and height either direction accepts.
constexpr int EXR_MAX_SIZE = 16384;
// Decoded bytes one file byte may stand for: deflate expands at most 1032 times, and PIZ's
// run codes and RLE stay below that; the margin covers headers shared by many chunks.
constexpr u64 EXR_EXPANSION_RATIO = 65536;

// Channel letters as a set.
enum : u8 { CH_R = 1, CH_G = 2, CH_B = 4, CH_A = 8, CH_Y = 16 };

constexpr std::string_view COMPONENT_LETTERS[4] = {"R", "G", "B", "A"};

}  // namespace

// --- stream procedures ---

int64_t read_fn(exr_const_context_t, void *user, void *buffer, uint64_t size, uint64_t offset,
                exr_stream_error_func_ptr_t) {
    auto *s = static_cast<Exr_Stream *>(user);
    kts::Scoped_Lock guard(&s->lock);
    return int64_t(kio::stream_read_at(s->stream, buffer, size, offset));
}

int64_t write_fn(exr_const_context_t, void *user, const void *buffer, uint64_t size, uint64_t offset,
                 exr_stream_error_func_ptr_t) {
    auto *s = static_cast<Exr_Stream *>(user);
    kts::Scoped_Lock guard(&s->lock);
    return int64_t(kio::stream_write_at(s->stream, buffer, size, offset));
}

int64_t size_fn(exr_const_context_t, void *user) {
    auto *s = static_cast<Exr_Stream *>(user);
    kts::Scoped_Lock guard(&s->lock);
    u64 size = 0;
    if (!kio::stream_ok(s->stream) || !kio::stream_size(s->stream, &size)) return -1;
    return int64_t(size);
}

// The library's errors go to the log, never to its default handler's standard error.
void error_fn(exr_const_context_t ctx, exr_result_t code, const char *message) {
    std::string_view text = message ? message : exr_get_default_error_message(code);
    void *user = nullptr;
    Exr_Stream *s = ctx && exr_get_user_data(ctx, &user) == EXR_ERR_SUCCESS ? static_cast<Exr_Stream *>(user) : nullptr;
    if (s && s->error) {
        if (s->error->empty()) s->error->assign(text);
        return;
    }
    core::log_error("EXR file %v: %v", s ? std::string_view(s->path) : std::string_view("?"), text);
}

void destroy_fn(exr_const_context_t, void *user, int) {
    auto *s = static_cast<Exr_Stream *>(user);
    if (s->freed) *s->freed = true;
    delete s;
}

namespace {

// An open library context; exr_finish runs when it goes, on every path.
struct Exr_File {
    exr_context_t ctx = nullptr;
    bool stream_freed = false;
    bool collect_error = false;  // keep the library's first message in `error` instead of logging
    std::string error;
    // The result of the final exr_finish (which writes the chunk tables of a file being written).
    bool finish() {
        if (!ctx) return true;
        exr_result_t rv = exr_finish(&ctx);
        ctx = nullptr;
        return rv == EXR_ERR_SUCCESS;
    }
    ~Exr_File() { finish(); }
};

bool exr_open(kio::Stream *stream, bool writing, Exr_File *file) {
    // The library's own initializer gives every field its default; its size tags the layout
    // this build was compiled against.
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    static_assert(sizeof(exr_context_initializer_t) == 104, "OpenEXR 3.1 context initializer layout");
    auto *s = new (std::nothrow) Exr_Stream;
    if (!s) return false;
    s->stream = stream;
    s->freed = &file->stream_freed;
    s->error = file->collect_error ? &file->error : nullptr;
    s->path = std::string(kio::stream_path(stream));
    init.error_handler_fn = error_fn;
    init.user_data = s;
    init.read_fn = read_fn;
    init.size_fn = size_fn;
    init.write_fn = write_fn;
    init.destroy_fn = destroy_fn;
    init.max_image_width = EXR_MAX_SIZE;
    init.max_image_height = EXR_MAX_SIZE;
    init.max_tile_width = 0;
    init.max_tile_height = 0;
    init.zip_level = -2;
    init.dwa_quality = -1.0f;
    init.flags = 0;
    // The name appears only in the library's messages.
    const std::string name = s->path;
    exr_result_t rv = writing ? exr_start_write(&file->ctx, name.c_str(), EXR_WRITE_FILE_DIRECTLY, &init)
                              : exr_start_read(&file->ctx, name.c_str(), &init);
    if (rv != EXR_ERR_SUCCESS) {
        // A start that fails after making its context finishes it (and so frees the record);
        // one that fails before leaves the record to us.
        if (!file->stream_freed) delete s;
        file->ctx = nullptr;
        return false;
    }
    return true;
}

// --- reading ---

struct Exr_Layer_Info {
    std::string_view name;  // a view of the library's channel name, valid until exr_finish
    i32 part = 0;
    i32 pixel_type = 0;  // of the layer's first channel it reads: 0 UINT, 1 HALF, 2 FLOAT
    i32 width = 0;
    i32 height = 0;
    u8 channels = 0;  // CH_R | CH_G ...
    Image_Layer *layer = nullptr;
};

struct Channel_Name {
    std::string_view layer;
    std::string_view letter;
};

Channel_Name split_channel_name(std::string_view name) {
    usize dot = name.rfind('.');
    if (dot == std::string_view::npos) return {"main", name};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

u8 letter_bit(std::string_view letter) {
    if (letter.size() != 1) return 0;
    switch (letter[0]) {
    case 'R': return CH_R;
    case 'G': return CH_G;
    case 'B': return CH_B;
    case 'A': return CH_A;
    case 'Y': return CH_Y;
    }
    return 0;
}

// Channel count of an accepted channel set, 0 for every other set.
u32 channel_count(u8 set) {
    switch (set) {
    case CH_R:
    case CH_Y: return 1;
    case CH_R | CH_G: return 2;
    case CH_R | CH_G | CH_B: return 3;
    case CH_R | CH_G | CH_B | CH_A: return 4;
    }
    return 0;
}

Component_Type component_of(exr_pixel_type_t type) {
    switch (type) {
    case EXR_PIXEL_UINT: return Component_Type::U32;
    case EXR_PIXEL_HALF: return Component_Type::F16;
    default: return Component_Type::F32;
    }
}

// The library's pixel type of an F16, F32 or U32 format; false for every other format.
bool pixel_type_of(Image_Format format, exr_pixel_type_t *out) {
    switch (image_format_info(format).component) {
    case Component_Type::U32: *out = EXR_PIXEL_UINT; return true;
    case Component_Type::F16: *out = EXR_PIXEL_HALF; return true;
    case Component_Type::F32: *out = EXR_PIXEL_FLOAT; return true;
    default: return false;
    }
}

// Whether a channel named `name` holds component `c` of the layer: "layer.c", or "c" alone for
// the layer "main" (or for every channel of a part written with bare letters); the letter Y
// stands for R.
bool channel_matches(std::string_view name, std::string_view layer, bool bare, std::string_view c) {
    auto letter_matches = [&](std::string_view letter) { return letter == c || (c == "R" && letter == "Y"); };
    if (bare && letter_matches(name)) return true;
    if (name.size() <= layer.size() || name.substr(0, layer.size()) != layer || name[layer.size()] != '.') {
        return false;
    }
    return letter_matches(name.substr(layer.size() + 1));
}

// Points the pipeline's channels of `layer` at row y of its pixels; every other channel is
// left unbound (the library skips it). Components are matched last to first. False when a
// component has no channel.
template <typename Channel>
bool bind_channels(Channel *channels, int count, const Image_Layer *layer, bool bare, u32 y,
                   void (*point)(Channel *, u8 *)) {
    const Image_Format_Info &info = image_format_info(layer->format);
    const u32 bytes = image_format_component_bytes(layer->format);
    exr_pixel_type_t type = EXR_PIXEL_HALF;
    if (!pixel_type_of(layer->format, &type)) return false;
    for (u32 c = info.channels; c-- > 0;) {
        Channel *found = nullptr;
        for (int i = 0; i < count && !found; i++) {
            if (channel_matches(channels[i].channel_name, layer->name, bare, COMPONENT_LETTERS[c])) {
                found = &channels[i];
            }
        }
        if (!found) return false;
        u64 first = u64(bytes) * (c + u64(y) * info.channels * layer->width);
        point(found, layer->pixels.data() + first);
        found->user_pixel_stride = i32(info.channels * bytes);
        found->user_line_stride = i32(info.channels * bytes * layer->width);
        found->user_bytes_per_element = int16_t(bytes);
        found->user_data_type = u16(type);
    }
    return true;
}

void point_decode(exr_coding_channel_info_t *channel, u8 *p) { channel->decode_to_ptr = p; }
void point_encode(exr_coding_channel_info_t *channel, u8 *p) { channel->encode_from_ptr = p; }

// Every channel of the part is bound: those of other layers (or of no layer) decode into
// `scratch`, rows of the chunk's height one after the other, since OpenEXR 3.1's unpacking
// writes through null destinations when the unbound channels come before a bound one.
bool bind_decode(exr_decode_pipeline_t *decode, const Image_Layer *layer, u32 y, std::vector<u8> *scratch) {
    usize row_bytes = 0, lines = 1;
    for (int i = 0; i < decode->channel_count; i++) {
        const exr_coding_channel_info_t &c = decode->channels[i];
        row_bytes = std::max(row_bytes, usize(std::max(c.width, 0)) * usize(std::max<int>(c.bytes_per_element, 0)));
        lines = std::max(lines, usize(std::max(c.height, 0)));
    }
    if (scratch->size() < row_bytes * lines) scratch->resize(row_bytes * lines);
    for (int i = 0; i < decode->channel_count; i++) {
        exr_coding_channel_info_t &c = decode->channels[i];
        c.decode_to_ptr = scratch->data();
        c.user_pixel_stride = c.bytes_per_element;
        c.user_line_stride = i32(row_bytes);
        c.user_bytes_per_element = c.bytes_per_element;
        c.user_data_type = c.data_type;
    }
    return bind_channels(decode->channels, decode->channel_count, layer, layer->name == "main", y, point_decode);
}

// Decodes the rows 0 .. height - 1 of the record's part into its layer, one chunk per library
// call; gives up between two chunks once the reads of `stop` are stopped.
bool decode_layer(exr_context_t ctx, const Exr_Layer_Info &info, Context *stop, std::string *why) {
    const int part = info.part;
    // Deep parts hold a variable number of samples per pixel, which no layer format holds (the
    // library's deep unpacking writes sample lists, not pixels); tiled parts have no scanlines
    // per chunk.
    exr_storage_t storage = EXR_STORAGE_LAST_TYPE;
    if (exr_get_storage(ctx, part, &storage) != EXR_ERR_SUCCESS) return false;
    if (storage != EXR_STORAGE_SCANLINE) {
        *why = core::format("part %v is tiled or deep; only flat scanline parts are read", part);
        return false;
    }
    int32_t lines = 0;
    if (exr_get_scanlines_per_chunk(ctx, part, &lines) != EXR_ERR_SUCCESS || lines < 1) return false;
    exr_chunk_info_t chunk{};
    if (exr_read_scanline_chunk_info(ctx, part, 0, &chunk) != EXR_ERR_SUCCESS) return false;
    exr_decode_pipeline_t decode = EXR_DECODE_PIPELINE_INITIALIZER;
    if (exr_decoding_initialize(ctx, part, &chunk, &decode) != EXR_ERR_SUCCESS) return false;
    std::vector<u8> scratch;
    // The default routines are chosen for the channels as bound, so bind before choosing.
    bool ok = bind_decode(&decode, info.layer, 0, &scratch) &&
              exr_decoding_choose_default_routines(ctx, part, &decode) == EXR_ERR_SUCCESS;
    for (u32 y = 0; ok && y < info.layer->height; y += u32(lines)) {
        if (read_stop_requested(stop)) {
            ok = false;
            break;
        }
        ok = exr_read_scanline_chunk_info(ctx, part, int(y), &chunk) == EXR_ERR_SUCCESS &&
             exr_decoding_update(ctx, part, &chunk, &decode) == EXR_ERR_SUCCESS &&
             bind_decode(&decode, info.layer, y, &scratch) && exr_decoding_run(ctx, part, &decode) == EXR_ERR_SUCCESS;
    }
    exr_decoding_destroy(ctx, &decode);
    return ok;
}

// One record per layer of every part, in the order the channels come. Gives up once the reads
// of `stop` are stopped: each channel looks through the records so far.
bool collect_layers(exr_context_t ctx, Context *stop, std::vector<Exr_Layer_Info> *records, std::string *why) {
    int parts = 0;
    if (exr_get_count(ctx, &parts) != EXR_ERR_SUCCESS) return false;
    for (int part = 0; part < parts; part++) {
        const exr_attr_chlist_t *list = nullptr;
        if (exr_get_channels(ctx, part, &list) != EXR_ERR_SUCCESS || !list) return false;
        for (int i = 0; i < list->num_channels; i++) {
            if (read_stop_requested(stop)) return false;
            const exr_attr_chlist_entry_t &entry = list->entries[i];
            std::string_view name(entry.name.str, usize(entry.name.length));
            Channel_Name split = split_channel_name(name);
            Exr_Layer_Info *record = nullptr;
            for (Exr_Layer_Info &r : *records) {
                if (r.part == part && r.name == split.layer) record = &r;
            }
            if (!record) {
                exr_attr_box2i_t window{};
                if (exr_get_data_window(ctx, part, &window) != EXR_ERR_SUCCESS) return false;
                i64 width = i64(window.max.x) - window.min.x + 1;
                i64 height = i64(window.max.y) - window.min.y + 1;
                if (width < 1 || height < 1 || width > EXR_MAX_SIZE || height > EXR_MAX_SIZE) {
                    *why = core::format("part %v has a %vx%v data window", part, width, height);
                    return false;
                }
                if (window.min.x != 0 || window.min.y != 0) {
                    core::log_warning("EXR: the data window of part %v starts at (%v, %v); its rows are read as if "
                                      "it started at (0, 0)",
                                      part, window.min.x, window.min.y);
                }
                records->push_back({split.layer, part, i32(entry.pixel_type), i32(width), i32(height), 0, nullptr});
                record = &records->back();
            }
            // A channel no layer reads (before the first one read) says nothing of the layer's type.
            const u8 bit = letter_bit(split.letter);
            if (record->channels == 0 && bit) record->pixel_type = i32(entry.pixel_type);
            record->channels |= bit;
        }
    }
    return true;
}

// --- writing ---

inline constexpr std::string_view SINGLE_PART_NAME = "Fumoraxy";

// The name of component c of a layer as the writer gives it.
std::string channel_name(const Image_Layer *layer, bool bare, std::string_view c) {
    return bare ? std::string(c) : layer->name + "." + std::string(c);
}

bool bind_encode(exr_encode_pipeline_t *encode, const Image_Layer *layer, bool bare, u32 y) {
    return bind_channels(encode->channels, encode->channel_count, layer, bare, y, point_encode);
}

// Encodes every chunk of one part from its layers (all of the first layer's size).
bool encode_part(exr_context_t ctx, int part, std::span<Image_Layer *const> layers, bool bare) {
    exr_chunk_info_t chunk{};
    if (exr_write_scanline_chunk_info(ctx, part, 0, &chunk) != EXR_ERR_SUCCESS) return false;
    exr_encode_pipeline_t encode = EXR_ENCODE_PIPELINE_INITIALIZER;
    if (exr_encoding_initialize(ctx, part, &chunk, &encode) != EXR_ERR_SUCCESS) return false;
    auto bind = [&](u32 y) {
        for (int i = 0; i < encode.channel_count; i++) encode.channels[i].encode_from_ptr = nullptr;
        for (const Image_Layer *layer : layers) {
            if (!bind_encode(&encode, layer, bare || layer->name == "main", y)) return false;
        }
        return true;
    };
    int32_t lines = 0;
    bool ok = bind(0) && exr_encoding_choose_default_routines(ctx, part, &encode) == EXR_ERR_SUCCESS &&
              exr_get_scanlines_per_chunk(ctx, part, &lines) == EXR_ERR_SUCCESS && lines >= 1;
    const u32 height = layers.front()->height;
    for (u32 y = 0; ok && y < height; y += u32(lines)) {
        ok = exr_write_scanline_chunk_info(ctx, part, int(y), &chunk) == EXR_ERR_SUCCESS &&
             exr_encoding_update(ctx, part, &chunk, &encode) == EXR_ERR_SUCCESS && bind(y) &&
             exr_encoding_run(ctx, part, &encode) == EXR_ERR_SUCCESS;
    }
    exr_encoding_destroy(ctx, &encode);
    return ok;
}

// Adds a scanline part of the layer's size with PIZ compression. Every part of a file shares
// one display window (OpenEXR refuses multi-part files whose parts disagree on it): that of
// the first layer.
bool add_part(exr_context_t ctx, const std::string &name, const Image_Layer *layer, const Image_Layer *first,
              int *index) {
    exr_attr_box2i_t display{{0, 0}, {i32(first->width) - 1, i32(first->height) - 1}};
    return exr_add_part(ctx, name.c_str(), EXR_STORAGE_SCANLINE, index) == EXR_ERR_SUCCESS &&
           exr_initialize_required_attr_simple(ctx, *index, i32(layer->width), i32(layer->height),
                                               EXR_COMPRESSION_PIZ) == EXR_ERR_SUCCESS &&
           (layer == first || exr_set_display_window(ctx, *index, &display) == EXR_ERR_SUCCESS);
}

// The layer's channels A, B, G, R (as many as it has, from the last).
bool add_channels(exr_context_t ctx, int part, const Image_Layer *layer, bool bare) {
    exr_pixel_type_t type = EXR_PIXEL_HALF;
    if (!pixel_type_of(layer->format, &type)) return false;
    for (u32 c = image_format_info(layer->format).channels; c-- > 0;) {
        std::string name = channel_name(layer, bare, COMPONENT_LETTERS[c]);
        if (exr_add_channel(ctx, part, name.c_str(), type, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1) != EXR_ERR_SUCCESS) {
            return false;
        }
    }
    return true;
}

}  // namespace

// --- registry procedures ---

bool image_test_exr(Context *, kio::Stream *stream) {
    u8 b[4];
    if (!kio::stream_read(stream, b, 4)) return false;
    return (u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24) == 20000630u;
}

bool image_read_exr(Context *ctx, kio::Stream *stream, u64 flags, void **model) {
    *model = nullptr;
    Exr_File file;
    file.collect_error = true;
    // One line per failed read: the library's first message when it gave one, else ours.
    auto fail = [&](std::string_view why) {
        // A read the process's stop cut short is not the file's fault: the asset context says so.
        if (read_stop_requested(ctx)) return false;
        return read_failed(stream, "EXR", !file.error.empty() ? std::string_view(file.error)
                                          : !why.empty()      ? why
                                                              : std::string_view("the file is damaged"));
    };
    u64 file_size = 0;
    if (!kio::stream_size(stream, &file_size)) return fail(READ_FAILED_REASON);
    if (!exr_open(stream, false, &file)) return fail("");

    std::vector<Exr_Layer_Info> records;
    std::string why;
    if (!collect_layers(file.ctx, ctx, &records, &why)) return fail(why);

    // Every layer is allocated before any is decoded: a small file must not declare more pixel
    // memory than it could hold.
    u64 declared = 0;
    for (const Exr_Layer_Info &r : records) {
        u32 channels = channel_count(r.channels);
        if (channels == 0) continue;
        Image_Format format = image_format_from(component_of(exr_pixel_type_t(r.pixel_type)), channels);
        declared += image_format_byte_size(format, u32(r.width), u32(r.height));
    }
    if (declared > decode_budget(file_size, EXR_EXPANSION_RATIO)) {
        return fail(core::format("its layers declare %v bytes of pixels, more than a file of %v bytes can hold",
                                 declared, file_size));
    }
    if (!read_charge(ctx, declared, core::format("its %v layers' pixels need", records.size()), &why)) return fail(why);

    Image *image = image_new("");
    if (!image) return fail("out of memory");
    bool ok = true;
    for (Exr_Layer_Info &r : records) {
        // Each new layer looks through those before it for its name.
        if (read_stop_requested(ctx)) {
            ok = false;
            break;
        }
        u32 channels = channel_count(r.channels);
        if (channels == 0) continue;  // no accepted channel set: the layer is left out
        Image_Format format = image_format_from(component_of(exr_pixel_type_t(r.pixel_type)), channels);
        r.layer = image_add_layer(image, r.name, format, u32(r.width), u32(r.height), {}, Pixel_Mode::COPY);
        if (!r.layer && image_find_layer(image, r.name)) {
            why = core::format("layer \"%s\" appears in more than one part; files written with one part per layer "
                               "cannot be read back as one image (split them into one file per part)",
                               r.name);
        }
        if (!r.layer) {
            if (why.empty()) why = "out of memory";
            ok = false;
            break;
        }
    }
    for (const Exr_Layer_Info &r : records) {
        if (ok && r.layer) ok = decode_layer(file.ctx, r, ctx, &why);
    }
    if (ok && (flags & IMAGE_READ_GPU_LAYOUT) && !image_to_gpu(image, ctx)) {
        ok = false;
        why = "the conversion to the GPU layout failed";
    }
    if (ok && (flags & IMAGE_READ_OCTAHEDRAL) && !image_transform(image, ctx ? ctx->kts_ctx : nullptr, ctx)) {
        ok = false;
        why = "the octahedral transform failed";
    }
    if (!file.finish()) ok = false;
    if (!ok) {
        image_free(image);
        return fail(why);
    }
    *model = image;
    return true;
}

bool image_write_exr(Context *, kio::Stream *stream, void *model, u64 flags) {
    const Image *image = static_cast<const Image *>(model);
    if (!image || image->layers.empty() || !kio::stream_ok(stream)) return false;
    const bool multipart = (flags & EXR_WRITE_MULTIPART) != 0;
    const Image_Layer *first = image->layers.front();
    for (const Image_Layer *layer : image->layers) {
        exr_pixel_type_t type = EXR_PIXEL_HALF;
        if (!pixel_type_of(layer->format, &type)) return false;
        // One part has one data window.
        if (!multipart && (layer->width != first->width || layer->height != first->height)) {
            core::log_warning("EXR: layer \"%s\" is %vx%v but the first layer is %vx%v; one-part files need layers "
                              "of one size (write one part per layer instead)",
                              std::string_view(layer->name), layer->width, layer->height, first->width,
                              first->height);
            return false;
        }
    }

    Exr_File file;
    if (!exr_open(stream, true, &file)) return false;
    if (exr_set_longname_support(file.ctx, 1) != EXR_ERR_SUCCESS) return false;

    // Parts and channels.
    std::vector<int> parts;  // the part of each layer
    for (const Image_Layer *layer : image->layers) {
        int index = 0;
        if (multipart) {
            if (!add_part(file.ctx, layer->name, layer, first, &index)) return false;
        } else if (layer == first) {
            if (!add_part(file.ctx, std::string(SINGLE_PART_NAME), layer, first, &index)) return false;
        } else {
            index = parts.front();
        }
        parts.push_back(index);
        if (!add_channels(file.ctx, index, layer, multipart || layer->name == "main")) return false;
    }
    if (exr_write_header(file.ctx) != EXR_ERR_SUCCESS) return false;

    // Pixels, part by part.
    if (multipart) {
        for (usize i = 0; i < image->layers.size(); i++) {
            if (!encode_part(file.ctx, parts[i], {&image->layers[i], 1}, true)) return false;
        }
    } else if (!encode_part(file.ctx, parts.front(), image->layers, false)) {
        return false;
    }
    // exr_finish writes the chunk offset tables: its failure is a failed write.
    return file.finish();
}

}  // namespace kam
