// The arithmetic of image export without a GPU: flipbook and sequence cell geometry, the
// readback size, the split of a readback into tiles, and the tile copy (row flip, channel maps,
// luminance).
#include "fumoraxy2/export_simulation/export_simulation.h"

#include "kam/kam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u8;
using core::usize;

nodes::Node_Render flipbook(f64 columns, f64 rows, f64 width, f64 height) {
    nodes::Node_Render r{};
    r.export_mode = nodes::Export_Image_Mode::Flipbook;
    r.sizes.flipbook_col_row = {graph::Integer(columns), graph::Integer(rows)};
    r.sizes.flipbook_size[0] = graph::Integer(width);
    r.sizes.flipbook_size[1] = graph::Integer(height);
    return r;
}

TEST(Image_Export_Cells, FlipbookCellsRoundTheirEdgesInward) {
    // 3 x 2 cells on 100 x 100: cw = 33.33, ch = 50.
    const nodes::Node_Render r = flipbook(3, 2, 100, 100);
    struct Case {
        i64 index;
        u32 x, y, w, h;
        f32 offset_x, offset_y;  // (ceil(c cw) - c cw + 0.5, the same for the row from the bottom)
    };
    const f32 cw = 100.0f / 3;
    const Case cases[] = {
        {0, 0, 0, 33, 50, 0.5f, 0.5f},
        {1, 34, 0, 32, 50, std::ceil(cw) - cw + 0.5f, 0.5f},
        {2, 67, 0, 33, 50, std::ceil(2 * cw) - 2 * cw + 0.5f, 0.5f},
        {4, 34, 50, 32, 50, std::ceil(cw) - cw + 0.5f, 0.5f},
        {5, 67, 50, 33, 50, std::ceil(2 * cw) - 2 * cw + 0.5f, 0.5f},
        // Beyond the sheet: nothing to render or write.
        {6, 0, 0, 0, 0, 0, 0},
        {-1, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        const main::Export_Cell cell = main::export_cell_geometry(r, c.index);
        EXPECT_EQ(cell.x, c.x);
        EXPECT_EQ(cell.y, c.y);
        EXPECT_EQ(cell.width, c.w);
        EXPECT_EQ(cell.height, c.h);
        EXPECT_FLOAT_EQ(cell.pixel_offset[0], c.offset_x);
        EXPECT_FLOAT_EQ(cell.pixel_offset[1], c.offset_y);
    }
    // Column 33 lies in no cell; the readback buffers hold the rounded-up cell.
    EXPECT_EQ(main::export_readback_size(r), (std::array<u32, 2>{34, 50}));

    // Rows count from the bottom for the offset: 3 rows of 10 on 10 pixels, ch = 3.33.
    const nodes::Node_Render tall = flipbook(1, 3, 10, 10);
    const f32 ch = 10.0f / 3;
    EXPECT_FLOAT_EQ(main::export_cell_geometry(tall, 0).pixel_offset[1], std::ceil(2 * ch) - 2 * ch + 0.5f);
    EXPECT_FLOAT_EQ(main::export_cell_geometry(tall, 2).pixel_offset[1], 0.5f);
    EXPECT_EQ(main::export_cell_geometry(tall, 1).y, 4u);

    // A sequence renders the whole sprite; a flipbook without cells renders nothing.
    nodes::Node_Render seq{};
    seq.export_mode = nodes::Export_Image_Mode::Sequence;
    seq.sizes.sprite_size[0] = graph::Integer(64.4);
    seq.sizes.sprite_size[1] = graph::Integer(47.5);
    const main::Export_Cell whole = main::export_cell_geometry(seq, 7);
    EXPECT_EQ((std::array<u32, 4>{whole.x, whole.y, whole.width, whole.height}), (std::array<u32, 4>{0, 0, 64, 48}));
    EXPECT_EQ(whole.pixel_offset, (std::array<f32, 2>{0, 0}));
    EXPECT_EQ(main::export_readback_size(seq), (std::array<u32, 2>{64, 48}));
    EXPECT_EQ(main::export_readback_size(flipbook(0, 2, 100, 100)), (std::array<u32, 2>{0, 0}));
    EXPECT_EQ(main::export_cell_geometry(flipbook(0, 2, 100, 100), 0).width, 0u);
}

// --- tiles ---

struct Fixture_Image {
    nodes::Node_Render_Destination destination;
    main::Export_Image image;
};

void make_image(Fixture_Image *f, u32 w, u32 h, i64 channels, bool half) {
    f->destination.name = "out";
    f->destination.channel_count = channels;
    f->image.width = w;
    f->image.height = h;
    f->image.bytes_per_pixel = channels * (half ? 2 : 1);
    const usize size = usize(w) * h * usize(f->image.bytes_per_pixel);
    f->image.pixels = main::Aligned_Bytes(static_cast<u8 *>(std::aligned_alloc(16, (size + 15) / 16 * 16)));
    std::memset(f->image.pixels.get(), 0, size);
    f->image.destination = &f->destination;
}

TEST(Image_Export_Tiles, ReadbackSplitsIntoTilesPerChannelMap) {
    // A 100 x 70 capture: tiles of 64 x 64, 36 x 64, 64 x 6 and 36 x 6, rows of tiles first, for
    // each of the two channel maps.
    std::vector<u8> bytes(100 * 70 * 4);
    main::Readback_Buffer buffer;
    buffer.size = i64(bytes.size());
    buffer.width = 100;
    buffer.height = 70;
    buffer.mapped = bytes.data();
    Fixture_Image a, b;
    make_image(&a, 200, 100, 4, false);
    make_image(&b, 200, 100, 1, false);
    main::Readback_Slot slot;
    slot.buffers = {&buffer};
    main::Readback_Copy copy;
    copy.buffer = &buffer;
    copy.x = 10;
    copy.y = 20;
    copy.channel_maps = {{{0, 1, 2, -1}, &a.image}, {{3, -1, -1, -1}, &b.image}};
    slot.copies.push_back(copy);
    std::vector<main::Tile_Copy> tiles;
    ASSERT_TRUE(main::build_tile_copies(slot, &tiles));
    struct Want {
        u32 sx, sy, dx, dy, w, h;
        bool luminance;
        u32 channels;
    };
    const Want want[] = {
        {0, 0, 10, 20, 64, 64, false, 4}, {64, 0, 74, 20, 36, 64, false, 4},
        {0, 64, 10, 84, 64, 6, false, 4}, {64, 64, 74, 84, 36, 6, false, 4},
        {0, 0, 10, 20, 64, 64, true, 1},  {64, 0, 74, 20, 36, 64, true, 1},
        {0, 64, 10, 84, 64, 6, true, 1},  {64, 64, 74, 84, 36, 6, true, 1},
    };
    ASSERT_EQ(tiles.size(), std::size(want));
    for (usize i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        const main::Tile_Copy &t = tiles[i];
        EXPECT_EQ((std::array<u32, 6>{t.source_x, t.source_y, t.destination_x, t.destination_y, t.width, t.height}),
                  (std::array<u32, 6>{want[i].sx, want[i].sy, want[i].dx, want[i].dy, want[i].w, want[i].h}));
        EXPECT_EQ(t.luminance, want[i].luminance);
        EXPECT_EQ(t.channel_count, want[i].channels);
        EXPECT_EQ(t.source_width, 100u);
        EXPECT_EQ(t.source_height, 70u);
    }

    // A cell that would reach past its image, or a capture larger than its buffer, is refused.
    slot.copies[0].x = 150;
    EXPECT_FALSE(main::build_tile_copies(slot, &tiles));
    slot.copies[0].x = 10;
    buffer.size = 100 * 70 * 4 - 1;
    EXPECT_FALSE(main::build_tile_copies(slot, &tiles));
}

// A 2 x 3 buffer copied whole into a 2 x 3 image through one map.
template <class T>
std::vector<T> copy_through(const std::vector<T> &texels, std::array<i32, 4> map, i64 channels, std::vector<T> image) {
    main::Tile_Copy t;
    t.source = reinterpret_cast<const u8 *>(texels.data());
    t.source_size = texels.size() * sizeof(T);
    t.destination = reinterpret_cast<u8 *>(image.data());
    t.destination_size = image.size() * sizeof(T);
    t.source_width = t.destination_width = t.width = 2;
    t.source_height = t.destination_height = t.height = 3;
    t.source_index = map;
    t.luminance = std::find(map.begin(), map.end(), 3) != map.end();
    t.channel_count = u32(channels);
    t.half = sizeof(T) == 2;
    main::run_tile_copy(t);
    return image;
}

TEST(Image_Export_Tiles, TileCopyFlipsRowsAndFollowsTheMap) {
    // Texel (x, y) of the buffer (rows bottom-up) is (10 y + x, 100 + y, 200 + x, 77).
    std::vector<u8> texels;
    for (u8 y = 0; y < 3; ++y)
        for (u8 x = 0; x < 2; ++x) texels.insert(texels.end(), {u8(10 * y + x), u8(100 + y), u8(200 + x), 77});
    struct Case {
        const char *what;
        std::array<i32, 4> map;
        i64 channels;
        std::vector<u8> expected;  // the image rows top-down, starting from 9s
    };
    const Case cases[] = {
        // B into R, R into B, G kept, A untouched (stays 9); the top row is the buffer's last.
        {"swap", {2, 1, 0, -1}, 4,
         {200, 102, 20, 9, 201, 102, 21, 9, 200, 101, 10, 9, 201, 101, 11, 9, 200, 100, 0, 9, 201, 100, 1, 9}},
        // Only the destination's first two channels exist; the texel's alpha is never copied.
        {"two channels", {1, 0, 2, 0}, 2, {102, 20, 102, 21, 101, 10, 101, 11, 100, 0, 100, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(copy_through(texels, c.map, c.channels, std::vector<u8>(c.expected.size(), 9)), c.expected);
    }

    // Luminance of the gamma-decoded bytes: white stays 255, black 0, grey its own value.
    const std::vector<u8> greys = {255, 255, 255, 0, 0, 0, 0, 255, 128, 128, 128, 0,
                                   1,   1,   1,   0, 254, 254, 254, 0, 255, 0, 0, 0};
    const std::vector<u8> lum = copy_through(greys, {3, -1, -1, -1}, 1, std::vector<u8>(6, 9));
    // Rows flipped: image row 0 = buffer row 2 = (1, 254), ... ; pure red gives 0.2126^(1/2.2).
    const u8 red = u8(std::pow(0.2126, 1 / 2.2) * 255);
    EXPECT_EQ(lum, (std::vector<u8>{254, red, 128, 1, 255, 0}));

    // Half floats: the linear weighted sum.
    std::vector<u16> halves;
    for (int i = 0; i < 6; ++i)
        for (f32 v : {0.5f * f32(i), 1.0f, 2.0f, 3.0f}) halves.push_back(kam::float_to_half(v));
    const std::vector<u16> hl = copy_through(halves, {3, 0, -1, -1}, 2, std::vector<u16>(12, 0));
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 2; ++x) {
            const int src = (2 - row) * 2 + x;
            const f32 r = 0.5f * f32(src);
            EXPECT_NEAR(kam::half_to_float(hl[usize(row * 2 + x) * 2]), 0.2126 * r + 0.7152 + 0.0722 * 2, 2e-3);
            EXPECT_EQ(kam::half_to_float(hl[usize(row * 2 + x) * 2 + 1]), r);
        }
}

}  // namespace
