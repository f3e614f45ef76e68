// The octahedral reprojection of large panoramas.
#include "kam_test.h"

#include <cstring>

namespace {

using kam::Image_Format;
using kam_test::u16;
using kam_test::u32;
using kam_test::u8;

class Transform : public kam_test::Pool_Test {};

float half_at(const kam::Image_Layer *layer, size_t index) {
    u16 h;
    std::memcpy(&h, &layer->pixels[index * 2], 2);
    return kam::half_to_float(h);
}

std::vector<u8> f32_layer(u32 width, u32 height, u32 channels, float (*value)(u32 x, u32 y, u32 c, u32 w, u32 h)) {
    std::vector<u8> out(size_t(width) * height * channels * 4);
    for (u32 y = 0; y < height; y++)
        for (u32 x = 0; x < width; x++)
            for (u32 c = 0; c < channels; c++) {
                float v = value(x, y, c, width, height);
                std::memcpy(&out[((size_t(y) * width + x) * channels + c) * 4], &v, 4);
            }
    return out;
}

TEST_F(Transform, SmallLayersAreLeftAlone) {
    kam::Image *image = kam_test::make_image(Image_Format::R_UNORM8, 2048, 2048, {});
    ASSERT_NE(image, nullptr);
    u8 *before = image->layers[0]->pixels.data();
    ASSERT_TRUE(kam::image_transform(image, kts::context()));
    EXPECT_EQ(image->layers[0]->width, 2048u);
    EXPECT_EQ(image->layers[0]->pixels.data(), before);
    EXPECT_TRUE(image->layers[0]->metadata.empty());
    kam::image_free(image);
}

// One panorama of 2049 x 1024 with four channels: red marks the top row (10), the bottom row
// (250) and the rest (128); green, blue and alpha are constants that show the highlight curve.
// A second layer marks the left column in red and the right column in green.
TEST_F(Transform, ReprojectsPanoramasToOctahedralMaps) {
    kam::Image *image = kam::image_new("");
    std::vector<u8> poles = f32_layer(2049, 1024, 4, [](u32, u32 y, u32 c, u32, u32 h) {
        if (c == 1) return 5000.0f;
        if (c == 2) return 1e6f;
        if (c == 3) return 100000.0f;
        return y == 0 ? 10.0f : y == h - 1 ? 250.0f : 128.0f;
    });
    std::vector<u8> seam = f32_layer(2049, 1024, 2, [](u32 x, u32, u32 c, u32 w, u32) {
        return c == 0 ? (x == 0 ? 1.0f : 0.0f) : (x == w - 1 ? 1.0f : 0.0f);
    });
    ASSERT_NE(kam::image_add_layer(image, "poles", Image_Format::RGBA_F32, 2049, 1024, poles, kam::Pixel_Mode::COPY),
              nullptr);
    ASSERT_NE(kam::image_add_layer(image, "seam", Image_Format::RG_F32, 2049, 1024, seam, kam::Pixel_Mode::COPY),
              nullptr);
    ASSERT_TRUE(kam::image_layer_add_metadata(image->layers[0], "old", "dropped"));
    ASSERT_TRUE(kam::image_transform(image, kts::context()));

    const std::map<std::string, std::string> expected_metadata = {{"TRANSFER", "HDRI_F32_TO_F16"},
                                                                  {"PROJECTION", "OCTAHEDRAL"}};
    for (kam::Image_Layer *layer : image->layers) {
        EXPECT_EQ(layer->width, 2048u);
        EXPECT_EQ(layer->height, 2048u);
        EXPECT_EQ(layer->metadata, expected_metadata);
    }
    const kam::Image_Layer *p = image->layers[0];
    EXPECT_EQ(p->name, "poles");
    ASSERT_EQ(p->format, Image_Format::RGBA_F16);
    ASSERT_EQ(p->pixels.size(), 2048u * 2048 * 8);
    // The centre of the map looks straight up and samples only the top row; the corners look
    // straight down and sample only the bottom row.
    size_t centre = 1024 * 2048 + 1024;
    EXPECT_EQ(half_at(p, centre * 4), 10.0f);
    EXPECT_EQ(half_at(p, 0), 250.0f);
    EXPECT_EQ(half_at(p, (2048 * 2048 - 1) * 4), 250.0f);
    // The highlight curve: identity below 10000, flat at 65440 from 654400, a parabola between.
    for (size_t i : {size_t(0), centre, size_t(12345), size_t(2048 * 1500 + 77)}) {
        EXPECT_EQ(half_at(p, i * 4 + 1), 5000.0f);
        EXPECT_EQ(half_at(p, i * 4 + 2), 65440.0f);
        EXPECT_EQ(half_at(p, i * 4 + 3), 24400.0f);
    }

    // Directions across the panorama's left and right edges blend both edge columns: repeat,
    // not clamp. No other sample can see both marked columns at once.
    const kam::Image_Layer *s = image->layers[1];
    ASSERT_EQ(s->format, Image_Format::RG_F16);
    size_t both = 0;
    for (size_t i = 0; i < size_t(2048) * 2048; i++) {
        if (half_at(s, i * 2) > 0 && half_at(s, i * 2 + 1) > 0) both++;
    }
    EXPECT_GT(both, 0u);
    kam::image_free(image);
}

TEST_F(Transform, SidesAreHalvedButNotBelow2048) {
    struct Case {
        u32 width, height, out_width, out_height;
    };
    const Case cases[] = {{2049, 1024, 2048, 2048}, {4200, 2, 2100, 2048}, {1000, 4500, 2048, 2250}};
    for (const Case &c : cases) {
        kam::Image_Layer layer;
        ASSERT_TRUE(kam::image_layer_init(&layer, "x", Image_Format::R_U16, c.width, c.height, {},
                                          kam::Pixel_Mode::COPY));
        ASSERT_TRUE(kam::image_layer_transform(&layer, kts::context()));
        EXPECT_EQ(layer.width, c.out_width);
        EXPECT_EQ(layer.height, c.out_height);
        EXPECT_EQ(layer.format, Image_Format::R_U16);
        EXPECT_EQ(layer.pixels.size(), size_t(c.out_width) * c.out_height * 2);
        EXPECT_EQ(layer.metadata.size(), 2u);
        kam::image_layer_fini(&layer);
    }
}

// 8-bit samples are truncated: a panorama of rows 100, 101 and 100 blends into values between
// 100 and 101, which truncate to 100 almost everywhere (rounding would give 101 half the time).
TEST_F(Transform, EightBitSamplesAreTruncated) {
    std::vector<u8> rows(4100 * 3 * 3, 100);
    std::fill(rows.begin() + 4100 * 3, rows.begin() + 4100 * 6, 101);
    kam::Image *image = kam_test::make_image(Image_Format::SRGB, 4100, 3, rows);
    ASSERT_TRUE(kam::image_transform(image, kts::context()));
    const kam::Image_Layer *layer = image->layers[0];
    ASSERT_EQ(layer->format, Image_Format::SRGB);
    ASSERT_EQ(layer->width, 2050u);
    size_t hundred = 0, other = 0;
    for (u8 v : layer->pixels) (v == 100 ? hundred : other)++;
    EXPECT_GT(hundred, layer->pixels.size() * 99 / 100);
    kam::image_free(image);
}

}  // namespace
