/*
 * Supplies the node types, callbacks and fixture that the graph tests build on. Each info function
 * returns one static record that refers to static tables, so the pointers handed to the registry
 * stay valid and every test shares the same record. The callbacks of Node_Test write to a shared
 * call log, which tests read to see what ran and in which order. SetUp empties that log, fills the
 * registry and then creates the context; TearDown takes them down in reverse. The simulation and
 * other types are not registered there, so a test that wants them must add them itself.
 */
#include "test_types.h"

namespace graph_test {

namespace {

// The counter value 1 marks a node whose init has run; test_update prints it, which makes a
// skipped init visible in the log.
void test_init(Node *node) {
    call_log().push_back("init");
    node_cast<Node_Test>(node)->counter = 1;
}
// A node without curve data logs "update 1 curves=0 keys=0" after init. Only the keys of the first
// curve are counted, and the empty check keeps curve_datas[0] from being read when there is none.
// Tests may compare this text exactly, so its format matters.
void test_update(Node *node) {
    auto *t = node_cast<Node_Test>(node);
    call_log().push_back(core::format("update %d curves=%d keys=%d", t->counter, node->curve_datas.size(),
                                      node->curve_datas.empty() ? 0 : node->curve_datas[0].keys.size()));
}
void test_delete(Node *) { call_log().push_back("delete"); }

const std::string_view test_tabs[] = {"Main", "Extra"};

Pin_Info_Base test_inputs[] = {{.label = "In"}};
Pin_Info_Base test_outputs[] = {{.label = "Out"}};

}  // namespace

Node_Info &test_info() {
    // The position in this table is the parameter's index, so the order must match the P_
    // constants. Bounds and exponent set the normalised value: amount's default 25 in 0 to 100
    // with exponent 2 gives (25 / 100) ^ (1 / 2) = 0.5. Of waveforms, only element 1 is a
    // parameter.
    static Parameter_Info params[] = {
        {.field = GRAPH_FIELD(Node_Test, amount), .unit = "%", .bounds = {0, 100}, .exponent = 2, .default_value = 25.0},
        {.field = GRAPH_FIELD(Node_Test, offset), .label = "Offset", .bounds = {-10, 10}, .exponent = 2, .default_value = 0.0},
        {.field = GRAPH_FIELD(Node_Test, count), .bounds = {0, 10}, .default_value = Integer{3}},
        {.field = GRAPH_FIELD(Node_Test, position), .bounds = {-5, 5}, .default_value = std::array{1.0, 2.0, 3.0}},
        {.field = GRAPH_FIELD(Node_Test, tint), .bounds = {0, 255}, .default_value = Color_Rgb{1, 0.5, 0.25}},
        {.field = GRAPH_FIELD(Node_Test, glow), .default_value = Color_Rgba_Gradient{0, 0, 0, 1}},
        {.field = GRAPH_FIELD(Node_Test, enabled), .default_value = true},
        {.field = GRAPH_FIELD(Node_Test, axes), .default_value = std::array{true, false, true}},
        {.field = GRAPH_FIELD(Node_Test, mode), .enum_names = {{1, "The Second"}}, .default_value = Mode::Second_Choice},
        {.field = GRAPH_FIELD(Node_Test, waveforms[1]), .default_value = Waveform::Saw},
        {.field = GRAPH_FIELD(Node_Test, wide), .default_value = Wide_Mode::High},
        {.field = GRAPH_FIELD(Node_Test, title), .default_value = "untitled"},
        {.field = GRAPH_FIELD(Node_Test, settings.gain), .name = "settings.gain", .bounds = {0, 1}, .exponent = 0.5, .default_value = 0.5},
        {.field = GRAPH_FIELD(Node_Test, quad), .default_value = std::array{Integer{1}, Integer{2}, Integer{3}, Integer{4}}},
        {.field = GRAPH_FIELD(Node_Test, range), .bounds = {0, 10}, .default_value = Min_Max_Float{2, 8}},
        {.field = GRAPH_FIELD(Node_Test, size), .bounds = {1, 4096}, .default_value = Image_Dimensions{Integer{640}, Integer{480}}},
    };
    // Catches an entry added or dropped on one side only. It compares counts, so two swapped
    // entries still compile and would make tests read the wrong field.
    static_assert(std::size(params) == P_Count_Of_Test_Params);
    static Node_Info info = {
        .base = {.label = "Test",
                 .vtable = {.init = test_init, .delete_ = test_delete, .update = test_update},
                 .tabs = test_tabs},
        .parameters = params,
        .input_pins = test_inputs,
        .output_pins = test_outputs,
    };
    return info;
}

Node_Info &source_info() {
    // Limits the third output to Node_Sink partners. sink_info has the matching limit on its third
    // input, so the pair can be tested from either end.
    static const Type_Id to_sinks[] = {type_id<Node_Sink>()};
    static Parameter_Info params[] = {
        {.field = GRAPH_FIELD(Node_Source, level), .bounds = {0, 1}, .default_value = 1.0},
    };
    // Three kinds of pin: unrestricted, singleton, and limited by type. Tests pick them by
    // position, for example with SOURCE_OUT, so new pins belong at the end.
    static Pin_Info_Base outputs[] = {
        {.label = "Out"},
        {.label = "Single out", .singleton = true},
        {.label = "To sinks", .compatible_types = to_sinks},
    };
    static const std::string_view ext[] = {"fbx", "abc", "obj"};
    static Node_Info info = {
        .base = {.label = "Source", .import_file_ext = ext},
        .parameters = params,
        .output_pins = outputs,
    };
    return info;
}

Node_Info &sink_info() {
    static const Type_Id from_sources[] = {type_id<Node_Source>()};
    static Parameter_Info params[] = {
        {.field = GRAPH_FIELD(Node_Sink, level), .bounds = {0, 1}, .default_value = 0.0},
    };
    static Pin_Info_Base inputs[] = {
        {.label = "Any"},
        {.label = "Single", .singleton = true},
        {.label = "From sources", .compatible_types = from_sources},
    };
    static Pin_Info_Base outputs[] = {{.label = "Out"}};
    // "obj" is also in the list of Node_Source, which gives that extension two candidate types,
    // while "png" belongs to the sink alone.
    static const std::string_view ext[] = {"obj", "png"};
    static Node_Info info = {
        .base = {.label = "Sink", .import_file_ext = ext},
        .parameters = params,
        .input_pins = inputs,
        .output_pins = outputs,
    };
    return info;
}

// Has the same field name and default as Node_Other, so the two differ in type and label but not
// in their parameter table's shape. Neither has pins.
Node_Info &simulation_info() {
    static Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Simulation, previous_mode), .default_value = 0.0}};
    static Node_Info info = {.base = {.label = "Simulation"}, .parameters = params};
    return info;
}

Node_Info &other_info() {
    static Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Other, previous_mode), .default_value = 0.0}};
    static Node_Info info = {.base = {.label = "Other"}, .parameters = params};
    return info;
}

void Graph_Fixture::SetUp() {
    // The log outlives a single test, so entries from the previous one would otherwise show up in
    // this one.
    call_log().clear();
    registry_init(&registry);
    ASSERT_EQ(registry_add_node<Node_Test>(&registry, &test_info()), Error::None);
    ASSERT_EQ(registry_add_node<Node_Source>(&registry, &source_info()), Error::None);
    ASSERT_EQ(registry_add_node<Node_Sink>(&registry, &sink_info()), Error::None);
    // Created last, as it works with the registry filled above. Types may still be added later, as
    // Subgraph_Test does with its group.
    ctx = new_context(&registry);
}

void Graph_Fixture::TearDown() {
    // The context goes before the registry, because its nodes are of types described there and
    // their delete callbacks come from those records.
    delete_context(ctx, true);
    registry_fini(&registry);
}

// The context owns the node once it is added, and TearDown frees it. The returned pointer is valid
// until then or until a test removes the node.
Node_Test *Graph_Fixture::make_test_node() {
    auto *n = new_node<Node_Test>(&registry);
    add_node(ctx, &n->node);
    return n;
}

Node_Source *Graph_Fixture::make_source() {
    auto *n = new_node<Node_Source>(&registry);
    add_node(ctx, &n->node);
    return n;
}

Node_Sink *Graph_Fixture::make_sink() {
    auto *n = new_node<Node_Sink>(&registry);
    add_node(ctx, &n->node);
    return n;
}

}  // namespace graph_test
