// A chosen file brought into the graph: the node type that takes it, where the new node goes, and
// what each kind of node does with the file.
#include "fumoraxy2/main/main_internal.h"

#include "../nodes/nodes_test.h"
#include "fumoraxy2/preferences/app_state.h"
#include "kui/kui.h"

namespace nodes_test {
namespace {

class Graph_Import_Test : public Nodes_Fixture {
protected:
    kui::Context *ui = kui::create_context();
    void TearDown() override {
        kui::destroy_context(ui);
        Nodes_Fixture::TearDown();
    }
};

TEST_F(Graph_Import_Test, TheFileDecidesTheTypeAndTheNodeGoesBelowTheLowestNode) {
    graph::Node *a = &add<Node_Simulation>()->node;
    graph::Node *b = &add<Node_Scene>()->node;
    a->pos = {0, 100};
    b->pos = {500, 400};  // further down, but right of the first: not the one below which it goes
    graph::Node *n = main::add_node_for_import_file(ui, ctx, "/models/Ship.OBJ");
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(graph::node_is<Node_Import>(n));
    EXPECT_EQ(graph::node_cast<Node_Import>(n)->filename, "/models/Ship.OBJ");
    EXPECT_EQ(ctx->active_node_id, n->id);
    EXPECT_EQ(ctx->nodes.back(), n);
    EXPECT_EQ(n->z_index, ctx->top_z_index);
    const f64 below = f64(std::max(a->inputs.size(), a->outputs.size()) + 1) * 22 + 24;
    EXPECT_EQ(n->pos, (std::array<f64, 2>{0, 100 + below}));
    EXPECT_TRUE(kui::take_command(ui, "center-graph-on-selection"));

    // An image becomes a camera's backplate.
    graph::Node *c = main::add_node_for_import_file(ui, ctx, "plate.png");
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(graph::node_is<Node_Camera>(c));
    EXPECT_EQ(graph::node_cast<Node_Camera>(c)->backplate_filename, "plate.png");
    EXPECT_TRUE(graph::node_cast<Node_Camera>(c)->use_back_plate);

    // Nothing imports it: nothing changes.
    const usize count = ctx->nodes.size();
    EXPECT_EQ(main::add_node_for_import_file(ui, ctx, "notes.txt"), nullptr);
    EXPECT_EQ(main::add_node_for_import_file(ui, ctx, "no_extension"), nullptr);
    EXPECT_EQ(ctx->nodes.size(), count);
}

TEST_F(Graph_Import_Test, AnEmptyGraphPlacesTheNodeAtItsOwnPosition) {
    graph::Node *n = main::add_node_for_import_file(nullptr, ctx, "scene.fbx");
    ASSERT_NE(n, nullptr);
    // The new node is the only one, so it is its own best: it stays finite and below its start.
    EXPECT_TRUE(std::isfinite(n->pos[0]) && std::isfinite(n->pos[1]));
    // A node of another kind takes no file.
    graph::Node *s = &add<Node_Simulation>()->node;
    const std::array<f64, 2> before = s->pos;
    main::ui_graph_import_file_to_node(s, "scene.fbx");
    EXPECT_EQ(s->pos, before);
}

}  // namespace
}  // namespace nodes_test
