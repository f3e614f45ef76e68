// The image model: formats, layers, half precision and the conversions in place.
#include "kam/kam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using kam::Image_Format;
using kam::Pixel_Mode;
using core::u16;
using core::u32;
using core::u8;

// Copies the raw bytes in the machine's own byte order, so the expected values built by the
// helpers below match multi-byte samples as they lie in a layer's memory.
std::vector<u8> bytes_of(const void *data, size_t size) {
    const u8 *p = static_cast<const u8 *>(data);
    return std::vector<u8>(p, p + size);
}
// The size is the element count times four, the width of one sample; 16-bit samples use two. A
// wrong factor would cut the slice short or read past the list.
std::vector<u8> f32s(std::initializer_list<float> v) { return bytes_of(v.begin(), v.size() * 4); }
std::vector<u8> u16s(std::initializer_list<u16> v) { return bytes_of(v.begin(), v.size() * 2); }
std::vector<u8> u32s(std::initializer_list<u32> v) { return bytes_of(v.begin(), v.size() * 4); }
// Goes through kam::float_to_half, so expected values built here are only as good as that
// conversion, which the Half tests pin down separately with literal bit patterns.
std::vector<u8> f16s(std::initializer_list<float> v) {
    std::vector<u16> h;
    for (float f : v) h.push_back(kam::float_to_half(f));
    return bytes_of(h.data(), h.size() * 2);
}

// An owned copy lets EXPECT_EQ compare length and content at once, and works the same for owned,
// borrowed and empty layers.
std::vector<u8> pixels_of(const kam::Image_Layer *layer) {
    return std::vector<u8>(layer->pixels.begin(), layer->pixels.end());
}

TEST(Image_Format, TableIsConsistent) {
    for (size_t i = 0; i < kam::IMAGE_FORMAT_COUNT; i++) {
        Image_Format f = Image_Format(i);
        const kam::Image_Format_Info &info = kam::image_format_info(f);
        ASSERT_GE(info.channels, 1u) << info.name;
        ASSERT_LE(info.channels, 4u) << info.name;
        // Each channel must take a whole number of bytes: RGB_F16 has 48 bits per pixel and 48 %
        // 24 is 0.
        EXPECT_EQ(info.bits_per_pixel % (8 * info.channels), 0u) << info.name;
        // Twins keep the channel count (the GPU twin adds one).
        if (info.single_twin != Image_Format::NONE) {
            EXPECT_EQ(kam::image_format_info(info.single_twin).channels, info.channels);
        }
        if (info.unorm8_twin != Image_Format::NONE) {
            EXPECT_EQ(kam::image_format_info(info.unorm8_twin).channels, info.channels);
        }
        // Only three-channel formats may name a GPU twin, and the twin keeps the component type,
        // so widening a pixel adds a fourth sample without touching the first three.
        if (info.gpu_twin != Image_Format::NONE) {
            EXPECT_EQ(info.channels, 3u);
            EXPECT_EQ(kam::image_format_info(info.gpu_twin).channels, 4u);
            EXPECT_EQ(kam::image_format_info(info.gpu_twin).component, info.component);
        }
    }
    // Six bytes per pixel, three channels of two bytes, give 90 bytes for 3 x 5.
    EXPECT_EQ(kam::image_format_byte_size(Image_Format::RGB_F16, 3, 5), 3u * 5 * 6);
    // Sixteen bytes per pixel times nearly 2^64 pixels does not fit in 64 bits. The result must
    // stick at the maximum, since a wrapped product would look like a small, plausible size.
    EXPECT_EQ(kam::image_format_byte_size(Image_Format::RGBA_U32, 0xFFFFFFFF, 0xFFFFFFFF), UINT64_MAX);
    EXPECT_EQ(kam::image_format_byte_size(Image_Format::NONE, 4, 4), 0u);
    EXPECT_EQ(kam::image_format_from(kam::Component_Type::UNORM8, 3), Image_Format::RGB_UNORM8);
    EXPECT_EQ(kam::image_format_from(kam::Component_Type::F16, 2), Image_Format::RG_F16);
    // No format has five channels, so the lookup answers NONE instead of the nearest match.
    EXPECT_EQ(kam::image_format_from(kam::Component_Type::U32, 5), Image_Format::NONE);
}

TEST(Half, KnownValues) {
    struct Case {
        u16 half;
        float value;
    };
    const Case cases[] = {
        {0x0000, 0.0f},           {0x8000, -0.0f},       {0x3C00, 1.0f},         {0xC000, -2.0f},
        {0x3800, 0.5f},           {0x7BFF, 65504.0f},    {0x0400, 6.103515625e-05f},  // smallest normal
        {0x0001, 5.9604644775390625e-08f},  // smallest subnormal
        {0x03FF, 6.097555160522461e-05f},   // largest subnormal
        {0x7C00, INFINITY},       {0xFC00, -INFINITY},
    };
    // Each pair is checked in both directions. Since 0.0f == -0.0f, the first check cannot tell
    // the two zeros apart; the sign bit of 0x8000 is pinned by the second.
    for (const Case &c : cases) {
        EXPECT_EQ(kam::half_to_float(c.half), c.value) << std::hex << c.half;
        EXPECT_EQ(kam::float_to_half(c.value), c.half) << c.value;
    }
    // NaN stays out of the table because it compares unequal even to itself.
    EXPECT_TRUE(std::isnan(kam::half_to_float(0x7E00)));
    // A half is NaN when its five exponent bits are all set and its ten mantissa bits are not all
    // zero; with a zero mantissa it would be infinity. Sign and payload are left open.
    EXPECT_EQ(kam::float_to_half(NAN) & 0x7C00, 0x7C00);
    EXPECT_NE(kam::float_to_half(NAN) & 0x03FF, 0);
}

// Halves just above 1 are 1/1024 apart, so 1 + 1/2048 is a tie. Rounding ties to even would give
// 0x3C00 there, which makes it the case that tells the two rules apart; 1 + 3/2048 gives 0x3C02
// under either. At the top, 65520 lies midway between 65504 and 65536, the first value out of
// range.
TEST(Half, RoundsToNearestWithTiesAwayFromZero) {
    struct Case {
        float value;
        u16 half;
    };
    const Case cases[] = {
        {1.0f + 1.0f / 2048, 0x3C01},        // exactly between 1 and the next half: away from zero
        {-(1.0f + 1.0f / 2048), 0xBC01},
        {1.0f + 1.0f / 4096, 0x3C00},        // below the middle
        {1.0f + 3.0f / 2048, 0x3C02},        // between 0x3C01 and 0x3C02: away
        {65519.0f, 0x7BFF},                  // just below the middle to infinity
        {65520.0f, 0x7C00},                  // the middle rounds up into infinity
        {1e10f, 0x7C00},
        {2.98023223876953125e-08f, 0x0001},  // half the smallest subnormal: away from zero
        {2.0e-08f, 0x0000},
        {1e-30f, 0x0000},
        {24404.6f, 0x75F5},                  // 24400: the spacing there is 16
    };
    // Checked in one direction only, as these inputs lie between halves or out of their range and
    // cannot come back unchanged.
    for (const Case &c : cases) EXPECT_EQ(kam::float_to_half(c.value), c.half) << c.value;
}

TEST(Half, EveryHalfSurvivesARoundTrip) {
    // The counter is wider than a half on purpose: a u16 would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (u32 h = 0; h < 0x10000; h++) {
        float f = kam::half_to_float(u16(h));
        // Many bit patterns are NaN, and a round trip need not keep their payload, so they are
        // skipped. Infinities, subnormals and both zeros are still checked.
        if (std::isnan(f)) continue;
        ASSERT_EQ(kam::float_to_half(f), h) << std::hex << h;
    }
}

// A name is refused when it is empty or already taken, compared with case: "Main" may stand beside
// "main". A refusal is reported as null.
TEST(Image, LayerNamesAreUniqueAndExact) {
    kam::Image *image = kam::image_new("picture");
    ASSERT_NE(image, nullptr);
    EXPECT_NE(kam::image_add_layer(image, "main", Image_Format::SRGBA, 1, 1, {}, Pixel_Mode::COPY), nullptr);
    EXPECT_EQ(kam::image_add_layer(image, "main", Image_Format::SRGBA, 1, 1, {}, Pixel_Mode::COPY), nullptr);
    EXPECT_NE(kam::image_add_layer(image, "Main", Image_Format::SRGBA, 1, 1, {}, Pixel_Mode::COPY), nullptr);
    EXPECT_EQ(kam::image_add_layer(image, "", Image_Format::SRGBA, 1, 1, {}, Pixel_Mode::COPY), nullptr);
    EXPECT_EQ(kam::image_add_layer(image, "bad", Image_Format::NONE, 1, 1, {}, Pixel_Mode::COPY), nullptr);
    // The three refused calls must leave no entry behind, so just the two accepted layers remain,
    // in the order they were added.
    ASSERT_EQ(image->layers.size(), 2u);
    EXPECT_EQ(kam::image_find_layer(image, "Main"), image->layers[1]);
    kam::image_free(image);
}

TEST(Image, PixelSlicesMustMatchTheFormat) {
    kam::Image *image = kam::image_new("");
    // Copy mode with no slice: zero-filled pixels of the format's size.
    kam::Image_Layer *zeros = kam::image_add_layer(image, "a", Image_Format::RGB_UNORM8, 3, 2, {}, Pixel_Mode::COPY);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(pixels_of(zeros), std::vector<u8>(18, 0));
    EXPECT_TRUE(zeros->owns_pixels);

    // 3 x 2 pixels of three bytes need 18, so 17 is one byte short and must be refused in each
    // mode.
    std::vector<u8> short_slice(17, 7), exact(18, 7);
    // A refused ADOPT must not take ownership: short_slice is a vector's storage, and releasing it
    // here would free memory that the vector frees again.
    for (Pixel_Mode mode : {Pixel_Mode::COPY, Pixel_Mode::BORROW, Pixel_Mode::ADOPT}) {
        EXPECT_EQ(kam::image_add_layer(image, "b", Image_Format::RGB_UNORM8, 3, 2, short_slice, mode), nullptr);
        // The same refusal without an image. A failed init has to leave the layer with no name and
        // no pixels, and it goes out of scope here without image_layer_fini.
        kam::Image_Layer layer;
        EXPECT_FALSE(kam::image_layer_init(&layer, "b", Image_Format::RGB_UNORM8, 3, 2, short_slice, mode));
        EXPECT_TRUE(layer.name.empty());
        EXPECT_TRUE(layer.pixels.empty());
    }
    kam::Image_Layer *borrowed =
        kam::image_add_layer(image, "c", Image_Format::RGB_UNORM8, 3, 2, exact, Pixel_Mode::BORROW);
    ASSERT_NE(borrowed, nullptr);
    // Equal addresses prove that nothing was copied. The vector must therefore outlive the layer.
    EXPECT_EQ(borrowed->pixels.data(), exact.data());
    EXPECT_FALSE(borrowed->owns_pixels);

    // The buffer comes from pixels_allocate, not from a vector, because an adopting layer becomes
    // its owner and releases it with the image.
    u8 *adopted = kam::pixels_allocate(18, true);
    kam::Image_Layer *owner = kam::image_add_layer(image, "d", Image_Format::RGB_UNORM8, 3, 2, {adopted, 18},
                                                   Pixel_Mode::ADOPT);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->pixels.data(), adopted);
    EXPECT_TRUE(owner->owns_pixels);

    // A zero-sized layer is valid and empty.
    kam::Image_Layer *empty = kam::image_add_layer(image, "e", Image_Format::R_F32, 0, 5, {}, Pixel_Mode::COPY);
    // Zero pixels still give a layer, so a null result means refusal and not emptiness.
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->pixels.empty());
    kam::image_free(image);  // frees the adopted buffer, leaves `exact` alone
    EXPECT_EQ(exact, std::vector<u8>(18, 7));
}

// Adding a key that exists returns false and keeps the first value; it does not overwrite.
TEST(Image, MetadataKeysAreNotReplaced) {
    kam::Image_Layer layer;
    ASSERT_TRUE(kam::image_layer_init(&layer, "x", Image_Format::R_U8, 1, 1, {}, Pixel_Mode::COPY));
    EXPECT_TRUE(kam::image_layer_add_metadata(&layer, "k", "first"));
    EXPECT_FALSE(kam::image_layer_add_metadata(&layer, "k", "second"));
    EXPECT_EQ(layer.metadata.at("k"), "first");
    // This layer belongs to no image, so it is ended by hand; image_free ends the layers in the
    // other tests.
    kam::image_layer_fini(&layer);
    EXPECT_TRUE(layer.metadata.empty());
}

// One row per conversion case: the layer before, the procedure, and the layer after.
TEST(Image, Conversions) {
    // TO_GPU adds a fourth channel to three-channel layers, and its fill depends on the component
    // type: 1.0 for floats, the maximum for normalised samples (255 or 65535) and 0 for plain
    // integers.
    enum Op { HALF_TO_SINGLE, TO_UNORM8, TO_GPU };
    struct Case {
        const char *what;
        Op op;
        Image_Format in;
        // The height is 1 in each case, so `pixels` holds width times the channel count: RG_F16 at
        // width 2 takes four floats.
        u32 width;
        std::vector<u8> pixels;
        // The procedure's return value. True with `out` NONE means there was nothing to do, as
        // with SRGBA to 8 bits; false means the format was refused. The pixels stay as they were
        // in both.
        bool ok;
        Image_Format out;  // NONE: unchanged
        std::vector<u8> expected;
    };
    // 2^-24, the value of half 0x0001. It is subnormal as a half but normal as a float, so
    // widening must be exact.
    const float tiny = 5.9604644775390625e-08f;
    // The display curve rows fit 255 * v^(1/2.4): 0.5 gives about 191.0 and 0.25 about 143.1.
    // Values above 1 end at 255, and so do negative ones and NaN, which come out white, not black.
    const Case cases[] = {
        {"F32 display curve", TO_UNORM8, Image_Format::R_F32, 5, f32s({0.0f, 0.5f, 1.0f, 4.0f, -1.0f}), true,
         Image_Format::R_UNORM8, {0, 191, 255, 255, 255}},
        {"F32 NaN is white", TO_UNORM8, Image_Format::R_F32, 1, f32s({NAN}), true, Image_Format::R_UNORM8, {255}},
        {"F16 display curve", TO_UNORM8, Image_Format::RG_F16, 2, f16s({0.0f, 0.5f, 0.25f, 8.0f}), true,
         Image_Format::RG_UNORM8, {0, 191, 143, 255}},
        {"F32 RGBA", TO_UNORM8, Image_Format::RGBA_F32, 1, f32s({0.01f, 0.2f, 0.9f, 1.0f}), true,
         Image_Format::RGBA_UNORM8, {37, 130, 244, 255}},
        {"UNORM16 refused", TO_UNORM8, Image_Format::RGBA_UNORM16, 1, u16s({1, 2, 3, 4}), false, Image_Format::NONE,
         u16s({1, 2, 3, 4})},
        {"U8 refused", TO_UNORM8, Image_Format::R_U8, 1, {9}, false, Image_Format::NONE, {9}},
        {"SRGBA already 8-bit", TO_UNORM8, Image_Format::SRGBA, 1, {1, 2, 3, 4}, true, Image_Format::NONE,
         {1, 2, 3, 4}},
        {"half to single exact", HALF_TO_SINGLE, Image_Format::RGB_F16, 1, u16s({0x3800, 0x0001, 0xFC00}), true,
         Image_Format::RGB_F32, f32s({0.5f, tiny, -INFINITY})},
        {"single refused", HALF_TO_SINGLE, Image_Format::R_F32, 1, f32s({2.0f}), false, Image_Format::NONE,
         f32s({2.0f})},
        {"GPU F16 alpha one", TO_GPU, Image_Format::RGB_F16, 1, f16s({0.5f, 0.25f, 2.0f}), true,
         Image_Format::RGBA_F16, f16s({0.5f, 0.25f, 2.0f, 1.0f})},
        {"GPU UNORM16 alpha", TO_GPU, Image_Format::RGB_UNORM16, 1, u16s({1, 2, 3}), true,
         Image_Format::RGBA_UNORM16, u16s({1, 2, 3, 65535})},
        {"GPU U32 fourth zero", TO_GPU, Image_Format::RGB_U32, 1, u32s({7, 8, 9}), true, Image_Format::RGBA_U32,
         u32s({7, 8, 9, 0})},
        {"GPU F32 two pixels", TO_GPU, Image_Format::RGB_F32, 2, f32s({1, 2, 3, 4, 5, 6}), true,
         Image_Format::RGBA_F32, f32s({1, 2, 3, 1, 4, 5, 6, 1})},
        {"GPU sRGB", TO_GPU, Image_Format::SRGB, 2, {1, 2, 3, 4, 5, 6}, true, Image_Format::SRGBA,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"GPU U8 fourth zero", TO_GPU, Image_Format::RGB_U8, 1, {1, 2, 3}, true, Image_Format::RGBA_U8, {1, 2, 3, 0}},
        {"GPU leaves RGBA", TO_GPU, Image_Format::RGBA_F32, 1, f32s({1, 2, 3, 4}), true, Image_Format::NONE,
         f32s({1, 2, 3, 4})},
        {"GPU leaves grey", TO_GPU, Image_Format::R_UNORM8, 1, {5}, true, Image_Format::NONE, {5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kam::Image *image = kam::image_new("");
        std::vector<u8> in = c.pixels;
        // A layer in front puts the converted one at index 1, so a conversion that moved it within
        // the list would be noticed.
        ASSERT_NE(kam::image_add_layer(image, "before", Image_Format::SRGBA, 1, 1, {}, Pixel_Mode::COPY), nullptr);
        // COPY gives the layer a buffer of its own, so the conversion can write in place or
        // replace it without touching `in`.
        kam::Image_Layer *layer = kam::image_add_layer(image, "main", c.in, c.width, 1, in, Pixel_Mode::COPY);
        ASSERT_NE(layer, nullptr);
        ASSERT_TRUE(kam::image_layer_add_metadata(layer, "note", "kept only when unchanged"));
        bool ok = c.op == HALF_TO_SINGLE ? kam::image_layer_half_to_single(layer)
                  : c.op == TO_UNORM8    ? kam::image_layer_to_unorm8(layer)
                                         : kam::image_layer_to_gpu(layer);
        EXPECT_EQ(ok, c.ok);
        // The layer keeps its place and its name whatever happened.
        ASSERT_EQ(image->layers.size(), 2u);
        EXPECT_EQ(image->layers[1], layer);
        EXPECT_EQ(layer->name, "main");
        EXPECT_EQ(layer->format, c.out == Image_Format::NONE ? c.in : c.out);
        EXPECT_EQ(pixels_of(layer), c.expected);
        // A conversion that made a new buffer dropped the metadata.
        EXPECT_EQ(layer->metadata.size(), c.out == Image_Format::NONE ? 1u : 0u);
        kam::image_free(image);
    }
}

// The sizes show that pixels grow along with the format: 2 x 2 goes from 12 to 16 bytes, and 1 x 3
// floats from 36 to 48.
TEST(Image, ToGpuConvertsEveryLayer) {
    kam::Image *image = kam::image_new("");
    ASSERT_NE(kam::image_add_layer(image, "a", Image_Format::SRGB, 2, 2, {}, Pixel_Mode::COPY), nullptr);
    ASSERT_NE(kam::image_add_layer(image, "b", Image_Format::RGB_F32, 1, 3, {}, Pixel_Mode::COPY), nullptr);
    ASSERT_TRUE(kam::image_to_gpu(image));
    EXPECT_EQ(image->layers[0]->format, Image_Format::SRGBA);
    EXPECT_EQ(image->layers[0]->pixels.size(), 16u);
    EXPECT_EQ(image->layers[1]->format, Image_Format::RGBA_F32);
    EXPECT_EQ(image->layers[1]->pixels.size(), 48u);
    kam::image_free(image);
}

TEST(Image, CloneCopiesOrBorrows) {
    kam::Image *image = kam::image_new("source");
    std::vector<u8> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    // The source itself borrows, so the clone made without the flag shows that ownership follows
    // the flag and not the source layer's mode.
    kam::Image_Layer *layer =
        kam::image_add_layer(image, "main", Image_Format::RG_UNORM8, 2, 2, pixels, Pixel_Mode::BORROW);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(kam::image_layer_add_metadata(layer, "k", "v"));
    ASSERT_NE(kam::image_add_layer(image, "depth", Image_Format::R_F32, 2, 1, {}, Pixel_Mode::COPY), nullptr);

    for (core::u64 flags : {core::u64(0), kam::IMAGE_CLONE_BORROW}) {
        auto *clone = static_cast<kam::Image *>(kam::image_clone(nullptr, image, flags));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->name, "source");
        ASSERT_EQ(clone->layers.size(), 2u);
        const kam::Image_Layer *c = clone->layers[0];
        EXPECT_EQ(c->name, "main");
        EXPECT_EQ(c->format, Image_Format::RG_UNORM8);
        EXPECT_EQ(pixels_of(c), pixels);
        EXPECT_EQ(c->metadata, layer->metadata);
        bool borrow = flags & kam::IMAGE_CLONE_BORROW;
        EXPECT_EQ(c->owns_pixels, !borrow);
        // The addresses must match exactly when borrowing was asked for; a match without the flag
        // would mean the copy still shares the caller's memory.
        EXPECT_EQ(c->pixels.data() == pixels.data(), borrow);
        // Each clone goes before its source, since a borrowing clone points at pixels it does not
        // own.
        kam::image_destroy(nullptr, clone);
    }
    // Destroying the borrowing clone must neither free nor alter the shared pixels.
    EXPECT_EQ(pixels, (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(kam::image_clone(nullptr, nullptr, 0), nullptr);
    kam::image_free(image);
}

}  // namespace
