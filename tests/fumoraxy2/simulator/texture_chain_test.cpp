/*
 * Makes, rotates, swaps, fills, resizes, binds and deletes single texture chains and checks both
 * the record and what GL reports. A chain record holds the handles of its slots, a current index
 * and a copy of the current handle; these must agree after each operation, and offsets count from
 * the current index and wrap. Scoped_Chain owns the textures of most tests, while rotations and
 * swaps mostly run on plain copies of its record. The bind test uses the chains of the context's
 * table instead.
 */
#include "simulator_gl_fixture.h"

#include "core/log.h"
#include "kam/image.h"

#include <algorithm>
#include <numeric>

namespace sim_test {
namespace {

using fs::Internal_Texture_Format;
using fs::Texture_Addressing_Mode;
using fs::Texture_Name;
using fs::Texture_Target;

using TextureChainTest = Simulator_Gl_Test;

// A chain made for one test and deleted with it.
struct Scoped_Chain {
    // A plain copy of this record shares the GL textures but does not own them.
    fs::Texture_Swap_Chain chain;
    explicit Scoped_Chain(fs::Texture_Swap_Chain c) : chain(c) {}
    // Deletes GL textures, so it has to run while the context is current. Do not copy a
    // Scoped_Chain: both destructors would delete the same handles.
    ~Scoped_Chain() { fs::delete_texture_chain(&chain); }
};

// 32-bit float components give back the written values exactly, so the tests can compare with ==.
// The result is built directly in the caller's variable, without a copy that would delete the
// textures early.
Scoped_Chain make_rgba32f(int w, int h, int d, core::u32 slots, bool is_array = false) {
    return Scoped_Chain(fs::make_texture_chain(Texture_Name::Debug, Internal_Texture_Format::RGBA32F, w, h, d, true,
                                               Texture_Addressing_Mode::Clamp, is_array, slots));
}

// Four floats per texel, each one larger than the float before it, so a texel or component that
// lands in the wrong place shows up. With base 1 and 24 texels the values run from 1 to 96.
std::vector<float> pattern(core::usize texels, float base) {
    std::vector<float> v(texels * 4);
    for (core::usize i = 0; i < v.size(); ++i) v[i] = base + float(i);
    return v;
}

// The offset counts from the current index. It equals the slot number only while that index is 0,
// as on a new chain.
GLuint slot(const fs::Texture_Swap_Chain &chain, core::u32 offset) {
    return GLuint(fs::get_texture_chain_handle(chain, offset));
}

TEST_F(TextureChainTest, TargetFollowsTheExtentAndTheArrayFlag) {
    struct Case {
        int w, h, d;
        bool is_array;
        Texture_Target target;
        GLenum gl_target;
        // What GL reports: axes the target does not use count as 1.
        std::array<GLint, 3> gl_extent;
    };
    // Height 0 gives a 1D texture, and the array flag then has no effect. Depth 0 with a height
    // gives 2D, or a 1D array whose layers are the height. A depth gives 3D, or a 2D array. A
    // height of 1 is already enough for 2D.
    const Case cases[] = {
        {8, 0, 0, false, Texture_Target::Texture_1D, GL_TEXTURE_1D, {8, 1, 1}},
        {8, 0, 0, true, Texture_Target::Texture_1D, GL_TEXTURE_1D, {8, 1, 1}},
        {8, 4, 0, true, Texture_Target::Texture_1D_Array, GL_TEXTURE_1D_ARRAY, {8, 4, 1}},
        {8, 1, 0, false, Texture_Target::Texture_2D, GL_TEXTURE_2D, {8, 1, 1}},
        {8, 4, 0, false, Texture_Target::Texture_2D, GL_TEXTURE_2D, {8, 4, 1}},
        {8, 4, 3, true, Texture_Target::Texture_2D_Array, GL_TEXTURE_2D_ARRAY, {8, 4, 3}},
        {8, 4, 3, false, Texture_Target::Texture_3D, GL_TEXTURE_3D, {8, 4, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("%d %d %d array %v", c.w, c.h, c.d, c.is_array));
        // Nearest filtering, mirrored addressing and two slots, so the parameter checks below can
        // tell whether the arguments reached both textures.
        const Scoped_Chain s(fs::make_texture_chain(Texture_Name::Velocity, Internal_Texture_Format::RG16F, c.w, c.h,
                                                    c.d, false, Texture_Addressing_Mode::Mirrored, c.is_array, 2));
        EXPECT_EQ(s.chain.target, c.target);
        EXPECT_EQ(s.chain.format, fs::Texture_Format::RG);
        EXPECT_EQ(s.chain.type, fs::Texture_Type::Half_Float);
        // Bytes over both slots, at 4 bytes for an RG16F texel: 8 × 4 × 3 gives 2 × 96 × 4 = 768.
        // Unused axes count as 1 here too.
        EXPECT_EQ(s.chain.data_size, 2 * c.gl_extent[0] * c.gl_extent[1] * c.gl_extent[2] * 4);
        for (core::u32 i = 0; i < 2; ++i) {
            const GLuint t = slot(s.chain, i);
            EXPECT_EQ(texture_parameter(t, GL_TEXTURE_TARGET), GLint(c.gl_target));
            EXPECT_EQ(texture_extent(t), c.gl_extent);
            EXPECT_EQ(texture_parameter(t, GL_TEXTURE_WRAP_S), GL_MIRRORED_REPEAT);
            EXPECT_EQ(texture_parameter(t, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        }
        char label[64] = {};
        // The label carries the chain's name and the slot number, here of the second slot.
        gl::api.GetObjectLabel(GL_TEXTURE, slot(s.chain, 1), sizeof label, nullptr, label);
        EXPECT_STREQ(label, "FMS Texture: \"Velocity\" 1");
    }
}

TEST_F(TextureChainTest, RotationWalksTheSlotsAndOffsetsWrap) {
    const Scoped_Chain single = make_rgba32f(2, 2, 0, 1);
    // Only this copy is rotated; the Scoped_Chain keeps the record it was made with.
    fs::Texture_Swap_Chain one = single.chain;
    const fs::Handle only = one.current_handle;
    EXPECT_EQ(fs::get_texture_chain_handle(one, 1), only);
    // With a single slot each offset comes back to it: (0 + 5) mod 1 = 0.
    EXPECT_EQ(fs::get_texture_chain_handle(one, 5), only);
    fs::rotate_texture_chain(&one);
    EXPECT_EQ(one.current_index, 0);
    EXPECT_EQ(one.current_handle, only);

    const Scoped_Chain doubled = make_rgba32f(2, 2, 0, 2);
    fs::Texture_Swap_Chain two = doubled.chain;
    const std::array<fs::Handle, 2> slots = {two.handle_storage_variant.slots[0], two.handle_storage_variant.slots[1]};
    fs::rotate_texture_chain(&two);
    EXPECT_EQ(two.current_index, 1);
    EXPECT_EQ(two.current_handle, slots[1]);
    // From index 1, offset 1 wraps: (1 + 1) mod 2 = 0.
    EXPECT_EQ(fs::get_texture_chain_handle(two, 1), slots[0]);
    fs::rotate_texture_chain(&two);
    EXPECT_EQ(two.current_index, 0);
    EXPECT_EQ(two.current_handle, slots[0]);

    const Scoped_Chain seven = make_rgba32f(1, 1, 0, 7);
    fs::Texture_Swap_Chain c = seven.chain;
    // Seven rotations on seven slots: the last one has to bring the index from 6 back to 0, where
    // 7 mod 7 points.
    for (int i = 1; i <= 7; ++i) {
        fs::rotate_texture_chain(&c);
        EXPECT_EQ(c.current_index, i % 7);
        EXPECT_EQ(c.current_handle, seven.chain.handle_storage_variant.slots[core::usize(i % 7)]);
    }
}

TEST_F(TextureChainTest, SwapExchangesSlotZeroWithSlotIAndRefreshesCurrentHandles) {
    const Scoped_Chain sa = make_rgba32f(2, 2, 0, 2);
    const Scoped_Chain sb = make_rgba32f(2, 2, 0, 3);
    fs::Texture_Swap_Chain a = sa.chain;
    fs::Texture_Swap_Chain b = sb.chain;
    // The slot arrays are copied before the swaps, so the expectations do not move along with the
    // records.
    const auto a0 = a.handle_storage_variant.slots;
    const auto b0 = b.handle_storage_variant.slots;

    // A chain with itself, i = 1: its first two slots change places.
    fs::rotate_texture_chain(&a);  // current index 1
    // The index stays 1 but that slot now holds a different texture, so the swap has to refresh
    // current_handle; otherwise it would still name a0[1].
    fs::swap_texture_chain_handles(&a, &a, 1);
    EXPECT_EQ(a.handle_storage_variant.slots[0], a0[1]);
    EXPECT_EQ(a.handle_storage_variant.slots[1], a0[0]);
    EXPECT_EQ(a.current_index, 1);
    EXPECT_EQ(a.current_handle, a0[0]);

    // Two chains: a's slot 0 and b's slot 2.
    fs::swap_texture_chain_handles(&a, &b, 2);
    // Now a holds {b0[2], a0[0]} and b holds {b0[0], b0[1], a0[1]}. Neither changed slot is the
    // current one, as a stands at index 1 and b at 0, so both current handles stay as they were.
    EXPECT_EQ(a.handle_storage_variant.slots[0], b0[2]);
    EXPECT_EQ(b.handle_storage_variant.slots[2], a0[1]);
    EXPECT_EQ(a.current_handle, a0[0]);
    EXPECT_EQ(b.current_index, 0);
    EXPECT_EQ(b.current_handle, b0[0]);
    // Put the handles back so each scoped chain deletes its own textures.
    fs::swap_texture_chain_handles(&a, &b, 2);
    // Each swap undoes itself, but only in reverse order. Were this one run first, b0[2] would
    // move to a's slot 1, out of reach of the swap with b.
    fs::swap_texture_chain_handles(&a, &a, 1);
    EXPECT_EQ(a.handle_storage_variant.slots, a0);
    EXPECT_EQ(b.handle_storage_variant.slots, b0);
}

TEST_F(TextureChainTest, ClearCopyAndUploadReadBack) {
    // 4 × 3 × 2 makes 24 texels, or 96 floats per slot.
    const Scoped_Chain s = make_rgba32f(4, 3, 2, 2);
    const std::array<GLint, 3> e = {4, 3, 2};
    // The two ranges, 1 to 96 and 100 to 195, do not overlap, so a mix-up of the slots cannot go
    // unnoticed.
    const std::vector<float> p0 = pattern(24, 1.0f), p1 = pattern(24, 100.0f);
    write_rgba(slot(s.chain, 0), e, p0);
    write_rgba(slot(s.chain, 1), e, p1);

    // Clear addresses the slot at the offset only.
    fs::clear_texture_chain(s.chain, 1);
    EXPECT_EQ(read_rgba(slot(s.chain, 1)), std::vector<float>(96, 0.0f));
    EXPECT_EQ(read_rgba(slot(s.chain, 0)), p0);

    // Copy into another chain's slot, which may be larger.
    const Scoped_Chain big = make_rgba32f(6, 5, 4, 1);
    // Gives the texels outside the copied box a known value, 0.
    fs::clear_texture_chain(big.chain, 0);
    // Copies the source's whole extent to the origin of the larger texture.
    fs::copy_texture_chain(s.chain, 0, big.chain, 0);
    const std::vector<float> copied = read_rgba(slot(big.chain, 0));
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 4; ++c) {
                    const bool inside = x < 4 && y < 3 && z < 2;
                    // x runs fastest, then y, then z. Texel (1, 2, 1) starts at ((1 × 3 + 2) × 4 +
                    // 1) × 4 = 84 in the source and at ((1 × 5 + 2) × 6 + 1) × 4 = 172 in the
                    // larger read-back.
                    const float want = inside ? p0[core::usize(((z * 3 + y) * 4 + x) * 4 + c)] : 0.0f;
                    ASSERT_EQ(copied[core::usize(((z * 5 + y) * 6 + x) * 4 + c)], want) << x << y << z << c;
                }

    // Upload into the current slot of a 3D chain from row 1 on.
    const std::vector<float> rows = pattern(4 * 2 * 2, 500.0f);
    // The 1 is the first row written; 4, 2 and 2 are the width, height and depth of the block. The
    // data is tightly packed, 16 texels of four floats.
    fs::upload_texture_data(ctx, s.chain, 1, 4, 2, 2, rows.data());
    const std::vector<float> up = read_rgba(slot(s.chain, 0));
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const core::usize at = core::usize(((z * 3 + y) * 4 + x) * 4);
                // Row 0 has to keep the old pattern. The uploaded block counts its own rows from
                // 0, hence y - 1: texel (0, 1, 1) comes from rows[32], which is 532. Only the red
                // component is compared.
                const float want = y == 0 ? p0[at] : rows[core::usize(((z * 2 + (y - 1)) * 4 + x) * 4)];
                ASSERT_EQ(up[at], want) << x << y << z;
            }
}

TEST_F(TextureChainTest, UploadWritesOneRowOfA1DArray) {
    const Scoped_Chain s(fs::make_texture_chain(Texture_Name::Curve_Array_Texture, Internal_Texture_Format::R32F, 8, 4,
                                                0, true, Texture_Addressing_Mode::Clamp, true, 1));
    fs::clear_texture_chain(s.chain, 0);
    std::vector<float> row(8);
    std::iota(row.begin(), row.end(), 1.0f);
    // For a 1D array the layer takes the place of the row: start at layer 2, one layer high, depth
    // 0.
    fs::upload_texture_data(ctx, s.chain, 2, 8, 1, 0, row.data());
    const std::vector<float> all = read_rgba(slot(s.chain, 0));
    // read_rgba gives four floats per texel even for this one-component format, hence the factor
    // 4; the uploaded row has one float per texel. Layers 0, 1 and 3 must still be zero.
    for (int layer = 0; layer < 4; ++layer)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(all[core::usize((layer * 8 + x) * 4)], layer == 2 ? float(x + 1) : 0.0f);
}

TEST_F(TextureChainTest, ChangeSizeReallocatesEverySlotOnlyWhenTheSizeDiffers) {
    Scoped_Chain s(fs::make_texture_chain(Texture_Name::Pressure, Internal_Texture_Format::R16F, 8, 8, 8, true,
                                          Texture_Addressing_Mode::Border, false, 2));
    // Moves the index off 0, so the check of current_handle further down covers a chain that is
    // not in its first state.
    fs::rotate_texture_chain(&s.chain);
    const fs::Handle current = s.chain.current_handle;
    // Texture_Name::Pressure is also the context's table entry; resize a private copy.
    std::vector<core::Log_Message> seen;
    (void)core::set_log_sink([](void *user, const core::Log_Message &m) {
        static_cast<std::vector<core::Log_Message> *>(user)->push_back(m);
    }, &seen);
    // The same size returns false and logs nothing; callers can take the result as whether the
    // storage was made anew.
    EXPECT_FALSE(fs::texture_chain_change_size(ctx, &s.chain, 8, 8, 8));
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(fs::texture_chain_change_size(ctx, &s.chain, 12, 6, 3));
    (void)core::set_log_sink(nullptr, nullptr);
    // One message for the chain, not one for each of its two slots.
    ASSERT_EQ(seen.size(), 1u);
    // Only the start of the text is compared; what follows the last "from " is left open.
    EXPECT_TRUE(seen[0].text.starts_with("Changing Pressure from 8 8 8 to 12 6 3 from ")) << seen[0].text;
    EXPECT_EQ(s.chain.size, (fs::Texture_Size{12, 6, 3}));
    // 2 slots × 216 texels × 2 bytes for R16F = 864.
    EXPECT_EQ(s.chain.data_size, 2 * 12 * 6 * 3 * 2);
    // The new storage sits behind the same texture name, so handles taken before a resize remain
    // usable.
    EXPECT_EQ(s.chain.current_handle, current);
    for (core::u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(texture_extent(slot(s.chain, i)), (std::array<GLint, 3>{12, 6, 3}));
        // Addressing and format have to survive the new storage in both slots.
        EXPECT_EQ(texture_parameter(slot(s.chain, i), GL_TEXTURE_WRAP_R), GL_CLAMP_TO_BORDER);
        EXPECT_EQ(texture_internal_format(slot(s.chain, i)), GL_R16F);
    }
}

TEST_F(TextureChainTest, DeleteReleasesEverySlotOnce) {
    fs::Texture_Swap_Chain chain = fs::make_texture_chain(Texture_Name::Debug, Internal_Texture_Format::R8, 4, 4, 4,
                                                          false, Texture_Addressing_Mode::Clamp, false, 4);
    // Keeps the names, since the delete sets the record's handles to 0.
    const auto slots = chain.handle_storage_variant.slots;
    fs::delete_texture_chain(&chain);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(gl::api.IsTexture(GLuint(slots[core::usize(i)])));
    EXPECT_EQ(chain.current_handle, 0u);
    EXPECT_EQ(chain.size, (fs::Texture_Size{}));
    // The tag, which holds the slot count, is left alone, while the current handle and the size
    // are reset.
    EXPECT_EQ(chain.handle_storage_variant.tag, 4);
    fs::delete_texture_chain(&chain);  // nothing left to delete; no GL error
}

TEST_F(TextureChainTest, BindsReachTheUnitsWithTheChainsFormatAndAccess) {
    // Unit 5, offset 1: the slot after the current one, so binding the current handle by mistake
    // would fail the check.
    fs::bind_texture(ctx, Texture_Name::Velocity, 5, 1);
    GLint bound = 0;
    // The binding query answers for the active unit, so unit 5 is selected first. It stays
    // selected for the second query below, and unit 0 is put back afterwards.
    gl::api.ActiveTexture(GL_TEXTURE5);
    gl::api.GetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
    EXPECT_EQ(GLuint(bound), slot(ctx->textures[core::usize(Texture_Name::Velocity)], 1));

    // `Invalid` binds nothing.
    fs::bind_texture(ctx, Texture_Name::Invalid, 5, 0);
    gl::api.GetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
    EXPECT_EQ(GLuint(bound), slot(ctx->textures[core::usize(Texture_Name::Velocity)], 1));
    gl::api.ActiveTexture(GL_TEXTURE0);

    struct Case {
        Texture_Name name;
        fs::Image_Access access;
        GLenum gl_access;
        GLenum gl_format;
    };
    // One row for each access mode. Render is a 2D chain, so the layered check below passes over
    // it.
    const Case cases[] = {
        {Texture_Name::Workgroup_Mask_8, fs::Image_Access::Read_Write, GL_READ_WRITE, GL_R32UI},
        {Texture_Name::Advection, fs::Image_Access::Write_Only, GL_WRITE_ONLY, GL_RGBA16F},
        {Texture_Name::Render, fs::Image_Access::Read_Only, GL_READ_ONLY, GL_RGBA32F},
    };
    for (const Case &c : cases) {
        // The caller gives no format: it comes from the chain's record, and the indexed queries
        // read it back from image unit 3.
        fs::bind_image_texture(ctx, c.name, 3, 0, c.access);
        GLint name = 0, access = 0, format = 0, layered = 0;
        gl::api.GetIntegeri_v(GL_IMAGE_BINDING_NAME, 3, &name);
        gl::api.GetIntegeri_v(GL_IMAGE_BINDING_ACCESS, 3, &access);
        gl::api.GetIntegeri_v(GL_IMAGE_BINDING_FORMAT, 3, &format);
        gl::api.GetIntegeri_v(GL_IMAGE_BINDING_LAYERED, 3, &layered);
        EXPECT_EQ(GLuint(name), slot(ctx->textures[core::usize(c.name)], 0));
        EXPECT_EQ(GLenum(access), c.gl_access);
        EXPECT_EQ(GLenum(format), c.gl_format);
        // Layered binding: a 3D texture binds all its slices.
        if (ctx->textures[core::usize(c.name)].target == Texture_Target::Texture_3D) {
            EXPECT_EQ(layered, GL_TRUE);
        }
    }
}


TEST_F(TextureChainTest, ImageLayersBecomeExternalTexturesOfTheirFormat) {
    struct Case {
        kam::Image_Format format;
        bool ok;
        Internal_Texture_Format internal;
    };
    // SRGBA maps to plain RGBA8. The last two formats have no counterpart here and are refused.
    const Case cases[] = {
        {kam::Image_Format::SRGBA, true, Internal_Texture_Format::RGBA8},
        {kam::Image_Format::RGB_UNORM8, true, Internal_Texture_Format::RGB8},
        {kam::Image_Format::RG_F16, true, Internal_Texture_Format::RG16F},
        {kam::Image_Format::RGBA_F32, true, Internal_Texture_Format::RGBA32F},
        {kam::Image_Format::RGBA_UNORM16, false, Internal_Texture_Format::Invalid},
        {kam::Image_Format::R_U32, false, Internal_Texture_Format::Invalid},
    };
    for (const Case &c : cases) {
        // Only format and extent are set by the test, and no pixels are handed over.
        kam::Image_Layer layer;
        layer.format = c.format;
        layer.width = 6;
        layer.height = 4;
        fs::Texture_Swap_Chain chain{};
        ASSERT_EQ(fs::make_texture_chain_from_kam_image_layer(layer, &chain), c.ok) << int(c.format);
        // After a refusal there is no texture to own, so no Scoped_Chain is made.
        if (!c.ok) continue;
        // Takes over the deletion. `chain` stays a plain record of the same texture and is only
        // read from here on.
        Scoped_Chain scoped(chain);
        EXPECT_EQ(chain.name, Texture_Name::External);
        EXPECT_EQ(chain.internal, c.internal);
        EXPECT_EQ(chain.target, Texture_Target::Texture_2D);
        GLint w = 0, h = 0;
        gl::api.GetTextureLevelParameteriv(slot(chain, 0), 0, GL_TEXTURE_WIDTH, &w);
        gl::api.GetTextureLevelParameteriv(slot(chain, 0), 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, 6);
        EXPECT_EQ(h, 4);
    }
}

}  // namespace
}  // namespace sim_test
