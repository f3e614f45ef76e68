// The process-wide state's first values, reading the configuration file into it and writing
// it back.
#include "fumoraxy2/project/project.h"
#include "kio/dialog.h"
#include "kio/kio.h"
#include "kts/kts.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <tuple>

namespace {

using core::f32;
using core::f64;
using core::i32;
using core::i64;
using core::usize;
using main::app;

class Config_Test : public ::testing::Test {
protected:
    fumo_test::Temp_Dir tmp;
    fumo_test::Scoped_Home home{tmp.path};
    kio::Context fs;
    bool started = false;
    kui::Context *ui = nullptr;
    plat::Fake fake;
    f64 style_scale = 1;
    std::array<i32, 26> sizes{};
    std::array<core::i64, 12> font_sizes{};
    f64 debug_sleep = 0;

    void SetUp() override {
        ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        started = true;
        std::filesystem::create_directories(tmp.path / "exe");
        const std::string root = tmp.file("exe");
        kio::Mount_Request request;
        request.source = kio::Mount_Source::PATH;
        request.path = root;
        ASSERT_TRUE(kio::mount(&fs, "exe", kio::Mount_Flag::READ | kio::Mount_Flag::WRITE, &kio::mount_path_operations,
                               request, nullptr));
        ui = kui::create_context();
        fake.displays = {{1920, 1080}};
        fake.dpi = 96;
        fake.window = {10, 20, 1700, 900};
        for (usize i = 0; i < sizes.size(); i++) sizes[i] = i32(i + 1);
        for (usize i = 0; i < font_sizes.size(); i++) font_sizes[i] = core::i64(10 + i);
        fresh_start();
    }
    void TearDown() override {
        app = main::App_State{};
        if (ui) kui::destroy_context(ui);
        if (started) kio::fini(&fs);
    }

    // The state of a new process just before the file is read.
    void fresh_start() {
        app = main::App_State{};
        app.config.graph_tree_split = main::GRAPH_TREE_SPLIT_BEFORE_LOADING;
        ui->io = kui::Io{};
    }

    main::Config_Io io() {
        main::Config_Io io;
        io.fs = &fs;
        io.ui = ui;
        io.platform = plat::fake_platform(&fake);
        io.style = {&style_scale, sizes, font_sizes};
        io.debug_sleep = &debug_sleep;
        return io;
    }

    void apply(std::string_view text) {
        ini::Loaded loaded = ini::load_text(text);
        main::apply_config(loaded, io());
    }

    std::string file_text() { return fumo_test::read_native_file(tmp.path / "exe" / "config.ini"); }
};

TEST(App_State_Test, FirstValuesOfTheRecord) {
    const main::App_State s{};
    EXPECT_EQ(s.viewport_marker.rect, (kui::Rect{0, 0, 4, 4}));
    EXPECT_EQ(s.viewport_marker.id, 0u);
    EXPECT_TRUE(s.window_open_request.empty());
    EXPECT_TRUE(s.layout_text == (std::array<core::u8, main::LAYOUT_TEXT_SIZE>{}));

    const main::Config &c = s.config;
    EXPECT_EQ(c.max_undo_history, 0);
    EXPECT_EQ(c.frame_limit, 0.0);
    EXPECT_EQ(c.graph_grid_type, graph_editor::Grid_Type::None);
    EXPECT_EQ(c.minimap_location, kui::Anchor::Center);
    EXPECT_FALSE(c.show_home_screen);
    EXPECT_FALSE(c.export_warn_on_overwrite);

    const main::Render_Quality_Settings &q = c.viewport_quality;
    EXPECT_EQ(q.lighting_quality, 1);
    EXPECT_TRUE(q.checkerboard_rendering && q.disable_checkerboard_part && q.raymarch_dithering);
    EXPECT_FALSE(q.raymarch_tricubic || q.raymarch_tricubic_smoke || q.raymarch_tricubic_shadows ||
                 q.raymarch_tricubic_ambient || q.raymarch_HQgradients);
    EXPECT_EQ(q.raymarch_tricubic_intensity, 1.0);
    EXPECT_EQ(q.raymarch_step_len, 1.5);
    EXPECT_EQ(q.raymarch_dithering_intensity, 1.0);
    EXPECT_EQ(q.SDF_aa, main::SDF_Aa_Mode::FXAA);
    EXPECT_EQ(q.SOIT_quality, main::SOIT_Quality::Low);

    // "Reset To Defaults" copies the default record over one that navigation has changed.
    main::Camera_Control_Settings cam{main::Camera_Control_Kind::Blender, true, 3, 50, main::Camera_Zoom_Axis::Horizontal,
                                      true, true, 0.1, {5, 6}, 7};
    cam = main::DEFAULT_CAMERA_CONTROL;
    EXPECT_EQ(cam.control_kind, main::Camera_Control_Kind::Default);
    EXPECT_EQ(cam.orbit_sensitivity_degrees, 0.4);
    EXPECT_EQ(cam.pan_sensitivity, 10.0);
    EXPECT_EQ(cam.zoom_axis, main::Camera_Zoom_Axis::Vertical);
    EXPECT_FALSE(cam.orbit_invert_y || cam.zoom_invert_direction_mouse || cam.zoom_invert_direction_wheel);
    EXPECT_EQ(cam.speed_scale, 0.0);
    EXPECT_EQ(cam.nav_start_point, (std::array<f64, 2>{0, 0}));
    EXPECT_EQ(cam.nav_start_value, 0.0);
}

TEST_F(Config_Test, NoFileGivesEveryDefault) {
    ASSERT_TRUE(kio::select_dialog_provider(&fs, "null"));
    const f64 before = std::chrono::duration<f64>(std::chrono::system_clock::now().time_since_epoch()).count();
    main::load_config(io());
    const main::Config &c = app.config;

    EXPECT_FALSE(c.show_startup || c.vsync || c.debug || c.enable_smooth_ui || c.show_graph_tree ||
                 c.add_key_on_timeline_override || c.enable_midi_support || c.unlit || c.use_long_caption_filepath);
    EXPECT_TRUE(c.export_warn_on_overwrite && c.show_floating_viewport && c.play_on_load && c.timeline_autokey &&
                c.sync_timeline_to_sim);
    EXPECT_EQ(c.max_undo_history, 1024);
    EXPECT_EQ(c.frame_limit, 60.0);
    EXPECT_EQ(c.recovery_autosave_interval, 60.0);
    EXPECT_GE(c.recovery_autosave_last_time, before);
    EXPECT_EQ(c.midi_port, 0);
    EXPECT_EQ(c.old_fumoraxy_path, "C:\\FumoraxyBeta\\FumoraxyBeta.exe");
    EXPECT_TRUE(c.autoload.empty() && c.template_project.empty() && c.last_update_available_version.empty());
    EXPECT_TRUE(app.post_export_command.empty());
    EXPECT_EQ(kio::current_dialog_provider(&fs), "null");  // "win32" names no provider here

    EXPECT_EQ(c.layout_index, 0);
    EXPECT_EQ(c.graph_tree_split, 0.2);
    EXPECT_EQ(c.graph_grid_type, graph_editor::Grid_Type::Dot);
    EXPECT_FALSE(c.show_minimap);
    EXPECT_EQ(c.minimap_scale, 1.0);
    EXPECT_EQ(c.minimap_location, kui::Anchor::Bottom_Right);
    EXPECT_FALSE(c.maximized);
    EXPECT_EQ(std::tuple(c.x, c.y, c.width, c.height), std::tuple(0, 0, 0, 0));
    EXPECT_EQ(c.display_config, 0u);

    EXPECT_TRUE(c.show_viewport_settings && c.show_viewport_camera_gizmo && c.show_viewport_manipulator_switcher &&
                c.show_viewport_render_settings && c.capture_show_crop_handles);
    EXPECT_FALSE(c.show_viewport_stats || c.show_viewport_icons);
    EXPECT_EQ(c.manip_scale, 100.0);
    const main::Render_Quality_Settings &q = c.viewport_quality;
    const main::Render_Quality_Settings &d = main::DEFAULT_VIEWPORT_QUALITY;
    EXPECT_EQ(std::tuple(q.lighting_quality, q.checkerboard_rendering, q.disable_checkerboard_part, q.raymarch_step_len,
                         q.raymarch_dithering_intensity, q.SDF_aa, q.SOIT_quality),
              std::tuple(d.lighting_quality, d.checkerboard_rendering, d.disable_checkerboard_part, d.raymarch_step_len,
                         d.raymarch_dithering_intensity, d.SDF_aa, d.SOIT_quality));
    EXPECT_TRUE(c.use_frame_units);
    EXPECT_FALSE(c.snap_keys_to_frame || c.show_modulator_output);

    ASSERT_EQ(c.image_dimension_presets.size(), 8u);
    EXPECT_EQ(c.image_dimension_presets[0].name, "256");
    EXPECT_EQ(c.image_dimension_presets[7].name, "4k");
    EXPECT_EQ(c.image_dimension_presets[7].width, 3840);
    EXPECT_EQ(c.image_dimension_presets[7].height, 2160);
    EXPECT_EQ(c.image_dimension_presets[5].width, 1280);
    EXPECT_TRUE(c.user_variables.empty() && app.recent_projects.empty() && app.saved_colors.empty() &&
                app.recent_colors.empty() && app.color_gradients.empty() && ui->io.shortcuts.registered.empty());
    for (const std::string &d : app.last_directories) EXPECT_TRUE(d.empty());
    EXPECT_FALSE(app.show_saved);

    EXPECT_EQ(c.camera.control_kind, main::Camera_Control_Kind::Default);
    EXPECT_EQ(c.camera.pan_sensitivity, 10.0);
    EXPECT_EQ(c.camera.orbit_sensitivity_degrees, 0.4);
    EXPECT_EQ(c.camera.zoom_axis, main::Camera_Zoom_Axis::Vertical);

    EXPECT_TRUE(ui->io.use_middle_click_emulation);
    EXPECT_FALSE(ui->io.use_scroll_wheel_emulation || ui->io.use_mouse_compatibility_mode);
    EXPECT_EQ(ui->io.drag_protection_delta, 5);
    EXPECT_EQ(debug_sleep, 0.0);
    EXPECT_EQ(style_scale, 1.0);
    EXPECT_EQ(sizes[3], 4);
    EXPECT_EQ(app.window_open_request, "Release Notes");  // no version was stored
    EXPECT_EQ(fake.swap_interval, 0);
}

TEST_F(Config_Test, ReadValuesAreClampedAndNamesMatchExactly) {
    using Check = std::function<void()>;
    const main::Config &c = app.config;
    const main::Camera_Control_Settings &cam = c.camera;
    const struct {
        std::string_view text;
        Check check;
    } cases[] = {
        {"[general]\nmax_undo_history = 5", [&] { EXPECT_EQ(c.max_undo_history, 128); }},
        {"[general]\nmax_undo_history = 10", [&] { EXPECT_EQ(c.max_undo_history, 128); }},
        {"[general]\nmax_undo_history = 500", [&] { EXPECT_EQ(c.max_undo_history, 500); }},
        {"[general]\nmax_undo_history = 100000", [&] { EXPECT_EQ(c.max_undo_history, 65536); }},
        {"[general]\nmax_undo_history = lots", [&] { EXPECT_EQ(c.max_undo_history, 1024); }},
        // Section and key names in any case.
        {"[GENERAL]\nMax_Undo_History = 500", [&] { EXPECT_EQ(c.max_undo_history, 500); }},
        {"[camera]\npan_sensitivity = 0", [&] { EXPECT_EQ(cam.pan_sensitivity, 1.0); }},
        {"[camera]\npan_sensitivity = 1000", [&] { EXPECT_EQ(cam.pan_sensitivity, 100.0); }},
        {"[camera]\npan_sensitivity = nan", [&] { EXPECT_EQ(cam.pan_sensitivity, 1.0); }},
        {"[camera]\norbit_sensitivity_degrees = 0", [&] { EXPECT_EQ(cam.orbit_sensitivity_degrees, 0.001); }},
        {"[camera]\norbit_sensitivity_degrees = 20", [&] { EXPECT_EQ(cam.orbit_sensitivity_degrees, 15.0); }},
        {"[camera]\norbit_sensitivity_degrees = nan", [&] { EXPECT_EQ(cam.orbit_sensitivity_degrees, 0.001); }},
        {"[camera]\ncontrol_kind = Blender", [&] { EXPECT_EQ(cam.control_kind, main::Camera_Control_Kind::Blender); }},
        {"[camera]\ncontrol_kind = blender", [&] { EXPECT_EQ(cam.control_kind, main::Camera_Control_Kind::Default); }},
        {"[camera]\nzoom_axis = Horizontal", [&] { EXPECT_EQ(cam.zoom_axis, main::Camera_Zoom_Axis::Horizontal); }},
        {"[camera]\nzoom_axis = Diagonal", [&] { EXPECT_EQ(cam.zoom_axis, main::Camera_Zoom_Axis::Vertical); }},
        {"[window]\nx = -50\nwidth = -50", [&] { EXPECT_EQ(std::pair(c.x, c.width), std::pair(0, -50)); }},
        {"[window]\ny = 4294967301", [&] { EXPECT_EQ(c.y, 5); }},  // the low 32 bits
        {"[window]\ndisplay_config = 4294967295", [&] { EXPECT_EQ(c.display_config, 4294967295u); }},
        {"[ui]\ngraph_grid_type = Grid", [&] { EXPECT_EQ(c.graph_grid_type, graph_editor::Grid_Type::Grid); }},
        {"[ui]\ngraph_grid_type = None", [&] { EXPECT_EQ(c.graph_grid_type, graph_editor::Grid_Type::None); }},
        {"[ui]\ngraph_grid_type = grid", [&] { EXPECT_EQ(c.graph_grid_type, graph_editor::Grid_Type::Dot); }},
        {"[ui]\nminimap_location = Top_Left", [&] { EXPECT_EQ(c.minimap_location, kui::Anchor::Top_Left); }},
        {"[ui]\nminimap_location = top_left", [&] { EXPECT_EQ(c.minimap_location, kui::Anchor::Bottom_Right); }},
        {"[ui]\nminimap_location = Middle", [&] { EXPECT_EQ(c.minimap_location, kui::Anchor::Bottom_Right); }},
        {"[ui]\ngraph_tree_split = 0.35", [&] { EXPECT_EQ(c.graph_tree_split, 0.35); }},
        {"[ui]\nlayout_index = 7", [&] { EXPECT_EQ(c.layout_index, 0); }},
        {"[viewport render quality]\nSDF_aa = None",
         [&] { EXPECT_EQ(c.viewport_quality.SDF_aa, main::SDF_Aa_Mode::None); }},
        {"[viewport render quality]\nSDF_aa = fxaa",
         [&] { EXPECT_EQ(c.viewport_quality.SDF_aa, main::SDF_Aa_Mode::FXAA); }},
        {"[viewport render quality]\nSOIT_quality = High\nraymarch_hqgradients = true\nraymarch_step_len = 0.75",
         [&] {
             EXPECT_EQ(c.viewport_quality.SOIT_quality, main::SOIT_Quality::High);
             EXPECT_TRUE(c.viewport_quality.raymarch_HQgradients);
             EXPECT_EQ(c.viewport_quality.raymarch_step_len, 0.75);
         }},
        {"[general]\nmouse_drag_protection_delta = 9\nuse_middle_click_emulation = false\ndebug_sleep = 0.5",
         [&] {
             EXPECT_EQ(ui->io.drag_protection_delta, 9);
             EXPECT_FALSE(ui->io.use_middle_click_emulation);
             EXPECT_EQ(debug_sleep, 0.5);
         }},
        {"[general]\nversion = 1.2.3", [&] { EXPECT_TRUE(app.window_open_request.empty()); }},
        {"[general]\nvsync = true", [&] { EXPECT_EQ(fake.swap_interval, -1); }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        fresh_start();
        apply(k.text);
        k.check();
    }
}

TEST_F(Config_Test, UiScaleFollowsTheDisplayWhenItChanged) {
    const struct {
        std::string_view text;
        std::optional<f64> dpi;
        f64 scale;
        i32 size_3;    // 3 scaled
        i32 size_1;    // 1 scaled, never below 1
        i64 font_15;   // 15 scaled
        i32 size_0;    // 0 scaled: at least 1 once the scale is applied
    } cases[] = {
        {"[general]\nui_scale = 1.5\ncontent_scale = 1", 96, 1.5, 5, 2, 23, 1},      // 4.5 and 22.5 round up
        {"[general]\nui_scale = 1.5\ncontent_scale = 2", 96, 1.0, 3, 1, 15, 1},      // display changed: its scale
        {"[general]\nui_scale = 1.5\ncontent_scale = 1", 192, 2.0, 6, 2, 30, 1},
        {"[general]\nui_scale = 1.5\ncontent_scale = 2", 192, 1.5, 5, 2, 23, 1},
        {"[general]\nui_scale = 0.25\ncontent_scale = 1", 96, 0.25, 1, 1, 4, 1},     // 0.75 to 1, 0.25 to 0, then 1
        {"[general]\nui_scale = 1.5\ncontent_scale = 1", std::nullopt, 1.5, 5, 2, 23, 1},  // no DPI: scale 1
        {"[general]\nui_scale = 1.5", std::nullopt, 1.5, 5, 2, 23, 1},
        {"[general]\nui_scale = nan", 96, 1.0, 3, 1, 15, 0},  // not a scale: the style stays
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        fresh_start();
        fake.dpi = k.dpi;
        style_scale = 1;
        sizes = {};
        sizes[0] = 3;
        sizes[1] = 1;
        font_sizes = {};
        font_sizes[0] = 15;
        apply(k.text);
        EXPECT_EQ(style_scale, k.scale);
        EXPECT_EQ(sizes[0], k.size_3);
        EXPECT_EQ(sizes[1], k.size_1);
        EXPECT_EQ(font_sizes[0], k.font_15);
        EXPECT_EQ(sizes[2], k.size_0);
    }
}

TEST_F(Config_Test, ListSections) {
    const std::string a = tmp.file("a.fumo"), b = tmp.file("b.fumo");
    const std::string recovery = "exe://recovery.fumo-recover";
    const std::string text = "[Image Dimension Presets]\npreset0 = wide, 300, 200\npreset1 = 12px, 40x, y\n"
                             "preset2 = short, 5\npreset3 = last, 1, 2\npreset5 = after a gap, 1, 1\n"
                             "[Last Directories]\nexport_vdb = D:\\out\nvector_field = /v\nfoo = x\nProject = /p\n"
                             "[Recent Projects]\nproject0 = " + a + "\nproject1 = " + b + "\nproject2 = " + a +
                             "\nproject3 = " + recovery + "\nproject5 = /after/gap.fumo\n"
                             "[User Variables]\nMyVar = 1\n"
                             "[Saved Colors]\ncolor0 = 0.5 0.25 1 1\ncolor1 = 1 2\ncolor2 = 1x 2 3 4 5\n"
                             "[Color Gradients]\ngradient0 = AAABAAA8ADwAPAA8ADw=\ngradient1 = %%%\ngradient2 = AQAAAA==\n"
                             "[Color Picker]\nshow_saved = true\n"
                             "[UI]\nlayout_index = 1\nlayout1 = AQID\nlayout2 =\n"
                             "[Shortcuts]\nctrl+s = project-save\nsemicolon = toggle-a\nnokey = nothing\n";
    apply(text);
    const main::Config &c = app.config;

    // A preset with fewer than three fields is skipped; reading stops at the first missing key.
    ASSERT_EQ(c.image_dimension_presets.size(), 3u);
    EXPECT_EQ(c.image_dimension_presets[0].name, "wide");
    EXPECT_EQ(c.image_dimension_presets[0].width, 300);
    EXPECT_EQ(c.image_dimension_presets[1].name, "12px");
    EXPECT_EQ(c.image_dimension_presets[1].width, 40);  // leading digits
    EXPECT_EQ(c.image_dimension_presets[1].height, 0);
    EXPECT_EQ(c.image_dimension_presets[2].name, "last");

    using L = main::Last_Directory_Type;
    EXPECT_EQ(app.last_directories[usize(L::Export_Vdb)], "D:\\out");
    EXPECT_EQ(app.last_directories[usize(L::Vector_Field)], "/v");
    EXPECT_EQ(app.last_directories[usize(L::Project)], "/p");
    EXPECT_TRUE(app.last_directories[usize(L::Backplate)].empty());

    // The later of two equal entries keeps its place; the recovery file is left out.
    EXPECT_EQ(app.recent_projects, (std::vector<std::string>{b, a}));

    ASSERT_EQ(c.user_variables.size(), 1u);
    EXPECT_EQ(c.user_variables[0].name, "myvar");
    EXPECT_EQ(c.user_variables[0].value, "1");

    ASSERT_EQ(app.saved_colors.size(), 2u);
    EXPECT_EQ(app.saved_colors[0], (main::Color{0.5, 0.25, 1, 1}));
    EXPECT_EQ(app.saved_colors[1], (main::Color{1, 2, 3, 4}));
    EXPECT_TRUE(app.show_saved);

    // Two whole gradients: one key, and none; text that is not base64 is skipped.
    ASSERT_EQ(app.color_gradients.size(), 2u);
    ASSERT_EQ(app.color_gradients[0].keys.size(), 1u);
    EXPECT_EQ(app.color_gradients[0].keys[0].position, 1.0);
    EXPECT_EQ(app.color_gradients[1].color_space, color_gradient::Color_Space::RGB);

    EXPECT_EQ(app.layouts[1], "AQID");
    EXPECT_EQ(app.layout_text[0], 1);
    EXPECT_EQ(app.layout_text[2], 3);
    EXPECT_EQ(app.layout_text[3], 0);

    ASSERT_EQ(ui->io.shortcuts.registered.size(), 2u);
    std::optional<kui::Key_Stroke> ctrl_s = kui::parse_key_stroke("ctrl+s");
    bool has_save = false, has_semicolon = false;
    for (const kui::Shortcut_Item &item : ui->io.shortcuts.registered) {
        has_save |= item.key_stroke == *ctrl_s && item.command == "project-save";
        has_semicolon |= item.key_stroke.key == kui::Key::Semicolon && item.command == "toggle-a";
    }
    EXPECT_TRUE(has_save && has_semicolon);

    // An empty preset section gives no presets; a layout slot that is empty leaves the layout.
    fresh_start();
    app.layout_text[0] = 9;
    apply("[image dimension presets]\n[ui]\nlayout_index = 2\n");
    EXPECT_TRUE(app.config.image_dimension_presets.empty());
    EXPECT_EQ(app.layout_text[0], 9);
}

// What a fresh start without a file writes when it is closed at once.
constexpr std::string_view FRESH_CONFIG = R"([General]
show_startup = false
ui_scale = 1
vsync = false
export_warn_on_overwrite = true
max_undo_history = 1024
enable_smooth_ui = false
use_middle_click_emulation = true
use_scroll_wheel_emulation = false
use_mouse_compatibility_mode = false
mouse_drag_protection_delta = 5
show_floating_viewport = true
show_graph_tree = false
play_on_load = true
add_key_on_timeline_override = false
timeline_autokey = true
sync_timeline_to_sim = true
frame_limit = 60
recovery_autosave_interval = 60
content_scale = 1
version = 1.2.3
enable_midi_support = false
midi_port = 0
unlit = false
old_fumoraxy_path = C:\FumoraxyBeta\FumoraxyBeta.exe

[UI]
layout_index = 0
layout0 = 
layout1 = 
layout2 = 
layout3 = 
graph_tree_split = 0.2
graph_grid_type = Dot
show_minimap = false
minimap_scale = 1
minimap_location = Bottom_Right

[Window]
display_config = 86311108
maximized = false
x = 10
y = 20
width = 1700
height = 900

[Viewport]
show_viewport_settings = true
show_viewport_stats = false
show_viewport_icons = false
show_viewport_camera_gizmo = true
show_viewport_manipulator_switcher = true
show_viewport_render_settings = true
manip_scale = 100
capture_show_crop_handles = true

[Viewport Render Quality]
lighting_quality = 1
checkerboard_rendering = true
disable_checkerboard_part = true
raymarch_tricubic = false
raymarch_tricubic_smoke = false
raymarch_tricubic_shadows = false
raymarch_tricubic_intensity = 1
raymarch_tricubic_ambient = false
raymarch_hqgradients = false
raymarch_step_len = 1.5
raymarch_dithering = true
raymarch_dithering_intensity = 1
SDF_aa = FXAA
SOIT_quality = Low

[Timeline]
use_frame_units = true
snap_keys_to_frame = false
show_modulator_output = false

[Shortcuts]
Ctrl+S = project-save
Semicolon = toggle-a

[User Variables]

[Image Dimension Presets]
preset0 = 256, 256, 256
preset1 = 512, 512, 512
preset2 = 1024, 1024, 1024
preset3 = 2048, 2048, 2048
preset4 = 4096, 4096, 4096
preset5 = 720p, 1280, 720
preset6 = 1080p, 1920, 1080
preset7 = 4k, 3840, 2160

[Last Directories]

[Recent Projects]

[Color Picker]
show_saved = false

[Saved Colors]

[Recent Colors]

[Color Gradients]

[Camera]
control_kind = Default
pan_sensitivity = 10
orbit_sensitivity_degrees = 0.4
orbit_invert_y = false
zoom_axis = Vertical
zoom_invert_direction_mouse = false
zoom_invert_direction_wheel = false
)";

TEST_F(Config_Test, FreshStartSaveLoadSaveGivesTheSameText) {
    // The shell binds its built-in keys after loading, for strokes not yet bound.
    const auto start = [&] {
        ASSERT_TRUE(kio::select_dialog_provider(&fs, "null"));
        main::load_config(io());
        for (auto [stroke, command] : {std::pair{"ctrl+s", "project-save"}, {"semicolon", "toggle-a"}}) {
            const std::optional<kui::Key_Stroke> s = kui::parse_key_stroke(stroke);
            bool bound = false;
            for (const kui::Shortcut_Item &item : ui->io.shortcuts.registered) bound |= item.key_stroke == *s;
            if (!bound) { ASSERT_TRUE(kui::add_shortcut(ui, stroke, command)); }
        }
    };
    start();
    ASSERT_TRUE(main::save_config(io()));
    const std::string first = file_text();
    EXPECT_EQ(first, FRESH_CONFIG);
    EXPECT_TRUE(fumo_test::temp_files_beside(tmp.path / "exe" / "config.ini").empty());

    fresh_start();
    start();
    EXPECT_TRUE(app.window_open_request.empty());  // the version is the running one now
    ASSERT_TRUE(main::save_config(io()));
    EXPECT_EQ(file_text(), first);
}

TEST_F(Config_Test, EveryWrittenPreferenceReadsBack) {
    main::load_config(io());
    main::Config &c = app.config;
    c.debug = true;
    c.autoload = "/p/auto.fumo";
    c.template_project = "/p/template.fumo";
    app.post_export_command = "notify-send done";
    c.last_update_available_version = "1.3.0";
    c.use_long_caption_filepath = true;
    debug_sleep = 0.25;
    c.max_undo_history = 300;
    c.frame_limit = 0;
    c.camera.control_kind = main::Camera_Control_Kind::Industry_Compatible;
    c.camera.pan_sensitivity = 2.5;
    c.minimap_location = kui::Anchor::Top;
    c.viewport_quality.SOIT_quality = main::SOIT_Quality::High;
    c.user_variables = {{"Shot", " 010"}, {"", "dropped"}};
    c.image_dimension_presets = {{"a,b", 7, 8}};
    app.last_directories[usize(main::Last_Directory_Type::Color_Gradient_Image)] = "/g/";
    app.recent_projects = {"/x/one.fumo", "/x/two.fumo"};
    app.recent_colors = {{0.1, 0.2, 0.3, 1}};
    color_gradient::Color_Gradient g;
    g.color_space = color_gradient::Color_Space::OKLab;
    g.keys = {{{1, 0, 0, 1}, 0}, {{0, 1, 0, 1}, 0.5}, {{0, 0, 1, 1}, 1}};
    app.color_gradients = {g};
    fake.maximized = true;
    ASSERT_TRUE(main::save_config(io()));
    EXPECT_EQ(fake.restore_calls, 1);
    const std::string text = file_text();
    EXPECT_NE(text.find("\nmaximized = true\nx = 10\ny = 20\nwidth = 1700\nheight = 900\n"), std::string::npos);
    EXPECT_NE(text.find("\npreset0 = ab, 7, 8\n"), std::string::npos);
    EXPECT_NE(text.find("\nShot = \" 010\"\n"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("\nColor_Gradient_Image = /g/\n"), std::string::npos);
    EXPECT_NE(text.find("\nproject0 = /x/one.fumo\nproject1 = /x/two.fumo\n"), std::string::npos);
    // "debug_sleep" comes before "debug", and each optional line only once.
    EXPECT_NE(text.find("\ndebug_sleep = 0.25\ndebug = true\nautoload = /p/auto.fumo\n"), std::string::npos);

    fresh_start();
    main::load_config(io());
    EXPECT_TRUE(c.debug && c.use_long_caption_filepath && c.maximized);
    EXPECT_EQ(c.autoload, "/p/auto.fumo");
    EXPECT_EQ(c.template_project, "/p/template.fumo");
    EXPECT_EQ(app.post_export_command, "notify-send done");
    EXPECT_EQ(c.last_update_available_version, "1.3.0");
    EXPECT_EQ(debug_sleep, 0.25);
    EXPECT_EQ(c.max_undo_history, 300);
    EXPECT_EQ(c.frame_limit, 0.0);
    EXPECT_EQ(c.camera.control_kind, main::Camera_Control_Kind::Industry_Compatible);
    EXPECT_EQ(c.camera.pan_sensitivity, 2.5);
    EXPECT_EQ(c.minimap_location, kui::Anchor::Top);
    EXPECT_EQ(c.viewport_quality.SOIT_quality, main::SOIT_Quality::High);
    EXPECT_EQ(std::tuple(c.x, c.y, c.width, c.height), std::tuple(10, 20, 1700, 900));
    EXPECT_EQ(c.display_config, main::get_display_config_hash(plat::fake_platform(&fake)));
    ASSERT_EQ(c.user_variables.size(), 1u);
    EXPECT_EQ(c.user_variables[0].name, "shot");
    EXPECT_EQ(c.user_variables[0].value, " 010");
    ASSERT_EQ(c.image_dimension_presets.size(), 1u);
    EXPECT_EQ(c.image_dimension_presets[0].name, "ab");
    EXPECT_EQ(app.last_directories[usize(main::Last_Directory_Type::Color_Gradient_Image)], "/g/");
    EXPECT_EQ(app.recent_projects, (std::vector<std::string>{"/x/one.fumo", "/x/two.fumo"}));
    EXPECT_EQ(app.recent_colors, (std::vector<main::Color>{{0.1, 0.2, 0.3, 1}}));
    ASSERT_EQ(app.color_gradients.size(), 1u);
    EXPECT_EQ(app.color_gradients[0].color_space, color_gradient::Color_Space::OKLab);
    EXPECT_EQ(app.color_gradients[0].keys.size(), 3u);
}

TEST_F(Config_Test, GradientRecordsRoundHalfFloatsAwayFromZero) {
    // Keys whose values lie exactly halfway between two half floats, and one just below.
    const f64 tie = 1 + std::ldexp(1, -11);        // between 0x3C00 and 0x3C01
    const f64 small_tie = std::ldexp(1, -25);      // half the smallest subnormal
    const f64 below = 1 + std::ldexp(1, -11) - std::ldexp(1, -22);
    color_gradient::Color_Gradient g;
    g.color_space = color_gradient::Color_Space::HSV;
    g.keys = {{{tie, -tie, small_tie, -small_tie}, below}, {{65520, 0, 0, 0}, 0}, {{0, 0, 0, 0}, 0.5}};
    app.color_gradients = {g};
    const std::string text = main::write_config_text(io());
    const usize at = text.find("\ngradient0 = ");
    ASSERT_NE(at, std::string::npos);
    const std::string b64 = text.substr(at + 13, text.find('\n', at + 1) - at - 13);
    std::vector<core::u8> rec(b64.size());
    usize length = 0;
    ASSERT_EQ(sodium_base642bin(rec.data(), rec.size(), b64.data(), b64.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(length, 34u);  // 4 + 10 per key
    rec.resize(length);
    const auto half = [&](usize off) { return core::u16(rec[off] | (rec[off + 1] << 8)); };
    EXPECT_EQ(rec[0], 2);  // HSV
    EXPECT_EQ(half(2), 3);
    EXPECT_EQ(half(4), 0x3C00);   // just below the tie
    EXPECT_EQ(half(6), 0x3C01);   // ties go away from zero
    EXPECT_EQ(half(8), 0xBC01);
    EXPECT_EQ(half(10), 0x0001);
    EXPECT_EQ(half(12), 0x8001);
    EXPECT_EQ(half(16), 0x7C00);  // beyond the largest half: infinity
}

TEST_F(Config_Test, DisplayHashIsAdler32OfTheDesktopSizes) {
    // Expected values: Python's zlib.adler32(struct.pack("<ii...", w, h, ...)).
    const struct {
        std::vector<std::array<i32, 2>> displays;
        core::u32 hash;
    } cases[] = {
        {{}, 1},
        {{{1920, 1080}, {1280, 1024}}, 192151757},
        {{{3840, 2160}}, 38338696},
        {{{1920, 1080}}, 86311108},
        {{{-1, 0}}, 435028989},
    };
    for (const auto &k : cases) {
        fake.displays = k.displays;
        EXPECT_EQ(main::get_display_config_hash(plat::fake_platform(&fake)), k.hash) << k.displays.size();
    }
    EXPECT_EQ(main::get_display_config_hash(plat::Platform{}), 1u);
}

TEST_F(Config_Test, TheDialogProviderWrittenIsTheUsersNotAFallbackToNull) {
    // A stand-in for a dialog program that is installed: registered before "null", so current
    // when the file names none.
    static const kio::Dialog_Provider zenity = {.name = "zenity"};
    struct Case {
        const char *what;
        bool installed;
        const char *setting;  // the line in the file, empty for none
        const char *written;  // the line written back, empty for none
    };
    const Case cases[] = {
        {"no program, no setting", false, "", ""},
        {"no program, zenity set", false, "dialog_provider = zenity\n", "dialog_provider = zenity\n"},
        {"no program, null set", false, "dialog_provider = null\n", "dialog_provider = null\n"},
        {"zenity there, no setting", true, "", "dialog_provider = zenity\n"},
        {"zenity there, null set", true, "dialog_provider = null\n", "dialog_provider = null\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kio::dialog_fini(&fs);
        {
            kts::Scoped_Lock lock(&fs.mount_mutex);
            if (c.installed) { ASSERT_TRUE(kio::register_dialog_unlocked(&fs, zenity, nullptr)); }
            ASSERT_TRUE(kio::register_dialog_unlocked(&fs, kio::dialog_provider_null, nullptr));
        }
        ASSERT_TRUE(fumo_test::write_native_file(tmp.path / "exe" / "config.ini", std::string("[General]\n") + c.setting));
        fresh_start();
        main::load_config(io());
        ASSERT_TRUE(main::save_config(io()));
        const std::string text = file_text();
        const usize at = text.find("dialog_provider");
        const std::string line = at == std::string::npos ? "" : text.substr(at, text.find('\n', at) + 1 - at);
        EXPECT_EQ(line, c.written);
    }
}

TEST_F(Config_Test, SaveReplacesTheFileWhole) {
    ASSERT_TRUE(fumo_test::write_native_file(tmp.path / "exe" / "config.ini", std::string(100000, 'x')));
    main::load_config(io());
    ASSERT_TRUE(main::save_config(io()));
    const std::string text = file_text();
    EXPECT_EQ(text.rfind("[General]\n", 0), 0u);
    EXPECT_EQ(text.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_TRUE(fumo_test::temp_files_beside(tmp.path / "exe" / "config.ini").empty());
}

}  // namespace

namespace {

TEST_F(Config_Test, FailedSaveLeavesThePreviousFile) {
    // The new file cannot be written whole: a file size limit stands in for a full disk.
    ASSERT_TRUE(fumo_test::write_native_file(tmp.path / "exe" / "config.ini", "[General]\nvsync = true\n"));
    main::load_config(io());
    bool saved_ok = true;
    {
        fumo_test::Scoped_File_Size_Limit limit(16);
        ASSERT_TRUE(limit.active());
        saved_ok = main::save_config(io());
    }
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(file_text(), "[General]\nvsync = true\n");
    EXPECT_TRUE(fumo_test::temp_files_beside(tmp.path / "exe" / "config.ini").empty());
}

}  // namespace

namespace {

// A program folder that cannot be written: the settings live in the user's data folder. The
// program folder's file is read first and each section the user's file holds takes its place;
// the save goes to the user's folder and leaves the program folder's file as it was.
TEST_F(Config_Test, SettingsKeptInTheUsersFolderAreReadOverTheProgramFolders) {
    const std::filesystem::path user = main::native_folder(&fs, "home://");
    ASSERT_FALSE(user.empty());
    std::filesystem::create_directories(user);
    const std::string installed = "[General]\nvsync = true\nrecovery_autosave_interval = 5\n[Recent Projects]\n"
                                  "project0 = /projects/installed.fumo\n";
    ASSERT_TRUE(fumo_test::write_native_file(tmp.path / "exe" / "config.ini", installed));
    ASSERT_TRUE(fumo_test::write_native_file(user / "config.ini", "[General]\nvsync = false\n"));
    app.settings_folder = "home://";
    main::load_config(io());
    EXPECT_FALSE(app.config.vsync);
    // The user's [General] stands whole for the program folder's one.
    EXPECT_EQ(app.config.recovery_autosave_interval, main::config_absent::recovery_autosave_interval);
    ASSERT_EQ(app.recent_projects.size(), 1u);
    EXPECT_EQ(app.recent_projects[0], "/projects/installed.fumo");
    ASSERT_TRUE(main::save_config(io()));
    EXPECT_EQ(file_text(), installed);
    const std::string saved = fumo_test::read_native_file(user / "config.ini");
    EXPECT_NE(saved.find("vsync = false"), std::string::npos) << saved;
    EXPECT_NE(saved.find("project0 = /projects/installed.fumo"), std::string::npos) << saved;

    // Where no folder can be written nothing is saved, and nothing is written anywhere.
    app.settings_folder.clear();
    EXPECT_FALSE(main::save_config(io()));
    EXPECT_EQ(file_text(), installed);
    EXPECT_EQ(fumo_test::read_native_file(user / "config.ini"), saved);
}

// Which folder a run keeps its files in: the program folder while it can be written, else the
// user's data folder (made when missing), else none.
TEST(Settings_Folder, TheProgramFolderElseTheUsersElseNone) {
    struct Case {
        const char *what;
        bool program_there;
        bool user_possible;
        const char *folder;
    };
    const Case cases[] = {
        {"the program folder can be written", true, true, "exe://"},
        {"it cannot: the user's data folder, made", false, true, "home://"},
        {"neither", false, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fumo_test::Temp_Dir tmp;
        fumo_test::Scoped_Home home{tmp.path / "home"};
        kio::Context fs;
        ASSERT_TRUE(kio::init(&fs, kts::context(), "fumoraxy", kio::Init_Flag::MEM));
        std::filesystem::create_directories(tmp.path / "program");
        const std::string program = tmp.file("program");
        kio::Mount_Request request;
        request.source = kio::Mount_Source::PATH;
        request.path = program;
        ASSERT_TRUE(kio::mount(&fs, "exe", kio::Mount_Flag::READ | kio::Mount_Flag::WRITE, &kio::mount_path_operations,
                               request, nullptr));
        const std::filesystem::path user = main::native_folder(&fs, "home://");
        ASSERT_FALSE(user.empty());
        // Folders that cannot be written whoever runs the test: a program folder gone from under
        // its mount, a data folder gone too, whose parent is now a file; a data folder that is
        // merely missing is made.
        if (!c.program_there) std::filesystem::remove(tmp.path / "program");
        std::filesystem::remove_all(user);
        if (!c.user_possible) {
            std::filesystem::remove_all(user.parent_path());
            ASSERT_TRUE(fumo_test::write_native_file(user.parent_path(), "a file"));
        }
        std::string native;
        EXPECT_EQ(main::choose_settings_folder(&fs, &native), c.folder);
        const std::string want = std::string(c.folder) == "exe://"    ? program
                                 : std::string(c.folder) == "home://" ? user.generic_string()
                                                                      : "";
        EXPECT_EQ(native, want);
        if (!want.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(want));
        }
        kio::fini(&fs);
    }
}

}  // namespace
