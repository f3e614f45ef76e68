// The minimap: the graph's groups and nodes fitted into a small rect at one of nine places of
// the canvas, the part the canvas shows, and a drag that scrolls the canvas.
#include "fumoraxy2/editors/graph/graph_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace graph_editor {

namespace {

// Scales a length to the interface and rounds it, never below one pixel: 16 at scale 1.25 gives
// 20, and 0.2 at scale 1 gives 1.
i32 ui_scaled(f64 ui_scale, f64 px) { return std::max(1, i32(std::round(px * ui_scale))); }

kui::Color with_alpha(kui::Color c, core::u8 a) {
    c.a = a;
    return c;
}

// A rounding given as a fraction of the shorter half side, as the renderer takes it.
i32 rounding(kui::Rect r, f64 fraction) { return i32(fraction * std::min(r.w, r.h) / 2); }

}  // namespace

// Places the map inside the canvas with a scaled margin of 16. For a canvas of 1000 by 800 at 0, 0
// with both scales 1, the map is 192 by 112 and Bottom_Right puts it at 792, 672, which leaves 16
// pixels on both sides.
kui::Rect minimap_rect(kui::Rect canvas, const Minimap_Preferences &prefs, f64 ui_scale) {
    const i32 m = ui_scaled(ui_scale, 16);
    // Written so that NaN fails the comparison and also ends up at 0.1.
    const f64 f = prefs.scale > 0.1 ? prefs.scale : 0.1;
    const i32 w = ui_scaled(ui_scale, std::trunc(f * 192)), h = ui_scaled(ui_scale, std::trunc(f * 112));
    const i32 x0 = canvas.x + m, y0 = canvas.y + m, W = canvas.w - 2 * m, H = canvas.h - 2 * m;
    const i32 cx = x0 + (W - w) / 2, cy = y0 + (H - h) / 2, right = x0 + W - w, bottom = y0 + H - h;
    switch (prefs.location) {
        case kui::Anchor::Center: return {cx, cy, w, h};
        case kui::Anchor::Top: return {cx, y0, w, h};
        case kui::Anchor::Left: return {x0, cy, w, h};
        case kui::Anchor::Bottom: return {cx, bottom, w, h};
        case kui::Anchor::Right: return {right, cy, w, h};
        case kui::Anchor::Top_Left: return {x0, y0, w, h};
        case kui::Anchor::Top_Right: return {right, y0, w, h};
        case kui::Anchor::Bottom_Left: return {x0, bottom, w, h};
        case kui::Anchor::Bottom_Right: return {right, bottom, w, h};
    }
    return {0, 0, w, h};
}

// Finds one factor and an offset so that graph position * k + offset lands in inner. The result
// counts only when valid is set; minimap draws no content and does no scrolling otherwise.
Minimap_Fit fit_minimap(const Graph_Editor_State *state, const graph::Context *graph, kui::Rect inner) {
    Minimap_Fit fit;
    const float inf = std::numeric_limits<float>::infinity();
    // The box starts inside out, so the first node sets all four sides. With no nodes the extents
    // come out as minus infinity and the test further down rejects them.
    float lo[2] = {inf, inf}, hi[2] = {-inf, -inf};
    for (const graph::Node *n : graph->nodes) {
        // The drawing loop in minimap skips the same nodes, and the two conditions must stay alike
        // or nodes would be drawn that were not fitted. Groups are not measured at all, so one
        // that reaches beyond the nodes can run past inner and is cut at the map's edge.
        if (!n || !n->info || n->info->label == "Reroute") continue;
        const std::array<f64, 2> size = get_node_size(state, n);
        for (int a = 0; a < 2; a++) {
            lo[a] = std::min(lo[a], float(n->pos[a]));
            hi[a] = std::max(hi[a], float(n->pos[a] + size[a]));
        }
    }
    const float bw = hi[0] - lo[0], bh = hi[1] - lo[1];
    // An axis without extent divides to infinity and loses to the other in min; if inner is zero
    // there too, the result is NaN and the other axis is taken alone. For inner 160 by 80 and a
    // box of 800 by 200, the factors are 0.2 and 0.4, and k is 0.2.
    const float kx = float(inner.w) / bw, ky = float(inner.h) / bh;
    float k = std::isnan(kx) ? ky : std::isnan(ky) ? kx : std::min(kx, ky);
    // No nodes, or nodes without extent: nothing to fit (the frame is drawn, nothing scrolls).
    if (!(bw > 0 || bh > 0) || !std::isfinite(k) || k <= 0) return fit;
    fit.k = k;
    // The last term centres what is left over. In that example the box is 40 high in 80, so it
    // moves down by 20.
    fit.offset[0] = float(inner.x) - lo[0] * k + (float(inner.w) - bw * k) * 0.5f;
    fit.offset[1] = float(inner.y) - lo[1] * k + (float(inner.h) - bh * k) * 0.5f;
    fit.valid = true;
    return fit;
}

// Must run inside the window that holds the canvas, after the canvas has been drawn, as it takes
// its layer from the current window. Input is updated before the drawing, and a drag writes
// straight to the canvas scroll.
void minimap(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    const Graph_Editor_Host *host = state->host;
    if (!host || !host->minimap || !host->minimap->show || !state->canvas) return;
    kui::Io &io = ctx->io;
    const f64 s = ctx->style.scale;
    const kui::Rect R = minimap_rect(state->canvas_rect, *host->minimap, s);
    kui::push_clip_rect(ctx, state->canvas_rect, true, 0);
    const u64 window_id = kui::get_id(ctx, "#minimap-window");
    kui::Window *window = kui::get_window_by_id(ctx, window_id, 0);
    // On the layer of the window that holds the canvas, drawn after it: a layer below would put
    // it under the canvas.
    kui::Window *holder = kui::current_window(ctx);
    window->z_index = holder ? holder->z_index : 0;
    window->open = true;
    window->rect = R;
    if (!kui::begin_window(ctx, "#minimap-window", R, kui::Widget_Flags::No_Title | kui::Widget_Flags::No_Background)) {
        kui::pop_clip_rect(ctx);
        return;
    }
    // Set a second time so that the window keeps R whatever begin_window did to its rect.
    window->rect = R;
    const u64 id = kui::hash_label(kui::id_seed, "#minimap");
    kui::update_interaction(ctx, id, R, 0);
    const i32 radius = ui_scaled(s, 15);
    // This second clip holds groups, nodes and the view to the map. It is popped before the
    // outline is drawn, while the canvas clip pushed first lasts until after end_window.
    kui::push_clip_rect(ctx, R, true, 0);
    kui::draw_rect_rounded(ctx, R, ctx->style.color(kui::Color_Id::Background3), radius, kui_renderer::all_corners);
    const i32 inset = ui_scaled(s, 16);
    const kui::Rect inner{R.x + inset, R.y + inset, R.w - 2 * inset, R.h - 2 * inset};
    const Minimap_Fit fit = fit_minimap(state, graph, inner);
    // Takes graph coordinates to screen pixels and keeps each side at one pixel or more, so small
    // nodes do not vanish when the graph is large.
    auto map = [&](std::array<f64, 2> pos, std::array<f64, 2> size) {
        return kui::Rect{i32(float(pos[0]) * fit.k + fit.offset[0]), i32(float(pos[1]) * fit.k + fit.offset[1]),
                         std::max(1, i32(float(size[0]) * fit.k)), std::max(1, i32(float(size[1]) * fit.k))};
    };
    const kui::Color white{255, 255, 255, 255};
    if (fit.valid) {
        // Groups come first so that the nodes are drawn on top of them.
        for (const graph::Group *g : graph->groups) {
            const kui::Rect r = map(g->pos, g->size);
            const kui::Color c = group_color(ctx, g->color_idx);
            kui::draw_rect_rounded(ctx, r, with_alpha(c, 60), rounding(r, 0.2), kui_renderer::all_corners);
            kui::draw_rect_rounded_outline(ctx, r, with_alpha(c, 100), rounding(r, 0.2), kui_renderer::all_corners);
        }
        for (graph::Node *n : graph->nodes) {
            if (!n || !n->info || n->info->label == "Reroute") continue;
            const kui::Rect r = map(n->pos, get_node_size(state, n));
            // Used for types that have no style of their own, or when the host supplies no styles.
            kui::Color c = ctx->style.color(kui::Color_Id::Text);
            if (host->node_styles) {
                auto it = host->node_styles->styles.find(n->info->type);
                if (it != host->node_styles->styles.end()) c = ctx->style.color(it->second.color);
            }
            kui::draw_rect_rounded(ctx, r, with_alpha(c, 120), rounding(r, 0.2), kui_renderer::all_corners);
            if (kui_selection::is_selected(state->selection, graph::Entity_Ptr(n)))
                kui::draw_rect_rounded_outline(ctx, r, with_alpha(white, 180), rounding(r, 0.2), kui_renderer::all_corners);
        }
        const kui::Rect c = state->canvas_rect;
        // The canvas corner in graph coordinates, the inverse of how nodes are placed: canvas x
        // 100, origin -300 and scale 2 give 200, and a width of 800 covers 400.
        const std::array<f64, 2> view_pos = {(c.x - state->origin[0]) / state->scale, (c.y - state->origin[1]) / state->scale};
        const kui::Rect view = map(view_pos, {c.w / state->scale, c.h / state->scale});
        kui::draw_rect_rounded(ctx, view, with_alpha(white, 15), rounding(view, 0.15), kui_renderer::all_corners);
        kui::draw_rect_rounded_outline(ctx, view, with_alpha(white, 120), rounding(view, 0.15), kui_renderer::all_corners);
        // Scrolling: a press inside the view drags it; elsewhere (or a double click) centres first.
        kui::Button_Set left;
        left.add(kui::Mouse_Button::Left);
        if (ctx->active_id == id && io.mouse_down == left) {
            if (io.mouse_pressed.has(kui::Mouse_Button::Left)) {
                if (view.contains(io.mouse_pos[0], io.mouse_pos[1]) && io.click_count != 2) {
                    // Keeps the scroll at the press as the base of the drag. Later frames add the
                    // whole distance from the press to it, so rounding does not build up from
                    // frame to frame.
                    io.active_in_value[0] = state->canvas->scroll[0];
                    io.active_in_value[1] = state->canvas->scroll[1];
                } else {
                    for (int a = 0; a < 2; a++) {
                        const f64 half = (a == 0 ? view.w : view.h) * 0.5;
                        // Puts the middle of the view under the mouse. Mouse 300, offset 100 and a
                        // half width of 20 leave 180 map pixels; with scale 2 and k 0.2 that is a
                        // scroll of 1800.
                        io.active_in_value[a] = std::trunc((io.mouse_pos[a] - fit.offset[a] - half) * state->scale / fit.k);
                    }
                }
            }
            for (int a = 0; a < 2; a++) {
                // Map pixels become canvas pixels through scale / k: moving 5 pixels at scale 2
                // and k 0.1 scrolls by 100.
                state->canvas->scroll[a] =
                    i32(std::trunc(io.active_in_value[a] + (io.mouse_pos[a] - io.mouse_pressed_pos[a]) * state->scale / fit.k));
                // The target follows at once, so no older target is left to pull the canvas away
                // from the drag.
                state->canvas->scroll_target[a] = state->canvas->scroll[a];
            }
        }
    }
    kui::pop_clip_rect(ctx);
    // The frame stays bright during a drag even when the mouse has left the map.
    const bool lit = ctx->hover_id == id || ctx->active_id == id;
    kui::draw_rect_rounded_outline(ctx, R, with_alpha(white, lit ? 40 : 20), radius, kui_renderer::all_corners);
    kui::end_window(ctx);
    kui::pop_clip_rect(ctx);
}

}  // namespace graph_editor
