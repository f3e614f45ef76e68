// Widgets that show data: a channel row with its pin, a line graph, a histogram outline and the
// value rulers along an editing area.
#include "kui/kui.h"
#include "kui/widgets_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace kui {

namespace kr = kui_renderer;
namespace F = Widget_Flags;

namespace {

// One row of the table that channel_preview indexes by channel number. `mirrored_name` stands in
// for `name` when the row is mirrored and has no label; the two differ in the fourth row alone.
struct Channel_Row {
    std::string_view letter, name, mirrored_name;
    Color pin;  // alpha 0: the current Text colour
};
constexpr Channel_Row channel_rows[] = {
    {"R", "Red", "Red", {255, 92, 92, 255}},
    {"G", "Green", "Green", {63, 191, 52, 255}},
    {"B", "Blue", "Blue", {8, 137, 255, 255}},
    {"A", "Luminance", "Alpha", {0, 0, 0, 0}},
};
// channel_preview admits 0 to 3 and indexes without a further check, so the table must keep four
// rows.
static_assert(std::size(channel_rows) == 4);

// The format reaches snprintf unchanged with a single f64, so it must ask for no more than one
// floating-point value: "%.1f" with 12.34 gives "12.3". The copy supplies the terminating zero a
// string_view may lack, and results longer than 63 characters are cut.
std::string format_value(std::string_view format, f64 value) {
    std::string f(format);
    char buf[64];
    std::snprintf(buf, sizeof buf, f.c_str(), value);
    return buf;
}

}  // namespace

// Returns what update_interaction reports for the whole row; the name, letter and pin inside it
// are drawing only. A non-empty label replaces the table's name on either side.
u32 channel_preview(Context *ctx, i64 channel, std::string_view label, bool mirrored) {
    CORE_ASSERT(channel >= 0 && channel < 4, "a channel is 0 to 3");
    const Channel_Row &c = channel_rows[channel];
    push_id_raw(ctx, get_id_int(ctx, channel));
    u64 id = get_id(ctx, "#main");
    Rect r = layout_take_rect(ctx, true);
    u32 result = update_interaction(ctx, id, r, 0);
    draw_rect(ctx, r, ctx->style.color(Color_Id::Background3));
    layout_push_rect(ctx, r);
    push_layout_inset(ctx, Unit(0), Unit(0));
    push_size(ctx, Size_Id::Spacing_X, Unit(0));
    // Widths in the order the cells are taken: name, letter, pin, and the reverse when flipped.
    // They must change together with the order of the draw calls below.
    const Unit normal[] = {Unit(0), Unit(22), Unit(20)};
    const Unit flipped[] = {Unit(20), Unit(22), Unit(0)};
    const Unit rest[] = {Unit(0)};
    layout_set_row(ctx, mirrored ? std::span<const Unit>(flipped) : std::span<const Unit>(normal), rest, true);
    std::string_view name = label.empty() ? (mirrored ? c.mirrored_name : c.name) : label;
    Color pin = c.pin.a == 0 ? ctx->style.color(Color_Id::Text) : c.pin;
    auto draw_name = [&] {
        (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), name, ctx->style.color(Color_Id::Dimmer), Font_Id::Font,
                                mirrored ? F::Align_Right : 0);
    };
    auto draw_letter = [&] {
        push_size(ctx, Size_Id::Padding_X, Unit(0));
        (void)draw_text_in_rect(ctx, layout_take_rect(ctx, true), c.letter, ctx->style.color(Color_Id::Text),
                                Font_Id::Font, F::No_Truncate | (mirrored ? 0 : F::Align_Right));
        pop_size(ctx);
    };
    auto draw_pin = [&] { draw_icon(ctx, layout_take_rect(ctx, true), "pin", pin); };
    // Each lambda takes the next cell of the row, so the call order decides which width it gets.
    if (mirrored) draw_pin(), draw_letter(), draw_name();
    else draw_name(), draw_letter(), draw_pin();
    draw_widget_feedback(ctx, id, r, F::Square);
    pop_size(ctx);
    pop_layout(ctx);
    // Leaves the whole row as the last rectangle, not one of its cells.
    ctx->last_rect = r;
    pop_id(ctx);
    return result;
}

// Points run from -1 to 1 on both axes with y upwards, and (0, 0) is the middle of the frame.
// Those beyond that range are cut by the clip rectangle.
void line_graph_2d(Context *ctx, std::span<const std::array<f64, 2>> points, const f64 marked[2]) {
    Rect r = draw_xy_pad_frame(ctx, marked);
    push_clip_rect(ctx, r, true, F::Square);
    f64 cx = r.x + r.w / 2.0, cy = r.y + r.h / 2.0;
    std::vector<kr::Vec2> screen;
    screen.reserve(points.size());
    // With r.x = 10 and r.w = 100, cx is 60, so p[0] = -1 lands on 10 and 0.5 on 85. y is
    // subtracted because screen y grows downwards.
    for (const auto &p : points) screen.push_back({f32(cx + p[0] * r.w / 2), f32(cy - p[1] * r.h / 2)});
    if (kr::Draw_List *list = list_on_layer(ctx); list && screen.size() >= 2)
        kr::draw_poly_line(list, screen, ctx->style.color(Color_Id::Text), f32(std::ceil(ctx->style.scale)));
    pop_clip_rect(ctx);
}

// Linear heights exceed 1 when count is above maximum; logarithmic ones stay within 0 to 1. A
// quarter of the maximum is two octaves down: (-2 + 24) / 24, about 0.92.
f64 histogram_height(u32 count, u32 maximum, bool logarithmic) {
    f64 ratio = f64(count) / f64(maximum);
    if (!logarithmic) return ratio;
    f64 l = std::log2(ratio);
    // Zero over zero gives NaN, which the clamp below would let through. A zero count under a
    // non-zero maximum gives minus infinity, which the clamp handles.
    if (std::isnan(l)) l = -24;
    // 24 octaves below the maximum map to 0.
    return (std::min(std::max(l, -24.0), 0.0) + 24) / 24;
}

// Traces the counts as a stepped outline in a -1 to 1 space, y upwards: a vertical from the
// previous height to the new one, then the bin's top. Four bins put bin 1 between x = -0.5 and 0.
void plot_histogram(Context *ctx, Rect rect, std::span<const u32> counts, u32 maximum, bool logarithmic) {
    kr::Draw_List *list = list_on_layer(ctx);
    if (!list || counts.empty()) return;
    f64 n = f64(counts.size());
    auto sx = [&](f64 x) { return f32(rect.x + (x + 1) / 2 * rect.w); };
    auto sy = [&](f64 y) { return f32(rect.y + (1 - y) / 2 * rect.h); };
    auto seg = [&](f64 x0, f64 y0, f64 x1, f64 y1) {
        kr::draw_line(list, {sx(x0), sy(y0)}, {sx(x1), sy(y1)}, f32(ctx->style.scale), {63, 127, 255, 255});
    };
    // The first vertical rises from the baseline.
    f64 h0 = 0;
    for (core::usize i = 0; i < counts.size(); ++i) {
        f64 h1 = histogram_height(counts[i], maximum, logarithmic);
        f64 x = f64(i) / n * 2 - 1, x_next = f64(i + 1) / n * 2 - 1;
        f64 y0 = std::min(h0, 1.0) * 2 - 1, y1 = std::min(h1, 1.0) * 2 - 1;
        seg(x, y0, x, y1);
        // A bin above the maximum is cut at the upper edge and gets no top line, so the outline
        // stays open there: 150 of 100 gives h1 = 1.5.
        if (h1 <= 1) seg(x, y1, x_next, y1);
        h0 = h1;
    }
    // Closes the outline down the right edge to the baseline.
    seg(1, std::min(h0, 1.0) * 2 - 1, 1, -1);
}

// `rect` sets where the values fall, while `area` sets the edges that carry the marks: vertical
// ticks start at its left edge with labels outside, horizontal ones stand on its bottom edge with
// labels below. An all-zero `area` means `rect`.
void draw_axis_rulers(Context *ctx, Rect rect, Rect area, const Axis_Range &horizontal, const Axis_Range &vertical) {
    if (area.x == 0 && area.y == 0 && area.w == 0 && area.h == 0) area = rect;
    Color dim = ctx->style.color(Color_Id::Dimmer);
    push_size(ctx, Size_Id::Padding_X, Unit(5));
    i32 one = scaled(ctx, 1), three = scaled(ctx, 3), ten = scaled(ctx, 10), twenty = scaled(ctx, 20);
    // An axis with zero limits and no format counts as absent and draws nothing.
    auto has = [](const Axis_Range &a) { return a.min != 0 || a.max != 0 || !a.format.empty(); };
    auto label_at = [](const Axis_Range &a, i32 percent) { return format_value(a.format, a.min + (a.max - a.min) * percent / 100); };
    if (has(vertical)) {
        for (i32 p = 0; p <= 100; p += 10) {
            // Subtracting the line's thickness keeps the 0 % mark inside rect: with h = 201 and
            // one = 1, 0 % is at 200, 50 % at 100 and 100 % at 0 below rect.y.
            i32 y = rect.y + i32((100 - p) * (rect.h - one) / 100.0);
            // Ticks are left out at both ends and outside `area`; the labels are not tested
            // against it.
            if (p > 0 && p < 100 && y > area.y && y < area.y + area.h)
                draw_rect(ctx, {area.x, y, p == 50 ? 2 * three : three, one}, dim);
            if (p == 0 || p == 50 || p == 100)
                (void)draw_text_in_rect(ctx, {area.x - 1000, y - ten, 1000, twenty}, label_at(vertical, p), dim,
                                        Font_Id::Font_Small, F::Align_Right);
        }
    }
    if (has(horizontal)) {
        // A narrow ruler labels just 0, 50 and 100 %, a wider one steps by 10 %. Both step values
        // must be multiples of the loop's 2 or labels would be skipped.
        i32 step = rect.w < scaled(ctx, 280) ? 50 : 10;
        for (i32 p = 0; p <= 100; p += 2) {
            i32 x = rect.x + i32((rect.w - one) * p / 100.0);
            bool labelled = p % step == 0;
            i32 h = labelled ? 2 * three : three;
            if (p > 0 && p < 100 && x > area.x && x < area.x + area.w)
                draw_rect(ctx, {x, area.y + area.h - h, one, h}, dim);
            if (labelled)
                (void)draw_text_in_rect(ctx, {x - 500, area.y + area.h, 1000, twenty}, label_at(horizontal, p), dim,
                                        Font_Id::Font_Small, F::Align_Center);
        }
    }
    pop_size(ctx);
}

}  // namespace kui
