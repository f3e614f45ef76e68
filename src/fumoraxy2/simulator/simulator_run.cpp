/*
 * Turns the per-frame request flags in the simulation context into GPU passes, in an order the
 * later passes rely on. The stages work on the `Velocity` and `Advection` chains, and the other
 * loop states live in `_Sync`, `_Cache` and `_Blend` chains that are swapped or copied into those
 * two names when they have to be stepped or shown. A frame goes from volume resize through resets,
 * model updates, the loop step and the running step to the loop snapshots, and then to the render,
 * which sees whichever state was swapped in. That display swap outlives `do_simulation`, so
 * `do_looping_swap_back` must run before the next frame steps, with the display flags unchanged in
 * between.
 */
#include "fumoraxy2/simulator/simulator_run.h"

#include "core/log.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulation_model.h"
#include "fumoraxy2/simulator/simulator_render_lighting.h"
#include "fumoraxy2/simulator/simulator_render_viewport.h"
#include "fumoraxy2/simulator/simulator_run_diffusion.h"
#include "fumoraxy2/simulator/simulator_run_masking.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "fumoraxy2/simulator/simulator_run_particles.h"
#include "fumoraxy2/simulator/simulator_run_projection.h"
#include "fumoraxy2/simulator/simulator_run_vorticity.h"
#include "fumoraxy2/simulator/simulator_run_voxelization.h"
#include "fumoraxy2/simulator/texture_allocation.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "fumoraxy2/simulator/utility_passes.h"
#include "gl/gl.h"
#include "kui/kprofiler/kprofiler.h"

#include <algorithm>
#include <cmath>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;

bool is_unsigned_format(Internal_Texture_Format internal) {
    return internal == Internal_Texture_Format::R8UI || internal == Internal_Texture_Format::R16UI ||
           internal == Internal_Texture_Format::R32UI;
}

// "Sim: Init 3D Textures": the current slot of every 3D chain filled with its initial value.
void do_init(Context *ctx) {
    const Gpu_Section section("Sim: Init 3D Textures");
    for (usize i = 0; i < texture_name_count; ++i) {
        const Texture_Name name = Texture_Name(i);
        const Texture_Swap_Chain &chain = ctx->textures[i];
        // A chain with depth 0 or without storage has no 3D image to bind, so it is passed over.
        if (chain.size.d == 0 || chain.current_handle == 0) continue;
        // These two chains keep their contents through a hard reset.
        if (name == N::Vector_Field || name == N::Particle_System) continue;
        const bool collision = i >= usize(N::Collision0) && i <= usize(N::Collision4);
        const bool animation_sdf = i >= usize(N::Animation_SDF_Velocity0) && i <= usize(N::Animation_SDF_Velocity3);
        bind_image_texture(ctx, name, 0, 0, Image_Access::Write_Only);
        if (is_unsigned_format(chain.internal)) {
            // 255 sets all eight bits of a collision texel, the value the boundary passes also use
            // to open a face before they close walls, so a reset grid starts with no cell blocked.
            set_uniform_uvec4(ctx, Program_Type::Init_UInt, "init_value", collision ? 255u : 0u, 0, 0, 0);
            dispatch_compute(ctx, Program_Type::Init_UInt, chain.size.w, chain.size.h, chain.size.d);
        } else {
            const f32 r = collision ? 255.0f : 0.0f;
            // Only the fourth component of the four animation SDF chains starts at 17; their
            // velocity components start at 0 like the other float chains.
            const f32 w = animation_sdf ? 17.0f : 0.0f;
            set_uniform_vec4(ctx, Program_Type::Init, "init_value", r, 0, 0, w);
            dispatch_compute(ctx, Program_Type::Init, chain.size.w, chain.size.h, chain.size.d);
        }
        // Makes the image writes visible to passes that sample the texture afterwards.
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    }
}

void clear_bounds_reduction(Context *ctx) {
    const GLuint zero = 0;
    // The one zero value is repeated over the whole buffer, so no bounds from before the reset
    // remain.
    gl::api.ClearNamedBufferData(ctx->sim_ctx.ssbo_bounds_reduction, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
}

// Copies the whole slot +src_offset of one chain into slot +dst_offset of another.
void copy_slot(Context *ctx, Texture_Name src, u32 src_offset, Texture_Name dst, u32 dst_offset) {
    copy_texture(ctx, src, src_offset, dst, dst_offset);
}

void hard_reset(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    core::log_info("Hard reset state %d %d", sim.steps, sim.looped_progress_steps);
    do_init(ctx);
    // The fill has just overwritten the collision masks, but their handles and sizes are
    // unchanged, so the inputs recorded by `do_prepare_collision` could still compare equal.
    // Without clearing this flag it could skip its first three steps and run on the filled masks.
    ctx->collider_preparation_valid = false;
    ctx->voxelization_valid = false;
    init_GPU_particles_pool(ctx);
    init_vorticles(ctx);
    sim.diffusion_state = Diffusion_State{};
    models_set_mats_swapped(&sim);
    clear_bounds_reduction(ctx);
}

// Performs the same restore as the end of a loop reset, but takes the running state from the
// `_Cache` chains that the loop reset filled. Slot +1 of the `_Sync` chains holds the last
// captured loop state, from which the second interval starts again in slot +0.
void soft_reset(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    core::log_info("Soft reset state %d %d", sim.steps, sim.looped_progress_steps);
    copy_slot(ctx, N::Velocity_Cache, 0, N::Velocity, 0);
    copy_slot(ctx, N::Advection_Cache, 0, N::Advection, 0);
    copy_slot(ctx, N::Velocity_Sync, 1, N::Velocity_Sync, 0);
    copy_slot(ctx, N::Advection_Sync, 1, N::Advection_Sync, 0);
    models_set_mats_swapped(&sim);
}

// Runs after both steps of the frame, so captures and blends see the newest states. A capture
// takes precedence over a loop reset when both are requested. The display swap comes last, because
// the copies and blends above it need each state under its own name.
void looping_cache_and_blend(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section("Sim: Looping Cache and Blend");
    if (sim.should_capture_loop) {
        core::log_info("Capturing sync state %d %d", sim.steps, sim.looped_progress_steps);
        // Slot +1 keeps the captured state as the starting point for later loop resets, while slot
        // +0 is the copy that the loop step advances from here.
        copy_slot(ctx, N::Velocity, 0, N::Velocity_Sync, 1);
        copy_slot(ctx, N::Advection, 0, N::Advection_Sync, 1);
        copy_slot(ctx, N::Velocity, 0, N::Velocity_Sync, 0);
        copy_slot(ctx, N::Advection, 0, N::Advection_Sync, 0);
    } else if (sim.should_reset_loop) {
        core::log_info("Resetting sync state %d %d", sim.steps, sim.looped_progress_steps);
        // The second interval becomes the running state, and the cache keeps a copy of it for soft
        // resets. Both copies must read slot +0 before the last two lines overwrite it with the
        // captured state.
        copy_slot(ctx, N::Velocity_Sync, 0, N::Velocity_Cache, 0);
        copy_slot(ctx, N::Advection_Sync, 0, N::Advection_Cache, 0);
        copy_slot(ctx, N::Velocity_Sync, 0, N::Velocity, 0);
        copy_slot(ctx, N::Advection_Sync, 0, N::Advection, 0);
        copy_slot(ctx, N::Velocity_Sync, 1, N::Velocity_Sync, 0);
        copy_slot(ctx, N::Advection_Sync, 1, N::Advection_Sync, 0);
    }

    if (sim.should_blend_loop) {
        const f32 w = loop_blend_weight(sim.blending_curve, sim.looped_progress_fraction);
        // A dynamic blend writes into the running state, so later steps continue from the blended
        // fluid. A static blend goes to chains of its own and leaves the running state as it was.
        if (sim.blending_mode == Blending_Mode::Dynamic_Blend) {
            do_blend(ctx, N::Velocity, N::Velocity_Sync, N::Velocity, w);
            do_blend(ctx, N::Advection, N::Advection_Sync, N::Advection, w);
        } else if (sim.blending_mode == Blending_Mode::Static_Blend) {
            do_blend(ctx, N::Velocity, N::Velocity_Sync, N::Velocity_Blend, w);
            do_blend(ctx, N::Advection, N::Advection_Sync, N::Advection_Blend, w);
        }
    }

    // After the swap, passes that read `Velocity` and `Advection` get the displayed state without
    // knowing about loops. If both flags are set the first interval wins, and
    // `do_looping_swap_back` tests them in the same order.
    if (sim.should_display_first_interval) {
        do_swap(ctx, N::Advection, N::Advection_Sync);
        do_swap(ctx, N::Velocity, N::Velocity_Sync);
    } else if (sim.should_display_static_blend) {
        do_swap(ctx, N::Advection, N::Advection_Blend);
        do_swap(ctx, N::Velocity, N::Velocity_Blend);
    }
}

}  // namespace

u32 upscale_factor(Upscaler_Setting upscaling) {
    switch (upscaling) {
    case Upscaler_Setting::None: return 1;
    case Upscaler_Setting::X2: return 2;
    case Upscaler_Setting::X3: return 3;
    case Upscaler_Setting::X4: return 4;
    }
    // Reached only by a value outside the enumeration, which counts as no upscaling.
    return 1;
}

// Every curve runs from 0 at x = 0 to 1 at x = 1 and they differ in between. At x = 0.5 linear and
// smoothstep give 0.5, quadratic 0.25, cubic 0.125 and quintic 0.03125.
f32 loop_blend_weight(Blending_Curve curve, f32 x) {
    switch (curve) {
    case Blending_Curve::Linear: return x;
    case Blending_Curve::Smoothstep: return 3 * x * x - 2 * x * x * x;
    // This is smoothstep applied to x squared, so it rises later: x = 0.5 gives 3 * 0.0625 - 2 *
    // 0.015625 = 0.15625.
    case Blending_Curve::Quadratic_Smoothstep: return 3 * std::pow(x, 4.0f) - 2 * std::pow(x, 6.0f);
    case Blending_Curve::Quadratic: return std::pow(x, 2.0f);
    case Blending_Curve::Cubic: return std::pow(x, 3.0f);
    case Blending_Curve::Quintic: return std::pow(x, 5.0f);
    }
    return 0;
}

// Advances whatever state currently sits in `Velocity` and `Advection`, which lets the driver use
// it for both loop intervals. Other state, such as the particle counters, is not exchanged between
// the two calls.
void do_step(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    const bool particles = sim.particles_data.has_particles;

    // 1. The particle emission counters start from zero.
    if (particles && ctx->gpu_particles_ctx.ssbo_counters_emission != 0) {
        const GLuint zero = 0;
        // Clears 32 bytes from the start of the buffer, which is eight 32-bit counters.
        gl::api.ClearNamedBufferSubData(ctx->gpu_particles_ctx.ssbo_counters_emission, GL_R32UI, 0, 32,
                                        GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    }
    call_yield(ctx);
    call_yield(ctx);

    // 2. Advection, sources, combustion and forces.
    do_advect(ctx);
    call_yield(ctx);

    // 3. The particles' values into the grid.
    do_inject_particles(ctx);

    // 4. Diffusion, between two yields.
    call_yield(ctx);
    do_diffusion(ctx);
    call_yield(ctx);

    // 5. Vorticity confinement and vorticles.
    do_vorticity(ctx);
    call_yield(ctx);

    // 6. Collider preparation and the pressure projection.
    do_projection(ctx);

    // 7. Spawn, compaction and physics of the particles.
    if (particles) {
        // Particles spawned here missed this step's injection into the grid, so their values reach
        // it in the next step at the earliest.
        const Gpu_Section update("Sim: Update particles step");
        do_GPU_particles_spawn(ctx);
        call_yield(ctx);
        do_GPU_particles_compaction(ctx);
        do_GPU_particles_physics(ctx);
    }
}

void do_simulation(Context *ctx, Draw_Mode mode, f64 time) {
    Simulation_Context &sim = ctx->sim_ctx;
    // A run told to stop makes no frame, nor the rest of one: not even its textures' resizes.
    if (!may_run_pass(ctx)) return;
    {
        // 1. The whole simulation in one section. The statistics time the frames that step: a
        // frame that only shows the state it has costs next to nothing and says nothing of it.
        const Gpu_Section step("Simulator: Step");
        // Either interval stepping counts as a stepping frame, and the same flag guards each end
        // of the timer so that begin and end stay paired.
        const bool stepping = sim.should_step || sim.should_step_loop;
        if (stepping) begin_section_timer(&ctx->step_timer, kprofiler::frame_counter());

        // 2, 3. Activity and the volume textures' size.
        const bool active = sim.should_step || sim.is_frozen || sim.should_soft_reset || sim.should_hard_reset;
        // No pass runs on storage the driver could not make.
        if (!resize_volume_textures(ctx, models_uploaded(sim))) {
            ctx->grid_storage_refused = true;
            // The early return has to close the timer that was begun above.
            if (stepping) end_section_timer(&ctx->step_timer);
            return;
        }

        // 4. Resets; a hard reset wins.
        if (sim.should_hard_reset) {
            hard_reset(ctx);
        } else if (sim.should_soft_reset) {
            soft_reset(ctx);
        }

        // 5. The deepest shape stack of every programme.
        const bool animate = active || mode != Draw_Mode::No_Render;
        // One depth covers all four shape lists: depths of 2, 5, 3 and 1 give 5. It is set before
        // the model, step, mask and render passes of the frame.
        sim.sdf_stack_depth =
            std::max({sim.uniforms_distance_ops_max_depth, sim.uniforms_distance_ops_colliders_max_depth,
                      sim.uniforms_distance_ops_masks_max_depth, sim.uniforms_distance_ops_particles_max_depth});

        // 6. The imported models' animation and their voxelization.
        if (animate) {
            do_update_animations(ctx, time);
            do_transform_models(ctx, time);
        }
        // A hard reset marks the voxelization invalid, so it is redone even when the frame does
        // not step. It follows the transform pass so that it works from this frame's model
        // placement.
        if (sim.should_step || sim.should_hard_reset) do_voxelize_models(ctx);

        // 7. The second loop interval steps in place of the running state.
        if (sim.should_step_loop) {
            const Gpu_Section looping("Sim: Looping Step");
            // `do_step` knows only the main chains, so the second interval is exchanged into them
            // for one step. The swaps after it must put the running state back before that state
            // takes its own step.
            do_swap(ctx, N::Velocity, N::Velocity_Sync);
            do_swap(ctx, N::Advection, N::Advection_Sync);
            do_step(ctx);
            do_swap(ctx, N::Advection, N::Advection_Sync);
            do_swap(ctx, N::Velocity, N::Velocity_Sync);
        }

        // 8. The running state.
        if (sim.should_step) do_step(ctx);

        // 9. Loop snapshots, blends and the displayed state.
        looping_cache_and_blend(ctx);

        // 10. The displayed copy of the voxel data.
        if (animate) do_mask(ctx, f32(sim.simulation_time), 0.0f, sim.vol_connect);
        if (stepping) end_section_timer(&ctx->step_timer);
    }

    // 11. The render.
    if (mode != Draw_Mode::No_Render && !ctx->passes_stopped) {
        // The stop flag is tested again before this point because a stop can arrive during the
        // simulation passes, after the check at the start.
        resize_render_final_texture(ctx);
        resize_bloom_textures(ctx);
        resize_render_opaque_texture(ctx);
        if (mode == Draw_Mode::Raytracer) {
            resize_SOIT_textures(ctx, sim.render_size[0], sim.render_size[1]);
            resize_image_textures(ctx);
        }
        const Gpu_Section render("Simulator: Render");
        begin_section_timer(&ctx->render_timer, kprofiler::frame_counter());
        switch (mode) {
        case Draw_Mode::Raytracer: render_viewport(ctx); break;
        case Draw_Mode::Preview: render_preview(ctx); break;
        case Draw_Mode::Debug: do_lighting_and_scattering(ctx, Lighting_Options{}); break;
        case Draw_Mode::No_Render: break;
        }
        end_section_timer(&ctx->render_timer);
    }

    // 12. Other GL work may run before the next frame: forget every binding.
    invalidate_gl_state_cache(ctx);
}

// A swap is its own inverse, so repeating the display swap under the same flags restores the
// running state. Calling it twice for one frame would put the displayed state back in, and the
// next step would then advance the wrong fluid.
void do_looping_swap_back(Context *ctx) {
    const Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section("Sim: Looping Swap Back");
    if (sim.should_display_first_interval) {
        do_swap(ctx, N::Advection, N::Advection_Sync);
        do_swap(ctx, N::Velocity, N::Velocity_Sync);
    } else if (sim.should_display_static_blend) {
        do_swap(ctx, N::Advection, N::Advection_Blend);
        do_swap(ctx, N::Velocity, N::Velocity_Blend);
    }
}

}  // namespace fumoraxy_simulator
