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
    frame();
    EXPECT_EQ(ui.window("###Exporting..."), w);
    EXPECT_EQ(w->last_update_frame, ui.ctx->current_frame);
    // Once nothing exports the window is no longer drawn.
    main::export_cancel(&state);
    frame();
    EXPECT_LT(w->last_update_frame, ui.ctx->current_frame);
}

}  // namespace
