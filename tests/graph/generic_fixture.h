// A registry with the generic node types and a target type whose parameters they drive.
#pragma once

#include "core/format.h"
#include "graph/generic_nodes.h"

#include <gtest/gtest.h>

namespace generic_test {

using namespace graph;
using core::f64;
using core::i64;
using core::usize;

// Parameters of every kind the generic nodes drive.
struct Node_Target {
    Node node;
    f64 level;
    Color_Rgb rgb;
    Color_Rgba rgba;
    Color_Rgb_Gradient ramp;
    std::array<Integer, 4> quad;  // no numeric form: its pin accepts any node type
};
enum Target_Param : i64 { T_Level, T_Rgb, T_Rgba, T_Ramp, T_Quad };

}  // namespace generic_test

GRAPH_TYPE_NAME(generic_test::Node_Target)

namespace generic_test {

class Generic_Fixture : public ::testing::Test {
protected:
    Registry registry;
    Context *ctx = nullptr;

    void SetUp() override;
    void TearDown() override;

    // A node of the type, added to the context.
    template <class T>
    T *make() {
        T *n = new_node<T>(&registry);
        EXPECT_NE(n, nullptr);
        add_node(ctx, &n->node);
        return n;
    }
    // Links the node's first output to the input pin, with the editor's checks.
    static Link_Check link(auto *from, Input_Pin *to) { return link_pins_checked(from->node.outputs[0], to, false); }
    // The parameter's pin (made when needed).
    static Input_Pin *pin_of(auto *n, i64 index) {
        Input_Pin *pin = nullptr;
        EXPECT_EQ(add_parameter_pin(&n->node, index, &pin), Error::None);
        return pin;
    }
    static std::array<f64, 3> output(auto *n, f64 t) { return n->node.vtable->modulator_output(&n->node, t); }
    // A "Mod: Constant" giving the three percentages.
    graph::Node_Constant *make_constant(f64 x, f64 y, f64 z) {
        auto *c = make<graph::Node_Constant>();
        c->mode = Constant_Node_Mode::Multi_Component;
        c->value = {x, y, z};
        return c;
    }
};

}  // namespace generic_test
