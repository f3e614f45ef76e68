// The timeline's curve view: every visible lane drawn as a curve over a value canvas, its keys
// as squares at (time, value), new keys on the curve nearest the mouse, vertical drags of the
// selected keys kept inside [0, 1], the value axis, vertical pan and zoom.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include "core/format.h"
#include "kui/curve_editor/kui_curve_editor.h"

#include <algorithm>
#include <cmath>

namespace timeline_editor {

using kui::Color_Id;
using kui::Rect;
using kui::Size_Id;
using core::f32;

namespace {

// The curve colour of a lane: the theme's accent (node-type colours are the application's).
kui::Color lane_color(const kui::Context *ctx) { return ctx->style.color(Color_Id::Dynamic_Accent); }

// A lane without keys shows the component's live value as a flat line through a key far left.
struct Temporary_Key {
    graph::Lane *lane = nullptr;
    curve::Key *key = nullptr;
    // Adds a key to an empty lane for the lifetime of this object. A lane that has keys is left
    // alone, and key stays null so the destructor does nothing.
    Temporary_Key(graph::Lane *l, const Visible_Lane &item) : lane(l) {
        if (!lane->keys.empty()) return;
        f64 v = 0;
        (void)graph::get_component_as_normalized_f64(item.node, item.param_idx, item.component, &v);
        key = curve::add_key_to_array(&lane->keys, -100.0, v, false);
    }
    ~Temporary_Key() {
        if (!key) return;
        // Looked up by address, not by index, so exactly the key added by the constructor is
        // removed wherever it stands in the array.
        auto it = std::find_if(lane->keys.begin(), lane->keys.end(), [&](const auto &k) { return k.get() == key; });
        if (it != lane->keys.end()) lane->keys.erase(it);
    }
};

}  // namespace

// Works out where value 1 lies and how many pixels the range from 1 down to 0 takes. An area 440
// high at y 0 with key size 40, scale 2 and offset 0.25 gives height 800 and value_top 20 - 200 =
// -180. The height is at least 1, so the other methods can divide by it.
Curve_Canvas curve_canvas(Rect area, i32 key_size, f64 curve_offset, f64 curve_scale) {
    Curve_Canvas c;
    c.area = area;
    c.key_size = key_size;
    const f64 h = std::trunc(f64(area.h - key_size) * curve_scale);
    // Held to 10^8 pixels each way, so sums of a few such values stay inside i32.
    c.height = std::isfinite(h) ? i32(std::clamp(h, 1.0, 1e8)) : 1;
    const f64 top = f64(area.y + key_size / 2) - std::trunc(curve_offset * c.height);
    c.value_top = std::isfinite(top) ? i32(std::clamp(top, -1e8, 1e8)) : area.y;
    return c;
}

// Centres the square on the point. Values grow upwards while y grows downwards, hence 1 - v: with
// height 800 and value_top -180, value 0.75 has its centre at y 20 and value 0.25 at y 420.
Rect canvas_key_square(const Curve_Canvas &c, f64 t, f64 v, f64 pps, f64 scroll_x) {
    const i32 h2 = c.key_size / 2;
    return {c.area.x - h2 + to_pixel(t * pps - scroll_x), c.value_top - h2 + to_pixel((1 - v) * c.height),
            c.key_size, c.key_size};
}

// The inverse of the vertical mapping in canvas_key_square, held to [0, 1]: with height 800 and
// value_top -180, y 220 is 1 - 400 / 800 = 0.5.
f64 canvas_mouse_value(const Curve_Canvas &c, f64 mouse_y) {
    return std::clamp(1 - (mouse_y - c.value_top) / f64(c.height), 0.0, 1.0);
}

// Evaluates the curve every step pixels across the area and starts a new run whenever the samples
// enter or leave the span of the keys, so that each run can have its own colour.
std::vector<Curve_Sample_Run> sample_lane_curve(const curve::Key_Array &keys, curve::Key_Loop_Mode loop_mode,
                                                const Curve_Canvas &c, f64 pps, f64 scroll_x, i32 step) {
    std::vector<Curve_Sample_Run> runs;
    // A step below 1 would break the remainder and keep the loop from advancing; the negated test
    // on pps also turns away NaN.
    if (keys.empty() || step < 1 || !(pps > 0)) return runs;
    f64 first = keys.front()->position, last = first;
    for (const auto &k : keys) first = std::min(first, k->position), last = std::max(last, k->position);
    // Samples stay on the same times while the view scrolls by whole steps.
    const i64 r = i64(std::trunc(scroll_x)) % step;
    // Starts up to two steps left of the area so the line enters from outside. With step 3 and the
    // area at 0, scroll 10 starts at x -4 and scroll 11 at x -5: both are 6 pixels of timeline, a
    // multiple of 3.
    for (i64 x = c.area.x - (r + step); x <= c.area.x + c.area.w; x += step) {
        const f64 t = (f64(x) - c.area.x + scroll_x) / pps;
        const f64 v = curve::evaluate(keys, t, loop_mode, 0);
        const bool inside = t >= first && t <= last;
        if (runs.empty() || runs.back().inside != inside) runs.push_back({inside, {}});
        runs.back().points.push_back({f32(x), f32((1 - v) * f64(c.height) + f64(c.value_top))});
    }
    return runs;
}

void timeline_curve_editor(kui::Context *ctx, Timeline_State *state, const Visible_Lane &item, kui::Color color,
                           const Curve_Canvas &c) {
    // Has to stand before the first use of keys.front(), as it guarantees at least one key. It
    // lives until the method returns, so the lane is empty again for the caller.
    Temporary_Key temporary(item.lane, item);
    const f64 s = ctx->style.scale;
    const f64 pps = state->pixels_per_second * s;
    const curve::Key_Array &keys = item.lane->keys;
    // The label under the lane's first key.
    const graph::Storage_Kind kind = graph::get_parameter_storage_kind(item.node, item.param_idx);
    std::string label = parameter_label(item.node, item.param_idx);
    // Parameters with two or three components need the component's name too, as each component has
    // its own curve.
    if (kind == graph::Storage_Kind::F64_2 || kind == graph::Storage_Kind::F64_3) {
        const std::vector<std::string> parts = component_labels(item.node, item.param_idx);
        if (usize(item.component) < parts.size()) label = core::format("%s: %s", label, parts[usize(item.component)]);
    }
    Rect sq = canvas_key_square(c, keys.front()->position, keys.front()->value, pps, state->scroll_x);
    Rect lr{sq.x, sq.y + c.key_size, kui::scaled(ctx, 100), c.key_size};
    // A label that would run past the bottom of the clip is moved up to stay readable.
    if (!ctx->clip_stack.empty() && lr.y + lr.h > ctx->clip_stack.back().y + ctx->clip_stack.back().h)
        lr.y -= kui::scaled(ctx, 44);
    kui::draw_text_in_rect(ctx, lr, label, color, kui::Font_Id::Font_Small, 0);
    // The curve in runs: grey outside the keys' span, the lane's colour inside.
    const i32 step = std::max(1, i32(std::lround(3 * s)));
    kui_renderer::Draw_List *list = kui::list_on_layer(ctx);
    // A run of a single point makes no line and is passed over. For a lane with the temporary key
    // the span is just -100 s, so every later sample is outside and the flat line is grey.
    for (const Curve_Sample_Run &run : sample_lane_curve(keys, item.lane->loop_mode, c, pps, state->scroll_x, step))
        if (run.points.size() >= 2 && list)
            kui_renderer::draw_poly_line(list, run.points, run.inside ? color : kui::Color{90, 90, 90, 255}, f32(s));
}

void curve_mode(kui::Context *ctx, Timeline_State *state, Rect area) {
    // The host must be set, and with a single selected key its graph as well, since value_axis
    // reads it directly.
    Timeline_Host &host = *state->host;
    kui::Io &io = ctx->io;
    const f64 s = ctx->style.scale;
    const f64 pps = state->pixels_per_second * s;
    const i32 H = ctx->style.size(Size_Id::Height);
    const i32 thick = std::max(1, i32(std::lround(s)));
    const Curve_Canvas c = curve_canvas(area, H, state->curve_offset, state->curve_scale);

    // 1-2. Canvas, the shade outside [0, 1], the grid.
    kui::draw_rect(ctx, area, ctx->style.color(Color_Id::Background3));
    kui::push_clip_rect(ctx, area, true, 0);
    // Keys far below the canvas must not make the panel scroll.
    const i32 saved_max_y = ctx->layout_stack.empty() ? 0 : ctx->layout_stack.back().max[1];
    const kui::Color shade = alpha_times(ctx->style.color(Color_Id::Background4), 0.4);
    kui::draw_rect(ctx, {area.x, area.y, area.w, std::max(0, c.value_top - area.y)}, shade);
    // Taller than needed; the clip rectangle pushed above cuts it at the area's lower edge.
    kui::draw_rect(ctx, {area.x, c.value_top + c.height, area.w, area.h}, shade);
    const kui::Color grid = ctx->style.color(Color_Id::Grid_Line);
    const f64 spacing = 5 * pps;
    // Lines stand 5 s apart. Below one pixel of spacing they would merge, and at 0 the loop would
    // not advance. With spacing 700 and scroll 900 the first line is at area.x - 200, which is 5
    // s.
    if (spacing >= 1)
        for (f64 x = area.x - std::fmod(state->scroll_x, spacing); x < area.x + area.w; x += spacing)
            kui::draw_rect(ctx, {to_pixel(x), 0, thick, 100000}, grid);
    // Seven lines divide the range into sixths; height - 1 keeps the last one starting on the
    // canvas's final row.
    for (i32 k = 0; k <= 6; k++) kui::draw_rect(ctx, {area.x, c.value_top + k * (c.height - 1) / 6, area.w, thick}, grid);
    if (state->visible_lanes.empty() && mouse_over(ctx, area))
        kui::tooltip(ctx, "Click the eye icon on the timeline's parameter list for the components you want to be visible "
                          "on the curve editor", "info");

    // 3-4. Curves, keys, and the curve nearest the mouse.
    const Rect canvas_rect{area.x, c.value_top, area.w, c.height};
    // The reach of the mouse, 24 scaled pixels, expressed as a value: 24 / 800 = 0.03 on a canvas
    // 800 high.
    const f64 threshold = f64(std::max(1, i32(std::lround(24 * s)))) / c.height;
    const f64 mouse_t = std::max(0.0, (io.mouse_pos[0] - area.x + state->scroll_x) / pps);
    const f64 mouse_v = canvas_mouse_value(c, io.mouse_pos[1]);
    // Lies at least 1 away from mouse_v, which is in [0, 1], so it gives way to the first curve
    // that is closer than that and within the threshold.
    f64 best = -1;
    const Visible_Lane *nearest = nullptr;
    const bool single = state->key_selection.selected.size() == 1;
    for (const Visible_Lane &item : state->visible_lanes) {
        const kui::Color color = lane_color(ctx);
        timeline_curve_editor(ctx, state, item, color, c);
        kui::push_color(ctx, Color_Id::Dynamic_Accent, color);
        curve::Key_Array &keys = item.lane->keys;
        for (usize j = 0; j < keys.size(); j++) {
            curve::Key *key = keys[j].get();
            Rect sq = canvas_key_square(c, key->position, key->value, pps, state->scroll_x);
            if (single && kui_selection::is_selected(state->key_selection, key_identity(key))) {
                const f64 size[2] = {pps, f64(c.height)};
                // The tangent mode of a segment is kept in tangents[0] of the key at its left end.
                // The handle towards the previous key therefore asks key j - 1, and the one
                // towards the next key asks key j itself. The first and last key lack one side.
                if (j > 0 && keys[j - 1]->tangents[0].mode == curve::Tangent_Mode::Bezier)
                    kui_curve_editor::tangent_handle(ctx, key, &sq, size, false, true);
                if (j + 1 < keys.size() && key->tangents[0].mode == curve::Tangent_Mode::Bezier)
                    kui_curve_editor::tangent_handle(ctx, key, &sq, size, true, true);
            }
            kui::layout_push_rect(ctx, sq);
            key_extra(ctx, state, item.node, item.param_idx, item.component, key, canvas_rect);
        }
        f64 v = 0;
        // The temporary key is gone by now, so a lane without keys is measured by its component's
        // live value.
        if (keys.empty())
            (void)graph::get_component_as_normalized_f64(item.node, item.param_idx, item.component, &v);
        else
            v = curve::evaluate(keys, mouse_t, item.lane->loop_mode, 0);
        const f64 d = std::fabs(mouse_v - v);
        // Both conditions must hold: closer than the best so far and within reach. With the mouse
        // at 0.5 and curves at 0.48 and 0.51, the first is taken at distance 0.02 and then
        // replaced at 0.01. On a tie the earlier lane stays.
        if (std::fabs(mouse_v - best) > d && threshold > d) best = v, nearest = &item;
        kui::pop_color(ctx);
    }

    // 5. A key on the nearest curve: previewed with Shift, added by a double click or Shift+click.
    if (nearest) {
        const bool snap = host.snap_keys_to_frame && *host.snap_keys_to_frame;
        const f64 spf = frame_length(host);
        const bool shift_only = io.modifiers == kui::modifier_set({kui::Modifier_Key::Shift});
        const bool over = mouse_over(ctx, area);
        if (shift_only && io.mouse_down.bits == 0 && over) {
            const f64 t = snap ? snap_time_to_frame(mouse_t, spf) : mouse_t;
            kui::draw_icon(ctx, canvas_key_square(c, t, best, pps, state->scroll_x), "keyframe_active",
                           alpha_times(lane_color(ctx), 0.3));
        }
        // An active widget, such as a key being held, blocks adding, so a press meant for it does
        // not also create a key.
        if (io.mouse_pressed.has(kui::Mouse_Button::Left) && (io.click_count == 2 || shift_only) && ctx->active_id == 0 &&
            over) {
            const bool alt = io.modifiers.has(kui::Modifier_Key::Alt);
            // Alt turns snapping off. That can happen with a double click but not with
            // Shift+click, because shift_only rules out further modifiers.
            const f64 t = snap && !alt ? snap_time_to_frame(mouse_t, spf) : mouse_t;
            const f64 value = curve::evaluate(nearest->lane->keys, mouse_t, nearest->lane->loop_mode, 0);
            // In an empty lane there is no curve to evaluate, so best, the live value, is used.
            // The first key of a lane also makes the lane visible, the counterpart of
            // delete_selected_keys hiding a lane that loses its last one.
            if (curve::add_key_to_array(&nearest->lane->keys, t, nearest->lane->keys.empty() ? best : value,
                                        is_stepped_parameter(nearest->node, nearest->param_idx)) &&
                nearest->lane->keys.size() == 1)
                nearest->lane->visible = true;
        }
    }

    // 6. Vertical drag of the selected keys, all of them kept in [0, 1].
    const kui::Modifier_Set ctrl_shift = kui::modifier_set({kui::Modifier_Key::Ctrl, kui::Modifier_Key::Shift});
    if (state->key_dragged && !state->scaling_keys && (io.modifiers.bits == 0 || io.modifiers == ctrl_shift)) {
        std::vector<const curve::Key *> selected;
        for (curve::Key *k : state->shown_keys)
            if (kui_selection::is_selected(state->key_selection, key_identity(k))) selected.push_back(k);
        // Screen y grows downwards, hence the minus: a drag of 80 pixels up on a height of 800
        // asks for +0.1. All selected keys get the same dv, which keeps their distances in value.
        const f64 dv = move_keys_dv(selected, -key_drag_delta(ctx, *state, 1) / c.height);
        for (const curve::Key *k : selected) const_cast<curve::Key *>(k)->value += dv;
    }
    // Comes after adding and dragging, so the tangents are worked out from this frame's keys.
    update_graph_auto_tangents(host.graph);

    // 7. The value axis of the single selected key's parameter.
    if (single) value_axis(ctx, state, c);

    // 8. Vertical pan and zoom.
    if (state->panning) state->curve_offset -= f64(io.mouse_delta[1]) / c.height;
    // The position passed on is the fraction of the canvas below value 1. Unlike mouse_v it is not
    // clamped, so it also describes a mouse above or below the value range.
    if (mouse_over(ctx, area) && (io.modifiers.bits == 0 || io.modifiers == ctrl_shift) && io.scroll_delta[1] != 0)
        zoom_values(state, io.scroll_delta[1], (io.mouse_pos[1] - c.value_top) / f64(c.height));
    // Undoes what the pushed key squares added to the layout's extent.
    if (!ctx->layout_stack.empty()) ctx->layout_stack.back().max[1] = saved_max_y;
    kui::pop_clip_rect(ctx);
}

void value_axis(kui::Context *ctx, Timeline_State *state, const Curve_Canvas &c) {
    graph::Node *owner = nullptr;
    i64 param_idx = -1;
    // Expects a selected key, as the first entry is read directly. The selection holds identities,
    // not owners, so the graph is searched for the node and parameter.
    const u64 selected = state->key_selection.selected.begin()->first;
    for (graph::Node *node : state->host->graph->nodes)
        for (auto &[index, automation] : node->parameter_automation)
            for (const graph::Lane &lane : automation.lanes)
                for (const auto &k : lane.keys)
                    if (!owner && key_identity(k.get()) == selected) owner = node, param_idx = index;
    if (!owner) return;
    const f64 s = ctx->style.scale;
    const i32 thick = std::max(1, i32(std::lround(s)));
    const Rect strip{c.area.x + ctx->style.size(Size_Id::Padding_X), c.value_top, std::max(1, i32(std::lround(8 * s))), c.height};
    const kui::Color dim = ctx->style.color(Color_Id::Text_Dim);
    kui::draw_rect(ctx, {strip.x, strip.y, thick, strip.h}, dim);
    const i64 divisions = value_divisions(state->curve_scale);
    // One line thickness less than the height, so the tick for value 0 still ends inside the
    // strip.
    const f64 span = f64(c.height - thick);
    if (!(span > 0)) return;
    const f64 step = span / f64(divisions);
    const graph::Parameter_Info *info = graph::get_parameter_info(owner, param_idx);
    const graph::Storage_Kind kind = graph::get_parameter_storage_kind(owner, param_idx);
    const i32 half = i32(std::lround(6 * s));
    // Only the ticks inside the clip are drawn, however far the view is zoomed in.
    const Rect clip = ctx->clip_stack.empty() ? c.area : ctx->clip_stack.back();
    // Half a label of margin keeps a label whose tick lies just above the clip. With clip.y 100,
    // half 6, strip.y -700 and step 80 this is floor(794 / 80) = 9, so ticks 0 to 8 are never
    // visited.
    const f64 from = std::max(0.0, std::floor((clip.y - half - strip.y) / step));
    for (f64 i = from; i <= f64(divisions); i += 1) {
        const f64 y = strip.y + i * step;
        if (y > clip.y + clip.h + half) break;
        kui::draw_rect(ctx, {strip.x + thick, to_pixel(y), strip.w - thick, thick}, dim);
        const f64 value = 1 - (y - strip.y) / span;
        std::string text;
        if (kind == graph::Storage_Kind::Bool) {
            text = value >= 0.5 ? "true" : "false";
        } else if (kind == graph::Storage_Kind::Enum) {
            const i64 n = i64(graph::get_parameter_enum_strings(owner, param_idx).size());
            if (n > 0) {
                // Entry 0 is at the top. With 4 entries, value 0.6 gives trunc(1.6) = 1; value 0
                // would give 4, one past the end, and is held to 3.
                const f64 e = std::clamp(std::trunc(f64(n) * (1 - value)), 0.0, f64(n - 1));
                text = graph::get_parameter_enum_string(owner, param_idx, i64(e));
            }
        } else if (graph::is_parameter_numeric(owner, param_idx)) {
            f64 shown = 0;
            (void)graph::denormalize_parameter_value(owner, param_idx, value, &shown);
            const std::string_view unit = info ? info->unit : std::string_view{};
            text = core::format("%f%s%s", shown, unit.empty() ? "" : " ", unit);
        }
        kui::draw_text_in_rect(ctx, {strip.x + strip.w + i32(std::lround(3 * s)), to_pixel(y) - half, 1000, 2 * half},
                               text, dim, kui::Font_Id::Font_Small, kui::Widget_Flags::No_Truncate);
    }
}

}  // namespace timeline_editor
