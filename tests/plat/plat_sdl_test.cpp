// The platform table over SDL on a real (virtual) display.
#include "plat/plat.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(Plat_Sdl_Test, DisplaysAndTheWindowRectangle) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window *window = SDL_CreateWindow("plat", 50, 60, 320, 200, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    const plat::Platform p = plat::sdl_platform(window);

    ASSERT_GE(plat::display_count(p), 1);
    SDL_DisplayMode mode{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
    EXPECT_EQ(plat::desktop_size(p, 0), (std::array<core::i32, 2>{mode.w, mode.h}));
    EXPECT_EQ(plat::desktop_size(p, 1000), (std::array<core::i32, 2>{0, 0}));
    EXPECT_GT(plat::display_scale(p), 0.0);

    // A borderless window's outer rectangle is its client area; placing it moves and resizes
    // that.
    EXPECT_EQ(plat::window_outer_rect(p), (plat::Rect{50, 60, 320, 200}));
    plat::set_window_outer_rect(p, {70, 80, 400, 300});
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    EXPECT_FALSE(plat::window_maximized(p));

    // Without a window the window procedures report nothing; without a GL context the swap
    // interval is refused, not crashed on.
    const plat::Platform none = plat::sdl_platform(nullptr);
    EXPECT_EQ(plat::window_outer_rect(none), plat::Rect{});
    EXPECT_FALSE(plat::window_maximized(none));
    plat::restore_window(none);
    EXPECT_FALSE(plat::set_swap_interval(p, 0));

    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
