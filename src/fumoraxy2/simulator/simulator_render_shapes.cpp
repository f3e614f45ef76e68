/*
 * Draws shapes and models with three compute passes and one raster pass, which hand their results
 * on through texture chains in the context. The pre-pass fills slot 1 of the accelerator and the
 * geometry pass fills the opaque image; the shape raymarch samples both, so it has to come after
 * them. The nesting depth of the shape lists picks the program variant for the pre-pass and the
 * raymarch. The helpers at the top give both shape passes the same buffers, force count and volume
 * size.
 */
#include "fumoraxy2/simulator/simulator_render_shapes.h"

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "fumoraxy2/simulator/simulator_render_raymarch.h"
#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;

const Texture_Swap_Chain &chain_of(const Context &ctx, Texture_Name name) { return ctx.textures[usize(name)]; }

bool upscaled(const Simulation_Context &sim) { return sim.upscaling != Upscaler_Setting::None; }

// Rounds up so that a partly covered group at the right or bottom edge still runs: 1080 pixels in
// groups of 16 give (1080 + 15) / 16 = 68, not 67. Size 0 still gives one group.
u32 groups(i64 n, u32 local) { return std::max<u32>(1, u32((n + local - 1) / local)); }

// Takes eight texture units, velocities in the first four and masks in the next four. Names are
// reached by adding k, so each group of four has to stay consecutive in Texture_Name.
// do_raymarch_sdf passes 4, which is why its next texture sits at 12.
void bind_animation_textures(Context *ctx, u32 first_unit) {
    for (u32 k = 0; k < 4; ++k) {
        bind_texture(ctx, Texture_Name(usize(N::Animation_SDF_Velocity0) + k), first_unit + k, 0);
        bind_texture(ctx, Texture_Name(usize(N::Animation_Mask0) + k), first_unit + 4 + k, 0);
    }
}

// The four storage buffers of the shape programs, uploaded from the settings' lists.
void upload_shape_buffers(Context *ctx) {
    const Simulation_Context &sim = ctx->sim_ctx;
    upload_storage_list(sim.ssbo_distance_fields, sim.uniforms_distance_ops, distance_ops_capacity, "Emitter shapes");
    upload_storage_list(sim.ssbo_distance_fields_collider, sim.uniforms_distance_ops_colliders, distance_ops_capacity,
                        "Collider shapes");
    upload_storage_list(sim.ssbo_particles, sim.uniforms_particles, shape_particles_capacity, "Shape particles");
    upload_storage_list(sim.ssbo_forces, sim.uniforms_forces, forces_capacity, "Forces");
    // Binding points are shared GL state: do_render_geometry puts the transformed vertices at 0,
    // and the vorticle display its own buffer. Each shape pass therefore binds all four again
    // before its dispatch.
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_distance_fields);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, sim.ssbo_distance_fields_collider);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, sim.ssbo_particles);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, sim.ssbo_forces);
}

// Capped with the capacity that upload_shape_buffers passes for the forces, so a program is not
// told of more forces than the buffer is meant to hold.
i32 force_count(const Simulation_Context &sim) {
    return i32(std::min<usize>(sim.uniforms_forces.size(), forces_capacity));
}

void set_volume_size(Context *ctx, Program_Type p) {
    const Texture_Size vol = chain_of(*ctx, upscaled(ctx->sim_ctx) ? N::Advection_Upscaled : N::Advection).size;
    set_uniform_vec3(ctx, p, "volume_size", f32(vol.w), f32(vol.h), f32(vol.d));
}

}  // namespace

// The deeper of the two lists decides, because one program gets both emitters and colliders.
// Depths 0 to 2 give variant 0, 3 and 4 give 1, 5 to 8 give 2, 9 to 21 give 3: emitters at 2 with
// colliders at 6 give 2. On false, *variant is left as it was, so test the result before using it.
bool shape_stack_variant(const Simulation_Context &sim, u32 *variant) {
    const i64 depth = std::max(sim.uniforms_distance_ops_max_depth, sim.uniforms_distance_ops_colliders_max_depth);
    if (depth < 3) *variant = 0;
    else if (depth < 5) *variant = 1;
    else if (depth < 9) *variant = 2;
    else if (depth <= shape_stack_max_depth) *variant = 3;
    else return false;
    return true;
}

// Plain arithmetic on the enumerators, four levels per variant: Unlit (1) with variant 2 lies 1 +
// 4 * 2 = 9 places after the first program. Reordering those entries of Program_Type, or adding a
// level while keeping the factor 4, would pick a wrong program without a compile error.
Program_Type shape_raymarch_program(Shape_Shading level, u32 variant) {
    CORE_ASSERT(variant < 4, "shape stack variant out of range");
    return Program_Type(usize(Program_Type::Raytrace_Raymarch_SDF_L0_2) + usize(level) + 4 * usize(variant));
}

void do_preraymarch_sdf(Context *ctx) {
    const Gpu_Section section("Render: Viewport Pre Raymarch SDF");
    Simulation_Context &sim = ctx->sim_ctx;
    // 1920 x 1080 gives 480 x 270; a width of 10 gives 2, which is raised to 4.
    const i32 w = std::max<i32>(i32(sim.render_size[0] / 4), 4);
    const i32 h = std::max<i32>(i32(sim.render_size[1] / 4), 4);
    const Texture_Size acc0 = chain_of(*ctx, N::Render_Accelerator).size;
    if (acc0.w != u32(w) || acc0.h != u32(h)) (void)texture_change_size(ctx, N::Render_Accelerator, w, h, 0);
    bind_animation_textures(ctx, 0);
    bind_image_texture(ctx, N::Render_Accelerator, 0, 1, Image_Access::Write_Only);

    u32 variant = 0;
    if (!shape_stack_variant(sim, &variant)) return;
    // The pre-pass has no shading levels, so the variant is added without the factor 4.
    const Program_Type p = Program_Type(usize(Program_Type::Raytrace_Pre_Raymarch_SDF_2) + variant);
    if (program_handle(*ctx, p) == 0) return;

    set_uniforms_raymarch(ctx, p, sim.uniforms_raymarch);
    set_uniforms_colliders(ctx, p, sim.collision_uniforms);
    set_uniforms_advect_emitters(ctx, p, sim.advection_uniforms_limited);
    upload_shape_buffers(ctx);
    set_uniform_float(ctx, p, "time_in_seconds", f32(sim.simulation_time));
    set_uniform_int(ctx, p, "forceCount", force_count(sim));
    set_volume_size(ctx, p);
    // Read again because acc0 is a copy from before the resize.
    const Texture_Size acc = chain_of(*ctx, N::Render_Accelerator).size;
    set_uniform_vec2(ctx, p, "image_size", f32(acc.w), f32(acc.h));
    set_uniform_vec2(ctx, p, "camera_pixel_offset", 0.5f, 0.5f);
    use_program(ctx, p);
    if (may_run_pass(ctx)) gl::api.DispatchCompute(groups(acc.w, 16), groups(acc.h, 16), 1);
    // The accelerator is written as an image here but sampled as a texture by do_raymarch_sdf;
    // without the barrier those fetches could see old contents.
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

// Background and output are two slots of one chain, so the read and write offsets should differ;
// otherwise the program would sample the texture it is writing. If the program is not linked, the
// output slot keeps its old contents.
void do_raymarch_sdf(Context *ctx, Program_Type p, const Texture_Swap_Chain &target, const Raymarch_Sdf_Params &params) {
    const Gpu_Section section("Render: Raymarch SDF");
    if (program_handle(*ctx, p) == 0) return;
    Simulation_Context &sim = ctx->sim_ctx;
    bind_texture(ctx, N::Shadow, 0, 0);
    bind_texture(ctx, N::Mip0, 1, 0);
    bind_texture(ctx, N::Render_Accelerator, 2, 1);
    bind_texture_chain(ctx, target, 3, params.read_offset);
    bind_animation_textures(ctx, 4);
    bind_texture(ctx, N::Render_Opaque, 12, 0);
    bind_image_texture_chain(ctx, target, 0, params.write_offset, Image_Access::Write_Only);

    // The white-shapes capture draws every shape white and without emission for this dispatch.
    const Uniforms_Colliders saved_colliders = sim.collision_uniforms;
    const Uniforms_Advect_Limited saved_emitters = sim.advection_uniforms_limited;
    if (params.white_shapes) {
        for (Uniforms_Advect_Collider &c : sim.collision_uniforms.collider) {
            c.collider_albedo = {1, 1, 1};
            c.collider_emissive = {0, 0, 0};
        }
        for (Uniforms_Advect_Emitter &e : sim.advection_uniforms_limited.emitter) {
            e.emitter_albedo = {1, 1, 1};
            e.emitter_emissive = {0, 0, 0};
        }
    }

    set_uniforms_raymarch(ctx, p, sim.uniforms_raymarch);
    set_uniforms_colliders(ctx, p, sim.collision_uniforms);
    set_uniforms_advect_emitters(ctx, p, sim.advection_uniforms_limited);
    upload_shape_buffers(ctx);
    set_uniform_int(ctx, p, "forceCount", force_count(sim));
    set_uniform_float(ctx, p, "time_in_seconds", f32(sim.simulation_time));
    // Switched on for every call, so slot 1 of the accelerator has to match this call's camera and
    // shapes.
    set_uniform_bool(ctx, p, "use_accelerator", true);
    set_uniform_bool(ctx, p, "mix_geometry", params.mix_geometry);
    set_uniform_float(ctx, p, "render_scattering", params.scattering_weight);
    set_uniform_float(ctx, p, "render_emissive", params.emissive_weight);
    set_uniform_int(ctx, p, "lighting_quality_multiplier", std::max(1, sim.lighting_quality_multiplier));
    set_volume_size(ctx, p);
    set_uniform_vec2(ctx, p, "image_size", f32(sim.render_size[0]), f32(sim.render_size[1]));
    set_uniform_vec2(ctx, p, "camera_pixel_offset", 0.5f, 0.5f);
    // The checkerboard switch of the block decides which columns the program writes.
    set_uniform_bool(ctx, p, "checkerboard_rendering", params.checkerboard);

    // Only the dispatch narrows: 1920 columns need 960 / 16 = 60 groups across instead of 120,
    // while image_size above keeps the full width.
    const i64 width = params.checkerboard ? sim.render_size[0] / 2 : sim.render_size[0];
    use_program(ctx, p);
    if (may_run_pass(ctx)) gl::api.DispatchCompute(groups(width, 16), groups(sim.render_size[1], 16), 1);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);

    if (params.white_shapes) {
        sim.collision_uniforms = saved_colliders;
        sim.advection_uniforms_limited = saved_emitters;
    }
}

// With *cleared true on entry, models are added to what is already there and tested against the
// same depth buffer. *cleared turns true once the target is wiped, even if no model is then drawn:
// it says that the image belongs to this frame, not that it shows something.
void do_render_geometry(Context *ctx, u8 flags, bool *cleared) {
    const Gpu_Section section("Render: Geometry");
    const Program_Type p = Program_Type::Model_Render;
    if (program_handle(*ctx, p) == 0) return;
    Simulation_Context &sim = ctx->sim_ctx;
    const Texture_Swap_Chain &opaque = chain_of(*ctx, N::Render_Opaque);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, ctx->framebuffer);
    gl::api.NamedFramebufferTexture(ctx->framebuffer, GL_COLOR_ATTACHMENT0, opaque.current_handle, 0);
    gl::api.NamedFramebufferRenderbuffer(ctx->framebuffer, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ctx->depthbuffer);
    gl::api.Viewport(0, 0, GLsizei(opaque.size.w), GLsizei(opaque.size.h));
    if (!*cleared) {
        gl::api.ClearColor(0, 0, 0, 0);
        gl::api.ClearDepth(1.0);
        gl::api.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        *cleared = true;
    }
    gl::api.Disable(GL_SCISSOR_TEST);
    gl::api.Enable(GL_DEPTH_TEST);
    gl::api.Enable(GL_BLEND);
    gl::api.BlendEquation(GL_FUNC_ADD);
    // One and zero make the source replace the target although blending is on. Alpha carries a
    // distance, which mixing with the old value would spoil.
    gl::api.BlendFunc(GL_ONE, GL_ZERO);

    // Either occlusion bit also brings the white albedo and turns scattering off, so a caller need
    // not set those bits as well.
    const bool occlusion = (flags & (geometry_flag_occlusion_a | geometry_flag_occlusion_b)) != 0;
    const bool flat_albedo =
        (flags & (geometry_flag_occlusion_a | geometry_flag_occlusion_b | geometry_flag_flat_albedo)) != 0;
    const bool flat_unlit = (flags & geometry_flag_flat_albedo_unlit) != 0;
    const bool no_scattering =
        (flags & (geometry_flag_occlusion_a | geometry_flag_occlusion_b | geometry_flag_no_scattering)) != 0;
    const f32 lighting = ((flags & geometry_flag_lighting) != 0 && !flat_unlit) ? 1.0f : 0.0f;
    const f32 outside = (flags & geometry_flag_dark_outside) != 0 ? 0.0f : 1.0f;
    const Shading_Context &shading = ctx->shading_ctx;
    const f32 ground_height =
        shading.has_ground ? shading.ground_data.ground_distance + sim.bounds_offset[2] : 5000.0f;
    const f32 m = f32(std::max(1, sim.lighting_quality_multiplier));
    const std::array<f32, 3> nv = {f32(sim.num_voxels[0]), f32(sim.num_voxels[1]), f32(sim.num_voxels[2])};
    std::array<f32, 3> cam_p{};
    // cam_pos counts voxels from the grid's centre, so half the grid is added before scaling to
    // units. With voxel size 0.1, 100 voxels, cam_pos 20 and zero position 5 this is 0.1 * (50 +
    // 20) - 5 = 2.
    for (usize k = 0; k < 3; ++k)
        cam_p[k] = sim.voxel_size * (nv[k] / 2 + sim.uniforms_raymarch.cam_pos[k]) - sim.zero_position_in_units[k];

    // The vertices come from the storage buffer; the core profile still needs a vertex array.
    u32 vao = 0;
    gl::api.CreateVertexArrays(1, &vao);
    gl::api.BindVertexArray(vao);
    for (Model *model : sim.models) {
        if (model == nullptr || !model->uploaded) continue;
        const bool any_mask = std::any_of(model->rendered_masks.begin(), model->rendered_masks.end(),
                                          [](bool b) { return b; });
        if (!model->default_rendered_mask && !any_mask) continue;
        gl::api.BindBufferRange(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_transformed_vertices, 0,
                                GLsizeiptr(sim.ssbo_transformed_vertices_size));
        bind_texture(ctx, N::Shadow, 0, 0);
        bind_texture(ctx, N::Mip0, 1, 0);

        set_uniform_mat4(ctx, p, "pvm", sim.pvm_mat);
        const auto &z = sim.zero_position_in_units;
        set_uniform_vec3(ctx, p, "center_pos", z[0], z[1], z[2]);
        set_uniform_vec3(ctx, p, "num_voxels", nv[0], nv[1], nv[2]);
        set_uniform_float(ctx, p, "to_voxel_scale", sim.voxel_size != 0 ? 1.0f / sim.voxel_size : 0.0f);
        set_uniform_float(ctx, p, "lighting", lighting);
        set_uniform_float(ctx, p, "lighting_bias", model->lighting_bias * 3.267f);
        set_uniform_float(ctx, p, "scattering_intensity",
                          no_scattering ? 0.0f : sim.uniforms_raymarch.scattering_intensity_shapes);
        set_uniform_bool(ctx, p, "occlusion_pass", occlusion);
        set_uniform_bool(ctx, p, "volumetric_shading",
                         model->volumetric_shading || (flags & geometry_flag_volumetric_shading) != 0);
        set_uniform_float(ctx, p, "shadow_scale", 1.0f / m);
        set_uniform_vec3(ctx, p, "cam_p", cam_p[0], cam_p[1], cam_p[2]);
        // White wins when both kinds of flag are set; the unlit flag alone gives black.
        if (flat_albedo || flat_unlit) {
            const f32 a = flat_albedo ? 1.0f : 0.0f;
            set_uniform_vec3(ctx, p, "albedo", a, a, a);
        } else {
            set_uniform_vec3(ctx, p, "albedo", model->albedo[0], model->albedo[1], model->albedo[2]);
        }
        set_uniform_float(ctx, p, "ground_height", ground_height);
        set_uniform_float(ctx, p, "outside_brightness", outside);
        set_uniform_float(ctx, p, "default_rendered_mask", model->default_rendered_mask ? 1.0f : 0.0f);
        const auto &r = model->rendered_masks;
        set_uniform_vec4(ctx, p, "rendered_masks", r[0] ? 1.0f : 0.0f, r[1] ? 1.0f : 0.0f, r[2] ? 1.0f : 0.0f,
                         r[3] ? 1.0f : 0.0f);
        // Makes earlier shader writes to the vertex buffer and the sampled textures visible to
        // this draw.
        gl::api.MemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
        use_program(ctx, p);
        // The meshes' transformed vertices follow one another in mesh order, each mask and
        // matrix already applied: one draw covers them all, however many meshes the file made.
        set_uniform_uint(ctx, p, "mesh_offset", u32(model->transformed_vertices_offset));
        // Starts at 0 for every model, since its place in the shared buffer goes in as
        // mesh_offset.
        if (may_run_pass(ctx)) gl::api.DrawArrays(GL_TRIANGLES, 0, GLsizei(model->vertices_transformed));
    }
    gl::api.BindVertexArray(0);
    gl::api.DeleteVertexArrays(1, &vao);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void do_raymarch_sdf_postprocess(Context *ctx, const Texture_Swap_Chain &target, u32 read_offset, u32 write_offset,
                                 bool export_marks, bool force) {
    const Gpu_Section section("Render: Raymarch SDF FXAA Postprocess");
    const Program_Type p = Program_Type::Raytrace_Postprocess_FXAA;
    if (program_handle(*ctx, p) == 0) return;
    const Simulation_Context &sim = ctx->sim_ctx;
    bind_texture_chain(ctx, target, 0, read_offset);
    // In the viewport this slot still holds the shape raymarch's hit distances, because the volume
    // pass writes slot 0.
    bind_texture(ctx, N::Render, 1, 1);
    bind_texture(ctx, N::Render_Opaque, 2, 0);
    bind_image_texture_chain(ctx, target, 0, write_offset, Image_Access::Write_Only);
    // The mode only sets a uniform. With FXAA off the pass still runs and fills the output slot,
    // so later steps can go on from there.
    set_uniform_bool(ctx, p, "enable_fxaa", sim.viewport_SDF_aa == SDF_Aa_Mode::FXAA);
    set_uniform_bool(ctx, p, "enable_fxaa_export", export_marks);
    set_uniform_bool(ctx, p, "force_fxaa_always", force);
    set_uniform_int(ctx, p, "upscale", 1);
    use_program(ctx, p);
    if (may_run_pass(ctx)) gl::api.DispatchCompute(groups(sim.render_size[0], 16), groups(sim.render_size[1], 16), 1);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

}  // namespace fumoraxy_simulator
