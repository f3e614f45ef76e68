// A GL entry-point table that records instead of drawing: state changes, programs, debug groups
// and draws as text in call order, and each uniform's last value by name.
#pragma once

#include "fumoraxy2/overlay/overlay.h"
#include "gl/gl.h"

#include <map>
#include <string>
#include <vector>

namespace overlay {

// The recording lambdas capture nothing, so all they gather ends up here, reached through the
// global `rec`. `calls` keeps every recorded entry in order, while `uniforms` holds one value per
// name, so a later upload replaces an earlier one and its position among the draws is lost.
struct Recorder {
    std::vector<std::string> calls;
    // Inverse of `locations`. Both are filled together in GetUniformLocation, and must stay in
    // step for a uniform write to find its name.
    std::map<GLint, std::string> names;  // location -> uniform name
    std::map<std::string, GLint> locations;
    std::map<std::string, std::vector<float>> uniforms;  // last value by name
};
// install() does not set this. It must point at a live Recorder before any recording entry is
// called, since the lambdas dereference it unchecked.
inline Recorder *rec = nullptr;

// The count check keeps operator[] from inserting an empty name for an unknown location. Writes to
// such locations, -1 for example, all share the key "?".
inline std::string name_of(GLint loc) { return rec->names.count(loc) ? rec->names[loc] : "?"; }

inline void install() {
    // Resets the whole table first, so an entry set earlier and not assigned below does not
    // survive.
    gl::api = gl::Api{};
    gl::api.GetUniformLocation = [](GLuint, const GLchar *name) -> GLint {
        auto it = rec->locations.find(name);
        if (it != rec->locations.end()) return it->second;
        // The size before insertion is the next free location: the first name gets 0, the second
        // 1. The program argument is ignored, so a name has one location across all programs, and
        // no lookup reports a missing uniform.
        const GLint loc = (GLint)rec->locations.size();
        rec->locations[name] = loc;
        rec->names[loc] = name;
        return loc;
    };
    gl::api.UseProgram = [](GLuint p) { rec->calls.push_back("use " + std::to_string(p)); };
    gl::api.Enable = [](GLenum c) { rec->calls.push_back("enable " + std::to_string(c)); };
    gl::api.Disable = [](GLenum c) { rec->calls.push_back("disable " + std::to_string(c)); };
    gl::api.DepthFunc = [](GLenum f) { rec->calls.push_back("depth " + std::to_string(f)); };
    gl::api.BlendEquation = [](GLenum) {};
    // The label is read by its length, not up to a terminator, so `n` must be the real character
    // count.
    gl::api.PushDebugGroup = [](GLenum, GLuint, GLsizei n, const GLchar *name) {
        rec->calls.push_back("push " + std::string(name, (size_t)n));
    };
    gl::api.PopDebugGroup = [] { rec->calls.push_back("pop"); };
    gl::api.BlendFunc = [](GLenum a, GLenum b) { rec->calls.push_back("blend " + std::to_string(a) + " " + std::to_string(b)); };
    gl::api.CullFace = [](GLenum) {};
    gl::api.Scissor = [](GLint x, GLint y, GLsizei w, GLsizei h) {
        rec->calls.push_back("scissor " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                             std::to_string(h));
    };
    gl::api.DrawArrays = [](GLenum, GLint first, GLsizei count) {
        rec->calls.push_back("draw " + std::to_string(first) + " " + std::to_string(count));
    };
    // Shares the "draw" prefix with DrawArrays and adds the instance count: first 0, count 6, 3
    // instances gives "draw 0 6 x3".
    gl::api.DrawArraysInstanced = [](GLenum, GLint first, GLsizei count, GLsizei n) {
        rec->calls.push_back("draw " + std::to_string(first) + " " + std::to_string(count) + " x" + std::to_string(n));
    };
    gl::api.BindBufferBase = [](GLenum, GLuint index, GLuint buffer) {
        rec->calls.push_back("storage " + std::to_string(index) + " " + std::to_string(buffer));
    };
    gl::api.ActiveTexture = [](GLenum) {};
    gl::api.BindTexture = [](GLenum, GLuint t) { rec->calls.push_back("texture " + std::to_string(t)); };
    // Integers are stored as floats so that one map serves every uniform type; they stay exact up
    // to 2^24.
    gl::api.Uniform3i = [](GLint l, GLint a, GLint b, GLint c) { rec->uniforms[name_of(l)] = {(float)a, (float)b, (float)c}; };
    gl::api.Uniform1i = [](GLint l, GLint v) { rec->uniforms[name_of(l)] = {(float)v}; };
    gl::api.Uniform1f = [](GLint l, GLfloat v) { rec->uniforms[name_of(l)] = {v}; };
    gl::api.Uniform2f = [](GLint l, GLfloat a, GLfloat b) { rec->uniforms[name_of(l)] = {a, b}; };
    gl::api.Uniform3f = [](GLint l, GLfloat a, GLfloat b, GLfloat c) { rec->uniforms[name_of(l)] = {a, b, c}; };
    gl::api.Uniform4f = [](GLint l, GLfloat a, GLfloat b, GLfloat c, GLfloat d) { rec->uniforms[name_of(l)] = {a, b, c, d}; };
    // Array elements are flattened, so n = 2 stores eight floats under one name.
    gl::api.Uniform4fv = [](GLint l, GLsizei n, const GLfloat *v) { rec->uniforms[name_of(l)] = std::vector<float>(v, v + 4 * n); };
    // Keeps just the first matrix, as passed; the count and the transpose flag are dropped.
    gl::api.UniformMatrix4fv = [](GLint l, GLsizei, GLboolean, const GLfloat *v) {
        rec->uniforms[name_of(l)] = std::vector<float>(v, v + 16);
    };
}

// The recorder tests' camera: 10 units in front of the origin on -y, looking along +y with z up.
inline void place_test_camera(Context &ctx) {
    ctx.camera_position = {0, -10, 0};
    ctx.camera_forward = {0, 1, 0};
    ctx.camera_right = {1, 0, 0};
    ctx.camera_up = {0, 0, 1};
    ctx.camera_fov = 90;
    ctx.view_projection = {1, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 10, -0.1, 10};
}

}  // namespace overlay
