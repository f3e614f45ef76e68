// The canvas: graph units to pixels, zoom about the wheel pivot, the zoomed style, the
// background grid, the rect cache and the view commands.
#include "fumoraxy2/editors/graph/graph_editor.h"

#include "fumoraxy2/editors/graph/graph_internal.h"

#include "core/leave_point.h"

#include <algorithm>
#include <cmath>

namespace graph_editor {

i32 scaled_size(f64 scale, f64 k) {
    const i32 v = i32(std::round(k * scale));
    return v < 2 ? 1 : v;
}

namespace {

i32 round_at_least_one(f64 v) { return std::max(1, i32(std::round(v))); }

i32 trunc_i32(f64 v) { return i32(std::trunc(v)); }

}  // namespace

kui::Rect cached_rect(const Graph_Editor_State *state, const void *item) {
    auto it = state->rects.find(item);
    return it == state->rects.end() ? kui::Rect{} : it->second;
}

bool is_mouse_over_rect(const kui::Context *ctx, kui::Rect rect) {
    const kui::Io &io = ctx->io;
    const i32 *p = io.mouse_pos;
    kui::Button_Set lm;
    lm.add(kui::Mouse_Button::Left);
    lm.add(kui::Mouse_Button::Middle);
    if (io.use_scroll_wheel_emulation && io.mouse_down == lm) p = io.mouse_pressed_pos;
    if (!ctx->window_stack.empty() && ctx->window_stack.back() != ctx->hover_window) return false;
    if (!rect.contains(p[0], p[1])) return false;
    return ctx->clip_stack.empty() || ctx->clip_stack.back().contains(p[0], p[1]);
}

void grid_rects(Grid_Type type, f64 scale, kui::Rect c, const i32 origin[2], std::vector<kui::Rect> *out) {
    out->clear();
    if (type == Grid_Type::None) return;
    const i32 s = round_at_least_one(14 * scale);
    const i32 r[2] = {(-origin[0]) % s, (-origin[1]) % s};
    if (type == Grid_Type::Grid) {
        if (s < 6) return;
        const i32 t = round_at_least_one(scale);
        for (i32 x = c.x - r[0]; x < c.x + c.w + r[0]; x += s) out->push_back({x, c.y, t, c.h});
        for (i32 y = c.y - r[1]; y < c.y + c.h + r[1]; y += s) out->push_back({c.x, y, c.w, t});
        return;
    }
    const i32 d = round_at_least_one(2 * scale);
    auto count = [&](i64 g) { return ((c.h + r[1] + g) / g) * ((c.w + r[0] + g) / g); };
    i64 g = s;
    if (count(g) >= 32000) g = 2 * s;
    if (count(g) >= 32000) g = 4 * s;
    if (count(g) >= 32000) return;
    if (g < 6) return;
    for (i64 y = c.y - r[1]; y < c.y + c.h + g; y += g)
        for (i64 x = c.x - r[0]; x < c.x + c.w + g; x += g) out->push_back({i32(x), i32(y), d, d});
}

std::vector<kui::Rect> grid_rects(Grid_Type type, f64 scale, kui::Rect clip, const i32 origin[2]) {
    std::vector<kui::Rect> out;
    grid_rects(type, scale, clip, origin, &out);
    return out;
}

f64 wheel_zoom(f64 zoom, f64 delta) { return std::clamp((delta / 300 + 1) * zoom, min_zoom, max_zoom); }

i32 zoom_scroll(i32 scroll, i32 pivot, f64 old_zoom, f64 new_zoom) {
    return trunc_i32((scroll + pivot) * new_zoom / old_zoom - pivot);
}

std::string input_pin_label(const graph::Input_Pin *pin) {
    const graph::Pin_Info_Base *info = pin->info;
    if (info && info->param_idx != 0 && pin->parent) {
        const i64 index = info->param_idx - 1;
        auto it = pin->parent->parameter_label_overrides.find(index);
        if (it != pin->parent->parameter_label_overrides.end() && !it->second.empty()) return it->second;
        if (const graph::Parameter_Info *p = graph::get_parameter_info(pin->parent, index); p && !p->label.empty())
            return std::string(p->label);
    }
    return info ? std::string(info->label) : std::string();
}

std::string_view node_label(const graph::Node *node) {
    if (!node->label.empty()) return node->label;
    return node->info ? node->info->label : std::string_view();
}

bool has_header_toggle(const Graph_Editor_State *state, const graph::Node *node) {
    if (node->info && node->info->toggleable) return true;
    return state->host && state->host->current_nodes && node->info &&
           state->host->current_nodes->contains(node->info->type);
}

void update_rects_cache(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    // One table in place, sized as last frame's: clearing a large table frees its storage.
    const usize expected = state->rects.size();
    state->rects.clear();
    state->rects.reserve(expected);
    const kui::Style &st = ctx->style;
    const i32 H = st.size(kui::Size_Id::Height), px = st.size(kui::Size_Id::Padding_X),
              py = st.size(kui::Size_Id::Padding_Y), node_w = st.size(kui::Size_Id::Node_Width);
    // Measured in the font the labels are drawn in, so that the labels of a row never overlap.
    kui_renderer::Font *font = st.font(kui::Font_Id::Font_Small_Bold);
    auto width_of = [&](std::string_view text) { return font ? kui::measure_text(text, font) : 0; };
    std::vector<i32> in_w, out_w;  // label widths of one node's rows
    u64 item = 0;
    for (graph::Node *n : graph->nodes) {
        // A graph of hundreds of thousands of nodes takes seconds here.
        core::offer_leave_point(item++);
        if (!n) continue;
        in_w.clear();
        out_w.clear();
        for (graph::Input_Pin *p : n->inputs) in_w.push_back(width_of(input_pin_label(p)));
        for (graph::Output_Pin *p : n->outputs) out_w.push_back(width_of(p->info ? p->info->label : ""));
        const usize rows = std::max(in_w.size(), out_w.size());
        i32 W = node_w;
        i32 header = width_of(node_label(n)) + H + 2 * px;
        if (has_header_toggle(state, n)) header += px + H;
        W = std::max(W, header);
        for (usize i = 0; i < rows; i++) {
            const i32 a = i < in_w.size() ? in_w[i] : 0, b = i < out_w.size() ? out_w[i] : 0;
            W = std::max(W, 3 * H + a + b);
        }
        const i32 Hn = H * i32(rows + 1) + py + py / 2;
        const kui::Rect nr{state->origin[0] + trunc_i32(n->pos[0] * state->scale),
                           state->origin[1] + trunc_i32(n->pos[1] * state->scale), W, Hn};
        state->rects[n] = nr;
        const i32 y0 = nr.y + H + py;
        for (usize i = 0; i < n->inputs.size(); i++) state->rects[n->inputs[i]] = {nr.x, y0 + i32(i) * H, H + in_w[i], H};
        for (usize j = 0; j < n->outputs.size(); j++)
            state->rects[n->outputs[j]] = {nr.x + W - (H + out_w[j]), y0 + i32(j) * H, H + out_w[j], H};
    }
    auto box = [&](const void *item, const std::array<f64, 2> &pos, const std::array<f64, 2> &size) {
        state->rects[item] = {state->origin[0] + trunc_i32(pos[0] * state->scale),
                              state->origin[1] + trunc_i32(pos[1] * state->scale), trunc_i32(size[0] * state->scale),
                              trunc_i32(size[1] * state->scale)};
    };
    for (graph::Group *g : graph->groups) box(g, g->pos, g->size);
    for (graph::Note *t : graph->notes) box(t, t->pos, t->size);
}

void begin_canvas(kui::Context *ctx, Graph_Editor_State *state) {
    namespace F = kui::Widget_Flags;
    kui::begin_panel(ctx, "#node_graph",
                     F::No_Scroll_X | F::No_Scroll_Y | F::Middle_Drag_Scroll | F::Edge_Scroll | F::Square);
    kui::Panel *panel = ctx->panel_stack.back();
    state->canvas = panel;
    state->canvas_rect = ctx->clip_stack.back();
    const kui::Rect c = state->canvas_rect;
    // Both changes below move the scroll after the panel has laid out this frame's content.
    state->canvas_steady = c.w == state->last_canvas_size[0] && c.h == state->last_canvas_size[1] &&
                           ctx->style.scale == state->last_ui_scale;
    // Resizing keeps the view's centre; a new UI scale keeps the scroll proportional.
    if (state->created && (c.w != state->last_canvas_size[0] || c.h != state->last_canvas_size[1])) {
        panel->scroll[0] += state->last_canvas_size[0] / 2 - c.w / 2;
        panel->scroll[1] += state->last_canvas_size[1] / 2 - c.h / 2;
    }
    state->last_canvas_size[0] = c.w, state->last_canvas_size[1] = c.h;
    if (ctx->style.scale != state->last_ui_scale) {
        for (int a = 0; a < 2; a++) panel->scroll[a] = trunc_i32(panel->scroll[a] * ctx->style.scale / state->last_ui_scale);
        state->last_ui_scale = ctx->style.scale;
    }
    state->scale = ctx->style.scale * state->zoom;
    const kui::Layout &l = ctx->layout_stack.back();
    state->origin[0] = l.body.x;  // the body already carries the scroll offset
    state->origin[1] = l.body.y;
}

void zoom_style(kui::Context *ctx, f64 zoom) {
    kui::Style &st = ctx->style;
    st.scale *= zoom;
    for (i32 &s : st.sizes) s = scaled_size(zoom, s);
    for (i64 &f : st.font_sizes) f = i64(std::round(f * zoom));
    kui::load_style_fonts(ctx);
}

void restore_style(kui::Context *ctx, const kui::Style &saved) {
    ctx->style = saved;
    kui::load_style_fonts(ctx);
}

void draw_grid(kui::Context *ctx, Graph_Editor_State *state) {
    if (!state->host || !state->host->grid_type) return;
    const Grid_Type type = *state->host->grid_type;
    const kui::Color color = ctx->style.color(type == Grid_Type::Grid ? kui::Color_Id::Grid_Line : kui::Color_Id::Grid_Dot);
    // Tens of thousands of dots when zoomed out: the layer's list is taken once for all of them.
    kui_renderer::Draw_List *list = kui::list_on_layer(ctx);
    // The dots go into a buffer kept from frame to frame: a new one each frame is fresh memory
    // from the system (pages zeroed and faulted in) every frame.
    grid_rects(type, state->scale, state->canvas_rect, state->origin, &state->grid);
    // The look-up records only while it is asked for: an item per dot is not built for nothing.
    const bool lookup = ctx->lookup.active;
    for (const kui::Rect &r : state->grid) {
        if (list) kui_renderer::draw_rect(list, {float(r.x), float(r.y)}, {float(r.w), float(r.h)}, color);
        if (lookup) kui::lookup_push_item(ctx, {kui::Lookup_Item_Type::Rect, r, 0, {}});
    }
}

void canvas_wheel_zoom(kui::Context *ctx, Graph_Editor_State *state) {
    const kui::Io &io = ctx->io;
    if (io.scroll_delta[1] == 0 || !is_mouse_over_rect(ctx, state->canvas_rect) || !state->canvas) return;
    const f64 old = state->zoom;
    const f64 now = wheel_zoom(old, io.scroll_delta[1]);
    state->zoom = now;
    kui::Button_Set lm;
    lm.add(kui::Mouse_Button::Left);
    lm.add(kui::Mouse_Button::Middle);
    const i32 *pivot = io.use_scroll_wheel_emulation && io.mouse_down == lm ? io.mouse_pressed_pos : io.mouse_pos;
    const i32 d[2] = {pivot[0] - state->canvas_rect.x, pivot[1] - state->canvas_rect.y};
    for (int a = 0; a < 2; a++) {
        state->canvas->scroll[a] = zoom_scroll(state->canvas->scroll[a], d[a], old, now);
        state->canvas->scroll_target[a] = state->canvas->scroll[a];
    }
}

void view_commands(kui::Context *ctx, Graph_Editor_State *state, graph::Context *graph) {
    kui::Panel *panel = state->canvas;
    if (kui::take_command(ctx, "reset-graph-zoom") && panel) {
        const f64 old = state->zoom;
        state->zoom = 1.0;
        const i32 half[2] = {state->canvas_rect.w / 2, state->canvas_rect.h / 2};
        for (int a = 0; a < 2; a++) panel->scroll[a] = trunc_i32((panel->scroll[a] + half[a]) / old - half[a]);
    }
    const bool centre = kui::take_command(ctx, "center-graph");
    bool *fit = state->host ? state->host->fit_view : nullptr;
    if ((fit && *fit) || state->refit_view) {
        // The fit takes the place of a centring asked for meanwhile (the editor's first frame
        // asks for one). It waits for a frame at the canvas's settled size: the first frames of
        // a panel can have another, and a frame whose size changed has rects behind its scroll.
        if (state->canvas_steady &&
            fit_view_on_nodes(state, panel, state->canvas_rect, graph->nodes, kui::scaled(ctx, 24))) {
            state->refit_view = fit && *fit;
            if (fit) *fit = false;
        }
    } else if (centre && !graph->nodes.empty()) {
        center_view_on_nodes(state, panel, state->canvas_rect, graph->nodes);
    }
    if (kui::take_command(ctx, "center-graph-on-selection")) {
        const Selected_Items items = get_selected_items_of_type(state);
        if (!items.nodes.empty()) center_view_on_nodes(state, panel, state->canvas_rect, items.nodes);
    }
}

}  // namespace graph_editor
