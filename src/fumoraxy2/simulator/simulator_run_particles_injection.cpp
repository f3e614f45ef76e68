/*
 * Turns per-particle data into per-voxel sums in one accumulation buffer. Each of the three entry
 * points fits the buffer to the grid, runs an init program over the voxels and then an update
 * program over the pool slots, with barriers between the dispatches. The value injection adds a
 * last pass that writes the sums into the grid textures, while the colour and shadow passes leave
 * theirs in the buffer for the lighting. As the buffer is shared, the value sums must be used up
 * before the colour pass starts, and the shadow pass has to follow the colour pass.
 */
#include "fumoraxy2/simulator/simulator_run_particles.h"

#include "core/log.h"
#include "fumoraxy2/simulator/simulator_run.h"
#include "fumoraxy2/simulator/simulator_run_colliders.h"
#include "fumoraxy2/simulator/simulator_run_parts.h"
#include "fumoraxy2/simulator/simulator_run_particles_internal.h"
#include "fumoraxy2/simulator/texture_chain.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fumoraxy_simulator {

using namespace particles_detail;

void do_inject_particles(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    const bool any = std::any_of(sim.particles_emitters_data.begin(), sim.particles_emitters_data.end(),
                                 [](const Particles_Emitter_Data &e) { return e.part_injection; });
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    // Without a live particle nothing is deposited and every voxel would stay as it is.
    if (!any || (!p.particles_may_live && !ctx->plain_passes) || p.ssbo == 0) return;
    const Gpu_Section section("Particles: Inject values");
    if (!sim.particles_data.has_particles) return;
    p.injection_runs += 1;
    // Comes before the binds and the size read below: a grid change re-creates the buffer, and an
    // earlier bind would leave point 1 on the old one.
    adjust_accumulation_buffer(&p, &sim);
    bind_storage(0, p.ssbo);
    bind_storage(1, p.ssbo_accumulation);
    bind_storage(2, p.ssbo_emitter);
    // Runs after each of the three dispatches, because each one reads what the one before it wrote
    // and GL does not order such shader writes by itself.
    const auto after = [] {
        gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        gl::api.MemoryBarrier(0xA208);
    };
    const std::array<i32, 3> size = p.ssbo_accumulation_size;
    // Widened before multiplying: a 1536 x 1536 x 1024 grid has 2,415,919,104 voxels, too many for
    // a signed 32-bit product but still within the u32 uniform.
    const i64 voxels = i64(size[0]) * i64(size[1]) * i64(size[2]);

    {
        const P program = P::Particles_Injection_Init;
        set_uniform_uint(ctx, program, "voxel_count", u32(voxels));
        dispatch_1d(ctx, program, voxels);
        after();
    }
    const auto common = [&](P program) {
        set_uniform_ivec3(ctx, program, "voxel_size", size[0], size[1], size[2]);
        set_bounds(ctx, program, sim);
        set_uniform_int(ctx, program, "simulation_mode", i32(sim.simulation_mode));
        set_uniform_float(ctx, program, "time_in_seconds", f32(sim.simulation_time));
        set_uniform_int(ctx, program, "particles_count", i32(p.pool_size));
    };
    {
        const P program = P::Particles_Injection_Update_Substeps;
        bind_texture(ctx, N::Curve_Array_Texture, 0, 0);
        common(program);
        // Covers every slot of the pool, dead ones included, since compaction works on one part
        // per step and the live particles need not be packed at the front.
        dispatch_1d(ctx, program, p.pool_size);
        after();
    }
    {
        const P program = P::Particles_Injection_Inject;
        const u32 factor = upscale_factor(sim.upscaling);
        set_uniform_int(ctx, program, "upscale", i32(factor));
        set_uniform_int(ctx, program, "simulation_mode", i32(sim.simulation_mode));
        set_uniform_ivec3(ctx, program, "voxel_size", size[0], size[1], size[2]);
        // Slot 0 is the current texture for the samplers here and for the images below, so the
        // result is already in place and no chain is rotated afterwards.
        bind_texture(ctx, N::Velocity, 0, 0);
        bind_texture(ctx, N::Advection, 1, 0);
        bind_texture(ctx, N::Advection_Upscaled, 2, 0);
        // Each voxel is read through the samplers and rewritten in place.
        bind_image_texture(ctx, N::Velocity, 0, 0, Image_Access::Write_Only);
        bind_image_texture(ctx, N::Advection, 1, 0, Image_Access::Write_Only);
        bind_image_texture(ctx, N::Advection_Upscaled, 2, 0, Image_Access::Write_Only);
        // The dispatch follows the velocity grid even with upscaling. With a factor of 2 and a
        // 128³ grid it runs 2,097,152 invocations, not one for each of the 16,777,216 upscaled
        // voxels.
        const Texture_Size grid = ctx->textures[usize(N::Velocity)].size;
        dispatch_compute(ctx, program, grid.w, grid.h, grid.d);
        after();
    }
}

namespace {

// The per-particle programs of the colour and shadow injection: the grid, the bounds, the pool,
// and for the shadow the size of the region before its own. Neither reads the mode or the time.
void set_accumulation_uniforms(Context *ctx, P program) {
    const GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    // Valid only after `adjust_accumulation_buffer` has run in the same pass; both callers do that
    // first.
    const std::array<i32, 3> size = p.ssbo_accumulation_size;
    set_uniform_ivec3(ctx, program, "voxel_size", size[0], size[1], size[2]);
    set_bounds(ctx, program, ctx->sim_ctx);
    set_uniform_int(ctx, program, "particles_count", i32(p.pool_size));
    if (program == P::Particles_Shadow_Injection_Update)
        set_uniform_uint(ctx, program, "voxel_count", u32(i64(size[0]) * i64(size[1]) * i64(size[2])));
}

void accumulation_barriers() {
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    gl::api.MemoryBarrier(0xA208);
}

}  // namespace

// The init dispatch runs even when the pool is not made, so that the lighting does not pick up
// sums left by the value injection.
void do_inject_particles_color(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    if (!sim.particles_data.has_particles) return;
    GPU_Particles_Context &p = ctx->gpu_particles_ctx;
    const Gpu_Section section("Particles: Inject values color");
    adjust_accumulation_buffer(&p, &sim);
    bind_storage(0, p.ssbo);
    bind_storage(1, p.ssbo_accumulation);
    const std::array<i32, 3> size = p.ssbo_accumulation_size;
    const i64 voxels = i64(size[0]) * i64(size[1]) * i64(size[2]);
    set_uniform_uint(ctx, P::Particles_Injection_Init, "voxel_count", u32(voxels));
    dispatch_1d(ctx, P::Particles_Injection_Init, voxels);
    accumulation_barriers();
    if (p.ssbo == 0) return;  // no particle yet: the sums stay zero
    set_accumulation_uniforms(ctx, P::Particles_Injection_Color_Update);
    dispatch_1d(ctx, P::Particles_Injection_Color_Update, p.pool_size);
    accumulation_barriers();
}

void do_inject_shadow_particles(GPU_Particles_Context *particles, Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    if (!sim.particles_data.has_particles) return;
    const bool any = std::any_of(sim.particles_emitters_data.begin(), sim.particles_emitters_data.end(),
                                 [](const Particles_Emitter_Data &e) {
                                     // Both conditions must hold for the same emitter: a lit one
                                     // without occlusion beside an unlit one with it does not
                                     // start the pass. On that return the buffer is left as it
                                     // was, not zeroed.
                                     return e.part_inject_occlusion && e.part_type == Particle_Type::Lit;
                                 });
    if (!any) return;
    const Gpu_Section section("Particles: Inject shadows");
    adjust_accumulation_buffer(particles, &sim);
    bind_storage(0, particles->ssbo);
    bind_storage(1, particles->ssbo_accumulation);
    bind_storage(2, particles->ssbo_emitter);
    const std::array<i32, 3> size = particles->ssbo_accumulation_size;
    const i64 voxels = i64(size[0]) * i64(size[1]) * i64(size[2]);
    set_uniform_uint(ctx, P::Particles_Shadow_Injection_Init, "voxel_count", u32(voxels));
    dispatch_1d(ctx, P::Particles_Shadow_Injection_Init, voxels);
    accumulation_barriers();
    if (particles->ssbo == 0) return;  // no particle yet: the sums stay zero
    // Reads the grid size and pool size from `ctx->gpu_particles_ctx`, so `particles` must point
    // to that same context.
    set_accumulation_uniforms(ctx, P::Particles_Shadow_Injection_Update);
    dispatch_1d(ctx, P::Particles_Shadow_Injection_Update, particles->pool_size);
    accumulation_barriers();
}

}  // namespace fumoraxy_simulator
