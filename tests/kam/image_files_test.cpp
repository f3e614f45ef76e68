// PNG, JPG, HDR, BMP and TGA: content tests, the decoder's formats and refusals, the writers'
// conversions and refusals, and the exact layout of the 16-bit PNG writer.
#include "kam_test.h"

#include <cstring>

namespace {

using kam::Image_Format;
using kam_test::u16;
using kam_test::u32;
using kam_test::u64;
using kam_test::u8;

// A literal passed without a length ends at its first NUL, because the string_view is then built
// by length scan. Text holding a zero byte needs an explicit length, or the zero pushed separately
// as the HDR case with the NUL line does.
std::vector<u8> bytes(std::string_view s) { return std::vector<u8>(s.begin(), s.end()); }

// Runs an encoder into a fresh memory sink and returns a copy of what it wrote. The image stays
// with the caller, who may free it as soon as this returns. A refused write is reported but does
// not stop the test, so the result may then be empty or partial.
std::vector<u8> encode(bool (*encoder)(kam::Byte_Sink *, kam::Image *), kam::Image *image) {
    kam::Memory_Sink memory;
    kam::memory_sink_init(&memory);
    EXPECT_TRUE(encoder(&memory.sink, image));
    return memory.bytes;
}

// The JPG encoder takes a third argument and so does not fit the function pointer that encode()
// accepts; tables of encoders in this file leave it out or mark it with a null pointer.
std::vector<u8> encode_jpg(kam::Image *image) {
    kam::Memory_Sink memory;
    kam::memory_sink_init(&memory);
    EXPECT_TRUE(kam::image_encode_jpg(&memory.sink, image, 2));
    return memory.bytes;
}

// Returns null when the decoder refuses the file, which drops the reason; tests that check the
// reason call image_decode themselves. A non-null result belongs to the caller and is released
// with image_free.
kam::Image *decode(const std::vector<u8> &file, u64 flags = 0) {
    kam::Image *image = nullptr;
    if (!kam::image_decode(file, flags, kts::context(), &image)) return nullptr;
    return image;
}

// PNG stores its numbers with the highest byte first: 13 becomes 00 00 00 0D.
void put_be32(std::vector<u8> &out, u32 v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(u8(v >> shift));
}
// BMP and TGA headers, and the 16-bit samples of a layer in memory, have the low byte first: 640
// is 0x0280 and becomes 80 02.
void put_le16(std::vector<u8> &out, u16 v) {
    out.push_back(u8(v));
    out.push_back(u8(v >> 8));
}
// The low half goes first and the cast to u16 drops the upper bits, so 0x01020304 becomes 04 03 02
// 01.
void put_le32(std::vector<u8> &out, u32 v) {
    put_le16(out, u16(v));
    put_le16(out, u16(v >> 16));
}

// A PNG made by hand: the IHDR fields and the given IDAT payload (stb does not check CRCs).
std::vector<u8> png_with(u32 width, u32 height, u8 depth, u8 colour, const std::vector<u8> &idat) {
    std::vector<u8> out = bytes({"\x89PNG\r\n\x1a\n", 8});
    // 13 is the length of the IHDR body: four bytes each of width and height, then five single
    // bytes. With the 8-byte signature, the length, the type and the CRC the header takes 8 + 4 +
    // 4 + 13 + 4 = 33 bytes, so the IDAT length begins at offset 33. The oversized chunk case
    // depends on that offset.
    put_be32(out, 13);
    for (char c : std::string_view("IHDR")) out.push_back(u8(c));
    put_be32(out, width);
    put_be32(out, height);
    // The three zeros are the compression method, the filter method and the interlace flag (none).
    out.insert(out.end(), {depth, colour, 0, 0, 0});
    put_be32(out, 0);
    put_be32(out, u32(idat.size()));
    for (char c : std::string_view("IDAT")) out.push_back(u8(c));
    out.insert(out.end(), idat.begin(), idat.end());
    // This zero is the CRC of the IDAT chunk; the next one is the length of the empty IEND chunk.
    put_be32(out, 0);
    put_be32(out, 0);
    for (char c : std::string_view("IEND")) out.push_back(u8(c));
    put_be32(out, 0);
    return out;
}

// Builds the 18 fixed bytes of a TGA header, with no identification field, colour map or pixels
// behind them. TGA has no signature at its start, so a content test must judge a file by whether
// these fields make sense together.
std::vector<u8> tga_header(u8 map_type, u8 image_type, u8 entry_bits, u16 width, u16 height, u8 bits) {
    // After the image type come the first map entry and the map length, two bytes each and zero
    // here, then the bits per map entry and the zero origin.
    std::vector<u8> h = {0, map_type, image_type, 0, 0, 0, 0, entry_bits, 0, 0, 0, 0};
    put_le16(h, width);
    put_le16(h, height);
    h.push_back(bits);
    h.push_back(0);
    return h;
}

// A 24-bit BMP header for the given size with no pixel data behind it.
std::vector<u8> bmp_header(u32 width, u32 height) {
    std::vector<u8> b = bytes("BM");
    // The size field says 70: 14 bytes of file header, 40 of info header and the 16 filler bytes
    // added at the end, so it agrees with the real length even when the claimed picture would need
    // far more.
    put_le32(b, 54 + 16);
    put_le32(b, 0);
    put_le32(b, 54);
    put_le32(b, 40);
    put_le32(b, width);
    put_le32(b, height);
    // One plane, then 24 bits a pixel; the zero that follows means no compression.
    put_le16(b, 1);
    put_le16(b, 24);
    put_le32(b, 0);
    // Image size, the two resolutions and the two palette counts can all be zero in an
    // uncompressed 24-bit file.
    for (int i = 0; i < 5; i++) put_le32(b, 0);
    b.resize(b.size() + 16, 0x55);
    return b;
}

// --- content tests ---

class Image_Files : public kam_test::Kam_Test {
  protected:
    // Puts the bytes behind a memory file and opens its path like any other file, so the content
    // tests run on a real cached stream. The caller must close the stream, and should check it for
    // null, since a failed step here does not end the test.
    kio::Stream *open_bytes(const std::vector<u8> &data) {
        std::string path;
        EXPECT_TRUE(kio::link_memory_file(&kio_ctx, data, true, &path));
        kio::Stream *stream = nullptr;
        EXPECT_TRUE(kio::stream_open_file(&kio_ctx, path, kio::Stream_Flag::READ | kio::Stream_Flag::CACHED,
                                          kio::Cache_Policy{}, &stream));
        return stream;
    }
};

TEST_F(Image_Files, ContentTests) {
    using Test = bool (*)(kam::Context *, kio::Stream *);
    // The order must match the letters "PJHBT" used below, because one index picks both the
    // function and its letter.
    const Test tests[] = {kam::image_test_png, kam::image_test_jpg, kam::image_test_hdr, kam::image_test_bmp,
                          kam::image_test_tga};
    struct Case {
        const char *what;
        std::vector<u8> data;
        const char *accepted_by;  // one letter per test: P J H B T
    };
    // The IDAT is empty, so this file could not be decoded; it only has to be recognised by its
    // start.
    std::vector<u8> png_file = png_with(1, 1, 8, 0, {});
    const Case cases[] = {
        {"PNG signature", png_file, "P"},
        {"JPG start", bytes("\xFF\xD8\xFF\xE0 rest of a file"), "J"},
        {"JPG needs the third byte", {0xFF, 0xD8, 0x00, 0xE0, 0x10, 0x4A, 0x46, 0x49, 0x46}, ""},
        {"HDR", bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"), "H"},
        {"HDR other program", bytes("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n"), ""},
        {"BMP", bmp_header(4, 4), "B"},
        {"TGA true colour", tga_header(0, 2, 0, 640, 480, 24), "T"},
        {"TGA grey RLE", tga_header(0, 11, 0, 1, 1, 8), "T"},
        {"TGA colour-mapped", tga_header(1, 1, 24, 16, 16, 8), "T"},
        {"TGA width 0", tga_header(0, 2, 0, 0, 480, 24), ""},
        {"TGA width 40000", tga_header(0, 2, 0, 40000, 480, 24), ""},
        {"TGA map type 2", tga_header(2, 2, 0, 640, 480, 24), ""},
        {"TGA mapped with 24-bit indices", tga_header(1, 1, 24, 16, 16, 24), ""},
        {"TGA true colour 12 bits", tga_header(0, 2, 0, 16, 16, 12), ""},
        {"five bytes", bytes("\x89PNG\r"), ""},
        {"empty", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t t = 0; t < std::size(tests); t++) {
            // Each test gets a stream of its own, so the position or error state left by one
            // cannot change the answer of the next.
            kio::Stream *stream = open_bytes(c.data);
            ASSERT_NE(stream, nullptr);
            // For "P" only index 0 is expected to accept and the other four must refuse. An empty
            // string expects five refusals, so each row also checks that no second format claims
            // the same bytes.
            bool expected = std::strchr(c.accepted_by, "PJHBT"[t]) != nullptr && *c.accepted_by;
            EXPECT_EQ(tests[t](&ctx, stream), expected) << "test " << "PJHBT"[t];
            kio::stream_close(stream);
        }
    }
}

TEST_F(Image_Files, RewindKeepsAFailedStreamFailed) {
    // Asking for three bytes of a two-byte stream fails, and the rewind must then report failure
    // too. Going back to the start may not hide an earlier read error.
    kio::Stream *stream = open_bytes({1, 2});
    u8 b[3];
    EXPECT_FALSE(kio::stream_read(stream, b, 3));
    EXPECT_FALSE(kam::stream_rewind(stream));
    kio::stream_close(stream);
}

// --- decoding ---

TEST(Image_Decode, FormatsByContent) {
    struct Case {
        const char *what;
        // The layer format handed to the encoder; `read` below is the format expected after
        // decoding. They differ where the file does not keep the distinction, as with RGB_UNORM8
        // that comes back as SRGB, or where the GPU flag asks for a fourth channel.
        Image_Format written;
        u32 width, height;
        bool (*encoder)(kam::Byte_Sink *, kam::Image *);
        u64 flags;
        Image_Format read;
    };
    const Case cases[] = {
        {"16-bit RGBA PNG", Image_Format::RGBA_UNORM16, 5, 3, kam::image_encode_png, 0, Image_Format::RGBA_UNORM16},
        {"16-bit grey PNG", Image_Format::R_UNORM16, 5, 3, kam::image_encode_png, 0, Image_Format::R_UNORM16},
        {"16-bit RGB PNG", Image_Format::RGB_UNORM16, 5, 3, kam::image_encode_png, 0, Image_Format::RGB_UNORM16},
        {"16-bit grey-alpha PNG", Image_Format::RG_UNORM16, 5, 3, kam::image_encode_png, 0, Image_Format::RG_UNORM16},
        {"8-bit RGB PNG", Image_Format::RGB_UNORM8, 4, 4, kam::image_encode_png, 0, Image_Format::SRGB},
        {"8-bit RGBA PNG", Image_Format::SRGBA, 4, 4, kam::image_encode_png, 0, Image_Format::SRGBA},
        {"8-bit grey PNG", Image_Format::R_UNORM8, 4, 4, kam::image_encode_png, 0, Image_Format::R_UNORM8},
        {"grey-alpha PNG", Image_Format::RG_UNORM8, 4, 4, kam::image_encode_png, 0, Image_Format::RG_UNORM8},
        {"RGB PNG for the GPU", Image_Format::SRGB, 4, 4, kam::image_encode_png, kam::IMAGE_READ_GPU_LAYOUT,
         Image_Format::SRGBA},
        {"HDR", Image_Format::RGB_F32, 9, 2, kam::image_encode_hdr, 0, Image_Format::RGB_F32},
        {"HDR for the GPU", Image_Format::RGB_F32, 9, 2, kam::image_encode_hdr, kam::IMAGE_READ_GPU_LAYOUT,
         Image_Format::RGBA_F32},
        {"BMP", Image_Format::SRGB, 3, 5, kam::image_encode_bmp, 0, Image_Format::SRGB},
        {"BMP with alpha", Image_Format::SRGBA, 3, 5, kam::image_encode_bmp, 0, Image_Format::SRGBA},
        {"TGA", Image_Format::SRGBA, 7, 2, kam::image_encode_tga, 0, Image_Format::SRGBA},
        {"grey TGA", Image_Format::R_UNORM8, 7, 2, kam::image_encode_tga, 0, Image_Format::R_UNORM8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> pixels = kam_test::pattern(c.written, c.width, c.height);
        kam::Image *image = kam_test::make_image(c.written, c.width, c.height, pixels);
        std::vector<u8> file = encode(c.encoder, image);
        // The encoded bytes are a separate copy, so the source can go before decoding; the
        // comparison below uses `pixels`, not the image.
        kam::image_free(image);
        kam::Image *read = decode(file, c.flags);
        ASSERT_NE(read, nullptr);
        // Must stop the test on failure, since the next line indexes layer 0.
        ASSERT_EQ(read->layers.size(), 1u);
        const kam::Image_Layer *layer = read->layers[0];
        EXPECT_EQ(read->name, "");
        EXPECT_EQ(layer->name, "main");
        EXPECT_EQ(layer->format, c.read);
        EXPECT_EQ(layer->width, c.width);
        EXPECT_EQ(layer->height, c.height);
        // Lossless formats with the same layout come back byte for byte.
        if (c.written == c.read || (c.written == Image_Format::RGB_UNORM8 && c.read == Image_Format::SRGB)) {
            // HDR is left out because its pixels share one exponent among three 8-bit mantissas,
            // so floats do not in general survive the trip exactly.
            if (c.encoder != kam::image_encode_hdr) {
                EXPECT_EQ(std::vector<u8>(layer->pixels.begin(), layer->pixels.end()), pixels);
            }
        }
        // Channels added for the GPU must be opaque. Alpha is every fourth byte starting at 3,
        // which makes 16 bytes to check in the 4 x 4 case.
        if (c.read == Image_Format::SRGBA && c.written == Image_Format::SRGB) {
            for (size_t i = 3; i < layer->pixels.size(); i += 4) ASSERT_EQ(layer->pixels[i], 255);
        }
        kam::image_free(read);
    }
}

// Empty IDAT chunks are valid PNG; the decoder must not trip over one before the data.
TEST(Image_Decode, PngWithAnEmptyDataChunk) {
    std::vector<u8> pixels = kam_test::pattern(Image_Format::SRGB, 5, 4);
    kam::Image *image = kam_test::make_image(Image_Format::SRGB, 5, 4, pixels);
    std::vector<u8> file = encode(kam::image_encode_png, image);
    kam::image_free(image);
    std::vector<u8> empty_idat;
    // A chunk without a body is 12 bytes: length 0, the type and the CRC.
    put_be32(empty_idat, 0);
    for (char c : std::string_view("IDAT")) empty_idat.push_back(u8(c));
    put_be32(empty_idat, 0x35AF061E);  // the CRC of an empty IDAT
    // Offset 33 is the 8-byte signature plus the 25 bytes of the IHDR chunk.
    file.insert(file.begin() + 33, empty_idat.begin(), empty_idat.end());  // right after IHDR
    kam::Image *read = decode(file);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), read->layers[0]->pixels.begin()));
    kam::image_free(read);
}

TEST(Image_Decode, JpegIsDecodedWhateverItIsCalled) {
    std::vector<u8> pixels(16 * 16 * 3, 0);
    // A row is 16 * 3 = 48 bytes, so each row repeats the same ramp from 0 to 47 * 5 = 235 and no
    // value wraps. JPEG is lossy, so the test checks format and width rather than the pixels.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = u8(i % 48 * 5);
    kam::Image *image = kam_test::make_image(Image_Format::SRGB, 16, 16, pixels);
    std::vector<u8> file = encode_jpg(image);
    kam::image_free(image);
    ASSERT_EQ(kam::image_file_kind(file), kam::Image_File_Kind::JPG);
    kam::Image *read = decode(file);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->layers[0]->format, Image_Format::SRGB);
    EXPECT_EQ(read->layers[0]->width, 16u);
    kam::image_free(read);
}

// Bad input of every kind fails cleanly; the sanitizers and the small sizes of the pixel
// buffers the decoder may take are what this shows.
TEST(Image_Decode, BadInputFails) {
    kam::Image *small = kam_test::make_image(Image_Format::SRGBA, 64, 64, kam_test::pattern(Image_Format::SRGBA, 64, 64));
    std::vector<u8> png = encode(kam::image_encode_png, small);
    std::vector<u8> jpg = encode_jpg(small);
    kam::image_free(small);

    // Keeps the first 60 percent, so the signature and header are intact and the failure has to
    // come from the missing data.
    std::vector<u8> truncated_png(png.begin(), png.begin() + png.size() * 6 / 10);
    std::vector<u8> corrupt_png = png;
    // Starting at 60 leaves the signature and the IHDR chunk, which end at 33, untouched; the
    // damage lies further in.
    for (size_t i = 60; i < 120 && i < corrupt_png.size(); i++) corrupt_png[i] ^= 0xA5;
    // The JPEG's frame header made to claim 16000 x 16000 pixels.
    std::vector<u8> huge_jpg = jpg;
    for (size_t i = 0; i + 8 < huge_jpg.size(); i++) {
        // FF C0 opens a baseline frame: two bytes of length, one of precision, then height at i +
        // 5 and width at i + 7, high byte first. 0x3E80 is 16000.
        if (huge_jpg[i] == 0xFF && huge_jpg[i + 1] == 0xC0) {
            huge_jpg[i + 5] = 0x3E, huge_jpg[i + 6] = 0x80, huge_jpg[i + 7] = 0x3E, huge_jpg[i + 8] = 0x80;
            break;
        }
    }
    std::vector<u8> header_only_jpg(jpg.begin(), jpg.begin() + 100);
    // The frame header made to claim `w` x `h`; false when the JPEG has no baseline frame.
    auto with_size = [](std::vector<u8> f, u16 w, u16 h) {
        // Works on its own copy and changes the first FF C0 only; without that marker the bytes
        // come back unchanged. Height precedes width in the frame, so the arguments are written in
        // the opposite order to their declaration. 2000 is 0x07D0 and becomes 07 D0.
        for (size_t i = 0; i + 8 < f.size(); i++) {
            if (f[i] == 0xFF && f[i + 1] == 0xC0) {
                f[i + 5] = u8(h >> 8), f[i + 6] = u8(h), f[i + 7] = u8(w >> 8), f[i + 8] = u8(w);
                break;
            }
        }
        return f;
    };
    // Every table and the scan header, then the end marker: no entropy-coded data. The decoder
    // takes it for a flat grey image of the declared size.
    std::vector<u8> no_scan_data_jpg;
    for (size_t i = 0; i + 3 < jpg.size(); i++) {
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) {
            // The length counts its own two bytes but not the FF DA marker, so the header ends at
            // i + 2 + length. With a length of 12 the cut falls at i + 14, exactly where the
            // entropy-coded data would begin.
            const size_t length = size_t(jpg[i + 2]) << 8 | jpg[i + 3];
            no_scan_data_jpg.assign(jpg.begin(), jpg.begin() + std::ptrdiff_t(i + 2 + length));
            no_scan_data_jpg.insert(no_scan_data_jpg.end(), {0xFF, 0xD9});
            break;
        }
    }
    // An empty vector here would mean no scan marker was found. The case would then be refused for
    // being empty, and stepping back two bytes from its end below would be invalid.
    ASSERT_FALSE(no_scan_data_jpg.empty());
    no_scan_data_jpg = with_size(no_scan_data_jpg, 2000, 2000);
    // No scan at all: the tables and the frame, then the end marker.
    std::vector<u8> no_scan_jpg(no_scan_data_jpg.begin(), no_scan_data_jpg.end() - 2);
    // The end marker is already gone, so cutting at FF DA leaves just the tables and the frame.
    for (size_t i = 0; i + 1 < no_scan_jpg.size(); i++) {
        if (no_scan_jpg[i] == 0xFF && no_scan_jpg[i + 1] == 0xDA) {
            no_scan_jpg.resize(i);
            break;
        }
    }
    no_scan_jpg.insert(no_scan_jpg.end(), {0xFF, 0xD9});
    // Half a megabyte of comments beside a small scan, the frame claiming 8000 x 8000: what the
    // image can hold follows from its scan data, not from the length of the file.
    std::vector<u8> padded_jpg = with_size(jpg, 8000, 8000);
    for (int k = 0; k < 8; k++) {
        // FF FE marks a comment, and FF FF is its length, 65535, which includes the two length
        // bytes. The whole segment is therefore 2 + 65535 = 65537 bytes, and eight of them make
        // 524296.
        std::vector<u8> comment = {0xFF, 0xFE, 0xFF, 0xFF};
        comment.resize(2 + 0xFFFF, 'c');
        // Offset 2 is right after the start marker, so each comment lands in front of the former
        // ones and the file stays well formed.
        padded_jpg.insert(padded_jpg.begin() + 2, comment.begin(), comment.end());
    }
    // A Huffman table whose code counts add up to more than 256 codes.
    std::vector<u8> overfull_table_jpg = jpg;
    for (size_t i = 0; i + 21 < overfull_table_jpg.size(); i++) {
        if (overfull_table_jpg[i] == 0xFF && overfull_table_jpg[i + 1] == 0xC4) {
            // In a table segment the marker, the length and the table id take five bytes; the 16
            // counts, one for each code length, follow at i + 5 to i + 20. Set to 255 each, they
            // add up to 4080.
            for (size_t k = 5; k < 21; k++) overfull_table_jpg[i + k] = 0xFF;
            break;
        }
    }
    // A complete zlib stream that unpacks to nothing: the header, one final stored block of length
    // 0 with its complement FFFF, and the checksum 1 of empty data. The PNGs built on it therefore
    // have no pixels whatever size they claim.
    std::vector<u8> tiny_deflate = {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 1};
    std::vector<u8> hdr_huge = bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16384 +X 16384\n");
    // The start of one run-length scanline, whose width 0x4000 agrees with the 16384 in the
    // header, and then no runs at all.
    hdr_huge.insert(hdr_huge.end(), {0x02, 0x02, 0x40, 0x00});
    // Four bytes a pixel would make this picture one gigabyte, while only 64 bytes follow the
    // header.
    std::vector<u8> tga_huge = tga_header(0, 2, 0, 16384, 16384, 32);
    tga_huge.resize(tga_huge.size() + 64, 0x11);
    // A table header at the very end whose counts (the missing ones read as zero) pass 256.
    std::vector<u8> cut_table_jpg(jpg.begin(), jpg.begin() + 20);
    // FF C4, a length of 32, table id 0 and the first two counts. 200 + 200 = 400 already passes
    // 256 before the file ends.
    cut_table_jpg.insert(cut_table_jpg.end(), {0xFF, 0xC4, 0x00, 0x20, 0x00, 200, 200});
    // An IDAT chunk declaring two gigabytes in a file of a hundred bytes.
    std::vector<u8> huge_chunk = png_with(4, 4, 8, 2, tiny_deflate);
    // Byte 33 is the top byte of the IDAT length, which turns 11 into 0x7F00000B. An offset added
    // to such a length can overflow a signed 32-bit number.
    huge_chunk[33] = 0x7F;
    // Run-length scanlines whose count byte is 0, and ones cut short (zeros follow).
    const std::vector<u8> hdr_head = bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 16\n");
    std::vector<u8> hdr_zero_count = hdr_head;
    // 02 02 00 10 announces a scanline 16 pixels wide. 0x90 is a run of 0x90 - 128 = 16 values of
    // 0x40, which fills the first channel; the next count is 0 and advances nothing, so a loop
    // waiting for the row to fill could spin on it.
    hdr_zero_count.insert(hdr_zero_count.end(), {0x02, 0x02, 0x00, 0x10, 0x90, 0x40, 0x00, 0x90});
    // The decoder takes a header line that starts with a NUL byte for the empty line.
    std::vector<u8> hdr_nul_line = bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n");
    hdr_nul_line.insert(hdr_nul_line.end(), {0x00, 'x', '\n'});
    for (char c : std::string_view("-Y 2 +X 16\n")) hdr_nul_line.push_back(u8(c));
    hdr_nul_line.insert(hdr_nul_line.end(), {0x02, 0x02, 0x00, 0x10, 0x90, 0x40, 0x00, 0x90});
    std::vector<u8> hdr_cut = hdr_head;
    // 0x88 is a run of 8, so the first channel is half full when the bytes end. Zeros read past
    // the end would look like counts of zero.
    hdr_cut.insert(hdr_cut.end(), {0x02, 0x02, 0x00, 0x10, 0x88, 0x40});
    std::vector<u8> garbage(4096);
    // The product is taken before the shift, so the first bytes are 00 and DD (7919 >> 3 = 989 =
    // 0x3DD). A fixed formula gives the same noise on each run.
    for (size_t i = 0; i < garbage.size(); i++) garbage[i] = u8(i * 7919 >> 3);

    struct Case {
        const char *what;
        std::vector<u8> data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"truncated PNG", truncated_png},
        {"corrupt PNG data", corrupt_png},
        {"PNG claiming 16384 x 16384 RGBA", png_with(16384, 16384, 8, 6, tiny_deflate)},
        {"PNG beyond the largest side", png_with(20000, 20, 8, 2, tiny_deflate)},
        {"PNG of zero width", png_with(0, 20, 8, 2, tiny_deflate)},
        {"PNG with a bad colour type", png_with(4, 4, 8, 5, tiny_deflate)},
        {"JPEG claiming 16000 x 16000", huge_jpg},
        {"JPEG cut inside its headers", header_only_jpg},
        {"JPEG of 2000 x 2000 without scan data", no_scan_data_jpg},
        {"JPEG of 2000 x 2000 without a scan", no_scan_jpg},
        {"JPEG claiming 8000 x 8000 beside comments", padded_jpg},
        {"JPEG with an overfull Huffman table", overfull_table_jpg},
        {"JPEG with an overfull table cut by the end", cut_table_jpg},
        {"PNG chunk longer than the file", huge_chunk},
        {"HDR run count of zero", hdr_zero_count},
        {"HDR runs cut short", hdr_cut},
        {"HDR run count of zero after a NUL line", hdr_nul_line},
        {"HDR claiming 16384 x 16384", hdr_huge},
        {"TGA claiming 16384 x 16384", tga_huge},
        {"BMP claiming 16384 x 16384", bmp_header(16384, 16384)},
        {"noise", garbage},
        {"a PNG signature and nothing else", bytes({"\x89PNG\r\n\x1a\n", 8})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kam::Image *image = decode(c.data);
        // Does not end the test, so an image decoded by mistake is still freed and the remaining
        // cases still run.
        EXPECT_EQ(image, nullptr);
        kam::image_free(image);
    }
}

// A valid file one pixel past the largest side: the reason says so and names the limit, for
// every format (the decoders themselves lose that reason and say "unknown image type").
TEST(Image_Decode, SidesPastTheLargestAreRefusedWithTheLimit) {
    struct Format {
        const char *name;
        Image_Format format;
        // Null for JPG, whose encoder has another signature; the loop then uses encode_jpg.
        bool (*encode)(kam::Byte_Sink *, kam::Image *);
    };
    const Format formats[] = {
        {"PNG", Image_Format::SRGBA, kam::image_encode_png}, {"BMP", Image_Format::SRGBA, kam::image_encode_bmp},
        {"TGA", Image_Format::SRGBA, kam::image_encode_tga}, {"HDR", Image_Format::RGBA_F32, kam::image_encode_hdr},
        {"JPG", Image_Format::SRGBA, nullptr},
    };
    struct Size {
        u32 width, height;
        bool refused;
    };
    // The limit is inclusive and holds for each side separately. The other side is one pixel, so
    // the files are small and only the side length, not the memory needed, can be the cause of a
    // refusal.
    const Size sizes[] = {{16385, 1, true}, {1, 16385, true}, {16384, 1, false}, {1, 16384, false}};
    for (const Format &f : formats) {
        for (const Size &size : sizes) {
            SCOPED_TRACE(core::format("%v %vx%v", f.name, size.width, size.height));
            const std::vector<u8> pixels = kam_test::pattern(f.format, size.width, size.height);
            kam::Image *image = kam_test::make_image(f.format, size.width, size.height, pixels);
            const std::vector<u8> file = f.encode ? encode(f.encode, image) : encode_jpg(image);
            kam::image_free(image);
            ASSERT_FALSE(file.empty());
            kam::Image *decoded = nullptr;
            std::string reason;
            // The sizes at the limit must decode as well; otherwise a reader that refuses
            // everything would pass. The reason is printed when the outcome is not the expected
            // one.
            EXPECT_EQ(kam::image_decode(file, 0, kts::context(), &decoded, &reason), !size.refused) << reason;
            kam::image_free(decoded);
            if (size.refused) {
                EXPECT_EQ(reason, core::format("the image is %v x %v pixels, beyond the 16384 pixels a side that the "
                                               "%v reader takes",
                                               size.width, size.height, f.name));
            }
        }
    }
}

// A read by name through a reader of the wrong format, or of no image at all, logs the name of
// the reader asked, never the name of a format guessed from the bytes.
TEST_F(Image_Files, AFailedReadNamesTheReaderAsked) {
    ASSERT_TRUE(write_file("notes.txt", bytes("plain text, no image\n")));
    kam::Image *small = kam_test::make_image(Image_Format::SRGBA, 4, 4, kam_test::pattern(Image_Format::SRGBA, 4, 4));
    std::vector<u8> cut_png = encode(kam::image_encode_png, small);
    kam::image_free(small);
    // Half the file still has the PNG signature, so a message built from a guess at the bytes
    // would say PNG. It also makes the file malformed for the PNG reader itself.
    cut_png.resize(cut_png.size() / 2);
    ASSERT_TRUE(write_file("cut.png", cut_png));
    for (const char *reader : {"PNG", "JPG", "HDR", "BMP", "TGA", "EXR", "KIM", "FGA", "VDB"}) {
        for (const char *name : {"notes.txt", "cut.png"}) {
            SCOPED_TRACE(core::format("%v reads %v", reader, name));
            // Constructed anew for each pair of reader and file, so the checks concern this one
            // read.
            kam_test::Log_Capture log;
            const std::string_view asked = reader;
            // The kind asked for has to suit the reader: FGA gives vector fields, VDB gives
            // volumes and the other seven give images. The expected status is then MALFORMED for
            // all 18 pairs.
            const kam::Model_Kind want = asked == "FGA"   ? kam::Model_Kind::VECTOR_FIELD
                                         : asked == "VDB" ? kam::Model_Kind::VOLUME
                                                          : kam::Model_Kind::IMAGE;
            EXPECT_EQ(read_model(file(name), want, reader, 0), kam::Status::MALFORMED);
            EXPECT_TRUE(log.has(core::format("Could not read the %v file %v", reader, file(name))));
            for (const char *other : {"PNG", "JPG", "HDR", "BMP", "TGA"}) {
                // Compares the text, not the pointers; the reader's own name is the one that must
                // appear.
                if (std::string_view(other) != reader) {
                    EXPECT_FALSE(log.has(core::format("the %v file", other)));
                }
            }
        }
    }
}

// --- encoding ---

TEST(Image_Encode, RefusedLayers) {
    using Encoder = bool (*)(kam::Byte_Sink *, kam::Image *);
    const Encoder encoders[] = {kam::image_encode_png, kam::image_encode_hdr, kam::image_encode_bmp,
                                kam::image_encode_tga};
    // An integer format that none of the five writers accepts, next to an image without a layer to
    // write.
    kam::Image *u32_image = kam_test::make_image(Image_Format::R_U32, 2, 2, {});
    kam::Image *no_layers = kam::image_new("");
    for (Encoder e : encoders) {
        kam::Memory_Sink memory;
        kam::memory_sink_init(&memory);
        EXPECT_FALSE(e(&memory.sink, u32_image));
        EXPECT_FALSE(e(&memory.sink, no_layers));
    }
    kam::Memory_Sink memory;
    kam::memory_sink_init(&memory);
    EXPECT_FALSE(kam::image_encode_jpg(&memory.sink, u32_image, 2));
    EXPECT_FALSE(kam::image_encode_jpg(&memory.sink, no_layers, 2));
    // UNORM16 is fine for PNG only; 8-bit layers have no place in HDR.
    kam::Image *sixteen = kam_test::make_image(Image_Format::RGB_UNORM16, 2, 2, {});
    EXPECT_FALSE(kam::image_encode_jpg(&memory.sink, sixteen, 2));
    EXPECT_FALSE(kam::image_encode_bmp(&memory.sink, sixteen));
    kam::Image *srgb = kam_test::make_image(Image_Format::SRGB, 2, 2, {});
    EXPECT_FALSE(kam::image_encode_hdr(&memory.sink, srgb));
    // An empty layer is no image.
    kam::Image *empty = kam_test::make_image(Image_Format::R_UNORM16, 0, 3, {});
    EXPECT_FALSE(kam::image_encode_png(&memory.sink, empty));
    for (kam::Image *i : {u32_image, no_layers, sixteen, srgb, empty}) kam::image_free(i);
}

TEST(Image_Encode, ConversionsBeforeWriting) {
    // RGBA_F32 as PNG: 8-bit through the display curve.
    kam::Image *floats = kam_test::make_image(Image_Format::RGBA_F32, 2, 1, {});
    std::vector<float> values = {0.0f, 0.5f, 1.0f, 4.0f, 0.01f, 0.2f, 0.9f, -1.0f};
    // Two pixels of four floats are 32 bytes, in the order R, G, B, A.
    std::memcpy(floats->layers[0]->pixels.data(), values.data(), 32);
    kam::Image *read = decode(encode(kam::image_encode_png, floats));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->layers[0]->format, Image_Format::SRGBA);
    // The expected bytes fit a plain power of 1/2.4: 0.5 becomes 0.749, times 255 is 191, where
    // the piecewise sRGB curve would give 188. The alphas 4.0 and -1.0 both come out as 255, so
    // alpha does not follow the colour conversion.
    EXPECT_EQ(std::vector<u8>(read->layers[0]->pixels.begin(), read->layers[0]->pixels.end()),
              (std::vector<u8>{0, 191, 255, 255, 37, 130, 244, 255}));
    kam::image_free(read);
    kam::image_free(floats);

    // RGB_F16 as HDR: written as floats.
    kam::Image *halves = kam_test::make_image(Image_Format::RGB_F16, 1, 1, {});
    // Powers of two are exact as half floats and also in the file's shared-exponent pixels. With
    // 2.0 as the largest channel the mantissas are 32, 128 and 8, so nothing is rounded away.
    u16 h[3] = {kam::float_to_half(0.5f), kam::float_to_half(2.0f), kam::float_to_half(0.125f)};
    std::memcpy(halves->layers[0]->pixels.data(), h, 6);
    read = decode(encode(kam::image_encode_hdr, halves));
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->layers[0]->format, Image_Format::RGB_F32);
    float f[3];
    std::memcpy(f, read->layers[0]->pixels.data(), 12);
    EXPECT_FLOAT_EQ(f[0], 0.5f);
    EXPECT_FLOAT_EQ(f[1], 2.0f);
    EXPECT_FLOAT_EQ(f[2], 0.125f);
    kam::image_free(read);
    kam::image_free(halves);
}

// The 16-bit writer's layout, byte for byte (the CRCs are checked by the interop tests).
TEST(Image_Encode, Png16Layout) {
    std::vector<u8> samples;
    // Gives 0x0102, 0x0304 and so on up to 0x0F10. No byte repeats, so a swapped or misplaced one
    // shows up in the comparison.
    for (u16 v = 0; v < 8; v++) put_le16(samples, u16(0x0102 + v * 0x0202));
    kam::Image *image = kam_test::make_image(Image_Format::RGBA_UNORM16, 2, 1, samples);
    std::vector<u8> file = encode(kam::image_encode_png, image);
    // The layer's own samples stay little-endian.
    EXPECT_EQ(std::vector<u8>(image->layers[0]->pixels.begin(), image->layers[0]->pixels.end()), samples);
    kam::image_free(image);

    std::vector<u8> expected = bytes({"\x89PNG\r\n\x1a\n", 8});
    auto text = [&](std::string_view t) { expected.insert(expected.end(), t.begin(), t.end()); };
    put_be32(expected, 13);
    text("IHDR");
    put_be32(expected, 2);
    put_be32(expected, 1);
    // 16 bits a sample and colour type 6, which is RGBA.
    expected.insert(expected.end(), {16, 6, 0, 0, 0});
    ASSERT_GE(file.size(), 33u);
    // The CRC is copied from the file under test, so the final comparison says nothing about it;
    // the size check above keeps the copy within bounds.
    expected.insert(expected.end(), file.begin() + 29, file.begin() + 33);  // CRC
    // 2 bytes of zlib header, 5 of stored block header, 17 of row data and 4 of checksum.
    put_be32(expected, 28);
    text("IDAT");
    // The zlib header, the flag of a final stored block, its length 0x0011 = 17 and the complement
    // 0xFFEE, low bytes first. The last 00 is already the row's filter byte.
    expected.insert(expected.end(), {0x78, 0x01, 0x01, 0x11, 0x00, 0xEE, 0xFF, 0x00});
    // Holds the row as the checksum sees it, filter byte included. That byte has been written
    // above, so the copy into `expected` starts at the second element.
    std::vector<u8> stored = {0};
    // PNG samples have the high byte first, so each pair is swapped: 02 01 in the layer becomes 01
    // 02 in the file.
    for (size_t i = 0; i < samples.size(); i += 2) stored.insert(stored.end(), {samples[i + 1], samples[i]});
    expected.insert(expected.end(), stored.begin() + 1, stored.end());
    // Adler-32 over the unpacked bytes: `a` sums them from 1, `b` sums the values of `a`, both
    // modulo 65521, and `b` ends up in the high half.
    u32 a = 1, b = 0;
    for (u8 v : stored) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(expected, (b << 16) | a);
    // The IDAT body starts at 33 + 8 = 41 and its 28 bytes end at 69, where the four bytes of CRC
    // follow.
    ASSERT_GE(file.size(), 73u);
    expected.insert(expected.end(), file.begin() + 69, file.begin() + 73);  // CRC
    put_be32(expected, 0);
    text("IEND");
    // The CRC of an IEND chunk is constant because it covers the type alone, so it can be spelled
    // out.
    expected.insert(expected.end(), {0xAE, 0x42, 0x60, 0x82});
    EXPECT_EQ(file, expected);
}

// Rows longer than one stored block, and a stream spread over several IDAT chunks, still read
// back exactly.
TEST(Image_Encode, Png16LongRowsAndSplitChunks) {
    struct Case {
        Image_Format format;
        u32 width, height, max_chunk;
    };
    // A stored block holds at most 65535 bytes. A row is its samples plus one filter byte: 8200 *
    // 8 + 1 = 65601 and 11000 * 6 + 1 = 66001 both pass that. The last case has 7 rows of 27
    // bytes, 189 in all, so chunks of 5 cut through the stream in many places.
    const Case cases[] = {
        {Image_Format::RGBA_UNORM16, 8200, 2, kam::PNG_MAX_CHUNK},  // 65601 bytes a row: two blocks
        {Image_Format::RGB_UNORM16, 11000, 3, 50000},               // two blocks a row, chunks of 50000
        {Image_Format::R_UNORM16, 13, 7, 5},                        // tiny chunks
    };
    for (const Case &c : cases) {
        std::vector<u8> pixels = kam_test::pattern(c.format, c.width, c.height, c.width);
        kam::Image *image = kam_test::make_image(c.format, c.width, c.height, pixels);
        kam::Memory_Sink memory;
        kam::memory_sink_init(&memory);
        // Calls the 16-bit writer directly, since image_encode_png has no argument for the chunk
        // size; it takes the layer, not the image.
        ASSERT_TRUE(kam::image_encode_png16(&memory.sink, image->layers[0], c.max_chunk));
        kam::image_free(image);
        kam::Image *read = decode(memory.bytes);
        ASSERT_NE(read, nullptr) << c.width;
        EXPECT_EQ(read->layers[0]->format, c.format);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), read->layers[0]->pixels.begin()));
        kam::image_free(read);
    }
}

// A sink that fails part-way fails the writer, whatever the format.
TEST(Image_Encode, FailedSinkFailsTheWrite) {
    struct Failing {
        size_t left = 100;
    } failing;
    kam::Byte_Sink sink;
    sink.user = &failing;
    // The lambda captures nothing, so its state comes in through `user`.
    sink.write = [](void *user, const u8 *, size_t size) {
        auto *f = static_cast<Failing *>(user);
        // A refused write leaves the budget as it was: with 70 bytes left, 80 are refused but a
        // later 10 would be taken. The writer therefore cannot rely on the last write alone to
        // learn of the failure.
        if (size > f->left) return false;
        f->left -= size;
        return true;
    };
    using Encoder = bool (*)(kam::Byte_Sink *, kam::Image *);
    const std::pair<Encoder, Image_Format> cases[] = {
        {kam::image_encode_png, Image_Format::SRGBA},    {kam::image_encode_png, Image_Format::RGBA_UNORM16},
        {kam::image_encode_bmp, Image_Format::SRGB},     {kam::image_encode_tga, Image_Format::SRGBA},
        {kam::image_encode_hdr, Image_Format::RGB_F32},
    };
    for (const auto &[encoder, format] : cases) {
        // The previous case leaves the budget used up and `ok` false. Both must be reset, or the
        // next encoder would fail without having reached the limit itself.
        failing.left = 100;
        sink.ok = true;
        // At 64 x 64 even the BMP has 64 * 64 * 3 = 12288 bytes of pixels, far beyond the budget
        // of 100.
        kam::Image *image = kam_test::make_image(format, 64, 64, kam_test::pattern(format, 64, 64));
        EXPECT_FALSE(encoder(&sink, image)) << kam::image_format_info(format).name;
        // The failure has to stay on the sink as well as in the return value, for a caller that
        // looks there.
        EXPECT_FALSE(sink.ok);
        kam::image_free(image);
    }
}

}  // namespace
