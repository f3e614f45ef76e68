// Writing the preferences back to the configuration file.
#include "fumoraxy2/preferences/app_state.h"
#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "kio/kio.h"

#include <zlib.h>

namespace main {

using ini::write_config_colors;
using ini::write_config_string;
using ini::write_config_value;

namespace {

// Gives names[value] while value lies in 0 to N - 1, and the first name for anything else. With
// three names, 2 gives the third, while 3 and -1 both give the first, so a damaged enumeration
// value still produces a readable line.
template <usize N>
std::string_view name_of(const std::string_view (&names)[N], i64 value) {
    return value >= 0 && usize(value) < N ? names[usize(value)] : names[0];
}

// A line whose value is an enumeration's name, never quoted.
void write_name_line(std::string &out, std::string_view key, std::string_view name) {
    out += key;
    out += " = ";
    out += name;
    out += '\n';
}

// The blank line goes in front of a header, not after a section, and is left out while the text is
// still empty, so the file does not start with one. Keys written afterwards belong to this section
// until the next call.
void begin_section(std::string &out, std::string_view name) {
    if (!out.empty()) out += '\n';
    out += '[';
    out += name;
    out += "]\n";
}

// Gathers values from the preferences, the toolkit state behind `io.ui`, the style scale and the
// platform. The pointers in `io` that are tested here may be null; a substitute is then written or
// the key is left out.
void write_general(std::string &out, const Config_Io &io) {
    const Config &c = app.config;
    begin_section(out, "General");
    write_config_value(out, "show_startup", c.show_startup);
    write_config_value(out, "ui_scale", io.style.scale ? *io.style.scale : config_absent::ui_scale);
    write_config_value(out, "vsync", c.vsync);
    write_config_value(out, "export_warn_on_overwrite", c.export_warn_on_overwrite);
    write_config_value(out, "max_undo_history", c.max_undo_history);
    write_config_value(out, "enable_smooth_ui", c.enable_smooth_ui);
    // Stands in for the toolkit's settings in a run without a user interface, so the lines below
    // can read `in` without testing for null. Middle click emulation is the exception: it takes
    // its substitute from config_absent.
    static const kui::Io toolkit_defaults{};
    const kui::Io &in = io.ui ? io.ui->io : toolkit_defaults;
    write_config_value(out, "use_middle_click_emulation",
                       io.ui ? in.use_middle_click_emulation : config_absent::use_middle_click_emulation);
    write_config_value(out, "use_scroll_wheel_emulation", in.use_scroll_wheel_emulation);
    write_config_value(out, "use_mouse_compatibility_mode", in.use_mouse_compatibility_mode);
    write_config_value(out, "mouse_drag_protection_delta", in.drag_protection_delta);
    write_config_value(out, "show_floating_viewport", c.show_floating_viewport);
    write_config_value(out, "show_graph_tree", c.show_graph_tree);
    write_config_value(out, "play_on_load", c.play_on_load);
    write_config_value(out, "add_key_on_timeline_override", c.add_key_on_timeline_override);
    write_config_value(out, "timeline_autokey", c.timeline_autokey);
    write_config_value(out, "sync_timeline_to_sim", c.sync_timeline_to_sim);
    write_config_value(out, "frame_limit", c.frame_limit);
    write_config_value(out, "recovery_autosave_interval", c.recovery_autosave_interval);
    write_config_value(out, "content_scale", plat::display_scale(io.platform));
    write_config_string(out, "version", app_version_text());
    write_config_value(out, "enable_midi_support", c.enable_midi_support);
    write_config_value(out, "midi_port", c.midi_port);
    write_config_value(out, "unlit", c.unlit);
    write_config_string(out, "old_fumoraxy_path", c.old_fumoraxy_path);
    // Zero, a negative number or a null pointer leaves the key out of the file altogether. The
    // same goes for `debug` below, which appears only as true.
    if (io.debug_sleep && *io.debug_sleep > 0) write_config_value(out, "debug_sleep", *io.debug_sleep);
    if (c.debug) write_config_value(out, "debug", true);
    // The table holds pointers, so the strings are read where they live and not copied. An empty
    // string produces no line, which means that clearing one of these preferences removes its key
    // at the next save.
    const std::pair<std::string_view, const std::string *> optional_strings[] = {
        {"autoload", &c.autoload},
        {"template_project", &c.template_project},
        {"post_export_command", &app.post_export_command},
        {"home_feed_host", &app.home_feed_host},
        {"home_still_host", &app.home_still_host},
        {"home_video_hosts", &app.home_video_hosts},
        {"network_ca_file", &app.network_ca_file},
        {"last_update_available_version", &c.last_update_available_version},
    };
    for (const auto &[key, value] : optional_strings)
        if (!value->empty()) write_config_string(out, key, *value);
    if (c.use_long_caption_filepath) write_config_value(out, "use_long_caption_filepath", true);
    // Only a choice that differs from the built-in default is recorded, here and for the file
    // browser, so the file does not pin the default of the program that wrote it.
    if (app.code_editor != DEFAULT_CODE_EDITOR) write_config_string(out, "code_editor", app.code_editor);
    if (app.file_browser != DEFAULT_FILE_BROWSER) write_config_string(out, "file_browser", app.file_browser);

    // "null" current while the file named another provider (or none) is the fallback of a run
    // without the dialog programs, not a choice: the file keeps what it said, so a program
    // installed later is used at the next start.
    std::string provider = io.fs ? kio::current_dialog_provider(io.fs) : std::string();
    // Example: the null provider is current and the preference names another one, so that other
    // name is written. If the preference is empty, `provider` becomes empty too and the next line
    // writes no key.
    if (provider == kio::dialog_provider_null.name && c.dialog_provider != provider) provider = c.dialog_provider;
    if (!provider.empty()) write_config_string(out, "dialog_provider", provider);
}

void write_ui(std::string &out, const Config_Io &io) {
    const Config &c = app.config;
    begin_section(out, "UI");
    write_config_value(out, "layout_index", c.layout_index);
    // The callback runs before the loop below reads `app.layouts`, so a layout it stores there
    // still reaches this same file. An index outside 0 to LAYOUT_COUNT - 1 is written above as it
    // stands but is not handed to the callback.
    if (io.store_layout && c.layout_index >= 0 && c.layout_index < i64(LAYOUT_COUNT))
        io.store_layout(io.store_layout_udata, c.layout_index);
    // Every slot gets a line, empty ones included, so the number in the key is also the index of
    // the slot.
    for (usize i = 0; i < LAYOUT_COUNT; i++) write_config_string(out, core::format("layout%d", i), app.layouts[i]);
    write_config_value(out, "graph_tree_split", c.graph_tree_split);
    write_name_line(out, "graph_grid_type", name_of(graph_editor::grid_type_names, i64(c.graph_grid_type)));
    write_config_value(out, "show_minimap", c.show_minimap);
    write_config_value(out, "minimap_scale", c.minimap_scale);
    write_name_line(out, "minimap_location", name_of(kui::anchor_names, i64(c.minimap_location)));
}

// Not a pure writer: it restores the window as a side effect, so a save changes a maximized window
// on screen. The order of the reads around that call matters.
void write_window(std::string &out, const Config_Io &io) {
    begin_section(out, "Window");
    // The hash is unsigned and is widened to 64 bits before writing, so a value with its top bit
    // set stays positive.
    write_config_value(out, "display_config", i64(get_display_config_hash(io.platform)));
    // Has to be read before the window is restored; afterwards the maximized state would be gone
    // and the file would lose it.
    write_config_value(out, "maximized", plat::window_maximized(io.platform));
    // The rectangle of the restored window, so the next start opens it at that size.
    plat::restore_window(io.platform);
    const plat::Rect r = plat::window_outer_rect(io.platform);
    write_config_value(out, "x", r.x);
    write_config_value(out, "y", r.y);
    write_config_value(out, "width", r.w);
    write_config_value(out, "height", r.h);
}

// Writes three sections in one go: the viewport, its render quality and the timeline. A new key
// has to be added above the next begin_section call, or it lands in the wrong section.
void write_viewport(std::string &out) {
    const Config &c = app.config;
    begin_section(out, "Viewport");
    write_config_value(out, "show_viewport_settings", c.show_viewport_settings);
    write_config_value(out, "show_viewport_stats", c.show_viewport_stats);
    write_config_value(out, "show_viewport_icons", c.show_viewport_icons);
    write_config_value(out, "show_viewport_camera_gizmo", c.show_viewport_camera_gizmo);
    write_config_value(out, "show_viewport_manipulator_switcher", c.show_viewport_manipulator_switcher);
    write_config_value(out, "show_viewport_render_settings", c.show_viewport_render_settings);
    write_config_value(out, "manip_scale", c.manip_scale);
    write_config_value(out, "capture_show_crop_handles", c.capture_show_crop_handles);

    const Render_Quality_Settings &q = c.viewport_quality;
    begin_section(out, "Viewport Render Quality");
    write_config_value(out, "lighting_quality", q.lighting_quality);
    write_config_value(out, "checkerboard_rendering", q.checkerboard_rendering);
    write_config_value(out, "disable_checkerboard_part", q.disable_checkerboard_part);
    write_config_value(out, "raymarch_tricubic", q.raymarch_tricubic);
    write_config_value(out, "raymarch_tricubic_smoke", q.raymarch_tricubic_smoke);
    write_config_value(out, "raymarch_tricubic_shadows", q.raymarch_tricubic_shadows);
    write_config_value(out, "raymarch_tricubic_intensity", q.raymarch_tricubic_intensity);
    write_config_value(out, "raymarch_tricubic_ambient", q.raymarch_tricubic_ambient);
    // The key is all lower case although the field is not. Keys are part of the file format, so
    // they must not be changed to follow a renamed field.
    write_config_value(out, "raymarch_hqgradients", q.raymarch_HQgradients);
    write_config_value(out, "raymarch_step_len", q.raymarch_step_len);
    write_config_value(out, "raymarch_dithering", q.raymarch_dithering);
    write_config_value(out, "raymarch_dithering_intensity", q.raymarch_dithering_intensity);
    // A value outside the enumerations is written as the first name.
    const std::string_view sdf = fumoraxy_simulator::enum_name(q.SDF_aa);
    const std::string_view soit = fumoraxy_simulator::enum_name(q.SOIT_quality);
    write_name_line(out, "SDF_aa", sdf.empty() ? fumoraxy_simulator::enum_name(SDF_Aa_Mode::None) : sdf);
    write_name_line(out, "SOIT_quality", soit.empty() ? fumoraxy_simulator::enum_name(SOIT_Quality::Low) : soit);

    begin_section(out, "Timeline");
    write_config_value(out, "use_frame_units", c.use_frame_units);
    write_config_value(out, "snap_keys_to_frame", c.snap_keys_to_frame);
    write_config_value(out, "show_modulator_output", c.show_modulator_output);
}

// Writes the sections whose length varies. Their headers are written even when a list is empty or,
// for the shortcuts, when there is no user interface.
void write_lists(std::string &out, const Config_Io &io) {
    const Config &c = app.config;
    begin_section(out, "Shortcuts");
    if (io.ui) {
        kui::write_shortcuts(out, io.ui->io.shortcuts);
        if (io.removed_shortcuts) {
            // The removed shortcuts are wrapped in a Shortcuts object of their own so that the
            // same writer can print them, following the registered ones in the same section.
            kui::Shortcuts removed;
            removed.registered = io.removed_shortcuts(io.ui->io.shortcuts);
            kui::write_shortcuts(out, removed);
        }
    }

    begin_section(out, "User Variables");
    // The variable's name serves as the key, so an unnamed variable has nothing to be stored under
    // and is dropped from the file.
    for (const User_Variable &v : c.user_variables)
        if (!v.name.empty()) write_config_string(out, v.name, v.value);

    begin_section(out, "Image Dimension Presets");
    for (usize i = 0; i < c.image_dimension_presets.size(); i++) {
        const Image_Dimension_Preset &p = c.image_dimension_presets[i];
        std::string name = p.name;
        // A comma separates the three fields of the value, so one inside the name would add a
        // field. "Wide, 2K" at 2048 by 1080 becomes "Wide 2K, 2048, 1080". Only the copy is
        // changed; the preset in memory keeps its name.
        std::erase(name, ',');
        write_config_string(out, core::format("preset%d", i), core::format("%s, %d, %d", name, p.width, p.height));
    }

    begin_section(out, "Last Directories");
    // The enumeration's value indexes both the directories and the key names, so the name table
    // has to keep the order of the enumeration. Types without a remembered directory get no line.
    for (usize k = 0; k < usize(Last_Directory_Type::COUNT); k++)
        if (!app.last_directories[k].empty())
            write_config_string(out, last_directory_type_names[k], app.last_directories[k]);

    begin_section(out, "Recent Projects");
    // The list's order is kept through the numbers in the keys, starting at project0.
    for (usize i = 0; i < app.recent_projects.size(); i++)
        write_config_string(out, core::format("project%d", i), app.recent_projects[i]);

    begin_section(out, "Color Picker");
    write_config_value(out, "show_saved", app.show_saved);
    write_config_colors(out, "Saved Colors", app.saved_colors);
    write_config_colors(out, "Recent Colors", app.recent_colors);

    begin_section(out, "Color Gradients");
    for (usize i = 0; i < app.color_gradients.size(); i++)
        write_config_string(out, core::format("gradient%d", i), color_gradient::to_string(app.color_gradients[i]));
}

void write_camera(std::string &out) {
    const Camera_Control_Settings &cam = app.config.camera;
    begin_section(out, "Camera");
    write_name_line(out, "control_kind", name_of(camera_control_kind_names, i64(cam.control_kind)));
    write_config_value(out, "pan_sensitivity", cam.pan_sensitivity);
    write_config_value(out, "orbit_sensitivity_degrees", cam.orbit_sensitivity_degrees);
    write_config_value(out, "orbit_invert_y", cam.orbit_invert_y);
    write_name_line(out, "zoom_axis", name_of(camera_zoom_axis_names, i64(cam.zoom_axis)));
    write_config_value(out, "zoom_invert_direction_mouse", cam.zoom_invert_direction_mouse);
    write_config_value(out, "zoom_invert_direction_wheel", cam.zoom_invert_direction_wheel);
}

}  // namespace

// Adler-32 over the desktop size of each display in index order, so a changed resolution, count or
// order of displays normally gives another value. Positions are not included. One display of 1920
// by 1080 gives 0x052500C4; no display gives zlib's starting value, 1.
u32 get_display_config_hash(const plat::Platform &platform) {
    uLong sum = adler32(0, nullptr, 0);
    const i32 n = plat::display_count(platform);
    for (i32 d = 0; d < n; d++) {
        const std::array<i32, 2> size = plat::desktop_size(platform, d);
        u8 bytes[8];
        // Lays out width and then height as four bytes each, lowest byte first, independent of the
        // machine's byte order. 1920 is 0x780 and becomes 80 07 00 00.
        for (usize k = 0; k < 2; k++)
            for (usize b = 0; b < 4; b++) bytes[4 * k + b] = u8(u32(size[k]) >> (8 * b));
        sum = adler32(sum, bytes, sizeof bytes);
    }
    return u32(sum);
}

// Builds the whole text in memory, one section after another. Calling it has effects beyond the
// text: write_ui may run the layout callback and write_window restores the window.
std::string write_config_text(const Config_Io &io) {
    std::string out;
    write_general(out, io);
    write_ui(out, io);
    write_window(out, io);
    write_viewport(out);
    write_lists(out, io);
    write_camera(out);
    return out;
}

bool save_config(const Config_Io &io) { return save_config_text(write_config_text(io), io.fs); }

// Takes finished text, so a caller can build it at one moment and store it at another. Returns
// true only when the file was written; each failure is logged and returns false.
bool save_config_text(std::string_view text, kio::Context *fs) {
    // Where the run keeps its settings: the program folder, or the user's own data folder.
    if (app.settings_folder.empty()) {
        core::log_warning("Unable to write the config file: no folder for it can be written");
        return false;
    }
    // No separator is inserted between the two parts, so `settings_folder` has to end with one.
    const std::string path = app.settings_folder + std::string(CONFIG_FILE_NAME);
    core::log_info("Saving to config file: %s", path);
    int error = 0;
    // With a null `fs` the write is skipped and `error` stays 0; control then falls through to the
    // warning, as it does for a failed write.
    if (fs && kio::write_entire_file_replacing(fs, path, text, &error)) return true;
    core::log_warning("Unable to write the config file: %v", kio::write_failure_text(path, error));
    return false;
}

}  // namespace main
