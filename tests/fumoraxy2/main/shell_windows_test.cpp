// The progress window's arithmetic, the saved window placement and the node icons by mode.
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/shell_windows.h"
#include "fumoraxy2/main_window/main_window.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include "fumoraxy2/nodes/nodes.h"
#include "graph/generic_nodes.h"
#include "graph/graph.h"

#include <array>
#include <functional>

#include <gtest/gtest.h>

namespace {

TEST(Export_Progress, title_counts_percent_and_variations_from_one) {
    struct Case {
        core::i64 done, total;
        bool variation;
        core::i64 index, variations;
        const char *title;
    } cases[] = {
        {0, 0, false, 0, 0, "Exporting 0%... ###Exporting..."},  // nothing to do yet
        {1, 3, false, 0, 0, "Exporting 33%... ###Exporting..."},  // truncated, not rounded
        {2, 3, false, 0, 0, "Exporting 66%... ###Exporting..."},
        {64, 64, false, 0, 0, "Exporting 100%... ###Exporting..."},
        {5, 10, true, 0, 8, "Exporting 50% (Variation 1 of 8)... ###Exporting..."},
        {0, 10, true, 7, 8, "Exporting 0% (Variation 8 of 8)... ###Exporting..."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(main::export_progress_title(c.done, c.total, c.variation, c.index, c.variations), c.title);
    // Every title names the same window.
    EXPECT_EQ(kui::hash_label(1, main::export_progress_title(1, 3, false, 0, 0)),
              kui::hash_label(1, main::export_progress_title(9, 10, true, 3, 4)));
}

TEST(Export_Progress, time_remaining_from_the_pace_so_far) {
    // No estimate (negative) until a frame has been done in measurable time: none done, or the
    // first done within the frame the export started in, would give 0 s for any length.
    EXPECT_LT(main::export_time_remaining(0, 64, 12.0), 0);
    EXPECT_EQ(main::export_time_remaining(0, 0, 0.0), 0);  // nothing to export: nothing remains
    EXPECT_LT(main::export_time_remaining(1, 1800, 0.0), 0);
    EXPECT_EQ(main::export_time_remaining(16, 64, 10.0), 30);  // 3 x 10 s
    EXPECT_EQ(main::export_time_remaining(64, 64, 10.0), 0);
    EXPECT_DOUBLE_EQ(main::export_time_remaining(3, 64, 1.0), 61.0 / 3);  // not cut to whole seconds
    EXPECT_EQ(main::export_time_remaining(64, 64, 0.0), 0);  // done: nothing remains
}

TEST(Export_Progress, preview_keeps_the_aspect_of_one_picture) {
    graph::Registry registry;
    std::string message;
    ASSERT_TRUE(main::register_all_node_types(&registry, &message)) << message;
    graph::Node *node = graph::new_node(&registry, graph::type_id<nodes::Node_Render>());
    ASSERT_NE(node, nullptr);
    auto *render = graph::node_cast<nodes::Node_Render>(node);
    struct Case {
        nodes::Export_Image_Mode mode;
        double cols, rows, page_w, page_h, sprite_w, sprite_h;
        kui::Rect picture;  // in a 360 x 360 cell at (10, 20)
    } cases[] = {
        // A 4 x 4 flipbook on a 2048 x 1024 page: cells of aspect 2, centred vertically.
        {nodes::Export_Image_Mode::Flipbook, 4, 4, 2048, 1024, 0, 0, {10, 110, 360, 180}},
        // A tall sequence: full height, centred horizontally.
        {nodes::Export_Image_Mode::Sequence, 1, 1, 0, 0, 256, 512, {100, 20, 180, 360}},
        {nodes::Export_Image_Mode::Sequence, 1, 1, 0, 0, 300, 300, {10, 20, 360, 360}},
        // No columns or rows counts as one.
        {nodes::Export_Image_Mode::Flipbook, 0, 0, 1000, 500, 0, 0, {10, 110, 360, 180}},
    };
    for (const Case &c : cases) {
        render->export_mode = c.mode;
        render->sizes.flipbook_col_row = {c.cols, c.rows};
        render->sizes.flipbook_size[0] = c.page_w;
        render->sizes.flipbook_size[1] = c.page_h;
        render->sizes.sprite_size[0] = c.sprite_w;
        render->sizes.sprite_size[1] = c.sprite_h;
        EXPECT_EQ(main::fit_export_preview({10, 20, 360, 360}, main::export_preview_aspect(*render)), c.picture)
            << c.page_w << "x" << c.page_h << " " << c.sprite_w << "x" << c.sprite_h;
    }
    graph::delete_node(node);
    graph::registry_fini(&registry);
}

TEST(Window_Placement, applied_once_on_the_same_displays) {
    plat::Fake fake;
    fake.displays = {{1920, 1080}};
    const plat::Platform platform = plat::fake_platform(&fake);
    const core::u32 hash = main::get_display_config_hash(platform);

    main::Config config;
    config.x = 40, config.y = 50, config.width = 1200, config.height = 700, config.display_config = hash;
    main::Window_Placement_Result r = main::apply_saved_window_placement(&config, platform, 1);
    EXPECT_TRUE(r.resized);
    EXPECT_EQ(r.size, (std::array<core::i32, 2>{1200, 700}));
    EXPECT_EQ(fake.window, (plat::Rect{40, 50, 1200, 700}));
    EXPECT_EQ(config.x + config.y + config.width + config.height, 0);
    // Once only.
    fake.window = {};
    EXPECT_FALSE(main::apply_saved_window_placement(&config, platform, 2).resized);
    EXPECT_EQ(fake.window, plat::Rect{});

    // Saved on other displays: not applied, but forgotten all the same.
    config.x = 40, config.y = 50, config.width = 1200, config.height = 700, config.display_config = hash + 1;
    EXPECT_FALSE(main::apply_saved_window_placement(&config, platform, 1).resized);
    EXPECT_EQ(fake.window, plat::Rect{});
    EXPECT_EQ(config.width, 0);
}

TEST(Window_Placement, maximised_from_the_second_frame_and_that_frame_ends) {
    plat::Fake fake;
    fake.displays = {{1920, 1080}};
    const plat::Platform platform = plat::fake_platform(&fake);
    main::Config config;
    config.maximized = true;
    EXPECT_FALSE(main::apply_saved_window_placement(&config, platform, 1).end_frame);
    EXPECT_EQ(fake.maximize_calls, 0);
    EXPECT_TRUE(main::apply_saved_window_placement(&config, platform, 2).end_frame);
    EXPECT_EQ(fake.maximize_calls, 1);
    EXPECT_FALSE(config.maximized);
    EXPECT_FALSE(main::apply_saved_window_placement(&config, platform, 3).end_frame);
    EXPECT_EQ(fake.maximize_calls, 1);
}

TEST(Ui_Node_Registry, icons_by_type_and_by_mode) {
    graph::Registry registry;
    std::string message;
    ASSERT_TRUE(main::register_all_node_types(&registry, &message)) << message;
    main::init_ui_node_registry();
    const main::Ui_Node_Registry &ui = main::ui_node_registry;
    // Every registered type has an icon and a colour.
    for (const auto &[type, traits] : registry.node_traits) EXPECT_TRUE(ui.node_infos.contains(type)) << traits.name;
    EXPECT_EQ(ui.node_infos.size(), 44u);

    using fs_p = fumoraxy_simulator::Primitive_Emit_Type;
    using fs_b = fumoraxy_simulator::Blend_Type;
    graph::Node *primitive = graph::new_node(&registry, graph::type_id<nodes::Node_Shape_Primitive>());
    graph::Node *blend = graph::new_node(&registry, graph::type_id<nodes::Node_Shape_Blend>());
    graph::Node *midi = graph::new_node(&registry, graph::type_id<graph::Node_Midi>());
    graph::Node *camera = graph::new_node(&registry, graph::type_id<nodes::Node_Camera>());
    auto *p = graph::node_cast<nodes::Node_Shape_Primitive>(primitive);
    auto *b = graph::node_cast<nodes::Node_Shape_Blend>(blend);
    auto *m = graph::node_cast<graph::Node_Midi>(midi);
    struct Case {
        std::function<void()> set;
        graph::Node *node;
        std::string_view icon;
    } cases[] = {
        {[&] { p->type = fs_p::Sphere; }, primitive, "sphere_node"},
        {[&] { p->type = fs_p::Rounded_Box; }, primitive, "cube_node"},
        {[&] { p->type = fs_p::Rounded_Cone; }, primitive, "cone_node"},
        {[&] { p->type = fs_p::Spiral; }, primitive, "spiral_node"},
        // A value past the table falls back to the type's icon.
        {[&] { p->type = fs_p(13); }, primitive, "primitive_node"},
        {[&] { b->type = fs_b::Smooth_Subtraction; }, blend, "subtract_node"},
        {[&] { b->type = fs_b::Morph; }, blend, "blend_morph_node"},
        {[&] { b->type = fs_b(8); }, blend, "blend_node"},
        {[&] { m->control_type = graph::Midi_Control_Type::Control_Change; }, midi, "midi_knob_node"},
        {[&] { m->control_type = graph::Midi_Control_Type::Note_Trigger; }, midi, "midi_keyboard_node"},
        {[] {}, camera, "camera_node"},
    };
    // The timeline and parameter panels draw nodes with the graph panel's table, made from the
    // same registry: the mode's icon, else the type's, and the type's colour.
    const graph_editor::Node_Type_Styles *styles = main::panel_node_styles;
    ASSERT_EQ(styles, &main::node_type_styles);
    for (const Case &c : cases) {
        c.set();
        EXPECT_EQ(main::node_icon(ui, c.node), c.icon);
        EXPECT_EQ(graph_editor::get_node_icon_name(styles, c.node), std::string(c.icon) + "_small");
    }
    EXPECT_EQ(main::get_node_icon_by_mode(&ui, camera), "");
    // The add-node menu asks by type, with no node: every registered type's own icon. A record
    // with only the type information set (no node made by new_node) has no mode to ask.
    for (const auto &[type, traits] : registry.node_traits) {
        EXPECT_EQ(graph_editor::get_node_type_icon_name(styles, type), std::string(ui.node_infos.at(type).icon) + "_small")
            << traits.name;
        graph::Node stand_in;
        stand_in.info = traits.info;
        EXPECT_EQ(main::get_node_icon_by_mode(&ui, &stand_in), "") << traits.name;
    }
    EXPECT_EQ(graph_editor::get_node_type_icon_name(styles, nullptr), "node_small");
    EXPECT_EQ(graph_editor::get_node_type_icon_name(nullptr, graph::type_id<nodes::Node_Camera>()), "node_small");
    EXPECT_EQ(styles->styles.size(), ui.node_infos.size());
    for (const auto &[type, info] : ui.node_infos) EXPECT_EQ(styles->styles.at(type).color, info.color);
    kui::Context *kctx = kui::create_context();
    const auto rgba = [](kui::Color c) { return std::array<core::u8, 4>{c.r, c.g, c.b, c.a}; };
    EXPECT_EQ(rgba(timeline_editor::node_type_color(kctx, styles, camera)),
              rgba(kctx->style.color(kui::Color_Id::Node_Camera)));
    kui::destroy_context(kctx);
    EXPECT_FALSE(styles->categories.empty());
    for (graph::Node *n : {primitive, blend, midi, camera}) graph::delete_node(n);
    graph::registry_fini(&registry);
}

}  // namespace
