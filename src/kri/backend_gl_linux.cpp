/*
 * Wraps the SDL calls that create, delete and present an OpenGL 4.5 core context, and tests
 * whether a capture library is already in the process.
 */
#include "kri/kri_internal.h"

#include "core/leave_point.h"

#include <SDL.h>
#include <dlfcn.h>

namespace kri {

void *gl_create_context(SDL_Window *window, bool debug, std::string *error) {
    // SDL reads these attributes when it creates the context, so they have to be set first. error
    // is written only on failure and must not be null.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS,
                        SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG | (debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0));
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) *error = window ? SDL_GetError() : "no window";
    return context;
}

void gl_delete_context(void *context) {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

// The swap may wait for the driver to finish the frame: a leave point (core/leave_point.h).
void gl_swap_window(SDL_Window *window) {
    const core::Leave_Point point(core::Leave_Kind::Gpu_Work);
    SDL_GL_SwapWindow(window);
}

void *gl_get_proc_address(const char *name) { return SDL_GL_GetProcAddress(name); }

bool capture_library_loaded() {
    // RTLD_NOLOAD returns a handle only if the library is already resident; that handle adds a
    // reference, which dlclose gives back.
    void *lib = dlopen("librenderdoc.so", RTLD_NOW | RTLD_NOLOAD);
    if (lib) dlclose(lib);
    return lib != nullptr;
}

}  // namespace kri
