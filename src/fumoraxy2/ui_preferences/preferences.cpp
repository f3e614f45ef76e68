// The "Preferences" window: a list of five sections on the left, the chosen one on the right.
// Every edit changes the configuration record or the toolkit at once; config.ini is written
// from them at shutdown.
#include "fumoraxy2/ui_preferences/ui_preferences.h"

#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/shell/shell_services.h"
#include "fumoraxy2/simulator/enums/enums.h"
#include "kio/kio.h"
#include "kui/kprofiler/kprofiler.h"
#include "fumoraxy2/editors/graph/graph_editor.h"
#include "kui/string_conversion/kui_string_conversion.h"
#include "kui/text_edit.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace main {

namespace F = kui::Widget_Flags;
namespace I = kui::Interaction;
namespace ksc = kui_string_conversion;

// Shared by the search box in the window title and the rows of each searchable section.
// ui_preferences clears it when the chosen section changes, so a filter typed for one section does
// not carry over to the next.
std::string preferences_search_text;
// Set when the undo history size is edited, and not reset here, so the notice at the top of the
// General section stays once it has appeared.
bool preferences_restart_required = false;

namespace {

// The section drawn in the previous frame. Comparing it with the current choice is how
// ui_preferences notices a switch.
Preferences_Section preferences_last_section = Preferences_Section::General;

// Each string is used in two ways: decoded to apply the preset, and compared with the encoded live
// layout to find its name. It must therefore match the output of encode_layout character for
// character, or the preset would load but be shown as "Custom".
constexpr Layout_Preset layout_presets[] = {
    {"Default", "AQAAAAAAAwIAOAEHBgA4AgUEADgCbJ1QjAPHafr8A03mDkYDfy09/AM="},
    {"Legacy", "AQAAAAAACAl6OQLHafr8AwcGADgCAAAAAAAAAAAAAE3mDkYDfy09/AMDAno4AWydUIwD"},
    {"Flipped",
     "BAAAAAAACAmgOQLHafr8AwcGADgCCgUAOAEODQA4Ak3mDkYDfy09/AMDAno4AWydUIwDDxAAOAIAAAAAAAAAAAAAbJ1QjAPHafr8A38tPfwDTeYORgM="},
};

// The chosen index is cast straight to Preferences_Section, so the entries must stay in the order
// of that enumeration.
constexpr kui::Tab_List_Item section_items[] = {
    {"General", "settings_general"},   {"Viewport Quality", "settings_viewport"}, {"Shortcuts", "settings_shortcuts"},
    {"Camera", "settings_camera"},     {"User Variables", "settings_variables"},
};
// Catches a section added on one side only. It compares counts, so two swapped entries would still
// compile and open the wrong page.
static_assert(std::size(section_items) == usize(Preferences_Section::COUNT));

// Starts a layout with one row height and the given column widths. Both spans refer to temporary
// storage, the caller's braced list and the local array, which is valid for the duration of this
// call.
void row(kui::Context *ui, std::initializer_list<kui::Unit> widths, kui::Unit height) {
    const kui::Unit heights[] = {height};
    kui::layout_set_row(ui, std::span(widths.begin(), widths.size()), heights, true);
}

// The display labels of an enumeration's value names, in value order.
std::vector<std::string> value_labels(std::span<const std::string_view> names) {
    std::vector<std::string> labels;
    for (std::string_view n : names) labels.push_back(kui::identifier_to_label(n));
    return labels;
}

// Lets an enumeration be picked by its position in names. The caller converts its value to an i64
// index beforehand and casts it back afterwards, so names must follow the value order, starting at
// zero.
u32 label_dropdown(kui::Context *ui, std::string_view id, i64 *index, std::span<const std::string_view> names) {
    // The labels are freshly built strings and entries only points into them, so this vector has
    // to live until the dropdown call returns.
    const std::vector<std::string> labels = value_labels(names);
    const std::vector<std::string_view> entries(labels.begin(), labels.end());
    return kui::dropdown(ui, id, index, entries);
}

// True when the mouse is over r in the window being built. That window must be the one under the
// mouse, and the point must also lie inside the innermost clip rectangle, so a part of r that is
// scrolled out of view does not count. With no window open the answer is false; with no clip
// rectangle only r limits it.
bool hovered(kui::Context *ui, kui::Rect r) {
    if (ui->window_stack.empty() || ui->window_stack.back() != ui->hover_window) return false;
    const i32 mx = ui->io.mouse_pos[0], my = ui->io.mouse_pos[1];
    return r.contains(mx, my) && (ui->clip_stack.empty() || ui->clip_stack.back().contains(mx, my));
}

// The label call receives the search text and decides whether the row exists. When it returns
// false the checkbox must be skipped too, or it would take a layout cell without a label beside
// it.
void checkbox_row(kui::Context *ui, std::string_view label, std::string_view tooltip, std::string_view box, bool *value) {
    if (settings_row_label(ui, label, preferences_search_text, tooltip)) (void)kui::checkbox(ui, box, value);
}

// Same pattern as checkbox_row for a number shown without decimals. The field edits the value in
// place, and unit is the text shown with it.
void number_row(kui::Context *ui, std::string_view label, std::string_view tooltip, std::string_view id, f64 *value,
                f64 min, f64 max, std::string_view unit) {
    if (settings_row_label(ui, label, preferences_search_text, tooltip))
        (void)kui::number_field(ui, id, value, min, max, ksc::runtime_format_converter("%.0f", unit));
}

// The button caption is worked out from the live panel tree in each frame, so it changes to
// "Custom" once the layout no longer encodes to one of the presets.
void layout_row(kui::Context *ui) {
    if (!settings_row_label(ui, "UI Layout", preferences_search_text, {})) return;
    // The popup is opened and built under the same id. The two strings must stay equal, or the
    // click would toggle a popup that is never drawn.
    if (kui::dropdown_button(ui, layout_preset_name(panel_tree), {}, true) & I::Clicked)
        kui::toggle_popup(ui, "#layout_preset_dropdown");
    if (kui::begin_popup(ui, "#layout_preset_dropdown")) {
        // The result is ignored because apply_layout_preset logs a failure itself.
        for (const Layout_Preset &preset : layout_presets)
            if (kui::menu_item(ui, preset.name) & I::Clicked) (void)apply_layout_preset(&panel_tree, preset.data);
        kui::end_popup(ui);
    }
}

void midi_port_row(kui::Context *ui) {
    if (!settings_row_label(ui, "MIDI port", preferences_search_text, {})) return;
    const std::span<const graph::Midi_Device> ports = midi_input_devices();
    // With no device present the dropdown works on a local index, so config.midi_port keeps its
    // stored choice until a device is connected again.
    if (ports.empty()) {
        i64 none = 0;
        const std::string_view entries[] = {"No MIDI port detected"};
        (void)kui::dropdown(ui, "#value", &none, entries);
        return;
    }
    std::vector<std::string_view> names;
    for (const graph::Midi_Device &d : ports) names.push_back(d.name);
    // The list may be shorter than when the port was saved. A stored port 3 with two devices
    // becomes 0, which gives the dropdown a valid index.
    config.midi_port = clamp_midi_port(config.midi_port, i64(ports.size()));
    // Taken after the clamp, so only a choice made in the dropdown is printed, not a correction by
    // the clamp.
    const i64 before = config.midi_port;
    (void)kui::dropdown(ui, "#value", &config.midi_port, names);
    if (config.midi_port != before) {
        std::printf("Selected port %lld\n", static_cast<long long>(config.midi_port));
        // Without the flush the line could sit in the buffer for a long time when stdout is a pipe
        // or a file.
        std::fflush(stdout);
    }
}

// Builds the rows from top to bottom. Most widgets edit config, io or app through a pointer;
// values kept in another type or unit go through a local copy that is converted back after the
// widget.
void general_section(kui::Context *ui) {
    // Checked before the undo row further down can set the flag, so the notice appears in the
    // frame after the edit.
    if (preferences_restart_required) {
        row(ui, {kui::Unit(0)}, kui::Unit(40));
        kui::label(ui, "Some changes require fumoraxy to be restarted to take effect.", "attention_color");
    }
    row(ui, {kui::Unit(220), kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
    kui::Io &io = ui->io;
    const std::string_view search = preferences_search_text;

    if (settings_row_label(ui, "UI Scale", search, {})) {
        // The stepper works in whole percent, so a scale of 1.25 is shown as 125. The scale is
        // written back only on a change; otherwise just opening the page would round a scale of
        // 1.333 to 1.33.
        f64 percent = std::round(ui->style.scale * 100);
        if (kui::number_stepper(ui, "#ui_scale", &percent, 50, 250) & I::Changed) set_ui_scale(ui, percent / 100);
    }
    // The checkbox has already updated config.vsync when apply_vsync reads it. SDL returns 0 for
    // success, which the lambda turns into the true that apply_vsync expects.
    if (settings_row_label(ui, "Vsync", search, {}) && (kui::checkbox(ui, "Enable##vsync", &config.vsync) & I::Changed))
        (void)apply_vsync(config.vsync, [](i32 interval) { return SDL_GL_SetSwapInterval(interval) == 0; });
    checkbox_row(ui, "Unlit", {}, "Enable##unlit", &config.unlit);
    if (settings_row_label(ui, "Smooth UI", search, {})) {
        // Splits the value cell into a checkbox and a warning icon. The matching pop_layout
        // returns to the two-column layout, which the rows below depend on.
        kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(0));
        row(ui, {kui::Unit(70), kui::Unit(20)}, kui::Unit(0));
        (void)kui::checkbox(ui, "Enable##smooth_ui", &config.enable_smooth_ui);
        const kui::Rect icon = kui::layout_take_rect(ui, true);
        kui::draw_widget_icon(ui, 0, icon, "attention_color", 0);
        // The icon is only drawn into a rectangle and is not a widget that reports interaction, so
        // hovering is tested by hand.
        if (hovered(ui, icon)) {
            ui->last_rect = icon;
            kui::tooltip(ui,
                         "Smooth UI is currently an experimental feature and may result in unexpected behaviour. Use "
                         "with caution",
                         {}, true);
        }
        kui::pop_layout(ui);
    }
    checkbox_row(ui, "Play Project On Load", "If enabled projects will start playing immediately when they are loaded",
                 "Enable##play_on_load", &config.play_on_load);
    checkbox_row(ui, "Export Warn On Overwrite",
                 "If enabled export will show a warning if it would result in files being overwritten",
                 "Enable##export_warn_on_overwrite", &config.export_warn_on_overwrite);
    layout_row(ui);
    if (settings_row_label(ui, "Graph Background Grid Type", search,
                           "Type of grid displayed on the background of the node graph")) {
        // The dropdown needs an i64 to write to, so the enumeration value makes a round trip
        // through a local index.
        i64 grid = i64(config.graph_grid_type);
        (void)label_dropdown(ui, "#node_graph_grid", &grid, graph_editor::grid_type_names);
        config.graph_grid_type = graph_editor::Grid_Type(grid);
    }
    checkbox_row(ui, "Mouse Compatibility Mode",
                 "Enable this if you're trying to use Fumoraxy with a graphics tablet or remote desktop. Disables "
                 "hiding and warping of mouse cursor",
                 "Enable##mouse_compatibility_mode", &io.use_mouse_compatibility_mode);
    checkbox_row(ui, "Middle-Click Emulation", "Remaps Alt+LeftClick to act as MiddleClick if enabled",
                 "Enable##middle_click_emulation", &io.use_middle_click_emulation);
    checkbox_row(ui, "Scroll-Wheel Emulation",
                 "Makes MMB+LMB cause mouse movement to act as scroll events. Enable this if you're using a graphics "
                 "tablet and can't zoom in/out on the node graph or curve editor",
                 "Enable##scroll_wheel_emulation", &io.use_scroll_wheel_emulation);
    if (settings_row_label(ui, "Max Undo History", search, {})) {
        // Edited as f64 because number_field works on that type. A change raises the restart
        // notice, while the new limit is stored in the configuration right away.
        f64 steps = f64(config.max_undo_history);
        if (kui::number_field(ui, "#undo_history", &steps, f64(MAX_UNDO_HISTORY_MIN), f64(MAX_UNDO_HISTORY_MAX), ksc::runtime_format_converter("%.0f", "steps")) &
            I::Changed)
            preferences_restart_required = true;
        // Truncated rather than rounded, so 150.9 steps would be stored as 150.
        config.max_undo_history = i64(std::trunc(steps));
    }
    // The unit text is chosen from the value before this frame's edit. An interval of 0 reads "s
    // (disabled)", and a change across zero alters the text one frame later.
    number_row(ui, "Recovery Autosave Interval", {}, "#autosave_interval", &config.recovery_autosave_interval, 0, 600,
               config.recovery_autosave_interval <= 0 ? "s (disabled)" : "s");
    if (settings_row_label(ui, "FPS Limit", search,
                           "Limits the maximum FPS to the given value; if this value is 0 the FPS is unlimited")) {
        (void)kui::number_field(ui, "#frame_limiter", &config.frame_limit, 0, 1000,
                                ksc::runtime_format_converter("%.0f", config.frame_limit <= 0 ? "fps (unlimited)" : "fps"));
        // The field accepts 0 to 1000, but the values between 0 and 20 are raised afterwards:
        // typing 15 stores 20, while 0 is kept as "unlimited".
        config.frame_limit = clamp_frame_limit(config.frame_limit);
    }
    checkbox_row(ui, "Show Floating Viewport", {}, "Enable##floating_viewport", &config.show_floating_viewport);
    checkbox_row(ui, "Create Key When Parameter Exposed",
                 "Automatically creates a key at the current playhead position when that parameter is exposed to the "
                 "timeline",
                 "Enable##add_key_on_timeline_override", &config.add_key_on_timeline_override);
    checkbox_row(ui, "Show Modulator Output On Timeline", "Adds lanes to the timeline for each output of each modulator node",
                 "Enable##show_modulator_output", &config.show_modulator_output);
    if (settings_row_label(ui, "Manipulator scale", search, {}))
        (void)kui::number_stepper(ui, "Slide##Manipulator scale", &config.manip_scale, 0, 1000);
    if (settings_row_label(ui, "Template Project", search, {})) {
        const kio::File_Filter filters[] = {{"Fumoraxy Project", {"fumo"}}};
        (void)kui::path_textbox(ui, &config.template_project, "Set Template Project...", filters, {});
    }
    if (settings_row_label(ui, "Post-Export Command", search,
                           "A command that will be run after an export has finished \u2014 this can be useful for "
                           "automatically performing a task after a long export. The '$' prefix can be used to perform "
                           "an fumoraxy shortcut, eg. '$quit'"))
        (void)kui::textbox_raw(ui, kui::get_id_ptr(ui, &app.post_export_command), kui::layout_take_rect(ui, true),
                               &app.post_export_command, {}, 0);
    checkbox_row(ui, "MIDI support", {}, "Enable##midi_support", &config.enable_midi_support);
    // Reads the flag just after its checkbox, so the port row appears or disappears in the same
    // frame as the click.
    if (config.enable_midi_support) midi_port_row(ui);
    checkbox_row(ui, "Show Minimap", "Show the minimap in the corner of the graph", "Enable##show_graph_minimap",
                 &config.show_minimap);
    if (settings_row_label(ui, "Minimap Location", search, "Location of the minimap on the screen")) {
        i64 anchor = i64(config.minimap_location);
        (void)label_dropdown(ui, "#graph_minimap_position", &anchor, kui::anchor_names);
        config.minimap_location = kui::Anchor(anchor);
    }
    if (settings_row_label(ui, "Minimap Scale", search, "Scale of the minimap")) {
        // Stored as a factor and edited as whole percent. Unlike the UI scale, it is written back
        // whenever the row is shown, so 0.333 settles at 0.33.
        f64 percent = std::round(config.minimap_scale * 100);
        (void)kui::number_stepper(ui, "#graph_minimap_scale", &percent, 40, 200);
        config.minimap_scale = percent / 100;
    }
}

// E is deduced from the field, so the type of the setting selects the list of value names and the
// two cannot be mismatched.
template <class E>
void simulator_enum_dropdown(kui::Context *ui, std::string_view id, E *value) {
    std::vector<std::string_view> names;
    for (const auto &v : fumoraxy_simulator::enum_info<E>().values) names.push_back(v.name);
    (void)kui::dropdown_enum(ui, id, value, names);
}

// Edits config.viewport_quality in place through q. The preset buttons overwrite the whole record,
// and the rows below then change single fields of it.
void viewport_quality_section(kui::Context *ui) {
    // The row helpers below take no search argument, so the text has to be placed in this shared
    // variable before they are called.
    settings_row_search_text = preferences_search_text;
    Render_Quality_Settings &q = config.viewport_quality;
    // The presets stay visible whatever the search.
    row(ui, {kui::Unit(0)}, kui::Unit(kui::Size_Id::Height));
    kui::layout_split_columns(ui, 3);
    // The position is cast to Render_Quality_Preset_Type, so the names must follow its order.
    constexpr std::string_view preset_names[] = {"Low", "Medium", "High"};
    for (usize i = 0; i < std::size(preset_names); i++) {
        const Render_Quality_Settings &preset = quality_preset(Render_Quality_Preset_Type(i));
        // The highlight comes from comparing values, not from a remembered choice. After one field
        // is edited by hand to a value no preset has, none of the buttons is highlighted.
        const bool current = render_quality_equal(q, preset);
        // A color is pushed in both cases, the second being the unchanged one, so the pop after
        // the button needs no condition.
        kui::push_color(ui, kui::Color_Id::Widget, ui->style.color(current ? kui::Color_Id::Accent_Background : kui::Color_Id::Widget));
        if (kui::button(ui, preset_names[i]) & I::Clicked) q = preset;
        kui::pop_color(ui);
    }
    kui::pop_clip_rect(ui);
    row(ui, {kui::Unit(0), kui::Unit(200)}, kui::Unit(kui::Size_Id::Height));
    lighting_quality_row(ui, &q.lighting_quality);
    preferences_checkbox_row(ui, "Use Checkerboard", &q.checkerboard_rendering);
    preferences_checkbox_row(ui, "No checkboard with particles", &q.disable_checkerboard_part);
    raymarch_quality_rows(ui, &q);
    kui::label_with_leader(ui, "SDF antialiasing");
    simulator_enum_dropdown(ui, "#SDF_aa", &q.SDF_aa);
    kui::label_with_leader(ui, "Particles + volume blending quality");
    simulator_enum_dropdown(ui, "#SDF_quality", &q.SOIT_quality);
}

// Edits config.camera in place. The section does not use the search text, and ui_preferences shows
// no search box for it.
void camera_section(kui::Context *ui) {
    Camera_Control_Settings &cam = config.camera;
    // Fills the rectangle left by whatever was laid out before this section, so it must run before
    // any widget here replaces last_rect.
    kui::draw_rect(ui, ui->last_rect, ui->style.color(kui::Color_Id::Background3));
    row(ui, {kui::Unit(13), kui::Unit(0), kui::Unit(240)}, kui::Unit(kui::Size_Id::Height));
    (void)kui::layout_take_rect(ui, true);
    kui::label_with_leader(ui, "Control Mapping");
    const std::string industry = kui::identifier_to_label("Industry_Compatible");
    const std::string_view mappings[] = {"Default", "Blender", industry};
    // The stepping arrows can move the index past either end, and the remainder in C++ keeps the
    // sign, hence the added 3. Going back from 0 gives -1, then -1 + 3 = 2, the last mapping;
    // going forward from 2 gives 3, which becomes 0.
    i64 kind = i64(cam.control_kind);
    (void)kui::preset_dropdown(ui, "#default_camera_control_strings", &kind, mappings);
    // The arrows wrap around the three mappings.
    cam.control_kind = Camera_Control_Kind(((kind % 3) + 3) % 3);

    kui::push_color(ui, kui::Color_Id::Treenode_Background, ui->style.color(kui::Color_Id::Background));
    // An open section leaves an id and a layout pushed, which the block pops at its end. A
    // collapsed one returns false and must not be popped.
    if (kui::begin_collapsing_section(ui, "Orbit & Pan", {}, true)) {
        row(ui, {kui::Unit(0), kui::Unit(240)}, kui::Unit(kui::Size_Id::Height));
        kui::label_with_leader(ui, "Orbit/Rotation Sensitivity");
        kui::number_drag_field(ui, "#turntable_sensitivity", &cam.orbit_sensitivity_degrees, 0.001, 15, 0.01,
                               ksc::runtime_format_converter("%f", "\u00b0"));
        kui::label_with_leader(ui, "Invert Direction");
        (void)kui::checkbox(ui, "Mouse-Y", &cam.orbit_invert_y);
        // Uses the mapping stored just above, so this row follows a change of mapping in the same
        // frame.
        if (cam.control_kind == Camera_Control_Kind::Default) {
            kui::label_with_leader(ui, "First Person Pan Sensitivity");
            kui::number_drag_field(ui, "#pan_sensitivity", &cam.pan_sensitivity, 1, 100, 10,
                                   ksc::runtime_format_converter("%f", ""));
        }
        kui::pop_id(ui);
        kui::pop_layout(ui);
    }
    if (kui::begin_collapsing_section(ui, "Zoom", {}, true)) {
        row(ui, {kui::Unit(0), kui::Unit(240)}, kui::Unit(kui::Size_Id::Height));
        kui::label_with_leader(ui, "Zoom Axis");
        i64 axis = i64(cam.zoom_axis);
        const std::string_view axes[] = {"Vertical", "Horizontal"};
        (void)kui::dropdown(ui, "#zoom_axis", &axis, axes);
        cam.zoom_axis = Camera_Zoom_Axis(axis);
        kui::label_with_leader(ui, "Invert Zoom Direction");
        kui::push_layout_inset(ui, kui::Unit(0), kui::Unit(0));
        row(ui, {kui::Unit(90), kui::Unit(0)}, kui::Unit(0));
        (void)kui::checkbox(ui, "Mouse", &cam.zoom_invert_direction_mouse);
        (void)kui::checkbox(ui, "Wheel", &cam.zoom_invert_direction_wheel);
        // Closes the inset holding the two checkboxes. The second pop_layout below belongs to the
        // collapsing section itself.
        kui::pop_layout(ui);
        kui::pop_id(ui);
        kui::pop_layout(ui);
    }
    kui::pop_color(ui);

    // Footer: the reset button on a bar across the window.
    row(ui, {kui::Unit(0), kui::Unit(140)}, kui::Unit(kui::Size_Id::Height));
    // Taken only to move past the wide left column, so that the next cell is the one on the right
    // for the button.
    const kui::Rect left = kui::layout_take_rect(ui, true);
    const kui::Rect cell = kui::layout_take_rect(ui, true);
    // The bar is as wide as the visible area rather than the cell. With no clip rectangle the
    // whole window is used.
    const kui::Rect clip = ui->clip_stack.empty() ? kui::Rect{0, 0, ui->io.window_size[0], ui->io.window_size[1]} : ui->clip_stack.back();
    // The margin above and below the button follows the UI scale: 8 pixels at 1.0 and 12 at 1.5,
    // but at least 1.
    const i32 grow = std::max(1, i32(std::lround(8 * ui->style.scale)));
    const i32 x0 = std::max(clip.x, 0), x1 = std::min(clip.x + clip.w, 100000);
    // Drawn before the button so that it lies behind it. A cell 24 high with a margin of 8 gives a
    // bar 40 high, starting 8 above the cell.
    kui::draw_rect(ui, {x0, cell.y - grow, x1 - x0, cell.h + 2 * grow}, ui->style.color(kui::Color_Id::Background2));
    (void)left;
    // The cell was already taken from the layout to measure the bar, so it is handed back here for
    // the button to occupy.
    kui::layout_push_rect(ui, cell);
    if (kui::button(ui, "Reset To Defaults", "reset") & I::Clicked) cam = DEFAULT_CAMERA_CONTROL;
}

}  // namespace

// Makes the table visible outside this source file. The array has static storage, so the span
// stays valid for the whole run.
const std::span<const Layout_Preset> LAYOUT_PRESETS = layout_presets;

// Encodes the tree and looks for an identical preset string. The comparison is exact, so any
// difference that shows in the encoding gives "Custom".
std::string_view layout_preset_name(const kui_panel_tree::Tree &tree) {
    const std::string text = encode_layout(tree);
    for (const Layout_Preset &preset : layout_presets)
        if (text == preset.data) return preset.name;
    return "Custom";
}

// Decodes data into the given tree. On failure the reason goes to the log and the result is false.
bool apply_layout_preset(kui_panel_tree::Tree *tree, std::string_view data) {
    std::string problem;
    if (decode_layout(data, tree, &problem)) return true;
    core::log_warning("Layout preset cannot be used (%s)", problem);
    return false;
}

// Zero means unlimited and passes through; other values below 20 become 20. So 0 stays 0, 5 and -5
// both give 20, and 60 stays 60.
f64 clamp_frame_limit(f64 fps) { return fps != 0 && fps < 20 ? 20 : fps; }

// Valid ports run from 0 to ports - 1, so 2 of 2 is already out of range and gives 0. With no
// ports the result is 0 as well, which is then not a usable index.
i64 clamp_midi_port(i64 port, i64 ports) { return port < 0 || port >= ports ? 0 : port; }

// The setter is passed in, so this function only decides which intervals to try and in what order.
// The result is that of the last attempt. Interval 1 is requested only if -1 was refused.
bool apply_vsync(bool on, const std::function<bool(i32)> &set_swap_interval) {
    if (!on) return set_swap_interval(0);
    // Adaptive sync where the driver has it, else plain sync.
    return set_swap_interval(-1) || set_swap_interval(1);
}

// Compares field by field, so a new quality field has to be added here too; otherwise a preset
// would look current although that field differs. Exact comparison is enough for the numbers,
// because choosing a preset copies them unchanged.
bool render_quality_equal(const Render_Quality_Settings &a, const Render_Quality_Settings &b) {
    return a.lighting_quality == b.lighting_quality && a.checkerboard_rendering == b.checkerboard_rendering &&
           a.disable_checkerboard_part == b.disable_checkerboard_part && a.raymarch_tricubic == b.raymarch_tricubic &&
           a.raymarch_tricubic_smoke == b.raymarch_tricubic_smoke &&
           a.raymarch_tricubic_shadows == b.raymarch_tricubic_shadows &&
           a.raymarch_tricubic_intensity == b.raymarch_tricubic_intensity &&
           a.raymarch_tricubic_ambient == b.raymarch_tricubic_ambient && a.raymarch_HQgradients == b.raymarch_HQgradients &&
           a.raymarch_step_len == b.raymarch_step_len && a.raymarch_dithering == b.raymarch_dithering &&
           a.raymarch_dithering_intensity == b.raymarch_dithering_intensity && a.SDF_aa == b.SDF_aa &&
           a.SOIT_quality == b.SOIT_quality;
}

void ui_preferences(kui::Context *ui) {
    const Ui_Zone zone("UI: Preferences");
    // The size is given for scale 1.0 and grows with it: at 1.5 the window is 1050 by 750.
    const i32 w = i32(std::lround(700 * ui->style.scale)), h = i32(std::lround(500 * ui->style.scale));
    if (kui::begin_window(ui, "Preferences", {0, 0, w, h}, F::No_Create | F::No_Scroll_X | F::No_Scroll_Y)) {
        kui::Rect right;
        // Draws the list on the left, returns the index of the chosen entry, and fills right with
        // the area left for the section.
        const auto section = Preferences_Section(settings_section_list(ui, section_items, &right));
        if (section == Preferences_Section::General || section == Preferences_Section::Viewport_Quality ||
            section == Preferences_Section::Shortcuts)
            kui::title_search_box(ui, &preferences_search_text);
        // Done before the section is drawn, so a newly opened section never spends a frame
        // filtered by the previous section's text.
        if (section != preferences_last_section) preferences_search_text.clear();
        const bool flush = section == Preferences_Section::Shortcuts;
        kui::push_size(ui, kui::Size_Id::Content_Padding_X,
                       kui::Unit(flush ? 0 : -ui->style.size(kui::Size_Id::Padding_X)));
        kui::push_size(ui, kui::Size_Id::Content_Padding_Y,
                       kui::Unit(flush ? 0 : -ui->style.size(kui::Size_Id::Padding_Y)));
        // Meant for the panel's own background only. It is popped right after begin_panel, so the
        // section content sees the normal colors again.
        kui::push_color(ui, kui::Color_Id::Background, ui->style.color(kui::Color_Id::Background2));
        // Hands the right-hand area to the panel that begins next.
        kui::layout_push_rect(ui, right);
        // The shortcut list scrolls on its own.
        kui::begin_panel(ui, "#panel", flush ? F::No_Scroll_X | F::No_Scroll_Y : 0);
        kui::pop_color(ui);
        switch (section) {
            case Preferences_Section::General: general_section(ui); break;
            case Preferences_Section::Viewport_Quality: viewport_quality_section(ui); break;
            case Preferences_Section::Shortcuts: ui_preferences_shortcuts(ui); break;
            case Preferences_Section::Camera: camera_section(ui); break;
            case Preferences_Section::User_Variables: ui_preferences_user_variables(ui); break;
            case Preferences_Section::COUNT: break;
        }
        kui::pop_size(ui);
        kui::pop_size(ui);
        kui::end_panel(ui);
        // Updated at the end, because the comparison above needs the value from the previous
        // frame.
        preferences_last_section = section;
        kui::end_window(ui);
    }
}

}  // namespace main
