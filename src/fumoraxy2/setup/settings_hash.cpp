/*
 * Detects frames whose settings have stayed the same and runs the frame around that decision.
 * simulate_frame opens the hash, lets the set-up fill the context, closes the hash and hands the
 * resulting draw mode to the simulator. The history lives in ctx->hashes, slot 0 being the running
 * value and slot 1 the one before, so begin and end belong in pairs, once per frame, around the
 * set-up. The static assertions stop the build when a checked record and its field list differ in
 * length.
 */
#include "fumoraxy2/setup/settings_hash.h"
#include "fumoraxy2/setup/simulation_setup.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/simulator_run.h"

namespace main {

namespace {

namespace detail = settings_hash_detail;

// Every field list has one line per member of its record.
template <class... T>
constexpr bool field_lists_complete() {
    // Only the counts are compared, so fields listed in the wrong order pass unnoticed.
    return ((detail::aggregate_member_count<T>() == settings_fields::Record_Fields<T>::count) && ...);
}
static_assert(field_lists_complete<fs::Point_Light_Data, fs::Directional_Light_Data, fs::Ambient_Light_Data,
                                   fs::Spot_Light_Data, fs::Skybox_Data, fs::Ground_Data, fs::Shading_Context>(),
              "a shading record has a field that settings_hash_fields.h does not list");
static_assert(field_lists_complete<fs::Capture_Data, fs::Debug_Data, fs::Scene_Data, fs::Vector_Field_Data,
                                   fs::Color_Gradient_Data, fs::Multigrid_Node, fs::Diffusion_State, fs::Backplate,
                                   fs::Particles_Data, fs::Arena_Region, fs::Arena>(),
              "a settings sub-record has a field that settings_hash_fields.h does not list");
static_assert(field_lists_complete<fs::Distance_Op, fs::Force, fs::Particle_GPU, fs::GPU_Particle_Emitter,
                                   fs::Particles_Emitter_Data>(),
              "a shape, force or particle record has a field that settings_hash_fields.h does not list");
static_assert(field_lists_complete<fs::Uniforms_Gradients, fs::Uniforms_Advect_Simulation, fs::Uniforms_Advect_Emitter,
                                   fs::Uniforms_Advect_Limited, fs::Uniforms_Advect, fs::Uniforms_Advect_Collider,
                                   fs::Uniforms_Colliders, fs::Uniforms_Masking, fs::Uniforms_Raymarch,
                                   fs::Uniforms_Postprocess, fs::Uniforms_Postprocess_Secondary>(),
              "a uniform block has a field that settings_hash_fields.h does not list");
static_assert(field_lists_complete<fs::GPU_Particles_Context, fs::Simulation_Context, fs::Model_Mask, fs::Model>(),
              "a settings record has a field that settings_hash_fields.h does not list");

}  // namespace

// The old pair is saved first, because the shift overwrites slot 1 and the reset slot 0. Whatever
// is folded into slot 0 between this call and end_settings_hash counts too.
Settings_Hash_Frame begin_settings_hash(fs::Context *ctx) {
    Settings_Hash_Frame frame{ctx->hashes[0], ctx->hashes[1]};
    ctx->hashes[1] = ctx->hashes[0];
    ctx->hashes[0] = core::FNV64_OFFSET_BASIS;
    return frame;
}

bool end_settings_hash(fs::Context *ctx, const Settings_Hash_Frame &frame, f64 time) {
    // The parity alternates every frame; folded as 0 it never counts as a change.
    fs::Simulation_Context &sc = ctx->sim_ctx;
    const i64 oddness = sc.frame_oddness;
    sc.frame_oddness = 0;
    sc.uniforms_postprocess.frame_oddness = 0;
    sc.uniforms_raymarch.frame_oddness = 0;
    simulator_hash_update_with_type_info(ctx, ctx->sim_ctx);
    simulator_hash_update_with_type_info(ctx, ctx->shading_ctx);
    simulator_hash_update_with_type_info(ctx, ctx->gpu_particles_ctx);
    // Restored before simulate_frame passes the context to do_simulation. Both uniform copies get
    // the context's value, whatever they held before.
    sc.frame_oddness = oddness;
    sc.uniforms_postprocess.frame_oddness = i32(oddness);
    sc.uniforms_raymarch.frame_oddness = i32(oddness);
    simulator_hash_update_with_type_info(ctx, time);
    // After frames A, A, a change to B is compared with A, A, then with B, A; only the third B
    // matches both, so a change keeps two frames from counting as unchanged.
    return ctx->hashes[0] == frame.previous && ctx->hashes[0] == frame.two_back;
}

fs::Draw_Mode simulate_frame(Project *project, fs::Context *ctx, fs::Draw_Mode draw_mode, bool viewport_shown) {
    const Settings_Hash_Frame frame = begin_settings_hash(ctx);
    do_simulation_setup(project, ctx, draw_mode, project->time);
    fs::call_yield(ctx);
    update_previous_node_transforms(project);
    fs::call_yield(ctx);
    const bool unchanged = end_settings_hash(ctx, frame, project->time);
    // The set-up got the requested mode, since this one depends on the hash of what it produced.
    // do_simulation is still called with No_Render.
    const fs::Draw_Mode mode = unchanged || !viewport_shown ? fs::Draw_Mode::No_Render : draw_mode;
    fs::do_simulation(ctx, mode, project->time);
    if (ctx->sim_ctx.particles_data.main_rendering_mode == fs::Main_Rendering_Mode::Volumetric_Inject)
        fs::call_yield(ctx);
    return mode;
}

}  // namespace main
