/*
 * Adds swirl to the velocity field in two ways, confinement driven by measured curl and a pool of
 * vortex particles, each a chain of compute passes. `do_vorticity` reads the settings and picks
 * the passes. They pass data on through slot +0 (velocity) and slot +1 (curl) of the `Velocity`
 * and `Velocity_Coarse` chains and through the pool's storage buffer. No pass here rotates a
 * chain, so those offsets mean the same from the first pass to the last. Each pass ends with a
 * memory barrier for the reads that follow, and reads through images add a barrier of their own.
 */
#include "fumoraxy2/simulator/simulator_run_vorticity.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <limits>
#include <optional>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;
using P = Program_Type;

// Vorticles age by one frame of 1/60 s per step, whatever the step's length.
constexpr f32 vorticle_frame_duration = 1.0f / 60.0f;

const Texture_Swap_Chain &chain_of(const Context &ctx, Texture_Name name) { return ctx.textures[usize(name)]; }

// Sizes are counted in invocations, one per voxel here, not in work groups.
void dispatch_over(Context *ctx, Program_Type program, Texture_Size size) {
    dispatch_compute(ctx, program, size.w, size.h, size.d);
}

// Storage binding 0 is not reserved for the pool: voxelization puts the transformed vertices
// there. Each pass that touches the pool therefore binds it again instead of relying on an earlier
// pass.
void bind_vorticle_pool(const Context &ctx) {
    CORE_ASSERT(ctx.sim_ctx.ssbo_vorticles != 0, "the vorticle pool is made by init_context");
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, ctx.sim_ctx.ssbo_vorticles);
}

// A pool size of 0 or less gives no records. Without the test a size of -1 would turn into 2^64 -
// 1 in the unsigned cast.
u64 vorticle_pool_records(const Simulation_Context &sim) {
    return sim.vorticles_pool_size > 0 ? u64(sim.vorticles_pool_size) : 0;
}

}  // namespace

// Strengths and weights arrive as percentages, so a `vorticity` of 50 becomes 0.5. The temperature
// range alone among the thresholds stays unscaled, while a smoke range of {10, 80} becomes {0.1,
// 0.8}.
Vorticity_Confinement_Uniforms vorticity_confinement_uniforms(const Simulation_Context &sim) {
    Vorticity_Confinement_Uniforms u;
    u.vorticity = sim.vorticity * 0.01f;
    u.large_vorticity = sim.large_vorticity * 0.01f;
    u.vorticity_velocity = sim.vorticity_velocity * 0.01f;
    u.vorticity_temperature = sim.vorticity_temperature * 0.01f;
    u.vorticity_smoke = sim.vorticity_smoke * 0.01f;
    u.vorticity_constant = sim.vorticity_constant * 0.01f;
    u.temperature_thresholds = sim.vorticity_temperature_range;
    u.smoke_thresholds = {sim.vorticity_smoke_range[0] * 0.01f, sim.vorticity_smoke_range[1] * 0.01f};
    // A ramp of 4 gives 0.25. Zero is handled apart so that infinity is written on purpose and
    // does not come from a division by zero.
    u.vorticity_ramp = sim.vorticity_ramp != 0 ? 1.0f / sim.vorticity_ramp : std::numeric_limits<f32>::infinity();
    // The step length is taken from the advection uniforms, so these must already hold the current
    // step's value when confinement runs.
    u.dt = sim.advection_uniforms.sim.dt;
    for (usize i = 0; i < 3; ++i) u.size[i] = i32(sim.num_voxels[i]);
    return u;
}

// The weights do not count here: with both strengths at 0, a `vorticity_constant` of 100 still
// leaves confinement off. One positive strength is enough to run the passes for both scales.
bool vorticity_confinement_active(const Simulation_Context &sim) { return sim.vorticity > 0 || sim.large_vorticity > 0; }

void init_vorticles(Context *ctx) {
    const Gpu_Section section("Sim: Vorticles Init");
    bind_vorticle_pool(*ctx);
    core::log_info("Init vorticles");
    // Covers the whole pool and not just the first `vorticles_count` records, so slots that come
    // into use when the count is raised later have been reset as well.
    dispatch_compute_folded(ctx, P::Vorticles_Init, vorticle_pool_records(ctx->sim_ctx));
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
}

void do_velocity_reduction(Context *ctx) {
    const Gpu_Section section("Sim: Velocity Reduction");
    const P program = P::Velocity_Reduction;
    const Texture_Size fine = chain_of(*ctx, N::Velocity).size;
    bind_texture(ctx, N::Velocity, 0, 0);
    bind_image_texture(ctx, N::Velocity_Coarse, 0, 0, Image_Access::Write_Only);
    // Reciprocals of the fine grid, the one being sampled: 128 voxels give 0.0078125. An axis of
    // size 0 gives 0 and not infinity.
    set_uniform_vec3(ctx, program, "u_reciprocal_size", fine.w ? 1.0f / f32(fine.w) : 0.0f,
                     fine.h ? 1.0f / f32(fine.h) : 0.0f, fine.d ? 1.0f / f32(fine.d) : 0.0f);
    // One invocation per coarse voxel: an axis of 128 fine voxels takes 32 of them, each averaging
    // a block four voxels wide.
    dispatch_over(ctx, program, chain_of(*ctx, N::Velocity_Coarse).size);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

// Both scales share one program; only the chain differs. The curl replaces whatever slot +1 held,
// and slot +0 keeps the velocity, which confinement needs together with the curl. The large scale
// needs `do_velocity_reduction` to have filled `Velocity_Coarse` first.
void do_calculate_vorticity(Context *ctx, bool large_scale) {
    const Gpu_Section section(large_scale ? "Sim: Calculate Large Vorticity" : "Sim: Calculate Vorticity");
    const N field = large_scale ? N::Velocity_Coarse : N::Velocity;
    bind_texture(ctx, field, 0, 0);
    // The velocities, also read through an image, which the pass before may have written.
    gl::api.MemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    bind_image_texture(ctx, field, 1, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, field, 0, 1, Image_Access::Write_Only);
    dispatch_over(ctx, P::Vorticity, chain_of(*ctx, field).size);
    // Covers sampling only. Confinement also reads the curl through an image and issues the image
    // barrier for that itself.
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

void do_vorticles_update(Context *ctx) {
    const Gpu_Section section("Sim: Vorticles Update");
    const Simulation_Context &sim = ctx->sim_ctx;
    const P p = P::Vorticles_Update;
    bind_vorticle_pool(*ctx);
    bind_texture(ctx, N::Velocity, 0, 0);

    // Shortens the upload of three-component settings to the update program.
    const auto vec3 = [&](std::string_view name, const std::array<f32, 3> &v) {
        set_uniform_vec3(ctx, p, name, v[0], v[1], v[2]);
    };
    set_uniform_int(ctx, p, "vorticles_count", sim.vorticles_count);
    set_uniform_float(ctx, p, "vorticles_min_size", sim.vorticles_min_size);
    set_uniform_float(ctx, p, "vorticles_max_size", sim.vorticles_max_size);
    set_uniform_float(ctx, p, "vorticles_ramp", sim.vorticles_ramp);
    set_uniform_float(ctx, p, "vorticles_min_velocity", sim.vorticles_min_velocity);
    set_uniform_float(ctx, p, "vorticles_max_velocity", sim.vorticles_max_velocity);
    set_uniform_float(ctx, p, "vorticles_min_push_velocity", sim.vorticles_min_push_velocity);
    set_uniform_float(ctx, p, "vorticles_max_push_velocity", sim.vorticles_max_push_velocity);
    set_uniform_float(ctx, p, "vorticles_min_life", sim.vorticles_min_life);
    set_uniform_float(ctx, p, "vorticles_max_life", sim.vorticles_max_life);
    set_uniform_float(ctx, p, "vorticles_advection", sim.vorticles_advection);
    set_uniform_float(ctx, p, "vorticles_damping", sim.vorticles_damping);
    set_uniform_int(ctx, p, "vorticles_spawn_position_type", sim.vorticles_spawn_position_type);
    set_uniform_int(ctx, p, "vorticles_spawn_rotation_type", sim.vorticles_spawn_rotation_type);
    set_uniform_int(ctx, p, "vorticles_spawn_rotation_axis", sim.vorticles_spawn_rotation_axis);
    vec3("vorticles_orientation_const", sim.vorticles_orientation_const);
    set_uniform_bool(ctx, p, "vorticles_invert_rotation_axis", sim.vorticles_invert_rotation_axis);
    set_uniform_bool(ctx, p, "vorticles_randomize_rotation_axis", sim.vorticles_randomize_rotation_axis);
    vec3("vorticles_randomize_position", sim.vorticles_randomize_position);
    set_uniform_float(ctx, p, "vorticles_randomize_orientation", sim.vorticles_randomize_orientation);
    set_uniform_int(ctx, p, "vorticles_size_spreading", sim.vorticles_size_spreading);
    // Values and names are paired by index, so both arrays must keep the same order.
    const f32 params[8] = {sim.vorticles_param0, sim.vorticles_param1, sim.vorticles_param2, sim.vorticles_param3,
                           sim.vorticles_param4, sim.vorticles_param5, sim.vorticles_param6, sim.vorticles_param7};
    static constexpr std::string_view param_names[8] = {"vorticles_param0", "vorticles_param1", "vorticles_param2",
                                                        "vorticles_param3", "vorticles_param4", "vorticles_param5",
                                                        "vorticles_param6", "vorticles_param7"};
    for (usize i = 0; i < 8; ++i) set_uniform_float(ctx, p, param_names[i], params[i]);
    vec3("vorticles_position", sim.vorticles_position);
    set_uniform_vec4(ctx, p, "vorticles_rotation", sim.vorticles_rotation[0], sim.vorticles_rotation[1],
                     sim.vorticles_rotation[2], sim.vorticles_rotation[3]);
    set_uniform_bool(ctx, p, "vorticles_surface", sim.vorticles_surface);
    // The grid size goes in as floats here, whereas the confinement program takes it as integers.
    set_uniform_vec3(ctx, p, "sim_size", f32(sim.num_voxels[0]), f32(sim.num_voxels[1]), f32(sim.num_voxels[2]));
    set_uniform_float(ctx, p, "frame_duration", vorticle_frame_duration);
    // The seed and the frame number wrap together as 32-bit integers.
    set_uniform_int(ctx, p, "frame_count", i32(u32(sim.vorticles_seed) + u32(u64(sim.frameID))));
    set_uniform_int(ctx, p, "frame_oddness", i32(sim.frame_oddness));

    // Runs over the full pool although injection uses only the first `vorticles_count` records.
    // The slots beyond the count keep ageing and respawning, so raising the count brings in
    // vorticles already under way.
    dispatch_compute_folded(ctx, p, vorticle_pool_records(sim));
    // The storage bit matters within the step: injection reads the records written here and has no
    // barrier of its own before its dispatch.
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
}

void do_vorticity_confinement(Context *ctx) {
    const Gpu_Section section("Sim: Vorticity Confinement");
    const P p = P::Vorticity_Confinement;
    // Computed before the program is chosen, because the signs of the two strengths select the
    // variant.
    const Vorticity_Confinement_Uniforms u = vorticity_confinement_uniforms(ctx->sim_ctx);
    // A variant without the scale whose strength is off: the driver may run a term behind a
    // branch that is not taken. `plain_passes` runs the program with both.
    std::optional<Program_Variant_Scope> variant;
    // Only on or off enters the defines, never the strength itself, so moving a strength from 30
    // to 40 keeps the same variant. With `vorticity` 0 and `large_vorticity` 30 the text says fine
    // 0, large 1. The scope lives until the function returns and so spans the uniforms and the
    // dispatch below.
    if (!ctx->plain_passes)
        variant.emplace(ctx, p, core::format("#define VORTICITY_SCALES_KNOWN\n#define VORTICITY_FINE_SCALE %d\n"
                                             "#define VORTICITY_LARGE_SCALE %d\n",
                                             u.vorticity > 0 ? 1 : 0, u.large_vorticity > 0 ? 1 : 0));
    // Units 0 and 1 take the full-resolution curl and velocity, units 3 and 4 the same pair from
    // the coarse grid. Swapping the offsets within a pair would feed velocity in as curl.
    bind_texture(ctx, N::Velocity, 0, 1);
    bind_texture(ctx, N::Velocity, 1, 0);
    bind_texture(ctx, N::Advection, 2, 0);
    bind_texture(ctx, N::Velocity_Coarse, 3, 1);
    bind_texture(ctx, N::Velocity_Coarse, 4, 0);
    // Each invocation reads and rewrites only its own voxels: the current slot is updated in
    // place.
    bind_image_texture(ctx, N::Velocity, 0, 0, Image_Access::Write_Only);
    // The curl, the velocity and the voxel data are also read through images, which the passes
    // before wrote.
    gl::api.MemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    // Image units 1 to 3 show the same slots as texture units 0 to 2. Unit 2 is also the slot
    // written through unit 0.
    bind_image_texture(ctx, N::Velocity, 1, 1, Image_Access::Read_Only);
    bind_image_texture(ctx, N::Velocity, 2, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, N::Advection, 3, 0, Image_Access::Read_Only);
    set_uniform_float(ctx, p, "vorticity", u.vorticity);
    set_uniform_float(ctx, p, "vorticity_velocity", u.vorticity_velocity);
    set_uniform_float(ctx, p, "vorticity_temperature", u.vorticity_temperature);
    set_uniform_float(ctx, p, "vorticity_smoke", u.vorticity_smoke);
    set_uniform_float(ctx, p, "vorticity_constant", u.vorticity_constant);
    set_uniform_vec2(ctx, p, "vorticity_temperature_thresholds", u.temperature_thresholds[0],
                     u.temperature_thresholds[1]);
    set_uniform_vec2(ctx, p, "vorticity_smoke_thresholds", u.smoke_thresholds[0], u.smoke_thresholds[1]);
    set_uniform_float(ctx, p, "large_vorticity", u.large_vorticity);
    set_uniform_float(ctx, p, "vorticity_ramp", u.vorticity_ramp);
    set_uniform_float(ctx, p, "u_dt", u.dt);
    set_uniform_ivec3(ctx, p, "size", u.size[0], u.size[1], u.size[2]);
    // Each invocation covers eight voxels, two along each axis.
    const Texture_Size size = chain_of(*ctx, N::Velocity).size;
    // The halving is an integer division and relies on even sizes: 128 gives 64 invocations along
    // an axis, which cover all 128 voxels, but 65 would give 32 and cover only 64.
    dispatch_compute(ctx, p, size.w / 2, size.h / 2, size.d / 2);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

// Must follow `do_vorticles_update`, which places and ages the records read here. Slot +0 of
// `Velocity` is both sampled and written, so the result stays where later passes look for the
// velocity.
void do_vorticles_injection(Context *ctx) {
    const Gpu_Section section("Sim: Vorticles Injection");
    const P p = P::Vorticles_Injection;
    bind_vorticle_pool(*ctx);
    bind_texture(ctx, N::Velocity, 0, 0);
    bind_image_texture(ctx, N::Velocity, 0, 0, Image_Access::Write_Only);
    set_uniform_int(ctx, p, "u_vorticles_count", ctx->sim_ctx.vorticles_count);
    set_uniform_float(ctx, p, "u_vorticles_ramp", ctx->sim_ctx.vorticles_ramp);
    dispatch_over(ctx, p, chain_of(*ctx, N::Velocity).size);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

// Confinement and vorticles can be switched on separately, since neither reads what the other
// produces except through the velocity itself.
void do_vorticity(Context *ctx) {
    const Gpu_Section section("Sim: Vorticity + Vorticles");
    const Simulation_Context &sim = ctx->sim_ctx;
    const bool confinement = vorticity_confinement_active(sim);
    const bool vorticles = sim.vorticles_active;
    if (confinement) {
        do_velocity_reduction(ctx);
        do_calculate_vorticity(ctx, true);
        do_calculate_vorticity(ctx, false);
    }
    // Runs before the confinement push, so vorticles are carried by the velocity as it entered
    // this section. Injection comes last: the curl was measured earlier, so confinement does not
    // amplify swirl injected in the same step.
    if (vorticles) do_vorticles_update(ctx);
    if (confinement) do_vorticity_confinement(ctx);
    if (vorticles) do_vorticles_injection(ctx);
}

}  // namespace fumoraxy_simulator
