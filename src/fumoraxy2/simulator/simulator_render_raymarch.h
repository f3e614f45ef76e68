// The volume renderer's raymarching passes: the sky and the ground plane behind the volume, the
// empty-space accelerator (pre-raymarch) and the volume raymarch that composites smoke and fire
// over the shapes and the background of a render chain. Also the raymarch uniform block's
// upload, which every raymarching program (volume, pre-raymarch, shapes, ground, sky,
// particles) receives.
//
// Order within a viewport frame (the viewport schedule calls these): the lighting and mip
// volumes first; then `do_raymarch_skybox` and `do_raymarch_ground` into the render chain, the
// pre-raymarch, the shapes, and `do_raymarch_volume` reading that chain's background. The final
// image reaches the sky and ground through `render_capture_background`.
//
// Ray space throughout: one unit per simulation voxel, origin at the grid centre, z up.
// Main thread only, with the programs built; a pass whose program is not linked does nothing.
// Each pass ends with a texture-fetch barrier. The sky palette (`Render_Sky_Palette`) is the
// only state kept between frames.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/types_structs.h"
#include "fumoraxy2/simulator/uniform_types.h"

#include <array>

namespace fumoraxy_simulator {

struct Context;
struct Texture_Swap_Chain;

// Sends the fields of the block to the program under the field's name (booleans as 0/1
// integers, enumerations as integers): every field but `unlit_mode` and the fire and smoke
// colours, which only the volume programs declare and take from set_uniforms_raymarch_colors.
void set_uniforms_raymarch(Context *ctx, Program_Type program, const Uniforms_Raymarch &block);
// The colour fields of the block: remaps, ramps, colouring sources, smoke colours, blackbody
// scale and the translucency range.
void set_uniforms_raymarch_colors(Context *ctx, Program_Type program, const Uniforms_Raymarch &block);

// The volume raymarch program for the viewport: the unlit pair when `unlit_mode` is set, else
// `Raytrace_Raymarch_LW_Combustion` + simulation mode + 2 × soit.
Program_Type viewport_raymarch_program(Simulation_Mode mode, bool soit, bool unlit_mode);
// The program for an export layer: `Raytrace_Raymarch_Combustion` + simulation mode + 2 × soit
// + 8 when the layer needs none of the export's layer features.
Program_Type export_raymarch_program(Simulation_Mode mode, bool soit, bool lightweight);

// "Render: Viewport Raymarch Skybox": the sky colour of every camera ray into the slot at
// `write_offset` of `target` (alpha 0; every other column under checkerboard, alternating
// with the frame parity), and the sky palette 15 % nearer the current sun and sky colours.
// Called by the viewport schedule when `has_skybox` is set, and by `render_capture_background`.
void do_raymarch_skybox(Context *ctx, const Texture_Swap_Chain &target, u32 write_offset, bool checkerboard);

// What a ground pass writes (see `do_raymarch_ground`).
enum class Ground_Shadow_Pass : i32 {
    Normal = 0,          // the lit ground over the background
    Shadow_Amount = 1,   // the ground's shadow amount only
    White = 2,           // a white ground lit without its own emission
    Transparent = 3,     // transparent black
    Scattering_Only = 4, // the volume's scattered light on the ground only
};

// "Render: Raymarch Ground Pass": the ground plane below the box over the slot at `read_offset`
// of `target`, into the slot at `write_offset` (the same slot accumulates the lights): a first
// pass with the pattern lit by the scattered light, then one pass per entry of `lights_data`.
// Called by the viewport schedule when `has_ground` is set, and by `render_capture_background`.
void do_raymarch_ground(Context *ctx, const Texture_Swap_Chain &target, u32 read_offset, u32 write_offset,
                        bool checkerboard, Ground_Shadow_Pass shadow_pass);

// The background of a final image into the slot at `offset` of `target`: nothing with the
// masking debug view or while the backplate shows (`backplate_frames`: the frames of the
// backplate's file that the sequence counter finds, 0 without one); else the sky for the
// viewport capture and the ground as the capture type asks. Called by the final-image schedule.
void render_capture_background(Context *ctx, Capture_Type capture_type, const Texture_Swap_Chain &target, u32 offset,
                               i64 backplate_frames);

// "Render: Viewport Pre Raymarch": the accelerator distances of every 4 × 4 pixel block into
// `Render_Accelerator`. Called by the viewport schedule before the shapes and the volume when
// the settings' `raymarch_accelerator` is set; the export never calls it.
void do_preraymarch_volume(Context *ctx);

// The per-call inputs of a volume raymarch.
struct Raymarch_Volume_Params {
    std::array<f32, 2> image_size{};            // render target in pixels
    std::array<f32, 2> camera_pixel_offset{0.5f, 0.5f};  // ray position inside its pixel
    u32 read_offset = 0;   // background slot of the target (texture unit 8)
    u32 write_offset = 1;  // output slot of the target
    u32 column_shift = 0;  // 1 under checkerboard rendering: half the columns are dispatched
    f32 composite_background = 1;
    f32 invert_alpha = 0;
    std::array<f32, 4> default_background{};
    f32 shape_alpha = 1;
    f32 show_volumetric = 1;
    bool show_masking = false;
    f32 volumetric_mask_rgb = 1;
    f32 volumetric_mask_a = 0;
    bool six_points_black_background = false;
    bool enable_rendering = true;  // false: only the particle-exchange records are written
    bool lowres_soit = false;      // one ray per 8 × 8 pixels (first exchange pass)
    bool volume_and_particles = false;  // the particle exchange is on
};

// "Render: Raymarch Volume" ("... Lowres" for the low-resolution exchange pass): one raymarch of
// the whole image with `program` (a volume raymarch variant) into `target`. The viewport passes
// the defaults of `Raymarch_Volume_Params` with its own masking switch; the export passes
// per-layer values. Called by the viewport and final-image schedules.
void do_raymarch_volume(Context *ctx, Program_Type program, const Texture_Swap_Chain &target,
                        const Raymarch_Volume_Params &params);

}  // namespace fumoraxy_simulator
