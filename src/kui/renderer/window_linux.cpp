/*
 * Wraps SDL's OpenGL context calls behind untyped window and context pointers.
 * create_window_gl_context either returns a context that is current on the calling thread and
 * belongs to the caller, or fills in the error text and returns null. delete_window_gl_context
 * gives such a context back, while the version probe deletes its own before returning.
 */
#include "kui/renderer/kui_renderer_internal.h"

#include "core/log.h"

#include "core/leave_point.h"

#include <SDL.h>

namespace kui_renderer {

void *create_window_gl_context(void *window, std::string *error) {
    SDL_GLContext context = SDL_GL_CreateContext(static_cast<SDL_Window *>(window));
    // A driver that refuses a no-error context still gets a chance without it.
    int no_error = 0;
    if (!context && SDL_GL_GetAttribute(SDL_GL_CONTEXT_NO_ERROR, &no_error) == 0 && no_error) {
        core::log_warning("The OpenGL driver refused a no-error context (%v); asking for one with error checks",
                          SDL_GetError());
        // SDL keeps this setting, so later contexts are asked for with error checks too.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_NO_ERROR, 0);
        context = SDL_GL_CreateContext(static_cast<SDL_Window *>(window));
    }
    if (!context) {
        *error = SDL_GetError();
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(static_cast<SDL_Window *>(window), context) != 0) {
        *error = SDL_GetError();
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    return context;
}

std::string probe_window_gl_version(void *window) {
    // Clears the attributes set so far, so the probe asks for SDL's defaults; a context created
    // later needs its own set again.
    SDL_GL_ResetAttributes();
    // SDL makes the new context current, which the glGetString calls below need.
    SDL_GLContext context = SDL_GL_CreateContext(static_cast<SDL_Window *>(window));
    if (!context) return {};
    std::string found;
    using Get_String = const unsigned char *(*)(unsigned int);
    constexpr unsigned int gl_renderer = 0x1F01, gl_version = 0x1F02;
    if (auto get = reinterpret_cast<Get_String>(SDL_GL_GetProcAddress("glGetString"))) {
        const auto text = [&](unsigned int name) {
            const unsigned char *s = get(name);
            return s ? std::string(reinterpret_cast<const char *>(s)) : std::string();
        };
        // Version "4.6" and renderer "R" give "4.6, R"; without a version the result stays empty.
        found = text(gl_version);
        if (const std::string renderer = text(gl_renderer); !found.empty() && !renderer.empty())
            found += ", " + renderer;
    }
    SDL_GL_DeleteContext(context);
    return found;
}

void delete_window_gl_context(void *context) {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

// The swap may wait for the driver to finish the frame: a leave point (core/leave_point.h).
void swap_window(void *window) {
    const core::Leave_Point point(core::Leave_Kind::Gpu_Work);
    SDL_GL_SwapWindow(static_cast<SDL_Window *>(window));
}

}  // namespace kui_renderer
