// The built-in theme, the style stacks, unit resolution and clip rects with corner dropping.
#include "toolkit_harness.h"

namespace {

using kui::Color_Id;
using kui::Rect;
using kui::Size_Id;
using kui::Unit;
using kui_test::Toolkit;
namespace kr = kui_renderer;

// Alpha counts as well: Text, for one, is not fully opaque in the theme.
bool same(kui::Color a, kui::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(Style, ThemeTables) {
    kui::Style s = kui::default_theme();
    struct { Color_Id id; kui::Color c; } colors[] = {
        {Color_Id::Text, {0xff, 0xff, 0xff, 0xbe}},       {Color_Id::Background, {0x25, 0x28, 0x29, 0xff}},
        {Color_Id::Modal_Background, {0, 0, 0, 0xb4}},    {Color_Id::Accent, {0x00, 0x78, 0xd7, 0xff}},
        {Color_Id::Icon_Linkedin, {0x34, 0x7d, 0xb6, 0xff}}, {Color_Id::Panel_Icon, {0xe1, 0x78, 0x78, 0xff}},
        {Color_Id::Node_Export, {0x8e, 0x9f, 0xfd, 0xff}}, {Color_Id::Node_Particles, {0, 0, 0, 0}},
    };
    for (auto &c : colors) EXPECT_TRUE(same(s.color(c.id), c.c)) << int(c.id);
    struct { Size_Id id; int px; } sizes[] = {{Size_Id::Padding_X, 8}, {Size_Id::Content_Padding_Y, 24},
                                              {Size_Id::Title_Height, 32}, {Size_Id::Param_Width2, 0},
                                              {Size_Id::Scrollbar_Size, 17}, {Size_Id::Tool_Button_Size, 36}};
    for (auto &c : sizes) EXPECT_EQ(s.size(c.id), c.px) << int(c.id);
    EXPECT_EQ(s.font_sizes[int(kui::Font_Id::Font2_Bold)], 14);
    EXPECT_EQ(s.font_sizes[int(kui::Font_Id::Font_Mono_Bold)], 12);
    // Compared exactly with a double literal, so line_height has to be a double; 1.4 stored as a
    // float would not be equal.
    EXPECT_EQ(s.line_height, 1.4);
}

TEST(Style, UnitsAndSizeStack) {
    Toolkit t;
    kui::Context *ctx = t.ctx;
    ctx->style.scale = 1.5;
    // Positive units are scaled and halves round up: 1 * 1.5 = 1.5 gives 2, and 3 * 1.5 = 4.5
    // gives 5. A negative unit is a count of pixels that the scale leaves alone, so -3 gives 3.
    struct { Unit u; int px; } units[] = {{Unit(1), 2}, {Unit(3), 5}, {Unit(-3), 3}, {Unit(0), 0}, {Unit(), 0},
                                          {Unit(Size_Id::Divider), 1}};
    for (auto &c : units) EXPECT_EQ(kui::unit_to_pixels(ctx, c.u), c.px);
    kui::push_size(ctx, Size_Id::Corner_Radius, Unit(2));
    // The unit is turned into pixels when it is pushed: 2 * 1.5 = 3. Reading a size applies no
    // scale, which is why Padding_X is still 8 at the end.
    EXPECT_EQ(ctx->style.size(Size_Id::Corner_Radius), 3);
    kui::push_size(ctx, Size_Id::Padding_X, Unit(0));
    kui::push_size(ctx, Size_Id::Padding_X, Size_Id::Title_Padding_X);
    EXPECT_EQ(ctx->style.size(Size_Id::Padding_X), 16);
    kui::push_size(ctx, Size_Id::Padding_X, Size_Id::Padding_X);  // a slot set to itself keeps its value
    EXPECT_EQ(ctx->style.size(Size_Id::Padding_X), 16);
    // pop_size takes no id and undoes the latest push, so the count must match: three pops for
    // Padding_X, the push onto itself included, and then one for Corner_Radius.
    kui::pop_size(ctx), kui::pop_size(ctx), kui::pop_size(ctx), kui::pop_size(ctx);
    EXPECT_EQ(ctx->style.size(Size_Id::Padding_X), 8);
    EXPECT_EQ(ctx->style.size(Size_Id::Corner_Radius), 4);
    kui::push_color(ctx, Color_Id::Text, {1, 2, 3, 4});
    // Points the Font slot at another slot's font; after the pop the two slots must differ again.
    kui::push_font(ctx, kui::Font_Id::Font, ctx->style.font(kui::Font_Id::Font_Small_Bold));
    kui::pop_font(ctx), kui::pop_color(ctx);
    EXPECT_TRUE(same(ctx->style.color(Color_Id::Text), kui::default_theme().color(Color_Id::Text)));
    EXPECT_NE(ctx->style.font(kui::Font_Id::Font), ctx->style.font(kui::Font_Id::Font_Small_Bold));
}

TEST(Style, ClipRectsDropCornersWhereTheyStickOut) {
    struct Case {
        const char *name;
        Rect r;
        Rect clipped;
        kr::Rounded_Corners corners;
    };
    const Case cases[] = {
        {"inside keeps all four", {10, 10, 50, 50}, {10, 10, 50, 50}, kr::all_corners},
        {"out on the left", {-10, 10, 50, 50}, {0, 10, 40, 50}, kr::Top_Right | kr::Bottom_Right},
        {"out at the top", {10, -10, 50, 50}, {10, 0, 50, 40}, kr::Bottom_Right | kr::Bottom_Left},
        {"out right and bottom", {80, 80, 50, 50}, {80, 80, 20, 20}, kr::Top_Left},
        {"entirely outside", {200, 200, 10, 10}, {200, 200, 0, 0}, kr::Top_Left},
    };
    // A side that is cut loses both of its corners. For the rect at 80, the right side drops two
    // and the bottom two, one of them shared, which leaves Top_Left; its width is 100 - 80 = 20.
    for (const Case &c : cases) {
        Toolkit t;
        kui::push_clip_rect(t.ctx, {0, 0, 100, 100}, false, kui::Widget_Flags::Square);
        // The true makes this rect intersect the one below it on the stack. For the rect at 200
        // that would give a width of 100 - 200, which is held at 0 while the origin stays.
        kui::push_clip_rect(t.ctx, c.r, true, 0);
        EXPECT_EQ(t.ctx->clip_stack.back(), c.clipped) << c.name;
        const kr::Clip_Rect_Info &info = t.ctx->renderer.draw_list->clip_rect_stack.back();
        // A clip of no width shows nothing, so its corners are not compared.
        if (c.clipped.w > 0) { EXPECT_EQ(info.corners, c.corners) << c.name; }
        kui::pop_clip_rect(t.ctx);
        kui::pop_clip_rect(t.ctx);
    }
}

TEST(Style, LookupColorFallsBackToText) {
    Toolkit t;
    // Only the addresses matter, as the map is keyed by pointer; the values are never read.
    int emitter = 0, other = 0;
    std::unordered_map<const void *, Color_Id> map{{&emitter, Color_Id::Node_Emitter}};
    EXPECT_TRUE(same(kui::lookup_color(t.ctx, map, &emitter), t.ctx->style.color(Color_Id::Node_Emitter)));
    EXPECT_TRUE(same(kui::lookup_color(t.ctx, map, &other), t.ctx->style.color(Color_Id::Text)));
}

}  // namespace
