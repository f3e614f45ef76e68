// A registry with the product's node types and stand-in records for the types whose tables
// are not built yet, and a context on it.
#pragma once

#include "fumoraxy2/nodes/nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodes_test {

using namespace nodes;

// Registers the stand-in records: each with the pins the tests link through (their labels
// and compatible types as the product gives them where the tests rely on it).
//   Scene: inputs "Volume", "Particles" (any); output "Out"
//   Volume: input "Volume" (any); output "Out"
//   Export_Particles, Render, Shading: input "In" (any); output "Out"
//   Import: outputs "Geometry", "Mask 1".."Mask 4" (geometry targets), "Transform"
//   Shape_Transform: input "Shapes" (shape sources); output "Shape" (shape targets)
//   Shape_Primitive: output "Shape" (shape targets)
//   Emitter: input "Shapes" (shape sources); output "Out"
//   Force_Vorticles, Force_Point: output "Out"
//   Camera: inputs "Control", "In" (any); output "Out"
//   Light_Point: output "Light"
void register_stand_ins(graph::Registry *registry);

class Nodes_Fixture : public ::testing::Test {
protected:
    graph::Registry registry;
    graph::Context *ctx = nullptr;

    void SetUp() override;
    void TearDown() override;

    // A node of a registered type, added to the context.
    template <class T>
    T *add() {
        T *n = graph::new_node<T>(&registry);
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node(ctx, &n->node);
        return n;
    }
    graph::Node *add_of(graph::Type_Id type) {
        graph::Node *n = graph::new_node(&registry, type);
        EXPECT_NE(n, nullptr);
        if (n) graph::add_node(ctx, n);
        return n;
    }
};

graph::Output_Pin *output(graph::Node *node, std::string_view label);
graph::Input_Pin *input(graph::Node *node, std::string_view label);
// Links without the editor's checks.
void link(graph::Node *from, std::string_view output_label, graph::Node *to, std::string_view input_label);

}  // namespace nodes_test
