// A graph of the generic "Mod: Constant" node (enumeration, bounded number, three components,
// bool) and a small type with four components, with a timeline state whose host holds it.
#pragma once

#include "graph/generic_nodes.h"
#include "fumoraxy2/editors/timeline/timeline_editor.h"

#include <gtest/gtest.h>

namespace timeline_test {

using namespace timeline_editor;
using graph::Node_Constant;
using core::usize;

struct Node_Quad {
    graph::Node node;
    graph::Color_Rgba rgba;
};

}  // namespace timeline_test

GRAPH_TYPE_NAME(timeline_test::Node_Quad)

namespace timeline_test {

enum Constant_Param : i64 { C_Mode = 0, C_Single = 1, C_Unsigned = 2, C_Value = 3, C_Checkbox = 4 };

inline graph::Node_Info &quad_info() {
    static graph::Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Quad, rgba), .default_value = graph::Color_Rgba{0.1, 0.2, 0.3, 0.4}},
    };
    static graph::Node_Info info = {.base = {.label = "Quad"}, .parameters = parameters};
    return info;
}

class Timeline_Graph : public ::testing::Test {
protected:
    graph::Registry registry;
    graph::Context *ctx = nullptr;
    Timeline_Host host;
    Timeline_State state;
    void SetUp() override {
        graph::registry_init(&registry);
        std::string message;
        ASSERT_EQ(graph::register_generic_node_types(&registry, &message), graph::Error::None) << message;
        ASSERT_EQ(graph::registry_add_node<Node_Quad>(&registry, &quad_info()), graph::Error::None);
        ctx = graph::new_context(&registry);
        host.graph = ctx;
        state.host = &host;
    }
    void TearDown() override {
        graph::delete_context(ctx, true);
        graph::registry_fini(&registry);
    }
    template <class T>
    T *make() {
        T *n = graph::new_node<T>(&registry);
        EXPECT_NE(n, nullptr);
        graph::add_node(ctx, &n->node);
        return n;
    }
    // A constant node whose parameter has an (empty) automation.
    graph::Node_Constant *automated_constant(i64 index) {
        auto *c = make<graph::Node_Constant>();
        EXPECT_EQ(graph::add_parameter_automation(&c->node, index), graph::Error::None);
        return c;
    }
    // The toolkit's clipboard becomes the string.
    static void use_string_clipboard(kui::Context *ui, std::string *clipboard) {
        ui->io.udata = clipboard;
        ui->io.set_clipboard = [](void *u, std::string_view text) { *static_cast<std::string *>(u) = text; };
        ui->io.get_clipboard = [](void *u) { return *static_cast<std::string *>(u); };
    }
    static graph::Lane &lane(graph::Node *n, i64 index, i64 component) {
        return n->parameter_automation.at(index).lanes[component];
    }
};


}  // namespace timeline_test
