// overlay_passes: the viewport's supersampled overlay. Each frame the overlay is drawn four times
// with sub-pixel offsets into one colour and depth target, and each rendering is added with
// weight 0.25 into the accumulation texture, which the viewport composition then lays over
// the simulator's image (premultiplied alpha).
//
// The framebuffer and the three textures are the caller's (the shell's viewport textures, made
// at start-up at the size of the largest display): the viewport texture serves as the per-pass
// target, since the composition overwrites it afterwards. Order: create_overlay_passes after the
// targets exist; render_overlay_passes once per step before the viewport composition;
// destroy_overlay_passes at shutdown. Main thread only.
#pragma once

#include "core/core.h"
#include "fumoraxy2/overlay/overlay.h"

namespace fumoraxy_simulator {
struct Framebuffer;
struct Target_Texture;
}  // namespace fumoraxy_simulator
namespace shader {
struct Render_Program;
struct Shader_File_Text;
}  // namespace shader

namespace overlay_passes {

using core::f64;
using core::i32;
using core::u32;

struct Context {
    fumoraxy_simulator::Framebuffer *framebuffer = nullptr;
    fumoraxy_simulator::Target_Texture *overlay_texture = nullptr;  // colour target of one overlay rendering
    fumoraxy_simulator::Target_Texture *accum_texture = nullptr;    // the accumulated overlay
    fumoraxy_simulator::Target_Texture *depth_texture = nullptr;    // depth of one overlay rendering
    shader::Render_Program *accum_program = nullptr;  // "overlay_accum"
    u32 vertex_array = 0;  // empty: the full-screen triangle comes from the vertex index
};

// The targets of the passes, owned by the caller, who keeps them alive until
// destroy_overlay_passes.
struct Targets {
    fumoraxy_simulator::Framebuffer *framebuffer = nullptr;
    fumoraxy_simulator::Target_Texture *pass_texture = nullptr;   // one rendering's colour
    fumoraxy_simulator::Target_Texture *accum_texture = nullptr;  // the accumulated overlay
    fumoraxy_simulator::Target_Texture *depth_texture = nullptr;  // one rendering's depth
};

// Points the passes at their targets and builds "overlay_accum"; returns the program's handle,
// which the viewport composition samples the accumulation with.
u32 create_overlay_passes(Context *ctx, const Targets &targets);
void destroy_overlay_passes(Context *ctx);
// "overlay_accum"'s two shader files and their built-in texts.
std::vector<shader::Shader_File_Text> overlay_passes_program_files();

// One overlay rendering of pass 0 to 3 into the overlay and depth targets. Without an overlay
// context it only binds and unbinds the target.
void render_overlay(Context *ctx, overlay::Context *ov, const overlay::Viewport_Rect &rect, f64 ui_scale, u32 pass);
// Adds a quarter of the overlay target into the accumulation texture; `clear` empties it first.
void draw_texture_to_target(Context *ctx, i32 w, i32 h, bool clear);
// The step's four passes, each rendered and accumulated.
void render_overlay_passes(Context *ctx, overlay::Context *ov, const overlay::Viewport_Rect &rect, f64 ui_scale);

}  // namespace overlay_passes
