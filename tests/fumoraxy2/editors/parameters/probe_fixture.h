// A registry holding one probe node type with a parameter of each kind the panel draws, and a
// root graph context to put probes in.
#pragma once

#include "graph/graph.h"
#include "fumoraxy2/editors/parameters/parameter_editor.h"

#include <gtest/gtest.h>

namespace parameters_test {

using core::f64;
using core::i64;
using core::usize;

struct Probe {
    graph::Node node;
    f64 gain = 0;        // [0, 1], both ends hard
    f64 soft = 0;        // [0, 10], soft
    f64 position[3] = {0, 0, 0};
    graph::Min_Max_Float range;
    graph::Integer count;
    graph::Image_Dimensions size;
    graph::Combine_Mode mode = graph::Combine_Mode::Add;
    std::string name;
    graph::Color_Rgb tint;
    f64 curved = 0;  // [0, 10], exponent 2
};

// A subgraph node: the reserved record, then a parameter of its own.
struct Probe_Group {
    graph::Node node;
    graph::Subgraph_Sentinel subgraph_sentinel;
    f64 mix = 0;
};

// Parameter indices of the probe, in descriptor order.
enum Probe_Parameter : i64 { GAIN, SOFT, POSITION, RANGE, COUNT, SIZE, MODE, NAME, TINT, CURVED };

class Probe_Fixture : public ::testing::Test {
protected:
    graph::Registry registry;
    graph::Context *ctx = nullptr;

    void SetUp() override;
    void TearDown() override;
    graph::Node *probe(graph::Context *where = nullptr);
    graph::Node *group();
    static Probe *as_probe(graph::Node *n) { return reinterpret_cast<Probe *>(n); }
};

}  // namespace parameters_test

GRAPH_TYPE_NAME(parameters_test::Probe)
GRAPH_TYPE_NAME(parameters_test::Probe_Group)
