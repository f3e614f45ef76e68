// Normalised values through bounds and exponents, and bounds overrides.
#include "test_types.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace graph_test {
namespace {

using Bounds_Test = Graph_Fixture;

// Serves only as an input in the tables below. NaN compares unequal even to itself, so a row that
// expected it back could not pass EXPECT_NEAR.
constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();

// Each row is checked in both directions, so normalize_value and denormalize_value must be
// inverses as well as right on their own.
TEST(Mapping_Test, ValuesAndNormalisedValuesMapBothWays) {
    struct Case {
        Bounds bounds;
        f64 exponent;
        f64 value;
        f64 normalized;
    };
    // With a lower bound of 0 the normalised value is the root of the fraction: 25 in [0, 100]
    // with exponent 2 is sqrt(0.25) = 0.5. When the bounds straddle zero, the root is taken on
    // each side of zero separately: in [-10, 10] zero sits at 0.5, so 5 gives 0.5 + 0.5 *
    // sqrt(0.5) = 0.85355 and -5 gives the mirror image, 0.14645. With exponent 1 the mapping is
    // linear, so 0 in [-1, 3] is 1/4.
    const Case cases[] = {
        {{0, 100}, 2, 25, 0.5},
        {{0, 100}, 1, 50, 0.5},
        {{0, 200}, 2, 50, 0.5},
        {{0, 10}, 0, 5, 0.5},  // exponent 0 reads as 1
        {{2, 4}, 1, 3, 0.5},
        {{-1, 3}, 1, 0, 0.25},
        {{-1, 3}, 1, 1, 0.5},
        {{-1, 3}, 1, -1, 0},
        {{-1, 3}, 1, 3, 1},
        {{-10, 10}, 2, 5, 0.8535533905932737},
        {{-10, 10}, 2, -5, 0.1464466094067262},
        {{-10, 10}, 2, 0, 0.5},
        {{-50, 50}, 1, 25, 0.75},
        {{-50, 50}, 1, 0, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.bounds[0] << ", " << c.bounds[1] << "] ^" << c.exponent << " " << c.value);
        EXPECT_NEAR(normalize_value(c.bounds, c.exponent, c.value), c.normalized, 1e-15);
        // The tolerance is looser than for the normalised value because results here reach 50,
        // where rounding errors are larger in absolute terms.
        EXPECT_NEAR(denormalize_value(c.bounds, c.exponent, c.normalized), c.value, 1e-12);
    }
    // Zero in a two-sided range is exact both ways.
    EXPECT_EQ(denormalize_value({-1, 3}, 1, 0.25), 0.0);
}

TEST(Mapping_Test, OutOfRangeInputsAndDegenerateBounds) {
    struct Case {
        const char *name;
        Bounds bounds;
        f64 exponent;
        f64 input;
        f64 expected;
        // Picks the direction. When true, input is a normalised value and expected is in the
        // parameter's own units; when false it is the other way round.
        bool denormalize;
    };
    // The two directions treat out-of-range input differently. Denormalising clamps to [0, 1]
    // first, so 1.5 gives 100, while normalising extrapolates, so 150 in [0, 100] gives 1.5. Below
    // zero the root keeps the sign: -25 with exponent 2 gives -sqrt(0.25) = -0.5, not NaN. Equal
    // bounds have no width to divide by, hence the fixed answers 0 and the bound itself.
    const Case cases[] = {
        {"above 1 reads as 1", {0, 100}, 1, 1.5, 100, true},
        {"below 0 reads as 0", {0, 100}, 1, -0.5, 0, true},
        {"not a number reads as 0", {-1, 3}, 1, nan, -1, true},
        {"values above the range extrapolate", {0, 100}, 1, 150, 1.5, false},
        {"values below a range from zero stay finite", {0, 100}, 2, -25, -0.5, false},
        {"equal bounds normalise to 0", {3, 3}, 2, 7, 0, false},
        {"equal bounds denormalise to the bound", {3, 3}, 2, 0.7, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f64 got = c.denormalize ? denormalize_value(c.bounds, c.exponent, c.input)
                                : normalize_value(c.bounds, c.exponent, c.input);
        EXPECT_NEAR(got, c.expected, 1e-12);
    }
}

TEST_F(Bounds_Test, ComponentsThroughTheirDescriptors) {
    struct Case {
        const char *name;
        i64 index;
        i64 component;
        f64 normalized;
        // Reads the struct member directly, so what the setter stored is checked without relying
        // on the getter that is tested further down.
        std::function<f64(const Node_Test *)> field;
        f64 stored;
    };
    // Enumerations run downwards: the top band belongs to enumerator 0. With three of them, 0.7
    // lies above 2/3 and gives 0, 0.5 gives 1, and 0.2 lies below 1/3 and gives 2. NaN reads as 0
    // and so lands in the lowest band. Booleans switch on at exactly 0.5.
    const Case cases[] = {
        {"exponent 2", P_Amount, 0, 0.5, [](auto *t) { return t->amount; }, 25},
        {"two-sided", P_Offset, 0, 0.8535533905932737, [](auto *t) { return t->offset; }, 5},
        {"two-sided negative", P_Offset, 0, 0.1464466094067262, [](auto *t) { return t->offset; }, -5},
        {"integer", P_Count, 0, 0.5, [](auto *t) { return t->count.value; }, 5},
        {"vector component", P_Position, 2, 0.75, [](auto *t) { return t->position[2]; }, 2.5},
        {"colour (bounds forced to [0, 1])", P_Tint, 1, 0.3, [](auto *t) { return t->tint[1]; }, 0.3},
        {"exponent 0.5", P_Gain, 0, 0.5, [](auto *t) { return t->settings.gain; }, std::sqrt(0.5)},
        {"dimensions", P_Size, 1, 0, [](auto *t) { return t->size[1].value; }, 1},
        {"range maximum", P_Range, 1, 1, [](auto *t) { return t->range[1]; }, 10},
        {"bool at one half", P_Enabled, 0, 0.5, [](auto *t) { return f64(t->enabled); }, 1},
        {"bool below one half", P_Enabled, 0, 0.49, [](auto *t) { return f64(t->enabled); }, 0},
        {"bool array component", P_Axes, 1, 1, [](auto *t) { return f64(t->axes[1]); }, 1},
        {"enumeration at 0", P_Mode, 0, 0, [](auto *t) { return f64(t->mode); }, 2},
        {"enumeration at 0.2", P_Mode, 0, 0.2, [](auto *t) { return f64(t->mode); }, 2},
        {"enumeration at 0.5", P_Mode, 0, 0.5, [](auto *t) { return f64(t->mode); }, 1},
        {"enumeration at 0.7", P_Mode, 0, 0.7, [](auto *t) { return f64(t->mode); }, 0},
        {"enumeration at 1", P_Mode, 0, 1, [](auto *t) { return f64(t->mode); }, 0},
        {"enumeration ignores the component", P_Waveform_1, 3, 1, [](auto *t) { return f64(t->waveforms[1]); }, 0},
        {"enumeration from NaN", P_Wide, 0, nan, [](auto *t) { return f64(t->wide); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh node for each row, so a value written by an earlier row cannot make a later one
        // pass.
        Node_Test *t = make_test_node();
        ASSERT_EQ(set_component_from_normalized_f64(&t->node, c.index, c.component, c.normalized), Error::None);
        EXPECT_NEAR(c.field(t), c.stored, 1e-12);
        // Starts outside the range of expected results, so a getter that returned None without
        // writing would be noticed.
        f64 back = -1;
        ASSERT_EQ(get_component_as_normalized_f64(&t->node, c.index, c.component, &back), Error::None);
        if (get_parameter_storage_kind(&t->node, c.index) == Storage_Kind::Enum) {
            // Back as the centre of the enumerator's band.
            i64 n = static_cast<i64>(get_parameter_enum_names(&t->node, c.index).size());
            // The round trip does not return the input, because a whole band maps to one
            // enumerator. Writing 0 stores 2 of three, which reads back as 1 - 2.5 / 3 = 1/6.
            EXPECT_NEAR(back, 1 - (c.stored + 0.5) / f64(n), 1e-12);
        } else if (get_parameter_storage_kind(&t->node, c.index) <= Storage_Kind::Bool4) {
            // Booleans lose the input as well: 0.49 is stored as false and reads back as 0. The
            // comparison above relies on the boolean kinds being ordered up to Bool4 in
            // Storage_Kind.
            EXPECT_EQ(back, c.stored);
        } else {
            // Only continuous kinds come here, where nothing is rounded to a band. The NaN row
            // must stay an enumeration, since NaN could not match here.
            EXPECT_NEAR(back, c.normalized, 1e-12);
        }
    }
    // Three enumerators: 0, 1 and 2 are the centres of their bands.
    Node_Test *t = make_test_node();
    // Indexed by enumerator and therefore descending: 0 reads as 1 - 0.5 / 3 = 5/6.
    const f64 centres[] = {5.0 / 6, 0.5, 1.0 / 6};
    for (i64 v = 0; v < 3; v++) {
        ASSERT_EQ(set_parameter_enum_value(&t->node, P_Mode, v), Error::None);
        f64 x = 0;
        ASSERT_EQ(get_component_as_normalized_f64(&t->node, P_Mode, 0, &x), Error::None);
        EXPECT_NEAR(x, centres[v], 1e-15);
    }
}

TEST_F(Bounds_Test, BadComponentsAndKindsWithoutANormalisedFormAreRefused) {
    struct Case {
        const char *name;
        i64 index;
        i64 component;
        Error error;
    };
    const Case cases[] = {
        {"second component of a number", P_Amount, 1, Error::Bad_Component},
        {"fourth component of a vector", P_Position, 3, Error::Bad_Component},
        {"negative component", P_Tint, -1, Error::Bad_Component},
        {"past a bool array", P_Axes, 3, Error::Bad_Component},
        {"a string", P_Title, 0, Error::Unhandled_Generic_Type},
        {"four integers", P_Quad, 0, Error::Unhandled_Generic_Type},
        {"no such parameter", P_Count_Of_Test_Params, 0, Error::Bad_Parameter_Index},
        {"exposed index", FIRST_EXPOSED_PARAMETER_INDEX + 3, 0, Error::Exposed_Parameter_Not_Found},
    };
    // One node serves all rows, because a refused call must leave it unchanged.
    Node_Test *t = make_test_node();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the raw bytes from amount up to, but not including, title. This depends on amount
        // being declared before title; a member outside that span is not covered by the
        // comparison.
        std::vector<u8> snapshot(reinterpret_cast<u8 *>(&t->amount), reinterpret_cast<u8 *>(&t->title));
        // No normalised value is 123, so finding it afterwards shows that the refused getter left
        // its output alone.
        f64 x = 123;
        EXPECT_EQ(get_component_as_normalized_f64(&t->node, c.index, c.component, &x), c.error);
        EXPECT_EQ(x, 123);
        EXPECT_EQ(set_component_from_normalized_f64(&t->node, c.index, c.component, 0.25), c.error);
        std::vector<u8> after(reinterpret_cast<u8 *>(&t->amount), reinterpret_cast<u8 *>(&t->title));
        EXPECT_EQ(after, snapshot);
    }
    std::array<f64, 4> all;
    EXPECT_EQ(get_parameter_normalized_components(&t->node, P_Title, &all), Error::Unhandled_Generic_Type);
    EXPECT_EQ(get_parameter_normalized_components(&t->node, -3, &all), Error::Bad_Parameter_Index);
    const f64 some[] = {0.5};
    EXPECT_EQ(set_parameter_from_normalized_components(&t->node, P_Count_Of_Test_Params, some), Error::Bad_Parameter_Index);
}

TEST_F(Bounds_Test, AllComponentsAtOnce) {
    Node_Test *t = make_test_node();
    t->position = {-5, 0, 5};
    std::array<f64, 4> all;
    ASSERT_EQ(get_parameter_normalized_components(&t->node, P_Position, &all), Error::None);
    // Position has three components in [-5, 5]; the unused fourth slot is filled with 0, although
    // the array started uninitialised.
    EXPECT_EQ(all, (std::array{0.0, 0.5, 1.0, 0.0}));
    // A bool array has one component as far as the whole-parameter view goes.
    t->axes = {true, true, true};
    ASSERT_EQ(get_parameter_normalized_components(&t->node, P_Axes, &all), Error::None);
    EXPECT_EQ(all, (std::array{1.0, 0.0, 0.0, 0.0}));
    // Fewer values than components set only those.
    const f64 two[] = {0.5, 0.25};
    ASSERT_EQ(set_parameter_from_normalized_components(&t->node, P_Glow, two), Error::None);
    EXPECT_EQ(t->glow[0], 0.5);
    EXPECT_EQ(t->glow[1], 0.25);
    EXPECT_EQ(t->glow[3], 1.0);
    const f64 many[] = {1, 1, 1, 1, 1, 1};
    // Surplus values are ignored, not refused: only the first 1 applies, giving the upper bound
    // 100.
    ASSERT_EQ(set_parameter_from_normalized_components(&t->node, P_Amount, many), Error::None);
    EXPECT_EQ(t->amount, 100.0);
}

// Adds keys (normalised values) to lane 0 of a parameter's automation.
Automation *automate(Node *node, i64 index, std::initializer_list<f64> values) {
    Automation *a = &node->parameter_automation[index];
    f64 time = 0;
    // Keys get the times 0, 1, 2 and so on, so no two collide and their order is that of the
    // arguments.
    for (f64 v : values) curve::add_key_to_array(&a->lanes[0].keys, time++, v, false);
    return a;
}

// The values returned are still normalised, so they mean something only together with the
// parameter's current bounds and exponent.
std::vector<f64> key_values(const Automation *a) {
    std::vector<f64> out;
    for (const auto &k : a->lanes[0].keys) out.push_back(k->value);
    return out;
}

TEST_F(Bounds_Test, OverridesReplaceTheDescriptorsBoundsAndResetsRemoveThem) {
    Node_Test *t = make_test_node();
    Node *n = &t->node;
    Bounds b;
    Bounds result;
    // The last argument receives the bounds that were actually put in force, which can differ from
    // the ones requested, as later steps show.
    ASSERT_EQ(set_parameter_bounds(n, P_Amount, Bounds{0, 50}, false, &result), Error::None);
    EXPECT_EQ(result, (Bounds{0, 50}));
    EXPECT_TRUE(has_parameter_bounds_override(n, P_Amount));
    ASSERT_EQ(get_parameter_bounds(n, P_Amount, &b), Error::None);
    EXPECT_EQ(b, (Bounds{0, 50}));
    f64 x = 0;
    ASSERT_EQ(normalize_parameter_value(n, P_Amount, 25, &x), Error::None);
    // The override replaces the range but keeps the descriptor's exponent 2: 25 of 50 gives
    // sqrt(0.5), where the descriptor's [0, 100] would give 0.5.
    EXPECT_NEAR(x, std::sqrt(0.5), 1e-15);
    ASSERT_EQ(denormalize_parameter_value(n, P_Amount, 1, &x), Error::None);
    EXPECT_EQ(x, 50);

    // Without automation a reset removes the override.
    ASSERT_EQ(set_parameter_bounds(n, P_Amount, std::nullopt, false, &result), Error::None);
    EXPECT_EQ(result, (Bounds{0, 100}));
    EXPECT_FALSE(has_parameter_bounds_override(n, P_Amount));

    // With keys beyond the descriptor's range, the reset keeps an override wide enough.
    ASSERT_EQ(set_parameter_bounds(n, P_Count, Bounds{0, 20}, false), Error::None);
    Automation *a = automate(n, P_Count, {1.0, 0.25});  // stored 20 and 5
    ASSERT_EQ(set_parameter_bounds(n, P_Count, std::nullopt, false, &result), Error::None);
    // The descriptor's range is [0, 10], in which the key stored as 20 would not fit. The reset
    // therefore ends at [0, 20], and the normalised keys stay as they were.
    EXPECT_EQ(result, (Bounds{0, 20}));
    EXPECT_TRUE(has_parameter_bounds_override(n, P_Count));
    EXPECT_THAT(key_values(a), testing::ElementsAre(testing::DoubleNear(1.0, 1e-12), testing::DoubleNear(0.25, 1e-12)));

    EXPECT_EQ(set_parameter_bounds(n, P_Count_Of_Test_Params, Bounds{0, 1}, false), Error::Bad_Parameter_Index);
    // A refused call must not leave an override entry behind for the bad index.
    EXPECT_FALSE(has_parameter_bounds_override(n, P_Count_Of_Test_Params));
}

TEST_F(Bounds_Test, KeysKeepTheirValuesAcrossABoundsChange) {
    Node_Test *t = make_test_node();
    Node *n = &t->node;
    Automation *a = automate(n, P_Amount, {0.5, 1.0});  // exponent 2: stored 25 and 100
    ASSERT_EQ(set_parameter_bounds(n, P_Amount, Bounds{0, 400}, false), Error::None);
    // Keys are held normalised, so they have to be rewritten when the bounds change, or the curve
    // would change its real values. Under [0, 400] with exponent 2, 25 becomes sqrt(25 / 400) =
    // 0.25 and 100 becomes sqrt(100 / 400) = 0.5.
    EXPECT_THAT(key_values(a), testing::ElementsAre(testing::DoubleNear(0.25, 1e-12), testing::DoubleNear(0.5, 1e-12)));
    // Narrowing without clamping widens the new bounds to the keys.
    Bounds result;
    ASSERT_EQ(set_parameter_bounds(n, P_Amount, Bounds{0, 50}, false, &result), Error::None);
    // The key stored as 100 does not fit in the requested [0, 50], so the upper bound grows to
    // 100.
    EXPECT_EQ(result, (Bounds{0, 100}));
}

TEST_F(Bounds_Test, ClampingBringsValuesAndKeysInside) {
    Node_Test *t = make_test_node();
    Node *n = &t->node;
    t->count = 5;
    Automation *a = automate(n, P_Count, {0.9, 0.1, 0.3});  // [0, 10], exponent 1: 9, 1, 3
    Bounds result;
    // Passing true clamps values and keys to the new bounds, so the bounds are taken as requested
    // instead of being widened.
    ASSERT_EQ(set_parameter_bounds(n, P_Count, Bounds{2, 4}, true, &result), Error::None);
    EXPECT_EQ(t->count.value, 4.0);
    EXPECT_EQ(result, (Bounds{2, 4}));
    EXPECT_EQ(n->parameter_bounds_overrides.at(P_Count), (Bounds{2, 4}));
    std::vector<f64> stored;
    // The keys were renormalised to the new range, so they are converted back with [2, 4], not the
    // old [0, 10].
    for (f64 k : key_values(a)) stored.push_back(denormalize_value({2, 4}, 1, k));
    // Clamped keys stop 1e-7 inside the bounds, while the parameter's own value lands exactly on
    // 4. The key at 3 already fits and keeps its value.
    EXPECT_THAT(stored, testing::ElementsAre(testing::DoubleNear(4 - 1e-7, 1e-12), testing::DoubleNear(2 + 1e-7, 1e-12),
                                             testing::DoubleNear(3, 1e-12)));

    // Not-a-number components become the lower bound; non-numeric parameters are refused.
    t->position = {nan, 9, -9};
    ASSERT_EQ(clamp_parameter_to_bounds(n, P_Position, Bounds{-1, 1}), Error::None);
    EXPECT_EQ(t->position, (std::array{-1.0, 1.0, -1.0}));
    EXPECT_EQ(clamp_parameter_to_bounds(n, P_Title, Bounds{0, 1}), Error::Not_Numeric);
    EXPECT_EQ(t->title, "untitled");
}

TEST_F(Bounds_Test, WideningTakesInEveryStoredComponent) {
    Node_Test *t = make_test_node();
    Node *n = &t->node;
    t->range = Min_Max_Float{-3, 12};  // bounds [0, 10]
    t->amount = 150;                   // bounds [0, 100]
    t->position = {nan, 1, 2};         // inside [-5, 5]; NaN ignored
    // An override is created only where a stored value lies outside the current bounds, and only
    // the exceeded side moves: 150 turns [0, 100] into [0, 150], while -3 and 12 move both sides
    // of [0, 10].
    widen_bounds_to_values(n);
    EXPECT_EQ(n->parameter_bounds_overrides.at(P_Range), (Bounds{-3, 12}));
    EXPECT_EQ(n->parameter_bounds_overrides.at(P_Amount), (Bounds{0, 150}));
    EXPECT_FALSE(has_parameter_bounds_override(n, P_Position));
    EXPECT_FALSE(has_parameter_bounds_override(n, P_Offset));
    EXPECT_EQ(t->range[0], -3.0);  // values are not clamped
}

}  // namespace
}  // namespace graph_test
