// The simulator's texture descriptions and the plan of its named texture chains.
//
// Every texture of the simulator is a swap chain of one to seven GL textures ("slots") that
// share one description. This header holds that description as plain data: the names of the
// table's chains, the internal formats with their transfer formats and texel sizes, and for
// every `Texture_Name` the slot count, format, sampling, start-up size and the rule by which the
// size follows the simulation grid or the render size afterwards. The size rules are pure
// procedures; the GL side applies them.
#pragma once

#include "core/core.h"
#include "fumoraxy2/simulator/enums/enums.h"
#include "fumoraxy2/simulator/scalar_types/scalar_types.h"

#include <array>
#include <string>
#include <string_view>

namespace fumoraxy_simulator {

// Names of the context's texture chains; the value indexes the context's `textures`.
enum class Texture_Name : u16 {
    Invalid = 0,
    Shadow = 1,
    Debug = 2,
    Workgroup_Mask_8 = 3,
    Workgroup_Mask_16 = 4,
    Collision0 = 5,
    Collision1 = 6,
    Collision2 = 7,
    Collision3 = 8,
    Collision4 = 9,
    Velocity = 10,
    Velocity_Coarse = 11,
    Advection = 12,
    Divergence = 13,
    Pressure_Accumulate = 14,
    Pressure = 15,
    B1 = 16,
    X1 = 17,
    B2 = 18,
    X2 = 19,
    B3 = 20,
    X3 = 21,
    B4 = 22,
    X4 = 23,
    Animation_SDF_Velocity0 = 24,
    Animation_SDF_Velocity1 = 25,
    Animation_SDF_Velocity2 = 26,
    Animation_SDF_Velocity3 = 27,
    Animation_Mask = 28,
    Animation_Mask0 = 29,
    Animation_Mask1 = 30,
    Animation_Mask2 = 31,
    Animation_Mask3 = 32,
    Advection_Upscaled = 33,
    SDF_Activity = 34,
    Velocity_Sync = 35,
    Advection_Sync = 36,
    Velocity_Blend = 37,
    Advection_Blend = 38,
    Velocity_Cache = 39,
    Advection_Cache = 40,
    Mip0 = 41,
    Mip1 = 42,
    Mip2 = 43,
    Mip3 = 44,
    Mip2_Shadow = 45,
    Mip0_Adv = 46,
    Mip_Adv_Upscale = 47,
    Mip0_Ext = 48,
    Render_Flipbook = 49,
    Render_Flipbook_Lightdir = 50,
    Render = 51,
    Render_Final = 52,
    Render_Accelerator = 53,
    Render_Final_Capture = 54,
    Render_Sky_Palette = 55,
    Render_Extra = 56,
    Render_Bloom0 = 57,
    Render_Bloom1 = 58,
    Render_Bloom2 = 59,
    Render_Bloom3 = 60,
    Render_Bloom4 = 61,
    Render_Bloom5 = 62,
    Render_Opaque = 63,
    Render_Particles = 64,
    Render_Particles_Occl = 65,
    Vector_Field = 66,
    Particle_System = 67,
    Gradient_Texture = 68,
    Gradient_Array_Texture = 69,
    Curve_Array_Texture = 70,
    Extra_Divergence = 71,
    Mask_Texture = 72,
    Backplate_Texture = 73,
    K0_Texture = 74,
    Limited_Triangles_Counter = 75,
    Voxelization_Multi_Viewport = 76,
    Voxelization_Mask_R = 77,
    Voxelization_Mask_G = 78,
    Voxelization_Mask_B = 79,
    Voxelization_Mask_A = 80,
    Voxelization_Dist_Tri = 81,
    Auxiliary_8x8x8_Mask = 82,
    Voxelization_16x16x16_Clear_Mask = 83,
    Voxelization_8x8x8_Masked_Neighboring_Masks = 84,
    Voxelization_16x16x16_Masked_Neighboring_Masks = 85,
    JFA = 86,
    JFA_8x8x8_Combined_Collision_Mask = 87,
    JFA_16x16x16_Clear_Mask_Previous = 88,
    // Chains made outside the table (exports, viewers, images of the asset package) carry this
    // name; its table entry holds no texture.
    External = 89,
};
inline constexpr usize texture_name_count = 90;

// The enumerator's name ("Velocity"), for labels and log lines; "" for a value outside the set.
std::string_view texture_name_text(Texture_Name name);

// Slot count of a chain.
enum class Swap_Chain_Size : u8 {
    None = 0,
    Single = 1,
    Double = 2,
    Triple = 3,
    Quadruple = 4,
    Quintuple = 5,
    Sextuple = 6,
    Septuple = 7,
};

enum class Texture_Target : u32 {
    Texture_1D = 0,
    Texture_1D_Array = 1,
    Texture_2D = 2,
    Texture_2D_Array = 3,
    Texture_3D = 4,
};

// Pixel transfer format derived from an internal format.
enum class Texture_Format : u32 {
    Invalid = 0,
    RI = 1,  // red, integer
    R = 2,
    RG = 3,
    RGB = 4,
    RGBA = 5,
};

// Pixel transfer type derived from an internal format.
enum class Texture_Type : u32 {
    Unsigned_Byte = 0,
    Byte = 1,
    Unsigned_Short = 2,
    Unsigned_Int = 3,
    Int = 4,
    Short = 5,
    Half_Float = 6,
    Float = 7,
};

// Sized internal format of a texture.
enum class Internal_Texture_Format : u32 {
    Invalid = 0,
    R8 = 1,
    RG8 = 2,
    RGB8 = 3,
    RGBA8 = 4,
    R8_SNORM = 5,
    RG8_SNORM = 6,
    RGB8_SNORM = 7,
    RGBA8_SNORM = 8,
    R16F = 9,
    RG16F = 10,
    RGB16F = 11,
    RGBA16F = 12,
    R16_SNORM = 13,
    RG16_SNORM = 14,
    RGB16_SNORM = 15,
    RGBA16_SNORM = 16,
    R32F = 17,
    RG32F = 18,
    RGB32F = 19,
    RGBA32F = 20,
    R8UI = 21,
    R16UI = 22,
    R32UI = 23,
};
inline constexpr usize internal_texture_format_count = 24;

// Wrap mode given to every wrap parameter a texture's target has.
enum class Texture_Addressing_Mode : u32 {
    Wrap = 0,
    Mirrored = 1,
    Clamp = 2,
    // Clamp to the border, whose colour stays GL's default of transparent black.
    Border = 3,
};

struct Internal_Format_Info {
    Internal_Texture_Format internal = Internal_Texture_Format::Invalid;
    std::string_view name{};
    Texture_Format format = Texture_Format::Invalid;
    Texture_Type type = Texture_Type::Unsigned_Byte;
    u32 texel_bytes = 0;
};

// Transfer format, type, texel size and name of an internal format; the all-zero entry of
// `Invalid` for a value outside the set.
const Internal_Format_Info &internal_format_info(Internal_Texture_Format internal);
// Components of a transfer format (0 for `Invalid` or a value outside the set).
u32 format_to_components(Texture_Format format);
// Bytes of one component of a transfer type (0 for a value outside the set).
u32 type_to_size(Texture_Type type);

// Extent in texels; a dimension the target does not have is 0. For a 1D array h is the layer
// count, for a 2D array d.
struct Texture_Size {
    u32 w = 0;
    u32 h = 0;
    u32 d = 0;

    friend constexpr bool operator==(const Texture_Size &, const Texture_Size &) = default;
};

// The target that a chain of this size gets: 3D (or 2D array) when d is not 0, else 2D (or 1D
// array) when h is not 0, else 1D.
constexpr Texture_Target choose_texture_target(Texture_Size size, bool is_array) {
    using T = Texture_Target;
    if (size.d != 0) return is_array ? T::Texture_2D_Array : T::Texture_3D;
    if (size.h != 0) return is_array ? T::Texture_1D_Array : T::Texture_2D;
    return T::Texture_1D;
}

constexpr bool is_array_target(Texture_Target target) {
    return target == Texture_Target::Texture_1D_Array || target == Texture_Target::Texture_2D_Array;
}

// "%v" texts: the enumerators' names.
void format_value(std::string &out, const Texture_Name &name);
void format_value(std::string &out, const Swap_Chain_Size &size);
void format_value(std::string &out, const Internal_Texture_Format &internal);
void format_value(std::string &out, const Texture_Addressing_Mode &addressing);

// Bytes of GPU memory that all slots of a chain hold together.
constexpr i64 texture_data_size(Texture_Size size, u32 slot_count, u32 texel_bytes) {
    const auto at_least_1 = [](u32 v) { return i64(v == 0 ? 1 : v); };
    return i64(slot_count) * at_least_1(size.w) * at_least_1(size.h) * at_least_1(size.d) *
           i64(texel_bytes);
}

// How a table chain's size follows the simulation after start-up. n is the simulation grid,
// S the voxelization size (n while any model slot holds an uploaded model, else 8³), u the
// upscaling setting, r the render size. `size_shift` of the row divides by 2^shift,
// truncating.
enum class Texture_Size_Rule : u8 {
    No_Chain = 0,         // `Invalid`: no chain at all
    External = 1,         // `External`: no texture, see `external_texture_handle`
    Fixed = 2,            // keeps its start-up size
    Set_By_Owner = 3,     // sized by the pass or set-up that fills it
    Grid = 4,             // n >> shift
    Grid_When_Iterated = 5,  // n while the projection runs at least two iterations, else 8³
    Model_Slot = 6,       // n while the model slot `size_shift` holds an uploaded model, else 8³
    Voxelization = 7,     // S >> shift
    Upscaled = 8,         // ((u + 1) · n) >> shift when u ≠ 0, else 8³
    Looping = 9,          // n while looping, else 8³
    Looping_Static_Blend = 10,  // n while looping with static blending, else 8³
    Render = 11,          // r, set by the frame driver and the export
    Render_At_Least_4 = 12,  // max(r >> shift, 4) per component
    Particle_Render = 13,    // the particle render size, see `particle_render_extent`
};

// One row of the texture table.
struct Texture_Table_Row {
    Texture_Name name = Texture_Name::Invalid;
    Swap_Chain_Size slots = Swap_Chain_Size::None;
    Texture_Target target = Texture_Target::Texture_1D;
    Internal_Texture_Format internal = Internal_Texture_Format::Invalid;
    bool linear = false;  // linear filtering for both minification and magnification, else nearest
    Texture_Addressing_Mode addressing = Texture_Addressing_Mode::Wrap;
    Texture_Size start_up_size{};
    Texture_Size_Rule rule = Texture_Size_Rule::No_Chain;
    // Divisor exponent of the rule; for `Model_Slot` the model slot (0 to 3).
    u8 size_shift = 0;
};

// The table row of a name; the row of `Invalid` for a value outside the set.
const Texture_Table_Row &texture_table_row(Texture_Name name);

// `current_handle` of the `External` entry: every bit set, so that the entry counts as present
// and is never deleted.
inline constexpr u64 external_texture_handle = ~u64(0);

// What the grid-following sizes depend on.
struct Volume_Size_Inputs {
    std::array<i64, 3> num_voxels{};  // the simulation grid n
    Upscaler_Setting upscaling = Upscaler_Setting::None;
    bool looping = false;          // looping mode is `Loop_Simulation`
    bool static_blending = false;  // blending mode is `Static_Blend`
    std::array<bool, 4> model_uploaded{};  // per model slot: holds a model whose data is uploaded
    i64 projection_iteration_count = 0;
};

// The size that a chain whose rule follows the grid takes for these inputs. False, with out
// untouched, for a chain whose size does not follow the grid (render-sized, fixed, set by an
// owner). Components of n are taken as 32-bit integers; negative ones count as 0.
[[nodiscard]] bool volume_texture_size(Texture_Name name, const Volume_Size_Inputs &inputs,
                                       Texture_Size *out);

// Bytes (all slots) of every chain whose size follows the grid, at the sizes these inputs give.
i64 volume_texture_bytes(const Volume_Size_Inputs &inputs);

// The size that a render-sized chain (`Render`, `Render_At_Least_4` rules) takes at the render
// size (width, height, taken as 32-bit integers). False, with out untouched, for other chains.
[[nodiscard]] bool render_texture_size(Texture_Name name, i64 render_w, i64 render_h,
                                       Texture_Size *out);

// Bytes of GPU memory that the render-sized storage a capture at that size resizes takes (all
// slots): the bloom levels, the opaque layer and its depth buffer, and the extra chain when a
// capture post-processes (capture_post_processes). The final chain follows the viewport only.
i64 render_texture_bytes(i64 render_w, i64 render_h, bool post);

// Whether the bloom chains have to follow a new render size: false when half the render size
// is exactly the current size of `Render_Bloom0`.
bool bloom_textures_need_resize(Texture_Size bloom0, i64 render_w, i64 render_h);

// The extent that the particle render chains and the particle volume buffer are made for:
// the given size while particles run in the hybrid mode with live compacted particles, else
// 4 × 4.
struct Particle_Render_Extent {
    i64 w = 4;
    i64 h = 4;
};
Particle_Render_Extent particle_render_extent(bool has_particles, Main_Rendering_Mode mode,
                                              u64 compact_particle_count, i64 w, i64 h);
// Size of `Render_Particles` and `Render_Particles_Occl` for an extent: at least 4 × 4, depth 0.
Texture_Size particle_render_texture_size(Particle_Render_Extent extent);
// Bytes of the particle volume buffer for an extent: 68 bytes per two pixels, rounded down.
i64 particle_volume_buffer_bytes(Particle_Render_Extent extent);

}  // namespace fumoraxy_simulator
