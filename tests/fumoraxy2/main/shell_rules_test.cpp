// The step's rules (draw modes, the render skip, the frame limiter), the autosave clock and
// the node registration the program starts with.
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/step_internal.h"
#include "fumoraxy2/main_window/main_window.h"

#include "fumoraxy2/nodes/node_export.h"
#include "fumoraxy2/nodes/node_render.h"
#include "fumoraxy2/nodes/node_simulation.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "fumoraxy2/simulator/simulator.h"
#include "graph/graph.h"

#include <gtest/gtest.h>

namespace {

namespace fs = fumoraxy_simulator;
using DM = fs::Draw_Mode;

TEST(Step_Rules, draw_mode_of_each_tab_and_while_exporting) {
    struct Case {
        core::i64 tab;
        bool exporting;
        DM mode;
    } cases[] = {
        {0, false, DM::Raytracer}, {1, false, DM::Preview}, {2, false, DM::No_Render}, {3, false, DM::Debug},
        {7, false, DM::Raytracer}, {-1, false, DM::Raytracer}, {0, true, DM::No_Render}, {3, true, DM::No_Render},
    };
    for (const Case &c : cases) EXPECT_EQ(main::draw_mode_for(c.tab, c.exporting), c.mode) << c.tab << c.exporting;
}

TEST(Step_Rules, render_skipped_once_the_hash_held_for_three_steps_or_without_a_viewport) {
    EXPECT_EQ(main::simulation_draw_mode(DM::Raytracer, true, 9), DM::No_Render);
    EXPECT_EQ(main::simulation_draw_mode(DM::Raytracer, false, 9), DM::Raytracer);
    EXPECT_EQ(main::simulation_draw_mode(DM::Preview, false, 9), DM::Preview);
    EXPECT_EQ(main::simulation_draw_mode(DM::Raytracer, false, 0), DM::No_Render);
}

// The kept viewport image: drawn in the first frames, then kept while the inputs hold for three
// frames and the simulator rendered nothing; a render, or a change of any input (a hovered
// gizmo, the camera, the settings, the tab, a gizmo moved to the other list), draws it again in
// that frame and the next.
TEST(Step_Rules, viewport_image_is_kept_while_its_inputs_hold_for_three_frames) {
    main::Viewport_Image_History h;
    main::Viewport_Image_Inputs still;
    still.settings_hash = 42;
    still.manips.resize(1);
    main::Viewport_Image_Inputs hovered = still;
    hovered.manips[0].hover_axis[1] = true;
    main::Viewport_Image_Inputs turned = still;
    turned.camera_forward = {0, 1, 0};
    main::Viewport_Image_Inputs changed = still;
    changed.settings_hash = 43;
    main::Viewport_Image_Inputs debug_tab = still;
    debug_tab.tab = 3;
    // The same gizmo in the other list: the shapes' gizmos are drawn differently.
    main::Viewport_Image_Inputs as_shape = changed;
    as_shape.shape_manips = as_shape.manips;
    as_shape.manips.clear();
    struct Frame {
        const char *what;
        const main::Viewport_Image_Inputs *inputs;
        bool rendered;
        bool draw;
    } frames[] = {
        {"first", &still, false, true},
        {"second", &still, false, true},
        {"third, steady", &still, false, false},
        {"still", &still, false, false},
        {"rendered", &still, true, true},
        {"still again", &still, false, false},
        {"gizmo hovered", &hovered, false, true},
        {"one more after the change", &hovered, false, true},
        {"hover held", &hovered, false, false},
        {"camera turned", &turned, false, true},
        {"settings changed", &changed, false, true},
        {"settings held once", &changed, false, true},
        {"settings held", &changed, false, false},
        {"the debug tab", &debug_tab, false, true},
        {"back from it", &changed, false, true},
        {"back, once more", &changed, false, true},
        {"back, held", &changed, false, false},
        {"the gizmo in the shapes' list", &as_shape, false, true},
        {"one more after it", &as_shape, false, true},
        {"held there", &as_shape, false, false},
    };
    core::i64 draws = 0;
    for (const Frame &f : frames) {
        const bool draw = main::viewport_image_needs_draw(&h, *f.inputs, f.rendered);
        EXPECT_EQ(draw, f.draw) << f.what;
        draws += f.draw;
    }
    EXPECT_EQ(h.draws, draws);
}

TEST(Step_Rules, viewport_texture_size_follows_the_largest_display) {
    using S = std::array<core::i32, 2>;
    struct Case {
        std::vector<S> displays;
        S size;
    } cases[] = {
        {{}, {1080, 1920}},
        {{{1280, 1024}}, {1920, 1080}},
        {{{3840, 2160}}, {3840, 2160}},
        {{{1080, 1920}}, {1080, 1920}},
        {{{1920, 1080}, {1200, 1920}}, {1920, 1920}},  // component-wise: square counts as portrait
        {{{2560, 1440}, {1920, 1200}}, {2560, 1440}},
    };
    for (const Case &c : cases) EXPECT_EQ(main::volume_viewer_display_size(c.displays), c.size);
}

TEST(Step_Rules, frame_limiter_table) {
    struct Case {
        double limit, now, last, want_last;
        core::i64 sleep_ms;
    } cases[] = {
        {0, 10.0, 9.0, 9.0, 0},                 // off
        {-5, 10.0, 9.0, 9.0, 0},                // off
        {60, 10.005, 10.0, 10.0 + 1.0 / 60, 11},  // a 5 ms step sleeps about 11 ms
        {60, 11.0, 10.0, 11.0, 0},              // late: the clock restarts at now
        {8, 10.0, 10.0, 10.125, 125},          // whole milliseconds, rounded toward zero
    };
    for (const Case &c : cases) {
        double last = c.last;
        EXPECT_EQ(main::frame_limiter_sleep_ms(c.limit, c.now, &last), c.sleep_ms) << c.limit << " " << c.now;
        EXPECT_DOUBLE_EQ(last, c.want_last);
    }
}

TEST(Step_Rules, automatic_thumbnail_frame_and_size) {
    struct Frame_Case {
        double first, frames, stride;
        core::i64 frame;
    } frames[] = {
        {0, 100, 1, 50},
        {0, 101, 1, 51},   // 50.5 goes up
        {10, 30, 2, 40},   // the middle of frames 10 to 68
        {-10, 5, 1, -8},   // -7.5 goes away from zero
        {0, 0, 1, 0},
    };
    for (const Frame_Case &c : frames) {
        nodes::Node_Render render{};
        render.first_frame = c.first;
        render.unbounded_num_frames = c.frames;
        render.stride_frames = c.stride;
        EXPECT_EQ(main::automatic_thumbnail_frame(&render), c.frame) << c.first << " " << c.frames << " " << c.stride;
    }
    EXPECT_EQ(main::automatic_thumbnail_frame(nullptr), 120);

    using S = std::array<core::i32, 2>;
    struct Size_Case {
        core::i64 w, h;
        S size;
    } sizes[] = {
        {1920, 1080, {400, 225}}, {300, 200, {300, 200}}, {401, 3, {400, 2}},  // 2.99 is cut to 2
        {1080, 1920, {400, 711}}, {0, 100, {0, 0}},
    };
    for (const Size_Case &c : sizes) EXPECT_EQ(main::automatic_thumbnail_size(c.w, c.h), c.size) << c.w << "x" << c.h;
}

TEST(Autosave, due_after_each_interval_and_never_when_off) {
    EXPECT_TRUE(main::recovery_autosave_due(60, 100, 160));
    EXPECT_FALSE(main::recovery_autosave_due(60, 100, 159.9));
    EXPECT_FALSE(main::recovery_autosave_due(0, 0, 1e9));
    EXPECT_FALSE(main::recovery_autosave_due(-1, 0, 1e9));
}

TEST(Shutdown, recovery_file_kept_only_for_unsaved_work_nobody_answered_for) {
    graph::Registry registry;
    std::string message;
    ASSERT_TRUE(main::register_all_node_types(&registry, &message)) << message;
    main::Project *project = main::new_project_with_graph(graph::new_context(&registry), false, 16);
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered);
        project->undo.change_count = project->saved_change_count;
        EXPECT_FALSE(main::keep_recovery_file(project, answered));  // saved (or never changed): removed
        project->undo.change_count += 1;                            // an edit since the last save
        EXPECT_EQ(main::keep_recovery_file(project, answered), !answered);
        EXPECT_FALSE(main::keep_recovery_file(nullptr, answered));
    }
    // Work loaded from the recovery file is in no project file: unsaved whatever the history's
    // change count (undo and redo move it, never below 0), until it is saved.
    main::mark_as_unsaved(project);
    for (const core::i64 count : {0, 1, 2, 40}) {
        SCOPED_TRACE(count);
        project->undo.change_count = count;
        EXPECT_TRUE(main::has_unsaved_changes(project));
        EXPECT_TRUE(main::keep_recovery_file(project, false));
        EXPECT_FALSE(main::keep_recovery_file(project, true));
    }
    project->saved_change_count = project->undo.change_count;  // saved
    EXPECT_FALSE(main::keep_recovery_file(project, false));
    main::delete_project(project);
    graph::registry_fini(&registry);
}

TEST(Shutdown, the_recovery_decision_an_end_off_the_main_thread_reads) {
    // Published at the end of each frame for a thread that ends the run while the main thread
    // is held: the file stays for unsaved work nobody answered for, and for input whose
    // snapshot is still to come (it may be an edit); input to the home screen edits nothing.
    graph::Registry registry;
    std::string message;
    ASSERT_TRUE(main::register_all_node_types(&registry, &message)) << message;
    main::Project *project = main::new_project_with_graph(graph::new_context(&registry), false, 16);
    struct Case {
        const char *what;
        bool has_project, edited, input_pending, home_screen, answered;
        bool keep;
    } cases[] = {
        {"no project", false, false, false, false, false, false},
        {"saved", true, false, false, false, false, false},
        {"edited", true, true, false, false, false, true},
        {"edited, the quit answered", true, true, false, false, true, false},
        {"input not yet taken", true, false, true, false, false, true},
        {"input not yet taken, the quit answered", true, false, true, false, true, false},
        {"input to the home screen", true, false, true, true, false, false},
        {"edited, on the home screen", true, true, true, true, false, true},
    };
    const bool home_screen = main::config.show_home_screen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        project->saved_change_count = project->undo.change_count + (c.edited ? 1 : 0);
        project->undo.last_commit_time = 10;
        project->undo.last_input_time = c.input_pending ? 11 : 9;
        main::config.show_home_screen = c.home_screen;
        main::quit_question_answered = c.answered;
        main::current_project = c.has_project ? project : nullptr;
        main::publish_recovery_at_end();
        EXPECT_EQ(main::published_recovery_at_end().keep, c.keep);
    }
    main::current_project = nullptr;
    main::quit_question_answered = false;
    main::config.show_home_screen = home_screen;
    // The time of the last autosave this run wrote goes with it (0 until one is written).
    EXPECT_EQ(main::published_recovery_at_end().autosaved_at, 0);
    main::note_recovery_autosave(1234.5);
    EXPECT_EQ(main::published_recovery_at_end().autosaved_at, 1234.5);
    main::delete_project(project);
    graph::registry_fini(&registry);
}

TEST(Registration, the_programs_node_types) {
    graph::Registry registry;
    std::string message;
    ASSERT_TRUE(main::register_all_node_types(&registry, &message)) << message;
    // Eleven generic types of the graph and the product's own.
    EXPECT_EQ(registry.node_traits.size(), 43u);
    for (graph::Type_Id t : {graph::type_id<nodes::Node_Simulation>(), graph::type_id<nodes::Node_Render>(),
                             graph::type_id<nodes::Node_Export_VDB>(), graph::type_id<nodes::Node_Export_Particles>()})
        EXPECT_TRUE(registry.node_traits.contains(t));
    EXPECT_EQ(registry.node_string_type_map.size(), registry.node_traits.size());
    graph::registry_fini(&registry);
}

TEST(Automatic_Thumbnail, an_exported_image_is_kept_at_the_thumbnail_frame) {
    graph::Registry registry;
    std::string message;
    ASSERT_TRUE(main::register_all_node_types(&registry, &message)) << message;
    graph::Context *graph = graph::new_context(&registry);
    auto *sim_node = graph::new_node<nodes::Node_Simulation>(&registry);
    graph::add_node(graph, &sim_node->node);
    sim_node->timestep = 30;
    main::Project project{};
    project.graph = graph;
    main::current_project = &project;
    // The simulation stands on frame 120, the capture frame without a render node; without the
    // user's choice the capture would run here (it needs a GL context this test has not).
    auto sim = std::make_unique<fs::Context>();
    sim->sim_ctx.simulation_time = 4.0;
    sim->sim_ctx.output_size = {1920, 1080};

    main::prepare_export_app();
    ASSERT_NE(main::export_app.set_project_thumbnail, nullptr);
    const std::vector<core::u8> jpg = {0xFF, 0xD8, 0xFF, 0xD9};
    main::export_app.set_project_thumbnail(main::export_app.thumbnail_user, jpg);
    ASSERT_TRUE(project.thumbnail.has_value());
    EXPECT_TRUE(project.thumbnail->user_chosen);
    main::handle_automatic_thumbnail_creation(&project, sim.get());
    EXPECT_EQ(project.thumbnail->jpeg, jpg);

    main::current_project = nullptr;
    main::export_app = {};
    graph::delete_context(graph, true);
    graph::registry_fini(&registry);
}

}  // namespace

namespace {

TEST(Start_Up, intel_graphics_are_recognised_in_any_letter_case) {
    struct Case {
        const char *vendor, *renderer;
        bool intel;
    } cases[] = {
        {"Intel", "Mesa Intel(R) UHD Graphics 620", true},
        {"Mesa", "INTEL HD 4000", true},
        {"intel open source technology center", "", true},
        {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", false},
        {"NVIDIA Corporation", "GeForce RTX 3060", false},
        {"", "", false},
    };
    for (const Case &c : cases) EXPECT_EQ(main::is_intel_graphics(c.vendor, c.renderer), c.intel) << c.renderer;
}

}  // namespace
