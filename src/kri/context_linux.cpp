/*
 * Asks SDL for the window size, the power state and the timer functions that make up the frame
 * clock.
 */
#include "kri/kri_internal.h"

#include <SDL.h>

namespace kri {

void window_size(SDL_Window *window, u32 *width, u32 *height) {
    int w = 0, h = 0;
    if (window) SDL_GetWindowSize(window, &w, &h);
    *width = u32(w > 0 ? w : 0);
    *height = u32(h > 0 ? h : 0);
}

// Any state but NO_BATTERY counts as portable, so an unknown power state does too.
bool machine_is_portable() { return SDL_GetPowerInfo(nullptr, nullptr) != SDL_POWERSTATE_NO_BATTERY; }

}  // namespace kri

namespace kri {

const Frame_Clock &system_frame_clock() {
    static const Frame_Clock clock = {
        [] { return u64(SDL_GetPerformanceCounter()); },
        [] { return u64(SDL_GetPerformanceFrequency()); },
        [](u32 ms) { SDL_Delay(ms); },
    };
    return clock;
}

}  // namespace kri
