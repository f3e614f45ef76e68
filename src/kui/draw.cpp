// The toolkit's drawing procedures: integer rects and theme colours into the draw list, on the
// layer of the window being drawn, with line thicknesses scaled by the style.
#include "core/log.h"
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kui {

namespace kr = kui_renderer;

// Moves the draw list to the layer of the innermost window, or layer 0 outside any window, and
// returns it. The result is null when the renderer has no list, so callers test it before drawing.
kr::Draw_List *list_on_layer(Context *ctx) {
    kr::Draw_List *list = ctx->renderer.draw_list;
    if (list) kr::add_draw_command_on_change(list, ctx->window_stack.empty() ? 0 : ctx->window_stack.back()->z_index);
    return list;
}

// Red goes in the low byte and alpha in the high one: opaque red, {255, 0, 0, 255}, becomes
// 0xFF0000FF.
u32 color_word(Color c) { return u32(c.r) | u32(c.g) << 8 | u32(c.b) << 16 | u32(c.a) << 24; }

namespace {

kr::Vec2 pos_of(Rect r) { return {f32(r.x), f32(r.y)}; }
kr::Vec2 size_of(Rect r) { return {f32(r.w), f32(r.h)}; }
kr::Vec2 vec(const i32 p[2]) { return {f32(p[0]), f32(p[1])}; }
f64 s_of(const Context *ctx) { return ctx->style.scale; }
// round half away from zero
i32 round_i(f64 v) { return i32(std::round(v)); }

// The product is clamped before the conversion to a byte and then truncated: alpha 255 at factor
// 0.5 gives 127.
Color with_alpha(Color c, f64 factor) {
    c.a = core::u8(std::clamp(f64(c.a) * factor, 0.0, 255.0));
    return c;
}

// Rects that do not meet give a width or height of 0 rather than a negative one: spans 0..10 and
// 20..30 give x 20 and width 0.
Rect intersect(Rect a, Rect b) {
    i32 x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    i32 x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

Window *current_window(const Context *ctx) { return ctx->window_stack.empty() ? nullptr : ctx->window_stack.back(); }

// Records what is drawn while the lookup is active, keeping only what can still be seen. Items on
// the tooltip layer are left out, so a tooltip neither appears among the items nor removes those
// under it.
void lookup_push_item(Context *ctx, Lookup_Item item) {
    if (!ctx->lookup.active) return;
    Window *w = current_window(ctx);
    i32 layer = w ? w->z_index : 0;
    if (layer == tooltip_z_index) return;
    // Clipping comes first, so that the stored rect is the visible part and an item clipped away
    // entirely is dropped by the next test.
    if (!ctx->clip_stack.empty()) item.rect = intersect(item.rect, ctx->clip_stack.back());
    if (item.rect.w < 1 || item.rect.h < 1) return;
    auto &items = ctx->lookup.items;
    // A rect above layer 0 removes items of lower layers that lie wholly inside it. On layer 3, a
    // rect of 100 by 100 at the origin removes a layer 1 item of 20 by 20 at (10, 10). Partly
    // covered items stay, as do those of its own layer, such as the window's earlier widgets. Text
    // and icons remove nothing.
    if (item.type == Lookup_Item_Type::Rect && layer > 0) {
        const Rect &r = item.rect;
        for (core::usize i = 0; i < items.size();) {
            const Rect &o = items[i].rect;
            bool inside = o.x >= r.x && o.y >= r.y && o.x + o.w <= r.x + r.w && o.y + o.h <= r.y + r.h;
            if (items[i].zindex < layer && inside) {
                // The last item fills the hole and i does not advance, so the moved item is tested
                // next. The list's order is not kept.
                items[i] = std::move(items.back());
                items.pop_back();
            } else {
                ++i;
            }
        }
    }
    item.zindex = layer;
    items.push_back(std::move(item));
}

void draw_rect(Context *ctx, Rect rect, Color color) {
    if (kr::Draw_List *list = list_on_layer(ctx)) kr::draw_rect(list, pos_of(rect), size_of(rect), color);
    // Recorded even without a draw list, so the lookup also works when nothing is rendered.
    lookup_push_item(ctx, {Lookup_Item_Type::Rect, rect, 0, {}});
}

void draw_rect_rounded(Context *ctx, Rect rect, Color color, i32 radius, kr::Rounded_Corners corners) {
    if (kr::Draw_List *list = list_on_layer(ctx)) {
        f32 m = f32(std::min(rect.w, rect.h));
        // The renderer takes the rounding as a fraction of half the shorter side: radius 8 on a
        // rect of 100 by 32 is 8 / 32 * 2 = 0.5, and radius 16 gives 1, fully round ends. The test
        // of m avoids dividing by zero on an empty rect.
        f32 rounding = (radius > 0 && corners != 0 && m > 0) ? f32(radius) / m * 2.0f : 0.0f;
        kr::draw_rect_rounded(list, pos_of(rect), size_of(rect), color, rounding, corners);
    }
    lookup_push_item(ctx, {Lookup_Item_Type::Rect, rect, 0, {}});
}

void draw_rect_rounded_outline(Context *ctx, Rect rect, Color color, i32 radius, kr::Rounded_Corners corners) {
    kr::Draw_List *list = list_on_layer(ctx);
    if (!list) return;
    f32 m = f32(std::min(rect.w, rect.h));
    f32 rounding = radius < 2 ? 1.0f : (m > 0 ? f32(radius) / m * 2.0f : 0.0f);
    kr::draw_rect_rounded_outline(list, pos_of(rect), size_of(rect), color, rounding, f32(s_of(ctx)), corners);
}

void draw_rect_outline(Context *ctx, Rect r, Color color) {
    kr::Draw_List *list = list_on_layer(ctx);
    if (!list) return;
    // The thickness is kept between 0 and the longer side. The test below is written as a negation
    // so that a NaN scale draws nothing either.
    f32 t = f32(std::min(std::max(s_of(ctx), 0.0), f64(std::max(r.w, r.h))));
    if (!(t > 0)) return;
    f32 x = f32(r.x), y = f32(r.y), w = f32(r.w), h = f32(r.h);
    // The four strips follow each other around the rect, each leaving one corner to the next, so
    // no pixel is covered twice and a translucent colour stays even. On 10 by 10 with thickness 1
    // they are 9 long each: 36 pixels, exactly the ring.
    if (!kr::draw_rect(list, {x, y}, {w - t, t}, color)) return;
    if (!kr::draw_rect(list, {x + w - t, y}, {t, h - t}, color)) return;
    if (!kr::draw_rect(list, {x + t, y + h - t}, {w - t, t}, color)) return;
    kr::draw_rect(list, {x, y + t}, {t, h - t}, color);
}

void draw_widget_outline(Context *ctx, Rect rect, Color_Id color, u64 flags) {
    if (flags & Widget_Flags::No_Background) return;
    if (flags & Widget_Flags::Square)
        draw_rect_outline(ctx, rect, ctx->style.color(color));
    else
        draw_rect_rounded_outline(ctx, rect, ctx->style.color(color), radius_of_flags(ctx, flags), corners_of_flags(flags));
}

void draw_rect_dashed_outline(Context *ctx, Rect r, Color color) {
    kr::Draw_List *list = list_on_layer(ctx);
    if (!list) return;
    // Rounded to whole pixels and never below 1, so the outline survives small scales. At scale
    // 1.5 the line is 2 pixels thick with dashes of 6 and gaps of 2.
    f32 t = f32(std::max(round_i(s_of(ctx)), 1));
    f32 dash = f32(std::max(round_i(4 * s_of(ctx)), 1));
    f32 x = f32(r.x), y = f32(r.y), w = f32(r.w), h = f32(r.h);
    kr::draw_dashed_line(list, {x, y}, {x + w, y}, t, dash, t, color);
    kr::draw_dashed_line(list, {x, y + h}, {x + w, y + h}, t, dash, t, color);
    // The vertical sides begin and end one thickness inside, away from the dashes of the
    // horizontal ones.
    kr::draw_dashed_line(list, {x, y + t}, {x, y + h - t}, t, dash, t, color);
    kr::draw_dashed_line(list, {x + w, y + t}, {x + w, y + h - t}, t, dash, t, color);
}

// The thickness is rounded up to whole pixels: a scale of 1.25 draws a line of 2.
void draw_line(Context *ctx, const i32 p0[2], const i32 p1[2], Color color) {
    if (kr::Draw_List *list = list_on_layer(ctx))
        kr::draw_line(list, vec(p0), vec(p1), f32(std::max(std::ceil(s_of(ctx)), 1.0)), color);
}

// Dash and gap are given unscaled: a dash of 3 at scale 1.5 is 4.5, drawn as 5 pixels.
void draw_dashed_line(Context *ctx, const i32 p0[2], const i32 p1[2], Color color, i32 dash, i32 gap) {
    f64 s = s_of(ctx);
    if (kr::Draw_List *list = list_on_layer(ctx))
        kr::draw_dashed_line(list, vec(p0), vec(p1), f32(round_i(s)), f32(round_i(dash * s)), f32(round_i(gap * s)), color);
}

void draw_concave_corner(Context *ctx, Rect r, Anchor anchor, Color corner, Color backing) {
    push_clip_rect(ctx, r, true, Widget_Flags::Square);
    bool right = anchor == Anchor::Bottom_Right;
    // The big rect is twice r on each axis and placed so that r is its bottom right or bottom left
    // quarter. Filled with the backing and then with a shape whose one corner is fully rounded, it
    // leaves a quarter curve inside the clip. Any anchor other than Bottom_Right is drawn as the
    // left case.
    Rect big = right ? Rect{r.x - r.w, r.y - r.h, 2 * r.w, 2 * r.h} : Rect{r.x, r.y - r.h, 2 * r.w, 2 * r.h};
    draw_rect(ctx, big, backing);
    if (kr::Draw_List *list = list_on_layer(ctx))
        kr::draw_rect_rounded(list, pos_of(big), size_of(big), corner, 1.0f,
                              right ? kr::Bottom_Right : kr::Bottom_Left);
    pop_clip_rect(ctx);
}

bool draw_position_marker(Context *ctx, f64 t, Rect r) {
    kr::Draw_List *list = list_on_layer(ctx);
    if (!list) return false;
    f32 o = f32(std::max(round_i(s_of(ctx)), 1));
    // Half the line's thickness is taken off so that it is centred on t: t 0.5 in a rect from 0 to
    // 100 with thickness 1 starts at 49.5. The two caps, three times as wide, lie just above and
    // below r, so a clip to r would cut them off.
    f32 lx = f32(r.x + t * r.w - 0.5 * o);
    Color c = ctx->style.color(Color_Id::Text);
    kr::draw_rect(list, {lx, f32(r.y)}, {o, f32(r.h)}, c);
    kr::draw_rect(list, {lx - o, f32(r.y) - o}, {3 * o, o}, c);
    return kr::draw_rect(list, {lx - o, f32(r.y + r.h)}, {3 * o, o}, c);
}

// Both control points are moved horizontally by the same offset h, so a link leaves p0 to the
// right and enters p3 from the left. h grows with the vertical distance, and up to 2.8 times more
// when p3 lies left of p0. At scale 1, from (0, 0) to (200, 50), b is 0, v is 0.5 and h is 15,
// giving (15, 0) and (185, 50). A level link has h 0 and is straight.
void bezier_link_control_points(const Context *ctx, const i32 p0[2], const i32 p3[2], i32 p1[2], i32 p2[2]) {
    f64 s = s_of(ctx);
    f64 b = std::clamp((p0[0] - p3[0]) * 0.02 / s, 0.0, 1.8);
    f64 v = std::min(std::max(std::abs(p0[1] - p3[1]) * 0.01 / s, 0.0), 1.0);
    i32 h = i32((1 + b) * v * std::max(round_i(30 * s), 1));
    // The distances are squared in 64 bits, as the square of 50000 already exceeds an i32. Inside
    // the branch h cannot be 0, because no squared distance is below 0, so the division by h is
    // sound.
    i64 dx = p3[0] - p0[0], dy = p3[1] - p0[1];
    if (dx * dx + dy * dy < i64(h) * h) {
        // Short links would loop: the offset follows a smoothstep of the distance.
        f32 d = std::sqrt(f32(dx * dx + dy * dy));
        f32 m = d / f32(h);
        h = i32((3 - 2 * m) * m * m * d + 0.5f);
    }
    p1[0] = p0[0] + h, p1[1] = p0[1];
    p2[0] = p3[0] - h, p2[1] = p3[1];
}

// The pixels of curve a segment of a drawn link stands for, at most.
constexpr f32 bezier_segment_pixels = 4;

void draw_bezier_curve(Context *ctx, const i32 p0[2], const i32 p3[2], Color color, f64 thickness) {
    // A negative thickness asks for the style's scale.
    if (thickness < 0) thickness = s_of(ctx);
    if (color.a == 0) return;
    // A translucent colour is mixed with black and drawn opaque, so what lies under the link does
    // not show through: {200, 100, 0, 128} becomes {100, 50, 0, 255}.
    if (color.a != 255) {
        auto over_black = [&](core::u8 c) { return core::u8(std::clamp(round_i(f64(c) * color.a / 255.0), 0, 255)); };
        color = {over_black(color.r), over_black(color.g), over_black(color.b), 255};
    }
    i32 q1[2], q2[2];
    bezier_link_control_points(ctx, p0, p3, q1, q2);
    kr::Vec2 a = vec(p0), b = vec(q1), c = vec(q2), d = vec(p3);
    // A segment for every few pixels of the curve (no longer than its control polygon), up to 32:
    // a short link, as every link is in a view zoomed out over a large graph, takes a few
    // segments of the frame's draw list, not a long one's 32.
    const auto span = [](kr::Vec2 from, kr::Vec2 to) { return std::hypot(to.x - from.x, to.y - from.y); };
    const f32 length = span(a, b) + span(b, c) + span(c, d);
    // A control polygon of 50 pixels gives 13 segments, and 128 pixels or more give 32. The lower
    // limit keeps one segment when all points coincide, and the upper one keeps n + 1 points
    // within pts.
    const int n = int(std::clamp(std::ceil(length / bezier_segment_pixels), 1.0f, 32.0f));
    kr::Vec2 pts[33];
    pts[0] = a;
    for (int j = 1; j <= n; ++j) {
        f32 t = f32(j) / f32(n), u = 1 - t;
        // The cubic Bernstein weights sum to 1. At j = n, u is 0 and only k3 remains, so the line
        // ends exactly on p3.
        f32 k0 = u * u * u, k1 = 3 * u * u * t, k2 = 3 * u * t * t, k3 = t * t * t;
        pts[j] = {k0 * a.x + k1 * b.x + k2 * c.x + k3 * d.x, k0 * a.y + k1 * b.y + k2 * c.y + k3 * d.y};
    }
    if (kr::Draw_List *list = list_on_layer(ctx))
        kr::draw_poly_line(list, std::span<const kr::Vec2>(pts, core::usize(n) + 1), color, f32(thickness));
}

void draw_image(Context *ctx, Rect rect, kr::Texture_Id texture, const f64 uv0[2], const f64 uv1[2], Color color) {
    if (kr::Draw_List *list = list_on_layer(ctx))
        kr::draw_rect_textured(list, texture, pos_of(rect), size_of(rect), {f32(uv0[0]), f32(uv0[1])},
                               {f32(uv1[0]), f32(uv1[1])}, color);
}

i32 draw_text(Context *ctx, const i32 baseline[2], std::string_view text, Color color, Font_Id font_id) {
    kr::Font *font = ctx->style.font(font_id);
    if (!font) return 0;
    // The returned list is not needed: the call selects the layer, and kr::draw_text gets the list
    // through the renderer.
    list_on_layer(ctx);
    // Without a draw list the text is still measured, so callers that advance by the returned
    // width keep working.
    f32 width = ctx->renderer.draw_list ? kr::draw_text(&ctx->renderer, font, text, vec(baseline), color)
                                        : kr::measure_text(font, text);
    if (ctx->lookup.active) {
        i32 ch = i32(font->character_height);
        // The item spans one character height up from the baseline; the parts of letters below the
        // baseline are outside it.
        lookup_push_item(ctx, {Lookup_Item_Type::Text, {baseline[0], baseline[1] - ch, i32(width), ch}, 0, std::string(text)});
    }
    return i32(width);
}

namespace {

// The x offset and baseline of a text of width d in a rect, as draw_text_in_rect places it.
void place_text(const Context *ctx, Rect rect, f32 d, kr::Font *font, u64 flags, i32 *offset, i32 *baseline) {
    // Centring wins when both alignment flags are set. The line box is centred vertically and the
    // baseline lies 0.8 of the way down it: for height 30, character height 16 and line height
    // 1.25, the box is 20 tall, starts at 5 and has its baseline at 21.
    f32 ch = font ? font->character_height : 0;
    f64 lh = ctx->style.line_height;
    i32 pad = ctx->style.size(Size_Id::Padding_X);
    if (flags & Widget_Flags::Align_Center)
        *offset = rect.w / 2 - i32(d * 0.5f);
    else if (flags & Widget_Flags::Align_Right)
        *offset = rect.w - i32(d) - pad;
    else
        *offset = pad;
    *baseline = rect.y + (rect.h - i32(lh * ch)) / 2 + i32(0.8 * ch * lh);
}

// This clip goes to the draw list alone and not onto the context's clip stack, so lookup items of
// the text are not cut by it.
void push_list_clip(Context *ctx, Rect r) {
    if (ctx->renderer.draw_list) kr::add_clip_rect(ctx->renderer.draw_list, {f32(r.x), f32(r.y), f32(r.w), f32(r.h)}, true);
}
void pop_list_clip(Context *ctx) {
    if (ctx->renderer.draw_list) kr::pop_clip_rect(ctx->renderer.draw_list);
}

}  // namespace

i32 draw_text_in_rect(Context *ctx, Rect rect, std::string_view text, Color color, Font_Id font_id, u64 flags) {
    kr::Font *font = ctx->style.font(font_id);
    f32 d = font ? kr::measure_text(font, text) : 0;
    std::string shortened;
    // Most texts fit: only those that do not are copied and shortened.
    if (!(flags & Widget_Flags::No_Truncate) && font && i32(d) > rect.w - 2 * ctx->style.size(Size_Id::Padding_X)) {
        shortened = truncate_text(font, text, rect.w - 2 * ctx->style.size(Size_Id::Padding_X));
        text = shortened;
        // Measured again, since centred and right-aligned texts are placed by the width of what is
        // really drawn.
        d = kr::measure_text(font, text);
    }
    if (flags & Widget_Flags::Disabled) color = ctx->style.color(Color_Id::Text_Dim);
    i32 offset = 0, baseline = 0;
    place_text(ctx, rect, d, font, flags, &offset, &baseline);
    // Needed for No_Truncate as well: such a text keeps its full length and is cut at the rect's
    // edge.
    push_list_clip(ctx, rect);
    const i32 at[2] = {rect.x + offset, baseline};
    i32 w = draw_text(ctx, at, text, color, font_id);
    pop_list_clip(ctx);
    return w;
}

i32 draw_text_highlighted(Context *ctx, Rect rect, std::string_view text, std::span<const std::array<i64, 2>> ranges,
                          u64 flags) {
    // The pieces look up Color_Id::Text by id, so overriding it here dims the plain parts of a
    // disabled text. The highlighted parts use another id and keep their colour.
    push_color(ctx, Color_Id::Text,
               ctx->style.color((flags & Widget_Flags::Disabled) ? Color_Id::Text_Dim : Color_Id::Text));
    kr::Font *font = ctx->style.font(Font_Id::Font);
    std::string shortened;
    if (!text.empty() && !(flags & Widget_Flags::No_Truncate) && font &&
        shorten_text(font, text, rect.w - 2 * ctx->style.size(Size_Id::Padding_X), &shortened))
        text = shortened;
    // Taken after the shortening, so that ranges reaching past the shortened text are clamped to
    // its end.
    i64 L = i64(text.size());
    push_list_clip(ctx, rect);
    f32 d = font ? kr::measure_text(font, text) : 0;
    i32 offset = 0, baseline = 0;
    place_text(ctx, rect, d, font, flags, &offset, &baseline);
    i32 pen = rect.x + offset, total = 0;
    auto piece = [&](i64 a, i64 b, Color_Id color, Font_Id f) {
        const i32 at[2] = {pen, baseline};
        i32 w = draw_text(ctx, at, text.substr(core::usize(a), core::usize(b - a)), ctx->style.color(color), f);
        pen += w;
        total += w;
    };
    i64 m = 0;
    // Ranges are byte offsets in ascending order, and m is the end of what has been drawn.
    // Clamping to m draws overlapping parts once: for 10 bytes with {2, 5} and {4, 7}, the pieces
    // are 0..2 plain, 2..5 and 5..7 highlighted and 7..10 plain.
    for (const auto &r : ranges) {
        i64 start = std::clamp(r[0], m, L), end = std::clamp(r[1], start, L);
        if (m != start) piece(m, start, Color_Id::Text, Font_Id::Font);
        piece(start, end, Color_Id::Text_Highlight, Font_Id::Font_Bold);
        m = end;
    }
    piece(m, L, Color_Id::Text, Font_Id::Font);
    pop_list_clip(ctx);
    pop_color(ctx);
    return total;
}

void draw_icon(Context *ctx, Rect rect, std::string_view name, Color color) {
    Icon icon = get_scaled_icon(ctx, name);
    if (icon.id.empty()) {
        // An unknown name is logged once, when it first enters the missing set. The test of
        // texture_data comes before the insertion, so names asked for while there are no icon
        // textures are not marked as reported.
        if (!name.empty() && !ctx->icons.texture_data[0].empty() && ctx->icons.missing.emplace(name).second)
            core::log_warning("KUI: there is no icon \"%v\"", name);
        icon = get_scaled_icon(ctx, "kui_placeholder");
        color = {255, 40, 127, 255};
    }
    // The icon keeps its own size and is centred in the rect, not stretched to it.
    Rect r{rect.x + rect.w / 2 - icon.size[0] / 2, rect.y + rect.h / 2 - icon.size[1] / 2, icon.size[0], icon.size[1]};
    if (!icon.id.empty()) draw_image(ctx, r, Texture_Id::Icons, icon.uv1, icon.uv2, color);
    // Stored under the name asked for, even when the placeholder was drawn, and with the whole
    // rect rather than the icon's.
    lookup_push_item(ctx, {Lookup_Item_Type::Icon, rect, 0, std::string(name)});
}

void draw_icon_with_state(Context *ctx, Rect rect, std::string_view name, Icon_State state) {
    Color color;
    // A locked icon ignores its own colour entry. An icon without an entry uses the text colour in
    // the other states.
    if (state == Icon_State::Locked) {
        color = ctx->style.color(Color_Id::Dimmer);
    } else {
        auto it = ctx->icons.colors.find(name);
        Color_Id id = Color_Id::Text;
        if (it != ctx->icons.colors.end())
            id = state == Icon_State::Hover ? it->second.hover : state == Icon_State::Active ? it->second.active : it->second.normal;
        color = ctx->style.color(id);
    }
    draw_icon(ctx, rect, name, color);
}

void draw_widget_icon(Context *ctx, u64 id, Rect rect, std::string_view name, u64 flags) {
    // Disabled wins over active, and active over hover. An id of 0 matches neither, so a purely
    // decorative icon stays normal even while no widget is active and active_id is 0.
    Icon_State state = Icon_State::Normal;
    if (flags & Widget_Flags::Disabled)
        state = Icon_State::Locked;
    else if (id != 0 && id == ctx->active_id)
        state = Icon_State::Active;
    else if (id != 0 && id == ctx->hover_id)
        state = Icon_State::Hover;
    draw_icon_with_state(ctx, rect, name, state);
    auto it = ctx->icons.layer2.find(name);
    // The second layer goes on top in the same state but with the colours registered under its own
    // name.
    if (it != ctx->icons.layer2.end() && !it->second.empty()) draw_icon_with_state(ctx, rect, it->second, state);
}

void draw_widget_feedback(Context *ctx, u64 id, Rect rect, u64 flags) {
    if (flags & Widget_Flags::No_Feedback) return;
    if ((id == ctx->hover_id || id == ctx->active_id) && !(flags & Widget_Flags::No_Background))
        draw_rect_rounded(ctx, rect, {255, 255, 255, 10}, radius_of_flags(ctx, flags), corners_of_flags(flags));
    if (id != ctx->last_pressed_id) return;
    i32 alpha = 10;
    // While the widget is held the alpha is 10. After the release it falls to 0 over a quarter of
    // a second: 0.125 seconds later it is 5.
    if (id != ctx->active_id)
        alpha = i32((1 - std::min(std::max((ctx->current_time - ctx->active_out_time) * 4, 0.0), 1.0)) * 10);
    if (alpha <= 0) return;
    push_clip_rect(ctx, rect, true, flags);
    // The press mark is a circle around the point of the press, drawn as a fully rounded square of
    // side 2 * f. With Hand_Cursor its radius grows from 0 at the press and reaches the longer
    // side after a third of a second; otherwise it has that radius at once.
    f64 f = std::max(rect.w, rect.h);
    if (flags & Widget_Flags::Hand_Cursor) f *= (ctx->current_time - ctx->active_in_time) * 3;
    if (kr::Draw_List *list = list_on_layer(ctx)) {
        kr::Vec2 at{f32(ctx->io.mouse_pressed_pos[0] - f), f32(ctx->io.mouse_pressed_pos[1] - f)};
        kr::draw_rect_rounded(list, at, {f32(2 * f), f32(2 * f)}, {255, 255, 255, core::u8(alpha)}, 1.0f, kr::all_corners);
    }
    pop_clip_rect(ctx);
}

void draw_pulsing_highlight(Context *ctx, Rect r, Color color, f64 speed) {
    push_clip_rect(ctx, r, true, 0);
    if (kr::Draw_List *list = list_on_layer(ctx)) {
        // Each corner swings around a third of the colour's alpha at a speed of its own: for alpha
        // 255, a is 84 and a corner moves between 42 and 126.
        i32 a = i32(color.a * 0.333);
        f64 T = animation_time(ctx, r) * speed;
        const f64 k[4] = {1.123, 1.34, 2.233, 2.0};  // top-left, top-right, bottom-right, bottom-left
        const f32 xs[4] = {f32(r.x), f32(r.x + r.w), f32(r.x + r.w), f32(r.x)};
        const f32 ys[4] = {f32(r.y), f32(r.y), f32(r.y + r.h), f32(r.y + r.h)};
        // Two triangles that share the diagonal from top left to bottom right.
        const int order[6] = {0, 1, 2, 2, 3, 0};
        i64 at = kr::reserve_vertex_records(list, kr::Prim_Kind::Vertex, 6, 16, 0);
        // When the records cannot be reserved the gradient is left out, and the outline is still
        // drawn.
        if (at >= 0) {
            u32 clip = kr::current_clip_offset(list);
            for (int v = 0; v < 6; ++v) {
                int c = order[v];
                Color cc{color.r, color.g, color.b, core::u8(std::clamp(i32(a * (1 + 0.5 * std::cos(k[c] * T))), 0, 255))};
                // A vertex record is 16 bytes: x and y as float bits, the packed colour and the
                // offset of the current clip. It must match the stride given to
                // reserve_vertex_records.
                u32 words[4];
                std::memcpy(&words[0], &xs[c], 4);
                std::memcpy(&words[1], &ys[c], 4);
                words[2] = color_word(cc);
                words[3] = clip;
                std::memcpy(list->primitive_buffer.data() + at + v * 16, words, 16);
            }
        }
    }
    pop_clip_rect(ctx);
    draw_rect_rounded_outline(ctx, r, color, ctx->style.size(Size_Id::Corner_Radius), kr::all_corners);
}

Rect draw_xy_pad_frame(Context *ctx, const f64 position[2]) {
    Rect r = layout_take_rect(ctx, true);
    draw_rect_rounded(ctx, r, ctx->style.color(Color_Id::Background4), ctx->style.size(Size_Id::Corner_Radius), kr::all_corners);
    push_clip_rect(ctx, r, true, Widget_Flags::Square);
    i32 ly = r.y + i32(r.h * (1 - position[1]) * 0.5);
    i32 lx = r.x + i32(r.w * (position[0] + 1) * 0.5);
    Color dim = ctx->style.color(Color_Id::Dimmer);
    const i32 h0[2] = {r.x + 1, ly}, h1[2] = {r.x + r.w, ly}, v0[2] = {lx, r.y}, v1[2] = {lx, r.y + r.h};
    draw_dashed_line(ctx, h0, h1, dim, 3, 3);
    draw_dashed_line(ctx, v0, v1, dim, 3, 3);
    pop_clip_rect(ctx);
    return r;
}

void selection(Context *ctx, Rect *band, bool *selecting) {
    Io &io = ctx->io;
    // The band's address is the key of its stored time, so the caller must keep the band in one
    // place from frame to frame.
    u64 id = get_id_ptr(ctx, band);
    // The time the band was last dragged; never, before the first drag, whatever the clock says.
    f64 stored = get_state(ctx, id, Basic::of_float(-std::numeric_limits<f64>::infinity())).f;
    Button_Set left;
    left.add(Mouse_Button::Left);
    // Holding any other button along with the left one also ends the selection.
    if (io.mouse_down != left) *selecting = false;
    if (!*selecting) {
        bool in_clip = ctx->clip_stack.empty() || ctx->clip_stack.back().contains(io.mouse_pos[0], io.mouse_pos[1]);
        // A band starts only in the frame of the press, inside the hovered window and the clip,
        // and only when no widget is active, so dragging a widget does not select.
        if (io.mouse_pressed == left && current_window(ctx) == ctx->hover_window && in_clip && ctx->active_id == 0 &&
            !io.modifiers.has(Modifier_Key::Shift) && !io.modifiers.has(Modifier_Key::Alt))
            *selecting = true;
    }
    if (*selecting) {
        // Sorting the two corners allows a drag in any direction: from (50, 80) to (20, 100) the
        // band is at (20, 80) with size 30 by 20.
        i32 x0 = std::min(io.mouse_pressed_pos[0], io.mouse_pos[0]), y0 = std::min(io.mouse_pressed_pos[1], io.mouse_pos[1]);
        i32 x1 = std::max(io.mouse_pressed_pos[0], io.mouse_pos[0]), y1 = std::max(io.mouse_pressed_pos[1], io.mouse_pos[1]);
        *band = {x0, y0, x1 - x0, y1 - y0};
        stored = ctx->current_time;
    }
    // While dragging, stored is the current time and c is 1. After the release the last band fades
    // over 0.2 seconds, at half strength after 0.1. Before the first drag the infinite age makes c
    // 0 and nothing is drawn.
    f64 c = 1 - std::min((ctx->current_time - stored) * 5, 1.0);
    if (c > 0) {
        draw_rect_dashed_outline(ctx, *band, with_alpha(ctx->style.color(Color_Id::Selection_Border), c));
        draw_rect_rounded(ctx, *band, with_alpha(ctx->style.color(Color_Id::Selection_Background), c), 0, 0);
    }
    set_state(ctx, id, Basic::of_float(stored));
}

}  // namespace kui
