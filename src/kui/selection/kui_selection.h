// kui_selection: the multi-selection of an editor whose items are drawn anew every frame, over
// any key type that identifies an item across frames. Click selection with Ctrl, the rubber
// band with an optional Ctrl toggle, and items that stop being drawn drop out.
//
// Frame order: begin_items; each item's widget followed by update_item; the rubber band
// (kui::selection writes `selecting` and `rect`); purge_untouched_items; the editor reads
// `changed`. UI thread only.
#pragma once

#include "kui/kui.h"

#include <unordered_map>
#include <vector>

namespace kui_selection {

template <class K>
struct Selection {
    std::unordered_map<K, bool> band_start;  // the selection when a Ctrl band started
    std::unordered_map<K, bool> selected;
    std::unordered_map<K, bool> touched;     // keys updated in this frame
    bool was_selecting = false;
    bool selecting = false;  // a rubber band is active
    bool changed = false;    // a click changed or confirmed the selection; the editor clears it
    kui::Rect rect{};        // the rubber band
    kui::Modifier_Set press_modifiers{};  // held at the last left press
};

// The modifiers are exactly {Ctrl}.
bool ctrl_only(const kui::Context *ctx);
// Open intervals overlap on both axes (touching edges do not).
bool rects_overlap(kui::Rect a, kui::Rect b);

template <class K>
bool is_selected(const Selection<K> &s, const K &key) {
    auto it = s.selected.find(key);
    return it != s.selected.end() && it->second;
}

template <class K>
void select(Selection<K> *s, const K &key) {
    s->selected[key] = true;
}

template <class K>
void click_item(const kui::Context *ctx, Selection<K> *s, const K &key) {
    if (is_selected(*s, key)) {
        if (ctrl_only(ctx)) s->selected.erase(key);
    } else {
        if (!ctrl_only(ctx)) s->selected.clear();
        select(s, key);
    }
    s->changed = true;
}

template <class K>
void begin_items(const kui::Context *ctx, Selection<K> *s) {
    if (ctx->io.mouse_pressed.has(kui::Mouse_Button::Left)) s->press_modifiers = ctx->io.modifiers;
    if (s->selecting) {
        if (!s->was_selecting) {
            s->band_start.clear();
            if (ctrl_only(ctx))
                for (const auto &[key, on] : s->selected) s->band_start[key] = true;
        }
        s->selected.clear();
    }
    s->was_selecting = s->selecting;
    s->touched.clear();
}

template <class K>
void update_item(const kui::Context *ctx, Selection<K> *s, const K &key, kui::Rect item = {}) {
    s->touched[key] = true;
    const bool pressed = ctx->io.mouse_pressed.has(kui::Mouse_Button::Left) || ctx->io.mouse_pressed.has(kui::Mouse_Button::Right);
    if (ctx->active_id == ctx->last_id && pressed) click_item(ctx, s, key);
    if (!s->selecting) return;
    if (item == kui::Rect{}) item = ctx->last_rect;
    bool inside = rects_overlap(item, s->rect);
    if (auto it = s->band_start.find(key); it != s->band_start.end() && it->second) inside = !inside;
    if (inside)
        s->selected[key] = true;
    else
        s->selected.erase(key);
}

template <class K>
void purge_untouched_items(Selection<K> *s) {
    std::vector<K> gone;
    for (const auto &[key, on] : s->selected)
        if (!s->touched.count(key)) gone.push_back(key);
    for (const K &key : gone) s->selected.erase(key);
}

template <class K>
void delete_selection(Selection<K> *s) {
    s->band_start = {};
    s->selected = {};
    s->touched = {};
}

}  // namespace kui_selection
