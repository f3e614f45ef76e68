// The platform table over SDL2.
#include "plat/plat.h"

#include <SDL2/SDL.h>

namespace plat {

namespace {

SDL_Window *window_of(void *udata) { return static_cast<SDL_Window *>(udata); }

// The decoration sizes around the client area (top, left, bottom, right); zero for a
// borderless window or when the window manager does not tell.
std::array<int, 4> borders_of(SDL_Window *w) {
    std::array<int, 4> b{0, 0, 0, 0};
    // Zero borders make the outer rectangle equal to the client area, so both rectangle procedures
    // below work without decoration sizes.
    if (SDL_GetWindowBordersSize(w, &b[0], &b[1], &b[2], &b[3]) != 0) b = {0, 0, 0, 0};
    return b;
}

// The display procedures ignore udata and so need no window. The swap interval applies to the
// OpenGL context that is current on the calling thread, so one must be current before that call.
const Backend sdl_backend{
    .display_count =
        [](void *) {
            const int n = SDL_GetNumVideoDisplays();
            return i32(n < 0 ? 0 : n);
        },
    .desktop_size =
        [](void *, i32 display, std::array<i32, 2> *size) {
            SDL_DisplayMode mode{};
            if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return false;
            *size = {mode.w, mode.h};
            return true;
        },
    .display_dpi =
        [](void *, i32 display, f64 *dpi) {
            float h = 0;
            if (SDL_GetDisplayDPI(display, nullptr, &h, nullptr) != 0) return false;
            *dpi = h;
            return true;
        },
    .set_swap_interval = [](void *, i32 interval) { return SDL_GL_SetSwapInterval(interval) == 0; },
    .window_maximized =
        [](void *u) { return window_of(u) && (SDL_GetWindowFlags(window_of(u)) & SDL_WINDOW_MAXIMIZED) != 0; },
    .restore_window =
        [](void *u) {
            if (window_of(u)) SDL_RestoreWindow(window_of(u));
        },
    .maximize_window =
        [](void *u) {
            if (window_of(u)) SDL_MaximizeWindow(window_of(u));
        },
    .window_outer_rect =
        [](void *u, Rect *rect) {
            SDL_Window *w = window_of(u);
            if (!w) return false;
            int x = 0, y = 0, cw = 0, ch = 0;
            SDL_GetWindowPosition(w, &x, &y);
            SDL_GetWindowSize(w, &cw, &ch);
            // SDL's position and size are those of the client area, so the borders are added
            // around it. An 800 x 600 client area at (108, 130) with borders of 30 on top and 8
            // elsewhere gives {100, 100, 816, 638}.
            const std::array<int, 4> b = borders_of(w);
            *rect = {x - b[1], y - b[0], cw + b[1] + b[3], ch + b[0] + b[2]};
            return true;
        },
    .set_window_outer_rect =
        [](void *u, const Rect &rect) {
            SDL_Window *w = window_of(u);
            if (!w) return;
            // The reverse of the sum above: {100, 100, 816, 638} with those borders asks for an
            // 800 x 600 client area at (108, 130).
            const std::array<int, 4> b = borders_of(w);
            SDL_SetWindowPosition(w, rect.x + b[1], rect.y + b[0]);
            SDL_SetWindowSize(w, rect.w - b[1] - b[3], rect.h - b[0] - b[2]);
        },
};

}  // namespace

// The window pointer itself serves as udata; it stays the caller's and must outlive the Platform.
Platform sdl_platform(SDL_Window *window) { return {&sdl_backend, window}; }

}  // namespace plat
