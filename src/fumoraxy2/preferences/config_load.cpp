// Reading the configuration file into the preferences.
#include "fumoraxy2/preferences/app_state.h"
#include "core/format.h"
#include "core/log.h"
#include "fumoraxy2/export_vdb/export_vdb.h"
#include "kio/kio.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cmath>
#include <limits>

namespace main {

namespace {

// Returns a view into the caller's text, so nothing is copied and the text has to outlive the
// result. Text made up of blanks alone shrinks to an empty view, and the emptiness checks keep
// front() and back() from being called on it.
std::string_view trim_spaces(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Cuts at every separator and keeps empty fields: "a,,b" gives "a", "" and "b", and empty text
// gives one empty field. The result therefore holds at least one element, and callers check size()
// against the fields they need. The fields are views into s.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> out;
    for (;;) {
        const usize at = s.find(separator);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

// An enumeration read by name: the exact name of a value, else the fallback.
template <class E, usize N>
E get_enum(const ini::Section &section, std::string_view key, const std::string_view (&names)[N], E fallback) {
    // The fallback's own name is passed as the default, so a missing key goes through the same
    // name search and comes out as the fallback. The fallback must therefore be a valid index into
    // names.
    const std::string_view text = ini::get_string(section, key, names[usize(fallback)]);
    // The position in the table becomes the enumerator, so names has to list the values in order,
    // starting from 0 and without gaps.
    for (usize i = 0; i < N; i++)
        if (text == names[i]) return E(i);
    return fallback;
}

// The same idea as get_enum for enumerations whose names come from fumoraxy_simulator: a missing
// key or an unknown name gives back current.
template <class E>
E get_simulator_enum(const ini::Section &section, std::string_view key, E current) {
    // The parse writes into a local copy, and the failure path returns current, so a failed lookup
    // cannot leak a half-written value.
    E value = current;
    if (!fumoraxy_simulator::enum_from_name(ini::get_string(section, key, fumoraxy_simulator::enum_name(current)), &value))
        return current;
    return value;
}

// A 64-bit integer kept in 32 bits (its low 32 bits).
i32 low_32(i64 v) { return static_cast<i32>(static_cast<u32>(static_cast<u64>(v))); }

// A product rounded half away from zero into the range of T.
template <class T>
T scaled(T value, f64 factor) {
    // std::round takes halves away from zero: 13 scaled by 1.5 is 19.5 and becomes 20, and -13
    // becomes -20.
    const f64 r = std::round(f64(value) * factor);
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // which is undefined for it.
    if (std::isnan(r)) return 0;
    // For i64 the upper limit is not representable as f64 and rounds up to 2^63, one past the
    // largest i64. That is why the test below uses >= : a result of exactly 2^63 must be caught
    // before the cast.
    constexpr f64 lo = f64(std::numeric_limits<T>::min()), hi = f64(std::numeric_limits<T>::max());
    if (r <= lo) return std::numeric_limits<T>::min();
    if (r >= hi) return std::numeric_limits<T>::max();
    return T(r);
}

// Fills the settings of the "general" section, with a default for each missing key. The pointers
// in io are optional: where one is null, the settings that go through it are skipped and the rest
// are still read.
void read_general(const ini::Section &g, const Config_Io &io) {
    Config &c = app.config;
    c.vsync = ini::get_bool(g, "vsync", false);
    c.debug = ini::get_bool(g, "debug", false);
    if (io.debug_sleep) *io.debug_sleep = ini::get_f64(g, "debug_sleep", 0);
    c.show_startup = ini::get_bool(g, "show_startup", false);
    c.export_warn_on_overwrite = ini::get_bool(g, "export_warn_on_overwrite", config_absent::export_warn_on_overwrite);
    // The clamp runs on the default as well as on a stored number, so both obey the same limits.
    c.max_undo_history = clamp_max_undo_history(ini::get_int(g, "max_undo_history", config_absent::max_undo_history));
    c.enable_smooth_ui = ini::get_bool(g, "enable_smooth_ui", false);
    if (io.ui) {
        kui::Io &in = io.ui->io;
        in.use_middle_click_emulation =
            ini::get_bool(g, "use_middle_click_emulation", config_absent::use_middle_click_emulation);
        in.use_scroll_wheel_emulation =
            ini::get_bool(g, "use_scroll_wheel_emulation", config_absent::use_scroll_wheel_emulation);
        in.use_mouse_compatibility_mode =
            ini::get_bool(g, "use_mouse_compatibility_mode", config_absent::use_mouse_compatibility_mode);
        // The current value serves as the default here, so a missing key leaves the delta as it
        // was, apart from the narrowing to 32 bits.
        in.drag_protection_delta = low_32(ini::get_int(g, "mouse_drag_protection_delta", in.drag_protection_delta));
    }
    c.show_floating_viewport = ini::get_bool(g, "show_floating_viewport", config_absent::show_floating_viewport);
    c.show_graph_tree = ini::get_bool(g, "show_graph_tree", false);
    c.play_on_load = ini::get_bool(g, "play_on_load", config_absent::play_on_load);
    c.add_key_on_timeline_override = ini::get_bool(g, "add_key_on_timeline_override", false);
    c.timeline_autokey = ini::get_bool(g, "timeline_autokey", config_absent::timeline_autokey);
    c.sync_timeline_to_sim = ini::get_bool(g, "sync_timeline_to_sim", config_absent::sync_timeline_to_sim);
    c.enable_midi_support = ini::get_bool(g, "enable_midi_support", false);
    c.autoload = ini::get_string(g, "autoload", "");
    c.template_project = ini::get_string(g, "template_project", "");
    c.old_fumoraxy_path = ini::get_string(g, "old_fumoraxy_path", config_absent::old_fumoraxy_path);
    app.post_export_command = ini::get_string(g, "post_export_command", "");
    app.code_editor = ini::get_string(g, "code_editor", DEFAULT_CODE_EDITOR);
    app.file_browser = ini::get_string(g, "file_browser", DEFAULT_FILE_BROWSER);
    app.home_feed_host = ini::get_string(g, "home_feed_host", "");
    app.home_still_host = ini::get_string(g, "home_still_host", "");
    app.home_video_hosts = ini::get_string(g, "home_video_hosts", "");
    app.network_ca_file = ini::get_string(g, "network_ca_file", "");
    c.last_update_available_version = ini::get_string(g, "last_update_available_version", "");
    c.frame_limit = ini::get_f64(g, "frame_limit", config_absent::frame_limit);
    c.recovery_autosave_interval = ini::get_f64(g, "recovery_autosave_interval", config_absent::recovery_autosave_interval);
    c.midi_port = ini::get_int(g, "midi_port", 0);
    c.unlit = ini::get_bool(g, "unlit", false);
    c.use_long_caption_filepath = ini::get_bool(g, "use_long_caption_filepath", false);

    // A name that no registered provider has (the stored default among them) keeps the
    // current provider.
    c.dialog_provider = ini::get_string(g, "dialog_provider", "");
    // An empty stored name selects the default provider, but c.dialog_provider itself stays empty,
    // so the setting still differs from one that names the default explicitly.
    const std::string_view provider = c.dialog_provider.empty() ? config_absent::dialog_provider : c.dialog_provider;
    if (io.fs) (void)kio::select_dialog_provider(io.fs, provider);
}

// Reads the chosen index and the stored text of the slots, then decodes the chosen slot into
// app.layout_text. The index has to be brought into range before it is used to pick from
// app.layouts.
void read_layouts(const ini::Section &ui) {
    Config &c = app.config;
    c.layout_index = ini::get_int(ui, "layout_index", 0);
    // Only the four slots exist; any other index is the first layout.
    if (c.layout_index < 0 || c.layout_index >= i64(LAYOUT_COUNT)) c.layout_index = 0;
    for (usize i = 0; i < LAYOUT_COUNT; i++) {
        const std::string_view text = ini::get_string(ui, core::format("layout%d", i), "");
        // A slot with no text in the file keeps what app.layouts already holds, so a layout set up
        // beforehand survives.
        if (!text.empty()) app.layouts[i] = text;
    }
    const std::string &active = app.layouts[usize(c.layout_index)];
    if (active.empty()) return;
    // Text that is not base64 leaves the layout as it was.
    std::vector<u8> bytes(active.size());
    // Base64 turns four characters into at most three bytes, so a buffer as long as the text is
    // large enough. length receives the number of bytes really decoded.
    usize length = 0;
    // No characters to ignore and no end pointer are given, so the whole text must be valid: a
    // stray space or line break makes the decoding fail.
    if (sodium_base642bin(bytes.data(), bytes.size(), active.data(), active.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return;
    // Cleared only once decoding has succeeded, so bad text leaves the old layout whole. Without
    // the clearing, a shorter layout would be followed by the tail of the previous one. Anything
    // beyond LAYOUT_TEXT_SIZE is cut off.
    app.layout_text.fill(0);
    std::copy_n(bytes.begin(), std::min(length, LAYOUT_TEXT_SIZE), app.layout_text.begin());
}

void read_window(const ini::Section &w) {
    Config &c = app.config;
    c.display_config = static_cast<u32>(static_cast<u64>(ini::get_int(w, "display_config", 0)));
    c.maximized = ini::get_bool(w, "maximized", false);
    // The narrowing comes before the lower bound: a stored 4294967295 becomes -1 and then 0. In
    // the other order a negative position could get through.
    c.x = std::max(0, low_32(ini::get_int(w, "x", 0)));
    c.y = std::max(0, low_32(ini::get_int(w, "y", 0)));
    // Width and height have no lower bound here: a missing key gives 0 and a negative number stays
    // negative, so code that uses them has to cope with both.
    c.width = low_32(ini::get_int(w, "width", 0));
    c.height = low_32(ini::get_int(w, "height", 0));
}

// Takes the whole loaded file rather than one section because it reads three: "viewport",
// "viewport render quality" and "timeline".
void read_viewport(const ini::Loaded &loaded) {
    Config &c = app.config;
    const ini::Section &v = ini::get_section(loaded, "viewport");
    c.show_viewport_settings = ini::get_bool(v, "show_viewport_settings", config_absent::show_viewport_settings);
    c.show_viewport_stats = ini::get_bool(v, "show_viewport_stats", false);
    c.show_viewport_icons = ini::get_bool(v, "show_viewport_icons", false);
    c.show_viewport_camera_gizmo = ini::get_bool(v, "show_viewport_camera_gizmo", config_absent::show_viewport_camera_gizmo);
    c.show_viewport_manipulator_switcher =
        ini::get_bool(v, "show_viewport_manipulator_switcher", config_absent::show_viewport_manipulator_switcher);
    c.show_viewport_render_settings =
        ini::get_bool(v, "show_viewport_render_settings", config_absent::show_viewport_render_settings);
    c.manip_scale = ini::get_f64(v, "manip_scale", config_absent::manip_scale);
    c.capture_show_crop_handles = ini::get_bool(v, "capture_show_crop_handles", config_absent::capture_show_crop_handles);

    // Every quality key keeps the value it has when missing.
    Render_Quality_Settings &q = c.viewport_quality;
    const ini::Section &r = ini::get_section(loaded, "viewport render quality");
    q.lighting_quality = ini::get_int(r, "lighting_quality", q.lighting_quality);
    q.checkerboard_rendering = ini::get_bool(r, "checkerboard_rendering", q.checkerboard_rendering);
    q.disable_checkerboard_part = ini::get_bool(r, "disable_checkerboard_part", q.disable_checkerboard_part);
    q.raymarch_tricubic = ini::get_bool(r, "raymarch_tricubic", q.raymarch_tricubic);
    q.raymarch_tricubic_smoke = ini::get_bool(r, "raymarch_tricubic_smoke", q.raymarch_tricubic_smoke);
    q.raymarch_tricubic_shadows = ini::get_bool(r, "raymarch_tricubic_shadows", q.raymarch_tricubic_shadows);
    q.raymarch_tricubic_intensity = ini::get_f64(r, "raymarch_tricubic_intensity", q.raymarch_tricubic_intensity);
    q.raymarch_tricubic_ambient = ini::get_bool(r, "raymarch_tricubic_ambient", q.raymarch_tricubic_ambient);
    q.raymarch_HQgradients = ini::get_bool(r, "raymarch_hqgradients", q.raymarch_HQgradients);
    q.raymarch_step_len = ini::get_f64(r, "raymarch_step_len", q.raymarch_step_len);
    q.raymarch_dithering = ini::get_bool(r, "raymarch_dithering", q.raymarch_dithering);
    q.raymarch_dithering_intensity = ini::get_f64(r, "raymarch_dithering_intensity", q.raymarch_dithering_intensity);
    // An unknown name counts as a missing key here and leaves the current quality in place.
    q.SDF_aa = get_simulator_enum(r, "SDF_aa", q.SDF_aa);
    q.SOIT_quality = get_simulator_enum(r, "SOIT_quality", q.SOIT_quality);

    const ini::Section &t = ini::get_section(loaded, "timeline");
    c.use_frame_units = ini::get_bool(t, "use_frame_units", config_absent::use_frame_units);
    c.snap_keys_to_frame = ini::get_bool(t, "snap_keys_to_frame", false);
    c.show_modulator_output = ini::get_bool(t, "show_modulator_output", false);
}

// The built-in presets are used only when the section is absent. A section that is present
// replaces them entirely, even if it holds no usable preset. Both paths append, so a second run
// over the same list would repeat its entries.
void read_presets(const ini::Loaded &loaded) {
    std::vector<Image_Dimension_Preset> &presets = app.config.image_dimension_presets;
    const ini::Section *section = ini::find_section(loaded, "image dimension presets");
    if (!section) {
        for (const Builtin_Preset &p : BUILTIN_IMAGE_DIMENSION_PRESETS)
            presets.push_back({std::string(p.name), p.width, p.height});
        return;
    }
    // Reads preset0, preset1 and so on up to the first missing number: with preset0, preset1 and
    // preset3 in the file, preset3 is not read. A malformed entry does not end the loop.
    for (usize i = 0;; i++) {
        const auto it = section->values.find(core::format("preset%d", i));
        if (it == section->values.end()) return;
        const std::vector<std::string_view> fields = split(it->second, ',');
        if (fields.size() < 3) continue;  // not a preset: skipped, the next one is read
        // " Wide , 1920, 1080" gives the name "Wide" with 1920 by 1080. The outcome of the number
        // parsing is ignored, so an entry with unreadable sizes is still added. A comma inside the
        // name would shift the fields, and fields after the third are dropped.
        Image_Dimension_Preset p{std::string(trim_spaces(fields[0]))};
        (void)ini::parse_int_prefix(trim_spaces(fields[1]), &p.width);
        (void)ini::parse_int_prefix(trim_spaces(fields[2]), &p.height);
        presets.push_back(std::move(p));
    }
}

void read_last_directories(const ini::Loaded &loaded) {
    const ini::Section *section = ini::find_section(loaded, "last directories");
    if (!section) return;
    // Walks the keys in the order recorded by the section. If two keys turn into the same name,
    // such as "vector_field" and "Vector_Field", the later one wins.
    for (const std::string &key : section->order) {
        const std::string &value = section->values.at(key);
        // "vector_field" names Vector_Field: upper-case the first letter and each one after "_".
        std::string name = key;
        // Only ASCII lower-case letters are changed, by the fixed distance of 32 to their
        // capitals. Looking back at name[i - 1] is sound although the string is edited in place,
        // since "_" itself is never altered.
        for (usize i = 0; i < name.size(); i++)
            if ((i == 0 || name[i - 1] == '_') && name[i] >= 'a' && name[i] <= 'z') name[i] = char(name[i] - 32);
        // A key that matches no known type falls through without effect, so unknown entries are
        // ignored.
        for (usize k = 0; k < usize(Last_Directory_Type::COUNT); k++)
            if (name == last_directory_type_names[k]) app.last_directories[k] = value;
    }
}

// Shared walk over numbered keys: the pattern is formatted with 0, 1, 2 and so on, and the first
// missing number ends it. A null section means nothing to read. take can skip a value by returning
// early, and the walk goes on. The view it gets points into the section, so whatever is kept must
// be copied.
void read_numbered(const ini::Section *section, std::string_view pattern, const auto &take) {
    if (!section) return;
    for (usize i = 0;; i++) {
        const auto it = section->values.find(core::format(pattern, i));
        if (it == section->values.end()) return;
        take(std::string_view(it->second));
    }
}

void read_camera(const ini::Section &s) {
    Camera_Control_Settings &cam = app.config.camera;
    // An unknown name falls back to the fixed default, not to the kind currently set, unlike the
    // quality settings read through get_simulator_enum.
    cam.control_kind = get_enum(s, "control_kind", camera_control_kind_names, Camera_Control_Kind::Default);
    // Clamped after reading, so an extreme number edited into the file cannot pass the permitted
    // range.
    cam.orbit_sensitivity_degrees =
        clamp_orbit_sensitivity(ini::get_f64(s, "orbit_sensitivity_degrees", DEFAULT_CAMERA_CONTROL.orbit_sensitivity_degrees));
    cam.orbit_invert_y = ini::get_bool(s, "orbit_invert_y", false);
    cam.pan_sensitivity = clamp_pan_sensitivity(ini::get_f64(s, "pan_sensitivity", DEFAULT_CAMERA_CONTROL.pan_sensitivity));
    cam.zoom_axis = get_enum(s, "zoom_axis", camera_zoom_axis_names, Camera_Zoom_Axis::Vertical);
    cam.zoom_invert_direction_mouse = ini::get_bool(s, "zoom_invert_direction_mouse", false);
    cam.zoom_invert_direction_wheel = ini::get_bool(s, "zoom_invert_direction_wheel", false);
}

}  // namespace

// Multiplies the sizes in place through the references held by style, so a second call scales the
// already scaled values: 1.5 applied twice gives 2.25.
void scale_style(const Style_Scale &style, f64 ui_scale) {
    if (style.scale) *style.scale *= ui_scale;
    // The floor of 1 keeps small sizes from vanishing: 1 scaled by 0.25 rounds to 0 and is raised
    // to 1.
    for (i32 &size : style.sizes) size = std::max<i32>(1, scaled(size, ui_scale));
    // Font sizes get no such floor and can round down to 0.
    for (i64 &size : style.font_sizes) size = scaled(size, ui_scale);
}

// Appends to colors without clearing it, and a null section adds nothing. A value is four numbers
// separated by single spaces, such as "1 0.5 0 1".
void load_colors(const ini::Section *section, std::vector<Color> *colors) {
    read_numbered(section, "color%d", [&](std::string_view value) {
        const std::vector<std::string_view> fields = split(value, ' ');
        // Two spaces in a row produce an empty field that counts towards the four. Fields beyond
        // the fourth are ignored.
        if (fields.size() < 4) return;  // not a colour: skipped
        Color c{};
        // c starts at zero and the parse result is ignored, so a component that cannot be read
        // does not reject the colour.
        for (usize k = 0; k < 4; k++) (void)ini::parse_f64_prefix(fields[k], &c[k]);
        colors->push_back(c);
    });
}

// Spreads the loaded sections over app and the objects in io. Sections fetched with get_section
// are read key by key with defaults, while those from find_section may be null and are checked by
// the code that walks them. Lists such as user variables, presets and colours are appended to, so
// this expects them to be empty beforehand.
void apply_config(const ini::Loaded &loaded, const Config_Io &io) {
    Config &c = app.config;
    const ini::Section &general = ini::get_section(loaded, "general");
    read_general(general, io);
    // Seconds since the system clock's epoch. Starting from the moment of loading means the time
    // since the last autosave counts from here and not from an old or zero value.
    c.recovery_autosave_last_time =
        std::chrono::duration<f64>(std::chrono::system_clock::now().time_since_epoch()).count();

    const ini::Section &ui = ini::get_section(loaded, "ui");
    read_layouts(ui);
    // The current split is its own default, so a missing key changes nothing.
    c.graph_tree_split = ini::get_f64(ui, "graph_tree_split", c.graph_tree_split);
    c.graph_grid_type = get_enum(ui, "graph_grid_type", graph_editor::grid_type_names, config_absent::graph_grid_type);
    c.show_minimap = ini::get_bool(ui, "show_minimap", false);
    c.minimap_scale = ini::get_f64(ui, "minimap_scale", config_absent::minimap_scale);
    c.minimap_location = get_enum(ui, "minimap_location", kui::anchor_names, config_absent::minimap_location);

    read_window(ini::get_section(loaded, "window"));

    // The UI scale: the display's own scale when the file was written on a display of another
    // scale. A scale that is not a positive number leaves the style as it is.
    f64 ui_scale = ini::get_f64(general, "ui_scale", config_absent::ui_scale);
    const f64 content_scale = ini::get_f64(general, "content_scale", config_absent::content_scale);
    const f64 display_scale = plat::display_scale(io.platform);
    // With content_scale 1 in the file, a display at 2 and a stored ui_scale of 1.25, the result
    // is 2: the stored choice counts only while the two display scales are exactly equal.
    if (content_scale != display_scale) ui_scale = display_scale;
    // isfinite also rejects NaN and infinity. Letting zero or a negative scale through would
    // collapse the integer sizes to their floor.
    if (std::isfinite(ui_scale) && ui_scale > 0) scale_style(io.style, ui_scale);

    // Any difference from the running version's text requests the window, so an older version
    // triggers it just as a newer one does.
    if (ini::get_string(general, "version", "") != app_version_text()) app.window_open_request = "Release Notes";

    read_viewport(loaded);
    if (io.ui) kui::read_shortcuts(io.ui, loaded);
    if (const ini::Section *vars = ini::find_section(loaded, "user variables"))
        for (const std::string &name : vars->order) c.user_variables.push_back({name, vars->values.at(name)});
    read_presets(loaded);
    read_last_directories(loaded);
    // Paths are handed over from project0 upwards, so the order of the resulting list depends on
    // how update_recent_projects places each new path.
    read_numbered(ini::find_section(loaded, "recent projects"), "project%d", [](std::string_view path) {
        update_recent_projects(path);
    });

    app.show_saved = ini::get_bool(ini::get_section(loaded, "color picker"), "show_saved", false);
    load_colors(ini::find_section(loaded, "saved colors"), &app.saved_colors);
    load_colors(ini::find_section(loaded, "recent colors"), &app.recent_colors);
    // Each text is parsed into a fresh gradient and moved into the list only on success, so a
    // failed parse leaves no partial entry behind.
    read_numbered(ini::find_section(loaded, "color gradients"), "gradient%d", [](std::string_view text) {
        color_gradient::Color_Gradient gradient;
        // A text that is no gradient is skipped.
        if (color_gradient::from_string(&gradient, text) == color_gradient::Error::None)
            app.color_gradients.push_back(std::move(gradient));
    });

    read_camera(ini::get_section(loaded, "camera"));
    (void)plat::set_swap_interval(io.platform, c.vsync ? -1 : 0);
}

namespace {

// False with *error set when it cannot be written.
bool folder_writable(const std::string &native, int *error) {
    *error = ENOENT;
    // The error is preset to ENOENT because an empty path skips the access check. The caller can
    // then still pass a meaningful code to strerror.
    return !native.empty() && kio::native_access(native, W_OK, error);
}

// A missing file system or an unreadable file gives an empty result instead of an error, so the
// caller carries on and the settings take their defaults.
ini::Loaded read_config_file(kio::Context *fs, std::string_view path) {
    std::vector<u8> bytes;
    if (!fs || !kio::read_entire_file(fs, path, &bytes)) return {};
    return ini::load_text(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

}  // namespace

// Turns a folder of the virtual file system into a path of the operating system. Empty means there
// is no file system, no mount for the folder or no native path on that mount.
std::string native_folder(kio::Context *fs, std::string_view folder) {
    kio::Mount *mount = nullptr;
    std::string inner, native;
    // The order matters: find_mount_for_path fills mount and inner, which abspath_on then needs,
    // and || stops at the first failure.
    if (!fs || !kio::find_mount_for_path(fs, folder, &mount, &inner) || !kio::abspath_on(mount, inner, &native))
        return {};
    return native;
}

// Picks the first writable folder, the program's before the user's. The return value is the
// virtual folder and *native its path on the system. Both are empty when neither can be written,
// which the caller has to treat as running without saved settings.
std::string choose_settings_folder(kio::Context *fs, std::string *native) {
    native->clear();
    const std::string program = native_folder(fs, PROGRAM_FOLDER);
    int program_error = 0, user_error = 0;
    if (folder_writable(program, &program_error)) {
        *native = program;
        return std::string(PROGRAM_FOLDER);
    }
    const std::string user = native_folder(fs, USER_DATA_FOLDER);
    // The result is ignored because the write check that follows decides: if the folder could not
    // be created, that check fails and supplies the reason for the warning.
    if (!user.empty()) (void)kio::mkdir_all(fs, user);
    if (folder_writable(user, &user_error)) {
        core::log_info("The program folder %s cannot be written (%s): the settings and the recovery files are kept "
                       "in %s",
                       program, std::strerror(program_error), user);
        *native = user;
        return std::string(USER_DATA_FOLDER);
    }
    core::log_warning("Neither the program folder %s (%s) nor the user's data folder %s (%s) can be written: this "
                      "run keeps no settings and no recovery file",
                      program, std::strerror(program_error), user, std::strerror(user_error));
    return {};
}

// Reads the file at CONFIG_PATH, lays the user's own file over it if there is one, and applies the
// merged result once. app.settings_folder must be set before the call, because while it is empty
// only the first file is read.
void load_config(const Config_Io &io) {
    core::log_info("Trying to load config file: %s", CONFIG_PATH);
    ini::Loaded loaded = read_config_file(io.fs, CONFIG_PATH);
    // The user's own file, written where the program folder could not be: its sections win.
    if (!app.settings_folder.empty() && app.settings_folder != PROGRAM_FOLDER) {
        // The two parts are joined as they are, so the separator has to come from one of them.
        const std::string own = app.settings_folder + std::string(CONFIG_FILE_NAME);
        core::log_info("Trying to load config file: %s", own);
        ini::Loaded saved = read_config_file(io.fs, own);
        // Whole sections are replaced, not single keys: if the user's "window" section holds just
        // x, the width from the first file is lost and read_window falls back to 0. Sections that
        // the user's file lacks stay as they were.
        for (auto &[name, section] : saved.sections) loaded.sections.insert_or_assign(name, std::move(section));
        ini::delete_loaded(&saved);
    }
    apply_config(loaded, io);
    core::log_info("Loaded config");
    // Released only after apply_config has returned, since its helpers work on views into these
    // sections.
    ini::delete_loaded(&loaded);
}

}  // namespace main
