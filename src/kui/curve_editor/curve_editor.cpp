// The curve editor widget: the view (zoom and pan), the curve's samples, keys with their
// selection, drag and tangent handles, the key and background menus, and the end-of-frame sort.
#include "kui_curve_editor.h"

#include "core/log.h"
#include "kio/kio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kui_curve_editor {

namespace {

using kui::Mouse_Button;
using kui::Rect;
namespace I = kui::Interaction;

// Comparing a button set with this one by == demands that button and no other, unlike has(), which
// lets others be held too.
kui::Button_Set only(Mouse_Button b) {
    kui::Button_Set s;
    s.add(b);
    return s;
}

void delete_editor_state(kui::Context *, void *udata) { delete static_cast<Curve_Editor_State *>(udata); }

// The state under "#object" in the current id scope.
Curve_Editor_State *editor_state_here(kui::Context *ctx) {
    // The identity depends on the id stack, so callers must have pushed the editor's label first.
    // Two editors under different labels then keep separate states.
    const u64 id = kui::get_id(ctx, "#object");
    kui::Basic b = kui::get_state(ctx, id);
    if (b.tag == kui::Basic::Tag::Pointer) return static_cast<Curve_Editor_State *>(b.p);
    auto *state = new Curve_Editor_State;
    kui::set_state(ctx, id, kui::Basic::of_pointer(state));
    // The state comes from new, not from the context's arena, so this finalizer is what frees it.
    // It is registered once, because later calls find the stored pointer and return above.
    ctx->finalizers.push_back({delete_editor_state, state});
    return state;
}

// The lowest byte is the first channel and the highest the last: 0x1effffff gives 255, 255, 255
// and 30.
kui::Color color_of_u32(u32 c) { return {u8(c), u8(c >> 8), u8(c >> 16), u8(c >> 24)}; }

bool pointer_in_clip(const kui::Context *ctx) {
    const i32 *m = ctx->io.mouse_pos;
    // An empty clip stack means that nothing is clipped, so the pointer counts as inside.
    return ctx->clip_stack.empty() || ctx->clip_stack.back().contains(m[0], m[1]);
}

// A key's address is its identity in the selection. This works across sorting because the array
// holds pointers, and reordering those leaves the keys where they are.
bool is_selected_key(const Curve_Editor_State &state, const curve::Key *key) {
    return kui_selection::is_selected(state.selection, u64(reinterpret_cast<uintptr_t>(key)));
}

// The selected keys in array order, so results never depend on the hash set's order.
std::vector<curve::Key *> selected_keys(const Curve_Editor_State &state, const curve::Key_Array &keys) {
    std::vector<curve::Key *> out;
    for (const auto &k : keys)
        if (is_selected_key(state, k.get())) out.push_back(k.get());
    return out;
}

// Pushes a size that it does not pop: the caller owes one pop_size before end_popup.
void menu_rows(kui::Context *ctx) {
    kui::push_size(ctx, kui::Size_Id::Spacing_Y, kui::Unit(0));
    const kui::Unit w[] = {kui::Unit(kui::Size_Id::Width)};
    const kui::Unit h[] = {kui::Unit(kui::Size_Id::Menu_Item_Height)};
    kui::layout_set_row(ctx, w, h, true);
}

void background_menu(kui::Context *ctx, curve::Key_Array *keys) {
    if (!kui::begin_popup(ctx, "#context_menu")) return;
    menu_rows(ctx);
    kio::Context *fs = ctx->renderer.kio_ctx;
    const std::vector<kio::File_Filter> filters = curve_file_filters();
    // The window is named in the editor's id scope, not the menu's.
    const bool open_generator = kui::menu_item(ctx, "Curve Generator...") & I::Clicked;
    if (kui::menu_item(ctx, "Load...") & I::Clicked) {
        std::string path;
        // A cancelled dialog leaves the keys alone, and without a file context no dialog is opened
        // at all.
        if (fs && kio::open_file_dialog(fs, "Open Curve", "", "", filters, &path)) (void)load_curve_file(fs, path, keys);
    }
    if (kui::menu_item(ctx, "Save...") & I::Clicked) {
        std::string path;
        if (fs && kio::save_file_dialog(fs, "Save Curve", "", "", filters, &path)) (void)save_curve_file(fs, path, *keys);
    }
    if (kui::menu_item(ctx, "Flip Horizontally") & I::Clicked) flip_keys_horizontally(keys);
    if (kui::menu_item(ctx, "Flip Vertically") & I::Clicked) flip_keys_vertically(keys);
    kui::pop_size(ctx);
    kui::end_popup(ctx);
    // Runs after end_popup, when the id stack is back in the editor's scope. Called inside the
    // popup, it would name the window under the menu's scope.
    if (open_generator) open_curve_generator(ctx);
}

// Pan with the middle button and zoom with the wheel over the cell.
void view_input(kui::Context *ctx, Curve_Editor_State *state, Rect cell) {
    kui::Io &io = ctx->io;
    const bool over = mouse_over(ctx, cell);
    const kui::Button_Set middle = only(Mouse_Button::Middle);
    // Panning must start over the cell with the middle button alone, but once started it goes on
    // when the pointer leaves the cell.
    if (io.mouse_pressed == middle && over) state->panning = true;
    if (state->panning) {
        // Subtracted because the canvas origin is the cell's origin minus the pan: moving the
        // mouse 10 pixels right lowers pan by 10 and shifts the canvas 10 right.
        state->pan[0] -= io.mouse_delta[0];
        state->pan[1] -= io.mouse_delta[1];
        if (io.mouse_down != middle) state->panning = false;
    }
    if (io.scroll_steps[1] != 0 && over) {
        kui::Button_Set emulated = only(Mouse_Button::Left);
        emulated.add(Mouse_Button::Middle);
        // With wheel emulation the mouse itself moves to produce the steps, so the pivot is taken
        // from where the buttons went down. Otherwise it would drift during the gesture.
        const i32 *p = io.use_scroll_wheel_emulation && io.mouse_down == emulated ? io.mouse_pressed_pos : io.mouse_pos;
        const f64 pivot[2] = {f64(p[0] - cell.x), f64(p[1] - cell.y)};
        zoom_curve_view(state->zoom, state->pan, io.scroll_steps[1], pivot);
    }
}

// Both Bezier handles a single selected key shows.
void key_handles(kui::Context *ctx, const curve::Key_Array &shown, usize i, Rect key_rect, Rect canvas, bool clip) {
    const f64 size[2] = {f64(canvas.w), f64(canvas.h)};
    curve::Key *key = shown[i].get();
    // A segment's mode is kept on the key at its left end. The left handle therefore depends on
    // the previous key and the right handle on this one; the first key has no left segment and the
    // last no right one.
    if (i > 0 && shown[i - 1]->tangents[0].mode == curve::Tangent_Mode::Bezier)
        tangent_handle(ctx, key, &key_rect, size, false, clip);
    if (i + 1 < shown.size() && key->tangents[0].mode == curve::Tangent_Mode::Bezier)
        tangent_handle(ctx, key, &key_rect, size, true, clip);
}

// The shown keys' widgets; fills *delete_list from the key menu's "Delete".
void key_widgets(kui::Context *ctx, Curve_Editor_State *state, const curve::Key_Array &shown, bool preview, Rect canvas,
                 kui::Color color, bool clip_handles, std::vector<curve::Key *> *delete_list, const curve::Key_Array &keys) {
    kui::Io &io = ctx->io;
    // Opens the selection's pass over the items. It has to come before the update_item calls in
    // the loop, and curve_editor closes the pass with purge_untouched_items.
    kui_selection::begin_items(ctx, &state->selection);
    const i32 S = kui::scaled(ctx, 16);
    const kui::Color accent = ctx->style.color(kui::Color_Id::Accent);
    const i32 radius = ctx->style.size(kui::Size_Id::Corner_Radius);
    const bool single = state->selection.selected.size() == 1;
    for (usize i = 0; i < shown.size(); i++) {
        curve::Key *key = shown[i].get();
        // The identity comes from the key's address and not from its index, so a key dragged past
        // its neighbour keeps its active state and its menu.
        kui::push_id_ptr(ctx, key);
        // The square is centred on the key, and y is turned over because values grow upwards and
        // pixels downwards. On a canvas 200 wide and 100 high, a key at position 0.25 with value
        // 0.25 is centred 50 right of and 75 below the canvas origin.
        const Rect r{to_pixel(f64(canvas.w) * key->position) + canvas.x - S / 2,
                     to_pixel((1 - key->value) * f64(canvas.h)) + canvas.y - S / 2, S, S};
        const u64 id = kui::get_id(ctx, "#key");
        u32 bits = 0;
        if (preview) {
            // Generated points get no interaction: bits stays 0, so they cannot be selected,
            // dragged or right-clicked. The rectangle is recorded by hand since update_interaction
            // is skipped.
            ctx->last_rect = r;
        } else {
            bits = kui::update_interaction(ctx, id, r, 0);
            const u64 item = u64(reinterpret_cast<uintptr_t>(key));
            kui_selection::update_item(ctx, &state->selection, item, r);
            // Notes that the press landed on a key, which is what lets begin_left_drag in
            // curve_editor start moving keys.
            if (ctx->active_id == id &&
                (io.mouse_pressed.has(Mouse_Button::Left) || io.mouse_pressed.has(Mouse_Button::Right)))
                state->item_pressed = true;
            if (single && is_selected_key(*state, key)) key_handles(ctx, shown, i, r, canvas, clip_handles);
        }
        kui::draw_icon(ctx, r, "animation_curve_point", color);
        if (is_selected_key(*state, key)) {
            kui::draw_rect_rounded(ctx, r, alpha_times(accent, 0.2), radius, kui_renderer::all_corners);
            kui::draw_rect_rounded_outline(ctx, r, accent, radius, kui_renderer::all_corners);
        }
        if (bits & I::Right_Click) kui::open_popup(ctx, "#key_context_menu");
        if (kui::begin_popup(ctx, "#key_context_menu")) {
            menu_rows(ctx);
            const std::vector<curve::Key *> targets = selected_keys(*state, keys);
            key_interpolation_menu(ctx, key, targets, 0.1);
            // Only recorded here. Removing keys now would change the array this loop is walking,
            // as shown is normally the same array as keys; curve_editor deletes them later in the
            // frame.
            if (kui::menu_item(ctx, "Delete") & I::Clicked) *delete_list = targets;
            kui::pop_size(ctx);
            kui::end_popup(ctx);
        }
        kui::pop_id(ctx);
    }
}

// Moves the selected keys by the mouse's motion, the delta shrunk so every one stays in [0, 1].
void drag_selected_keys(const kui::Context *ctx, const Curve_Editor_State &state, const curve::Key_Array &keys,
                        Rect canvas, bool begins) {
    const std::vector<curve::Key *> moved = selected_keys(state, keys);
    f64 dv = -f64(kui::drag_delta(ctx->io, begins, 1)) / canvas.h, dp = f64(kui::drag_delta(ctx->io, begins, 0)) / canvas.w;
    // Cuts the shared delta so that this one key stays in range. With keys at 0.2 and 0.9 and a
    // delta of 0.3, the second key cuts it to 0.1, and they end at 0.3 and 1.0 with their distance
    // kept.
    auto hold = [](f64 at, f64 *d) {
        if (at + *d < 0) *d = -at;
        if (at + *d > 1) *d = 1 - at;
    };
    // All keys must have cut the delta before the first one moves, hence two loops. For keys
    // within [0, 1] a cut only brings the delta nearer to zero, so limits already met stay met.
    for (const curve::Key *k : moved) hold(k->value, &dv), hold(k->position, &dp);
    for (curve::Key *k : moved) k->value += dv, k->position += dp;
}

// Removes the listed keys that are still in the array, never the last key.
void delete_keys(curve::Key_Array *keys, std::span<curve::Key *const> list) {
    for (curve::Key *k : list) {
        // Tested before each removal, not once: with every key selected, the list follows array
        // order and the last key in the array survives.
        if (keys->size() <= 1) return;
        (void)curve::remove_key_from_array(keys, k);
    }
}

void zoom_badge(kui::Context *ctx, Curve_Editor_State *state, Rect cell) {
    const i32 U = kui::scaled(ctx, 12), V = kui::scaled(ctx, 42);
    kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Small_Bold));
    kui::push_color(ctx, kui::Color_Id::Widget, color_of_u32(0x1effffff));
    kui::layout_push_rect(ctx, {cell.x + cell.w - U - V, cell.y + U, V, kui::scaled(ctx, 18)});
    char text[64];
    // Shows the horizontal zoom alone, as zoom_curve_view multiplies both axes by the same factor.
    // A zoom of 1.5 reads "150%".
    std::snprintf(text, sizeof text, "%.0f%%##reset_zoom", state->zoom[0] * 100);
    if (kui::button(ctx, text, {}, kui::Widget_Flags::No_Truncate) & I::Clicked) {
        state->zoom[0] = state->zoom[1] = 1;
        state->pan[0] = state->pan[1] = 0;
    }
    kui::tooltip(ctx, "Reset zoom and pan");
    kui::pop_color(ctx);
    kui::pop_font(ctx);
}

void draw_guides(kui::Context *ctx, const Curve_Editor_State &state, Rect cell, Rect canvas, bool interactive_view) {
    const i32 radius = ctx->style.size(kui::Size_Id::Corner_Radius);
    const auto all = kui_renderer::all_corners;
    if (interactive_view) kui::draw_rect_rounded(ctx, cell, ctx->style.color(kui::Color_Id::Background3), radius, all);
    kui::draw_rect_rounded(ctx, canvas, ctx->style.color(kui::Color_Id::Background4), radius, all);
    // Exact comparison works after a reset, which stores exactly 1 and 0. One wheel step in and
    // one out do not lead back: 1.05 * 0.95 is 0.9975, so the view still counts as moved.
    const bool moved = state.zoom[0] != 1 || state.zoom[1] != 1 || state.pan[0] != 0 || state.pan[1] != 0;
    if (moved) kui::draw_rect_rounded_outline(ctx, canvas, color_of_u32(0x14ffffff), radius, all);
    kui::push_clip_rect(ctx, canvas, true, 0);
    const kui::Color dim = ctx->style.color(kui::Color_Id::Dimmer);
    const i32 h0[2] = {canvas.x + 1, canvas.y + canvas.h / 2}, h1[2] = {canvas.x + canvas.w, canvas.y + canvas.h / 2};
    const i32 v0[2] = {canvas.x + canvas.w / 2, canvas.y}, v1[2] = {canvas.x + canvas.w / 2, canvas.y + canvas.h};
    kui::draw_dashed_line(ctx, h0, h1, dim, 3, 3);
    kui::draw_dashed_line(ctx, v0, v1, dim, 3, 3);
    kui::pop_clip_rect(ctx);
}

void draw_curve(kui::Context *ctx, const curve::Key_Array &shown, Rect canvas, kui::Color color) {
    kui::push_clip_rect(ctx, canvas, true, 0);
    // Read after the push, so it is the clip in force for the curve, and its left and right edges
    // limit which columns are sampled.
    const Rect clip = ctx->clip_stack.back();
    const f64 s = ctx->style.scale;
    // Three pixels at scale 1 and five at scale 1.5, since lround takes 4.5 away from zero. The
    // floor of 1 matters because sample_editor_curve returns nothing for a smaller step.
    const i32 step = std::max(1, i32(std::lround(3 * s)));
    const kui::Color dim = ctx->style.color(kui::Color_Id::Dimmer);
    kui_renderer::Draw_List *list = kui::list_on_layer(ctx);
    if (list)
        for (const Curve_Sample_Run &run : sample_editor_curve(shown, canvas, step, clip.x, clip.x + clip.w))
            if (run.points.size() >= 2) kui_renderer::draw_poly_line(list, run.points, run.inside ? color : dim, f32(s));
    kui::pop_clip_rect(ctx);
}

}  // namespace

kui::Color alpha_times(kui::Color c, f64 factor) {
    // Clamped before the cast, because converting an out-of-range floating value to u8 is
    // undefined. The fraction is dropped: 255 * 0.3 gives 76.
    c.a = u8(std::clamp(std::trunc(f64(c.a) * factor), 0.0, 255.0));
    return c;
}

bool mouse_over(const kui::Context *ctx, Rect r) {
    const i32 *m = ctx->io.mouse_pos;
    if (!r.contains(m[0], m[1])) return false;
    if (!pointer_in_clip(ctx)) return false;
    // The window test keeps the editor from reacting when another window lies over it at the
    // pointer.
    return ctx->hover_window == kui::current_window(ctx);
}

// Width and height never fall below 1, because drags and new keys divide by them to turn pixels
// into curve units.
Rect curve_canvas_rect(Rect cell, const f64 zoom[2], const f64 pan[2]) {
    return {cell.x - to_pixel(pan[0]), cell.y - to_pixel(pan[1]), std::max(1, to_pixel(f64(cell.w) * zoom[0])),
            std::max(1, to_pixel(f64(cell.h) * zoom[1]))};
}

void zoom_curve_view(f64 zoom[2], f64 pan[2], i32 steps, const f64 pivot[2]) {
    // Each step is 5 percent. Without the lower bound, 20 steps down would give a factor of 0, and
    // no later multiplication could bring the zoom back.
    const f64 f = std::max(MIN_WHEEL_ZOOM_FACTOR, 1 + f64(steps) / 20);
    for (int a = 0; a < 2; a++) {
        zoom[a] *= f;
        // Keeps the canvas point under the pivot in place. From pan 0 with the pivot at 100, two
        // steps give a factor of 1.1 and a pan of 10: the point moves to 110 on the canvas, and
        // 110 - 10 is 100 again.
        pan[a] = (pan[a] + pivot[a]) * f - pivot[a];
    }
}

// Outside the keys the curve holds the value of the nearest end key. t_prev is the previous
// sample's t, and the distance between the two tells how far ahead the next sample will fall.
f64 editor_curve_value(const curve::Key_Array &keys, f64 t, f64 t_prev) {
    const usize n = keys.size();
    if (n == 0) return 0;
    if (n == 1 || t < keys.front()->position) return keys.front()->value;
    if (t > keys.back()->position) return keys.back()->value;
    for (usize k = 0; k + 1 < n; k++) {
        const f64 p0 = keys[k]->position, p1 = keys[k + 1]->position;
        // Written as a negation so that a NaN position is skipped too.
        if (!(p1 >= t)) continue;
        // The next key lies within one sample step ahead: take it, so the curve passes through it.
        if (2 * t - t_prev >= p1 || !(p1 > p0)) return keys[k + 1]->value;
        return curve::interpolate_segment(keys, k, (t - p0) / (p1 - p0));
    }
    return keys.back()->value;
}

std::vector<Curve_Sample_Run> sample_editor_curve(const curve::Key_Array &keys, Rect canvas, i32 step, i32 visible_x0,
                                                  i32 visible_x1) {
    std::vector<Curve_Sample_Run> runs;
    if (keys.empty() || step < 1 || canvas.w < 1 || canvas.h < 1) return runs;
    const f64 first = keys.front()->position, last = keys.back()->position;
    // Sample indices j (x = canvas.x + j * step) from one before the visible columns to one after.
    const i64 n_max = i64(canvas.w) / step;
    // The cost follows the visible width, not the zoom. With the canvas at x -1000, 3000 wide, a
    // step of 3 and columns 0 to 300 visible, j runs from 332 to 434: 103 samples instead of 1001.
    // The extra sample on either side carries the line past the clip edge.
    const i64 j0 = std::clamp<i64>((i64(visible_x0) - canvas.x) / step - 1, 0, n_max);
    const i64 j1 = std::clamp<i64>((i64(visible_x1) - canvas.x) / step + 1, 0, n_max);
    // Sorted keys (the usual case) let one cursor walk the segments instead of a search per sample.
    bool sorted = true;
    // A NaN position fails the comparison as well, which sends the samples to editor_curve_value
    // instead of the cursor.
    for (usize k = 1; k < keys.size() && sorted; k++) sorted = keys[k - 1]->position <= keys[k]->position;
    usize cursor = 0;
    // The sample before the first visible one, so that the look-ahead gives the same result
    // wherever the view begins.
    f64 t_prev = j0 == 0 ? 0 : f64((j0 - 1) * step) / canvas.w;
    kui_renderer::Vec2 previous{};
    for (i64 j = j0; j <= j1; j++) {
        const i64 dx = j * step;
        const f64 t = f64(dx) / canvas.w;
        f64 v;
        if (sorted && keys.size() > 1 && t >= first && t <= last) {
            while (cursor + 2 < keys.size() && keys[cursor + 1]->position < t) cursor++;
            const f64 p0 = keys[cursor]->position, p1 = keys[cursor + 1]->position;
            // The same rule as in editor_curve_value, so a change to one belongs in the other.
            // With samples 0.01 apart and a key at 0.5, the sample at 0.495 would be followed by
            // 0.505, so it takes the key's value and a sharp peak is not cut off. The second test
            // also avoids dividing by zero when two keys share a position.
            v = (2 * t - t_prev >= p1 || !(p1 > p0)) ? keys[cursor + 1]->value
                                                     : curve::interpolate_segment(keys, cursor, (t - p0) / (p1 - p0));
        } else {
            v = editor_curve_value(keys, t, t_prev);
        }
        const kui_renderer::Vec2 point{f32(canvas.x + dx), f32((1 - v) * canvas.h + canvas.y)};
        const bool inside = t >= first && t <= last;
        if (runs.empty() || runs.back().inside != inside) {
            const bool join = !runs.empty();
            runs.push_back({inside, {}});
            // The new run repeats the last point of the old one. Without it a gap would show where
            // the curve passes the first or last key and changes colour.
            if (join) runs.back().points.push_back(previous);
        }
        runs.back().points.push_back(point);
        previous = point;
        t_prev = t;
    }
    return runs;
}

// Gives code outside the widget the same state that curve_editor uses, provided it is called in
// the same id scope with the same label. The state is created if the editor has not been drawn
// yet.
Curve_Editor_State *curve_editor_state(kui::Context *ctx, std::string_view label) {
    kui::push_id(ctx, label);
    Curve_Editor_State *state = editor_state_here(ctx);
    kui::pop_id(ctx);
    return state;
}

// Needs a valid keys array, which may be empty. Input that changes the view is handled before the
// canvas is computed, and removal and sorting wait until the keys have been drawn, so indices and
// key pointers hold through the drawing pass.
void curve_editor(kui::Context *ctx, std::string_view label, curve::Key_Array *keys, u32 colour, bool interactive_view,
                  kui::Rect *out_rect, bool clip_handles) {
    kui::Io &io = ctx->io;
    // Cell, clip and state.
    kui::push_id(ctx, label);
    const Rect cell = kui::layout_take_rect(ctx);
    if (interactive_view) kui::push_clip_rect(ctx, cell, true, 0);
    Curve_Editor_State *state = editor_state_here(ctx);
    const kui::Color color = color_of_u32(colour);

    if (interactive_view) view_input(ctx, state, cell);
    const Rect canvas = curve_canvas_rect(cell, state->zoom, state->pan);
    if (out_rect) *out_rect = canvas;

    // The background menu opens on a right click that began in the cell.
    if (ctx->active_id == 0 && state->focused && io.mouse_released == only(Mouse_Button::Right) &&
        cell.contains(io.mouse_pressed_pos[0], io.mouse_pressed_pos[1]))
        kui::open_popup(ctx, "#context_menu");
    background_menu(ctx, keys);

    // While the generator's window is open its points are shown instead of the keys.
    const Curve_Generator_State *generator = curve_generator_window(ctx, keys);
    // A reference, not a copy: without the generator, a key added below is already part of what is
    // drawn in this frame.
    const curve::Key_Array &shown = generator ? generator->points : *keys;

    // Any press decides the focus anew, so clicking elsewhere takes it away; without a press it
    // stays as it was.
    if (io.mouse_pressed.bits != 0) state->focused = mouse_over(ctx, cell);

    // Adding a key: a double click or Shift+click on empty canvas.
    const bool add_gesture = io.click_count == 2 || io.modifiers == kui::modifier_set({kui::Modifier_Key::Shift});
    // hover_id must be 0 so that a double click on an existing key does not put another on top of
    // it. Position and value reverse the mapping in key_widgets: a click a quarter of the way down
    // the canvas gives a value of 0.75.
    if (!generator && mouse_over(ctx, canvas) && io.mouse_pressed == only(Mouse_Button::Left) && add_gesture &&
        ctx->hover_id == 0)
        curve::add_key_to_array(keys, f64(io.mouse_pos[0] - canvas.x) / canvas.w,
                                1 - f64(io.mouse_pos[1] - canvas.y) / canvas.h, false);

    draw_guides(ctx, *state, cell, canvas, interactive_view);
    draw_curve(ctx, shown, canvas, color);

    std::vector<curve::Key *> delete_list;
    key_widgets(ctx, state, shown, generator != nullptr, canvas, color, clip_handles, &delete_list, *keys);
    // The drag begins in the frame the mouse leaves the press's protection.
    const bool drag_begins = kui::begin_left_drag(io, state->item_pressed, &state->dragging);
    // Follows key_widgets, which sets item_pressed and may change the selection in this same
    // frame.
    if (state->dragging) drag_selected_keys(ctx, *state, *keys, canvas, drag_begins);

    // The rubber band, and the gesture's end.
    kui::push_clip_rect(ctx, cell, true, 0);
    kui::selection(ctx, &state->selection.rect, &state->selection.selecting);
    kui_selection::purge_untouched_items(&state->selection);
    // Releasing the left button, or pressing another along with it, ends the drag.
    if (io.mouse_down != only(Mouse_Button::Left)) state->item_pressed = state->dragging = false;
    kui::pop_clip_rect(ctx);

    // Keyboard, only while the editor has the focus and no other widget (a text box) is active.
    if (state->focused && ctx->active_id == 0) {
        if (io.modifiers == kui::modifier_set({kui::Modifier_Key::Ctrl}) && io.key_pressed.has(kui::Key::A)) {
            state->selection.selected.clear();
            for (const auto &k : *keys) kui_selection::select(&state->selection, u64(reinterpret_cast<uintptr_t>(k.get())));
        } else if (io.modifiers.bits == 0 && io.key_pressed.has(kui::Key::Delete)) {
            // Replaces whatever the key menu listed; both ways of deleting then go through the one
            // call below.
            delete_list = selected_keys(*state, *keys);
        }
    }
    delete_keys(keys, delete_list);

    if (generator) kui::draw_pulsing_highlight(ctx, canvas, alpha_times(color, 0.3), 1);
    if (state->zoom[0] != 1 || state->zoom[1] != 1 || state->pan[0] != 0 || state->pan[1] != 0)
        zoom_badge(ctx, state, cell);

    // Finish: the keys in position order with their automatic tangents.
    if (interactive_view) kui::pop_clip_rect(ctx);
    // The widgets inside have overwritten last_rect, so it is set back for callers that ask about
    // the editor as a whole.
    ctx->last_rect = cell;
    // Sorting here lets a key be dragged past its neighbours. It moves the owning pointers only,
    // so key addresses, and with them the selection and the widget identities, stay valid.
    std::sort(keys->begin(), keys->end(), [](const auto &a, const auto &b) {
        // NaN positions sort last, so the order stays a strict weak one.
        if (std::isnan(a->position)) return false;
        return std::isnan(b->position) || a->position < b->position;
    });
    // Comes after the sort, so that the tangents are worked out from the final order of
    // neighbours.
    curve::update_auto_tangents(keys);
    kui::pop_id(ctx);
}

}  // namespace kui_curve_editor
