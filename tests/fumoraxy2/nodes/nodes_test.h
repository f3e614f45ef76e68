// A registry with the product's node types and a relay type of the tests, and a context on it.
#pragma once

#include "fumoraxy2/nodes/nodes.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

namespace nodes_test {

using namespace nodes;

// A node type of the tests alone that relays links: input "In" and output "Out", both taking
// any type, for subgraph boundaries and plain relays.
struct Test_Relay {
    graph::Node node;
};
void register_test_relay(graph::Registry *registry);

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

using Entries = std::vector<std::string>;

// The node's layout entries of one tab, and its tabs.
Entries layout(graph::Node *node, std::string_view tab);
Entries tabs(graph::Node *node);
// The index of a parameter of the node's type (-1, and a failure, when there is none).
i64 parameter_index(graph::Node *node, std::string_view name);

// One descriptor as the tables give it, and its default as a new node holds it.
struct Descriptor_Row {
    i64 index;
    const char *name;
    const char *label;
    const char *unit;
    graph::Bounds bounds;
    graph::Parameter_Bounds_Kind kind;
    f64 exponent;  // as registration leaves it (1 where the table has none)
    graph::Parameter_Value value;
};
void expect_descriptor_rows(graph::Node *node, std::span<const Descriptor_Row> rows);
// Every numeric default of the node's type lies within its bounds; the others have {0, 0}.
void expect_defaults_within_bounds(graph::Node *node);
// The names of the type's parameters that no tab's layout lists (tags stripped), for the
// node's current modes.
std::set<std::string> parameters_in_no_tab(graph::Node *node);

graph::Output_Pin *output(graph::Node *node, std::string_view label);
graph::Input_Pin *input(graph::Node *node, std::string_view label);
// The node's metadata entries, and a read of a list of entries.
std::vector<graph::Metadata_Entry> write_metadata(graph::Node *node);
void read_metadata(graph::Node *node, std::vector<graph::Metadata_Entry> entries);

// Keeps the Error (and worse) log lines written while it lives.
class Error_Log_Capture {
public:
    Error_Log_Capture();
    ~Error_Log_Capture();
    std::vector<std::string> lines;
};

// Links without the editor's checks.
void link(graph::Node *from, std::string_view output_label, graph::Node *to, std::string_view input_label);

}  // namespace nodes_test

GRAPH_TYPE_NAME(nodes_test::Test_Relay)
