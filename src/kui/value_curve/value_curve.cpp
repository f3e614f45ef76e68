// The value curve: points, their 256 samples, and the widget that edits them.
#include "kui_value_curve.h"

#include "core/format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kui_value_curve {

namespace {

// Edits and samples a curve held as two parallel arrays of coordinates. On each call the widget
// draws the line from cached samples, then applies presses, drags, menu choices and deletions to
// the caller's arrays, and last hashes the points and interpolation to decide whether to sample
// again. An edit therefore reaches the line on the next call. Selection and handle ids are array
// indexes, so sampling sorts a copy and leaves the caller's order alone.
u64 fnv1a(u64 h, const void *data, usize size) {
    const auto *p = static_cast<const u8 *>(data);
    for (usize i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// Gives the height at fraction w of the segment from y1 to y2; y0 and y3 are the outer neighbours,
// used only by the cubic. Modes 1 to 3 meet y1 at w = 0 and y2 at w = 1, while mode 0 holds y1
// throughout. The cubic can leave the range of its points: heights 0, 1, 1, 0 at w = 0.5 give
// 1.125.
f64 interpolate(u8 mode, f64 y0, f64 y1, f64 y2, f64 y3, f64 w) {
    switch (mode) {
    case 0: return y1;
    case 1: return y1 * (1 - w) + y2 * w;
    case 2: {
        const f64 c = (1 - std::cos(w * std::numbers::pi)) * 0.5;
        return y1 * (1 - c) + y2 * c;
    }
    case 3:
        return y1 + w * (0.5 * y2 - 0.5 * y0) + w * w * (y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3) +
               w * w * w * (1.5 * y1 - 0.5 * y0 - 1.5 * y2 + 0.5 * y3);
    default: return 0;
    }
}

// A sample index from 255 * x, held to 0..255 (NaN: 0).
i64 sample_index(f64 v) {
    if (!(v > 0)) return 0;
    // The bound is tested before the cast because converting an out-of-range double to an integer
    // is undefined.
    return v >= 255 ? 255 : i64(v);
}

}  // namespace

// Each call carries the running hash on, so order counts: swapping two points changes the result
// even if the curve stays the same, which costs only a resample.
u64 hash_points(std::span<const f64> xs, std::span<const f64> ys, u8 interpolation) {
    u64 h = fnv1a(0xcbf29ce484222325ull, &interpolation, 1);
    h = fnv1a(h, xs.data(), xs.size_bytes());
    return fnv1a(h, ys.data(), ys.size_bytes());
}

void update_curve_values(Value_Curve_State *state, std::span<const f64> xs, std::span<const f64> ys, u8 interpolation) {
    const usize n = std::min(xs.size(), ys.size());
    auto store = [&](i64 j, f64 m) {
        state->values[j][0] = 2 * (f64(j) / 255) - 1;
        state->values[j][1] = 2 * m - 1;
    };
    if (n == 0) {
        for (i64 j = 0; j < i64(SAMPLE_COUNT); j++) store(j, 0);
        return;
    }
    std::vector<std::array<f64, 2>> p(n);
    for (usize i = 0; i < n; i++) p[i] = {xs[i], ys[i]};
    std::sort(p.begin(), p.end(), [](const auto &a, const auto &b) { return a[0] < b[0]; });
    // Rounding outwards leaves the flat ends to the outermost points. With points at x = 0.25 and
    // 0.75, first is 63 and last is 192, so samples 0..63 and 192..255 are flat and 64..191 are
    // interpolated.
    const i64 first = sample_index(std::floor(255 * p.front()[0]));
    const i64 last = sample_index(std::ceil(255 * p.back()[0]));
    for (i64 j = 0; j <= first; j++) store(j, p.front()[1]);
    for (usize i = 0; i + 1 < n; i++) {
        const f64 x0 = p[i][0], x1 = p[i + 1][0];
        // At either end of the curve the missing neighbour is replaced by the segment's own end
        // point.
        const f64 y0 = p[i == 0 ? 0 : i - 1][1], y1 = p[i][1], y2 = p[i + 1][1], y3 = p[i + 2 < n ? i + 2 : i + 1][1];
        // A sample lying exactly on an inner point falls in both segments, and the later one
        // overwrites it; in mode 0 this makes the step happen at the point itself.
        const i64 from = std::max(first + 1, sample_index(std::ceil(255 * x0)));
        const i64 to = std::min(last - 1, sample_index(std::floor(255 * x1)));
        for (i64 j = from; j <= to; j++) {
            const f64 v = f64(j) / 255;
            // Two points at one x leave no sample between them (the range above is empty).
            const f64 w = x1 > x0 ? (v - x0) / (x1 - x0) : 0;
            store(j, interpolate(interpolation, y0, y1, y2, y3, w));
        }
    }
    for (i64 j = last; j < i64(SAMPLE_COUNT); j++) store(j, p.back()[1]);
}

void reset_points(std::vector<f64> *xs, std::vector<f64> *ys) {
    *xs = {0, 1};
    *ys = {0, 1};
}

// Indexes held elsewhere go stale: removing point 1 of 4 puts former point 3 at index 1.
bool remove_point(std::vector<f64> *xs, std::vector<f64> *ys, usize i) {
    if (ys->size() < 2 || i >= xs->size() || i >= ys->size()) return false;
    (*xs)[i] = xs->back();
    (*ys)[i] = ys->back();
    xs->pop_back();
    ys->pop_back();
    return true;
}

void flip_points_horizontally(std::vector<f64> *xs) {
    for (f64 &x : *xs) x = 1 - x;
}

void flip_points_vertically(std::vector<f64> *ys) {
    for (f64 &y : *ys) y = 1 - y;
}

void value_curve(kui::Context *ctx, std::string_view label, std::vector<f64> *xs, std::vector<f64> *ys, u8 interpolation) {
    namespace I = kui::Interaction;
    kui::Io &io = ctx->io;
    // The graph takes four rows.
    kui::Rect cell = kui::layout_take_rect(ctx);
    kui::layout_push_rect(ctx, {cell.x, cell.y, cell.w, cell.h * 4});
    // Every id below is made under the label, up to the matching pop_id, which must be reached on
    // each path.
    kui::push_id(ctx, label);
    // Arrays of different lengths are held to the shorter; empty ones become the ramp.
    const usize common = std::min(xs->size(), ys->size());
    xs->resize(common);
    ys->resize(common);
    if (xs->empty()) reset_points(xs, ys);

    auto *state = kui::get_state_object<Value_Curve_State>(ctx, kui::get_id(ctx, "##value_curve_ctx"));
    // The graph is drawn before the hash check at the end, so the first call has to sample here.
    if (!state->sampled) {
        update_curve_values(state, *xs, *ys, interpolation);
        state->hash = hash_points(*xs, *ys, interpolation);
        state->sampled = true;
    }
    // The caller may have shortened the arrays since the last call.
    if (state->selected >= i64(ys->size())) state->selected = -1;

    std::array<std::array<f64, 2>, SAMPLE_COUNT> samples;
    for (usize j = 0; j < SAMPLE_COUNT; j++) samples[j] = {state->values[j][0], state->values[j][1]};
    const f64 centre[2] = {0, 0};  // the graph marks its centre lines
    kui::line_graph_2d(ctx, samples, centre);
    const kui::Rect g = ctx->last_rect;

    const bool in_window = kui::current_window(ctx) == ctx->hover_window;
    const kui::Rect clip = ctx->clip_stack.empty() ? g : ctx->clip_stack.back();
    // The clip test keeps a scrolled-out part of the graph from counting as hit.
    const bool over = in_window && g.contains(io.mouse_pos[0], io.mouse_pos[1]) && clip.contains(io.mouse_pos[0], io.mouse_pos[1]);
    if (io.mouse_pressed.bits != 0 && !over) state->selected = -1;

    const u64 box_id = kui::get_id(ctx, "curve_box");
    const u32 box = kui::update_interaction(ctx, box_id, g, 0);
    kui::Button_Set left_only;
    left_only.add(kui::Mouse_Button::Left);
    if (ctx->active_id == box_id && io.mouse_pressed == left_only && g.w > 0 && g.h > 0) {
        xs->push_back(f64(io.mouse_pos[0] - g.x) / g.w);
        // Screen y grows downwards, so it is flipped: a press 50 below the top of a graph 200 high
        // gives 0.75.
        ys->push_back(1 - f64(io.mouse_pos[1] - g.y) / g.h);
        state->selected = i64(xs->size()) - 1;
        // Passing activation to the new point's handle lets the same press go on as a drag in the
        // loop below. The id text must match the one built there.
        const u64 handle = kui::get_id(ctx, core::format("curve_handle%v", state->selected));
        ctx->active_id = ctx->last_id = handle;
        ctx->updated_active = true;
    }
    if ((box & I::Right_Click) && io.mouse_released.has(kui::Mouse_Button::Right)) kui::open_popup(ctx, "#curve_context_menu");
    if (kui::begin_popup(ctx, "#curve_context_menu")) {
        kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(0));
        const kui::Unit w[] = {kui::Unit(kui::Size_Id::Width)};
        const kui::Unit h[] = {kui::Unit(kui::Size_Id::Menu_Item_Height)};
        kui::layout_set_row(ctx, w, h, true);
        // A reset may leave the selection beyond the two new points; no handle matches it then,
        // and the next call clears it.
        if (kui::menu_item(ctx, "Reset") & I::Clicked) reset_points(xs, ys);
        if (kui::menu_item(ctx, "Flip Horizontally") & I::Clicked) flip_points_horizontally(xs);
        if (kui::menu_item(ctx, "Flip Vertically") & I::Clicked) flip_points_vertically(ys);
        kui::pop_size(ctx);
        kui::end_popup(ctx);
    }

    // Points. Delete acts only while no other widget (a text box) holds the keyboard and the
    // widget's window is the one under the mouse.
    const i32 p = ctx->style.size(kui::Size_Id::Height);
    const i32 sx = ctx->style.size(kui::Size_Id::Spacing_X), sy = ctx->style.size(kui::Size_Id::Spacing_Y);
    // Handles may overhang the graph by one spacing and are cut there. For a handle of 20 at x =
    // 0, with g.x = 100 and spacing 4, r runs from 96 to 110.
    const kui::Rect bounds{g.x - sx, g.y - sy, g.w + 2 * sx, g.h + 2 * sy};
    const bool delete_key = io.key_pressed.has(kui::Key::Delete) && io.modifiers.bits == 0 && in_window;
    // Deletion waits until the loop ends, since remove_point moves the last point into the gap and
    // would upset the indexes being walked.
    i64 candidate = -1;
    for (usize j = 0; j < xs->size(); j++) {
        kui::Rect r{i32(std::trunc((*xs)[j] * g.w)) + g.x - p / 2, i32(std::trunc((1 - (*ys)[j]) * g.h)) + g.y - p / 2, p, p};
        const i32 x0 = std::max(r.x, bounds.x), y0 = std::max(r.y, bounds.y);
        const i32 x1 = std::min(r.x + r.w, bounds.x + bounds.w), y1 = std::min(r.y + r.h, bounds.y + bounds.h);
        r = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
        const u64 id = kui::get_id(ctx, core::format("curve_handle%v", j));
        const u32 bits = kui::update_interaction(ctx, id, r, 0);
        if (bits & I::Activated) state->selected = i64(j);
        // The clamp holds a point on the edge when the mouse leaves the graph. r was computed
        // earlier, so the icon trails the drag by one call.
        if (ctx->active_id == id && io.mouse_down.has(kui::Mouse_Button::Left) && g.w > 0 && g.h > 0) {
            (*xs)[j] = std::clamp(f64(io.mouse_pos[0] - g.x) / g.w, 0.0, 1.0);
            (*ys)[j] = 1 - std::clamp(f64(io.mouse_pos[1] - g.y) / g.h, 0.0, 1.0);
        }
        if ((bits & I::Clicked) && io.click_count == 2) candidate = i64(j);
        const bool selected = state->selected == i64(j);
        if (selected && delete_key && (ctx->active_id == 0 || ctx->active_id == id)) candidate = i64(j);
        kui::draw_icon(ctx, r, "animation_curve_point", ctx->style.color(selected ? kui::Color_Id::Accent : kui::Color_Id::Text));
    }
    if (candidate >= 0 && remove_point(xs, ys, usize(candidate))) state->selected = -1;

    // Compared after all edits, so this also catches changes the caller made between calls.
    const u64 h = hash_points(*xs, *ys, interpolation);
    if (h != state->hash) {
        state->hash = h;
        update_curve_values(state, *xs, *ys, interpolation);
    }
    ctx->last_rect = g;
    kui::pop_id(ctx);
    // The rulers show the points' own 0..1 range, although the samples are drawn in -1..1.
    kui::draw_axis_rulers(ctx, g, g, {0, 1, ""}, {0, 1, ""});
    const kui::Unit gap_w[] = {kui::Unit()};
    const kui::Unit gap_h[] = {kui::Unit(8)};
    kui::layout_set_row(ctx, gap_w, gap_h, true);
    (void)kui::layout_take_rect(ctx);
    const kui::Unit row_h[] = {kui::Unit(kui::Size_Id::Height)};
    kui::layout_set_row(ctx, gap_w, row_h, true);
    ctx->last_rect = g;  // callers place tooltips and menus by the graph
}

}  // namespace kui_value_curve
