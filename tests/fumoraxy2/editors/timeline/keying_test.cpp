// Keying parameters from their values, lane questions and the key selection.
#include "timeline_fixture.h"

namespace timeline_test {
namespace {

using Keying = Timeline_Graph;

// A key within 1/120 s, about 0.00833, on either side of the new time is updated instead of joined
// by a second one: 0.008 away is inside, 0.009 outside. Each case gets a new node, so keys from an
// earlier case cannot fall into the window.
TEST_F(Keying, KeyingAgainInsideTheSnapWindowUpdatesTheKey) {
    struct Case {
        f64 second_time;
        usize keys;  // after the second keying
    };
    const Case cases[] = {
        {1.000, 1},
        {1.008, 1},  // 0.008 <= 1/120
        {0.992, 1},
        {1.009, 2},
        {0.991, 2},
        {2.000, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.second_time);
        graph::Node_Constant *n = automated_constant(C_Single);
        n->value_single = 0;
        set_parameter_key(&n->node, C_Single, 1.0, 0);
        n->value_single = 50;
        set_parameter_key(&n->node, C_Single, c.second_time, 0);
        const curve::Key_Array &keys = lane(&n->node, C_Single, 0).keys;
        ASSERT_EQ(keys.size(), c.keys);
        // When the key is reused it takes the new value, (50 + 100) / 200 = 0.75, but keeps its
        // old time even if keyed at 1.008. Repeated keying therefore cannot make it drift.
        if (c.keys == 1) {
            EXPECT_DOUBLE_EQ(keys[0]->position, 1.0);  // the position stays
            EXPECT_DOUBLE_EQ(keys[0]->value, 0.75);    // 50 in [-100, 100]
        }
    }
}

TEST_F(Keying, OfSeveralKeysInTheWindowTheLastInTheLaneIsUpdated) {
    graph::Node_Constant *n = automated_constant(C_Single);
    curve::Key_Array &keys = lane(&n->node, C_Single, 0).keys;
    // Added directly because set_parameter_key would have merged two keys just 0.005 apart. From
    // 1.001 the first is nearer, at 0.001 against 0.004, yet the later one is updated: position in
    // the lane decides, not distance.
    curve::add_key_to_array(&keys, 1.000, 0.1, false);
    curve::add_key_to_array(&keys, 1.005, 0.2, false);
    n->value_single = 100;
    set_parameter_key(&n->node, C_Single, 1.001, 0);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_DOUBLE_EQ(keys[0]->value, 0.1);
    EXPECT_DOUBLE_EQ(keys[1]->value, 1.0);
}

// Values are stored normalised to the bounds [-100, 100]: -100 becomes 0, 0 becomes 0.5 and 50
// becomes 0.75. The parameter has three components, so the fourth lane stays empty even when -1
// asks for every component.
TEST_F(Keying, ComponentMinusOneKeysEveryComponentAtOneTime) {
    graph::Node_Constant *n = automated_constant(C_Value);
    n->value = {-100, 0, 50};
    set_parameter_key(&n->node, C_Value, 2.5, -1);
    const f64 expected[] = {0, 0.5, 0.75};
    for (i64 c = 0; c < 3; c++) {
        const curve::Key_Array &keys = lane(&n->node, C_Value, c).keys;
        ASSERT_EQ(keys.size(), 1u) << c;
        EXPECT_DOUBLE_EQ(keys[0]->position, 2.5);
        EXPECT_DOUBLE_EQ(keys[0]->value, expected[c]);
    }
    EXPECT_TRUE(lane(&n->node, C_Value, 3).keys.empty());
    // One component alone touches only its lane.
    n->value = {100, 100, 100};
    // All three values changed, but keying component 1 leaves lane 0 at its old 0.
    set_parameter_key(&n->node, C_Value, 2.5, 1);
    EXPECT_DOUBLE_EQ(lane(&n->node, C_Value, 0).keys[0]->value, 0);
    EXPECT_DOUBLE_EQ(lane(&n->node, C_Value, 1).keys[0]->value, 1);
}

TEST_F(Keying, BoolAndEnumerationKeysAreConstantNumbersTakeTheirNeighbours) {
    struct Case {
        i64 index;
        bool stepped;
    };
    const Case cases[] = {{C_Mode, true}, {C_Checkbox, true}, {C_Single, false}, {C_Value, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        graph::Node_Constant *n = automated_constant(c.index);
        EXPECT_EQ(is_stepped_parameter(&n->node, c.index), c.stepped);
        curve::Key_Array &keys = lane(&n->node, c.index, 0).keys;
        if (!c.stepped) {
            // Gives the number parameters a Linear neighbour, so that the new key has a mode to
            // take over and can be told apart from the Constant that stepped parameters get.
            curve::Key *first = curve::add_key_to_array(&keys, 0, 0, false);
            first->tangents[0].mode = first->tangents[1].mode = curve::Tangent_Mode::Linear;
        }
        set_parameter_key(&n->node, c.index, 3, 0);
        // Time 3 is after the neighbour at 0, so the new key is the last in the lane; the
        // assertion on its position confirms that before the modes are compared.
        curve::Key *made = keys.back().get();
        ASSERT_DOUBLE_EQ(made->position, 3);
        auto want = c.stepped ? curve::Tangent_Mode::Constant : curve::Tangent_Mode::Linear;
        EXPECT_EQ(made->tangents[0].mode, want);
        EXPECT_EQ(made->tangents[1].mode, want);
    }
    // The checkbox keys 0 or 1, the mode its index mapping.
    graph::Node_Constant *n = automated_constant(C_Checkbox);
    n->value_checkbox = true;
    set_parameter_key(&n->node, C_Checkbox, 0, 0);
    EXPECT_DOUBLE_EQ(lane(&n->node, C_Checkbox, 0).keys[0]->value, 1);
}

// A lane is shown when it goes from no keys to one. Later keys leave the flag alone, so a lane the
// user has hidden stays hidden while keying continues.
TEST_F(Keying, OnlyTheFirstKeyOfALaneMakesItVisible) {
    graph::Node_Constant *n = automated_constant(C_Single);
    graph::Lane &l = lane(&n->node, C_Single, 0);
    ASSERT_FALSE(l.visible);
    set_parameter_key(&n->node, C_Single, 0, 0);
    EXPECT_TRUE(l.visible);
    l.visible = false;  // hidden by the user
    set_parameter_key(&n->node, C_Single, 1, 0);
    EXPECT_EQ(l.keys.size(), 2u);
    EXPECT_FALSE(l.visible);
}

// The upper bound has to grow before the value is normalised. With [0, 300] the key is 300 / 300 =
// 1.0; with the old [0, 100] it would have been 3.0, outside the stored range. Keying can
// therefore change a parameter's bounds as a side effect.
TEST_F(Keying, AValueOutsideTheBoundsIsKeyedAfterWideningThem) {
    graph::Node_Constant *n = automated_constant(C_Unsigned);
    n->value_unsigned_single = 300;  // bounds 0 to 100
    set_parameter_key(&n->node, C_Unsigned, 1, 0);
    graph::Bounds b{};
    ASSERT_EQ(graph::get_parameter_bounds(&n->node, C_Unsigned, &b), graph::Error::None);
    EXPECT_DOUBLE_EQ(b[1], 300);
    const curve::Key_Array &keys = lane(&n->node, C_Unsigned, 0).keys;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_DOUBLE_EQ(keys[0]->value, 1.0);
}

// Keying never creates automation by itself; a caller must add it first. The lane questions answer
// false for a parameter without automation instead of failing.
TEST_F(Keying, WithoutAutomationNothingIsKeyed) {
    auto *n = make<graph::Node_Constant>();
    set_parameter_key(&n->node, C_Single, 1, 0);
    set_parameter_key(&n->node, C_Value, 1, -1);
    EXPECT_TRUE(n->node.parameter_automation.empty());
    EXPECT_FALSE(is_lane_visible(&n->node, C_Single, 0));
    EXPECT_FALSE(are_all_lanes_visible(&n->node, C_Single));
    // A null node is accepted and ignored; the check is that the call returns.
    set_parameter_key(nullptr, 0, 0, -1);
}

// Uses a parameter with four components, so hiding the last lane catches a loop that stops at
// three. The other lanes still answer for themselves.
TEST_F(Keying, AllLanesVisibleNeedsEveryComponent) {
    auto *q = make<Node_Quad>();
    ASSERT_EQ(graph::add_parameter_automation(&q->node, 0), graph::Error::None);
    set_parameter_key(&q->node, 0, 0, -1);
    EXPECT_TRUE(are_all_lanes_visible(&q->node, 0));
    lane(&q->node, 0, 3).visible = false;
    EXPECT_FALSE(are_all_lanes_visible(&q->node, 0));
    EXPECT_TRUE(is_lane_visible(&q->node, 0, 2));
    EXPECT_FALSE(is_lane_visible(&q->node, 0, 3));
}

// The first node has two keys in each of three lanes and the second node has one, seven in total.
// Selecting lane 1 gives 2, adding the other node's key gives 3, and selecting everything gives 7,
// not 10.
TEST_F(Keying, SelectingKeysAddsLanesAndSelectAllReplaces) {
    graph::Node_Constant *a = automated_constant(C_Value);
    set_parameter_key(&a->node, C_Value, 0, -1);
    set_parameter_key(&a->node, C_Value, 1, -1);
    graph::Node_Constant *b = automated_constant(C_Single);
    set_parameter_key(&b->node, C_Single, 0, 0);
    auto selected = [&](const curve::Key *k) { return kui_selection::is_selected(state.key_selection, key_identity(k)); };

    // Lane 3 exists but holds no keys, so asking for it selects nothing and is not an error.
    select_automation_keys(&state, &a->node, C_Value, 3);  // a lane without keys
    EXPECT_TRUE(state.key_selection.selected.empty());
    select_automation_keys(&state, &a->node, C_Value, 1);
    EXPECT_EQ(state.key_selection.selected.size(), 2u);
    EXPECT_TRUE(selected(lane(&a->node, C_Value, 1).keys[1].get()));
    select_automation_keys(&state, &b->node, C_Single, -1);  // adds, never removes
    EXPECT_EQ(state.key_selection.selected.size(), 3u);

    select_all_automation_keys(&state);
    EXPECT_EQ(state.key_selection.selected.size(), 7u);
    for (i64 c = 0; c < 3; c++)
        for (const auto &k : lane(&a->node, C_Value, c).keys) EXPECT_TRUE(selected(k.get()));

    // A graph without automation leaves the selection empty.
    graph::remove_all_automation(&a->node);
    graph::remove_all_automation(&b->node);
    select_all_automation_keys(&state);
    EXPECT_TRUE(state.key_selection.selected.empty());
}

}  // namespace
}  // namespace timeline_test
