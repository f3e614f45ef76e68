// RAW: the exact-length rule, the options packed into the read flags, the writer's single
// layer, and a written file as ImageMagick reads it.
#include "kam_test.h"

#include <cstring>

namespace {

using kam::Image_Format;
using kam_test::u16;
using kam_test::u32;
using kam_test::u64;
using kam_test::u8;
using core::usize;

// Tests the RAW image reader and writer, whose files carry nothing but pixel bytes, so a read
// learns its size, format and options from the flags packed here. A table of cases first calls the
// reader directly and compares the whole layer it returns. The same reader is then reached through
// the context by handler name, where a wrong length shows up as a status instead of a false
// return. Last, an image is written and its bytes are compared with the source pixels, with a read
// back, and with what ImageMagick decodes.
u64 raw_flags(u16 w, u16 h, Image_Format format, u16 options = 0) {
    return kam::raw_options_to_flags({w, h, u16(format), options});
}

// Byte i holds i + 1, so a swapped, dropped or shifted byte shows in a comparison. Values wrap to
// 0 at the 256th byte; the files here are at most 33 bytes, so their bytes all differ.
std::vector<u8> counting(usize n) {
    std::vector<u8> b(n);
    for (usize i = 0; i < n; i++) b[i] = u8(i + 1);
    return b;
}

class Raw : public kam_test::Kam_Test {};

TEST_F(Raw, ReadsExactlyTheDeclaredPixels) {
    struct Case {
        const char *what;
        u16 w, h;
        Image_Format format;
        u16 options;
        // An accepted file holds exactly width x height x bytes per pixel: 4 x 2 x 4 = 32, so 31
        // and 33 are both refused.
        usize file_bytes;
        bool ok;
        Image_Format read_format;
        std::vector<u8> pixels;  // empty: the file's bytes as they are
    };
    // Expected pixels follow from the counting bytes. Swapping 16-bit halves turns 1 2 3 4 into 2
    // 1 4 3, while 32-bit floats reverse in groups of four. The GPU layout adds a 255 after each
    // three bytes, so 6 file bytes become 8 and the format read back differs from the one asked
    // for.
    const Case cases[] = {
        {"4 x 2 RGBA_UNORM8", 4, 2, Image_Format::RGBA_UNORM8, 0, 32, true, Image_Format::RGBA_UNORM8, {}},
        {"one byte short", 4, 2, Image_Format::RGBA_UNORM8, 0, 31, false, {}, {}},
        {"one byte long", 4, 2, Image_Format::RGBA_UNORM8, 0, 33, false, {}, {}},
        {"3 x 1 of 24 bits", 3, 1, Image_Format::SRGB, 0, 9, true, Image_Format::SRGB, {}},
        {"3 x 1 of 24 bits, 8 bytes", 3, 1, Image_Format::SRGB, 0, 8, false, {}, {}},
        {"byte swap of halves", 2, 1, Image_Format::R_F16, kam::RAW_BIG_ENDIAN, 4, true, Image_Format::R_F16,
         {2, 1, 4, 3}},
        {"byte swap of floats", 1, 1, Image_Format::RG_F32, kam::RAW_BIG_ENDIAN, 8, true, Image_Format::RG_F32,
         {4, 3, 2, 1, 8, 7, 6, 5}},
        {"byte swap of bytes changes nothing", 2, 1, Image_Format::RG_UNORM8, kam::RAW_BIG_ENDIAN, 4, true,
         Image_Format::RG_UNORM8, {1, 2, 3, 4}},
        {"GPU layout pads to four channels", 2, 1, Image_Format::SRGB, kam::RAW_GPU_LAYOUT, 6, true,
         Image_Format::SRGBA, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"an invalid format", 1, 1, Image_Format(30), 0, 4, false, {}, {}},
        {"no height: an empty file, an empty layer", 258, 0, Image_Format::SRGB, 0, 0, true, Image_Format::SRGB, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = counting(c.file_bytes);
        void *model = nullptr;
        ASSERT_EQ(read_direct(kam::image_read_raw, kam::image_destroy, bytes, raw_flags(c.w, c.h, c.format, c.options),
                              &model),
                  c.ok);
        // A refused case has no image to inspect, so the checks below run for accepted files only.
        if (!c.ok) continue;
        const kam::Image *image = static_cast<const kam::Image *>(model);
        EXPECT_EQ(image->name, file("direct.bin"));
        // This must stop the test on failure, since the next line indexes the first layer.
        ASSERT_EQ(image->layers.size(), 1u);
        const kam::Image_Layer *layer = image->layers[0];
        EXPECT_EQ(layer->name, "main");
        EXPECT_EQ(layer->format, c.read_format);
        EXPECT_EQ(layer->width, c.w);
        EXPECT_EQ(layer->height, c.h);
        const std::vector<u8> &want = c.pixels.empty() ? bytes : c.pixels;
        EXPECT_EQ(std::vector<u8>(layer->pixels.begin(), layer->pixels.end()), want);
    }
}

TEST_F(Raw, ThroughTheContext) {
    // 32 bytes: long enough for every content test before the RAW row; read by name only.
    ASSERT_TRUE(write_file("a.raw", counting(32)));
    EXPECT_EQ(read_model(file("a.raw"), kam::Model_Kind::IMAGE, "RAW", raw_flags(4, 2, Image_Format::RGBA_UNORM8)), kam::Status::COMPLETED);
    // The same 32-byte file is refused once the flags declare 4 x 3, which needs 48 bytes.
    EXPECT_EQ(read_model(file("a.raw"), kam::Model_Kind::IMAGE, "RAW", raw_flags(4, 3, Image_Format::RGBA_UNORM8)), kam::Status::MALFORMED);
    // A file shorter than other rows' content tests read: by name, no test runs before RAW's.
    ASSERT_TRUE(write_file("b.raw", counting(8)));
    void *model = nullptr;
    ASSERT_EQ(read_model(file("b.raw"), kam::Model_Kind::IMAGE, "RAW", raw_flags(2, 1, Image_Format::RGBA_UNORM8), &model),
              kam::Status::COMPLETED);
    const kam::Image_Layer *layer = static_cast<const kam::Image *>(model)->layers[0];
    EXPECT_EQ(std::vector<u8>(layer->pixels.begin(), layer->pixels.end()), counting(8));
}

TEST_F(Raw, WritesTheFirstLayerOnly) {
    ASSERT_TRUE(kam_test::have_imagemagick());
    kam::Image *image = kam::image_new("");
    std::vector<u8> first = kam_test::pattern(Image_Format::RGBA_UNORM8, 5, 3, 1);
    // The second layer differs in size and format. Its 2 x 2 x 4 = 16 bytes would make the file 76
    // bytes long instead of 60 if they were written too.
    std::vector<u8> second = kam_test::pattern(Image_Format::R_F32, 2, 2, 2);
    ASSERT_NE(kam::image_add_layer(image, "main", Image_Format::RGBA_UNORM8, 5, 3, first, kam::Pixel_Mode::COPY),
              nullptr);
    ASSERT_NE(kam::image_add_layer(image, "other", Image_Format::R_F32, 2, 2, second, kam::Pixel_Mode::COPY), nullptr);
    ASSERT_EQ(write_model(file("out.raw"), "RAW", image), kam::Status::COMPLETED);
    // Comparing the entire file also rules out a header, row padding or trailing bytes.
    EXPECT_EQ(read_file("out.raw"), first);

    // Read back with the same size and format.
    void *model = nullptr;
    ASSERT_EQ(read_model(file("out.raw"), kam::Model_Kind::IMAGE, "RAW", raw_flags(5, 3, Image_Format::RGBA_UNORM8), &model),
              kam::Status::COMPLETED);
    const kam::Image_Layer *layer = static_cast<const kam::Image *>(model)->layers[0];
    EXPECT_EQ(std::vector<u8>(layer->pixels.begin(), layer->pixels.end()), first);

    // ImageMagick reads the bytes as 5 x 3 RGBA samples of 8 bits.
    std::string png = file("out.png");
    // The file does not describe itself, so the command line must give the size, depth and channel
    // order. PNG is lossless, so the samples can be compared exactly afterwards.
    ASSERT_EQ(kam_test::run("convert -size 5x3 -depth 8 rgba:'" + file("out.raw") + "' '" + png + "'"), 0);
    std::vector<u8> theirs;
    ASSERT_TRUE(kam_test::magick_pixels(png, "RGBA", 8, &theirs));
    EXPECT_EQ(theirs, first);

    // An image without layers has nothing to write.
    kam::Image *empty = kam::image_new("");
    EXPECT_EQ(write_model(file("empty.raw"), "RAW", empty), kam::Status::MALFORMED);
    // Writing leaves the image with the caller, even when it fails, so the test frees both images
    // itself.
    kam::image_free(empty);
    kam::image_free(image);
}

}  // namespace
