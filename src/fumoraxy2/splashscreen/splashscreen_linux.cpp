// The splash window: SDL's software renderer on the window's surface, the desktop picture from
// the X server, and the thread that decodes and shows the frames.
#include "fumoraxy2/splashscreen/splashscreen.h"

#include "core/format.h"
#include "core/log.h"
#include "kam/kam.h"
#include "kio/kio.h"
#include "kts/kts.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <vector>

namespace splashscreen {

namespace {

SDL_Window *window_of(Context *c) { return static_cast<SDL_Window *>(c->window); }
SDL_Renderer *renderer_of(Context *c) { return static_cast<SDL_Renderer *>(c->renderer); }
SDL_Texture *texture(void *t) { return static_cast<SDL_Texture *>(t); }

const kio::Cache_Policy image_cache{4096, 256};

// The screen rectangle's pixels as B, G, R, A bytes, rows top-down; empty when the X server
// cannot give them.
std::vector<u8> capture_desktop(int x, int y, int w, int h) {
    std::vector<u8> out;
    // Opens an X connection of its own for the one picture and closes it again below, apart from
    // the one SDL uses.
    Display *display = XOpenDisplay(nullptr);
    if (!display) return out;
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (image) {
        out.resize(core::usize(w) * h * 4);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                const unsigned long p = XGetPixel(image, col, row);
                u8 *o = &out[(core::usize(row) * w + col) * 4];
                // The mask picks the channel's bits and the count of its trailing zeros moves them
                // down: pixel 0x336699 with red mask 0xFF0000 gives 0x330000, then 0x33. Testing
                // the masked value first also keeps a zero mask away from `__builtin_ctzl`, whose
                // result is undefined for 0.
                o[0] = u8(p & image->blue_mask ? (p & image->blue_mask) >> __builtin_ctzl(image->blue_mask) : 0);
                o[1] = u8(p & image->green_mask ? (p & image->green_mask) >> __builtin_ctzl(image->green_mask) : 0);
                o[2] = u8(p & image->red_mask ? (p & image->red_mask) >> __builtin_ctzl(image->red_mask) : 0);
                // Opaque, since alpha is not taken from the X pixel.
                o[3] = 255;
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

// The first layer of a decoded image when it is 8-bit RGBA.
kam::Image_Layer *rgba_layer(kam::Image *image) {
    if (!image || image->layers.empty()) return nullptr;
    kam::Image_Layer *layer = image->layers[0];
    const bool rgba = layer->format == kam::Image_Format::SRGBA || layer->format == kam::Image_Format::RGBA_UNORM8;
    // The exact size test means the rows are tightly packed, which lets callers use width * 4 as
    // the pitch.
    return rgba && layer->pixels.size() == core::usize(layer->width) * layer->height * 4 ? layer : nullptr;
}

void thread_main(void *data) { present_frames(static_cast<Context *>(data)); }

}  // namespace

// Builds the context step by step; a step that fails calls `fini`, which releases what has been
// made so far. That works because the context's pointers start out null and are stored as soon as
// their object exists.
bool init(Context *c, kio::Context *kio_ctx, kam::Context *kam_ctx) {
    // 1, 2. The contexts and the frame archive.
    c->kio_ctx = kio_ctx;
    c->kam_ctx = kam_ctx;
    std::vector<kio::Ent> entries;
    if (!kio_ctx || !kam_ctx || !kio::mount_zip_memory(kio_ctx, "splash", splash_archive(), &c->mount) ||
        !kio::list(kio_ctx, "splash://", &entries)) {
        fini(c);
        return false;
    }
    // The entry count serves as the frame count, so the archive's root must hold nothing but
    // frame0.jpg onwards, without gaps.
    c->frames = i64(entries.size());
    // 3 to 6. SDL, the hidden borderless window, its software renderer.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fini(c);
        return false;
    }
    SDL_Window *window = SDL_CreateWindow("Fumoraxy", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                                          window_height, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    c->window = window;
    SDL_SysWMinfo wm;
    // SDL requires the version to be filled in before `SDL_GetWindowWMInfo` is called.
    SDL_VERSION(&wm.version);
    if (window && SDL_GetWindowWMInfo(window, &wm) && wm.subsystem == SDL_SYSWM_X11 && wm.info.x11.window == 0) {
        core::log_error("Unsupported WM");
        fini(c);
        return false;
    }
    // The renderer draws into the window's surface in memory, so a picture reaches the screen when
    // `present_frames` updates the window from that surface.
    SDL_Surface *surface = window ? SDL_GetWindowSurface(window) : nullptr;
    SDL_Renderer *renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    c->renderer = renderer;
    if (!renderer) {
        fini(c);
        return false;
    }
    // This mode governs filled rectangles; texture copies follow the blend mode set on the texture
    // itself, as done below.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    // 7. The desktop under the (still hidden) window.
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    c->desktop = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!c->desktop) {
        fini(c);
        return false;
    }
    // Taken at the place SDL gave the centred window. The B, G, R, A byte order matches ARGB8888
    // on a little-endian machine, whereas the decoded images are R, G, B, A and use ABGR8888.
    std::vector<u8> desktop = capture_desktop(x, y, w, h);
    if (!desktop.empty()) SDL_UpdateTexture(texture(c->desktop), nullptr, desktop.data(), w * 4);
    // 8.
    if (c->frames == 0) {
        fini(c);
        return false;
    }
    // 8, 9. The overlay and the frame texture.
    std::string path;
    kam::Resource *overlay = nullptr;
    kam::Image_Layer *layer = nullptr;
    // Gives the built-in PNG a path, so it can go through the same reader as a file.
    if (kio::link_memory_file(kio_ctx, splash_overlay_png(), false, &path)) {
        overlay = kam::read_file(kam_ctx, path, kam::Model_Kind::IMAGE, "PNG", 3, image_cache);
        layer = overlay ? rgba_layer(kam::resource_image(overlay)) : nullptr;
    }
    if (layer) {
        c->foreground = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                          int(layer->width), int(layer->height));
        if (c->foreground) {
            SDL_UpdateTexture(texture(c->foreground), nullptr, layer->pixels.data(), int(layer->width) * 4);
            SDL_SetTextureBlendMode(texture(c->foreground), SDL_BLENDMODE_BLEND);
        }
        c->background = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, frame_width,
                                          frame_height);
        if (c->background) SDL_SetTextureBlendMode(texture(c->background), SDL_BLENDMODE_BLEND);
    }
    // `layer` points into this resource, so it is released after the upload; the texture keeps its
    // own copy of the pixels.
    kam::dispose(overlay);
    if (!c->foreground || !c->background) {
        fini(c);
        return false;
    }
    // 10. The thread.
    c->quit.store(false);
    // Started last: the thread uses the renderer and textures without a lock, so they must be
    // complete before it runs and be left alone until `fini` has ended it.
    c->thread = kts::thread_create(thread_main, c);
    if (!c->thread) {
        fini(c);
        return false;
    }
    return true;
}

// Works one frame ahead: an iteration shows the image requested by the one before and then
// requests the next, so decoding overlaps with drawing and sleeping. The first iteration has no
// request yet and draws without a decoded frame.
void present_frames(Context *c) {
    i64 index = 0;
    f64 target = 0;
    kam::Resource *request = nullptr;
    for (;;) {
        // 1. The frame requested last time, with its top corners rounded.
        if (request) {
            // An image that failed to decode or has another width is passed over, and the texture
            // keeps the frame before it.
            if (kam::Image_Layer *layer = rgba_layer(kam::resource_image(request));
                layer && layer->width == u32(frame_width) && layer->height >= u32(corner_radius)) {
                cut_top_corners(layer->pixels, layer->width);
                // The height is cut to 304 rows so that the update stays within the background
                // texture.
                SDL_Rect rect{0, 0, int(layer->width), std::min(int(layer->height), frame_height)};
                SDL_UpdateTexture(texture(c->background), &rect, layer->pixels.data(), int(layer->width) * 4);
            }
            kam::dispose(request);
            request = nullptr;
        }
        // 2, 3.
        const f64 now = f64(SDL_GetTicks());
        const Frame_Wait wait = frame_wait(target, now);
        if (wait.sleep_ms > 0) SDL_Delay(wait.sleep_ms);
        // Checked after the sleep and before drawing. The previous request has been disposed of
        // and the next not yet made, so returning here leaves no request behind.
        if (c->quit.load()) return;
        // 2, 3. Draw.
        const f64 progress = c->progress.progress.load();
        const bool present = c->progress.present.load();
        SDL_Renderer *r = renderer_of(c);
        SDL_Rect v;
        SDL_RenderGetViewport(r, &v);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
        SDL_RenderClear(r);
        // Back to front: the desktop, the frame in the top 304 rows, the overlay stretched over
        // the viewport, then the track and the progress line. Where the frame's corners were cut,
        // the desktop shows through.
        SDL_RenderCopy(r, texture(c->desktop), nullptr, &v);
        if (c->frames != 0) {
            SDL_Rect frame{0, 0, frame_width, frame_height};
            SDL_RenderCopy(r, texture(c->background), nullptr, &frame);
        }
        SDL_RenderCopy(r, texture(c->foreground), nullptr, &v);
        SDL_SetRenderDrawColor(r, 0x1A, 0x1B, 0x1C, 0xFF);
        SDL_Rect track{0, frame_height, v.w, 5};
        SDL_RenderFillRect(r, &track);
        SDL_SetRenderDrawColor(r, 0x00, 0x7D, 0xD7, 0xFF);
        // One pixel high on the top row of the five-pixel track; progress 0.25 on a 640 pixel
        // viewport gives 160 pixels.
        SDL_Rect line{0, frame_height, progress_line_width(progress, v.w), 1};
        SDL_RenderFillRect(r, &line);
        // 6.
        if (present) {
            // Frames are drawn even while the window is not wanted, but it is shown from here
            // alone. `SDL_RenderPresent` finishes the drawing into the surface, and
            // `SDL_UpdateWindowSurface` then copies the surface to the screen.
            SDL_ShowWindow(window_of(c));
            SDL_RenderPresent(r);
            SDL_UpdateWindowSurface(window_of(c));
        }
        // 4, 5. The next frame, decoded on the task pool meanwhile.
        request = kam::read_file(c->kam_ctx, core::format("splash://frame%d.jpg", index), kam::Model_Kind::IMAGE, "JPG", 2, image_cache);
        target = wait.next_target;
        // Wraps to frame 0 after the last; the lower bound of 1 keeps the remainder defined for a
        // count of 0.
        index = (index + 1) % std::max<i64>(c->frames, 1);
    }
}

// Takes a context at whatever stage `init` reached, testing each handle before releasing it and
// clearing it afterwards, so a second call finds nothing to do. The thread goes first because it
// uses everything released after it.
void fini(Context *c) {
    // 1. The thread.
    if (c->thread) {
        {
            std::lock_guard guard(c->mutex);
            c->quit.exchange(true);
            c->wake.notify_one();
        }
        kts::thread_destroy(c->thread);
        c->thread = nullptr;
    }
    // 2. Textures, renderer, window.
    for (void **t : {&c->desktop, &c->background, &c->foreground})
        if (*t) SDL_DestroyTexture(texture(*t)), *t = nullptr;
    // After the textures, since destroying a renderer also destroys its textures and would leave
    // the handles above dangling; before the window, whose surface it draws on.
    if (c->renderer) SDL_DestroyRenderer(renderer_of(c));
    if (c->window) SDL_DestroyWindow(window_of(c));
    c->renderer = c->window = nullptr;
    // SDL itself stays up: the main window's toolkit uses it for the rest of the run.
    // 3.
    if (c->mount && c->kio_ctx) kio::unmount(c->kio_ctx, c->mount);
    // 4.
    c->mount = nullptr;
    // Cleared after the unmount, which still needs it.
    c->kio_ctx = nullptr;
    c->kam_ctx = nullptr;
    c->frames = 0;
    c->quit.store(false);
    c->progress.progress.store(0);
    c->progress.present.store(false);
}

}  // namespace splashscreen
