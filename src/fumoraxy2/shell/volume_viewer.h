// The viewport texture that the viewport panels show, and the debug volume viewer's slice.
//
// `create_volume_viewer` at start-up (GL context current, after the simulator's programs) makes
// the framebuffer, the viewport, overlay and depth textures of the display size and the
// "placeholder" program; `destroy_volume_viewer` at shutdown. Each step ends with one of the
// two passes: render_viewport_textures on the Scene, Render and Export tabs,
// render_volume_viewer_textures on the Debug tab. Both leave the default framebuffer bound.
// Main thread only.
#pragma once

#include "core/core.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/texture.h"

#include <array>
#include <string>
#include <vector>

namespace fumoraxy_simulator {
struct Context;
struct Framebuffer;
}  // namespace fumoraxy_simulator

namespace shader {
struct Render_Program;
struct Shader_File_Text;
}  // namespace shader

namespace main {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::u32;
using core::u64;
using core::u8;

inline constexpr core::usize volume_texture_count = fumoraxy_simulator::texture_name_count;

struct Volume_Viewer_State {
    fumoraxy_simulator::Framebuffer *framebuffer = nullptr;
    // What the viewport panels show; also the overlay passes' target.
    fumoraxy_simulator::Target_Texture viewport_texture;
    // Changes whenever viewport_texture's pixels may have (note_viewport_texture_written), and
    // never comes back to an earlier value: the interface links the texture with it, so a
    // frame that shows an unchanged image need not be drawn again.
    core::u64 viewport_texture_version = 0;
    fumoraxy_simulator::Target_Texture overlay_texture;  // the accumulated overlay
    fumoraxy_simulator::Target_Texture depth_texture;    // depth of the overlay passes
    // "placeholder", both passes; rebuilt from "placeholder_vs.glsl" and "placeholder_fs.glsl"
    // in a shader-file folder (shader.h) when both exist at start-up and change.
    shader::Render_Program *viewport_program = nullptr;
    u32 overlay_accum_program = 0;  // "overlay_accum", made by the overlay's set-up
    u32 vao = 0;                // an empty vertex array: the triangle comes from the vertex index
    // --- the debug volume viewer (written by its panel) ---
    std::array<i32, 2> display_size{};  // pixels of the slice image on screen
    i64 slice_direction = 0;            // 0 X, 1 Y, 2 Z
    f64 slice = 0.5;                    // 0..1 along that axis
    bool scale_to_fit = true;
    f64 display_scale = 100;            // percent
    bool show_boundary = true;
    bool floating = true;
    fumoraxy_simulator::Texture_Name active_texture = fumoraxy_simulator::Texture_Name::Velocity;
    // Two tables of the panel's own state per texture.
    std::array<i64, volume_texture_count> panel_state_a{};
    std::array<i64, volume_texture_count> panel_state_b{};
    std::array<i64, 3> read_voxel{-1, -1, -1};  // voxel read back each step; -1: none
    bool lock_read_voxel = false;
    // Per texture, by Texture_Name: the value range shown as 0..1, the divisor applied first,
    // and the source component (0 to 3) of the shown red, green and blue.
    std::array<f64, volume_texture_count> range_min{};
    std::array<f64, volume_texture_count> range_max{};
    std::array<f64, volume_texture_count> scale{};
    std::array<i64, volume_texture_count> swizzle_r{};
    std::array<i64, volume_texture_count> swizzle_g{};
    std::array<i64, volume_texture_count> swizzle_b{};
    std::array<i64, 2> hover_pixel{};
    std::array<f64, 2> hover_position{};
    std::array<f32, 4> readback{};  // the read voxel's RGBA
    bool show_clipped = false;
    bool show_nan = true;
    bool show_inf = true;
    bool log_colors = false;
    std::array<f64, 3> clipped_color{1, 1, 0};
    std::array<f64, 3> nan_color{1, 0, 1};
    std::array<f64, 3> inf_color{0, 1, 1};
};

// The per-texture defaults: range 0..1, scale 1, swizzles 0, 1, 2, except Shadow (scale 3),
// Collision0 to 4 (0.254..0.255, scale 1000), Velocity (-1..1), Divergence (-1..1, 0, 0, 0) and
// Pressure (-1..1, scale 0.1, 0, 0, 0).
void set_volume_viewer_defaults(Volume_Viewer_State *state);

// Fills the defaults and makes the framebuffer, the three textures of `display_size` and the
// "placeholder" program. False (nothing left made) when the program does not build; *error
// then holds the driver's message.
[[nodiscard]] bool create_volume_viewer(Volume_Viewer_State *state, std::array<i32, 2> display_size,
                                        std::string *error);
void destroy_volume_viewer(Volume_Viewer_State *state);
// Bytes the three textures take at a size: two RGBA8 ones and the depth texture (24 bits, kept
// in 32).
u64 volume_viewer_texture_bytes(std::array<i32, 2> size);
// create_volume_viewer at `display_size` where the machine can give its textures, else at
// `least`: where the driver keeps them in the process's own memory (`read_machine`, as
// graphics_memory_reader gives it; null: the GPU's own) they are held to what the machine can
// still give before they are made, and the driver is asked once whether it made them. *refusal
// is empty when `display_size` was made, else says why it was not ("its textures at 16384 x
// 16384 need 3.2 GB of graphics memory, more than ..."). False only as create_volume_viewer.
[[nodiscard]] bool create_volume_viewer_within(Volume_Viewer_State *state, std::array<i32, 2> display_size,
                                               std::array<i32, 2> least, core::Memory_Limits (*read_machine)(),
                                               std::string *refusal, std::string *error);
// The "placeholder" program's two shader files and their texts in the embedded shader tree;
// empty when the tree lacks them.
std::vector<shader::Shader_File_Text> placeholder_program_files();

// The viewport pass: the simulator's Render_Final image, over the lower-left output_size of
// the viewport texture, composited with the overlay when `composite_overlay` (the Scene tab).
void render_viewport_textures(Volume_Viewer_State *state, fumoraxy_simulator::Context *sim, bool composite_overlay);
// A new viewport_texture_version, unique in the process; every writer of the viewport texture
// calls it (the passes here do themselves).
void note_viewport_texture_written(Volume_Viewer_State *state);
// The volume-viewer pass: one slice of the active texture, letterboxed to display_size, then
// the voxel at read_voxel read back into `readback`.
void render_volume_viewer_textures(Volume_Viewer_State *state, fumoraxy_simulator::Context *sim);
// The region (0, 0)-(output) of the viewport texture scaled (linear filter) to `size` and read
// back as RGBA8, top row first. Leaves the default framebuffer bound.
std::vector<u8> read_viewport_thumbnail(const Volume_Viewer_State *state, std::array<i64, 2> output,
                                        std::array<i32, 2> size);

// The program's viewport and volume-viewer textures (the viewport panel draws the first, the
// Debug tab the second).
extern Volume_Viewer_State volume_viewer;

// The letterboxed viewport (x, y, w, h) of a slice of display size `display` on a texture of
// `texture` pixels.
std::array<i32, 4> volume_viewer_viewport(std::array<i32, 2> display, std::array<i32, 2> texture);

}  // namespace main
