// Interoperability with an independent implementation: every file the writers make is read
// by ImageMagick with the same size, channels, depth and pixels, and files ImageMagick makes in
// each format are read by the asset context (format chosen by content) with the same pixels.
#include "kam_test.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using kam::Image_Format;
using kam_test::u16;
using kam_test::u32;
using kam_test::u64;
using kam_test::u8;

enum class Compare { EXACT, JPEG, FLOAT };

// The raw samples ImageMagick gives for a layer: grey stays grey; BMP has no grey, so a grey
// layer comes back as three equal channels.
std::vector<u8> expand_grey_to_rgb(const std::vector<u8> &grey) {
    std::vector<u8> out;
    for (u8 g : grey) out.insert(out.end(), {g, g, g});
    return out;
}

// And a grey layer with alpha comes back as RGBA.
std::vector<u8> expand_grey_alpha_to_rgba(const std::vector<u8> &grey_alpha) {
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < grey_alpha.size(); i += 2) {
        const u8 g = grey_alpha[i];
        out.insert(out.end(), {g, g, g, grey_alpha[i + 1]});
    }
    return out;
}

std::vector<float> floats_of(const std::vector<u8> &b) {
    std::vector<float> f(b.size() / 4);
    std::memcpy(f.data(), b.data(), f.size() * 4);
    return f;
}

// Mean and largest absolute difference of two 8-bit sample lists.
void differences(const std::vector<u8> &a, const std::vector<u8> &b, double *mean, int *largest) {
    double sum = 0;
    *largest = 0;
    for (size_t i = 0; i < a.size(); i++) {
        int d = std::abs(int(a[i]) - int(b[i]));
        sum += d;
        *largest = std::max(*largest, d);
    }
    *mean = a.empty() ? 0 : sum / double(a.size());
}

void expect_same(Compare compare, const std::vector<u8> &got, const std::vector<u8> &want) {
    ASSERT_EQ(got.size(), want.size());
    switch (compare) {
    case Compare::EXACT: EXPECT_TRUE(got == want); break;
    case Compare::JPEG: {
        double mean = 0;
        int largest = 0;
        differences(got, want, &mean, &largest);
        EXPECT_LT(mean, 1.5);
        EXPECT_LE(largest, 12);
        break;
    }
    case Compare::FLOAT: {
        // RGBE keeps 8 bits of mantissa under the largest component of each pixel.
        std::vector<float> g = floats_of(got), w = floats_of(want);
        for (size_t i = 0; i + 3 <= g.size(); i += 3) {
            float largest = std::max({w[i], w[i + 1], w[i + 2]});
            for (size_t k = i; k < i + 3; k++) {
                ASSERT_NEAR(g[k], w[k], largest / 128 + 1e-4f) << "sample " << k;
            }
        }
        break;
    }
    }
}

// A smooth picture: JPEG's losses on it stay small.
std::vector<u8> gradient(u32 width, u32 height, u32 channels) {
    std::vector<u8> out;
    for (u32 y = 0; y < height; y++)
        for (u32 x = 0; x < width; x++)
            for (u32 c = 0; c < channels; c++) out.push_back(u8(x * 150 / width + y * 60 / height + c * 15));
    return out;
}

// Floats in [0, 1] (ImageMagick's HDR coder clamps to that range).
std::vector<u8> unit_floats(u32 count) {
    std::vector<float> f(count);
    for (u32 i = 0; i < count; i++) f[i] = float((i * 37) % 100) / 100.0f + 0.005f;
    std::vector<u8> out(count * 4);
    std::memcpy(out.data(), f.data(), out.size());
    return out;
}

class Image_Interop : public kam_test::Kam_Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kam_test::have_imagemagick()) << "ImageMagick's identify and convert are needed (scripts/setup)";
        Kam_Test::SetUp();
    }

    // Writes through the asset context and waits.
    kam::Status write(const std::string &path, const char *handler, kam::Image *image) {
        kam::Resource *r = kam::write_file(&ctx, path, handler, image, 0);
        kam::Status status = kam::resource_wait_status(r);
        kam::dispose(r);
        return status;
    }
};

TEST_F(Image_Interop, FilesWeWriteReadInImageMagick) {
    struct Case {
        const char *handler;
        Image_Format format;
        u32 width, height;
        // What ImageMagick should see.
        u32 depth;
        const char *channels;
        const char *map;
        Compare compare;
        bool smooth = false;  // a gradient instead of noise
    };
    const Case cases[] = {
        {"PNG", Image_Format::RGBA_UNORM16, 7, 5, 16, "srgba", "rgba", Compare::EXACT},
        {"PNG", Image_Format::RGB_UNORM16, 9, 4, 16, "srgb", "rgb", Compare::EXACT},
        {"PNG", Image_Format::RG_UNORM16, 3, 6, 16, "graya", "graya", Compare::EXACT},
        {"PNG", Image_Format::R_UNORM16, 8, 8, 16, "gray", "gray", Compare::EXACT},
        {"PNG", Image_Format::SRGBA, 7, 5, 8, "srgba", "rgba", Compare::EXACT},
        {"PNG", Image_Format::SRGB, 9, 4, 8, "srgb", "rgb", Compare::EXACT},
        {"PNG", Image_Format::RG_UNORM8, 3, 6, 8, "graya", "graya", Compare::EXACT},
        {"PNG", Image_Format::R_UNORM8, 8, 8, 8, "gray", "gray", Compare::EXACT},
        {"BMP", Image_Format::SRGB, 5, 3, 8, "srgb", "rgb", Compare::EXACT},
        {"BMP", Image_Format::SRGBA, 5, 3, 8, "srgba", "rgba", Compare::EXACT},
        {"BMP", Image_Format::R_UNORM8, 5, 3, 8, "srgb", "rgb", Compare::EXACT},
        {"BMP", Image_Format::RG_UNORM8, 5, 3, 8, "srgba", "rgba", Compare::EXACT},
        {"TGA", Image_Format::SRGBA, 6, 4, 8, "srgba", "rgba", Compare::EXACT},
        {"TGA", Image_Format::SRGB, 6, 4, 8, "srgb", "rgb", Compare::EXACT},
        {"TGA", Image_Format::R_UNORM8, 6, 4, 8, "gray", "gray", Compare::EXACT},
        {"JPG", Image_Format::SRGB, 32, 24, 8, "srgb", "rgb", Compare::JPEG, true},
        // stb_image_write makes every JPEG a three-component one.
        {"JPG", Image_Format::R_UNORM8, 32, 24, 8, "srgb", "rgb", Compare::JPEG, true},
        {"HDR", Image_Format::RGB_F32, 12, 3, 0, "rgb", "rgb", Compare::FLOAT},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.handler) + " " + std::string(kam::image_format_info(c.format).name));
        const u32 channels = kam::image_format_info(c.format).channels;
        std::vector<u8> pixels = c.format == Image_Format::RGB_F32 ? unit_floats(c.width * c.height * 3)
                                 : c.smooth ? gradient(c.width, c.height, channels)
                                            : kam_test::pattern(c.format, c.width, c.height, 7 + n);
        kam::Image *image = kam_test::make_image(c.format, c.width, c.height, pixels);
        std::string path = file("out" + std::to_string(n++) + "." + c.handler);
        ASSERT_EQ(write(path, c.handler, image), kam::Status::COMPLETED);
        // The writer worked on its own copy.
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image->layers[0]->pixels.begin()));
        kam::image_free(image);

        kam_test::Identified id;
        ASSERT_TRUE(kam_test::identify(path, &id));
        EXPECT_EQ(id.width, c.width);
        EXPECT_EQ(id.height, c.height);
        if (c.depth) {
            EXPECT_EQ(id.depth, c.depth);
        }
        EXPECT_EQ(id.channels, c.channels);

        std::vector<u8> theirs;
        u32 raw_depth = c.compare == Compare::FLOAT ? 32 : c.depth;
        // ImageMagick keeps a TGA's rows in file order unless asked to honour the origin.
        std::string options = c.compare == Compare::FLOAT ? "-set colorspace sRGB" : "-auto-orient";
        ASSERT_TRUE(kam_test::magick_pixels(path, c.map, raw_depth, &theirs, options));
        std::vector<u8> want = pixels;
        if (c.format == Image_Format::R_UNORM8 && std::string_view(c.map) == "rgb") want = expand_grey_to_rgb(pixels);
        if (c.format == Image_Format::RG_UNORM8 && std::string_view(c.map) == "rgba")
            want = expand_grey_alpha_to_rgba(pixels);
        expect_same(c.compare, theirs, want);
    }
}

TEST_F(Image_Interop, FilesImageMagickWritesReadHere) {
    struct Case {
        const char *extension;
        const char *map;
        u32 depth;
        const char *options;  // before the output name
        Image_Format expected;
        Compare compare;
        bool smooth = false;
    };
    const Case cases[] = {
        {"png", "rgba", 16, "", Image_Format::RGBA_UNORM16, Compare::EXACT},
        {"png", "rgb", 16, "", Image_Format::RGB_UNORM16, Compare::EXACT},
        {"png", "gray", 16, "", Image_Format::R_UNORM16, Compare::EXACT},
        {"png", "graya", 16, "", Image_Format::RG_UNORM16, Compare::EXACT},
        {"png", "rgba", 8, "", Image_Format::SRGBA, Compare::EXACT},
        {"png", "rgb", 8, "-define png:color-type=2", Image_Format::SRGB, Compare::EXACT},
        {"png", "rgb", 8, "-interlace PNG", Image_Format::SRGB, Compare::EXACT},
        {"png", "gray", 8, "", Image_Format::R_UNORM8, Compare::EXACT},
        {"png", "graya", 8, "", Image_Format::RG_UNORM8, Compare::EXACT},
        {"png", "rgb", 8, "-colors 16 -type Palette", Image_Format::SRGB, Compare::EXACT},
        {"jpg", "rgb", 8, "-quality 90", Image_Format::SRGB, Compare::JPEG, true},
        {"jpg", "gray", 8, "-quality 90", Image_Format::R_UNORM8, Compare::JPEG, true},
        {"bmp", "rgb", 8, "-type TrueColor", Image_Format::SRGB, Compare::EXACT},
        {"bmp", "rgba", 8, "-type TrueColorAlpha", Image_Format::SRGBA, Compare::EXACT},
        {"tga", "rgb", 8, "", Image_Format::SRGB, Compare::EXACT},
        {"tga", "rgba", 8, "", Image_Format::SRGBA, Compare::EXACT},
        {"tga", "rgba", 8, "-compress RLE", Image_Format::SRGBA, Compare::EXACT},
        {"tga", "gray", 8, "", Image_Format::R_UNORM8, Compare::EXACT},
        {"hdr", "rgb", 32, "", Image_Format::RGB_F32, Compare::FLOAT},
    };
    const u32 width = 11, height = 7;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " " + c.map + " " + c.options);
        u32 channels = u32(std::string_view(c.map).size());
        if (std::string_view(c.map) == "gray") channels = 1;
        if (std::string_view(c.map) == "graya") channels = 2;
        std::vector<u8> raw;
        if (c.depth == 32) {
            raw = unit_floats(width * height * channels);
        } else if (c.smooth) {
            raw = gradient(width * 4, height * 4, channels);
        } else {
            Image_Format f = kam::image_format_from(
                c.depth == 16 ? kam::Component_Type::UNORM16 : kam::Component_Type::UNORM8, channels);
            raw = kam_test::pattern(f, width, height, 100 + n);
        }
        u32 w = c.smooth ? width * 4 : width, h = c.smooth ? height * 4 : height;
        std::string path = file("magick" + std::to_string(n++) + "." + c.extension);
        ASSERT_TRUE(kam_test::magick_write(raw, w, h, c.map, c.depth, c.options, path));

        // What ImageMagick itself decodes from the file is the reference (palettes and JPEG
        // change the samples it was given).
        std::vector<u8> theirs;
        std::string read_options = c.compare == Compare::FLOAT ? "-set colorspace sRGB" : "-auto-orient";
        ASSERT_TRUE(kam_test::magick_pixels(path, c.map, c.depth, &theirs, read_options));

        kam::Resource *r = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "", 0);
        auto *image = kam::resource_image(r);
        ASSERT_NE(image, nullptr) << kam::status_name(kam::resource_wait_status(r));
        const kam::Image_Layer *layer = image->layers[0];
        EXPECT_EQ(layer->format, c.expected);
        EXPECT_EQ(layer->width, w);
        EXPECT_EQ(layer->height, h);
        expect_same(c.compare, std::vector<u8>(layer->pixels.begin(), layer->pixels.end()), theirs);
        // ImageMagick labels the rows it writes from raw input as starting at the bottom, so a
        // TGA comes back upside down; everything else as it was given.
        if (c.compare == Compare::EXACT && c.extension == std::string_view("bmp")) {
            EXPECT_TRUE(theirs == raw);
        }
        kam::dispose(r);
    }
}

// A BMP whose rows are stored top-down (a negative height) reads with the same pixels as its
// bottom-up twin from ImageMagick. This ImageMagick writes only bottom-up files, so the twin is
// made from its file: rows reversed, height negated.
TEST_F(Image_Interop, TopDownBmpReadsLikeItsBottomUpTwin) {
    struct Case {
        const char *map, *options;
        Image_Format format;
    };
    const Case cases[] = {{"rgb", "-type TrueColor", Image_Format::SRGB},
                          {"rgba", "-type TrueColorAlpha", Image_Format::SRGBA}};
    const u32 width = 5, height = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        const std::vector<u8> raw = kam_test::pattern(c.format, width, height, 31);
        const std::string bottom_up = file(std::string("bottom_up_") + c.map + ".bmp");
        ASSERT_TRUE(kam_test::magick_write(raw, width, height, c.map, 8, c.options, bottom_up));
        std::string bytes = fumo_test::read_native_file(bottom_up);
        ASSERT_GE(bytes.size(), 30u);
        auto get32 = [&](size_t at) {
            u32 v = 0;
            std::memcpy(&v, bytes.data() + at, 4);
            return v;
        };
        const u32 data = get32(10), bits = u32(u8(bytes[28]) | u8(bytes[29]) << 8);
        ASSERT_EQ(int32_t(get32(22)), int32_t(height));
        const size_t stride = (size_t(bits) * width + 31) / 32 * 4;
        ASSERT_GE(bytes.size(), data + stride * height);
        std::string flipped = bytes;
        for (u32 row = 0; row < height; row++)
            std::memcpy(flipped.data() + data + row * stride, bytes.data() + data + (height - 1 - row) * stride, stride);
        const int32_t negative = -int32_t(height);
        std::memcpy(flipped.data() + 22, &negative, 4);
        const std::string top_down = file(std::string("top_down_") + c.map + ".bmp");
        ASSERT_TRUE(fumo_test::write_native_file(top_down, flipped));

        for (const std::string &path : {bottom_up, top_down}) {
            SCOPED_TRACE(path);
            kam::Resource *r = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "", 0);
            auto *image = kam::resource_image(r);
            ASSERT_NE(image, nullptr) << kam::status_name(kam::resource_wait_status(r));
            const kam::Image_Layer *layer = image->layers[0];
            EXPECT_EQ(layer->format, c.format);
            EXPECT_EQ(layer->width, width);
            EXPECT_EQ(layer->height, height);
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), layer->pixels.begin(), layer->pixels.end()));
            kam::dispose(r);
        }
    }
}

// Grey with alpha written as BMP reads back here as RGBA with the alpha it had.
TEST_F(Image_Interop, GreyAlphaBmpKeepsItsAlpha) {
    const u32 width = 6, height = 3;
    const std::vector<u8> pixels = kam_test::pattern(Image_Format::RG_UNORM8, width, height, 5);
    kam::Image *image = kam_test::make_image(Image_Format::RG_UNORM8, width, height, pixels);
    const std::string path = file("grey_alpha.bmp");
    ASSERT_EQ(write(path, "BMP", image), kam::Status::COMPLETED);
    kam::image_free(image);
    kam::Resource *r = kam::read_file(&ctx, path, kam::Model_Kind::IMAGE, "", 0);
    auto *back = kam::resource_image(r);
    ASSERT_NE(back, nullptr) << kam::status_name(kam::resource_wait_status(r));
    EXPECT_EQ(back->layers[0]->format, Image_Format::SRGBA);
    const std::vector<u8> want = expand_grey_alpha_to_rgba(pixels);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), back->layers[0]->pixels.begin(), back->layers[0]->pixels.end()));
    kam::dispose(r);
}

// Files of the 16-bit writer that need several stored blocks a row or several IDAT chunks are
// still valid PNG to another decoder (which checks every CRC and the Adler-32).
TEST_F(Image_Interop, SplitSixteenBitPngsAreValid) {
    struct Case {
        Image_Format format;
        u32 width, height, max_chunk;
        const char *map;
    };
    const Case cases[] = {
        {Image_Format::RGBA_UNORM16, 8200, 2, kam::PNG_MAX_CHUNK, "rgba"},
        {Image_Format::RGB_UNORM16, 40, 30, 1000, "rgb"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::vector<u8> pixels = kam_test::pattern(c.format, c.width, c.height, 3);
        kam::Image *image = kam_test::make_image(c.format, c.width, c.height, pixels);
        kam::Memory_Sink memory;
        kam::memory_sink_init(&memory);
        ASSERT_TRUE(kam::image_encode_png16(&memory.sink, image->layers[0], c.max_chunk));
        kam::image_free(image);
        std::string name = "split" + std::to_string(n++) + ".png";
        ASSERT_TRUE(write_file(name, memory.bytes));
        std::vector<u8> theirs;
        ASSERT_TRUE(kam_test::magick_pixels(file(name), c.map, 16, &theirs));
        EXPECT_TRUE(theirs == pixels);
    }
}

}  // namespace
