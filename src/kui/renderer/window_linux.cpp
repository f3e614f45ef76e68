#include "kui/renderer/kui_renderer_internal.h"

#include <SDL.h>

namespace kui_renderer {

void *create_window_gl_context(void *window, std::string *error) {
    SDL_GLContext context = SDL_GL_CreateContext(static_cast<SDL_Window *>(window));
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

void delete_window_gl_context(void *context) {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

void swap_window(void *window) { SDL_GL_SwapWindow(static_cast<SDL_Window *>(window)); }

}  // namespace kui_renderer
