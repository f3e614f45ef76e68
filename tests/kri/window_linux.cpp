#include "gl_window.h"

#include <SDL.h>

namespace kri_test {

SDL_Window *open_gl_window(int width, int height, std::string *error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = SDL_GetError();
        return nullptr;
    }
    SDL_Window *w = SDL_CreateWindow("kri test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) {
        *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return w;
}

// SDL's video stays up for the rest of the process: stopping it unloads the OpenGL library, and
// the leak checker can then no longer tell the driver's own allocations apart.
void close_gl_window(SDL_Window *window) { SDL_DestroyWindow(window); }

}  // namespace kri_test
