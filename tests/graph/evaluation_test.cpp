// Graph evaluation: automation at a time, modulation through parameter pins and their bounds,
// evaluation order, cycles, hidden pins and the parameters a modulator drives.
#include "eval_types.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace graph_test {
namespace {

using ::testing::UnorderedElementsAre;
using Loop = curve::Key_Loop_Mode;

class Evaluation_Test : public Eval_Fixture {};

constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();

struct Point {
    f64 position, value;
};

// Keys with linear segments, so values between keys are worked out by hand.
void set_linear_keys(curve::Key_Array *keys, std::initializer_list<Point> points) {
    // Earlier keys go first, so one lane can be given a new set of keys in the same test.
    curve::clear_keys_array(keys);
    for (Point p : points) {
        curve::Key *k = curve::add_key_to_array(keys, p.position, p.value, false);
        // A fatal assertion leaves only this helper. The calling test runs on with the failure
        // recorded and with the keys added so far.
        ASSERT_NE(k, nullptr);
    }
    for (auto &k : *keys) k->tangents[curve::tangent_right].mode = curve::Tangent_Mode::Linear;
}

TEST_F(Evaluation_Test, AutomatedParameterTakesTheKeyedValuesAtGivenTimes) {
    struct Case {
        Loop loop;
        // On the linear segments t = 2 is halfway from 0.2 to 0.6, so 0.4, and t = 3.5 gives 1.05,
        // clamped to 1. The keys span 3 units: Loop reads t = 5 as 2 (0.4) and 5.5 as 2.5 (0.5),
        // while Ping_Pong runs back from 4 and reads 5 as 3 (0.6) and 6 as 2 (0.4).
        f64 t, expected;
    };
    // Keys (1, 0.2), (3, 0.6), (4, 1.5): a keyed value above 1 is clamped when applied.
    const Case cases[] = {
        {Loop::None, -1, 0.2},     {Loop::None, 1, 0.2},      {Loop::None, 2, 0.4},
        {Loop::None, 3, 0.6},      {Loop::None, 3.5, 1.0},    {Loop::None, 10, 1.0},
        {Loop::Loop, 5, 0.4},      {Loop::Loop, 5.5, 0.5},    {Loop::Ping_Pong, 5, 0.6},
        {Loop::Ping_Pong, 6, 0.4}, {Loop::None, nan, 1.0},  // a time that is not a number: the last key
    };
    Node_Sink *sink = make_sink();
    ASSERT_EQ(add_parameter_automation(base(sink), 0), Error::None);
    Lane &lane = base(sink)->parameter_automation[0].lanes[0];
    set_linear_keys(&lane.keys, {{1, 0.2}, {3, 0.6}, {4, 1.5}});
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("loop %v t=%v", static_cast<int>(c.loop), c.t));
        lane.loop_mode = c.loop;
        // No case expects -7, so a value that evaluation failed to write cannot pass for a result.
        sink->level = -7;
        evaluate_graph_at_time(ctx, c.t, false);
        EXPECT_NEAR(sink->level, c.expected, 1e-12);
    }
}

TEST_F(Evaluation_Test, AutomationWritesOnlyTheComponentsOfKeyedLanes) {
    Node_Test *t = make_test_node();
    ASSERT_EQ(add_parameter_automation(base(t), P_Position), Error::None);
    Automation &a = base(t)->parameter_automation[P_Position];
    // Keyed values are normalised and then placed in the parameter's bounds: 0.75 of -5..5 is -5 +
    // 0.75 * 10 = 2.5. The only key is at 0, so t = 2 takes its value.
    set_linear_keys(&a.lanes[1].keys, {{0, 0.75}});
    set_linear_keys(&a.lanes[3].keys, {{0, 0.1}});  // beyond the three components: ignored
    evaluate_graph_at_time(ctx, 2, false);
    // x and z keep 1 and 3 because lanes 0 and 2 have no keys.
    EXPECT_EQ(t->position, (std::array<f64, 3>{1, 2.5, 3}));  // bounds -5..5
}

TEST_F(Evaluation_Test, DisabledAndIgnoredAutomation) {
    Node_Sink *sink = make_sink();
    ASSERT_EQ(add_parameter_automation(base(sink), 0), Error::None);
    Automation &a = base(sink)->parameter_automation[0];
    set_linear_keys(&a.lanes[0].keys, {{0, 0.8}});

    // The keys stay in place while disabled. Only their effect on the parameter stops, so the 0.1
    // set by hand must survive.
    a.disabled = true;
    sink->level = 0.1;
    evaluate_graph_at_time(ctx, 0, false);
    EXPECT_EQ(sink->level, 0.1);

    a.disabled = false;
    a.ignored = true;  // a hand edit this frame
    // With true as the last argument the ignored automation is skipped and its flag stays set. The
    // call with false further down applies the keys again and clears the flag, both in one
    // evaluation.
    evaluate_graph_at_time(ctx, 0, true);
    EXPECT_EQ(sink->level, 0.1);
    EXPECT_TRUE(a.ignored);
    evaluate_graph_at_time(ctx, 0, false);
    EXPECT_EQ(sink->level, 0.8);
    EXPECT_FALSE(a.ignored);
}

TEST_F(Evaluation_Test, BadKeysGiveDefinedValues) {
    struct Case {
        const char *name;
        std::vector<Point> keys;
        // Where two keys share a position, times before it take the first key's value and times at
        // or after it take the last one's, with no division by the zero distance showing up in the
        // result. A NaN that reaches the parameter ends as 0, the lower bound.
        f64 t, expected;
    };
    const Case cases[] = {
        {"no keys: the value stays", {}, 1, 0.5},
        {"keys at one position, at it", {{1, 0.2}, {1, 0.8}}, 1, 0.8},
        {"keys at one position, before", {{1, 0.2}, {1, 0.8}}, 0.5, 0.2},
        {"keys at one position, after", {{1, 0.2}, {1, 0.8}}, 2, 0.8},
        {"a value that is not a number", {{0, nan}}, 1, 0},
        {"not a number between keys", {{0, 0.4}, {2, nan}}, 1, 0},
    };
    Node_Sink *sink = make_sink();
    ASSERT_EQ(add_parameter_automation(base(sink), 0), Error::None);
    Lane &lane = base(sink)->parameter_automation[0].lanes[0];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        curve::clear_keys_array(&lane.keys);
        for (Point p : c.keys) {
            // add_key_to_array refuses NaN, as an editor would; files can still hold it.
            curve::Key *k = curve::add_key_to_array(&lane.keys, p.position, std::isnan(p.value) ? 0 : p.value, false);
            ASSERT_NE(k, nullptr);
            // Writing the field directly puts the case's real value, NaN included, behind the
            // check made when the key was added.
            k->value = p.value;
            k->tangents[curve::tangent_right].mode = curve::Tangent_Mode::Linear;
        }
        // Among the cases only the one without keys expects 0.5, so for the others it also shows
        // that a value was written.
        sink->level = 0.5;
        evaluate_graph_at_time(ctx, c.t, false);
        EXPECT_EQ(sink->level, c.expected);
    }
}

TEST_F(Evaluation_Test, PinnedParameterFollowsModulatorsThroughItsBounds) {
    // The defaults describe a working source. Either flag alone takes the modulator out, as the
    // last rows with a source show.
    struct Source {
        f64 level;
        bool disabled = false;
        bool on = true;
    };
    struct Case {
        const char *name;
        std::vector<Source> sources;
        // An output o is normalised as (o + 1) / 2 and placed between these bounds, which may run
        // backwards: 0.5 becomes 0.75, and in (0.8, 0.2) that is 0.8 - 0.75 * 0.6 = 0.35. Two
        // outputs of 0.6 add up to 1.2, beyond the range, and end at the upper bound.
        Bounds bounds;
        f64 expected;  // the sink's level (its bounds are 0..1)
    };
    const Case cases[] = {
        {"output 0: the middle", {{0}}, {0, 1}, 0.5},
        {"output 0 within (0.2, 0.4)", {{0}}, {0.2, 0.4}, 0.3},
        {"output -1: the lower bound", {{-1}}, {0.2, 0.4}, 0.2},
        {"output +1: the upper bound", {{1}}, {0.2, 0.4}, 0.4},
        {"two sources add, then clamp", {{0.6}, {0.6}}, {0, 1}, 1},
        {"reversed bounds", {{0.5}}, {0.8, 0.2}, 0.35},
        {"a disabled source is skipped", {{0.5, true}, {0}}, {0, 1}, 0.5},
        {"only a disabled source: unchanged", {{0.5, true}}, {0, 1}, 0.125},
        {"only a switched-off source: unchanged", {{0.5, false, false}}, {0, 1}, 0.125},
        {"no source: unchanged", {}, {0, 1}, 0.125},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new sink and pin for each case keep the links and bounds of earlier cases out of the
        // result.
        Node_Sink *sink = make_sink();
        Input_Pin *pin = nullptr;
        ASSERT_EQ(add_parameter_pin(base(sink), 0, &pin), Error::None);
        ASSERT_EQ(set_component_modulation_bounds(base(sink), 0, 0, c.bounds), Error::None);
        for (const Source &s : c.sources) {
            Node_Mod *m = make_mod(s.level);
            m->node.disabled = s.disabled;
            m->node.on = s.on;
            link_pin(m->node.outputs[0], pin);
        }
        // No mapped output in the table gives 0.125, so finding it afterwards means the parameter
        // was left alone.
        sink->level = 0.125;
        evaluate_graph_at_time(ctx, 0, false);
        EXPECT_NEAR(sink->level, c.expected, 1e-12);
    }
    // A node without a modulator procedure is no source.
    Node_Sink *sink = make_sink();
    Input_Pin *pin = nullptr;
    ASSERT_EQ(add_parameter_pin(base(sink), 0, &pin), Error::None);
    // The link itself exists, so it is the source's missing procedure that keeps the level as it
    // was.
    link_pin(make_source()->node.outputs[SOURCE_OUT], pin);
    sink->level = 0.125;
    evaluate_graph_at_time(ctx, 0, false);
    EXPECT_EQ(sink->level, 0.125);
}

TEST_F(Evaluation_Test, ModulatedVectorsAndColours) {
    Node_Test *t = make_test_node();
    Node_Mod *m = make_mod(0.5);  // output (0.5, 0.25, -0.5): normalised (0.75, 0.625, 0.25)
    drive(base(t), P_Position, m);
    drive(base(t), P_Glow, m);
    // Preset to something other than 1, so the opaque alpha expected below must have been written
    // by the evaluation.
    t->glow[3] = 0.2;
    evaluate_graph_at_time(ctx, 0, false);
    // Each component is mapped by itself, -5 + 10 * n: 0.75 gives 2.5, 0.625 gives 1.25 and 0.25
    // gives -2.5. These numbers are exact in binary, which is why plain equality works.
    EXPECT_EQ(t->position, (std::array<f64, 3>{2.5, 1.25, -2.5}));  // bounds -5..5
    // An RGBA colour ends opaque.
    EXPECT_EQ(t->glow, (Color_Rgba_Gradient{0.75, 0.625, 0.25, 1}));
}

TEST_F(Evaluation_Test, EvaluationOrderFollowsDependencies) {
    // m1 -> m2.level -> m3.level -> sink.level, listed against the flow.
    Node_Sink *sink = make_sink();
    Node_Mod *m3 = make_mod(0);
    Node_Mod *m2 = make_mod(0);
    Node_Mod *m1 = make_mod(0.6);
    drive(base(sink), 0, m3);
    drive(base(m3), M_Level, m2);
    drive(base(m2), M_Level, m1);
    // m1 also drives a second parameter: its output is computed once all the same.
    drive(base(make_sink()), 0, m1);

    evaluate_graph_at_time(ctx, 1.5, false);
    EXPECT_NEAR(m2->level, 0.6, 1e-12);
    EXPECT_NEAR(m3->level, 0.6, 1e-12);
    // The modulators' level pins pass 0.6 on unchanged, since [-1, 1] maps to itself. The sink's
    // 0..1 turns it into (0.6 + 1) / 2 = 0.8. A wrong order would feed the initial 0 of m2 or m3
    // onwards and give 0.5.
    EXPECT_NEAR(sink->level, 0.8, 1e-12);
    for (Node_Mod *m : {m1, m2, m3}) {
        EXPECT_EQ(m->output_calls, 1);
        // update_from_time runs after modulation, with the time.
        EXPECT_EQ(m->seen_level, m->level);
        EXPECT_EQ(m->seen_time, 1.5);
    }
    evaluate_graph_at_time(ctx, 2, false);
    EXPECT_EQ(m1->output_calls, 2);  // a new cache per evaluation
}

TEST_F(Evaluation_Test, CyclesOfLinksTerminate) {
    // m1.level <- m2 and m2.level <- m1: validation refuses the second link, a file may not.
    Node_Mod *m1 = make_mod(0.7);
    Node_Mod *m2 = make_mod(-0.3);
    drive(base(m1), M_Level, m2);
    Input_Pin *p2 = nullptr;
    // The pin is made without a link, so that the checked call can be tried on it before link_pin
    // forces the same connection.
    ASSERT_EQ(add_parameter_pin(base(m2), M_Level, &p2), Error::None);
    EXPECT_EQ(link_pins_checked(m1->node.outputs[0], p2, false).message, "Connection would result in a cycle");
    // link_pin does not look for cycles, which is what lets the test build the state that the
    // checked call has just refused.
    link_pin(m1->node.outputs[0], p2);
    // m3 drives its own level.
    Node_Mod *m3 = make_mod(0.9);
    drive(base(m3), M_Level, m3);

    evaluate_graph_at_time(ctx, 0, false);
    // The cycle is cut where it meets m2 again: that source gives 0, the middle of [-1, 1].
    EXPECT_EQ(m1->level, 0);
    EXPECT_EQ(m2->level, 0);
    EXPECT_EQ(m3->level, 0);
    // The walk over the loop ends too and names each parameter once. m1's own level is among them
    // because m1 reaches it through m2.
    EXPECT_THAT(get_modulated_parameters(base(m1)),
                UnorderedElementsAre(Parameter_Ref{base(m2), M_Level}, Parameter_Ref{base(m1), M_Level}));

    // A loop of passthrough pins resolves to nothing instead of recursing.
    Output_Pin *out = m2->node.outputs[0];
    Input_Pin loop;
    // `out` is made to pass through to `loop`, whose only link is `out` again, so following either
    // one never reaches a real source.
    loop.links = {out};
    set_pin_passthrough(out, &loop);
    std::vector<Pin *> resolved;
    collect_resolved_pins(&resolved, out);
    EXPECT_TRUE(resolved.empty());
    // The flag chooses the answer when nothing is found: null with false, the pin that was passed
    // in with true.
    EXPECT_EQ(resolve_passthrough_pin(out, false), nullptr);
    EXPECT_EQ(resolve_passthrough_pin(out, true), out);
    EXPECT_FALSE(is_pin_singleton(out));
    m1->level = 0.5;
    evaluate_graph_at_time(ctx, 0, false);
    EXPECT_EQ(m1->level, 0.5);  // its only source resolves to nothing
    // `loop` is a local variable and m2's output pin outlives it, so the pointer to it must be
    // dropped before the test returns.
    set_pin_passthrough(out, nullptr);
    loop.links.clear();
}

TEST_F(Evaluation_Test, HiddenParametersLoseTheirPinsAfterOneEvaluation) {
    Node_Layout *n = make_layout();
    Node_Mod *m = make_mod(0);
    drive(base(n), L_A, m);
    drive(base(n), L_B, m);
    evaluate_graph_at_time(ctx, 0, false);
    EXPECT_EQ(base(n)->parameter_pins.size(), 2u);

    n->layout = 1;  // "b" is no longer listed
    evaluate_graph_at_time(ctx, 0, false);
    // Losing the row removes the parameter's pin, its entry among the node's inputs and the
    // modulator's link to it, so the output goes from two links to one. "a" is still listed and
    // keeps all three.
    EXPECT_FALSE(base(n)->parameter_pins.contains(L_B));
    EXPECT_TRUE(base(n)->parameter_pins.contains(L_A));
    EXPECT_EQ(base(n)->inputs.size(), 1u);
    EXPECT_EQ(m->node.outputs[0]->links.size(), 1u);

    n->layout = 2;  // "b" only inside a tagged entry: still shown
    // The evaluation above removed the old pin of "b", so this call makes and links a new one.
    drive(base(n), L_B, m);
    evaluate_graph_at_time(ctx, 0, false);
    EXPECT_TRUE(base(n)->parameter_pins.contains(L_B));
}

TEST_F(Evaluation_Test, ModulatedParametersThroughChains) {
    Node_Mod *m1 = make_mod(0);
    Node_Mod *m2 = make_mod(0);
    Node_Sink *sink = make_sink();
    Node_Test *t = make_test_node();
    drive(base(m2), M_Level, m1);
    drive(base(sink), 0, m2);
    drive(base(t), P_Amount, m2);
    drive(base(t), P_Offset, m1);
    // Parameters driven directly (m2's level, P_Offset) and those reached through m2 are all
    // reported. The matcher ignores order but not duplicates.
    EXPECT_THAT(get_modulated_parameters(base(m1)),
                UnorderedElementsAre(Parameter_Ref{base(m2), M_Level}, Parameter_Ref{base(sink), 0},
                                     Parameter_Ref{base(t), P_Amount}, Parameter_Ref{base(t), P_Offset}));
    // The walk only goes downstream: P_Offset, driven by m1 alone, is absent here.
    EXPECT_THAT(get_modulated_parameters(base(m2)),
                UnorderedElementsAre(Parameter_Ref{base(sink), 0}, Parameter_Ref{base(t), P_Amount}));
    EXPECT_TRUE(get_modulated_parameters(base(make_mod(0))).empty());
}

}  // namespace
}  // namespace graph_test
