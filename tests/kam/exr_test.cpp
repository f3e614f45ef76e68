// EXR: the files the writer makes, as OpenEXR's own tools and ImageMagick see them; files made
// by those tools and by the library itself (arbitrary channel names) as the reader maps them to
// layers; refusals of both directions.
#include "kam_test.h"

#include <openexr.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using kam::Image_Format;
using kam_test::u16;
using kam_test::u32;
using kam_test::u64;
using kam_test::u8;
using core::i32;
using core::usize;

// Paths go into shell commands, and single quotes keep spaces and characters such as $ literal.
// The path itself must hold no single quote, since that would end the quoting early.
std::string quote(const std::string &s) { return "'" + s + "'"; }

// `exrinfo -v` without its first line (which names the file). Debian's exrinfo returns a
// random exit status after printing a file it read (about one run in four), so its output is
// what tells: a file it could read starts with its "File '...'" line.
std::string exrinfo(const std::string &path) {
    // The exit status is dropped on purpose, so the text alone decides between a real dump and the
    // failure marker.
    std::string text;
    (void)kam_test::run("exrinfo -v " + quote(path), &text);
    // The marker is an ordinary string, so a caller that compares the result with an expected dump
    // fails and shows "exrinfo failed" as the actual value.
    if (!text.starts_with("File '")) return "exrinfo failed";
    // If the text has no newline, find gives npos, npos + 1 wraps to 0 and the whole text comes
    // back.
    return text.substr(text.find('\n') + 1);
}

// The attribute names `exrheader` lists, one per line, for every part.
std::string exrheader_attributes(const std::string &path) {
    std::string text;
    // Unlike exrinfo, this tool's exit status counts. A failure again returns a marker string that
    // matches no expected list.
    if (kam_test::run("exrheader " + quote(path), &text) != 0) return "exrheader failed";
    std::string out;
    usize at = 0;
    while (at < text.size()) {
        usize end = text.find('\n', at);
        // The last line may lack a newline; it then ends where the text ends.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        usize type = line.find(" (type ");
        // An attribute line starts in the first column and has " (type " after the name, so
        // "compression (type compression): ..." yields "compression". Indented lines belong to the
        // value of the attribute above, such as the entries of a channel list, and are skipped
        // even if they hold the same words.
        if (!line.empty() && line[0] != ' ' && type != std::string_view::npos) {
            out += std::string(line.substr(0, type)) + "\n";
        } else if (line.starts_with(" part ")) {
            // The part headings stay in the output, so the result shows which attributes belong to
            // which part and not just their union.
            out += std::string(line) + "\n";
        }
        // Steps over the newline. After a last line without one, this passes the end of the text
        // and the loop stops.
        at = end + 1;
    }
    return out;
}

// An image of several layers, each filled with the test pattern.
struct Layer_Spec {
    const char *name;
    Image_Format format;
    u32 width, height;
};

// Layers are added in the order of the list, and that order is what the tests index by. The caller
// owns the image and releases it with image_free.
kam::Image *make_layers(std::initializer_list<Layer_Spec> specs) {
    kam::Image *image = kam::image_new("");
    u32 seed = 1;
    for (const Layer_Spec &s : specs) {
        // The seed grows by one per layer, so two layers of the same format and size are still
        // filled from different seeds and a mix-up between them can show.
        std::vector<u8> pixels = kam_test::pattern(s.format, s.width, s.height, seed++);
        // The pixel vector dies at the end of each turn of the loop, so the layer needs its own
        // copy. EXPECT_NE is used because the ASSERT macros return void and can't stand in a
        // function that returns a value.
        EXPECT_NE(kam::image_add_layer(image, s.name, s.format, s.width, s.height, pixels, kam::Pixel_Mode::COPY),
                  nullptr);
    }
    return image;
}

// Compares raw bytes, so a sample that changed in its last bit counts as different. Names and
// metadata are left out, which lets a layer read back under another name still match.
bool same_pixels(const kam::Image_Layer *a, const kam::Image_Layer *b) {
    return a->format == b->format && a->width == b->width && a->height == b->height &&
           std::equal(a->pixels.begin(), a->pixels.end(), b->pixels.begin(), b->pixels.end());
}

// A file written straight through the library: one uncompressed scanline part with the named
// channels; channel k holds the value 16 k + (pixel index mod 16) at every pixel.
struct Channel_Spec {
    const char *name;
    exr_pixel_type_t type;
};

// Channel 2 at pixel 17 holds 32 + 1 = 33. Such small whole numbers are exact as half, float and
// uint alike, so one expected value serves every pixel type, and the multiple of 16 tells which
// channel a sample came from.
float channel_value(usize k, u64 pixel) { return float(16 * k + pixel % 16); }

bool write_with_library(const std::string &path, i32 width, i32 height, std::vector<Channel_Spec> channels,
                        exr_storage_t storage = EXR_STORAGE_SCANLINE) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    exr_context_t ctx = nullptr;
    // When the start fails there is no context to finish, so this is the one early return. From
    // here on, failures are gathered in ok and the function runs down to exr_finish.
    if (exr_start_write(&ctx, path.c_str(), EXR_WRITE_FILE_DIRECTLY, &init) != EXR_ERR_SUCCESS) return false;
    int part = 0;
    // The library wants a fixed order: the part, its required attributes, its channels, the
    // header, then the chunks. Each step is joined with && so nothing runs after a failed one.
    bool ok = exr_add_part(ctx, "", storage, &part) == EXR_ERR_SUCCESS &&
              exr_initialize_required_attr_simple(ctx, part, width, height, EXR_COMPRESSION_NONE) == EXR_ERR_SUCCESS;
    if (storage == EXR_STORAGE_TILED) {
        ok = ok && exr_set_tile_descriptor(ctx, part, 4, 4, EXR_TILE_ONE_LEVEL, EXR_TILE_ROUND_DOWN) == EXR_ERR_SUCCESS;
    }
    for (const Channel_Spec &c : channels) {
        ok = ok && exr_add_channel(ctx, part, c.name, c.type, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1) == EXR_ERR_SUCCESS;
    }
    ok = ok && exr_write_header(ctx) == EXR_ERR_SUCCESS;
    // The library keeps channels sorted by name; the values follow that order.
    const exr_attr_chlist_t *list = nullptr;
    // The list belongs to the context and is valid only until exr_finish. It is fetched after the
    // channels were added, so that index k below means the position in sorted order and not in the
    // caller's vector.
    ok = ok && exr_get_channels(ctx, part, &list) == EXR_ERR_SUCCESS;
    if (ok && storage == EXR_STORAGE_SCANLINE) {
        // One separate plane per channel, without interleaving, sized by that channel's own type:
        // 2 bytes a sample for half, 4 for float and uint.
        std::vector<std::vector<u8>> planes(list->num_channels);
        for (int k = 0; k < list->num_channels; k++) {
            exr_pixel_type_t t = list->entries[k].pixel_type;
            usize size = t == EXR_PIXEL_HALF ? 2 : 4;
            planes[k].resize(usize(width) * height * size);
            for (u64 i = 0; i < u64(width) * height; i++) {
                // The counter i runs over the whole image row by row, so the value doesn't restart
                // at each line: at width 4, the first pixel of row 1 is pixel 4.
                float v = channel_value(usize(k), i);
                if (t == EXR_PIXEL_HALF) {
                    u16 h = kam::float_to_half(v);
                    std::memcpy(&planes[k][i * 2], &h, 2);
                } else if (t == EXR_PIXEL_FLOAT) {
                    std::memcpy(&planes[k][i * 4], &v, 4);
                } else {
                    u32 u = u32(v);
                    std::memcpy(&planes[k][i * 4], &u, 4);
                }
            }
        }
        // The number of rows in a chunk depends on the compression, so the library is asked for it
        // and the loop below steps by the answer.
        int32_t lines = 1;
        ok = exr_get_scanlines_per_chunk(ctx, part, &lines) == EXR_ERR_SUCCESS;
        for (int y = 0; ok && y < height; y += lines) {
            exr_chunk_info_t chunk{};
            exr_encode_pipeline_t encode = EXR_ENCODE_PIPELINE_INITIALIZER;
            ok = exr_write_scanline_chunk_info(ctx, part, y, &chunk) == EXR_ERR_SUCCESS &&
                 exr_encoding_initialize(ctx, part, &chunk, &encode) == EXR_ERR_SUCCESS;
            // The pipeline lists its channels in the same sorted order as the channel list, so
            // planes[k] and encode.channels[k] are the same channel.
            for (int k = 0; ok && k < encode.channel_count; k++) {
                exr_coding_channel_info_t &c = encode.channels[k];
                // Points at the chunk's first row inside the plane. For a half channel at width 4
                // and y = 2 that is 2 * 4 * 2 = 16 bytes in.
                c.encode_from_ptr = planes[k].data() + usize(y) * width * c.bytes_per_element;
                // Samples of a plane lie next to each other, so the step from pixel to pixel is
                // one sample and the step from line to line is one row. The user type equals the
                // file type, so no conversion takes place.
                c.user_pixel_stride = c.bytes_per_element;
                c.user_line_stride = c.bytes_per_element * width;
                c.user_bytes_per_element = c.bytes_per_element;
                c.user_data_type = c.data_type;
            }
            // The default routines are picked from the strides and types set above, so this call
            // has to come after the loop that fills them and before the run.
            ok = ok && exr_encoding_choose_default_routines(ctx, part, &encode) == EXR_ERR_SUCCESS &&
                 exr_encoding_run(ctx, part, &encode) == EXR_ERR_SUCCESS;
            // Runs whether or not the steps above succeeded, so a failed chunk doesn't leak the
            // pipeline's buffers.
            exr_encoding_destroy(ctx, &encode);
        }
    }
    // exr_finish stands first in the expression so that it is called even when ok is already
    // false. With the operands swapped, a failed write would leave the context and its file open.
    return exr_finish(&ctx) == EXR_ERR_SUCCESS && ok;
}

// The same file as write_with_library's, written byte by byte with no EXR library, uncompressed
// or ZIPS: OpenEXR 3.1's encoder packs some layouts of mixed pixel types wrongly for ZIPS (B, G
// half, H float, R half reads back wrong in ImageMagick too), and a reader is best tested on
// bytes it did not write.
bool write_exr_bytes(const std::string &path, i32 width, i32 height, std::vector<Channel_Spec> channels, bool zips) {
    // The vector is taken by value, so it can be sorted here without touching the caller's. After
    // the sort, k is the position by name, the same numbering as in write_with_library, and both
    // writers give a channel the same values.
    std::sort(channels.begin(), channels.end(),
              [](const Channel_Spec &a, const Channel_Spec &b) { return std::string_view(a.name) < b.name; });
    std::vector<u8> out;
    // Copies bytes as they lie in memory. EXR is little-endian, so the numbers come out right on a
    // little-endian host.
    auto put = [&out](const void *p, usize n) { out.insert(out.end(), static_cast<const u8 *>(p), static_cast<const u8 *>(p) + n); };
    auto put32 = [&put](u32 v) { put(&v, 4); };
    // Every header attribute has one shape: name with its closing zero, type name with its closing
    // zero, a 32-bit byte count, then the value. The + 1 on both lengths is what carries the zero
    // over.
    auto attribute = [&](const char *name, const char *type, const std::vector<u8> &value) {
        put(name, std::strlen(name) + 1);
        put(type, std::strlen(type) + 1);
        put32(u32(value.size()));
        put(value.data(), value.size());
    };
    auto words = [](std::initializer_list<u32> values) {
        std::vector<u8> v(values.size() * 4);
        std::memcpy(v.data(), std::data(values), v.size());
        return v;
    };
    // The magic number; in little-endian order its bytes are 76 2F 31 01, which the Refusals test
    // spells out by hand. The version word after it has no flag bits set, which makes this a plain
    // single-part scanline file.
    put32(20000630);
    put32(2);
    std::vector<u8> list;
    for (const Channel_Spec &c : channels) {
        list.insert(list.end(), c.name, c.name + std::strlen(c.name) + 1);
        // After each name come four words: the pixel type, the linearity flag with its reserved
        // bytes (0), and the x and y sampling, where 1 means a sample at every pixel.
        std::vector<u8> fields = words({u32(c.type), 0, 1, 1});
        list.insert(list.end(), fields.begin(), fields.end());
    }
    // An empty name, a single zero byte, ends the channel list. The byte is part of the
    // attribute's value and so of its size.
    list.push_back(0);
    attribute("channels", "chlist", list);
    attribute("compression", "compression", {u8(zips ? 2 : 0)});
    // The corners are inclusive, hence the - 1: an image of 4 x 3 is stored as 0, 0, 3, 2.
    const std::vector<u8> box = words({0, 0, u32(width - 1), u32(height - 1)});
    attribute("dataWindow", "box2i", box);
    attribute("displayWindow", "box2i", box);
    attribute("lineOrder", "lineOrder", {0});
    const float one = 1.0f, zero = 0.0f;
    attribute("pixelAspectRatio", "float", words({std::bit_cast<u32>(one)}));
    attribute("screenWindowCenter", "v2f", words({std::bit_cast<u32>(zero), std::bit_cast<u32>(zero)}));
    attribute("screenWindowWidth", "float", words({std::bit_cast<u32>(one)}));
    // An empty attribute name ends the header. The offset table must follow directly.
    out.push_back(0);
    // The table has one 8-byte entry per chunk, and both compressions used here hold a single row
    // per chunk, so it needs height entries. They are reserved now and filled in once each chunk's
    // position is known.
    const usize table = out.size();
    out.resize(table + 8 * usize(height));
    for (i32 y = 0; y < height; y++) {
        std::vector<u8> line;
        // Within a row the channels follow one another, each with all its samples: at width 4, a
        // half channel takes 8 bytes and the float channel behind it the next 16.
        for (usize k = 0; k < channels.size(); k++) {
            for (i32 x = 0; x < width; x++) {
                float v = channel_value(k, u64(y) * u64(width) + u64(x));
                u32 bits = channels[k].type == EXR_PIXEL_HALF ? kam::float_to_half(v)
                           : channels[k].type == EXR_PIXEL_FLOAT ? std::bit_cast<u32>(v)
                                                                 : u32(v);
                const usize size = channels[k].type == EXR_PIXEL_HALF ? 2 : 4;
                // For a half only the first two bytes of the word are appended. On a little-endian
                // host those are the low ones, which hold the value.
                line.insert(line.end(), reinterpret_cast<const u8 *>(&bits), reinterpret_cast<const u8 *>(&bits) + size);
            }
        }
        std::vector<u8> data = line;
        if (zips) {
            // Even bytes then odd ones, each stored as its difference to the one before, deflated.
            std::vector<u8> split;
            // Bytes a0 b0 a1 b1 become a0 a1 b0 b1. Samples are 2 or 4 bytes, so the row length is
            // even and both halves are equally long.
            for (usize i = 0; i < line.size(); i += 2) split.push_back(line[i]);
            for (usize i = 1; i < line.size(); i += 2) split.push_back(line[i]);
            // Works from the end backwards so that split[i - 1] still holds its original value
            // when it is subtracted. Bytes 10, 12 become 10, 130, as 12 - 10 + 128 = 130; the
            // first byte stays as it is, and results wrap modulo 256.
            for (usize i = split.size(); i-- > 1;) split[i] = u8(split[i] - split[i - 1] + 128);
            uLongf size = compressBound(uLong(split.size()));
            std::vector<u8> packed(size);
            // The size goes in as the buffer's capacity and comes back as the packed length, so
            // the vector is cut to it afterwards. With compressBound as the capacity, the output
            // always fits.
            if (compress2(packed.data(), &size, split.data(), uLong(split.size()), 9) != Z_OK) return false;
            packed.resize(size);
            // A chunk that doesn't shrink is stored raw. Readers recognise this by a stored size
            // equal to the unpacked size, so packed data of that size or more must not be written.
            if (packed.size() < line.size()) data = packed;
        }
        // Offsets count from the start of the file and point at the chunk's row number, so the
        // position is taken before anything of the chunk is appended.
        const u64 offset = out.size();
        std::memcpy(out.data() + table + 8 * usize(y), &offset, 8);
        put32(u32(y));
        put32(u32(data.size()));
        put(data.data(), data.size());
    }
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    // Flushing before the test brings buffered write errors to light; a failed open or write has
    // also left the stream in a failed state, so one check covers all three.
    return bool(f.flush());
}

// A deep scanline part with one FLOAT channel R and `samples` samples in every pixel.
bool write_deep(const std::string &path, i32 width, i32 height, i32 samples) {
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    exr_context_t ctx = nullptr;
    if (exr_start_write(&ctx, path.c_str(), EXR_WRITE_FILE_DIRECTLY, &init) != EXR_ERR_SUCCESS) return false;
    int part = 0;
    bool ok = exr_add_part(ctx, "", EXR_STORAGE_DEEP_SCANLINE, &part) == EXR_ERR_SUCCESS &&
              exr_initialize_required_attr_simple(ctx, part, width, height, EXR_COMPRESSION_NONE) == EXR_ERR_SUCCESS &&
              exr_add_channel(ctx, part, "R", EXR_PIXEL_FLOAT, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1) == EXR_ERR_SUCCESS &&
              exr_write_header(ctx) == EXR_ERR_SUCCESS;
    std::vector<int32_t> counts(static_cast<usize>(width));
    // Each entry is the running total up to and including its pixel: 4 pixels of 1000 samples give
    // 1000, 2000, 3000, 4000. The last entry therefore equals the number of values in the row.
    for (i32 x = 0; x < width; x++) counts[usize(x)] = (x + 1) * samples;  // cumulative
    // One row of samples, all 1.0, written again for each y. Without compression the packed and
    // unpacked sizes are equal, which is why the same byte count is passed twice.
    std::vector<float> values(usize(width) * usize(samples), 1.0f);
    for (i32 y = 0; ok && y < height; y++) {
        ok = exr_write_deep_scanline_chunk(ctx, part, y, values.data(), values.size() * 4, values.size() * 4,
                                           counts.data(), counts.size() * 4) == EXR_ERR_SUCCESS;
    }
    return exr_finish(&ctx) == EXR_ERR_SUCCESS && ok;
}

// The fixture behind the tests here. Its two helpers go through read_model and write_model, so the
// tests exercise the choice of format as well as the EXR code, and pass on the status unchanged.
class Exr : public kam_test::Kam_Test {
  protected:
    // The tools are checked before the base class is set up. A failed ASSERT in SetUp keeps the
    // test body from running, so a machine without them reports one clear reason instead of many
    // mismatches.
    void SetUp() override {
        ASSERT_EQ(kam_test::run("exrinfo -h"), 0) << "OpenEXR's tools are needed (scripts/setup)";
        ASSERT_TRUE(kam_test::have_imagemagick());
        Kam_Test::SetUp();
    }

    // The format is named outright and not derived from the path. The image stays the caller's, to
    // be freed after the call whatever the status.
    kam::Status write(const std::string &path, kam::Image *image, u64 flags = 0) {
        return write_model(path, "EXR", image, flags);
    }

    // A read with the format found by content (or named); the image stays valid until the
    // next read or the end of the test.
    kam::Image *read(const std::string &path, kam::Status *status = nullptr, const char *handler = "") {
        // Starts out null; the refusal tests rely on a null image coming back together with the
        // MALFORMED status.
        void *model = nullptr;
        kam::Status s = read_model(path, kam::Model_Kind::IMAGE, handler, 0, &model);
        if (status) *status = s;
        return static_cast<kam::Image *>(model);
    }
};

// --- the writer, as OpenEXR's tools see it ---

// The channels of a single-part file, as exrinfo prints them, after the part's attributes.
std::string one_part(const char *window, const char *channels) {
    // The part name expected here is fixed and doesn't depend on the layers: in a single part,
    // layers are told apart by the prefixes of their channel names. The one window text stands for
    // both windows, which must be equal in such a file.
    return std::string(" parts: 1\n part 1: Fumoraxy\n  type: string 'scanlineimage'\n  name: string 'Fumoraxy'\n"
                       "  compression: compression 'piz' (0x04)\n") +
           "  dataWindow: box2i " + window + "\n  displayWindow: box2i " + window +
           "\n  lineOrder: lineOrder 0 (increasing)\n  pixelAspectRatio: float 1\n"
           "  screenWindowCenter: v2f [ 0, 0 ]\n  screenWindowWidth: float 1\n" +
           channels + "\n";
}

// Each image is written once and then looked at three ways: exrinfo's dump must match to the
// letter, exrheader must list exactly the expected attributes, and the pixels must survive a trip
// back through the reader. Multipart files take a detour through exrmultipart for the last step.
TEST_F(Exr, WrittenFilesAsOpenExrToolsSeeThem) {
    struct Case {
        const char *what;
        // A function and not an image, so each image is built inside its own trace and freed at
        // the end of its turn.
        std::function<kam::Image *()> make;
        u64 flags;
        std::string exrinfo;
    };
    // The dumps pin down the naming: in one part, "main" gets bare channels and other layers get
    // "name." in front, while with one part per layer the name moves to the part and the channels
    // are bare. PIZ packs up to 32 rows per chunk, so the height of 40 makes a full chunk and a
    // short one of 8 rows.
    const Case cases[] = {
        {"one layer main, half",
         [] { return make_layers({{"main", Image_Format::RGBA_F16, 5, 3}}); }, 0,
         one_part("[ 0, 0 - 4 2 ] 5 x 3", "  channels: chlist 4 channels\n   'A': half samp 1 1\n"
                                          "   'B': half samp 1 1\n   'G': half samp 1 1\n   'R': half samp 1 1")},
        {"two layers in one part",
         [] { return make_layers({{"main", Image_Format::RGBA_F16, 4, 2}, {"smoke", Image_Format::RGBA_F16, 4, 2}}); },
         0,
         one_part("[ 0, 0 - 3 1 ] 4 x 2",
                  "  channels: chlist 8 channels\n   'A': half samp 1 1\n   'B': half samp 1 1\n   'G': half samp 1 1\n"
                  "   'R': half samp 1 1\n   'smoke.A': half samp 1 1\n   'smoke.B': half samp 1 1\n"
                  "   'smoke.G': half samp 1 1\n   'smoke.R': half samp 1 1")},
        {"one layer not main, float, two chunks",
         [] { return make_layers({{"fire", Image_Format::RGB_F32, 2, 40}}); }, 0,
         one_part("[ 0, 0 - 1 39 ] 2 x 40", "  channels: chlist 3 channels\n   'fire.B': float samp 1 1\n"
                                            "   'fire.G': float samp 1 1\n   'fire.R': float samp 1 1")},
        // Parts of other sizes share the first part's display window, as OpenEXR requires.
        {"one part per layer, half, float and uint",
         [] { return make_layers({{"main", Image_Format::RGBA_F16, 4, 2}, {"depth", Image_Format::R_F32, 3, 5},
                                  {"id", Image_Format::RG_U32, 2, 2}}); },
         kam::EXR_WRITE_MULTIPART,
         " parts: 3\n"
         " part 1: main\n  type: string 'scanlineimage'\n  name: string 'main'\n"
         "  compression: compression 'piz' (0x04)\n  dataWindow: box2i [ 0, 0 - 3 1 ] 4 x 2\n"
         "  displayWindow: box2i [ 0, 0 - 3 1 ] 4 x 2\n  lineOrder: lineOrder 0 (increasing)\n"
         "  pixelAspectRatio: float 1\n  screenWindowCenter: v2f [ 0, 0 ]\n  screenWindowWidth: float 1\n"
         "  channels: chlist 4 channels\n   'A': half samp 1 1\n   'B': half samp 1 1\n   'G': half samp 1 1\n"
         "   'R': half samp 1 1\n  chunkCount: int 1\n"
         " part 2: depth\n  type: string 'scanlineimage'\n  name: string 'depth'\n"
         "  compression: compression 'piz' (0x04)\n  dataWindow: box2i [ 0, 0 - 2 4 ] 3 x 5\n"
         "  displayWindow: box2i [ 0, 0 - 3 1 ] 4 x 2\n  lineOrder: lineOrder 0 (increasing)\n"
         "  pixelAspectRatio: float 1\n  screenWindowCenter: v2f [ 0, 0 ]\n  screenWindowWidth: float 1\n"
         "  channels: chlist 1 channels\n   'R': float samp 1 1\n  chunkCount: int 1\n"
         " part 3: id\n  type: string 'scanlineimage'\n  name: string 'id'\n"
         "  compression: compression 'piz' (0x04)\n  dataWindow: box2i [ 0, 0 - 1 1 ] 2 x 2\n"
         "  displayWindow: box2i [ 0, 0 - 3 1 ] 4 x 2\n  lineOrder: lineOrder 0 (increasing)\n"
         "  pixelAspectRatio: float 1\n  screenWindowCenter: v2f [ 0, 0 ]\n  screenWindowWidth: float 1\n"
         "  channels: chlist 2 channels\n   'G': uint samp 1 1\n   'R': uint samp 1 1\n  chunkCount: int 1\n"},
    };
    // exrheader (the C++ library) lists the attribute set; no metadata, no image name.
    const std::string attributes =
        "channels\ncompression\ndataWindow\ndisplayWindow\nlineOrder\nname\npixelAspectRatio\n"
        "screenWindowCenter\nscreenWindowWidth\ntype\n";
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kam::Image *image = c.make();
        // The image name and the metadata are set so that their absence can be proved: any trace
        // of them would change the texts compared below.
        image->name = "not written";
        image->layers[0]->metadata["not"] = "written";
        std::string path = file("w" + std::to_string(n++) + ".exr");
        ASSERT_EQ(write(path, image, c.flags), kam::Status::COMPLETED);
        EXPECT_EQ(exrinfo(path), c.exrinfo);
        std::string header = exrheader_attributes(path);
        if (c.flags & kam::EXR_WRITE_MULTIPART) {
            // Same set as for a single part plus chunkCount, which multipart files must carry.
            const std::string part_attributes =
                "channels\nchunkCount\ncompression\ndataWindow\ndisplayWindow\nlineOrder\nname\npixelAspectRatio\n"
                "screenWindowCenter\nscreenWindowWidth\ntype\n";
            // Part numbers differ by tool: exrheader counts from 0, while exrinfo and the files
            // that exrmultipart splits off count from 1, hence the i + 1 further down.
            EXPECT_EQ(header, " part 0:\n" + part_attributes + " part 1:\n" + part_attributes + " part 2:\n" +
                                  part_attributes);
            // Each part, split off by OpenEXR's own tool, reads back as a layer "main" with the pixels.
            ASSERT_EQ(kam_test::run("exrmultipart -separate -i " + quote(path) + " -o " + quote(file("sep"))), 0);
            for (usize i = 0; i < image->layers.size(); i++) {
                kam::Status status{};
                // Each read replaces the image of the one before, so all checks on a part are done
                // within its own turn of the loop.
                kam::Image *part = read(file("sep." + std::to_string(i + 1) + ".exr"), &status);
                ASSERT_EQ(status, kam::Status::COMPLETED);
                ASSERT_EQ(part->layers.size(), 1u);
                EXPECT_EQ(part->layers[0]->name, "main");
                EXPECT_TRUE(same_pixels(part->layers[0], image->layers[i])) << image->layers[i]->name;
            }
            // Bare channel names in every part make the layer "main" twice: the reader refuses it.
            kam::Status status{};
            EXPECT_EQ(read(path, &status), nullptr);
            EXPECT_EQ(status, kam::Status::MALFORMED);
        } else {
            EXPECT_EQ(header, attributes);
            // Read back here: the same layers (in channel-name order, which these already are).
            kam::Status status{};
            kam::Image *back = read(path, &status);
            ASSERT_EQ(status, kam::Status::COMPLETED);
            ASSERT_EQ(back->layers.size(), image->layers.size());
            EXPECT_EQ(back->name, "");
            // Comparing by index checks the layer order too, not just that the layers exist.
            for (usize i = 0; i < back->layers.size(); i++) {
                EXPECT_EQ(back->layers[i]->name, image->layers[i]->name);
                EXPECT_TRUE(same_pixels(back->layers[i], image->layers[i])) << back->layers[i]->name;
                EXPECT_TRUE(back->layers[i]->metadata.empty());
            }
        }
        // Only the image built for the case is freed here. The images from read belong to the
        // fixture.
        kam::image_free(image);
    }
}

// Values k / 1024 in [0, 1]: exact in half precision and within ImageMagick's range.
std::vector<float> unit_values(usize count) {
    std::vector<float> v(count);
    // 37 and 1025 share no factor, so the first 1025 values are all different: 0, 37, 74 and so
    // on, then 1036 - 1025 = 11 at i = 28. Equal neighbours would hide swapped channels or pixels.
    for (usize i = 0; i < count; i++) v[i] = float((i * 37) % 1025) / 1024.0f;
    return v;
}

std::vector<u8> bytes_of(const std::vector<float> &v) {
    std::vector<u8> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Gives the samples in stored order, with the components of a pixel side by side. For half and
// float layers only: a uint layer would have its bits taken for floats, so ChannelsToLayers
// unpacks those itself.
std::vector<float> floats_of_layer(const kam::Image_Layer *layer) {
    const kam::Image_Format_Info &info = kam::image_format_info(layer->format);
    std::vector<float> out(usize(layer->width) * layer->height * info.channels);
    for (usize i = 0; i < out.size(); i++) {
        if (info.component == kam::Component_Type::F16) {
            u16 h = 0;
            // The pixels are a plain byte array, so samples are copied out and not read through a
            // cast pointer, which could break alignment and aliasing rules.
            std::memcpy(&h, &layer->pixels[i * 2], 2);
            out[i] = kam::half_to_float(h);
        } else {
            std::memcpy(&out[i], &layer->pixels[i * 4], 4);
        }
    }
    return out;
}

// The same samples go through both writers and ImageMagick judges the two files, so our own reader
// plays no part and an error shared by reader and writer can't hide.
TEST_F(Exr, ImageMagickAgreesOnRgbaParts) {
    const u32 w = 6, h = 4;
    std::vector<float> values = unit_values(w * h * 4);
    std::vector<u8> halves(values.size() * 2);
    for (usize i = 0; i < values.size(); i++) {
        u16 v = kam::float_to_half(values[i]);
        std::memcpy(&halves[i * 2], &v, 2);
    }
    kam::Image *image = kam_test::make_image(Image_Format::RGBA_F16, w, h, halves);
    ASSERT_EQ(write(file("ours.exr"), image), kam::Status::COMPLETED);
    kam::image_free(image);
    // The same samples written by ImageMagick (which writes half RGBA): no pixel differs.
    ASSERT_TRUE(kam_test::magick_write(bytes_of(values), w, h, "rgba", 32, "", file("theirs.exr")));
    std::string ae;
    // compare prints its count of differing pixels on stderr, so that is redirected into the
    // captured text. The exit status is ignored because the count itself is checked.
    kam_test::run("{ compare -metric AE " + quote(file("ours.exr")) + " " + quote(file("theirs.exr")) + " null: 2>&1; }",
                  &ae);
    EXPECT_EQ(ae, "0");
}

// --- the reader ---

TEST_F(Exr, FilesOfOtherToolsRead) {
    const u32 w = 5, h = 3;
    std::vector<float> values = unit_values(w * h * 4);
    ASSERT_TRUE(kam_test::magick_write(bytes_of(values), w, h, "rgba", 32, "", file("rgba.exr")));
    std::vector<float> grey = unit_values(w * h);
    // The define makes ImageMagick store a single channel named Y instead of the colour channels.
    ASSERT_TRUE(kam_test::magick_write(bytes_of(grey), w, h, "gray", 32, "-define exr:color-type=Y", file("y.exr")));
    // ImageMagick stores q / 65535 for the 16-bit quantum q nearest each value.
    auto close_to = [](const std::vector<float> &got, const std::vector<float> &want) {
        // A wrong size is an ordinary mismatch, for example when a channel was dropped; it also
        // has to be ruled out before both vectors are indexed together.
        if (got.size() != want.size()) return false;
        for (usize i = 0; i < got.size(); i++) {
            // Rounding to the nearest q is off by at most half a step, about 0.0000076. Allowing a
            // full step plus a little leaves room for float rounding, yet is far below the 1/1024
            // between neighbouring test values.
            if (std::fabs(got[i] - want[i]) > 1.0f / 65535 + 1e-6f) return false;
        }
        return true;
    };

    {
        SCOPED_TRACE("ImageMagick RGBA half");
        kam::Image *image = read(file("rgba.exr"));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->layers.size(), 1u);
        EXPECT_EQ(image->layers[0]->name, "main");
        EXPECT_EQ(image->layers[0]->format, Image_Format::RGBA_F16);
        EXPECT_TRUE(close_to(floats_of_layer(image->layers[0]), values));
    }
    {
        SCOPED_TRACE("ImageMagick Y only: one channel holding Y");
        kam::Image *image = read(file("y.exr"));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->layers.size(), 1u);
        EXPECT_EQ(image->layers[0]->format, Image_Format::R_F16);
        EXPECT_TRUE(close_to(floats_of_layer(image->layers[0]), grey));
    }
    {
        SCOPED_TRACE("exrmultiview: the second view's channels are prefixed (right.Y)");
        // The first view is the default one and keeps its bare names, so it reads as "main"; the
        // prefix of the second becomes its layer name.
        ASSERT_EQ(kam_test::run("exrmultiview left " + quote(file("rgba.exr")) + " right " + quote(file("y.exr")) +
                                " " + quote(file("views.exr"))),
                  0);
        kam::Image *image = read(file("views.exr"));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->layers.size(), 2u);
        EXPECT_EQ(image->layers[0]->name, "main");
        EXPECT_EQ(image->layers[0]->format, Image_Format::RGBA_F16);
        EXPECT_TRUE(close_to(floats_of_layer(image->layers[0]), values));
        EXPECT_EQ(image->layers[1]->name, "right");
        EXPECT_EQ(image->layers[1]->format, Image_Format::R_F16);
    }
    {
        SCOPED_TRACE("exrmultipart: ImageMagick's RGBA part and a part with the layer smoke");
        // The layer is not called "main", so its channels are prefixed. Combined with
        // ImageMagick's bare RGBA, the two parts give two different layer names; two parts with
        // bare names would be refused.
        kam::Image *smoke = make_layers({{"smoke", Image_Format::RGB_F32, w, h}});
        ASSERT_EQ(write(file("smoke.exr"), smoke), kam::Status::COMPLETED);
        ASSERT_EQ(kam_test::run("exrmultipart -combine -i " + quote(file("rgba.exr")) + " " + quote(file("smoke.exr")) +
                                " -o " + quote(file("parts.exr"))),
                  0);
        kam::Image *image = read(file("parts.exr"));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->layers.size(), 2u);
        EXPECT_EQ(image->layers[0]->name, "main");
        EXPECT_TRUE(close_to(floats_of_layer(image->layers[0]), values));
        EXPECT_EQ(image->layers[1]->name, "smoke");
        // Float samples pass through exrmultipart untouched, so here the bytes must be equal. The
        // source image is needed for this and is freed afterwards.
        EXPECT_TRUE(same_pixels(image->layers[1], smoke->layers[0]));
        kam::image_free(smoke);
    }
    {
        SCOPED_TRACE("Blender's 32-bit float RGBA, ZIP compressed (tests/kam/data/make_blender_float_exr.py)");
        std::vector<u8> bytes = kam_test::read_native(KAM_TEST_DATA_DIR "/blender_float.exr");
        ASSERT_TRUE(write_file("blender.exr", bytes));
        kam::Image *image = read(file("blender.exr"));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->layers.size(), 1u);
        EXPECT_EQ(image->layers[0]->format, Image_Format::RGBA_F32);
        std::vector<float> want;
        for (u32 y = 0; y < 4; y++) {
            // Pixel x = 2, y = 1 is expected as 0.25, 0.25, 4.8333, 0.75. The third has no exact
            // half, so the exact comparison below would catch samples that lost precision on the
            // way.
            for (u32 x = 0; x < 8; x++) want.insert(want.end(), {x / 8.0f, y / 4.0f, 2.5f + x + 1.0f / 3, 0.75f});
        }
        EXPECT_EQ(floats_of_layer(image->layers[0]), want);
    }
    for (const char *name : {"unused_channels_first.exr", "unused_channels_first_zips.exr"}) {
        // K (float) and N (half) before R (half): the two unused channels once made the
        // library's unpacking write through a null row.
        SCOPED_TRACE(std::string(name) + " (tests/kam/data/make_unused_channels_exr.py)");
        ASSERT_TRUE(write_file(name, kam_test::read_native(std::string(KAM_TEST_DATA_DIR "/") + name)));
        kam::Image *image = read(file(name));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->layers.size(), 1u);
        EXPECT_EQ(image->layers[0]->format, Image_Format::R_F16);
        std::vector<float> want;
        // R is third by name after K and N, so k = 2 and its values start at 32: pixel 17 holds
        // 33. Values from 0 or 16 upwards would mean that K or N was read in its place.
        for (u32 i = 0; i < 16 * 3; i++) want.push_back(float(32 + i % 16));
        EXPECT_EQ(floats_of_layer(image->layers[0]), want);
    }
    {
        // Samples per pixel do not fit a layer: without the refusal this reads as a flat image.
        SCOPED_TRACE("a deep part: refused");
        ASSERT_TRUE(write_deep(file("deep.exr"), 4, 2, 1000));
        std::string info = exrinfo(file("deep.exr"));
        // Makes sure that the file really is a deep one; otherwise the refusal below could come
        // from some other defect and prove nothing.
        ASSERT_NE(info.find("deepscanline"), std::string::npos) << info;
        kam::Status status{};
        EXPECT_EQ(read(file("deep.exr"), &status), nullptr);
        EXPECT_EQ(status, kam::Status::MALFORMED);
    }
    {
        SCOPED_TRACE("exrmaketiled: refused");
        // The pixels are those of the RGBA file that was read without trouble above, so the tiled
        // storage is what gets this one refused.
        ASSERT_EQ(kam_test::run("exrmaketiled " + quote(file("rgba.exr")) + " " + quote(file("tiled.exr"))), 0);
        kam::Status status{};
        EXPECT_EQ(read(file("tiled.exr"), &status), nullptr);
        EXPECT_EQ(status, kam::Status::MALFORMED);
    }
}

// Channel sets to layers, on files written straight through the library.
TEST_F(Exr, ChannelsToLayers) {
    struct Want {
        const char *layer;
        Image_Format format;
        // Listed in the layer's own order, R G B A, while the file holds its channels sorted by
        // name. The test maps one to the other.
        std::vector<const char *> components;  // the channel each component comes from
    };
    struct Case {
        const char *what;
        std::vector<Channel_Spec> channels;
        std::vector<Want> layers;
    };
    constexpr exr_pixel_type_t HALF = EXR_PIXEL_HALF, FLOAT = EXR_PIXEL_FLOAT, UINT = EXR_PIXEL_UINT;
    // A layer comes from R, RG, RGB or RGBA under a common prefix, or from Y alone. A set with a
    // gap, such as R and B without G, gives no layer, nor does A alone. A file in which nothing
    // fits is still read successfully, with zero layers.
    const Case cases[] = {
        {"RGBA half", {{"R", HALF}, {"G", HALF}, {"B", HALF}, {"A", HALF}},
         {{"main", Image_Format::RGBA_F16, {"R", "G", "B", "A"}}}},
        {"prefixed RGB and an ignored Z", {{"diffuse.R", FLOAT}, {"diffuse.G", FLOAT}, {"diffuse.B", FLOAT}, {"Z", FLOAT}},
         {{"diffuse", Image_Format::RGB_F32, {"diffuse.R", "diffuse.G", "diffuse.B"}}}},
        {"Y alone", {{"Y", HALF}}, {{"main", Image_Format::R_F16, {"Y"}}}},
        {"prefixed Y", {{"depth.Y", FLOAT}}, {{"depth", Image_Format::R_F32, {"depth.Y"}}}},
        {"R and B skipped, the rest read", {{"R", HALF}, {"B", HALF}, {"id.R", UINT}, {"id.G", UINT}},
         {{"id", Image_Format::RG_U32, {"id.R", "id.G"}}}},
        // G sorts before R: its type decides, and R is converted to it.
        {"mixed types", {{"R", HALF}, {"G", FLOAT}}, {{"main", Image_Format::RG_F32, {"R", "G"}}}},
        {"two prefixed layers", {{"a.R", HALF}, {"a.G", HALF}, {"a.B", HALF}, {"a.A", HALF}, {"b.R", UINT}},
         {{"a", Image_Format::RGBA_F16, {"a.R", "a.G", "a.B", "a.A"}}, {"b", Image_Format::R_U32, {"b.R"}}}},
        {"nothing accepted", {{"Z", FLOAT}, {"x.A", HALF}}, {}},
        // Channels no layer takes, before, after and between the used ones (in the library's
        // sorted order), of each pixel type: each is decoded past, never into a layer.
        {"unused float and half first", {{"K", FLOAT}, {"N", HALF}, {"R", HALF}},
         {{"main", Image_Format::R_F16, {"R"}}}},
        // The type of a channel read decides, never that of an unused one before it.
        {"unused uint before float", {{"K", UINT}, {"R", FLOAT}}, {{"main", Image_Format::R_F32, {"R"}}}},
        {"unused uint first", {{"D.x", UINT}, {"G", HALF}, {"R", HALF}}, {{"main", Image_Format::RG_F16, {"R", "G"}}}},
        {"unused half last", {{"R", FLOAT}, {"G", FLOAT}, {"Z", HALF}}, {{"main", Image_Format::RG_F32, {"R", "G"}}}},
        {"unused uint last", {{"R", HALF}, {"zz", UINT}}, {{"main", Image_Format::R_F16, {"R"}}}},
        {"unused float between", {{"B", HALF}, {"G", HALF}, {"H", FLOAT}, {"R", HALF}},
         {{"main", Image_Format::RGB_F16, {"R", "G", "B"}}}},
        {"unused uint between", {{"x.G", FLOAT}, {"x.H", UINT}, {"x.R", FLOAT}},
         {{"x", Image_Format::RG_F32, {"x.R", "x.G"}}}},
        {"unused half between", {{"A", UINT}, {"B", UINT}, {"C", HALF}, {"G", UINT}, {"R", UINT}},
         {{"main", Image_Format::RGBA_U32, {"R", "G", "B", "A"}}}},
    };
    // 12 pixels, fewer than the 16 values a channel cycles through, so each pixel of a channel has
    // a value of its own and a shifted or swapped pixel is noticed.
    const i32 w = 4, h = 3;
    int n = 0;
    // Every case runs twice, because uncompressed and packed chunks take different ways through
    // decoding. The counter n keeps going, so each run has its own file.
    for (const Case &c : cases) for (exr_compression_t compression : {EXR_COMPRESSION_NONE, EXR_COMPRESSION_ZIPS}) {
        SCOPED_TRACE(std::string(c.what) + (compression == EXR_COMPRESSION_ZIPS ? ", ZIPS" : ", uncompressed"));
        std::string path = file("c" + std::to_string(n++) + ".exr");
        // Both writers number channels by sorted name, so the expectations below hold for either
        // file.
        ASSERT_TRUE(compression == EXR_COMPRESSION_NONE ? write_with_library(path, w, h, c.channels)
                                                        : write_exr_bytes(path, w, h, c.channels, true));
        std::vector<std::string> sorted;
        for (const Channel_Spec &s : c.channels) sorted.push_back(s.name);
        std::sort(sorted.begin(), sorted.end());
        kam::Status status{};
        kam::Image *image = read(path, &status);
        ASSERT_EQ(status, kam::Status::COMPLETED);
        ASSERT_EQ(image->layers.size(), c.layers.size());
        for (usize l = 0; l < c.layers.size(); l++) {
            const kam::Image_Layer *layer = image->layers[l];
            EXPECT_EQ(layer->name, c.layers[l].layer);
            ASSERT_EQ(layer->format, c.layers[l].format);
            ASSERT_EQ(layer->width, u32(w));
            // Uint samples are converted by value here and gathered as floats, so one comparison
            // serves all formats. The largest, with five channels, is 4 * 16 + 11 = 75, far within
            // what a float holds exactly.
            const bool uint = kam::image_format_info(layer->format).component == kam::Component_Type::U32;
            std::vector<float> got;
            if (uint) {
                for (usize i = 0; i < layer->pixels.size() / 4; i++) {
                    u32 v = 0;
                    std::memcpy(&v, &layer->pixels[i * 4], 4);
                    got.push_back(float(v));
                }
            } else {
                got = floats_of_layer(layer);
            }
            const usize channels = c.layers[l].components.size();
            for (usize comp = 0; comp < channels; comp++) {
                // For "mixed types" the sorted names are G, R. Component 0 comes from R, so k = 1
                // and pixel i must hold 16 + i; component 1 comes from G, so k = 0 and it must
                // hold i.
                usize k = usize(std::find(sorted.begin(), sorted.end(), c.layers[l].components[comp]) - sorted.begin());
                for (u64 i = 0; i < u64(w) * h; i++) {
                    // Components are interleaved: in a two-channel layer, component 1 of pixel 2
                    // is got[5]. ASSERT stops at the first wrong sample, since one is enough to
                    // name the component and pixel.
                    ASSERT_EQ(got[i * channels + comp], channel_value(k, i)) << "component " << comp << " pixel " << i;
                }
            }
        }
    }
}

TEST_F(Exr, Refusals) {
    // Writes.
    struct Write_Case {
        const char *what;
        std::function<kam::Image *()> make;
        u64 flags;
        const char *path;
    };
    // Bad layers are tried both as the first and as a later one, so a check of the first layer
    // alone would not pass. Layers of two sizes are refused only for a single part, where they
    // share one data window; the multipart case above writes three sizes.
    const Write_Case writes[] = {
        {"an 8-bit layer", [] { return make_layers({{"main", Image_Format::RGBA_UNORM8, 2, 2}}); }, 0, nullptr},
        {"an 8-bit second layer", [] { return make_layers({{"main", Image_Format::RGBA_F16, 2, 2},
                                                            {"x", Image_Format::R_UNORM16, 2, 2}}); }, 0, nullptr},
        {"no layers", [] { return kam::image_new(""); }, 0, nullptr},
        {"no layers, one part per layer", [] { return kam::image_new(""); }, kam::EXR_WRITE_MULTIPART, nullptr},
        {"one part, layers of two sizes", [] { return make_layers({{"main", Image_Format::RGBA_F16, 2, 2},
                                                                    {"x", Image_Format::RGBA_F16, 3, 2}}); }, 0, nullptr},
    };
    for (const Write_Case &c : writes) {
        SCOPED_TRACE(c.what);
        kam::Image *image = c.make();
        EXPECT_EQ(write(c.path ? c.path : file("refused.exr"), image, c.flags), kam::Status::MALFORMED);
        kam::image_free(image);
    }

    // A stream whose writes fail.
    {
        kam::Image *image = make_layers({{"main", Image_Format::RGBA_F16, 64, 64}});
        // On Linux this device opens normally and then fails every write for lack of space, so the
        // error arises in the middle of writing and not at the opening.
        kio::Stream *full = nullptr;
        ASSERT_TRUE(kio::stream_open_file(&kio_ctx, "/dev/full", kio::Stream_Flag::WRITE, std::nullopt, &full));
        // The EXR writer is called directly because the stream is the point of the test, and
        // write_model takes a path.
        EXPECT_FALSE(kam::image_write_exr(&ctx, full, image, 0));
        kio::stream_close(full);
        kam::image_free(image);
    }

    // Reads of damaged files (by name, so that the reader sees them).
    kam::Image *image = make_layers({{"main", Image_Format::RGBA_F16, 16, 40}});
    ASSERT_EQ(write(file("good.exr"), image), kam::Status::COMPLETED);
    kam::image_free(image);
    std::vector<u8> good = read_file("good.exr");
    // The same header declaring a 16384 x 16384 window.
    std::vector<u8> huge = good;
    for (const char *key : {"dataWindow", "displayWindow"}) {
        // The zero bytes are added as characters, since inside a literal they would end the
        // string. Name, zero, type, zero is how an attribute starts in the file, so the match
        // can't be a stray piece of text.
        std::string pattern = std::string(key) + '\0' + "box2i" + '\0';
        auto at = std::search(huge.begin(), huge.end(), pattern.begin(), pattern.end());
        ASSERT_NE(at, huge.end());
        // The 4 skips the attribute's byte count and lands on the first of the four corner
        // numbers.
        usize box = usize(at - huge.begin()) + pattern.size() + 4;
        // Inclusive corners, so each side is 16384, exactly the largest allowed. The limit on
        // sides therefore doesn't reject this file; the refusal has to come from the window not
        // fitting the few bytes present. Both windows are changed so that they still agree.
        const i32 axis[4] = {0, 0, 16383, 16383};
        std::memcpy(&huge[box], axis, 16);
    }
    struct Read_Case {
        const char *what;
        std::vector<u8> bytes;
    };
    // The cases fail at successively later points: a header that ends without any attribute, one
    // that breaks off among its attributes, and one that is whole but whose last chunk lacks its
    // final 40 bytes.
    const Read_Case reads[] = {
        {"only the magic and version", {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"header cut short", {good.begin(), good.begin() + 60}},
        {"chunks cut short", {good.begin(), good.end() - 40}},
        {"a huge window in a small file", huge},
    };
    for (const Read_Case &c : reads) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file("bad.exr", c.bytes));
        kam::Status status{};
        EXPECT_EQ(read(file("bad.exr"), &status, "EXR"), nullptr);
        EXPECT_EQ(status, kam::Status::MALFORMED);
    }

    // A window one pixel past the largest side on either axis: the reason names the limit.
    for (const int axis : {0, 1}) {
        // Starts again from the good file, so only one axis is out of range at a time and the
        // message can be tied to it.
        std::vector<u8> wide = good;
        for (const char *key : {"dataWindow", "displayWindow"}) {
            std::string pattern = std::string(key) + '\0' + "box2i" + '\0';
            auto at = std::search(wide.begin(), wide.end(), pattern.begin(), pattern.end());
            ASSERT_NE(at, wide.end());
            usize box = usize(at - wide.begin()) + pattern.size() + 4;
            // The good file's far corner is 15, 39. One of the two becomes 16384, which from 0
            // makes a side of 16385, one over the limit; the other keeps its value.
            const i32 corner[2] = {axis == 0 ? 16384 : 15, axis == 0 ? 39 : 16384};
            // The 8 skips the near corner, two 32-bit numbers that stay 0, 0.
            std::memcpy(&wide[box + 8], corner, 8);
        }
        ASSERT_TRUE(write_file("wide.exr", wide));
        // The capture has to exist before the read, whose message it is there to catch. It is made
        // anew for each axis, so the width message can't satisfy the check for height.
        kam_test::Log_Capture log;
        kam::Status status{};
        EXPECT_EQ(read(file("wide.exr"), &status, "EXR"), nullptr);
        EXPECT_EQ(status, kam::Status::MALFORMED);
        // The library's own words name the side and the limit.
        EXPECT_TRUE(log.has(core::format("Could not read the EXR file %v: Invalid %v (16385) too large (max 16384)",
                                         file("wide.exr"), axis == 0 ? "width" : "height")));
    }
}

}  // namespace
