// A real SDL window with the "gl" renderer on it for the UI tests, and the GL errors the
// driver reported (the back end makes its own context, so the tests install their own debug
// callback on it).
#pragma once

#include "gl/gl.h"
#include "kui/renderer/kui_renderer.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace kui_test {

inline std::vector<std::string> gl_errors;

inline void APIENTRY on_gl_debug(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar *message, const void *) {
    if (type == GL_DEBUG_TYPE_ERROR || type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR) gl_errors.push_back(message);
}

// False with SDL's or the renderer's reason logged; the window is kept for the process.
inline bool open_ui_window(SDL_Window **window, kui_renderer::Renderer *renderer, int w, int h, bool shown) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_DEBUG_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    *window = SDL_CreateWindow("kui test", 0, 0, w, h, SDL_WINDOW_OPENGL | (shown ? 0 : SDL_WINDOW_HIDDEN));
    if (!*window) return false;
    kui_renderer::Backend_Options options;
    options.window = *window;
    options.backend = "gl";
    if (!kui_renderer::init(renderer, options)) return false;
    gl::api.Enable(GL_DEBUG_OUTPUT);
    gl::api.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    gl::api.DebugMessageCallback(on_gl_debug, nullptr);
    return true;
}

}  // namespace kui_test
