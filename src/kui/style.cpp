// The built-in theme, the size, colour and font stacks, and clip rects.
#include "kui/kui.h"

#include <algorithm>
#include <cmath>

namespace kui {

namespace {

// Entries stand in the order of Size_Id. The assert below catches a missing or extra entry but not
// two swapped ones, so a new id needs its value at the same position here. The font and colour
// tables work the same way.
constexpr i32 theme_sizes[] = {8, 8, 8, 8, 1, 24, 24, 4, 8, 22, 26, 62, 32, 16, 145, 100, 160, 125, 90, 120, 0, 17, 13, 4, 6, 36};
static_assert(std::size(theme_sizes) == u32(Size_Id::Count));

constexpr i64 theme_font_sizes[] = {12, 12, 14, 14, 11, 11, 18, 18, 24, 24, 12, 12};
static_assert(std::size(theme_font_sizes) == u32(Font_Id::Count));

// RGBA, red in the highest byte as written.
constexpr u32 theme_colors[] = {
    0xffffffbe, 0xffffffff, 0xffffff60, 0x70bfffff, 0xffffff30, 0x252829ff, 0x202223ff, 0x1c1e20ff, 0x0e0f0fff, 0x202223ff,
    0x1a1b1dff, 0x00000000, 0x00000000, 0x1f2122ff, 0x36393aff, 0x00000000, 0x111112ff, 0x00000000, 0x000000b4, 0x00000028,
    0x70bfff96, 0xffffff12, 0x181a1cff, 0x323435ff, 0x1d1f21ff, 0xffffff12, 0xffffff1c, 0x143752ff, 0x000000b4, 0x00000000,
    0x00000000, 0x2c2e2fff, 0x2f3233ff, 0x0078d7ff, 0x0078d7ff, 0xe271c2ff, 0x8992974d, 0xf4c355ff, 0x37a7ffff, 0xf0928fff,
    0xff5555ff, 0xfec545ff, 0x63c270ff, 0x00000000, 0xffffffff, 0x000000ff, 0xff0f00ff, 0x00e600ff, 0x0089ffff, 0x899297ff,
    0xdde6ebff, 0x89929780, 0xe3e3e3ff, 0x00aaecff, 0x1b77f2ff, 0xec5a53ff, 0x347db6ff, 0x5865f2ff, 0xe17878ff,
    0x899297ff, 0xff9766ff, 0xff6796ff, 0x73c0feff, 0x8ce2ebff, 0xe25151ff, 0x63c16fff, 0x4588e5ff, 0xffe4a7ff, 0x6c6c6cff,
    0xc4c4c4ff, 0x85c45eff, 0x00000000, 0x59ffc8ff, 0x59ffc8ff, 0x8b8b90ff, 0x8b8b90ff, 0xff7ea6ff, 0xd68e66ff, 0x2ecdffff,
    0xe271c2ff, 0x8e9fffff, 0x808080ff, 0x2dbeebff, 0x8e9ffdff,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
static_assert(std::size(theme_colors) == u32(Color_Id::Count));

// Shifts take the bytes from the top down, so 0xffffffbe becomes 255, 255, 255 with an alpha of
// 190.
Color unpack(u32 rgba) { return {core::u8(rgba >> 24), core::u8(rgba >> 16), core::u8(rgba >> 8), core::u8(rgba)}; }

kui_renderer::Clip_Rect to_clip(Rect r) { return {f32(r.x), f32(r.y), f32(r.w), f32(r.h)}; }

}  // namespace

// Fills the size, colour and font size tables; the other members stay as Style constructs them.
Style default_theme() {
    Style s;
    for (u32 i = 0; i < u32(Size_Id::Count); ++i) s.sizes[i] = theme_sizes[i];
    for (u32 i = 0; i < u32(Color_Id::Count); ++i) s.colors[i] = unpack(theme_colors[i]);
    for (u32 i = 0; i < u32(Font_Id::Count); ++i) s.font_sizes[i] = theme_font_sizes[i];
    return s;
}

// The result is at least 1, so thin lines survive a small scale: 1 at scale 0.4 rounds to 0 and
// comes back as 1. Zero and negative input give 1 too, so a caller that needs 0 has to handle it
// first.
i32 scaled(const Context *ctx, f64 v) { return std::max(1, i32(std::round(v * ctx->style.scale))); }

// NaN gives 0, and the clamp keeps huge or infinite values inside the i32 range before the cast.
// Fractions are cut toward zero: -2.7 gives -2.
i32 to_pixel(f64 v) {
    if (std::isnan(v)) return 0;
    return i32(std::trunc(std::clamp(v, -1e9, 1e9)));
}

i32 unit_to_pixels(const Context *ctx, Unit unit) {
    switch (unit.kind) {
    case Unit::Kind::Size: return ctx->style.size(unit.size);
    case Unit::Kind::Pixels:
        // A negative count is a length already in real pixels and skips the scale: at scale 1.5,
        // Unit(-120) gives 120 while Unit(120) gives 180.
        if (unit.pixels < 0) return -unit.pixels;
        // Zero returns here because scaled would turn it into 1.
        if (unit.pixels == 0) return 0;
        return scaled(ctx, unit.pixels);
    case Unit::Kind::None: break;
    }
    return 0;
}

// The old entry is saved before it is overwritten, and value is resolved against the style as it
// stands, earlier pushes included. Sizes, colours and fonts have separate stacks, so pushes and
// pops need to nest only within one kind.
void push_size(Context *ctx, Size_Id id, Unit value) {
    ctx->size_stack.push_back({id, ctx->style.sizes[u32(id)]});
    ctx->style.sizes[u32(id)] = unit_to_pixels(ctx, value);
}

void pop_size(Context *ctx) {
    CORE_ASSERT(!ctx->size_stack.empty(), "pop_size without a matching push");
    Size_Stack_Item item = ctx->size_stack.back();
    ctx->size_stack.pop_back();
    // The item carries its id, so a pop undoes the latest push whatever it changed.
    ctx->style.sizes[u32(item.id)] = item.size;
}

void push_color(Context *ctx, Color_Id id, Color color) {
    ctx->color_stack.push_back({id, ctx->style.colors[u32(id)]});
    ctx->style.colors[u32(id)] = color;
}

void pop_color(Context *ctx) {
    CORE_ASSERT(!ctx->color_stack.empty(), "pop_color without a matching push");
    Color_Stack_Item item = ctx->color_stack.back();
    ctx->color_stack.pop_back();
    ctx->style.colors[u32(item.id)] = item.color;
}

// Swaps the pointer only; the font is neither loaded nor freed here and has to live until the pop.
void push_font(Context *ctx, Font_Id id, kui_renderer::Font *font) {
    ctx->font_stack.push_back({id, ctx->style.fonts[u32(id)]});
    ctx->style.fonts[u32(id)] = font;
}

void pop_font(Context *ctx) {
    CORE_ASSERT(!ctx->font_stack.empty(), "pop_font without a matching push");
    Font_Stack_Item item = ctx->font_stack.back();
    ctx->font_stack.pop_back();
    ctx->style.fonts[u32(item.id)] = item.font;
}

// Square wins over everything else. The Round flags narrow the set one after another, so Round_Top
// with Round_Left leaves the top left corner, and Round_Top with Round_Bottom leaves none.
kui_renderer::Rounded_Corners corners_of_flags(u64 flags) {
    using namespace kui_renderer;
    if (flags & Widget_Flags::Square) return 0;
    Rounded_Corners c = all_corners;
    if (flags & Widget_Flags::Round_Top) c &= Top_Left | Top_Right;
    if (flags & Widget_Flags::Round_Bottom) c &= Bottom_Right | Bottom_Left;
    if (flags & Widget_Flags::Round_Left) c &= Top_Left | Bottom_Left;
    if (flags & Widget_Flags::Round_Right) c &= Top_Right | Bottom_Right;
    return c;
}

i32 radius_of_flags(const Context *ctx, u64 flags) {
    if (flags & Widget_Flags::Square) return 0;
    return ctx->style.size((flags & Widget_Flags::Small_Radius) ? Size_Id::Corner_Radius2 : Size_Id::Corner_Radius);
}

// Each call needs one pop_clip_rect. The stack holds the rect after intersection, so a nested clip
// is tested against its parent alone and still stays within all the clips that parent was cut by.
void push_clip_rect(Context *ctx, Rect r, bool intersect, u64 flags) {
    using namespace kui_renderer;
    Rounded_Corners corners = corners_of_flags(flags);
    if (intersect && !ctx->clip_stack.empty()) {
        const Rect c = ctx->clip_stack.back();
        // A side cut off by the parent is now a straight edge inside the shape, so its two corners
        // turn square. Sides that merely touch the parent's edge keep theirs.
        if (r.x < c.x) corners &= Top_Right | Bottom_Right;
        if (r.y < c.y) corners &= Bottom_Right | Bottom_Left;
        if (r.x + r.w > c.x + c.w) corners &= Top_Left | Bottom_Left;
        if (r.y + r.h > c.y + c.h) corners &= Top_Left | Top_Right;
        i32 x0 = std::max(r.x, c.x), y0 = std::max(r.y, c.y);
        i32 x1 = std::min(r.x + r.w, c.x + c.w), y1 = std::min(r.y + r.h, c.y + c.h);
        // Rects that do not overlap give an empty rect instead of a negative size: x from 120 to
        // 150 in a parent ending at 100 gives width 0.
        r = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }
    ctx->clip_stack.push_back(r);
    Draw_List *list = ctx->renderer.draw_list;
    // Without a draw list the stack has still grown, so the matching pop stays balanced.
    if (!list) return;
    if (flags & Widget_Flags::Square) {
        add_clip_rect(list, to_clip(r), false);
    } else {
        // The renderer gets the rounding as a share of half the shorter side: radius 4 on a side
        // of 16 gives 0.5. A radius beyond half the side is capped at 1 below.
        f32 m = f32(std::min(r.w, r.h));
        // A degenerate rect would divide by zero: it clips everything away, square or not.
        f32 rounding = m > 0 ? f32(radius_of_flags(ctx, flags)) / m * 2.0f : 0.0f;
        add_clip_rect_rounded(list, to_clip(r), std::min(rounding, 1.0f), corners, false);
    }
}

void pop_clip_rect(Context *ctx) {
    CORE_ASSERT(!ctx->clip_stack.empty(), "pop_clip_rect without a matching push");
    ctx->clip_stack.pop_back();
    if (ctx->renderer.draw_list) kui_renderer::pop_clip_rect(ctx->renderer.draw_list);
}

// The map is searched by the address in node_type, which is never read through; a type that has no
// entry gets the text colour.
Color lookup_color(const Context *ctx, const std::unordered_map<const void *, Color_Id> &map, const void *node_type) {
    auto it = map.find(node_type);
    return ctx->style.color(it == map.end() ? Color_Id::Text : it->second);
}

}  // namespace kui
