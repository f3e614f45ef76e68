// The generic node types: registration and descriptors, the shared pin lists, and the signals
// of Constant, Combine, Time Shift, Cycle and Math, with cycles of direct reads.
#include "generic_fixture.h"

#include <gmock/gmock.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace generic_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using graph::Node_Combine;
using graph::Node_Constant;
using graph::Node_Cycle;
using graph::Node_Math;
using graph::Node_Time_Shift;

constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();

class Generic_Nodes_Test : public Generic_Fixture {};

void expect_signal(const std::array<f64, 3> &got, const std::array<f64, 3> &want) {
    // Non-fatal checks, so a failing signal reports all of its wrong components and the calling
    // test goes on.
    for (usize i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], 1e-12) << "component " << i;
}

// Collects what the node's own procedure lists for one tab. Entries are parameter names, or start
// with '#' when they are tagged, such as "#modulator_output" or "#attention" followed by a name
// and a message.
std::vector<std::string> rows(Node *node, std::string_view tab) {
    std::vector<std::string> out;
    node->vtable->get_parameters(node, tab, &out);
    return out;
}

// --- registration ---

TEST_F(Generic_Nodes_Test, EveryTypeRegistersWithItsDescriptors) {
    struct Case {
        Type_Id type;
        std::string_view name, label;
        // Array fields count one parameter per element: Mod: Math has three `ins` and three
        // `expressions`, which makes 6.
        i64 parameters;
        usize inputs, outputs;
        bool modulator;  // toggleable, tabs "Output" and "Main", a modulator_output procedure
    };
    const Case cases[] = {
        {type_id<graph::Node_Constant>(), "Node_Constant", "Mod: Constant", 5, 0, 1, true},
        {type_id<graph::Node_Time_Shift>(), "Node_Time_Shift", "Mod: Time Shift", 2, 1, 1, true},
        {type_id<graph::Node_Combine>(), "Node_Combine", "Mod: Combine", 2, 2, 1, true},
        {type_id<graph::Node_Math>(), "Node_Math", "Mod: Math", 6, 0, 1, true},
        {type_id<graph::Node_Cycle>(), "Node_Cycle", "Mod: Cycle", 5, 0, 1, true},
        {type_id<graph::Node_Oscillator>(), "Node_Oscillator", "Mod: Oscillator", 8, 0, 1, true},
        {type_id<graph::Node_Adsr>(), "Node_Adsr", "Mod: ADSR", 8, 0, 1, true},
        {type_id<graph::Node_Midi>(), "Node_Midi", "Mod: MIDI", 15, 0, 1, true},
        {type_id<graph::Node_Color>(), "Node_Color", "Color: Constant", 1, 0, 1, false},
        {type_id<graph::Node_Color_Gradient>(), "Node_Color_Gradient", "Color: Gradient", 1, 0, 1, false},
        {type_id<graph::Node_Color_Selector>(), "Node_Color_Selector", "Color Selector", 1, 1, 1, false},
    };
    // A generic type added to the registration fails here until it gets a row in the table above.
    EXPECT_EQ(registry.node_traits.size(), std::size(cases) + 1);  // and the target type
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Looks the type up by its name without the namespace, then reads its descriptor through
        // the type id, so both routes must lead to the same type.
        EXPECT_EQ(find_node_type(&registry, c.name), c.type);
        Node_Info_Base *info = registry.node_traits.at(c.type).info;
        EXPECT_EQ(info->label, c.label);
        EXPECT_EQ(info->parameter_count, c.parameters);
        EXPECT_EQ(registry.get_input_pin_info_bases(info).size(), c.inputs);
        EXPECT_EQ(registry.get_output_pin_info_bases(info).size(), c.outputs);
        EXPECT_EQ(info->toggleable, c.modulator);
        EXPECT_EQ(info->vtable.modulator_output != nullptr, c.modulator);
        EXPECT_EQ(info->max_instances, 0);
        if (c.modulator) {
            EXPECT_THAT(std::vector<std::string_view>(info->tabs.begin(), info->tabs.end()), ElementsAre("Output", "Main"));
            EXPECT_EQ(registry.get_output_pin_info_bases(info)[0]->label, "Signal");
        } else {
            EXPECT_TRUE(info->tabs.empty());
            EXPECT_EQ(registry.get_output_pin_info_bases(info)[0]->label, "Color");
        }
        // A node can be made, and every parameter starts at its default.
        Node *n = new_node(&registry, c.type);
        ASSERT_NE(n, nullptr);
        for (i64 i = 0; i < c.parameters; i++) EXPECT_TRUE(is_parameter_default(n, i)) << i;
        // The node was never added to ctx, so teardown does not know it and the test has to delete
        // it.
        delete_node(n);
    }
}

TEST_F(Generic_Nodes_Test, DescriptorsCarryTheirNamesBoundsExponentsAndDefaults) {
    struct Case {
        Type_Id type;
        // The index counts flattened parameters: Node_Cycle's modes.0 to modes.2 take 0 to 2, so
        // "frequency" is 3. Inserting a field or lengthening an array shifts every index behind
        // it.
        i64 index;
        std::string_view name, label, unit;
        // The string and enumeration rows carry {0, 0}, as they have no numeric range.
        Bounds bounds;
        f64 exponent;
    };
    const Case cases[] = {
        {type_id<Node_Time_Shift>(), 0, "offset", "Temporal offset", "s", {-2, 2}, 3},
        {type_id<Node_Time_Shift>(), 1, "scale", "Temporal scale", "%", {0, 300}, 2},
        {type_id<Node_Math>(), 1, "ins.1", "Input B", "", {-1, 1}, 1},
        {type_id<Node_Math>(), 5, "expressions.2", "Expression 3", "", {0, 0}, 1},
        {type_id<Node_Cycle>(), 2, "modes.2", "Mode 3", "", {0, 0}, 1},
        {type_id<Node_Cycle>(), 3, "frequency", "Frequency", "Hz", {0.001, 10}, 2},
        {type_id<graph::Node_Oscillator>(), 0, "waveforms.0", "Waveform X", "", {0, 0}, 1},
        {type_id<graph::Node_Adsr>(), 3, "attack", "Attack", "s", {0, 4}, 2},
        {type_id<graph::Node_Midi>(), 3, "decay_rate", "Decay rate", "Unit per second", {0.001, 10}, 5},
        {type_id<graph::Node_Midi>(), 13, "channel_solo", "Channel", "", {-1, 15}, 1},
        {type_id<graph::Node_Color>(), 0, "RGBA", "Color", "", {0, 1}, 1},
        {type_id<graph::Node_Color_Gradient>(), 0, "color_gradient.color_space", "Interpolation color space", "", {0, 0}, 1},
        {type_id<graph::Node_Color_Selector>(), 0, "position", "Position", "%", {0, 100}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node_Info_Base *info = registry.node_traits.at(c.type).info;
        const Parameter_Info *p = registry.get_parameter_info(info, c.index);
        // Fatal, since the checks below read through the pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, c.name);
        EXPECT_EQ(p->label, c.label);
        EXPECT_EQ(p->unit, c.unit);
        EXPECT_EQ(p->bounds, c.bounds);
        EXPECT_EQ(p->exponent, c.exponent);
        // The name map must lead back to the same index, so that name and position stay
        // interchangeable.
        EXPECT_EQ(info->parameter_name_map.at(c.name), c.index);
    }
    // Defaults of a few kinds, on a new node.
    auto *math = make<Node_Math>();
    EXPECT_EQ(math->expressions[1], "a.y");
    // Index 3 is expressions.0, the first entry after the three `ins`.
    EXPECT_TRUE(get_parameter_info(&math->node, 3)->no_overrides);  // strings are never overridden
    auto *midi = make<graph::Node_Midi>();
    EXPECT_EQ(midi->note[2].value, 64);
    EXPECT_EQ(midi->channel_solo.value, -1);
    EXPECT_EQ(midi->pending_midi_learn_idx, -1);
    auto *gradient = make<graph::Node_Color_Gradient>();
    EXPECT_EQ(gradient->color_gradient.color_space, color_gradient::Color_Space::RGB);
    EXPECT_TRUE(gradient->color_gradient.keys.empty());
}

TEST_F(Generic_Nodes_Test, RegisteringTwiceIsRefusedByName) {
    std::string message;
    // SetUp has already registered the whole set, so this second call meets types that exist. The
    // message has to name one of them, as the error code alone does not say which.
    EXPECT_EQ(register_generic_node_types(&registry, &message), Error::Already_Registered);
    EXPECT_THAT(message, ::testing::HasSubstr("Node_Oscillator"));
}

// --- the shared lists ---

TEST_F(Generic_Nodes_Test, SharedListsHoldTheirTypesInOrderAndReachTheRegistry) {
    const std::vector<Type_Id> modulators = {
        type_id<graph::Node_Constant>(), type_id<graph::Node_Oscillator>(), type_id<graph::Node_Adsr>(),
        type_id<graph::Node_Cycle>(),    type_id<graph::Node_Combine>(),    type_id<graph::Node_Math>(),
        type_id<graph::Node_Time_Shift>(), type_id<graph::Node_Midi>(),
    };
    std::vector<Type_Id> colors = modulators, gradients = modulators;
    // Both colour lists are the modulator list with two types put in before its last entry, so
    // Node_Midi stays at the end. The matchers below compare order as well as content, so
    // appending a type instead would fail.
    colors.insert(colors.end() - 1, {type_id<graph::Node_Color>(), type_id<graph::Node_Color_Selector>()});
    gradients.insert(gradients.end() - 1, {type_id<graph::Node_Color>(), type_id<graph::Node_Color_Gradient>()});

    EXPECT_THAT(compatible_types_modulator, ElementsAreArray(modulators));
    EXPECT_THAT(compatible_types_color, ElementsAreArray(colors));
    EXPECT_THAT(compatible_types_color_gradient, ElementsAreArray(gradients));
    // The registry's lists must equal the static ones element by element. A type added to one
    // place only would show up as a difference here.
    EXPECT_EQ(registry.compatible_types_modulator, modulators);
    EXPECT_EQ(registry.compatible_types_color, colors);
    EXPECT_EQ(registry.compatible_types_color_gradient, gradients);
    // The modulator inputs hold a view of the first list, not a copy.
    auto *shift = make<Node_Time_Shift>();
    EXPECT_EQ(shift->node.inputs[0]->info->compatible_types.data(), compatible_types_modulator);
}

TEST_F(Generic_Nodes_Test, PinsAdmitOnlyTheirListsTypes) {
    auto *shift = make<Node_Time_Shift>();
    auto *color = make<graph::Node_Color>();
    auto *selector = make<graph::Node_Color_Selector>();
    auto *gradient = make<graph::Node_Color_Gradient>();
    auto *constant = make_constant(0, 0, 0);
    auto *target = make<Node_Target>();

    // A colour node gives no modulator signal, and Node_Color is missing from the modulator list
    // that this input takes.
    EXPECT_EQ(link(color, shift->node.inputs[0]).message, "Node is not compatible with input pin");
    EXPECT_TRUE(link(constant, shift->node.inputs[0]).ok);
    // Numbers take modulators; colours also colour nodes; gradient colours take gradients.
    EXPECT_EQ(link(color, pin_of(target, T_Level)).message, "Node is not compatible with input pin");
    EXPECT_TRUE(link(color, pin_of(target, T_Rgb)).ok);
    EXPECT_TRUE(link(selector, pin_of(target, T_Rgba)).ok);
    // The selector is in the colour list but not in the gradient list, so the same node that fits
    // T_Rgba just above is refused here.
    EXPECT_EQ(link(selector, pin_of(target, T_Ramp)).message, "Node is not compatible with input pin");
    EXPECT_TRUE(link(gradient, pin_of(target, T_Ramp)).ok);
    // The selector's input takes a gradient, and only one.
    EXPECT_EQ(link(color, selector->node.inputs[0]).message, "Node is not compatible with input pin");
    EXPECT_TRUE(link(gradient, selector->node.inputs[0]).ok);
    auto *second = make<graph::Node_Color_Gradient>();
    // The second gradient has an admitted type, so this refusal comes from the limit of one link
    // and has its own message.
    EXPECT_EQ(link(second, selector->node.inputs[0]).message, "Input can only have one connection");
}

// --- Mod: Constant ---

TEST_F(Generic_Nodes_Test, ConstantGivesTheValueOfItsMode) {
    struct Case {
        Constant_Node_Mode mode;
        std::array<f64, 3> want;
        std::string_view value_row;  // empty: none
    };
    const Case cases[] = {
        {Constant_Node_Mode::Single_Component, {-0.4, -0.4, -0.4}, "value_single"},
        {Constant_Node_Mode::Unsigned_Single_Component, {0, 0, 0}, "value_unsigned_single"},  // 50 % is 0
        {Constant_Node_Mode::Multi_Component, {0.1, -0.2, 1}, "value"},
        {Constant_Node_Mode::Checkbox, {-1, -1, -1}, "value_checkbox"},  // cleared
        {static_cast<Constant_Node_Mode>(7), {0, 0, 0}, ""},             // outside the enumeration
    };
    // Each mode reads its own field, so the fields get different values and a mode that read the
    // wrong one would show. They are percentages: 10, -20 and 100 give 0.1, -0.2 and 1.
    auto *c = make_constant(10, -20, 100);
    c->value_single = -40;
    // The unsigned value runs from 0 to 100 but the signal from -1 to 1, so v gives v / 50 - 1: 50
    // lands on 0, and the 0 set further down lands on -1.
    c->value_unsigned_single = 50;
    for (const Case &k : cases) {
        SCOPED_TRACE(static_cast<int>(k.mode));
        c->mode = k.mode;
        expect_signal(output(c, 3.5), k.want);
        std::vector<std::string> main_rows = {"mode"};
        // "mode" is listed in any case, so a node with a mode outside the enumeration still offers
        // the row that can put it right.
        if (!k.value_row.empty()) main_rows.emplace_back(k.value_row);
        EXPECT_EQ(rows(&c->node, "Main"), main_rows);
    }
    // A checkbox has only the two ends of the range: -1 when cleared, as in the table, and 1 when
    // set.
    c->mode = Constant_Node_Mode::Checkbox;
    c->value_checkbox = true;
    expect_signal(output(c, 0), {1, 1, 1});
    c->mode = Constant_Node_Mode::Unsigned_Single_Component;
    c->value_unsigned_single = 0;
    expect_signal(output(c, 0), {-1, -1, -1});
    // Every modulator's "Output" tab is the plot; an unknown tab lists nothing.
    EXPECT_THAT(rows(&c->node, "Output"), ElementsAre("#modulator_output"));
    // Tab names are case-sensitive: "main" is not "Main" and yields an empty list rather than an
    // error.
    EXPECT_TRUE(rows(&c->node, "main").empty());
}

// --- Mod: Combine ---

TEST_F(Generic_Nodes_Test, CombineWeighsItsTwoInputsByTheMix) {
    struct Case {
        Combine_Mode mode;
        // The mix only ever lowers one side: A weighs min(1, 1 - mix / 100) and B min(1, 1 + mix /
        // 100). At 0 both count in full, so Add gives 0.2 + 0.5 = 0.7. At 50 A counts half: 0.1 +
        // 0.5 = 0.6. At -100 B is gone, which leaves A for Add but zero for Multiply. Subtract
        // reaches -1.6, so the result is not clamped to -1..1.
        f64 mix;
        std::array<f64, 3> want;
    };
    // A = (0.2, 0.4, -0.6), B = (0.5, -0.5, 1).
    const Case cases[] = {
        {Combine_Mode::Add, 0, {0.7, -0.1, 0.4}},
        {Combine_Mode::Add, -100, {0.2, 0.4, -0.6}},      // only A
        {Combine_Mode::Add, 100, {0.5, -0.5, 1}},         // only B
        {Combine_Mode::Add, 50, {0.6, -0.3, 0.7}},          // wA = 0.5, wB = 1
        {Combine_Mode::Subtract, 0, {-0.3, 0.9, -1.6}},
        {Combine_Mode::Multiply, 0, {0.1, -0.2, -0.6}},
        {Combine_Mode::Multiply, -100, {0, 0, 0}},        // wB = 0
        {static_cast<Combine_Mode>(9), 0, {0, 0, 0}},
    };
    auto *combine = make<Node_Combine>();
    expect_signal(output(combine, 1), {0, 0, 0});  // no links
    auto *a = make_constant(20, 40, -60);
    auto *b = make_constant(50, -50, 100);
    // Input 0 is A and input 1 is B. Swapping them would change the sign of the Subtract row and
    // the sides of the mix.
    ASSERT_TRUE(link(a, combine->node.inputs[0]).ok);
    ASSERT_TRUE(link(b, combine->node.inputs[1]).ok);
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("mode %d mix %v", static_cast<int>(c.mode), c.mix));
        combine->mode = c.mode;
        combine->mix = c.mix;
        expect_signal(output(combine, 1), c.want);
    }
    // A disabled or switched-off source gives nothing.
    combine->mode = Combine_Mode::Add;
    combine->mix = 0;
    b->node.disabled = true;
    expect_signal(output(combine, 1), {0.2, 0.4, -0.6});
    a->node.on = false;
    expect_signal(output(combine, 1), {0, 0, 0});
    EXPECT_THAT(rows(&combine->node, "Main"), ElementsAre("mode", "mix"));
}

TEST_F(Generic_Nodes_Test, CombineSumsEverySourceLinkedIntoOneInput) {
    auto *combine = make<Node_Combine>();
    ASSERT_TRUE(link(make_constant(10, 10, 10), combine->node.inputs[0]).ok);
    ASSERT_TRUE(link(make_constant(5, 0, -10), combine->node.inputs[0]).ok);
    // The sources add up per component before the mix: 0.1 + 0.05, 0.1 + 0 and 0.1 - 0.1. Unlike
    // the colour selector's input, these inputs take several links.
    expect_signal(output(combine, 0), {0.15, 0.1, 0});
}

// --- Mod: Time Shift ---

TEST_F(Generic_Nodes_Test, TimeShiftReadsItsInputAtTheShiftedTime) {
    auto *shift = make<Node_Time_Shift>();
    expect_signal(output(shift, 1), {0, 0, 0});  // no link
    auto *saw = make<graph::Node_Oscillator>();
    // With f the fraction of the period that has passed, the saw rises in a straight line, so its
    // value tells exactly which time the oscillator was asked for.
    for (Waveform &w : saw->waveforms) w = Waveform::Saw;  // 2 f - 1 at 1 Hz
    ASSERT_TRUE(link(saw, shift->node.inputs[0]).ok);
    struct Case {
        // The input is read at t * scale / 100 + offset, so the offset itself is not scaled. With
        // scale 200 and t = 0.1 that is 0.2, where the saw gives 2 * 0.2 - 1 = -0.6. With scale
        // 100, offset 0.5 and t = 0.1 it is 0.6, which gives 0.2.
        f64 scale, offset, t, want;
    };
    const Case cases[] = {
        {100, 0, 0.3, -0.4},
        {0, 0.25, 0.9, -0.5},    // scale 0: always the offset
        {0, 0.25, -7, -0.5},
        {200, 0, 0.1, -0.6},     // double speed
        {100, 0.5, 0.1, 0.2},
        {100, -0.5, 0.25, -1},   // a negative time: below -1 before clamping
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("scale %v offset %v t %v", c.scale, c.offset, c.t));
        shift->scale = c.scale;
        shift->offset = c.offset;
        const f64 v = output(shift, c.t)[0];
        EXPECT_NEAR(v, c.want, 1e-12);
    }
}

// --- Mod: Cycle ---

TEST_F(Generic_Nodes_Test, CycleRampsOncePerPeriod) {
    struct Case {
        Cycle_Mode mode;
        // The position in the period is u = frac(frequency * t + phase / 360) and Normal gives 2u
        // - 1. With frequency 1, phase 180 and t = 0.25, u is 0.75 and the result 0.5; Inverted
        // gives -0.5. At t = 0.5 the sum reaches 1, u falls back to 0 and the ramp jumps to -1. A
        // time that is not finite and a mode outside the enumeration both give 0.
        f64 frequency, phase, t, want;
    };
    const Case cases[] = {
        {Cycle_Mode::Normal, 1, 180, 0, 0},
        {Cycle_Mode::Normal, 1, 180, 0.25, 0.5},
        {Cycle_Mode::Normal, 1, 180, 0.4999, 0.9998},
        {Cycle_Mode::Normal, 1, 180, 0.5, -1},  // the jump
        {Cycle_Mode::Normal, 2, 0, 0.125, -0.5},
        {Cycle_Mode::Inverted, 1, 180, 0.25, -0.5},
        {Cycle_Mode::None, 1, 90, 0.3, -0.5},   // 2 phase/360 - 1 for every t
        {Cycle_Mode::None, 1, 90, 123, -0.5},
        {Cycle_Mode::Normal, 0, 270, 5, 0.5},   // no frequency: the phase alone
        {Cycle_Mode::Normal, 1, 180, nan, 0},   // a time that is not a number: the middle
        {Cycle_Mode::Inverted, 1, 0, std::numeric_limits<f64>::infinity(), 0},
        {static_cast<Cycle_Mode>(5), 1, 180, 0.25, 0},
    };
    auto *cycle = make<Node_Cycle>();
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("mode %d f %v phase %v t %v", static_cast<int>(c.mode), c.frequency, c.phase, c.t));
        // All three components get the same settings, so one expected value serves for the whole
        // signal.
        for (usize i = 0; i < 3; i++) {
            cycle->modes[i] = c.mode;
            cycle->frequency[i] = c.frequency;
            cycle->phase[i] = c.phase;
        }
        const std::array<f64, 3> out = output(cycle, c.t);
        EXPECT_NEAR(out[0], c.want, 1e-9);
        EXPECT_EQ(out[0], out[2]);
    }
    // Components are independent.
    cycle->modes[1] = Cycle_Mode::None;
    cycle->phase[1] = 0;
    cycle->modes[0] = Cycle_Mode::Normal;
    cycle->phase[0] = 180;
    cycle->frequency[0] = 1;
    const std::array<f64, 3> out = output(cycle, 0.25);
    EXPECT_NEAR(out[0], 0.5, 1e-12);
    EXPECT_NEAR(out[1], -1, 1e-12);
}

// --- Mod: Math ---

// A stand-in for the expression language: a number, or one variable name.
Expression_Result evaluate_name_or_number(std::string_view text, Expression_Resolver resolver, void *user_data) {
    f64 v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number must use up the whole text, so "1x" is not taken for 1. from_chars also reads
    // "inf" and "nan", hence the separate finite flag.
    if (ec == std::errc() && end == text.data() + text.size()) return {.value = v, .finite = std::isfinite(v)};
    // The resolver may be null. That and an unknown name both fall through to the error below.
    if (std::optional<f64> r = resolver ? resolver(text, user_data) : std::nullopt)
        return {.value = *r, .finite = std::isfinite(*r)};
    return {.value = std::nullopt, .finite = false, .error = "invalid expression"};
}

TEST_F(Generic_Nodes_Test, MathResolvesEveryVariableSpelling) {
    auto *math = make<Node_Math>();
    // Fills the inputs with nine different values, 0.1 for a.x up to 0.9 for c.z, so mixing up
    // input and component cannot go unnoticed: b.y is ins[1][1], which is 0.5.
    for (usize k = 0; k < 3; k++)
        for (usize c = 0; c < 3; c++) math->ins[k][c] = 0.1 * static_cast<f64>(k * 3 + c + 1);
    struct Case {
        std::string name;
        std::optional<f64> want;
    };
    std::vector<Case> cases;
    const char letters[] = {'a', 'b', 'c'};
    for (usize k = 0; k < 3; k++) {
        // Runs over the lower-case letter and its capital, so "B.y" and "B[1]" must give the same
        // as "b.y" and "b[1]".
        for (char letter : {letters[k], static_cast<char>(letters[k] - 'a' + 'A')}) {
            const std::string l(1, letter);
            for (usize c = 0; c < 3; c++) {
                // "xyz"[c] is a single character, which makes names such as "a.x". The next line
                // adds the index form, "a[0]", for the same component.
                cases.push_back({l + "." + "xyz"[c], math->ins[k][c]});
                cases.push_back({core::format("%s[%d]", l, c), math->ins[k][c]});
            }
            // The index 1 here must match the component given to Math_Variables below, as a bare
            // letter has no component of its own.
            cases.push_back({l, math->ins[k][1]});  // the component being computed
        }
    }
    cases.push_back({"t", 2.5});
    cases.push_back({"T", 2.5});
    // Near misses of the valid spellings: a letter past c, a component past z, an index past 2,
    // doubled names and the empty text. They must give no value at all rather than 0, so that the
    // evaluator can report an error.
    for (std::string unknown : {"d", "a.w", "a[3]", "ab", "x", "", "tt", "pi"}) cases.push_back({unknown, std::nullopt});

    // The node, the component being computed (1, so y) and the time, which is what "t" resolves
    // to.
    Math_Variables variables{math, 1, 2.5};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<f64> got = node_math_resolve_variable(c.name, &variables);
        // Fatal, because *c.want is read below when a value came back, and that needs both sides
        // to hold one.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.want);
        }
    }
}

TEST_F(Generic_Nodes_Test, MathEvaluatesEachComponentsExpression) {
    // A small evaluator keeps this test to the node's own work: passing on the text, resolving
    // names and handling failure. Teardown puts the default one back.
    set_expression_evaluator(evaluate_name_or_number);
    auto *math = make<Node_Math>();
    math->ins[0][0] = 0.25;
    math->ins[1][1] = -0.5;
    // The defaults read a.x, a.y, a.z.
    expect_signal(output(math, 0), {0.25, 0, 0});
    math->expressions[0] = "t";
    math->expressions[1] = "b";  // b alone: its y for the second component
    // Neither a number nor a variable, so this component gives 0 while the other two still get
    // their values.
    math->expressions[2] = "nope";
    // "t" gives 3, so the result of an expression is not clamped to -1..1.
    expect_signal(output(math, 3), {3, -0.5, 0});
    // The failing expression keeps its place in the list, but its row carries the tag, the
    // parameter name and the evaluator's error instead of the plain name.
    EXPECT_THAT(rows(&math->node, "Main"),
                ElementsAre("ins.0", "ins.1", "ins.2", "expressions.0", "expressions.1",
                            "#attention expressions.2 invalid expression"));
}

TEST_F(Generic_Nodes_Test, MathInputsFollowTheirPinsWhileLinked) {
    set_expression_evaluator(evaluate_name_or_number);
    auto *math = make<Node_Math>();
    // A slider value for b.x that differs from each signal linked below, so the checks can tell
    // which of the two was read.
    math->ins[1][0] = 0.9;
    math->expressions[0] = "b.x";
    math->expressions[1] = "b.y";
    Input_Pin *pin = pin_of(math, 1);  // "ins.1"
    expect_signal(output(math, 0), {0.9, 0, 0});  // a pin without links: the sliders
    auto *source = make_constant(150, -20, 0);
    ASSERT_TRUE(link(source, pin).ok);
    // The link now takes the place of the sliders for all of b: 150 % gives 1.5 instead of the 0.9
    // set by hand.
    expect_signal(output(math, 0), {1.5, -0.2, 0});  // the signal itself, not mapped through bounds
    source->node.disabled = true;
    // The pin still has its link, so the input reads the silent source as 0 and does not go back
    // to the slider's 0.9.
    expect_signal(output(math, 0), {0, 0, 0});
}

TEST_F(Generic_Nodes_Test, MathRunsTheExpressionLanguageByDefault) {
    // No evaluator is set here. The test relies on the default being in place, which teardown
    // restores after the tests that replace it.
    auto *math = make<Node_Math>();
    math->ins[0][0] = 0.25;
    math->ins[1][1] = -0.5;
    math->expressions[0] = "a.x * 2 + t";
    math->expressions[1] = "max(b, 0) + sqrt(16)";
    math->expressions[2] = "1 +";
    // With t = 3 the first is 0.25 * 2 + 3 = 3.5. The second has b.y = -0.5, so max gives 0 and
    // the root adds 4. The third is incomplete and gives 0.
    expect_signal(output(math, 3), {3.5, 4, 0});
    EXPECT_EQ(rows(&math->node, "Main").size(), 6u);
    // rfind with position 0 tests for a prefix. Row 5 is expressions.2, and the wording of the
    // parser's error after it is left open.
    EXPECT_EQ(rows(&math->node, "Main")[5].rfind("#attention expressions.2 ", 0), 0u);
}

TEST_F(Generic_Nodes_Test, MathWithoutAnEvaluatorGivesZeroAndSaysWhy) {
    set_expression_evaluator(nullptr);
    auto *math = make<Node_Math>();
    math->ins[0][0] = 0.5;
    // The default expression a.x would give 0.5 with an evaluator, so the 0 here comes from its
    // absence.
    expect_signal(output(math, 0), {0, 0, 0});
    // Row 3 is expressions.0, after the three inputs. Its text is valid, so the row has to name
    // the missing evaluator as the reason.
    EXPECT_EQ(rows(&math->node, "Main")[3], "#attention expressions.0 no expression evaluator");
}

// --- cycles of direct reads (only damaged files link them) ---

TEST_F(Generic_Nodes_Test, CycleOfCombineNodesTerminates) {
    auto *a = make<Node_Combine>();
    auto *b = make<Node_Combine>();
    auto *c = make<Node_Combine>();
    // link_pin connects without looking for cycles, which is how the loop a -> b -> c -> a can be
    // built at all.
    link_pin(a->node.outputs[0], b->node.inputs[0]);
    link_pin(b->node.outputs[0], c->node.inputs[0]);
    link_pin(c->node.outputs[0], a->node.inputs[0]);
    EXPECT_FALSE(link(a, c->node.inputs[1]).ok);  // the editor would have refused the loop
    // A constant 0.5 feeds the loop from outside, so a correct cut gives 0.5 and not just a zero
    // that any early exit would also give.
    link_pin(make_constant(50, 50, 50)->node.outputs[0], a->node.inputs[1]);
    // a = c + 0.5, c = b, b = a (met again: 0).
    expect_signal(output(a, 0), {0.5, 0.5, 0.5});
    // Starting at b the loop is cut in another place: b reads a, a is c + 0.5, and c reads b,
    // which is met again and gives 0. The result is the same 0.5.
    expect_signal(output(b, 0), {0.5, 0.5, 0.5});

    // A whole evaluation with a parameter driven from inside the loop ends too.
    auto *target = make<Node_Target>();
    link_pin(b->node.outputs[0], pin_of(target, T_Level));
    // The target's level pin asks for b's output during evaluation, so this goes through the loop
    // by the path a real graph uses and not by a direct call.
    evaluate_graph_at_time(ctx, 1, false);
    EXPECT_NEAR(target->level, 7.5, 1e-12);  // (0.5 + 1) / 2 of 0 .. 10
}

TEST_F(Generic_Nodes_Test, CycleThroughTimeShiftAndMathTerminates) {
    set_expression_evaluator(evaluate_name_or_number);
    auto *shift = make<Node_Time_Shift>();
    auto *math = make<Node_Math>();
    link_pin(math->node.outputs[0], shift->node.inputs[0]);
    // Input 0 of the math node is what its first default expression, a.x, reads, so each node
    // needs the other's output to compute its own.
    link_pin(shift->node.outputs[0], pin_of(math, 0));
    // Both starting points are tried, as the cut falls on whichever node is met a second time.
    // Nothing outside feeds this loop, so the result is 0.
    expect_signal(output(shift, 1), {0, 0, 0});
    expect_signal(output(math, 1), {0, 0, 0});
    // Listing the rows evaluates the expressions as well, to find their errors, so it enters the
    // same loop and must end with all six rows.
    EXPECT_EQ(rows(&math->node, "Main").size(), 6u);
}

}  // namespace
}  // namespace generic_test
