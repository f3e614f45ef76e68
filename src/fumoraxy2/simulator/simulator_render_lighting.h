// The lighting front end of the volume renderer: the mip pyramids and the empty-space
// accelerator, the lighting volume `Shadow` (one compute pass per light), and the six-point
// lighting capture.
//
// Each rendered frame `do_lighting_and_scattering` builds, in order: the occlusion pyramid
// (`Mip0` to `Mip3`: density and shape shadows) with the accelerator (`Mip0_Adv`, or
// `Mip_Adv_Upscale` when the grid is upscaled), the lighting volume, and then the scattering
// pyramid (emitted and scattered light, blurred and mixed back into `Mip0`, with the ambient
// term in `Mip0_Ext`) that the raymarcher, the ground and the shapes read as indirect light.
// The raymarcher samples `Shadow` at the voxel position divided by the settings'
// `lighting_quality_multiplier`; only the first grid / multiplier texels per axis are lit.
//
// Callers: the viewport schedule once per rendered frame with every option off, the final
// image with options from its capture type, the driver's lighting-only mode; the capture
// preview and the export call `render_six_point_lighting` for the six-point layers.
//
// Per direction, the six-point capture draws the particles, the shapes and the volume with the
// renderer's own passes (simulator_render_particles.h, _shapes.h, _raymarch.h).
//
// Main thread only, with the programs built. Nothing here keeps state between calls.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/types_structs.h"

#include <array>

namespace fumoraxy_simulator {

struct Context;
struct GPU_Particles_Context;
struct Texture_Swap_Chain;

// --- the mip pyramid and the accelerator ---

// Level 0 of a pyramid from `Advection` (the slot +1 that the renderer reads), over `Mip0`.
// `occlusion`: the occlusion pyramid (density; shadow of shadow-casting colliders, emitters and
// shadow particles), section "Render: Mip0". Otherwise the scattering pyramid, section
// "Render: Mip0 Scatter": density, fire emission and direct light from `Shadow`, with the
// ambient term in `Mip0_Ext` (six taps around the voxel with `ambient_occlusion`, eight taps
// above it without). `no_flames` leaves the fire out of the scattered light. Skipped (the
// textures keep their contents) when the deepest emitter or collider shape stack is 22 or more.
void do_mip0(Context *ctx, bool occlusion, bool ambient_occlusion, bool no_flames);
// "Mip Accelerator Fill": 1 in every half-resolution texel whose 4 × 4 × 4 voxels hold smoke,
// fuel or flames, else 0.
void do_mip_fill_accelerator(Context *ctx);
// "Render: Mip1" .. "Render: Mip3": the next level, each texel the mean of the 2 × 2 × 2 texels
// of the finer level.
void do_mip1(Context *ctx);
void do_mip2(Context *ctx);
void do_mip3(Context *ctx);
// "Render: Mip Inject Colliders": adds the light of emissive colliders and emitters and the
// particles' injected colour (from `particles`' accumulation buffer) to level 0 of the
// scattering pyramid, and the shadow of shadow-casting shapes to its density. Nothing when the
// frame has no shading settings (`has_shading`) or no shape variant fits.
void do_mip_inject_colliders(Context *ctx, bool no_shapes_emission, bool no_particles,
                             const GPU_Particles_Context &particles);
// "Render: Mip Bloom Blur" then "Render: Mip Bloom Mixing": blurs the scattered light of each
// level along x, y and z, dimmed by the density it crosses, and mixes the four levels back into
// level 0 (slot +0 of `Mip0`; slot +1 of every level is the blur's scratch).
void do_mip_bloom(Context *ctx);

// --- the lighting volume ---

struct Lighting_Options {
    bool skip_ambient = false;         // ambient lights are not applied
    bool skip_key_lights = false;      // point, spot and directional lights are not applied
    bool no_flames_scatter = false;    // fire emits no scattered light
    bool no_shapes_emissive = false;   // emissive shapes emit no scattered light
    bool no_particles_scatter = false; // particles emit no scattered light
    // The shapes shadow capture: `Shadow` keeps only the largest shadow amount of the key
    // lights, in all four channels.
    bool occlusion_cache = false;
    // No lighting at all: only level 0 of the scattering pyramid is rebuilt.
    bool shapes_emissive_only = false;
};

// Everything the raymarcher needs to light the volume this frame, in the section "Render:
// Lighting" and then "Render: Scattering": particle injection, the occlusion pyramid and the
// accelerator, the lighting volume (5.0 everywhere in unlit mode), and the scattering pyramid
// with its blur. Writes `Shadow`, `Mip0` to `Mip3`, `Mip0_Ext`, the accelerator and the
// particle injection buffers. Called by the viewport and final-image schedules and by the
// driver's lighting-only mode.
void do_lighting_and_scattering(Context *ctx, const Lighting_Options &options);
// The lighting volume alone (section "Render: Lighting"): one pass of `Lighting_Simple` per
// light of `shading_ctx.lights_data` that the options keep (each in "Render: Light <j>"), a
// single ambient-occlusion pass when none is kept, and the blur of `Shadow` when
// `shadowing_scattering` is positive (slot +1 of `Velocity` is its scratch). Expects the
// occlusion pyramid of this frame.
void do_lighting(Context *ctx, const Lighting_Options &options);

// The uniforms of `Lighting_Simple` that every pass of a frame shares (shadowing, softness,
// camera, extinction, phase function, occlusion masking), from the settings.
struct Lighting_Frame_Uniforms {
    f32 shadowing_intensity = 0;
    f32 shapes_shadowing_intensity = 0;
    f32 spread = 0;
    i32 quality_multiplier = 1;
    bool force_complete_lighting = false;
    f32 max_shadow_density = 0;
    std::array<f32, 3> viewdir{};
    std::array<f32, 3> viewpos{};  // the camera in voxels from the grid corner
    std::array<f32, 3> extinction_color{};
    f32 powder_intensity = 0;
    f32 mopf_attenuation = 0;
    f32 mopf_contribution = 0;
    f32 mopf_phase_attenuation = 0;
    f32 mopf_phase_excentricity = 0;
    i32 mopf_octaves = 0;
    f32 masking_low_freq = 0;
    f32 masking_med_freq = 0;
    f32 masking_hi_freq = 0;
    f32 masking_normalization = 0;
};
Lighting_Frame_Uniforms lighting_frame_uniforms(const Context &ctx);

// --- the six-point lighting capture ---

// The light direction (towards the light) of six-point direction j (1 top, 2 left, 3 right,
// 4 bottom, 5 back, 6 front): the world axis, or the normalised camera vector of the raymarch
// block.
std::array<f32, 3> six_point_direction(const Context &ctx, u32 j, bool world_space);

// One six-point image into slot 0 of `target` (a 2D chain of seven slots): the first half
// (top, left, right in red, green, blue), the second half (`second_half`: bottom, back,
// front), or the normal map (`normal_map`) from all six. Every needed direction j is lit by
// one white-grey directional light at full resolution and raymarched into slot j; the
// assembly packs them. `size` is the output in pixels; `raymarch_size` and `pixel_offset` go
// to the raymarch. The raymarch block is restored when the call returns. Called by the capture
// preview and the export of the six-point capture types.
void render_six_point_lighting(Context *ctx, Texture_Swap_Chain *target, std::array<i32, 2> size,
                               std::array<i32, 2> raymarch_size, std::array<f32, 2> pixel_offset,
                               bool normal_map, bool second_half);
// The lighting of one six-point direction: the shadow particles, the occlusion pyramid without
// fire, the lighting uniforms of the capture (shadowing `shadowing_percent` / 100), the
// displayed volume (`do_mask` with `density_boost`, full masking), and one `Lighting_Simple`
// pass over all of `Shadow`.
void light_six_point_direction(Context *ctx, std::array<f32, 3> direction, f32 shadowing_percent,
                               f32 density_boost);

}  // namespace fumoraxy_simulator
