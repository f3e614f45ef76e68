/*
 * Builds a registry with the generic node types and one target type before each test, makes a
 * context on it, and afterwards deletes the context before the registry it was created from.
 */
#include "generic_fixture.h"

namespace generic_test {

namespace {

Node_Info &target_info() {
    // Entries stand in the order of Target_Param, whose values index them. Being static, they are
    // built once and outlive each test's registry.
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Target, level), .bounds = {0, 10}, .default_value = 0.0},
        {.field = GRAPH_FIELD(Node_Target, rgb), .default_value = Color_Rgb{0.1, 0.2, 0.3}},
        {.field = GRAPH_FIELD(Node_Target, rgba), .default_value = Color_Rgba{0.1, 0.2, 0.3, 0.4}},
        {.field = GRAPH_FIELD(Node_Target, ramp), .default_value = Color_Rgb_Gradient{0, 0, 0}},
        {.field = GRAPH_FIELD(Node_Target, quad), .default_value = std::array{Integer{1}, Integer{2}, Integer{3}, Integer{4}}},
    };
    static Node_Info info = {.base = {.label = "Target"}, .parameters = parameters};
    return info;
}

}  // namespace

void Generic_Fixture::SetUp() {
    registry_init(&registry);
    std::string message;
    ASSERT_EQ(register_generic_node_types(&registry, &message), Error::None) << message;
    ASSERT_EQ(registry_add_node<Node_Target>(&registry, &target_info()), Error::None);
    ctx = new_context(&registry);
}

void Generic_Fixture::TearDown() {
    delete_context(ctx, true);
    registry_fini(&registry);
    // The evaluator is global, so one set by a test would otherwise stay for the next.
    set_expression_evaluator(default_expression_evaluator());
}

}  // namespace generic_test
