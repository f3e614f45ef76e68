// Decoding of PNG, JPG, HDR, BMP and TGA files (the checks before any decode, and HDR, BMP and
// TGA through stb_image; PNG and JPEG go to libpng and libjpeg, in image_png_jpeg.cpp) and
// encoding through stb_image_write. The only file that compiles the two stb libraries; their
// symbols stay local to it.
//
// stb reads the file through callbacks that ask for the read's stop as they hand bytes out, and
// leave the decode by an exception when it came (stb is compiled here as C++, and its frames
// hold nothing with a destructor); what stb allocated meanwhile is kept in a list per decode
// (STBI_MALLOC and its kin below), so that a decode left part-way frees all of it.
#include "kam/image_codec.h"
#include "kam/kam.h"

#include "core/format.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kam {
namespace {

// The blocks stb holds during one decode on this thread; null outside a decode through
// stb_decode (the header readers' few blocks are theirs to free and freed before they return).
struct Stb_Allocations {
    std::vector<void *> live;
};
thread_local Stb_Allocations *stb_allocations = nullptr;

// False when the list cannot grow: the block is then refused as the system would refuse it.
bool stb_track(void *pointer) {
    try {
        stb_allocations->live.push_back(pointer);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void stb_untrack(void *pointer) {
    std::vector<void *> &live = stb_allocations->live;
    const auto it = std::find(live.rbegin(), live.rend(), pointer);
    if (it != live.rend()) live.erase(std::next(it).base());
}

// Zero-filled memory: the JPEG decoder reads the Huffman tables of a scan that a corrupt file
// never defined, and with zeros (not whatever the heap held) that stays inside the tables; the
// rows a TGA file cut short lacks stay zero. Pixel buffers stay malloc-compatible, so layers
// adopt them.
void *stb_allocate(usize size) {
    void *pointer = std::calloc(1, size);
    if (pointer && stb_allocations && !stb_track(pointer)) {
        std::free(pointer);
        return nullptr;
    }
    return pointer;
}

void *stb_reallocate(void *pointer, usize size) {
    if (!stb_allocations) return std::realloc(pointer, size);
    if (!pointer) {
        void *fresh = std::realloc(nullptr, size);
        if (fresh && !stb_track(fresh)) {
            std::free(fresh);
            return nullptr;
        }
        return fresh;
    }
    void *moved = std::realloc(pointer, size);
    if (!moved) return nullptr;
    std::vector<void *> &live = stb_allocations->live;
    if (const auto it = std::find(live.begin(), live.end(), pointer); it != live.end()) *it = moved;
    return moved;
}

void stb_release(void *pointer) {
    if (pointer && stb_allocations) stb_untrack(pointer);
    std::free(pointer);
}

}  // namespace
}  // namespace kam

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_HDR
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
// Larger sides are refused before any pixel memory is taken (MAX_IMAGE_SIDE below).
#define STBI_MAX_DIMENSIONS 16384
#define STBI_MALLOC(size) ::kam::stb_allocate(size)
#define STBI_REALLOC(pointer, size) ::kam::stb_reallocate(pointer, size)
#define STBI_FREE(pointer) ::kam::stb_release(pointer)
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
// stb_image_write keeps its HDR writer inside its stdio section, so that section stays.

#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace kam {

namespace {

// The largest width and height the decoders take.
constexpr u64 MAX_IMAGE_SIDE = STBI_MAX_DIMENSIONS;

// Decoded bytes a file may ask for beyond its own length times the format's ratio below. Any
// image up to this size is decoded whatever its file length.
constexpr u64 DECODE_ALLOWANCE = u64(16) << 20;

// The most decoded bytes one file byte can stand for in a valid file of each format: deflate
// expands at most 1032 times and PNG's palettes and small bit depths up to 32 times more;
// a JPEG block needs at least one bit per component; HDR and TGA runs cover 127 and 128
// pixels; uncompressed 1-bit BMP pixels expand 24 times.
u64 expansion_ratio(Image_File_Kind kind) {
    switch (kind) {
    case Image_File_Kind::PNG: return 1032 * 32;
    case Image_File_Kind::JPG: return 2048;
    case Image_File_Kind::HDR: return 256;
    case Image_File_Kind::BMP: return 32;
    case Image_File_Kind::TGA: return 512;
    }
    return 1;
}

bool starts_with(std::span<const u8> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// What the JPEG decoder would meet, found by walking the markers as it does (segments skipped
// by their length, everything else byte by byte) before it sees the file:
// - stb_image 2.27 builds each Huffman table into arrays of 257 entries without checking that
//   the table's sixteen counts add up to at most 256, so a corrupt table writes past them;
// - the decoder takes the frame header's size for its buffers and decodes whatever scans follow,
//   so a file without entropy-coded data reads as a flat grey image of any declared size.
struct Jpeg_Structure {
    bool tables_fit = true;
    u64 scan_bytes = 0;  // entropy-coded bytes after start-of-scan headers
};

Jpeg_Structure jpeg_structure(std::span<const u8> b) {
    Jpeg_Structure out;
    const usize n = b.size();
    usize i = 0;
    bool in_scan = false;
    while (i < n) {
        if (b[i] != 0xFF) {
            if (in_scan) out.scan_bytes++;
            i++;  // entropy-coded data or stray bytes
            continue;
        }
        while (i < n && b[i] == 0xFF) i++;  // fill bytes
        if (i >= n) break;
        u8 marker = b[i++];
        // A stuffed zero and the restarts belong to the scan's data.
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            if (in_scan) out.scan_bytes++;
            continue;
        }
        in_scan = false;
        // Start and end of image, TEM: no length follows.
        if (marker == 0x01 || marker == 0xD8 || marker == 0xD9) continue;
        if (i + 2 > n) break;
        usize length = usize(b[i]) << 8 | b[i + 1];
        if (marker == 0xC4) {
            // The decoder reads tables while its count of the segment's bytes stays positive.
            i64 left = i64(length) - 2;
            // Past the end of the data the decoder reads zeros, and so does this.
            usize p = i + 2;
            auto at = [&](usize k) -> u32 { return k < n ? b[k] : 0; };
            while (left > 0 && p < n) {
                usize count = 0;
                for (usize k = 1; k <= 16; k++) count += at(p + k);
                if (count > 256) {
                    out.tables_fit = false;
                    return out;
                }
                p += 17 + count;
                left -= i64(17 + count);
            }
        }
        if (marker == 0xDA) in_scan = true;
        i += length < 2 ? 2 : length;
    }
    return out;
}

// stb_image grows its buffer of image data by each IDAT chunk's declared length before it reads
// the chunk, so a short file declaring a 2 GiB chunk takes 2 GiB. Every chunk of a sound file
// lies inside the file. Empty IDAT chunks are allowed but make stb copy zero bytes to a null
// buffer, so a file with any is passed on without them (stb checks no CRCs, so nothing else
// changes); *scratch then holds that copy.
bool png_chunks_fit(std::span<const u8> *bytes, std::vector<u8> *scratch) {
    std::span<const u8> b = *bytes;
    const usize n = b.size();
    bool empty_idat = false;
    for (usize i = 8; i + 8 <= n;) {
        u64 length = u64(b[i]) << 24 | u64(b[i + 1]) << 16 | u64(b[i + 2]) << 8 | b[i + 3];
        if (length > n - i - 8) return false;
        if (std::memcmp(&b[i + 4], "IEND", 4) == 0) break;
        if (length == 0 && std::memcmp(&b[i + 4], "IDAT", 4) == 0) empty_idat = true;
        i += 8 + usize(length) + 4;
    }
    if (!empty_idat) return true;
    scratch->assign(b.begin(), b.begin() + 8);
    usize i = 8;
    while (i + 8 <= n) {
        u64 length = u64(b[i]) << 24 | u64(b[i + 1]) << 16 | u64(b[i + 2]) << 8 | b[i + 3];
        usize end = std::min<usize>(n, i + 12 + usize(length));
        bool last = std::memcmp(&b[i + 4], "IEND", 4) == 0;
        if (length != 0 || std::memcmp(&b[i + 4], "IDAT", 4) != 0) scratch->insert(scratch->end(), &b[i], b.data() + end);
        i = end;
        if (last) break;
    }
    scratch->insert(scratch->end(), b.begin() + i, b.end());
    *bytes = *scratch;
    return true;
}

// stb_image loops for ever on a run-length scanline of an HDR file whose count byte is 0, which
// is also what it reads past the end of the data. This follows the decoder through the header
// and the scanlines (reading zeros past the end as it does) and refuses such a file.
bool hdr_scanlines_end(std::span<const u8> b, int width, int height) {
    usize p = 0;
    auto eof = [&] { return p >= b.size(); };
    auto get8 = [&]() -> u32 { return p < b.size() ? b[p++] : 0; };
    // One header line as the decoder reads it (it keeps at most 1023 bytes of a line). True
    // when the decoder sees text: a line that starts with a NUL byte is empty to it.
    auto line = [&]() -> bool {
        usize length = 0;
        bool text = false;
        u32 c = get8();
        while (!eof() && c != '\n') {
            if (length == 0) text = c != 0;
            if (++length == 1023) {
                while (!eof() && get8() != '\n') {
                }
                break;
            }
            c = get8();
        }
        return text;
    };
    line();  // "#?RADIANCE"
    while (line()) {
    }
    line();  // "-Y height +X width"
    if (width < 8 || width >= 32768) return true;  // flat pixels: no runs
    for (int j = 0; j < height; j++) {
        u32 c1 = get8(), c2 = get8(), high = get8();
        if (c1 != 2 || c2 != 2 || (high & 0x80)) return true;  // the decoder reads flat pixels from here
        u32 length = high << 8 | get8();
        if (int(length) != width) return true;  // refused by the decoder
        for (int k = 0; k < 4; k++) {
            for (int i = 0; i < width;) {
                u32 count = get8();
                if (count == 0) return false;
                if (count > 128) {
                    count -= 128;
                    get8();
                } else {
                    for (u32 z = 0; z < count; z++) get8();
                }
                if (int(count) > width - i) return true;  // refused by the decoder
                i += int(count);
            }
        }
    }
    return true;
}

// The sides a file's header declares, read as the decoders read them, for the one refusal
// whose reason the decoders lose: a side past STBI_MAX_DIMENSIONS (they then try every other
// format and say "unknown image type"). False when the header cannot be read.
bool header_sides(std::span<const u8> b, Image_File_Kind kind, u64 *width, u64 *height) {
    const usize n = b.size();
    auto be16 = [&](usize i) { return u64(b[i]) << 8 | b[i + 1]; };
    auto le16 = [&](usize i) { return u64(b[i]) | u64(b[i + 1]) << 8; };
    auto le32 = [&](usize i) { return le16(i) | le16(i + 2) << 16; };
    switch (kind) {
    case Image_File_Kind::PNG:
        // The IHDR chunk comes first: width and height at 16 and 20, big-endian.
        if (n < 24 || std::memcmp(&b[12], "IHDR", 4) != 0) return false;
        *width = be16(16) << 16 | be16(18);
        *height = be16(20) << 16 | be16(22);
        return true;
    case Image_File_Kind::JPG:
        // The frame header (any start-of-frame marker but DHT, JPG and DAC) before the scan.
        for (usize i = 2; i + 9 <= n;) {
            if (b[i] != 0xFF) return false;
            const u8 marker = b[i + 1];
            if (marker == 0xFF) {
                i++;
                continue;
            }
            if (marker == 0xDA || marker == 0xD9) return false;
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                *height = be16(i + 5);
                *width = be16(i + 7);
                return true;
            }
            i += 2 + usize(be16(i + 2));
        }
        return false;
    case Image_File_Kind::BMP: {
        if (n < 26) return false;
        // An OS/2 header of 12 bytes has 16-bit sides; the others 32-bit ones, the height signed.
        if (le32(14) == 12) {
            *width = le16(18);
            *height = le16(20);
            return true;
        }
        *width = u64(std::abs(i64(i32(u32(le32(18))))));
        *height = u64(std::abs(i64(i32(u32(le32(22))))));
        return true;
    }
    case Image_File_Kind::TGA:
        if (n < 18) return false;
        *width = le16(12);
        *height = le16(14);
        return true;
    case Image_File_Kind::HDR: {
        // Header lines up to the empty one, then "-Y height +X width".
        usize i = 0;
        for (bool empty = false; !empty && i < n;) {
            const usize start = i;
            while (i < n && b[i] != '\n') i++;
            empty = i == start;
            i++;
        }
        std::string line;
        while (i < n && b[i] != '\n' && line.size() < 64) line += char(b[i++]);
        unsigned long long h = 0, w = 0;
        if (std::sscanf(line.c_str(), "-Y %llu +X %llu", &h, &w) != 2) return false;
        *width = w;
        *height = h;
        return true;
    }
    }
    return false;
}

// --- stb's decodes, asking for the stop ---

// The bytes stb is asked for between two looks at the stop: a few milliseconds of its decoding
// at most (the densest runs, a TGA run of 128 RGBA pixels in five bytes and an HDR run of 127
// samples in two, make 16 KiB of the file 2 to 3 MiB of pixels).
constexpr u64 STB_STOP_BYTES = u64(16) << 10;

// Thrown out of the read callback once the stop came; caught in stb_decode.
struct Stb_Stopped {};

// What stb reads of one file, handed out by the callbacks below.
struct Stb_Stream {
    std::span<const u8> bytes;  // the file
    usize end = 0;              // stb is given bytes [0, end): the file, or its whole TGA rows
    bool pad = false;           // past `end`: zeros for ever, or the end of the data
    u8 head[32] = {};           // the first bytes as stb sees them (the header edits of plan_*)
    usize head_size = 0;
    usize position = 0;         // of the next byte handed out (past `end` while padding)
    Context *stop = nullptr;
    u64 requested = 0;          // bytes asked for so far: spaces the looks at the stop
};

void stb_stream_init(Stb_Stream *s, std::span<const u8> bytes, Context *stop) {
    s->bytes = bytes;
    s->end = bytes.size();
    s->head_size = std::min(bytes.size(), sizeof s->head);
    std::memcpy(s->head, bytes.data(), s->head_size);
    s->stop = stop;
}

// stb refills its buffer of 128 bytes through this and reads a TGA row (or an HDR pixel of a
// file without runs) straight into its pixels; the stop is asked at the first call and once
// every STB_STOP_BYTES bytes asked for, also past the end of the data.
int stb_read(void *user, char *data, int size) {
    auto *s = static_cast<Stb_Stream *>(user);
    const u64 before = s->requested;
    s->requested += u64(std::max(size, 0));
    if ((before == 0 || before / STB_STOP_BYTES != s->requested / STB_STOP_BYTES) && read_stop_requested(s->stop))
        throw Stb_Stopped{};
    usize n = 0;
    if (s->position < s->end) {
        n = std::min(usize(std::max(size, 0)), s->end - s->position);
        std::memcpy(data, s->bytes.data() + s->position, n);
        if (s->position < s->head_size) std::memcpy(data, s->head + s->position, std::min(n, s->head_size - s->position));
    }
    if (s->pad && size > 0) {
        std::memset(data + n, 0, usize(size) - n);
        n = usize(size);
    }
    s->position += n;
    return int(n);
}

void stb_skip(void *user, int n) {
    if (n > 0) static_cast<Stb_Stream *>(user)->position += usize(n);
}

int stb_eof(void *user) {
    const auto *s = static_cast<const Stb_Stream *>(user);
    return !s->pad && s->position >= s->end;
}

// The loader stb takes for a file, found by its own tests in its own order (a file that starts
// like no other format is a TGA to image_file_kind, but may be a JPEG to stb).
enum class Stb_Loader { OTHER, BMP, TGA };
Stb_Loader stb_loader(std::span<const u8> bytes) {
    stbi__context s;
    stbi__start_mem(&s, bytes.data(), int(bytes.size()));
    if (stbi__png_test(&s)) return Stb_Loader::OTHER;
    if (stbi__bmp_test(&s)) return Stb_Loader::BMP;
    if (stbi__jpeg_test(&s) || stbi__hdr_test(&s)) return Stb_Loader::OTHER;
    return stbi__tga_test(&s) ? Stb_Loader::TGA : Stb_Loader::OTHER;
}

// A byte of the file as stb reads it: zero past the end.
u32 byte_at(std::span<const u8> b, usize i) { return i < b.size() ? b[i] : 0; }
u32 le16_at(std::span<const u8> b, usize i) { return byte_at(b, i) | byte_at(b, i + 1) << 8; }
u32 le32_at(std::span<const u8> b, usize i) { return le16_at(b, i) | le16_at(b, i + 2) << 16; }

// BMP: after its header (whose length the header gives) the decoder reads single bytes, which
// past the end of the data are zeros; so once the header lies inside the file, zeros handed out
// past its end read the same and keep the stop asked while the decoder fills the rows the file
// lacks. Rows stored bottom-up, which the decoder would turn over in one pass after its last
// read, are declared top-down to it (a negative height) and *flip says to turn them here; the
// OS/2 header's height is unsigned and cannot say that: the decoder turns those rows itself.
void plan_bmp(Stb_Stream *s, bool *flip) {
    const std::span<const u8> b = s->bytes;
    const u32 header = le32_at(b, 14);
    const u32 bpp = header == 12 ? le16_at(b, 24) : le16_at(b, 28);
    const u32 compression = header == 12 ? 0 : le32_at(b, 30);
    const bool masks = (header == 40 || header == 56) && (bpp == 16 || bpp == 32) && compression == 3;
    s->pad = b.size() >= 14 + usize(header) + (masks ? 12 : 0);
    const i32 height = i32(le32_at(b, 22));
    if (header != 12 && b.size() >= 26 && height > 0) {
        const u32 negated = u32(-height);
        for (int k = 0; k < 4; k++) s->head[22 + k] = u8(negated >> (8 * k));
        *flip = true;
    }
}

// TGA: uncompressed rows are read whole, one call each, and a row the file holds only in part
// stays zero in memory; the stream here ends after the last whole row so that it does too (the
// calls go on past the end and keep the stop asked). Run-length and palette data is read in
// single bytes after the header and the palette (read whole: a short one fails the decode), so
// with both inside the file it is padded with zeros as a BMP is. Rows stored bottom-up, which
// the decoder turns over in one pass after its last read, are declared top-down to it and
// *flip says to turn them here (uncompressed rows it puts in their place as it reads them).
void plan_tga(Stb_Stream *s, bool *flip) {
    const std::span<const u8> b = s->bytes;
    const usize n = b.size();
    const u32 offset = byte_at(b, 0), indexed = byte_at(b, 1), palette_start = le16_at(b, 3);
    const u32 palette_length = le16_at(b, 5), palette_bits = byte_at(b, 7), width = le16_at(b, 12);
    const u32 height = le16_at(b, 14), bpp = byte_at(b, 16), descriptor = byte_at(b, 17);
    u32 type = byte_at(b, 2);
    const bool runs = type >= 8;
    if (runs) type -= 8;
    int rgb16 = 0;
    const int comp = indexed ? stbi__tga_get_comp(int(palette_bits), 0, &rgb16)
                             : stbi__tga_get_comp(int(bpp), type == 3, &rgb16);
    if (comp == 0) return;  // the decoder refuses the file
    const usize data_start = 18 + usize(offset);
    if (!indexed && !runs && !rgb16) {
        const usize row = usize(width) * usize(comp);
        if (row > 0 && n > data_start && (n - data_start) / row < height) s->end = data_start + (n - data_start) / row * row;
        return;
    }
    const usize palette_end = data_start + palette_start + usize(palette_length) * usize(comp);
    s->pad = n >= 18 && (!indexed || rgb16 || n >= palette_end);
    if (n >= 18 && !(descriptor & 0x20)) {
        s->head[17] = u8(descriptor | 0x20);
        *flip = true;
    }
}

// One decode by stb through the callbacks: its pixels (from the C heap, the caller's), or null
// with stb's reason (stbi_failure_reason), or null with *stopped. Nothing else stb allocated
// outlives the call.
void *stb_decode(Stb_Stream *stream, bool hdr, int *w, int *h, int *n, bool *stopped) {
    static const stbi_io_callbacks callbacks = {stb_read, stb_skip, stb_eof};
    Stb_Allocations allocations;
    stb_allocations = &allocations;
    void *pixels = nullptr;
    try {
        pixels = hdr ? static_cast<void *>(stbi_loadf_from_callbacks(&callbacks, stream, w, h, n, 0))
                     : static_cast<void *>(stbi_load_from_callbacks(&callbacks, stream, w, h, n, 0));
    } catch (const Stb_Stopped &) {
        *stopped = true;
    }
    stb_allocations = nullptr;
    for (void *block : allocations.live) {
        if (block != pixels) std::free(block);
    }
    return pixels;
}

// Turns `rows` rows of `row_bytes` over (the last first), asking for the stop between rows:
// false once it came.
bool flip_rows(u8 *pixels, usize row_bytes, usize rows, Context *stop) {
    u8 temp[4096];
    for (usize top = 0; top + 1 < rows - top; top++) {
        if (read_stop_requested(stop)) return false;
        u8 *a = pixels + top * row_bytes, *b = pixels + (rows - 1 - top) * row_bytes;
        for (usize done = 0; done < row_bytes; done += sizeof temp) {
            const usize k = std::min(sizeof temp, row_bytes - done);
            std::memcpy(temp, a + done, k);
            std::memcpy(a + done, b + done, k);
            std::memcpy(b + done, temp, k);
        }
    }
    return true;
}

void stb_write_to_sink(void *context, void *data, int size) {
    Byte_Sink *sink = static_cast<Byte_Sink *>(context);
    if (size < 1) return;
    (void)sink_write(sink, data, usize(size));
}

Image_Layer *first_layer(Image *image) { return image && !image->layers.empty() ? image->layers[0] : nullptr; }

bool fits_int(u32 v) { return v >= 1 && v <= u32(INT_MAX); }

// Makes the layer 8-bit for the 8-bit encoders.
bool prepare_unorm8(Image_Layer *layer) {
    return layer && fits_int(layer->width) && fits_int(layer->height) && image_layer_to_unorm8(layer);
}

}  // namespace

bool sink_write(Byte_Sink *sink, const void *data, usize size) {
    if (!sink->ok) return false;
    if (size == 0) return true;
    if (!sink->write(sink->user, static_cast<const u8 *>(data), size)) sink->ok = false;
    return sink->ok;
}

void memory_sink_init(Memory_Sink *memory) {
    memory->sink.user = memory;
    memory->sink.ok = true;
    memory->sink.write = [](void *user, const u8 *data, usize size) {
        auto *m = static_cast<Memory_Sink *>(user);
        m->bytes.insert(m->bytes.end(), data, data + size);
        return true;
    };
}

u64 decode_budget(u64 file_size, u64 ratio) {
    if (ratio != 0 && file_size > (~u64(0) - DECODE_ALLOWANCE) / ratio) return ~u64(0);
    return DECODE_ALLOWANCE + file_size * ratio;
}

Image_File_Kind image_file_kind(std::span<const u8> bytes) {
    static constexpr char png[] = "\x89PNG\r\n\x1a\n";
    if (starts_with(bytes, {png, 8})) return Image_File_Kind::PNG;
    if (starts_with(bytes, "\xFF\xD8\xFF")) return Image_File_Kind::JPG;
    if (starts_with(bytes, "#?")) return Image_File_Kind::HDR;
    if (starts_with(bytes, "BM")) return Image_File_Kind::BMP;
    return Image_File_Kind::TGA;
}

std::string_view image_file_kind_name(std::span<const u8> bytes) {
    static constexpr std::string_view names[] = {"PNG", "JPG", "HDR", "BMP", "TGA"};
    return names[usize(image_file_kind(bytes))];
}

bool image_declared_size(std::span<const u8> bytes, u32 *width, u32 *height) {
    if (bytes.empty() || bytes.size() > usize(INT_MAX)) return false;
    if (bytes[0] == 0xFF && !jpeg_structure(bytes).tables_fit) return false;
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n)) return false;
    if (image_file_kind(bytes) == Image_File_Kind::BMP && h < 0 && h != INT_MIN) h = -h;
    if (w < 1 || h < 1) return false;
    *width = u32(w);
    *height = u32(h);
    return true;
}

bool image_decode(std::span<const u8> bytes, u64 flags, kts::Context *pool, Image **out, std::string *reason,
                  Context *stop) {
    *out = nullptr;
    auto fail = [&](std::string_view why) {
        if (reason) *reason = why;
        return false;
    };
    constexpr std::string_view STOPPED = "the read was stopped";
    if (bytes.empty()) return fail("the file is empty");
    if (bytes.size() > usize(INT_MAX)) return fail("the file is larger than 2 GiB");
    const stbi_uc *data = bytes.data();
    const int length = int(bytes.size());

    // The JPEG decoder (even its header reader) must not see a Huffman table that overflows it;
    // it takes any file that starts with a marker.
    Jpeg_Structure jpeg;
    if (bytes[0] == 0xFF) {
        jpeg = jpeg_structure(bytes);
        if (!jpeg.tables_fit) return fail("a JPEG Huffman table holds more than 256 codes");
    }
    // Look at the header first: a short file that declares a huge image is refused here,
    // before the decoder allocates for the declared size.
    int w = 0, h = 0, n = 0;
    const Image_File_Kind kind = image_file_kind(bytes);
    // The decoders' reason, unless the header declares a side past the largest they take (some
    // find that in their header reader, some only when decoding).
    auto fail_decoder = [&] {
        u64 side_w = 0, side_h = 0;
        if (header_sides(bytes, kind, &side_w, &side_h) && (side_w > MAX_IMAGE_SIDE || side_h > MAX_IMAGE_SIDE)) {
            return fail(core::format("the image is %v x %v pixels, beyond the %v pixels a side that the %v reader "
                                     "takes",
                                     side_w, side_h, MAX_IMAGE_SIDE, image_file_kind_name(bytes)));
        }
        return fail(stbi_failure_reason());
    };
    if (!stbi_info_from_memory(data, length, &w, &h, &n)) return fail_decoder();
    bool hdr = stbi_is_hdr_from_memory(data, length);
    bool sixteen = !hdr && stbi_is_16_bit_from_memory(data, length);
    u64 component_bytes = hdr ? 4 : sixteen ? 2 : 1;
    // A BMP whose rows run top-down says so with a negative height, which the decoder handles.
    if (kind == Image_File_Kind::BMP && h < 0) {
        if (h == INT_MIN) return fail("a BMP height out of range");
        h = -h;
    }
    // A JPEG's pixels come from its scans alone: the budget is what its entropy-coded bytes can
    // stand for, and a file without any is refused before the decoder takes its buffers.
    u64 data_bytes = bytes.size();
    if (kind == Image_File_Kind::JPG) {
        if (jpeg.scan_bytes == 0) return fail("the JPEG file holds no image data (no scan)");
        data_bytes = jpeg.scan_bytes;
    }
    u64 declared = u64(w) * u64(h) * u64(n < 1 ? 4 : n) * component_bytes;
    u64 allowed = decode_budget(data_bytes, expansion_ratio(kind));
    if (w < 1 || h < 1) return fail("an empty image");
    if (declared > allowed) {
        return fail(core::format("the declared %vx%v image is larger than the file's data could hold", w, h));
    }
    // The decoded pixels are charged to the read before the decoder allocates them.
    if (std::string words; !read_charge(stop, declared, core::format("its %v x %v pixels need", w, h), &words))
        return fail(words);
    std::vector<u8> scratch;
    if (kind == Image_File_Kind::PNG) {
        if (!png_chunks_fit(&bytes, &scratch)) return fail("a PNG chunk runs past the end of the file");
    }
    if (hdr && !hdr_scanlines_end(bytes, w, h)) return fail("an HDR scanline run of length 0");

    // PNG (also Apple's CgBI variant) and JPEG files are decoded row by row, stb's formats as
    // stb reads them; both ask for the stop as they go.
    if (read_stop_requested(stop)) return fail(STOPPED);
    void *pixels = nullptr;
    Component_Type component = Component_Type::UNORM8;
    if (kind == Image_File_Kind::PNG || kind == Image_File_Kind::JPG) {
        Decoded_Pixels decoded;
        std::string why;
        const bool ok = kind == Image_File_Kind::PNG ? decode_png_pixels(bytes, stop, &decoded, &why)
                                                     : decode_jpeg_pixels(bytes, stop, &decoded, &why);
        if (!ok) return fail(why);
        pixels = decoded.pixels;
        w = int(decoded.width);
        h = int(decoded.height);
        n = int(decoded.channels);
        if (decoded.sixteen) component = Component_Type::UNORM16;
    } else {
        Stb_Stream stream;
        stb_stream_init(&stream, bytes, stop);
        bool flip = false;
        switch (stb_loader(bytes)) {
        case Stb_Loader::BMP: plan_bmp(&stream, &flip); break;
        case Stb_Loader::TGA: plan_tga(&stream, &flip); break;
        case Stb_Loader::OTHER: break;
        }
        bool stopped = false;
        pixels = stb_decode(&stream, hdr, &w, &h, &n, &stopped);
        if (stopped) return fail(STOPPED);
        if (!pixels) return fail_decoder();
        if (n < 1 || n > 4 || w < 1 || h < 1) {
            stbi_image_free(pixels);
            return fail("an unsupported channel count");
        }
        // No file stb is given here has 16-bit samples (only PNG files have them).
        component = hdr ? Component_Type::F32 : Component_Type::UNORM8;
        if (flip && !flip_rows(static_cast<u8 *>(pixels), usize(w) * usize(n) * component_bytes, usize(h), stop)) {
            stbi_image_free(pixels);
            return fail(STOPPED);
        }
    }
    if (read_stop_requested(stop)) {
        stbi_image_free(pixels);
        return fail(STOPPED);
    }
    if (n < 1 || n > 4 || w < 1 || h < 1) {
        stbi_image_free(pixels);
        return fail("an unsupported channel count");
    }
    Image_Format format = image_format_from(component, u32(n));
    if (component == Component_Type::UNORM8 && n == 3) format = Image_Format::SRGB;
    if (component == Component_Type::UNORM8 && n == 4) format = Image_Format::SRGBA;

    Image *image = image_new("");
    if (!image) {
        stbi_image_free(pixels);
        return fail("out of memory");
    }
    // stb allocates through the C heap (see STBI_MALLOC), so the layer adopts its buffer as it is.
    u64 size = image_format_byte_size(format, u32(w), u32(h));
    if (!image_add_layer(image, "main", format, u32(w), u32(h), {static_cast<u8 *>(pixels), usize(size)},
                         Pixel_Mode::ADOPT)) {
        stbi_image_free(pixels);
        image_free(image);
        return fail("out of memory");
    }
    if ((flags & IMAGE_READ_GPU_LAYOUT) && !image_to_gpu(image, stop)) {
        image_free(image);
        return fail(read_stop_requested(stop) ? STOPPED : "the conversion to the GPU layout failed");
    }
    if ((flags & IMAGE_READ_OCTAHEDRAL) && !image_transform(image, pool, stop)) {
        image_free(image);
        return fail(read_stop_requested(stop) ? STOPPED : "the octahedral transform failed");
    }
    *out = image;
    return true;
}

bool image_encode_png(Byte_Sink *sink, Image *image) {
    Image_Layer *layer = first_layer(image);
    if (!layer) return false;
    if (image_format_info(layer->format).component == Component_Type::UNORM16) return image_encode_png16(sink, layer);
    if (!prepare_unorm8(layer)) return false;
    const Image_Format_Info &info = image_format_info(layer->format);
    u64 stride = u64(layer->width) * info.bits_per_pixel / 8;
    if (stride > u64(INT_MAX)) return false;
    int ok = stbi_write_png_to_func(stb_write_to_sink, sink, int(layer->width), int(layer->height),
                                    int(info.channels), layer->pixels.data(), int(stride));
    return ok && sink->ok;
}

bool image_encode_jpg(Byte_Sink *sink, Image *image, u64 flags) {
    Image_Layer *layer = first_layer(image);
    if (!prepare_unorm8(layer)) return false;
    int quality = int(flags < 75 ? 75 : flags > 100 ? 100 : flags);
    int ok = stbi_write_jpg_to_func(stb_write_to_sink, sink, int(layer->width), int(layer->height),
                                    int(image_format_info(layer->format).channels), layer->pixels.data(), quality);
    return ok && sink->ok;
}

bool image_encode_bmp(Byte_Sink *sink, Image *image) {
    Image_Layer *layer = first_layer(image);
    if (!prepare_unorm8(layer)) return false;
    const u32 channels = image_format_info(layer->format).channels;
    const u8 *pixels = layer->pixels.data();
    // BMP has no grey with alpha: anything but four channels becomes 24-bit and drops the
    // alpha, so grey and alpha go out as 32-bit RGBA.
    std::vector<u8> rgba;
    if (channels == 2) {
        const usize count = usize(layer->width) * layer->height;
        rgba.resize(count * 4);
        for (usize i = 0; i < count; i++) {
            const u8 grey = pixels[2 * i], alpha = pixels[2 * i + 1];
            rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey;
            rgba[4 * i + 3] = alpha;
        }
        pixels = rgba.data();
    }
    int ok = stbi_write_bmp_to_func(stb_write_to_sink, sink, int(layer->width), int(layer->height),
                                    channels == 2 ? 4 : int(channels), pixels);
    return ok && sink->ok;
}

bool image_encode_tga(Byte_Sink *sink, Image *image) {
    Image_Layer *layer = first_layer(image);
    if (!prepare_unorm8(layer)) return false;
    int ok = stbi_write_tga_to_func(stb_write_to_sink, sink, int(layer->width), int(layer->height),
                                    int(image_format_info(layer->format).channels), layer->pixels.data());
    return ok && sink->ok;
}

bool image_encode_hdr(Byte_Sink *sink, Image *image) {
    Image_Layer *layer = first_layer(image);
    if (!layer || !fits_int(layer->width) || !fits_int(layer->height)) return false;
    Component_Type component = image_format_info(layer->format).component;
    if (component == Component_Type::F16) {
        if (!image_layer_half_to_single(layer)) return false;
    } else if (component != Component_Type::F32) {
        return false;
    }
    int ok = stbi_write_hdr_to_func(stb_write_to_sink, sink, int(layer->width), int(layer->height),
                                    int(image_format_info(layer->format).channels),
                                    reinterpret_cast<const float *>(layer->pixels.data()));
    return ok && sink->ok;
}

}  // namespace kam
