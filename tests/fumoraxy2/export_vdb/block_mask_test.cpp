// The export's block masks, built on the CPU from the read-back halves, cell for cell against
// the simulator's mask programs run on the same field on the software GL driver.
#include "../simulator/simulator_gl_fixture.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "gl/gl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <random>

namespace {

using core::f32;
using core::i32;
using core::i64;
using core::u16;
using core::u32;
using core::u64;
using core::u8;
using core::usize;
namespace fs = fumoraxy_simulator;

class Block_Mask : public sim_test::Simulator_Gl_Test {
protected:
    void TearDown() override {
        for (fs::Texture_Swap_Chain &c : chains) fs::delete_texture_chain(&c);
        Simulator_Gl_Test::TearDown();
    }
    fs::Texture_Swap_Chain &make(fs::Internal_Texture_Format format, u64 w, u64 h, u64 d) {
        chains.push_back(fs::make_texture_chain(fs::Texture_Name::External, format, i32(w), i32(h), i32(d), false,
                                                fs::Texture_Addressing_Mode::Clamp, false, 1));
        return chains.back();
    }
    static std::vector<u8> read_mask(const fs::Texture_Swap_Chain &c) {
        std::vector<u8> out(usize(c.size.w) * usize(c.size.h) * usize(c.size.d));
        gl::api.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::api.GetTextureSubImage(GLuint(c.current_handle), 0, 0, 0, 0, c.size.w, c.size.h, c.size.d, GL_RED_INTEGER,
                                   GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
        return out;
    }
    std::deque<fs::Texture_Swap_Chain> chains;  // stable addresses
};

// Values in about one block in six, so blocks differ, among them the halves a magnitude test can
// get wrong: signed zeros, subnormals, the halves next to each threshold, infinities and NaNs.
std::vector<u16> sparse_field(const std::array<u64, 3> &size, const std::vector<f32> &thresholds, u32 seed) {
    std::vector<u16> special = {0x0000, 0x8000, 0x0001, 0x83ff, 0x7c00, 0xfc00, 0x7e00, 0xfe01, 0x7bff, 0x3c00};
    for (f32 t : thresholds) {
        if (!std::isfinite(t)) continue;
        const u16 h = kam::float_to_half(std::fabs(t));
        for (u16 n : {u16(h - 1), h, u16(h + 1)}) special.insert(special.end(), {n, u16(n ^ 0x8000)});
    }
    std::mt19937 rng(seed);
    const auto [w, h, d] = size;
    const u64 bw = (w + 7) / 8, bh = (h + 7) / 8, bd = (d + 7) / 8;
    std::vector<bool> used(bw * bh * bd);
    for (usize i = 0; i < used.size(); ++i) used[i] = rng() % 6 == 0;
    std::vector<u16> field(w * h * d * 4, 0);
    for (u64 z = 0; z < d; ++z)
        for (u64 y = 0; y < h; ++y)
            for (u64 x = 0; x < w; ++x) {
                if (!used[(z / 8 * bh + y / 8) * bw + x / 8]) continue;
                for (u64 c = 0; c < 4; ++c) {
                    const u32 r = rng() % 1000;
                    u16 &v = field[((z * h + y) * w + x) * 4 + c];
                    if (r < 8) v = special[rng() % special.size()];
                    else if (r < 12) v = u16(rng());  // any half, NaNs included
                }
            }
    return field;
}

TEST_F(Block_Mask, equal_to_the_mask_programs) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    struct Case {
        std::array<u64, 3> size;
        std::array<f32, 4> threshold;
        u64 upscale;  // scalar blocks per velocity block
    };
    const Case cases[] = {
        {{16, 16, 16}, {0.1f, 0.1f, 0.1f, 0.1f}, 1},
        {{19, 21, 13}, {0.0f, 0.25f, -1.0f, nan}, 1},  // partial blocks on every axis
        {{40, 24, 33}, {0.05f, 0.3f, 0.5f, 0.9f}, 2},
        {{33, 17, 64}, {1e-7f, 6e-5f, 65504.0f, 1e30f}, 4},
        {{200, 8, 16}, {0.1f, 0.1f, 0.1f, 0.1f}, 1},  // long enough for blocks far from any smoke
    };
    u32 seed = 1;
    bool velocity_varies = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size[0] << "x" << c.size[1] << "x" << c.size[2]);
        const auto [w, h, d] = c.size;
        const std::array<u64, 3> sb = {(w + 7) / 8, (h + 7) / 8, (d + 7) / 8};
        const std::array<u64, 3> vb = {(sb[0] + c.upscale - 1) / c.upscale, (sb[1] + c.upscale - 1) / c.upscale,
                                       (sb[2] + c.upscale - 1) / c.upscale};
        const std::vector<u16> field =
            sparse_field(c.size, {c.threshold.begin(), c.threshold.end()}, seed++);

        fs::Texture_Swap_Chain &voxels = make(fs::Internal_Texture_Format::RGBA16F, w, h, d);
        fs::upload_texture_data(ctx, voxels, 0, i32(w), i32(h), i32(d), field.data());
        fs::Texture_Swap_Chain &gpu_scalar = make(fs::Internal_Texture_Format::R8UI, sb[0], sb[1], sb[2]);
        fs::Texture_Swap_Chain &gpu_velocity = make(fs::Internal_Texture_Format::R8UI, vb[0], vb[1], vb[2]);
        fs::Texture_Swap_Chain &gpu_dilated = make(fs::Internal_Texture_Format::R8UI, vb[0], vb[1], vb[2]);
        fs::do_vdb_mask(ctx, voxels, gpu_scalar, c.threshold);
        fs::do_vdb_mask_velocity(ctx, gpu_scalar, gpu_velocity, i32(c.upscale));
        fs::copy_texture_chain(gpu_velocity, 0, gpu_dilated, 0);
        fs::do_vdb_mask_dilate(ctx, gpu_velocity, gpu_dilated);
        const std::vector<u8> expected_scalar = read_mask(gpu_scalar), expected_velocity = read_mask(gpu_dilated);

        std::vector<u8> scalar(expected_scalar.size(), 0xEE), velocity(expected_velocity.size(), 0xEE);
        main::vdb_scalar_block_mask(kts::context(), field, c.size, c.threshold, scalar);
        main::vdb_velocity_block_mask(scalar, sb, vb, c.upscale, velocity);
        EXPECT_EQ(scalar, expected_scalar);
        EXPECT_EQ(velocity, expected_velocity);
        // The field is only a check when its blocks get different masks.
        EXPECT_NE(std::count(scalar.begin(), scalar.end(), scalar[0]), std::ptrdiff_t(scalar.size()));
        velocity_varies |= std::count(velocity.begin(), velocity.end(), velocity[0]) != std::ptrdiff_t(velocity.size());
    }
    EXPECT_TRUE(velocity_varies);
}

// A stop asked while the mask is built: each layer's task asks first, the layers after the first
// yes are not built, and the wait says the mask is incomplete. The stop comes from the tasks' own
// asks, so the count of layers built is exact on any number of workers.
std::atomic<int> layer_asks_left{0};
bool stop_after_layer_asks() { return layer_asks_left.fetch_sub(1) <= 0; }

TEST(Block_Mask_Stop, the_layers_after_the_stop_are_not_built) {
    ASSERT_TRUE(kts::init(4));
    const std::array<u64, 3> size = {64, 64, 64};  // eight layers of 8 x 8 blocks
    const std::vector<u16> field(64 * 64 * 64 * 4, 0);
    for (int asks : {0, 3, 8}) {
        SCOPED_TRACE(testing::Message() << "asks before the stop " << asks);
        std::vector<u8> mask(8 * 8 * 8, 0xaa);  // a layer built holds zeros: the field is empty
        main::Vdb_Mask_Work work;
        layer_asks_left = asks;
        main::vdb_scalar_block_mask_queue(&work, kts::context(), field, size, {0, 0, 0, 0}, mask,
                                          stop_after_layer_asks);
        EXPECT_EQ(main::vdb_block_mask_wait(&work), asks >= 8);
        int built = 0;
        for (u64 z = 0; z < 8; ++z)
            built += std::all_of(mask.begin() + i64(z * 64), mask.begin() + i64(z * 64 + 64), [](u8 b) { return b == 0; });
        EXPECT_EQ(built, asks);
    }
    kts::fini();
}

}  // namespace
