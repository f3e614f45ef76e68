/*
 * Holds the arithmetic of the splash window, free of SDL and of shared state. The drawing thread
 * rounds the corners of a decoded frame before upload, asks `frame_wait` how long to sleep and
 * passes the returned target back in on the next frame.
 */
#include "fumoraxy2/splashscreen/splashscreen.h"

#include <algorithm>
#include <cmath>

namespace splashscreen {

bool splash_disabled(std::span<const std::string_view> arguments) {
    return std::find(arguments.begin(), arguments.end(), "--nosplash") != arguments.end();
}

u8 corner_alpha(f64 dx, f64 dy) {
    // Distance 15.5 or less gives alpha 255, 16 gives 127, and 16.5 or more gives 0.
    const f64 t = std::clamp(std::sqrt(dx * dx + dy * dy) - corner_radius + 0.5, 0.0, 1.0);
    const f64 s = t * t * (3 - 2 * t);
    return u8(255 * (1 - s));
}

void cut_top_corners(std::span<u8> rgba, u32 width) {
    if (width < 2 * corner_radius || rgba.size() < core::usize(width) * 4 * corner_radius) return;
    for (int r = 0; r < corner_radius; ++r) {
        const f64 dy = corner_radius - (r + 0.5);
        u8 *row = rgba.data() + core::usize(r) * width * 4;
        for (int c = 0; c < corner_radius; ++c) {
            row[core::usize(c) * 4 + 3] = corner_alpha(corner_radius - (c + 0.5), dy);
            row[(core::usize(width) - corner_radius + core::usize(c)) * 4 + 3] = corner_alpha(c + 0.5, dy);
        }
    }
}

Frame_Wait frame_wait(f64 target, f64 now) {
    // Target 985 at time 1010 leaves 8.33 ms: sleep 8, next target 1018.33. Far behind (target 0
    // at 1000), there is no sleep and the next target is 985.
    const f64 delay = target - now + 100.0 / 3.0;
    const i64 whole = i64(delay);
    return {whole > 0 ? u32(whole) : 0, now + std::max(delay, -15.0)};
}

int progress_line_width(f64 progress, int width) { return int(progress * width); }

}  // namespace splashscreen
