// The arithmetic of the viewport's Debug tab: the voxel under the mouse, the picture's
// rectangle inside the tab, and the texture chain's memory text.
#include "fumoraxy2/main_window/main_window.h"

#include "core/format.h"

#include <algorithm>

namespace main {

std::array<i64, 3> volume_viewer_read_voxel(f64 u, f64 v, f64 slice, i64 direction, std::array<i64, 3> size) {
    const auto at = [](f64 t, i64 n) {
        // t = 1 (the mouse at or past the far edge) would name the voxel one past the end.
        return std::clamp<i64>(i64(t * f64(n)), 0, std::max<i64>(n - 1, 0));
    };
    switch (direction) {
        case 0: return {at(slice, size[0]), at(u, size[1]), at(v, size[2])};  // X
        case 1: return {at(u, size[0]), at(slice, size[1]), at(v, size[2])};  // Y
        default: return {at(u, size[0]), at(v, size[1]), at(slice, size[2])};  // Z
    }
}

kui::Rect volume_viewer_picture_rect(kui::Rect cell, std::array<i64, 2> target, std::array<i64, 2> slice,
                                     bool scale_to_fit, f64 multiplier_percent) {
    i64 w = std::min(target[0], slice[0]), h = std::min(target[1], slice[1]);
    if (scale_to_fit) {
        w *= 1'000'000, h *= 1'000'000;
    } else {
        w = i64(f64(w) * multiplier_percent * 0.01), h = i64(f64(h) * multiplier_percent * 0.01);
    }
    if (w > cell.w && w > 0) {
        h = i64(f64(cell.w) * f64(h) / f64(w));
        w = cell.w;
    }
    if (h > cell.h && h > 0) {
        w = i64(f64(cell.h) * f64(w) / f64(h));
        h = cell.h;
    }
    return {cell.x + i32((cell.w - w) / 2), cell.y + i32((cell.h - h) / 2), i32(w), i32(h)};
}

std::string volume_viewer_memory_text(i64 slots, i64 data_size) {
    const i64 s = slots > 0 ? data_size / slots : 0;
    const i64 g = s >> 30, m = (s >> 20) & 1023, k = (s >> 10) & 1023, b = s & 1023;
    if (g > 0) return core::format("%dx %dG %dM %dK %dB", slots, g, m, k, b);
    if (m > 0) return core::format("%dx %dM %dK %dB", slots, m, k, b);
    if (k > 0) return core::format("%dx %dK %dB", slots, k, b);
    return core::format("%dx %dB", slots, b);
}

}  // namespace main
