// The timeline's persistent state in the toolkit, and the passes over every lane that open and
// close a frame: the latest key (the scroll bar's extent), the end-of-frame selection copy and
// the key sort.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <algorithm>
#include <cmath>

namespace timeline_editor {

namespace {

void delete_timeline_state(kui::Context *, void *udata) { delete static_cast<Timeline_State *>(udata); }

}  // namespace

// The state is created on the first call for a context and found again by its id on later calls,
// which is how scroll, zoom and selection last from frame to frame.
Timeline_State *get_timeline_state(kui::Context *ctx, Timeline_Host *host) {
    const u64 id = kui::get_id(ctx, "#timeline_ctx");
    kui::Basic b = kui::get_state(ctx, id);
    auto *state = b.tag == kui::Basic::Tag::Pointer ? static_cast<Timeline_State *>(b.p) : nullptr;
    if (!state) {
        state = new Timeline_State;
        // A negative scroll leaves a gap before time 0: with a padding of 8, time 0 sits 8 pixels
        // right of the strip's left edge.
        state->scroll_x = -f64(ctx->style.size(kui::Size_Id::Padding_X));
        state->curve_offset = 0;
        state->pixels_per_second = 140;
        state->curve_scale = 1;
        kui::set_state(ctx, id, kui::Basic::of_pointer(state));
        // The context's finalizer deletes the state, so callers borrow the pointer and must not
        // free it.
        ctx->finalizers.push_back({delete_timeline_state, state});
    }
    // The caller rebuilds the host every frame, so the pointer is refreshed on each call, not only
    // at creation.
    state->host = host;
    return state;
}

f64 latest_key_position(graph::Context *graph) {
    f64 m = 0;
    // Lets the first usable key replace the initial 0: keys at -3 and -1 give -1, while no keys,
    // or only NaN positions, give 0.
    bool any = false;
    if (!graph) return 0;
    for (graph::Node *node : graph->nodes)
        for (auto &[index, automation] : node->parameter_automation)
            for (const graph::Lane &lane : automation.lanes)
                for (const auto &k : lane.keys)
                    if (!std::isnan(k->position)) m = any ? std::max(m, k->position) : k->position, any = true;
    return m;
}

void sort_graph_lanes(graph::Context *graph) {
    if (!graph) return;
    for (graph::Node *node : graph->nodes)
        for (auto &[index, automation] : node->parameter_automation)
            for (graph::Lane &lane : automation.lanes)
                if (lane.keys.size() > 1)
                    std::sort(lane.keys.begin(), lane.keys.end(), [](const auto &a, const auto &b) {
                        // NaN positions sort last, so the order stays a strict weak one.
                        if (std::isnan(a->position)) return false;
                        // Here a is a number, so it goes before a NaN b. Equal positions compare
                        // false both ways, and std::sort may then leave those keys in either
                        // order.
                        return std::isnan(b->position) || a->position < b->position;
                    });
}

void begin_key_drag(const kui::Context *ctx, Timeline_State *state) {
    state->key_drag_begins = kui::begin_left_drag(ctx->io, state->key_pressed, &state->key_dragged);
}

f64 key_drag_delta(const kui::Context *ctx, const Timeline_State &state, int axis) {
    return f64(kui::drag_delta(ctx->io, state.key_drag_begins, axis));
}

// Call this after the frame's last selection change, because the copy is what the next frame sees
// as the previous selection.
void end_timeline_frame(const kui::Context *ctx, Timeline_State *state, kui::Rect lane_area) {
    state->previous_selection = state->key_selection.selected;
    state->last_mouse_time = time_at_mouse(ctx, *state, lane_area);
}

}  // namespace timeline_editor
