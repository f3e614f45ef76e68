// A toolkit context driven by scripted frames, for the toolkit's tests.
#pragma once

#include "kui/kui.h"

#include <functional>

namespace kui_test {

// The mouse messages the platform sends, at a frame time.
inline void send_mouse_move(kui::Io &io, double time, int x, int y) {
    kui::Mouse_Message m;
    m.pos[0] = x, m.pos[1] = y;
    m.time = time;
    kui::apply_mouse_message(io, m);
}
inline void send_mouse_button(kui::Io &io, double time, kui::Mouse_Button b, bool down) {
    kui::Mouse_Message m;
    m.kind = down ? kui::Mouse_Message::Kind::Button_Down : kui::Mouse_Message::Kind::Button_Up;
    m.button = b;
    m.pos[0] = io.mouse_pos[0], m.pos[1] = io.mouse_pos[1];
    m.time = time;
    kui::apply_mouse_message(io, m);
}

// Scripted frames: between frames the test moves the mouse, presses buttons and keys through
// the same mouse messages the platform sends; each frame runs a UI procedure between the frame
// start and end.
struct Harness {
    kui::Context *ctx = kui::create_context();
    double time = 10.0;
    kui::Panel panel{};

    ~Harness() { kui::destroy_context(ctx); }

    void move(int x, int y) { send_mouse_move(ctx->io, time, x, y); }
    void button(kui::Mouse_Button b, bool down) { send_mouse_button(ctx->io, time, b, down); }
    void key(kui::Key k) { kui::input_key(ctx->io, k, true, time); }
    void frame(const std::function<void()> &ui) {
        time += 1.0 / 60;
        kui::begin_input_frame(ctx, time);
        ctx->panel_stack.push_back(&panel);
        panel.focus_counter = 2;  // as a panel starts counting
        ui();
        ctx->panel_stack.pop_back();
        kui::end_frame(ctx);
    }
    kui::u32 widget(kui::u64 id, kui::Rect r, kui::u64 flags = 0) { return kui::update_interaction(ctx, id, r, flags); }
};

}  // namespace kui_test
