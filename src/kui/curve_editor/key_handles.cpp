// A key's Bezier tangent handle and the key menu's interpolation, handle-type and reset rows.
#include "kui_curve_editor.h"

#include <algorithm>
#include <cmath>

namespace kui_curve_editor {

namespace {

// Edits the two tangents of a key, by dragging a handle on the canvas or through menu rows that
// act on several keys at once. tangent_handle draws one handle and converts mouse travel into
// curve units for drag_tangent, which enforces the rules of the handle type. The menu passes its
// clicks to the set and reset functions. Throughout, tangent 0 is the left one, with a time offset
// of zero or less, and tangent 1 the right one; offsets are relative to the key.
constexpr std::string_view MODE_LABELS[] = {"B\xC3\xA9zier", "Smooth", "Linear", "Constant"};
// The menu casts the row index straight to the enum, so the labels must stay in enum order. The
// same holds for the mode labels.
constexpr std::string_view HANDLE_LABELS[] = {"Aligned", "Free", "Auto Clamped", "Auto Vectored"};

}  // namespace

// The deltas are increments in curve units. A left handle at -0.1 dragged by 0.3 stops at 0
// instead of reaching 0.2.
void drag_tangent(curve::Key *key, bool right, f64 delta_time, f64 delta_value) {
    curve::Tangent &t = key->tangents[right ? 1 : 0];
    curve::Tangent &other = key->tangents[right ? 0 : 1];
    t.delta_time += delta_time;
    t.delta_value += delta_value;
    // A handle never crosses to the other side of its key.
    t.delta_time = right ? std::max(t.delta_time, 0.0) : std::min(t.delta_time, 0.0);
    switch (key->handle_type) {
    // Dragging an automatic handle makes it a manual one: Auto_Clamped turns into Aligned and is
    // mirrored below, Auto_Vectored turns into Free and leaves the opposite handle alone.
    case curve::Tangent_Handle_Type::Auto_Clamped:
        key->handle_type = curve::Tangent_Handle_Type::Aligned;
        [[fallthrough]];
    case curve::Tangent_Handle_Type::Aligned:
        // Mirrors length as well as direction, using the offset after it was limited: a right
        // handle at (0.2, 0.1) puts the left one at (-0.2, -0.1).
        other.delta_time = -t.delta_time;
        other.delta_value = -t.delta_value;
        break;
    case curve::Tangent_Handle_Type::Auto_Vectored: key->handle_type = curve::Tangent_Handle_Type::Free; break;
    case curve::Tangent_Handle_Type::Free: break;
    }
}

void set_keys_interpolation(std::span<curve::Key *const> targets, curve::Tangent_Mode mode) {
    for (curve::Key *k : targets) k->tangents[0].mode = k->tangents[1].mode = mode;
}

void set_keys_handle_type(std::span<curve::Key *const> targets, curve::Tangent_Handle_Type type) {
    for (curve::Key *k : targets) {
        // Aligning averages the left offset with the mirrored right one, so neither side wins.
        // Left (-0.1, 0) and right (0.3, 0.2) become (-0.2, -0.1) and (0.2, 0.1). Keys that are
        // already Aligned keep their offsets.
        if (type == curve::Tangent_Handle_Type::Aligned && k->handle_type != curve::Tangent_Handle_Type::Aligned) {
            const f64 dt = (k->tangents[0].delta_time - k->tangents[1].delta_time) * 0.5;
            const f64 dv = (k->tangents[0].delta_value - k->tangents[1].delta_value) * 0.5;
            k->tangents[0].delta_time = dt, k->tangents[0].delta_value = dv;
            k->tangents[1].delta_time = -dt, k->tangents[1].delta_value = -dv;
        }
        k->handle_type = type;
    }
}

// Also returns both sides to Bezier mode, so an interpolation chosen earlier is lost. The handles
// end up flat, reset_length away from the key in time.
void reset_key_handles(std::span<curve::Key *const> targets, f64 reset_length) {
    for (curve::Key *k : targets) {
        k->handle_type = curve::Tangent_Handle_Type::Auto_Clamped;
        k->tangents[0] = {curve::Tangent_Mode::Bezier, -reset_length, 0};
        k->tangents[1] = {curve::Tangent_Mode::Bezier, reset_length, 0};
    }
}

void tangent_handle(kui::Context *ctx, curve::Key *key, const kui::Rect *key_rect, const f64 canvas_size[2], bool right,
                    bool clip_to_window) {
    bool pushed = false;
    if (clip_to_window) {
        const kui::Rect clip = ctx->clip_stack.empty() ? kui::Rect{0, 0, ctx->io.window_size[0], ctx->io.window_size[1]}
                                                       : ctx->clip_stack.back();
        const bool overlaps = key_rect->x < clip.x + clip.w && clip.x < key_rect->x + key_rect->w &&
                              key_rect->y < clip.y + clip.h && clip.y < key_rect->y + key_rect->h;
        // Leaves before any clip rectangle is pushed, so the clip stack stays balanced. A key
        // outside the clip area gets no handle.
        if (!overlaps) return;
        kui::Rect win = clip;
        if (const kui::Window *w = kui::current_window(ctx)) win = w->rect;
        // Sideways the handle is held to both the current clip and the window, but vertically only
        // to the window and the screen, so it can show above or below the clip area.
        const i32 left = std::max(clip.x, win.x), top = std::max(0, win.y);
        const i32 right_edge = std::min(clip.x + clip.w, win.x + win.w);
        const i32 bottom = std::min(ctx->io.window_size[1], win.y + win.h);
        kui::push_clip_rect(ctx, {left, top, std::max(0, right_edge - left), std::max(0, bottom - top)}, false, 0);
        pushed = true;
    }
    curve::Tangent &t = key->tangents[right ? 1 : 0];
    // The id comes from the tangent's address, so each side of each key has its own. A drag is
    // recognised only while the key stays at the same address.
    const u64 id = kui::get_id_ptr(ctx, &t);
    kui::Rect handle = *key_rect;
    // Offsets are scaled by the canvas size, and value is negated because screen y grows
    // downwards. On a 400 by 200 canvas, (0.1, 0.25) lands 40 pixels right and 50 up.
    handle.x += i32(std::trunc(t.delta_time * canvas_size[0]));
    handle.y += i32(std::trunc(-t.delta_value * canvas_size[1]));
    (void)kui::update_interaction(ctx, id, handle, 0);
    const kui::Color text = ctx->style.color(kui::Color_Id::Text);
    kui::draw_icon(ctx, handle, "pin", text);
    if (ctx->active_id == id || ctx->hover_id == id) kui::draw_icon(ctx, handle, "circle", text);
    // The size tests guard the divisions that undo this scaling: 10 pixels on a 400 pixel canvas
    // is 0.025 in time.
    if (ctx->active_id == id && ctx->io.mouse_down.has(kui::Mouse_Button::Left) && canvas_size[0] != 0 &&
        canvas_size[1] != 0)
        drag_tangent(key, right, ctx->io.mouse_delta[0] / canvas_size[0], -ctx->io.mouse_delta[1] / canvas_size[1]);
    // The line, like the icon, uses the rectangle from before this frame's drag, so a moved handle
    // shows at its new place on the next call.
    const i32 a[2] = {key_rect->x + key_rect->w / 2, key_rect->y + key_rect->h / 2};
    const i32 b[2] = {handle.x + handle.w / 2, handle.y + handle.h / 2};
    kui::draw_line(ctx, a, b, text);
    if (pushed) kui::pop_clip_rect(ctx);
}

void key_interpolation_menu(kui::Context *ctx, curve::Key *key, std::span<curve::Key *const> targets, f64 reset_length) {
    namespace I = kui::Interaction;
    curve::Key *const alone[] = {key};
    // Without a selection the rows act on the clicked key alone. The check marks reflect that key
    // even when several targets are changed.
    if (targets.empty()) targets = alone;
    if (kui::begin_submenu(ctx, "Interpolation Mode")) {
        for (usize m = 0; m < std::size(MODE_LABELS); m++) {
            const bool on = key->tangents[0].mode == curve::Tangent_Mode(m);
            if (kui::menu_item(ctx, MODE_LABELS[m], {}, on ? "check_button" : "blank") & I::Clicked)
                set_keys_interpolation(targets, curve::Tangent_Mode(m));
        }
        kui::end_submenu(ctx);
    }
    if (kui::begin_submenu(ctx, "Handle Type")) {
        for (usize h = 0; h < std::size(HANDLE_LABELS); h++) {
            const bool on = key->handle_type == curve::Tangent_Handle_Type(h);
            if (kui::menu_item(ctx, HANDLE_LABELS[h], {}, on ? "check_button" : "blank") & I::Clicked)
                set_keys_handle_type(targets, curve::Tangent_Handle_Type(h));
        }
        kui::end_submenu(ctx);
    }
    if (kui::menu_item(ctx, "Reset Handle") & I::Clicked) reset_key_handles(targets, reset_length);
}

}  // namespace kui_curve_editor
