/*
 * Lights, draws and composites the GPU particles of the volume renderer. The lighting pass is a
 * compute dispatch that samples `Shadow` and `Mip0`, so both must be filled before it runs. The
 * draw pass maps the capture type to a shader program, a set of switches and a layer number, sorts
 * the particles, and blends them into the target through `framebuffer5` with an indirect draw. The
 * merge pass then combines a source image with `Render_Particles` into another chain. Settings and
 * buffers come from `sim_ctx` and `gpu_particles_ctx`, and the draw and merge also follow the
 * render layer held in the raymarch block.
 */
#include "fumoraxy2/simulator/simulator_render_particles.h"

#include "core/log.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulator_render_post.h"
#include "fumoraxy2/simulator/simulator_render_raymarch.h"
#include "fumoraxy2/simulator/simulator_run_particles.h"
#include "fumoraxy2/simulator/simulator_run_particles_internal.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <cmath>

namespace fumoraxy_simulator {

using namespace particles_detail;

namespace {

using C = Capture_Type;
using L = Render_Layer;

const Texture_Swap_Chain &chain_of(const Context &ctx, Texture_Name name) { return ctx.textures[usize(name)]; }

// Scales to unit length, for example (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). A zero vector
// comes back unchanged, because dividing by its length would put NaN into the camera uniforms.
std::array<f32, 3> normalized(const std::array<f32, 3> &v) {
    const f32 l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l == 0) return v;
    return {v[0] / l, v[1] / l, v[2] / l};
}

// The sort keys' camera and range, as the physics pass writes them.
void set_sort_key_uniforms(Context *ctx, P program, const Simulation_Context &sim) {
    const particles_detail::Sort_Key_Range keys = particles_detail::sort_key_range(sim);
    set_vec3(ctx, program, "camera_position_fixed", keys.camera_position);
    set_uniform_float(ctx, program, "min_dist", keys.min_dist);
    set_uniform_float(ctx, program, "inv_range_dist", keys.inv_range_dist);
}

// Relies on the order of the enum: the shape captures must stay contiguous from `Shapes_All` to
// `Shapes_Alpha`. A shape capture added outside that range would be drawn with particles by
// `particles_render_program`.
bool is_shape_capture(Capture_Type t) { return u8(t) >= u8(C::Shapes_All) && u8(t) <= u8(C::Shapes_Alpha); }

// Attaches mip level 0 of the texture as colour output `index`. A texture of 0 detaches that
// output, which the draw pass uses for the occlusion slots.
void attach(u32 framebuffer, u32 index, u32 texture) {
    gl::api.NamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0 + index, texture, 0);
}

}  // namespace

// Does nothing in the volumetric mode or without particles or a pool. The capture type only
// decides whether emission is injected; everything else comes from the simulation settings.
void do_GPU_particles_lighting(Context *ctx, Capture_Type capture_type) {
    Simulation_Context &sim = ctx->sim_ctx;
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    const Particles_Data &pd = sim.particles_data;
    if (!pd.has_particles || pd.main_rendering_mode == Main_Rendering_Mode::Volumetric || p.ssbo == 0) return;
    const Gpu_Section section("Particles: Lighting");
    bind_texture(ctx, N::Shadow, 0, 0);
    bind_texture(ctx, N::Gradient_Array_Texture, 1, 0);
    bind_texture(ctx, N::Mip0, 2, 0);
    P program = P::Invalid;
    // The program variant depends on the depth of the particles' shape stack. When none fits, the
    // pass ends before any uniform is set or anything is dispatched, so the particle buffers keep
    // their contents.
    if (!shape_stack_program(P::Particles_Lighting_2, sim.uniforms_distance_ops_particles_max_depth, &program)) return;

    set_uniform_uint(ctx, program, "gradient_flags", sim.uniforms_gradients.gradient_flags);
    set_bounds(ctx, program, sim);
    // The shader gets the reciprocal of the setting: 2 gives 0.5, while 0 or a negative value is
    // clamped to 1 and gives 1.0, which also avoids a division by zero.
    set_uniform_float(ctx, program, "lighting_quality_multiplier", 1.0f / f32(std::max(1, sim.lighting_quality_multiplier)));
    // Captures of direct or ambient light alone must not contain the particles' own emission, so
    // its factor is zero for them.
    const bool light_only = capture_type == C::Direct_Light || capture_type == C::Ambient_Light;
    set_uniform_float(ctx, program, "emissive_injection", light_only ? 0.0f : 1.0f);
    // At least 1, since the dispatch below divides by it. A pool of 1000 with groups of 8
    // dispatches 125; without trails the whole pool is dispatched.
    const i64 group = std::max<i64>(pd.part_trail_group, 1);
    set_uniform_int(ctx, program, "part_trail_group", i32(group));
    set_uniform_int(ctx, program, "part_trail_folding", i32(pd.part_trail_folding));
    set_uniform_float(ctx, program, "part_trail_color_attenuation", pd.part_trail_color_attenuation);
    set_uniform_int(ctx, program, "part_trail_type", i32(pd.part_trail_type));
    set_sort_key_uniforms(ctx, program, sim);

    upload_storage_list(p.ssbo_emitter, sim.gpu_particles_emitters_data, usize(std::max<i64>(p.emitter_cnt, 0)),
                        "Particle emitters");
    bind_storage(0, p.ssbo);
    bind_storage(1, p.ssbo_limited);
    bind_storage(2, p.ssbo_emitter);
    dispatch_1d(ctx, program, p.pool_size / group);
    // Makes the buffer writes of this dispatch visible to the shaders that read the particles
    // afterwards.
    storage_barrier();
}

// Chooses the program and its switches. The viewport, `Render_All` and `Smoke` keep the ordinary
// program, where `high_quality` selects the variant; the other exported captures switch to the
// export program whatever `high_quality` says. Switches not touched here keep the defaults of
// `Particles_Render_Program`.
Particles_Render_Program particles_render_program(Capture_Type t, bool export_render, bool high_quality) {
    Particles_Render_Program r;
    r.program = high_quality ? P::Particles_Render_HQ : P::Particles_Render_LQ;
    if (!export_render || t == C::Render_Viewport || t == C::Render_All) return r;
    if (t == C::Smoke) {
        r.do_render_emissive = false;
        return r;
    }
    r.program = P::Particles_Render_Export_HQ;
    switch (t) {
    case C::Emissive_Scattering: break;
    case C::Emissive: r.do_render_lit = false; break;
    case C::Alpha:
        r.do_render_emissive = false;
        r.do_render_alpha_only = true;
        break;
    // Captures without a case of their own, such as `Scattering` or `Depth`, drop the emission but
    // keep the lit part. Shape captures also clear `do_render`.
    default:
        r.do_render_emissive = false;
        if (is_shape_capture(t)) r.do_render = false;
        break;
    }
    return r;
}

// Viewport, full render and shape captures fall to the default, the combined layer. `Smoke` and
// `Smoke_Mask` share one layer, so the layer number alone does not tell them apart.
Render_Layer particles_render_layer(Capture_Type t) {
    switch (t) {
    case C::Smoke: return L::Smoke_mask;
    case C::Emissive_Scattering: return L::Render_Emissive_Scattering;
    case C::Emissive: return L::Render_Emissive;
    case C::Scattering: return L::Render_Scattering;
    case C::Direct_Light: return L::Render_Key;
    case C::Ambient_Light: return L::Render_Ambient;
    case C::Alpha: return L::Render_Alpha;
    case C::Depth: return L::Depth;
    case C::Motion_Vector: return L::Motion_Vector;
    case C::Sixpoint_TLR: return L::SixPoints1;
    case C::Sixpoint_BBF: return L::SixPoints2;
    case C::Sixpoint_Normal_Map: return L::Normal;
    case C::Gradient_Normal_Map: return L::Derivative_Normal;
    case C::Albedo: return L::Albedo;
    case C::Smoke_Mask: return L::Smoke_mask;
    case C::Flames_Mask: return L::Flames_mask;
    case C::Temperature: return L::Temperature;
    default: return L::Render_Combined;
    }
}

void do_render_translucent_particles(Context *ctx, const Texture_Swap_Chain &source, const Texture_Swap_Chain &target,
                                     const Particles_Render_Params &params) {
    Simulation_Context &sim = ctx->sim_ctx;
    GPU_Particles_Context &gp = ctx->gpu_particles_ctx;
    const Particles_Data &pd = sim.particles_data;
    const Gpu_Section section("Render: Translucent Particles");
    // Leaves before any framebuffer state changes, so the target keeps its contents in this mode.
    if (pd.main_rendering_mode == Main_Rendering_Mode::Volumetric) return;

    const u32 fb = ctx->framebuffer5;
    gl::api.Disable(GL_SCISSOR_TEST);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, fb);
    // The shared depth renderbuffer keeps its start-up size of 4 × 4, and a framebuffer draws
    // only where all its attachments overlap: it is detached while the particles draw (they use
    // no depth test) and put back afterwards. For the same reason the occlusion slots are
    // attached only when they are written.
    gl::api.NamedFramebufferRenderbuffer(fb, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    attach(fb, 0, get_texture_chain_handle(target, params.target_offset));
    const Texture_Swap_Chain &occl = chain_of(*ctx, N::Render_Particles_Occl);
    for (u32 i = 0; i < 4; ++i) attach(fb, 1 + i, params.soit ? get_texture_chain_handle(occl, i) : 0);
    const i32 w = i32(std::max<i64>(sim.render_size[0], 0));
    const i32 h = i32(std::max<i64>(sim.render_size[1], 0));
    gl::api.Viewport(0, 0, w, h);
    // Only this mode clears, and the clear covers the target as well as the four occlusion slots.
    // Otherwise the particles blend over what the target already holds.
    if (params.soit) {
        gl::api.ClearColor(0, 0, 0, 0);
        gl::api.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Without a pool there is no particle to draw.
    if (pd.has_particles && gp.ssbo != 0) {
        const Particles_Render_Program choice = particles_render_program(
            params.capture_type, params.export_render, pd.part_HQ_rendering || params.force_high_quality);
        const P program = choice.program;
        {
            const Gpu_Section render("Particles: Render");
            update_per_emitter_parameters(ctx);
            set_uniforms_raymarch(ctx, program, sim.uniforms_raymarch);
            gl::api.Enable(GL_BLEND);
            gl::api.BlendEquation(GL_FUNC_ADD);
            // Blending for premultiplied colour: source 0.3 with alpha 0.25 over 0.8 gives 0.3 +
            // 0.8 × 0.75 = 0.9.
            gl::api.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            gl::api.Disable(GL_DEPTH_TEST);
            const GLuint zero = 0;
            // Zeroes the indirect draw arguments before the sort. A zero vertex and instance count
            // draws nothing, so arguments left from an earlier frame cannot be drawn again.
            gl::api.ClearNamedBufferData(gp.ssbo_indirect, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        }
        do_GPU_particles_sort(ctx);

        // Selected after the sort, so that this is the current program when the draw is issued.
        use_program(ctx, program);
        const Uniforms_Raymarch &rm = sim.uniforms_raymarch;
        const auto b = [&](std::string_view name, bool v) { set_uniform_bool(ctx, program, name, v); };
        const auto f = [&](std::string_view name, f32 v) { set_uniform_float(ctx, program, name, v); };
        set_uniform_mat4(ctx, program, "M", sim.model_mat);
        set_uniform_mat4(ctx, program, "PVM", sim.pvm_mat);
        set_vec3(ctx, program, "cam_f_p", normalized(sim.cam_f));
        set_vec3(ctx, program, "cam_u_p", normalized(sim.cam_u));
        set_vec3(ctx, program, "cam_r_p", normalized(sim.cam_r));
        set_vec3(ctx, program, "cam_pos_p", sim.cam_pos);
        set_uniform_ivec2(ctx, program, "image_size", w, h);
        // `advanced_mode` follows the capture type passed in, while `render_layer` and
        // `rendering_depth` follow the raymarch block. The two can differ, so a caller that wants
        // one layer must set both.
        set_uniform_int(ctx, program, "advanced_mode", i32(particles_render_layer(params.capture_type)));
        set_uniform_int(ctx, program, "render_layer", i32(rm.render_layer));
        b("rendering_depth", rm.render_layer == L::Depth);
        b("do_soit", params.soit);
        b("write_soit", params.soit);
        b("lowres_soit", params.lowres_soit);
        b("soit_occluded", params.soit_occluded);
        b("render_volume", params.render_volume);
        b("render_particles", params.render_particles);
        b("hide_sdf", !params.show_shapes);
        b("do_render", choice.do_render);
        b("do_render_lit", choice.do_render_lit);
        b("do_render_emissive", choice.do_render_emissive);
        b("do_render_alpha_only", choice.do_render_alpha_only);
        set_uniform_int(ctx, program, "lowres_soit_cooldown", i32(std::clamp<i64>(gp.soit_cooldown, 0, 10)));
        f("depth_min", rm.depth_min);
        f("depth_max", rm.depth_max);
        // The grid size has to come from the upscaled chain when upscaling is on, as its extents
        // replace those of `Advection`.
        const Texture_Size vol =
            chain_of(*ctx, sim.upscaling != Upscaler_Setting::None ? N::Advection_Upscaled : N::Advection).size;
        set_uniform_vec3(ctx, program, "volume_size", f32(vol.w), f32(vol.h), f32(vol.d));
        f("display_scale", pd.part_display_scale * 0.01f);
        set_uniform_uint(ctx, program, "particles_count", u32(gp.pool_size));
        set_uniform_uint(ctx, program, "particles_offset", u32(gp.first_free_particle));

        bind_texture_chain(ctx, source, 0, params.source_offset);
        bind_texture(ctx, N::Curve_Array_Texture, 10, 0);
        // These binding numbers belong to the render programs and differ from the lighting pass,
        // where the emitter buffer sits at 2 instead of 1.
        bind_storage(0, gp.ssbo);
        bind_storage(1, gp.ssbo_emitter);
        bind_storage(2, gp.ssbo_indices);
        bind_storage(3, sim.ssbo_soit_volume);
        bind_storage(4, gp.ssbo_indirect);
        {
            const Gpu_Section draw("Particles: Only Render");
            // The draw has no vertex attributes, but a core profile context still requires a bound
            // vertex array object, so an empty one lives just for this call.
            u32 vao = 0;
            gl::api.CreateVertexArrays(1, &vao);
            gl::api.BindVertexArray(vao);
            gl::api.BindBuffer(GL_DRAW_INDIRECT_BUFFER, gp.ssbo_indirect);
            // The null pointer is a byte offset of 0 into the bound indirect buffer. The cleanup
            // below runs even when the pass is held back.
            if (may_run_pass(ctx)) gl::api.DrawArraysIndirect(GL_TRIANGLE_STRIP, nullptr);
            gl::api.BindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
            gl::api.BindVertexArray(0);
            gl::api.DeleteVertexArrays(1, &vao);
        }
    }

    gl::api.NamedFramebufferRenderbuffer(fb, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ctx->depthbuffer);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The flag selects the shader mode: 0 merges the particles with the raymarch, 1 merges that result
// with the background. Besides `target`, slot 0 of `Render_Particles` is bound for writing, so its
// contents may not survive the call.
void do_GPU_particles_merge(Context *ctx, bool merge_with_raymarch, const Texture_Swap_Chain &source,
                            const Texture_Swap_Chain &target, u32 source_offset, u32 target_offset) {
    Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section(merge_with_raymarch ? "Render: Merging particles with raytracer"
                                                  : "Render: Merging particles+raytracer with background");
    const P program = P::Particles_Soit_Merge;
    bind_texture_chain(ctx, source, 0, source_offset);
    bind_texture(ctx, N::Render_Particles, 1, 0);
    bind_image_texture_chain(ctx, target, 0, target_offset, Image_Access::Write_Only);
    bind_image_texture(ctx, N::Render_Particles, 1, 0, Image_Access::Write_Only);
    // The merge reads neither the raymarch nor the post-processing block.
    const L layer = sim.uniforms_raymarch.render_layer;
    set_uniform_int(ctx, program, "mode", merge_with_raymarch ? 0 : 1);
    set_uniform_bool(ctx, program, "alpha_blend", true);
    set_uniform_bool(ctx, program, "rendering_depth", layer == L::Depth);
    // The white background applies to the two six-point light layers only, not to the normal map,
    // and only while the capture does not ask for a black one.
    set_uniform_bool(ctx, program, "sixpoint_white_background",
                     (layer == L::SixPoints1 || layer == L::SixPoints2) && !sim.capture_data.six_points_black_background);
    // Each axis is at least 1, so an unset or negative render size never wraps to a huge unsigned
    // dispatch.
    dispatch_compute(ctx, program, u32(std::max<i64>(sim.render_size[0], 1)), u32(std::max<i64>(sim.render_size[1], 1)), 1);
    barrier();
}

}  // namespace fumoraxy_simulator
