// The gradient texture cache on a toolkit context: rows found again by content, new rows for
// any change, least-recently-drawn replacement, and one upload for a frame of many new rows
// (counted at the back end).
#include "../toolkit_harness.h"
#include "kui/color_gradient/kui_color_gradient.h"

#include <gtest/gtest.h>

namespace {

using namespace kui_color_gradient;
using color_gradient::Color_Gradient;
using color_gradient::Color_Space;

int texture_updates = 0;

Color_Gradient ramp(f64 position) { return {Color_Space::sRGB, {{{0, 0, 0, 1}, position}, {{1, 1, 1, 1}, 1}}}; }

struct Cache_Scene {
    kui_test::Toolkit tk;
    kui_renderer::Backend counting;
    Cache_Scene() {
        counting = *tk.ctx->renderer.backend;
        counting.texture_update = [](void *state, kui_renderer::Texture *t, const kui_renderer::Image &image) {
            texture_updates++;
            kui_renderer::null_backend.texture_update(state, t, image);
        };
        tk.ctx->renderer.backend = &counting;
        texture_updates = 0;
    }
    ~Cache_Scene() { tk.ctx->renderer.backend = &kui_renderer::null_backend; }
    i64 row_of(const Color_Gradient &g) {
        kui_renderer::Texture_Id t = 0;
        return update_texture(tk.ctx, g, &t);
    }
};

TEST(Gradient_Cache, RowsAreFoundByContentAndUploadedOnceAFrame) {
    Cache_Scene s;
    std::vector<Color_Gradient> many;
    for (int i = 0; i < 10; i++) many.push_back(ramp(i / 20.0));
    std::vector<i64> rows;
    s.tk.frame([&] {
        for (const Color_Gradient &g : many) rows.push_back(s.row_of(g));
        EXPECT_EQ(s.row_of(many[0]), rows[0]);  // twice in a frame: one row
    });
    EXPECT_EQ(rows, (std::vector<i64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(texture_updates, 1);

    // Unchanged gradients in later frames: no upload.
    s.tk.frame([&] {
        for (const Color_Gradient &g : many) s.row_of(g);
    });
    EXPECT_EQ(texture_updates, 1);

    // Any change gives another row: a position, the key order, the colour space. Equal
    // contents in another object share the row.
    Color_Gradient moved = many[3];
    moved.keys[0].position += 1e-12;
    Color_Gradient swapped = many[3];
    std::swap(swapped.keys[0], swapped.keys[1]);
    Color_Gradient other_space = many[3];
    other_space.color_space = Color_Space::OKLab;
    const Color_Gradient copy = many[3];
    s.tk.frame([&] {
        EXPECT_EQ(s.row_of(moved), 10);
        EXPECT_EQ(s.row_of(swapped), 11);
        EXPECT_EQ(s.row_of(other_space), 12);
        EXPECT_EQ(s.row_of(copy), 3);
    });
    EXPECT_EQ(texture_updates, 2);
}

TEST(Gradient_Cache, TheRowDrawnLongestAgoIsReplaced) {
    Gradient_Rows rows;
    bool miss = false;
    // All 512 rows in frame 1: the 513th takes row 0.
    for (u64 h = 1; h <= 512; h++) ASSERT_EQ(find_gradient_row(&rows, h, 1, &miss), i64(h - 1));
    EXPECT_EQ(find_gradient_row(&rows, 513, 1, &miss), 0);
    EXPECT_TRUE(miss);
    // Row 5 drawn in frame 2, row 0 in frame 3: the next new one goes to row 1.
    EXPECT_EQ(find_gradient_row(&rows, 6, 2, &miss), 5);
    EXPECT_FALSE(miss);
    EXPECT_EQ(find_gradient_row(&rows, 513, 3, &miss), 0);
    EXPECT_EQ(find_gradient_row(&rows, 514, 4, &miss), 1);
    EXPECT_TRUE(miss);
}

TEST(Gradient_Cache, HashIsFnv1OverColourSpaceAndKeys) {
    // FNV-1 of the single byte 0 (no keys): multiply first, then xor.
    EXPECT_EQ(hash_gradient(Color_Gradient{Color_Space::sRGB, {}}), 0xcbf29ce484222325ull * 0x100000001b3ull);
    EXPECT_NE(hash_gradient(Color_Gradient{Color_Space::RGB, {}}), hash_gradient(Color_Gradient{Color_Space::sRGB, {}}));

    std::vector<color_gradient::Color> colors(GRADIENT_CACHE_SIZE);
    color_gradient::sample_to_array(ramp(0), colors);
    std::array<u8, GRADIENT_CACHE_SIZE * 4> row{};
    write_gradient_u8(row, colors);
    EXPECT_EQ((std::array<u8, 4>{row[0], row[1], row[2], row[3]}), (std::array<u8, 4>{0, 0, 0, 255}));
    EXPECT_EQ((std::array<u8, 4>{row[2044], row[2045], row[2046], row[2047]}), (std::array<u8, 4>{255, 255, 255, 255}));
}

TEST(Gradient_Cache, TwoSwatchesOfEqualGradientsShareARowButNotAnId) {
    Cache_Scene s;
    const Color_Gradient a = ramp(0.2), b = ramp(0.2);
    std::vector<u64> ids;
    s.tk.frame([&] {
        if (!kui::begin_window(s.tk.ctx, "Main", {0, 0, 400, 300}, kui::Widget_Flags::No_Title)) return;
        const kui::Unit w[] = {kui::Unit(100)};
        kui::layout_set_row(s.tk.ctx, w, {}, true);
        (void)gradient_preview(s.tk.ctx, &a);
        ids.push_back(s.tk.ctx->last_id);
        (void)gradient_preview(s.tk.ctx, &b);
        ids.push_back(s.tk.ctx->last_id);
        kui::end_window(s.tk.ctx);
    });
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(texture_updates, 1);
    s.tk.frame([&] { EXPECT_EQ(s.row_of(a), 0); });
}

}  // namespace
