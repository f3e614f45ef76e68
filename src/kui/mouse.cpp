// Mouse messages from the platform: motion, buttons and the wheel.
#include "kui/kui.h"

#include <cmath>
#include <cstdlib>

namespace kui {

namespace {

// Button messages also come through here, so the stored position is current before the press or
// release is worked out.
void move_mouse(Io &io, const i32 pos[2]) {
    io.mouse_pos[0] = pos[0];
    io.mouse_pos[1] = pos[1];
    // Protection ends once either axis has moved the full delta from the press: with a delta of 4,
    // a move of (3, 3) keeps it and (4, 0) ends it. The drag then starts at the current position,
    // so the travel used up by the threshold is not part of the drag.
    if (io.mouse_drag_protection && (std::abs(pos[0] - io.mouse_pressed_pos[0]) >= io.drag_protection_delta ||
                                     std::abs(pos[1] - io.mouse_pressed_pos[1]) >= io.drag_protection_delta)) {
        io.mouse_drag_protection = false;
        io.mouse_drag_start_pos[0] = pos[0];
        io.mouse_drag_start_pos[1] = pos[1];
    }
}

}  // namespace

Capture_Change apply_mouse_message(Io &io, const Mouse_Message &m) {
    using Kind = Mouse_Message::Kind;
    switch (m.kind) {
        case Kind::Move:
            move_mouse(io, m.pos);
            return Capture_Change::None;
        case Kind::Button_Down: {
            move_mouse(io, m.pos);
            Mouse_Button button = m.button;
            // Alt must be the only modifier held. The flag makes the matching left release count
            // as Middle even if Alt was let go first.
            if (button == Mouse_Button::Left && io.use_middle_click_emulation &&
                io.modifiers == modifier_set({Modifier_Key::Alt})) {
                button = Mouse_Button::Middle;
                io.active_alt_press = true;
            }
            io.mouse_down.add(button);
            io.mouse_pressed.add(button);
            // Compares with the previous press, so it must run before that position is overwritten
            // below.
            bool near = std::abs(m.pos[0] - io.mouse_pressed_pos[0]) <= 2 &&
                        std::abs(m.pos[1] - io.mouse_pressed_pos[1]) <= 2;
            // A negative event time means there is none, and the message time stands in.
            const f64 at = m.event_time >= 0 ? m.event_time : m.time;
            const f64 since = at - io.last_click_time;
            // Presses of one button on one spot at 1.0, 1.3 and 1.8 count 1, 2, 1, since the last
            // gap is over 0.4. A time running backwards also restarts the count.
            if (button == io.last_mouse_button && near && since >= 0 && since <= 0.4)
                io.click_count += 1;
            else
                io.click_count = 1;
            io.last_click_time = at;
            io.mouse_pressed_pos[0] = m.pos[0];
            io.mouse_pressed_pos[1] = m.pos[1];
            io.last_mouse_press_time = m.time;
            io.last_mouse_button = button;
            io.mouse_drag_protection = true;
            return Capture_Change::Capture;
        }
        case Kind::Button_Up: {
            move_mouse(io, m.pos);
            Mouse_Button button = m.button;
            if (button == Mouse_Button::Left && io.active_alt_press) {
                io.active_alt_press = false;
                button = Mouse_Button::Middle;
            }
            io.mouse_down.remove(button);
            io.mouse_released.add(button);
            return Capture_Change::Release;
        }
        case Kind::Wheel: {
            // Truncation treats both directions alike: at scale 1, 100 gives 33 and -100 gives
            // -33.
            i32 v = i32(std::trunc(f64(m.wheel_delta) * f64(m.scale) / 3.0));
            if (io.modifiers == modifier_set({Modifier_Key::Shift}))
                io.scroll_delta[0] += v;
            else
                io.scroll_delta[1] += v;
            io.scroll_steps[1] += m.wheel_delta / 120;
            return Capture_Change::None;
        }
        case Kind::Horizontal_Wheel:
            io.scroll_delta[0] += i32(std::trunc(f64(m.wheel_delta) * f64(m.scale)));
            return Capture_Change::None;
    }
    return Capture_Change::None;
}

i32 drag_delta(const Io &io, bool begins, int axis) {
    // The first frame of a drag catches up on all travel since protection ended; later frames add
    // only their own movement.
    return begins ? io.mouse_pos[axis] - io.mouse_drag_start_pos[axis] : io.mouse_delta[axis];
}

bool begin_left_drag(const Io &io, bool pressed, bool *dragging) {
    Button_Set left;
    left.add(Mouse_Button::Left);
    // Left must be the only button down. Nothing here resets `*dragging`, so the caller clears it
    // when the drag ends.
    const bool begins = pressed && !*dragging && !io.mouse_drag_protection && io.mouse_down == left;
    if (begins) *dragging = true;
    return begins;
}

}  // namespace kui
