// The node graph panel's side of the editor: which nodes it hands over as current, and what it
// does with the editor's requests.
#include "fumoraxy2/main/main_internal.h"

#include "../project_fixture.h"
#include "fumoraxy2/project/project.h"
#include "kui/kui.h"

namespace nodes_test {
namespace {

namespace gg = graph_editor;

class Graph_Panel_Test : public Project_Fixture {
protected:
    kui::Context *ui = kui::create_context();
    void TearDown() override {
        Project_Fixture::TearDown();
        kui::destroy_context(ui);
    }
    graph::Node *render() { return &add<Node_Render>()->node; }
    graph::Node *current_render() { return main::graph_current_nodes(project)[graph::type_id<Node_Render>()]; }
    void apply(gg::Editor_Action action, graph::Type_Id type, graph::Node *node, u64 node_id = 0,
               usize file_index = 0) {
        gg::Graph_Editor_Host host;
        host.action = action;
        host.action_type = type;
        host.action_nodes = std::span<graph::Node *>(&node, 1);
        host.action_node_id = node_id;
        host.action_file_index = file_index;
        main::apply_graph_editor_result(ui, project, host);
    }
};

TEST_F(Graph_Panel_Test, TheCurrentRenderNodeIsTheChosenOneElseTheLastEnabled) {
    EXPECT_EQ(current_render(), nullptr);  // none at all
    graph::Node *a = render();
    graph::Node *b = render();
    graph::Node *c = render();
    graph::Node *scene = &add<Node_Scene>()->node;
    c->disabled = true;
    struct Case {
        const char *what;
        u64 chosen_id;
        graph::Node *expected;
    } cases[] = {
        {"nothing chosen: the last enabled", 0, b},
        {"an id that names no node", 987654, b},
        {"the chosen one, even before others", a->id, a},
        {"a chosen disabled one", c->id, c},
        {"an id of a node of another type", scene->id, b},
    };
    for (const Case &k : cases) {
        project->current_render_node_id = k.chosen_id;
        EXPECT_EQ(current_render(), k.expected) << k.what;
    }
    // The camera entry is the viewport's camera: the free camera unless one is chosen.
    EXPECT_EQ(main::graph_current_nodes(project)[graph::type_id<Node_Camera>()], project->default_camera);
}

TEST_F(Graph_Panel_Test, TheEditorsCurrentNodeRequestsSetTheProjectsIds) {
    graph::Node *r = render();
    graph::Node *camera = &add<Node_Camera>()->node;
    graph::Node *scene = &add<Node_Scene>()->node;
    apply(gg::Editor_Action::Set_Current_Node, graph::type_id<Node_Render>(), r);
    EXPECT_EQ(project->current_render_node_id, r->id);
    // A node of another type than asked is no answer.
    apply(gg::Editor_Action::Set_Current_Node, graph::type_id<Node_Render>(), scene);
    EXPECT_EQ(project->current_render_node_id, r->id);
    apply(gg::Editor_Action::Set_Current_Node, graph::type_id<Node_Render>(), nullptr);
    EXPECT_EQ(project->current_render_node_id, 0u);

    project->camera_transition.active = true;
    apply(gg::Editor_Action::Set_Current_Node, graph::type_id<Node_Camera>(), camera);
    EXPECT_EQ(project->current_camera_node_id, camera->id);
    EXPECT_FALSE(project->camera_transition.active);
    EXPECT_EQ(main::graph_current_nodes(project)[graph::type_id<Node_Camera>()], camera);
    // None: back to the free camera.
    apply(gg::Editor_Action::Set_Current_Node, graph::type_id<Node_Camera>(), nullptr);
    EXPECT_EQ(project->current_camera_node_id, project->default_camera->id);
}

TEST_F(Graph_Panel_Test, ADroppedFileGoesIntoItsNodeUnlessTheNodeOrTheFileIsGone) {
    auto *import = add<Node_Import>();
    import->filename = "old.obj";
    ui->io.dropped_files = {"first.obj", "/models/last.obj"};
    // The file the editor chose of the frame's drops, and no other.
    apply(gg::Editor_Action::Import_Dropped_File, nullptr, nullptr, import->node.id, 1);
    EXPECT_EQ(import->filename, "/models/last.obj");
    const usize count = ctx->nodes.size();
    apply(gg::Editor_Action::Import_Dropped_File, nullptr, nullptr, 987654, 0);
    EXPECT_EQ(ctx->nodes.size(), count);
    EXPECT_EQ(import->filename, "/models/last.obj");
    // An index past the frame's drops names no file.
    apply(gg::Editor_Action::Import_Dropped_File, nullptr, nullptr, import->node.id, 2);
    EXPECT_EQ(import->filename, "/models/last.obj");
}

}  // namespace
}  // namespace nodes_test
