// The eyedropper's screen access on X11: the pixel at a screen position (a 1 × 1 XGetImage of the
// root window) and one click anywhere on the screen (a pointer grab with a crosshair cursor).
#include "kui/sdl/kui_sdl.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <bit>

namespace kui_sdl {

namespace {

core::u8 channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = std::countr_zero(mask);
    unsigned long max = mask >> shift;
    return core::u8(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

bool read_screen_pixel(void *, const i32 *screen_pos, kui::Color *color) {
    i32 pos[2];
    if (screen_pos) {
        pos[0] = screen_pos[0], pos[1] = screen_pos[1];
    } else {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        pos[0] = x, pos[1] = y;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    bool ok = false;
    // Outside the root window XGetImage fails (and the default error handler would end the
    // program), so such positions are refused first.
    if (pos[0] >= 0 && pos[1] >= 0 && pos[0] < attributes.width && pos[1] < attributes.height) {
        if (XImage *image = XGetImage(display, root, pos[0], pos[1], 1, 1, AllPlanes, ZPixmap)) {
            unsigned long p = XGetPixel(image, 0, 0);
            *color = {channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask), 255};
            XDestroyImage(image);
            ok = true;
        }
    }
    XCloseDisplay(display);
    return ok;
}

bool capture_global_click(void *, i32 press[2], i32 release[2]) {
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window root = DefaultRootWindow(display);
    Cursor crosshair = XCreateFontCursor(display, XC_crosshair);
    bool done = false;
    if (XGrabPointer(display, root, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, None,
                     crosshair, CurrentTime) == GrabSuccess) {
        bool keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        bool pressed = false;
        // Blocks until the left button went down and up; a key or another button cancels.
        for (;;) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress) break;
            if (event.type == ButtonPress) {
                if (event.xbutton.button != Button1) break;
                press[0] = event.xbutton.x_root, press[1] = event.xbutton.y_root;
                pressed = true;
            } else if (event.type == ButtonRelease && pressed) {
                if (event.xbutton.button != Button1) break;
                release[0] = event.xbutton.x_root, release[1] = event.xbutton.y_root;
                done = true;
                break;
            }
        }
        if (keyboard) XUngrabKeyboard(display, CurrentTime);
        XUngrabPointer(display, CurrentTime);
    }
    XFreeCursor(display, crosshair);
    XCloseDisplay(display);
    return done;
}

}  // namespace kui_sdl
