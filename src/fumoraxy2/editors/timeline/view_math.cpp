// The timeline view's arithmetic: wheel zoom about a pivot, value-axis divisions, key drags
// (moving with the clamp at 0, scaling about the earliest key, vertical moves inside [0, 1]),
// the loop band's drag and swap rule, scrubbing and the alternate time display.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace timeline_editor {

namespace {

// A wheel zoom factor, never below MIN_ZOOM_FACTOR (a large wheel event would otherwise make it
// zero or negative).
f64 zoom_factor(f64 dy, f64 divisor) { return std::max(1 + dy / divisor, MIN_ZOOM_FACTOR); }

}  // namespace

// Dividing the offset's distance from the pivot by the ratio keeps the pivot in place. From scale
// 1 and offset 0, a dy of 100 about pivot 50 gives scale 1.25 and offset 10.
void zoom_values(Timeline_State *state, f64 dy, f64 pivot_p) {
    if (dy == 0) return;
    const f64 old = state->curve_scale;
    state->curve_scale = old * zoom_factor(dy, 400);
    // A zero old scale would make the ratio below meaningless, so the old scale is put back and
    // the offset stays untouched.
    if (!(old != 0) || !std::isfinite(state->curve_scale)) {
        state->curve_scale = old;
        return;
    }
    const f64 ratio = state->curve_scale / old;
    state->curve_offset = (state->curve_offset - pivot_p) / ratio + pivot_p;
}

// The time under the pivot stays put: at 140 pixels per second and scroll 0, a dy of 150 about
// pixel 100 gives 210 and scroll 50, and both 100/140 and 150/210 are the same time. Zooming out
// stops at 1 pixel per second.
void zoom_time(Timeline_State *state, f64 dy, f64 pivot_px) {
    if (dy == 0) return;
    const f64 old = state->pixels_per_second;
    const f64 next = std::max(old * zoom_factor(dy, 300), 1.0);
    if (!(old > 0) || !std::isfinite(next)) return;
    const f64 ratio = next / old;
    state->pixels_per_second = next;
    state->scroll_x = ratio * (state->scroll_x + pivot_px) - pivot_px;
}

i64 value_divisions(f64 curve_scale) {
    // Written as a negation so that a NaN scale also takes this branch.
    if (!(curve_scale >= 1.25)) return 6;
    f64 p = 1;
    while (curve_scale >= p && p < 1e6) p *= 2;
    // p is the first power of two above the scale, capped at 20: scale 1.25 gives 12 divisions, 5
    // gives 48, and 16 or more gives 120.
    return i64(std::min(p, 20.0) * 6);
}

// One shared delta keeps the spacing between keys. Keys at 2 and 5 moved by -3 get -2, which stops
// the earliest at 0.
f64 move_keys_dt(std::span<const curve::Key *const> keys, f64 dt) {
    for (const curve::Key *k : keys) dt = std::max(dt, -k->position);
    return dt;
}

// Each key tests the delta already tightened by the keys before it. Values 0.2 and 0.9 moved by
// 0.5 both move by 0.1. With values inside [0, 1], tightening only shrinks the move, so earlier
// keys stay in range.
f64 move_keys_dv(std::span<const curve::Key *const> keys, f64 dv) {
    for (const curve::Key *k : keys) {
        if (k->value + dv < 0) dv = -k->value;
        if (k->value + dv > 1) dv = 1 - k->value;
    }
    return dv;
}

// Works step by step on the current positions, so mouse_delta_x is the movement since the last
// call. At distance 120 after a move of 20 the ratio is 1.2, and a key at 3 about pivot 1 lands on
// 3.4. False means no key was changed.
bool scale_keys(std::span<curve::Key *const> keys, f64 mouse_from_pivot, f64 mouse_delta_x, f64 pivot) {
    const f64 d = std::max(mouse_from_pivot, 60.0);
    // The previous frame's distance; zero (or a NaN) would make the ratio meaningless.
    const f64 before = d - mouse_delta_x;
    if (!(before != 0) || !std::isfinite(before)) return false;
    const f64 ratio = d / before;
    for (curve::Key *k : keys) k->position = (k->position - pivot) * ratio + pivot;
    return true;
}

Loop_Region_Drag loop_hover_part(f64 tm, f64 start, f64 end, f64 edge_seconds) {
    const f64 ds = std::fabs(tm - start), de = std::fabs(tm - end);
    // Ties go to the end edge, so a zero-length region can be pulled open to the right.
    if (std::min(ds, de) <= edge_seconds) return de <= ds ? Loop_Region_Drag::End : Loop_Region_Drag::Start;
    if (start <= tm && tm <= end) return Loop_Region_Drag::Whole;
    return Loop_Region_Drag::None;
}

void drag_loop_region(Loop_Region_Drag mode, f64 origin, f64 dt, f64 region[2]) {
    switch (mode) {
    case Loop_Region_Drag::Start: region[0] = std::max(0.0, origin + dt); break;
    case Loop_Region_Drag::End: region[1] = origin + dt; break;
    case Loop_Region_Drag::Whole: {
        const f64 start = std::max(0.0, origin + dt);
        // Must run before region[0] is overwritten, since it shifts the end by the distance the
        // start really moves. A region 2 to 5 dragged by -3 becomes 0 to 3 and keeps its length.
        region[1] += start - region[0];
        region[0] = start;
        break;
    }
    case Loop_Region_Drag::None: break;
    }
}

// Run after drag_loop_region: a start dragged to 6 past an end at 5 gives 5 to 6, and the mode
// becomes End so the drag still holds the same edge.
void settle_loop_region(f64 region[2], Loop_Region_Drag *mode) {
    if (region[0] > region[1]) {
        std::swap(region[0], region[1]);
        *mode = *mode == Loop_Region_Drag::Start ? Loop_Region_Drag::End : Loop_Region_Drag::Start;
    }
    // Still needed after the swap, because an end dragged below 0 arrives here as the start.
    region[0] = std::max(0.0, region[0]);
}

f64 scrub_time(f64 t, bool snap, bool alt, f64 frame_length) {
    if (snap && !alt) t = snap_time_to_frame(t, frame_length);
    return std::max(t, 0.0);
}

// Scroll speed grows with the overshoot: 50 pixels past the right edge adds 10 per call, and less
// than 1 pixel adds nothing.
f64 scrub_auto_scroll(f64 scroll_x, f64 mouse_x, kui::Rect lane, f64 padding_x) {
    const f64 left = mouse_x < lane.x ? lane.x - mouse_x : 0;
    const f64 right = mouse_x > lane.x + lane.w ? mouse_x - (lane.x + lane.w) : 0;
    if (left >= 1) scroll_x -= left / 5;
    if (right >= 1) scroll_x += right / 5;
    return std::max(scroll_x, -padding_x);
}

// Decimals drop as the number grows, which limits the text's width: 12.3456 shows as 12.346 and
// 1234.56 as 1234.6.
std::string alternate_seconds_text(f64 seconds) {
    const char *format = seconds >= 10000 ? "%.0f" : seconds >= 1000 ? "%.1f" : seconds >= 100 ? "%.2f" : "%.3f";
    char text[64];
    std::snprintf(text, sizeof text, format, seconds);
    return text;
}

f64 strip_time_at_x(f64 mouse_x, f64 strip_x, f64 scroll_x, f64 pps, bool snap, f64 frame_length) {
    f64 t = std::max(0.0, (mouse_x - strip_x + scroll_x) / pps);
    // A zero pps can divide to infinity, which becomes time 0 here.
    if (!std::isfinite(t)) t = 0;
    // Rounds to the nearest frame: with frames of 0.04, 0.07 becomes 0.08. A zero frame length
    // skips the division.
    if (snap && frame_length != 0) t = frame_length * std::floor(t / frame_length + 0.5);
    return t;
}

}  // namespace timeline_editor
