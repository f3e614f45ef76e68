// Windows and panels driven by scripted frames: hover across windows, title drag and the bounds
// clamp, resize handles, scrollbars and scroll smoothing, display texts.
#include "toolkit_harness.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using kui::Rect;
using kui::Unit;
using kui_test::Toolkit;
namespace F = kui::Widget_Flags;

void window(kui::Context *ctx, const char *name, Rect r, kui::u64 flags, const std::function<void()> &body = {}) {
    if (!kui::begin_window(ctx, name, r, flags)) return;
    if (body) body();
    kui::end_window(ctx);
}

TEST(Window, DisplayTexts) {
    struct { const char *name, *title, *label; } cases[] = {
        {"Layers##panel", "Layers", "Layers"}, {"A##B##C", "A##B", "A"}, {"Info###id", "Info", "Info"},
        {"Plain", "Plain", "Plain"},           {"##hidden", "", ""},     {"x###y##z", "x###y", "x"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(kui::title_display_text(c.name), c.title) << c.name;
        EXPECT_EQ(kui::label_display_text(c.name), c.label) << c.name;
    }
}

TEST(Window, AnchorsPlaceInsideThePlatformWindow) {
    struct { kui::Anchor a; int x, y; } cases[] = {
        {kui::Anchor::Center, 350, 251}, {kui::Anchor::Top, 350, 0},   {kui::Anchor::Left, 0, 251},
        {kui::Anchor::Bottom, 350, 503}, {kui::Anchor::Right, 701, 251}, {kui::Anchor::Top_Left, 0, 0},
        {kui::Anchor::Top_Right, 701, 0}, {kui::Anchor::Bottom_Left, 0, 503}, {kui::Anchor::Bottom_Right, 701, 503},
    };
    for (auto &c : cases) {
        kui::i32 p[2];
        kui::anchor_position(c.a, 1001, 703, 300, 200, p);
        EXPECT_EQ(p[0], c.x) << int(c.a);
        EXPECT_EQ(p[1], c.y) << int(c.a);
    }
}

TEST(Window, TheHigherWindowTakesTheHover) {
    Toolkit t;
    kui::u64 in_a = 0, in_b = 0;
    auto ui = [&] {
        window(t.ctx, "A", {100, 100, 300, 300}, F::No_Title, [&] {
            kui::layout_push_rect(t.ctx, {150, 150, 200, 100});
            kui::button(t.ctx, "a");
            in_a = t.ctx->last_id;
        });
        window(t.ctx, "B", {200, 120, 300, 300}, F::No_Title, [&] {
            kui::layout_push_rect(t.ctx, {200, 150, 200, 100});
            kui::button(t.ctx, "b");
            in_b = t.ctx->last_id;
        });
    };
    t.move(250, 200);
    t.frame(ui);
    t.frame(ui);
    EXPECT_EQ(t.ctx->hover_window, t.window("B"));
    EXPECT_EQ(t.ctx->hover_id, in_b);
    // A click raises A over B: it then wins the same point... only where the mouse is in A alone.
    t.move(120, 200);
    t.frame(ui);
    t.button(kui::Mouse_Button::Left, true);
    t.frame(ui);
    t.button(kui::Mouse_Button::Left, false);
    t.frame(ui);
    EXPECT_GT(t.window("A")->z_index, t.window("B")->z_index);
    t.move(250, 200);
    t.frame(ui);
    t.frame(ui);
    EXPECT_EQ(t.ctx->hover_window, t.window("A"));
    EXPECT_EQ(t.ctx->hover_id, in_a);
}

TEST(Window, AnAnimationStandsStillOnlyWhereAWindowAboveHidesIt) {
    // A back window and a front one over part of it; the animation clock of a rect in the back
    // window, read in the last of the frames. Standing still, it reads 0.
    struct Case {
        const char *what;
        Rect probe;
        kui::u64 front_flags = F::No_Title;
        bool front_below = false;   // the front window made first, so the back one rises over it
        bool front_closed = false;
        int frames_without_front = 0;
        bool still = false;
    };
    const Case cases[] = {
        {"the front window holds the whole rect", {150, 150, 50, 20}, F::No_Title, false, false, 0, true},
        {"under its title bar", {150, 102, 50, 10}, 0, false, false, 0, true},
        {"the rect reaches past its edge", {480, 150, 50, 20}},
        {"the rect beside it", {600, 150, 50, 20}},
        {"the front window is below", {150, 150, 50, 20}, F::No_Title, true},
        {"it has no background", {150, 150, 50, 20}, F::No_Title | F::No_Background},
        {"it was closed", {150, 150, 50, 20}, F::No_Title, false, true},
        // Not begun yet this frame, it may still be drawn after the back window.
        {"it was drawn in the last frame", {150, 150, 50, 20}, F::No_Title, false, false, 1, true},
        {"it was not drawn in the last two", {150, 150, 50, 20}, F::No_Title, false, false, 2},
    };
    for (const Case &c : cases) {
        Toolkit t;
        double clock = -1;
        bool with_front = true;
        auto front = [&] {
            if (with_front) window(t.ctx, "Front", {100, 100, 400, 300}, c.front_flags);
        };
        auto ui = [&] {
            if (c.front_below) front();
            window(t.ctx, "Back", {0, 0, 800, 600}, F::No_Title, [&] { clock = kui::animation_time(t.ctx, c.probe); });
            if (!c.front_below) front();
        };
        t.frame(ui);
        t.frame(ui);
        if (c.front_closed) t.window("Front")->open = false;
        with_front = c.frames_without_front == 0;
        for (int i = 0; i < std::max(c.frames_without_front, 1); ++i) t.frame(ui);
        EXPECT_EQ(clock, c.still ? 0.0 : t.time) << c.what;
    }
    // Outside every window nothing says what is above.
    Toolkit t;
    t.frame([&] { EXPECT_EQ(kui::animation_time(t.ctx, {0, 0, 10, 10}), t.time); });
}

TEST(Window, TheToolkitsAnimationsStandStillUnderAWindowThatHidesThem) {
    // Each animation drawn in a back window, with a dialog over it or without: hidden, ten more
    // frames must draw the same list, or the back end draws every one of them again; seen, they
    // must move (else the case shows nothing).
    struct Case {
        const char *what;
        std::function<void(kui::Context *)> draw;
        Rect start_at;  // clicked before the frames looked at, when not empty
    };
    std::string text = "some text";
    const Case cases[] = {
        {"the busy dots",
         [](kui::Context *ctx) {
             kui::layout_push_rect(ctx, {150, 150, 200, 20});
             kui::busy_indicator(ctx, "Working");
         },
         {}},
        {"the caret of an edited text box",
         [&](kui::Context *ctx) { (void)kui::textbox_raw(ctx, 42, {150, 150, 200, 28}, &text, "", 0); },
         {150, 150, 200, 28}},
        {"a pulsing highlight",
         [](kui::Context *ctx) { kui::draw_pulsing_highlight(ctx, {150, 150, 200, 40}, {200, 120, 40, 255}, 5); },
         {}},
    };
    for (const Case &c : cases) {
        for (const bool covered : {true, false}) {
            Toolkit t;
            t.add_icon("animation_curve_point", 10);  // the busy dots
            bool with_front = false;
            auto ui = [&] {
                window(t.ctx, "Back", {0, 0, 800, 600}, F::No_Title, [&] { c.draw(t.ctx); });
                if (with_front) window(t.ctx, "Front", {100, 100, 400, 300}, 0);
            };
            if (c.start_at.w > 0) t.click_at(c.start_at.x + c.start_at.w / 2, c.start_at.y + c.start_at.h / 2, ui);
            t.move(-100, -100);
            with_front = covered;
            // Past the opening of the dialog (its shadow grows for a fifth of a second).
            for (int i = 0; i < 20; ++i) t.frame(ui);
            const int changed = t.frames_drawn_anew(ui, 10);
            if (covered) EXPECT_EQ(changed, 0) << c.what << " under the dialog";
            else EXPECT_GT(changed, 0) << c.what << " in sight";
        }
    }
}

TEST(Window, TitleDragIsClampedOnlyAfterTheRelease) {
    Toolkit t;
    auto ui = [&] { window(t.ctx, "Drag", {100, 100, 300, 200}, 0); };
    t.move(150, 110);
    t.frame(ui);
    t.button(kui::Mouse_Button::Left, true);
    t.frame(ui);
    t.move(200, 130);
    t.frame(ui);
    EXPECT_EQ(t.window("Drag")->rect, (Rect{150, 120, 300, 200}));
    t.move(-500, 130);
    t.frame(ui);
    EXPECT_EQ(t.window("Drag")->rect.x, -550);  // not clamped while dragging
    t.button(kui::Mouse_Button::Left, false);
    t.frame(ui);
    EXPECT_EQ(t.window("Drag")->rect, (Rect{0, 120, 300, 200}));
    // The close button closes it; a closed window is not begun.
    t.frame(ui);
    t.click_at(300 - 16, 120 + 16, ui);
    EXPECT_FALSE(t.window("Drag")->open);
    EXPECT_FALSE(kui::begin_window(t.ctx, "Drag", {}, 0));
}

TEST(Window, ResizeHandles) {
    struct Case {
        const char *name;
        int grab[2], to[2];
        Rect expected;
    };
    const Case cases[] = {
        {"bottom right grows", {400, 300}, {450, 340}, {100, 100, 350, 240}},
        {"bottom left moves x", {100, 300}, {80, 310}, {80, 100, 320, 210}},
        {"top right moves y", {400, 100}, {410, 90}, {100, 90, 310, 210}},
        // The top-left handle keeps the bottom-right corner where it was, and stops at 180 x 120.
        {"top left stops at the minimum", {100, 100}, {390, 290}, {220, 180, 180, 120}},
    };
    for (const Case &c : cases) {
        Toolkit t;
        auto ui = [&] { window(t.ctx, "R", {100, 100, 300, 200}, F::Resizable | F::No_Title); };
        t.move(c.grab[0], c.grab[1]);
        t.frame(ui);
        t.frame(ui);
        t.button(kui::Mouse_Button::Left, true);
        t.frame(ui);
        t.move(c.to[0], c.to[1]);
        t.frame(ui);
        EXPECT_EQ(t.window("R")->rect, c.expected) << c.name;
        EXPECT_NE(t.ctx->io.mouse_cursor, kui::Mouse_Cursor::Default) << c.name;
    }
}

TEST(Window, ScaleChangeScalesTheRect) {
    Toolkit t;
    auto ui = [&] { window(t.ctx, "S", {10, 20, 300, 200}, F::No_Title); };
    t.frame(ui);
    t.ctx->style.scale = 2;
    t.frame(ui);
    EXPECT_EQ(t.window("S")->rect, (Rect{20, 40, 600, 400}));
}

// A window whose panel holds one widget `content` pixels tall, without padding.
struct Scrolling {
    Toolkit t;
    int content = 0;
    kui::u64 flags = F::No_Title | F::No_Padding;
    void ui() {
        window(t.ctx, "Scroll", {0, 0, 300, 200}, flags, [&] {
            Rect r = t.ctx->layout_stack.back().body;
            kui::layout_push_rect(t.ctx, {r.x, r.y, 10, content});
            kui::layout_take_rect(t.ctx);
        });
    }
    kui::Panel &panel() { return t.window("Scroll")->panel; }
};

TEST(Panel, ScrollbarAppearsOnePixelPastTheBody) {
    struct { int content; int body_w; } cases[] = {{200, 300}, {201, 283}};
    for (auto &c : cases) {
        Scrolling s;
        s.content = c.content;
        for (int i = 0; i < 3; ++i) s.t.frame([&] { s.ui(); });
        EXPECT_EQ(s.panel().last_body_size[0], c.body_w) << c.content;
    }
}

// A window's opening fade (the shadow grows in over 0.2 s, a modal's shade darkens over 0.15 s)
// is motion without input: the frames drawn while it lasts say so, and those after it do not. A
// window shown again after frames without it fades in again.
TEST(Window, OpeningFadeIsMotionUntilItEnds) {
    struct { const char *name; kui::u64 flags; std::vector<bool> fading; } cases[] = {
        {"shadow", F::No_Title, {true, true, true, false, false}},
        {"no shadow", F::No_Title | F::No_Shadow, {false, false, false, false, false}},
        {"modal shade", F::No_Title | F::No_Shadow | F::Modal, {true, true, false, false, false}},
        {"modal", F::No_Title | F::Modal, {true, true, true, false, false}},
    };
    for (auto &c : cases) {
        Toolkit t;
        auto run = [&] {
            std::vector<bool> seen;
            for (size_t i = 0; i < c.fading.size(); ++i) {
                t.frame([&] { window(t.ctx, "W", {100, 100, 300, 200}, c.flags); }, 0.08);
                seen.push_back(t.ctx->fading);
            }
            return seen;
        };
        // First shown after the program's first frames, as a window the program opens is.
        for (int i = 0; i < 2; ++i) t.frame([] {}, 0.08);
        EXPECT_EQ(run(), c.fading) << c.name;
        // Two frames without the window, then shown again.
        for (int i = 0; i < 2; ++i) t.frame([] {}, 0.08);
        EXPECT_FALSE(t.ctx->fading) << c.name;
        EXPECT_EQ(run(), c.fading) << c.name << ", shown again";
    }
}

TEST(Panel, ScrollSmoothingAndTheThumbDrag) {
    Scrolling s;
    s.content = 1000;
    for (int i = 0; i < 3; ++i) s.t.frame([&] { s.ui(); });
    EXPECT_FALSE(s.t.ctx->scrolling);
    s.panel().scroll_target[1] = 100;
    std::vector<int> seen;
    std::vector<bool> scrolling;
    for (int i = 0; i < 10; ++i) {
        s.t.frame([&] { s.ui(); });
        seen.push_back(s.panel().scroll[1]);
        scrolling.push_back(s.t.ctx->scrolling);
    }
    EXPECT_EQ(seen, (std::vector<int>{30, 51, 65, 75, 82, 87, 90, 93, 95, 100}));
    // Every frame short of the target asks for the next one; the one that reaches it does not.
    EXPECT_EQ(scrolling, (std::vector<bool>{true, true, true, true, true, true, true, true, true, false}));

    // The thumb: strip 200 high, content 1000; a 10-pixel drag moves the target 10 x 1000 / 166.
    s.panel().scroll[1] = 0;
    s.panel().scroll_target[1] = 0;
    s.t.frame([&] { s.ui(); });
    s.t.move(292, 40);  // on the thumb at the top of the strip
    s.t.frame([&] { s.ui(); });
    s.t.button(kui::Mouse_Button::Left, true);
    s.t.frame([&] { s.ui(); });
    s.t.move(292, 50);
    s.t.frame([&] { s.ui(); });
    EXPECT_EQ(s.panel().scroll_target[1], 60);
}

TEST(Panel, WheelGoesToTheOuterPanelWhenTheInnerIsAtItsEnd) {
    Toolkit t;
    kui::Panel *inner = nullptr, *outer = nullptr;
    auto ui = [&] {
        window(t.ctx, "Outer", {0, 0, 300, 300}, F::No_Title | F::No_Padding, [&] {
            outer = t.ctx->panel_stack.back();
            const Unit h[] = {Unit(100)};
            kui::layout_set_row(t.ctx, {}, h, true);
            kui::begin_panel(t.ctx, "inner", F::No_Padding);
            inner = t.ctx->panel_stack.back();
            const Unit tall[] = {Unit(500)};
            kui::layout_set_row(t.ctx, {}, tall, true);
            kui::layout_take_rect(t.ctx);
            kui::end_panel(t.ctx);
            const Unit tall2[] = {Unit(800)};
            kui::layout_set_row(t.ctx, {}, tall2, true);
            kui::layout_take_rect(t.ctx);
        });
    };
    t.move(50, 50);
    for (int i = 0; i < 3; ++i) t.frame(ui);
    outer->scroll[1] = 50, outer->scroll_target[1] = 50;
    t.frame(ui);
    t.move(50, 20);  // over the inner panel, which has moved up by 50
    t.frame(ui);
    t.ctx->io.scroll_delta[1] = 40;  // up: the inner panel is at its top already
    t.frame(ui);
    EXPECT_EQ(outer->scroll_target[1], 10);
    EXPECT_EQ(inner->scroll_target[1], 0);
    t.ctx->io.scroll_delta[1] = -40;  // down: the inner panel takes it
    t.frame(ui);
    EXPECT_EQ(inner->scroll_target[1], 40);
    EXPECT_EQ(outer->scroll_target[1], 10);
}

}  // namespace

namespace {

struct Owned {
    char *heap;  // freed by its finalizer; a leak shows under LeakSanitizer
    int value;
};
std::vector<std::string> *teardown_log;

TEST(TearDown, FinalizersRunInOrderWithTheWholeContext) {
    std::vector<std::string> log;
    teardown_log = &log;
    {
        kui_test::Toolkit t;
        kui::Context *ctx = t.ctx;
        t.frame([&] { window(ctx, "W", {0, 0, 300, 200}, 0); });
        auto fin = [](kui::Context *c, void *p) {
            auto *o = static_cast<Owned *>(p);
            bool whole = c->style.font(kui::Font_Id::Font) && c->renderer.draw_list && !c->window_state.empty() &&
                         !c->arena.blocks.empty() && c->style.size(kui::Size_Id::Padding_X) == 8;
            teardown_log->push_back(std::to_string(o->value) + (whole ? " whole" : " partial"));
            delete[] o->heap;
        };
        Owned *a = kui::get_state_object<Owned>(ctx, 100, fin);
        a->heap = new char[64], a->value = 1;
        Owned *b = kui::get_state_object<Owned>(ctx, 200, fin);
        b->heap = new char[64], b->value = 2;
    }
    EXPECT_EQ(log, (std::vector<std::string>{"1 whole", "2 whole"}));
    kui::destroy_context(nullptr);  // nothing to do
}

}  // namespace
