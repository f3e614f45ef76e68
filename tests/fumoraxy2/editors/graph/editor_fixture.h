// The product's node registry with two relay types of the tests, a root graph context, and
// helpers to find pins by label.
#pragma once

#include "fumoraxy2/nodes/nodes.h"
#include "fumoraxy2/editors/graph/graph_editor.h"

#include <gtest/gtest.h>

namespace graph_editor_test {

using core::f64;
using core::i32;
using core::i64;
using core::usize;

// Input "In" and output "Out" take any type; "Single" and "Single out" keep one link.
struct Test_Relay {
    graph::Node node;
};

class Editor_Fixture : public ::testing::Test {
protected:
    graph::Registry registry;
    graph::Context *ctx = nullptr;

    void SetUp() override;
    void TearDown() override;

    graph::Node *add_of(graph::Type_Id type, std::array<f64, 2> pos = {0, 0});
    template <class T>
    graph::Node *add(std::array<f64, 2> pos = {0, 0}) {
        return add_of(graph::type_id<T>(), pos);
    }
    graph::Node *relay(std::array<f64, 2> pos = {0, 0}) { return add<Test_Relay>(pos); }
};

graph::Output_Pin *output(graph::Node *node, std::string_view label);
graph::Input_Pin *input(graph::Node *node, std::string_view label);
// The root context the registry hands out while a fixture lives.
graph::Context *&root_context();

}  // namespace graph_editor_test

GRAPH_TYPE_NAME(graph_editor_test::Test_Relay)
