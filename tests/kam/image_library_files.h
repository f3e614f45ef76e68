// PNG and JPEG files written by libpng and libjpeg for the image decoder's tests: every colour
// type, bit depth and interlacing of PNG; baseline and progressive JPEG in grey, YCbCr of any
// sampling, RGB, CMYK and YCCK. Rows come from a callback, so that large files need no image
// in memory.
#pragma once

#include "kam_test.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace kam_test {

using core::usize;

// Fills row y in the file's own layout (PNG: samples packed below 8 bits, 16 bits big-endian).
using Row_Fill = std::function<void(u32 y, u8 *row)>;

struct Png_File {
    u32 width = 0, height = 0;
    int depth = 8;
    int colour = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    int filters = PNG_ALL_FILTERS;
    int level = 6;                     // zlib's compression level
    std::vector<u8> palette;           // RGB triples (PNG_COLOR_TYPE_PALETTE)
    std::vector<u8> palette_alpha;     // the tRNS chunk of a palette image (empty: none)
    bool transparent_colour = false;   // a tRNS chunk naming `transparent` (grey or RGB)
    png_color_16 transparent{};
    bool ancillary = false;            // gAMA, cHRM, sBIT and text chunks, which change no pixel
};

// Empty when libpng refuses the description.
inline std::vector<u8> write_png(const Png_File &f, const Row_Fill &fill) {
    std::vector<u8> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    // Everything with a destructor stands before the jump point that libpng's errors return to.
    std::vector<u8> row(usize(f.width) * 8);
    std::vector<png_color> palette;
    for (usize i = 0; i + 2 < f.palette.size(); i += 3) palette.push_back({f.palette[i], f.palette[i + 1], f.palette[i + 2]});
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return out;
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto *bytes = static_cast<std::vector<u8> *>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, f.width, f.height, f.depth, f.colour, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, f.level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, f.filters);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!f.palette_alpha.empty()) png_set_tRNS(png, info, f.palette_alpha.data(), int(f.palette_alpha.size()), nullptr);
    if (f.transparent_colour) png_set_tRNS(png, info, nullptr, 0, &f.transparent);
    png_text text{};
    if (f.ancillary) {
        png_set_gAMA(png, info, 0.8);
        png_set_cHRM(png, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
        png_color_8 bits{};
        bits.red = bits.green = bits.blue = bits.gray = bits.alpha = png_byte(f.depth > 8 ? 12 : 5);
        png_set_sBIT(png, info, &bits);
        text.compression = PNG_TEXT_COMPRESSION_zTXt;
        text.key = const_cast<char *>("Comment");
        text.text = const_cast<char *>("written for the decoder's tests");
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    const int passes = f.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; pass++) {
        for (u32 y = 0; y < f.height; y++) {
            fill(y, row.data());
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Jpeg_File {
    u32 width = 0, height = 0;
    int components = 3;            // of the rows given: 1 grey, 3 RGB, 4 CMYK
    J_COLOR_SPACE stored = JCS_YCbCr;  // the file's colour space (jpeg_set_colorspace)
    bool progressive = false;
    int quality = 90;
    int h_sampling = 2, v_sampling = 2;  // of the first component; the others have 1 x 1
    bool adobe_marker = true;      // libjpeg's choice for the colour space when true, none when false
    bool jfif_marker = true;       // as above
    bool rgb_names = false;        // components named R, G, B (libjpeg names them 1, 2, 3 otherwise)
    unsigned restart_interval = 0;  // in MCUs
};

namespace jpeg_writer {
struct Errors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};
[[noreturn]] inline void error_exit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Errors *>(cinfo->err)->jump, 1); }
}  // namespace jpeg_writer

// Empty when libjpeg refuses the description.
inline std::vector<u8> write_jpeg(const Jpeg_File &f, const Row_Fill &fill) {
    jpeg_compress_struct cinfo{};
    jpeg_writer::Errors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_writer::error_exit;
    errors.manager.output_message = [](j_common_ptr) {};
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    std::vector<u8> row(usize(f.width) * 4);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = f.width;
    cinfo.image_height = f.height;
    cinfo.input_components = f.components;
    cinfo.in_color_space = f.components == 1 ? JCS_GRAYSCALE : f.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, f.stored);
    jpeg_set_quality(&cinfo, f.quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    if (!f.adobe_marker) cinfo.write_Adobe_marker = FALSE;
    if (!f.jfif_marker) cinfo.write_JFIF_header = FALSE;
    if (f.jfif_marker && f.stored == JCS_RGB) cinfo.write_JFIF_header = TRUE;
    for (int c = 0; c < cinfo.num_components; c++) {
        cinfo.comp_info[c].h_samp_factor = c == 0 ? f.h_sampling : 1;
        cinfo.comp_info[c].v_samp_factor = c == 0 ? f.v_sampling : 1;
        if (f.rgb_names && cinfo.num_components == 3) cinfo.comp_info[c].component_id = "RGB"[c];
        if (!f.rgb_names && cinfo.num_components == 3) cinfo.comp_info[c].component_id = c + 1;
    }
    cinfo.restart_interval = f.restart_interval;
    if (f.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        fill(cinfo.next_scanline, row.data());
        JSAMPROW rows[1] = {row.data()};
        (void)jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<u8> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Apple's CgBI variant of a PNG file: a CgBI chunk before IHDR and the image data as a raw
// deflate stream (the zlib header taken off the first IDAT chunk's data; the checksum's four
// bytes stay, since stb refuses a stream whose last code ends less than two bytes before the
// data's end; CRCs are left as they were, as neither decoder checks them). stb decodes it, its
// samples left in the file's order.
inline std::vector<u8> as_cgbi(const std::vector<u8> &file) {
    std::vector<u8> out(file.begin(), file.begin() + 8);
    const u8 cgbi[] = {0, 0, 0, 4, 'C', 'g', 'B', 'I', 0x50, 0x00, 0x20, 0x02, 0, 0, 0, 0};
    out.insert(out.end(), std::begin(cgbi), std::end(cgbi));
    bool first = true;
    for (usize i = 8; i + 12 <= file.size();) {
        const usize length = usize(file[i]) << 24 | usize(file[i + 1]) << 16 | usize(file[i + 2]) << 8 | file[i + 3];
        const auto chunk = file.begin() + std::ptrdiff_t(i);
        if (first && std::memcmp(&file[i + 4], "IDAT", 4) == 0) {
            first = false;
            const usize raw = length - 2;
            out.insert(out.end(), {u8(raw >> 24), u8(raw >> 16), u8(raw >> 8), u8(raw), 'I', 'D', 'A', 'T'});
            out.insert(out.end(), chunk + 10, chunk + std::ptrdiff_t(12 + length));
        } else {
            out.insert(out.end(), chunk, chunk + std::ptrdiff_t(12 + length));
        }
        i += 12 + length;
    }
    return out;
}

}  // namespace kam_test
