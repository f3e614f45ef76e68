#include "fumoraxy2/simulator/simulator_run_parts.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/simulator_run.h"
#include "fumoraxy2/simulator/simulator_run_source_bounds.h"
#include "fumoraxy2/simulator/texture_chain.h"
#include "fumoraxy2/simulator/uniforms.h"
#include "gl/gl.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace fumoraxy_simulator {

namespace {

using N = Texture_Name;

const Texture_Swap_Chain &chain_of(const Context &ctx, Texture_Name name) { return ctx.textures[usize(name)]; }

void dispatch_over(Context *ctx, Program_Type program, Texture_Size size) {
    dispatch_compute(ctx, program, size.w, size.h, size.d);
}

void rotate(Context *ctx, Texture_Name name) { rotate_texture_chain(&ctx->textures[usize(name)]); }

// "Extrapolate ... Collider Voxel Data": voxel data inside colliders replaced from their fluid
// neighbours, into the next slot of `target`, which is then rotated. Until the collider
// programs are built the section stays empty and the data keep their slot.
void do_extrapolate_collider_voxels(Context *ctx, std::string_view label, Texture_Name target, u32 upscale) {
    const Gpu_Section section(label);
    const Program_Type program = Program_Type::Extrapolate_Collider_Voxels;
    if (program_handle(*ctx, program) == 0) return;
    // Without a marked block every voxel would be copied as it is into the next slot. On a chain
    // of two slots the chain advances as the pass would advance it and its two textures are
    // exchanged, so that the current slot holds the data without the copy.
    Texture_Swap_Chain &chain = ctx->textures[usize(target)];
    if (!ctx->plain_passes && ctx->collider_preparation_valid && ctx->collider_blocks_free &&
        get_texture_chain_storage(&chain).size() == 2) {
        rotate_texture_chain(&chain);
        swap_texture_chain_handles(&chain, &chain, 1);
        return;
    }
    bind_texture(ctx, target, 0, 0);
    bind_texture(ctx, N::Collision0, 1, 0);
    bind_texture(ctx, N::Workgroup_Mask_8, 2, 0);
    bind_image_texture(ctx, target, 0, 1, Image_Access::Write_Only);
    set_uniform_int(ctx, program, "u_upscale", i32(upscale));
    set_uniform_float(ctx, program, "u_fudge", ctx->sim_ctx.collision_fudge);
    dispatch_over(ctx, program, chain_of(*ctx, target).size);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    rotate(ctx, target);
}

}  // namespace

Advection_Pass_Uniforms advection_pass_uniforms(const Simulation_Context &sim, bool upscale) {
    const Uniforms_Advect_Simulation &block = sim.advection_uniforms.sim;
    const f64 U = upscale ? f64(upscale_factor(sim.upscaling)) : 1.0;
    const f64 dt = block.dt;
    Advection_Pass_Uniforms u;
    for (usize i = 0; i < 3; ++i) {
        const f64 n = f64(block.num_voxels[i]);
        const f64 inv_n = n != 0 ? 1.0 / n : 0.0;
        const f64 a = sim.voxel_size != 0 ? f64(block.advection_offset[i]) * dt / f64(sim.voxel_size) : 0.0;
        u.num_velocity_voxels[i] = block.num_voxels[i];
        u.num_voxel_voxels[i] = i32(U * n);
        u.dt_scaled[i] = f32(100.0 * dt * inv_n);
        u.advection_offset_scaled[i] = f32(a * inv_n);
        u.advection_offset[i] = f32(U * a);
        u.uvw_scale[i] = f32(inv_n);
    }
    u.dt = f32(100.0 * dt);
    u.upscale_scale = f32(U);
    u.inverse_upscale_scale = f32(1.0 / U);
    u.colored_smoke_mode = sim.simulation_mode == Simulation_Mode::Colored_Smoke;
    u.limit_voxels = sim.voxel_advection_mode == Advection_Mode::Cubic && sim.voxel_limiting;
    u.limit_velocity = !upscale && sim.velocity_advection_mode == Advection_Mode::Cubic && sim.velocity_limiting;
    // Only where (index + 0.5) / N is exact in floats, so that the filter's weights at the centre
    // are exactly 1 and 0. Where a centre misses by a float step, the software driver's filter
    // takes a share of the neighbouring texel far above that step: on a 12³ grid the fields came
    // out up to 61 half-float steps apart.
    const auto power_of_two = [](i32 n) { return n > 0 && (n & (n - 1)) == 0; };
    u.trace_from_texel = !upscale && u.advection_offset_scaled == std::array<f32, 3>{0, 0, 0} &&
                         power_of_two(block.num_voxels[0]) && power_of_two(block.num_voxels[1]) &&
                         power_of_two(block.num_voxels[2]);
    return u;
}

void set_advection_pass_uniforms(Context *ctx, Program_Type p, const Advection_Pass_Uniforms &u) {
    const auto ivec3 = [&](std::string_view name, const std::array<i32, 3> &v) {
        set_uniform_ivec3(ctx, p, name, v[0], v[1], v[2]);
    };
    const auto vec3 = [&](std::string_view name, const std::array<f32, 3> &v) {
        set_uniform_vec3(ctx, p, name, v[0], v[1], v[2]);
    };
    ivec3("u_num_velocity_voxels", u.num_velocity_voxels);
    ivec3("u_num_voxel_voxels", u.num_voxel_voxels);
    vec3("u_dt_scaled", u.dt_scaled);
    vec3("u_uvw_scale", u.uvw_scale);
    vec3("u_advection_offset_scaled", u.advection_offset_scaled);
    vec3("u_advection_offset", u.advection_offset);
    set_uniform_float(ctx, p, "u_dt", u.dt);
    set_uniform_float(ctx, p, "u_upscale_scale", u.upscale_scale);
    set_uniform_float(ctx, p, "u_inverse_upscale_scale", u.inverse_upscale_scale);
    set_uniform_bool(ctx, p, "u_colored_smoke_mode", u.colored_smoke_mode);
    set_uniform_bool(ctx, p, "u_limit_voxels", u.limit_voxels);
    set_uniform_bool(ctx, p, "u_limit_velocity", u.limit_velocity);
}

std::string sdf_type_defines(std::span<const Distance_Op> ops) {
    std::vector<i32> types;
    for (const Distance_Op &op : ops) types.push_back(op.type);
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    std::string out = "#define SDF_TYPE_USED(t) (false";
    for (const i32 t : types) core::format_to(out, " || (t) == %d", t);
    out += ")\n";
    const auto any_in = [&](i32 first, i32 end) {
        return std::any_of(types.begin(), types.end(), [&](i32 t) { return t >= first && t < end; });
    };
    core::format_to(out, "#define SDF_MODIFIERS_USED %s\n",
                    any_in(glsl::EMIT_TYPE_LAST, glsl::EMIT_TYPE_MODIFIER_LAST) ? "true" : "false");
    core::format_to(out, "#define SDF_BLENDS_USED %s\n",
                    any_in(glsl::EMIT_TYPE_MODIFIER_LAST, glsl::EMIT_TYPE_BLEND_LAST) ? "true" : "false");
    return out;
}

std::string force_kind_defines(std::span<const Force> forces) {
    bool noise = false, field = false, radial = false, point = false, line = false, toroidal = false;
    bool curl = false, value = false, chaos = false, masks = false;
    for (const Force &f : forces.first(std::min(forces.size(), forces_capacity))) {
        const bool is_noise = f.type == force_type_noise;
        noise |= is_noise;
        curl |= is_noise && f.curl_noise != 0;
        value |= is_noise && f.curl_noise == 0;
        field |= f.type == force_type_vector_field;
        radial |= !is_noise && f.type != force_type_vector_field;
        point |= f.type == force_type_point;
        line |= f.type == force_type_line;
        toroidal |= f.type == force_type_toroidal;
        // The noise forces take no chaos.
        chaos |= !is_noise && f.chaos_params[2] != 0;
        masks |= f.num_shapes > 0;
    }
    std::string out = "#define FORCES_KNOWN\n";
    const auto kind = [&](const char *name, bool kept) { core::format_to(out, "#define %s %d\n", name, kept ? 1 : 0); };
    kind("FORCES_NOISE", noise);
    kind("FORCES_VECTOR_FIELD", field);
    kind("FORCES_RADIAL", radial);
    kind("FORCES_POINT", point);
    kind("FORCES_LINE", line);
    kind("FORCES_TOROIDAL", toroidal);
    kind("FORCES_CURL_NOISE", curl);
    kind("FORCES_VALUE_NOISE", value);
    kind("FORCES_CHAOS", chaos);
    kind("FORCES_MASKS", masks);
    return out;
}

std::string injection_stage_defines(const Simulation_Context &sim) {
    const Uniforms_Advect &u = sim.advection_uniforms;
    bool divergence_noise = false, emitter_forces = false;
    for (const Uniforms_Advect_Emitter &e : u._.emitter) {
        divergence_noise |= e.divergence_rnd_intensity != 0;
        emitter_forces |= e.num_forces != 0;
    }
    const auto stage = [](std::string &out, const char *name, bool kept) {
        core::format_to(out, "#define %s %d\n", name, kept ? 1 : 0);
    };
    std::string out = "#define INJECT_STAGES_KNOWN\n";
    stage(out, "INJECT_WIND", u.sim.wind_speed != 0 || u.sim.wind_chaos != 0);
    stage(out, "INJECT_SHREDDING", u.sim.shredding_intensity != 0);
    stage(out, "INJECT_DOMAIN_MASK", u.sim.mask_intensity != 0);
    stage(out, "INJECT_DIVERGENCE_NOISE", divergence_noise);
    stage(out, "INJECT_EMITTER_FORCES", emitter_forces);
    stage(out, "INJECT_GLOBAL_FORCES", u.sim.num_forces != 0);
    if (emitter_forces || u.sim.num_forces != 0) {
        out += force_kind_defines(sim.uniforms_forces);
        // The records through the uniform block that `upload_injection_buffers` binds.
        core::format_to(out, "#define FORCES_IN_UNIFORM_BLOCK %d\n", forces_capacity);
    }
    return out;
}

bool injection_program(Simulation_Mode mode, i64 max_depth, Program_Type *out) {
    const Program_Type family =
        mode == Simulation_Mode::Colored_Smoke ? Program_Type::Inject_Colored_Smoke_2 : Program_Type::Inject_Combustion_2;
    return shape_stack_program(family, max_depth, out);
}

void do_advect_forward(Context *ctx, Program_Type program) {
    const Gpu_Section section("Sim: Advect Only Forwards");
    const Advection_Pass_Uniforms uniforms = advection_pass_uniforms(ctx->sim_ctx, false);
    // Without an offset each trace starts at its voxel's own velocity texel: the program built to
    // read that texel instead of filtering there (the same values, see the shader).
    std::optional<Program_Variant_Scope> from_texel;
    if (uniforms.trace_from_texel) from_texel.emplace(ctx, program, trace_from_texel_define);
    bind_texture(ctx, N::Velocity, 0, 0);
    bind_texture(ctx, N::Advection, 1, 0);
    bind_image_texture(ctx, N::Velocity, 0, 1, Image_Access::Write_Only);
    bind_image_texture(ctx, N::Advection, 1, 1, Image_Access::Write_Only);
    // The cubic taps, from the fields read: the same slots through images, which the passes
    // before may have written.
    gl::api.MemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    bind_image_texture(ctx, N::Velocity, 2, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, N::Advection, 3, 0, Image_Access::Read_Only);
    set_advection_pass_uniforms(ctx, program, uniforms);
    dispatch_over(ctx, program, chain_of(*ctx, N::Velocity).size);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

void do_advect_upscale(Context *ctx, Program_Type program) {
    const Gpu_Section section("Sim: Only Advect Upscale");
    // The velocity is still the field before this step's advection: no chain is rotated yet.
    bind_texture(ctx, N::Velocity, 0, 0);
    bind_texture(ctx, N::Advection_Upscaled, 1, 0);
    bind_image_texture(ctx, N::Velocity, 0, 1, Image_Access::Write_Only);
    bind_image_texture(ctx, N::Advection_Upscaled, 1, 1, Image_Access::Write_Only);
    gl::api.MemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    bind_image_texture(ctx, N::Velocity, 2, 0, Image_Access::Read_Only);
    bind_image_texture(ctx, N::Advection_Upscaled, 3, 0, Image_Access::Read_Only);
    set_advection_pass_uniforms(ctx, program, advection_pass_uniforms(ctx->sim_ctx, true));
    dispatch_over(ctx, program, chain_of(*ctx, N::Advection_Upscaled).size);
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

namespace {

// Whether a global force (of the simulation's own list) has mask shapes.
bool global_forces_have_masks(const Simulation_Context &sim) {
    const Uniforms_Advect_Simulation &u = sim.advection_uniforms.sim;
    const usize forces = std::min(sim.uniforms_forces.size(), forces_capacity);
    const i64 first = std::max<i64>(u.start_forces, 0), end = std::min<i64>(i64(u.start_forces) + u.num_forces, i64(forces));
    for (i64 i = first; i < end; ++i)
        if (sim.uniforms_forces[usize(i)].num_shapes > 0) return true;
    return false;
}

}  // namespace

void upload_injection_buffers(Context *ctx) {
    const Simulation_Context &sim = ctx->sim_ctx;
    upload_storage_list(sim.ssbo_distance_fields, sim.uniforms_distance_ops, distance_ops_capacity, "Emitter shapes");
    upload_storage_list(sim.ssbo_forces, sim.uniforms_forces, forces_capacity, "Forces");
    upload_storage_list(sim.ssbo_particles, sim.uniforms_particles, shape_particles_capacity, "Shape particles");
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, sim.ssbo_distance_fields);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, sim.ssbo_forces);
    // The same records as the uniform block of the programs built for the forces at hand: the
    // buffer holds exactly the block's `forces_capacity` records.
    static_assert(forces_capacity * sizeof(Force) == 4608 && sizeof(Force) % 16 == 0);
    gl::api.BindBufferBase(GL_UNIFORM_BUFFER, 0, sim.ssbo_forces);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, sim.ssbo_particles);
    upload_source_boxes(ctx, injection_source_boxes(sim));
}

void do_inject(Context *ctx, Program_Type program, bool upscale) {
    Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section(upscale ? "Sim: Non Advect Upscale" : "Sim: Non Advect Forwards");
    const Texture_Name data = upscale ? N::Advection_Upscaled : N::Advection;
    const u32 U = upscale ? upscale_factor(sim.upscaling) : 1;
    if (!upscale) upload_injection_buffers(ctx);
    const auto set_uniforms = [&](Program_Type p) {
        set_uniform_int(ctx, p, "advectionMode", upscale ? 2 : 3);
        set_uniform_float(ctx, p, "time_in_seconds", f32(sim.simulation_time));
        const f32 inv_voxel = sim.voxel_size != 0 ? 1.0f / sim.voxel_size : 0.0f;
        set_uniform_vec3(ctx, p, "pressure_offset", sim.zero_position_in_units[0] * inv_voxel,
                         sim.zero_position_in_units[1] * inv_voxel, sim.zero_position_in_units[2] * inv_voxel);
        set_uniforms_advect_simulation(ctx, p, sim.advection_uniforms);
    };
    bind_texture(ctx, N::Velocity, 0, 0);
    bind_texture(ctx, data, 1, 0);
    bind_texture(ctx, N::Vector_Field, 2, 0);
    for (u32 k = 0; k < 4; ++k) {
        bind_texture(ctx, Texture_Name(usize(N::Animation_SDF_Velocity0) + k), 5 + k, 0);
        bind_texture(ctx, Texture_Name(usize(N::Animation_Mask0) + k), 9 + k, 0);
    }
    // Each invocation updates its own texels in place: the current slots are both read and
    // written, and no chain is rotated.
    bind_image_texture(ctx, N::Velocity, 0, 0, Image_Access::Write_Only);
    bind_image_texture(ctx, data, 1, 0, Image_Access::Write_Only);
    bind_image_texture(ctx, N::Extra_Divergence, 2, 0, Image_Access::Write_Only);
    Texture_Size size = chain_of(*ctx, N::Velocity).size;
    size = {size.w * U, size.h * U, size.d * U};

    // The work groups that no emitter reaches run the program without sources (with the global
    // forces); the others the whole one. The program without sources holds a shape stack of one
    // entry: a global force with a mask keeps the whole program everywhere.
    const Program_Type sourceless = sim.simulation_mode == Simulation_Mode::Colored_Smoke
                                        ? Program_Type::Inject_Colored_Smoke_Sourceless
                                        : Program_Type::Inject_Combustion_Sourceless;
    const bool global_masks = sim.advection_uniforms.sim.num_forces > 0 && global_forces_have_masks(sim);
    const bool split = !ctx->plain_passes && !global_masks && program_handle(*ctx, sourceless) != 0;
    const Group_Box all = {{0, 0, 0}, {(size.w + 7) / 8, (size.h + 7) / 8, (size.d + 7) / 8}};
    const Group_Box reached = split ? emitter_group_box(injection_source_boxes(sim), sim.advection_uniforms._.emitterCount,
                                                        {size.w, size.h, size.d}, U)
                                    : all;
    const auto dispatch_box = [&](Program_Type p, const Group_Box &box) {
        if (box.lo[0] >= box.hi[0] || box.lo[1] >= box.hi[1] || box.lo[2] >= box.hi[2]) return;
        set_uniforms(p);
        set_uniform_ivec3(ctx, p, "u_origin", i32(8 * box.lo[0]), i32(8 * box.lo[1]), i32(8 * box.lo[2]));
        dispatch_compute(ctx, p, 8 * (box.hi[0] - box.lo[0]), 8 * (box.hi[1] - box.lo[1]), 8 * (box.hi[2] - box.lo[2]));
    };
    // Variants without the stages that cannot act, and for the shapes' own operation types
    // only: the driver may otherwise evaluate every type's code at every voxel of the box.
    const std::string stages = ctx->plain_passes ? std::string() : injection_stage_defines(sim);
    {
        std::optional<Program_Variant_Scope> variant;
        if (!ctx->plain_passes) variant.emplace(ctx, program, stages + sdf_type_defines(sim.uniforms_distance_ops));
        dispatch_box(program, reached);
    }
    if (split) {
        // One dispatch over the whole grid whose groups inside the sources' box return at once:
        // the driver spreads it over all its threads, where the slabs around the box were up to
        // six dispatches, some of a few groups each.
        const Program_Variant_Scope variant(ctx, sourceless, stages);
        set_uniform_ivec3(ctx, sourceless, "u_skip_lo", i32(8 * reached.lo[0]), i32(8 * reached.lo[1]),
                          i32(8 * reached.lo[2]));
        set_uniform_ivec3(ctx, sourceless, "u_skip_hi", i32(8 * reached.hi[0]), i32(8 * reached.hi[1]),
                          i32(8 * reached.hi[2]));
        dispatch_box(sourceless, all);
    }
    gl::api.MemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
}

namespace {

// Runs a cubic advection pass in the faster of its two forms (they give the same fields within
// the rounding of the half floats). On its first use each runs once untimed (a software driver
// compiles a program for its samplers on its first dispatch, which would favour the form it
// already compiled), then twice in turn, timed, and keeps the shorter of its two times, so that
// one stall of a loaded machine does not pick the slower form for the whole session; the one run
// last leaves its output. `ctx->plain_passes` keeps the form with the shared-memory path.
void advect_in_faster_form(Context *ctx, Program_Type program, void (*pass)(Context *, Program_Type)) {
    const Program_Type texture = advection_texture_program(program);
    if (ctx->plain_passes || texture == Program_Type::Invalid || program_handle(*ctx, texture) == 0) {
        pass(ctx, program);
        return;
    }
    u8 &form = ctx->advection_form[usize(program)];
    if (form == 0) {
        using Clock = std::chrono::steady_clock;
        const auto timed = [&](Program_Type p) {
            gl::api.Finish();
            const auto start = Clock::now();
            pass(ctx, p);
            gl::api.Finish();
            return std::chrono::duration<f64>(Clock::now() - start).count();
        };
        pass(ctx, program);
        pass(ctx, texture);
        f64 shared_seconds = timed(program);
        f64 texture_seconds = timed(texture);
        shared_seconds = std::min(shared_seconds, timed(program));
        texture_seconds = std::min(texture_seconds, timed(texture));
        form = texture_seconds <= shared_seconds ? 2 : 1;
        core::log_info("%s: %.2f ms with shared memory, %.2f ms from the textures; using the %s", program_name(program),
                       shared_seconds * 1e3, texture_seconds * 1e3, form == 2 ? "textures" : "shared memory");
        return;
    }
    pass(ctx, form == 2 ? texture : program);
}

}  // namespace

void do_advect(Context *ctx) {
    Simulation_Context &sim = ctx->sim_ctx;
    const Gpu_Section section("Sim: Advection");
    const bool upscaling = sim.upscaling != Upscaler_Setting::None;
    const bool upscale_passes = upscaling && !sim.fast_upscaler;

    // 1, 2. Voxel data inside colliders, from the masks of the previous step.
    do_extrapolate_collider_voxels(ctx, "Extrapolate Collider Voxel Data", N::Advection, 1);
    if (upscaling)
        do_extrapolate_collider_voxels(ctx, "Extrapolate UpscaledCollider Voxel Data", N::Advection_Upscaled,
                                       upscale_factor(sim.upscaling));

    // 3. Transport.
    {
        const Gpu_Section only("Sim: Only Advection");
        advect_in_faster_form(ctx,
                              advection_program(sim.voxel_advection_mode, sim.velocity_advection_mode,
                                                sim.advection_accuracy, false),
                              do_advect_forward);
        if (upscale_passes)
            advect_in_faster_form(ctx,
                                  advection_program(sim.voxel_advection_mode, sim.velocity_advection_mode,
                                                    sim.advection_accuracy, true),
                                  do_advect_upscale);
        rotate(ctx, N::Velocity);
        rotate(ctx, N::Advection);
        if (upscale_passes) rotate(ctx, N::Advection_Upscaled);
    }

    // 4. No variant holds a shape stack deeper than 21: nothing is injected this step.
    Program_Type inject = Program_Type::Invalid;
    if (!injection_program(sim.simulation_mode, sim.uniforms_distance_ops_max_depth, &inject)) return;

    // 5. Sources, combustion and forces.
    const Gpu_Section non("Sim: Non Advection");
    const GLuint zero = 0;
    gl::api.ClearNamedBufferData(sim.ssbo_bounds_reduction, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    gl::api.BindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, sim.ssbo_bounds_reduction);
    do_inject(ctx, inject, false);
    if (upscale_passes) do_inject(ctx, inject, true);
}

void upload_storage_records(u32 buffer, const void *records, usize count, usize record_bytes, usize capacity,
                            const char *what) {
    if (count == 0 || buffer == 0) return;
    if (count > capacity) {
        core::log_warning("%s: %d records do not fit the buffer of %d; the rest are left out", what, count, capacity);
        count = capacity;
    }
    gl::api.NamedBufferSubData(buffer, 0, GLsizeiptr(count * record_bytes), records);
}

}  // namespace fumoraxy_simulator
