// Panels (scrolling areas with their layout, clip and scrollbars) and windows (floating panels
// with a layer, title bar, resize handles, drop shadow and the popup and modal rules).
#include "kui/kui.h"

#include <algorithm>
#include <cmath>

namespace kui {

namespace kr = kui_renderer;
namespace F = Widget_Flags;

namespace {

// Also handed to draws that must reach past the window's own rect, such as the modal shade and the
// outer halves of the resize handles. It starts at 0, so negative coordinates fall outside it.
constexpr Rect unclipped{0, 0, 100000, 100000};

// Compares the whole set, so left and right held together count as neither; a second button
// therefore ends or prevents the panel drags that test it.
bool only_button(const Button_Set &set, Mouse_Button b) {
    Button_Set one;
    one.add(b);
    return set == one;
}

bool mouse_in(const Context *ctx, Rect r) { return r.contains(ctx->io.mouse_pos[0], ctx->io.mouse_pos[1]); }
// An empty clip stack counts as no restriction, not as an empty area.
bool mouse_in_clip(const Context *ctx) { return ctx->clip_stack.empty() || mouse_in(ctx, ctx->clip_stack.back()); }

struct Bar_Geometry {
    Rect strip, divider, arrow_a, arrow_b, thumb;
    i32 length = 0;  // the strip's length along the axis
    i32 thumb_length = 0;
};

// The scrollbar's parts on axis a (0 horizontal, 1 vertical) for body B, content C and the scroll.
Bar_Geometry bar_geometry(const Context *ctx, int a, Rect B, const i32 C[2], i32 scroll, i32 d, bool thin) {
    Bar_Geometry g;
    // The divider is taken out of the scrollbar size: with s = 12 and v = 2 the strip and the
    // square arrows are e = 10 wide. B is the body already narrowed for the bar, so the parts lie
    // just outside its right or bottom edge.
    i32 s = ctx->style.size(Size_Id::Scrollbar_Size), v = ctx->style.size(Size_Id::Divider), e = s - v;
    i32 bs = a ? B.h : B.w;
    if (a) {
        g.strip = {B.x + B.w + v, B.y, e, B.h};
        g.divider = {B.x + B.w, B.y, v, B.h + s};
        g.arrow_a = {B.x + B.w + v, B.y, e, e};
        g.arrow_b = {B.x + B.w + v, B.y + B.h - e, e, e};
    } else {
        g.strip = {B.x, B.y + B.h + v, B.w, e};
        g.divider = {B.x, B.y + B.h, B.w + s, v};
        g.arrow_a = {B.x, B.y + B.h + v, e, e};
        g.arrow_b = {B.x + B.w - e, B.y + B.h + v, e, e};
    }
    g.length = bs;
    i32 start = a ? g.strip.y : g.strip.x;
    i32 pos = 0;
    if (thin) {
        i32 L = bs;
        // The thumb's share of the strip equals the visible share of the content, but at least 60
        // pixels. With L = 200, C = 1000, d = 800, scroll = 400 and p = 5 the share of 40 is
        // raised to 60, the thumb starts at 140 × 400 / 800 + 5 = 75 and is drawn 50 long. The
        // products are taken in 64 bits because two large pixel counts can overflow an i32.
        g.thumb_length = std::max(i32(i64(L) * L / std::max(C[a], 1)), 60);
        i32 p = scaled(ctx, 5);
        pos = start + (d > 0 ? i32(i64(L - g.thumb_length) * scroll / d) : 0) + p;
        g.thumb_length -= 2 * p;
    } else {
        // Here the thumb runs only between the two arrows. With bs = 200, s = 12, e = 10 and C =
        // 400 the travel is 180 and the thumb 90; at scroll 100 of d = 200 it starts 10 + 45
        // pixels into the strip. The minimum length is limited to bs − 2s so that the thumb still
        // fits a short bar.
        i32 travel = bs - 2 * e;
        g.thumb_length = std::max(i32(i64(travel) * bs / std::max(C[a], 1)), std::min(bs - 2 * s, 60));
        pos = start + e + (d > 0 ? i32(i64(travel - g.thumb_length) * scroll / d) : 0);
    }
    g.thumb = a ? Rect{g.strip.x, pos, g.strip.w, g.thumb_length} : Rect{pos, g.strip.y, g.thumb_length, g.strip.h};
    return g;
}

void scrollbar(Context *ctx, Panel *panel, Rect B, const i32 C[2], int a, u64 flags) {
    push_id(ctx, a ? "#vertical_scroll" : "#horizontal_scroll");
    push_size(ctx, Size_Id::Corner_Radius, 2);
    // The content beyond the body, which is also the largest scroll. When nothing is left over, or
    // the bar is too short for two arrows, the scroll goes back to the start; the size and id
    // pushed above must be popped on this early way out too.
    i32 d = C[a] - (a ? B.h : B.w);
    i32 s = ctx->style.size(Size_Id::Scrollbar_Size);
    if (d <= 0 || (a ? B.h : B.w) < 2 * s) {
        panel->scroll[a] = 0;
        panel->scroll_target[a] = 0;
        pop_size(ctx);
        pop_id(ctx);
        return;
    }
    bool thin = flags & F::Thin_Scrollbars;
    Io &io = ctx->io;
    // This geometry, from the scroll the user saw last, is for hit testing. It is computed again
    // further down for drawing, once the input has moved the scroll.
    Bar_Geometry g = bar_geometry(ctx, a, B, C, std::clamp(panel->scroll[a], 0, d), d, thin);
    i32 strip_start = a ? g.strip.y : g.strip.x;
    i32 strip_length = a ? g.strip.h : g.strip.w;

    // Track: a press jumps the target so that the thumb centres on the mouse.
    u32 track = update_interaction(ctx, get_id(ctx, "#base"), g.strip, 0);
    // With d = 800, a 200-pixel strip and a 60-pixel thumb, a press 100 pixels into the strip
    // gives 800 × (100 − 30) / 140 = 400, the middle. The length test prevents a division by zero.
    if ((track & Interaction::Activated) && strip_length - g.thumb_length != 0)
        panel->scroll_target[a] =
            std::trunc(f64(d) * (io.mouse_pos[a] - (strip_start + g.thumb_length / 2)) / (strip_length - g.thumb_length));

    u64 thumb_id = get_id_int(ctx, 1);
    u32 thumb = update_interaction(ctx, thumb_id, g.thumb, 0);
    // The target at the press is kept, and the drag below is measured from the press position, so
    // the thumb does not jump to the mouse and rounding does not add up over frames. Both entries
    // get the value because the drag reads the one of its own axis.
    if (thumb & Interaction::Activated) io.active_in_value[0] = io.active_in_value[1] = panel->scroll_target[a];
    if ((thumb & Interaction::Held) && strip_length - 2 * s != 0)
        panel->scroll_target[a] =
            io.active_in_value[a] + std::trunc(f64(io.mouse_pos[a] - io.mouse_pressed_pos[a]) * C[a] / (strip_length - 2 * s));

    u64 arrow_ids[2] = {0, 0};
    // Thin bars have no arrows, so their ids stay 0 and the drawing below leaves them out as well.
    if (!thin) {
        i32 step = scaled(ctx, 60);
        arrow_ids[0] = get_id_int(ctx, 2);
        if (update_interaction(ctx, arrow_ids[0], g.arrow_a, F::Hand_Cursor) & Interaction::Activated)
            panel->scroll_target[a] -= step;
        arrow_ids[1] = get_id_int(ctx, 3);
        if (update_interaction(ctx, arrow_ids[1], g.arrow_b, F::Hand_Cursor) & Interaction::Activated)
            panel->scroll_target[a] += step;
    }

    // Clamp, then cover 30 % of the remaining distance a frame, snapping within 2 pixels.
    panel->scroll_target[a] = std::clamp(panel->scroll_target[a], 0.0, f64(d));
    i32 s0 = std::clamp(panel->scroll[a], 0, d);
    // From 100 with a target of 200 the scroll goes to 130, then 151. The snap looks at this
    // frame's step, not at the distance: with a target of 106 the step would be 1, so the scroll
    // goes straight to 106. Without it the truncation would stop the scroll short of its target.
    i32 c = i32(std::trunc(s0 * 0.7 + panel->scroll_target[a] * 0.3));
    panel->scroll[a] = std::abs(c - s0) < 2 ? i32(panel->scroll_target[a]) : c;
    if (panel->scroll[a] != i32(panel->scroll_target[a])) ctx->scrolling = true;

    g = bar_geometry(ctx, a, B, C, panel->scroll[a], d, thin);
    if (!thin) draw_rect(ctx, g.divider, ctx->style.color(Color_Id::Divider));
    i32 n = scaled(ctx, 4);
    Rect t = g.thumb;
    if (a) t = {t.x + n, t.y, t.w - 2 * n, t.h};
    else t = {t.x, t.y + n, t.w, t.h - 2 * n};
    draw_rect_rounded(ctx, t, ctx->style.color(Color_Id::Widget), ctx->style.size(Size_Id::Corner_Radius), kr::all_corners);
    draw_widget_feedback(ctx, thumb_id, t, 0);
    if (!thin) {
        const char *names[2] = {a ? "scroll_up" : "scroll_left", a ? "scroll_down" : "scroll_right"};
        Rect rects[2] = {g.arrow_a, g.arrow_b};
        for (int k = 0; k < 2; ++k) {
            bool hovered = arrow_ids[k] == ctx->hover_id;
            draw_icon(ctx, rects[k], names[k], ctx->style.color(hovered ? Color_Id::Text : Color_Id::Text_Dim));
        }
    }

    // The wheel goes to the innermost panel that it can still move.
    if (a == 1 && current_window(ctx) == ctx->hover_window && mouse_in(ctx, B) && mouse_in_clip(ctx)) {
        i32 wheel = io.scroll_delta[1];
        if ((wheel > 0 && panel->scroll[1] != 0) || (wheel < 0 && panel->scroll[1] != d) || wheel == 0)
            ctx->scroll_target = panel;
    }
    pop_size(ctx);
    pop_id(ctx);
}

}  // namespace

// Cuts at the last "##", so a title may itself contain one: "A##b##c" shows "A##b". In
// "Log###main" the last pair starts at the second '#', and the step back removes the first one
// too, giving "Log".
std::string_view title_display_text(std::string_view name) {
    core::usize at = name.rfind("##");
    if (at == std::string_view::npos) return name;
    if (at > 0 && name[at - 1] == '#') at -= 1;
    return name.substr(0, at);
}

// Unlike the window title this cuts at the first "##": "A##b##c" shows "A".
std::string_view label_display_text(std::string_view label) {
    core::usize at = label.find("##");
    return at == std::string_view::npos ? label : label.substr(0, at);
}

// The top-left corner that places a w × h box in a W × H area at the anchor: a box 200 wide
// centred in 1000 starts at 400. A box larger than the area gets a negative position. end_window
// calls it with a zero box to find how much of a size change falls to the left and above.
void anchor_position(Anchor anchor, i32 W, i32 H, i32 w, i32 h, i32 out[2]) {
    switch (anchor) {
    case Anchor::Center: out[0] = (W - w) / 2, out[1] = (H - h) / 2; break;
    case Anchor::Top: out[0] = (W - w) / 2, out[1] = 0; break;
    case Anchor::Left: out[0] = 0, out[1] = (H - h) / 2; break;
    case Anchor::Bottom: out[0] = (W - w) / 2, out[1] = H - h; break;
    case Anchor::Right: out[0] = W - w, out[1] = (H - h) / 2; break;
    case Anchor::Top_Left: out[0] = 0, out[1] = 0; break;
    case Anchor::Top_Right: out[0] = W - w, out[1] = 0; break;
    case Anchor::Bottom_Left: out[0] = 0, out[1] = H - h; break;
    case Anchor::Bottom_Right: out[0] = W - w, out[1] = H - h; break;
    }
}

// The counter only grows here, so the window gets a higher layer than every one raised before it,
// and no other window has to be renumbered.
void raise_window(Context *ctx, Window *window) {
    ctx->top_z_index += 1;
    window->z_index = ctx->top_z_index;
}

// Returns 0 instead of the current time when a single opaque window above the current one covers
// the whole rect, which holds a hidden animation still. Two windows that cover it only together do
// not count. Outside any window, or for an empty rect, the time is returned as it is.
f64 animation_time(const Context *ctx, Rect rect) {
    const Window *own = current_window(ctx);
    if (!own || rect.w <= 0 || rect.h <= 0) return ctx->current_time;
    for (const auto &[id, w] : ctx->window_state) {
        // Windows begun this frame or, not reached yet, in the last one.
        if (w == own || !w->open || !w->opaque || w->z_index <= own->z_index) continue;
        if (w->last_update_frame < ctx->current_frame - 1) continue;
        const Rect &c = w->rect;
        if (rect.x >= c.x && rect.y >= c.y && rect.x + rect.w <= c.x + c.w && rect.y + rect.h <= c.y + c.h) return 0;
    }
    return ctx->current_time;
}

// Creates the panel on its first use. The map holds only a pointer and the object lives in the
// context's arena, so a panel's address stays the same when the map grows, and its scroll and
// content size last from frame to frame.
Panel *get_panel_by_id(Context *ctx, u64 id) {
    auto [it, inserted] = ctx->panel_state.try_emplace(id, nullptr);
    if (inserted) it->second = new (arena_alloc(ctx->arena, sizeof(Panel), alignof(Panel))) Panel{};
    return it->second;
}

// A known window is returned as it is, even a closed one; only a new one is raised and opened.
// With No_Create an unknown id gives null, which begin_window treats like a closed window.
Window *get_window_by_id(Context *ctx, u64 id, u64 flags) {
    auto it = ctx->window_state.find(id);
    if (it != ctx->window_state.end()) return it->second;
    if (flags & F::No_Create) return nullptr;
    Window *w = new (arena_alloc(ctx->arena, sizeof(Window), alignof(Window))) Window{};
    raise_window(ctx, w);
    w->open = true;
    ctx->window_state.emplace(id, w);
    return w;
}

// Pushes an id, the panel, a layout and the body's clip, which end_panel pops again, so each call
// needs its end_panel. The scrollbars work from the content size that the last end_panel measured,
// and so follow a change of content one frame late.
void begin_panel_raw(Context *ctx, Panel *panel, u64 id, Rect R, u64 flags) {
    Io &io = ctx->io;
    push_id_raw(ctx, id);
    ctx->panel_stack.push_back(panel);
    bool no_padding = flags & F::No_Padding;
    if (no_padding) {
        push_size(ctx, Size_Id::Content_Padding_X, -0);
        push_size(ctx, Size_Id::Content_Padding_Y, -0);
    }
    i32 px = ctx->style.size(Size_Id::Content_Padding_X), py = ctx->style.size(Size_Id::Content_Padding_Y);
    Rect body = R;
    Window *win = current_window(ctx);
    // An auto-sized window grows with its content and needs bars only once its height has reached
    // the cap, the height of the window bounds. Until then the body takes the whole rect, unless
    // Scroll_Y asks for a bar.
    bool skip_bars = (flags & F::Auto_Size) && win && win->rect.h != ctx->window_bounds.h && !(flags & F::Scroll_Y);
    if (!skip_bars) {
        push_clip_rect(ctx, R, true, F::Square);
        i32 C[2] = {panel->content_size[0], panel->content_size[1]};
        if (!no_padding) C[0] += 2 * px, C[1] += 2 * py;
        i32 s = ctx->style.size(Size_Id::Scrollbar_Size);
        // Compared with the body of the last call, which already lacks the space of any bar shown
        // then. The body is not made smaller than one pixel.
        bool vbar = (flags & F::Scroll_Y) || (!(flags & F::No_Scroll_Y) && C[1] > panel->last_body_size[1]);
        if (vbar) body.w = std::max(1, R.w - s);
        bool hbar = (flags & F::Scroll_X) || (!(flags & F::No_Scroll_X) && C[0] > panel->last_body_size[0]);
        if (hbar) body.h = std::max(1, R.h - s);
        // The bars come before push_layout because they move panel->scroll, which the layout is
        // given for this frame. They are also drawn under the clip of the full rect, as the body's
        // clip would cut them off.
        if (!(flags & F::No_Scroll_Y)) scrollbar(ctx, panel, body, C, 1, flags);
        if (!(flags & F::No_Scroll_X)) scrollbar(ctx, panel, body, C, 0, flags);
        panel->last_body_size[0] = body.w;
        panel->last_body_size[1] = body.h;
        pop_clip_rect(ctx);
    }
    push_layout(ctx, {R.x + px, R.y + py, body.w - 2 * px, body.h - 2 * py}, panel->scroll);
    if (no_padding) {
        pop_size(ctx);
        pop_size(ctx);
    }
    push_clip_rect(ctx, body, true, flags);
    if (!(flags & F::No_Background)) {
        i32 radius = (flags & F::Square) ? 0 : radius_of_flags(ctx, flags);
        draw_rect_rounded(ctx, R, ctx->style.color(Color_Id::Background), radius, corners_of_flags(flags));
    }
    if (win == ctx->hover_window && mouse_in_clip(ctx)) {
        if (only_button(io.mouse_pressed, Mouse_Button::Left) && mouse_in(ctx, body)) io.pressed_panel = panel;
        if ((flags & F::Middle_Drag_Scroll) && only_button(io.mouse_pressed, Mouse_Button::Middle) && mouse_in(ctx, R))
            ctx->drag_scroll_target = panel;
    }
    // The scroll and its target move together; if only one did, the easing in scrollbar would pull
    // the content back or lag behind the mouse. Nothing is clamped here: scrollbar does that the
    // next time it runs for the axis.
    if (ctx->drag_scroll_target == panel) {
        if (only_button(io.mouse_down, Mouse_Button::Middle)) {
            for (int a = 0; a < 2; ++a) {
                panel->scroll[a] -= io.mouse_delta[a];
                panel->scroll_target[a] -= io.mouse_delta[a];
            }
        } else {
            ctx->drag_scroll_target = nullptr;
        }
    }
    // Dragging out of the body scrolls by a tenth of the distance each frame: 45 pixels below the
    // edge gives 4, fewer than 10 gives none. One axis moves at a time, horizontal first. The
    // press position moves against the scroll so that it stays on the same content, and the mouse
    // delta grows by the same amount, so a drag in progress counts the scrolled distance as
    // movement.
    if ((flags & F::Edge_Scroll) && io.pressed_panel == panel && only_button(io.mouse_down, Mouse_Button::Left) &&
        io.mouse_pressed.bits == 0) {
        const i32 *m = io.mouse_pos;
        i32 d = 0;
        int a = 0;
        if (m[0] < body.x) d = m[0] - body.x;
        else if (m[0] >= body.x + body.w) d = m[0] - (body.x + body.w);
        else if (m[1] < body.y) d = m[1] - body.y, a = 1;
        else if (m[1] >= body.y + body.h) d = m[1] - (body.y + body.h), a = 1;
        d /= 10;
        panel->scroll[a] += d;
        panel->scroll_target[a] += d;
        io.mouse_pressed_pos[a] -= d;
        io.mouse_delta[a] += d;
    }
    // Focus numbers in a panel start at 2, so 0 can mean no request and 1 a step back past the
    // first. While a request is pending, active_id holds a value that is not 0, which among other
    // things keeps Escape from closing a popup.
    panel->focus_counter = 2;
    if (panel->pending_focus != 0) {
        ctx->active_id = ~u64(0);
        ctx->updated_active = true;
    }
}

void begin_panel(Context *ctx, std::string_view label, u64 flags) {
    Rect r = layout_take_rect(ctx, true);
    u64 id = get_id(ctx, label);
    begin_panel_raw(ctx, get_panel_by_id(ctx, id), id, r, flags);
}

void end_panel(Context *ctx) {
    CORE_ASSERT(!ctx->panel_stack.empty(), "end_panel without a matching begin");
    Panel *panel = ctx->panel_stack.back();
    // Wraps a request that ran off either end. With the counter at 5, the valid numbers are 2 to
    // 4: a request for 5 becomes 2, and a request for 1 becomes 4. This can only be decided here,
    // when the counter has its final value for the frame.
    if (panel->pending_focus != 0) {
        if (panel->pending_focus >= panel->focus_counter) panel->pending_focus = 2;
        else if (panel->pending_focus == 1) panel->pending_focus = panel->focus_counter - 1;
    }
    // Must be read before pop_layout removes the layout. The size excludes the padding, which
    // begin_panel_raw adds when it compares content and body.
    const Layout &l = ctx->layout_stack.back();
    panel->content_size[0] = l.max[0] - l.body.x;
    panel->content_size[1] = l.max[1] - l.body.y;
    // A shadow along the top edge shows that content is hidden above. It deepens over the first 20
    // pixels, scaled with the style: at scale 1 a scroll of 10 gives alpha 25, and 20 or more
    // gives 50. It takes its rect from the panel's clip, so it has to be drawn before that is
    // popped.
    if (panel->scroll[1] > 0 && !ctx->clip_stack.empty()) {
        const Rect &c = ctx->clip_stack.back();
        f64 alpha = std::min(panel->scroll[1] / 20.0 / ctx->style.scale, 1.0) * 50;
        const f64 uv0[2] = {1, 1}, uv1[2] = {1, 0};
        draw_image(ctx, {c.x, c.y, c.w, scaled(ctx, 28)}, Texture_Id::Shadow, uv0, uv1, {255, 255, 255, core::u8(alpha)});
    }
    pop_clip_rect(ctx);
    pop_layout(ctx);
    ctx->panel_stack.pop_back();
    pop_id(ctx);
}

namespace {

// How long a window's shadow takes to grow in, and a modal window's shade to darken, from the
// frame the window opens.
constexpr f64 shadow_fade_seconds = 0.2;
constexpr f64 modal_fade_seconds = 0.15;

// The share of a window's opening fade of `seconds` done, 0 to 1; a fade under way says so
// (Context::fading).
f64 opening_fade(Context *ctx, const Window *w, f64 seconds) {
    const f64 done = std::min(std::max((ctx->current_time - w->open_time) / seconds, 0.0), 1.0);
    if (done < 1) ctx->fading = true;
    return done;
}

// The low exponent makes the shadow grow fast at first: halfway through the fade t is about 0.87,
// for a size of 34 units and alpha 78. The eight parts surround the window rect inset by the
// corner radius, so the shadow also shows behind rounded corners. One texture serves them all,
// flipped so that its (1, 1) corner meets the inset rect; the middle is left out.
void draw_shadow(Context *ctx, Window *w) {
    f64 t = 0.3 + 0.7 * std::pow(opening_fade(ctx, w, shadow_fade_seconds), 0.3);
    i32 r2 = ctx->style.size(Size_Id::Corner_Radius2);
    Rect in{w->rect.x + r2, w->rect.y + r2, w->rect.w - 2 * r2, w->rect.h - 2 * r2};
    i32 s = unit_to_pixels(ctx, Unit(i32(40 * t)));
    Color c{255, 255, 255, core::u8(i32(90 * t))};
    struct Part { Rect r; f64 u0[2], u1[2]; };
    const Part parts[8] = {
        {{in.x - s, in.y - s, s, s}, {0, 0}, {1, 1}},
        {{in.x + in.w, in.y - s, s, s}, {1, 0}, {0, 1}},
        {{in.x - s, in.y + in.h, s, s}, {0, 1}, {1, 0}},
        {{in.x + in.w, in.y + in.h, s, s}, {1, 1}, {0, 0}},
        {{in.x, in.y - s, in.w, s}, {1, 0}, {1, 1}},
        {{in.x, in.y + in.h, in.w, s}, {1, 1}, {1, 0}},
        {{in.x - s, in.y, s, in.h}, {0, 1}, {1, 1}},
        {{in.x + in.w, in.y, s, in.h}, {1, 1}, {0, 1}},
    };
    for (const Part &p : parts) draw_image(ctx, p.r, Texture_Id::Shadow, p.u0, p.u1, c);
}

// P is the window's position before it was moved inside the bounds, so the marker stays at the
// place asked for even when the window had to shift. It has the background's colour and sits one
// scaled pixel inside the edge. Without a top, bottom or left flag it goes to the right.
void draw_marker(Context *ctx, Window *w, const i32 P[2], u64 flags) {
    i32 u = std::max(i32(std::round(ctx->style.scale)), 1);
    i32 W = w->rect.w, H = w->rect.h, cx = 0, cy = 0;
    if (flags & F::Marker_Top) cx = P[0] + W / 2, cy = P[1] + u;
    else if (flags & F::Marker_Bottom) cx = P[0] + W / 2, cy = P[1] + H - u;
    else if (flags & F::Marker_Left) cx = P[0] + u, cy = P[1] + H / 2;
    else cx = P[0] + W - u, cy = P[1] + H / 2;
    draw_icon(ctx, {cx - 100, cy - 100, 200, 200}, "keyframe_active", ctx->style.color(Color_Id::Background));
}

}  // namespace

// On false nothing has been pushed and end_window must not be called; on true it must be. A window
// closed during this call still returns true and is drawn, and the next call returns false unless
// something opens it again.
bool begin_window(Context *ctx, std::string_view name, Rect R, u64 flags) {
    Io &io = ctx->io;
    u64 id = get_id(ctx, name);
    Window *w = get_window_by_id(ctx, id, flags);
    if (!w || !w->open) return false;
    w->popup = flags & F::Popup;
    w->auto_size = flags & F::Auto_Size;
    w->opaque = !(flags & F::No_Background);
    // A gap of two frames or more means the window was away for at least one, so this is a new
    // opening: the fades start over, and an auto-sized window forgets its old size and is measured
    // again.
    if (ctx->current_frame - w->last_update_frame >= 2) {
        w->open_time = ctx->current_time;
        if (flags & F::Auto_Size) {
            w->rect.w = w->rect.h = 0;
            w->panel.content_size[0] = w->panel.content_size[1] = 0;
        }
    }
    w->last_update_frame = ctx->current_frame;
    f64 scale = ctx->style.scale;
    // A change of the style's scale carries the window along: from 1 to 1.5 a window at x = 100,
    // 200 wide, goes to 150 and 300. A popup opening in this very frame keeps its rect.
    if (w->last_scale != 0 && w->last_scale != scale && !(w->popup && w->open_time == ctx->current_time)) {
        f64 k = scale / w->last_scale;
        w->rect = {i32(w->rect.x * k), i32(w->rect.y * k), i32(w->rect.w * k), i32(w->rect.h * k)};
    }
    w->last_scale = scale;
    // R serves only while the window has no size yet; afterwards the stored rect, which the user
    // may have moved or resized, wins. Auto-sized windows do not use R at all.
    if (!(flags & F::Auto_Size) && w->rect.w + w->rect.h == 0) w->rect = R;
    // An anchored position depends on the size, so for an auto-sized window the request waits
    // until the content has been measured.
    if (w->pending_position && (!(flags & F::Auto_Size) || w->rect.w != 0)) {
        i32 p[2];
        anchor_position(w->pending_anchor, io.window_size[0], io.window_size[1], w->rect.w, w->rect.h, p);
        w->rect.x = p[0] + w->pending_offset[0];
        w->rect.y = p[1] + w->pending_offset[1];
        w->pending_position = false;
    }
    const i32 P[2] = {w->rect.x, w->rect.y};
    const Rect &b = ctx->window_bounds;
    // With a title bar the window is brought back only once the buttons are up, so it can be
    // dragged past the edge in the meantime. Windows that do not fit the display are left where
    // they are.
    if ((io.mouse_down.bits == 0 || (flags & F::No_Title)) && w->rect.w < io.window_size[0] && w->rect.h < io.window_size[1]) {
        w->rect.x = std::min(std::max(w->rect.x, b.x), b.x + b.w - w->rect.w);
        w->rect.y = std::min(std::max(w->rect.y, b.y), b.y + b.h - w->rect.h);
    }
    // The shade is drawn before the window's own background, so it covers what lies below but not
    // the window. The window is pushed just for this draw and properly further down. A modal
    // window that has lost the top layer takes it back on each call.
    if (flags & F::Modal) {
        if (kr::Draw_List *list = ctx->renderer.draw_list) kr::add_clip_rect(list, {0, 0, 100000, 100000}, false);
        Color mc = ctx->style.color(Color_Id::Modal_Background);
        mc.a = core::u8(mc.a * opening_fade(ctx, w, modal_fade_seconds));
        ctx->window_stack.push_back(w);  // on the window's layer
        draw_rect(ctx, unclipped, mc);
        ctx->window_stack.pop_back();
        if (ctx->renderer.draw_list) kr::pop_clip_rect(ctx->renderer.draw_list);
        ctx->modal_window_active = true;
        if (w->z_index != ctx->top_z_index) {
            raise_window(ctx, w);
            w->open = true;
        }
    }
    ctx->window_stack.push_back(w);
    // This clip covers only the title and handle input. Moving and resizing change the rect, so it
    // is popped afterwards and a clip with the final rect is pushed for the drawing.
    push_clip_rect(ctx, w->rect, flags & F::Clip_To_Parent, F::Square);
    i32 title_h = ctx->style.size(Size_Id::Title_Height);
    if (!(flags & F::No_Title)) {
        Rect title{w->rect.x, w->rect.y, w->rect.w, title_h};
        // The window's id is not on the id stack before begin_panel_raw, so the ids of the title
        // and the close button are hashed from it directly.
        u64 tid = hash_label(id, "#window-title");
        update_interaction(ctx, tid, title, 0);
        if (ctx->active_id == tid && !(flags & F::No_Move)) {
            w->rect.x += io.mouse_delta[0];
            w->rect.y += io.mouse_delta[1];
        }
    }
    w->resize_hover = {};
    // Any flag bit from 48 up turns on the handles at all four corners. Each is a square centred
    // on its corner: with k = 16, x = 100 and a width of 300, the left one covers 92 to 108 and
    // the right one 392 to 408.
    if (flags >> 48) {
        i32 min_w = scaled(ctx, 180), min_h = scaled(ctx, 120);
        i32 k = scaled(ctx, 16), h2 = k / 2;
        i32 left = w->rect.x - h2, topy = w->rect.y - h2;
        i32 right = left + w->rect.w + 2 * h2 - k, bottom = topy + w->rect.h + 2 * h2 - k;
        // The window's address keeps the handle ids of different windows apart, since their labels
        // are the same. The clip is lifted because half of each handle lies outside the window.
        push_id_ptr(ctx, w);
        push_clip_rect(ctx, unclipped, false, F::Square);
        struct Handle { i32 x, y, sx, sy; bool mx, my; Mouse_Cursor cursor; };
        const Handle handles[4] = {
            {right, bottom, +1, +1, false, false, Mouse_Cursor::Nwse_Resize},
            {left, bottom, -1, +1, true, false, Mouse_Cursor::Nesw_Resize},
            {right, topy, +1, -1, false, true, Mouse_Cursor::Nesw_Resize},
            {left, topy, -1, -1, true, true, Mouse_Cursor::Nwse_Resize},
        };
        for (int n = 0; n < 4; ++n) {
            const Handle &h = handles[n];
            Rect hr{h.x, h.y, k, k};
            char label[32];
            std::snprintf(label, sizeof label, "#resize_handle%d", n);
            u64 hid = get_id(ctx, label);
            u32 r = update_interaction(ctx, hid, hr, F::Hover_Priority);
            // Remembered so that the window also claims the hover, further down, while the mouse
            // is on the outer half of a handle.
            if (mouse_in(ctx, hr)) w->resize_hover = hr;
            if (hid == ctx->hover_id || hid == ctx->active_id) io.mouse_cursor = h.cursor;
            if (r & Interaction::Activated) io.active_in_value[0] = w->rect.w, io.active_in_value[1] = w->rect.h;
            if (r & Interaction::Held) {
                // The size comes from the size and mouse position at the press, so dragging below
                // the minimum and back leaves no offset. The left handles count movement the other
                // way: 50 pixels to the left turn 300 into 350.
                f64 gx = io.active_in_value[0] + f64(io.mouse_pos[0] - io.mouse_pressed_pos[0]) * h.sx;
                f64 gy = io.active_in_value[1] + f64(io.mouse_pos[1] - io.mouse_pressed_pos[1]) * h.sy;
                i32 G[2] = {std::isfinite(gx) ? i32(std::max(f64(min_w), gx)) : min_w,
                            std::isfinite(gy) ? i32(std::max(f64(min_h), gy)) : min_h};
                // A left or top handle moves the origin by the growth, which keeps the opposite
                // edge in place. The old size is needed for that, so this comes before the new one
                // is stored.
                if (h.mx) w->rect.x -= G[0] - w->rect.w;
                if (h.my) w->rect.y -= G[1] - w->rect.h;
                w->rect.w = G[0];
                w->rect.h = G[1];
            }
        }
        pop_clip_rect(ctx);
        pop_id(ctx);
    }
    pop_clip_rect(ctx);
    // Drawn with the moved and resized rect but before the window's clip, which would cut off
    // everything outside it, and before the background, which has to lie on top.
    if (!(flags & (F::No_Background | F::No_Shadow)) && (w->rect.w != 0 || w->rect.h != 0)) {
        if (kr::Draw_List *list = ctx->renderer.draw_list) kr::add_clip_rect(list, {0, 0, 100000, 100000}, false);
        draw_shadow(ctx, w);
        if (ctx->renderer.draw_list) kr::pop_clip_rect(ctx->renderer.draw_list);
    }
    if ((flags & (F::Marker_Top | F::Marker_Bottom | F::Marker_Left | F::Marker_Right)) && w->rect.w > 0) {
        if (kr::Draw_List *list = ctx->renderer.draw_list) kr::add_clip_rect(list, {0, 0, 100000, 100000}, false);
        draw_marker(ctx, w, P, flags);
        if (ctx->renderer.draw_list) kr::pop_clip_rect(ctx->renderer.draw_list);
    }
    push_clip_rect(ctx, w->rect, flags & F::Clip_To_Parent, flags);
    // A tooltip never takes the mouse: one that opens under the pointer would take the hover
    // from the widget it is for, close, and swallow a press that came in between.
    if (w->z_index != tooltip_z_index &&
        (mouse_in(ctx, w->rect) || (w->resize_hover.w > 0 && mouse_in(ctx, w->resize_hover)) || (flags & F::Modal))) {
        // Among the windows under the mouse the highest layer wins, whatever order they are begun
        // in. A modal window claims the hover wherever the mouse is.
        Window *p = ctx->pending_hover_window;
        if (!p || (flags & F::Modal) || w->z_index > p->z_index) ctx->pending_hover_window = w;
    }
    if (!(flags & F::No_Background)) draw_rect(ctx, w->rect, ctx->style.color(Color_Id::Background));
    push_size(ctx, Size_Id::Padding_X, Size_Id::Title_Padding_X);
    Rect body = w->rect;
    if (!(flags & F::No_Title)) {
        Rect title{w->rect.x, w->rect.y, w->rect.w, title_h};
        draw_rect(ctx, title, ctx->style.color(Color_Id::Background2));
        push_size(ctx, Size_Id::Padding_X, 12);
        (void)draw_text_in_rect(ctx, {title.x, title.y, title.w - title_h, title_h}, title_display_text(name),
                                ctx->style.color(Color_Id::Text), Font_Id::Font, 0);
        pop_size(ctx);
        i32 dv = ctx->style.size(Size_Id::Divider);
        draw_rect(ctx, {title.x, title.y + title_h - dv, title.w, dv}, ctx->style.color(Color_Id::Divider));
        if (!(flags & F::No_Close)) {
            Rect close{title.x + title.w - title_h, title.y, title_h, title_h};
            u64 cid = hash_label(id, "#close");
            u32 r = update_interaction(ctx, cid, close, F::Hand_Cursor | F::Hover_Priority);
            if (r & Interaction::Left_Click) w->open = false;
            draw_widget_icon(ctx, cid, close, "close", 0);
        }
        body.y += title_h;
        body.h -= title_h;
    }
    pop_size(ctx);
    bool close = !w->open;
    // For a popup, a press counts as outside when another window has the hover. A modal popup has
    // the hover everywhere, so there the rect is tested as well.
    if ((flags & F::Popup) && io.mouse_pressed.bits != 0) {
        if (w != ctx->hover_window || ((flags & F::Modal) && !mouse_in(ctx, w->rect))) close = true;
    }
    // Escape closes the popups too, unless a widget (a search box in one) takes the key.
    if ((flags & F::Popup) && io.key_pressed.has(Key::Escape) && ctx->active_id == 0) close = true;
    // The decision applies to every popup on the stack, so a chain of menus opens and closes as
    // one. On a press in a submenu the outer menu, begun first, sees another window hovered and
    // marks itself closed; the submenu, begun inside it, then comes through here and opens it
    // again.
    for (Window *s : ctx->window_stack)
        if (s->popup) s->open = !close;
    if (w->open && io.mouse_pressed.bits != 0 && w == ctx->hover_window)
        for (Window *s : ctx->window_stack)
            if (s->popup) s->open = true;
    // The body panel shares the window's id, and No_Background is added because the window has
    // already painted its own.
    begin_panel_raw(ctx, &w->panel, id, body, flags | F::No_Background);
    // Fits the rect to the content measured last time: with a rect of 220, a body of 200 and
    // content of 240 the width becomes 260, so the 20 pixels around the body are kept. The height
    // stops at the window bounds, from where the panel scrolls.
    if ((flags & F::Auto_Size) && (w->panel.content_size[0] != 0 || w->panel.content_size[1] != 0)) {
        const Layout &l = ctx->layout_stack.back();
        w->rect.w += w->panel.content_size[0] - l.body.w;
        w->rect.h = std::min(w->panel.content_size[1] + (w->rect.h - l.body.h), ctx->window_bounds.h);
        Unit widths[] = {Unit(125)};
        layout_set_row(ctx, widths, {}, false);
    }
    return true;
}

void end_window(Context *ctx) {
    // A window floats: its content must not push the rows of the layout it was begun inside
    // (a submenu begun from a menu row would otherwise open a gap in the menu below the row).
    const bool nested = ctx->layout_stack.size() >= 2;
    Layout parent{};
    if (nested) parent = ctx->layout_stack[ctx->layout_stack.size() - 2];
    CORE_ASSERT(!ctx->window_stack.empty() && !ctx->layout_stack.empty(), "end_window without a matching begin");
    Window *w = ctx->window_stack.back();
    // Copied now because end_panel pops this layout, and the fit below needs the body to know how
    // much of the rect is not content.
    const Rect body = ctx->layout_stack.back().body;
    end_panel(ctx);
    // Measured now: the window takes its content's size at once, keeping its fit anchor in
    // place, so that the frame after the first one of a window is already placed and drawn at
    // its size (the caller places it before it is drawn, from the size it has then).
    if (w->auto_size && (w->panel.content_size[0] != 0 || w->panel.content_size[1] != 0)) {
        const i32 fw = w->rect.w + w->panel.content_size[0] - body.w;
        const i32 fh = std::min(w->panel.content_size[1] + (w->rect.h - body.h), ctx->window_bounds.h);
        i32 shift[2];
        // The growth is shared out by the anchor. If the width grows by 40, a right anchor moves
        // the window 40 to the left so that its right edge stays put, and a centre anchor moves it
        // 20.
        anchor_position(w->fit_anchor, fw - w->rect.w, fh - w->rect.h, 0, 0, shift);
        w->rect = {w->rect.x - shift[0], w->rect.y - shift[1], fw, fh};
    }
    if (nested) {
        // Only the row position and the extent are put back; the rest of the parent's layout is
        // left as end_panel leaves it.
        ctx->layout_stack.back().next_row = parent.next_row;
        ctx->layout_stack.back().max[0] = parent.max[0];
        ctx->layout_stack.back().max[1] = parent.max[1];
    }
    ctx->window_stack.pop_back();
    pop_clip_rect(ctx);
}

}  // namespace kui
