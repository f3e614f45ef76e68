// splashscreen: while the simulator's GPU programs compile at start-up, a small borderless
// window on a thread of its own shows a looping fire animation (frames decoded from a zip
// archive built into the program), the artwork over it and a progress line, drawn with SDL's
// software renderer at no more than 30 frames per second over a picture of the desktop that
// was under the window (kept in memory only).
//
// Files: splashscreen.cpp (the frame schedule and the rounded corners), splashscreen_linux.cpp
// (SDL, the desktop picture from the X server, the thread), splash_art.cpp (generated at build
// time by splash_art_gen.cpp: our own pictures).
//
// Order: init (unless "--nosplash" was given), then compile the simulator's programs with
// &context.progress as their splash progress, then fini. An all-zero (default) context means
// "no splash"; fini is safe on it, after a failed init and twice.
// Threads: init and fini on the main thread; the splash thread owns the window, renderer and
// textures in between and reads `progress` (written by program compilation) once per frame.
#pragma once

#include "core/core.h"
#include "fumoraxy2/simulator/context.h"
#include "kio/kio.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string_view>

namespace kam {
struct Context;
}
namespace kts {
struct Thread;
}

namespace splashscreen {

using core::f64;
using core::i64;
using core::u32;
using core::u8;

inline constexpr int window_width = 640;
inline constexpr int window_height = 441;
inline constexpr int frame_width = 640;
inline constexpr int frame_height = 304;
inline constexpr int corner_radius = 16;

struct Context {
    kio::Context *kio_ctx = nullptr;
    kam::Context *kam_ctx = nullptr;
    void *window = nullptr;    // SDL_Window
    void *renderer = nullptr;  // SDL_Renderer on the window's surface
    kts::Thread *thread = nullptr;
    std::mutex mutex;          // held while `quit` is set
    std::condition_variable wake;
    std::atomic<bool> quit{false};
    // Written by program compilation: the share of programs built (0 to 1), and whether to show
    // the window at all.
    fumoraxy_simulator::Splash_Progress progress;
    void *desktop = nullptr;     // SDL_Texture: the desktop under the window
    void *background = nullptr;  // SDL_Texture: the current animation frame
    void *foreground = nullptr;  // SDL_Texture: the overlay image
    kio::Mount *mount = nullptr; // the mounted frame archive, "splash"
    i64 frames = 0;              // entries in the archive's root
};

// Whether the arguments ask for no splash ("--nosplash" anywhere).
bool splash_disabled(std::span<const std::string_view> arguments);

// Fills the context and starts the thread; false (the context all zero again, nothing shown)
// when the archive, SDL, the window, its renderer or the overlay cannot be had.
[[nodiscard]] bool init(Context *ctx, kio::Context *kio_ctx, kam::Context *kam_ctx);
// The thread: one frame per iteration until `quit` is set.
void present_frames(Context *ctx);
// Stops the thread and releases everything; the context is all zero afterwards.
void fini(Context *ctx);

// The built-in pictures: the zip archive of "frame0.jpg" ... (640 x 304 each) and the 640 x 440
// overlay PNG.
std::span<const u8> splash_archive();
std::span<const u8> splash_overlay_png();

// --- portable parts (splashscreen.cpp) ---

// Alpha of a pixel at distance (dx, dy) from the centre of a corner's quarter circle of radius
// 16, anti-aliased over one pixel.
u8 corner_alpha(f64 dx, f64 dy);
// Cuts the two top corners of an 8-bit RGBA image `width` pixels wide (at least 16 rows) into
// quarter circles; only alpha bytes of the top 16 rows change.
void cut_top_corners(std::span<u8> rgba, u32 width);
// The frame schedule: given the target time of this frame and now (ms), how long to sleep
// (whole ms, never negative) and the next frame's target (30 frames per second; a late frame
// shortens the next waits by at most 15 ms).
struct Frame_Wait {
    u32 sleep_ms = 0;
    f64 next_target = 0;
};
Frame_Wait frame_wait(f64 target, f64 now);
// Width in pixels of the progress line on a viewport `width` wide.
int progress_line_width(f64 progress, int width);

}  // namespace splashscreen
