// The caption buttons' window operations on the SDL window.
#include "fumoraxy2/main_window/main_window.h"

#include "kui/sdl/kui_sdl.h"

#include <SDL2/SDL.h>

namespace main {

// Passes the caption buttons' operations on to SDL. Without a window each operation does nothing
// and the maximized query answers false; the state is read from SDL's flags each time, so no copy
// can go stale.
bool window_maximized(kui_sdl::Context *platform) {
    return platform->window && (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MAXIMIZED) != 0;
}
void maximize_window(kui_sdl::Context *platform) {
    if (platform->window) SDL_MaximizeWindow(platform->window);
}
void restore_window(kui_sdl::Context *platform) {
    if (platform->window) SDL_RestoreWindow(platform->window);
}
void minimize_window(kui_sdl::Context *platform) {
    if (platform->window) SDL_MinimizeWindow(platform->window);
}

}  // namespace main
