// Push buttons, icon toggles, menu rows, links and header rows, driven by scripted frames.
#include "widget_scene.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kui::Rect;
using kui::Unit;
using kui_test::Widget_Scene;
namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
using Item = kui::Lookup_Item_Type;

// Lays out one row of cells with the given widths; the scene bodies call it in every frame before
// the widgets that fill those cells.
void row(kui::Context *ctx, std::initializer_list<int> widths) {
    std::vector<Unit> w;
    for (int x : widths) w.push_back(Unit(x));
    kui::layout_set_row(ctx, w, {}, true);
}

bool has(const std::vector<std::string> &v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// With that rectangle, x runs from 24 to 144 and y from 24 to 46, so (40, 35) and (42, 35) are on
// the button and (400, 300) is well off it.
TEST(Buttons, AClickNeedsThePressAndTheReleaseOnTheButton) {
    // The button sits at (24, 24, 120, 22).
    struct { const char *what; int px, py, rx, ry; kui::u64 flags; int clicks; } cases[] = {
        {"press and release on it", 40, 35, 42, 35, 0, 1},
        {"released outside", 40, 35, 400, 300, 0, 0},
        {"pressed outside", 400, 300, 40, 35, 0, 0},
        {"disabled", 40, 35, 42, 35, F::Disabled, 0},
    };
    for (auto &c : cases) {
        int clicks = 0;
        // Collects the result bits of every frame, so a bit that a disabled button reports in just
        // one frame of the drag is still caught.
        kui::u32 seen = 0;
        Widget_Scene s;
        s.body = [&] {
            row(s.t.ctx, {120});
            kui::u32 r = kui::button(s.t.ctx, "Go", {}, c.flags);
            seen |= r;
            clicks += (r & I::Clicked) ? 1 : 0;
        };
        s.drag(c.px, c.py, c.rx, c.ry);
        EXPECT_EQ(clicks, c.clicks) << c.what;
        if (c.flags & F::Disabled) {
            EXPECT_EQ(seen, 0u) << "a disabled button reports nothing";
            // The pointer ends at (42, 35), over the button, yet a disabled one must not become
            // the hovered widget.
            EXPECT_EQ(s.t.ctx->hover_id, 0u);
        }
    }
}

TEST(Buttons, HiddenLabelPartsKeepTheirOwnIdentity) {
    kui::u32 r[3] = {};
    // Overwritten in every frame, so a check sees only what the last frame returned.
    Rect rects[3];
    Widget_Scene s;
    s.body = [&] {
        row(s.t.ctx, {120, 120, 120});
        const char *labels[] = {"Same##1", "Same##2", "##only"};
        for (int i = 0; i < 3; ++i) {
            r[i] = kui::button(s.t.ctx, labels[i]);
            rects[i] = s.t.ctx->last_rect;
        }
    };
    // A first frame is needed to fill in the rectangles that the clicks below aim at.
    s.frame();
    EXPECT_EQ(s.texts(), (std::vector<std::string>{"Same", "Same"})) << "\"##only\" shows no text";
    s.click_at(rects[1].x + 10, rects[1].y + 10);
    // A second click is scripted by hand so that the last frame run is the one that sees the
    // release; its result is what r holds when it is checked.
    s.t.button(kui::Mouse_Button::Left, true);
    s.frame();
    s.t.release();
    s.frame();
    EXPECT_TRUE(r[1] & I::Clicked);
    EXPECT_FALSE(r[0] & I::Clicked);
    s.click_at(rects[2].x + 10, rects[2].y + 10);
    s.t.button(kui::Mouse_Button::Left, true);
    s.frame();
    s.t.release();
    s.frame();
    EXPECT_TRUE(r[2] & I::Clicked) << "a label that is all hidden still has an id";
}

TEST(Buttons, ToggleShowsTheNewStateInTheFrameOfTheClick) {
    bool on = false;
    kui::u32 last = 0;
    std::vector<std::string> icons_at_click;
    Widget_Scene s;
    s.body = [&] {
        row(s.t.ctx, {22});
        // The first icon stands for off and the second for on, as the check after the click shows.
        last = kui::toggle_icon_button(s.t.ctx, "##lock", &on, "unlocked", "locked");
    };
    s.press_at(30, 30);
    s.t.release();
    s.frame();
    EXPECT_TRUE(on);
    // Compares the masked value with both bits, since a plain truth test would pass with only one
    // of them set.
    EXPECT_EQ(last & (I::Clicked | I::Changed), I::Clicked | I::Changed);
    EXPECT_TRUE(has(s.icons(), "locked"));
    // A frame without new input: the state stays on, but the change must not be reported again.
    s.frame();
    EXPECT_EQ(last & I::Changed, 0u) << "reported once";
}

// A "File" button that opens a menu on the press; the menu has two rows.
struct Menu_Scene : Widget_Scene {
    int clicked = 0;
    // Set only while the popup is open and kept afterwards, so the tests can still ask whether the
    // menu has closed.
    kui::Window *menu = nullptr;
    Rect item{};
    Menu_Scene() {
        // The body holds this scene's address, so a copied or moved scene would still run its body
        // on the old object.
        body = [this] {
            row(t.ctx, {120});
            // Reacts to Activated rather than Clicked, so the menu is already open while the mouse
            // button is held and the press can be dragged onto a row.
            if (kui::button(t.ctx, "File") & I::Activated) kui::open_popup(t.ctx, "menu");
            if (kui::begin_popup(t.ctx, "menu")) {
                menu = kui::current_window(t.ctx);
                kui::menu_item(t.ctx, "Open", "Ctrl+O");
                if (kui::menu_item(t.ctx, "Save") & I::Clicked) clicked += 1;
                // Has to be read straight after the "Save" row, before another widget replaces
                // last_rect; the tests aim at this rectangle.
                item = t.ctx->last_rect;
                kui::end_popup(t.ctx);
            }
        };
    }
};

TEST(MenuItem, PressOnTheTitleDraggedOntoARowClicksItAndClosesOnlyPopups) {
    Menu_Scene s;
    s.press_at(40, 35);
    s.frame();
    ASSERT_TRUE(s.menu && s.menu->open);
    // The mouse button is still down from the press on the title, so this is a drag, and the
    // release below is the only event that can click the row.
    s.t.move(s.item.x + 20, s.item.y + 10);
    s.frames(2);
    s.t.release();
    s.frame();
    EXPECT_EQ(s.clicked, 1);
    EXPECT_FALSE(s.menu->open);
    EXPECT_TRUE(s.t.window("Main")->open) << "windows that are not popups stay open";
}

TEST(MenuItem, AReleaseWithoutMovingIsNoSecondClick) {
    // Pressed on the row itself: the press and its release are one click, not two.
    Menu_Scene s;
    s.click_at(40, 35);
    s.frame();
    // The release over the title must leave the menu open, or there would be no row to click next.
    ASSERT_TRUE(s.menu->open);
    s.click_at(s.item.x + 20, s.item.y + 10);
    EXPECT_EQ(s.clicked, 1);
}

TEST(MenuItem, TheLabelGivesWayToTheShortcutText) {
    // In a narrow menu a long label is shortened before it reaches the shortcut text; a label
    // that fits is drawn whole.
    struct { const char *label; int width; bool whole; } cases[] = {
        {"Increment and Save", 190, false},
        {"Increment and Save", 400, true},
        {"Save", 190, true},
    };
    for (const auto &c : cases) {
        Widget_Scene s;
        s.body = [&] {
            row(s.t.ctx, {c.width});
            (void)kui::menu_item(s.t.ctx, c.label, "Alt+Shift+S");
        };
        s.frame();
        const kui::Lookup_Item *label = nullptr, *detail = nullptr;
        // Whatever text is not the shortcut is taken for the label, shortened or not, so the scene
        // must draw no other text.
        for (const kui::Lookup_Item &item : s.t.ctx->lookup.items) {
            if (item.type != Item::Text) continue;
            if (item.str == "Alt+Shift+S") detail = &item;
            else label = &item;
        }
        ASSERT_TRUE(label && detail) << c.label;
        // The label's right edge may touch the shortcut's left edge but not pass it.
        EXPECT_LE(label->rect.x + label->rect.w, detail->rect.x) << c.label << " at " << c.width;
        EXPECT_EQ(label->str == c.label, c.whole) << label->str;
    }
}

// An icon label shows its text whole where it fits between the icon's square and the padding,
// and else shortened as truncate_text shortens it for that room, at every width and alignment.
TEST(IconLabel, TextWholeOrShortenedForTheRoomBesideTheIcon) {
    kui_test::Toolkit t;
    kui::Context *ctx = t.ctx;
    // Turns on the record of drawn items, from which the shown text and its position are read.
    ctx->lookup.active = true;
    kui_renderer::Font *font = ctx->style.font(kui::Font_Id::Font);
    const int pad = ctx->style.size(kui::Size_Id::Padding_X), h = 24;
    for (std::string_view text : {"AVAWAY To Wavy Tower", "Émission de fumée", "Save"}) {
        const int full = kui::measure_text(text, font);
        for (const kui::u64 align : {kui::u64(0), F::Align_Center, F::Align_Right}) {
            // Runs from an empty cell to two pixels past the width where left-aligned text fits
            // whole. With a text 100 wide and a padding of 8, that would be 0 to 134, the text
            // fitting from 100 + 24 + 8 = 132 on.
            for (int w = 0; w <= full + h + pad + 2; ++w) {
                // Without this, items of earlier widths would pile up in the record and the draw
                // list would grow through the whole sweep.
                ctx->lookup.items.clear();
                kui_renderer::reset_draw_list(ctx->renderer.draw_list);
                kui::icon_label(ctx, 0, {100, 50, w, h}, text, "gear", {255, 255, 255, 255}, kui::Font_Id::Font, align);
                const kui::Lookup_Item *shown = nullptr;
                for (const kui::Lookup_Item &item : ctx->lookup.items)
                    if (item.type == Item::Text) shown = &item;
                ASSERT_NE(shown, nullptr) << text << " at " << w;
                // The text starts after the icon's square; the room is what is left to the padding.
                const std::string expected = kui::truncate_text(font, text, 100 + w - pad - shown->rect.x);
                ASSERT_EQ(shown->str, expected) << text << " at " << w << " aligned " << align;
                if (align == 0) { EXPECT_EQ(shown->rect.x, 100 + h); }
                if (expected == text && w >= full + h) {
                    const int left = shown->rect.x - h - 100, right = 100 + w - (shown->rect.x + full);
                    // An odd amount of free space can't be split evenly: 15 pixels become 7 and 8,
                    // hence the tolerance of one.
                    if (align == F::Align_Center) { EXPECT_LE(std::abs(left - right), 1) << text << " at " << w; }
                    if (align == F::Align_Right) { EXPECT_EQ(right, 0) << text << " at " << w; }
                }
            }
        }
    }
    // No size pushed during the sweep may be left on the stack, or it would affect widgets drawn
    // later.
    EXPECT_TRUE(ctx->size_stack.empty());
}

TEST(LinkButton, OpensOnlyWhatTheLinkRulesAllow) {
    struct { const char *url; std::vector<std::string> opened; } cases[] = {
        {"https://example.org/docs", {"https://example.org/docs"}},
        {"file:///etc/passwd", {}},
        {"javascript:alert(1)", {}},
    };
    for (auto &c : cases) {
        // Declared before the scene, so it outlives the callback that writes to it through udata.
        std::vector<std::string> opened;
        Widget_Scene s;
        s.t.ctx->io.udata = &opened;
        s.t.ctx->io.open_url = [](void *u, std::string_view url) {
            static_cast<std::vector<std::string> *>(u)->emplace_back(url);
            return true;
        };
        Rect row_rect{}, icon_rect{};
        s.body = [&] {
            row(s.t.ctx, {200});
            kui::link_button(s.t.ctx, "Documentation", c.url);
            // After the call, last_rect is the icon's square, not the whole row.
            icon_rect = s.t.ctx->last_rect;
        };
        s.click_at(40, 35);
        EXPECT_EQ(opened, c.opened) << c.url;
        row_rect = {24, 24, 200, 22};
        // The icon is a square as high as the row, at its right end: 24 + 200 - 22 = 202, so {202,
        // 24, 22, 22}.
        EXPECT_EQ(icon_rect, (Rect{row_rect.x + row_rect.w - row_rect.h, row_rect.y, row_rect.h, row_rect.h}));
        // The icon is drawn for refused links too; only the opening is held back.
        EXPECT_TRUE(has(s.icons(), "external_link_small"));
    }
}

TEST(AttentionButton, TheMessageShowsInATooltipOverTheIcon) {
    for (std::string message : {"", "Needs a camera"}) {
        Widget_Scene s;
        Rect icon_cell{};
        s.body = [&] {
            row(s.t.ctx, {400});
            kui::attention_button(s.t.ctx, "Render", "(3 warnings)", "node_render", message);
            // The last 30 pixels of the row: x = 24 + 400 - 30 = 394, so the pointer goes to x =
            // 409. Computed in the body, where the style's header height is at hand.
            icon_cell = {24 + 400 - 30, 24, 30, s.t.ctx->style.size(kui::Size_Id::Header_Height)};
        };
        s.frame();
        EXPECT_TRUE(s.drew_text("Render"));
        EXPECT_TRUE(s.drew_text("(3 warnings)"));
        // With an empty message there is neither an icon nor, further down, a tooltip, even with
        // the pointer at the same spot.
        EXPECT_EQ(has(s.icons(), "attention_small"), !message.empty()) << message;
        s.t.move(icon_cell.x + 15, icon_cell.y + icon_cell.h / 2);
        s.frames(3);
        bool tooltip_open = false;
        // The tooltip window is recognised by its z index, so the test needs neither its name nor
        // its id.
        for (auto &[id, w] : s.t.ctx->window_state)
            if (w->z_index == kui::tooltip_z_index && w->open) tooltip_open = true;
        EXPECT_EQ(tooltip_open, !message.empty()) << message;
    }
}

TEST(Checkbox, ClicksCaptionsAndTheDisabledBox) {
    struct { const char *label; kui::u64 flags; bool toggles; std::vector<std::string> texts; } cases[] = {
        {"Loop", 0, true, {"Loop"}},
        {"##box", 0, true, {}},
        {"Loop##2", F::Disabled, false, {"Loop"}},
    };
    for (auto &c : cases) {
        bool value = false;
        // Gathered over all frames of the click, because the bits may be gone again by the last
        // one.
        kui::u32 seen = 0;
        Widget_Scene s;
        s.body = [&] {
            row(s.t.ctx, {200});
            seen |= kui::checkbox(s.t.ctx, c.label, &value, {}, {}, c.flags);
        };
        s.click_at(30, 35);
        // The value starts as false, so one click makes it equal to the toggles column; a second
        // toggle within the click would show up here.
        EXPECT_EQ(value, c.toggles) << c.label;
        EXPECT_EQ((seen & (I::Clicked | I::Changed)) != 0, c.toggles) << c.label;
        EXPECT_EQ(s.texts(), c.texts) << c.label;
        EXPECT_TRUE(has(s.icons(), c.toggles ? "checkbox_true" : "checkbox_false"));
    }
}

TEST(Labels, LeaderOnlyWhereTheTextLeavesRoomAndWrappedCellsFitTheirLines) {
    Widget_Scene s;
    kui::Context *ctx = s.t.ctx;
    // Starts at -1, so a body that never ran can't pass for a label without a leader.
    int leader_vertices = -1;
    std::string text = "Opacity";
    // Captured by reference: changing it between frames changes the width of the row in the next
    // one.
    int cell = 300;
    Rect wrapped{};
    s.body = [&] {
        row(ctx, {cell});
        kui_renderer::Draw_List *list = ctx->renderer.draw_list;
        // The same text is drawn alone first and its vertices counted. What label_with_leader adds
        // beyond that number is the leader: if the text took 28 and the label 32, the leader would
        // be 4.
        kui::i64 before = list->vertex_len;
        (void)kui::draw_text_highlighted(ctx, {24, 24, cell, 22}, text, {}, 0);
        kui::i64 text_alone = list->vertex_len - before;
        before = list->vertex_len;
        kui::label_with_leader(ctx, text);
        leader_vertices = int(list->vertex_len - before - text_alone);
        row(ctx, {120});
        kui::label_wrapped(ctx, "one two three four five six seven eight", kui::Font_Id::Font);
        wrapped = ctx->last_rect;
    };
    s.frame();
    EXPECT_GT(leader_vertices, 0);
    cell = 10;  // the shortened text fills it
    s.frame();
    EXPECT_EQ(leader_vertices, 0) << "a text as wide as the cell has no leader";
    int lh = kui::line_height(ctx, kui::Font_Id::Font);
    // The cell must be a whole number of lines high, and more than one, since eight words don't
    // fit in a width of 120.
    EXPECT_EQ(wrapped.h % lh, 0);
    EXPECT_GT(wrapped.h / lh, 1);
}

}  // namespace
