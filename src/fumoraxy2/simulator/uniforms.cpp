/*
 * Sends uniform values to GL by name, for single values and for the whole advection block. Each
 * typed setter goes through locate(), which makes the program current and looks the name up in the
 * map kept with the built program; a name without a location is skipped. When uniform_name_check
 * is on, a missing name is also compared with the names declared by the program's shader sources,
 * so that an unused uniform can be told from a mistyped one. The block setters at the end are
 * built from the typed setters, so the same lookup and check cover their fields.
 */
#include "fumoraxy2/simulator/uniforms.h"

#include "fumoraxy2/simulator/context.h"
#include "core/log.h"
#include "fumoraxy2/simulator/program_build.h"
#include "fumoraxy2/simulator/shader.h"
#include "gl/gl.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace fumoraxy_simulator {

namespace {

// Takes a const context but may still change it, as a deferred program is built here on first
// need. The result points into ctx.programs, so it must not be held across anything that replaces
// that entry.
const Uniform_Map *uniforms_of(const Context &ctx, Program_Type program) {
    build_deferred_program(const_cast<Context *>(&ctx), program);  // see program_handle
    const usize i = usize(program);
    // Checked before the index is used; a program outside the table gives null, just like an entry
    // that holds neither a compute nor a raster program.
    if (i >= ctx.programs.size()) return nullptr;
    if (const auto *c = std::get_if<Program_Compute>(&ctx.programs[i])) return &c->uniforms;
    if (const auto *r = std::get_if<Program_Raster>(&ctx.programs[i])) return &r->uniforms;
    return nullptr;
}

// Per shader file, the uniform names that some row using it declares once preprocessed.
const std::set<std::string, std::less<>> &declared_uniforms(Program_Type program) {
    static std::map<Program_Type, std::set<std::string, std::less<>>> cache;
    auto it = cache.find(program);
    if (it != cache.end()) return it->second;
    std::set<std::string, std::less<>> names;
    const Program_Row &row = program_row(program);
    const Shader_Sources sources = default_shader_sources();
    // Rows that share all three file names are variants of one shader and differ in their
    // constants. Their names are joined: if one variant declares a uniform under a constant and
    // another does not, setting it on either is accepted.
    for (const Program_Row &other : program_rows()) {
        if (other.filename_compute != row.filename_compute || other.filename_vertex != row.filename_vertex ||
            other.filename_fragment != row.filename_fragment)
            continue;
        for (std::string_view path : {other.filename_compute, other.filename_vertex, other.filename_fragment}) {
            // A row leaves the stages it does not use empty, so there is nothing to read for them.
            if (path.empty()) continue;
            // Fresh for each stage and variant, so that no include record carries over from the
            // text processed before.
            Include_Set includes;
            std::array<u32, 3> local_size{};
            std::string text;
            // Only the first consts_cnt entries of the array are passed. A file that fails to
            // preprocess adds no names, and the loop goes on with the rest.
            if (shader_preprocess(sources, path, std::span(other.consts.data(), usize(other.consts_cnt)), &includes,
                                  &local_size, &text))
                gl::collect_declared_uniforms(text, &names);
        }
    }
    return cache.emplace(program, std::move(names)).first->second;
}

// A set of a name that the program does not have: fine when the compiler dropped an unused
// uniform, a mistake when no variant of the program declares it at all.
void check_undeclared(Program_Type program, std::string_view name) {
    // Leaves before declared_uniforms(), so with the check off a missing name costs no
    // preprocessing.
    if (!uniform_name_check) return;
    if (gl::uniform_declared(declared_uniforms(program), name)) return;
    core::log_error("Uniform %q is declared by no variant of %v", std::string(name), program);
    if (undeclared_uniform_hook) undeclared_uniform_hook(program, name);
}

// Makes the program current, then gives the location of `name`, or -1 when there is none.
GLint locate(Context *ctx, Program_Type program, std::string_view name) {
    // Has to come before the caller's gl::api.Uniform call, which writes to whichever program is
    // current. The program stays current afterwards, even when the name is not found.
    use_program(ctx, program);
    const Uniform_Info *info = find_uniform(*ctx, program, name);
    if (!info) check_undeclared(program, name);
    return info ? info->location : -1;
}

}  // namespace

#ifdef NDEBUG
// With NDEBUG a missing name is skipped without a message; the flag can still be turned on at run
// time.
bool uniform_name_check = false;
#else
bool uniform_name_check = true;
#endif
// Called after the error is logged, and only while uniform_name_check is on. Null means no hook.
void (*undeclared_uniform_hook)(Program_Type program, std::string_view name) = nullptr;

// Gives null for a missing name without logging, so it can be used to probe whether a program has
// a uniform. The pointer refers to the program's own map entry and lives no longer than that.
const Uniform_Info *find_uniform(const Context &ctx, Program_Type program, std::string_view name) {
    const Uniform_Map *uniforms = uniforms_of(ctx, program);
    if (!uniforms || uniforms->empty()) return nullptr;
    const auto it = uniforms->find(name);
    return it == uniforms->end() ? nullptr : &it->second;
}

void set_uniform_int(Context *ctx, Program_Type program, std::string_view name, i32 v) {
    // Location 0 is valid in GL, hence the test for >= 0 rather than for non-zero. The other
    // setters follow the same pattern.
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform1i(at, v);
}

void set_uniform_bool(Context *ctx, Program_Type program, std::string_view name, bool v) {
    // GL has no call for bool uniforms; they are set through the integer one as 0 or 1.
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform1i(at, v ? 1 : 0);
}

void set_uniform_float(Context *ctx, Program_Type program, std::string_view name, f32 v) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform1f(at, v);
}

void set_uniform_vec2(Context *ctx, Program_Type program, std::string_view name, f32 x, f32 y) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform2f(at, x, y);
}

void set_uniform_vec3(Context *ctx, Program_Type program, std::string_view name, f32 x, f32 y, f32 z) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform3f(at, x, y, z);
}

void set_uniform_vec4(Context *ctx, Program_Type program, std::string_view name, f32 x, f32 y, f32 z, f32 w) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform4f(at, x, y, z, w);
}

void set_uniform_ivec2(Context *ctx, Program_Type program, std::string_view name, i32 x, i32 y) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform2i(at, x, y);
}

void set_uniform_ivec3(Context *ctx, Program_Type program, std::string_view name, i32 x, i32 y, i32 z) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform3i(at, x, y, z);
}

void set_uniform_ivec4(Context *ctx, Program_Type program, std::string_view name, i32 x, i32 y, i32 z, i32 w) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform4i(at, x, y, z, w);
}

// Kept apart from set_uniform_int because GL rejects Uniform1i on a uniform declared uint with an
// invalid operation error, leaving the old value in place.
void set_uniform_uint(Context *ctx, Program_Type program, std::string_view name, u32 v) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform1ui(at, v);
}

void set_uniform_uvec3(Context *ctx, Program_Type program, std::string_view name, u32 x, u32 y, u32 z) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform3ui(at, x, y, z);
}

void set_uniform_uvec4(Context *ctx, Program_Type program, std::string_view name, u32 x, u32 y, u32 z, u32 w) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform4ui(at, x, y, z, w);
}

void set_uniform_mat4(Context *ctx, Program_Type program, std::string_view name, const Mat4 &m) {
    // One matrix, not transposed: GL reads the floats of m as they lie in memory, column by
    // column.
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.UniformMatrix4fv(at, 1, GL_FALSE, m.data());
}

namespace {

void set_vec3(Context *ctx, Program_Type program, std::string_view name, const std::array<f32, 3> &v) {
    set_uniform_vec3(ctx, program, name, v[0], v[1], v[2]);
}

// Keeps the emitter loop within 0 to max_advect_emitters: -3 becomes 0, and max_advect_emitters +
// 1 becomes max_advect_emitters.
i32 clamped_emitter_count(i32 count) { return std::clamp(count, 0, max_advect_emitters); }

}  // namespace

// Each shader name is the field name with "sim_" in front, so renaming a uniform in the shader
// means changing the string here too. The setter must match the type declared in the shader, as
// with flags, which goes through the uint one.
void set_uniforms_advect_simulation(Context *ctx, Program_Type program, const Uniforms_Advect &block) {
    const Uniforms_Advect_Simulation &s = block.sim;
    const Program_Type p = program;
    set_uniform_ivec3(ctx, p, "sim_num_voxels", s.num_voxels[0], s.num_voxels[1], s.num_voxels[2]);
    set_uniform_float(ctx, p, "sim_dt", s.dt);
    set_uniform_float(ctx, p, "sim_buoyancy", s.buoyancy);
    set_uniform_float(ctx, p, "sim_smoke_weight", s.smoke_weight);
    set_uniform_float(ctx, p, "sim_force_tightness", s.force_tightness);
    set_uniform_float(ctx, p, "sim_fuel_weight", s.fuel_weight);
    set_uniform_int(ctx, p, "sim_mask_shape", s.mask_shape);
    set_uniform_float(ctx, p, "sim_mask_intensity", s.mask_intensity);
    set_uniform_float(ctx, p, "sim_extinction_smoke_temperature", s.extinction_smoke_temperature);
    set_uniform_float(ctx, p, "sim_extinction_flames_loss", s.extinction_flames_loss);
    set_uniform_float(ctx, p, "sim_extinction_smoke_gain", s.extinction_smoke_gain);
    set_uniform_float(ctx, p, "sim_combustion_flames_gain", s.combustion_flames_gain);
    set_uniform_float(ctx, p, "sim_combustion_temperature_gain", s.combustion_temperature_gain);
    set_uniform_float(ctx, p, "sim_combustion_fuel_loss", s.combustion_fuel_loss);
    set_uniform_float(ctx, p, "sim_combustion_ignition_temperature", s.combustion_ignition_temperature);
    set_uniform_float(ctx, p, "sim_smoke_dissipation", s.smoke_dissipation);
    set_uniform_float(ctx, p, "sim_flames_dissipation", s.flames_dissipation);
    set_uniform_float(ctx, p, "sim_combustion_gas_release", s.combustion_gas_release);
    set_uniform_float(ctx, p, "sim_temperature_cooling", s.temperature_cooling);
    set_uniform_float(ctx, p, "sim_fuel_OIF", s.fuel_OIF);
    set_uniform_float(ctx, p, "sim_mask_distance", s.mask_distance);
    set_vec3(ctx, p, "sim_advection_offset", s.advection_offset);
    set_uniform_float(ctx, p, "sim_overall_gravity", s.overall_gravity);
    set_uniform_float(ctx, p, "sim_force_dissipation_rate", s.force_dissipation_rate);
    set_uniform_float(ctx, p, "sim_fuel_dissipation", s.fuel_dissipation);
    set_uniform_float(ctx, p, "sim_fuel_dissipation_rate", s.fuel_dissipation_rate);
    set_uniform_float(ctx, p, "sim_smoke_dissipation_rate", s.smoke_dissipation_rate);
    set_uniform_float(ctx, p, "sim_flames_dissipation_rate", s.flames_dissipation_rate);
    set_uniform_float(ctx, p, "sim_shredding_threshold_width", s.shredding_threshold_width);
    set_vec3(ctx, p, "sim_wind_direction", s.wind_direction);
    set_uniform_float(ctx, p, "sim_wind_speed", s.wind_speed);
    set_uniform_float(ctx, p, "sim_wind_chaos", s.wind_chaos);
    set_uniform_float(ctx, p, "sim_shredding_intensity", s.shredding_intensity);
    set_uniform_float(ctx, p, "sim_shredding_temp_threshold", s.shredding_temp_threshold);
    set_vec3(ctx, p, "sim_wind_randomization", s.wind_randomization);
    set_uniform_float(ctx, p, "sim_combustion_prog_combustion", s.combustion_prog_combustion);
    set_uniform_float(ctx, p, "sim_combustion_prog_extinction", s.combustion_prog_extinction);
    set_uniform_int(ctx, p, "sim_start_forces", s.start_forces);
    set_uniform_int(ctx, p, "sim_num_forces", s.num_forces);
    set_uniform_float(ctx, p, "sim_flames_oxygen_weight", s.flames_oxygen_weight);
    set_uniform_uint(ctx, p, "sim_flags", s.flags);
    // The emitters travel with the simulation values, so one call uploads the entire block.
    set_uniforms_advect_emitters(ctx, p, block._);
}

// Sets one element of the shader's emitter array. GL exposes each member of a struct array as a
// uniform of its own, so every field is looked up by its full name. The index is not checked here;
// set_uniforms_advect_emitters passes only clamped ones.
void set_uniforms_advect_emitter(Context *ctx, Program_Type program, const Uniforms_Advect_Emitter &e, i32 index) {
    char name[64];
    // Builds the full name, for example index 2 and "flags" give "emitter[2].flags". The view
    // points into the shared buffer and is overwritten by the next call, so use it at once and
    // never take two in one statement.
    const auto field = [&](const char *field_name) {
        std::snprintf(name, sizeof name, "emitter[%d].%s", index, field_name);
        return std::string_view(name);
    };
    const Program_Type p = program;
    set_uniform_float(ctx, p, field("emit_pulse_cycle"), e.emit_pulse_cycle);
    set_uniform_float(ctx, p, field("temperature_strength"), e.temperature_strength);
    set_uniform_float(ctx, p, field("fuel_strength"), e.fuel_strength);
    set_uniform_float(ctx, p, field("smoke_strength"), e.smoke_strength);
    set_uniform_float(ctx, p, field("fuel_max"), e.fuel_max);
    set_uniform_float(ctx, p, field("smoke_max"), e.smoke_max);
    set_uniform_float(ctx, p, field("temperature_max"), e.temperature_max);
    set_uniform_float(ctx, p, field("fuel_rate"), e.fuel_rate);
    set_uniform_float(ctx, p, field("smoke_rate"), e.smoke_rate);
    set_uniform_float(ctx, p, field("temperature_rate"), e.temperature_rate);
    set_vec3(ctx, p, field("smoke_primary_color"), e.smoke_primary_color);
    set_uniform_float(ctx, p, field("fuel_tightness"), e.fuel_tightness);
    set_uniform_float(ctx, p, field("emit_active"), e.emit_active);
    set_uniform_float(ctx, p, field("smoke_tightness"), e.smoke_tightness);
    set_uniform_float(ctx, p, field("emission_smoothness"), e.emission_smoothness);
    set_uniform_float(ctx, p, field("emit_pulse_active"), e.emit_pulse_active);
    set_uniform_float(ctx, p, field("temperature_tightness"), e.temperature_tightness);
    set_uniform_float(ctx, p, field("divergence_rate"), e.divergence_rate);
    set_uniform_float(ctx, p, field("velocity_transfer"), e.velocity_transfer);
    set_uniform_int(ctx, p, field("start_shapes"), e.start_shapes);
    set_uniform_int(ctx, p, field("num_shapes"), e.num_shapes);
    set_uniform_int(ctx, p, field("start_forces"), e.start_forces);
    set_uniform_int(ctx, p, field("num_forces"), e.num_forces);
    set_uniform_float(ctx, p, field("divergence_rnd_scale"), e.divergence_rnd_scale);
    set_uniform_float(ctx, p, field("divergence_rnd_intensity"), e.divergence_rnd_intensity);
    set_uniform_int(ctx, p, field("divergence_rnd_seed"), e.divergence_rnd_seed);
    set_uniform_float(ctx, p, field("divergence_rnd_speed"), e.divergence_rnd_speed);
    set_vec3(ctx, p, field("emitter_albedo"), e.emitter_albedo);
    set_vec3(ctx, p, field("emitter_emissive"), e.emitter_emissive);
    set_uniform_uint(ctx, p, field("flags"), e.flags);
}

void set_uniforms_advect_emitters(Context *ctx, Program_Type program, const Uniforms_Advect_Limited &block) {
    const i32 count = clamped_emitter_count(block.emitterCount);
    // Elements from count upwards are not touched and keep their earlier values, since GL stores
    // uniforms with the program. If the count drops from 3 to 1, emitter[1] and emitter[2] still
    // hold old data, and emitterCount is what tells the shader so.
    for (i32 i = 0; i < count; ++i) set_uniforms_advect_emitter(ctx, program, block.emitter[usize(i)], i);
    // Sends the clamped count, not the one in the block, so that it agrees with the number of
    // elements just uploaded.
    set_uniform_int(ctx, program, "emitterCount", count);
}

}  // namespace fumoraxy_simulator
