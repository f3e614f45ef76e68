// Colour editing: the channel rows, the picker window (hue ring, value triangle, hex entry,
// channel rows, presets, eyedropper) and the swatches that open it.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace kui {

namespace kr = kui_renderer;
namespace F = Widget_Flags;
namespace I = Interaction;
namespace ksc = kui_string_conversion;

namespace {

// Draws colour swatches and the picker window behind them, editing the caller's colour arrays in
// place. A click on a swatch opens its window, and the swatch then calls color_picker_window_alpha
// every frame, which does its work only while that window is begun. The picker edits a normalised
// copy of the colour: title buttons, wheel, hex box, channel rows and presets act on it in that
// order, and it is scaled back at the end. Drag flags, the reset colour, the window place and the
// hex text live in one state object shared by the pickers.
constexpr f64 tau = 2 * std::numbers::pi;

Color byte_color(f64 r, f64 g, f64 b, f64 a) {
    // Clamps, then truncates: 0.5 becomes 127, where the hex text rounds to 128.
    auto ch = [](f64 v) { return core::u8(std::clamp(v, 0.0, 1.0) * 255); };
    return {ch(r), ch(g), ch(b), ch(a)};
}


// One 16-byte record: x, y, packed colour, clip offset. The size must match the stride given to
// reserve_vertex_records, and memcpy lets the floats go into a byte buffer at any offset.
void write_vertex(kr::Draw_List *list, i64 at, f32 x, f32 y, Color c, u32 clip) {
    u32 words[4];
    std::memcpy(&words[0], &x, 4);
    std::memcpy(&words[1], &y, 4);
    words[2] = color_word(c);
    words[3] = clip;
    std::memcpy(list->primitive_buffer.data() + at, words, 16);
}

// One 28-byte record: x, y, four HSVA floats, clip offset. Colour stays as floats here because the
// conversion happens after interpolation.
void write_hsv_vertex(kr::Draw_List *list, i64 at, f32 x, f32 y, const f32 hsva[4], u32 clip) {
    u32 words[7];
    std::memcpy(&words[0], &x, 4);
    std::memcpy(&words[1], &y, 4);
    std::memcpy(&words[2], hsva, 16);
    words[6] = clip;
    std::memcpy(list->primitive_buffer.data() + at, words, 28);
}

// A horizontal gradient over the rect, from `left` to `right`.
void draw_gradient(Context *ctx, Rect r, Color left, Color right) {
    kr::Draw_List *list = list_on_layer(ctx);
    if (!list) return;
    // Six vertices of 16 bytes make two triangles. A negative offset means nothing was reserved,
    // so nothing may be written.
    i64 at = kr::reserve_vertex_records(list, kr::Prim_Kind::Vertex, 6, 16, 0);
    if (at < 0) return;
    u32 clip = kr::current_clip_offset(list);
    const f32 xs[4] = {f32(r.x), f32(r.x + r.w), f32(r.x + r.w), f32(r.x)};
    const f32 ys[4] = {f32(r.y), f32(r.y), f32(r.y + r.h), f32(r.y + r.h)};
    const Color cs[4] = {left, right, right, left};
    // Corners run from top left to top right, bottom right and bottom left; the triangles 0-1-2
    // and 2-3-0 share the diagonal.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int v = 0; v < 6; ++v) write_vertex(list, at + v * 16, xs[order[v]], ys[order[v]], cs[order[v]], clip);
}

// Corners given as (x, y) with (h, s, v, a) each; the shader turns HSV into colour.
void draw_hsv_triangles(Context *ctx, std::span<const f32> xy, std::span<const f32> hsva) {
    kr::Draw_List *list = list_on_layer(ctx);
    if (!list) return;
    // Two floats of `xy` make a vertex, and `hsva` must hold four for each of them: 12 and 24
    // floats for the six vertices of a slider bar.
    u32 n = u32(xy.size() / 2);
    i64 at = kr::reserve_vertex_records(list, kr::Prim_Kind::Vertex_HSV, n, 28, 0);
    if (at < 0) return;
    u32 clip = kr::current_clip_offset(list);
    for (u32 v = 0; v < n; ++v) write_hsv_vertex(list, at + v * 28, xy[2 * v], xy[2 * v + 1], &hsva[4 * v], clip);
}


// Wraps into one turn, negatives included: -0.25 gives 0.75.
f64 fract(f64 x) { return x - std::floor(x); }

// Layers three circles: the filled colour, a white ring from r - 2 to r - 1, and a translucent
// dark rim outside it, so the marker stands out on light and dark backgrounds alike.
void draw_marker(Context *ctx, f64 x, f64 y, f64 radius, Color color) {
    kr::Draw_List *list = list_on_layer(ctx);
    if (!list) return;
    kr::Vec2 c{f32(x), f32(y)};
    f32 r = f32(radius);
    kr::draw_circle(list, c, 0, r, color);
    kr::draw_circle(list, c, r - 2, r - 1, {255, 255, 255, 255});
    kr::draw_circle(list, c, r - 1, r, {50, 50, 50, 155});
}

// "#FF8000", "ff8000" and the like: two hexadecimal digits a channel; false for other lengths.
bool parse_hex_color(std::string_view text, f64 rgb[3]) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.size() != 6 && text.size() != 7) return false;
    if (text.size() == 7) text.remove_prefix(1);
    for (int k = 0; k < 3; ++k) {
        std::string_view pair = text.substr(core::usize(2 * k), 2);
        int v = 0;
        for (core::usize i = 0; i < pair.size(); ++i) {
            char c = pair[i];
            if ((c == '+' && i == 0) || c == '_') continue;
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) break;
            // Base 16, high digit first: "80" goes 8, then 8 * 16 + 0 = 128, stored as 128 / 255,
            // about 0.502.
            v = v * 16 + d;
        }
        rgb[k] = v / 255.0;
    }
    return true;
}

// Shared by every swatch's picker, so the RGB/HSV choice and the window's place carry over from
// one to the next.
struct Color_Picker_State {
    // The normalised colour, alpha included, taken on the first frame of an opening; the reset
    // button restores it.
    f64 color_at_open[4];
    bool dragging_hue;
    bool dragging_sv;
    i32 window_rect[4];  // x, y, w, h; all zero until a picker was drawn
    i64 mode;  // 0 RGB, 1 HSV
    // Owned here and created on first use. Its address also serves as the text box's id, so the
    // string must not be replaced by another object while the box is in use.
    std::string *hex_text;
};

// Deletes the string alone; the state object itself is not freed here.
void free_picker_state(Context *, void *object) { delete static_cast<Color_Picker_State *>(object)->hex_text; }

// Opens a swatch's picker window at the mouse, above every other window.
void open_picker_window(Context *ctx) {
    // Must run with the swatch's id pushed, so that this name gives the same window id that
    // color_picker_window_alpha looks up. That lookup passes No_Create, which leaves the creation
    // to this call.
    Window *w = get_window_by_id(ctx, get_id(ctx, "Color Picker"), 0);
    raise_window(ctx, w);
    w->open = true;
    w->panel.content_size[0] = w->panel.content_size[1] = 0;
    // The mouse position counts for the first picker. Once a rectangle has been stored in the
    // shared state, color_picker_window_alpha puts it in place of this one.
    w->rect = {ctx->io.mouse_pos[0], ctx->io.mouse_pos[1], 0, 0};
    // The click that opened it must not count as a click outside it.
    if (ctx->io.mouse_pressed.bits != 0) ctx->hover_window = ctx->pending_hover_window = w;
}

// Channels must differ by less than 1/256, about 0.0039: 0.500 and 0.503 match. The negated test
// makes a NaN count as different.
bool near_equal(const f64 a[4], const f64 b[4]) {
    for (int k = 0; k < 4; ++k)
        if (!(std::abs(a[k] - b[k]) < 1.0 / 256)) return false;
    return true;
}

}  // namespace

// Hue comes out in turns, 0 up to 1, not degrees. The channel that is largest picks the sector:
// (1, 0.5, 0) gives 0.5 / 6 = 0.083, or 30 degrees, with saturation and value 1.
void rgb_to_hsv(const f64 rgb[3], f64 hsv[3]) {
    f64 r = rgb[0], g = rgb[1], b = rgb[2];
    f64 mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    hsv[2] = mx;
    // Greys, black included, have no hue and report 0. Leaving here also keeps d = 0 out of the
    // divisions below. Callers that edit hue must therefore hold saturation and value above zero.
    if (d == 0) {
        hsv[0] = hsv[1] = 0;
        return;
    }
    hsv[1] = d / mx;
    f64 h = mx == r ? ((g - b) / d + 0) / 6 : mx == g ? ((b - r) / d + 2) / 6 : ((r - g) / d + 4) / 6;
    // A red maximum with more blue than green gives a negative hue, wrapped here: (1, 0, 0.5)
    // gives -0.083, then 0.917.
    hsv[0] = h - std::floor(h);
}

// The grey transparency pattern: squares a third of the height high.
void draw_checkerboard(Context *ctx, Rect r) {
    draw_rect(ctx, r, {204, 204, 204, 255});
    f64 c = r.h / 3.0;
    // With no height the step would be zero and the loops below would never advance.
    if (c <= 0) return;
    i64 n = 0;
    // `n` counts rows; odd rows start one square further in, which makes the pattern alternate.
    for (f64 y = r.y; y < r.y + r.h; y += c, ++n)
        for (f64 x = r.x + ((n & 1) ? c : 0); x < r.x + r.w; x += 2 * c) {
            // Both edges are truncated from the running position, so neighbouring squares meet
            // without gaps though their sizes differ: a height of 20 at y = 0 puts edges at 6 and
            // 13. The min calls cut the last squares off at the rect.
            i32 x0 = i32(x), y0 = i32(y), x1 = std::min(i32(x + c), r.x + r.w), y1 = std::min(i32(y + c), r.y + r.h);
            draw_rect(ctx, {x0, y0, x1 - x0, y1 - y0}, {128, 128, 128, 255});
        }
}

// Each channel reads the same clamped triangle wave, shifted by a third of a turn. For h = 1/12
// and s = v = 1, f is 0.083, 0.75 and 0.417, which gives 1, 0.5 and 0. Whole turns in h drop out,
// so 0 and 1 are the same red.
void hsv_to_rgb(f64 h, f64 s, f64 v, f64 rgb[3]) {
    const f64 offsets[3] = {1, 2.0 / 3, 1.0 / 3};
    for (int k = 0; k < 3; ++k) {
        f64 t = h + offsets[k];
        f64 f = t - std::floor(t);
        f64 c = std::clamp(std::abs(6 * f - 3) - 1, 0.0, 1.0);
        // Saturation blends the pure hue toward white, then value scales the result toward black.
        rgb[k] = v * (c * s + 1 - s);
    }
}

// Edits one channel through a number field in 0..255 and a bar; `color` itself stays in 0..1. It
// fills the label, number and bar columns of the row that the picker sets up. The label is pushed
// as an id, which keeps the R, G, B and A bars apart.
void rgba_channel_slider(Context *ctx, std::string_view label, f64 color[4], i64 channel) {
    push_id(ctx, label);
    f64 v = color[channel] * 255;
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), label, ctx->style.color(Color_Id::Text_Dim),
                            Font_Id::Font, F::No_Truncate);
    pop_size(ctx);
    (void)number_field(ctx, label, &v, 0, 255, ksc::runtime_format_converter("%.0f", ""), 0);
    Rect bar = layout_take_rect(ctx, true);
    // The bar's ends are the current colour with this channel at 0 and at 1, so the bar shows what
    // a drag would give.
    f64 c0[4] = {color[0], color[1], color[2], color[3]}, c1[4] = {color[0], color[1], color[2], color[3]};
    c0[channel] = 0, c1[channel] = 1;
    // Colour bars are drawn opaque; otherwise a low alpha would hide the colours being chosen.
    if (channel != 3) c0[3] = c1[3] = 1;
    push_clip_rect(ctx, bar, true, 0);
    if (channel == 3) draw_checkerboard(ctx, {bar.x, bar.y, bar.w - 3, bar.h});
    auto bytes = [](const f64 c[4]) {
        return Color{core::u8(c[0] * 255), core::u8(c[1] * 255), core::u8(c[2] * 255), core::u8(c[3] * 255)};
    };
    draw_gradient(ctx, bar, bytes(c0), bytes(c1));
    pop_clip_rect(ctx);
    u64 id = get_id(ctx, "rgba_slider");
    (void)update_interaction(ctx, id, bar, 0);
    // The drag comes after the number field and overrides it. With the bar at x = 100 and 200
    // wide, a mouse at 150 gives 0.25, so 63.75. Past either end the value is pinned, and the
    // width test prevents a division by zero.
    if (ctx->active_id == id && bar.w > 0)
        v = std::clamp(f64(ctx->io.mouse_pos[0] - bar.x) / bar.w, 0.0, 1.0) * 255;
    color[channel] = std::clamp(v, 0.0, 255.0) / 255;
    (void)draw_position_marker(ctx, color[channel], bar);
    pop_id(ctx);
}

// Like the RGBA slider but for one of H, S and V, and it returns the interaction bits: the caller
// converts back to RGB only when they report a click or a change.
u32 hsv_channel_slider(Context *ctx, std::string_view label, f64 hsv[3], i64 channel) {
    push_id(ctx, label);
    bool hue = channel == 0;
    f64 shown = hsv[channel] * (hue ? 360 : 100);
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), label, ctx->style.color(Color_Id::Text_Dim),
                            Font_Id::Font, F::No_Truncate);
    pop_size(ctx);
    // Hue stops at 359.99 because 360 would be the same red as 0. Saturation and value start just
    // above 0 for the reason given at the clamp below.
    u32 result = hue ? number_field(ctx, "hsv_text", &shown, 0, 359.99, ksc::runtime_format_converter("%.0f", "°"))
                     : number_field(ctx, "hsv_text", &shown, 0.001, 100, ksc::runtime_format_converter("%.0f", "%"));
    Rect bar = layout_take_rect(ctx, true);
    push_clip_rect(ctx, bar, true, 0);
    // The ends differ in this channel alone, and HSV is interpolated before conversion. That is
    // what lets the hue bar run through the whole rainbow, although its two ends are the same red.
    f32 a[4] = {f32(hsv[0]), f32(hsv[1]), f32(hsv[2]), 1}, b[4] = {a[0], a[1], a[2], 1};
    a[channel] = 0, b[channel] = 1;
    const f32 x0 = f32(bar.x), x1 = f32(bar.x + bar.w), y0 = f32(bar.y), y1 = f32(bar.y + bar.h);
    const f32 xy[] = {x0, y0, x1, y0, x1, y1, x1, y1, x0, y1, x0, y0};
    f32 hsva[24];
    const f32 *corner[6] = {a, b, b, b, a, a};
    for (int v = 0; v < 6; ++v) std::memcpy(&hsva[4 * v], corner[v], 16);
    draw_hsv_triangles(ctx, xy, hsva);
    pop_clip_rect(ctx);
    u64 id = get_id(ctx, "hsv_slider");
    result |= update_interaction(ctx, id, bar, 0);
    if (ctx->active_id == id && bar.w > 0) {
        shown = std::clamp(f64(ctx->io.mouse_pos[0] - bar.x) / bar.w, 0.0, 1.0) * (hue ? 360 : 100);
        result |= I::Changed;
    }
    // The floor of 0.001 keeps the colour from becoming exactly grey or black. The picker rebuilds
    // HSV from RGB every frame, and such a colour would come back with hue 0.
    hsv[channel] = std::clamp(shown / (hue ? 360 : 100), 0.001, 1.0);
    (void)draw_position_marker(ctx, hsv[channel], bar);
    pop_id(ctx);
    return result;
}

// Runs one frame of the picker and returns 0 while its window is not drawn. Changed means the
// colour differs from the frame's start; the closing frame returns Clicked and Changed even if
// nothing was edited. A null `alpha` counts as 1 and drops the A row; null `presets` drops the
// colour lists. `rgb` is written back on every drawn frame.
u32 color_picker_window_alpha(Context *ctx, std::string_view name, f64 rgb[3], f64 *alpha, Color_Presets *presets) {
    Io &io = ctx->io;
    const Style &st = ctx->style;
    // 1. The one state of every picker, under an id of its own.
    Color_Picker_State *ps = get_state_object<Color_Picker_State>(ctx, hash_label(id_seed, "##colorpicker_ctx"),
                                                                  free_picker_state);
    if (!ps->hex_text) ps->hex_text = new std::string;

    // 2. The window, its rect as the last picker left it.
    Window *w = get_window_by_id(ctx, get_id(ctx, name), F::No_Create);
    bool begun_before = false;
    if (w) {
        const i32 *k = ps->window_rect;
        if (k[0] != 0 || k[1] != 0 || k[2] != 0 || k[3] != 0) w->rect = {k[0], k[1], k[2], k[3]};
        // False on the first frame after any gap, which is how an opening is recognised; the reset
        // colour is then taken again. It is read before begin_window, while it still describes the
        // earlier frame.
        begun_before = w->last_update_frame == ctx->current_frame - 1;
    }
    // Kept in a variable because the pops after begin_window must match these pushes whatever
    // happens to w->open in between.
    bool frame_colors = w && w->open;
    if (frame_colors) {
        push_color(ctx, Color_Id::Divider, {0, 0, 0, 0});
        push_color(ctx, Color_Id::Background2, {0, 0, 0, 0});
    }
    u32 result = 0;
    bool begun = begin_window(ctx, name, {}, F::No_Create | F::No_Padding | F::Auto_Size | F::Small_Radius);
    if (frame_colors) {
        pop_color(ctx);
        pop_color(ctx);
    }
    if (begun) {
        // 3-4. Working colour: normalised, with its scale and HSV.
        f64 a = alpha ? *alpha : 1;
        // Channels above 1 are divided by the largest: (2, 1, 0.5) is edited as (1, 0.5, 0.25) and
        // multiplied by 2 again at the end. The scale never falls below 1, so dark colours stay
        // dark and black causes no division by zero.
        f64 m = 1;
        for (int k = 0; k < 3; ++k)
            if (!std::isnan(rgb[k])) m = std::max(m, rgb[k]);
        f64 c[4] = {rgb[0] / m, rgb[1] / m, rgb[2] / m, a};
        f64 hsv[3];
        rgb_to_hsv(c, hsv);
        const f64 before[4] = {c[0], c[1], c[2], c[3]};
        // The HSV rows start from this copy, since dragging on the wheel changes `hsv` in place.
        const f64 hsv_before[3] = {hsv[0], hsv[1], hsv[2]};
        if (!begun_before) std::copy_n(c, 4, ps->color_at_open);

        // 5. Title-bar buttons, outside the content clip.
        Rect content_clip = ctx->clip_stack.back();
        // The title bar lies outside the content clip, so the clip is lifted for the two buttons
        // and pushed again after them.
        pop_clip_rect(ctx);
        i32 b = scaled(ctx, 32), g = scaled(ctx, 24), title = st.size(Size_Id::Title_Height);
        Rect wr = w->rect;
        const u64 title_flags = F::No_Feedback | F::No_Background | F::Hand_Cursor;
        // Gives the next widget a fixed rect in window coordinates, bypassing the row layout:
        // right end of the title bar, centred in its height.
        layout_push_rect(ctx, {wr.x + wr.w - title - g, wr.y + (title - b) / 2, b, b});
        if (button(ctx, "##reset", "reset", title_flags) & I::Clicked) std::copy_n(ps->color_at_open, 4, c);
        layout_push_rect(ctx, {wr.x + wr.w - title - 2 * g, wr.y + (title - b) / 2, b, b});
        bool can_read = io.read_screen_pixel != nullptr;
        u32 eyedrop = button(ctx, "##eyedrop", "color_picker", title_flags | (can_read ? 0 : F::Disabled));
        Color picked{};
        // Two ways to pick. While the button is held, a pixel is read every frame without a given
        // position. A finished click instead asks for a click anywhere and reads where it was
        // pressed, not where it was released. Both set alpha to 1. The held path calls
        // read_screen_pixel without testing it, so the button must stay disabled when the callback
        // is null.
        if (eyedrop & I::Held) {
            if (io.read_screen_pixel(io.udata, nullptr, &picked))
                c[0] = picked.r / 255.0, c[1] = picked.g / 255.0, c[2] = picked.b / 255.0, c[3] = 1;
            io.mouse_cursor = Mouse_Cursor::Crosshair;
        } else if ((eyedrop & I::Left_Click) && io.capture_global_click) {
            i32 press[2], release[2];
            if (io.capture_global_click(io.udata, press, release) && io.read_screen_pixel(io.udata, press, &picked))
                c[0] = picked.r / 255.0, c[1] = picked.g / 255.0, c[2] = picked.b / 255.0, c[3] = 1;
        }
        push_clip_rect(ctx, content_clip, false, F::Small_Radius);

        // 6. A press outside closes it.
        if (io.mouse_pressed.bits != 0 && !w->rect.contains(io.mouse_pos[0], io.mouse_pos[1]) && ctx->hover_window != w)
            w->open = false;

        // 7. The wheel cell and its geometry.
        const Unit col[] = {Unit(270)};
        const Unit wheel_h[] = {Unit(170)};
        layout_set_row(ctx, col, {}, true);
        layout_set_row(ctx, col, wheel_h, true);
        Rect cell = layout_take_rect(ctx, true);
        f64 cx = cell.x + cell.w / 2, cy = cell.y + cell.h / 2;
        // The ring spans Ri to R, 18 units thick. At scale 1 the marker radius mr is 9, which just
        // fills the ring. The marker's own triangle has radius t, smaller than the drawn one by
        // mr, so a marker at a corner stays inside the ring's inner circle.
        f64 R = std::min(cell.w, cell.h) / 2 - st.size(Size_Id::Padding_X);
        f64 Ri = R - 18 * st.scale;
        f64 mr = (R - Ri) / 2;
        f64 t = Ri - mr;
        // Corner 0 is the pure hue, 1 is black and 2 is white; the vertex colours and the marker
        // weights rely on this order. The angle is negative because y grows downward, so hue runs
        // anticlockwise on screen, from the right at hue 0.
        auto corners = [&](f64 radius, f64 out[6]) {
            f64 th = -tau * hsv[0];
            for (int i = 0; i < 3; ++i) {
                out[2 * i] = cx + radius * std::cos(th - i * tau / 3);
                out[2 * i + 1] = cy + radius * std::sin(th - i * tau / 3);
            }
        };
        // A weighted mean of the corners with weights s * v, 1 - v and (1 - s) * v, which add up
        // to 1. For s = 0.5 and v = 0.8 they are 0.4, 0.2 and 0.4.
        auto sv_marker = [&](f64 out[2]) {
            f64 p[6];
            corners(t, p);
            f64 s = hsv[1], v = hsv[2];
            out[0] = s * v * p[0] + (1 - v) * p[2] + (1 - s) * v * p[4];
            out[1] = s * v * p[1] + (1 - v) * p[3] + (1 - s) * v * p[5];
        };

        // 8. Dragging on the ring or in the triangle.
        u64 wheel_id = get_id(ctx, "color_picker_interaction");
        u32 wheel = update_interaction(ctx, wheel_id, cell, 0);
        f64 mx = io.mouse_pos[0], my = io.mouse_pos[1];
        // What is dragged is decided once, at the press. The flags then hold until release, so a
        // drag continues when the mouse leaves the ring or the triangle.
        if (wheel & I::Activated) {
            f64 d = std::hypot(mx - cx, my - cy);
            if (Ri < d && d < R) {
                ps->dragging_hue = true;
            } else {
                f64 q[6], mk[2];
                corners(Ri, q);
                sv_marker(mk);
                // The sign tells on which side of the edge from i to j the mouse lies. Three equal
                // signs mean inside, and accepting both signs makes the winding irrelevant.
                auto edge = [&](int i, int j) { return (q[2 * j] - q[2 * i]) * (my - q[2 * i + 1]) - (q[2 * j + 1] - q[2 * i + 1]) * (mx - q[2 * i]); };
                f64 e0 = edge(0, 1), e1 = edge(1, 2), e2 = edge(2, 0);
                bool inside = (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
                // A marker at the triangle's edge sticks out beyond it, so being within the
                // marker's radius counts as a hit too.
                if (inside || std::hypot(mx - mk[0], my - mk[1]) < mr) ps->dragging_sv = true;
            }
        }
        if (wheel & I::Deactivated) ps->dragging_hue = ps->dragging_sv = false;
        if (ps->dragging_hue) {
            // Inverts the angle used in `corners`: straight above the centre atan2 gives -tau / 4,
            // hence hue 0.25.
            hsv[0] = fract(std::atan2(my - cy, mx - cx) / -tau);
            // A grey or black colour would lose the dragged hue on its way through RGB, and the
            // next frame would start from hue 0 again. The small floor keeps it recoverable.
            hsv[1] = std::clamp(hsv[1], 0.0001, 1.0);
            hsv[2] = std::clamp(hsv[2], 0.0001, 1.0);
            hsv_to_rgb(hsv[0], hsv[1], hsv[2], c);
        } else if (ps->dragging_sv) {
            // mouse − P1 = v (P2 − P1) + s·v (P0 − P2): solved for v and s·v.
            f64 p[6];
            corners(t, p);
            f64 ax = p[4] - p[2], ay = p[5] - p[3], bx = p[0] - p[4], by = p[1] - p[5];
            f64 rx = mx - p[2], ry = my - p[3];
            // Cramer's rule for the two unknowns. The determinant is zero when the triangle has
            // collapsed to a line or a point, and the colour is then left alone.
            f64 det = ax * by - ay * bx;
            if (det != 0) {
                f64 v = (rx * by - ry * bx) / det, sv = (ax * ry - ay * rx) / det;
                // v = 0 is the black corner, where saturation has no meaning, so 0 stands in for
                // the division.
                f64 s = v != 0 ? sv / v : 0;
                // Outside the triangle the solution leaves 0..1, and clamping brings the marker
                // back to its border. The floor keeps the hue recoverable, as on the ring.
                hsv[1] = std::clamp(s, 0.0001, 1.0);
                hsv[2] = std::clamp(v, 0.0001, 1.0);
                hsv_to_rgb(hsv[0], hsv[1], hsv[2], c);
            }
        }

        // 9. The ring, the triangle and the two markers.
        if (!ctx->clip_stack.empty() && ctx->clip_stack.back().w >= 1) {
            if (kr::Draw_List *list = list_on_layer(ctx)) {
                i64 at = kr::reserve_quad(list, kr::Prim_Kind::Color_Ring, 0);
                if (at >= 0) {
                    // The ring's record is five floats, 20 bytes, followed by the clip offset at
                    // byte 20.
                    f32 words[5] = {f32(cx), f32(cy), f32(Ri), f32(R), 0};
                    std::memcpy(list->primitive_buffer.data() + at, words, 20);
                    u32 clip = kr::current_clip_offset(list);
                    std::memcpy(list->primitive_buffer.data() + at + 20, &clip, 4);
                }
            }
            f64 q[6];
            corners(Ri, q);
            const f32 xy[] = {f32(q[0]), f32(q[1]), f32(q[2]), f32(q[3]), f32(q[4]), f32(q[5])};
            f32 h = f32(fract(hsv[0]));
            // One HSVA per corner, in the order of `corners`: full hue, black, white.
            const f32 hsva[] = {h, 1, 1, 1, h, 1, 0, 1, h, 0, 1, 1};
            draw_hsv_triangles(ctx, xy, hsva);
            f64 th = -tau * hsv[0], ring = (Ri + R) / 2, hue_rgb[3], mk[2];
            hsv_to_rgb(hsv[0], 1, 1, hue_rgb);
            sv_marker(mk);
            // The marker being dragged grows: 1.75 * 9 rounds up to 16 at scale 1.
            f64 big = std::ceil(1.75 * mr);
            auto hue_marker = [&] {
                draw_marker(ctx, cx + ring * std::cos(th), cy + ring * std::sin(th), ps->dragging_hue ? big : mr,
                            byte_color(hue_rgb[0], hue_rgb[1], hue_rgb[2], 1));
            };
            auto value_marker = [&] {
                draw_marker(ctx, mk[0], mk[1], ps->dragging_sv ? big : mr, byte_color(c[0], c[1], c[2], c[3]));
            };
            // The dragged marker is drawn last, so it lies on top where the two overlap.
            if (ps->dragging_hue) value_marker(), hue_marker();
            else hue_marker(), value_marker();
        }

        // 10. The lower part on its own background, inset.
        Rect below = layout_take_rect(ctx, false);
        layout_push_rect(ctx, below);
        // Deliberately larger than the window; the clip in force cuts it to the part below the
        // wheel.
        draw_rect(ctx, {0, below.y, 10000, 10000}, st.color(Color_Id::Background2));
        push_layout_inset(ctx, Unit(18), Unit(18));

        // 11. Preview and hexadecimal entry.
        i32 H = st.size(Size_Id::Height);
        // With alpha the preview is twice as wide, since that swatch shows an opaque half and a
        // transparent half.
        const Unit prow[] = {Unit(-(alpha ? 2 * H : H)), Unit(0), Unit(136)};
        const Unit hrow[] = {Unit(Size_Id::Height)};
        layout_set_row(ctx, prow, hrow, true);
        // The alpha swatch calls this picker function again under its own id. That inner call
        // finds no window and returns at once, as long as no click on the preview opens one, so
        // the Disabled flag must stay.
        if (alpha) {
            (void)color_swatch_alpha(ctx, "#preview", c, nullptr, F::Disabled);
        } else {
            u64 pid = get_id(ctx, "#preview");
            Rect pr = layout_take_rect(ctx, true);
            draw_rect_rounded(ctx, pr, byte_color(c[0], c[1], c[2], 1), st.size(Size_Id::Corner_Radius), kr::all_corners);
            draw_widget_feedback(ctx, pid, pr, F::Disabled);
        }
        (void)layout_take_rect(ctx, true);
        push_layout_inset(ctx, Unit(0), Unit(0));
        const Unit hexcols[] = {Unit(32), Unit(0), Unit(16)};
        layout_set_row(ctx, hexcols, {}, true);
        (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), "HEX", st.color(Color_Id::Text_Dim), Font_Id::Font,
                                F::No_Truncate);
        char hex[16];
        // Rounds, so a typed pair comes back unchanged: "80" is stored as 128 / 255 and prints as
        // 80 again. The text shows the normalised colour, without the scale m.
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", int(std::round(c[0] * 255)), int(std::round(c[1] * 255)),
                      int(std::round(c[2] * 255)));
        u64 hex_id = get_id_ptr(ctx, ps->hex_text);
        // The text follows the colour except while the box is active; otherwise typing would be
        // overwritten on every frame.
        if (*ps->hex_text != hex && ctx->active_id != hex_id) *ps->hex_text = hex;
        u32 hex_bits = textbox_raw(ctx, hex_id, layout_take_rect(ctx, true), ps->hex_text, "", 0);
        // Text is applied when the box reports a click or loses focus, not at each key. If parsing
        // fails, the colour stays and the line above restores the text once the box is inactive.
        if (hex_bits & (I::Clicked | I::Deactivated)) {
            f64 typed[3];
            if (parse_hex_color(*ps->hex_text, typed)) std::copy_n(typed, 3, c);
        }
        u64 copied_id = get_id(ctx, "#status_bar_copied_time");
        if (button(ctx, "###copy_hex", "home_screen_copy",
                   F::Align_Center | F::No_Feedback | F::No_Background | F::No_Truncate | F::Hand_Cursor) &
            I::Clicked) {
            if (io.set_clipboard) io.set_clipboard(io.udata, *ps->hex_text);
            // Stores the time of the copy; the tooltip below reads it back on later frames and
            // shows for 1.5 seconds.
            set_state(ctx, copied_id, Basic::of_float(ctx->current_time));
        }
        Basic copied = get_state(ctx, copied_id);
        // Before the first copy there is no stored time, which the tag test catches before
        // copied.f is read.
        if (copied.tag == Basic::Tag::Float && ctx->current_time - copied.f < 1.5) {
            push_size(ctx, Size_Id::Padding_X, Unit(8));
            push_color(ctx, Color_Id::Tooltip_Background, st.color(Color_Id::Success));
            push_color(ctx, Color_Id::Text, st.color(Color_Id::White));
            push_font(ctx, Font_Id::Font, st.font(Font_Id::Font_Bold));
            tooltip(ctx, "Copied!", {}, true);
            pop_font(ctx);
            pop_color(ctx);
            pop_color(ctx);
            pop_size(ctx);
        }
        pop_layout(ctx);

        // 12. RGB or HSV rows.
        const Unit full[] = {Unit(0)};
        layout_set_row(ctx, full, hrow, true);
        layout_split_columns(ctx, 2);
        if (selectable_button(ctx, "RGB", ps->mode == 0) & I::Clicked) ps->mode = 0;
        if (selectable_button(ctx, "HSV", ps->mode == 1) & I::Clicked) ps->mode = 1;
        pop_clip_rect(ctx);

        // 13. Channel rows.
        const Unit chan[] = {Unit(8), Unit(50), Unit(0)};
        layout_set_row(ctx, chan, {}, true);
        if (ps->mode == 1) {
            // The rows edit the HSV from the start of the frame, so the effect of a wheel drag
            // shows in them one frame later.
            f64 triple[3] = {hsv_before[0], hsv_before[1], hsv_before[2]};
            u32 bits = 0;
            const char *names[3] = {"H", "S", "V"};
            for (int k = 0; k < 3; ++k) bits |= hsv_channel_slider(ctx, names[k], triple, k);
            // Converts only after a click or change. The sliders clamp `triple` to at least 0.001
            // even when untouched, so converting every frame would shift the colour and undo this
            // frame's wheel or hex edit.
            if (bits & (I::Clicked | I::Changed)) hsv_to_rgb(triple[0], triple[1], triple[2], c);
        } else {
            const char *names[3] = {"R", "G", "B"};
            for (int k = 0; k < 3; ++k) rgba_channel_slider(ctx, names[k], c, k);
        }
        if (alpha) rgba_channel_slider(ctx, "A", c, 3);

        // 14. A line across the window.
        const Unit line[] = {Unit(1)};
        layout_set_row(ctx, full, line, true);
        Rect lr = layout_take_rect(ctx, true);
        // Reaches far past the cell on both sides to cross the inset; the window's clip trims it.
        draw_rect(ctx, {lr.x - 10000, lr.y, lr.w + 20000, lr.h}, st.color(Color_Id::Divider));

        // 15. Recent and saved colours.
        if (presets) {
            const Unit sel_w[] = {Unit(115)};
            layout_set_row(ctx, sel_w, hrow, true);
            const std::string_view lists[] = {"Recent Colors", "Saved Colors"};
            (void)dropdown(ctx, "#preset_selector", &presets->selected, lists, Unit(0), F::Hand_Cursor);
            layout_set_row(ctx, full, hrow, true);
            push_layout_inset(ctx, Unit(0), Unit(0));
            push_size(ctx, Size_Id::Spacing_X, Unit(4));
            push_size(ctx, Size_Id::Spacing_Y, Unit(4));
            // Nine cells to a row, the same number as the cap on recent colours, which therefore
            // fit on one line.
            Unit nine[9];
            for (Unit &u : nine) u = Unit(-H);
            layout_set_row(ctx, nine, {}, true);
            std::vector<std::array<f64, 4>> &shown = presets->selected != 0 ? presets->saved : presets->recent;
            for (core::usize i = 0; i < shown.size(); ++i) {
                // Ids come from the index, so two equal colours in the list still have separate
                // interactions and menus.
                push_id_raw(ctx, get_id_int(ctx, i64(i)));
                u64 eid = get_id(ctx, "");
                Rect er = layout_take_rect(ctx, true);
                u32 eb = update_interaction(ctx, eid, er, F::Hand_Cursor);
                const std::array<f64, 4> &e = shown[i];
                push_clip_rect(ctx, er, true, 0);
                // The pattern is drawn only where it would show through, below 0.98 alpha.
                if (e[3] < 0.98) draw_checkerboard(ctx, er);
                draw_rect(ctx, er, byte_color(e[0], e[1], e[2], e[3]));
                pop_clip_rect(ctx);
                draw_widget_feedback(ctx, eid, er, F::Hand_Cursor);
                if (eb & I::Left_Click) std::copy_n(e.data(), 4, c);
                bool remove = false;
                if (eb & I::Right_Click) open_popup(ctx, "context_menu");
                if (begin_popup(ctx, "context_menu")) {
                    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
                    const Unit mw[] = {Unit(Size_Id::Width)};
                    const Unit mh[] = {Unit(Size_Id::Menu_Item_Height)};
                    layout_set_row(ctx, mw, mh, true);
                    remove = menu_item(ctx, "Remove", {}, {}, F::Hand_Cursor | F::Square) & I::Clicked;
                    pop_size(ctx);
                    end_popup(ctx);
                }
                pop_id(ctx);
                // The removal waits until the popup and the id are closed, which keeps the stacks
                // balanced. Erasing invalidates `e` and shifts the later entries, so the loop
                // stops; they are drawn again on the next frame.
                if (remove) {
                    shown.erase(shown.begin() + i64(i));
                    break;
                }
            }
            // Colours are added by hand to the saved list only; the recent list fills itself when
            // a picker closes.
            if (presets->selected != 0) {
                if (button(ctx, "", "add_button", F::No_Feedback | F::No_Background | F::Hand_Cursor) & I::Clicked)
                    presets->saved.push_back({c[0], c[1], c[2], c[3]});
                tooltip(ctx, "Add the current color to presets");
            }
            pop_size(ctx);
            pop_size(ctx);
            pop_layout(ctx);
        }

        // 16. Bottom margin.
        const Unit margin[] = {Unit(10)};
        layout_set_row(ctx, full, margin, true);
        (void)layout_take_rect(ctx, true);
        pop_layout(ctx);

        // 17. The colour back at its own scale.
        for (int k = 0; k < 3; ++k) rgb[k] = c[k] * m;
        if (alpha) *alpha = c[3];

        // 18. Closing files the colour among the recent ones.
        if (!w->open) {
            // Both bits are set even when nothing was edited, so a caller can use Clicked to
            // notice that the picker closed.
            result = I::Clicked | I::Changed;
            if (presets) {
                auto &recent = presets->recent;
                // A near-equal colour is removed before the new one is appended, so reusing a
                // colour moves it to the end instead of listing it twice. The signed index lets
                // the loop end below 0, and on an empty list it does not run.
                for (i64 i = i64(recent.size()) - 1; i >= 0; --i)
                    if (near_equal(recent[core::usize(i)].data(), c)) {
                        recent.erase(recent.begin() + i);
                        break;
                    }
                // The newest entry is last and a tenth pushes out the first. The normalised colour
                // is stored: (2, 1, 0.5) is filed as (1, 0.5, 0.25).
                recent.push_back({c[0], c[1], c[2], c[3]});
                if (recent.size() > 9) recent.erase(recent.begin());
            }
        }
        // 19. A NaN on either side is no change.
        for (int k = 0; k < 4; ++k)
            if (c[k] != before[k] && !std::isnan(c[k]) && !std::isnan(before[k])) result |= I::Changed;
        end_window(ctx);
    }
    // 20. The next picker opens where this one is.
    if (w) {
        // Copied after the window has run, so the place where the user dragged it is kept for the
        // next picker, whichever swatch opens it.
        ps->window_rect[0] = w->rect.x, ps->window_rect[1] = w->rect.y;
        ps->window_rect[2] = w->rect.w, ps->window_rect[3] = w->rect.h;
    }
    return result;
}

// The picker runs under the swatch's own id, so every swatch has a window of its own although the
// picker state is shared. Opening comes before the picker call, which lets the window appear in
// the frame of the click. `rgb` is edited in place and the result is the picker's, not the
// swatch's own interaction bits.
u32 color_swatch(Context *ctx, std::string_view label, f64 rgb[3], Color_Presets *presets) {
    u64 id = get_id(ctx, label);
    Rect r = layout_take_rect(ctx, true);
    u32 bits = update_interaction(ctx, id, r, F::Hand_Cursor);
    push_id_raw(ctx, id);
    if (bits & I::Left_Click) open_picker_window(ctx);
    draw_rect_rounded(ctx, r, byte_color(rgb[0], rgb[1], rgb[2], 1), ctx->style.size(Size_Id::Corner_Radius),
                      kr::all_corners);
    draw_widget_feedback(ctx, id, r, F::Hand_Cursor);
    u32 result = color_picker_window_alpha(ctx, "Color Picker", rgb, nullptr, presets);
    pop_id(ctx);
    return result;
}

// As color_swatch, but split: the left half shows the colour opaque, the right half shows it with
// its alpha over a checkerboard. The fourth element of `rgba` is passed on as the picker's
// separate alpha, so all four are edited in place.
u32 color_swatch_alpha(Context *ctx, std::string_view label, f64 rgba[4], Color_Presets *presets, u64 flags) {
    u64 id = get_id(ctx, label);
    Rect r = layout_take_rect(ctx, true);
    u32 bits = update_interaction(ctx, id, r, flags);
    push_id_raw(ctx, id);
    if (bits & I::Left_Click) open_picker_window(ctx);
    i32 radius = radius_of_flags(ctx, flags);
    Color opaque = byte_color(rgba[0], rgba[1], rgba[2], 1), with_alpha = byte_color(rgba[0], rgba[1], rgba[2], rgba[3]);
    // The right half takes the odd pixel: a width of 21 splits into 10 and 11.
    i32 half = r.w / 2;
    draw_rect_rounded(ctx, {r.x, r.y, half, r.h}, opaque, radius, kr::Top_Left | kr::Bottom_Left);
    Rect right{r.x + half, r.y, r.w - half, r.h};
    if (kr::Draw_List *list = list_on_layer(ctx)) {
        // The clip wants its rounding relative to half the shorter side, not in pixels: radius 4
        // on a half 20 high and at least as wide gives 0.4. An empty rect gets 0 instead of a
        // division by zero.
        f32 rounding = radius > 0 && right.h > 0 ? f32(radius) / f32(std::min(right.w, right.h)) * 2 : 0;
        // The pattern is clipped one pixel narrower than the colour drawn over it, so it does not
        // reach the swatch's right edge.
        kr::add_clip_rect_rounded(list, {f32(right.x), f32(right.y), f32(right.w - 1), f32(right.h)}, rounding,
                                  kr::Top_Right | kr::Bottom_Right, true);
        draw_checkerboard(ctx, right);
        kr::pop_clip_rect(list);
        kr::add_clip_rect_rounded(list, {f32(right.x), f32(right.y), f32(right.w), f32(right.h)}, rounding,
                                  kr::Top_Right | kr::Bottom_Right, true);
        draw_rect(ctx, right, with_alpha);
        kr::pop_clip_rect(list);
    }
    // The dividing line grows with the scale but is never thinner than one pixel, even at scales
    // below 1.
    i32 thick = std::max(1, i32(ctx->style.scale));
    if (r.h >= 1) draw_rect(ctx, {r.x + half, r.y, thick, r.h}, {0, 0, 0, 255});
    draw_widget_feedback(ctx, id, r, flags);
    u32 result = color_picker_window_alpha(ctx, "Color Picker", rgba, &rgba[3], presets);
    pop_id(ctx);
    return result;
}

}  // namespace kui
