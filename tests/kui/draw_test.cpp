// The drawing procedures, read back from the draw list's records: outlines, line thicknesses,
// text placement, the press ripple, link colours, icon states and the element lookup.
#include "toolkit_harness.h"

#include <cstring>
#include <vector>

namespace {

using kui::Rect;
using kui_test::records;
using kui_test::Toolkit;
using kui_test::word;
namespace kr = kui_renderer;
namespace F = kui::Widget_Flags;

// Keeps the first four floats of a record, its x, y, w and h, so that comparisons look at geometry
// alone. The record must have at least four floats.
std::vector<float> rect_of(const std::vector<float> &r) { return {r[0], r[1], r[2], r[3]}; }

TEST(Draw, RectOutlinePinwheel) {
    // Each strip stops short of the corner where the next one begins, so every corner is covered
    // exactly once and a translucent colour is not blended twice. At scale 1.5 the strips are 1.5
    // thick and 10 - 1.5 = 8.5 long.
    struct { double scale; std::vector<std::vector<float>> rects; } cases[] = {
        {1.0, {{0, 0, 9, 1}, {9, 0, 1, 9}, {1, 9, 9, 1}, {0, 1, 1, 9}}},
        {1.5, {{0, 0, 8.5f, 1.5f}, {8.5f, 0, 1.5f, 8.5f}, {1.5f, 8.5f, 8.5f, 1.5f}, {0, 1.5f, 1.5f, 8.5f}}},
    };
    for (auto &c : cases) {
        Toolkit t;
        t.ctx->style.scale = c.scale;
        // Resetting just before the call leaves only the outline's own records to compare.
        kr::reset_draw_list(t.ctx->renderer.draw_list);
        kui::draw_rect_outline(t.ctx, {0, 0, 10, 10}, {1, 2, 3, 4});
        std::vector<std::vector<float>> got;
        for (auto &r : records(t.ctx->renderer.draw_list, kr::Prim_Kind::Rect)) got.push_back(rect_of(r));
        EXPECT_EQ(got, c.rects) << c.scale;
    }
}

TEST(Draw, LineThicknessesFollowTheScale) {
    // The plain line rounds up (1.25 gives 2, 0.4 gives 1), while the dashed ones round to the
    // nearest (1.25 gives 1, 0.4 gives 0). The dash is four times the scale, rounded: 0.4 gives
    // 1.6 and so 2.
    struct { double scale; float line, dashed, outline_dashed, dash; } cases[] = {
        {1.25, 2, 1, 1, 5}, {0.5, 1, 1, 1, 2}, {0.4, 1, 0, 1, 2}, {1.0, 1, 1, 1, 4},
    };
    for (auto &c : cases) {
        Toolkit t;
        t.ctx->style.scale = c.scale;
        kr::Draw_List *l = t.ctx->renderer.draw_list;
        kr::reset_draw_list(l);
        const kui::i32 a[2] = {0, 0}, b[2] = {10, 0};
        kui::draw_line(t.ctx, a, b, {255, 255, 255, 255});
        kui::draw_dashed_line(t.ctx, a, b, {255, 255, 255, 255}, 3, 3);
        // Float 4 is the thickness in both kinds of record; dashed records go on with the dash
        // length in 5 and the gap in 6.
        EXPECT_EQ(records(l, kr::Prim_Kind::Line_AA).at(0)[4], c.line) << c.scale;
        EXPECT_EQ(records(l, kr::Prim_Kind::Dashed_Line).at(0)[4], c.dashed) << c.scale;
        // Without this reset the single dashed line above would be counted among the outline's
        // four sides.
        kr::reset_draw_list(l);
        kui::draw_rect_dashed_outline(t.ctx, {0, 0, 20, 20}, {255, 255, 255, 255});
        auto dashed = records(l, kr::Prim_Kind::Dashed_Line);
        ASSERT_EQ(dashed.size(), 4u);
        EXPECT_EQ(dashed[0][4], c.outline_dashed) << c.scale;
        EXPECT_EQ(dashed[0][5], c.dash) << c.scale;
        EXPECT_EQ(dashed[0][6], c.outline_dashed) << "the gap equals the thickness";
    }
}

TEST(Draw, TextInRectPlacement) {
    Toolkit t;
    kr::Font *font = t.ctx->style.font(kui::Font_Id::Font);
    // A centred text starts at w / 2 - trunc(width / 2); the baseline sits at
    // y + (h - trunc(lh * ch)) / 2 + trunc(0.8 * ch * lh).
    float width = kr::measure_text(font, "Centre");
    kui::i32 offset = 0, baseline = 0;
    t.ctx->lookup.active = true;
    kr::reset_draw_list(t.ctx->renderer.draw_list);
    (void)kui::draw_text_in_rect(t.ctx, {100, 50, 100, 24}, "Centre", {255, 255, 255, 255}, kui::Font_Id::Font,
                                 F::Align_Center);
    ASSERT_EQ(t.ctx->lookup.items.size(), 1u);
    // The recorded rect is in window coordinates, so taking off the cell's x of 100 leaves the
    // offset within the cell.
    offset = t.ctx->lookup.items[0].rect.x - 100;
    float ch = font->character_height;
    // The recorded top lies int(ch) above the baseline, so adding it back gives the baseline.
    baseline = t.ctx->lookup.items[0].rect.y + int(ch);
    EXPECT_EQ(offset, 50 - int(width * 0.5f));
    // Each term is truncated by itself, and merging them could shift the result by a pixel. With a
    // character height of 16 this is 50 + (24 - 22) / 2 + 17 = 68.
    EXPECT_EQ(baseline, 50 + (24 - int(1.4 * ch)) / 2 + int(0.8 * ch * 1.4));
}

TEST(Draw, PressRippleFadesAfterTheRelease) {
    // The alpha falls in a straight line from 10 to 0 over a quarter of a second: after 0.125 s
    // half is left, 5. At 0.25 s no record may be written at all.
    struct { double after; int alpha; } cases[] = {{0.125, 5}, {0.25, 0}, {0.0, 10}};
    for (auto &c : cases) {
        Toolkit t;
        kui::Context *ctx = t.ctx;
        // The state just after a release is set up by hand: widget 7 was pressed last, nothing is
        // active now, and the release happened at time 100.
        ctx->last_pressed_id = 7;
        ctx->active_id = 0;
        ctx->current_time = 100 + c.after;
        ctx->active_out_time = 100;
        kr::reset_draw_list(ctx->renderer.draw_list);
        kui::draw_widget_feedback(ctx, 7, {0, 0, 40, 20}, 0);
        auto rounded = records(ctx->renderer.draw_list, kr::Prim_Kind::Rect_Rounded);
        if (c.alpha == 0) {
            EXPECT_TRUE(rounded.empty()) << c.after;
        } else {
            ASSERT_EQ(rounded.size(), 1u) << c.after;
            // The alpha is the top byte of the packed colour.
            EXPECT_EQ(int(word(rounded[0][4]) >> 24), c.alpha) << c.after;
        }
    }
}

// The editors' rubber band is drawn while a drag lasts and fades out within a fifth of a second
// after it; before any drag nothing is drawn, also on a clock younger than that fifth.
TEST(Draw, RubberBandOnlyDuringAndJustAfterADrag) {
    Toolkit t;
    // At 0.05 s an end time of zero would lie less than a fifth of a second back and look like a
    // drag that had just ended, so the first check needs this early clock.
    t.time = 0.05;
    kui::Context *ctx = t.ctx;
    kui::Rect band{};
    bool selecting = false;
    kui::i64 drawn = 0;
    auto ui = [&] {
        kr::reset_draw_list(ctx->renderer.draw_list);
        if (kui::begin_window(ctx, "#editor", {0, 0, 400, 300}, F::No_Title)) {
            // The window draws into the same list, so only the growth during selection counts.
            const kui::i64 before = ctx->renderer.draw_list->vertex_len;
            kui::selection(ctx, &band, &selecting);
            drawn = ctx->renderer.draw_list->vertex_len - before;
            kui::end_window(ctx);
        }
    };
    t.move(50, 50);
    t.frame(ui);
    t.frame(ui);
    EXPECT_EQ(drawn, 0) << "no drag yet";
    t.button(kui::Mouse_Button::Left, true);
    t.frame(ui);
    t.move(150, 120);
    t.frame(ui);
    EXPECT_TRUE(selecting);
    // The band runs from the press at (50, 50) to the pointer at (150, 120), hence 100 by 70.
    EXPECT_EQ(band, (Rect{50, 50, 100, 70}));
    EXPECT_GT(drawn, 0);
    t.release();
    t.frame(ui);
    EXPECT_FALSE(selecting);
    EXPECT_GT(drawn, 0) << "fading";
    t.frame(ui, 0.25);
    EXPECT_EQ(drawn, 0) << "faded out";
}

TEST(Draw, BezierColourIsMadeOpaqueOverBlack) {
    Toolkit t;
    kr::Draw_List *l = t.ctx->renderer.draw_list;
    kr::reset_draw_list(l);
    const kui::i32 a[2] = {0, 0}, b[2] = {100, 80};
    kui::draw_bezier_curve(t.ctx, a, b, {200, 100, 50, 128}, -1);
    auto segments = records(l, kr::Prim_Kind::Poly_Line_AA);
    ASSERT_EQ(segments.size(), 32u);
    kui::u32 c = 0;
    // The colour's place in the record is left open: the first eight words are searched, and c
    // stays 0 if none matches. Each channel is scaled by 128 / 255, so 200, 100, 50 become 100,
    // 50, 25, packed with red in the lowest byte.
    for (int k = 0; k < 8 && !c; ++k) c = word(segments[0][std::size_t(k)]) == 0xff193264u ? 0xff193264u : 0;
    EXPECT_EQ(c, 0xff193264u) << "(100, 50, 25, 255)";
    kr::reset_draw_list(l);
    kui::draw_bezier_curve(t.ctx, a, b, {200, 100, 50, 0}, -1);
    EXPECT_EQ(l->vertex_len, 0);
}

TEST(Draw, IconStatesAndTheLookup) {
    Toolkit t;
    kui::Context *ctx = t.ctx;
    kui::Icon icon;
    icon.id = "gear";
    icon.size[0] = icon.size[1] = 16;
    ctx->icons.texture_data[0]["gear"] = icon;
    ctx->icons.texture_data[0]["kui_placeholder"] = icon;
    ctx->icons.colors["gear"] = {kui::Color_Id::Icon1, kui::Color_Id::Icon2, kui::Color_Id::Accent};
    kr::Draw_List *l = ctx->renderer.draw_list;
    auto tint = [&](kui::u64 id, kui::u64 flags, const char *name) {
        kr::reset_draw_list(l);
        kui::draw_widget_icon(ctx, id, {0, 0, 20, 20}, name, flags);
        // at(0) throws if no textured record was drawn, so a missing icon fails the test instead
        // of reading past the end.
        return word(records(l, kr::Prim_Kind::Rect_Textured).at(0)[8]);
    };
    auto packed = [](kui::Color c) { return kui::u32(c.r) | kui::u32(c.g) << 8 | kui::u32(c.b) << 16 | kui::u32(c.a) << 24; };
    ctx->hover_id = 5;
    // Widget 5 is hovered and takes the second colour, Disabled wins over the hover, and an id
    // that is not hovered takes the first colour.
    EXPECT_EQ(tint(5, 0, "gear"), packed(ctx->style.color(kui::Color_Id::Icon2)));
    EXPECT_EQ(tint(5, F::Disabled, "gear"), packed(ctx->style.color(kui::Color_Id::Dimmer)));
    EXPECT_EQ(tint(0, 0, "gear"), packed(ctx->style.color(kui::Color_Id::Icon1)));
    // No icon has this name, yet something must still be drawn, in a fixed pink rather than a
    // style colour.
    EXPECT_EQ(tint(0, 0, "missing"), packed({255, 40, 127, 255}));

    // The lookup: a rect on a higher layer removes what it covers on lower ones; tooltips record nothing.
    ctx->lookup.active = true;
    // These windows exist only to give the recorded items a z index. They are locals, so the stack
    // must drop its pointers to them before the test returns.
    kui::Window low{.z_index = 2}, high{.z_index = 5}, tip{.z_index = kui::tooltip_z_index};
    ctx->window_stack.push_back(&low);
    kui::draw_rect(ctx, {10, 10, 5, 5}, {});
    kui::draw_rect(ctx, {100, 100, 5, 5}, {});
    ctx->window_stack.back() = &tip;
    const kui::i32 at[2] = {0, 20};
    (void)kui::draw_text(ctx, at, "tip", {}, kui::Font_Id::Font);
    ctx->window_stack.back() = &high;
    kui::draw_rect(ctx, {0, 0, 50, 50}, {});
    ctx->window_stack.pop_back();
    // The rect at (10, 10) lies inside the later one on layer 5 and is removed, the one at (100,
    // 100) lies outside and stays, and the tooltip text was never recorded. That leaves two items.
    ASSERT_EQ(ctx->lookup.items.size(), 2u);
    EXPECT_EQ(ctx->lookup.items[0].rect, (Rect{100, 100, 5, 5}));
    EXPECT_EQ(ctx->lookup.items[1].zindex, 5);
}

}  // namespace
