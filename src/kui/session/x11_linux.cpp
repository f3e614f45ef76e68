// The "x11" session: rectangles of the root window read with XGetImage.
#include "kui/session/kui_session.h"

#include "core/log.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kui_session {

namespace {

struct X11_Instance {
    Display *display = nullptr;
    Window root = 0;
    int width = 0, height = 0;  // of the root window
};

// The display named by DISPLAY, tried again (`wait_to_retry_display`) before the session falls
// back.
Display *open_display() {
    const char *name = std::getenv("DISPLAY");
    for (int i = 1;; ++i) {
        if (Display *display = XOpenDisplay(nullptr)) return display;
        if (!name || !*name || !wait_to_retry_display(i, {})) return nullptr;
    }
}

bool x11_init(Context *, void **instance) {
    Display *display = open_display();
    if (!display) return false;
    auto *x = new X11_Instance;
    x->display = display;
    x->root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, x->root, &attributes);
    x->width = attributes.width;
    x->height = attributes.height;
    *instance = x;
    return true;
}

void x11_fini(void *instance) {
    auto *x = static_cast<X11_Instance *>(instance);
    if (!x) return;
    XCloseDisplay(x->display);
    delete x;
}

// The 8-bit value of a channel of a pixel under its mask.
u8 channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = std::countr_zero(mask);
    unsigned long max = mask >> shift;
    return u8(((pixel & mask) >> shift) * 255 / max);
}

bool x11_screenshot(void *instance, const i64 position[2], const i64 size[2], std::vector<u8> *pixels) {
    auto *x = static_cast<X11_Instance *>(instance);
    pixels->clear();
    if (size[0] <= 0 || size[1] <= 0 || size[0] > 65535 || size[1] > 65535) return false;
    const i64 w = size[0], h = size[1];
    pixels->assign(core::usize(w * h * 4), 0);
    // XGetImage refuses a rectangle that leaves the root window (and the default error handler
    // would end the program), so only the part inside it is read.
    i64 x0 = std::max<i64>(position[0], 0), y0 = std::max<i64>(position[1], 0);
    i64 x1 = std::min<i64>(position[0] + w, x->width), y1 = std::min<i64>(position[1] + h, x->height);
    if (x1 <= x0 || y1 <= y0) return true;
    XImage *image = XGetImage(x->display, x->root, int(x0), int(y0), unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return false;
    for (i64 y = y0; y < y1; ++y) {
        u8 *row = pixels->data() + ((y - position[1]) * w + (x0 - position[0])) * 4;
        for (i64 px = x0; px < x1; ++px, row += 4) {
            unsigned long p = XGetPixel(image, int(px - x0), int(y - y0));
            row[0] = channel(p, image->blue_mask);
            row[1] = channel(p, image->green_mask);
            row[2] = channel(p, image->red_mask);
            row[3] = 0;
        }
    }
    XDestroyImage(image);
    return true;
}

}  // namespace

bool wait_to_retry_display(int failed_try, std::string_view reason) {
    const char *name = std::getenv("DISPLAY");
    if (reason.empty())
        core::log_warning("The X display %v could not be reached; try %v of %v", name ? name : "", failed_try, display_tries);
    else
        core::log_warning("The X display %v could not be reached (%v); try %v of %v", name ? name : "", reason, failed_try,
                          display_tries);
    if (failed_try >= display_tries) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

const Backend x11_session{"x11", x11_init, x11_fini, x11_screenshot, [](void *, void *) {}};

}  // namespace kui_session
