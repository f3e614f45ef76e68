// Decoding of PNG files through libpng and of JPEG files through libjpeg, a few rows at a time,
// asking for the process's stop between rows, into the pixels stb_image gave for the same file
// (the decoder image_decode used before; it still decodes HDR, BMP and TGA).
//
// Both libraries leave an error by longjmp: libpng to the jump buffer of its read structure,
// libjpeg to ours, from the error manager's error_exit. Each decode therefore keeps all of its
// state in one plain struct (no member with a destructor) that the procedure owning the jump
// point gets by pointer, and no object with a destructor lives in a frame the jump can skip.
#include "kam/image_codec.h"
#include "kam/kam.h"

#include "core/log.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace kam {

namespace {

constexpr std::string_view STOPPED = "the read was stopped";

// A library's message (its own words), kept in the decode's plain state.
struct Message {
    char text[JMSG_LENGTH_MAX > 256 ? JMSG_LENGTH_MAX : 256] = {};
};

void set_message(Message *m, const char *text) {
    std::snprintf(m->text, sizeof m->text, "%s", text && *text ? text : "the decoder failed");
}

// --- PNG ---

// A stretch of what libpng reads: of the file, or of Png_Decode::literal.
struct Png_Piece {
    const u8 *data = nullptr;
    usize size = 0;
};

struct Png_Decode {
    // What libpng reads, through png_read_from_memory: the file, or the standard PNG file an
    // Apple CgBI file stands for (see png_pieces_of_cgbi).
    Png_Piece pieces[4];
    usize piece_count = 0;
    usize piece = 0, offset = 0;  // the next byte: in pieces[piece], `offset` bytes in
    usize left = 0;               // bytes not yet read
    u8 literal[10] = {};
    Context *stop = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool palette_gets_alpha = false;  // a tRNS chunk libpng ignores (see png_decode)
    u8 *pixels = nullptr;             // pixels_allocate'd; the caller frees it after a failure
    u32 width = 0, height = 0, channels = 0;
    bool sixteen = false;
    bool stopped = false;
    bool warned = false;
    Message message;
};

[[noreturn]] void png_error_to_jump(png_structp png, png_const_charp text) {
    auto *d = static_cast<Png_Decode *>(png_get_error_ptr(png));
    set_message(&d->message, text);
    png_longjmp(png, 1);
}

// The first warning of a decode goes to the debug log; libpng would print them all to stderr.
void png_warning_to_log(png_structp png, png_const_charp text) {
    auto *d = static_cast<Png_Decode *>(png_get_error_ptr(png));
    if (d->warned) return;
    d->warned = true;
    core::log_debug("PNG decoder: %v", text ? text : "");
}

void png_read_from_memory(png_structp png, png_bytep out, png_size_t size) {
    auto *d = static_cast<Png_Decode *>(png_get_io_ptr(png));
    if (size > d->left) png_error(png, "the file ends inside a chunk");
    d->left -= size;
    while (size > 0) {
        const Png_Piece &p = d->pieces[d->piece];
        const usize n = std::min(size, p.size - d->offset);
        std::memcpy(out, p.data + d->offset, n);
        out += n;
        size -= n;
        d->offset += n;
        if (d->offset == p.size) {
            d->piece++;
            d->offset = 0;
        }
    }
}

u64 png_be32(const u8 *p) { return u64(p[0]) << 24 | u64(p[1]) << 16 | u64(p[2]) << 8 | p[3]; }

// Apple's CgBI variant opens with a CgBI chunk and stores its image data as a raw deflate
// stream, without zlib's header (what follows the stream is not checked). stb_image decoded
// such a file as any other once it had inflated that stream (leaving its samples in the file's
// order, as libpng does); libpng refuses the chunk. It reads instead the file without the chunk
// and with a zlib header put before the first IDAT chunk's data (its length two more; CRCs and
// the checksum after the stream are not checked). False when the file is no CgBI file.
bool png_pieces_of_cgbi(std::span<const u8> b, Png_Decode *d) {
    if (b.size() < 20 || std::memcmp(&b[12], "CgBI", 4) != 0) return false;
    const u64 cgbi_length = png_be32(&b[8]);
    if (cgbi_length > b.size() - 20) return false;
    const usize after = 20 + usize(cgbi_length);
    usize idat = 0;
    for (usize i = after; i + 8 <= b.size();) {
        const u64 length = png_be32(&b[i]);
        if (std::memcmp(&b[i + 4], "IDAT", 4) == 0) {
            idat = i;
            break;
        }
        if (length > b.size() - i - 8) break;
        i += 12 + usize(length);
    }
    d->pieces[0] = {b.data(), 8};
    if (idat == 0) {
        d->pieces[1] = {b.data() + after, b.size() - after};
        d->piece_count = 2;
        return true;
    }
    const u64 length = png_be32(&b[idat]) + 2;
    const u8 literal[10] = {u8(length >> 24), u8(length >> 16), u8(length >> 8), u8(length), 'I', 'D', 'A', 'T',
                            0x78, 0x01};
    std::memcpy(d->literal, literal, sizeof literal);
    d->pieces[1] = {b.data() + after, idat - after};
    d->pieces[2] = {d->literal, sizeof d->literal};
    d->pieces[3] = {b.data() + idat + 8, b.size() - idat - 8};
    d->piece_count = 4;
    return true;
}

// The ancillary chunks libpng knows besides tRNS, all of which stb_image skipped: nothing of
// theirs is decoded, checked or warned about (gamma, colour profiles, text).
constexpr png_byte PNG_SKIPPED_CHUNKS[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                          "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int PNG_SKIPPED_CHUNK_COUNT = 17;
static_assert(sizeof PNG_SKIPPED_CHUNKS == PNG_SKIPPED_CHUNK_COUNT * 5, "four letters and a NUL per chunk");

// The decode from the file's header to its last row. False with d->message, or with d->stopped.
bool png_decode(Png_Decode *d) {
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d, png_error_to_jump, png_warning_to_log);
    if (!d->png) {
        set_message(&d->message, "out of memory");
        return false;
    }
    d->info = png_create_info_struct(d->png);
    if (!d->info || setjmp(png_jmpbuf(d->png))) {
        if (!d->info) set_message(&d->message, "out of memory");
        png_destroy_read_struct(&d->png, d->info ? &d->info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(d->png, d, png_read_from_memory);
    // As stb_image did: CRCs and the zlib checksum are not checked, and what libpng calls a
    // benign error (a chunk out of place or of a bad length) drops the chunk.
    png_set_crc_action(d->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(d->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_benign_errors(d->png, 1);
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, PNG_SKIPPED_CHUNKS, PNG_SKIPPED_CHUNK_COUNT);
    png_read_info(d->png, d->info);

    // The transforms that give stb_image's pixels: 1, 2 and 4 bits widened to 8, palettes
    // looked up (with alpha when there is a tRNS chunk), a tRNS colour made an alpha channel,
    // 16 bits kept in the machine's byte order; no gamma, no scaling.
    const int colour = png_get_color_type(d->png, d->info);
    const int depth = png_get_bit_depth(d->png, d->info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d->png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d->png);
    if (png_get_valid(d->png, d->info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(d->png);
    } else if (colour == PNG_COLOR_TYPE_PALETTE && d->palette_gets_alpha) {
        png_set_add_alpha(d->png, 0xFF, PNG_FILLER_AFTER);
    }
    if (depth == 16) png_set_swap(d->png);
    const int passes = png_set_interlace_handling(d->png);
    png_read_update_info(d->png, d->info);

    d->width = png_get_image_width(d->png, d->info);
    d->height = png_get_image_height(d->png, d->info);
    d->channels = png_get_channels(d->png, d->info);
    d->sixteen = png_get_bit_depth(d->png, d->info) == 16;
    const usize row_bytes = png_get_rowbytes(d->png, d->info);
    if (d->channels < 1 || d->channels > 4 || row_bytes != usize(d->width) * d->channels * (d->sixteen ? 2 : 1)) {
        png_error(d->png, "an unsupported pixel layout");
    }
    d->pixels = pixels_allocate(u64(row_bytes) * d->height, false);
    if (!d->pixels) png_error(d->png, "out of memory");
    // An interlaced file comes in seven passes over the rows; each pass writes its own pixels
    // into rows that hold the earlier passes' ones.
    for (int pass = 0; pass < passes; pass++) {
        for (u32 y = 0; y < d->height; y++) {
            if (read_stop_requested(d->stop)) {
                d->stopped = true;
                png_destroy_read_struct(&d->png, &d->info, nullptr);
                return false;
            }
            png_read_row(d->png, d->pixels + usize(y) * row_bytes, nullptr);
        }
    }
    // What follows the last row (further chunks, IEND) is not read, as stb_image read none.
    png_destroy_read_struct(&d->png, &d->info, nullptr);
    return true;
}

// Whether a tRNS chunk stands before the image data. stb_image gave a palette image four
// channels for any such chunk, libpng ignores one of length 0.
bool png_has_transparency_chunk(std::span<const u8> b) {
    for (usize i = 8; i + 8 <= b.size();) {
        const u64 length = u64(b[i]) << 24 | u64(b[i + 1]) << 16 | u64(b[i + 2]) << 8 | b[i + 3];
        if (std::memcmp(&b[i + 4], "tRNS", 4) == 0) return true;
        if (std::memcmp(&b[i + 4], "IDAT", 4) == 0 || length > b.size() - i - 8) return false;
        i += 12 + usize(length);
    }
    return false;
}

// --- JPEG ---

struct Jpeg_Decode {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    Context *stop = nullptr;
    u8 *pixels = nullptr;  // pixels_allocate'd; the caller frees it after a failure
    u32 width = 0, height = 0, channels = 0;
    bool stopped = false;
    Message message;
};

[[noreturn]] void jpeg_error_to_jump(j_common_ptr cinfo) {
    auto *d = static_cast<Jpeg_Decode *>(cinfo->client_data);
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    set_message(&d->message, text);
    std::longjmp(d->jump, 1);
}

// libjpeg hands its first warning of a decode here (and would print it to stderr).
void jpeg_warning_to_log(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    core::log_debug("JPEG decoder: %v", text);
}

// Called by libjpeg once per row of blocks while it reads a multi-scan file's data (inside
// jpeg_start_decompress) and once per jpeg_read_scanlines: the decode's one look at the stop.
void jpeg_ask_for_stop(j_common_ptr cinfo) {
    auto *d = static_cast<Jpeg_Decode *>(cinfo->client_data);
    if (!read_stop_requested(d->stop)) return;
    d->stopped = true;
    std::longjmp(d->jump, 1);
}

// stb_image's conversions of four-component files to RGB: the Adobe transform 0 (CMYK) and 2
// (YCCK, which libjpeg turns into CMYK: C is 255 minus the red of the YCbCr part) scale each
// of the three by K, as a rounded product of bytes.
u8 blinn_8x8(u32 x, u32 y) {
    const u32 t = x * y + 128;
    return u8((t + (t >> 8)) >> 8);
}

// Any other four-component file: stb_image took the first three components for YCbCr and
// dropped the fourth, with this fixed-point conversion.
void ycbcr_to_rgb(u8 *out, u8 y, u8 cb, u8 cr) {
    auto fixed = [](float x) { return int(x * 4096.0f + 0.5f) << 8; };
    const int y_fixed = (int(y) << 20) + (1 << 19);
    const int r = (y_fixed + (int(cr) - 128) * fixed(1.40200f)) >> 20;
    const int g = (y_fixed + (int(cr) - 128) * -fixed(0.71414f) + (((int(cb) - 128) * -fixed(0.34414f)) & int(0xffff0000))) >> 20;
    const int b = (y_fixed + (int(cb) - 128) * fixed(1.77200f)) >> 20;
    out[0] = u8(r < 0 ? 0 : r > 255 ? 255 : r);
    out[1] = u8(g < 0 ? 0 : g > 255 ? 255 : g);
    out[2] = u8(b < 0 ? 0 : b > 255 ? 255 : b);
}

// Rows handed to one jpeg_read_scanlines call: a few, so that the call between two looks at
// the stop stays short at any width.
constexpr u32 JPEG_ROWS_PER_CALL = 8;

// The decode from the file's header to its last row. False with d->message, or with d->stopped.
bool jpeg_decode(Jpeg_Decode *d, std::span<const u8> bytes) {
    j_decompress_ptr cinfo = &d->cinfo;
    cinfo->err = jpeg_std_error(&d->errors);
    d->errors.error_exit = jpeg_error_to_jump;
    d->errors.output_message = jpeg_warning_to_log;
    cinfo->client_data = d;
    if (setjmp(d->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);  // clears the struct but for err and client_data
    d->progress.progress_monitor = jpeg_ask_for_stop;
    cinfo->progress = &d->progress;
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    (void)jpeg_read_header(cinfo, TRUE);

    // The colour spaces stb_image took: three components are RGB when they are named R, G, B
    // or when an Adobe marker says so (transform 0) without a JFIF marker, YCbCr otherwise.
    // Four are CMYK (Adobe transform 0), YCCK (transform 2), or else YCbCr with a fourth
    // component that is dropped. libjpeg's own guesses differ in the corners.
    const int components = cinfo->num_components;
    const int adobe_transform = cinfo->saw_Adobe_marker ? cinfo->Adobe_transform : -1;
    enum class Four { NONE, CMYK, YCCK, YCBCR } four = Four::NONE;
    if (components == 1) {
        cinfo->jpeg_color_space = JCS_GRAYSCALE;
        cinfo->out_color_space = JCS_GRAYSCALE;
        d->channels = 1;
    } else if (components == 3) {
        const jpeg_component_info *c = cinfo->comp_info;
        const bool named_rgb = c[0].component_id == 'R' && c[1].component_id == 'G' && c[2].component_id == 'B';
        const bool rgb = named_rgb || (adobe_transform == 0 && !cinfo->saw_JFIF_marker);
        cinfo->jpeg_color_space = rgb ? JCS_RGB : JCS_YCbCr;
        cinfo->out_color_space = JCS_RGB;
        d->channels = 3;
    } else if (components == 4) {
        four = adobe_transform == 0 ? Four::CMYK : adobe_transform == 2 ? Four::YCCK : Four::YCBCR;
        cinfo->jpeg_color_space = four == Four::YCCK ? JCS_YCCK : JCS_CMYK;
        cinfo->out_color_space = JCS_CMYK;
        d->channels = 3;
    } else {
        set_message(&d->message, "a JPEG of an unsupported number of components");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    // The integer inverse DCT and the smooth upsampling, the methods stb_image's are made after.
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->do_fancy_upsampling = TRUE;
    cinfo->do_block_smoothing = FALSE;
    (void)jpeg_start_decompress(cinfo);

    d->width = cinfo->output_width;
    d->height = cinfo->output_height;
    const usize row_bytes = usize(d->width) * d->channels;
    if (cinfo->output_components != (four == Four::NONE ? int(d->channels) : 4)) {
        set_message(&d->message, "an unsupported pixel layout");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    d->pixels = pixels_allocate(u64(row_bytes) * d->height, false);
    if (!d->pixels) {
        set_message(&d->message, "out of memory");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    // Four-component rows land in the library's own memory (freed with it) and are converted.
    JSAMPARRAY four_rows = nullptr;
    if (four != Four::NONE) {
        four_rows = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                JDIMENSION(usize(d->width) * 4), JPEG_ROWS_PER_CALL);
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        const u32 first = cinfo->output_scanline;
        JSAMPROW rows[JPEG_ROWS_PER_CALL];
        const u32 count = std::min<u32>(JPEG_ROWS_PER_CALL, d->height - first);
        for (u32 k = 0; k < count; k++) rows[k] = four_rows ? four_rows[k] : d->pixels + usize(first + k) * row_bytes;
        const u32 read = jpeg_read_scanlines(cinfo, rows, count);
        if (read == 0) {
            set_message(&d->message, "the JPEG decoder made no progress");
            jpeg_destroy_decompress(cinfo);
            return false;
        }
        if (!four_rows) continue;
        for (u32 k = 0; k < read; k++) {
            const u8 *in = four_rows[k];
            u8 *out = d->pixels + usize(first + k) * row_bytes;
            for (u32 x = 0; x < d->width; x++, in += 4, out += 3) {
                if (four == Four::YCBCR) {
                    ycbcr_to_rgb(out, in[0], in[1], in[2]);
                } else {
                    out[0] = blinn_8x8(in[0], in[3]);
                    out[1] = blinn_8x8(in[1], in[3]);
                    out[2] = blinn_8x8(in[2], in[3]);
                }
            }
        }
    }
    // The rest of the file is not read, as stb_image read none of it.
    jpeg_destroy_decompress(cinfo);
    return true;
}

}  // namespace

bool decode_png_pixels(std::span<const u8> bytes, Context *stop, Decoded_Pixels *out, std::string *reason) {
    Png_Decode d;
    if (!png_pieces_of_cgbi(bytes, &d)) {
        d.pieces[0] = {bytes.data(), bytes.size()};
        d.piece_count = 1;
    }
    for (usize i = 0; i < d.piece_count; i++) d.left += d.pieces[i].size;
    d.stop = stop;
    d.palette_gets_alpha = png_has_transparency_chunk(bytes);
    if (!png_decode(&d)) {
        pixels_free(d.pixels);
        *reason = d.stopped ? std::string(STOPPED) : std::string(d.message.text);
        return false;
    }
    *out = {d.pixels, d.width, d.height, d.channels, d.sixteen};
    return true;
}

bool decode_jpeg_pixels(std::span<const u8> bytes, Context *stop, Decoded_Pixels *out, std::string *reason) {
    Jpeg_Decode d;
    d.stop = stop;
    if (!jpeg_decode(&d, bytes)) {
        pixels_free(d.pixels);
        *reason = d.stopped ? std::string(STOPPED) : std::string(d.message.text);
        return false;
    }
    *out = {d.pixels, d.width, d.height, d.channels, false};
    return true;
}

}  // namespace kam
