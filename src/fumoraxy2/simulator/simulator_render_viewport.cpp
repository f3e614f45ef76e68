/*
 * Builds the image shown in the viewport, either as the live view or as a preview of the chosen
 * capture type, and leaves it in Render_Final. The live view moves back and forth between two
 * slots of Render: background in slot 0, shapes over it into slot 1, volume over that into slot 0,
 * then composition and post-processing. Each step reads what the one before it wrote, so the order
 * is fixed. The resize functions fit the chains to the render size; the live view does not call
 * them itself and needs them to have run before.
 */
#include "fumoraxy2/simulator/simulator_render_viewport.h"

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/render_backplate.h"
#include "fumoraxy2/simulator/simulator_render_image.h"
#include "fumoraxy2/simulator/simulator_render_lighting.h"
#include "fumoraxy2/simulator/simulator_render_particles.h"
#include "fumoraxy2/simulator/simulator_render_post.h"
#include "fumoraxy2/simulator/simulator_render_raymarch.h"
#include "fumoraxy2/simulator/simulator_render_shapes.h"
#include "fumoraxy2/simulator/texture.h"
#include "fumoraxy2/simulator/texture_allocation.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;

Texture_Swap_Chain &chain(Context *ctx, Texture_Name name) { return ctx->textures[usize(name)]; }

// Depth is not compared, so callers may pass any value for it.
bool size_differs(const Texture_Swap_Chain &c, Texture_Size size) { return c.size.w != size.w || c.size.h != size.h; }

// Meant only for chains whose size follows the render size; another name trips the assertion.
Texture_Size render_sized(Texture_Name name, const std::array<i64, 2> &render_size) {
    Texture_Size size;
    const bool ok = render_texture_size(name, render_size[0], render_size[1], &size);
    CORE_ASSERT(ok, "the chain follows the render size");
    return size;
}

std::array<f32, 2> float_size(const Texture_Swap_Chain &c) { return {f32(c.size.w), f32(c.size.h)}; }

// The vorticle display: a disc and an axis cross per vorticle into `Render_Opaque` with the
// depth renderbuffer, cleared first unless an earlier layer of this frame drew there.
void render_show_vorticles(Context *ctx, bool *opaque_drawn) {
    const Gpu_Section section("Render: Show Vorticles");
    Simulation_Context &sim = ctx->sim_ctx;
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    gl::api.Disable(GL_SCISSOR_TEST);
    const Texture_Swap_Chain &opaque = chain(ctx, N::Render_Opaque);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, ctx->framebuffer);
    gl::api.NamedFramebufferTexture(ctx->framebuffer, GL_COLOR_ATTACHMENT0, GLuint(opaque.current_handle), 0);
    gl::api.NamedFramebufferRenderbuffer(ctx->framebuffer, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ctx->depthbuffer);
    gl::api.Viewport(0, 0, GLsizei(opaque.size.w), GLsizei(opaque.size.h));
    // Whichever layer draws first clears. do_render_geometry gets the same flag afterwards, finds
    // it true and keeps the vorticles and their depths.
    if (!*opaque_drawn) {
        gl::api.ClearColor(0, 0, 0, 0);
        gl::api.ClearDepth(1.0);
        gl::api.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        *opaque_drawn = true;
    }
    {
        const Gpu_Section draw("Partiles: Vorticles Render");
        const Program_Type p = Program_Type::Vorticles_Render;
        gl::api.Enable(GL_BLEND);
        gl::api.BlendEquation(GL_FUNC_ADD);
        gl::api.BlendFunc(GL_ONE, GL_ZERO);
        gl::api.Enable(GL_DEPTH_TEST);
        const Uniforms_Raymarch &rm = sim.uniforms_raymarch;
        // A zero vector is returned unchanged, which avoids a division by zero.
        const auto normalised = [](const std::array<f32, 3> &v) {
            const f32 len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            return len > 0 ? std::array<f32, 3>{v[0] / len, v[1] / len, v[2] / len} : v;
        };
        const auto vec3 = [&](std::string_view name, const std::array<f32, 3> &v) {
            set_uniform_vec3(ctx, p, name, v[0], v[1], v[2]);
        };
        const auto &z = sim.zero_position_in_units;
        // Gives the same position as cam_p in do_render_geometry, with the terms in another order.
        // Both layers share one image and one depth buffer, so change the two together.
        std::array<f32, 3> cam_pos{};
        for (usize k = 0; k < 3; ++k)
            cam_pos[k] = rm.cam_pos[k] * sim.voxel_size + sim.voxel_size * f32(sim.num_voxels[k]) / 2 - z[k];
        set_uniform_mat4(ctx, p, "M", sim.model_mat);
        set_uniform_mat4(ctx, p, "PVM", sim.pvm_mat);
        vec3("cam_f", normalised(rm.cam_f));
        vec3("cam_u", normalised(rm.cam_u));
        vec3("cam_r", normalised(rm.cam_r));
        vec3("cam_pos", cam_pos);
        set_uniform_float(ctx, p, "display_scale", 1.0f);
        set_uniform_int(ctx, p, "particles_count", sim.vorticles_count);
        set_uniform_float(ctx, p, "to_voxel_scale", sim.voxel_size != 0 ? 1.0f / sim.voxel_size : 0.0f);
        set_uniform_float(ctx, p, "voxel_size", sim.voxel_size);
        vec3("center_pos", z);
        gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_vorticles);
        use_program(ctx, p);
        // The vertices come from constants and the storage buffer; the core profile still
        // needs a vertex array bound.
        u32 vao = 0;
        gl::api.CreateVertexArrays(1, &vao);
        gl::api.BindVertexArray(vao);
        // Each instance is 18 vertices, or six triangles. The instance count is the pool size,
        // while vorticles_count reaches the program separately as particles_count.
        if (may_run_pass(ctx)) gl::api.DrawArraysInstanced(GL_TRIANGLES, 0, 18, GLsizei(sim.vorticles_pool_size));
        gl::api.BindVertexArray(0);
        gl::api.DeleteVertexArrays(1, &vao);
    }
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Whether the particles' view of this frame equals the last one, then remembers this frame's.
bool update_particle_view_history(Context *ctx, bool hybrid) {
    Simulation_Context &sim = ctx->sim_ctx;
    GPU_Particles_Context &particles = ctx->gpu_particles_ctx;
    // The matrices are compared byte by byte, so the smallest camera change counts as a new view,
    // and so does a step in simulation time. The comparison has to come before the two assignments
    // below, or it would always find equality. Outside the hybrid mode the answer is false, but
    // the history is still kept, so the first hybrid frame compares with the frame just before it.
    const bool same_view = hybrid &&
                           std::memcmp(particles.prev_pvm_mat.data(), sim.pvm_mat.data(), sizeof(sim.pvm_mat)) == 0 &&
                           particles.prev_simulation_time == sim.simulation_time;
    particles.prev_pvm_mat = sim.pvm_mat;
    particles.prev_simulation_time = sim.simulation_time;
    return same_view;
}

}  // namespace

// Adds up all twelve components so that one bad value spoils the sum. A NaN carries through, an
// infinity stays infinite, and opposite infinities cancel to NaN; all of these give false. A sum
// of 5 is valid because 2.5 differs from 5 and it is not NaN. An all-zero block also counts as
// valid.
bool raymarch_camera_is_valid(const Uniforms_Raymarch &block) {
    f32 sum = 0;
    for (const std::array<f32, 3> *v : {&block.cam_f, &block.cam_r, &block.cam_u, &block.cam_pos})
        for (f32 c : *v) sum += c;
    // Only 0 and the infinities equal their half; of those only 0 is a camera.
    if (sum * 0.5f == sum) return sum == 0;
    return !std::isnan(sum);
}

void resize_render_final_texture(Context *ctx) {
    const std::array<i64, 2> r = ctx->sim_ctx.render_size;
    const Texture_Swap_Chain &final_chain = chain(ctx, N::Render_Final);
    // Only Render_Final is tested. Render_Extra is resized along with it, so resizing either one
    // elsewhere would break the pairing.
    if (i64(final_chain.size.w) == r[0] && i64(final_chain.size.h) == r[1]) return;
    for (N name : {N::Render_Final, N::Render_Extra}) {
        const Texture_Size size = render_sized(name, r);
        (void)texture_change_size(ctx, name, i32(size.w), i32(size.h), 0);
    }
}

void resize_render_opaque_texture(Context *ctx) {
    const std::array<i64, 2> r = ctx->sim_ctx.render_size;
    const i32 w = i32(f32(r[0]));
    const i32 h = i32(f32(r[1]));
    const Texture_Swap_Chain &opaque = chain(ctx, N::Render_Opaque);
    if (i32(opaque.size.w) == w && i32(opaque.size.h) == h) return;
    (void)texture_change_size(ctx, N::Render_Opaque, w, h, 0);
    // The depth renderbuffer is created on the first resize and then given new storage with every
    // later one. It is attached to the same framebuffer as Render_Opaque, so the two have to keep
    // the same size.
    if (ctx->depthbuffer == 0) gl::api.CreateRenderbuffers(1, &ctx->depthbuffer);
    gl::api.NamedRenderbufferStorage(ctx->depthbuffer, GL_DEPTH_COMPONENT, w, h);
}

void resize_image_textures(Context *ctx) {
    const std::array<i64, 2> r = ctx->sim_ctx.render_size;
    const Texture_Size size = render_sized(N::Render, r);
    // The size of Render stands for both chains. do_preraymarch_sdf checks the accelerator again
    // for itself.
    if (!size_differs(chain(ctx, N::Render), size)) return;
    (void)texture_change_size(ctx, N::Render, i32(size.w), i32(size.h), 0);
    const Texture_Size acc = render_sized(N::Render_Accelerator, r);
    (void)texture_change_size(ctx, N::Render_Accelerator, i32(acc.w), i32(acc.h), 0);
}

void render_viewport(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    // Leaves before any uniform, history or image is touched, so a frame with a bad camera changes
    // nothing.
    if (!raymarch_camera_is_valid(sim.uniforms_raymarch)) return;
    // Before any camera set the render size, there is no image to draw into.
    if (sim.render_size[0] < 1 || sim.render_size[1] < 1) return;
    const Gpu_Section section("Render: Viewport");
    const Debug_Data &debug = sim.debug_data;
    const Shading_Context &shading = ctx->shading_ctx;
    GPU_Particles_Context &particles = ctx->gpu_particles_ctx;
    Texture_Swap_Chain &render = chain(ctx, N::Render);
    Texture_Swap_Chain &render_particles = chain(ctx, N::Render_Particles);
    Texture_Swap_Chain &render_final = chain(ctx, N::Render_Final);

    // 1. Hybrid mode: the particles exchange opacity with the volume.
    const bool has_particles = sim.particles_data.has_particles;
    // Decided once and used for every later branch, so that exchange, background and composition
    // agree. With no compacted particles the frame takes the plain path even if the hybrid mode is
    // set.
    const bool hybrid = has_particles &&
                        sim.particles_data.main_rendering_mode == Main_Rendering_Mode::Hybrid_Experimental &&
                        particles.compact_particle_count != 0;
    if (has_particles) do_GPU_particles_lighting(ctx, Capture_Type::Render_Viewport);

    // 2. Lighting; 3. the volume program.
    do_lighting_and_scattering(ctx, Lighting_Options{});
    const Program_Type volume_program = viewport_raymarch_program(sim.simulation_mode, hybrid, sim.unlit_mode);

    // 4, 5. The combined layer, no box, and checkerboard unless a backplate image shows.
    const bool backplate_shown = shown_backplate_frames(ctx) >= 1;
    const bool checkerboard = sim.vp_checkerboard_rendering && !backplate_shown;
    // Written to the shared block before the accelerator passes, because do_preraymarch_sdf and
    // do_raymarch_sdf both upload it. The values stay in the block after the frame.
    sim.uniforms_raymarch.render_layer = Render_Layer::Render_Combined;
    sim.uniforms_raymarch.show_bbox = false;
    sim.uniforms_raymarch.checkerboard_rendering = checkerboard;

    // 6, 7. The accelerators.
    if (sim.raymarch_accelerator) do_preraymarch_volume(ctx);
    do_preraymarch_sdf(ctx);

    // 8. The background into Render +0; in the hybrid mode sky and ground come after the merge.
    const bool skybox = !backplate_shown && shading.has_skybox && !debug.show_masking;
    const bool ground = !backplate_shown && shading.has_ground && !debug.show_masking;
    if (skybox && !hybrid) {
        do_raymarch_skybox(ctx, render, 0, checkerboard);
    } else {
        // Slot 0 still holds the last frame's volume image, which would otherwise show through as
        // background.
        clear_texture_chain(render, 0);
    }
    if (ground && !hybrid) do_raymarch_ground(ctx, render, 0, 0, checkerboard, Ground_Shadow_Pass::Normal);

    // 9, 10. Vorticles and geometry into Render_Opaque.
    bool opaque_drawn = false;
    if (debug.show_vorticles) render_show_vorticles(ctx, &opaque_drawn);
    do_render_geometry(ctx, geometry_flags_viewport, &opaque_drawn);

    // 11. The shapes from Render +0 into +1; no shape program fits a deeper stack.
    u32 variant = 0;
    // A depth of 22 or more ends the frame here: composition, post-processing and the particles'
    // view history are all skipped.
    if (!shape_stack_variant(sim, &variant)) return;
    Raymarch_Sdf_Params sdf;
    sdf.read_offset = 0;
    sdf.write_offset = 1;
    sdf.checkerboard = checkerboard;
    // True once Render_Opaque was cleared this frame, even if no model was drawn; false means its
    // contents may be from an earlier frame and must not be mixed in.
    sdf.mix_geometry = opaque_drawn;
    do_raymarch_sdf(ctx, shape_raymarch_program(Shape_Shading::Lit, variant), render, sdf);
    // That image keeps each pixel's distance to the nearest shape in voxels in alpha (1e9 where
    // none is hit) until the next frame's shape pass: the force arrows' occlusion test reads it.
    sim.vector_grid_render_handle = u32(get_texture_chain_handle(render, 1));

    // 12. The particles' view history.
    const bool same_view = update_particle_view_history(ctx, hybrid);

    // 13. Volume and particles, from Render +1 into +0.
    Raymarch_Volume_Params volume;
    volume.image_size = float_size(render);
    volume.read_offset = 1;
    volume.write_offset = 0;
    volume.show_masking = debug.show_masking;
    Particles_Render_Params particles_params;
    particles_params.capture_type = sim.capture_data.capture_type;
    particles_params.source_offset = 1;
    particles_params.target_offset = 0;
    if (hybrid) {
        bool cooling = true;
        // A changed view sets the counter to 10, and each unchanged frame takes one off. At low
        // quality the exchange thus runs on the changed frame and the next nine (9 down to 1),
        // then stops at 0 until the view or the time changes. At other qualities it runs on every
        // hybrid frame.
        if (same_view) {
            particles.soit_cooldown = std::max<i64>(particles.soit_cooldown - 1, 0);
            cooling = particles.soit_cooldown > 0;
        } else {
            particles.soit_cooldown = 10;
        }
        const bool low = sim.viewport_SOIT_quality == SOIT_Quality::Low;
        if (!low || cooling) {
            // A copy, so that switching rendering off here does not affect the main volume pass
            // below. It is taken before column_shift is set and therefore keeps that field's
            // default.
            Raymarch_Volume_Params exchange = volume;
            exchange.enable_rendering = false;
            exchange.lowres_soit = low && cooling;
            exchange.volume_and_particles = true;
            do_raymarch_volume(ctx, volume_program, render, exchange);
            particles_params.soit = true;
            particles_params.lowres_soit = exchange.lowres_soit;
            do_render_translucent_particles(ctx, render, render_particles, particles_params);
        }
    }
    volume.column_shift = checkerboard ? 1 : 0;
    volume.volume_and_particles = hybrid;
    do_raymarch_volume(ctx, volume_program, render, volume);

    // 14. Composition, bloom and post-processing into Render_Final.
    const std::array<f32, 2> size = {f32(sim.render_size[0]), f32(sim.render_size[1])};
    if (hybrid) {
        // This merge has to come before the clear: the particles were drawn with target offset 0,
        // the slot that is then wiped and reused for sky and ground. The second merge brings that
        // background in.
        do_GPU_particles_merge(ctx, true, render, render_particles, 0, 1);
        clear_texture_chain(render_particles, 0);
        if (skybox) do_raymarch_skybox(ctx, render_particles, 0, checkerboard);
        if (ground) do_raymarch_ground(ctx, render_particles, 0, 0, checkerboard, Ground_Shadow_Pass::Normal);
        do_GPU_particles_merge(ctx, false, render_particles, render_particles, 1, 1);
        do_bloom(ctx, render_particles, 1);
        do_raymarch_postprocess(ctx, render_particles, 1, render_final, size, {0.5f, 0.5f}, true);
    } else {
        // Without the exchange, particles are drawn after the volume and straight into Render,
        // whose slot 0 then goes to bloom.
        if (has_particles) {
            particles_params.soit = false;
            particles_params.lowres_soit = false;
            do_render_translucent_particles(ctx, render, render, particles_params);
        }
        do_bloom(ctx, render, 0);
        // Both branches end in slot 0 of Render_Final, where the shape anti-aliasing starts.
        do_raymarch_postprocess(ctx, render, 0, render_final, size, {0.5f, 0.5f}, false);
    }

    // 15. Shape anti-aliasing, stylisation and the secondary post-processing.
    do_raymarch_sdf_postprocess(ctx, render_final, 0, 1, false, false);
    do_raymarch_postprocess_extra(ctx, render_final, chain(ctx, N::Render_Extra));
    do_raymarch_postprocess_secondary(ctx, render_final, !backplate_shown);

    // 16. The backplate under the image.
    if (backplate_shown) backplate_render(ctx, &render_final);
}

// Draws the capture into a flipbook chain of its own and then copies it, so Render_Final must
// already have the render size. If the copy program is not linked, the capture is still drawn but
// Render_Final keeps its old image.
void render_preview(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    const std::array<i64, 2> r = sim.render_size;
    const std::array<i32, 2> size = {i32(r[0]), i32(r[1])};

    // 1. The preview's targets follow the render size exactly.
    resize_SOIT_textures(ctx, r[0], r[1]);
    // Tests one chain and resizes both, so the two always change together here.
    if (size_differs(chain(ctx, N::Render_Flipbook), Texture_Size{u32(size[0]), u32(size[1]), 0})) {
        (void)texture_change_size(ctx, N::Render_Flipbook, size[0], size[1], 0);
        (void)texture_change_size(ctx, N::Render_Flipbook_Lightdir, size[0], size[1], 0);
    }

    // 2. The capture.
    Texture_Name result = N::Render_Flipbook;
    const Capture_Type type = sim.capture_data.capture_type;
    // The three six-point types share one function, told apart by its last two arguments: normal
    // map gives true and false, BBF false and true, TLR false for both. Any other type goes
    // through render_image.
    if (type == Capture_Type::Sixpoint_TLR || type == Capture_Type::Sixpoint_BBF ||
        type == Capture_Type::Sixpoint_Normal_Map) {
        result = N::Render_Flipbook_Lightdir;
        render_six_point_lighting(ctx, &chain(ctx, result), size, size, {0.5f, 0.5f},
                                  type == Capture_Type::Sixpoint_Normal_Map, type == Capture_Type::Sixpoint_BBF);
    } else {
        const Capture_Data &capture = sim.capture_data;
        render_image(ctx, &chain(ctx, result), type, capture.blend_mode, {0, 0, 0}, false, capture.emissive_alpha_mode,
                     size, {f32(size[0]), f32(size[1])}, {0.5f, 0.5f});
    }

    // 3. The result into Render_Final +0.
    if (program_handle(*ctx, Program_Type::Copy) == 0) return;
    bind_texture(ctx, result, 0, 0);
    bind_image_texture(ctx, N::Render_Final, 0, 0, Image_Access::Write_Only);
    // The size is given in pixels here, not in groups as for gl::api.DispatchCompute. Clamping to
    // 0 matters because a negative size cast to u32 would turn into billions.
    dispatch_compute(ctx, Program_Type::Copy, u32(std::max(size[0], 0)), u32(std::max(size[1], 0)), 1);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

}  // namespace fumoraxy_simulator
