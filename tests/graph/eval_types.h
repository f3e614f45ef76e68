// Modulator and layout node types for the override and evaluation tests.
#pragma once

#include "test_types.h"

namespace graph_test {

// A modulator whose output is (level, level / 2, -level); level in [-1, 1] maps to itself
// through a pin with default modulation bounds, so modulators can be chained.
struct Node_Mod {
    Node node;
    f64 level;
    i32 output_calls;  // modulator_output calls
    f64 seen_level;    // level when update_from_time last ran
    f64 seen_time;
};

// A node whose layout depends on `layout`: 0 lists "a" and "b"; 1 only "a"; 2 "a", a tagged
// entry for "b" and a group title.
struct Node_Layout {
    Node node;
    f64 a;
    f64 b;
    i32 layout;
};

}  // namespace graph_test

GRAPH_TYPE_NAME(graph_test::Node_Mod)
GRAPH_TYPE_NAME(graph_test::Node_Layout)

namespace graph_test {

enum Mod_Param : i64 { M_Level };
enum Layout_Param : i64 { L_A, L_B };

// Graph_Fixture with the two types above; the registry's type lists: modulator = {Mod},
// colour = {Mod, Source}, colour gradient = {Mod, Sink}.
class Eval_Fixture : public Graph_Fixture {
protected:
    void SetUp() override;

    Node_Mod *make_mod(f64 level);
    Node_Layout *make_layout();
    // Pins the parameter (when needed) and links the modulator's output to it.
    Input_Pin *drive(Node *target, i64 index, Node_Mod *mod);
};

}  // namespace graph_test
