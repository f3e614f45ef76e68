#include "frame_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kui::Mouse_Button;
using kui_test::Harness;
namespace I = kui::Interaction;
namespace F = kui::Widget_Flags;

const kui::Rect button_rect{10, 10, 100, 20};

TEST(Interaction, PressAndReleaseInOneFrame) {
    Harness h;
    h.move(50, 20);
    kui::u32 bits = 0;
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, I::Hovered);
    h.button(Mouse_Button::Left, true);
    h.button(Mouse_Button::Left, false);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, I::Hovered | I::Activated | I::Left_Click);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, I::Hovered | I::Deactivated);
    EXPECT_EQ(h.ctx->active_id, 0u);
}

TEST(Interaction, PressDragOffAndReleaseOutside) {
    Harness h;
    h.move(50, 20);
    kui::u32 bits = 0;
    h.frame([&] { h.widget(1, button_rect); });
    h.button(Mouse_Button::Left, true);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, I::Hovered | I::Activated);
    // Four pixels: still under drag protection, no Held.
    h.move(54, 20);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, I::Hovered);
    EXPECT_EQ(h.ctx->active_id, 1u);
    h.move(55, 20);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, I::Hovered | I::Held);
    // Off the widget: it stays active and held, the hover is lost.
    h.move(300, 300);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, I::Held | I::Hover_Lost);
    h.button(Mouse_Button::Left, false);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, I::Deactivated);  // released elsewhere: no click
}

TEST(Interaction, PressOutsideReleaseInside) {
    Harness h;
    kui::u32 bits = 0;
    h.move(300, 300);
    h.button(Mouse_Button::Left, true);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, 0u);
    h.move(50, 20);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, I::Hovered);
    h.button(Mouse_Button::Left, false);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits & (I::Left_Click | I::Activated), 0u);
}

// The widget was hovered at the end of the previous frame; the mouse leaves it and clicks
// elsewhere before the next frame.
TEST(Interaction, MoveOffAndClickInOneFrame) {
    Harness h;
    kui::u32 bits = 0;
    h.move(50, 20);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(h.ctx->hover_id, 1u);
    h.move(300, 300);
    h.button(Mouse_Button::Left, true);
    h.button(Mouse_Button::Left, false);
    h.frame([&] { bits = h.widget(1, button_rect); });
    EXPECT_EQ(bits, I::Hover_Lost);
    EXPECT_EQ(h.ctx->active_id, 0u);
}

// The mouse moves from a later widget onto an earlier one: the frame that takes the move already
// hovers the earlier one (what is hovered there decides, for instance, whether the window's title
// strip counts as empty).
TEST(Interaction, MoveOntoAnEarlierWidget) {
    const kui::Rect earlier{10, 10, 100, 20}, later{10, 100, 100, 20};
    Harness h;
    kui::u32 a = 0, b = 0;
    h.move(50, 110);
    for (int i = 0; i < 2; ++i)
        h.frame([&] {
            a = h.widget(1, earlier);
            b = h.widget(2, later);
        });
    ASSERT_EQ(b, I::Hovered);
    h.move(50, 20);
    h.frame([&] {
        a = h.widget(1, earlier);
        EXPECT_EQ(h.ctx->hover_id, 1u) << "hovered when it is drawn";
        b = h.widget(2, later);
    });
    EXPECT_EQ(a, I::Hovered);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(h.ctx->last_hover_id, 1u);
}

// Two overlapping icons, the later one hovered; a click makes it the selection, drawn disabled,
// and the mouse stays. The disabled one is not drawn hovered, and the one below takes the hover.
TEST(Interaction, AHoveredWidgetThatBecomesDisabledGivesUpTheHover) {
    Harness h;
    h.move(50, 20);
    kui::u32 a = 0, b = 0;
    for (int i = 0; i < 2; ++i)
        h.frame([&] {
            a = h.widget(1, button_rect);
            b = h.widget(2, button_rect);
        });
    ASSERT_EQ(b, I::Hovered);
    h.frame([&] {
        a = h.widget(1, button_rect);
        b = h.widget(2, button_rect, F::Disabled);
        EXPECT_NE(h.ctx->hover_id, 2u) << "the disabled widget, drawn after its call, looks hovered";
    });
    EXPECT_EQ(b, 0u);
    h.frame([&] {
        a = h.widget(1, button_rect);
        b = h.widget(2, button_rect, F::Disabled);
    });
    EXPECT_EQ(a, I::Hovered);
    EXPECT_EQ(h.ctx->last_hover_id, 1u);
}

TEST(Interaction, HoverPriority) {
    const struct {
        const char *name;
        kui::u64 first_flags, second_flags;
        kui::u64 winner;
    } cases[] = {
        {"the later widget wins", 0, 0, 2},
        {"priority wins against a later widget", F::Hover_Priority, 0, 1},
        {"both with priority: the later", F::Hover_Priority, F::Hover_Priority, 2},
        {"a disabled later widget takes nothing", 0, F::Disabled, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.move(50, 20);
        kui::u32 a = 0, b = 0;
        for (int i = 0; i < 2; ++i)
            h.frame([&] {
                a = h.widget(1, button_rect, c.first_flags);
                b = h.widget(2, button_rect, c.second_flags);
            });
        EXPECT_EQ(h.ctx->last_hover_id, c.winner);
        EXPECT_EQ(bool(a & I::Hovered), c.winner == 1);
        EXPECT_EQ(bool(b & I::Hovered), c.winner == 2);
    }
}

TEST(Interaction, ClipAndButtonHeldByAnother) {
    Harness h;
    h.move(50, 20);
    kui::u32 bits = 0;
    // Inside the rect but outside the clip: not hovered.
    h.frame([&] {
        h.ctx->clip_stack.push_back({0, 0, 40, 40});
        bits = h.widget(1, button_rect);
        h.ctx->clip_stack.pop_back();
    });
    EXPECT_EQ(bits, 0u);
    // Widget 2 holds the mouse; dragged over widget 1, which does not take the hover.
    auto ui = [&] {
        h.widget(2, {200, 200, 10, 10});
        bits = h.widget(1, button_rect);
    };
    h.move(205, 205);
    h.frame(ui);
    h.button(Mouse_Button::Left, true);
    h.frame(ui);
    EXPECT_EQ(h.ctx->active_id, 2u);
    h.move(50, 20);
    h.frame(ui);
    h.frame(ui);
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(h.ctx->active_id, 2u);
    EXPECT_NE(h.ctx->hover_id, 1u);
}

TEST(Interaction, TabMovesKeyboardFocus) {
    Harness h;
    kui::u64 focused = 0;
    auto ui = [&] {
        for (kui::u64 id = 1; id <= 3; ++id)
            if (h.widget(id, {0, int(id) * 30, 50, 20}, F::Focusable) & I::Activated) focused = id;
    };
    // Click the first field; it keeps the focus after the release.
    h.move(10, 35);
    h.frame(ui);
    h.button(Mouse_Button::Left, true);
    h.button(Mouse_Button::Left, false);
    h.frame(ui);
    EXPECT_EQ(focused, 1u);
    h.frame(ui);
    EXPECT_EQ(h.ctx->active_id, 1u);
    // Tab: the next field takes the focus in the same frame.
    h.key(kui::Key::Tab);
    h.frame(ui);
    EXPECT_EQ(focused, 2u);
    EXPECT_EQ(h.ctx->active_id, 2u);
    // Shift+Tab: no field holds it until the earlier one takes it in the next frame.
    h.ctx->io.modifiers = kui::modifier_set({kui::Modifier_Key::Shift});
    h.key(kui::Key::Tab);
    h.frame(ui);
    EXPECT_EQ(h.ctx->active_id, ~kui::u64(0));
    h.ctx->io.modifiers = {};
    h.frame(ui);
    EXPECT_EQ(focused, 1u);
    EXPECT_EQ(h.ctx->active_id, 1u);
    // A click elsewhere ends the focus.
    h.move(400, 400);
    h.button(Mouse_Button::Left, true);
    h.button(Mouse_Button::Left, false);
    h.frame(ui);
    EXPECT_EQ(h.ctx->active_id, 0u);
}

TEST(Interaction, EscapeDeactivates) {
    Harness h;
    h.move(10, 35);
    auto ui = [&] { h.widget(1, {0, 30, 50, 20}, F::Focusable | F::Escape_Deactivates); };
    h.frame(ui);
    h.button(Mouse_Button::Left, true);
    h.button(Mouse_Button::Left, false);
    h.frame(ui);
    EXPECT_EQ(h.ctx->active_id, 1u);
    h.key(kui::Key::Escape);
    h.frame(ui);
    EXPECT_EQ(h.ctx->active_id, 0u);
}

TEST(ResetInput, FrameAndFocusLoss) {
    Harness h;
    kui::Io &io = h.ctx->io;
    h.key(kui::Key::A);
    io.modifiers = kui::modifier_set({kui::Modifier_Key::Alt, kui::Modifier_Key::Ctrl});
    io.modifiers_released = kui::modifier_set({kui::Modifier_Key::Alt});
    io.text.push_back(U'x');
    io.dropped_files.push_back("/tmp/a.png");
    h.button(Mouse_Button::Right, true);
    io.scroll_delta[1] = 40;
    // A modifier released during the frame still counts for its key strokes until the end.
    h.frame([&] { EXPECT_TRUE(io.modifiers.has(kui::Modifier_Key::Alt)); });
    EXPECT_EQ(io.modifiers, kui::modifier_set({kui::Modifier_Key::Ctrl}));
    EXPECT_FALSE(io.key_pressed.has(kui::Key::A));
    EXPECT_TRUE(io.key_down.has(kui::Key::A));
    EXPECT_TRUE(io.text.empty());
    EXPECT_TRUE(io.dropped_files.empty());
    EXPECT_EQ(io.scroll_delta[1], 0);
    EXPECT_EQ(io.mouse_pressed.bits, 0u);
    EXPECT_EQ(io.last_input_time, h.time);  // a held button is input
    // Focus loss clears what is held.
    kui::reset_input(h.ctx, true);
    EXPECT_EQ(io.mouse_down.bits, 0u);
    EXPECT_EQ(io.key_down, kui::Key_Set{});
    EXPECT_EQ(io.modifiers.bits, 0u);
}

// A key let go in the frame it went down is held until that frame ends, so a widget that reads
// what is held sees a stroke quicker than a frame; one held from an earlier frame and let go now
// is not held in this one, and one let go and pressed again stays held.
TEST(ResetInput, AKeyLetGoInTheFrameItWentDownIsHeldUntilTheFrameEnds) {
    struct Case {
        const char *name;
        bool down_before;               // held since an earlier frame
        std::vector<bool> transitions;  // this frame's presses (true) and releases
        bool held_in_frame, held_after;
    };
    const Case cases[] = {
        {"tapped", false, {true, false}, true, false},
        {"tapped twice", false, {true, false, true, false}, true, false},
        {"let go and pressed again", false, {true, false, true}, true, true},
        {"held from before, let go", true, {false}, false, false},
        {"held from before, let go and pressed again", true, {false, true}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        kui::Io &io = h.ctx->io;
        if (c.down_before) {
            h.key(kui::Key::W);
            h.frame([] {});
        }
        for (bool down : c.transitions) kui::input_key(io, kui::Key::W, down, h.time);
        h.frame([&] { EXPECT_EQ(io.key_down.has(kui::Key::W), c.held_in_frame); });
        EXPECT_EQ(io.key_down.has(kui::Key::W), c.held_after);
        h.frame([] {});
        EXPECT_EQ(io.key_down.has(kui::Key::W), c.held_after);
    }
}

// A stroke or click whose press and release both land in one frame (a quick tap, or a slow
// frame) is input all the same: the project's undo snapshot waits for input to settle after it,
// and an edit made by the stroke's command would otherwise never be recorded.
TEST(ResetInput, APressReleasedInTheSameFrameCountsAsInput) {
    struct Case {
        const char *name;
        std::function<void(Harness &)> press_and_release;
        bool counts;
    };
    const Case cases[] = {
        {"key stroke with modifiers",
         [](Harness &h) {
             kui::Io &io = h.ctx->io;
             io.modifiers = kui::modifier_set({kui::Modifier_Key::Ctrl, kui::Modifier_Key::Alt});
             io.modifiers_released = io.modifiers;
             h.key(kui::Key::R);
             io.key_down.remove(kui::Key::R);
             io.key_released.add(kui::Key::R);
         },
         true},
        {"mouse click",
         [](Harness &h) {
             h.button(Mouse_Button::Left, true);
             h.button(Mouse_Button::Left, false);
         },
         true},
        {"modifier alone",
         [](Harness &h) {
             h.key(kui::Key::Left_Ctrl);
             h.ctx->io.key_down.remove(kui::Key::Left_Ctrl);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.frame([] {});
        const double before = h.ctx->io.last_input_time;
        c.press_and_release(h);
        h.frame([] {});
        if (c.counts)
            EXPECT_EQ(h.ctx->io.last_input_time, h.time);
        else
            EXPECT_EQ(h.ctx->io.last_input_time, before);
    }
}

TEST(EndFrame, WheelScrollsTheTargetPanelAndAClickRaisesTheWindow) {
    Harness h;
    kui::Panel scrolled;
    kui::Window back{.z_index = 1}, other{.z_index = 3};
    h.ctx->top_z_index = 3;
    h.ctx->io.scroll_delta[1] = -40;
    h.ctx->pending_hover_window = &back;
    h.button(Mouse_Button::Left, true);
    h.frame([&] { h.ctx->scroll_target = &scrolled; });
    EXPECT_EQ(scrolled.scroll_target[1], 40);
    EXPECT_EQ(back.z_index, 4);
    EXPECT_EQ(h.ctx->top_z_index, 4);
    EXPECT_EQ(other.z_index, 3);
    // With Ctrl held the wheel belongs to something else.
    h.ctx->io.modifiers = kui::modifier_set({kui::Modifier_Key::Ctrl});
    h.ctx->io.scroll_delta[1] = -40;
    h.frame([&] { h.ctx->scroll_target = &scrolled; });
    EXPECT_EQ(scrolled.scroll_target[1], 40);
}

}  // namespace
