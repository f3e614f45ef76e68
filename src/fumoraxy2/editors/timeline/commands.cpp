// The timeline's named commands: editing commands while its panel is the active one, view and
// playback commands always; fitting the view to keys and stepping between keys.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace timeline_editor {

// Makes the outermost keys touch the edges of the view, value axis and time axis independently,
// and returns whether either was changed. Fewer than two keys have no span, so nothing is touched.
// NaN positions and NaN values are passed over separately: a key with one of them still counts on
// the other axis.
bool fit_view_to_keys(Timeline_State *state, std::span<const curve::Key *const> keys, const Fit_Metrics &m) {
    if (keys.size() < 2) return false;
    constexpr f64 inf = std::numeric_limits<f64>::infinity();
    f64 t_min = inf, t_max = -inf, v_min = inf, v_max = -inf;
    for (const curve::Key *k : keys) {
        if (!std::isnan(k->position)) t_min = std::min(t_min, k->position), t_max = std::max(t_max, k->position);
        if (!std::isnan(k->value)) v_min = std::min(v_min, k->value), v_max = std::max(v_max, k->value);
    }
    bool changed = false;
    // A span of zero (or no finite values) leaves that axis of the view as it is.
    if (state->curve_editor && v_max > v_min && std::isfinite(v_max - v_min)) {
        // curve_canvas turns this offset and scale into v_max at the upper edge and v_min at the
        // lower one: keys from 0.25 to 0.75 give offset 0.25 and scale 2.
        state->curve_offset = 1 - v_max;
        state->curve_scale = 1 / (v_max - v_min);
        changed = true;
    }
    const f64 span = t_max - t_min;
    if (span > 0 && std::isfinite(span) && m.ui_scale > 0) {
        // Half a height stays free at both ends. Lane width 1000, scrollbar 20, height 40 and keys
        // from 2 s to 6 s at UI scale 1 give 940 / 4 = 235 pixels per second and scroll_x 470 - 20
        // = 450, so the outer keys sit at x 20 and 960.
        const i64 half = i64(m.height) / 2;
        f64 pps = (m.lane_width - m.scrollbar_size - 2 * f64(half)) / span / m.ui_scale;
        // A lane narrower than its scrollbar and margins gives a result of 0 or less; the old zoom
        // is then kept.
        if (pps > 0) {
            state->pixels_per_second = pps;
            state->scroll_x = std::max(pps * t_min * m.ui_scale - f64(half), -m.padding_x);
            changed = true;
        }
    }
    return changed;
}

// Scans all keys, so they may come in any order. The comparison is strict: from time 1 with keys
// at 1, 3 and 2 the answer is 2, and repeated steps move on. Without a later key the given time
// comes back.
f64 next_key_time(std::span<const curve::Key *const> keys, f64 time) {
    f64 best = std::numeric_limits<f64>::infinity();
    for (const curve::Key *k : keys)
        if (k->position > time && k->position < best) best = k->position;
    return std::isfinite(best) ? best : time;
}

f64 previous_key_time(std::span<const curve::Key *const> keys, f64 time) {
    f64 best = -std::numeric_limits<f64>::infinity();
    for (const curve::Key *k : keys)
        if (k->position < time && k->position > best) best = k->position;
    return std::isfinite(best) ? best : time;
}

// Moves the time through the host's callback if it has one, else by writing its time variable,
// then applies the automations that are neither disabled nor ignored.
void set_time_and_apply_automation(Timeline_State *state, f64 seconds) {
    Timeline_Host *host = state->host;
    if (!host) return;
    if (host->set_time)
        host->set_time(seconds, host->user_data);
    else if (host->time)
        *host->time = seconds;
    // Read back after the callback, so the automation follows the time the host holds rather than
    // the one asked for.
    const f64 t = host->time ? *host->time : seconds;
    if (!host->graph) return;
    for (graph::Node *node : host->graph->nodes)
        for (auto &[index, automation] : node->parameter_automation)
            if (!automation.disabled && !automation.ignored) graph::apply_automation(node, index, automation, t);
}

// Rounds to the nearest frame, halves upwards: with frames of 0.5 s, 0.75 gives floor(1.0 / 0.5) *
// 0.5 = 1.0. A frame length of 0 means no snapping.
f64 snap_time_to_frame(f64 t, f64 frame_length) {
    if (frame_length == 0) return t;
    const f64 d = (t + frame_length / 2) / frame_length;
    if (d == 0 || std::isinf(d)) return frame_length * d;
    return frame_length * std::floor(d);
}

// scroll_x is in screen pixels, with the UI scale already in it, so it is added before the
// divisions: 140 pixels into the area, unscrolled, at 140 pixels per second and scale 2 is 0.5 s.
f64 time_at_x(f64 x, f64 area_x, f64 scroll_x, f64 pixels_per_second, f64 ui_scale) {
    f64 t = (x - area_x + scroll_x) / pixels_per_second / ui_scale;
    return t > 0 ? t : 0;  // also NaN
}

f64 snapped_time_at_x(const kui::Context *ctx, const Timeline_State &state, kui::Rect area, f64 x) {
    f64 t = time_at_x(x, area.x, state.scroll_x, state.pixels_per_second, ctx->style.scale);
    const Timeline_Host *host = state.host;
    // A host without frame_to_seconds yields 0, which snap_time_to_frame takes as no snapping.
    const f64 f = host && host->frame_to_seconds ? host->frame_to_seconds(1, host->user_data) : 0;
    return snap_time_to_frame(t, f);
}

f64 time_at_mouse(const kui::Context *ctx, const Timeline_State &state, kui::Rect area) {
    return snapped_time_at_x(ctx, state, area, ctx->io.mouse_pos[0]);
}

// The pointers are borrowed from the lanes and end with their keys. The order is by node,
// parameter and lane, not by time.
std::vector<const curve::Key *> all_graph_keys(graph::Context *graph) {
    std::vector<const curve::Key *> keys;
    if (!graph) return keys;
    for (graph::Node *node : graph->nodes)
        for (auto &[index, automation] : node->parameter_automation)
            for (const graph::Lane &lane : automation.lanes)
                for (const auto &k : lane.keys) keys.push_back(k.get());
    return keys;
}

std::vector<const curve::Key *> selected_graph_keys(const Timeline_State &state) {
    std::vector<const curve::Key *> keys;
    if (!state.host) return keys;
    for (const curve::Key *k : all_graph_keys(state.host->graph))
        if (kui_selection::is_selected(state.key_selection, key_identity(k))) keys.push_back(k);
    return keys;
}

Fit_Metrics fit_metrics(const kui::Context *ctx, f64 lane_width) {
    return {.lane_width = lane_width,
            .height = f64(ctx->style.size(kui::Size_Id::Height)),
            .scrollbar_size = f64(ctx->style.size(kui::Size_Id::Scrollbar_Size)),
            .padding_x = f64(ctx->style.size(kui::Size_Id::Padding_X)),
            .ui_scale = ctx->style.scale};
}

void run_timeline_commands(kui::Context *ctx, Timeline_State *state, const Command_Frame &frame) {
    Timeline_Host *host = state->host;
    kui::Io &io = ctx->io;
    // A press inside the panel, in the window under the mouse, makes it the active panel.
    if (io.mouse_pressed.bits != 0 && frame.panel_hovered && frame.panel_clip.contains(io.mouse_pos[0], io.mouse_pos[1]))
        io.shortcuts.active_panel = std::string(TIMELINE_PANEL);

    if (io.shortcuts.active_panel == TIMELINE_PANEL) {
        if (kui::take_command(ctx, "delete")) {
            delete_selected_keys(state);
        } else if (kui::take_command(ctx, "cut")) {
            // Copying must come first, since deleting removes the keys and clears the selection.
            copy_selected_keys(ctx, state);
            delete_selected_keys(state);
        } else if (kui::take_command(ctx, "copy")) {
            copy_selected_keys(ctx, state);
        } else if (kui::take_command(ctx, "paste")) {
            paste_keys(ctx, state, frame.mouse_time);
        } else if (kui::take_command(ctx, "select-all")) {
            select_all_automation_keys(state);
        } else if (kui::take_command(ctx, "search")) {
            kui::perform_shortcut(ctx, "search-timeline");
        }
    }

    if (kui::take_command(ctx, "reset-curve-editor-zoom")) {
        state->curve_offset = 0;
        state->curve_scale = 1;
    }
    if (kui::take_command(ctx, "reset-timeline-zoom")) {
        state->scroll_x = 0;
        state->curve_offset = 0;
        state->pixels_per_second = 140;
        state->curve_scale = 1;
    }
    if (kui::take_command(ctx, "fit-timeline-view-to-all") && host && host->graph && !host->graph->nodes.empty())
        (void)fit_view_to_keys(state, all_graph_keys(host->graph), fit_metrics(ctx, frame.lane_width));
    if (kui::take_command(ctx, "fit-timeline-view-to-selected"))
        (void)fit_view_to_keys(state, selected_graph_keys(*state), fit_metrics(ctx, frame.lane_width));
    if (kui::take_command(ctx, "toggle-curve-editor")) state->curve_editor = !state->curve_editor;
    if (kui::take_command(ctx, "toggle-timeline-frame-units") && host && host->use_frame_units)
        *host->use_frame_units = !*host->use_frame_units;
    if (kui::take_command(ctx, "toggle-loop") && host && host->loop) *host->loop = !*host->loop;
    const f64 now = host && host->time ? *host->time : 0;
    if (kui::take_command(ctx, "step-back-once") && host) {
        // Without a frame length the time stays where it is, but automation is still applied. The
        // result stops at 0.
        f64 frame_length = host->frame_to_seconds ? host->frame_to_seconds(1, host->user_data) : 0;
        set_time_and_apply_automation(state, std::max(now - frame_length, 0.0));
    }
    // The cast adds const to the pointers without copying them. Stepping thus looks at the shown
    // keys, not at the whole graph.
    std::span<const curve::Key *const> shown(const_cast<const curve::Key *const *>(state->shown_keys.data()),
                                             state->shown_keys.size());
    if (kui::take_command(ctx, "go-to-next-key")) set_time_and_apply_automation(state, next_key_time(shown, now));
    if (kui::take_command(ctx, "go-to-previous-key"))
        set_time_and_apply_automation(state, previous_key_time(shown, now));
    if (kui::take_command(ctx, "toggle-timeline-sync") && host && host->sync_to_sim)
        *host->sync_to_sim = !*host->sync_to_sim;
}

}  // namespace timeline_editor
