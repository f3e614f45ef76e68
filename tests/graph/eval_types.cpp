/*
 * Supplies two small node types and the fixture that registers them for tests of modulation and
 * parameter layout. Node_Mod computes its output from its level and records how it was called,
 * while Node_Layout lists different parameters depending on a field that a test can set. SetUp has
 * to run before the make functions, which create nodes through the registry and add them to ctx.
 */
#include "eval_types.h"

namespace graph_test {

namespace {

// Counts its calls and returns three different components, so that a mix-up shows: level 0.8 gives
// 0.8, 0.4 and -0.8.
std::array<f64, 3> mod_output(Node *node, f64) {
    auto *m = node_cast<Node_Mod>(node);
    m->output_calls++;
    return {m->level, m->level / 2, -m->level};
}

// Keeps the level as it was during the update, so a later change to level does not hide what the
// update saw.
void mod_update_from_time(Node *node, f64 t) {
    auto *m = node_cast<Node_Mod>(node);
    m->seen_level = m->level;
    m->seen_time = t;
}

void layout_parameters(Node *node, std::string_view, std::vector<std::string> *res) {
    switch (node_cast<Node_Layout>(node)->layout) {
    case 0: *res = {"a", "b"}; break;
    case 1: *res = {"a"}; break;
    // Any other value mixes a parameter with two lines that name none.
    default: *res = {"a", "#attention b watch this", "Group title"}; break;
    }
}

Node_Info &mod_info() {
    static Parameter_Info params[] = {
        {.field = GRAPH_FIELD(Node_Mod, level), .bounds = {-1, 1}, .default_value = 0.0},
    };
    static Pin_Info_Base outputs[] = {{.label = "Out"}};
    static Node_Info info = {
        .base = {.label = "Mod", .vtable = {.update_from_time = mod_update_from_time, .modulator_output = mod_output}},
        .parameters = params,
        .output_pins = outputs,
    };
    return info;
}

Node_Info &layout_info() {
    static Parameter_Info params[] = {
        {.field = GRAPH_FIELD(Node_Layout, a), .bounds = {0, 1}, .default_value = 0.0},
        {.field = GRAPH_FIELD(Node_Layout, b), .bounds = {0, 1}, .default_value = 0.0},
    };
    static Node_Info info = {
        .base = {.label = "Layout", .vtable = {.get_parameters = layout_parameters}},
        .parameters = params,
    };
    return info;
}

}  // namespace

void Eval_Fixture::SetUp() {
    Graph_Fixture::SetUp();
    ASSERT_EQ(registry_add_node<Node_Mod>(&registry, &mod_info()), Error::None);
    ASSERT_EQ(registry_add_node<Node_Layout>(&registry, &layout_info()), Error::None);
    // Set after the types are registered. The three lists differ, so a lookup in the wrong one can
    // be noticed.
    registry.compatible_types_modulator = {type_id<Node_Mod>()};
    registry.compatible_types_color = {type_id<Node_Mod>(), type_id<Node_Source>()};
    registry.compatible_types_color_gradient = {type_id<Node_Mod>(), type_id<Node_Sink>()};
}

Node_Mod *Eval_Fixture::make_mod(f64 level) {
    auto *m = new_node<Node_Mod>(&registry);
    m->level = level;
    add_node(ctx, &m->node);
    return m;
}

Node_Layout *Eval_Fixture::make_layout() {
    auto *n = new_node<Node_Layout>(&registry);
    add_node(ctx, &n->node);
    return n;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If adding the pin
// fails, nothing is linked and the caller may get null.
Input_Pin *Eval_Fixture::drive(Node *target, i64 index, Node_Mod *mod) {
    Input_Pin *pin = nullptr;
    EXPECT_EQ(add_parameter_pin(target, index, &pin), Error::None);
    if (pin) link_pin(mod->node.outputs[0], pin);
    return pin;
}

}  // namespace graph_test
