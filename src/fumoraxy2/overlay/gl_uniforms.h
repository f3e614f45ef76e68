// The overlay programs' uniform calls: each value looked up by name in the program's location
// cache right before it is set, every f64 narrowed to f32 at the call; and the draw of a shape
// slot.
#pragma once

#include "fumoraxy2/overlay/overlay_internal.h"
#include "fumoraxy2/shader/shader.h"
#include "gl/gl.h"

namespace overlay::detail {

inline void set_mat4(shader::Render_Program *p, const char *name, const Mat4d &m) {
    f32 f[16];
    for (int i = 0; i < 16; ++i) f[i] = (f32)m[(size_t)i];
    gl::api.UniformMatrix4fv(shader::get_loc(p, name), 1, GL_FALSE, f);
}
inline void set_int(shader::Render_Program *p, const char *name, i64 v) { gl::api.Uniform1i(shader::get_loc(p, name), (GLint)v); }
inline void set_float(shader::Render_Program *p, const char *name, f64 v) { gl::api.Uniform1f(shader::get_loc(p, name), (f32)v); }
inline void set_vec2(shader::Render_Program *p, const char *name, const F64x2 &v) {
    gl::api.Uniform2f(shader::get_loc(p, name), (f32)v[0], (f32)v[1]);
}
inline void set_vec3(shader::Render_Program *p, const char *name, const F64x3 &v) {
    gl::api.Uniform3f(shader::get_loc(p, name), (f32)v[0], (f32)v[1], (f32)v[2]);
}
inline void set_vec4(shader::Render_Program *p, const char *name, const F64x4 &v) {
    gl::api.Uniform4f(shader::get_loc(p, name), (f32)v[0], (f32)v[1], (f32)v[2], (f32)v[3]);
}

inline void set_normals(shader::Render_Program *p, const std::array<F64x3, 4> &n) {
    f32 f[16];
    for (int i = 0; i < 4; ++i) {
        f[i * 4 + 0] = (f32)n[(size_t)i][0];
        f[i * 4 + 1] = (f32)n[(size_t)i][1];
        f[i * 4 + 2] = (f32)n[(size_t)i][2];
        f[i * 4 + 3] = 1;
    }
    gl::api.Uniform4fv(shader::get_loc(p, "normals"), 4, f);
}

inline void draw_slot(const Context *ctx, Shape_Slot slot) {
    const Slot_Range &r = ctx->slots[(size_t)slot];
    if (r.count > 0) gl::api.DrawArrays(GL_TRIANGLES, (GLint)r.first, (GLsizei)r.count);
}

}  // namespace overlay::detail
