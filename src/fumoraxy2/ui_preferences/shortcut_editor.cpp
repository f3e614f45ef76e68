// The preferences' Shortcuts section: every command of the built-in key map with the strokes
// bound to it now, and buttons to add a stroke, restore a command's defaults or remove its
// strokes; the bindings reach config.ini's "Shortcuts" section at shutdown.
#include "fumoraxy2/ui_preferences/ui_preferences.h"

#include "core/format.h"
#include "fumoraxy2/export_simulation/export_simulation.h"

#include <algorithm>

namespace main {

namespace I = kui::Interaction;

std::string_view preferences_pending_command;

namespace {

void row(kui::Context *ui, std::initializer_list<kui::Unit> widths, kui::Unit height) {
    const kui::Unit heights[] = {height};
    kui::layout_set_row(ui, std::span(widths.begin(), widths.size()), heights, true);
}

void open_capture_window(kui::Context *ui) {
    kui::Window *w = kui::get_window_by_id(ui, kui::get_id(ui, "add_shortcut"), 0);
    w->open = true;
    w->z_index = ++ui->top_z_index;
    w->pending_position = true;
    w->pending_anchor = kui::Anchor::Center;
    w->pending_offset[0] = w->pending_offset[1] = 0;
}

// Strokes typed while the capture window was still on screen, after the one it took: those
// the next frame brings (they came while the last picture with the window was being made), and
// any the platform still holds back for the frames after it (it hands out one stroke a frame).
// Until a frame finds nothing more waiting, no widget and no shortcut gets the keyboard.
bool capture_draining = false;

void hold_keyboard_for_capture(kui::Context *ui, bool hold) {
    capture_draining = hold;
    if (hold) {
        ui->active_id = 1;
        ui->updated_active = true;
    } else {
        ui->active_id = 0;
    }
}

// The stroke captured for a command while another command has it, until the question about
// moving it is answered.
std::string contested_stroke;
std::string contested_command;

void contested_stroke_answered(void *user, i64 button) {
    if (button == 0) (void)kui::add_shortcut(static_cast<kui::Context *>(user), contested_stroke, contested_command);
}

// The stroke goes to the pending command; one another command has moves only once the user
// has said so, in a question that names the command that loses it.
void bind_captured_stroke(kui::Context *ui, kui::Key_Stroke stroke) {
    const std::string text = kui::key_stroke_to_string(stroke);
    const auto &items = ui->io.shortcuts.registered;
    const auto held = std::find_if(items.begin(), items.end(), [&](const kui::Shortcut_Item &i) { return i.key_stroke == stroke; });
    if (held == items.end() || held->command == preferences_pending_command) {
        (void)kui::add_shortcut(ui, text, preferences_pending_command);
        return;
    }
    contested_stroke = text;
    contested_command = std::string(preferences_pending_command);
    const std::string loser = kui::identifier_to_label(held->command);
    const std::string winner = kui::identifier_to_label(preferences_pending_command);
    show_dialog({.title = "Shortcut In Use",
                 .heading = core::format("%v is the shortcut of \"%v\".", text, loser),
                 .message = core::format("Move it to \"%v\"? \"%v\" then has no %v.", winner, loser, text),
                 .icon = "popup_warning",
                 .buttons = {"Move", "Cancel"},
                 .callback = contested_stroke_answered,
                 .user = ui});
}

// One stroke pressed while the window is open goes to the pending command; nothing else
// takes the mouse or keys meanwhile. Escape alone backs out, as the window says: it closes the
// window and binds nothing, so no command is given a bare Escape here (with a modifier it is a
// stroke like any other).
void capture_window(kui::Context *ui) {
    // Held since this frame began: its strokes performed nothing.
    if (capture_draining) hold_keyboard_for_capture(ui, ui->io.input_waiting);
    kui::push_size(ui, kui::Size_Id::Content_Padding_X, kui::Unit(16));
    kui::push_size(ui, kui::Size_Id::Content_Padding_Y, kui::Unit(16));
    // Wide enough for the 200 px text column inside its padding.
    const kui::Rect first{0, 0, kui::scaled(ui, 232), kui::scaled(ui, 78)};
    namespace F = kui::Widget_Flags;
    if (kui::begin_window(ui, "add_shortcut", first, F::No_Create | F::No_Title | F::No_Scroll_X | F::No_Scroll_Y)) {
        ui->active_id = 1;
        ui->updated_active = true;
        row(ui, {kui::Unit(200)}, kui::Unit(8));
        kui::label_wrapped(ui,
                           core::format("Press shortcut to map to \"%v\"...", kui::identifier_to_label(preferences_pending_command)),
                           kui::Font_Id::Font);
        kui::push_color(ui, kui::Color_Id::Text, ui->style.color(kui::Color_Id::Text_Dim));
        kui::label_wrapped(ui, "Escape cancels", kui::Font_Id::Font);
        kui::pop_color(ui);
        const kui::Key_Stroke stroke = ui->io.pressed_key_stroke;
        if (stroke.key != kui::Key::Invalid) {
            const bool backed_out = stroke.key == kui::Key::Escape && stroke.modifiers == kui::Modifier_Set{};
            if (!backed_out) bind_captured_stroke(ui, stroke);
            kui::current_window(ui)->open = false;
            hold_keyboard_for_capture(ui, true);
        }
        kui::end_window(ui);
    }
    kui::pop_size(ui);
    kui::pop_size(ui);
}

void reset_dialog_answered(void *user, i64 button) { reset_shortcuts_confirmed(static_cast<kui::Context *>(user), button); }

}  // namespace

std::vector<Shortcut_Editor_Row> shortcut_editor_rows(const kui::Shortcuts &shortcuts, std::string_view search) {
    std::vector<Shortcut_Editor_Row> rows;
    for (const Key_Map_Row &r : DEFAULT_KEY_MAP) {
        if (std::any_of(rows.begin(), rows.end(), [&](const Shortcut_Editor_Row &e) { return e.command == r.command; }))
            continue;
        kui::Search_Result match = kui::search_match(r.command, search);
        if (!match.matched) continue;
        Shortcut_Editor_Row entry{r.command, std::move(match.ranges), {}};
        for (const kui::Shortcut_Item &item : shortcuts.registered) {
            if (item.command != r.command) continue;
            if (!entry.key_text.empty()) entry.key_text += "     ";
            entry.key_text += kui::key_stroke_to_string(item.key_stroke);
        }
        rows.push_back(std::move(entry));
    }
    return rows;
}

void remove_command_shortcuts(kui::Shortcuts *shortcuts, std::string_view command) {
    std::erase_if(shortcuts->registered, [&](const kui::Shortcut_Item &i) { return i.command == command; });
}

void reset_command_shortcuts(kui::Context *ui, std::string_view command) {
    remove_command_shortcuts(&ui->io.shortcuts, command);
    for (const Key_Map_Row &r : DEFAULT_KEY_MAP)
        if (r.command == command) (void)kui::add_shortcut(ui, r.key_stroke, r.command);
}

void reset_shortcuts_confirmed(kui::Context *ui, i64 button) {
    if (button != 0) return;
    ui->io.shortcuts.registered.clear();
    add_default_shortcuts(ui);
}

void ui_preferences_shortcuts(kui::Context *ui) {
    row(ui, {kui::Unit(0)}, kui::Unit(0));
    kui::push_size(ui, kui::Size_Id::Padding_X, kui::Unit(0));
    const kui::Rect list_cell = kui::layout_take_rect(ui, false);
    kui::pop_size(ui);
    const kui::Rect bar{list_cell.x, list_cell.y + list_cell.h - kui::scaled(ui, 30), list_cell.w, kui::scaled(ui, 30)};
    kui::layout_push_rect(ui, {list_cell.x, list_cell.y, list_cell.w, list_cell.h - bar.h});
    kui::begin_panel(ui, "#panel", 0);
    kui::push_layout_inset(ui, kui::Unit(kui::Size_Id::Padding_X), kui::Unit(0));

    // 1. What to list, built anew every frame.
    const std::vector<Shortcut_Editor_Row> rows = shortcut_editor_rows(ui->io.shortcuts, preferences_search_text);
    kui::push_size(ui, kui::Size_Id::Spacing_Y, kui::Unit(0));
    kui::push_size(ui, kui::Size_Id::Spacing_X, kui::Unit(0));
    row(ui, {kui::Unit(190), kui::Unit(0), kui::Unit(22), kui::Unit(22), kui::Unit(22)}, kui::Unit(kui::Size_Id::Menu_Item_Height));
    bool add_pressed = false;
    std::string_view to_reset, to_delete;
    for (usize n = 0; n < rows.size(); n++) {
        const Shortcut_Editor_Row &r = rows[n];
        (void)kui::push_id(ui, r.command);
        // Every other row shaded, starting with the first listed.
        if (n % 2 == 0) kui::fill_cell(ui, kui::Color_Id::Background3);
        const std::string label = kui::identifier_to_label(r.command);
        (void)kui::draw_text_highlighted(ui, kui::layout_take_rect(ui, true), label, r.ranges, 0);
        (void)kui::draw_text_in_rect(ui, kui::layout_take_rect(ui, true), r.key_text, ui->style.color(kui::Color_Id::Text_Dim),
                                     kui::Font_Id::Font, 0);
        if (kui::button(ui, "##add", "add_button") & I::Clicked) {
            preferences_pending_command = r.command;
            add_pressed = true;
        }
        kui::tooltip(ui, "Add a new shortcut for this command");
        if (kui::button(ui, "##reset", "reset") & I::Clicked) to_reset = r.command;
        kui::tooltip(ui, "Reset shortcut to default");
        if (kui::button(ui, "##delete", "delete") & I::Clicked) to_delete = r.command;
        kui::tooltip(ui, "Remove all shortcuts for this command");
        kui::pop_id(ui);
    }
    kui::pop_size(ui);
    kui::pop_size(ui);
    if (!to_reset.empty()) reset_command_shortcuts(ui, to_reset);
    if (!to_delete.empty()) remove_command_shortcuts(&ui->io.shortcuts, to_delete);
    kui::pop_layout(ui);
    kui::end_panel(ui);

    // The capture window, while the section shows.
    if (add_pressed) open_capture_window(ui);
    capture_window(ui);

    // The bottom bar.
    kui::layout_push_rect(ui, bar);
    const i32 zero[2] = {0, 0};
    kui::push_layout(ui, bar, zero);
    kui::push_layout_inset(ui, kui::Unit(kui::Size_Id::Padding_X), kui::Unit(0));
    row(ui, {kui::Unit(0), kui::Unit(140)}, kui::Unit(0));
    (void)kui::layout_take_rect(ui, true);
    if (kui::button(ui, "Reset To Defaults", "reset") & I::Clicked)
        show_dialog({.title = "Reset To Default",
                     .heading = "Are you sure you want to reset all the keyboard shortcuts to the defaults?",
                     .message = "This will remove all your custom keyboard shortcuts.",
                     .buttons = {"Confirm", "Cancel"},
                     .callback = reset_dialog_answered,
                     .user = ui});
    kui::pop_layout(ui);
    kui::pop_layout(ui);
}

}  // namespace main
