// The diagnostic, preview and export-mask passes on tiny known fields: the longest-arrow
// search, the voxel histograms and their drawing, the VDB block, velocity and dilation masks,
// and the flat noise previews (checked where their result is known in closed form).
#include "simulator_gl_fixture.h"

#include "fumoraxy2/simulator/simulator_render_diagnostics.h"
#include "gl/gl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>

namespace sim_test {
namespace {

using fs::Texture_Name;
using core::u32;
using core::u8;
using core::usize;

class Diagnostics_Test : public Simulator_Gl_Test {
protected:
    void TearDown() override {
        for (fs::Texture_Swap_Chain &c : chains) fs::delete_texture_chain(&c);
        chains.clear();
        for (GLuint b : buffers) gl::api.DeleteBuffers(1, &b);
        buffers.clear();
        Simulator_Gl_Test::TearDown();
    }
    fs::Texture_Swap_Chain &make_chain(fs::Internal_Texture_Format f, int w, int h, int d, bool is_array = false) {
        chains.push_back(fs::make_texture_chain(Texture_Name::External, f, w, h, d, false,
                                                fs::Texture_Addressing_Mode::Clamp, is_array, 1));
        return chains.back();
    }
    GLuint make_buffer(const void *data, GLsizeiptr bytes) {
        GLuint b = 0;
        gl::api.CreateBuffers(1, &b);
        gl::api.NamedBufferData(b, bytes, data, GL_DYNAMIC_DRAW);
        buffers.push_back(b);
        return b;
    }
    template <typename T>
    std::vector<T> read_buffer(GLuint b, usize count) {
        std::vector<T> out(count);
        gl::api.GetNamedBufferSubData(b, 0, GLsizeiptr(count * sizeof(T)), out.data());
        return out;
    }
    // An R8UI 3D chain holding `cells` (x fastest).
    fs::Texture_Swap_Chain &make_mask(int w, int h, int d, const std::vector<u8> &cells) {
        fs::Texture_Swap_Chain &c = make_chain(fs::Internal_Texture_Format::R8UI, w, h, d);
        fs::upload_texture_data(ctx, c, 0, w, h, d, cells.data());
        return c;
    }
    std::deque<fs::Texture_Swap_Chain> chains;  // stable addresses: tests hold references
    std::vector<GLuint> buffers;
};

// The arrows of a grid, whatever sizes a box a file holds gives it: every cell, or the slice's,
// at most what the arrow buffer may hold; no product passes what a count holds.
TEST(Vector_Grid_Arrows, CountTheCellsUpToWhatTheBufferHolds) {
    const core::i64 most = fs::vector_grid_max_arrows;
    struct Case {
        std::array<core::i32, 3> size;
        bool two_d;
        core::i64 axis, arrows;
    };
    const Case cases[] = {
        {{3, 4, 5}, false, 0, 60},
        {{3, 4, 5}, true, 0, 20},
        {{3, 4, 5}, true, 1, 15},
        {{3, 4, 5}, true, 7, 12},  // axis clamped to 2
        {{2048, 2048, 1}, false, 0, most},
        {{2048, 2048, 2}, false, 0, most},
        {{2000000000, 2000000000, 2000000000}, false, 0, most},
        {{2000000000, 2000000000, 1}, true, 2, most},
        {{2000000000, 0, 2000000000}, false, 0, 0},
        {{-3, 4, 5}, false, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fs::vector_grid_arrow_count(c.size, c.two_d, c.axis), c.arrows)
            << c.size[0] << " x " << c.size[1] << " x " << c.size[2] << (c.two_d ? " 2D" : " 3D");
}

TEST_F(Diagnostics_Test, MaxVectorGridFindsLongestArrow) {
    struct Case {
        int count;
        int longest;  // index of the longest arrow
    };
    const Case cases[] = {{1, 0}, {2, 0}, {5, 4}, {7, 3}, {300, 299}, {513, 17}};
    for (const Case &c : cases) {
        // 2 × count elements (scratch half poisoned) and one guard element past them.
        std::vector<float> grid(usize(c.count) * 2 * 4 + 4, -1.0f);
        for (usize k = 0; k < 4; ++k) grid[grid.size() - 1 - k] = 77.0f;
        for (int i = 0; i < c.count; ++i) {
            const float len = 1.0f + 0.01f * float(i % 50);
            grid[usize(i) * 4 + 0] = 0.0f;
            grid[usize(i) * 4 + 1] = -len;  // a negative component still counts by its length
            grid[usize(i) * 4 + 2] = 0.0f;
            grid[usize(i) * 4 + 3] = 9.0f;  // w takes no part
        }
        grid[usize(c.longest) * 4 + 0] = 3.0f;
        grid[usize(c.longest) * 4 + 1] = 4.0f;
        const GLuint b = make_buffer(grid.data(), GLsizeiptr(grid.size() * 4));
        const core::i64 index = fs::do_max_vector_grid(ctx, b, c.count);
        ASSERT_GE(index, c.count) << c.count;  // the result lies in the scratch half
        ASSERT_LT(index, 2 * c.count) << c.count;
        const std::vector<float> got = read_buffer<float>(b, grid.size());
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[usize(index) * 4 + usize(k)], 5.0f, 1e-5f) << c.count;
        // The arrows stay for the overlay, and nothing is written past the buffer's 2 × count.
        EXPECT_TRUE(std::equal(grid.begin(), grid.begin() + c.count * 4, got.begin())) << c.count;
        EXPECT_TRUE(std::equal(grid.end() - 4, grid.end(), got.end() - 4)) << c.count;
    }
}

TEST_F(Diagnostics_Test, HistogramsCountVoxelsPerChannel) {
    // 8 × 8 × 9: the last layer of z is a second, mostly empty group.
    const int w = 8, h = 8, d = 9;
    const std::array<float, 4> bin = {0.5f, 2.0f, 10.0f, 1.0f};
    std::vector<float> texels(usize(w * h * d) * 4);
    std::vector<u32> expected(400, 0);
    for (int i = 0; i < w * h * d; ++i) {
        for (int c = 0; c < 4; ++c) {
            // Bin centres from -3 to 119, so negatives land in bin 0 and some exceed bin 99.
            const int b = (i * (c + 3) + c) % 123 - 3;
            const float v = (float(b) + 0.5f) * bin[usize(c)];
            texels[usize(i) * 4 + usize(c)] = v;
            const int counted = std::max(b, 0);
            if (counted < 100) expected[usize(c * 100 + counted)]++;
        }
    }
    // An exact zero falls into bin 0 of every channel.
    for (int c = 0; c < 4; ++c) {
        const float old = texels[usize(c)];
        const int b = int(std::floor(old / bin[usize(c)]));
        if (std::max(b, 0) < 100) expected[usize(c * 100 + std::max(b, 0))]--;
        texels[usize(c)] = 0.0f;
        expected[usize(c * 100)]++;
    }
    fs::Texture_Swap_Chain &vol = make_chain(fs::Internal_Texture_Format::RGBA32F, w, h, d);
    write_rgba(GLuint(vol.current_handle), {w, h, d}, texels);
    std::vector<u32> junk(400, 12345);  // the pass zeroes the buffer itself
    const GLuint b = make_buffer(junk.data(), 400 * 4);
    fs::do_histograms(ctx, vol, b, bin);
    EXPECT_EQ(read_buffer<u32>(b, 400), expected);
}

TEST_F(Diagnostics_Test, HistogramDrawShowsBarsAndGreysOutsideBounds) {
    std::vector<u32> counts(400, 0);
    for (u32 i = 0; i < 400; ++i) counts[i] = (i * 7 + 3) % 23;
    const GLuint b = make_buffer(counts.data(), 400 * 4);
    const int w = 104, h = 24;  // columns past 99 clamp into the last bin
    fs::Texture_Swap_Chain &out = make_chain(fs::Internal_Texture_Format::RGBA32F, w, h, 0);
    struct Case {
        u32 channel;
        bool log_y;
        float y_scale;
    };
    const Case cases[] = {{0, false, 1.0f}, {2, false, 1.0f}, {3, true, 0.07f}};
    for (const Case &c : cases) {
        fs::do_histogram_draw(ctx, b, out, c.channel, {1.0f, c.y_scale}, {10.0f, 89.0f}, c.log_y);
        const std::vector<float> px = read_rgba(GLuint(out.current_handle));
        int mismatches = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double hy = double(y) * c.y_scale;
                if (c.log_y) hy = std::pow(10.0, hy);
                const u32 count = counts[c.channel * 100 + u32(std::clamp(x, 0, 99))];
                float colour = hy < double(count) ? 1.0f : 0.0f;
                if (x < 10 || x > 89) colour = 0.18f + 0.4f * colour;
                const usize i = (usize(y) * usize(w) + usize(x)) * 4;
                if (std::abs(px[i] - colour) > 1e-5f || std::abs(px[i + 3] - 1.0f) > 1e-6f) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << "channel " << c.channel;
    }
}

TEST_F(Diagnostics_Test, VdbMaskSetsChannelBitsPerBlock) {
    const int w = 16, h = 16, d = 9;  // the z blocks are 8 voxels and 1 voxel deep
    std::vector<float> texels(usize(w * h * d) * 4, 0.0f);
    const auto set = [&](int x, int y, int z, int c, float v) { texels[((usize(z) * h + usize(y)) * w + usize(x)) * 4 + usize(c)] = v; };
    set(3, 3, 3, 0, 0.5f);     // smoke above 0.1: block (0, 0, 0) bit 1
    set(4, 4, 4, 1, 0.2f);     // temperature above 0.1 in the same block: bit 2
    set(12, 2, 8, 3, -0.7f);   // negative flames count by magnitude: block (1, 0, 1) bit 8
    set(15, 15, 8, 2, 0.3f);   // fuel: block (1, 1, 1) bit 4
    set(9, 9, 1, 0, 0.1f);     // not above the threshold: nothing
    set(1, 12, 5, 1, 0.05f);   // below: nothing
    fs::Texture_Swap_Chain &vol = make_chain(fs::Internal_Texture_Format::RGBA32F, w, h, d);
    write_rgba(GLuint(vol.current_handle), {w, h, d}, texels);
    fs::Texture_Swap_Chain &mask = make_mask(2, 2, 2, std::vector<u8>(8, 0xEE));
    fs::do_vdb_mask(ctx, vol, mask, {0.1f, 0.1f, 0.1f, 0.1f});
    const std::vector<GLuint> expected = {3, 0, 0, 0, 0, 8, 0, 4};
    EXPECT_EQ(read_red_uint(GLuint(mask.current_handle)), expected);
}

TEST_F(Diagnostics_Test, VdbMaskVelocityMarksSmokeOrFlames) {
    // A 4 × 4 × 4 block mask; only bits 1 and 8 make a velocity cell.
    std::vector<u8> cells(64, 0);
    const auto at = [](int x, int y, int z) { return usize((z * 4 + y) * 4 + x); };
    cells[at(0, 0, 0)] = 1;
    cells[at(3, 1, 0)] = 2;   // temperature only
    cells[at(1, 2, 3)] = 8;
    cells[at(2, 2, 2)] = 4;   // fuel only
    cells[at(3, 3, 3)] = 15;
    struct Case {
        int upscale, size;
        std::vector<GLuint> expected;
    };
    std::vector<GLuint> copy(64, 0);
    for (usize i = 0; i < 64; ++i) copy[i] = (cells[i] & 9) != 0 ? 1 : 0;
    const Case cases[] = {{1, 4, copy}, {2, 2, {1, 0, 0, 0, 0, 0, 1, 1}}, {4, 1, {1}}};
    const fs::Texture_Swap_Chain &block = make_mask(4, 4, 4, cells);
    for (const Case &c : cases) {
        fs::Texture_Swap_Chain &out = make_mask(c.size, c.size, c.size, std::vector<u8>(usize(c.size * c.size * c.size), 0xEE));
        fs::do_vdb_mask_velocity(ctx, block, out, c.upscale);
        EXPECT_EQ(read_red_uint(GLuint(out.current_handle)), c.expected) << "upscale " << c.upscale;
    }
}

TEST_F(Diagnostics_Test, VdbMaskDilateSetsNeighboursOnly) {
    const int n = 5;
    const auto at = [&](int x, int y, int z) { return usize((z * n + y) * n + x); };
    std::vector<u8> in(usize(n * n * n), 0);
    in[at(2, 2, 2)] = 3;  // isolated interior cell
    in[at(0, 0, 4)] = 1;  // a corner: its neighbours outside the grid are dropped
    std::vector<u8> before(in.size(), 0);
    before[at(2, 2, 2)] = 7;  // the output's own value at the set cell stays
    fs::Texture_Swap_Chain &src = make_mask(n, n, n, in);
    fs::Texture_Swap_Chain &dst = make_mask(n, n, n, before);
    fs::do_vdb_mask_dilate(ctx, src, dst);
    std::vector<GLuint> expected(before.begin(), before.end());
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                if (in[at(x, y, z)] == 0) continue;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int X = x + dx, Y = y + dy, Z = z + dz;
                            if ((dx | dy | dz) == 0 || X < 0 || Y < 0 || Z < 0 || X >= n || Y >= n || Z >= n) continue;
                            expected[at(X, Y, Z)] = 1;
                        }
            }
    EXPECT_EQ(read_red_uint(GLuint(dst.current_handle)), expected);
    EXPECT_EQ(expected[at(2, 2, 2)], 7u);
}

TEST_F(Diagnostics_Test, VdbMaskDilateOfOneBlockIsExactlyItsNeighbourhood) {
    // The export dilates into a copy of its block mask: one set block becomes exactly the 3×3×3
    // blocks around it, however the invocations are ordered.
    const int n = 9;
    const auto at = [&](int x, int y, int z) { return usize((z * n + y) * n + x); };
    std::vector<u8> in(usize(n * n * n), 0);
    in[at(4, 3, 5)] = 1;
    fs::Texture_Swap_Chain &src = make_mask(n, n, n, in);
    fs::Texture_Swap_Chain &dst = make_mask(n, n, n, in);
    fs::do_vdb_mask_dilate(ctx, src, dst);
    const std::vector<GLuint> out = read_red_uint(GLuint(dst.current_handle));
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool near = std::abs(x - 4) <= 1 && std::abs(y - 3) <= 1 && std::abs(z - 5) <= 1;
                ASSERT_EQ(out[at(x, y, z)], near ? 1u : 0u) << x << "," << y << "," << z;
            }
}

// The previews with no octaves have closed forms; with octaves they vary over the plane and
// with time.
TEST_F(Diagnostics_Test, NoisePreviewsWithoutOctavesGiveTheirBias) {
    const int w = 20, h = 12;
    fs::Texture_Swap_Chain &out = make_chain(fs::Internal_Texture_Format::RGBA32F, w, h, 0);
    // Curves: 16 layers of 8 samples, layer L constant at L / 16.
    const int layers = 16;
    fs::Texture_Swap_Chain &curves = make_chain(fs::Internal_Texture_Format::RGBA32F, 8, layers, 0, true);
    std::vector<float> curve_texels;
    for (int l = 0; l < layers; ++l)
        for (int i = 0; i < 8; ++i) curve_texels.insert(curve_texels.end(), {float(l) / 16.0f, 0, 0, 1});
    write_rgba(GLuint(curves.current_handle), {8, layers, 1}, curve_texels);

    const auto smooth = [](float d) {
        const float t = std::clamp((d - 0.03f) / -0.06f, 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
    };
    struct Case {
        fs::Program_Type program;
        std::array<float, 10> p;
        float grey;
    };
    // p1 (octaves) is 0 everywhere; p7 or p9 is the zoom where it is one.
    const Case cases[] = {
        {fs::Program_Type::Noise_Viewer, {7, 0, 2, 0.5f, 1, 0.4f, 1, 8, 0, 0}, 0.7f},
        {fs::Program_Type::Noise_Viewer, {7, 0, 2, 0.5f, 1, -3.0f, 1, 8, 0, 0}, 0.0f},
        {fs::Program_Type::Noise_Viewer, {7, 0, 2, 0.5f, 1, 0.01f, 1, 8, 0, 1}, smooth(0.01f)},
        {fs::Program_Type::Noise_Viewer, {7, 0, 2, 0.5f, 1, -0.2f, 1, 8, 0, 0.5f}, 0.5f * 0.4f + 0.5f},
        {fs::Program_Type::Noise_Force_Viewer, {7, 0, 2, 0.5f, 2, 0.3f, 0.6f, 0.9f, 1, 8},
         (1.8f / 2.0f / std::sqrt(3.0f) + 1) / 2},
        {fs::Program_Type::Noise_Viewer2, {7, 0, 2, 0.5f, 1, 0, 1, 8, 3, 0}, 6.0f / 16.0f},
    };
    for (const Case &c : cases) {
        fs::Noise_Preview preview{};
        preview.time_in_seconds = 1.5f;
        preview.p = c.p;
        fs::do_noise_preview(ctx, c.program, out, preview, &curves);
        const std::vector<float> px = read_rgba(GLuint(out.current_handle));
        int mismatches = 0;
        for (usize i = 0; i < px.size(); i += 4)
            if (std::abs(px[i] - c.grey) > 1e-4f || px[i + 1] != px[i] || px[i + 3] != 1.0f) ++mismatches;
        EXPECT_EQ(mismatches, 0) << int(c.program) << " grey " << c.grey << " got " << px[0];
    }

    // With octaves the image is not flat, and time moves it.
    for (fs::Program_Type program : {fs::Program_Type::Noise_Viewer, fs::Program_Type::Noise_Force_Viewer}) {
        fs::Noise_Preview preview{};
        preview.p = {7, 3, 2, 0.5f, 1, 0, 1, 4, 1, 4};  // p6 and p8: time scales
        fs::do_noise_preview(ctx, program, out, preview, nullptr);
        const std::vector<float> a = read_rgba(GLuint(out.current_handle));
        preview.time_in_seconds = 0.75f;
        fs::do_noise_preview(ctx, program, out, preview, nullptr);
        const std::vector<float> b = read_rgba(GLuint(out.current_handle));
        float lo = 1, hi = 0, moved = 0;
        for (usize i = 0; i < a.size(); i += 4) {
            lo = std::min(lo, a[i]);
            hi = std::max(hi, a[i]);
            moved = std::max(moved, std::abs(a[i] - b[i]));
        }
        EXPECT_GT(hi - lo, 0.05f) << int(program);
        EXPECT_GT(moved, 0.01f) << int(program);
    }
}

// The vector-grid arrows against their definitions on an 8³ grid: the velocity texel under each
// arrow, and one vorticle's swirl and push, in 3D and across a slice, with the longest arrow
// found after them.
TEST_F(Diagnostics_Test, FillVectorGridShowsVelocityAndVorticles) {
    constexpr int n = 8;
    set_grid(ctx, n, n, n);
    Field velocity(n, n, n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                velocity.at(x, y, z, 0) = float(x);
                velocity.at(x, y, z, 1) = float(10 * y);
                velocity.at(x, y, z, 2) = float(100 * z);
            }
    upload_field(ctx, Texture_Name::Velocity, 0, velocity);
    upload_field(ctx, Texture_Name::Advection, 0, Field(n, n, n));

    // One vorticle at (4, 4, 4) of radius 3, spinning about z at 2 and pushing along it at 1,
    // at full strength (the middle of its life).
    struct Vorticle {
        std::array<float, 3> position;
        float size;
        std::array<float, 3> axis;
        float rotation_velocity, lifetime, current_lifetime, advection, push_velocity;
    };
    static_assert(sizeof(Vorticle) == 48);
    const Vorticle w{{4, 4, 4}, 3, {0, 0, 1}, 2, 1, 0.5f, 0, 1};
    fs::Simulation_Context &sim = ctx->sim_ctx;
    const core::u32 owned_grid = sim.ssbo_vector_grid;  // put back at the end
    gl::api.NamedBufferSubData(sim.ssbo_vorticles, 0, sizeof w, &w);
    sim.vorticles_count = 1;
    sim.vorticles_ramp = 1;
    auto swirl = [&](std::array<float, 3> q) {
        const std::array<float, 3> d = {q[0] - 4, q[1] - 4, q[2] - 4};
        const float r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (r >= 3) return std::array<float, 3>{0, 0, 0};
        const float weight = 1 - r / 3.001f;
        // side = normalize(cross(axis + 0.0001, d + 0.0001))
        const std::array<float, 3> a = {0.0001f, 0.0001f, 1.0001f};
        const std::array<float, 3> b = {d[0] + 0.0001f, d[1] + 0.0001f, d[2] + 0.0001f};
        std::array<float, 3> side = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        // On the axis the swirl has no direction: no side component rather than NaN.
        const float len = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
        for (float &c : side) c = len > 0 ? c / len : 0;
        return std::array<float, 3>{side[0] * weight * 2, side[1] * weight * 2, 1 * weight + side[2] * weight * 2};
    };

    struct Case {
        const char *name;
        core::i64 type, mode, axis;
        float offset;
        std::array<core::i32, 3> grid;
        float density;  // arrows per voxel (voxel size 1)
    };
    const Case cases[] = {
        {"velocity, 3D", 2, 0, 0, 0, {4, 4, 4}, 0.5f},
        {"velocity, slice across z", 2, 1, 2, 0.5f, {4, 4, 4}, 0.5f / 3.75f},
        {"velocity, slice across x", 2, 1, 0, 0.25f, {4, 3, 2}, 0.5f / 3.75f},
        {"vorticles, 3D", 6, 0, 0, 0, {8, 8, 8}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<int, 3> g = c.grid;
        const int arrows = c.mode == 0 ? g[0] * g[1] * g[2] : c.axis == 0 ? g[1] * g[2] : c.axis == 1 ? g[0] * g[2] : g[0] * g[1];
        const std::vector<float> zeros(usize(arrows) * 8, -7.0f);
        sim.ssbo_vector_grid = make_buffer(zeros.data(), GLsizeiptr(zeros.size() * 4));
        sim.ssbo_vector_grid_size = 2 * arrows;
        sim.vector_grid_do = true;
        sim.vector_grid_type = c.type;
        sim.vector_grid_mode = c.mode;
        sim.vector_grid_axis = c.axis;
        sim.vector_grid_offset = c.offset;
        sim.vector_grid_size = c.grid;
        sim.vector_grid_density = c.density;
        sim.voxel_size = 1;
        fs::do_fill_vector_grid(ctx);
        const std::vector<float> out = read_buffer<float>(sim.ssbo_vector_grid, usize(arrows) * 8);

        float longest = 0;
        for (int i = 0; i < arrows; ++i) {
            std::array<int, 3> cell;
            if (c.mode == 0)
                cell = {i / (g[1] * g[2]), (i % (g[1] * g[2])) / g[2], (i % (g[1] * g[2])) % g[2]};
            else if (c.axis == 2)
                cell = {i / g[1], i % g[1], int(float(g[2]) * c.offset)};
            else
                cell = {int(float(g[0]) * c.offset), i / g[2], i % g[2]};
            const float density = c.mode == 1 ? c.density * 3.75f : c.density;
            const std::array<float, 3> q = {cell[0] / density, cell[1] / density, cell[2] / density};
            std::array<float, 3> expected;
            if (c.type == 2) {
                const std::array<int, 3> t = {int(q[0]), int(q[1]), int(q[2])};
                expected = {float(t[0]), float(10 * t[1]), float(100 * t[2])};
            } else {
                expected = swirl(q);
            }
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(out[usize(i) * 4 + usize(k)], expected[usize(k)], 1e-3f * (1 + std::abs(expected[usize(k)])))
                    << "arrow " << i << " component " << k;
            ASSERT_EQ(out[usize(i) * 4 + 3], -7.0f) << "w keeps its value";
            longest = std::max(longest, std::hypot(expected[0], expected[1], expected[2]));
        }
        const core::i64 m = sim.vector_grid_max_index;
        ASSERT_GE(m, arrows);
        ASSERT_LT(m, 2 * arrows);
        EXPECT_NEAR(out[usize(m) * 4], longest, 1e-3f * (1 + longest));
    }
    sim.vector_grid_do = false;
    sim.vorticles_count = 0;
    sim.ssbo_vector_grid = owned_grid;
}

// A vector-field force of (0, 0, 1) everywhere at constant weighting, filled through an 8³ arrow
// box over the whole domain: every arrow, in every layer along z, carries the field (less at the
// box's faces, where the field's texture blends with its zero border), never zero.
TEST_F(Diagnostics_Test, FillVectorGridShowsTheVectorFieldInEveryLayer) {
    constexpr int n = 16, cells = 8;
    set_grid(ctx, n, n, n);
    upload_field(ctx, Texture_Name::Velocity, 0, Field(n, n, n));
    upload_field(ctx, Texture_Name::Advection, 0, Field(n, n, n));
    (void)fs::texture_change_size(ctx, Texture_Name::Vector_Field, 4, 4, 4);
    std::vector<float> up(4 * 4 * 4 * 4, 0.0f);
    for (usize i = 0; i < 64; ++i) up[i * 4 + 2] = 1;
    fs::upload_texture_data(ctx, ctx->textures[usize(Texture_Name::Vector_Field)], 0, 4, 4, 4, up.data());

    fs::Simulation_Context &sim = ctx->sim_ctx;
    fs::Force f;
    f.type = fs::force_type_vector_field;
    f.pos = {n / 2.0f, n / 2.0f, n / 2.0f};
    f.scale = 1;
    f.params[0] = 1;  // full strength
    for (usize a = 1; a <= 3; ++a) f.params[a] = n;
    // Weights (smoke, temperature) 0, (velocity 0, constant 1); smoke and temperature ranges open.
    f.weighting_params = {0, pack_halves(0, 1), pack_halves(0, 12), pack_halves(0, 2.5f)};
    const std::vector<fs::Force> saved_forces = sim.uniforms_forces;
    const fs::Uniforms_Advect saved_uniforms = sim.advection_uniforms;
    sim.uniforms_forces = {f};
    sim.advection_uniforms.sim.start_forces = 0;
    sim.advection_uniforms.sim.num_forces = 1;
    const core::u32 owned_grid = sim.ssbo_vector_grid;
    constexpr int arrows = cells * cells * cells;
    const std::vector<float> poison(usize(arrows) * 8, -7.0f);
    sim.ssbo_vector_grid = make_buffer(poison.data(), GLsizeiptr(poison.size() * 4));
    sim.ssbo_vector_grid_size = 2 * arrows;
    sim.vector_grid_do = true;
    sim.vector_grid_type = 0;
    sim.vector_grid_mode = 0;
    sim.vector_grid_size = {cells, cells, cells};
    sim.vector_grid_density = 0.5f;
    sim.voxel_size = 1;
    fs::do_fill_vector_grid(ctx);
    const std::vector<float> out = read_buffer<float>(sim.ssbo_vector_grid, usize(arrows) * 4);

    std::array<int, cells> per_layer{};
    for (int i = 0; i < arrows; ++i) {
        const float *v = &out[usize(i) * 4];
        EXPECT_NEAR(v[0], 0, 1e-5f) << "arrow " << i;
        EXPECT_NEAR(v[1], 0, 1e-5f) << "arrow " << i;
        per_layer[usize(i % cells)] += v[2] > 0.4f && v[2] <= 1.0f + 1e-5f;
    }
    for (int z = 0; z < cells; ++z) EXPECT_EQ(per_layer[usize(z)], cells * cells) << "layer " << z;
    sim.vector_grid_do = false;
    sim.uniforms_forces = saved_forces;
    sim.advection_uniforms = saved_uniforms;
    sim.ssbo_vector_grid = owned_grid;
}

// The grid statistics against a CPU evaluation of their definitions on a grid of two blocks per
// axis, the last ones partial: signed sums (velocities of both signs cancel across blocks),
// sums of squares, maxima, the bounds of the non-empty voxels and the log2 histograms, with the
// bins' ends (0, below 2^-24, 2^15 and more) at known voxels.
TEST_F(Diagnostics_Test, DebugStatsEqualTheirDefinitions) {
    const int w = 18, h = 17, d = 19;
    const usize n = usize(w * h * d);
    const auto index = [&](int x, int y, int z) { return (usize(z) * usize(h) + usize(y)) * usize(w) + usize(x); };
    std::vector<float> voxels(n * 4, 0.0f), velocity(n * 4, 0.0f);
    std::vector<u8> collision(n);
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (usize i = 0; i < n; ++i) {
        // Values in the middle of their log2 bins, a third of them empty.
        for (int c = 0; c < 4; ++c) {
            const bool empty = next() < 0.33f;
            const float bin = std::floor(next() * 36.0f) + 2.0f;
            const float v = empty ? 0.0f : std::exp2(bin - 24.0f + 0.3f + 0.4f * next());
            voxels[i * 4 + usize(c)] = c == 1 ? v * 1000.0f : v;
        }
        for (int c = 0; c < 3; ++c) velocity[i * 4 + usize(c)] = (next() - 0.5f) * 8.0f;
        collision[i] = next() < 0.8f ? 1 : 2;  // bit 0: fluid
    }
    // The bins' ends in the smoke channel, and the bounds of the non-empty voxels.
    for (int c = 0; c < 4; ++c) voxels[index(0, 0, 0) * 4 + usize(c)] = 0.0f;
    voxels[index(1, 0, 0) * 4] = 1e-9f;
    voxels[index(2, 0, 0) * 4] = 40000.0f;

    fs::Texture_Swap_Chain &vox = make_chain(fs::Internal_Texture_Format::RGBA32F, w, h, d);
    write_rgba(GLuint(vox.current_handle), {w, h, d}, voxels);
    fs::Texture_Swap_Chain &vel = make_chain(fs::Internal_Texture_Format::RGBA16F, w, h, d);
    write_rgba(GLuint(vel.current_handle), {w, h, d}, velocity);
    velocity = read_rgba(GLuint(vel.current_handle));  // as half floats
    fs::Texture_Swap_Chain &col = make_mask(w, h, d, collision);
    std::vector<u32> junk(fs::debug_stats_word_count, 777);  // the pass zeroes the buffer itself
    const GLuint b = make_buffer(junk.data(), GLsizeiptr(junk.size() * 4));
    fs::do_debug_stats(ctx, vox, vel, col, b);
    const std::vector<u32> words = read_buffer<u32>(b, fs::debug_stats_word_count);

    // The CPU side.
    std::array<double, 13> sums{};
    std::array<double, 7> squares{}, maxima{};
    std::array<int, 3> low = {10000000, 10000000, 10000000}, high = {-1, -1, -1};
    std::vector<u32> histograms(7 * 40, 0);
    const auto bin = [](double v) { return v <= 0 ? 0 : std::clamp(int(std::log2(v) + 24), 0, 39); };
    const auto add = [&](int stat, double v) {
        squares[usize(stat)] += v * v;
        maxima[usize(stat)] = std::max(maxima[usize(stat)], v);
        histograms[usize(stat * 40 + bin(v))]++;
    };
    const auto vel_at = [&](int x, int y, int z, int c) {
        return x < 0 || y < 0 || z < 0 ? 0.0 : double(velocity[index(x, y, z) * 4 + usize(c)]);
    };
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const usize i = index(x, y, z);
                double v[4];
                for (int c = 0; c < 4; ++c) v[c] = double(voxels[i * 4 + usize(c)]) / (c == 1 ? 1000.0 : 1.0);
                for (int c = 0; c < 4; ++c) sums[usize(c)] += v[c], add(c, v[c]);
                if (v[0] + v[2] + v[3] > 0) {
                    const int p[3] = {x, y, z};
                    for (int a = 0; a < 3; ++a) low[usize(a)] = std::min(low[usize(a)], p[a]), high[usize(a)] = std::max(high[usize(a)], p[a]);
                }
                // Derivatives over the cell from (x, y, z) - 1 to the voxel.
                double dv[3][3] = {};  // dv[axis][component]
                for (int j = 0; j < 8; ++j) {
                    const int o[3] = {j & 1, (j >> 1) & 1, j >> 2};
                    for (int a = 0; a < 3; ++a)
                        for (int c = 0; c < 3; ++c)
                            dv[a][c] += (o[a] ? 0.25 : -0.25) * vel_at(x - 1 + o[0], y - 1 + o[1], z - 1 + o[2], c);
                }
                const double s = (x == 0 || y == 0 || z == 0) ? 0.0 : double(collision[i] & 1);
                const double curl[3] = {s * (dv[1][2] - dv[2][1]), s * (dv[2][0] - dv[0][2]), s * (dv[0][1] - dv[1][0])};
                double speed = 0;
                for (int c = 0; c < 3; ++c) {
                    sums[usize(4 + c)] += vel_at(x, y, z, c);
                    sums[usize(7 + c)] += curl[c];
                    speed += vel_at(x, y, z, c) * vel_at(x, y, z, c);
                }
                const double derived[3] = {std::sqrt(speed), s * std::abs(dv[0][0] + dv[1][1] + dv[2][2]),
                                           std::sqrt(curl[0] * curl[0] + curl[1] * curl[1] + curl[2] * curl[2])};
                for (int c = 0; c < 3; ++c) sums[usize(10 + c)] += derived[c], add(4 + c, derived[c]);
            }

    const auto fixed = [&](usize pair) {
        const std::int64_t v = std::int64_t((std::uint64_t(words[2 * pair + 1]) << 32) | words[2 * pair]);
        return double(v) / 16777216.0;
    };
    const auto decoded = [&](usize word) {
        u32 e = words[word];
        if (e < 0x80000000u) e ^= 0x7FFFFFFFu;
        float x;
        std::memcpy(&x, &e, 4);
        return -double(x);
    };
    for (usize i = 0; i < 13; ++i) EXPECT_NEAR(fixed(i), sums[i], 1e-5 * std::abs(sums[i]) + 1e-3) << "sum " << i;
    for (usize i = 0; i < 7; ++i) {
        EXPECT_NEAR(fixed(13 + i), squares[i], 1e-5 * squares[i] + 1e-3) << "square " << i;
        EXPECT_NEAR(decoded(40 + i), maxima[i], 1e-5 * maxima[i]) << "maximum " << i;
    }
    for (usize a = 0; a < 3; ++a) {
        EXPECT_EQ(decoded(47 + a), -double(low[a])) << a;
        EXPECT_EQ(decoded(50 + a), double(high[a])) << a;
    }
    // The channels' bins exactly; the derived values may fall on a bin's edge in float.
    const std::vector<u32> gpu_histograms(words.begin() + 53, words.end());
    EXPECT_EQ(std::vector<u32>(gpu_histograms.begin(), gpu_histograms.begin() + 160),
              std::vector<u32>(histograms.begin(), histograms.begin() + 160));
    int moved = 0;
    for (usize i = 160; i < 280; ++i) moved += std::abs(int(gpu_histograms[i]) - int(histograms[i]));
    EXPECT_LE(moved, 4);
    // The fixture reaches both ends of the smoke histogram.
    EXPECT_GE(histograms[0], 3u);
    EXPECT_GE(histograms[39], 1u);
}

}  // namespace
}  // namespace sim_test
