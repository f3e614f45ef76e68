// kui_dialog_box: the toolkit's modal question: a centred window with an optional icon, a
// bold heading, a dimmed message and one to three buttons; the chosen button's index goes to a
// callback once.
//
// Order: show_dialog when the question arises, dialog_box every frame inside the frame
// procedure (it draws only while the dialog is open), fini at shutdown.
//
// Thread rules: main thread only.
#pragma once

#include "kui/kui.h"

#include <string>
#include <string_view>
#include <vector>

namespace kui_dialog_box {

using core::i64;

struct Dialog_Box {
    bool open_requested = false;
    // Not copied: must stay valid while the dialog is shown. Text from "##" on is not shown;
    // the window's identity comes from "###dialog" whatever the title.
    std::string_view title;
    std::string heading;
    std::string message;
    std::string icon;  // empty: none
    // Index 0 is the primary button (right, also chosen by Return), 1 the one left of it, 2 a
    // third one at the far left. The labels are not copied.
    std::vector<std::string_view> buttons;
    void (*callback)(void *user_data, i64 index) = nullptr;
    void *user_data = nullptr;
};

// Opens a window above every other with its size and content size reset, to be placed in the
// middle of the platform window at its next begin (the dialog's own opening, and the shell's
// windows opened on request).
void open_window_centered(kui::Context *ctx, kui::Window *window);

// Replaces the texts and buttons and asks for the dialog to open (centred, on top) at the
// next dialog_box call. With no buttons the dialog shows one "OK".
void show_dialog(Dialog_Box *dialog, std::string_view title, std::string_view heading, std::string_view message,
                 std::string_view icon, std::span<const std::string_view> buttons,
                 void (*callback)(void *user_data, i64 index), void *user_data);
void dialog_box(kui::Context *ctx, Dialog_Box *dialog);
// Whether the dialog is open, or asked to open at the next dialog_box call.
bool dialog_showing(kui::Context *ctx, Dialog_Box *dialog);
void fini(Dialog_Box *dialog);

}  // namespace kui_dialog_box
