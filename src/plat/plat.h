// plat: the few window and display facts that the preferences read at start-up and write at
// shutdown, behind one procedure table: the displays' desktop sizes and DPI, the swap interval,
// and the main window's outer rectangle, maximised state and placement.
//
// `sdl_platform` gives the table over SDL (video must be running; the window may be null, and
// then the window procedures do nothing and report nothing). `fake_platform` gives a table over
// a plain record, for tests and for runs without a display.
//
// Thread rules: main thread only (SDL's video calls).
#pragma once

#include "core/core.h"

#include <array>
#include <optional>
#include <vector>

struct SDL_Window;

namespace plat {

using core::f64;
using core::i32;
using core::u32;

// A window's outer rectangle in screen coordinates, borders included.
struct Rect {
    i32 x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect &) const = default;
};

struct Backend {
    i32 (*display_count)(void *udata) = nullptr;
    // The desktop mode's width and height of a display; false when it cannot be told.
    bool (*desktop_size)(void *udata, i32 display, std::array<i32, 2> *size) = nullptr;
    // The horizontal DPI of a display; false when it cannot be told.
    bool (*display_dpi)(void *udata, i32 display, f64 *dpi) = nullptr;
    // -1 adaptive, 0 off, 1 on; false when the context refused it.
    bool (*set_swap_interval)(void *udata, i32 interval) = nullptr;
    bool (*window_maximized)(void *udata) = nullptr;
    void (*restore_window)(void *udata) = nullptr;
    void (*maximize_window)(void *udata) = nullptr;
    bool (*window_outer_rect)(void *udata, Rect *rect) = nullptr;
    // Places the window so that its outer rectangle is the one given.
    void (*set_window_outer_rect)(void *udata, const Rect &rect) = nullptr;
};

struct Platform {
    const Backend *backend = nullptr;
    void *udata = nullptr;
};

// --- per platform (plat_sdl_linux.cpp) ---

Platform sdl_platform(SDL_Window *window);

// --- plat.cpp ---

// What the fake platform reports and what it was asked to do.
struct Fake {
    std::vector<std::array<i32, 2>> displays;  // desktop sizes, display 0 first
    std::optional<f64> dpi;                    // display 0's DPI; empty: cannot be told
    bool maximized = false;
    Rect window{};  // the outer rectangle (after restoring, when maximised)
    i32 swap_interval = 0x7fff;  // the last interval set; 0x7fff: never set
    int restore_calls = 0;
    int maximize_calls = 0;
};
Platform fake_platform(Fake *fake);

// Display 0's DPI divided by 96: the display scale. 1 when the platform cannot tell (or there
// is no platform), so a machine without DPI information keeps the scale it has.
f64 display_scale(const Platform &platform);
// The number of displays, 0 without a platform.
i32 display_count(const Platform &platform);
// The desktop size of a display; {0, 0} when it cannot be told.
std::array<i32, 2> desktop_size(const Platform &platform, i32 display);
bool set_swap_interval(const Platform &platform, i32 interval);
bool window_maximized(const Platform &platform);
void restore_window(const Platform &platform);
void maximize_window(const Platform &platform);
// The outer rectangle; all zero without a window.
Rect window_outer_rect(const Platform &platform);
void set_window_outer_rect(const Platform &platform, const Rect &rect);

}  // namespace plat
