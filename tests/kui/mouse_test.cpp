/*
 * Feeds hand-built mouse messages to kui::apply_mouse_message and checks the Io they leave behind,
 * with no context or window involved. The small builders make the messages; the tests apply them
 * in sequence and read buttons, positions, click counts, drag state and scroll from the Io. State
 * carries over from one message to the next, so the order of calls matters and table cases start
 * from a fresh Io. Time comes from the message alone, which keeps the click timing exact.
 */
#include "kui/kui.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kui::Mouse_Button;
using kui::Capture_Change;
using kui::Mouse_Message;
using Kind = Mouse_Message::Kind;

Mouse_Message down(Mouse_Button b, int x, int y, double t) {
    Mouse_Message m;
    m.kind = Kind::Button_Down;
    m.button = b;
    m.pos[0] = x, m.pos[1] = y;
    m.time = t;
    return m;
}
// Built from down() so that a release differs from its press in kind only.
Mouse_Message up(Mouse_Button b, int x, int y, double t) {
    Mouse_Message m = down(b, x, y, t);
    m.kind = Kind::Button_Up;
    return m;
}
// Sets no kind: the tests rely on a default Mouse_Message being a move.
Mouse_Message move(int x, int y) {
    Mouse_Message m;
    m.pos[0] = x, m.pos[1] = y;
    return m;
}
Mouse_Message wheel(Kind kind, int delta, float scale) {
    Mouse_Message m;
    m.kind = kind;
    m.wheel_delta = delta;
    m.scale = scale;
    return m;
}

// Click counting: each case is a list of presses (with their releases) and the counts seen
// after each press.
TEST(ApplyMouseMessage, ClickCounting) {
    // The count is the click_count expected right after this press, not a total for the case.
    struct Press {
        Mouse_Button button;
        int x, y;
        double t;
        long count;
    };
    struct Case {
        const char *name;
        std::vector<Press> presses;
    };
    // Time and distance are measured from the press before: the third click of the triple comes
    // 0.5 s after the first but 0.3 s after the second, and still counts. A gap of 0.3 s passes
    // and 0.41 s does not; 2 pixels off on both axes pass and 3 on one axis do not. A press that
    // fails starts again at 1, as does a change of button.
    const Case cases[] = {
        {"double click 0.3 s apart", {{Mouse_Button::Left, 10, 10, 1.0, 1}, {Mouse_Button::Left, 11, 9, 1.3, 2}}},
        {"triple click", {{Mouse_Button::Left, 10, 10, 1.0, 1}, {Mouse_Button::Left, 10, 10, 1.2, 2},
                          {Mouse_Button::Left, 12, 12, 1.5, 3}}},
        {"right press in between resets",
         {{Mouse_Button::Left, 10, 10, 1.0, 1}, {Mouse_Button::Right, 10, 10, 1.1, 1},
          {Mouse_Button::Left, 10, 10, 1.2, 1}}},
        {"too slow", {{Mouse_Button::Left, 10, 10, 1.0, 1}, {Mouse_Button::Left, 10, 10, 1.41, 1}}},
        {"too far", {{Mouse_Button::Left, 10, 10, 1.0, 1}, {Mouse_Button::Left, 13, 10, 1.1, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The Io remembers the last press, so sharing one between cases would let a case continue
        // the clicks of the one before.
        kui::Io io;
        for (const Press &p : c.presses) {
            // With one button in play, its press asks for the mouse capture and its release gives
            // it back.
            EXPECT_EQ(kui::apply_mouse_message(io, down(p.button, p.x, p.y, p.t)), Capture_Change::Capture);
            EXPECT_EQ(io.click_count, p.count);
            EXPECT_EQ(kui::apply_mouse_message(io, up(p.button, p.x, p.y, p.t)), Capture_Change::Release);
        }
    }
}

TEST(ApplyMouseMessage, PressReleaseAndDragProtection) {
    kui::Io io;
    kui::apply_mouse_message(io, down(Mouse_Button::Left, 100, 50, 2.0));
    EXPECT_TRUE(io.mouse_down.has(Mouse_Button::Left));
    EXPECT_TRUE(io.mouse_pressed.has(Mouse_Button::Left));
    EXPECT_EQ(io.mouse_pressed_pos[0], 100);
    EXPECT_EQ(io.mouse_pressed_pos[1], 50);
    EXPECT_EQ(io.last_mouse_press_time, 2.0);
    EXPECT_TRUE(io.mouse_drag_protection);
    // Four pixels keep the protection on either axis; five clear it.
    kui::apply_mouse_message(io, move(104, 46));
    EXPECT_TRUE(io.mouse_drag_protection);
    // Protection holds back the drag only; the pointer position follows at once.
    EXPECT_EQ(io.mouse_pos[0], 104);
    kui::apply_mouse_message(io, move(100, 55));
    // From the press at (100, 50) this is 0 pixels in x and 5 in y, so one axis is enough to end
    // the protection.
    EXPECT_FALSE(io.mouse_drag_protection);
    // The drag counts from where the protection ended, not from later moves of the same frame.
    kui::apply_mouse_message(io, move(130, 70));
    EXPECT_EQ(io.mouse_drag_start_pos[0], 100);
    EXPECT_EQ(io.mouse_drag_start_pos[1], 55);
    // 130 - 100 = 30 here and 70 - 55 = 15 below. Counted from the press, y would give 20.
    EXPECT_EQ(kui::drag_delta(io, true, 0), 30);
    EXPECT_EQ(kui::drag_delta(io, true, 1), 15);
    kui::apply_mouse_message(io, up(Mouse_Button::Left, 90, 60, 2.5));
    EXPECT_FALSE(io.mouse_down.has(Mouse_Button::Left));
    EXPECT_TRUE(io.mouse_released.has(Mouse_Button::Left));
    // A release carries a position of its own, and the pointer is moved to it without a separate
    // move message.
    EXPECT_EQ(io.mouse_pos[0], 90);
    EXPECT_EQ(io.mouse_pos[1], 60);
}

TEST(ApplyMouseMessage, AltLeftActsAsMiddle) {
    const struct {
        const char *name;
        bool emulation;
        kui::Modifier_Set mods;
        Mouse_Button expected;
    } cases[] = {
        {"alt with emulation", true, kui::modifier_set({kui::Modifier_Key::Alt}), Mouse_Button::Middle},
        {"alt without emulation", false, kui::modifier_set({kui::Modifier_Key::Alt}), Mouse_Button::Left},
        {"ctrl+alt is not alt alone", true,
         kui::modifier_set({kui::Modifier_Key::Alt, kui::Modifier_Key::Ctrl}), Mouse_Button::Left},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kui::Io io;
        io.use_middle_click_emulation = c.emulation;
        io.modifiers = c.mods;
        kui::apply_mouse_message(io, down(Mouse_Button::Left, 5, 5, 0));
        // Comparing the whole bit set also proves that Left is not held along with Middle.
        EXPECT_EQ(io.mouse_down.bits, 1u << unsigned(c.expected));
        EXPECT_EQ(io.last_mouse_button, c.expected);
        // The left release releases what the press held, even with Alt let go meanwhile.
        io.modifiers = {};
        // The message still names Left, yet in the emulated case Middle must be what goes up;
        // otherwise Middle would stay held once Alt is let go.
        kui::apply_mouse_message(io, up(Mouse_Button::Left, 5, 5, 0.1));
        EXPECT_EQ(io.mouse_down.bits, 0u);
        EXPECT_EQ(io.mouse_released.bits, 1u << unsigned(c.expected));
        EXPECT_FALSE(io.active_alt_press);
    }
}

TEST(ApplyMouseMessage, Wheel) {
    // A vertical delta of 120 scrolls 40 pixels times the scale, and the scale comes in before
    // truncation: 100 * 40 * 1.5 / 120 = 50, where truncating first would give 33 and then 49. The
    // fine delta gives -7 * 40 / 120 = -2.33, so -2. Steps are whole notches whatever the scale:
    // 100 / 120 is 0. A horizontal wheel uses another factor, 120 * 2 = 240 pixels, and adds no
    // steps.
    const struct {
        const char *name;
        Kind kind;
        int delta;
        float scale;
        kui::Modifier_Set mods;
        int scroll_x, scroll_y, steps_y;
    } cases[] = {
        {"one notch at scale 1", Kind::Wheel, 120, 1, {}, 0, 40, 1},
        {"one notch down at scale 2", Kind::Wheel, -120, 2, {}, 0, -80, -1},
        {"scale 1.5 truncates", Kind::Wheel, 100, 1.5f, {}, 0, 50, 0},
        {"a fine delta truncates toward zero", Kind::Wheel, -7, 1, {}, 0, -2, 0},
        {"shift turns it horizontal", Kind::Wheel, 240, 1, kui::modifier_set({kui::Modifier_Key::Shift}), 80, 0, 2},
        {"ctrl+shift stays vertical", Kind::Wheel, 120, 1,
         kui::modifier_set({kui::Modifier_Key::Shift, kui::Modifier_Key::Ctrl}), 0, 40, 1},
        {"horizontal wheel", Kind::Horizontal_Wheel, 120, 2, {}, 240, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kui::Io io;
        io.modifiers = c.mods;
        EXPECT_EQ(kui::apply_mouse_message(io, wheel(c.kind, c.delta, c.scale)), Capture_Change::None);
        EXPECT_EQ(io.scroll_delta[0], c.scroll_x);
        EXPECT_EQ(io.scroll_delta[1], c.scroll_y);
        // Horizontal steps stay 0 even when Shift turns the pixels sideways; the notches are then
        // still counted in the vertical entry.
        EXPECT_EQ(io.scroll_steps[0], 0);
        EXPECT_EQ(io.scroll_steps[1], c.steps_y);
    }
    // Two notches in one frame add up.
    kui::Io io;
    // Nothing clears the Io between the two messages, so 40 + 40 pixels and 1 + 1 steps remain.
    kui::apply_mouse_message(io, wheel(Kind::Wheel, 120, 1));
    kui::apply_mouse_message(io, wheel(Kind::Wheel, 120, 1));
    EXPECT_EQ(io.scroll_delta[1], 80);
    EXPECT_EQ(io.scroll_steps[1], 2);
}

}  // namespace
