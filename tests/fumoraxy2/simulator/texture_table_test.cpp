/*
 * Checks the table of texture chains and the functions that compute chain sizes, formats and byte
 * counts, without making a GL context. Sampled rows are compared column by column, and then the
 * whole table is walked for rules that tie its columns together. The size functions get their
 * settings as plain arguments and return whether a name falls under their rule, with the size in
 * an out parameter. The expected sizes are written out a second time here, as numbers or as short
 * rule texts, so a change to a rule has to be made in both places.
 */
#include "fumoraxy2/simulator/texture.h"
#include "fumoraxy2/simulator/texture_table.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = fumoraxy_simulator;
using fs::Internal_Texture_Format;
using fs::Swap_Chain_Size;
using fs::Texture_Addressing_Mode;
using fs::Texture_Name;
using fs::Texture_Size;
using fs::Texture_Target;

namespace fumoraxy_simulator {
// googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// Texture_Size. With it a failed comparison prints 8x4x2 instead of raw bytes.
void PrintTo(const Texture_Size &s, std::ostream *os) { *os << s.w << "x" << s.h << "x" << s.d; }
}  // namespace fumoraxy_simulator

namespace {

// One row for each name, which lets a name's number serve as an index into the table.
static_assert(fs::texture_table.size() == fs::texture_name_count);
// Names run from 0 to 89 with External last. A new name changes both numbers, and also the chain
// count and the out-of-range name used further down.
static_assert(fs::texture_name_count == 90 && core::usize(Texture_Name::External) == 89);

// The columns of one table row as the test expects them, written out apart from the table.
struct Row_Case {
    Texture_Name name;
    Swap_Chain_Size slots;
    Texture_Target target;
    Internal_Texture_Format internal;
    bool linear;
    Texture_Addressing_Mode addressing;
    // The extent the chain has before its first resize. Zero marks an axis the target does not
    // use, so {256, 64, 0} is a 1D array of 64 layers.
    Texture_Size start_up;
};

constexpr bool linear = true;
// These two names make the bool column readable. The integer formats in the sample all stand with
// nearest, as GL does not filter integer textures; the float formats occur with both.
constexpr bool nearest = false;

// A sample of the table's rows, one or more per kind of chain.
const Row_Case row_cases[] = {
    {Texture_Name::Shadow, Swap_Chain_Size::Single, Texture_Target::Texture_3D,
     Internal_Texture_Format::RGBA16F, linear, Texture_Addressing_Mode::Clamp, {8, 8, 8}},
    {Texture_Name::Debug, Swap_Chain_Size::Single, Texture_Target::Texture_3D,
     Internal_Texture_Format::RGBA16F, linear, Texture_Addressing_Mode::Border, {8, 8, 8}},
    {Texture_Name::Workgroup_Mask_16, Swap_Chain_Size::Single, Texture_Target::Texture_3D,
     Internal_Texture_Format::R32UI, nearest, Texture_Addressing_Mode::Clamp, {8, 8, 8}},
    {Texture_Name::Collision0, Swap_Chain_Size::Single, Texture_Target::Texture_3D,
     Internal_Texture_Format::R8UI, nearest, Texture_Addressing_Mode::Clamp, {8, 8, 8}},
    {Texture_Name::Velocity, Swap_Chain_Size::Double, Texture_Target::Texture_3D,
     Internal_Texture_Format::RGBA16F, linear, Texture_Addressing_Mode::Clamp, {8, 8, 8}},
    {Texture_Name::Velocity_Coarse, Swap_Chain_Size::Double, Texture_Target::Texture_3D,
     Internal_Texture_Format::RGBA16F, linear, Texture_Addressing_Mode::Border, {8, 8, 8}},
    {Texture_Name::Pressure_Accumulate, Swap_Chain_Size::Single, Texture_Target::Texture_3D,
     Internal_Texture_Format::R16F, linear, Texture_Addressing_Mode::Border, {8, 8, 8}},
    {Texture_Name::X4, Swap_Chain_Size::Double, Texture_Target::Texture_3D,
     Internal_Texture_Format::R16F, linear, Texture_Addressing_Mode::Border, {8, 8, 8}},
    {Texture_Name::Animation_Mask, Swap_Chain_Size::Single, Texture_Target::Texture_3D,
     Internal_Texture_Format::RGBA8, linear, Texture_Addressing_Mode::Border, {8, 8, 8}},
    {Texture_Name::Advection_Upscaled, Swap_Chain_Size::Double, Texture_Target::Texture_3D,
     Internal_Texture_Format::RGBA16F, linear, Texture_Addressing_Mode::Border, {8, 8, 8}},
    {Texture_Name::SDF_Activity, Swap_Chain_Size::Double, Texture_Target::Texture_3D,
     Internal_Texture_Format::R8, linear, Texture_Addressing_Mode::Border, {8, 8, 8}},
    {Texture_Name::Velocity_Blend, Swap_Chain_Size::Single, Texture_Target::Texture_3D,
     Internal_Texture_Format::RGBA16F, linear, Texture_Addressing_Mode::Clamp, {8, 8, 8}},
    {Texture_Name::Mip2_Shadow, Swap_Chain_Size::Single, Texture_Target::Texture_3D,
     Internal_Texture_Format::RGBA16F, linear, Texture_Addressing_Mode::Clamp, {8, 8, 8}},
    {Texture_Name::Mip_Adv_Upscale, Swap_Chain_Size::Double, Texture_Target::Texture_3D,
     Internal_Texture_Format::R8, linear, Texture_Addressing_Mode::Border, {8, 8, 8}},
    {Texture_Name::Render_Flipbook, Swap_Chain_Size::Triple, Texture_Target::Texture_2D,
     Internal_Texture_Format::RGBA16F, linear, Texture_Addressing_Mode::Clamp, {4, 4, 0}},
    {Texture_Name::Render_Flipbook_Lightdir, Swap_Chain_Size::Septuple, Texture_Target::Texture_2D,
     Internal_Texture_Format::RGBA16F, linear, Texture_Addressing_Mode::Clamp, {4, 4, 0}},
    {Texture_Name::Render, Swap_Chain_Size::Double, Texture_Target::Texture_2D,
     Internal_Texture_Format::RGBA32F, nearest, Texture_Addressing_Mode::Clamp, {4, 4, 0}},
    {Texture_Name::Render_Accelerator, Swap_Chain_Size::Double, Texture_Target::Texture_2D,
     Internal_Texture_Format::RG32F, nearest, Texture_Addressing_Mode::Clamp, {4, 4, 0}},
    {Texture_Name::Render_Sky_Palette, Swap_Chain_Size::Single, Texture_Target::Texture_2D,
     Internal_Texture_Format::RGBA32F, nearest, Texture_Addressing_Mode::Clamp, {16, 16, 0}},
    {Texture_Name::Render_Extra, Swap_Chain_Size::Triple, Texture_Target::Texture_2D,
     Internal_Texture_Format::RGBA32F, linear, Texture_Addressing_Mode::Clamp, {4, 4, 0}},
    {Texture_Name::Render_Bloom5, Swap_Chain_Size::Double, Texture_Target::Texture_2D,
     Internal_Texture_Format::RGBA32F, linear, Texture_Addressing_Mode::Clamp, {4, 4, 0}},
    {Texture_Name::Render_Particles_Occl, Swap_Chain_Size::Quadruple, Texture_Target::Texture_2D,
     Internal_Texture_Format::RGBA16F, nearest, Texture_Addressing_Mode::Clamp, {4, 4, 0}},
    {Texture_Name::Vector_Field, Swap_Chain_Size::Single, Texture_Target::Texture_3D,
     Internal_Texture_Format::RGBA32F, linear, Texture_Addressing_Mode::Border, {1, 1, 1}},
    {Texture_Name::Gradient_Texture, Swap_Chain_Size::Single, Texture_Target::Texture_2D,
     Internal_Texture_Format::RGBA32F, linear, Texture_Addressing_Mode::Clamp, {256, 1, 0}},
    {Texture_Name::Gradient_Array_Texture, Swap_Chain_Size::Single,
     Texture_Target::Texture_1D_Array, Internal_Texture_Format::RGBA32F, linear,
     Texture_Addressing_Mode::Clamp, {256, 64, 0}},
    {Texture_Name::Curve_Array_Texture, Swap_Chain_Size::Single, Texture_Target::Texture_1D_Array,
     Internal_Texture_Format::R32F, linear, Texture_Addressing_Mode::Clamp, {256, 64, 0}},
    {Texture_Name::Backplate_Texture, Swap_Chain_Size::Single, Texture_Target::Texture_2D,
     Internal_Texture_Format::RGBA8, linear, Texture_Addressing_Mode::Clamp, {32, 32, 0}},
    {Texture_Name::K0_Texture, Swap_Chain_Size::Triple, Texture_Target::Texture_2D,
     Internal_Texture_Format::RGBA32F, linear, Texture_Addressing_Mode::Clamp, {32, 32, 0}},
    {Texture_Name::Limited_Triangles_Counter, Swap_Chain_Size::Single, Texture_Target::Texture_1D,
     Internal_Texture_Format::R32UI, nearest, Texture_Addressing_Mode::Clamp, {1, 0, 0}},
    {Texture_Name::Voxelization_Multi_Viewport, Swap_Chain_Size::Single,
     Texture_Target::Texture_2D, Internal_Texture_Format::RGBA16F, linear,
     Texture_Addressing_Mode::Clamp, {1024, 1024, 0}},
    {Texture_Name::Voxelization_Dist_Tri, Swap_Chain_Size::Single, Texture_Target::Texture_3D,
     Internal_Texture_Format::R32UI, nearest, Texture_Addressing_Mode::Border, {8, 8, 8}},
    {Texture_Name::JFA, Swap_Chain_Size::Double, Texture_Target::Texture_3D,
     Internal_Texture_Format::R16UI, nearest, Texture_Addressing_Mode::Border, {8, 8, 8}},
    {Texture_Name::JFA_16x16x16_Clear_Mask_Previous, Swap_Chain_Size::Quadruple,
     Texture_Target::Texture_3D, Internal_Texture_Format::R8UI, nearest,
     Texture_Addressing_Mode::Border, {8, 8, 8}},
};

TEST(TextureTable, SampleRows) {
    for (const Row_Case &c : row_cases) {
        const fs::Texture_Table_Row &row = fs::texture_table_row(c.name);
        SCOPED_TRACE(std::string(fs::texture_name_text(c.name)));
        // Shows that the lookup landed on the right row. A row put in the wrong place in the table
        // would fail here before its other columns confuse the reader.
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.slots, c.slots);
        EXPECT_EQ(row.target, c.target);
        EXPECT_EQ(row.internal, c.internal);
        EXPECT_EQ(row.linear, c.linear);
        EXPECT_EQ(row.addressing, c.addressing);
        EXPECT_EQ(row.start_up_size, c.start_up);
    }
}

// Walks the whole table, so a new row is checked for agreement among its columns even if nobody
// adds it to the sample.
TEST(TextureTable, EveryChainIsMadeConsistently) {
    int chains = 0, arrays = 0;
    for (const fs::Texture_Table_Row &row : fs::texture_table) {
        SCOPED_TRACE(std::string(fs::texture_name_text(row.name)));
        EXPECT_FALSE(fs::texture_name_text(row.name).empty());
        // The two names without a chain of their own. They have no slots and no format, so the
        // checks below would not hold for them.
        if (row.name == Texture_Name::Invalid || row.name == Texture_Name::External) {
            EXPECT_EQ(row.slots, Swap_Chain_Size::None);
            EXPECT_EQ(row.internal, Internal_Texture_Format::Invalid);
            continue;
        }
        ++chains;
        EXPECT_NE(row.slots, Swap_Chain_Size::None);
        // A size of 0 bytes is what an unusable format gives.
        EXPECT_NE(fs::internal_format_info(row.internal).texel_bytes, 0u);
        // The target follows from the start-up extent and the array flag.
        const bool is_array = fs::is_array_target(row.target);
        if (is_array) ++arrays;
        // The target is stored in the row and also follows from the size, so the two could drift
        // apart. Only the array flag has to be taken from the stored target, because {256, 64, 0}
        // fits a 2D texture as well as a 1D array.
        EXPECT_EQ(fs::choose_texture_target(row.start_up_size, is_array), row.target);
        if (row.rule == fs::Texture_Size_Rule::Model_Slot) {
            // For a row with the model rule this number must stay below four, as there are four
            // model flags in the size inputs.
            EXPECT_LT(row.size_shift, 4);
        }
    }
    // 90 names less Invalid and External.
    EXPECT_EQ(chains, 88);
    // Gradient_Array_Texture and Curve_Array_Texture, which both appear in the sample above.
    EXPECT_EQ(arrays, 2);
    EXPECT_EQ(fs::texture_table_row(Texture_Name::Invalid).rule, fs::Texture_Size_Rule::No_Chain);
    EXPECT_EQ(fs::texture_table_row(Texture_Name::External).rule, fs::Texture_Size_Rule::External);
    EXPECT_EQ(fs::texture_name_text(Texture_Name::JFA_8x8x8_Combined_Collision_Mask),
              "JFA_8x8x8_Combined_Collision_Mask");
    // 90 is one past External. A number outside the enum has to give an empty text and must not be
    // used to index the names.
    EXPECT_EQ(fs::texture_name_text(Texture_Name(90)), "");
}

TEST(TextureFormats, TransferFormatAndTexelSizeAgree) {
    // Entry 0 is left out of the walk.
    for (core::usize i = 1; i < fs::internal_texture_format_count; ++i) {
        const auto &info = fs::internal_format_info(Internal_Texture_Format(i));
        SCOPED_TRACE(std::string(info.name));
        // The format table is indexed by the enum, so an entry in the wrong place would hand out
        // another format's data.
        EXPECT_EQ(core::usize(info.internal), i);
        // The texel size is stored, yet it follows from components times bytes per component:
        // RGB16F has 3 × 2 = 6. Upload sizes and the chain's byte count are only right while the
        // two agree.
        EXPECT_EQ(info.texel_bytes,
                  fs::format_to_components(info.format) * fs::type_to_size(info.type));
    }
    // Integer textures need an integer transfer format in GL; a plain red format would be refused
    // on upload.
    EXPECT_EQ(fs::internal_format_info(Internal_Texture_Format::R16UI).format,
              fs::Texture_Format::RI);
    EXPECT_EQ(fs::internal_format_info(Internal_Texture_Format::RGB16F).texel_bytes, 6u);
    EXPECT_EQ(fs::internal_format_info(Internal_Texture_Format(24)).texel_bytes, 0u);
    EXPECT_EQ(fs::format_to_components(fs::Texture_Format::Invalid), 0u);

    // Two slots of 8³ RGBA16F; a 1D array of 64 rows of 256 RGBA32F texels; zero extents count 1.
    EXPECT_EQ(fs::texture_data_size({8, 8, 8}, 2, 8), 8192);
    // The arguments are extent, slot count and bytes per texel. 8³ × 2 × 8 is 8192, 256 × 64 × 16
    // is 262144, and the empty extent below counts as one texel in each of four slots, so 4 bytes.
    EXPECT_EQ(fs::texture_data_size({256, 64, 0}, 1, 16), 262144);
    EXPECT_EQ(fs::texture_data_size({0, 0, 0}, 4, 1), 4);
}

// One expected size; `what` only labels the trace of a failure.
struct Volume_Case {
    const char *what;
    Texture_Name name;
    Texture_Size size;
};

// Inputs with the optional features left at their defaults, which the tests below take as off. One
// projection iteration is the count at which Pressure_Accumulate stays small.
fs::Volume_Size_Inputs grid(core::i64 x, core::i64 y, core::i64 z) {
    fs::Volume_Size_Inputs in;
    in.num_voxels = {x, y, z};
    in.projection_iteration_count = 1;
    return in;
}

void expect_volume_sizes(const fs::Volume_Size_Inputs &in,
                         std::initializer_list<Volume_Case> cases) {
    for (const Volume_Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::string(fs::texture_name_text(c.name)));
        // A start value that none of the cases expects, so a call that returns true without
        // writing the size is caught.
        Texture_Size size{99, 99, 99};
        ASSERT_TRUE(fs::volume_texture_size(c.name, in, &size));
        EXPECT_EQ(size, c.size);
    }
}

// One grid with different numbers on each axis, so that swapped axes show, and a second one that 8
// and 16 do not divide.
TEST(TextureSizes, GridFollowersDivideTruncating) {
    expect_volume_sizes(grid(128, 64, 32), {
        {"n", Texture_Name::Velocity, {128, 64, 32}},
        {"n", Texture_Name::Extra_Divergence, {128, 64, 32}},
        {"n/2", Texture_Name::Mip0_Ext, {64, 32, 16}},
        {"n/4", Texture_Name::Velocity_Coarse, {32, 16, 8}},
        {"n/8", Texture_Name::SDF_Activity, {16, 8, 4}},
        {"n/16", Texture_Name::Collision4, {8, 4, 2}},
        {"n/16", Texture_Name::X4, {8, 4, 2}},
        {"n/16", Texture_Name::Mip2_Shadow, {8, 4, 2}},
        // Features that are off shrink to 8³, or below with no model at all.
        {"one iteration", Texture_Name::Pressure_Accumulate, {8, 8, 8}},
        {"no upscaling", Texture_Name::Advection_Upscaled, {8, 8, 8}},
        {"no upscaling", Texture_Name::Mip_Adv_Upscale, {8, 8, 8}},
        {"no looping", Texture_Name::Velocity_Sync, {8, 8, 8}},
        {"no looping", Texture_Name::Advection_Cache, {8, 8, 8}},
        {"no model", Texture_Name::Animation_SDF_Velocity0, {8, 8, 8}},
        {"no model", Texture_Name::JFA, {8, 8, 8}},
        {"no model", Texture_Name::Auxiliary_8x8x8_Mask, {1, 1, 1}},
        {"no model", Texture_Name::Voxelization_16x16x16_Clear_Mask, {0, 0, 0}},
    });
    // 100/16 is 6.25 and gives 6; 100/8 is 12.5 and gives 12. Rounding to nearest or up would fail
    // one of them.
    expect_volume_sizes(grid(100, 100, 100), {
        {"100/16", Texture_Name::B4, {6, 6, 6}},
        {"100/8", Texture_Name::Workgroup_Mask_8, {12, 12, 12}},
    });
    // A negative extent is no extent.
    expect_volume_sizes(grid(-8, 64, 64), {{"negative", Texture_Name::Shadow, {0, 64, 64}}});
}

TEST(TextureSizes, FeatureChainsFollowTheGridWhileOn) {
    fs::Volume_Size_Inputs up = grid(128, 128, 128);
    // Advection_Upscaled is the grid times the factor, and Mip_Adv_Upscale is half of that, so
    // with X2 it has the grid's own size again.
    up.upscaling = fs::Upscaler_Setting::X2;
    expect_volume_sizes(up, {
        {"x2", Texture_Name::Advection_Upscaled, {256, 256, 256}},
        {"x2", Texture_Name::Mip_Adv_Upscale, {128, 128, 128}},
    });
    // An odd grid shows the order of the steps: 33 × 4 / 2 is 66, while halving first would give
    // 16 × 4 = 64.
    fs::Volume_Size_Inputs up4 = grid(33, 20, 7);
    up4.upscaling = fs::Upscaler_Setting::X4;
    expect_volume_sizes(up4, {
        {"x4", Texture_Name::Advection_Upscaled, {132, 80, 28}},
        {"x4", Texture_Name::Mip_Adv_Upscale, {66, 40, 14}},
    });

    fs::Volume_Size_Inputs loop = grid(64, 32, 16);
    // Looping alone turns on the sync and cache chains. The blend chains need static blending as
    // well and stay at 8³ for now.
    loop.looping = true;
    expect_volume_sizes(loop, {
        {"looping", Texture_Name::Velocity_Sync, {64, 32, 16}},
        {"looping", Texture_Name::Advection_Cache, {64, 32, 16}},
        {"looping without static blend", Texture_Name::Velocity_Blend, {8, 8, 8}},
    });
    loop.static_blending = true;
    expect_volume_sizes(loop, {{"static blend", Texture_Name::Advection_Blend, {64, 32, 16}}});
    // Static blending is still set, but without looping it has no effect on the size.
    loop.looping = false;
    expect_volume_sizes(loop, {{"no looping", Texture_Name::Advection_Blend, {8, 8, 8}}});

    // The grid has a shallower z axis, so the divided sizes below show that each axis is divided
    // separately.
    fs::Volume_Size_Inputs model = grid(64, 64, 32);
    // One uploaded model, in whichever slot, brings the chains marked S to the full grid, whereas
    // the per-slot chains grow only for slot 2.
    model.model_uploaded[2] = true;
    expect_volume_sizes(model, {
        {"slot 2", Texture_Name::Animation_SDF_Velocity2, {64, 64, 32}},
        {"slot 2", Texture_Name::Animation_Mask2, {64, 64, 32}},
        {"other slot", Texture_Name::Animation_Mask0, {8, 8, 8}},
        {"S", Texture_Name::Animation_Mask, {64, 64, 32}},
        {"S", Texture_Name::Voxelization_Mask_R, {64, 64, 32}},
        {"S/8", Texture_Name::JFA_8x8x8_Combined_Collision_Mask, {8, 8, 4}},
        {"S/16", Texture_Name::JFA_16x16x16_Clear_Mask_Previous, {4, 4, 2}},
    });

    fs::Volume_Size_Inputs iterated = grid(64, 64, 64);
    // From the second iteration on the accumulated pressure needs the whole grid.
    iterated.projection_iteration_count = 2;
    expect_volume_sizes(iterated,
                        {{"two iterations", Texture_Name::Pressure_Accumulate, {64, 64, 64}}});
}

// Every grid-following chain with its rule, as the table's last column states it.
struct Rule_Case {
    // A chain and the rule text that expected_size reads.
    Texture_Name name;
    // n is the grid; S is the grid with a model uploaded and 8³ without; up is the upscaled grid.
    // A slash divides. The other words name the feature that switches the chain between 8³ and the
    // grid.
    const char *rule;
};

// The list has to be complete, as its length is compared with the number of grid followers in the
// table. A new follower therefore needs an entry here.
const Rule_Case grid_rules[] = {
    {Texture_Name::Shadow, "n"},
    {Texture_Name::Workgroup_Mask_8, "n/8"},
    {Texture_Name::Workgroup_Mask_16, "n/16"},
    {Texture_Name::Collision0, "n"},
    {Texture_Name::Collision1, "n/2"},
    {Texture_Name::Collision2, "n/4"},
    {Texture_Name::Collision3, "n/8"},
    {Texture_Name::Collision4, "n/16"},
    {Texture_Name::Velocity, "n"},
    {Texture_Name::Velocity_Coarse, "n/4"},
    {Texture_Name::Advection, "n"},
    {Texture_Name::Divergence, "n"},
    {Texture_Name::Pressure_Accumulate, "iterated"},
    {Texture_Name::Pressure, "n"},
    {Texture_Name::B1, "n/2"},
    {Texture_Name::X1, "n/2"},
    {Texture_Name::B2, "n/4"},
    {Texture_Name::X2, "n/4"},
    {Texture_Name::B3, "n/8"},
    {Texture_Name::X3, "n/8"},
    {Texture_Name::B4, "n/16"},
    {Texture_Name::X4, "n/16"},
    {Texture_Name::Animation_SDF_Velocity0, "model0"},
    {Texture_Name::Animation_SDF_Velocity1, "model1"},
    {Texture_Name::Animation_SDF_Velocity2, "model2"},
    {Texture_Name::Animation_SDF_Velocity3, "model3"},
    {Texture_Name::Animation_Mask, "S"},
    {Texture_Name::Animation_Mask0, "model0"},
    {Texture_Name::Animation_Mask1, "model1"},
    {Texture_Name::Animation_Mask2, "model2"},
    {Texture_Name::Animation_Mask3, "model3"},
    {Texture_Name::Advection_Upscaled, "up"},
    {Texture_Name::SDF_Activity, "n/8"},
    {Texture_Name::Velocity_Sync, "loop"},
    {Texture_Name::Advection_Sync, "loop"},
    {Texture_Name::Velocity_Blend, "blend"},
    {Texture_Name::Advection_Blend, "blend"},
    {Texture_Name::Velocity_Cache, "loop"},
    {Texture_Name::Advection_Cache, "loop"},
    {Texture_Name::Mip0, "n/2"},
    {Texture_Name::Mip1, "n/4"},
    {Texture_Name::Mip2, "n/8"},
    {Texture_Name::Mip3, "n/16"},
    {Texture_Name::Mip2_Shadow, "n/16"},
    {Texture_Name::Mip0_Adv, "n/2"},
    {Texture_Name::Mip_Adv_Upscale, "up/2"},
    {Texture_Name::Mip0_Ext, "n/2"},
    {Texture_Name::Extra_Divergence, "n"},
    {Texture_Name::Voxelization_Mask_R, "S"},
    {Texture_Name::Voxelization_Mask_G, "S"},
    {Texture_Name::Voxelization_Mask_B, "S"},
    {Texture_Name::Voxelization_Mask_A, "S"},
    {Texture_Name::Voxelization_Dist_Tri, "S"},
    {Texture_Name::Auxiliary_8x8x8_Mask, "S/8"},
    {Texture_Name::Voxelization_16x16x16_Clear_Mask, "S/16"},
    {Texture_Name::Voxelization_8x8x8_Masked_Neighboring_Masks, "S/8"},
    {Texture_Name::Voxelization_16x16x16_Masked_Neighboring_Masks, "S/16"},
    {Texture_Name::JFA, "S"},
    {Texture_Name::JFA_8x8x8_Combined_Collision_Mask, "S/8"},
    {Texture_Name::JFA_16x16x16_Clear_Mask_Previous, "S/16"},
};

// The size a rule gives at n = 256 × 128 × 64 with every feature off, or every feature on
// (upscaling x3, looping with static blending, all four models, two projection iterations).
Texture_Size expected_size(const std::string &rule, bool on) {
    const Texture_Size n{256, 128, 64}, off{8, 8, 8};
    // Divides each axis and truncates. The grid used here divides evenly by 16, so truncation only
    // shows for S/16 without a model, where 8/16 is 0.
    const auto div = [](Texture_Size s, core::u32 k) {
        return Texture_Size{s.w / k, s.h / k, s.d / k};
    };
    // The chains marked S do not vanish when no model is there; they fall back to 8³ before any
    // division.
    const Texture_Size s = on ? n : off;
    if (rule == "n") return n;
    // The number after the slash is the divisor: "n/16" gives 256/16, 128/16 and 64/16, so 16 × 8
    // × 4.
    if (rule.starts_with("n/")) return div(n, core::u32(std::stoul(rule.substr(2))));
    if (rule == "S") return s;
    if (rule.starts_with("S/")) return div(s, core::u32(std::stoul(rule.substr(2))));
    // Three times the grid, as the features-on inputs use X3; "up/2" is half of this, 768/2 = 384
    // along x.
    if (rule == "up") return on ? Texture_Size{768, 384, 192} : off;
    if (rule == "up/2") return on ? Texture_Size{384, 192, 96} : off;
    return on ? n : off;  // iterated, loop, blend, model<k>
}

TEST(TextureSizes, EveryGridFollowerFollowsItsRule) {
    fs::Volume_Size_Inputs off = grid(256, 128, 64);
    // Starts as a copy, so the two inputs differ only in the features set below.
    fs::Volume_Size_Inputs on = off;
    on.upscaling = fs::Upscaler_Setting::X3;
    on.looping = true;
    on.static_blending = true;
    on.model_uploaded = {true, true, true, true};
    on.projection_iteration_count = 2;
    // Counted over the whole table and not over the list, which is how a follower missing from the
    // list is found.
    int followers = 0;
    for (const fs::Texture_Table_Row &row : fs::texture_table) {
        Texture_Size size{};
        if (fs::volume_texture_size(row.name, off, &size)) ++followers;
    }
    EXPECT_EQ(followers, int(std::size(grid_rules)));
    for (const Rule_Case &c : grid_rules) {
        SCOPED_TRACE(std::string(fs::texture_name_text(c.name)) + " " + c.rule);
        Texture_Size size{};
        ASSERT_TRUE(fs::volume_texture_size(c.name, off, &size));
        EXPECT_EQ(size, expected_size(c.rule, false));
        // The same chain again with the features on. For the plain n rules the size must not
        // change, so this also shows that those chains ignore the features.
        ASSERT_TRUE(fs::volume_texture_size(c.name, on, &size));
        EXPECT_EQ(size, expected_size(c.rule, true));
    }
    // Each model chain follows its own slot only.
    fs::Volume_Size_Inputs one_model = off;
    // Slot 3 alone: its mask takes the grid, while a chain of slot 1 must stay at 8³.
    one_model.model_uploaded[3] = true;
    Texture_Size size{};
    ASSERT_TRUE(fs::volume_texture_size(Texture_Name::Animation_Mask3, one_model, &size));
    EXPECT_EQ(size, (Texture_Size{256, 128, 64}));
    ASSERT_TRUE(fs::volume_texture_size(Texture_Name::Animation_SDF_Velocity1, one_model, &size));
    EXPECT_EQ(size, (Texture_Size{8, 8, 8}));
}

// Names without a grid rule: those with no chain, render-sized, particle and fixed-size chains,
// and Debug.
TEST(TextureSizes, OnlyGridFollowersHaveAVolumeSize) {
    for (Texture_Name name : {Texture_Name::Invalid, Texture_Name::Debug, Texture_Name::Render,
                              Texture_Name::Render_Particles, Texture_Name::Vector_Field,
                              Texture_Name::Gradient_Array_Texture, Texture_Name::External}) {
        // An odd start value, to show that a refusal leaves the caller's size untouched.
        Texture_Size size{1, 2, 3};
        EXPECT_FALSE(fs::volume_texture_size(name, grid(64, 64, 64), &size)) << int(name);
        EXPECT_EQ(size, (Texture_Size{1, 2, 3}));
    }
}

// A render size and the chain size expected from it.
struct Render_Case {
    core::i64 w, h;
    Texture_Name name;
    Texture_Size size;
};

TEST(TextureSizes, RenderSizedChains) {
    // At 1920 × 1080 the accelerator is a quarter, 480 × 270, and Bloom5 a sixty-fourth, 30 × 16,
    // as 1080/64 truncates. At 6 × 6 Bloom3 would be 0 and is raised to 4. Render_Extra has the
    // same floor of 4, while Render_Opaque has none and stays 2 × 3.
    const Render_Case cases[] = {
        {1920, 1080, Texture_Name::Render, {1920, 1080, 0}},
        {1920, 1080, Texture_Name::Render_Final, {1920, 1080, 0}},
        {1920, 1080, Texture_Name::Render_Accelerator, {480, 270, 0}},
        {1920, 1080, Texture_Name::Render_Bloom0, {960, 540, 0}},
        {1920, 1080, Texture_Name::Render_Bloom5, {30, 16, 0}},
        {1920, 1080, Texture_Name::Render_Opaque, {1920, 1080, 0}},
        {1920, 1080, Texture_Name::Render_Flipbook_Lightdir, {1920, 1080, 0}},
        {6, 6, Texture_Name::Render_Bloom0, {4, 4, 0}},
        {6, 6, Texture_Name::Render_Bloom3, {4, 4, 0}},
        {6, 6, Texture_Name::Render_Accelerator, {4, 4, 0}},
        {2, 3, Texture_Name::Render_Extra, {4, 4, 0}},
        {2, 3, Texture_Name::Render_Opaque, {2, 3, 0}},
    };
    for (const Render_Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " +
                     std::string(fs::texture_name_text(c.name)));
        Texture_Size size{};
        ASSERT_TRUE(fs::render_texture_size(c.name, c.w, c.h, &size));
        EXPECT_EQ(size, c.size);
    }
    Texture_Size size{};
    // Velocity follows the grid. The particle chains are refused too, because their size also
    // depends on the particle settings and not on the render size alone.
    EXPECT_FALSE(fs::render_texture_size(Texture_Name::Velocity, 64, 64, &size));
    EXPECT_FALSE(fs::render_texture_size(Texture_Name::Render_Particles, 64, 64, &size));
}

TEST(TextureSizes, BloomResizeOnlyWhenHalfTheRenderSizeDiffers) {
    EXPECT_FALSE(fs::bloom_textures_need_resize({960, 540, 0}, 1920, 1080));
    // Half of 1921 × 1081 truncates to 960 × 540, which the chain already has. At 1922 the half is
    // 961, so the next check asks for a resize.
    EXPECT_FALSE(fs::bloom_textures_need_resize({960, 540, 0}, 1921, 1081));
    EXPECT_TRUE(fs::bloom_textures_need_resize({960, 540, 0}, 1922, 1080));
    EXPECT_TRUE(fs::bloom_textures_need_resize({4, 4, 0}, 1920, 1080));
    // Below 8 pixels half the size never matches the 4-texel floor; the sizes stay 4 × 4.
    EXPECT_TRUE(fs::bloom_textures_need_resize({4, 4, 0}, 6, 6));
}

TEST(TextureSizes, ParticleRenderChainsAndVolumeBuffer) {
    const auto hybrid_mode = fs::Main_Rendering_Mode::Hybrid_Experimental;
    // The mode and the count would allow the full size here, so this isolates the particle switch.
    const fs::Particle_Render_Extent off =
        fs::particle_render_extent(false, hybrid_mode, 100, 1920, 1080);
    EXPECT_EQ(off.w, 4);
    EXPECT_EQ(off.h, 4);
    EXPECT_EQ(fs::particle_render_texture_size(off), (Texture_Size{4, 4, 0}));
    // 4 × 4 pixels make 8 pairs of 68 bytes, 544 in all.
    EXPECT_EQ(fs::particle_volume_buffer_bytes(off), 544);

    // Particles are on and the mode fits, but with a count of zero the small extent remains.
    const auto none = fs::particle_render_extent(true, hybrid_mode, 0, 1920, 1080);
    EXPECT_EQ(none.w, 4);
    // The third condition on its own: particles are there, but the mode is not the hybrid one.
    const auto volumetric =
        fs::particle_render_extent(true, fs::Main_Rendering_Mode::Volumetric, 100, 1920, 1080);
    EXPECT_EQ(volumetric.w, 4);

    // A single particle is enough for the full render size once all three conditions hold.
    const auto hybrid = fs::particle_render_extent(true, hybrid_mode, 1, 1920, 1080);
    EXPECT_EQ(hybrid.w, 1920);
    EXPECT_EQ(hybrid.h, 1080);
    EXPECT_EQ(fs::particle_render_texture_size(hybrid), (Texture_Size{1920, 1080, 0}));
    // The division by two comes before the 68 bytes: 1,036,800 pairs make 70,502,400 bytes.
    EXPECT_EQ(fs::particle_volume_buffer_bytes(hybrid), 1920 * 1080 / 2 * 68);

    // The floor of 4 belongs to the textures only. The extent itself stays 3 × 3, and the buffer
    // is computed from that, giving 4 × 68 = 272 bytes and not the 544 of a 4 × 4 extent.
    const auto tiny = fs::particle_render_extent(true, hybrid_mode, 1, 3, 3);
    EXPECT_EQ(fs::particle_render_texture_size(tiny), (Texture_Size{4, 4, 0}));
    EXPECT_EQ(fs::particle_volume_buffer_bytes(tiny), 4 * 68);  // floor(9 / 2) pixel pairs
}

}  // namespace
