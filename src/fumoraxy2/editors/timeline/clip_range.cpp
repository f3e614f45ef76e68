// The arithmetic of clip range rows: the range in seconds, its bar's drags (start clamped at
// 0, length at least four frames, both frame-snapped), the write-back with rounding on release,
// and the expanded view's frame ticks that fall inside the visible lane part.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <algorithm>
#include <cmath>

namespace timeline_editor {

namespace {

f64 snap_half_up(f64 v, bool snap, f64 spf) { return snap && spf != 0 ? spf * std::floor(v / spf + 0.5) : v; }

}  // namespace

Clip_Range_Times clip_range_times(const Clip_Range &range, f64 spf) {
    Clip_Range_Times t;
    t.stride = std::round(*range.stride);
    t.start = *range.first_frame * spf;
    t.duration = *range.frame_count * t.stride * spf;
    return t;
}

f64 drag_range_start(f64 saved_start, f64 t_drag, bool snap, f64 spf) {
    return std::max(snap_half_up(saved_start + t_drag, snap, spf), 0.0);
}

f64 drag_range_duration(f64 saved_duration, f64 t_drag, bool snap, f64 spf, f64 four_frames) {
    const f64 d = snap_half_up(saved_duration + t_drag, snap, spf);
    return std::isnan(d) ? four_frames : std::max(d, four_frames);
}

void write_back_range(Clip_Range *range, const Clip_Range_Times &times, f64 spf, bool released) {
    // Without a frame length or stride (0, negative or no number) the numbers cannot be
    // derived: they stay.
    if (!(spf > 0) || !std::isfinite(spf) || !(times.stride >= 1) || !std::isfinite(times.stride)) return;
    *range->first_frame = times.start / spf;
    *range->frame_count = times.duration / times.stride / spf;
    if (released) {
        *range->first_frame = std::round(*range->first_frame);
        *range->frame_count = std::round(*range->frame_count);
    }
}

std::array<i64, 2> visible_frame_ticks(f64 frame_count, f64 bar_x, f64 bar_w, f64 left, f64 right) {
    if (!std::isfinite(frame_count) || frame_count < 1 || !(bar_w > 0)) return {0, 0};
    const i64 n = i64(std::min(frame_count, 9.0e15));
    const f64 step = bar_w / std::max(frame_count, 1.0);
    // Tick i sits at bar_x + trunc(i * step); only those in [left, right] are drawn.
    const f64 first = std::ceil((left - bar_x) / step);
    const f64 last = std::floor((right - bar_x) / step);
    const i64 i0 = i64(std::clamp(first, 0.0, f64(n)));
    const i64 i1 = i64(std::clamp(last + 1, 0.0, f64(n)));
    return {i0, std::max(i0, i1)};
}

}  // namespace timeline_editor
