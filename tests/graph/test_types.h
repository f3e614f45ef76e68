// Node types and a registry fixture shared by the graph tests.
#pragma once

#include "core/format.h"
#include "graph/graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graph_test {

using namespace graph;

enum class Mode : u8 { First = 0, Second_Choice = 1, Third = 2 };
GRAPH_ENUMERATOR_NAMES(Mode, "First", "Second_Choice", "Third")

enum class Wide_Mode : i32 { Low = 0, High = 1 };
GRAPH_ENUMERATOR_NAMES(Wide_Mode, "Low", "High")

struct Settings {
    f64 gain;
    bool flags[3];
};

// Every kind of parameter value, and a field that is no parameter.
struct Node_Test {
    Node node;
    f64 amount;
    f64 offset;
    Integer count;
    std::array<f64, 3> position;
    Color_Rgb tint;
    Color_Rgba_Gradient glow;
    bool enabled;
    std::array<bool, 3> axes;
    Mode mode;
    Waveform waveforms[2];
    Wide_Mode wide;
    std::string title;
    Settings settings;
    std::array<Integer, 4> quad;
    Min_Max_Float range;
    Image_Dimensions size;
    i32 counter;  // private state
};

// Parameter indices of Node_Test.
enum Test_Param : i64 {
    P_Amount,
    P_Offset,
    P_Count,
    P_Position,
    P_Tint,
    P_Glow,
    P_Enabled,
    P_Axes,
    P_Mode,
    P_Waveform_1,
    P_Wide,
    P_Title,
    P_Gain,
    P_Quad,
    P_Range,
    P_Size,
    P_Count_Of_Test_Params,
};

// Nodes with pins: sources feed sinks.
struct Node_Source {
    Node node;
    f64 level;
};
struct Node_Sink {
    Node node;
    f64 level;
};
// Registered under names the parameter-name check treats specially.
struct Node_Simulation {
    Node node;
    f64 previous_mode;
};
struct Node_Other {
    Node node;
    f64 previous_mode;
};

// What the test types' procedures saw, in order.
inline std::vector<std::string> &call_log() {
    static std::vector<std::string> log;
    return log;
}

}  // namespace graph_test

GRAPH_TYPE_NAME(graph_test::Node_Test)
GRAPH_TYPE_NAME(graph_test::Node_Source)
GRAPH_TYPE_NAME(graph_test::Node_Sink)
GRAPH_TYPE_NAME(graph_test::Node_Simulation)
GRAPH_TYPE_NAME(graph_test::Node_Other)

namespace graph_test {

Node_Info &test_info();
Node_Info &source_info();
Node_Info &sink_info();
Node_Info &simulation_info();
Node_Info &other_info();

// Input pins of Node_Sink: 0 "Any" (several links), 1 "Single" (singleton),
// 2 "From sources" (only Node_Source outputs). Output pins of Node_Source: 0 "Out",
// 1 "Single out" (singleton), 2 "To sinks" (only Node_Sink inputs).
inline constexpr usize SINK_ANY = 0, SINK_SINGLE = 1, SINK_FROM_SOURCES = 2;
inline constexpr usize SOURCE_OUT = 0, SOURCE_SINGLE = 1, SOURCE_TO_SINKS = 2;

// A registry with the test types, and a context on it; both released at the end.
class Graph_Fixture : public ::testing::Test {
protected:
    Registry registry;
    Context *ctx = nullptr;

    void SetUp() override;
    void TearDown() override;

    Node_Test *make_test_node();
    Node_Source *make_source();
    Node_Sink *make_sink();
    Node *base(auto *typed) { return &typed->node; }
};

}  // namespace graph_test
