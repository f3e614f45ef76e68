// The viewport header's camera labels and choice, the render-quality preset match, and the
// statistics texts with their frame-rate ring.
#include "fumoraxy2/viewport/viewport.h"

#include "../../kui/toolkit_harness.h"
#include "../nodes/nodes_test.h"
#include "fumoraxy2/preferences/app_state.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/project/project.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nodes_test {
namespace {

class Viewport_Menus_Test : public Nodes_Fixture {
protected:
    main::Project project;
    Node_Camera *free_camera = nullptr;
    void SetUp() override {
        Nodes_Fixture::SetUp();
        free_camera = graph::new_node<Node_Camera>(&registry);
        project.graph = ctx;
        project.default_camera = &free_camera->node;
    }
    void TearDown() override {
        graph::delete_node(&free_camera->node);
        Nodes_Fixture::TearDown();
    }
};

TEST_F(Viewport_Menus_Test, camera_labels_and_the_current_camera) {
    Node_Camera *a = add<Node_Camera>();
    Node_Camera *b = add<Node_Camera>();
    Node_Camera *hidden = add<Node_Camera>();
    Node_Camera *named1 = add<Node_Camera>();
    Node_Camera *named2 = add<Node_Camera>();
    hidden->node.disabled = true;
    named1->node.label = named2->node.label = "Hero";
    const auto cameras = main::enabled_cameras(&project);
    ASSERT_EQ(cameras.size(), 4u);
    EXPECT_EQ(cameras[0], a);
    EXPECT_EQ(cameras[2], named1);

    struct Row {
        const Node_Camera *camera;
        const char *label;
    };
    const Row rows[] = {
        {free_camera, "Default"}, {a, "Camera 1"}, {b, "Camera 2"}, {hidden, "Camera 0"}, {named1, "Hero"}, {named2, "Hero"},
    };
    for (const Row &r : rows) EXPECT_EQ(main::camera_label(&project, r.camera, cameras), r.label);

    // Nothing chosen, a camera chosen, an id of another type (the free camera), an unknown id.
    EXPECT_EQ(main::current_camera(&project), free_camera);
    project.current_camera_node_id = named2->node.id;
    EXPECT_EQ(main::current_camera(&project), named2);
    Node_Light_Point *light = add<Node_Light_Point>();
    project.current_camera_node_id = light->node.id;
    EXPECT_EQ(main::current_camera(&project), free_camera);
    project.current_camera_node_id = 0xdeadbeef;
    EXPECT_EQ(main::current_camera(&project), free_camera);

    // Choosing a camera ends a running transition at once.
    project.camera_transition.active = true;
    main::choose_camera(&project, b->node.id);
    EXPECT_FALSE(project.camera_transition.active);
    EXPECT_EQ(main::current_camera(&project), b);
}

TEST(Render_Quality_Presets, whole_record_match_and_the_custom_state) {
    using main::Render_Quality_Preset_Type;
    for (i64 i = 0; i < 3; ++i)
        EXPECT_EQ(main::render_quality_preset_index(main::quality_preset(Render_Quality_Preset_Type(i))), i);
    // Any single field edited leaves every preset.
    const main::Render_Quality_Settings high = main::quality_preset(Render_Quality_Preset_Type::High);
    std::vector<main::Render_Quality_Settings> edits(6, high);
    edits[0].lighting_quality = 3;
    edits[1].raymarch_HQgradients = false;
    edits[2].raymarch_step_len = 0.51;
    edits[3].SOIT_quality = main::SOIT_Quality::Low;
    edits[4].SDF_aa = main::SDF_Aa_Mode::None;
    edits[5].raymarch_dithering_intensity = 1.0;
    for (const auto &e : edits) EXPECT_EQ(main::render_quality_preset_index(e), -1);
}

TEST(Viewport_Stats, row_texts) {
    main::Viewport_Stats_Values v;
    v.num_voxels = {128, 256, 64};
    v.output_size = {960, 540};
    v.step_ms = 4.25;
    v.render_ms = 12.04;
    v.frame_rate = 59.94;
    v.vram_used = u64(3) << 29;
    v.vram_capacity = u64(8) << 30;
    v.particles = 1023;
    const auto rows = main::viewport_stats_rows(v);
    const char *expected[9][2] = {
        {"Bounds", "128x256x64"},     {"Voxels", "2.1 Mvox"},       {"Sim Time", "4.2 ms"},
        {"Sim Speed", "493 Mvox/s"},  {"Resolution", "960x540"},    {"Render Time", "12.0 ms"},
        {"UI Framerate", "59.9 fps"}, {"VRAM", "1.5 / 8.0 GiB"},    {"Particles", "1023"},
    };
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(rows[(size_t)i].label, expected[i][0]);
        EXPECT_EQ(rows[(size_t)i].value, expected[i][1]);
    }

    struct Row {
        u64 particles;
        const char *text;
    };
    for (const Row &r : {Row{0, "0"}, Row{1024, "1.0 K"}, Row{1048575, "1024.0 K"}, Row{1048576, "1.0 M"},
                         Row{u64(5) << 30, "5120.0 M"}}) {
        v.particles = r.particles;
        EXPECT_EQ(main::viewport_stats_rows(v)[8].value, r.text);
    }

    // Speed: a zero step time with a grid is infinite, with no grid 0/0; both show dashes, as
    // does anything at or over 10000. Below 10 a tenth is shown: a big grid on a slow device
    // is not "0".
    struct Speed {
        std::array<i64, 3> voxels;
        f64 step_ms;
        const char *text;
    };
    const Speed speeds[] = {
        {{128, 128, 128}, 0, "---- Mvox/s"}, {{0, 0, 0}, 0, "---- Mvox/s"}, {{100, 100, 100}, 0.1, "---- Mvox/s"},
        {{100, 100, 100}, 0.1001, "9990 Mvox/s"}, {{0, 0, 0}, 3, "0.0 Mvox/s"},
        {{128, 128, 256}, 10879.4, "0.4 Mvox/s"}, {{100, 100, 100}, 101, "9.9 Mvox/s"}, {{100, 100, 100}, 100, "10 Mvox/s"},
        {{100, 100, 100}, std::numeric_limits<f64>::quiet_NaN(), "---- Mvox/s"},
    };
    for (const Speed &s : speeds) {
        v.num_voxels = s.voxels;
        v.step_ms = s.step_ms;
        EXPECT_EQ(main::viewport_stats_rows(v)[3].value, s.text) << s.step_ms;
    }
    // A provider that reports nothing (llvmpipe has no memory counters) leaves 0 of 0: no figure.
    v.vram_used = v.vram_capacity = 0;
    EXPECT_EQ(main::viewport_stats_rows(v)[7].value, "n/a");
}

TEST(Viewport_Stats, frame_rate_ring_averages_the_last_32_frames) {
    // A fresh ring's first frame only starts the clock: the time since 1970 is no frame's.
    main::Frame_Rate_Ring fresh;
    EXPECT_EQ(main::push_frame_time(&fresh, 1.8e9), 0);
    EXPECT_EQ(fresh.valid, 0);
    EXPECT_NEAR(main::push_frame_time(&fresh, 1.8e9 + 2), 0.5, 1e-6);  // a frame every 2 s
    main::Frame_Rate_Ring ring;
    ring.previous = 1000;
    EXPECT_NEAR(main::push_frame_time(&ring, 1000.1), 10, 1e-6);
    EXPECT_NEAR(main::push_frame_time(&ring, 1000.4), 1 / 0.2, 1e-6);  // (0.1 + 0.3) / 2
    f64 t = 1000.4;
    for (int i = 0; i < 32; ++i) main::push_frame_time(&ring, t += 0.02);
    EXPECT_EQ(ring.valid, 32);
    EXPECT_NEAR(main::push_frame_time(&ring, t += 0.02), 50, 1e-6);  // the slow frames are gone
    // Frames shorter than a millisecond count as one.
    for (int i = 0; i < 32; ++i) main::push_frame_time(&ring, t);
    EXPECT_NEAR(main::push_frame_time(&ring, t), 1000, 1e-9);
    // The wall clock keeps sub-microsecond steps at today's dates.
    const f64 a = main::realtime_seconds(), b = main::realtime_seconds();
    EXPECT_GT(a, 1.6e9);
    EXPECT_GE(b, a);
}

TEST(Projection_Presets, whole_record_match_and_the_custom_state) {
    for (i64 i = 0; i < 4; ++i) EXPECT_EQ(main::projection_preset_index(main::projection_preset(Projection_Quality(i))), i);
    const Projection_Controls &accurate = main::projection_preset(Projection_Quality::Accurate);
    EXPECT_EQ(accurate.sor_iterations.value, 16);
    EXPECT_EQ(accurate.correction_iterations.value, 4);
    std::vector<Projection_Controls> edits(3, accurate);
    edits[0].sor_iterations = 15;
    edits[1].solve_omega = 171;
    edits[2].projection_iterations = 2;
    for (const auto &e : edits) EXPECT_EQ(main::projection_preset_index(e), -1);
}

// The four manipulator commands, one per frame, against the graph's active node.
TEST_F(Viewport_Menus_Test, manipulator_commands) {
    kui::Context *ui = kui::create_context();
    overlay::Context ov;
    Node_Emitter *emitter = add<Node_Emitter>();
    Node_Light_Point *light = add<Node_Light_Point>();
    Node_Light_Spot *spot = add<Node_Light_Spot>();
    using M = overlay::Manip_Mode;
    auto frame = [&](std::initializer_list<const char *> commands) {
        ui->current_frame += 1;
        for (const char *c : commands) kui::perform_shortcut(ui, c);
        main::handle_viewport_manip_commands(ui, &ov, ctx);
    };
    auto hovered = [&] {
        overlay::Manip m;
        m.hover_axis = {true, false, false};
        m.hover_center = true;
        return m;
    };

    // No active node: the switches do nothing.
    ctx->active_node_id = 0;
    frame({"switch-to-manipulator-rotate"});
    EXPECT_EQ(ov.mode, M::Move);

    // An emitter rotates, clearing the hover; scaling is not its.
    graph::set_active_node(ctx, &emitter->node);
    ov.manips = {hovered()};
    frame({"switch-to-manipulator-rotate"});
    EXPECT_EQ(ov.mode, M::Rotate);
    EXPECT_FALSE(ov.manips[0].hover_axis[0] || ov.manips[0].hover_center);
    frame({"switch-to-manipulator-scale"});
    EXPECT_EQ(ov.mode, M::Rotate);
    // A point light does not rotate.
    graph::set_active_node(ctx, &light->node);
    frame({"switch-to-manipulator-move"});
    EXPECT_EQ(ov.mode, M::Move);
    frame({"switch-to-manipulator-rotate"});
    EXPECT_EQ(ov.mode, M::Move);

    // A spot light whose target is being edited keeps its mode and hover; with no
    // manipulators at all the rotate mode is set without anything to clear.
    graph::set_active_node(ctx, &spot->node);
    overlay::Manip target = hovered();
    target.kind = overlay::Manip_Kind::Spot_Light;
    target.attached_end = 1;
    ov.manips = {target};
    frame({"switch-to-manipulator-rotate"});
    EXPECT_EQ(ov.mode, M::Move);
    EXPECT_TRUE(ov.manips[0].hover_center);
    ov.manips.clear();
    frame({"switch-to-manipulator-rotate"});
    EXPECT_EQ(ov.mode, M::Rotate);

    // Hiding twice returns to the mode before; a switch while hidden sets its mode directly and
    // the next toggle hides again.
    frame({"toggle-viewport-manipulators"});
    EXPECT_EQ(ov.mode, M::Hidden);
    frame({"toggle-viewport-manipulators"});
    EXPECT_EQ(ov.mode, M::Rotate);
    frame({"toggle-viewport-manipulators"});
    frame({"switch-to-manipulator-move"});
    EXPECT_EQ(ov.mode, M::Move);
    frame({"toggle-viewport-manipulators"});
    EXPECT_EQ(ov.mode, M::Hidden);

    // One command per frame: the first of the chain wins, the later one stays untaken.
    frame({"toggle-viewport-manipulators", "switch-to-manipulator-move"});
    EXPECT_EQ(ov.mode, M::Move);
    EXPECT_TRUE(kui::take_command(ui, "toggle-viewport-manipulators"));
    kui::destroy_context(ui);
}

// The two header buttons sit side by side in the strip, each as wide as its label and icon.
TEST_F(Viewport_Menus_Test, header_buttons_share_the_strip) {
    kui_test::Toolkit tk{800, 600};
    main::app.project = &project;
    tk.frame([&] {
        const kui::i32 none[2] = {0, 0};
        kui::push_layout(tk.ctx, {0, 0, 800, 600}, none);
        kui::layout_push_rect(tk.ctx, {100, 10, 500, 44});
        main::camera_menu(tk.ctx);
        kui::pop_layout(tk.ctx);
    });
    tk.ctx->lookup.active = true;
    tk.frame([&] {
        const kui::i32 none[2] = {0, 0};
        kui::push_layout(tk.ctx, {0, 0, 800, 600}, none);
        kui::layout_push_rect(tk.ctx, {100, 10, 500, 44});
        main::camera_menu(tk.ctx);
        kui::pop_layout(tk.ctx);
    });
    struct Drawn {
        std::string text;
        kui::Rect rect;
    };
    std::vector<Drawn> texts, icons;
    for (const kui::Lookup_Item &item : tk.ctx->lookup.items) {
        if (item.type == kui::Lookup_Item_Type::Text) texts.push_back({item.str, item.rect});
        if (item.type == kui::Lookup_Item_Type::Icon) icons.push_back({item.str, item.rect});
    }
    main::app.project = nullptr;
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Default");
    EXPECT_EQ(texts[1].text, "View");
    // One row: the same top, View right of Default, both well inside the 500-pixel strip.
    EXPECT_EQ(texts[0].rect.y, texts[1].rect.y);
    EXPECT_GT(texts[1].rect.x, texts[0].rect.x + texts[0].rect.w);
    EXPECT_LT(texts[1].rect.x + texts[1].rect.w, 100 + 250);
    std::vector<std::string> icon_names;
    for (const Drawn &d : icons) icon_names.push_back(d.text);
    EXPECT_EQ(icon_names, (std::vector<std::string>{"viewport_camera_menu", "scroll_down", "viewport_view_menu", "scroll_down"}));
    // A click on View opens its menu with every entry in order.
    const kui::Rect view = texts[1].rect;
    auto ui = [&] {
        const kui::i32 none[2] = {0, 0};
        kui::push_layout(tk.ctx, {0, 0, 800, 600}, none);
        kui::layout_push_rect(tk.ctx, {100, 10, 500, 44});
        main::camera_menu(tk.ctx);
        kui::pop_layout(tk.ctx);
    };
    main::app.project = &project;
    // With the program's key strokes bound, the command rows show them beside their labels.
    main::add_default_shortcuts(tk.ctx);
    tk.click_at(view.x + view.w / 2, view.y + view.h / 2, ui);
    tk.frame(ui);
    std::vector<std::string> entries;
    std::vector<Drawn> rows;
    for (const kui::Lookup_Item &item : tk.ctx->lookup.items)
        if (item.type == kui::Lookup_Item_Type::Text && item.str != "Default" && item.str != "View") {
            entries.push_back(item.str);
            rows.push_back({item.str, item.rect});
        }
    main::app.project = nullptr;
    const std::vector<std::string> expected = {"Simulation", "Unlit mode", "Bounding Box", "Shapes", "Backplates", "Masking",
                                               "Manipulators", "Manipulator Switcher", "Entity Icons", "Camera Gizmo",
                                               "Render Quality", "Settings", "Stats"};
    for (const std::string &e : expected) EXPECT_NE(std::find(entries.begin(), entries.end(), e), entries.end()) << e;
    // Every label is drawn whole and ends before the key stroke of its row.
    const std::pair<std::string, std::string> strokes[] = {{"Simulation", "Ctrl+M"}, {"Manipulators", "Shift+Q"},
                                                           {"Stats", "Shift+S"}};
    for (const auto &[label, stroke] : strokes) {
        auto at = [&](const std::string &text) {
            return std::find_if(rows.begin(), rows.end(), [&](const Drawn &d) { return d.text == text; });
        };
        const auto l = at(label), k = at(stroke);
        ASSERT_NE(l, rows.end()) << label;
        ASSERT_NE(k, rows.end()) << stroke;
        EXPECT_EQ(l->rect.y, k->rect.y) << label;
        EXPECT_LT(l->rect.x + l->rect.w, k->rect.x) << label;
    }
    // Each label ends before its arrow: nothing of it is clipped away.
    ASSERT_EQ(icons.size(), 4u);
    EXPECT_LE(texts[0].rect.x + texts[0].rect.w, icons[1].rect.x);
    EXPECT_LE(texts[1].rect.x + texts[1].rect.w, icons[3].rect.x);
}

// The floating windows over the viewport: the settings at the top of the right column, the
// statistics below it, or at the top when the settings are hidden; in a viewport too short for
// every statistics row below the settings, the statistics stand beside them on their left, whole
// and clear of the tool strip.
TEST(Viewport_Panel, settings_and_statistics_windows) {
    main::app.project = nullptr;
    main::app.config.show_viewport_manipulator_switcher = true;
    main::app.config.show_viewport_stats = true;
    for (kui::i32 height : {900, 500}) {
        kui_test::Toolkit tk{960, height + 40};
        auto ui = [&] {
            const kui::i32 none[2] = {0, 0};
            kui::push_layout(tk.ctx, {0, 40, 960, height}, none);
            main::ui_viewport(tk.ctx, {100, 0, 860, 40});
            kui::pop_layout(tk.ctx);
        };
        auto texts = [&] {
            std::vector<std::string> out;
            for (const kui::Lookup_Item &item : tk.ctx->lookup.items)
                if (item.type == kui::Lookup_Item_Type::Text) out.push_back(item.str);
            return out;
        };
        auto has = [](const std::vector<std::string> &list, const char *text) {
            return std::find(list.begin(), list.end(), text) != list.end();
        };
        tk.ctx->lookup.active = true;
        for (bool settings : {true, false}) {
            SCOPED_TRACE(testing::Message() << (settings ? "with settings, " : "without settings, ") << height << " high");
            main::app.config.show_viewport_settings = settings;
            tk.frame(ui);
            tk.frame(ui);
            const std::vector<std::string> shown = texts();
            // The settings: View Mode's two buttons, and "---" for the projection without a
            // simulation node. The statistics of no simulator: zero sizes, the too-fast speed text.
            EXPECT_EQ(has(shown, "Lit") && has(shown, "Unlit"), settings);
            EXPECT_EQ(has(shown, "---"), settings);
            for (const char *text : {"Bounds", "0x0x0", "Voxels", "0.0 Mvox", "---- Mvox/s", "VRAM", "n/a", "Particles"})
                EXPECT_TRUE(has(shown, text)) << text;
            kui::Window *stats = tk.window("##floating-right2");
            kui::Window *right1 = tk.window("##floating-right1");
            kui::Window *left = tk.window("##floating-left");
            ASSERT_NE(stats, nullptr);
            ASSERT_NE(left, nullptr);
            // The tool strip's three icons stand in the middle of its box.
            int tools = 0;
            for (const kui::Lookup_Item &item : tk.ctx->lookup.items)
                if (item.type == kui::Lookup_Item_Type::Icon &&
                    (item.str == "viewport_move" || item.str == "viewport_rotate" || item.str == "viewport_scale")) {
                    ++tools;
                    EXPECT_NEAR(2 * item.rect.x + item.rect.w, 2 * left->rect.x + left->rect.w, 4) << item.str << ": off the middle";
                    EXPECT_LE(item.rect.y + item.rect.h, left->rect.y + left->rect.h) << item.str;
                }
            EXPECT_EQ(tools, 3);
            // Every row shows: the box ends above the viewport's lower edge with all its content.
            EXPECT_LE(stats->rect.y + stats->rect.h, 40 + height);
            EXPECT_GE(stats->rect.h, stats->panel.content_size[1]);
            if (settings && height == 900) {
                ASSERT_NE(right1, nullptr);
                EXPECT_GT(stats->rect.y, right1->rect.y + right1->rect.h - 1);
                EXPECT_EQ(stats->rect.x, right1->rect.x);
            } else if (settings) {
                ASSERT_NE(right1, nullptr);
                EXPECT_EQ(stats->rect.y, right1->rect.y);
                EXPECT_LT(stats->rect.x + stats->rect.w, right1->rect.x);
                EXPECT_GT(stats->rect.x, left->rect.x + left->rect.w);
            } else {
                EXPECT_LT(stats->rect.y, 40 + 30);
            }
        }
    }
    main::app.config = {};
}

}  // namespace
}  // namespace nodes_test
