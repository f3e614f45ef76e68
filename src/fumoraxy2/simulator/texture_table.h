// The texture table: for every `Texture_Name` the chain that the context makes at start-up
// (slots, target, internal format, filter, addressing, start-up size) and the rule its size
// follows afterwards. Included by the texture code and its tests; other packages read rows
// through `texture_table_row`.
//
// Notes on single rows that the columns cannot say:
// - `Collision0` is filled with 255 whenever `Advection` changes size.
// - `Mip0_Ext` follows `Mip0`; `Render_Flipbook_Lightdir` follows `Render_Flipbook`.
// - `Render_Sky_Palette` is cleared to zero at start-up; every other texture starts undefined.
// - `Gradient_Array_Texture` and `Curve_Array_Texture` are 1D arrays of 64 rows of 256 texels,
//   written one row at a time.
// - `Backplate_Texture` is set to 4 × 4 by the simulation set-up and re-made by the backplate
//   pass at the image's size and format; `Vector_Field` takes the imported field's size;
//   `Voxelization_Multi_Viewport` is sized by the voxelization pass.
#pragma once

#include "fumoraxy2/simulator/texture.h"

namespace fumoraxy_simulator {

namespace texture_table_detail {

// Names for the bool in the fifth column, so that a row says its filter in words. Each row with an
// unsigned-integer format (R8UI, R16UI, R32UI) uses Nearest: GL treats an integer texture with a
// linear filter as incomplete, and sampling it gives no useful data. A row that changes to such a
// format has to change this column as well.
inline constexpr bool Linear = true;
inline constexpr bool Nearest = false;

// Builds the row of a name that owns a chain. Two columns must agree: make_texture_chain derives
// its target from the extent, so a 3D row needs a non-zero third size, a 2D row or 1D array a
// non-zero second and a zero third, and a 1D row zeros in both. {256, 1, 0} is therefore still 2D,
// while {1, 0, 0} is 1D. The extent cannot tell {256, 64, 0} as 64 layers from a 2D texture of 64
// rows; there the target column decides.
constexpr Texture_Table_Row chain_row(Texture_Name name, Swap_Chain_Size slots,
                                      Texture_Target target, Internal_Texture_Format internal,
                                      bool linear, Texture_Addressing_Mode addressing,
                                      Texture_Size start_up_size, Texture_Size_Rule rule,
                                      u8 size_shift) {
    // The braces fill the row by position, so the order here has to stay the order that
    // Texture_Table_Row expects. The last column is to be read together with the rule: Model_Slot
    // rows hold 0 to 3 there, the same digit as at the end of their names, while under Grid the
    // masks named 8 and 16 hold 3 and 4, and 1 << 3 is 8 and 1 << 4 is 16.
    return Texture_Table_Row{name, slots, target, internal, linear, addressing, start_up_size,
                             rule, size_shift};
}

// Builds a row for a name that has no chain of its own in the table: Invalid, which binds nothing,
// and External, whose chains are made elsewhere, for instance from an image layer. Just the name
// and the rule carry information. Code that walks the whole table has to look at the rule before
// it uses the slots, target, format or size of a row, because here those columns hold nothing but
// the defaults of the row type.
constexpr Texture_Table_Row placeholder_row(Texture_Name name, Texture_Size_Rule rule) {
    // The empty braces give every column a defined value. The row becomes part of a constexpr
    // table, and a constant may not contain members that were never initialised.
    Texture_Table_Row row{};
    // The name is needed even without a chain, because the order check below compares the name of
    // each row with its index, placeholders included.
    row.name = name;
    // The rule is what tells the two placeholders apart from rows with a chain, and from each
    // other.
    row.rule = rule;
    return row;
}

using N = Texture_Name;
using S = Swap_Chain_Size;
using G = Texture_Target;
using F = Internal_Texture_Format;
using A = Texture_Addressing_Mode;
using R = Texture_Size_Rule;

}  // namespace texture_table_detail

// A lambda called on the spot builds the table, so that the using-directive for the one-letter
// aliases ends with its body and they do not spill into fumoraxy_simulator. Being constexpr, the
// table is complete before any code runs: it can be read from other static initialisers and tested
// by the assertions below. Being inline, it is one object shared by all the sources that include
// this header, not a copy in each.
inline constexpr std::array<Texture_Table_Row, texture_name_count> texture_table = [] {
    using namespace texture_table_detail;
    // The slot count follows from how passes use a chain. Offset k addresses slot (current + k)
    // mod N: with two slots, +1 from slot 1 is slot 0, but with one slot +1 is the current slot
    // again, so a pass that reads +0 and writes +1 would read and write one texture. Lowering a
    // count can therefore break a pass without any error here. Seven is the most that the inline
    // handle array of a chain holds. Slots also multiply memory: Velocity starts with 8 × 8 × 8
    // texels of 8 bytes in two slots, 8192 bytes.
    return std::array<Texture_Table_Row, texture_name_count>{{
        placeholder_row(N::Invalid, R::No_Chain),
        chain_row(N::Shadow, S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Grid, 0),
        chain_row(N::Debug, S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Fixed, 0),
        chain_row(N::Workgroup_Mask_8, S::Single, G::Texture_3D, F::R32UI, Nearest, A::Clamp,
                  {8, 8, 8}, R::Grid, 3),
        chain_row(N::Workgroup_Mask_16, S::Single, G::Texture_3D, F::R32UI, Nearest, A::Clamp,
                  {8, 8, 8}, R::Grid, 4),
        chain_row(N::Collision0, S::Single, G::Texture_3D, F::R8UI, Nearest, A::Clamp,
                  {8, 8, 8}, R::Grid, 0),
        chain_row(N::Collision1, S::Single, G::Texture_3D, F::R8UI, Nearest, A::Clamp,
                  {8, 8, 8}, R::Grid, 1),
        chain_row(N::Collision2, S::Single, G::Texture_3D, F::R8UI, Nearest, A::Clamp,
                  {8, 8, 8}, R::Grid, 2),
        chain_row(N::Collision3, S::Single, G::Texture_3D, F::R8UI, Nearest, A::Clamp,
                  {8, 8, 8}, R::Grid, 3),
        chain_row(N::Collision4, S::Single, G::Texture_3D, F::R8UI, Nearest, A::Clamp,
                  {8, 8, 8}, R::Grid, 4),
        chain_row(N::Velocity, S::Double, G::Texture_3D, F::RGBA16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Grid, 0),
        chain_row(N::Velocity_Coarse, S::Double, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 2),
        chain_row(N::Advection, S::Double, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 0),
        chain_row(N::Divergence, S::Single, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 0),
        chain_row(N::Pressure_Accumulate, S::Single, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid_When_Iterated, 0),
        chain_row(N::Pressure, S::Double, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 0),
        chain_row(N::B1, S::Single, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 1),
        chain_row(N::X1, S::Double, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 1),
        chain_row(N::B2, S::Single, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 2),
        chain_row(N::X2, S::Double, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 2),
        chain_row(N::B3, S::Single, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 3),
        chain_row(N::X3, S::Double, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 3),
        chain_row(N::B4, S::Single, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 4),
        chain_row(N::X4, S::Double, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 4),
        chain_row(N::Animation_SDF_Velocity0,
                  S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Model_Slot, 0),
        chain_row(N::Animation_SDF_Velocity1,
                  S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Model_Slot, 1),
        chain_row(N::Animation_SDF_Velocity2,
                  S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Model_Slot, 2),
        chain_row(N::Animation_SDF_Velocity3,
                  S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Model_Slot, 3),
        chain_row(N::Animation_Mask, S::Single, G::Texture_3D, F::RGBA8, Linear, A::Border,
                  {8, 8, 8}, R::Voxelization, 0),
        chain_row(N::Animation_Mask0, S::Single, G::Texture_3D, F::RGBA8, Linear, A::Border,
                  {8, 8, 8}, R::Model_Slot, 0),
        chain_row(N::Animation_Mask1, S::Single, G::Texture_3D, F::RGBA8, Linear, A::Border,
                  {8, 8, 8}, R::Model_Slot, 1),
        chain_row(N::Animation_Mask2, S::Single, G::Texture_3D, F::RGBA8, Linear, A::Border,
                  {8, 8, 8}, R::Model_Slot, 2),
        chain_row(N::Animation_Mask3, S::Single, G::Texture_3D, F::RGBA8, Linear, A::Border,
                  {8, 8, 8}, R::Model_Slot, 3),
        chain_row(N::Advection_Upscaled, S::Double, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Upscaled, 0),
        chain_row(N::SDF_Activity, S::Double, G::Texture_3D, F::R8, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 3),
        chain_row(N::Velocity_Sync, S::Double, G::Texture_3D, F::RGBA16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Looping, 0),
        chain_row(N::Advection_Sync, S::Double, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Looping, 0),
        chain_row(N::Velocity_Blend, S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Looping_Static_Blend, 0),
        chain_row(N::Advection_Blend, S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Looping_Static_Blend, 0),
        chain_row(N::Velocity_Cache, S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Looping, 0),
        chain_row(N::Advection_Cache, S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Looping, 0),
        chain_row(N::Mip0, S::Double, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 1),
        chain_row(N::Mip1, S::Double, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 2),
        chain_row(N::Mip2, S::Double, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 3),
        chain_row(N::Mip3, S::Double, G::Texture_3D, F::RGBA16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 4),
        chain_row(N::Mip2_Shadow, S::Single, G::Texture_3D, F::RGBA16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Grid, 4),
        chain_row(N::Mip0_Adv, S::Double, G::Texture_3D, F::R8, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 1),
        chain_row(N::Mip_Adv_Upscale, S::Double, G::Texture_3D, F::R8, Linear, A::Border,
                  {8, 8, 8}, R::Upscaled, 1),
        chain_row(N::Mip0_Ext, S::Single, G::Texture_3D, F::R16F, Linear, A::Border,
                  {8, 8, 8}, R::Grid, 1),
        chain_row(N::Render_Flipbook, S::Triple, G::Texture_2D, F::RGBA16F, Linear, A::Clamp,
                  {4, 4, 0}, R::Render, 0),
        chain_row(N::Render_Flipbook_Lightdir,
                  S::Septuple, G::Texture_2D, F::RGBA16F, Linear, A::Clamp,
                  {4, 4, 0}, R::Render, 0),
        chain_row(N::Render, S::Double, G::Texture_2D, F::RGBA32F, Nearest, A::Clamp,
                  {4, 4, 0}, R::Render_At_Least_4, 0),
        chain_row(N::Render_Final, S::Double, G::Texture_2D, F::RGBA32F, Linear, A::Clamp,
                  {4, 4, 0}, R::Render_At_Least_4, 0),
        chain_row(N::Render_Accelerator, S::Double, G::Texture_2D, F::RG32F, Nearest, A::Clamp,
                  {4, 4, 0}, R::Render_At_Least_4, 2),
        chain_row(N::Render_Final_Capture, S::Single, G::Texture_2D, F::RGBA8, Nearest, A::Clamp,
                  {4, 4, 0}, R::Fixed, 0),
        chain_row(N::Render_Sky_Palette, S::Single, G::Texture_2D, F::RGBA32F, Nearest, A::Clamp,
                  {16, 16, 0}, R::Fixed, 0),
        chain_row(N::Render_Extra, S::Triple, G::Texture_2D, F::RGBA32F, Linear, A::Clamp,
                  {4, 4, 0}, R::Render_At_Least_4, 0),
        chain_row(N::Render_Bloom0, S::Double, G::Texture_2D, F::RGBA32F, Linear, A::Clamp,
                  {4, 4, 0}, R::Render_At_Least_4, 1),
        chain_row(N::Render_Bloom1, S::Double, G::Texture_2D, F::RGBA32F, Linear, A::Clamp,
                  {4, 4, 0}, R::Render_At_Least_4, 2),
        chain_row(N::Render_Bloom2, S::Double, G::Texture_2D, F::RGBA32F, Linear, A::Clamp,
                  {4, 4, 0}, R::Render_At_Least_4, 3),
        chain_row(N::Render_Bloom3, S::Double, G::Texture_2D, F::RGBA32F, Linear, A::Clamp,
                  {4, 4, 0}, R::Render_At_Least_4, 4),
        chain_row(N::Render_Bloom4, S::Double, G::Texture_2D, F::RGBA32F, Linear, A::Clamp,
                  {4, 4, 0}, R::Render_At_Least_4, 5),
        chain_row(N::Render_Bloom5, S::Double, G::Texture_2D, F::RGBA32F, Linear, A::Clamp,
                  {4, 4, 0}, R::Render_At_Least_4, 6),
        chain_row(N::Render_Opaque, S::Single, G::Texture_2D, F::RGBA32F, Nearest, A::Clamp,
                  {4, 4, 0}, R::Render, 0),
        chain_row(N::Render_Particles, S::Double, G::Texture_2D, F::RGBA32F, Nearest, A::Clamp,
                  {4, 4, 0}, R::Particle_Render, 0),
        chain_row(N::Render_Particles_Occl,
                  S::Quadruple, G::Texture_2D, F::RGBA16F, Nearest, A::Clamp,
                  {4, 4, 0}, R::Particle_Render, 0),
        chain_row(N::Vector_Field, S::Single, G::Texture_3D, F::RGBA32F, Linear, A::Border,
                  {1, 1, 1}, R::Set_By_Owner, 0),
        chain_row(N::Particle_System, S::Single, G::Texture_2D, F::RGBA32F, Linear, A::Border,
                  {4, 4, 0}, R::Fixed, 0),
        chain_row(N::Gradient_Texture, S::Single, G::Texture_2D, F::RGBA32F, Linear, A::Clamp,
                  {256, 1, 0}, R::Fixed, 0),
        chain_row(N::Gradient_Array_Texture,
                  S::Single, G::Texture_1D_Array, F::RGBA32F, Linear, A::Clamp,
                  {256, 64, 0}, R::Fixed, 0),
        chain_row(N::Curve_Array_Texture, S::Single, G::Texture_1D_Array, F::R32F, Linear, A::Clamp,
                  {256, 64, 0}, R::Fixed, 0),
        chain_row(N::Extra_Divergence, S::Single, G::Texture_3D, F::R16F, Linear, A::Clamp,
                  {8, 8, 8}, R::Grid, 0),
        chain_row(N::Mask_Texture, S::Single, G::Texture_2D, F::RGBA8, Linear, A::Clamp,
                  {32, 32, 0}, R::Fixed, 0),
        chain_row(N::Backplate_Texture, S::Single, G::Texture_2D, F::RGBA8, Linear, A::Clamp,
                  {32, 32, 0}, R::Set_By_Owner, 0),
        chain_row(N::K0_Texture, S::Triple, G::Texture_2D, F::RGBA32F, Linear, A::Clamp,
                  {32, 32, 0}, R::Fixed, 0),
        chain_row(N::Limited_Triangles_Counter,
                  S::Single, G::Texture_1D, F::R32UI, Nearest, A::Clamp,
                  {1, 0, 0}, R::Fixed, 0),
        chain_row(N::Voxelization_Multi_Viewport,
                  S::Single, G::Texture_2D, F::RGBA16F, Linear, A::Clamp,
                  {1024, 1024, 0}, R::Set_By_Owner, 0),
        chain_row(N::Voxelization_Mask_R, S::Single, G::Texture_3D, F::R32UI, Nearest, A::Border,
                  {8, 8, 8}, R::Voxelization, 0),
        chain_row(N::Voxelization_Mask_G, S::Single, G::Texture_3D, F::R32UI, Nearest, A::Border,
                  {8, 8, 8}, R::Voxelization, 0),
        chain_row(N::Voxelization_Mask_B, S::Single, G::Texture_3D, F::R32UI, Nearest, A::Border,
                  {8, 8, 8}, R::Voxelization, 0),
        chain_row(N::Voxelization_Mask_A, S::Single, G::Texture_3D, F::R32UI, Nearest, A::Border,
                  {8, 8, 8}, R::Voxelization, 0),
        chain_row(N::Voxelization_Dist_Tri, S::Single, G::Texture_3D, F::R32UI, Nearest, A::Border,
                  {8, 8, 8}, R::Voxelization, 0),
        chain_row(N::Auxiliary_8x8x8_Mask, S::Double, G::Texture_3D, F::R8, Linear, A::Border,
                  {8, 8, 8}, R::Voxelization, 3),
        chain_row(N::Voxelization_16x16x16_Clear_Mask,
                  S::Single, G::Texture_3D, F::R8UI, Nearest, A::Border,
                  {8, 8, 8}, R::Voxelization, 4),
        chain_row(N::Voxelization_8x8x8_Masked_Neighboring_Masks,
                  S::Single, G::Texture_3D, F::R32UI, Nearest, A::Border,
                  {8, 8, 8}, R::Voxelization, 3),
        chain_row(N::Voxelization_16x16x16_Masked_Neighboring_Masks,
                  S::Single, G::Texture_3D, F::R32UI, Nearest, A::Border,
                  {8, 8, 8}, R::Voxelization, 4),
        chain_row(N::JFA, S::Double, G::Texture_3D, F::R16UI, Nearest, A::Border,
                  {8, 8, 8}, R::Voxelization, 0),
        chain_row(N::JFA_8x8x8_Combined_Collision_Mask,
                  S::Single, G::Texture_3D, F::R8, Linear, A::Border,
                  {8, 8, 8}, R::Voxelization, 3),
        chain_row(N::JFA_16x16x16_Clear_Mask_Previous,
                  S::Quadruple, G::Texture_3D, F::R8UI, Nearest, A::Border,
                  {8, 8, 8}, R::Voxelization, 4),
        placeholder_row(N::External, R::External),
    }};
}();

// The size comes from texture_name_count, not from the number of rows written above, so this ties
// that constant to the enumeration: External has to be its last counted name. With External at 89
// the table has 90 rows. A new name belongs before External, with its row at the same place; one
// put after External would have no row, and indexing the table with it would read past the end.
static_assert(texture_table.size() == usize(Texture_Name::External) + 1,
              "the texture table has one row per Texture_Name");
// Guarantees that texture_table[usize(name)] is the row of that name, so a lookup needs no search.
// Together with the size check it also means that each name from Invalid to External has exactly
// one row. Too many rows already fail to compile, but too few do not: std::array fills the rest
// with default rows, and it is this check that notices them.
static_assert(
    [] {
        for (usize i = 0; i < texture_table.size(); ++i) {
            // For example, Workgroup_Mask_8 has the value 3 and stands at index 3. If the Debug
            // row were left out, it would move up to index 2, the comparison 3 != 2 would hold and
            // the build would stop. Two exchanged rows or a row pasted twice fail in the same way.
            if (usize(texture_table[i].name) != i) return false;
        }
        // An empty table would get here too, which is one more reason to keep the size assertion
        // beside this one.
        return true;
    }(),
    "texture table rows are in Texture_Name order");

}  // namespace fumoraxy_simulator
