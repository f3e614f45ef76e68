// The simulator's GPU program table: one row per `Program_Type` with the program's kind
// (compute, or vertex plus fragment), the embedded shader files it is built from, its
// compile-time constants, the work-group size its compute shader declares and the GLSL version
// its files state; plus the record that the context keeps per program once it is compiled,
// and the pure rules that pick a program of a family and size a compute dispatch.
//
// The table is constant data. Rows whose shaders are not written yet carry `built` false;
// start-up compiles only the built rows.
#pragma once

#include "core/core.h"
#include "fumoraxy2/simulator/enums/enums.h"
#include "fumoraxy2/simulator/types_structs.h"

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace fumoraxy_simulator {

// Every GPU program of the simulator and renderer; the value indexes the program table and the
// context's `programs`.
enum class Program_Type : u16 {
    Invalid = 0,
    Advect_Linear_Linear_First_NoUpscale = 1,
    Advect_Linear_Linear_First_Upscale = 2,
    Advect_Linear_Linear_Second_NoUpscale = 3,
    Advect_Linear_Linear_Second_Upscale = 4,
    Advect_Linear_Linear_Fourth_NoUpscale = 5,
    Advect_Linear_Linear_Fourth_Upscale = 6,
    Advect_Cubic_Linear_First_NoUpscale = 7,
    Advect_Cubic_Linear_First_Upscale = 8,
    Advect_Cubic_Linear_Second_NoUpscale = 9,
    Advect_Cubic_Linear_Second_Upscale = 10,
    Advect_Cubic_Linear_Fourth_NoUpscale = 11,
    Advect_Cubic_Linear_Fourth_Upscale = 12,
    Advect_Linear_Cubic_First_NoUpscale = 13,
    Advect_Linear_Cubic_First_Upscale = 14,
    Advect_Linear_Cubic_Second_NoUpscale = 15,
    Advect_Linear_Cubic_Second_Upscale = 16,
    Advect_Linear_Cubic_Fourth_NoUpscale = 17,
    Advect_Linear_Cubic_Fourth_Upscale = 18,
    Advect_Cubic_Cubic_First_NoUpscale = 19,
    Advect_Cubic_Cubic_First_Upscale = 20,
    Advect_Cubic_Cubic_Second_NoUpscale = 21,
    Advect_Cubic_Cubic_Second_Upscale = 22,
    Advect_Cubic_Cubic_Fourth_NoUpscale = 23,
    Advect_Cubic_Cubic_Fourth_Upscale = 24,
    Inject_Combustion_2 = 25,
    Inject_Combustion_4 = 26,
    Inject_Combustion_8 = 27,
    Inject_Combustion_16 = 28,
    Inject_Colored_Smoke_2 = 29,
    Inject_Colored_Smoke_4 = 30,
    Inject_Colored_Smoke_8 = 31,
    Inject_Colored_Smoke_16 = 32,
    Workgroup_Collision_Mask = 33,
    Prepare_Collision = 34,
    Prepare_Collisions_Boundaries = 35,
    Extrapolate_Collider_Voxels = 36,
    Divergence = 37,
    Hourglass_Filter = 38,
    Gradient = 39,
    Restrict_2x2x2 = 40,
    Prolongate_Single = 41,
    Iterate_Corner_Collision = 42,
    Iterate_Corner_Collision_SOR = 43,
    Residual_Corner_Collision = 44,
    Iterate_Vertex_Collision = 45,
    Iterate_Vertex_Collision_SOR = 46,
    Residual_Vertex_Collision = 47,
    Set = 48,
    Correct = 49,
    DiffusionX_4 = 50,
    DiffusionX_8 = 51,
    DiffusionX_12 = 52,
    DiffusionX_16 = 53,
    DiffusionX_20 = 54,
    DiffusionX_24 = 55,
    DiffusionX_28 = 56,
    DiffusionX_32 = 57,
    DiffusionX_36 = 58,
    DiffusionX_40 = 59,
    DiffusionY_4 = 60,
    DiffusionY_8 = 61,
    DiffusionY_12 = 62,
    DiffusionY_16 = 63,
    DiffusionY_20 = 64,
    DiffusionY_24 = 65,
    DiffusionY_28 = 66,
    DiffusionY_32 = 67,
    DiffusionY_36 = 68,
    DiffusionY_40 = 69,
    DiffusionZ_4 = 70,
    DiffusionZ_8 = 71,
    DiffusionZ_12 = 72,
    DiffusionZ_16 = 73,
    DiffusionZ_20 = 74,
    DiffusionZ_24 = 75,
    DiffusionZ_28 = 76,
    DiffusionZ_32 = 77,
    DiffusionZ_36 = 78,
    DiffusionZ_40 = 79,
    Vorticity = 80,
    Vorticity_Confinement = 81,
    Mip_Reduction = 82,
    Mip_Reduction_Convert_2 = 83,
    Mip_Reduction_Convert_4 = 84,
    Mip_Reduction_Convert_8 = 85,
    Mip_Reduction_Convert_16 = 86,
    Mip_Fill_Accelerator = 87,
    Lighting_X_Blur = 88,
    Lighting_Y_Blur = 89,
    Lighting_Z_Blur = 90,
    Lighting_Simple = 91,
    Lighting_Apply_Shadow_Cache = 92,
    Shapes_Particles_Collisions_2 = 93,
    Shapes_Particles_Collisions_4 = 94,
    Shapes_Particles_Collisions_8 = 95,
    Shapes_Particles_Collisions_16 = 96,
    Particles_Init = 97,
    Particles_Spawn_2 = 98,
    Particles_Spawn_4 = 99,
    Particles_Spawn_8 = 100,
    Particles_Spawn_16 = 101,
    Particles_Lighting_2 = 102,
    Particles_Lighting_4 = 103,
    Particles_Lighting_8 = 104,
    Particles_Lighting_16 = 105,
    Particles_Physics_2 = 106,
    Particles_Physics_4 = 107,
    Particles_Physics_8 = 108,
    Particles_Physics_16 = 109,
    Particles_Compact = 110,
    Particles_Deatomize_Counter = 111,
    Particles_Write_Compacted = 112,
    Particles_Compacted_Copy = 113,
    Particles_Render_Export_HQ = 114,
    Particles_Render_HQ = 115,
    Particles_Render_LQ = 116,
    Particles_Presort_Radix = 117,
    Particles_Radix_Sum_Indices = 118,
    Particles_Sort_Radix = 119,
    Particles_Soit_Merge = 120,
    Particles_Injection_Init = 121,
    Particles_Injection_Update = 122,
    Particles_Injection_Update_Substeps = 123,
    Particles_Injection_Inject = 124,
    Particles_Injection_Color_Update = 125,
    Particles_Shadow_Injection_Init = 126,
    Particles_Shadow_Injection_Update = 127,
    Particles_Shadow_Injection_Update_Substeps = 128,
    Vorticles_Render = 129,
    Model_Render = 130,
    Vorticles_Init = 131,
    Vorticles_Update = 132,
    Vorticles_Injection = 133,
    Animation_Mip = 134,
    Animation_Transform_Vertex_Static = 135,
    Animation_Transform_Vertex_Animated = 136,
    Animation_Blend_Vertex_Cache = 137,
    Raytrace_Raymarch_Combustion = 138,
    Raytrace_Raymarch_Colored_Smoke = 139,
    Raytrace_Raymarch_Combustion_SOIT = 140,
    Raytrace_Raymarch_Colored_Smoke_SOIT = 141,
    Raytrace_Raymarch_Skybox = 142,
    Render_Backplate = 143,
    Render_Backcolor = 144,
    Raytrace_Raymarch_Ground = 145,
    Raytrace_Raymarch_LW_Combustion = 146,
    Raytrace_Raymarch_LW_Colored_Smoke = 147,
    Raytrace_Raymarch_LW_Combustion_SOIT = 148,
    Raytrace_Raymarch_LW_Colored_Smoke_SOIT = 149,
    Raytrace_Raymarch_Unlit_LW_Combustion = 150,
    Raytrace_Raymarch_Unlit_LW_Colored_Smoke = 151,
    Raytrace_Pre_Raymarch_SDF_2 = 152,
    Raytrace_Pre_Raymarch_SDF_4 = 153,
    Raytrace_Pre_Raymarch_SDF_8 = 154,
    Raytrace_Pre_Raymarch_SDF_16 = 155,
    Raytrace_Raymarch_SDF_L0_2 = 156,
    Raytrace_Raymarch_SDF_L1_2 = 157,
    Raytrace_Raymarch_SDF_L2_2 = 158,
    Raytrace_Raymarch_SDF_L3_2 = 159,
    Raytrace_Raymarch_SDF_L0_4 = 160,
    Raytrace_Raymarch_SDF_L1_4 = 161,
    Raytrace_Raymarch_SDF_L2_4 = 162,
    Raytrace_Raymarch_SDF_L3_4 = 163,
    Raytrace_Raymarch_SDF_L0_8 = 164,
    Raytrace_Raymarch_SDF_L1_8 = 165,
    Raytrace_Raymarch_SDF_L2_8 = 166,
    Raytrace_Raymarch_SDF_L3_8 = 167,
    Raytrace_Raymarch_SDF_L0_16 = 168,
    Raytrace_Raymarch_SDF_L1_16 = 169,
    Raytrace_Raymarch_SDF_L2_16 = 170,
    Raytrace_Raymarch_SDF_L3_16 = 171,
    Raytrace_Pre_Raymarch = 172,
    Noise_Viewer = 173,
    Noise_Viewer2 = 174,
    Noise_Force_Viewer = 175,
    Raytrace_Postprocess = 176,
    Raytrace_Postprocess_FXAA = 177,
    Raytrace_Postprocess_Sec = 178,
    Compose_Shadow_RGB = 179,
    Raytrace_Postprocess_Filter_Abstraction = 180,
    Raytrace_Postprocess_Filter_AKF = 181,
    Raytrace_Postprocess_Filter_FDoG = 182,
    Raytrace_Postprocess_Filter_FXDoG = 183,
    Raytrace_Postprocess_Filter_GAU_H = 184,
    Raytrace_Postprocess_Filter_GAU_V = 185,
    Raytrace_Postprocess_Filter_LIC = 186,
    Raytrace_Postprocess_Filter_P_FDoG = 187,
    Raytrace_Postprocess_Filter_P_FXDoG = 188,
    Raytrace_Postprocess_Filter_SST = 189,
    Raytrace_Postprocess_Filter_TFM = 190,
    Raytrace_Postprocess_Filter_ChromaticAbberations = 191,
    Raytrace_Postprocess_Filter_EdgeDetect = 192,
    Raytrace_Postprocess_Filter_Kuwahara = 193,
    Unmultiply_Alpha = 194,
    Defringe = 195,
    Solidify = 196,
    Gamma_Compress = 197,
    Alpha_Only = 198,
    Capture = 199,
    Capture_Sequence = 200,
    Bloom_Select_Color = 201,
    Bloom_H_Blur = 202,
    Bloom_V_Blur = 203,
    Assemble_Normal = 204,
    Assemble_SixPoints1 = 205,
    Assemble_SixPoints2 = 206,
    Expand_Borders = 207,
    Expand_Borders2 = 208,
    Masking_2 = 209,
    Masking_4 = 210,
    Masking_8 = 211,
    Masking_16 = 212,
    Masking_Upscaled_2 = 213,
    Masking_Upscaled_4 = 214,
    Masking_Upscaled_8 = 215,
    Masking_Upscaled_16 = 216,
    Masking_Minimal_2 = 217,
    Masking_Minimal_4 = 218,
    Masking_Minimal_8 = 219,
    Masking_Minimal_16 = 220,
    Masking_Upscaled_Minimal_2 = 221,
    Masking_Upscaled_Minimal_4 = 222,
    Masking_Upscaled_Minimal_8 = 223,
    Masking_Upscaled_Minimal_16 = 224,
    Histograms = 225,
    Histogram_Draw = 226,
    Debug_Stats = 227,
    Mip_Inject_Colliders_2 = 228,
    Mip_Inject_Colliders_4 = 229,
    Mip_Inject_Colliders_8 = 230,
    Mip_Inject_Colliders_16 = 231,
    Mip_X_Blur = 232,
    Mip_Y_Blur = 233,
    Mip_Z_Blur = 234,
    Mip_Mixing = 235,
    Init = 236,
    Init_UInt = 237,
    Init_UInt_Masked8 = 238,
    Init_Float_Masked8 = 239,
    Init2D = 240,
    Copy = 241,
    Copy_Part = 242,
    Export_Preview = 243,
    Swap = 244,
    Difference = 245,
    Blend = 246,
    Fill_Vector_Grid = 247,
    Max_Vector_Grid = 248,
    VDB_Mask = 249,
    VDB_Mask_Velocity = 250,
    VDB_Mask_Dilate = 251,
    Velocity_Reduction = 252,
    Voxelization_Multi_Viewport = 253,
    JFA_Clear_Masked = 254,
    JFA = 255,
    JFA_8 = 256,
    JFA_4 = 257,
    JFA_2 = 258,
    JFA_1_And_Apply = 259,
    Mask_Neighbors_To_U32 = 260,
    Reduce_Tile_Mask = 261,
    Reduce_Tile_Mask_2 = 262,
    Dilate_Mask_3x3x3 = 263,
    Dilate_3x3x3_Reduce_4x4x4 = 264,
    Voxelization_Mask_Expand = 265,
    // The injection without emitters and forces, for the work groups no source reaches.
    Inject_Combustion_Sourceless = 266,
    Inject_Colored_Smoke_Sourceless = 267,
    // The cubic advection variants without the shared-memory path, in the order of theirs.
    Advect_Cubic_Linear_First_NoUpscale_Texture = 268,
    Advect_Cubic_Linear_First_Upscale_Texture = 269,
    Advect_Cubic_Linear_Second_NoUpscale_Texture = 270,
    Advect_Cubic_Linear_Second_Upscale_Texture = 271,
    Advect_Cubic_Linear_Fourth_NoUpscale_Texture = 272,
    Advect_Cubic_Linear_Fourth_Upscale_Texture = 273,
    Advect_Linear_Cubic_First_NoUpscale_Texture = 274,
    Advect_Linear_Cubic_First_Upscale_Texture = 275,
    Advect_Linear_Cubic_Second_NoUpscale_Texture = 276,
    Advect_Linear_Cubic_Second_Upscale_Texture = 277,
    Advect_Linear_Cubic_Fourth_NoUpscale_Texture = 278,
    Advect_Linear_Cubic_Fourth_Upscale_Texture = 279,
    Advect_Cubic_Cubic_First_NoUpscale_Texture = 280,
    Advect_Cubic_Cubic_First_Upscale_Texture = 281,
    Advect_Cubic_Cubic_Second_NoUpscale_Texture = 282,
    Advect_Cubic_Cubic_Second_Upscale_Texture = 283,
    Advect_Cubic_Cubic_Fourth_NoUpscale_Texture = 284,
    Advect_Cubic_Cubic_Fourth_Upscale_Texture = 285,
    // One half-sweep of the corner SOR without tile staging, for the tiles on the plain path.
    Iterate_Corner_SOR_Half_Sweep = 286,
    // The damped Jacobi sweep of the vertex operator without tile staging, for the plain tiles.
    Iterate_Vertex_Columns = 287,
    // The residual of the corner operator without tile staging, for the plain tiles.
    Residual_Corner_Columns = 288,
};
inline constexpr usize program_type_count = 289;

// The tag of a program: what the row builds.
enum class Program_Kind : u8 {
    None = 0,     // `Invalid` only: nothing to build
    Compute = 1,  // one compute shader
    Raster = 2,   // a vertex and a fragment shader
};

// Compile-time constants of one row; constant i replaces the token
// COOL_COMPILE_TIME_CONSTANT<i> in the program's files and in every file they include.
inline constexpr usize max_program_consts = 8;

// One row of the constant program table.
struct Program_Row {
    Program_Type type = Program_Type::Invalid;
    std::string_view name{};  // the enumerator's name
    Program_Kind kind = Program_Kind::None;
    // Keys in the embedded shader file table ("shaders/Simulation/cs_advect_only.glsl");
    // empty where the kind has no such file.
    std::string_view filename_compute{};
    std::string_view filename_vertex{};
    std::string_view filename_fragment{};
    std::array<i64, max_program_consts> consts{};
    i64 consts_cnt = 0;  // how many of `consts` are used
    // The work-group size that the compute shader's layout line declares; (0, 0, 0) for the
    // other kinds. The compiled record takes its size from the shader itself.
    std::array<u32, 3> declared_local_size{};
    u16 glsl_version = 0;  // the "#version <n> core" of every file of the row: 440 or 460
    // The row's shaders are written and belong to the start-up build. An empty shader does
    // not count.
    bool built = false;
};

// The table row of a program type; the row of `Invalid` for a value outside the set.
const Program_Row &program_row(Program_Type type);
// All rows in value order.
std::span<const Program_Row> program_rows();
// The enumerator's name ("Advect_Cubic_Cubic_Fourth_Upscale"), for labels and log lines; ""
// for a value outside the set.
std::string_view program_name(Program_Type type);
// "%v" text of a program type: its name, or "Program_Type(<number>)" outside the set.
void format_value(std::string &out, const Program_Type &type);

// --- the compiled programs (the context's working copy of the table) ---

// One active uniform of a linked program as the driver reports it.
struct Uniform_Info {
    i32 location = -1;
    i32 size = 0;      // array size
    u32 kind = 0;      // the GL type code (GL_FLOAT_VEC3, ...)
    std::string name;  // the same text as the map key
};
// Looked up by string view without making a string.
struct Uniform_Name_Hash {
    using is_transparent = void;
    usize operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using Uniform_Map = std::unordered_map<std::string, Uniform_Info, Uniform_Name_Hash, std::equal_to<>>;

struct Program_Compute {
    Handle handle = 0;  // the linked GL program; 0 until linked
    Uniform_Map uniforms;
    std::string_view filename_compute{};
    std::array<u32, 3> local_size{};  // (0, 0, 0) until linked, then the shader's own size
    std::array<i64, max_program_consts> consts{};
    i64 consts_cnt = 0;
    // A variant's "#define" lines (see `program_variant`); empty for a row's own program.
    std::string defines;
};

struct Program_Raster {
    Handle handle = 0;
    Uniform_Map uniforms;
    std::string_view filename_vertex{};
    std::string_view filename_fragment{};
    std::array<i64, max_program_consts> consts{};
    i64 consts_cnt = 0;
};

// A program of the context: none (only `Invalid`), compute or raster, in the order of the tags.
using Program = std::variant<std::monostate, Program_Compute, Program_Raster>;

// A compute program built from a row's files with extra "#define" lines after the "#version"
// line (see `program_variant`); `failed` keeps a variant that did not build from being tried
// again.
struct Program_Variant {
    Program_Type type = Program_Type::Invalid;
    std::string defines;
    Program_Compute program;
    bool failed = false;
};

// The context's unlinked copy of a row: handle 0, no uniforms, local size (0, 0, 0).
Program make_program(const Program_Row &row);
// The kind of a program record, as its tag.
Program_Kind program_kind(const Program &program);

// --- choosing a program of a family ---

// Shape-stack families (`_2`, `_4`, `_8`, `_16` at four values) hold 2, 4, 8 and 21 stack
// entries. The variant for a stack depth: 0 (`_2`) below 3, 1 below 5, 2 below 9, 3 below 22;
// false at 22 or more, where no variant fits and the pass is skipped.
[[nodiscard]] bool shape_stack_variant(i64 depth, u32 *variant);
// The program of the family whose `_2` row is `family_first` for a stack depth; false when no
// variant fits. `family_first` must be the `_2` row of a family of four consecutive rows.
[[nodiscard]] bool shape_stack_program(Program_Type family_first, i64 depth, Program_Type *out);
// The shape raymarcher of a shading level (0 to 3) for a stack depth; false when no variant
// fits. Its rows interleave the levels: value 156 + 4 · variant + level.
[[nodiscard]] bool raymarch_sdf_program(u32 level, i64 depth, Program_Type *out);

// The advection program: value 1 + upscale + 2 · accuracy + 6 · voxel mode + 12 · velocity
// mode.
Program_Type advection_program(Advection_Mode voxel_mode, Advection_Mode velocity_mode,
                               Advection_Accuracy accuracy, bool upscale);
// The twin of a cubic advection program (either mode cubic) that reads its taps from the
// textures only; `Invalid` for the linear ones, which have no shared-memory path.
Program_Type advection_texture_program(Program_Type advection);

// The three diffusion programs of one kernel half-width.
struct Diffusion_Programs {
    Program_Type x = Program_Type::Invalid;
    Program_Type y = Program_Type::Invalid;
    Program_Type z = Program_Type::Invalid;
};
// For a half-width N = 4, 8, ..., 40 the rows 49 + N/4, 59 + N/4 and 69 + N/4; false for any
// other N.
[[nodiscard]] bool diffusion_programs(i64 kernel_half_size, Diffusion_Programs *out);

// --- dispatch ---

// Work groups per axis to cover `size` invocations with a work group of `local_size`: the
// size divided by the local size, rounded up, at least 1. A local size of 0 (a program that is
// not linked) counts as 1.
std::array<u32, 3> dispatch_group_count(std::array<u32, 3> size, std::array<u32, 3> local_size);

}  // namespace fumoraxy_simulator
