// "Mod: Math": three expressions over three inputs (sliders or linked signals) and the time.
#include "graph/generic_nodes_internal.h"

#include "core/format.h"
#include "expr_lang/expr_lang.h"

#include <cmath>

namespace graph {

using graph::Node_Math;

namespace {

// The expression language, reached through the graph's resolver of input names.
Expression_Result evaluate_with_expression_language(std::string_view text, Expression_Resolver resolver,
                                                    void *user_data) {
    // The callback below captures nothing and receives one data pointer, so the resolver and its
    // own data travel together in this struct. It lives in this stack frame and can serve only
    // callbacks made before the evaluation returns.
    struct Bridge {
        Expression_Resolver resolver;
        void *user_data;
    } bridge{resolver, user_data};
    expr_lang::Result r = expr_lang::evaluate(
        text,
        [](std::string_view name, void *data) -> expr_lang::Value {
            Bridge *b = static_cast<Bridge *>(data);
            std::optional<f64> v = b->resolver ? b->resolver(name, b->user_data) : std::nullopt;
            // An empty value stands for a name that the resolver does not know.
            return v ? expr_lang::number_value(*v) : expr_lang::Value{};
        },
        &bridge);
    return {.value = r.value, .finite = r.finite, .error = std::move(r.error)};
}

// Shared by all math nodes, for their output as well as for the check of their expressions.
Expression_Evaluator expression_evaluator = evaluate_with_expression_language;

Expression_Result evaluate_expression(std::string_view text, Math_Variables *variables) {
    // A null evaluator is allowed: it turns into an error result, so outputs become 0 and the rows
    // show the message.
    if (!expression_evaluator) return {.value = std::nullopt, .finite = false, .error = "no expression evaluator"};
    return expression_evaluator(text, node_math_resolve_variable, variables);
}

// "a.x" / "a[0]" -> component 0 and so on; -1 for anything else.
i64 component_of_suffix(std::string_view suffix) {
    // The suffix includes its dot or bracket, so "ax" names no component. Unlike the input
    // letters, the suffix must be in lower case.
    if (suffix == ".x" || suffix == "[0]") return 0;
    if (suffix == ".y" || suffix == "[1]") return 1;
    if (suffix == ".z" || suffix == "[2]") return 2;
    return -1;
}

i64 input_of_letter(char c) {
    switch (c) {
    case 'a': case 'A': return 0;
    case 'b': case 'B': return 1;
    case 'c': case 'C': return 2;
    default: return -1;
    }
}

}  // namespace

void set_expression_evaluator(Expression_Evaluator evaluator) { expression_evaluator = evaluator; }

Expression_Evaluator default_expression_evaluator() { return evaluate_with_expression_language; }

std::array<f64, 3> node_math_get_input(Node_Math *node, i64 k, f64 t) {
    if (k < 0 || k > 2) return {0, 0, 0};
    // `k` indexes `ins` and is also the parameter index, which holds because the three inputs come
    // first in the table of node_math_info. Inserting a parameter before them would break this
    // lookup.
    auto it = node->node.parameter_pins.find(k);
    // A linked signal replaces all three slider components. A pin whose links lead to no source
    // counts as unlinked, and the sliders apply.
    if (it != node->node.parameter_pins.end() && !generic::resolved_sources(it->second).empty())
        return generic::read_input_signal(it->second, t);
    const f64 *slider = node->ins[k];
    return {slider[0], slider[1], slider[2]};
}

std::optional<f64> node_math_resolve_variable(std::string_view name, void *user_data) {
    const auto *v = static_cast<const Math_Variables *>(user_data);
    if (!v || !v->node || name.empty()) return std::nullopt;
    // Tested before the input letters, as the time is one number without components.
    if (name == "t" || name == "T") return v->t;
    const i64 input = input_of_letter(name[0]);
    if (input < 0) return std::nullopt;
    i64 component;
    // A bare letter takes the component of the expression being evaluated: "b" in the second
    // expression means b.y, while "b.z" means the third component everywhere.
    if (name.size() == 1) component = v->component;
    else component = component_of_suffix(name.substr(1));
    if (component < 0 || component > 2) return std::nullopt;
    // Each mention of a variable reads the whole input again, and one component of it is used.
    return node_math_get_input(v->node, input, v->t)[static_cast<usize>(component)];
}

std::array<f64, 3> node_math_modulator_output(Node *node, f64 t) {
    // Evaluating an expression can read linked nodes that lead back here; a repeated entry returns
    // zeros and so ends the recursion.
    generic::Direct_Read_Guard guard(node);
    if (!guard.entered()) return {0, 0, 0};
    auto *n = node_cast<Node_Math>(node);
    std::array<f64, 3> out = {0, 0, 0};
    for (usize i = 0; i < 3; i++) {
        Math_Variables variables{n, static_cast<i64>(i), t};
        const Expression_Result r = evaluate_expression(n->expressions[i], &variables);
        // An expression without a value leaves its component at 0 and does not disturb the other
        // two.
        if (r.value) out[i] = *r.value;
    }
    return out;
}

void node_math_get_parameters(Node *node, std::string_view tab, std::vector<std::string> *res) {
    if (!generic::begin_modulator_rows(tab, res)) return;
    res->emplace_back("ins.0");
    res->emplace_back("ins.1");
    res->emplace_back("ins.2");
    // Held while the expressions are evaluated, since that reads the inputs too. Whether it was
    // entered is not tested, because the rows are needed either way.
    generic::Direct_Read_Guard guard(node);
    auto *n = node_cast<Node_Math>(node);
    for (i64 i = 0; i < 3; i++) {
        // The check runs at time 0 with the current inputs.
        Math_Variables variables{n, i, 0};
        // Inside a cycle of direct reads the inputs read as 0; the texts are still checked.
        const Expression_Result r = evaluate_expression(n->expressions[i], &variables);
        // A failing expression keeps its row, but with the attention prefix, its index and the
        // error text.
        if (r.finite) res->push_back(core::format("expressions.%d", i));
        else res->push_back(core::format("#attention expressions.%d %s", i, r.error));
    }
}

Node_Info *node_math_info() {
    // The inputs must stay the first three entries, in this order, because node_math_get_input
    // finds their pins by the indices 0 to 2. The default expressions pass input A through
    // unchanged.
    static Parameter_Info parameters[] = {
        {.field = GRAPH_FIELD(Node_Math, ins[0]),
         .label = "Input A",
         .description = "Sliders which can be referenced in the expressions by using the variable a. Specific "
                        "components can be accessed by using a.x, a.y, and a.z",
         .bounds = {-1, 1},
         .default_value = graph::F64x3{0, 0, 0}},
        {.field = GRAPH_FIELD(Node_Math, ins[1]),
         .label = "Input B",
         .description = "Sliders which can be referenced in the expressions by using the variable b. Specific "
                        "components can be accessed by using b.x, b.y, and b.z",
         .bounds = {-1, 1},
         .default_value = graph::F64x3{0, 0, 0}},
        {.field = GRAPH_FIELD(Node_Math, ins[2]),
         .label = "Input C",
         .description = "Sliders which can be referenced in the expressions by using the variable c. Specific "
                        "components can be accessed by using c.x, c.y, and c.z",
         .bounds = {-1, 1},
         .default_value = graph::F64x3{0, 0, 0}},
        {.field = GRAPH_FIELD(Node_Math, expressions[0]),
         .label = "Expression 1",
         .description = "Expression for the first component",
         .default_value = "a.x"},
        {.field = GRAPH_FIELD(Node_Math, expressions[1]),
         .label = "Expression 2",
         .description = "Expression for the second component",
         .default_value = "a.y"},
        {.field = GRAPH_FIELD(Node_Math, expressions[2]),
         .label = "Expression 3",
         .description = "Expression for the third component",
         .default_value = "a.z"},
    };
    static Pin_Info_Base outputs[] = {{.label = "Signal", .description = generic::SIGNAL_DESCRIPTION}};
    static Node_Info info = generic::modulator_info(
        "Mod: Math", "Outputs a signal the result of mathematical expressions",
        {.get_parameters = node_math_get_parameters, .modulator_output = node_math_modulator_output}, parameters, {},
        outputs);
    return &info;
}

}  // namespace graph
