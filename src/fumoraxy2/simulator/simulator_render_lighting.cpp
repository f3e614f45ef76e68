/*
 * Turns the simulation frame into a lit volume for the raymarch. A pyramid, `Mip0` to `Mip3`, is
 * built twice per frame in the same textures: first as occlusion, which `do_lighting` reads while
 * it writes the light volume `Shadow`, then as scattering, whose conversion reads `Shadow` back.
 * The order occlusion, lighting, scattering therefore can't change. The six-point capture relights
 * the volume for one fixed direction at a time, raymarches each into its own slot of the target
 * and assembles the slots into slot 0. Passes share state through the context's textures and
 * through program uniforms, which keep their values between dispatches.
 */
#include "fumoraxy2/simulator/simulator_render_lighting.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulator_render_particles.h"
#include "fumoraxy2/simulator/simulator_render_raymarch.h"
#include "fumoraxy2/simulator/simulator_render_shapes.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "fumoraxy2/simulator/simulator_run_masking.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "fumoraxy2/simulator/simulator_run_particles.h"
#include "fumoraxy2/simulator/texture_allocation.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "fumoraxy2/simulator/utility_passes.h"
#include "gl/gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>
#include <vector>

namespace fumoraxy_simulator {


namespace {

using N = Texture_Name;
using P = Program_Type;

const Texture_Swap_Chain &chain_of(const Context &ctx, Texture_Name name) { return ctx.textures[usize(name)]; }

void dispatch_over(Context *ctx, Program_Type program, Texture_Size size) {
    dispatch_compute(ctx, program, size.w, size.h, size.d);
}

// Image writes from a compute shader are not ordered against later texture fetches by themselves.
// The passes here bind their output as a write-only image and the next pass samples it, so each
// dispatch needs this barrier before its result is read. The bit covers texture fetches only: a
// pass that reads its input through an image binding would need a different one.
void fetch_barrier() { gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT); }

// The deepest shape stack that the mip passes evaluate: the emitters' or the colliders'.
i64 mip_shape_depth(const Simulation_Context &sim) {
    // One program evaluates both lists, so it must fit the deeper one: emitters at depth 2 with
    // colliders at depth 5 need a variant for 5.
    return std::max(sim.uniforms_distance_ops_max_depth, sim.uniforms_distance_ops_colliders_max_depth);
}

// Storage buffers 0 to 3 of the shape-evaluating mip passes: emitter shapes, collider shapes,
// shape particles and the particle accumulation buffer.
void bind_shape_buffers(Context *ctx, u32 accumulation) {
    Simulation_Context &sim = ctx->sim_ctx;
    // The three lists are uploaded again on every call, so a pass sees the current shapes and
    // particles without any record of what changed since the last one. The binding points are set
    // here as well, and a caller needs nothing but the accumulation buffer.
    upload_storage_list(sim.ssbo_distance_fields, sim.uniforms_distance_ops, distance_ops_capacity, "Emitter shapes");
    upload_storage_list(sim.ssbo_distance_fields_collider, sim.uniforms_distance_ops_colliders,
                        collider_distance_ops_capacity, "Collider shapes");
    upload_storage_list(sim.ssbo_particles, sim.uniforms_particles, shape_particles_capacity, "Shape particles");
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_distance_fields);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, sim.ssbo_distance_fields_collider);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, sim.ssbo_particles);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, accumulation);
}

// Names are formed by adding `k` to the first enumerator, so the four `Animation_SDF_Velocity` and
// the four `Animation_Mask` values must stay consecutive in `Texture_Name`. Each call takes two
// runs of four units: with 3 and 7 the units 3 to 6 and 7 to 10 are used, and the caller must keep
// its other textures out of them.
void bind_animation_textures(Context *ctx, u32 first_sdf_unit, u32 first_mask_unit) {
    for (u32 k = 0; k < 4; ++k) {
        bind_texture(ctx, Texture_Name(usize(N::Animation_SDF_Velocity0) + k), first_sdf_unit + k, 0);
        bind_texture(ctx, Texture_Name(usize(N::Animation_Mask0) + k), first_mask_unit + k, 0);
    }
}

// The uniform called `voxel_size` receives the three integer extents of the accumulation buffer
// here, not the float `voxel_size` of the simulation.
void set_accumulation_size(Context *ctx, Program_Type p, const GPU_Particles_Context &particles) {
    const auto &s = particles.ssbo_accumulation_size;
    set_uniform_ivec3(ctx, p, "voxel_size", s[0], s[1], s[2]);
}

// Some particle emitter injects occlusion into the shadow pyramid.
bool particles_inject_occlusion(const Simulation_Context &sim) {
    return std::any_of(sim.particles_emitters_data.begin(), sim.particles_emitters_data.end(),
                       [](const Particles_Emitter_Data &e) {
                           // The flag counts only on a `Lit` emitter; one of another type that has
                           // it set is ignored. With no emitters the result is false.
                           return e.part_type == Particle_Type::Lit && e.part_inject_occlusion;
                       });
}

// Builds one level from the next finer one. The dispatch covers the coarser texture, one
// invocation range per output texel, and levels must be built in ascending order because each
// reads what the previous call wrote.
void do_mip_level(Context *ctx, const char *label, Texture_Name finer, Texture_Name coarser) {
    const Gpu_Section section(label);
    const P p = P::Mip_Reduction;
    bind_texture(ctx, finer, 0, 0);
    bind_image_texture(ctx, coarser, 0, 0, Image_Access::Write_Only);
    dispatch_over(ctx, p, chain_of(*ctx, coarser).size);
    fetch_barrier();
}

// Sends the whole block to a program. `do_lighting` passes it as computed, while
// `light_six_point_direction` changes some fields first. A field added to
// `Lighting_Frame_Uniforms` must be sent here too, or the program keeps whatever value it had
// before.
void set_frame_uniforms(Context *ctx, Program_Type p, const Lighting_Frame_Uniforms &u) {
    set_uniform_float(ctx, p, "shadowing_intensity", u.shadowing_intensity);
    set_uniform_float(ctx, p, "shapes_shadowing_intensity", u.shapes_shadowing_intensity);
    set_uniform_float(ctx, p, "spread", u.spread);
    set_uniform_int(ctx, p, "quality_multiplier", u.quality_multiplier);
    set_uniform_bool(ctx, p, "force_complete_lighting", u.force_complete_lighting);
    set_uniform_float(ctx, p, "max_shadow_density", u.max_shadow_density);
    set_uniform_vec3(ctx, p, "viewdir", u.viewdir[0], u.viewdir[1], u.viewdir[2]);
    set_uniform_vec3(ctx, p, "viewpos", u.viewpos[0], u.viewpos[1], u.viewpos[2]);
    set_uniform_vec3(ctx, p, "extinction_color", u.extinction_color[0], u.extinction_color[1], u.extinction_color[2]);
    set_uniform_float(ctx, p, "powder_intensity", u.powder_intensity);
    set_uniform_float(ctx, p, "mopf_attenuation", u.mopf_attenuation);
    set_uniform_float(ctx, p, "mopf_contribution", u.mopf_contribution);
    set_uniform_float(ctx, p, "mopf_phase_attenuation", u.mopf_phase_attenuation);
    set_uniform_float(ctx, p, "mopf_phase_excentricity", u.mopf_phase_excentricity);
    set_uniform_int(ctx, p, "mopf_octaves", u.mopf_octaves);
    set_uniform_float(ctx, p, "masking_low_freq", u.masking_low_freq);
    set_uniform_float(ctx, p, "masking_med_freq", u.masking_med_freq);
    set_uniform_float(ctx, p, "masking_hi_freq", u.masking_hi_freq);
    set_uniform_float(ctx, p, "masking_normalization", u.masking_normalization);
}

// Units and image of every `Lighting_Simple` dispatch.
void bind_lighting_textures(Context *ctx) {
    bind_texture(ctx, N::Advection, 0, 1);
    bind_texture(ctx, N::Mip0, 1, 0);
    bind_texture(ctx, N::Mip1, 2, 0);
    bind_texture(ctx, N::Mip2, 3, 0);
    bind_texture(ctx, N::Mip3, 4, 0);
    // `Shadow` is bound as a sampled texture and, below, as the output image, both at slot +0.
    // That is how one light's dispatch can see what the lights before it left there.
    bind_texture(ctx, N::Shadow, 6, 0);
    bind_texture(ctx, N::Render_Sky_Palette, 7, 0);
    bind_image_texture(ctx, N::Shadow, 0, 0, Image_Access::Write_Only);
}

// The lit region of `Shadow`: the grid divided by the quality multiplier (integer division).
Texture_Size lit_size(const Context &ctx, i32 q) {
    // A 128 x 128 x 65 volume at multiplier 2 gives 64 x 64 x 32, the odd layer being dropped. The
    // multiplier is held at 1 or more so that a zero or negative setting can't divide by zero or
    // wrap in the unsigned cast.
    const Texture_Size n = chain_of(ctx, N::Shadow).size;
    const u32 d = u32(std::max(q, 1));
    return {n.w / d, n.h / d, n.d / d};
}

std::array<f32, 3> scaled(std::array<f32, 3> v, f32 k) { return {v[0] * k, v[1] * k, v[2] * k}; }

std::array<f32, 3> light_position_voxels(const Simulation_Context &sim, std::array<f32, 3> position) {
    return world_to_voxels(position, sim.zero_position_in_units, sim.voxel_size);
}

// The sun's colour reaches a directional light only when it is the skybox's sun itself: equal
// in every byte of its record.
bool is_skybox_sun(const Shading_Context &shading, const Directional_Light_Data &light) {
    // The records are compared only when the skybox has a sun. Changing a single field of the
    // light, say its elevation from 30 to 31, ends the match, and the light then gets a
    // `light_inherit_sun` of 0.
    return shading.skybox_data.has_sun &&
           std::memcmp(&light, &shading.skybox_data.sun_light_data, sizeof(Directional_Light_Data)) == 0;
}

// Blurs the lit region of `Shadow` along X, Y and Z, with slot +1 of `Velocity` as the second
// buffer. What that slot held before is lost, so the call must come when nobody needs it any more.
void do_lighting_blur(Context *ctx, i32 q) {
    const Simulation_Context &sim = ctx->sim_ctx;
    const Shading_Context &shading = ctx->shading_ctx;
    const Gpu_Section pass("Render: Blur Lighting Pass");
    // The axis passes write only the lit region. At a multiplier above 1 the rest of the slot
    // would otherwise still hold velocities, which the final copy would bring into `Shadow`.
    do_set_value(ctx, N::Velocity, 1, 0.0f);
    {
        const Gpu_Section blur("Render: Blur Lighting");
        const f32 denominator = f32(q) * sim.voxel_size;
        // The setting is divided by the size of one lit texel. With a scattering of 3, a
        // multiplier of 2 and a voxel size of 0.5 the texel measures 1, so the radius is 3; at
        // multiplier 1 it would be 6. A zero voxel size gives radius 0 in place of a division by
        // zero.
        const f32 radius = denominator > 0 ? shading.shadowing_scattering / denominator : 0.0f;
        const Texture_Size size = lit_size(*ctx, q);
        struct Axis {
            P program;
            Texture_Name source;
            u32 source_offset;
            Texture_Name target;
            u32 target_offset;
        };
        // Each axis reads what the one before wrote, so the entries must stay in this order. Three
        // passes between two buffers end in `Velocity`, not in `Shadow`, which is why a copy
        // follows the loop.
        const Axis axes[3] = {
            {P::Lighting_X_Blur, N::Shadow, 0, N::Velocity, 1},
            {P::Lighting_Y_Blur, N::Velocity, 1, N::Shadow, 0},
            {P::Lighting_Z_Blur, N::Shadow, 0, N::Velocity, 1},
        };
        for (const Axis &a : axes) {
            set_uniform_float(ctx, a.program, "radius", radius);
            set_uniform_ivec3(ctx, a.program, "size", i32(size.w), i32(size.h), i32(size.d));
            bind_texture(ctx, a.source, 0, a.source_offset);
            bind_image_texture(ctx, a.target, 0, a.target_offset, Image_Access::Write_Only);
            dispatch_over(ctx, a.program, size);
            fetch_barrier();
        }
    }
    copy_texture(ctx, N::Velocity, 1, N::Shadow, 0);
}

}  // namespace

// --- the mip pyramid ---

void do_mip0(Context *ctx, bool occlusion, bool ambient_occlusion, bool no_flames) {
    const Gpu_Section section(occlusion ? "Render: Mip0" : "Render: Mip0 Scatter");
    Simulation_Context &sim = ctx->sim_ctx;
    P p = P::Invalid;
    if (!shape_stack_program(P::Mip_Reduction_Convert_2, mip_shape_depth(sim), &p)) return;
    if (occlusion) {
        set_uniforms_colliders(ctx, p, sim.collision_uniforms);
        set_uniforms_advect_emitters(ctx, p, sim.advection_uniforms_limited);
    }
    set_uniform_int(ctx, p, "convert_mode", occlusion ? 1 : ambient_occlusion ? 3 : 2);
    const GPU_Particles_Context &particles = ctx->gpu_particles_ctx;
    bind_shape_buffers(ctx, particles.ssbo_accumulation);

    const Uniforms_Raymarch &rm = sim.uniforms_raymarch;
    set_uniform_float(ctx, p, "time_in_seconds", f32(sim.simulation_time));
    set_uniform_int(ctx, p, "simulation_mode", i32(sim.simulation_mode));
    set_uniform_float(ctx, p, "flames_remap_offset", rm.flames_remap_offset);
    set_uniform_float(ctx, p, "flames_remap_scale", rm.flames_remap_scale);
    set_uniform_float(ctx, p, "flames_remap_ramp", rm.flames_remap_ramp);
    set_uniform_bool(ctx, p, "flames_remap_clamp", rm.flames_remap_clamp);
    set_uniform_vec4(ctx, p, "flames_Ramp_color", rm.flames_Ramp_color[0], rm.flames_Ramp_color[1],
                     rm.flames_Ramp_color[2], rm.flames_Ramp_color[3]);
    set_uniform_int(ctx, p, "flames_coloring_source", rm.flames_coloring_source);
    set_uniform_float(ctx, p, "flames_masking_by_flames", rm.flames_masking_by_flames);
    set_uniform_float(ctx, p, "flames_masking_by_density", rm.flames_masking_by_density);
    set_uniform_float(ctx, p, "flames_R_ramp", rm.flames_R_ramp);
    set_uniform_float(ctx, p, "flames_G_ramp", rm.flames_G_ramp);
    set_uniform_float(ctx, p, "flames_B_ramp", rm.flames_B_ramp);
    set_uniform_float(ctx, p, "blackbody_scale", rm.blackbody_scale);
    set_uniform_float(ctx, p, "translucency_min", rm.translucency_min);
    set_uniform_float(ctx, p, "translucency_scale", rm.translucency_scale);
    set_uniform_bool(ctx, p, "inject_occlusion", particles_inject_occlusion(sim));
    set_accumulation_size(ctx, p, particles);
    // `no_flames` works by zeroing the weight; the flame remap uniforms above are sent in either
    // case.
    set_uniform_float(ctx, p, "flames_contribution_scattering", no_flames ? 0.0f : sim.flames_contribution_to_scattering);
    set_uniform_float(ctx, p, "direct_contribution_scattering", sim.direct_contribution_to_scattering);
    set_uniform_int(ctx, p, "lighting_quality_multiplier", std::max(sim.lighting_quality_multiplier, 1));
    set_uniform_uint(ctx, p, "gradient_flags", sim.uniforms_gradients.gradient_flags);

    bind_texture(ctx, N::Advection, 0, 1);
    // The scattering conversion relies on the lighting being finished in this texture, so
    // `do_lighting`, or the constant fill of the unlit mode, has to run before it.
    bind_texture(ctx, N::Shadow, 1, 0);
    bind_texture(ctx, N::Gradient_Array_Texture, 2, 0);
    bind_animation_textures(ctx, 3, 7);
    bind_image_texture(ctx, N::Mip0, 0, 0, Image_Access::Write_Only);
    // `Mip0_Ext` is written along with `Mip0` and read later by the Z blur of `do_mip_bloom`,
    // which therefore sees the content of the latest `do_mip0`.
    bind_image_texture(ctx, N::Mip0_Ext, 2, 0, Image_Access::Write_Only);
    dispatch_over(ctx, p, chain_of(*ctx, N::Mip0).size);
    fetch_barrier();
}

// Refreshes one of two textures, depending on the upscaler setting: `Mip_Adv_Upscale` from the
// upscaled advection, or `Mip0_Adv` from the plain one. The other keeps its old content. Neither
// belongs to the `Mip0` to `Mip3` levels, so the call may sit between `do_mip0` and `do_mip1`
// without disturbing them.
void do_mip_fill_accelerator(Context *ctx) {
    const Gpu_Section section("Mip Accelerator Fill");
    const P p = P::Mip_Fill_Accelerator;
    if (ctx->sim_ctx.upscaling != Upscaler_Setting::None) {
        bind_texture(ctx, N::Advection_Upscaled, 0, 1);
        bind_image_texture(ctx, N::Mip_Adv_Upscale, 0, 0, Image_Access::Write_Only);
        dispatch_over(ctx, p, chain_of(*ctx, N::Mip_Adv_Upscale).size);
    } else {
        bind_texture(ctx, N::Advection, 0, 1);
        bind_image_texture(ctx, N::Mip0_Adv, 0, 0, Image_Access::Write_Only);
        dispatch_over(ctx, p, chain_of(*ctx, N::Mip0).size);
    }
    fetch_barrier();
}

void do_mip1(Context *ctx) { do_mip_level(ctx, "Render: Mip1", N::Mip0, N::Mip1); }
void do_mip2(Context *ctx) { do_mip_level(ctx, "Render: Mip2", N::Mip1, N::Mip2); }
void do_mip3(Context *ctx) { do_mip_level(ctx, "Render: Mip3", N::Mip2, N::Mip3); }

// Adds the shapes and the particles to `Mip0` in place. It belongs after the scattering `do_mip0`,
// which overwrites the level, and before `do_mip1`, or the coarser levels would lack the injected
// part. Without shading, or when no shape program fits the stack depth, `Mip0` stays as it is.
void do_mip_inject_colliders(Context *ctx, bool no_shapes_emission, bool no_particles,
                             const GPU_Particles_Context &particles) {
    if (!ctx->shading_ctx.has_shading) return;
    const Gpu_Section section("Render: Mip Inject Colliders");
    Simulation_Context &sim = ctx->sim_ctx;
    const Shading_Context &shading = ctx->shading_ctx;
    P p = P::Invalid;
    if (!shape_stack_program(P::Mip_Inject_Colliders_2, mip_shape_depth(sim), &p)) return;
    set_uniforms_colliders(ctx, p, sim.collision_uniforms);
    set_uniforms_advect_emitters(ctx, p, sim.advection_uniforms_limited);
    bind_shape_buffers(ctx, particles.ssbo_accumulation);
    bind_texture(ctx, N::Mip0, 0, 0);
    bind_animation_textures(ctx, 1, 5);
    bind_image_texture(ctx, N::Mip0, 0, 0, Image_Access::Write_Only);
    set_uniform_int(ctx, p, "level", 0);
    set_uniform_float(ctx, p, "time_in_seconds", f32(sim.simulation_time));
    // Intensities are stored in percent and sent as factors, so 50 becomes 0.5. Shapes that cast
    // no shadows in the capture get 0 whatever their intensity.
    set_uniform_float(ctx, p, "shapes_shadowing_intensity",
                      sim.capture_data.shapes_cast_shadows ? shading.shapes_shadowing_intensity / 100.0f : 0.0f);
    set_uniform_float(ctx, p, "shadowing_intensity", shading.shadowing_intensity / 100.0f);
    set_uniform_float(ctx, p, "shapes_emissive_intensity", no_shapes_emission ? 0.0f : 1.0f);
    // The weight drops to 0 both on request and when the frame has no particles, since the
    // accumulation buffer is bound in either case.
    const bool particles_scatter = !no_particles && sim.particles_data.has_particles;
    set_uniform_float(ctx, p, "particles_contribution_to_scattering",
                      particles_scatter ? sim.particles_contribution_to_scattering : 0.0f);
    set_accumulation_size(ctx, p, particles);
    dispatch_over(ctx, p, chain_of(*ctx, N::Mip0).size);
    fetch_barrier();
}

// Blurs all four levels along each axis and mixes them into slot +0 of `Mip0`, the only place
// where the finished result exists. It expects the scattering pyramid complete to `Mip3` and two
// slots in each of the four chains.
void do_mip_bloom(Context *ctx) {
    const Shading_Context &shading = ctx->shading_ctx;
    const Texture_Name levels[4] = {N::Mip0, N::Mip1, N::Mip2, N::Mip3};
    {
        const Gpu_Section section("Render: Mip Bloom Blur");
        const f32 radius = shading.scattering_radius;
        const f32 attenuation = 1.0f - shading.scattering_attenuation;
        std::array<f32, 3> occlusion{};
        // The tint lowers the occlusion per channel: an occlusion of 0.8 with a tint of 0.25 gives
        // 0.6, and a tint of 1 removes it from that channel.
        for (usize c = 0; c < 3; ++c) occlusion[c] = shading.scattering_occlusion * (1.0f - shading.scattering_tinting[c]);
        for (P p : {P::Mip_X_Blur, P::Mip_Y_Blur, P::Mip_Z_Blur}) {
            set_uniform_float(ctx, p, "radius", radius);
            set_uniform_float(ctx, p, "distance_attenuation", attenuation);
            set_uniform_vec3(ctx, p, "occlusion", occlusion[0], occlusion[1], occlusion[2]);
        }
        // The image goes from slot +0 to +1, back to +0 and to +1 again. Afterwards slot +1 holds
        // the full blur, and slot +0 only the X and Y blur.
        for (Texture_Name level : levels) {
            const Texture_Size size = chain_of(*ctx, level).size;
            bind_texture(ctx, level, 0, 0);
            bind_image_texture(ctx, level, 0, 1, Image_Access::Write_Only);
            dispatch_over(ctx, P::Mip_X_Blur, size);
            fetch_barrier();
            bind_texture(ctx, level, 0, 1);
            bind_image_texture(ctx, level, 0, 0, Image_Access::Write_Only);
            dispatch_over(ctx, P::Mip_Y_Blur, size);
            fetch_barrier();
            bind_texture(ctx, level, 0, 0);
            bind_texture(ctx, N::Mip0_Ext, 2, 0);
            bind_image_texture(ctx, level, 0, 1, Image_Access::Write_Only);
            dispatch_over(ctx, P::Mip_Z_Blur, size);
            fetch_barrier();
        }
    }
    const Gpu_Section section("Render: Mip Bloom Mixing");
    // Reads slot +1, where the Z blur ended, so writing slot +0 of `Mip0` can't disturb an input
    // of this pass.
    for (u32 k = 0; k < 4; ++k) bind_texture(ctx, levels[k], k, 1);
    bind_image_texture(ctx, N::Mip0, 0, 0, Image_Access::Write_Only);
    dispatch_over(ctx, P::Mip_Mixing, chain_of(*ctx, N::Mip0).size);
    fetch_barrier();
}

// --- the lighting volume ---

Lighting_Frame_Uniforms lighting_frame_uniforms(const Context &ctx) {
    const Simulation_Context &sim = ctx.sim_ctx;
    const Shading_Context &s = ctx.shading_ctx;
    Lighting_Frame_Uniforms u;
    u.shadowing_intensity = s.shadowing_intensity / 100.0f;
    u.shapes_shadowing_intensity = sim.capture_data.shapes_cast_shadows ? s.shapes_shadowing_intensity / 100.0f : 0.0f;
    u.spread = s.shadow_softness / 100.0f;
    u.quality_multiplier = std::max(sim.lighting_quality_multiplier, 1);
    // One existing particle system or one uploaded model is enough. Null entries in the model list
    // are skipped, and a model that is not uploaded yet doesn't count.
    u.force_complete_lighting =
        sim.particles_data.has_particles ||
        std::any_of(sim.models.begin(), sim.models.end(), [](const Model *m) { return m != nullptr && m->uploaded; });
    u.max_shadow_density = s.max_shadow_density;
    u.viewdir = sim.cam_f;
    for (usize k = 0; k < 3; ++k) {
        // The camera position is relative to the centre of the grid, the shader's to its corner:
        // with 128 voxels on an axis and a camera at 10, the value is 74.
        u.viewpos[k] = f32(sim.num_voxels[k]) * 0.5f + sim.cam_pos[k];
        // The complement is sent, so a channel set to 1 gives 0 and a channel set to 0 gives 1.
        u.extinction_color[k] = 1.0f - s.extinction_color[k];
    }
    u.powder_intensity = s.powder_intensity / 100.0f;
    u.mopf_attenuation = s.mopf_attenuation / 100.0f;
    u.mopf_contribution = s.mopf_contribution / 100.0f;
    u.mopf_phase_attenuation = s.mopf_phase_attenuation / 100.0f;
    // The factor keeps a setting of 100 percent at 0.995, just below 1.
    u.mopf_phase_excentricity = s.mopf_phase_excentricity / 100.0f * 0.995f;
    u.mopf_octaves = i32(s.mopf_octaves);
    u.masking_low_freq = s.masking_low_freq / 100.0f;
    u.masking_med_freq = s.masking_med_freq / 100.0f;
    u.masking_hi_freq = s.masking_hi_freq / 100.0f;
    // Divides by the sum of the three weights. Weights of 50, 25 and 25 give 1 / 1.001, about
    // 0.999. The small constant keeps the divisor above zero when all three are 0; the result is
    // then about 1000, multiplying weights that are themselves 0.
    u.masking_normalization = 1.0f / ((s.masking_low_freq + s.masking_med_freq + s.masking_hi_freq) / 100.0f + 0.001f);
    return u;
}

// Runs one `Lighting_Simple` dispatch per light that the options allow, all into `Shadow`. The
// values of `light_mode` are 0 for directional, 1 for point, 2 for spot, 3 for ambient and 4 for
// no light at all. The occlusion pyramid must be complete before the call, as every dispatch
// samples `Mip0` to `Mip3`.
void do_lighting(Context *ctx, const Lighting_Options &options) {
    const Gpu_Section section("Render: Lighting");
    const Simulation_Context &sim = ctx->sim_ctx;
    const Shading_Context &shading = ctx->shading_ctx;
    const P p = P::Lighting_Simple;
    const Lighting_Frame_Uniforms frame = lighting_frame_uniforms(*ctx);
    const i32 q = frame.quality_multiplier;
    set_frame_uniforms(ctx, p, frame);

    bool dispatched = false;
    const auto dispatch = [&] {
        bind_lighting_textures(ctx);
        // `light_six_point_direction` leaves this uniform true in the same program, so it has to
        // be set back for ordinary lighting.
        set_uniform_bool(ctx, p, "no_raymarch_mips", false);
        set_uniform_bool(ctx, p, "occlusion_cache", options.occlusion_cache);
        set_uniform_int(ctx, p, "quality_multiplier", q);
        dispatch_over(ctx, p, lit_size(*ctx, q));
        fetch_barrier();
        dispatched = true;
    };

    for (usize j = 0; j < shading.lights_data.size(); ++j) {
        const Gpu_Section light_section(core::format("Render: Light %d", j));
        // Depends on whether a dispatch has happened, not on the index. If light 0 is skipped by
        // the options, light 1 becomes the initial pass; testing for `j == 0` would leave the
        // volume without one.
        set_uniform_bool(ctx, p, "initial_pass", !dispatched);
        // The visitor sets the uniforms of one light and returns whether it is to be dispatched. A
        // skipped light returns before it sets anything.
        const bool run = std::visit(
            [&](const auto &light) -> bool {
                using L = std::decay_t<decltype(light)>;
                if constexpr (std::is_same_v<L, Ambient_Light_Data>) {
                    // An occlusion cache leaves out ambient lights even when `skip_ambient` is
                    // false.
                    if (options.skip_ambient || options.occlusion_cache) return false;
                    const std::array<f32, 3> color = scaled(light.color, light.light_intensity);
                    set_uniform_int(ctx, p, "light_mode", 3);
                    set_uniform_vec3(ctx, p, "ambient_color", color[0], color[1], color[2]);
                    set_uniform_float(ctx, p, "ambient_shadowing", light.shadowing / 100.0f);
                    // The occlusion colour is relative to the light: a channel of 2.0 after
                    // intensity with an occlusion colour of 0.25 sends 0.5.
                    set_uniform_vec3(ctx, p, "ambient_occlusion_color", color[0] * light.occlusion_color[0],
                                     color[1] * light.occlusion_color[1], color[2] * light.occlusion_color[2]);
                    // The sky contributes only when the skybox has a sun and a background is
                    // chosen; otherwise `inherit_sky` is ignored.
                    const bool sky = shading.skybox_data.has_sun &&
                                     shading.skybox_data.background_style != Background_Style::None;
                    set_uniform_float(ctx, p, "ambient_inherit_sky", sky ? light.inherit_sky / 100.0f : 0.0f);
                    // Every kind of light sets this, zero included, because the value sent for an
                    // earlier directional light would otherwise stay in the program.
                    set_uniform_float(ctx, p, "light_inherit_sun", 0.0f);
                    return true;
                } else if constexpr (std::is_same_v<L, Point_Light_Data>) {
                    if (options.skip_key_lights) return false;
                    const std::array<f32, 3> pos = light_position_voxels(sim, light.position);
                    const std::array<f32, 3> color = scaled(light.color, light.intensity);
                    set_uniform_int(ctx, p, "light_mode", 1);
                    set_uniform_vec3(ctx, p, "light_position", pos[0], pos[1], pos[2]);
                    set_uniform_vec3(ctx, p, "light_color", color[0], color[1], color[2]);
                    set_uniform_float(ctx, p, "light_bulb_size", light.bulb_size);
                    set_uniform_float(ctx, p, "light_inherit_sun", 0.0f);
                    return true;
                } else if constexpr (std::is_same_v<L, Spot_Light_Data>) {
                    if (options.skip_key_lights) return false;
                    const std::array<f32, 3> pos = light_position_voxels(sim, light.position);
                    const std::array<f32, 3> color = scaled(light.color, light.intensity);
                    const std::array<f32, 3> d = light_direction(light.azimuth, light.elevation);
                    // The cone angle is the full opening in degrees, while the shader compares
                    // with the cosine of half of it. The factor halves and converts to radians in
                    // one step: 60 degrees become pi / 6, with a cosine of about 0.866.
                    const f64 to_half_radians = 3.14159265358979323846 / 360.0;
                    set_uniform_int(ctx, p, "light_mode", 2);
                    set_uniform_vec3(ctx, p, "light_position", pos[0], pos[1], pos[2]);
                    set_uniform_vec3(ctx, p, "light_color", color[0], color[1], color[2]);
                    set_uniform_float(ctx, p, "light_cone_ramp", light.penumbra_ramp);
                    set_uniform_float(ctx, p, "light_bulb_size", light.bulb_size);
                    set_uniform_float(ctx, p, "opening_angle", f32(std::cos(f64(light.cone_angle) * to_half_radians)));
                    // The inner edge, where the penumbra ends. A cone of 60 with a penumbra of 20
                    // leaves 40 degrees, a half angle of 20 and a cosine of about 0.940. A
                    // penumbra wider than the cone is held at angle 0, cosine 1, since a negative
                    // angle would open the inner cone again.
                    set_uniform_float(
                        ctx, p, "opening_angle_pen",
                        f32(std::cos(f64(std::max(light.cone_angle - light.penumbra_angle, 0.0f)) * to_half_radians)));
                    set_uniform_vec3(ctx, p, "dir", d[0], d[1], d[2]);
                    set_uniform_float(ctx, p, "light_inherit_sun", 0.0f);
                    return true;
                } else {
                    // Directional lights are the remaining case. A new type in the light variant
                    // fails to compile here until it gets a branch of its own.
                    static_assert(std::is_same_v<L, Directional_Light_Data>);
                    if (options.skip_key_lights) return false;
                    const std::array<f32, 3> color = scaled(light.color, light.intensity);
                    const std::array<f32, 3> d = light_direction(light.azimuth, light.elevation);
                    set_uniform_int(ctx, p, "light_mode", 0);
                    set_uniform_vec3(ctx, p, "light_color", color[0], color[1], color[2]);
                    set_uniform_vec3(ctx, p, "dir", d[0], d[1], d[2]);
                    set_uniform_float(ctx, p, "light_inherit_sun",
                                      is_skybox_sun(shading, light) ? light.inherit_sun / 100.0f : 0.0f);
                    return true;
                }
            },
            shading.lights_data[j]);
        if (run) dispatch();
    }

    // Without a light the volume still gets its ambient occlusion.
    if (!dispatched) {
        set_uniform_bool(ctx, p, "initial_pass", true);
        set_uniform_int(ctx, p, "light_mode", 4);
        dispatch();
    }

    // Once, after the last light, so that the blur works on the sum of all dispatches.
    if (shading.shadowing_scattering > 0) do_lighting_blur(ctx, q);
}

// Runs the complete frame lighting. The options leave out components by skipping lights or zeroing
// weights, and `shapes_emissive_only` shortens both halves to `Mip0` alone, with `Shadow` left as
// it was.
void do_lighting_and_scattering(Context *ctx, const Lighting_Options &options) {
    const Simulation_Context &sim = ctx->sim_ctx;
    const bool unlit = sim.unlit_mode;
    {
        const Gpu_Section section("Render: Lighting");
        // Both particle passes come before `do_mip0`, which binds the particle accumulation buffer
        // as an input.
        do_inject_particles_color(ctx);
        do_inject_shadow_particles(&ctx->gpu_particles_ctx, ctx);
        do_mip0(ctx, true, false, options.no_flames_scatter);
        do_mip_fill_accelerator(ctx);
        if (!options.shapes_emissive_only) {
            do_mip1(ctx);
            do_mip2(ctx);
            do_mip3(ctx);
            // Unlit mode replaces the lighting by a constant, so the scattering conversion below
            // still reads a defined `Shadow` and not the light of an earlier frame.
            if (unlit)
                do_set_value(ctx, N::Shadow, 0, 5.0f);
            else
                do_lighting(ctx, options);
        }
    }
    const Gpu_Section section("Render: Scattering");
    // Overwrites the occlusion in `Mip0`, which is possible only because the lighting has finished
    // reading it.
    do_mip0(ctx, false, false, options.no_flames_scatter);
    do_mip_inject_colliders(ctx, options.no_shapes_emissive, options.no_particles_scatter, ctx->gpu_particles_ctx);
    if (options.shapes_emissive_only) return;
    do_mip1(ctx);
    do_mip2(ctx);
    do_mip3(ctx);
    if (!unlit) do_mip_bloom(ctx);
}

// --- the six-point capture ---

std::array<f32, 3> six_point_direction(const Context &ctx, u32 j, bool world_space) {
    CORE_ASSERT(j >= 1 && j <= 6, "six-point directions are numbered 1 to 6");
    if (world_space) {
        static constexpr std::array<std::array<f32, 3>, 6> world = {{
            {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0},
        }};
        return world[j - 1];
    }
    const Uniforms_Raymarch &rm = ctx.sim_ctx.uniforms_raymarch;
    // Normalizes and applies the sign: (0, 3, 4) with sign -1 gives (0, -0.6, -0.8). A zero vector
    // stays zero and doesn't turn into NaN.
    const auto unit = [](std::array<f32, 3> v, f32 sign) {
        const f32 len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const f32 k = len > 0 ? sign / len : 0.0f;
        return std::array<f32, 3>{v[0] * k, v[1] * k, v[2] * k};
    };
    switch (j) {
        case 1: return unit(rm.cam_u, 1);
        case 2: return unit(rm.cam_r, -1);
        case 3: return unit(rm.cam_r, 1);
        case 4: return unit(rm.cam_u, -1);
        case 5: return unit(rm.cam_f, 1);
        default: return unit(rm.cam_f, -1);
    }
}

// Lights the whole volume with a single grey directional light and leaves the result in `Shadow`,
// replacing the previous direction's. The occlusion pyramid is rebuilt first, without the flames'
// contribution. The scene's own lights play no part.
void light_six_point_direction(Context *ctx, std::array<f32, 3> direction, f32 shadowing_percent,
                               f32 density_boost) {
    const Simulation_Context &sim = ctx->sim_ctx;
    do_inject_shadow_particles(&ctx->gpu_particles_ctx, ctx);
    do_mip0(ctx, true, false, true);
    do_mip1(ctx);
    do_mip2(ctx);
    do_mip3(ctx);

    const P p = P::Lighting_Simple;
    Lighting_Frame_Uniforms frame = lighting_frame_uniforms(*ctx);
    // The capture's settings take the place of the scene's. Shapes shadow at full strength here
    // even when `shapes_cast_shadows` is off, and multiplier 1 matches the dispatch below, which
    // covers all of `Shadow` and not `lit_size`.
    frame.shadowing_intensity = shadowing_percent / 100.0f;
    frame.shapes_shadowing_intensity = 1;
    frame.quality_multiplier = 1;
    frame.force_complete_lighting = true;
    set_frame_uniforms(ctx, p, frame);
    set_uniform_int(ctx, p, "light_mode", 0);
    set_uniform_vec3(ctx, p, "light_color", 0.5f, 0.5f, 0.5f);
    set_uniform_vec3(ctx, p, "dir", direction[0], direction[1], direction[2]);
    set_uniform_float(ctx, p, "light_inherit_sun", 0.0f);
    // Always the initial pass, so no light from the direction before is carried over.
    set_uniform_bool(ctx, p, "initial_pass", true);
    set_uniform_vec3(ctx, p, "light_position", 0, 0, 0);
    set_uniform_bool(ctx, p, "no_raymarch_mips", true);
    set_uniform_bool(ctx, p, "occlusion_cache", false);

    do_mask(ctx, f32(sim.simulation_time), density_boost, true);

    // Bound after `do_mask`, so that nothing that pass binds can take the place of these units.
    bind_lighting_textures(ctx);
    dispatch_over(ctx, p, chain_of(*ctx, N::Shadow).size);
    fetch_barrier();
}

namespace {

// The particles, the shapes and the volume of one six-point direction into slot `slot` of
// `target`, after its lighting. False when no shape variant fits the stack: the capture then
// stops without its assembly.
bool raymarch_six_point_direction(Context *ctx, Texture_Swap_Chain *target, u32 slot, P volume_program,
                                  std::array<i32, 2> raymarch_size, std::array<f32, 2> pixel_offset,
                                  bool black_background) {
    Simulation_Context &sim = ctx->sim_ctx;
    const Capture_Data &capture = sim.capture_data;
    const bool particles = sim.particles_data.has_particles;
    Texture_Swap_Chain &render_particles = ctx->textures[usize(N::Render_Particles)];
    // Slot 0 is the image under this direction's shapes, particles and volume. It still holds
    // the previous direction's particles or the last assembly, which would show through the
    // thin smoke of this direction: each direction starts from an empty one.
    clear_texture_chain(*target, 0);

    // These settings serve both volume passes. They read slot 0, empty or holding this direction's
    // particles, and write `slot`.
    Raymarch_Volume_Params volume;
    volume.image_size = {f32(raymarch_size[0]), f32(raymarch_size[1])};
    volume.camera_pixel_offset = pixel_offset;
    volume.read_offset = 0;
    volume.write_offset = slot;
    volume.shape_alpha = capture.shapes_rendering == Shape_Rendering_Mode::Holdout ? 0.0f : 1.0f;
    volume.show_volumetric = 1;
    volume.volumetric_mask_rgb = 1;
    volume.six_points_black_background = black_background;
    volume.enable_rendering = true;
    // The combined path needs the hybrid mode and at least one compacted particle; the exchange
    // pass below turns it on regardless.
    volume.volume_and_particles = particles &&
                                  sim.particles_data.main_rendering_mode == Main_Rendering_Mode::Hybrid_Experimental &&
                                  ctx->gpu_particles_ctx.compact_particle_count != 0;

    if (particles) {
        do_GPU_particles_lighting(ctx, capture.capture_type);
        sim.uniforms_raymarch.show_shapes = false;
        do_preraymarch_sdf(ctx);
        u32 variant = 0;
        // Tested before anything is drawn for this direction. Without particles this branch is not
        // reached, and the function returns true.
        if (!shape_stack_variant(sim, &variant)) return false;
        Raymarch_Sdf_Params sdf;
        sdf.read_offset = 0;
        sdf.write_offset = slot;
        sdf.emissive_weight = 0;
        sdf.scattering_weight = 0;
        do_raymarch_sdf(ctx, shape_raymarch_program(Shape_Shading::Lit, variant), *target, sdf);
        ctx->gpu_particles_ctx.soit_cooldown = 10;
        if (volume_program != P::Invalid) {
            // A copy with rendering turned off, run before the particles are drawn. The real
            // volume pass below still uses the unchanged settings.
            Raymarch_Volume_Params exchange = volume;
            exchange.enable_rendering = false;
            exchange.volume_and_particles = true;
            do_raymarch_volume(ctx, volume_program, *target, exchange);
        }
        Particles_Render_Params drawn;
        drawn.capture_type = capture.capture_type;
        // The particles read the shapes from `slot` and write slot 0, where the volume pass then
        // finds them as its source.
        drawn.source_offset = slot;
        drawn.target_offset = 0;
        drawn.soit = true;
        do_render_translucent_particles(ctx, *target, render_particles, drawn);
    }
    // A simulation mode without a volume program draws no volume.
    if (volume_program != P::Invalid) do_raymarch_volume(ctx, volume_program, *target, volume);
    if (particles) {
        do_GPU_particles_merge(ctx, true, *target, *target, slot, slot);
        // The clear belongs between the two merges: the first runs while `Render_Particles` still
        // holds what was drawn, the second with it empty. Both work in place on `slot`.
        clear_texture_chain(render_particles, 0);
        do_GPU_particles_merge(ctx, false, *target, *target, slot, slot);
    }
    return true;
}

}  // namespace

// Renders directions 1 to 3 or 4 to 6, or all six for a normal map, into the target slots of the
// same number, then assembles them into slot 0. `raymarch_size` is the size of the rendering and
// `size` that of the assembled image. The target therefore needs seven slots.
void render_six_point_lighting(Context *ctx, Texture_Swap_Chain *target, std::array<i32, 2> size,
                               std::array<i32, 2> raymarch_size, std::array<f32, 2> pixel_offset,
                               bool normal_map, bool second_half) {
    Simulation_Context &sim = ctx->sim_ctx;
    const Capture_Data &capture = sim.capture_data;
    const bool particles = sim.particles_data.has_particles;
    // Stays `Invalid` in any other simulation mode; shapes and particles are then still drawn,
    // without a volume.
    P volume = P::Invalid;
    if (sim.simulation_mode == Simulation_Mode::Combustion)
        volume = particles ? P::Raytrace_Raymarch_Combustion_SOIT : P::Raytrace_Raymarch_Combustion;
    else if (sim.simulation_mode == Simulation_Mode::Colored_Smoke)
        volume = particles ? P::Raytrace_Raymarch_Colored_Smoke_SOIT : P::Raytrace_Raymarch_Colored_Smoke;
    // The transparency programs index their buffers by the capture's pixels, not the render's.
    if (particles)
        fit_SOIT_textures(ctx, std::max({size[0], raymarch_size[0], 0}), std::max({size[1], raymarch_size[1], 0}));

    // The layer stays set after the call; everything else of the raymarch block is put back.
    Uniforms_Raymarch &rm = sim.uniforms_raymarch;
    rm.render_layer = normal_map ? Render_Layer::Normal : second_half ? Render_Layer::SixPoints2 : Render_Layer::SixPoints1;
    // The copy is taken after `render_layer` is assigned, which is what lets the layer outlive the
    // call. Being a destructor, the restore also runs on the early return inside the direction
    // loop.
    struct Restore {
        Uniforms_Raymarch *block;
        Uniforms_Raymarch saved;
        ~Restore() { *block = saved; }
    } const restore{&rm, rm};
    // The capture lights at multiplier 1, so its raymarch samples the lighting at 1 too.
    struct Restore_Multiplier {
        i32 *field;
        i32 saved;
        ~Restore_Multiplier() { *field = saved; }
    } const restore_multiplier{&sim.lighting_quality_multiplier, sim.lighting_quality_multiplier};
    sim.lighting_quality_multiplier = 1;
    rm.checkerboard_rendering = false;
    rm.raymarch_accelerator = false;
    rm.raymarch_accelerator_mip = sim.raymarch_accelerator_mip;
    rm.show_shapes = false;

    // The scattering pyramid, once for all directions.
    do_mip0(ctx, false, true, false);
    do_mip_fill_accelerator(ctx);
    do_mip_inject_colliders(ctx, false, false, ctx->gpu_particles_ctx);
    do_mip1(ctx);
    do_mip2(ctx);
    do_mip3(ctx);
    do_mip_bloom(ctx);

    // Indexed by `j - 1`, in the order of `six_point_direction`: `j` = 4 is down and reads
    // `six_points_global_att_pc_dn`.
    static constexpr f32 Capture_Data::*per_direction[6] = {
        &Capture_Data::six_points_global_att_pc_up, &Capture_Data::six_points_global_att_pc_lt,
        &Capture_Data::six_points_global_att_pc_rg, &Capture_Data::six_points_global_att_pc_dn,
        &Capture_Data::six_points_global_att_pc_bk, &Capture_Data::six_points_global_att_pc_fr,
    };
    for (u32 j = 1; j <= 6; ++j) {
        const bool needed = normal_map || (second_half ? j >= 4 : j <= 3);
        if (!needed) continue;
        // A normal map uses the camera's axes even when the capture asks for world space.
        const std::array<f32, 3> direction = six_point_direction(*ctx, j, !normal_map && capture.six_points_world_space);
        // The normal map's own value comes first, then the value per direction if those are
        // enabled, then the common one.
        const f32 shadowing = normal_map                               ? capture.normal_global_att_pc
                              : capture.six_points_per_direction_params ? capture.*per_direction[j - 1]
                                                                        : capture.six_points_global_att_pc;
        // Lighting and raymarch have to alternate, because `Shadow` holds one direction at a time.
        light_six_point_direction(ctx, direction, shadowing,
                                  normal_map ? capture.normal_density_boost : capture.six_points_density_boost);
        if (!raymarch_six_point_direction(ctx, target, j, volume, raymarch_size, pixel_offset, !normal_map)) return;
    }

    // Assembly into slot 0.
    for (u32 k = 0; k < 6; ++k) bind_texture_chain(ctx, *target, k, k + 1);
    // Slots 1 to 6 are sampled through units 0 to 5, and slot 0 is written without being read.
    bind_image_texture_chain(ctx, *target, 0, 0, Image_Access::Write_Only);
    P assemble = P::Assemble_Normal;
    if (normal_map) {
        set_uniform_float(ctx, assemble, "normal_intensity", capture.normal_intensity / 100.0f);
        set_uniform_bool(ctx, assemble, "normal_normalize", capture.normal_normalize);
    } else {
        assemble = second_half ? P::Assemble_SixPoints2 : P::Assemble_SixPoints1;
        set_uniform_float(ctx, assemble, "six_points_exposure", capture.six_points_exposure);
        set_uniform_float(ctx, assemble, "six_points_gamma", capture.six_points_gamma);
        set_uniform_float(ctx, assemble, "six_points_blacks", capture.six_points_blacks);
        set_uniform_float(ctx, assemble, "six_points_whites", capture.six_points_whites);
    }
    // Negative sizes are held at 0, since a cast of -1 to unsigned would ask for over four billion
    // invocations.
    dispatch_compute(ctx, assemble, u32(std::max(size[0], 0)), u32(std::max(size[1], 0)), 0);
    fetch_barrier();
}

}  // namespace fumoraxy_simulator
