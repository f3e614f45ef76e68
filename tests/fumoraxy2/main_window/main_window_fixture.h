// The main window drawn headless for the frame and command tests, and a small project.
#pragma once

#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/ui_preferences/ui_preferences.h"
#include "fumoraxy2/ui_profiler/ui_profiler.h"
#include "fumoraxy2/ui_project_settings/ui_project_settings.h"
#include "fumoraxy2/ui_timeline/ui_timeline.h"

#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "graph/graph.h"
#include "kui/sdl/kui_sdl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace main_window_test {

// The main window drawn headless: a toolkit context with the null renderer and the fonts,
// a 1700 x 900 client area, and frames driven by mouse messages.
struct Main_Window : ::testing::Test {
    kui::Context *ui = kui::create_context();
    kui_sdl::Context platform{};
    double time = 10;

    void SetUp() override {
        kui_renderer::Backend_Options o;
        o.backend = "null";
        ASSERT_TRUE(kui_renderer::init(&ui->renderer, o));
        kui::load_style_fonts(ui);
        ui->io.window_size[0] = 1700, ui->io.window_size[1] = 900;
        platform.ui = ui;
        main::app.ui = &platform;
        main::panel_tree = {};
        main::app.layouts = {};
        main::config = {};
        main::fullscreen_panel = 0;
        main::app.window_open_request.clear();
        ASSERT_TRUE(main::set_default_layout());
        main::add_default_shortcuts(ui);
        // The timeline and the shell's windows as start-up sets them.
        main::timeline_panel_contents = main::ui_timeline;
        main::preferences_window = main::ui_preferences;
        main::project_settings_window = main::ui_project_settings;
        main::profiler_window = main::ui_profiler;
    }
    void TearDown() override {
        main::timeline_panel_contents = nullptr;
        main::preferences_window = main::project_settings_window = main::profiler_window = nullptr;
        main::app.ui = nullptr;
        kui::destroy_context(ui);
    }
    bool frame() {
        time += 1.0 / 60;
        kui::begin_input_frame(ui, time);
        kui_renderer::reset_draw_list(ui->renderer.draw_list);
        ui->window_bounds = {0, 0, ui->io.window_size[0], ui->io.window_size[1]};
        const bool advance = main::ui_main(ui);
        kui::end_frame(ui);
        return advance;
    }
    void move(int x, int y) {
        kui::Mouse_Message m;
        m.pos[0] = x, m.pos[1] = y;
        m.time = time;
        kui::apply_mouse_message(ui->io, m);
    }
    // One frame with the key stroke pressed (its modifiers held), as the platform delivers it;
    // the frame's result.
    bool frame_with_stroke(std::string_view text) {
        const std::optional<kui::Key_Stroke> stroke = kui::parse_key_stroke(text);
        EXPECT_TRUE(stroke.has_value()) << text;
        if (!stroke) return false;
        ui->io.modifiers = stroke->modifiers;
        kui::input_key(ui->io, stroke->key, true, time);
        const bool advance = frame();
        ui->io.key_down.remove(stroke->key);
        ui->io.modifiers = {};
        return advance;
    }
    void press(bool down) {
        kui::Mouse_Message m;
        m.kind = down ? kui::Mouse_Message::Kind::Button_Down : kui::Mouse_Message::Kind::Button_Up;
        m.pos[0] = ui->io.mouse_pos[0], m.pos[1] = ui->io.mouse_pos[1];
        m.time = time;
        kui::apply_mouse_message(ui->io, m);
    }
    // The centre of the first item drawn this frame of that kind and text.
    // The first item drawn with that text (inside `within` when it is given).
    bool find_drawn(kui::Lookup_Item_Type type, std::string_view text, int *x, int *y, kui::Rect within = {}) {
        for (const kui::Lookup_Item &item : ui->lookup.items)
            if (item.type == type && item.str == text &&
                (within.w == 0 || within.contains(item.rect.x + item.rect.w / 2, item.rect.y + item.rect.h / 2))) {
                *x = item.rect.x + item.rect.w / 2, *y = item.rect.y + item.rect.h / 2;
                return true;
            }
        return false;
    }
    // A left click at (x, y): the move, the press and the release each in a frame of its own.
    void click_at(int x, int y) {
        move(x, y);
        frame();
        press(true);
        frame();
        press(false);
        frame();
    }
    void click_drawn(kui::Lookup_Item_Type type, std::string_view text, kui::Rect within = {}) {
        int x = 0, y = 0;
        ASSERT_TRUE(find_drawn(type, text, &x, &y, within)) << text;
        click_at(x, y);
    }
    // A panel's rectangle in the tiled layout of this frame.
    kui::Rect leaf_rect(std::string_view name) const {
        return main::panel_tree.rects.at(main::panel_tree.leaves.at(kui_panel_tree::panel_id(name)));
    }
    // The menus' popups are named inside the root window.
    bool popup_open(std::string_view title) {
        const kui::u64 root = kui::hash_label(kui::id_seed, "#root_window");
        kui::Window *w = kui::get_window_by_id(ui, kui::hash_label(root, title), kui::Widget_Flags::No_Create);
        return w && w->open;
    }
};

// The current project: a graph of a Simulation and a Camera node, released at the end.
struct Simulation_And_Camera {
    graph::Registry registry;
    graph::Context *graph = nullptr;
    graph::Node *sim = nullptr, *camera = nullptr;
    main::Project project;
    Simulation_And_Camera() {
        graph::registry_init(&registry);
        std::string message;
        EXPECT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;
        graph = graph::new_context(&registry);
        sim = graph::new_node(&registry, graph::type_id<nodes::Node_Simulation>());
        camera = graph::new_node(&registry, graph::type_id<nodes::Node_Camera>());
        graph::add_node(graph, sim);
        graph::add_node(graph, camera);
        project.graph = graph;
        main::current_project = &project;
    }
    ~Simulation_And_Camera() {
        main::current_project = nullptr;
        graph::delete_context(graph, true);
        graph::registry_fini(&registry);
    }
};

}  // namespace main_window_test
