/*
 * Builds a small node graph for the parameter tests from two node types: one with fields of many
 * parameter kinds, and a group that holds an inner graph. SetUp registers both types, creates the
 * root context and makes it reachable through the registry; probe() and group() then add nodes,
 * and TearDown takes it all down. The node descriptions are shared between tests, while registry
 * and context are set up anew for each.
 */
#include "probe_fixture.h"

namespace parameters_test {

namespace {

using graph::Parameter_Bounds_Kind;

// Typed values depend on the bounds kind: 5 in Gain becomes 1 and 20 in Count becomes 8, while -2
// in Count and 40 in Soft stand. Curved has exponent 2, so position 0.5 means 10 * 0.5^2 = 2.5.
graph::Parameter_Info probe_parameters[] = {
    {.field = GRAPH_FIELD(Probe, gain), .label = "Gain", .description = "How loud.", .bounds = {0, 1},
     .bounds_kind = Parameter_Bounds_Kind::Hard_Both, .default_value = 0.5},
    {.field = GRAPH_FIELD(Probe, soft), .label = "Soft", .bounds = {0, 10}, .default_value = 1.0},
    {.field = GRAPH_FIELD(Probe, position), .label = "Position", .bounds = {-10, 10}, .default_value = graph::Default_Value()},
    {.field = GRAPH_FIELD(Probe, range), .label = "Range", .bounds = {0, 1}, .default_value = graph::Min_Max_Float{{0.25, 0.75}}},
    {.field = GRAPH_FIELD(Probe, count), .label = "Count", .bounds = {0, 8},
     .bounds_kind = Parameter_Bounds_Kind::Hard_Max, .flags = graph::Parameter_Flags::Integer_Steppers,
     .default_value = graph::Integer{2}},
    {.field = GRAPH_FIELD(Probe, size), .label = "Size", .bounds = {1, 8192}, .default_value = graph::Image_Dimensions{{1920, 1080}}},
    {.field = GRAPH_FIELD(Probe, mode), .label = "Mode", .flags = graph::Parameter_Flags::Enum_Buttons, .default_value = graph::Combine_Mode::Add},
    {.field = GRAPH_FIELD(Probe, name), .label = "Name", .default_value = "probe"},
    {.field = GRAPH_FIELD(Probe, tint), .label = "Tint", .default_value = graph::Color_Rgb{{1, 1, 1}}},
    {.field = GRAPH_FIELD(Probe, curved), .label = "Curved", .bounds = {0, 10}, .exponent = 2, .default_value = 0.0},
};
const std::string_view probe_tabs[] = {"Main", "More"};
graph::Pin_Info_Base probe_out[] = {{.label = "Out"}};

// Any tab but Main gets the second list, and curved is in neither.
void probe_get_parameters(graph::Node *, std::string_view tab, std::vector<std::string> *res) {
    if (tab == "Main")
        *res = {"gain", "soft", "position", "range", "count"};
    else
        *res = {"size", "mode", "name", "tint"};
}

graph::Node_Info probe_info = {.base = {.label = "Probe", .description = "A node of every parameter kind.",
                                        .tabs = probe_tabs},
                               .parameters = probe_parameters,
                               .output_pins = probe_out};

void group_init(graph::Node *node) { (void)graph::ensure_subgraph_inner_context(node); }
graph::Parameter_Info group_parameters[] = {
    {.field = GRAPH_FIELD(Probe_Group, subgraph_sentinel)},
    {.field = GRAPH_FIELD(Probe_Group, mix), .label = "Mix", .bounds = {0, 1}, .default_value = 0.5},
};
graph::Node_Info group_info = {.base = {.label = "Group", .vtable = {.init = group_init}}, .parameters = group_parameters};

// Kept at namespace scope because the registry callback set in SetUp captures nothing and can only
// reach static storage.
graph::Context *root = nullptr;

}  // namespace

void Probe_Fixture::SetUp() {
    graph::registry_init(&registry);
    probe_info.base.vtable.get_parameters = probe_get_parameters;
    std::string message;
    ASSERT_EQ(graph::registry_add_node<Probe>(&registry, &probe_info, &message), graph::Error::None) << message;
    ASSERT_EQ(graph::registry_add_node<Probe_Group>(&registry, &group_info, &message), graph::Error::None) << message;
    ctx = graph::new_context(&registry);
    root = ctx;
    registry.get_root_graph_context = [] { return root; };
}

// The context goes first, as its nodes were made from types the registry holds.
void Probe_Fixture::TearDown() {
    graph::delete_context(ctx, true);
    root = nullptr;
    graph::registry_fini(&registry);
}

// Without a context the node goes into the root one. The check is EXPECT because ASSERT needs a
// function that returns void.
graph::Node *Probe_Fixture::probe(graph::Context *where) {
    graph::Node *n = graph::new_node(&registry, graph::type_id<Probe>());
    EXPECT_NE(n, nullptr);
    graph::add_node(where ? where : ctx, n);
    return n;
}

graph::Node *Probe_Fixture::group() {
    graph::Node *n = graph::new_node(&registry, graph::type_id<Probe_Group>());
    EXPECT_NE(n, nullptr);
    graph::add_node(ctx, n);
    return n;
}

}  // namespace parameters_test
