// The shapes and the imported geometry in the render image: the coarse shape pre-pass into the
// accelerator, the rasterised models into `Render_Opaque`, the shape raymarch that writes
// colour plus hit distance into a render chain (which the volume raymarch then composites
// over), and the FXAA pass that smooths shape edges in the final image.
//
// Order within a frame (the viewport and final-image schedules call these): the volume
// pre-raymarch (slot 0 of `Render_Accelerator`), `do_preraymarch_sdf` (slot 1),
// `do_render_geometry` when geometry is to be mixed, `do_raymarch_sdf`, the volume raymarch,
// post-processing, and `do_raymarch_sdf_postprocess` on `Render_Final`.
//
// Main thread only, with the programs built; a pass whose program is not linked does nothing.
// Each pass ends with a texture-fetch barrier. No state is kept between frames.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"

namespace fumoraxy_simulator {

struct Context;
struct Simulation_Context;
struct Texture_Swap_Chain;

// The deepest shape programme that can have no variant: deeper programmes are not drawn.
inline constexpr i64 shape_stack_max_depth = 21;

// The stack variant index (0, 1, 2, 3 for the `_2`, `_4`, `_8`, `_16` programs) for the deepest
// emitter or collider programme of the settings; false above 21, when no shape pass may run
// (the frame schedules then skip the rest of the frame's render).
[[nodiscard]] bool shape_stack_variant(const Simulation_Context &sim, u32 *variant);

// Shading levels of the shape raymarch.
enum class Shape_Shading : u32 {
    Lit = 0,
    Unlit = 1,    // the shapes' albedo
    Black = 2,
    Shadow = 3,   // the lighting volume's shadow amount in grey
};

// The shape raymarch program of a level and a stack variant (`shape_stack_variant`).
Program_Type shape_raymarch_program(Shape_Shading level, u32 variant);

// "Render: Viewport Pre Raymarch SDF": brings `Render_Accelerator` to a quarter of the render
// size (at least 4 × 4) and writes, for every 4 × 4 block, how far behind the ray's start the
// first displayed shape lies (1e9 for none) into its slot 1. Skipped, after the resize, when
// the shape programmes are too deep. Called by the viewport schedule after the volume
// pre-raymarch.
void do_preraymarch_sdf(Context *ctx);

// The per-call inputs of a shape raymarch.
struct Raymarch_Sdf_Params {
    u32 read_offset = 0;   // background slot of the target
    u32 write_offset = 1;  // output slot of the target
    f32 emissive_weight = 1;
    f32 scattering_weight = 1;
    bool checkerboard = false;  // half the columns, alternating with the frame parity
    bool mix_geometry = false;  // nearer `Render_Opaque` pixels replace the shapes
    bool white_shapes = false;  // white, non-emissive shapes for this dispatch only
};

// "Render: Raymarch SDF": the shapes over the background slot of `target` into its output slot,
// colour with the hit distance in alpha (1e9 without a hit). `program` is a
// `shape_raymarch_program`. The viewport calls it with the defaults, its checkerboard decision
// and mix geometry when `do_render_geometry` drew this frame; the export with read offset 1,
// write offset 0 and its capture's weights, level and white shapes; the six-point capture with
// both weights 0.
void do_raymarch_sdf(Context *ctx, Program_Type program, const Texture_Swap_Chain &target,
                     const Raymarch_Sdf_Params &params);

// Flag bits of `do_render_geometry`.
inline constexpr u8 geometry_flag_volumetric_shading = 1u << 0;
inline constexpr u8 geometry_flag_flat_albedo_unlit = 1u << 1;
inline constexpr u8 geometry_flag_lighting = 1u << 2;
inline constexpr u8 geometry_flag_occlusion_a = 1u << 3;
inline constexpr u8 geometry_flag_occlusion_b = 1u << 4;
inline constexpr u8 geometry_flag_flat_albedo = 1u << 5;
inline constexpr u8 geometry_flag_dark_outside = 1u << 6;
inline constexpr u8 geometry_flag_no_scattering = 1u << 7;
// The viewport's flags.
inline constexpr u8 geometry_flags_viewport = geometry_flag_lighting;

// "Render: Geometry": every uploaded and rendered model of the settings rasterised into
// `Render_Opaque` (colour, distance from the camera in voxels in alpha, 0 where none). Clears
// colour and depth first unless `*cleared`, which it then sets. Called by the viewport schedule
// (flags `geometry_flags_viewport`) before `do_raymarch_sdf`, and by the export with the flags
// of its capture type.
void do_render_geometry(Context *ctx, u8 flags, bool *cleared);

// "Render: Raymarch SDF FXAA Postprocess": the slot at `read_offset` of `target` into its slot
// at `write_offset`, with FXAA on shape edges (found from slot 1 of `Render`, or from the alpha
// sign marks when `export_marks`) or on every pixel when `force`; every alpha made positive.
// The viewport calls it on `Render_Final` from slot 0 to slot 1 without marks after
// post-processing; the export with marks when its shape anti-aliasing is FXAA and force for the
// white-shapes capture.
void do_raymarch_sdf_postprocess(Context *ctx, const Texture_Swap_Chain &target, u32 read_offset, u32 write_offset,
                                 bool export_marks, bool force);

}  // namespace fumoraxy_simulator
