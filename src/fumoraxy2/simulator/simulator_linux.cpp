/*
 * Makes the SDL calls behind the simulator's window events and worker GL contexts. A worker
 * context shares objects with the context current on the calling thread, so creation and
 * destruction need that context current, and both bind it again before they return. A worker
 * thread makes its pair current, and releases it before the pair is destroyed.
 */
#include "fumoraxy2/simulator/context.h"

#include <SDL.h>

namespace fumoraxy_simulator {

void pump_window_events() { SDL_PumpEvents(); }

// The result may be shorter than `count`, or empty without a current context: the first failed
// creation ends the loop and the earlier contexts are kept.
std::vector<Worker_Gl_Context> create_worker_gl_contexts(usize count) {
    std::vector<Worker_Gl_Context> out;
    SDL_Window *window = SDL_GL_GetCurrentWindow();
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (!window || !current) return out;
    // The new contexts take the current one's version, profile and flags.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    for (usize i = 0; i < count; ++i) {
        SDL_GLContext context = SDL_GL_CreateContext(window);
        // Creating a context makes it current; the caller's context must stay current.
        SDL_GL_MakeCurrent(window, current);
        if (!context) break;
        out.push_back(Worker_Gl_Context{window, context});
    }
    // SDL keeps attributes between calls, so a later, unrelated context would share too.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    return out;
}

void destroy_worker_gl_contexts(std::span<const Worker_Gl_Context> contexts) {
    SDL_Window *window = SDL_GL_GetCurrentWindow();
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    for (const Worker_Gl_Context &c : contexts) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(c.context));
    if (window && current) SDL_GL_MakeCurrent(window, current);
}

bool make_worker_gl_context_current(const Worker_Gl_Context &context) {
    return SDL_GL_MakeCurrent(static_cast<SDL_Window *>(context.window), static_cast<SDL_GLContext>(context.context)) ==
           0;
}

void release_worker_gl_context(const Worker_Gl_Context &context) {
    SDL_GL_MakeCurrent(static_cast<SDL_Window *>(context.window), nullptr);
}

}  // namespace fumoraxy_simulator
