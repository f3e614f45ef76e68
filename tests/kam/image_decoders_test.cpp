// The PNG and JPEG decoders against stb_image, which decoded these files before and still
// decodes HDR, BMP and TGA: files of every kind written by libpng and libjpeg come out with the
// same size, format and pixels (PNG exactly, JPEG within the rounding of two decoders), and the
// decoders' own errors come back as words.
#include "image_library_files.h"
#include "kam_test.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "stb_reference.h"

namespace {

using kam::Image_Format;
using kam_test::u16;
using kam_test::u32;
using kam_test::u64;
using kam_test::u8;
using kam_test::usize;

// Rows of a smooth gradient with grain: every byte differs from its neighbours a little, as
// in a photograph, so that filters, palettes and the DCT all have work.
void photo_row(u32 y, u8 *row, usize bytes, u32 channels) {
    for (usize i = 0; i < bytes; i++) {
        const u32 x = u32(i / channels), c = u32(i % channels);
        const u32 grain = (x * 2654435761u ^ (y + 7 * c) * 40503u) >> 28;
        row[i] = u8(x * 3 + y * 2 + c * 70 + grain);
    }
}

// The bytes of a row of `width` samples of `channels` at `depth` bits, packed as PNG packs them.
usize png_row_bytes(u32 width, u32 channels, int depth) { return (usize(width) * channels * u32(depth) + 7) / 8; }

struct Reference {
    std::vector<u8> pixels;
    int width = 0, height = 0, channels = 0;
    bool sixteen = false;
    bool hdr = false;  // single-precision samples
};

bool stb_decode(const std::vector<u8> &file, Reference *out) {
    int w = 0, h = 0, n = 0;
    const bool hdr = stbi_is_hdr_from_memory(file.data(), int(file.size())) != 0;
    const bool sixteen = !hdr && stbi_is_16_bit_from_memory(file.data(), int(file.size())) != 0;
    void *p = hdr       ? static_cast<void *>(stbi_loadf_from_memory(file.data(), int(file.size()), &w, &h, &n, 0))
              : sixteen ? static_cast<void *>(stbi_load_16_from_memory(file.data(), int(file.size()), &w, &h, &n, 0))
                        : static_cast<void *>(stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 0));
    if (!p) return false;
    const usize size = usize(w) * usize(h) * usize(n) * (hdr ? 4 : sixteen ? 2 : 1);
    out->pixels.assign(static_cast<const u8 *>(p), static_cast<const u8 *>(p) + size);
    stbi_image_free(p);
    out->width = w;
    out->height = h;
    out->channels = n;
    out->sixteen = sixteen;
    out->hdr = hdr;
    return true;
}

// The format image_decode gives stb's pixels.
Image_Format format_of(const Reference &r) {
    if (r.hdr) return kam::image_format_from(kam::Component_Type::F32, u32(r.channels));
    if (r.sixteen) {
        const Image_Format formats[] = {Image_Format::R_UNORM16, Image_Format::RG_UNORM16, Image_Format::RGB_UNORM16,
                                        Image_Format::RGBA_UNORM16};
        return formats[r.channels - 1];
    }
    const Image_Format formats[] = {Image_Format::R_UNORM8, Image_Format::RG_UNORM8, Image_Format::SRGB,
                                    Image_Format::SRGBA};
    return formats[r.channels - 1];
}

// A palette of `entries` colours spread over the cube, and alpha values for the first `alphas`.
std::vector<u8> palette_of(u32 entries) {
    std::vector<u8> p;
    for (u32 i = 0; i < entries; i++) {
        p.push_back(u8(i * 37));
        p.push_back(u8(255 - i * 11));
        p.push_back(u8(i * i));
    }
    return p;
}
std::vector<u8> alphas_of(u32 count) {
    std::vector<u8> a;
    for (u32 i = 0; i < count; i++) a.push_back(u8(i * 29 + 3));
    return a;
}

// A chunk put in right before the first IDAT chunk (its CRC left zero: neither decoder checks).
std::vector<u8> with_chunk_before_data(std::vector<u8> file, const char *type, const std::vector<u8> &data) {
    for (usize i = 8; i + 8 <= file.size();) {
        const usize length = usize(file[i]) << 24 | usize(file[i + 1]) << 16 | usize(file[i + 2]) << 8 | file[i + 3];
        if (std::memcmp(&file[i + 4], "IDAT", 4) == 0) {
            std::vector<u8> chunk = {u8(data.size() >> 24), u8(data.size() >> 16), u8(data.size() >> 8), u8(data.size())};
            chunk.insert(chunk.end(), type, type + 4);
            chunk.insert(chunk.end(), data.begin(), data.end());
            chunk.insert(chunk.end(), 4, 0);
            file.insert(file.begin() + std::ptrdiff_t(i), chunk.begin(), chunk.end());
            return file;
        }
        i += 12 + length;
    }
    return {};
}

// Where the first IDAT chunk's data begins (0: no such chunk).
usize png_data_start(const std::vector<u8> &file) {
    for (usize i = 8; i + 8 <= file.size();) {
        const usize length = usize(file[i]) << 24 | usize(file[i + 1]) << 16 | usize(file[i + 2]) << 8 | file[i + 3];
        if (std::memcmp(&file[i + 4], "IDAT", 4) == 0) return i + 8;
        i += 12 + length;
    }
    return 0;
}

// The CRC of the first IDAT chunk spoilt.
std::vector<u8> with_bad_data_crc(std::vector<u8> file) {
    const usize data = png_data_start(file);
    if (data == 0) return {};
    const usize length = usize(file[data - 8]) << 24 | usize(file[data - 7]) << 16 | usize(file[data - 6]) << 8 | file[data - 5];
    file[data + length] ^= 0x5A;
    return file;
}

// The image data cut into IDAT chunks of at most `piece` bytes each (their CRCs left zero).
std::vector<u8> with_data_in_chunks(const std::vector<u8> &file, usize piece) {
    std::vector<u8> out(file.begin(), file.begin() + 8), data;
    usize at = 0;  // where the data's chunks go
    for (usize i = 8; i + 12 <= file.size();) {
        const usize length = usize(file[i]) << 24 | usize(file[i + 1]) << 16 | usize(file[i + 2]) << 8 | file[i + 3];
        if (std::memcmp(&file[i + 4], "IDAT", 4) == 0) {
            if (data.empty()) at = out.size();
            data.insert(data.end(), file.begin() + std::ptrdiff_t(i + 8), file.begin() + std::ptrdiff_t(i + 8 + length));
        } else {
            out.insert(out.end(), file.begin() + std::ptrdiff_t(i), file.begin() + std::ptrdiff_t(i + 12 + length));
        }
        i += 12 + length;
    }
    std::vector<u8> chunks;
    for (usize k = 0; k < data.size(); k += piece) {
        const usize n = std::min(piece, data.size() - k);
        chunks.insert(chunks.end(), {u8(n >> 24), u8(n >> 16), u8(n >> 8), u8(n), 'I', 'D', 'A', 'T'});
        chunks.insert(chunks.end(), data.begin() + std::ptrdiff_t(k), data.begin() + std::ptrdiff_t(k + n));
        chunks.insert(chunks.end(), 4, 0);
    }
    out.insert(out.begin() + std::ptrdiff_t(at), chunks.begin(), chunks.end());
    return out;
}

struct Png_Case {
    const char *what;
    int depth;
    int colour;
    u32 channels;  // of the file's rows
    bool interlaced = false;
    u32 palette = 0;         // entries
    u32 palette_alpha = 0;   // tRNS entries of a palette image
    bool transparent_colour = false;
    bool ancillary = false;
};

std::vector<u8> png_of(const Png_Case &c, u32 width, u32 height) {
    kam_test::Png_File f;
    f.width = width;
    f.height = height;
    f.depth = c.depth;
    f.colour = c.colour;
    f.interlaced = c.interlaced;
    f.palette = palette_of(c.palette);
    f.palette_alpha = alphas_of(c.palette_alpha);
    f.ancillary = c.ancillary;
    if (c.transparent_colour) {
        // A colour the rows hold: the first pixel's (each sample's top bits at small depths).
        std::vector<u8> row(png_row_bytes(width, c.channels, c.depth));
        photo_row(0, row.data(), row.size(), c.channels);
        f.transparent_colour = true;
        if (c.depth < 8) {
            f.transparent.gray = u16(row[0] >> (8 - c.depth));
        } else if (c.depth == 8) {
            f.transparent.gray = f.transparent.red = row[0];
            if (c.channels == 3) f.transparent.green = row[1], f.transparent.blue = row[2];
        } else {
            f.transparent.gray = f.transparent.red = u16(row[0] << 8 | row[1]);
            if (c.channels == 3) f.transparent.green = u16(row[2] << 8 | row[3]), f.transparent.blue = u16(row[4] << 8 | row[5]);
        }
    }
    const usize bytes = png_row_bytes(width, c.channels, c.depth);
    const u32 channels = c.channels;
    const int depth = c.depth;
    const u32 entries = c.palette;
    return kam_test::write_png(f, [=](u32 y, u8 *row) {
        photo_row(y, row, bytes, channels);
        // Indices below the palette's size (at the small depths every index is).
        if (entries && depth == 8) {
            for (usize i = 0; i < bytes; i++) row[i] = u8(row[i] % entries);
        }
    });
}

// The largest difference of a sample from stb's, and of the mean difference. Both decoders take
// libjpeg's integer inverse DCT and its smooth upsampling, but round differently: libjpeg's
// upsampling alternates its rounding bias between neighbouring pixels (+1/+2 of 4, +7/+8 of
// 16) where stb rounds every pixel the same way, the SIMD inverse DCTs round their passes
// apart, and the YCbCr conversions use tables of 16-bit and stb's kernel 12-bit constants.
// Measured over this table: grey and RGB at most 1; 4:4:4, 4:1:1 and CMYK at most 2; 4:2:2,
// 4:4:0, 4:2:0 and YCCK (the rounding of an upsampling step stacked on the conversion's) at most
// 3; the mean at most 0.15 (4:2:2). A systematic fault (a shifted colour, a swapped channel, a
// row out of place) moves the mean far beyond the bound.
constexpr int JPEG_TOLERANCE = 3;
constexpr double JPEG_MEAN_TOLERANCE = 0.25;

// Decodes with image_decode and with stb; the size, the format and every pixel agree within
// `tolerance` (0: equal; else the mean difference stays within JPEG_MEAN_TOLERANCE too), but
// for column `skipped` (-1: none) of 8-bit pixels. *worst and *mean_error are raised to the
// largest difference and the mean.
void expect_same_as_stb(const std::vector<u8> &file, int tolerance, int skipped = -1, int *worst = nullptr,
                        double *mean_error = nullptr) {
    ASSERT_FALSE(file.empty()) << "the library refused the file's description";
    Reference ref;
    ASSERT_TRUE(stb_decode(file, &ref)) << stbi_failure_reason();
    kam::Image *image = nullptr;
    std::string reason;
    ASSERT_TRUE(kam::image_decode(file, 0, kts::context(), &image, &reason)) << reason;
    const kam::Image_Layer *layer = image->layers[0];
    EXPECT_EQ(layer->width, u32(ref.width));
    EXPECT_EQ(layer->height, u32(ref.height));
    EXPECT_EQ(layer->format, format_of(ref));
    ASSERT_EQ(layer->pixels.size(), ref.pixels.size());
    if (tolerance == 0) {
        const auto [a, b] = std::mismatch(ref.pixels.begin(), ref.pixels.end(), layer->pixels.begin());
        EXPECT_TRUE(a == ref.pixels.end()) << "the first differing byte is at " << (a - ref.pixels.begin()) << ": "
                                           << int(*a) << " from stb, " << int(*b) << " now";
    } else {
        int most = 0;
        u64 sum = 0;
        const usize row = usize(ref.width) * usize(ref.channels);
        for (usize i = 0; i < ref.pixels.size(); i++) {
            if (int(i % row / usize(ref.channels)) == skipped) continue;
            const int d = std::abs(int(ref.pixels[i]) - int(layer->pixels[i]));
            most = std::max(most, d);
            sum += u64(d);
        }
        EXPECT_LE(most, tolerance);
        const double mean = double(sum) / double(ref.pixels.size());
        EXPECT_LE(mean, JPEG_MEAN_TOLERANCE);
        if (worst) *worst = std::max(*worst, most);
        if (mean_error) *mean_error = std::max(*mean_error, mean);
    }
    kam::image_free(image);
}

// Every colour type and bit depth, interlaced and not, with and without transparency: the
// same pixels as stb's, byte for byte. The sizes are odd, so that packed rows end part-way
// through a byte and the interlace passes are uneven.
TEST(Image_Decoders, PngAsStbDecodedIt) {
    const Png_Case cases[] = {
        {"grey 1-bit", 1, PNG_COLOR_TYPE_GRAY, 1},
        {"grey 2-bit", 2, PNG_COLOR_TYPE_GRAY, 1},
        {"grey 4-bit", 4, PNG_COLOR_TYPE_GRAY, 1},
        {"grey 8-bit", 8, PNG_COLOR_TYPE_GRAY, 1},
        {"grey 16-bit", 16, PNG_COLOR_TYPE_GRAY, 1},
        {"grey and alpha 8-bit", 8, PNG_COLOR_TYPE_GRAY_ALPHA, 2},
        {"grey and alpha 16-bit", 16, PNG_COLOR_TYPE_GRAY_ALPHA, 2},
        {"RGB 8-bit", 8, PNG_COLOR_TYPE_RGB, 3},
        {"RGB 16-bit", 16, PNG_COLOR_TYPE_RGB, 3},
        {"RGBA 8-bit", 8, PNG_COLOR_TYPE_RGBA, 4},
        {"RGBA 16-bit", 16, PNG_COLOR_TYPE_RGBA, 4},
        {"palette 1-bit", 1, PNG_COLOR_TYPE_PALETTE, 1, false, 2},
        {"palette 2-bit", 2, PNG_COLOR_TYPE_PALETTE, 1, false, 4},
        {"palette 4-bit", 4, PNG_COLOR_TYPE_PALETTE, 1, false, 16},
        {"palette 8-bit", 8, PNG_COLOR_TYPE_PALETTE, 1, false, 200},
        {"palette with alpha for some entries", 8, PNG_COLOR_TYPE_PALETTE, 1, false, 200, 50},
        {"palette 2-bit with alpha", 2, PNG_COLOR_TYPE_PALETTE, 1, false, 4, 4},
        {"grey 8-bit with a transparent colour", 8, PNG_COLOR_TYPE_GRAY, 1, false, 0, 0, true},
        {"grey 2-bit with a transparent colour", 2, PNG_COLOR_TYPE_GRAY, 1, false, 0, 0, true},
        {"grey 16-bit with a transparent colour", 16, PNG_COLOR_TYPE_GRAY, 1, false, 0, 0, true},
        {"RGB 8-bit with a transparent colour", 8, PNG_COLOR_TYPE_RGB, 3, false, 0, 0, true},
        {"RGB 16-bit with a transparent colour", 16, PNG_COLOR_TYPE_RGB, 3, false, 0, 0, true},
        {"interlaced grey 1-bit", 1, PNG_COLOR_TYPE_GRAY, 1, true},
        {"interlaced palette 4-bit with alpha", 4, PNG_COLOR_TYPE_PALETTE, 1, true, 16, 9},
        {"interlaced RGB 8-bit", 8, PNG_COLOR_TYPE_RGB, 3, true},
        {"interlaced RGBA 16-bit", 16, PNG_COLOR_TYPE_RGBA, 4, true},
        {"interlaced grey 16-bit with a transparent colour", 16, PNG_COLOR_TYPE_GRAY, 1, true, 0, 0, true},
        {"RGB 8-bit with gamma, chromaticities, significant bits and text", 8, PNG_COLOR_TYPE_RGB, 3, false, 0, 0,
         false, true},
        {"grey and alpha 16-bit with gamma and significant bits", 16, PNG_COLOR_TYPE_GRAY_ALPHA, 2, false, 0, 0,
         false, true},
    };
    for (const Png_Case &c : cases) {
        for (const auto &[width, height] : {std::pair<u32, u32>{37, 29}, {1, 1}, {3, 9}}) {
            SCOPED_TRACE(core::format("%v, %v x %v", c.what, width, height));
            expect_same_as_stb(png_of(c, width, height), 0);
        }
    }
    // What libpng would have refused or treated otherwise by itself: a spoilt CRC (stb checked
    // none), and a tRNS chunk of no entries in a palette image (stb gave it an alpha channel).
    const Png_Case rgb = {"RGB", 8, PNG_COLOR_TYPE_RGB, 3};
    const Png_Case palette = {"palette", 8, PNG_COLOR_TYPE_PALETTE, 1, false, 200};
    {
        SCOPED_TRACE("a bad CRC");
        expect_same_as_stb(with_bad_data_crc(png_of(rgb, 37, 29)), 0);
    }
    {
        SCOPED_TRACE("an empty tRNS chunk");
        expect_same_as_stb(with_chunk_before_data(png_of(palette, 37, 29), "tRNS", {}), 0);
    }
    // Apple's CgBI variant, which libpng reads as the standard file it stands for.
    const Png_Case cgbi_cases[] = {
        rgb,
        {"RGBA 16-bit", 16, PNG_COLOR_TYPE_RGBA, 4},
        {"interlaced palette 4-bit with alpha", 4, PNG_COLOR_TYPE_PALETTE, 1, true, 16, 9},
    };
    for (const Png_Case &c : cgbi_cases) {
        for (const auto &[width, height] : {std::pair<u32, u32>{37, 29}, {1, 1}, {301, 97}}) {
            SCOPED_TRACE(core::format("Apple's CgBI variant, %v, %v x %v", c.what, width, height));
            expect_same_as_stb(kam_test::as_cgbi(png_of(c, width, height)), 0);
        }
        SCOPED_TRACE(core::format("Apple's CgBI variant, %v, its data in chunks of 1000 bytes", c.what));
        expect_same_as_stb(kam_test::as_cgbi(with_data_in_chunks(png_of(c, 301, 97), 1000)), 0);
    }
    {
        SCOPED_TRACE("a chunk no decoder knows");
        expect_same_as_stb(with_chunk_before_data(png_of(rgb, 37, 29), "fmTx", {1, 2, 3}), 0);
    }
}

// --- HDR, BMP and TGA, which stb still decodes (through callbacks that ask for the stop) ---

void put16(std::vector<u8> *f, u32 v) {
    f->push_back(u8(v));
    f->push_back(u8(v >> 8));
}
void put32(std::vector<u8> *f, u32 v) {
    put16(f, v & 0xFFFF);
    put16(f, v >> 16);
}

struct Bmp_Case {
    const char *what;
    u32 header;  // bytes of the information header: 12 (OS/2), 40, 56, 108 or 124
    u32 bpp;
    bool top_down = false;
    u32 palette = 0;          // entries, for 1, 4 and 8 bits
    bool bitfields = false;   // compression 3 with `masks` (red, green, blue, alpha)
    u32 masks[4] = {};
    bool zero_alpha = false;  // 32 bits: every alpha byte 0 (the decoder makes them opaque)
};

std::vector<u8> bmp_of(const Bmp_Case &c, u32 width, u32 height) {
    std::vector<u8> f = {'B', 'M'};
    put32(&f, 0);  // the file's size, which the decoder skips
    put32(&f, 0);
    put32(&f, 0);  // the offset of the rows, below
    put32(&f, c.header);
    if (c.header == 12) {
        put16(&f, width);
        put16(&f, height);
        put16(&f, 1);
        put16(&f, c.bpp);
    } else {
        put32(&f, width);
        put32(&f, c.top_down ? 0u - height : height);
        put16(&f, 1);
        put16(&f, c.bpp);
        put32(&f, c.bitfields ? 3 : 0);
        for (u32 v : {0u, 2835u, 2835u, c.palette, 0u}) put32(&f, v);
        if (c.header >= 56) {
            for (u32 m : c.masks) put32(&f, m);
        }
        if (c.header >= 108) f.resize(f.size() + 4 + 36 + 12, 0x11);  // colour space, end points, gamma
        if (c.header == 124) f.resize(f.size() + 16, 0);
        if (c.header == 40 && c.bitfields) {
            for (int k = 0; k < 3; k++) put32(&f, c.masks[k]);
        }
    }
    for (u32 i = 0; i < c.palette; i++) {
        f.insert(f.end(), {u8(i * 37), u8(255 - i * 11), u8(i * i)});
        if (c.header != 12) f.push_back(0);
    }
    const u32 offset = u32(f.size());
    for (int k = 0; k < 4; k++) f[10 + k] = u8(offset >> (8 * k));
    const usize stride = (usize(width) * c.bpp + 31) / 32 * 4;
    std::vector<u8> row(stride);
    for (u32 y = 0; y < height; y++) {
        photo_row(y, row.data(), stride, 3);
        for (usize i = 0; i < stride; i++) {
            if (c.bpp == 8 && c.palette) row[i] = u8(row[i] % c.palette);
            if (c.bpp == 4 && c.palette) row[i] = u8((row[i] >> 4) % c.palette << 4 | (row[i] & 15) % c.palette);
            if (c.bpp == 32 && c.zero_alpha && i % 4 == 3) row[i] = 0;
        }
        f.insert(f.end(), row.begin(), row.end());
    }
    return f;
}

struct Tga_Case {
    const char *what;
    u8 type;  // 1 palette indices, 2 colour, 3 grey; 8 more when run-length coded
    u8 bpp;   // bits of a pixel, or of an index
    u8 palette_bits = 0;  // of an entry: 15, 16, 24 or 32
    u16 palette = 0;      // entries
    bool top_down = false;
    u8 id_length = 0;
};

// Rows of grainy pixels with a flat stretch in each (the middle third), so that run-length
// coding finds runs and literal packets.
std::vector<u8> tga_of(const Tga_Case &c, u32 width, u32 height) {
    const u32 element = (c.bpp + 7) / 8;
    const u32 entry = (c.palette_bits + 7) / 8;
    std::vector<u8> f = {c.id_length, u8(c.palette ? 1 : 0), c.type};
    put16(&f, 0);
    put16(&f, c.palette);
    f.push_back(c.palette_bits);
    put16(&f, 0);
    put16(&f, 0);
    put16(&f, width);
    put16(&f, height);
    f.push_back(c.bpp);
    f.push_back(u8((c.top_down ? 0x20 : 0) | (c.bpp == 32 ? 8 : 0)));
    for (u32 i = 0; i < c.id_length; i++) f.push_back(u8('a' + i % 26));
    for (u32 i = 0; i < u32(c.palette) * entry; i++) f.push_back(u8(i * 53 + 7));
    // The image's elements (pixels or indices), row after row.
    std::vector<u8> elements(usize(width) * height * element);
    std::vector<u8> row(usize(width) * element);
    for (u32 y = 0; y < height; y++) {
        photo_row(y, row.data(), row.size(), element);
        for (u32 x = width / 3; x < 2 * width / 3; x++) std::memcpy(&row[x * element], &row[width / 3 * element], element);
        if (c.palette) {
            for (u32 x = 0; x < width; x++) {
                const u32 index = (element == 1 ? row[x] : row[2 * x] | row[2 * x + 1] << 8) % c.palette;
                row[x * element] = u8(index);
                if (element == 2) row[x * element + 1] = u8(index >> 8);
            }
        }
        std::memcpy(&elements[usize(y) * row.size()], row.data(), row.size());
    }
    if (c.type < 8) {
        f.insert(f.end(), elements.begin(), elements.end());
        return f;
    }
    // Packets may run on from one row into the next, as the format allows.
    const usize count = usize(width) * height;
    auto same = [&](usize a, usize b) { return std::memcmp(&elements[a * element], &elements[b * element], element) == 0; };
    for (usize i = 0; i < count;) {
        usize run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) run++;
        if (run >= 2) {
            f.push_back(u8(0x80 | (run - 1)));
            f.insert(f.end(), &elements[i * element], &elements[i * element] + element);
        } else {
            usize literal = 1;
            while (i + literal < count && literal < 128 && !(i + literal + 1 < count && same(i + literal, i + literal + 1))) literal++;
            f.push_back(u8(literal - 1));
            f.insert(f.end(), &elements[i * element], &elements[(i + literal) * element]);
            run = literal;
        }
        i += run;
    }
    return f;
}

// HDR: scanlines of run-length coded planes, or flat pixels (which the decoder takes at any
// width once a scanline does not start as a coded one, and always below 8 pixels).
std::vector<u8> hdr_of(bool runs, u32 width, u32 height) {
    const std::string header = core::format("#?RADIANCE\n# a test's\nFORMAT=32-bit_rle_rgbe\n\n-Y %v +X %v\n", height, width);
    std::vector<u8> f(header.begin(), header.end());
    std::vector<u8> row(usize(width) * 4);
    for (u32 y = 0; y < height; y++) {
        photo_row(y, row.data(), row.size(), 4);
        for (u32 x = width / 3; x < 2 * width / 3; x++) std::memcpy(&row[x * 4], &row[width / 3 * 4], 4);
        for (u32 x = 0; x < width; x++) row[x * 4 + 3] = x % 11 == 5 ? 0 : u8(120 + (x + y) % 16);
        if (!runs) {
            row[0] = 200;  // not the start of a coded scanline
            f.insert(f.end(), row.begin(), row.end());
            continue;
        }
        f.insert(f.end(), {2, 2, u8(width >> 8), u8(width)});
        for (u32 k = 0; k < 4; k++) {
            for (u32 i = 0; i < width;) {
                u32 run = 1;
                while (i + run < width && run < 127 && row[(i + run) * 4 + k] == row[i * 4 + k]) run++;
                if (run >= 3) {
                    f.insert(f.end(), {u8(128 + run), row[i * 4 + k]});
                } else {
                    run = std::min<u32>(width - i, std::min<u32>(run, 128));
                    f.push_back(u8(run));
                    for (u32 z = 0; z < run; z++) f.push_back(row[(i + z) * 4 + k]);
                }
                i += run;
            }
        }
    }
    return f;
}

std::vector<u8> cut(std::vector<u8> file, usize keep) {
    file.resize(std::min(keep, file.size()));
    return file;
}

// Every kind of HDR, BMP and TGA file stb decodes, stored either way up, and files cut short in
// their rows: the same size, format and pixels as stb decoding the file in memory gave, byte for
// byte (the stream that asks for the stop hands stb edited headers and zeros past the end of
// some files, and turns their rows itself); a file stb refuses is refused in its words.
TEST(Image_Decoders, HdrBmpAndTgaAsStbDecodedThemInMemory) {
    const Bmp_Case bmps[] = {
        {"BMP 24-bit", 40, 24},
        {"BMP 24-bit top-down", 40, 24, true},
        {"BMP 32-bit", 40, 32},
        {"BMP 32-bit with no alpha", 40, 32, false, 0, false, {}, true},
        {"BMP 16-bit 5-5-5", 40, 16},
        {"BMP 16-bit 5-6-5 bit fields, top-down", 40, 16, true, 0, true, {0xF800, 0x07E0, 0x001F, 0}},
        {"BMP 32-bit bit fields", 40, 32, false, 0, true, {0xFF0000, 0xFF00, 0xFF, 0}},
        {"BMP 8-bit palette", 40, 8, false, 200},
        {"BMP 4-bit palette, top-down", 40, 4, true, 16},
        {"BMP 1-bit palette", 40, 1, false, 2},
        {"BMP 24-bit, 56-byte header", 56, 24},
        {"BMP 32-bit V4 header with alpha", 108, 32, false, 0, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"BMP 32-bit V5 header, top-down", 124, 32, true, 0, true, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}},
        {"BMP 24-bit OS/2 header", 12, 24},
    };
    const Tga_Case tgas[] = {
        {"TGA grey", 3, 8},
        {"TGA grey and alpha, top-down", 3, 16, 0, 0, true},
        {"TGA RGB", 2, 24},
        {"TGA RGBA, top-down, with an image ID", 2, 32, 0, 0, true, 9},
        {"TGA 15-bit RGB", 2, 15},
        {"TGA 16-bit RGB, top-down", 2, 16, 0, 0, true},
        {"TGA run-length grey", 11, 8},
        {"TGA run-length RGB", 10, 24},
        {"TGA run-length RGBA, top-down", 10, 32, 0, 0, true},
        {"TGA run-length 16-bit RGB", 10, 16},
        {"TGA palette of 24-bit entries", 1, 8, 24, 200},
        {"TGA palette of 32-bit entries, top-down", 1, 8, 32, 77, true},
        {"TGA palette of 16-bit entries and 16-bit indices", 1, 16, 16, 300},
        {"TGA run-length palette", 9, 8, 24, 40},
        {"TGA run-length palette of 15-bit entries, top-down, with an image ID", 9, 8, 15, 40, true, 3},
    };
    struct File {
        std::string what;
        std::vector<u8> bytes;
    };
    std::vector<File> files;
    for (const auto &[width, height] : {std::pair<u32, u32>{37, 29}, {1, 1}, {3, 9}}) {
        const std::string size = core::format(", %v x %v", width, height);
        for (const Bmp_Case &c : bmps) files.push_back({c.what + size, bmp_of(c, width, height)});
        for (const Tga_Case &c : tgas) files.push_back({c.what + size, tga_of(c, width, height)});
        files.push_back({"HDR with runs" + size, hdr_of(true, width, height)});
        files.push_back({"HDR of flat pixels" + size, hdr_of(false, width, height)});
    }
    // Cut short: part-way through a row, a run, the header or the palette.
    const std::vector<u8> bmp = bmp_of(bmps[0], 37, 29), bmp_top = bmp_of(bmps[1], 37, 29);
    const std::vector<u8> bmp_palette = bmp_of(bmps[7], 37, 29);
    const std::vector<u8> tga = tga_of(tgas[2], 37, 29), tga_top = tga_of(tgas[3], 37, 29);
    const std::vector<u8> tga_runs = tga_of(tgas[7], 37, 29), tga_palette = tga_of(tgas[10], 37, 29);
    const std::vector<u8> tga_runs_palette = tga_of(tgas[13], 37, 29);
    files.push_back({"BMP 24-bit cut in its 12th row", cut(bmp, 54 + 112 * 11 + 40)});
    files.push_back({"BMP 24-bit top-down cut in its 3rd row", cut(bmp_top, 54 + 112 * 2 + 7)});
    files.push_back({"BMP 8-bit palette cut in its palette", cut(bmp_palette, 54 + 300)});
    files.push_back({"BMP cut in its header", cut(bmp, 40)});
    files.push_back({"TGA RGB cut in its 12th row", cut(tga, 18 + 111 * 11 + 50)});
    files.push_back({"TGA RGB cut in its first row", cut(tga, 18 + 60)});
    files.push_back({"TGA RGBA top-down cut in its 7th row", cut(tga_top, 18 + 9 + 148 * 6 + 1)});
    files.push_back({"TGA RGB cut after its header", cut(tga, 18)});
    files.push_back({"TGA run-length RGB cut half-way", cut(tga_runs, tga_runs.size() / 2)});
    files.push_back({"TGA palette cut in its palette", cut(tga_palette, 18 + 300)});
    files.push_back({"TGA palette cut in its indices", cut(tga_palette, 18 + 600 + 37 * 5 + 3)});
    files.push_back({"TGA run-length palette cut half-way", cut(tga_runs_palette, tga_runs_palette.size() / 2)});
    for (const File &file : files) {
        SCOPED_TRACE(file.what);
        Reference ref;
        if (!stb_decode(file.bytes, &ref)) {
            const std::string stb_reason = stbi_failure_reason();
            kam::Image *image = nullptr;
            std::string reason;
            EXPECT_FALSE(kam::image_decode(file.bytes, 0, kts::context(), &image, &reason));
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(reason, stb_reason);
            continue;
        }
        expect_same_as_stb(file.bytes, 0);
    }
}

struct Jpeg_Case {
    const char *what;
    int components;
    J_COLOR_SPACE stored;
    int h_sampling = 1, v_sampling = 1;
    bool progressive = false;
    bool adobe = true, jfif = true, rgb_names = false;
    unsigned restart_interval = 0;
};


// stb's 4:2:2 upsampling (h2v1) weighs the last chroma sample's left pixel backwards, 1/4 of
// its own sample and 3/4 of its neighbour's (so a colour edge there is off by up to half its
// height); libjpeg weighs it as every other pixel. That one column is left out of the
// comparison: the column of the last chroma sample's left pixel, when there are at least two.
int stb_misweighted_column(const Jpeg_Case &c, u32 width) {
    const u32 chroma = (width + 1) / 2;
    return c.components == 3 && c.h_sampling == 2 && c.v_sampling == 1 && chroma >= 2 ? int(2 * (chroma - 1)) : -1;
}

TEST(Image_Decoders, JpegAsStbDecodedIt) {
    const Jpeg_Case cases[] = {
        {"grey", 1, JCS_GRAYSCALE},
        {"grey, progressive", 1, JCS_GRAYSCALE, 1, 1, true},
        {"YCbCr 4:2:0", 3, JCS_YCbCr, 2, 2},
        {"YCbCr 4:2:0, progressive", 3, JCS_YCbCr, 2, 2, true},
        {"YCbCr 4:2:2", 3, JCS_YCbCr, 2, 1},
        {"YCbCr 4:4:0", 3, JCS_YCbCr, 1, 2},
        {"YCbCr 4:4:4", 3, JCS_YCbCr, 1, 1},
        {"YCbCr 4:4:4, progressive", 3, JCS_YCbCr, 1, 1, true},
        {"YCbCr 4:1:1", 3, JCS_YCbCr, 4, 1},
        {"YCbCr 4:2:0 with restart markers", 3, JCS_YCbCr, 2, 2, false, true, true, false, 3},
        {"YCbCr without markers", 3, JCS_YCbCr, 2, 2, false, false, false},
        {"RGB by the Adobe marker", 3, JCS_RGB, 1, 1, false, true, false, false},
        {"RGB by the components' names", 3, JCS_RGB, 1, 1, false, false, false, true},
        {"RGB by the names beside a JFIF marker", 3, JCS_RGB, 1, 1, false, false, true, true},
        {"YCbCr named 1, 2, 3 beside an Adobe marker and a JFIF marker", 3, JCS_YCbCr, 2, 2, false, true, true},
        {"CMYK", 4, JCS_CMYK},
        {"CMYK, progressive", 4, JCS_CMYK, 1, 1, true},
        {"YCCK", 4, JCS_YCCK, 2, 2},
        {"four components without an Adobe marker", 4, JCS_CMYK, 1, 1, false, false, false},
    };
    int worst = 0;
    double worst_mean = 0;
    for (const Jpeg_Case &c : cases) {
        for (const auto &[width, height] : {std::pair<u32, u32>{61, 43}, {1, 1}, {17, 3}, {509, 251}}) {
            SCOPED_TRACE(core::format("%v, %v x %v", c.what, width, height));
            kam_test::Jpeg_File f;
            f.width = width;
            f.height = height;
            f.components = c.components;
            f.stored = c.stored;
            f.h_sampling = c.h_sampling;
            f.v_sampling = c.v_sampling;
            f.progressive = c.progressive;
            f.adobe_marker = c.adobe;
            f.jfif_marker = c.jfif;
            f.rgb_names = c.rgb_names;
            f.restart_interval = c.restart_interval;
            const usize bytes = usize(width) * u32(c.components);
            const u32 channels = u32(c.components);
            const std::vector<u8> file =
                kam_test::write_jpeg(f, [=](u32 y, u8 *row) { photo_row(y, row, bytes, channels); });
            expect_same_as_stb(file, JPEG_TOLERANCE, stb_misweighted_column(c, width), &worst, &worst_mean);
        }
    }
    std::printf("JPEG samples against stb's: at most %d apart, a mean difference of at most %.3f\n", worst,
                worst_mean);
}

}  // namespace

namespace {

// The first marker segment of `marker` in a JPEG file: its position (at 0xFF), or 0.
usize jpeg_marker(const std::vector<u8> &file, u8 marker) {
    for (usize i = 2; i + 1 < file.size(); i++) {
        if (file[i] == 0xFF && file[i + 1] == marker) return i;
    }
    return 0;
}

// Files that pass every check before the decode and that only libpng or libjpeg find fault
// with: the read fails in the library's own words and nothing is left allocated. Files with a
// flaw the libraries only warn about decode as stb decoded them, and the warning goes to the
// log, never to the standard error stream.
TEST(Image_Decoders, LibraryErrorsAreWordsAndWarningsStayOffStderr) {
    const Png_Case rgb = {"RGB", 8, PNG_COLOR_TYPE_RGB, 3};
    const std::vector<u8> png = png_of(rgb, 97, 61);
    kam_test::Jpeg_File f;
    f.width = 97;
    f.height = 61;
    const std::vector<u8> jpg = kam_test::write_jpeg(f, [](u32 y, u8 *row) { photo_row(y, row, 97 * 3, 3); });
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpg.empty());

    // The IHDR chunk's height changed: more rows than the data holds, or fewer.
    auto png_of_height = [&](u32 height) {
        std::vector<u8> file = png;
        for (int k = 0; k < 4; k++) file[20 + k] = u8(height >> (24 - 8 * k));
        return file;
    };
    std::vector<u8> spoilt_data = png;
    const usize data = png_data_start(png);
    ASSERT_GT(data, 0u);
    for (usize i = data + 100; i < data + 140; i++) spoilt_data[i] ^= 0xA5;
    const usize scan = jpeg_marker(jpg, 0xDA);
    ASSERT_GT(scan, 0u);
    std::vector<u8> foreign_component = jpg;
    foreign_component[scan + 5] = 0x77;  // the scan's first component selector
    std::vector<u8> undefined_table = jpg;
    undefined_table[scan + 6] = 0x33;  // its DC and AC Huffman tables
    // Bytes between two marker segments before the frame header, which stb skipped.
    std::vector<u8> stray_bytes = jpg;
    stray_bytes.insert(stray_bytes.begin() + std::ptrdiff_t(jpeg_marker(jpg, 0xDB)), {0x12, 0x34, 0x56});

    struct Case {
        const char *what;
        std::vector<u8> file;
        const char *reason;  // null: decodes as stb decoded it, with a warning in the log
    };
    const Case cases[] = {
        {"PNG with an unknown critical chunk", with_chunk_before_data(png, "ABCD", {1, 2, 3}),
         "ABCD: unhandled critical chunk"},
        {"PNG with spoilt compressed data", spoilt_data, "bad adaptive filter value"},
        {"PNG with fewer rows than it declares", png_of_height(80), "Not enough image data"},
        {"PNG with more rows than it declares", png_of_height(40), nullptr},
        {"JPEG whose scan names a component the frame lacks", foreign_component, "Invalid component ID 119 in SOS"},
        {"JPEG whose scan takes undefined Huffman tables", undefined_table, "Huffman table 0x03 was not defined"},
        {"JPEG with stray bytes in its header", stray_bytes, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool is_png = kam::image_file_kind(c.file) == kam::Image_File_Kind::PNG;
        kam_test::Log_Capture log;
        testing::internal::CaptureStderr();
        kam::Image *image = nullptr;
        std::string reason;
        const bool decoded = kam::image_decode(c.file, 0, kts::context(), &image, &reason);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        kam::image_free(image);
        if (c.reason) {
            EXPECT_FALSE(decoded);
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(reason, c.reason);
        } else {
            EXPECT_TRUE(decoded) << reason;
            EXPECT_TRUE(log.has(is_png ? "PNG decoder: " : "JPEG decoder: Corrupt JPEG data")) << "no warning logged";
            expect_same_as_stb(c.file, is_png ? 0 : JPEG_TOLERANCE);
        }
    }
}

}  // namespace
