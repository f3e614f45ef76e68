// ui_preferences: the "Preferences" window and the settings rows it shares with the project's
// settings.
//
// Five sections: General, Viewport Quality and Camera (preferences.cpp), Shortcuts
// (shortcut_editor.cpp) and User Variables (user_variables_editor.cpp). Every edit changes the
// configuration record or the toolkit at once; config.ini is written from them at shutdown.
// settings_rows.cpp holds the search-filtered rows and the section list of both settings
// windows.
//
// Main thread only; start-up sets `main::preferences_window` to `ui_preferences`.
#pragma once

#include "core/core.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main_window/main_window.h"
#include "kui/kui.h"
#include "kui/panel_tree/kui_panel_tree.h"

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace main {

// --- settings_rows.cpp ---

// The search text the number and checkbox rows match against; the window that draws them sets
// it every frame (not owned).
extern std::string_view settings_row_search_text;
// The label with its leader line and the matched words highlighted, in the next cell, when it
// matches `search` (every word of it occurs in the label, case folded; no words match all);
// the tooltip shows at once while the label is hovered. False: nothing drawn, no cell taken,
// and the caller skips the row's widget.
bool settings_row_label(kui::Context *ui, std::string_view label, std::string_view search, std::string_view tooltip);
// A matching row: the label, then a linear slider over *value in [min, max] identified by it.
void preferences_number_row(kui::Context *ui, std::string_view label, f64 *value, f64 min, f64 max);
// A matching row: the label, then an "Enabled" checkbox whose identity comes from the label.
void preferences_checkbox_row(kui::Context *ui, std::string_view label, bool *value);
// Dimmed text in the next cell, allowed to run two spacings into each neighbour unclipped.
void settings_inline_text(kui::Context *ui, std::string_view text, u64 align);

// The settings windows' frame: a 160 px column with the section list "#sections" and the rest
// for the section, whose rectangle goes to *content; the chosen section.
i64 settings_section_list(kui::Context *ui, std::span<const kui::Tab_List_Item> items, kui::Rect *content);
// The "Lighting quality" row (an integer 0 to 3) and the raymarch rows from "Tricubic for
// flames" to "Raymarch dithering intensity", shared by the viewport's and a project's quality.
void lighting_quality_row(kui::Context *ui, i64 *lighting_quality);
void raymarch_quality_rows(kui::Context *ui, Render_Quality_Settings *q);

// --- preferences.cpp ---

// The sections of the "Preferences" window, in list order.
enum class Preferences_Section : i64 { General, Viewport_Quality, Shortcuts, Camera, User_Variables, COUNT };
// The title search box's text (emptied whenever the section changes); the General and
// Viewport Quality rows and the shortcut list match against it.
extern std::string preferences_search_text;
// Set by the first change of a setting that needs a restart; never cleared while running.
extern bool preferences_restart_required;
// A stored panel layout offered by the "UI Layout" row: its text is that of encode_layout.
struct Layout_Preset {
    std::string_view name;
    std::string_view data;
};
// Default, Legacy and Flipped.
extern const std::span<const Layout_Preset> LAYOUT_PRESETS;
// The preset whose text the tree encodes to exactly, else "Custom".
std::string_view layout_preset_name(const kui_panel_tree::Tree &tree);
// Replaces the tree by the preset's; false (warned, tree untouched) when it cannot be drawn.
bool apply_layout_preset(kui_panel_tree::Tree *tree, std::string_view data);
// An FPS limit below 20 other than 0 (unlimited) becomes 20.
f64 clamp_frame_limit(f64 fps);
// A stored MIDI port outside the list becomes 0.
i64 clamp_midi_port(i64 port, i64 ports);
// Sets the swap interval for the Vsync preference: 0 when off; when on, adaptive (-1), or 1
// where the driver refuses adaptive. False when no interval was taken.
bool apply_vsync(bool on, const std::function<bool(i32)> &set_swap_interval);
// Every field equal (a preset button is highlighted while the settings equal its preset).
bool render_quality_equal(const Render_Quality_Settings &a, const Render_Quality_Settings &b);
// The window while it is open ("open-preferences" and the Settings menu open it).
void ui_preferences(kui::Context *ui);

// --- shortcut_editor.cpp ---

// The command whose new stroke the capture window waits for.
extern std::string_view preferences_pending_command;
// A command of the built-in key map as the editor lists it: the search's matches in its name
// and its bound strokes in registration order, joined by five spaces.
struct Shortcut_Editor_Row {
    std::string_view command;
    std::vector<std::array<i64, 2>> ranges;
    std::string key_text;
};
// The key map's commands whose names match `search`, each once, in key-map order.
std::vector<Shortcut_Editor_Row> shortcut_editor_rows(const kui::Shortcuts &shortcuts, std::string_view search);
// Unbinds every stroke of the command; the other bindings keep their order.
void remove_command_shortcuts(kui::Shortcuts *shortcuts, std::string_view command);
// Unbinds the command, then binds its built-in strokes again (taking them from any other
// command they were moved to).
void reset_command_shortcuts(kui::Context *ui, std::string_view command);
// The reset dialog's answer: button 0 ("Confirm") replaces every binding by the built-in map.
void reset_shortcuts_confirmed(kui::Context *ui, i64 button);
void ui_preferences_shortcuts(kui::Context *ui);

// --- user_variables_editor.cpp ---

// Removes the variable at `index` (out of range: nothing), keeping the others' order.
void delete_user_variable(std::vector<User_Variable> *variables, i64 index);
void ui_preferences_user_variables(kui::Context *ui);

}  // namespace main
