#include "fumoraxy2/simulator/uniforms.h"

#include "fumoraxy2/simulator/context.h"
#include "fumoraxy2/simulator/program_build.h"
#include "gl/gl.h"

namespace fumoraxy_simulator {

namespace {

const Uniform_Map *uniforms_of(const Context &ctx, Program_Type program) {
    const usize i = usize(program);
    if (i >= ctx.programs.size()) return nullptr;
    if (const auto *c = std::get_if<Program_Compute>(&ctx.programs[i])) return &c->uniforms;
    if (const auto *r = std::get_if<Program_Raster>(&ctx.programs[i])) return &r->uniforms;
    return nullptr;
}

// Makes the program current, then gives the location of `name`, or -1 when there is none.
GLint locate(Context *ctx, Program_Type program, std::string_view name) {
    use_program(ctx, program);
    const Uniform_Info *info = find_uniform(*ctx, program, name);
    return info ? info->location : -1;
}

}  // namespace

const Uniform_Info *find_uniform(const Context &ctx, Program_Type program, std::string_view name) {
    const Uniform_Map *uniforms = uniforms_of(ctx, program);
    if (!uniforms || uniforms->empty()) return nullptr;
    const auto it = uniforms->find(name);
    return it == uniforms->end() ? nullptr : &it->second;
}

void set_uniform_int(Context *ctx, Program_Type program, std::string_view name, i32 v) {
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.Uniform1i(at, v);
}

void set_uniform_bool(Context *ctx, Program_Type program, std::string_view name, bool v) {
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
    if (const GLint at = locate(ctx, program, name); at >= 0) gl::api.UniformMatrix4fv(at, 1, GL_FALSE, m.data());
}

}  // namespace fumoraxy_simulator
