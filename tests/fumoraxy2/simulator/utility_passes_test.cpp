/*
 * Runs the small compute passes that fill, swap, blend, subtract, copy and capture textures, and
 * compares their output with values worked out on the CPU. A typical test sizes its texture
 * chains, writes known texels into a slot, runs the pass, issues a barrier and reads the target
 * slot back. The chains belong to the fixture's static context, so each test sets the sizes and
 * contents it relies on. The two border passes are checked against reference functions that work
 * on plain float images.
 */
#include "simulator_gl_fixture.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>

namespace sim_test {
namespace {

using fs::Program_Type;
using fs::Texture_Name;

using UtilityPassTest = Simulator_Gl_Test;

// Gives a reference into the live context, so later swaps, rotations and resizes show through it.
// A test that needs the state from before a pass has to copy it.
const fs::Texture_Swap_Chain &chain_of(Texture_Name name) {
    return Simulator_Gl_Test::ctx->textures[core::usize(name)];
}

// The handle is looked up afresh on each call, so no test holds on to one across a resize or a
// rotation.
GLuint slot(Texture_Name name, core::u32 offset) {
    return GLuint(fs::get_texture_chain_handle(chain_of(name), offset));
}

// A 2D chain is sized with depth 0, yet it still has one layer of texels. Counting 0 as 1 keeps
// products of the extents from becoming zero: 13 x 6 x 0 gives {13, 6, 1}.
std::array<GLint, 3> extent_of(Texture_Name name) {
    const fs::Texture_Size s = chain_of(name).size;
    const auto at_least_1 = [](core::u32 v) { return GLint(v == 0 ? 1 : v); };
    return {at_least_1(s.w), at_least_1(s.h), at_least_1(s.d)};
}

void resize(Texture_Name name, int w, int h, int d) {
    (void)fs::texture_change_size(Simulator_Gl_Test::ctx, name, w, h, d);
}

// Texel values that differ everywhere and stay exact in half floats.
std::vector<float> pattern(std::array<GLint, 3> e, float base, float step = 0.25f) {
    // The cycles of 97 and 4 share no factor, so the run of values repeats only after 388 floats,
    // or 97 texels, and a shifted or mirrored copy shows up. With base 1 and step 0.25, float 5 is
    // 1 + 1.25 - 1 = 1.25.
    std::vector<float> v(core::usize(e[0] * e[1] * e[2] * 4));
    for (core::usize i = 0; i < v.size(); ++i) v[i] = base + step * float(i % 97) - float(i % 4);
    return v;
}

// Writes that a shader makes through images and storage buffers are not ordered with later reads
// by themselves. Without this call between a dispatch and the read-back, the test could see old
// contents.
void barrier() { gl::api.MemoryBarrier(GL_ALL_BARRIER_BITS); }

TEST_F(UtilityPassTest, SetValueFillsOneSlotInAllFourChannels) {
    resize(Texture_Name::Advection, 12, 10, 9);  // not a multiple of the work-group size
    // Both slots start from a known 0, so the check of slot 0 at the end proves that the fill of
    // slot 1 did not spill over.
    fs::clear_texture_chain(chain_of(Texture_Name::Advection), 0);
    fs::do_set_value(ctx, Texture_Name::Advection, 1, 5.0f);
    barrier();
    const std::vector<float> filled = read_rgba(slot(Texture_Name::Advection, 1));
    // all_of is true for an empty range, so the size has to be checked first or a failed read
    // would pass.
    ASSERT_EQ(filled.size(), 12u * 10u * 9u * 4u);
    EXPECT_TRUE(std::all_of(filled.begin(), filled.end(), [](float v) { return v == 5.0f; }));
    const std::vector<float> other = read_rgba(slot(Texture_Name::Advection, 0));
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](float v) { return v == 0.0f; }));
}

// Swaps twice: the first call must exchange the texels and the second must bring them back. The
// pass has to move contents only, so the bookkeeping of both chains is compared with copies taken
// beforehand.
TEST_F(UtilityPassTest, SwapExchangesContentsAndKeepsTheChains) {
    resize(Texture_Name::Velocity, 9, 8, 10);
    resize(Texture_Name::Velocity_Sync, 9, 8, 10);
    // Only one of the chains is rotated, so the pass has to find the current slot of each chain
    // separately.
    fs::rotate_texture_chain(&ctx->textures[core::usize(Texture_Name::Velocity_Sync)]);
    const std::array<GLint, 3> e = extent_of(Texture_Name::Velocity);
    const std::vector<float> a = pattern(e, 1.0f), b = pattern(e, -3.0f, 0.5f);
    write_rgba(slot(Texture_Name::Velocity, 0), e, a);
    write_rgba(slot(Texture_Name::Velocity_Sync, 0), e, b);
    // These are copies on purpose; a reference from chain_of would follow the change that the test
    // is looking for and compare equal to itself.
    const fs::Texture_Swap_Chain before_a = chain_of(Texture_Name::Velocity);
    const fs::Texture_Swap_Chain before_b = chain_of(Texture_Name::Velocity_Sync);

    fs::do_swap(ctx, Texture_Name::Velocity, Texture_Name::Velocity_Sync);
    barrier();
    EXPECT_EQ(read_rgba(slot(Texture_Name::Velocity, 0)), b);
    EXPECT_EQ(read_rgba(slot(Texture_Name::Velocity_Sync, 0)), a);
    fs::do_swap(ctx, Texture_Name::Velocity, Texture_Name::Velocity_Sync);
    barrier();
    EXPECT_EQ(read_rgba(slot(Texture_Name::Velocity, 0)), a);
    EXPECT_EQ(read_rgba(slot(Texture_Name::Velocity_Sync, 0)), b);
    for (const auto &[before, name] : {std::pair{before_a, Texture_Name::Velocity},
                                       std::pair{before_b, Texture_Name::Velocity_Sync}}) {
        // Exchanging the handles or indices of the chains would also make the texels appear
        // swapped, but anything that still held an old handle would then see the wrong texture.
        // These three checks rule that out.
        EXPECT_EQ(chain_of(name).current_index, before.current_index);
        EXPECT_EQ(chain_of(name).current_handle, before.current_handle);
        EXPECT_EQ(chain_of(name).handle_storage_variant.slots, before.handle_storage_variant.slots);
    }
}

// Weight 0 must give the first input, weight 1 the second and 0.25 a point a quarter of the way.
// The last part uses the first input as the output too, so each texel must be read before it is
// overwritten.
TEST_F(UtilityPassTest, BlendMixesIntoTheOutputWhichMayBeTheFirstInput) {
    for (Texture_Name name : {Texture_Name::Advection, Texture_Name::Advection_Sync, Texture_Name::Advection_Blend})
        resize(name, 8, 9, 7);
    const std::array<GLint, 3> e = extent_of(Texture_Name::Advection);
    const std::vector<float> a = pattern(e, 2.0f), b = pattern(e, -6.0f, 0.75f);
    write_rgba(slot(Texture_Name::Advection_Sync, 0), e, b);
    for (float weight : {0.0f, 1.0f, 0.25f}) {
        SCOPED_TRACE(weight);
        write_rgba(slot(Texture_Name::Advection, 0), e, a);
        fs::do_blend(ctx, Texture_Name::Advection, Texture_Name::Advection_Sync, Texture_Name::Advection_Blend, weight);
        barrier();
        const std::vector<float> out = read_rgba(slot(Texture_Name::Advection_Blend, 0));
        // Equality works because the inputs are multiples of 0.25 and the weights are powers of
        // two or zero. Float 5 has a = 2.25 and b = -3.25, so weight 0.25 gives 2.25 - 5.5 * 0.25
        // = 0.875.
        for (core::usize i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], a[i] + (b[i] - a[i]) * weight) << i;
    }
    // In place: out is a.
    write_rgba(slot(Texture_Name::Advection, 0), e, a);
    fs::do_blend(ctx, Texture_Name::Advection, Texture_Name::Advection_Sync, Texture_Name::Advection, 0.5f);
    barrier();
    const std::vector<float> out = read_rgba(slot(Texture_Name::Advection, 0));
    for (core::usize i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], (a[i] + b[i]) * 0.5f) << i;
}

TEST_F(UtilityPassTest, DifferenceSubtractsTheSecondTexture) {
    resize(Texture_Name::Mip0, 8, 8, 8);
    resize(Texture_Name::Mip1, 8, 8, 8);
    const std::array<GLint, 3> e = {8, 8, 8};
    const std::vector<float> a = pattern(e, 4.0f), b = pattern(e, 1.0f, 0.5f);
    write_rgba(slot(Texture_Name::Mip0, 0), e, a);
    write_rgba(slot(Texture_Name::Mip0, 1), e, b);
    // Of the last two arguments, the first is the binding point and the second the slot of the
    // chain. Both inputs are slots of one chain here, at bindings 0 and 1, and the result goes to
    // another chain.
    fs::bind_texture(ctx, Texture_Name::Mip0, 0, 0);
    fs::bind_texture(ctx, Texture_Name::Mip0, 1, 1);
    fs::bind_image_texture(ctx, Texture_Name::Mip1, 0, 0);
    fs::dispatch_compute(ctx, Program_Type::Difference, 8, 8, 8);
    barrier();
    const std::vector<float> out = read_rgba(slot(Texture_Name::Mip1, 0));
    // The order of the operands shows in the sign: float 5 is 4.25 - 2.5 = 1.75, and swapped
    // inputs would give -1.75.
    for (core::usize i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], a[i] - b[i]) << i;
}

TEST_F(UtilityPassTest, CopyAndInit2DWrite2DImages) {
    resize(Texture_Name::Render_Final, 13, 6, 0);
    const std::array<GLint, 3> e = {13, 6, 1};
    const std::vector<float> a = pattern(e, 0.5f);
    write_rgba(slot(Texture_Name::Render_Final, 0), e, a);
    // Slot 1 is wiped first, so a copy that wrote nothing cannot pass on what an earlier test left
    // there.
    fs::clear_texture_chain(chain_of(Texture_Name::Render_Final), 1);
    fs::bind_texture(ctx, Texture_Name::Render_Final, 0, 0);
    fs::bind_image_texture(ctx, Texture_Name::Render_Final, 0, 1);
    fs::dispatch_compute(ctx, Program_Type::Copy, 13, 6, 0);
    barrier();
    EXPECT_EQ(read_rgba(slot(Texture_Name::Render_Final, 1)), a);

    // Init2D: `size` texels from `offset`, nothing else.
    fs::clear_texture_chain(chain_of(Texture_Name::Render_Final), 1);
    fs::set_uniform_vec4(ctx, Program_Type::Init2D, "init_value", 1, 2, 3, 4);
    // The rectangle starts at (2, 1) and is 3 x 2 texels, so it covers x 2 to 4 and y 1 to 2. The
    // dispatch still spans the full 13 x 6 image, which leaves it to the shader to skip the other
    // texels.
    fs::set_uniform_ivec2(ctx, Program_Type::Init2D, "offset", 2, 1);
    fs::set_uniform_ivec2(ctx, Program_Type::Init2D, "size", 3, 2);
    fs::bind_image_texture(ctx, Texture_Name::Render_Final, 0, 1);
    fs::dispatch_compute(ctx, Program_Type::Init2D, 13, 6, 0);
    barrier();
    const std::vector<float> filled = read_rgba(slot(Texture_Name::Render_Final, 1));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 13; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            // Index + 2 is the blue channel, whose fill value is 3. The four fill values differ,
            // so a mix-up of channels would show.
            ASSERT_EQ(filled[core::usize((y * 13 + x) * 4 + 2)], inside ? 3.0f : 0.0f) << x << "," << y;
        }
}

TEST_F(UtilityPassTest, InitFillsFloatAndUnsignedImages) {
    resize(Texture_Name::Workgroup_Mask_8, 9, 3, 2);
    // This value needs all 32 bits and would be rounded in a float, so it comes back intact only
    // through an unsigned path from uniform to image.
    fs::set_uniform_uvec4(ctx, Program_Type::Init_UInt, "init_value", 0xDEADBEEFu, 0, 0, 0);
    fs::bind_image_texture(ctx, Texture_Name::Workgroup_Mask_8, 0, 0);
    fs::dispatch_compute(ctx, Program_Type::Init_UInt, 9, 3, 2);
    barrier();
    const std::vector<GLuint> values = read_red_uint(slot(Texture_Name::Workgroup_Mask_8, 0));
    EXPECT_EQ(values, std::vector<GLuint>(9 * 3 * 2, 0xDEADBEEFu));

    resize(Texture_Name::Divergence, 5, 6, 7);
    // Only red is compared below. The 9s in the other components would stand out if one of them
    // ended up in red.
    fs::set_uniform_vec4(ctx, Program_Type::Init, "init_value", -1.5f, 9, 9, 9);
    fs::bind_image_texture(ctx, Texture_Name::Divergence, 0, 0);
    fs::dispatch_compute(ctx, Program_Type::Init, 5, 6, 7);
    barrier();
    const std::vector<float> r = read_rgba(slot(Texture_Name::Divergence, 0));
    for (core::usize i = 0; i < r.size(); i += 4) ASSERT_EQ(r[i], -1.5f);
}

// Each mask byte stands for a tile of 16 voxels a side, and each of its bits for one of the eight
// blocks of 8 voxels a side in it. Bit 0 of the block number is the step in x, bit 1 in y and bit
// 2 in z, so block 7 is the far corner of its tile.
TEST_F(UtilityPassTest, MaskedInitFillsOnlyTheMarkedBlocks) {
    // A model slot in use gives the voxelization chains the grid size: 32³ in 2³ tiles.
    ctx->sim_ctx.num_voxels = {32, 32, 32};
    fs::resize_volume_textures(ctx, {true, false, false, false});
    // The mask uploaded below has 2 x 2 x 2 bytes, so the test stops here if the chain came out in
    // another size.
    ASSERT_EQ(chain_of(Texture_Name::Voxelization_16x16x16_Clear_Mask).size, (fs::Texture_Size{2, 2, 2}));
    // Tile (0,0,0): blocks 0 and 7; tile (0,1,1): block 1; the others: nothing.
    std::array<core::u8, 8> mask = {};
    mask[0] = 0x81;
    // Tiles are numbered x first, then y, then z, so tile (0, 1, 1) is byte 0 + 2 + 4 = 6. The
    // value 0x02 sets bit 1 alone, the block one step along x: x 8 to 15, y and z 16 to 23.
    mask[0 + 2 * 1 + 4 * 1] = 0x02;
    fs::upload_texture_data(ctx, chain_of(Texture_Name::Voxelization_16x16x16_Clear_Mask), 0, 2, 2, 2, mask.data());
    fs::clear_texture_chain(chain_of(Texture_Name::Voxelization_Mask_R), 0);
    fs::do_init_masked8(ctx, Texture_Name::Voxelization_Mask_R, {7, 0, 0, 0});
    barrier();
    const std::vector<GLuint> out = read_red_uint(slot(Texture_Name::Voxelization_Mask_R, 0));
    ASSERT_EQ(out.size(), 32u * 32u * 32u);
    int filled = 0;
    for (int z = 0; z < 32; ++z)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool block0 = x < 8 && y < 8 && z < 8;
                const bool block7 = x >= 8 && x < 16 && y >= 8 && y < 16 && z >= 8 && z < 16;
                const bool tile011_block1 = x >= 8 && x < 16 && y >= 16 && y < 24 && z >= 16 && z < 24;
                const GLuint want = block0 || block7 || tile011_block1 ? 7u : 0u;
                ASSERT_EQ(out[core::usize((z * 32 + y) * 32 + x)], want) << x << "," << y << "," << z;
                filled += want != 0;
            }
    // Three blocks of 8 x 8 x 8 voxels make 1536. The count confirms that the three boxes in the
    // loop do not overlap and all lie within the grid.
    EXPECT_EQ(filled, 3 * 512);
    // ctx is a static member of the fixture, so the grid goes down to 8 voxels a side and the
    // model slot is given up before the test ends.
    ctx->sim_ctx.num_voxels = {8, 8, 8};
    fs::resize_volume_textures(ctx, {});
}

// Asks for five records while the destination binding has room for three, so the shader has to
// limit itself by the size of the bound buffers.
TEST_F(UtilityPassTest, CopyPartCopiesRecordsWithinBothBuffers) {
    constexpr int record_words = 24;
    std::vector<GLuint> from(5 * record_words);
    // The numbers start at 1000, so no copied word can be mistaken for the zeros of the
    // destination.
    for (core::usize i = 0; i < from.size(); ++i) from[i] = GLuint(1000 + i);
    GLuint buffers[2] = {};
    gl::api.CreateBuffers(2, buffers);
    gl::api.NamedBufferData(buffers[0], GLsizeiptr(from.size() * 4), from.data(), GL_STATIC_DRAW);
    // The destination holds three records only: the copy must stop there.
    const std::vector<GLuint> zeros(3 * record_words + 8, 0);
    gl::api.NamedBufferData(buffers[1], GLsizeiptr(zeros.size() * 4), zeros.data(), GL_STATIC_DRAW);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
    // The buffer is eight words longer than the bound range of 3 * 24 * 4 = 288 bytes. Those words
    // lie outside what the shader may address and show whether anything was written past the third
    // record.
    gl::api.BindBufferRange(GL_SHADER_STORAGE_BUFFER, 1, buffers[1], 0, 3 * record_words * 4);
    fs::dispatch_compute_folded(ctx, Program_Type::Copy_Part, 5);
    barrier();
    std::vector<GLuint> to(zeros.size());
    gl::api.GetNamedBufferSubData(buffers[1], 0, GLsizeiptr(to.size() * 4), to.data());
    // Word 71 is the last of record three and must be 1071; word 72, the first one past the range,
    // must still be 0.
    for (core::usize i = 0; i < to.size(); ++i) ASSERT_EQ(to[i], i < 3 * record_words ? from[i] : 0u) << i;
    gl::api.DeleteBuffers(2, buffers);
}

// Repeats the preview formula on the CPU for eight texels whose alpha runs from 0 to 1 in
// sevenths, so the background shows fully, partly and not at all.
TEST_F(UtilityPassTest, ExportPreviewPicksChannelsAndComposites) {
    resize(Texture_Name::Render_Extra, 4, 2, 0);
    const std::array<GLint, 3> e = {4, 2, 1};
    std::vector<float> in(32);
    for (int i = 0; i < 8; ++i) {
        const float a = float(i) / 7.0f;
        in[core::usize(i * 4 + 0)] = 0.2f + 0.1f * float(i);
        in[core::usize(i * 4 + 1)] = 0.5f;
        in[core::usize(i * 4 + 2)] = 0.05f * float(i);
        in[core::usize(i * 4 + 3)] = a;
    }
    write_rgba(slot(Texture_Name::Render_Extra, 0), e, in);
    struct Case {
        // One source channel for each of red, green, blue and alpha. An entry of -1 means no
        // source: a colour then counts as 0 and alpha as 1, which hides the background.
        std::array<int, 4> channels;
        bool gamma;
        bool straight;
    };
    // In order: plain colour, alpha shown as grey, then the same four channels as straight and as
    // premultiplied alpha, and last a reordered set without green, under gamma.
    const Case cases[] = {
        {{0, 1, 2, -1}, false, false}, {{3, 3, 3, -1}, false, false}, {{0, 1, 2, 3}, false, true},
        {{0, 1, 2, 3}, false, false},  {{2, -1, 0, 3}, true, true},
    };
    const std::array<float, 3> bg = {0.25f, 0.125f, 1.0f};
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("%d %d %d %d gamma %v straight %v", c.channels[0], c.channels[1], c.channels[2],
                                  c.channels[3], c.gamma, c.straight));
        const Program_Type t = Program_Type::Export_Preview;
        fs::set_uniform_ivec2(ctx, t, "size", 4, 2);
        fs::set_uniform_ivec4(ctx, t, "channels", c.channels[0], c.channels[1], c.channels[2], c.channels[3]);
        fs::set_uniform_vec3(ctx, t, "bg_color", bg[0], bg[1], bg[2]);
        fs::set_uniform_bool(ctx, t, "is_gamma_compressed", c.gamma);
        fs::set_uniform_bool(ctx, t, "straight_alpha", c.straight);
        fs::bind_texture(ctx, Texture_Name::Render_Extra, 0, 0);
        fs::bind_image_texture(ctx, Texture_Name::Render_Extra, 0, 1);
        fs::dispatch_compute(ctx, t, 4, 2, 0);
        barrier();
        const std::vector<float> out = read_rgba(slot(Texture_Name::Render_Extra, 1));
        for (int i = 0; i < 8; ++i) {
            const float *v = &in[core::usize(i * 4)];
            float rgb[3];
            for (int k = 0; k < 3; ++k) rgb[k] = c.channels[core::usize(k)] >= 0 ? v[c.channels[core::usize(k)]] : 0.0f;
            const float a = c.channels[3] >= 0 ? v[c.channels[3]] : 1.0f;
            for (int k = 0; k < 3; ++k) {
                float x = c.gamma ? std::pow(rgb[k], 2.2f) : rgb[k];
                // Straight colour still has to be multiplied by alpha; premultiplied colour is
                // added as it is. Texel 0 has alpha 0 and red 0.2, so over the background's 0.25
                // it gives 0.25 when straight and 0.45 when premultiplied.
                x = c.straight ? bg[core::usize(k)] * (1 - a) + x * a : bg[core::usize(k)] * (1 - a) + x;
                // The source colour was raised to 2.2 above and the mix is brought back here,
                // while the background enters without that conversion. As pow may differ slightly
                // between GPU and CPU, the comparison allows a tolerance.
                if (c.gamma) x = std::pow(x, 1.0f / 2.2f);
                EXPECT_NEAR(out[core::usize(i * 4 + k)], x, 2e-5f) << "texel " << i << " channel " << k;
            }
            EXPECT_EQ(out[core::usize(i * 4 + 3)], 1.0f);
        }
    }
}

// The border passes of the motion-vector image, against a reference written from their
// description.
struct Image {
    int w = 0, h = 0;
    std::vector<float> texels;
    // There is no bounds check; callers clamp or test the coordinates first.
    const float *at(int x, int y) const { return &texels[core::usize((y * w + x) * 4)]; }
};

// A stored 0.5 decodes to a vector component of 0, whereas a stored 0 would decode to -1. Empty
// texels are therefore read as the zero vector with alpha 0. The sum is a fair test for empty
// because the images here hold no negative values.
std::array<float, 4> neutral_if_zero(const float *t) {
    if (t[0] + t[1] + t[2] + t[3] == 0.0f) return {0.5f, 0.5f, 0.5f, 0.0f};
    return {t[0], t[1], t[2], t[3]};
}

// Blends each vector towards the alpha-weighted mean of a square window. The radius is 3r rounded
// to the nearest integer: r = 1 gives 3, a window of 49 taps, and r = 1/3 gives 1, a window of 9.
Image expand_borders_reference(const Image &in, float r) {
    Image out{in.w, in.h, std::vector<float>(in.texels.size())};
    const int radius = int(3.0f * r + 0.5f);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            const float *o = in.at(x, y);
            // The texel's own vector is decoded without neutral_if_zero, so an empty texel starts
            // from -1 on each axis here, though it counts as the zero vector when it is a tap.
            const float own[4] = {o[0] * 2 - 1, o[1] * 2 - 1, o[2] * 2 - 1, o[3]};
            double sum[4] = {}, n = 0, n_all = 0;
            for (int j = -radius; j <= radius; ++j)
                for (int i = -radius; i <= radius; ++i) {
                    // The lower limit is 1, not 0, so row 0 and column 0 are never sampled. At x =
                    // 0 with radius 3 the taps fall on columns 1, 1, 1, 1, 1, 2, 3, and the
                    // repeats count as separate taps.
                    const int px = std::clamp(x + i, 1, in.w - 1), py = std::clamp(y + j, 1, in.h - 1);
                    const std::array<float, 4> t = neutral_if_zero(in.at(px, py));
                    const float d[4] = {t[0] * 2 - 1, t[1] * 2 - 1, t[2] * 2 - 1, t[3]};
                    n_all += 1;
                    n += d[3];
                    for (int k = 0; k < 4; ++k) sum[k] += d[3] * d[k];
                }
            const double f = n / n_all;
            float *res = &out.texels[core::usize((y * in.w + x) * 4)];
            // Without any coverage the mean would be 0 / 0, so this exit has to come before the
            // division.
            if (n == 0) {  // no mean: the texel stays as it was
                std::copy_n(o, 4, res);
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const double mean = sum[k] / n;
                // f is the covered share of the window. At f = 1 the texel keeps its own vector;
                // at f = 0.5 it moves 1 - 0.0625 = 0.9375 of the way to the mean, so even a modest
                // gap leaves mostly the mean.
                res[k] = float((own[k] + (mean - own[k]) * (1 - f * f * f * f)) * 0.5 + 0.5);
            }
            // The fourth root lifts low coverage: a share of 1/16 still gives alpha 0.5.
            res[3] = float(std::pow(f, 0.25));
        }
    return out;
}

// Smooths with weights that depend on distance alone; alpha plays no part apart from the test for
// empty texels. The centre tap always weighs 1, so the division by n is defined for radius 0 as
// well.
Image expand_borders2_reference(const Image &in, float r) {
    Image out{in.w, in.h, std::vector<float>(in.texels.size())};
    const int radius = int(3.0f * r + 0.5f);
    // A smoothstep that falls with distance along one axis; the product of two makes the tap's
    // weight. For r = 1 the distances 0, 1, 2 and 3 give 1, 0.84375, 0.5 and 0.15625.
    const auto s = [&](int d) {
        const double t = std::clamp(1.0 - double(d) / (3.0 * r + 1.0), 0.0, 1.0);
        return t * t * (3 - 2 * t);
    };
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            double sum[3] = {}, n = 0;
            for (int j = -radius; j <= radius; ++j)
                for (int i = -radius; i <= radius; ++i) {
                    const int px = x + i, py = y + j;
                    // Taps outside the image count as the zero vector with their full weight,
                    // unlike the clamping in expand_borders_reference, so vectors near the edge
                    // are drawn towards zero.
                    const bool inside = px >= 0 && py >= 0 && px < in.w && py < in.h;
                    const float neutral[4] = {0.5f, 0.5f, 0.5f, 0.0f};
                    const std::array<float, 4> t = neutral_if_zero(inside ? in.at(px, py) : neutral);
                    const double weight = s(std::abs(i)) * s(std::abs(j));
                    for (int k = 0; k < 3; ++k) sum[k] += weight * (t[core::usize(k)] * 2 - 1);
                    n += weight;
                }
            float *res = &out.texels[core::usize((y * in.w + x) * 4)];
            for (int k = 0; k < 3; ++k) res[k] = float(sum[k] / n * 0.5 + 0.5);
            res[3] = 1.0f;
        }
    return out;
}

Image motion_vector_test_image() {
    // Covered on the left, uncovered (all zero) on the right, a few partly covered texels.
    Image img{20, 12, std::vector<float>(20 * 12 * 4, 0.0f)};
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            float *t = &img.texels[core::usize((y * img.w + x) * 4)];
            // Red changes with y and green with x, so swapped axes would show. The values stay
            // between 0 and 1, and alpha drops to 0.5 wherever x + y is a multiple of 5.
            if (x < 9) {
                t[0] = 0.5f + 0.03f * float(y);
                t[1] = 0.75f - 0.02f * float(x);
                t[2] = 0.25f;
                t[3] = (x + y) % 5 == 0 ? 0.5f : 1.0f;
            }
        }
    return img;
}

// The input goes into slot 1 of the chain and the result is taken from slot 2. Both radii are
// passed on; the tests give Expand_Borders its radius as outer and Expand_Borders2 as inner, with
// the other at 0.
void run_border_pass(Program_Type program, const Image &in, float outer, float inner, Image *out) {
    resize(Texture_Name::Render_Extra, in.w, in.h, 0);
    write_rgba(slot(Texture_Name::Render_Extra, 1), {in.w, in.h, 1}, in.texels);
    fs::do_expand_borders(Simulator_Gl_Test::ctx, chain_of(Texture_Name::Render_Extra), program, 0, outer, inner,
                          {in.w, in.h});
    barrier();
    *out = Image{in.w, in.h, read_rgba(slot(Texture_Name::Render_Extra, 2))};
}

void expect_images_near(const Image &got, const Image &want, float tolerance) {
    // The sizes must match before the loop indexes both arrays. A failed ASSERT leaves only this
    // helper, so the calling test goes on to its next check.
    ASSERT_EQ(got.texels.size(), want.texels.size());
    for (core::usize i = 0; i < got.texels.size(); ++i)
        ASSERT_NEAR(got.texels[i], want.texels[i], tolerance)
            << "texel " << (i / 4) % core::usize(got.w) << "," << (i / 4) / core::usize(got.w) << " channel " << i % 4;
}

TEST_F(UtilityPassTest, ExpandBordersFollowsItsDefinition) {
    const Image in = motion_vector_test_image();
    Image out;
    run_border_pass(Program_Type::Expand_Borders, in, 1.0f, 0.0f, &out);
    expect_images_near(out, expand_borders_reference(in, 1.0f), 1e-5f);

    // A pixel whose whole window is covered keeps its vector and gets alpha 1.
    Image covered = in;
    // Index 3 is the first alpha, and steps of 4 touch no colour. With alpha 1 everywhere f is 1,
    // so no texel moves towards its mean.
    for (core::usize i = 3; i < covered.texels.size(); i += 4) covered.texels[i] = 1.0f;
    run_border_pass(Program_Type::Expand_Borders, covered, 1.0f, 0.0f, &out);
    for (int x : {2, 5}) {
        EXPECT_NEAR(out.at(x, 6)[0], covered.at(x, 6)[0], 1e-6f);
        EXPECT_NEAR(out.at(x, 6)[1], covered.at(x, 6)[1], 1e-6f);
        EXPECT_NEAR(out.at(x, 6)[2], covered.at(x, 6)[2], 1e-6f);
        EXPECT_EQ(out.at(x, 6)[3], 1.0f);
    }
    // A window without any coverage leaves its texel as it was, all zero or not.
    Image bare = in;
    // Texel (17, 6) gets a colour but keeps alpha 0. Its window starts at column 14, well clear of
    // the covered columns 0 to 8, so the coverage is 0 and the colour must come through unchanged.
    float *lone = &bare.texels[core::usize((6 * bare.w + 17) * 4)];
    lone[0] = 0.7f, lone[1] = 0.2f, lone[2] = 0.4f;
    run_border_pass(Program_Type::Expand_Borders, bare, 1.0f, 0.0f, &out);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out.at(17, 6)[k], bare.at(17, 6)[k]) << k;
        EXPECT_EQ(out.at(17, 2)[k], 0.0f) << k;
    }
    // A checkerboard: every window is about half covered.
    Image half{8, 8, std::vector<float>(8 * 8 * 4, 0.0f)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float *t = &half.texels[core::usize((y * 8 + x) * 4)];
            if ((x + y) % 2 == 0) {
                t[0] = 0.75f;
                t[1] = 0.25f;
                t[2] = 0.5f;
                t[3] = 1.0f;
            }
        }
    // 3 * 1/3 + 0.5 is 1.5 and truncates to radius 1, the smallest window that still mixes
    // neighbours.
    run_border_pass(Program_Type::Expand_Borders, half, 1.0f / 3.0f, 0.0f, &out);
    // Radius 1 at (4, 4): 5 of 9 taps covered; at (4, 5): 4 of 9.
    EXPECT_NEAR(out.at(4, 5)[3], std::pow(4.0f / 9.0f, 0.25f), 1e-6f);
    expect_images_near(out, expand_borders_reference(half, 1.0f / 3.0f), 1e-5f);
}

TEST_F(UtilityPassTest, ExpandBorders2SmoothsAndCoversEverything) {
    const Image in = motion_vector_test_image();
    Image out;
    run_border_pass(Program_Type::Expand_Borders2, in, 0.0f, 1.0f, &out);
    expect_images_near(out, expand_borders2_reference(in, 1.0f), 1e-5f);

    // Radius 0: only the centre tap; an all-zero texel becomes the neutral vector, alpha 1.
    run_border_pass(Program_Type::Expand_Borders2, in, 0.0f, 0.0f, &out);
    // One tap of weight 1 is decoded and encoded again, which may cost a rounding step, hence the
    // tolerance. Texel (15, 2) lies in the empty part and must come out as exactly 0.5.
    EXPECT_NEAR(out.at(2, 2)[0], in.at(2, 2)[0], 1e-6f);
    EXPECT_NEAR(out.at(2, 2)[1], in.at(2, 2)[1], 1e-6f);
    EXPECT_EQ(out.at(15, 2)[0], 0.5f);
    EXPECT_EQ(out.at(15, 2)[2], 0.5f);
    EXPECT_EQ(out.at(15, 2)[3], 1.0f);
    EXPECT_EQ(out.at(2, 2)[3], 1.0f);
}

TEST_F(UtilityPassTest, CaptureWritesTheSpriteUpsideDownIntoItsCell) {
    // Sprites of 4 × 3 in a flipbook of 8 × 6: two per row, two rows.
    resize(Texture_Name::Render_Extra, 8, 6, 0);
    resize(Texture_Name::K0_Texture, 4, 3, 0);
    const std::vector<float> sprite = pattern({4, 3, 1}, 1.0f);
    write_rgba(slot(Texture_Name::K0_Texture, 0), {4, 3, 1}, sprite);
    const std::vector<float> book = pattern({8, 6, 1}, -2.0f, 0.5f);
    // Index 3 fills the last cell, and index 4 is the first one past the end, where the pass must
    // leave the flipbook as it was.
    for (int index : {3, 4}) {
        SCOPED_TRACE(index);
        // The pass reads and writes the same slot of the flipbook, so its contents are put back
        // for each index.
        write_rgba(slot(Texture_Name::Render_Extra, 0), {8, 6, 1}, book);
        const Program_Type t = Program_Type::Capture;
        fs::set_uniform_ivec2(ctx, t, "sprite_size", 4, 3);
        fs::set_uniform_ivec2(ctx, t, "flipbook_size", 8, 6);
        fs::set_uniform_int(ctx, t, "flipbook_index", index);
        fs::set_uniform_float(ctx, t, "flipbook_weight", 0.5f);
        fs::bind_texture(ctx, Texture_Name::K0_Texture, 0, 0);
        fs::bind_texture(ctx, Texture_Name::Render_Extra, 1, 0);
        fs::bind_image_texture(ctx, Texture_Name::Render_Extra, 0, 0);
        fs::dispatch_compute(ctx, t, 4, 3, 0);
        barrier();
        const std::vector<float> out = read_rgba(slot(Texture_Name::Render_Extra, 0));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                for (int k = 0; k < 4; ++k) {
                    const core::usize at = core::usize((y * 8 + x) * 4 + k);
                    float want = book[at];
                    // Index 3 is column 1, row 1; index 4 would be row 2, past the flipbook.
                    if (index == 3 && x >= 4 && y >= 3) {
                        // Cell (1, 1) starts at texel (4, 3). The rows are mirrored within the
                        // cell: y = 3 takes sprite row 2 and y = 5 takes row 0. With weight 0.5
                        // the result is the mean of the flipbook and the sprite.
                        const int sx = x - 4, sy = 2 - (y - 3);
                        want = book[at] + (sprite[core::usize((sy * 4 + sx) * 4 + k)] - book[at]) * 0.5f;
                    }
                    ASSERT_EQ(out[at], want) << x << "," << y << " channel " << k;
                }
    }

    // The sequence capture: the frame upside down, nothing outside the sprite.
    fs::clear_texture_chain(chain_of(Texture_Name::Render_Extra), 1);
    fs::set_uniform_ivec2(ctx, Program_Type::Capture_Sequence, "sprite_size", 4, 3);
    fs::bind_texture(ctx, Texture_Name::K0_Texture, 0, 0);
    fs::bind_image_texture(ctx, Texture_Name::Render_Extra, 0, 1);
    // The dispatch spans the whole 8 x 6 target rather than the 4 x 3 sprite, so the shader itself
    // has to leave the rest at the cleared 0.
    fs::dispatch_compute(ctx, Program_Type::Capture_Sequence, 8, 6, 0);
    barrier();
    const std::vector<float> frame = read_rgba(slot(Texture_Name::Render_Extra, 1));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const float want = x < 4 && y < 3 ? sprite[core::usize(((2 - y) * 4 + x) * 4)] : 0.0f;
            ASSERT_EQ(frame[core::usize((y * 8 + x) * 4)], want) << x << "," << y;
        }
}

}  // namespace
}  // namespace sim_test
