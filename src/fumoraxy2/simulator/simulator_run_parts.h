// The passes of the simulation step that advect and inject: their uniforms, bindings,
// dispatches and chain rotations. `do_step` runs them through `do_advect`; they are declared
// here for the step and for the tests.
//
// Main thread only, with the programs built.
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"

#include <array>
#include <span>
#include <string>
#include <vector>
#include <string_view>

namespace fumoraxy_simulator {

struct Context;
struct Simulation_Context;

// The uniforms of one advection pass, computed in double precision from the settings and
// uploaded as 32-bit values.
struct Advection_Pass_Uniforms {
    std::array<i32, 3> num_velocity_voxels{};  // N
    std::array<i32, 3> num_voxel_voxels{};     // N, or U·N in the upscale pass
    std::array<f32, 3> dt_scaled{};            // 100·dt / N
    f32 dt = 0;                                // 100·dt
    std::array<f32, 3> advection_offset_scaled{};  // a / N
    std::array<f32, 3> advection_offset{};         // a, or U·a in the upscale pass
    std::array<f32, 3> uvw_scale{};                // 1 / N
    f32 upscale_scale = 1;                         // 1, or U
    f32 inverse_upscale_scale = 1;                 // 1, or 1 / U
    bool colored_smoke_mode = false;
    bool limit_voxels = false;
    bool limit_velocity = false;  // never in the upscale pass, which writes no velocity
    // The forward pass without an offset on a grid of powers of two: each voxel's trace starts
    // exactly at its own velocity texel's centre, and the pass runs its program's variant with
    // `trace_from_texel_define`.
    bool trace_from_texel = false;
};

// The uniforms of the forward pass (`upscale` false) or of the upscale pass. N, dt and the
// advection offset come from the `sim` block of `advection_uniforms`; a = advection offset ×
// dt / `voxel_size` is the step's offset in voxels (0 without a voxel size).
Advection_Pass_Uniforms advection_pass_uniforms(const Simulation_Context &sim, bool upscale);
inline constexpr std::string_view trace_from_texel_define = "#define ADVECT_TRACE_FROM_TEXEL 1\n";
void set_advection_pass_uniforms(Context *ctx, Program_Type program, const Advection_Pass_Uniforms &u);

// The "#define" lines of a program built for these operations: SDF_TYPE_USED is true for their
// types only, SDF_MODIFIERS_USED and SDF_BLENDS_USED for the kinds among them (see
// library_SDF.glinc).
std::string sdf_type_defines(std::span<const Distance_Op> ops);
// The "#define" lines of an injection program built for these settings: each optional stage
// (wind, shredding, the domain mask, the emitters' divergence noise, emitter and global forces)
// is left out where its settings are all exactly zero, so that it cannot act (see inject.glinc).
std::string injection_stage_defines(const Simulation_Context &sim);
// The "#define" lines of a program built for these forces (the first `forces_capacity`): the
// kinds of force, the noise forms, chaos and masks that none of them has are left out (see
// forces.glinc). `injection_stage_defines` adds them where forces act.
std::string force_kind_defines(std::span<const Force> forces);

// The injection program for the deepest emitter shape stack D: the `_2` to `_16` variant of
// the simulation mode's family; false when D is above 21 and the injection is skipped.
[[nodiscard]] bool injection_program(Simulation_Mode mode, i64 max_depth, Program_Type *out);

// Section "Sim: Advection": the collider extrapolations, the advection passes and the
// injection passes of one step.
void do_advect(Context *ctx);
// "Sim: Advect Only Forwards": velocity and data into the next slots of `Velocity` and
// `Advection` (not rotated here).
void do_advect_forward(Context *ctx, Program_Type program);
// "Sim: Only Advect Upscale": the upscaled data into the next slot of `Advection_Upscaled`.
void do_advect_upscale(Context *ctx, Program_Type program);
// Uploads the emitter shapes, forces and shape particles of the settings into their storage
// buffers (from offset 0, within the buffers' capacities) and binds them at 0, 1 and 2.
void upload_injection_buffers(Context *ctx);
// "Sim: Non Advect Forwards" (`upscale` false, velocity and data of the simulation grid) or
// "Sim: Non Advect Upscale" (the upscaled data only), in place on the current slots. The
// upscale pass relies on the uniforms and buffers of a forward pass before it.
void do_inject(Context *ctx, Program_Type program, bool upscale);

// Capacities of the shape, force and shape-particle storage buffers in records (the
// injection's, and those of the other passes that evaluate shapes).
inline constexpr usize distance_ops_capacity = 292;
inline constexpr usize forces_capacity = 32;
inline constexpr usize shape_particles_capacity = 1024;

// Writes `count` records of `record_bytes` each into a storage buffer from offset 0, at most
// `capacity` of them: the rest are left out with a warning naming `what`. Nothing is written
// for no records or no buffer.
void upload_storage_records(u32 buffer, const void *records, usize count, usize record_bytes, usize capacity,
                            const char *what);
template <class T>
void upload_storage_list(u32 buffer, const std::vector<T> &list, usize capacity, const char *what) {
    upload_storage_records(buffer, list.data(), list.size(), sizeof(T), capacity, what);
}

}  // namespace fumoraxy_simulator
