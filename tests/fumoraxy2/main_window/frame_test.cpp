#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/ui_preferences/ui_preferences.h"
#include "fumoraxy2/ui_profiler/ui_profiler.h"
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"
#include "fumoraxy2/ui_timeline/ui_timeline.h"

#include "core/format.h"

#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"
#include "graph/graph.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "kui/kprofiler/kprofiler.h"
#include "fumoraxy2/export_simulation/export_simulation.h"
#include "kio/kio.h"
#include "kui/sdl/kui_sdl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <unistd.h>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "main_window_fixture.h"

namespace pt = kui_panel_tree;

using main_window_test::Main_Window;
using main_window_test::Simulation_And_Camera;

TEST_F(Main_Window, DefaultLayoutFillsTheAreaBetweenStripAndStatusBar) {
    frame();
    frame();
    const auto &r = main::panel_tree.rects;
    ASSERT_EQ(r.size(), 4u);
    const kui::Rect viewport = r.at(5), timeline = r.at(4), graph = r.at(7), params = r.at(6);
    const int d = ui->style.size(kui::Size_Id::Divider);
    // Below the 38-pixel strip and its divider, above the divider and the 24-pixel status bar.
    EXPECT_EQ(viewport.x, 0);
    EXPECT_EQ(viewport.y, 38 + d);
    EXPECT_EQ(timeline.y + timeline.h, 900 - 24);
    EXPECT_EQ(graph.x + graph.w, 1700);
    EXPECT_EQ(params.y + params.h, 900 - 24);
    // Four quarters: left and right columns split at the middle, each column halved.
    EXPECT_EQ(viewport.w, timeline.w);
    EXPECT_EQ(graph.x, params.x);
    EXPECT_NEAR(viewport.w, 850, d + 1);
    EXPECT_NEAR(viewport.h, timeline.h, d + 1);
    EXPECT_NEAR(graph.h, params.h, d + 1);
}

TEST_F(Main_Window, MenusOpenOnPressAndFollowTheMouse) {
    // Logo 26 + spacing, home 26 after the left margin: File begins near x = 60.
    frame();
    move(75, 19);
    frame();
    press(true);
    frame();
    frame();  // frames pass while the button is held
    frame();
    press(false);
    frame();
    frame();
    EXPECT_TRUE(popup_open("File"));
    EXPECT_FALSE(popup_open("Edit"));
    // Moving right over the next title switches menus without a click.
    for (int x = 80; x < 260 && !popup_open("Edit"); x += 10) {
        move(x, 19);
        frame();
        frame();
    }
    EXPECT_TRUE(popup_open("Edit"));
    EXPECT_FALSE(popup_open("File"));
}

// Every row of the five menus shows its label whole, ending before the key stroke on its row:
// a menu is wider than its set width where a row needs it ("Increment and Save" with its three
// keys in the File menu's 190 pixels).
TEST_F(Main_Window, MenuLabelsAreWholeAndEndBeforeTheirKeyStrokes) {
    ui->lookup.active = true;
    const std::pair<const char *, std::vector<std::string>> menus[] = {
        {"File", {"New Project", "Open Project...", "Save", "Save As...", "Increment and Save", "Import...", "Export...",
                  "Export Variations...", "Quit"}},
        {"Edit", {"Undo", "Redo", "Delete", "Cut", "Copy", "Paste"}},
        {"Simulation", {"Hard Reset", "Reset", "Step Once", "Pause"}},
        {"Settings", {"Project Settings...", "Preferences..."}},
        {"Help", {"fumoraxy.com...", "Documentation...", "Release Notes...", "3rd Party Licenses...", "About..."}},
    };
    for (const auto &[menu, labels] : menus) {
        SCOPED_TRACE(menu);
        frame();
        int x = 0, y = 0;
        ASSERT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, menu, &x, &y, {0, 0, 1700, 38}));
        click_at(x, y);
        frame();
        ASSERT_TRUE(popup_open(menu));
        // Only what the popup draws: the panels behind it have texts of their own.
        const kui::u64 root = kui::hash_label(kui::id_seed, "#root_window");
        const kui::Rect popup = kui::get_window_by_id(ui, kui::hash_label(root, menu), kui::Widget_Flags::No_Create)->rect;
        auto in_popup = [&](const kui::Lookup_Item &i) {
            return i.type == kui::Lookup_Item_Type::Text && popup.contains(i.rect.x, i.rect.y) &&
                   popup.contains(i.rect.x + i.rect.w - 1, i.rect.y);
        };
        int strokes = 0;
        for (const std::string &label : labels) {
            const auto at = std::find_if(ui->lookup.items.begin(), ui->lookup.items.end(),
                                         [&](const kui::Lookup_Item &i) { return in_popup(i) && i.str == label; });
            ASSERT_NE(at, ui->lookup.items.end()) << label << " is not drawn whole";
            const kui::Rect l = at->rect;
            for (const kui::Lookup_Item &item : ui->lookup.items)
                if (in_popup(item) && item.rect.x > l.x && item.rect.y == l.y) {
                    EXPECT_LT(l.x + l.w, item.rect.x) << label << " runs into " << item.str;
                    strokes += 1;
                }
        }
        // The rows with key strokes were looked at: File, Edit and Simulation have them.
        EXPECT_EQ(strokes > 0, std::string_view(menu) == "File" || std::string_view(menu) == "Edit" ||
                                   std::string_view(menu) == "Simulation");
        click_at(x, y);
        EXPECT_FALSE(popup_open(menu));
    }
}

TEST_F(Main_Window, CommandsActOnTheirState) {
    struct Case {
        const char *command;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"open-preferences", [this] {
             kui::Window *w = kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, "Preferences"), kui::Widget_Flags::No_Create);
             return main::app.window_open_request.empty() && w && w->open;
         }},
        {"toggle-fullscreen-graph", [] { return main::fullscreen_panel == 1; }},
        {"toggle-fullscreen-viewport", [] { return main::fullscreen_panel == 3; }},  // switches directly
        {"toggle-fullscreen-viewport", [] { return main::fullscreen_panel == 0; }},
        {"set-viewport-quality-high", [] { return main::config.viewport_quality.raymarch_step_len == 0.5; }},
        {"toggle-viewport-unlit-mode", [] { return main::config.unlit; }},
        {"switch-to-layout-2", [] { return main::config.layout_index == 1 && !main::app.layouts[0].empty(); }},
        {"switch-to-layout-1", [] { return main::config.layout_index == 0 && main::panel_tree.root == 1; }},
        {"force-quit", [this] { return platform.quit; }},
    };
    for (const Case &c : cases) {
        kui::perform_shortcut(ui, c.command);
        frame();
        frame();  // a window-open request is carried out in the frame after the command
        EXPECT_TRUE(c.done()) << c.command;
    }
}

// The status bar's hints stop short of the version text: at a narrow window the items that would
// reach it are left out, whole and in order, and the version text stays where it was.
TEST_F(Main_Window, StatusBarHintsGiveWayToTheVersionText) {
    const std::pair<std::string_view, std::string_view> hints[] = {
        {"Left Click", "Camera Rotate"},
        {"Middle Click", "Camera Pan"},
        {"Right Click", "Camera Rotate First Person"},
        {"Right Click+W/A/S/D", "Camera Pan in X-Y plane"},
        {"Right Click+Q/E", "Camera Pan in Z plane"},
        {"Ctrl+Left Click", "Camera Zoom"},
    };
    struct Case {
        int width;
        bool all_shown;
    };
    for (const Case c : {Case{1700, true}, Case{960, false}, Case{420, false}}) {
        SCOPED_TRACE(c.width);
        ui->io.window_size[0] = c.width;
        frame();
        for (const auto &[label, description] : hints) kui_status_bar::add_item(&main::status_bar_items, label, description);
        ui->lookup.active = true;
        frame();
        ui->lookup.active = false;
        const kui::Rect bar{0, 900 - 24, c.width, 24};
        const kui::Lookup_Item *version = nullptr;
        std::vector<const kui::Lookup_Item *> shown;
        for (const kui::Lookup_Item &item : ui->lookup.items) {
            if (item.type != kui::Lookup_Item_Type::Text || !bar.contains(item.rect.x, item.rect.y + item.rect.h / 2)) continue;
            if (item.str == main::status_version_text()) version = &item;
            else shown.push_back(&item);
        }
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->rect.x + version->rect.w, c.width - ui->style.size(kui::Size_Id::Padding_X));
        // Label and description in pairs, in the order they were added, each left of the version.
        ASSERT_EQ(shown.size() % 2, 0u);
        EXPECT_EQ(shown.size() == 2 * std::size(hints), c.all_shown);
        for (size_t i = 0; i < shown.size(); i++) {
            EXPECT_EQ(shown[i]->str, i % 2 == 0 ? hints[i / 2].first : hints[i / 2].second);
            EXPECT_LT(shown[i]->rect.x + shown[i]->rect.w, version->rect.x) << shown[i]->str;
        }
        if (c.width == 960) { EXPECT_GE(shown.size(), 2u) << "the first hints fit beside the version text"; }
        EXPECT_TRUE(main::status_bar_items.empty());
    }
}

// The version, then when the program was built to the second, in UTC.
TEST(Status_Bar, TheVersionTextGivesTheBuildTimeToTheSecond) {
    const std::string &text = main::status_version_text();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(.+  \|  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)"))) << text;
}

// A double click on the version text copies it and shows "Copied!" for two seconds; without
// one no note is shown, also while the frame clock is younger than those two seconds.
TEST_F(Main_Window, StatusBarNotesACopyOnlyAfterADoubleClickOnTheVersion) {
    std::string clipboard;
    ui->io.udata = &clipboard;
    ui->io.set_clipboard = [](void *udata, std::string_view text) { *static_cast<std::string *>(udata) = text; };
    auto tooltip_drawn = [&] {
        for (const kui_renderer::Draw_Command &c : ui->renderer.draw_list->commands)
            if (c.z_index == kui::tooltip_z_index && c.vertex_count > 0) return true;
        return false;
    };
    time = 0.25;
    ui->lookup.active = true;
    frame();
    ui->lookup.active = false;
    EXPECT_FALSE(tooltip_drawn()) << "nothing was copied";
    int x = 0, y = 0;
    ASSERT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, main::status_version_text(), &x, &y));
    move(x, y);
    frame();
    for (int i = 0; i < 2; i++) {
        press(true);
        frame();
        press(false);
        frame();
    }
    EXPECT_EQ(clipboard, main::status_version_text());
    EXPECT_TRUE(tooltip_drawn());
    while (time < 3) frame();
    EXPECT_FALSE(tooltip_drawn()) << "the note is gone two seconds after the copy";
}

TEST_F(Main_Window, WindowOpenRequestOpensTheWindowCentred) {
    main::app.window_open_request = "About";
    frame();
    EXPECT_TRUE(main::app.window_open_request.empty());
    kui::Window *w = kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, "About"), kui::Widget_Flags::No_Create);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->open);
    frame();
    frame();
    EXPECT_GT(w->rect.w, 300);
    EXPECT_NEAR(w->rect.x + w->rect.w / 2, 850, 2);
}

// Release Notes and Project Notes show their text formatted: headings and list entries without
// their markup, a link by its label.
TEST_F(Main_Window, NotesWindowsShowFormattedText) {
    Simulation_And_Camera project;
    project.project.settings.notes_text = "# Plume\n- Keep the wind low\nhttps://example.com/notes##Reference\n";
    ui->lookup.active = true;
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const kui::Lookup_Item &item : ui->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text) out.push_back(item.str);
        return out;
    };
    const auto drawn = [&](const std::vector<std::string> &all, std::string_view text) {
        return std::find(all.begin(), all.end(), text) != all.end();
    };
    // The window sizes itself to its content over the first frames.
    main::app.window_open_request = "Release Notes";
    for (int i = 0; i < 4; ++i) frame();
    std::vector<std::string> shown = texts();
    EXPECT_TRUE(drawn(shown, "1.2.3"));
    for (const std::string &t : shown) {
        EXPECT_FALSE(t.starts_with("# ")) << t;
        EXPECT_FALSE(t.starts_with("- ")) << t;
    }
    main::app.window_open_request = "Project Notes";
    frame();
    frame();
    shown = texts();
    EXPECT_TRUE(drawn(shown, "Plume"));
    EXPECT_TRUE(drawn(shown, "Reference"));
    EXPECT_FALSE(drawn(shown, "# Plume"));
    for (const std::string &t : shown) EXPECT_EQ(t.find("https://"), std::string::npos) << t;
}

TEST_F(Main_Window, CommandPaletteSearchPerformsTheChosenCommand) {
    kui::perform_shortcut(ui, "open-command-palette");
    frame();
    frame();
    kui::input_text(ui->io, "preferen");
    frame();
    kui::input_key(ui->io, kui::Key::Return, true, time);
    frame();
    ui->io.key_down.remove(kui::Key::Return);
    frame();
    frame();
    kui::Window *prefs = kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, "Preferences"), kui::Widget_Flags::No_Create);
    ASSERT_NE(prefs, nullptr);
    EXPECT_TRUE(prefs->open);
    kui::Window *palette =
        kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, "Command Palette"), kui::Widget_Flags::No_Create);
    EXPECT_FALSE(palette->open);
}

TEST_F(Main_Window, UiScaleStepsClampAndRescaleFromTheDefaults) {
    const int padding = ui->default_style.size(kui::Size_Id::Padding_X);
    for (int i = 0; i < 12; i++) {
        kui::perform_shortcut(ui, "zoom-in");
        frame();
    }
    EXPECT_DOUBLE_EQ(ui->style.scale, 2.4);
    EXPECT_EQ(ui->style.size(kui::Size_Id::Padding_X), std::max(1, int(std::lround(padding * 2.4))));
    // Both steps in one frame cancel; a reset goes back to 1.
    kui::perform_shortcut(ui, "zoom-in");
    kui::perform_shortcut(ui, "zoom-out");
    frame();
    EXPECT_DOUBLE_EQ(ui->style.scale, 2.4);
    kui::perform_shortcut(ui, "reset-zoom");
    frame();
    EXPECT_DOUBLE_EQ(ui->style.scale, 1.0);
    EXPECT_EQ(ui->style.size(kui::Size_Id::Padding_X), padding);
}

TEST(Menu_Bar, SeasonalLogo) {
    struct Case {
        int month, day;
        std::string_view icon;
    } cases[] = {{12, 23, "logo"}, {12, 24, "logo_christmas"}, {12, 26, "logo_christmas"}, {12, 27, "logo"},
                 {10, 31, "logo_halloween"}, {10, 30, "logo"}, {2, 29, "logo"}};
    for (const Case &c : cases) EXPECT_EQ(main::seasonal_logo(c.month, c.day), c.icon) << c.month << "/" << c.day;
}

TEST(Menu_Bar, TitleShowsNameAndEditedMark) {
    main::Project p;
    EXPECT_EQ(main::window_title(&p, false).text, "");
    EXPECT_EQ(main::window_title(&p, false).suffix, "");
    p.undo.change_count = 1;  // an edit since the last save
    EXPECT_EQ(main::window_title(&p, false).text, "Untitled");
    EXPECT_EQ(main::window_title(&p, false).suffix, " (Edited)");
    p.path = "/home/user/fire.fumo";
    EXPECT_EQ(main::window_title(&p, true).text, "/home/user/fire.fumo");
}

TEST(Viewport_Header, CaptureSizeTextWithEachBasePrefix) {
    struct Case {
        const char *text;
        bool ok;
        long long value;
    } cases[] = {
        {"512", true, 512},     {"512 ", true, 512},    {"+12", true, 12},      {"-7", true, -7},
        {"0b101", true, 5},     {"0o17", true, 15},     {"0d99", true, 99},     {"0z10", true, 12},
        {"0x1F", true, 31},     {"0x780", true, 1920},  {"1_920", true, 1920},  {"-0x10", true, -16},
        {"", false, 0},         {"abc", false, 0},      {"12px", false, 0},     {"0b102", false, 0},
        {"0z1c", false, 0},     {"0x", false, 0},       {" 12", false, 0},      {"1.5", false, 0},
    };
    for (const Case &c : cases) {
        kui::i128 v = -999;
        EXPECT_EQ(main::parse_integer_value(c.text, nullptr, &v), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ((long long)v, c.value) << c.text; }
    }
    // What the box shows reads back.
    for (kui::i128 v : {kui::i128(0), kui::i128(512), kui::i128(-1920)}) {
        const std::string text = main::format_integer_value(v, nullptr);
        kui::i128 back = 1;
        EXPECT_TRUE(main::parse_integer_value(text, nullptr, &back)) << text;
        EXPECT_TRUE(back == v) << text;
    }
    EXPECT_EQ(main::format_integer_value(512, nullptr), "512 ");

    // With a unit: shown after the space, and read back whether it was typed or not; another
    // word after the number is still refused.
    char unit[] = "columns";
    EXPECT_EQ(main::format_integer_value(4, unit), "4 columns");
    struct Unit_Case {
        const char *text;
        bool ok;
        long long value;
    } unit_cases[] = {
        {"4 columns", true, 4}, {"4columns", true, 4}, {"0x10 columns  ", true, 16}, {"7", true, 7},
        {"4 rows", false, 0},   {"columns", false, 0}, {"4 columns columns", false, 0},
    };
    for (const Unit_Case &c : unit_cases) {
        kui::i128 v = -999;
        EXPECT_EQ(main::parse_integer_value(c.text, unit, &v), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ((long long)v, c.value) << c.text; }
    }
    // A unit that could end a number is stripped only when the whole text is none.
    char frames[] = "f";
    for (const Unit_Case &c : {Unit_Case{"0xff", true, 255}, Unit_Case{"0xff f", true, 255}, Unit_Case{"12f", true, 12},
                               Unit_Case{"12 f", true, 12}, Unit_Case{"f", false, 0}}) {
        kui::i128 v = -999;
        EXPECT_EQ(main::parse_integer_value(c.text, frames, &v), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ((long long)v, c.value) << c.text; }
    }
}

TEST_F(Main_Window, ViewportTabsFollowCommandsAndClicks) {
    graph::Context graph{};
    main::Project project;
    project.graph = &graph;
    main::current_project = &project;
    ui->lookup.active = true;
    project.playing = true;
    frame();
    int x = 0, y = 0;
    EXPECT_FALSE(find_drawn(kui::Lookup_Item_Type::Text, "Debug", &x, &y));
    // A switch by command shows the tab in the same frame and keeps playback running.
    kui::perform_shortcut(ui, "switch-tab-to-export");
    frame();
    EXPECT_EQ(project.main_view, main::Main_View::Export_Preview);
    EXPECT_TRUE(project.playing);
    kui::perform_shortcut(ui, "switch-tab-to-render");
    frame();
    EXPECT_EQ(project.main_view, main::Main_View::Capture_Preview);
    // The stored tab holds across frames.
    frame();
    EXPECT_EQ(project.main_view, main::Main_View::Capture_Preview);
    // A click on Export stops playback; a click on Scene does not restart it.
    click_drawn(kui::Lookup_Item_Type::Text, "Export");
    EXPECT_EQ(project.main_view, main::Main_View::Export_Preview);
    EXPECT_FALSE(project.playing);
    click_drawn(kui::Lookup_Item_Type::Text, "Scene");
    EXPECT_EQ(project.main_view, main::Main_View::Viewport);
    EXPECT_FALSE(project.playing);
    // The debug flag adds the fourth tab.
    main::config.debug = true;
    frame();
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Debug", &x, &y));
    main::current_project = nullptr;
}

TEST_F(Main_Window, ViewportFullScreenButtonSwitchesItsIconAndThePanel) {
    ui->lookup.active = true;
    frame();
    int x = 0, y = 0;
    const kui::Rect viewport = leaf_rect("viewport");
    EXPECT_FALSE(find_drawn(kui::Lookup_Item_Type::Icon, "default_zoom", &x, &y, viewport));  // no render camera
    click_drawn(kui::Lookup_Item_Type::Icon, "enter_fullscreen", viewport);
    EXPECT_EQ(main::fullscreen_panel, 3);
    frame();
    click_drawn(kui::Lookup_Item_Type::Icon, "exit_fullscreen");
    EXPECT_EQ(main::fullscreen_panel, 0);
}

TEST_F(Main_Window, TimelineHeaderButtonsSnapKeysAndToggleItsFullScreen) {
    ui->lookup.active = true;
    frame();
    const kui::Rect timeline = leaf_rect("timeline");
    const bool snap = main::config.snap_keys_to_frame;
    // The snap button's icon follows the preference; its click flips it in the next frame.
    click_drawn(kui::Lookup_Item_Type::Icon, snap ? "snap_on" : "snap_off", timeline);
    frame();
    EXPECT_EQ(main::config.snap_keys_to_frame, !snap);
    int x = 0, y = 0;
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Icon, snap ? "snap_off" : "snap_on", &x, &y, timeline));
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Timeline", &x, &y, timeline));  // the single tab
    click_drawn(kui::Lookup_Item_Type::Icon, "enter_fullscreen", timeline);
    EXPECT_EQ(main::fullscreen_panel, 4);
    frame();
    click_drawn(kui::Lookup_Item_Type::Icon, "exit_fullscreen");
    EXPECT_EQ(main::fullscreen_panel, 0);
    main::config.snap_keys_to_frame = snap;
}

TEST_F(Main_Window, FullScreenUnderTheMouseTogglesThePanelBelowIt) {
    frame();
    frame();
    const auto centre = [](const kui::Rect &r) { return std::pair{r.x + r.w / 2, r.y + r.h / 2}; };
    const auto [tx, ty] = centre(main::panel_tree.rects.at(4));  // timeline
    const auto [gx, gy] = centre(main::panel_tree.rects.at(7));  // graph
    struct Step {
        int x, y;
        const char *command;
        kui::i64 after;
    } steps[] = {
        {tx, ty, "toggle-fullscreen-under-mouse", 4},
        {gx, gy, "toggle-fullscreen-under-mouse", 0},  // full screen ends wherever the mouse is
        {gx, gy, "toggle-fullscreen-under-mouse", 1},
        {gx, gy, "toggle-fullscreen-timeline", 4},  // a panel's own command switches directly
        {gx, gy, "toggle-fullscreen-timeline", 0},
        {tx, ty, "toggle-fullscreen-under-mouse", 4},
        {tx, ty, "toggle-fullscreen-under-mouse", 0},
    };
    for (const Step &s : steps) {
        move(s.x, s.y);
        frame();
        kui::perform_shortcut(ui, s.command);
        frame();
        frame();
        EXPECT_EQ(main::fullscreen_panel, s.after) << s.command << " at " << s.x << "," << s.y;
    }
    // A floating window over the panel takes the mouse: the panel below stays tiled.
    kui::perform_shortcut(ui, "toggle-profiler");
    frame();
    frame();
    kui::Window *profiler = kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, "Profiler"), kui::Widget_Flags::No_Create);
    ASSERT_TRUE(profiler && profiler->open);
    move(profiler->rect.x + profiler->rect.w / 2, profiler->rect.y + profiler->rect.h / 2);
    frame();
    kui::perform_shortcut(ui, "toggle-fullscreen-under-mouse");
    frame();
    frame();
    EXPECT_EQ(main::fullscreen_panel, 0);
    kui::perform_shortcut(ui, "toggle-profiler");
    frame();
}

TEST_F(Main_Window, CaptureSizeModeFixesTheViewportRectangle) {
    main::capture_size_mode = true;
    main::capture_size[0] = 1920, main::capture_size[1] = 1080;
    frame();
    const kui::Rect body = main::viewport_body_rect;
    main::capture_size_mode = false;
    frame();
    const kui::Rect normal = main::viewport_body_rect;
    // The viewport is handed the body moved 170 pixels right and made 170 narrower.
    EXPECT_EQ(body.x, normal.x + 170);
    EXPECT_EQ(body.w, normal.w - 170);
    EXPECT_EQ(body.y, normal.y);
}

TEST(Input_Overlays, ShakeFadesInAFifthOfASecondAndItsBarAlternates) {
    EXPECT_DOUBLE_EQ(main::input_shake_strength(5.0, 5.0), 1.0);
    EXPECT_NEAR(main::input_shake_strength(5.1, 5.0), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(main::input_shake_strength(5.3, 5.0), 0.0);
    const kui::i32 mouse[2] = {300, 200};
    const kui::Rect vertical = main::input_shake_bar(1, mouse, 8), horizontal = main::input_shake_bar(2, mouse, 7);
    EXPECT_EQ((std::array{vertical.x, vertical.y, vertical.w}), (std::array{296, 0, 8}));
    EXPECT_EQ((std::array{horizontal.x, horizontal.y, horizontal.h}), (std::array{0, 197, 7}));
}

TEST(Input_Overlays, FeedbackKeepsTheSixNewestStrokesAndFadesToAFifth) {
    main::Input_Feedback_History history{};
    for (int i = 0; i < 7; ++i) {
        kui::Key_Stroke s;
        s.key = kui::Key(int(kui::Key::A) + i);
        main::push_input_feedback(&history, s, 10.0 + i, i == 6 ? "" : "play-pause");
    }
    ASSERT_EQ(history.count, 6u);
    EXPECT_EQ(history.entries[0].key_stroke.key, kui::Key(int(kui::Key::A) + 6));  // the newest first
    EXPECT_STREQ(history.entries[0].command, "");                               // no command bound
    EXPECT_EQ(history.entries[5].key_stroke.key, kui::Key(int(kui::Key::A) + 1));  // the first fell out
    EXPECT_STREQ(history.entries[5].command, "play-pause");
    EXPECT_DOUBLE_EQ(main::input_feedback_fade(10.0, 10.0), 1.0);
    EXPECT_NEAR(main::input_feedback_fade(10.8, 10.0), 0.6, 1e-9);
    EXPECT_NEAR(main::input_feedback_fade(11.6, 10.0), 0.2, 1e-9);
    EXPECT_DOUBLE_EQ(main::input_feedback_fade(30.0, 10.0), 0.2);
}

TEST_F(Main_Window, OverlaysDrawTheCursorAndTheFeedbackPanel) {
    main::config.input_feedback = true;
    ui->lookup.active = true;
    move(400, 300);
    frame();
    int x = 0, y = 0;
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Icon, "software_cursor", &x, &y));
    EXPECT_EQ(x, 400 + 8);  // the icon's square starts at the mouse
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Middle", &x, &y));
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Super", &x, &y));
    EXPECT_GT(x, 1700 - 200 - 8);  // in the right-hand column
    main::config.input_feedback = false;
}

// Typing reaches the window a frame's keys at a time: the feedback panel lists each of them.
TEST_F(Main_Window, FeedbackListsEveryStrokeOfAFrame) {
    main::config.input_feedback = true;
    ui->lookup.active = true;
    for (kui::Key k : {kui::Key::J, kui::Key::Left_Shift, kui::Key::K}) kui::input_key(ui->io, k, true, time);
    frame();
    int x = 0, y = 0;
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "J", &x, &y));
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Shift+K", &x, &y));
    EXPECT_FALSE(find_drawn(kui::Lookup_Item_Type::Text, "Shift+Lshift", &x, &y));
    main::config.input_feedback = false;
}

TEST_F(Main_Window, ProfilerWindowShowsTheRecordedFrameAndZoomsIntoAZone) {
    kprofiler::init(kprofiler::flag_recording);
    // Loop iterations with one zone each; a frame is complete once its marker is processed.
    for (int i = 0; i < 5; ++i) {
        const kui::i64 start = kprofiler::now_ns();
        kprofiler::Event *e = nullptr;
        ASSERT_TRUE(kprofiler::record_event(kprofiler::Event_Kind::Begin_Block, "Step", core::Source_Location::current(), &e));
        core::sleep_ns(20'000'000);  // most of the frame, so that its bar is wide
        ASSERT_TRUE(kprofiler::record_event(kprofiler::Event_Kind::End_Block, "Step", core::Source_Location::current(), &e));
        kprofiler::process_events(start);
    }
    kprofiler::set_flags(kprofiler::flags() | kprofiler::flag_paused);  // the frame shown stays
    kui::perform_shortcut(ui, "toggle-profiler");
    ui->lookup.active = true;
    frame();
    frame();
    int x = 0, y = 0;
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Frame", &x, &y));
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Resume", &x, &y));
    EXPECT_FALSE(find_drawn(kui::Lookup_Item_Type::Text, "Reset", &x, &y));
    click_drawn(kui::Lookup_Item_Type::Text, "Step");
    EXPECT_NE(main::profiler_focus_id, 0u);
    frame();
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Reset", &x, &y));
    click_drawn(kui::Lookup_Item_Type::Text, "Reset");
    EXPECT_EQ(main::profiler_focus_id, 0u);
    kui::perform_shortcut(ui, "toggle-profiler");
    frame();
    kprofiler::fini();
}

// While the profiler records, the frame is one zone "UI: Main" holding a zone for each of the
// information windows, in their drawing order, whether or not they are open.
TEST_F(Main_Window, FrameIsOneProfilerZoneAroundTheWindowsZones) {
    kprofiler::init(kprofiler::flag_recording);
    for (int i = 0; i < 3; ++i) {
        const kui::i64 start = kprofiler::now_ns();
        frame();
        kprofiler::process_events(start);
    }
    const kprofiler::History_Frame &f = kprofiler::last_completed_frame();
    const kprofiler::Profile_Node *main_zone = nullptr;
    for (const kprofiler::Thread_Root *r = f.roots; r && !main_zone; r = r->next)
        for (const kprofiler::Profile_Node *n = r->root.first_child; n; n = n->next_sibling)
            if (n->event.name() == "UI: Main") main_zone = n;
    ASSERT_NE(main_zone, nullptr);
    std::vector<std::string> inner;
    for (const kprofiler::Profile_Node *n = main_zone->first_child; n; n = n->next_sibling)
        if (n->event.name().starts_with("UI: ")) inner.emplace_back(n->event.name());
    const std::vector<std::string> windows = {"UI: Licenses", "UI: Release Notes", "UI: Project Notes", "UI: About Window"};
    std::vector<std::string> shown;
    for (const std::string &name : inner)
        if (std::find(windows.begin(), windows.end(), name) != windows.end()) shown.push_back(name);
    EXPECT_EQ(shown, windows);
    kprofiler::fini();
}

TEST_F(Main_Window, ProfilerExportButtonsWriteTheFrameAndReport) {
    namespace fsys = std::filesystem;
    const fsys::path dir = fsys::temp_directory_path() / ("fumo_profiler_window_" + std::to_string(::getpid()));
    const fsys::path previous = fsys::current_path();
    fsys::remove_all(dir);
    fsys::create_directories(dir);
    fsys::current_path(dir);
    kio::Context fs;
    ASSERT_TRUE(kio::init(&fs, nullptr, "fumoraxy", kio::Init_Flag::MEM));
    std::vector<main::Dialog> shown;
    main::set_dialog_provider({&shown, [](void *u, const main::Dialog &d) {
                                   static_cast<std::vector<main::Dialog> *>(u)->push_back(d);
                               }});
    kprofiler::init(kprofiler::flag_recording);
    for (int i = 0; i < 5; ++i) {
        const kui::i64 start = kprofiler::now_ns();
        kprofiler::Event *e = nullptr;
        ASSERT_TRUE(kprofiler::record_event(kprofiler::Event_Kind::Begin_Block, "Step", core::Source_Location::current(), &e));
        ASSERT_TRUE(kprofiler::record_event(kprofiler::Event_Kind::End_Block, "Step", core::Source_Location::current(), &e));
        kprofiler::process_events(start);
    }
    kprofiler::set_flags(kprofiler::flags() | kprofiler::flag_paused);
    kui::perform_shortcut(ui, "toggle-profiler");
    ui->lookup.active = true;
    frame();
    frame();
    click_drawn(kui::Lookup_Item_Type::Text, "Export Frame to JSON (GPU)");
    click_drawn(kui::Lookup_Item_Type::Text, "Export Frame to JSON (CPU+GPU)");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Export to JSON Success");
    EXPECT_EQ(shown[1].title, "Export to JSON Success");
    // Both files land in the working directory (two names unless one millisecond held both).
    int files = 0;
    for (const auto &entry : fsys::directory_iterator(dir))
        files += entry.path().filename().string().starts_with("profiler-fumoraxy-utms-");
    EXPECT_GE(files, 1);
    kui::perform_shortcut(ui, "toggle-profiler");
    frame();
    kprofiler::fini();
    main::set_dialog_provider(main::dialog_provider_stderr);
    kio::fini(&fs);
    fsys::current_path(previous);
    fsys::remove_all(dir);
}

TEST(Parameters_Section, HeaderPressMapsToTheButtonsThePreviousFrameOffered) {
    using A = main::Parameters_Header_Action;
    struct Case {
        core::i64 button, previous_tab;
        bool active;
        A action;
    };
    const Case cases[] = {
        {-1, 0, true, A::Drag},          {-1, 2, false, A::Drag},
        {0, 0, true, A::Toggle_Filter},  {1, 0, true, A::Open_Menu},   {2, 0, true, A::Fullscreen},
        {0, 0, false, A::Toggle_Filter}, {1, 0, false, A::Fullscreen},  // no "more" without a node
        {0, 1, true, A::Fullscreen},     {0, 3, false, A::Fullscreen},  // other tabs: full screen only
    };
    for (const Case &c : cases)
        EXPECT_EQ(main::parameters_header_action(c.button, c.previous_tab, c.active), c.action)
            << c.button << " " << c.previous_tab << " " << c.active;
}

TEST(Parameters_Section, NodeMenuResetsOrRandomisesTheNodeOrTheShownTab) {
    graph::Registry registry;
    graph::registry_init(&registry);
    std::string message;
    ASSERT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;
    auto *camera = graph::node_cast<nodes::Node_Camera>(graph::new_node(&registry, graph::type_id<nodes::Node_Camera>()));
    graph::Node *node = &camera->node;
    struct {
        struct { double field_of_view, near_plane; } exposed;
    } const fresh{{camera->exposed.field_of_view, camera->exposed.near_plane}};
    using C = main::Node_Details_Menu_Choice;

    // Reset Tab acts on the names shown, skipping a name the type lacks.
    camera->exposed.field_of_view = fresh.exposed.field_of_view + 10;
    camera->exposed.near_plane = fresh.exposed.near_plane + 1;
    const std::string tab[] = {"exposed.field_of_view", "no_such_parameter"};
    main::apply_node_details_menu(node, C::Reset_Tab, tab);
    EXPECT_EQ(camera->exposed.field_of_view, fresh.exposed.field_of_view);
    EXPECT_NE(camera->exposed.near_plane, fresh.exposed.near_plane);
    // An empty tab list (search, filter or several nodes shown) changes nothing.
    camera->exposed.field_of_view += 5;
    main::apply_node_details_menu(node, C::Reset_Tab, {});
    EXPECT_NE(camera->exposed.field_of_view, fresh.exposed.field_of_view);
    main::apply_node_details_menu(node, C::Reset_Node, {});
    EXPECT_EQ(camera->exposed.field_of_view, fresh.exposed.field_of_view);
    EXPECT_EQ(camera->exposed.near_plane, fresh.exposed.near_plane);

    // Randomize Node leaves the string parameters as they are and changes the others.
    camera->backplate_filename = "plate.png";
    main::apply_node_details_menu(node, C::Randomize_Node, {});
    EXPECT_EQ(camera->backplate_filename, "plate.png");
    EXPECT_NE(camera->exposed.field_of_view, fresh.exposed.field_of_view);
    main::apply_node_details_menu(nullptr, C::Reset_Node, {});  // no active node: nothing

    graph::delete_node(node);
    graph::registry_fini(&registry);
}

TEST_F(Main_Window, ParametersSectionTabsFollowCommandsAndTheActiveNode) {
    Simulation_And_Camera fixture;
    graph::Context *graph = fixture.graph;
    graph::Node *sim = fixture.sim, *camera = fixture.camera;
    main::parameters_section_tab = 0;
    main::parameters_last_active_node = 0;
    ui->lookup.active = true;
    int x = 0, y = 0;

    // The active node's tags reach their rows through the section's host.
    graph->active_node_id = sim->id;
    frame();
    frame();
    EXPECT_EQ(main::parameters_section_tab, 0);
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Current Size", &x, &y));
    // A command switches to Favorites; its empty list says how to add entries.
    kui::perform_shortcut(ui, "switch-tab-to-favorites");
    frame();
    frame();
    EXPECT_EQ(main::parameters_section_tab, 1);
    EXPECT_FALSE(find_drawn(kui::Lookup_Item_Type::Text, "Current Size", &x, &y));
    // Another active node brings Node Details back, unless Favorites is asked for with it.
    graph->active_node_id = camera->id;
    kui::perform_shortcut(ui, "switch-tab-to-favorites");
    frame();
    EXPECT_EQ(main::parameters_section_tab, 1);
    graph->active_node_id = sim->id;
    frame();
    EXPECT_EQ(main::parameters_section_tab, 0);
    // A command keeps the search text; a click on a tab empties it.
    parameter_editor::search_text = "voxel";
    kui::perform_shortcut(ui, "switch-tab-to-parameters");
    frame();
    frame();
    EXPECT_EQ(parameter_editor::search_text, "voxel");
    // Matches under their tab's heading, the matched part drawn apart ("Voxel", " size").
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Domain", &x, &y));
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, " size", &x, &y));
    EXPECT_FALSE(find_drawn(kui::Lookup_Item_Type::Text, "Current Size", &x, &y));  // tags are not searched
    click_drawn(kui::Lookup_Item_Type::Text, "Randomized");
    EXPECT_EQ(main::parameters_section_tab, 3);
    EXPECT_EQ(parameter_editor::search_text, "");
    // The timeline filter on a node without automation shows its placeholder.
    main::show_timeline_parameters_only = true;
    click_drawn(kui::Lookup_Item_Type::Text, "Node Details");
    frame();
    EXPECT_FALSE(find_drawn(kui::Lookup_Item_Type::Text, "Current Size", &x, &y));
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Simulation", &x, &y));
    main::show_timeline_parameters_only = false;

    // Favorites lists the starred parameters of every node; "Clear All" empties them all.
    sim->parameter_favorites[0] = true;
    camera->parameter_favorites[1] = false;  // any key counts, whatever its value
    kui::perform_shortcut(ui, "switch-tab-to-favorites");
    frame();
    frame();
    // Each node's row with its listed parameters under it.
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Upscaling", &x, &y));
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Projection", &x, &y));
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Camera", &x, &y));
    click_drawn(kui::Lookup_Item_Type::Text, "Clear All");
    EXPECT_TRUE(sim->parameter_favorites.empty());
    EXPECT_TRUE(camera->parameter_favorites.empty());

}

// "edit-parameters" asks for a window by title; the frame draws it for that node alone, keeps it
// when the node is renamed, and a press inside it points the shortcuts at the parameters.
TEST_F(Main_Window, NodeParameterWindowsOpenOnRequestAndFollowTheNodeId) {
    Simulation_And_Camera fixture;
    graph::Context *graph = fixture.graph;
    graph::Node *sim = fixture.sim, *camera = fixture.camera;
    const auto window_of = [&](graph::Node *n) {
        return kui::get_window_by_id(ui, kui::hash_label(kui::id_seed, core::format("###parameters:%v", n->id)),
                                     kui::Widget_Flags::No_Create);
    };
    frame();
    EXPECT_EQ(window_of(sim), nullptr);
    EXPECT_EQ(window_of(camera), nullptr);

    // The request as the graph editor writes it: the label, then the node's id.
    main::app.window_open_request = core::format("%s###parameters:%v", "Simulation", sim->id);
    frame();
    frame();
    ui->lookup.active = true;
    frame();
    kui::Window *w = window_of(sim);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->open);
    EXPECT_EQ(window_of(camera), nullptr);
    // Its size is the smaller of 800 x 500 and four fifths of the client area.
    EXPECT_EQ(w->rect.w, 800);
    EXPECT_EQ(w->rect.h, 500);
    int x = 0, y = 0;
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Current Size", &x, &y, w->rect));

    // Renamed, the node keeps its window, now titled with the new label.
    sim->label = "Smoke";
    frame();
    EXPECT_EQ(window_of(sim), w);
    EXPECT_TRUE(w->open);
    EXPECT_TRUE(find_drawn(kui::Lookup_Item_Type::Text, "Smoke", &x, &y, w->rect));

    ui->io.shortcuts.active_panel.clear();
    move(w->rect.x + w->rect.w / 2, w->rect.y + w->rect.h - 20);
    frame();
    press(true);
    frame();
    press(false);
    frame();
    EXPECT_EQ(ui->io.shortcuts.active_panel, "parameters");

    // Once the node is gone, nothing is drawn for it.
    const kui::Rect shown = w->rect;
    ASSERT_TRUE(graph::remove_node(graph, sim));
    frame();
    EXPECT_FALSE(find_drawn(kui::Lookup_Item_Type::Text, "Current Size", &x, &y, shown));

}

// The floating viewport shows only while another panel fills the area, at the top right.
TEST_F(Main_Window, FloatingViewportOnlyBesideAnotherFullScreenPanel) {
    static int drawn = 0;
    main::floating_viewport_contents = [](kui::Context *) { drawn++; };
    const kui::u64 id = kui::hash_label(kui::id_seed, "Viewport");
    for (const bool preference : {false, true})
        for (const int panel : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << preference << " " << panel);
            main::config.show_floating_viewport = preference;
            main::fullscreen_panel = panel;
            drawn = 0;
            frame();
            frame();
            const bool shown = preference && panel != 0 && panel != 3;
            EXPECT_EQ(drawn > 0, shown);
            EXPECT_EQ(main::config.show_floating_viewport, preference);
            if (!shown) continue;
            const kui::Window *w = kui::get_window_by_id(ui, id, kui::Widget_Flags::No_Create);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->rect.x + w->rect.w, 1700 - ui->style.size(kui::Size_Id::Content_Padding_X));
            EXPECT_EQ(w->rect.y, 84);
            EXPECT_EQ(w->rect.w, 400);
        }
    main::floating_viewport_contents = nullptr;
    main::fullscreen_panel = 0;
}

// The caption strip, on the home screen and with the menus, at the default width and at 960
// pixels, with a long project path as the title: the logo, the home button and "Return to
// Project" are whole within the strip's height, and the title, shortened where it must be,
// runs into none of them nor into the caption buttons.
TEST_F(Main_Window, CaptionStripWidgetsAreWholeAndTheTitleClearsThem) {
    Simulation_And_Camera scene;
    scene.project.path = "/home/artist/projects/harbour/shots/shot_012/simulations/plume_with_extra_long_name_v12.fumo";
    main::config.use_long_caption_filepath = true;
    ui->lookup.active = true;
    for (int width : {1700, 960})
        for (bool home : {true, false}) {
            SCOPED_TRACE(testing::Message() << width << (home ? " px, home screen" : " px, menus"));
            ui->io.window_size[0] = width;
            main::config.show_home_screen = home;
            frame();
            frame();
            std::vector<kui::Lookup_Item> strip;
            for (const kui::Lookup_Item &item : ui->lookup.items)
                if (item.type != kui::Lookup_Item_Type::Rect && item.rect.y < 38) strip.push_back(item);
            const auto find = [&](std::string_view name) {
                return std::find_if(strip.begin(), strip.end(), [&](const kui::Lookup_Item &i) { return i.str == name; });
            };
            for (std::string_view icon : {"logo", "home"}) {
                const auto at = find(icon);
                ASSERT_NE(at, strip.end()) << icon;
                EXPECT_GE(at->rect.h, 16) << icon;
            }
            for (const kui::Lookup_Item &item : strip) {
                EXPECT_GE(item.rect.y, 0) << item.str;
                EXPECT_LE(item.rect.y + item.rect.h, 38) << item.str;
            }
            if (home) {
                const auto back = find("Return to Project");
                ASSERT_NE(back, strip.end()) << "the button's label is shortened";
                // Its label lies within the button's cell, which the clip is.
                const auto cell = std::find_if(ui->lookup.items.begin(), ui->lookup.items.end(), [&](const kui::Lookup_Item &i) {
                    return i.type == kui::Lookup_Item_Type::Rect && i.rect.y < 38 && i.rect.contains(back->rect.x, back->rect.y + back->rect.h / 2);
                });
                ASSERT_NE(cell, ui->lookup.items.end());
                EXPECT_GE(back->rect.y, cell->rect.y);
                EXPECT_LE(back->rect.y + back->rect.h, cell->rect.y + cell->rect.h);
                EXPECT_LE(back->rect.x + back->rect.w, cell->rect.x + cell->rect.w);
            }
            // The title: the path's start, whole or shortened, and its suffix beside it.
            const auto title = std::find_if(strip.begin(), strip.end(), [](const kui::Lookup_Item &i) {
                return i.type == kui::Lookup_Item_Type::Text && i.str.starts_with("/home/artist");
            });
            ASSERT_NE(title, strip.end());
            for (const kui::Lookup_Item &item : strip) {
                if (&item == &*title || item.str == " (Edited)") continue;
                const bool apart = item.rect.x + item.rect.w <= title->rect.x || title->rect.x + title->rect.w <= item.rect.x;
                EXPECT_TRUE(apart) << "the title runs into " << item.str;
            }
            EXPECT_LE(title->rect.x + title->rect.w, width);
        }
    main::config = {};
}
