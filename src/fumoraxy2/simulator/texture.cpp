/*
 * Turns texture names, the simulation grid and the render size into texture extents, byte totals
 * and printable names, without touching GL. Lookups index constant tables by enumerator value and
 * fall back to an empty text or to row 0 when the value lies outside the table. The two size
 * procedures switch on the rule in a chain's table row: one answers for grid rules, the other for
 * render rules, and both return false for the rest. The byte totals call these same procedures, so
 * an estimate follows any change to a size rule. Nothing here keeps state between calls.
 */
#include "fumoraxy2/simulator/texture.h"

#include "core/format.h"
#include "fumoraxy2/simulator/texture_table.h"

#include <algorithm>
#include <limits>

namespace fumoraxy_simulator {

namespace {

// Position is the only link between a text and its enumerator, so a name added in the middle of
// `Texture_Name` needs its text at the same index here. The array's size is fixed by
// `texture_name_count`; entries left out at the end would become empty texts, which `format_value`
// prints as a number.
constexpr std::array<std::string_view, texture_name_count> texture_names = {
    "Invalid", "Shadow", "Debug", "Workgroup_Mask_8", "Workgroup_Mask_16", "Collision0",
    "Collision1", "Collision2", "Collision3", "Collision4", "Velocity", "Velocity_Coarse",
    "Advection", "Divergence", "Pressure_Accumulate", "Pressure", "B1", "X1", "B2", "X2", "B3",
    "X3", "B4", "X4", "Animation_SDF_Velocity0", "Animation_SDF_Velocity1",
    "Animation_SDF_Velocity2", "Animation_SDF_Velocity3", "Animation_Mask", "Animation_Mask0",
    "Animation_Mask1", "Animation_Mask2", "Animation_Mask3", "Advection_Upscaled", "SDF_Activity",
    "Velocity_Sync", "Advection_Sync", "Velocity_Blend", "Advection_Blend", "Velocity_Cache",
    "Advection_Cache", "Mip0", "Mip1", "Mip2", "Mip3", "Mip2_Shadow", "Mip0_Adv",
    "Mip_Adv_Upscale", "Mip0_Ext", "Render_Flipbook", "Render_Flipbook_Lightdir", "Render",
    "Render_Final", "Render_Accelerator", "Render_Final_Capture", "Render_Sky_Palette",
    "Render_Extra", "Render_Bloom0", "Render_Bloom1", "Render_Bloom2", "Render_Bloom3",
    "Render_Bloom4", "Render_Bloom5", "Render_Opaque", "Render_Particles", "Render_Particles_Occl",
    "Vector_Field", "Particle_System", "Gradient_Texture", "Gradient_Array_Texture",
    "Curve_Array_Texture", "Extra_Divergence", "Mask_Texture", "Backplate_Texture", "K0_Texture",
    "Limited_Triangles_Counter", "Voxelization_Multi_Viewport", "Voxelization_Mask_R",
    "Voxelization_Mask_G", "Voxelization_Mask_B", "Voxelization_Mask_A", "Voxelization_Dist_Tri",
    "Auxiliary_8x8x8_Mask", "Voxelization_16x16x16_Clear_Mask",
    "Voxelization_8x8x8_Masked_Neighboring_Masks",
    "Voxelization_16x16x16_Masked_Neighboring_Masks", "JFA", "JFA_8x8x8_Combined_Collision_Mask",
    "JFA_16x16x16_Clear_Mask_Previous", "External",
};

using F = Internal_Texture_Format;
using TF = Texture_Format;
using TT = Texture_Type;

// Each row holds enumerator, name, transfer format, transfer type and texel bytes. The byte count
// is components times component size: RGBA16F has 4 components of 2 bytes, so 8. The UI formats
// use `RI` because GL transfers integer textures with separate integer formats. Row 0 also serves
// as the answer for unknown values.
constexpr std::array<Internal_Format_Info, internal_texture_format_count> internal_formats = {{
    {F::Invalid, "Invalid", TF::Invalid, TT::Unsigned_Byte, 0},
    {F::R8, "R8", TF::R, TT::Unsigned_Byte, 1},
    {F::RG8, "RG8", TF::RG, TT::Unsigned_Byte, 2},
    {F::RGB8, "RGB8", TF::RGB, TT::Unsigned_Byte, 3},
    {F::RGBA8, "RGBA8", TF::RGBA, TT::Unsigned_Byte, 4},
    {F::R8_SNORM, "R8_SNORM", TF::R, TT::Byte, 1},
    {F::RG8_SNORM, "RG8_SNORM", TF::RG, TT::Byte, 2},
    {F::RGB8_SNORM, "RGB8_SNORM", TF::RGB, TT::Byte, 3},
    {F::RGBA8_SNORM, "RGBA8_SNORM", TF::RGBA, TT::Byte, 4},
    {F::R16F, "R16F", TF::R, TT::Half_Float, 2},
    {F::RG16F, "RG16F", TF::RG, TT::Half_Float, 4},
    {F::RGB16F, "RGB16F", TF::RGB, TT::Half_Float, 6},
    {F::RGBA16F, "RGBA16F", TF::RGBA, TT::Half_Float, 8},
    {F::R16_SNORM, "R16_SNORM", TF::R, TT::Short, 2},
    {F::RG16_SNORM, "RG16_SNORM", TF::RG, TT::Short, 4},
    {F::RGB16_SNORM, "RGB16_SNORM", TF::RGB, TT::Short, 6},
    {F::RGBA16_SNORM, "RGBA16_SNORM", TF::RGBA, TT::Short, 8},
    {F::R32F, "R32F", TF::R, TT::Float, 4},
    {F::RG32F, "RG32F", TF::RG, TT::Float, 8},
    {F::RGB32F, "RGB32F", TF::RGB, TT::Float, 12},
    {F::RGBA32F, "RGBA32F", TF::RGBA, TT::Float, 16},
    {F::R8UI, "R8UI", TF::RI, TT::Unsigned_Byte, 1},
    {F::R16UI, "R16UI", TF::RI, TT::Unsigned_Short, 2},
    {F::R32UI, "R32UI", TF::RI, TT::Unsigned_Int, 4},
}};

// Lookups index the rows directly, so a swapped row would silently return another format's data. A
// row missing at the end is caught too: it would be default-filled as `Invalid`, which does not
// equal its index.
static_assert(
    [] {
        for (usize i = 0; i < internal_formats.size(); ++i) {
            if (usize(internal_formats[i].internal) != i) return false;
        }
        return true;
    }(),
    "internal format rows are in Internal_Texture_Format order");

// Size of every chain whose feature is off: small enough to hold almost no memory, and still a
// texture that the passes can bind.
constexpr Texture_Size feature_off_size{8, 8, 8};

// A grid or render extent as a 32-bit texture extent.
u32 extent_component(i64 v) {
    // Clamping comes before the cast, as a bare cast would wrap: -1 becomes 0 rather than
    // 4294967295, and 3000000000 becomes 2147483647.
    return u32(std::clamp<i64>(v, 0, std::numeric_limits<i32>::max()));
}

// Each component truncates on its own: 100 >> 3 gives 12, and 5 >> 3 gives 0, which
// `texture_data_size` counts as one texel.
Texture_Size shifted(Texture_Size s, u8 shift) {
    return {s.w >> shift, s.h >> shift, s.d >> shift};
}

constexpr std::array<std::string_view, 8> swap_chain_size_names = {
    "None", "Single", "Double", "Triple", "Quadruple", "Quintuple", "Sextuple", "Septuple",
};
constexpr std::array<std::string_view, 4> addressing_names = {"Wrap", "Mirrored", "Clamp",
                                                              "Border"};

}  // namespace

std::string_view texture_name_text(Texture_Name name) {
    const usize i = usize(name);
    return i < texture_names.size() ? texture_names[i] : std::string_view{};
}

const Internal_Format_Info &internal_format_info(Internal_Texture_Format internal) {
    const usize i = usize(internal);
    return i < internal_formats.size() ? internal_formats[i] : internal_formats[0];
}

// With no default label, a compiler that checks enum switches can point out a newly added
// enumerator; values outside the set drop through to 0.
u32 format_to_components(Texture_Format format) {
    switch (format) {
    case Texture_Format::RI:
    case Texture_Format::R: return 1;
    case Texture_Format::RG: return 2;
    case Texture_Format::RGB: return 3;
    case Texture_Format::RGBA: return 4;
    case Texture_Format::Invalid: break;
    }
    return 0;
}

u32 type_to_size(Texture_Type type) {
    switch (type) {
    case Texture_Type::Unsigned_Byte:
    case Texture_Type::Byte: return 1;
    case Texture_Type::Unsigned_Short:
    case Texture_Type::Short:
    case Texture_Type::Half_Float: return 2;
    case Texture_Type::Unsigned_Int:
    case Texture_Type::Int:
    case Texture_Type::Float: return 4;
    }
    return 0;
}

const Texture_Table_Row &texture_table_row(Texture_Name name) {
    const usize i = usize(name);
    return i < texture_table.size() ? texture_table[i] : texture_table[0];
}

bool volume_texture_size(Texture_Name name, const Volume_Size_Inputs &inputs, Texture_Size *out) {
    const Texture_Table_Row &row = texture_table_row(name);
    const Texture_Size n{extent_component(inputs.num_voxels[0]),
                         extent_component(inputs.num_voxels[1]),
                         extent_component(inputs.num_voxels[2])};
    // One uploaded model in any slot is enough to give the shared voxelization chains their full
    // size.
    const bool any_model = std::any_of(inputs.model_uploaded.begin(), inputs.model_uploaded.end(),
                                       [](bool uploaded) { return uploaded; });
    const u32 upscale = u32(inputs.upscaling);
    switch (row.rule) {
    case Texture_Size_Rule::Grid:
        *out = shifted(n, row.size_shift);
        return true;
    case Texture_Size_Rule::Grid_When_Iterated:
        *out = inputs.projection_iteration_count >= 2 ? n : feature_off_size;
        return true;
    // For this rule `size_shift` is a slot number, not a divisor; the mask keeps the index within
    // the four slots.
    case Texture_Size_Rule::Model_Slot:
        *out = inputs.model_uploaded[row.size_shift & 3] ? n : feature_off_size;
        return true;
    // The shift applies to the switched-off size as well: with shift 3 and no model, 8³ becomes
    // 1³.
    case Texture_Size_Rule::Voxelization:
        *out = shifted(any_model ? n : feature_off_size, row.size_shift);
        return true;
    // Multiplying before shifting keeps the low bits: n = 100, setting 1 and shift 3 give 200 >> 3
    // = 25, while shifting first would give 24. The switched-off size is not shifted here.
    case Texture_Size_Rule::Upscaled:
        *out = upscale != 0
                   ? shifted({(upscale + 1) * n.w, (upscale + 1) * n.h, (upscale + 1) * n.d},
                             row.size_shift)
                   : feature_off_size;
        return true;
    case Texture_Size_Rule::Looping:
        *out = inputs.looping ? n : feature_off_size;
        return true;
    case Texture_Size_Rule::Looping_Static_Blend:
        *out = inputs.looping && inputs.static_blending ? n : feature_off_size;
        return true;
    // Listed one by one so that a new rule has to be placed deliberately; these leave `out` as it
    // was.
    case Texture_Size_Rule::No_Chain:
    case Texture_Size_Rule::External:
    case Texture_Size_Rule::Fixed:
    case Texture_Size_Rule::Set_By_Owner:
    case Texture_Size_Rule::Render:
    case Texture_Size_Rule::Render_At_Least_4:
    case Texture_Size_Rule::Particle_Render: break;
    }
    return false;
}

bool render_texture_size(Texture_Name name, i64 render_w, i64 render_h, Texture_Size *out) {
    const Texture_Table_Row &row = texture_table_row(name);
    const u32 a = extent_component(render_w);
    const u32 b = extent_component(render_h);
    switch (row.rule) {
    case Texture_Size_Rule::Render:
        *out = {a, b, 0};
        return true;
    // The floor of 4 applies to each side separately: 1920 × 1080 with shift 8 gives 7 and 4, with
    // shift 9 it gives 4 and 4.
    case Texture_Size_Rule::Render_At_Least_4:
        *out = {std::max(a >> row.size_shift, 4u), std::max(b >> row.size_shift, 4u), 0};
        return true;
    default: break;
    }
    return false;
}

i64 volume_texture_bytes(const Volume_Size_Inputs &inputs) {
    i64 total = 0;
    for (usize i = 0; i < texture_name_count; i++) {
        const Texture_Name name = Texture_Name(i);
        Texture_Size size;
        // The loop visits every name, and this result is the filter that leaves out chains not
        // sized by the grid. As an example of the sum, two slots of 128³ texels at 8 bytes add
        // 33554432 bytes.
        if (!volume_texture_size(name, inputs, &size)) continue;
        const Texture_Table_Row &row = texture_table_row(name);
        total += texture_data_size(size, u32(row.slots), internal_format_info(row.internal).texel_bytes);
    }
    return total;
}

i64 render_texture_bytes(i64 render_w, i64 render_h, bool post) {
    using N = Texture_Name;
    // A chain that a capture starts or stops resizing must be added or removed here by hand, as
    // the list is not derived from the table.
    static constexpr N resized[] = {N::Render_Extra,  N::Render_Opaque, N::Render_Bloom0, N::Render_Bloom1,
                                    N::Render_Bloom2, N::Render_Bloom3, N::Render_Bloom4, N::Render_Bloom5};
    i64 total = 0;
    for (N name : resized) {
        if (name == N::Render_Extra && !post) continue;
        Texture_Size size;
        if (!render_texture_size(name, render_w, render_h, &size)) continue;
        const Texture_Table_Row &row = texture_table_row(name);
        total += texture_data_size(size, u32(row.slots), internal_format_info(row.internal).texel_bytes);
    }
    // The opaque layer's depth renderbuffer: 32 bits a pixel.
    const Texture_Size depth{extent_component(render_w), extent_component(render_h), 0};
    // Depth 0 counts as one layer, so 1920 × 1080 adds 8294400 bytes.
    return total + texture_data_size(depth, 1, 4);
}

bool bloom_textures_need_resize(Texture_Size bloom0, i64 render_w, i64 render_h) {
    // Halves are compared as truncated integers, so going from 1920 to 1921 wide keeps 960 and
    // asks for no resize.
    return !(extent_component(render_w) / 2 == bloom0.w &&
             extent_component(render_h) / 2 == bloom0.h);
}

Particle_Render_Extent particle_render_extent(bool has_particles, Main_Rendering_Mode mode,
                                              u64 compact_particle_count, i64 w, i64 h) {
    if (has_particles && mode == Main_Rendering_Mode::Hybrid_Experimental &&
        compact_particle_count != 0) {
        return {w, h};
    }
    // The empty braces take the struct's member defaults, 4 × 4, so buffers made for this extent
    // never have size zero.
    return {};
}

// The extent may carry a caller's width or height below 4, hence the floor here too.
Texture_Size particle_render_texture_size(Particle_Render_Extent extent) {
    return {std::max(extent_component(extent.w), 4u), std::max(extent_component(extent.h), 4u),
            0};
}

i64 particle_volume_buffer_bytes(Particle_Render_Extent extent) {
    // Evaluation order matters: multiplying by 32 and dividing by 64 halves the pixel count and
    // drops an odd pixel before the 68 is applied. 5 × 5 gives 25, then 800, then 12, then 816
    // bytes; 4 × 4 gives 8 × 68 = 544.
    return extent.w * extent.h * 32 / 64 * 68;
}

// Appends to `out` and keeps what is already there, as do the overloads below. An empty text marks
// a value outside the set, which is printed as its number.
void format_value(std::string &out, const Texture_Name &name) {
    const std::string_view text = texture_name_text(name);
    if (text.empty()) {
        core::format_to(out, "Texture_Name(%d)", i64(name));
    } else {
        out += text;
    }
}

void format_value(std::string &out, const Swap_Chain_Size &size) {
    const usize i = usize(size);
    if (i < swap_chain_size_names.size()) {
        out += swap_chain_size_names[i];
    } else {
        core::format_to(out, "Swap_Chain_Size(%d)", i);
    }
}

void format_value(std::string &out, const Internal_Texture_Format &internal) {
    const Internal_Format_Info &info = internal_format_info(internal);
    // An unknown value receives the `Invalid` row, whose enumerator differs from the one asked
    // for; that mismatch is how it is detected. So 99 prints as "Internal_Texture_Format(99)",
    // while `Invalid` itself matches and prints its name.
    if (info.internal == internal) {
        out += info.name;
    } else {
        core::format_to(out, "Internal_Texture_Format(%d)", u32(internal));
    }
}

void format_value(std::string &out, const Texture_Addressing_Mode &addressing) {
    const usize i = usize(addressing);
    if (i < addressing_names.size()) {
        out += addressing_names[i];
    } else {
        core::format_to(out, "Texture_Addressing_Mode(%d)", i);
    }
}

}  // namespace fumoraxy_simulator
