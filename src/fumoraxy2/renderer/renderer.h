// renderer: the viewport's supersampled overlay. Each frame the overlay is drawn four times
// with sub-pixel offsets into one colour and depth target, and each rendering is added with
// weight 0.25 into the accumulation texture, which the viewport composition then lays over
// the simulator's image (premultiplied alpha).
//
// The framebuffer and the three textures are the shell's viewport textures (made at start-up
// at the size of the largest display): the viewport texture serves as the per-pass target,
// since the composition overwrites it afterwards. Order: create_renderer after the viewport
// textures exist; render_overlay_passes once per step before the viewport composition;
// destroy_renderer at shutdown. Main thread only.
#pragma once

#include "core/core.h"
#include "fumoraxy2/overlay/overlay.h"

namespace fumoraxy_simulator {
struct Framebuffer;
}
namespace main {
struct Texture;
struct Volume_Viewer_State;
}  // namespace main
namespace shader {
struct Render_Program;
struct Shader_File_Text;
}  // namespace shader

namespace renderer {

using core::f64;
using core::i32;
using core::u32;

struct Context {
    fumoraxy_simulator::Framebuffer *framebuffer = nullptr;
    main::Texture *overlay_texture = nullptr;  // colour target of one overlay rendering
    main::Texture *accum_texture = nullptr;    // the accumulated overlay
    main::Texture *depth_texture = nullptr;    // depth of one overlay rendering
    shader::Render_Program *accum_program = nullptr;  // "overlay_accum"
    u32 vertex_array = 0;  // empty: the full-screen triangle comes from the vertex index
};

// Points the renderer at the shell's targets and builds "overlay_accum"; the program's handle
// is also stored in the viewport state for the composition.
void create_renderer(Context *ctx, main::Volume_Viewer_State *targets);
void destroy_renderer(Context *ctx);
// "overlay_accum"'s two shader files and their built-in texts.
std::vector<shader::Shader_File_Text> renderer_program_files();

// One overlay rendering of pass 0 to 3 into the overlay and depth targets. Without an overlay
// context it only binds and unbinds the target.
void render_overlay(Context *ctx, overlay::Context *ov, const overlay::Viewport_Rect &rect, f64 ui_scale, u32 pass);
// Adds a quarter of the overlay target into the accumulation texture; `clear` empties it first.
void draw_texture_to_target(Context *ctx, i32 w, i32 h, bool clear);
// The step's four passes, each rendered and accumulated.
void render_overlay_passes(Context *ctx, overlay::Context *ov, const overlay::Viewport_Rect &rect, f64 ui_scale);

}  // namespace renderer
