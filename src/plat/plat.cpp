/*
 * Sends each query and command through the platform's procedure table, handing its udata back as
 * the first argument. Without a table, queries give neutral values (scale 1, zero sizes, false)
 * and commands do nothing, so callers need no test of their own. The table defined first works on
 * a plain record instead of a real window: its queries read the record and its commands write to
 * it, so a window command shows in later window queries.
 */
#include "plat/plat.h"

namespace plat {

namespace {

Fake *fake_of(void *udata) { return static_cast<Fake *>(udata); }

const Backend fake_backend{
    .display_count = [](void *u) { return i32(fake_of(u)->displays.size()); },
    .desktop_size =
        [](void *u, i32 display, std::array<i32, 2> *size) {
            Fake *f = fake_of(u);
            // With two displays, 0 and 1 pass; -1 and 2 report false and leave *size as it was.
            if (display < 0 || core::usize(display) >= f->displays.size()) return false;
            *size = f->displays[core::usize(display)];
            return true;
        },
    .display_dpi =
        [](void *u, i32 display, f64 *dpi) {
            Fake *f = fake_of(u);
            if (display != 0 || !f->dpi) return false;
            *dpi = *f->dpi;
            return true;
        },
    .set_swap_interval =
        [](void *u, i32 interval) {
            fake_of(u)->swap_interval = interval;
            return true;
        },
    .window_maximized = [](void *u) { return fake_of(u)->maximized; },
    .restore_window =
        [](void *u) {
            fake_of(u)->maximized = false;
            fake_of(u)->restore_calls++;
        },
    .maximize_window =
        [](void *u) {
            fake_of(u)->maximized = true;
            fake_of(u)->maximize_calls++;
        },
    .window_outer_rect =
        [](void *u, Rect *rect) {
            *rect = fake_of(u)->window;
            return true;
        },
    .set_window_outer_rect = [](void *u, const Rect &rect) { fake_of(u)->window = rect; },
};

}  // namespace

// Borrows the record: it must outlive the Platform and its copies, which all act on it.
Platform fake_platform(Fake *fake) { return {&fake_backend, fake}; }

f64 display_scale(const Platform &p) {
    f64 dpi = 0;
    // !(dpi > 0) also turns a NaN away, which dpi <= 0 would let through. 144 DPI gives 1.5.
    if (!p.backend || !p.backend->display_dpi(p.udata, 0, &dpi) || !(dpi > 0)) return 1.0;
    return dpi / 96.0;
}

i32 display_count(const Platform &p) { return p.backend ? p.backend->display_count(p.udata) : 0; }

std::array<i32, 2> desktop_size(const Platform &p, i32 display) {
    std::array<i32, 2> size{0, 0};
    // A procedure may write part of the size before it reports false, so a failure clears it
    // again.
    if (p.backend && !p.backend->desktop_size(p.udata, display, &size)) size = {0, 0};
    return size;
}

bool set_swap_interval(const Platform &p, i32 interval) {
    return p.backend && p.backend->set_swap_interval(p.udata, interval);
}

bool window_maximized(const Platform &p) { return p.backend && p.backend->window_maximized(p.udata); }

void restore_window(const Platform &p) {
    if (p.backend) p.backend->restore_window(p.udata);
}

void maximize_window(const Platform &p) {
    if (p.backend) p.backend->maximize_window(p.udata);
}

Rect window_outer_rect(const Platform &p) {
    Rect r{};
    if (p.backend && !p.backend->window_outer_rect(p.udata, &r)) r = {};
    return r;
}

void set_window_outer_rect(const Platform &p, const Rect &rect) {
    if (p.backend) p.backend->set_window_outer_rect(p.udata, rect);
}

}  // namespace plat
