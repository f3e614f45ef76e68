// The system cursors, the cursor position, links handed to the system and the hit-test callback
// of the borderless window.
#include "kui/sdl/kui_sdl.h"

#include <SDL.h>

namespace kui_sdl {

namespace {

constexpr SDL_SystemCursor system_cursor_of[] = {
    SDL_SYSTEM_CURSOR_ARROW,     // Default
    SDL_SYSTEM_CURSOR_ARROW,     // None (an invisible cursor of our own instead)
    SDL_SYSTEM_CURSOR_IBEAM,     // I_Beam
    SDL_SYSTEM_CURSOR_CROSSHAIR, // Crosshair
    SDL_SYSTEM_CURSOR_HAND,      // Hand
    SDL_SYSTEM_CURSOR_SIZEWE,    // Horizontal_Resize
    SDL_SYSTEM_CURSOR_SIZENS,    // Vertical_Resize
    SDL_SYSTEM_CURSOR_SIZENWSE,  // Nwse_Resize
    SDL_SYSTEM_CURSOR_SIZENESW,  // Nesw_Resize
};
static_assert(std::size(system_cursor_of) == cursor_count);

SDL_HitTestResult SDLCALL hit_test(SDL_Window *window, const SDL_Point *point, void *data) {
    const auto *state = static_cast<const Hit_Test_State *>(data);
    Hit_Test_Input in;
    in.point[0] = point->x;
    in.point[1] = point->y;
    SDL_GetWindowSize(window, &in.window_size[0], &in.window_size[1]);
    in.resize_size = state->ctx ? state->ctx->style.size(kui::Size_Id::Window_Resize_Size) : 0;
    in.button_held = state->ctx && state->ctx->io.mouse_down.bits != 0;
    in.maximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
    in.caption_hovered = state->caption_hovered;
    in.caption_point[0] = state->caption_point[0];
    in.caption_point[1] = state->caption_point[1];
    return SDL_HitTestResult(to_sdl_hit_test(hit_test_region(in)));
}

}  // namespace

bool create_cursors(Cursors *cursors) {
    bool all = true;
    for (core::usize i = 0; i < cursor_count; ++i) {
        if (kui::Mouse_Cursor(i) == kui::Mouse_Cursor::None) {
            // Invisible: one pixel whose data and mask bits are all zero.
            const Uint8 zero = 0;
            cursors->cursors[i] = SDL_CreateCursor(&zero, &zero, 1, 1, 0, 0);
        } else {
            cursors->cursors[i] = SDL_CreateSystemCursor(system_cursor_of[i]);
        }
        all = all && cursors->cursors[i];
    }
    // One SDL cannot make shows the arrow.
    for (core::usize i = 1; i < cursor_count; ++i)
        if (!cursors->cursors[i]) cursors->cursors[i] = cursors->cursors[0], cursors->shared[i] = true;
    return all;
}

void destroy_cursors(Cursors *cursors) {
    for (core::usize i = 0; i < cursor_count; ++i) {
        void *&c = cursors->cursors[i];
        if (c && !cursors->shared[i]) SDL_FreeCursor(static_cast<SDL_Cursor *>(c));
        c = nullptr;
        cursors->shared[i] = false;
    }
}

void set_cursor(const Cursors &cursors, kui::Mouse_Cursor cursor) {
    core::usize i = core::usize(cursor);
    if (i >= cursor_count) i = 0;
    if (cursors.cursors[i]) SDL_SetCursor(static_cast<SDL_Cursor *>(cursors.cursors[i]));
}

bool set_mouse_pos(void *, const i32 pos[2]) {
    // The program has one window: the one under the mouse, else the focused one, else the one
    // drawn into.
    SDL_Window *window = SDL_GetMouseFocus();
    if (!window) window = SDL_GetKeyboardFocus();
    if (!window) window = SDL_GL_GetCurrentWindow();
    if (!window) return false;
    SDL_WarpMouseInWindow(window, pos[0], pos[1]);
    return true;
}

bool open_url(void *, std::string_view url) {
    // Only addresses the toolkit's allow-list passes as web links get here; SDL starts the
    // desktop's handler (xdg-open) with the address as its one argument, without a shell.
    if (kui::classify_link(url).kind != kui::Link_Kind::Web) return false;
    std::string copy(url);
    return SDL_OpenURL(copy.c_str()) == 0;
}

bool install_hit_test(void *sdl_window, Hit_Test_State *state) {
    return SDL_SetWindowHitTest(static_cast<SDL_Window *>(sdl_window), hit_test, state) == 0;
}

}  // namespace kui_sdl
