// The export progress window in real toolkit frames: one window whatever the percentage,
// centred, gone once the export ends.
#include "fumoraxy2/main/main_internal.h"
#include "fumoraxy2/main/shell_windows.h"

#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/project/project.h"
#include "fumoraxy2/project_commands/project_commands.h"
#include "graph/graph.h"
#include "kui/toolkit_harness.h"

#include <gtest/gtest.h>

namespace {

class Progress_Window_Test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string message;
        ASSERT_TRUE(main::register_all_node_types(&registry, &message)) << message;
        main::init_ui_node_registry();
        graph = graph::new_context(&registry);
        render = graph::new_node(&registry, graph::type_id<nodes::Node_Render>());
        vdb = graph::new_node(&registry, graph::type_id<nodes::Node_Export_VDB>());
        graph::add_node(graph, render);
        graph::add_node(graph, vdb);
        main::current_project = main::new_project_with_graph(graph, false, 16);
        main::current_project->playing = true;
        state.exporting = true;
        state.render_nodes = {graph::node_cast<nodes::Node_Render>(render)};
        state.vdb_nodes = {graph::node_cast<nodes::Node_Export_VDB>(vdb)};
        state.frames_done = 16;
        state.max_frame = 64;
        state.run_frames_done = 4;
        state.run_frames = 16;
        state.elapsed = 10;
    }
    void TearDown() override {
        main::delete_project(main::current_project);
        main::current_project = nullptr;
        graph::registry_fini(&registry);
    }
    void frame() { ui.frame([&] { main::export_progress_window(ui.ctx, &state); }); }
    graph::Registry registry;
    graph::Context *graph = nullptr;
    graph::Node *render = nullptr, *vdb = nullptr;
    main::Export_State state;
    kui_test::Toolkit ui{1280, 800};
};

TEST_F(Progress_Window_Test, centred_with_balanced_stacks_until_the_export_ends) {
    // The harness fails a frame that leaves anything pushed.
    frame();
    frame();
    kui::Window *w = ui.window("###Exporting...");
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->rect.w, 360);
    EXPECT_EQ(w->rect.x, (1280 - w->rect.w) / 2);
    EXPECT_EQ(w->rect.y, (800 - w->rect.h) / 2);
    // Another percentage is the same window.
    state.frames_done = 48;
    state.run_frames_done = 12;
    frame();
    EXPECT_EQ(ui.window("###Exporting..."), w);
    EXPECT_EQ(w->last_update_frame, ui.ctx->current_frame);
    // Once nothing exports the window is no longer drawn.
    main::export_cancel(&state);
    frame();
    EXPECT_LT(w->last_update_frame, ui.ctx->current_frame);
}

// The window counts the frames of the run, as the console's lines do, not the steps before the
// first frame; the time left goes by the steps, which the run-up costs too.
TEST_F(Progress_Window_Test, the_percentage_is_of_the_frames_and_the_time_left_of_the_steps) {
    struct Case {
        const char *name;
        core::i64 steps_done, steps, frames_done, frames;
        const char *title, *remaining;
    };
    // 10 s elapsed.
    const Case cases[] = {
        // 32 of 64 steps: 10 s more; 4 of 16 frames.
        {"after a run-up", 32, 64, 4, 16, "Exporting 25%... ", "10 seconds"},
        {"in the run-up", 8, 64, 0, 16, "Exporting 0%... ", "1 minute 10 seconds"},
        {"the last frame", 63, 64, 16, 16, "Exporting 100%... ", "0 seconds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.frames_done = c.steps_done;
        state.max_frame = c.steps;
        state.run_frames_done = c.frames_done;
        state.run_frames = c.frames;
        frame();
        ui.ctx->lookup.active = true;
        frame();
        ui.ctx->lookup.active = false;
        std::vector<std::string> texts;
        for (const kui::Lookup_Item &item : ui.ctx->lookup.items)
            if (item.type == kui::Lookup_Item_Type::Text) texts.push_back(item.str);
        const auto drawn = [&](const std::string &text) {
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        };
        EXPECT_TRUE(drawn(c.title)) << ::testing::PrintToString(texts);
        EXPECT_TRUE(drawn(std::string("Estimated Time Remaining: ") + c.remaining)) << ::testing::PrintToString(texts);
    }
}

// A project asked for during the export (a drop, a recent project...) waits for its end: the
// window says so on a line of its own, and the first frame after the end makes the request, or
// the first after the message the end left open was answered. A quit asked for meanwhile goes
// first, and the request is forgotten.
TEST_F(Progress_Window_Test, a_project_asked_for_during_the_export_opens_after_it_unless_a_quit_comes_first) {
    main::Project_Runtime &rt = main::project_runtime;
    rt.load.registry = &registry;
    rt.export_state = &state;
    frame();
    frame();
    kui::Window *w = ui.window("###Exporting...");
    ASSERT_NE(w, nullptr);
    const core::i32 plain = w->rect.h;
    ASSERT_TRUE(main::run_project_command(&rt, "project-new"));
    EXPECT_EQ(rt.held_request.kind, main::Held_Request_Kind::New);
    main::Project *exported = main::current_project;
    frame();
    frame();
    EXPECT_GT(w->rect.h, plain) << "no line about the waiting project";
    EXPECT_EQ(main::current_project, exported);
    main::export_cancel(&state);
    frame();
    main::apply_project_replacement(&rt);
    EXPECT_NE(main::current_project, exported) << "the new project was not made after the export";
    EXPECT_EQ(rt.held_request.kind, main::Held_Request_Kind::None);

    // Again with a quit after the request.
    state.exporting = true;
    nodes::Node_Render *render_node = graph::find_unique_node<nodes::Node_Render>(main::current_project->graph);
    ASSERT_NE(render_node, nullptr);
    state.render_nodes = {render_node};
    state.vdb_nodes.clear();
    exported = main::current_project;
    (void)main::open_project(&rt, "/nowhere/other.fumo");
    EXPECT_EQ(rt.held_request.kind, main::Held_Request_Kind::Open_Path);
    kui::perform_shortcut(ui.ctx, "quit");
    frame();
    main::export_cancel(&state);
    frame();
    EXPECT_TRUE(kui::take_command(ui.ctx, "quit"));
    EXPECT_EQ(rt.held_request.kind, main::Held_Request_Kind::None);
    main::apply_project_replacement(&rt);
    EXPECT_EQ(main::current_project, exported);

    // An export that ends with a message: the request waits until the message is answered, so
    // that its question does not take the message's place.
    main::use_main_window_dialogs();
    const auto frame_with_dialog = [&] {
        ui.frame([&] {
            main::draw_main_dialog(ui.ctx);
            main::export_progress_window(ui.ctx, &state);
        });
    };
    state.exporting = true;
    state.render_nodes = {render_node};
    ASSERT_TRUE(main::run_project_command(&rt, "project-new"));
    frame_with_dialog();
    main::export_cancel(&state);
    main::show_export_error("Export Error", "Failed to export VDB", "The disk is full.");
    for (int i = 0; i < 3; i++) frame_with_dialog();
    EXPECT_TRUE(main::main_dialog_showing(ui.ctx));
    EXPECT_EQ(rt.held_request.kind, main::Held_Request_Kind::New);
    main::apply_project_replacement(&rt);
    EXPECT_EQ(main::current_project, exported);
    ui.key(kui::Key::Return);
    frame_with_dialog();
    ui.release_keys();
    frame_with_dialog();
    EXPECT_FALSE(main::main_dialog_showing(ui.ctx));
    EXPECT_EQ(rt.held_request.kind, main::Held_Request_Kind::None);
    main::apply_project_replacement(&rt);
    EXPECT_NE(main::current_project, exported);
    main::set_dialog_provider(main::dialog_provider_stderr);
    rt = {};
}

TEST(Held_Request_Line, says_what_waits_for_the_export) {
    using K = main::Held_Request_Kind;
    const struct {
        main::Held_Request request;
        const char *line;
    } cases[] = {
        {{K::None, ""}, ""},
        {{K::New, ""}, "Makes a new project when the export has ended"},
        {{K::Open_Chosen, ""}, "Asks for a project to open when the export has ended"},
        {{K::Open_Path, "/home/ann/shots/fire.fumo"}, "Opens \"fire.fumo\" when the export has ended"},
        {{K::Open_Untitled, "exe://templates/smoke.fumo"}, "Opens \"smoke.fumo\" when the export has ended"},
        {{K::Open_Path, "plain.fumo"}, "Opens \"plain.fumo\" when the export has ended"},
    };
    for (const auto &c : cases) EXPECT_EQ(main::held_request_line(c.request), c.line) << c.request.path;
}

}  // namespace
