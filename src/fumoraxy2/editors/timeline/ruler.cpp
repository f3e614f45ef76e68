// The time ruler: unit ticks, numbered labels and fractional labels when zoomed in. The marks
// are planned first (plain arithmetic, tested on its own), then drawn.
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <cmath>
#include <cstdio>

namespace timeline_editor {

namespace {

bool multiple_of(i64 d, i64 m) { return m != 0 && d % m == 0; }

void subdivide(Ruler_Plan *plan, f64 x, f64 span, f64 d, f64 step, kui::Rect cell, i32 short_height) {
    if (span <= 80 || step < 0.005) return;
    // Only intervals that reach into the cell are drawn.
    if (x > cell.x + cell.w || x + span < cell.x) return;
    const f64 h = span / 2;
    const f64 xm = std::trunc(x + h);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", d + step);
    plan->ticks.push_back({xm, short_height, -1});
    plan->labels.push_back({xm, text, true});
    subdivide(plan, x, h, d, step / 2, cell, short_height);
    subdivide(plan, x + h, h, d + step, step / 2, cell, short_height);
}

}  // namespace

i64 ruler_label_step(f64 e) {
    i64 f = e > 40 ? 1 : 5;
    for (f64 g = 10; g > e && f < (i64(1) << 60); g /= 2) f *= 2;
    return f;
}

Ruler_Tick_Kind ruler_tick_kind(f64 e, i64 unit, i64 label_step) {
    const bool on_five = multiple_of(unit, 5), on_step = multiple_of(unit, label_step);
    if (!((e > 6 || on_five) && (e > 0.8 || on_step))) return Ruler_Tick_Kind::None;
    const bool is_long = e >= 5 ? (on_five || on_step) : on_step;
    return is_long ? Ruler_Tick_Kind::Long : Ruler_Tick_Kind::Short;
}

Ruler_Plan plan_ruler(f64 scroll, f64 unit_width, kui::Rect cell, f64 ui_scale) {
    Ruler_Plan plan;
    const f64 e = unit_width * ui_scale;
    if (!(e > 0) || !std::isfinite(e) || !std::isfinite(scroll)) return plan;
    const i64 f = ruler_label_step(e);
    plan.line_width = std::max<i32>(1, i32(std::lround(ui_scale)));
    const i32 long_height = std::max<i32>(1, i32(std::lround(7 * ui_scale)));
    const i32 short_height = std::max<i32>(1, i32(std::lround(2 * ui_scale)));

    // The first tick: the unit at or left of the cell's left edge, never left of unit 0.
    const f64 v = scroll, av = std::fabs(v);
    f64 r = av - std::round(av / e) * e;
    if (r < 0) r += e;
    f64 x = v >= 0 ? cell.x - r : cell.x + r;
    f64 dq = std::trunc(v / e);
    if (dq < 0) x += e * -dq, dq = 0;
    if (dq > f64(i64(1) << 52)) return plan;  // beyond any time a project reaches
    i64 d = i64(dq);
    plan.first_x = x;

    const f64 right = cell.x + cell.w;
    constexpr i64 last_unit = i64(1) << 52;
    while (x < right && d <= last_unit) {
        Ruler_Tick_Kind kind = ruler_tick_kind(e, d, f);
        if (kind != Ruler_Tick_Kind::None)
            plan.ticks.push_back({x, kind == Ruler_Tick_Kind::Long ? long_height : short_height, d});
        if (multiple_of(d, f)) plan.labels.push_back({x, std::to_string(d), false});
        subdivide(&plan, x, e, f64(d), 0.5, cell, short_height);
        if (e <= 0.8) {
            // Below a pixel a unit only multiples of the label step show: jump to the next one.
            if (d / f + 1 > last_unit / f) break;
            i64 next = (d / f + 1) * f;
            x += e * f64(next - d);
            d = next;
        } else {
            x += e;
            d += 1;
        }
    }
    return plan;
}

void time_ruler(kui::Context *ctx, f64 *scroll, f64 *unit_width) {
    const u64 id = kui::get_id(ctx, "#timeruler");
    kui::Rect cell = kui::layout_take_rect(ctx);
    (void)kui::update_interaction(ctx, id, cell, 0);
    Ruler_Plan plan = plan_ruler(*scroll, *unit_width, cell, ctx->style.scale);
    if (plan.line_width == 0) return;
    const i32 lw = plan.line_width;
    const i32 yb = cell.y + cell.h - lw;
    const kui::Color dim = ctx->style.color(kui::Color_Id::Text_Dim);
    const kui::Color text = ctx->style.color(kui::Color_Id::Text);
    for (const Ruler_Tick &t : plan.ticks) kui::draw_rect(ctx, {to_pixel(t.x), yb - t.height, lw, t.height}, dim);
    for (const Ruler_Label &l : plan.labels)
        kui::draw_text_in_rect(ctx, {to_pixel(l.x) - 20 * lw, cell.y, 40 * lw, cell.h / 2}, l.text, l.fraction ? dim : text,
                               kui::Font_Id::Font_Small, kui::Widget_Flags::Align_Center | kui::Widget_Flags::No_Truncate);
    const i32 x0 = to_pixel(plan.first_x);
    kui::draw_rect(ctx, {x0, yb, cell.x + cell.w - x0, lw}, dim);
}

}  // namespace timeline_editor
