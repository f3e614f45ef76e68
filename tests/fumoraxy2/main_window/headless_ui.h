// A headless toolkit for the main window's widget tests.
#pragma once

#include "kui/kui.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace main_window_test {

// A headless toolkit with one full-size window; the body runs inside a layout on `body`.
// The window is laid out from its second frame on, so every body runs twice and the lookup
// holds the second frame.
struct Headless {
    kui::Context *ui = kui::create_context();
    Headless(double scale) {
        kui_renderer::Backend_Options o;
        o.backend = "null";
        EXPECT_TRUE(kui_renderer::init(&ui->renderer, o));
        kui::load_style_fonts(ui);
        ui->style.scale = scale;
        ui->io.window_size[0] = 1200, ui->io.window_size[1] = 800;
    }
    ~Headless() { kui::destroy_context(ui); }
    double time = 1;
    void frames(kui::Rect body, const std::function<void()> &fn, int count = 2) {
        window_frames(
            [&] {
                if (kui::begin_window(ui, "#view", {0, 0, 1200, 800},
                                      kui::Widget_Flags::No_Title | kui::Widget_Flags::No_Padding | kui::Widget_Flags::No_Move)) {
                    const kui::i32 none[2] = {0, 0};
                    kui::push_layout(ui, body, none);
                    fn();
                    kui::pop_layout(ui);
                    kui::end_window(ui);
                }
            },
            count);
    }
    // Frames of a window that opens itself (no "#view" around it); the lookup holds the last.
    void window_frames(const std::function<void()> &fn, int count = 3) {
        for (int frame = 0; frame < count; ++frame) {
            ui->lookup.active = frame == count - 1;
            time += 1.0 / 60;
            kui::begin_input_frame(ui, time);
            kui_renderer::reset_draw_list(ui->renderer.draw_list);
            ui->window_bounds = {0, 0, 1200, 800};
            fn();
            kui::end_frame(ui);
        }
    }
    // The texts drawn in the last looked-up frame, each followed by "|".
    std::string drawn_texts() const {
        std::string all;
        for (const kui::Lookup_Item &item : ui->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text) all += item.str + "|";
        return all;
    }
    // The mouse for the next frames, with the left button held or not.
    void mouse(int x, int y, bool down, double time) {
        kui::Mouse_Message m;
        m.pos[0] = x, m.pos[1] = y;
        m.time = time;
        kui::apply_mouse_message(ui->io, m);
        if (down == ui->io.mouse_down.has(kui::Mouse_Button::Left)) return;
        m.kind = down ? kui::Mouse_Message::Kind::Button_Down : kui::Mouse_Message::Kind::Button_Up;
        kui::apply_mouse_message(ui->io, m);
    }
    std::vector<const kui::Lookup_Item *> drawn(kui::Lookup_Item_Type type) const {
        std::vector<const kui::Lookup_Item *> out;
        for (const kui::Lookup_Item &item : ui->lookup.items)
            if (item.type == type) out.push_back(&item);
        return out;
    }
};

}  // namespace main_window_test
