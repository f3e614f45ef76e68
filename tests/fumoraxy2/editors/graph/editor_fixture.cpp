/*
 * Builds a fresh registry and root graph for a test, and lets tests add nodes and find pins by
 * label. SetUp registers the node types before any node is made, since nodes are created from the
 * registry by type, and TearDown deletes the graph before the registry. A failed lookup or
 * creation records a test failure and returns null.
 */
#include "editor_fixture.h"

namespace graph_editor_test {

namespace {

graph::Pin_Info_Base relay_in[] = {{.label = "In"}, {.label = "Single", .singleton = true}};
graph::Pin_Info_Base relay_out[] = {{.label = "Out"}, {.label = "Single out", .singleton = true}};
graph::Node_Info relay_info = {.base = {.label = "Relay", .description = "Relays links."},
                               .input_pins = relay_in,
                               .output_pins = relay_out};

}  // namespace

// Static because the registry's callback captures nothing and so cannot reach a fixture; returned
// by reference so that a test which swaps its graph can assign the new one.
graph::Context *&root_context() {
    static graph::Context *root = nullptr;
    return root;
}

void Editor_Fixture::SetUp() {
    graph::registry_init(&registry);
    std::string message;
    ASSERT_EQ(nodes::register_node_types(&registry, &message), nodes::Error::None) << message;
    ASSERT_EQ(graph::registry_add_node<Test_Relay>(&registry, &relay_info, &message), graph::Error::None) << message;
    ctx = graph::new_context(&registry);
    root_context() = ctx;
    registry.get_root_graph_context = [] { return root_context(); };
}

void Editor_Fixture::TearDown() {
    // ctx is null when SetUp stopped at a failed assertion or a test handed its graph to another
    // owner.
    if (ctx) graph::delete_context(ctx, true);
    root_context() = nullptr;
    graph::registry_fini(&registry);
}

graph::Node *Editor_Fixture::add_of(graph::Type_Id type, std::array<f64, 2> pos) {
    graph::Node *n = graph::new_node(&registry, type);
    EXPECT_NE(n, nullptr);
    if (!n) return nullptr;
    n->pos = pos;
    graph::add_node(ctx, n);
    return n;
}

graph::Output_Pin *output(graph::Node *node, std::string_view label) {
    for (graph::Output_Pin *p : node->outputs)
        if (p->info && p->info->label == label) return p;
    ADD_FAILURE() << "no output " << label;
    return nullptr;
}

graph::Input_Pin *input(graph::Node *node, std::string_view label) {
    for (graph::Input_Pin *p : node->inputs)
        if (p->info && p->info->label == label) return p;
    ADD_FAILURE() << "no input " << label;
    return nullptr;
}

}  // namespace graph_editor_test
