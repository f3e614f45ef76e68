// The eyedropper against the real X server the tests run under: a window shows a known colour,
// an independent X client (xdotool) clicks it while the picker holds the pointer grab, and the
// picker takes that colour.
#include "kui/sdl/kui_sdl.h"

#include "../toolkit_harness.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using kui::Unit;
namespace F = kui::Widget_Flags;

// A borderless window at (100, 100), 200 pixels square, filled with one colour.
struct Colour_Window {
    SDL_Window *window = nullptr;
    Colour_Window(kui::u8 r, kui::u8 g, kui::u8 b) {
        // Started once and never stopped: SDL's video libraries stay loaded, so the leak
        // checker can name (and skip) what they keep.
        static const bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
        EXPECT_TRUE(video) << SDL_GetError();
        window = SDL_CreateWindow("swatch source", 100, 100, 200, 200, SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
        EXPECT_NE(window, nullptr) << SDL_GetError();
        for (int i = 0; i < 20 && window; ++i) {
            SDL_Surface *surface = SDL_GetWindowSurface(window);
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, r, g, b));
            SDL_UpdateWindowSurface(window);
            SDL_PumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Colour_Window() {
        if (window) SDL_DestroyWindow(window);
    }
};

// The capture's grab as another X client sees it: a small window of its own, with the pointer
// in it, sees the pointer leave (mode NotifyGrab) when a grab of the pointer starts and its
// focus leave (mode NotifyGrab) when a grab of the keyboard starts. Made before the capture
// starts; wait_for_grab may then run on another thread.
struct Grab_Watch {
    Display *display = nullptr;
    Window window = 0;
    Grab_Watch() {
        display = XOpenDisplay(nullptr);
        EXPECT_NE(display, nullptr);
        if (!display) return;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.event_mask = EnterWindowMask | LeaveWindowMask | FocusChangeMask | StructureNotifyMask;
        window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 40, 40, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
        XMapRaised(display, window);
        EXPECT_TRUE(next_event([](const XEvent &e) { return e.type == MapNotify; })) << "the watch window never mapped";
        XWarpPointer(display, None, window, 0, 0, 0, 0, 20, 20);
        EXPECT_TRUE(next_event([](const XEvent &e) { return e.type == EnterNotify; })) << "the pointer never entered";
        // Without a window manager the keyboard follows the pointer: give the window the focus
        // itself so that a keyboard grab takes it away.
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        EXPECT_TRUE(next_event([](const XEvent &e) { return e.type == FocusIn; })) << "the window never took the focus";
    }
    ~Grab_Watch() {
        if (!display) return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // The next event that `match` accepts, within 30 s.
    template <typename Match> bool next_event(Match match) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                if (match(e)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Back once both grabs have started; false after 30 s, when a key is pressed so that a
    // capture the watch did not see ends and the test fails instead of hanging.
    bool wait_for_grab() {
        bool pointer = false, keyboard = false;
        if (display && next_event([&](const XEvent &e) {
                if (e.type == LeaveNotify && e.xcrossing.mode == NotifyGrab) pointer = true;
                if (e.type == FocusOut && e.xfocus.mode == NotifyGrab) keyboard = true;
                return pointer && keyboard;
            }))
            return true;
        (void)std::system("xdotool key Escape");
        return false;
    }
};

TEST(Eyedropper, ReadsThePixelUnderAPosition) {
    Colour_Window source(200, 40, 90);
    const kui::i32 inside[2] = {180, 220}, outside[2] = {-5, 10};
    kui::Color c{};
    ASSERT_TRUE(kui_sdl::read_screen_pixel(nullptr, inside, &c));
    EXPECT_EQ(c.r, 200);
    EXPECT_EQ(c.g, 40);
    EXPECT_EQ(c.b, 90);
    EXPECT_FALSE(kui_sdl::read_screen_pixel(nullptr, outside, &c)) << "off the screen";
}

TEST(Eyedropper, APickerTakesTheColourClickedDuringTheGrab) {
    Colour_Window source(30, 160, 220);
    kui_test::Toolkit t;
    t.ctx->io.read_screen_pixel = kui_sdl::read_screen_pixel;
    t.ctx->io.capture_global_click = kui_sdl::capture_global_click;
    double color[3] = {0.5, 0.5, 0.5};
    kui::Window *picker = nullptr;
    auto ui = [&] {
        if (!kui::begin_window(t.ctx, "Main", {0, 0, 1000, 700}, F::No_Title)) return;
        const Unit w[] = {Unit(60)};
        kui::layout_set_row(t.ctx, w, {}, true);
        (void)kui::color_swatch(t.ctx, "light", color);
        kui::end_window(t.ctx);
    };
    for (int i = 0; i < 3; ++i) t.frame(ui);
    t.click_at(40, 35, ui);
    for (int i = 0; i < 3; ++i) t.frame(ui);
    for (auto &[id, w] : t.ctx->window_state)
        if (w->open && w->rect.w > 200 && w->rect.w < 900) picker = w;
    ASSERT_NE(picker, nullptr);

    // The eyedropper button sits left of the reset button in the title bar.
    const kui::Style &st = t.ctx->style;
    int b = 32, g = 24, title = st.size(kui::Size_Id::Title_Height);
    int bx = picker->rect.x + picker->rect.w - title - 2 * g + b / 2;
    int by = picker->rect.y + (title - b) / 2 + b / 2;
    // While the click below waits in the grab, another X client clicks the colour window.
    Grab_Watch watch;
    std::thread clicker([&watch] {
        ASSERT_TRUE(watch.wait_for_grab()) << "the picker took no grab within 30 s";
        EXPECT_EQ(std::system("xdotool mousemove 180 220 click 1"), 0);
    });
    t.click_at(bx, by, ui);
    clicker.join();
    t.frame(ui);
    EXPECT_NEAR(color[0], 30 / 255.0, 1e-9);
    EXPECT_NEAR(color[1], 160 / 255.0, 1e-9);
    EXPECT_NEAR(color[2], 220 / 255.0, 1e-9);
}

TEST(Eyedropper, TheCaptureGivesThePressAndReleasePositionsOnTheScreen) {
    Colour_Window source(0, 0, 0);
    Grab_Watch watch;
    std::thread dragger([&watch] {
        ASSERT_TRUE(watch.wait_for_grab()) << "the capture took no grab within 30 s";
        EXPECT_EQ(std::system("xdotool mousemove 100 120 mousedown 1 mousemove 300 340 mouseup 1"), 0);
    });
    kui::i32 press[2] = {-1, -1}, release[2] = {-1, -1};
    EXPECT_TRUE(kui_sdl::capture_global_click(nullptr, press, release));
    dragger.join();
    EXPECT_EQ(press[0], 100);
    EXPECT_EQ(press[1], 120);
    EXPECT_EQ(release[0], 300);
    EXPECT_EQ(release[1], 340);
}

TEST(Eyedropper, AKeyCancelsTheCapture) {
    Colour_Window source(0, 0, 0);
    Grab_Watch watch;
    std::thread presser([&watch] {
        ASSERT_TRUE(watch.wait_for_grab()) << "the capture took no grab within 30 s";
        EXPECT_EQ(std::system("xdotool key Escape"), 0);
    });
    kui::i32 press[2] = {-1, -1}, release[2] = {-1, -1};
    EXPECT_FALSE(kui_sdl::capture_global_click(nullptr, press, release));
    presser.join();
}

}  // namespace
