// Uniform setters: set a uniform of a program by name. Each makes the program current through
// the context's cache, looks the name up in the uniforms collected when the program was linked
// and writes the value at the stored location. A name the program does not have (or that the
// compiler removed) is ignored, so a pass may set one list of uniforms on every variant of a
// program family; in debug builds a name that no variant declares is reported (below). No
// setter queries GL.
//
// Main thread only. Matrices are sixteen floats in column order (GL's, no transposition).
#pragma once

#include "fumoraxy2/simulator/shader_programs.h"
#include "fumoraxy2/simulator/uniform_types.h"

#include <string_view>

namespace fumoraxy_simulator {

struct Context;

void set_uniform_int(Context *ctx, Program_Type program, std::string_view name, i32 v);
void set_uniform_bool(Context *ctx, Program_Type program, std::string_view name, bool v);
void set_uniform_float(Context *ctx, Program_Type program, std::string_view name, f32 v);
void set_uniform_vec2(Context *ctx, Program_Type program, std::string_view name, f32 x, f32 y);
void set_uniform_vec3(Context *ctx, Program_Type program, std::string_view name, f32 x, f32 y,
                      f32 z);
void set_uniform_vec4(Context *ctx, Program_Type program, std::string_view name, f32 x, f32 y,
                      f32 z, f32 w);
void set_uniform_ivec2(Context *ctx, Program_Type program, std::string_view name, i32 x, i32 y);
void set_uniform_ivec3(Context *ctx, Program_Type program, std::string_view name, i32 x, i32 y,
                       i32 z);
void set_uniform_ivec4(Context *ctx, Program_Type program, std::string_view name, i32 x, i32 y,
                       i32 z, i32 w);
void set_uniform_uint(Context *ctx, Program_Type program, std::string_view name, u32 v);
void set_uniform_uvec3(Context *ctx, Program_Type program, std::string_view name, u32 x, u32 y,
                       u32 z);
void set_uniform_uvec4(Context *ctx, Program_Type program, std::string_view name, u32 x, u32 y,
                       u32 z, u32 w);
void set_uniform_mat4(Context *ctx, Program_Type program, std::string_view name, const Mat4 &m);

// The advection block: the 41 uploaded fields of `sim` as "sim_<field>" in field order, then
// `set_uniforms_advect_emitter` for each emitter below `_.emitterCount`, then the integer
// `emitterCount`. The count is clamped to 0..8 (the shaders hold eight emitters).
void set_uniforms_advect_simulation(Context *ctx, Program_Type program, const Uniforms_Advect &block);
// One emitter as "emitter[<index>].<field>", its 30 fields in upload order.
void set_uniforms_advect_emitter(Context *ctx, Program_Type program, const Uniforms_Advect_Emitter &emitter,
                                 i32 index);
// The emitters of a limited block and `emitterCount`, as the render passes upload them.
void set_uniforms_advect_emitters(Context *ctx, Program_Type program, const Uniforms_Advect_Limited &block);

// The check of the names set: a name that no variant of the program declares (after
// preprocessing) is logged at Error level and reported to the hook, which tests make a failure.
// On by default in debug builds.
extern bool uniform_name_check;
extern void (*undeclared_uniform_hook)(Program_Type program, std::string_view name);

// The stored uniform of a program, or null (for tests and diagnostics).
const Uniform_Info *find_uniform(const Context &ctx, Program_Type program, std::string_view name);

}  // namespace fumoraxy_simulator
