// Layouts: rows of cells inside a body rect, rects pushed for the next widgets, nested layouts.
#include "kui/kui.h"

#include <algorithm>

namespace kui {

namespace {

Layout &top(Context *ctx) {
    CORE_ASSERT(!ctx->layout_stack.empty(), "no layout is pushed");
    return ctx->layout_stack.back();
}

i32 spacing(const Context *ctx, Size_Id id) { return ctx->style.size(id); }

// Resolves one axis of a row: values into `out`, the last remainder entry filling what is left
// of `extent` after `used`.
void set_axis(const Context *ctx, std::span<const Unit> units, i32 *out, i32 *count, i32 extent, i32 used,
              i32 gap) {
    // A remainder of -1 means that no entry fills the rest. With an extent of 300, nothing used, a
    // gap of 4 and entries of 50, rest and 80, the rest becomes 300 - 130 - 2 * 4 = 162.
    i32 n = 0, sum = 0, remainder = -1;
    for (const Unit &u : units) {
        i32 v = 0;
        bool rest = false;
        if (u.kind == Unit::Kind::Size) {
            v = ctx->style.size(u.size);
            // A style size of 0 means "fill the rest", just as Unit(0) does.
            rest = v == 0;
        } else if (u.kind == Unit::Kind::Pixels && u.pixels != 0) {
            v = unit_to_pixels(ctx, u);
        } else {
            rest = true;
        }
        if (n < 16) {
            out[n] = v;
            // With several such entries the last one gets the space and the earlier ones stay 0.
            if (rest) remainder = n;
            n += 1;
        }
        sum += v;
    }
    if (remainder >= 0) out[remainder] = extent - used - sum - (n - 1) * gap;
    *count = n;
}

// `max` holds absolute edges, while `next_row` and `row_top` count from the body's top. Everything
// only grows, so the tallest cell decides where the next row starts: heights of 20 and 34 in a
// first row with a spacing of 4 give 24, then 38.
void grow(Context *ctx, Layout &l, Rect r, i32 row_top) {
    l.max[0] = std::max(l.max[0], r.x + r.w);
    l.max[1] = std::max(l.max[1], r.y + r.h);
    l.next_row = std::max(l.next_row, row_top + r.h + spacing(ctx, Size_Id::Spacing_Y));
}

}  // namespace

void push_layout(Context *ctx, Rect rect, const i32 scroll[2]) {
    Layout &l = ctx->layout_stack.emplace_back();
    // Scrolling shifts the body itself, so rects taken from this layout are already in screen
    // position: a rect at y 100 scrolled by 30 has its body at 70.
    l.body = {rect.x - scroll[0], rect.y - scroll[1], rect.w, rect.h};
    // The first row: one cell of the whole width and the style's height (the whole height when
    // that is 0), as layout_set_row makes of {Unit(0)} and {Unit(Size_Id::Height)}.
    l.widths[0] = l.body.w;
    l.width_count = 1;
    const i32 height = ctx->style.size(Size_Id::Height);
    l.heights[0] = height != 0 ? height : l.body.h;
    l.height_count = 1;
}

void pop_layout(Context *ctx) {
    CORE_ASSERT(!ctx->layout_stack.empty(), "pop_layout without a matching push");
    const Layout &child = ctx->layout_stack.back();
    // Copied out before pop_back ends the child. The bottom is made absolute because child and
    // parent count `next_row` from different tops: a child at 120 with 60 used ends at 180, which
    // a parent at 100 records as 80.
    const i32 bottom = child.body.y + child.next_row, max_x = child.max[0], max_y = child.max[1];
    ctx->layout_stack.pop_back();
    if (ctx->layout_stack.empty()) return;
    Layout &p = ctx->layout_stack.back();
    p.next_row = std::max(bottom, p.body.y + p.next_row) - p.body.y;
    p.max[0] = std::max(p.max[0], max_x);
    p.max[1] = std::max(p.max[1], max_y);
}

// Uses up one cell of the current layout and opens a nested one inside it, which the caller must
// close with pop_layout. The margin comes off both sides: a cell 200 wide with a margin of 10
// leaves 180.
void push_layout_inset(Context *ctx, Unit margin_x, Unit margin_y) {
    Rect c = layout_take_rect(ctx, true);
    i32 mx = unit_to_pixels(ctx, margin_x), my = unit_to_pixels(ctx, margin_y);
    const i32 none[2] = {0, 0};
    push_layout(ctx, {c.x + mx, c.y + my, c.w - 2 * mx, c.h - 2 * my}, none);
}

// An empty span leaves that axis as it was. Without `new_row` the cells continue on the current
// line, so a filling width gets only what is left: after a cell of 100 and a spacing of 4 in a
// body of 300, Unit(0) becomes 196.
void layout_set_row(Context *ctx, std::span<const Unit> widths, std::span<const Unit> heights, bool new_row) {
    Layout &l = top(ctx);
    if (new_row) {
        l.position[0] = 0;
        l.position[1] = l.next_row;
    }
    if (!widths.empty()) {
        l.col_idx = 0;
        set_axis(ctx, widths, l.widths, &l.width_count, l.body.w, l.position[0], spacing(ctx, Size_Id::Spacing_X));
    }
    if (!heights.empty()) {
        l.row_idx = 0;
        set_axis(ctx, heights, l.heights, &l.height_count, l.body.h, l.next_row, spacing(ctx, Size_Id::Spacing_Y));
    }
}

Rect layout_take_rect(Context *ctx, bool grow_layout) {
    Layout &l = top(ctx);
    Rect r;
    if (l.rect_count > 0) {
        // Pushed rects come before row cells, the last pushed first, and taking one does not move
        // the row position.
        r = l.rect_buf[--l.rect_count];
        if (grow_layout) grow(ctx, l, r, r.y - l.body.y);
    } else {
        CORE_ASSERT(l.width_count > 0 && l.height_count > 0, "a layout row without cells");
        // The wrap waits until another cell is asked for, so after the last cell layout_set_row
        // can still continue the same line.
        if (l.col_idx >= l.width_count) {
            l.position[0] = 0;
            l.position[1] = l.next_row;
            l.col_idx = 0;
        }
        i32 w = l.widths[l.col_idx];
        i32 h = l.heights[l.row_idx];
        l.col_idx += 1;
        // The height was read above, so this applies from the next row on. Heights repeat in turn:
        // {20, 30} gives rows of 20, 30, 20.
        if (l.col_idx == l.width_count) l.row_idx = (l.row_idx + 1) % l.height_count;
        r = {l.body.x + l.position[0], l.body.y + l.position[1], w, h};
        l.position[0] += w + spacing(ctx, Size_Id::Spacing_X);
        if (grow_layout) grow(ctx, l, r, l.position[1]);
    }
    ctx->last_rect = r;
    return r;
}

void layout_push_rect(Context *ctx, Rect rect) {
    Layout &l = top(ctx);
    // At most 16 rects are held; a further one is dropped.
    if (l.rect_count < 16) l.rect_buf[l.rect_count++] = rect;
}

// Hands the strip to the next widget and narrows the body for what follows. Cutting 80 with a gap
// of 4 from a body of 300 at x 0 leaves 216, starting at 84 after a left cut and at 0 after a
// right one. Widths already resolved for the row keep their values until layout_set_row is called.
void layout_cut_side(Context *ctx, bool right, Unit width, Unit gap) {
    Layout &l = top(ctx);
    i32 w = unit_to_pixels(ctx, width), g = unit_to_pixels(ctx, gap);
    Rect strip;
    if (right) {
        strip = {l.body.x + l.body.w - w, l.body.y, w, l.body.h};
    } else {
        strip = {l.body.x, l.body.y, w, l.body.h};
        l.body.x += w + g;
    }
    l.body.w -= w + g;
    layout_push_rect(ctx, strip);
}

void layout_split_columns(Context *ctx, i32 n) {
    CORE_ASSERT(n >= 1, "layout_split_columns needs at least one column");
    Rect cell = layout_take_rect(ctx, true);
    i32 d = ctx->style.size(Size_Id::Divider);
    i32 c = (cell.w - (n - 1) * d) / n;
    i32 last_x = cell.x + (n - 1) * (c + d);
    // The last column is pushed first because rects are taken in reverse order, and it gets the
    // pixels lost in the division: a cell of 101 in three columns with dividers of 2 gives 32, 32
    // and 33.
    layout_push_rect(ctx, {last_x, cell.y, cell.w - (n - 1) * (c + d), cell.h});
    for (i32 i = n - 2; i >= 0; --i) layout_push_rect(ctx, {cell.x + i * (c + d), cell.y, c, cell.h});
    // This clip stays pushed on return, so the caller has to pop it after the columns.
    push_clip_rect(ctx, cell, true, 0);
}

void layout_split_rows(Context *ctx, i32 n) {
    CORE_ASSERT(n >= 1, "layout_split_rows needs at least one row");
    Rect cell = layout_take_rect(ctx, true);
    i32 d = ctx->style.size(Size_Id::Divider);
    i32 c = (cell.h - (n - 1) * d) / n;
    // Unlike columns, all rows get the same height and the pixels lost in the division stay free
    // below the last one.
    for (i32 i = n - 1; i >= 0; --i) layout_push_rect(ctx, {cell.x, cell.y + i * (c + d), cell.w, c});
    push_clip_rect(ctx, cell, true, 0);
}

i32 layout_adaptive_grid(Context *ctx, Unit min_width, Unit row_height) {
    Layout &l = top(ctx);
    i32 m = unit_to_pixels(ctx, min_width);
    // Keeps the division below from dividing by zero.
    if (m <= 0) m = 1;
    i32 n = l.body.w / m;
    Unit widths[16];
    i32 count = 0;
    if (n > 1) {
        // `n` was found without the spacing, so a column can end up narrower than `min_width`: a
        // body of 300 with a minimum of 100 and a spacing of 4 gives three columns of 97.
        i32 col = (l.body.w - (n - 1) * spacing(ctx, Size_Id::Spacing_X)) / n;
        // Only 16 widths are kept; the remainder entry must be among them.
        for (i32 i = 0; i < std::min(n - 1, 15); ++i) widths[count++] = Unit(-col);
    }
    widths[count++] = Unit(0);
    Unit h[] = {row_height};
    layout_set_row(ctx, std::span<const Unit>(widths, count), h, true);
    return n;
}

void layout_row_fit_texts(Context *ctx, std::span<const std::string_view> texts, bool wrap, i32 extra_width) {
    i32 widest = 0;
    for (std::string_view t : texts) widest = std::max(widest, measure_text(t, ctx->style.font(Font_Id::Font)));
    i32 w = widest + extra_width + 2 * ctx->style.size(Size_Id::Padding_X);
    const Layout &l = top(ctx);
    const Rect &last = ctx->last_rect;
    // Compares against the rect taken last, whichever widget took it. A last rect ending at 260, a
    // spacing of 4 and a width of 50 reach 314, so a body ending at 300 starts a new row.
    bool new_row = wrap && last.x + last.w + spacing(ctx, Size_Id::Spacing_X) + w >= l.body.x + l.body.w;
    Unit widths[] = {Unit(-w)};
    layout_set_row(ctx, widths, {}, new_row);
}

// A visible cell is pushed back for the widget to take. A hidden one stays used up, so the caller
// must skip its widget; the layout has grown by it either way, which keeps the scroll extent
// right. Margins widen the clip: with a clip ending at 300 and a margin of 50, a cell from 320 to
// 340 still counts.
bool is_next_rect_visible(Context *ctx, Unit margin_x, Unit margin_y) {
    Rect cell = layout_take_rect(ctx, true);
    i32 mx = unit_to_pixels(ctx, margin_x), my = unit_to_pixels(ctx, margin_y);
    Rect clip = ctx->clip_stack.empty() ? Rect{-100000, -100000, 200000, 200000} : ctx->clip_stack.back();
    bool visible = std::max(cell.x, clip.x - mx) < std::min(clip.x + clip.w + mx, cell.x + cell.w) &&
                   std::max(cell.y, clip.y - my) < std::min(clip.y + clip.h + my, cell.y + cell.h);
    if (visible) layout_push_rect(ctx, cell);
    return visible;
}

void fill_cell(Context *ctx, Color_Id color) {
    Rect cell = layout_take_rect(ctx, true);
    // Put back so that the next widget lands on the filled area. Taking it again adds no height,
    // since grow keeps maxima.
    layout_push_rect(ctx, cell);
    Rect clip = ctx->clip_stack.empty() ? Rect{0, 0, 100000, 100000} : ctx->clip_stack.back();
    // The fill spans the clip's width rather than the cell's; only its top and bottom come from
    // the cell.
    i32 x0 = std::max(0, clip.x), x1 = std::min(100000, clip.x + clip.w);
    i32 y0 = std::max(cell.y, clip.y), y1 = std::min(cell.y + cell.h, clip.y + clip.h);
    if (x1 > x0 && y1 > y0) draw_rect(ctx, {x0, y0, x1 - x0, y1 - y0}, ctx->style.color(color));
}

}  // namespace kui
