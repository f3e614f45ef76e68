// Parameter overrides: precedence and cycling, parameter pins, automation entries,
// randomisation and modulation bounds.
#include "eval_types.h"

#include <gmock/gmock.h>

#include <functional>

namespace graph_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Kind = Parameter_Override_Kind;

// Exercises the ways in which a parameter's own value can be overridden: by an input pin, an
// automation entry or a random range. Each kind is stored on the node by parameter index, so more
// than one can exist for the same parameter, and get_parameter_override reports the one in force.
// A pin also changes the node's input list, which is why many checks look at both. Each test
// builds its own nodes, and calls that can fail are checked by their returned Error.
class Override_Test : public Eval_Fixture {};

// The result holds views in the order of the inputs and copies no text, so it is to be used while
// the pins it was taken from are still there.
std::vector<std::string_view> input_labels(Node *node) {
    std::vector<std::string_view> out;
    for (Input_Pin *p : node->inputs) out.push_back(p->info->label);
    return out;
}

// One step goes from none to automation, to pin and back to none. When an override lies beneath a
// pin, removing the pin brings that override back instead of ending at none.
TEST_F(Override_Test, PrecedenceAndCyclingOfOverrideKinds) {
    struct Case {
        const char *name;
        std::function<void(Node *)> setup;
        // Takes two steps in one call: from none it passes over automation and lands on the pin,
        // and the passed automation leaves no entry behind.
        bool twice;
        Kind before, after;
        bool automation_after;  // an automation entry remains
    };
    // Adds a key so that the entry carries data whose loss would show. An ASSERT here returns only
    // from the lambda, so the calling test goes on after a failure.
    auto with_keyed_automation = [](Node *n) {
        ASSERT_EQ(add_parameter_automation(n, P_Amount), Error::None);
        curve::add_key_to_array(&n->parameter_automation[P_Amount].lanes[0].keys, 1, 0.5, false);
    };
    const Case cases[] = {
        {"none to automation", [](Node *) {}, false, Kind::None, Kind::Automation, true},
        {"automation to pin", [](Node *n) { (void)add_parameter_automation(n, P_Amount); }, false, Kind::Automation, Kind::Pin, false},
        {"pin to none", [](Node *n) { (void)add_parameter_pin(n, P_Amount); }, false, Kind::Pin, Kind::None, false},
        {"twice from none", [](Node *) {}, true, Kind::None, Kind::Pin, false},
        {"pin over automation keeps the automation",
         [&](Node *n) {
             // Adding the pin directly leaves the automation in place, so both exist when the
             // cycle starts. The step then takes away only the pin, and the kind reported becomes
             // Automation.
             with_keyed_automation(n);
             (void)add_parameter_pin(n, P_Amount);
         },
         false, Kind::Pin, Kind::Automation, true},
        {"randomisation to none", [](Node *n) { (void)add_parameter_randomization(n, P_Amount); }, false,
         Kind::Randomization, Kind::None, false},
        {"pin over randomisation", [](Node *n) {
             (void)add_parameter_randomization(n, P_Amount);
             (void)add_parameter_pin(n, P_Amount);
         }, false, Kind::Pin, Kind::Randomization, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new node for each case, so no override of an earlier case can change the starting
        // kind.
        Node *n = base(make_test_node());
        c.setup(n);
        EXPECT_EQ(get_parameter_override(n, P_Amount), c.before);
        ASSERT_EQ(cycle_parameter_override(n, P_Amount, c.twice), Error::None);
        EXPECT_EQ(get_parameter_override(n, P_Amount), c.after);
        // Checked apart from the kind, because an automation entry can exist while a pin hides it.
        EXPECT_EQ(n->parameter_automation.contains(P_Amount), c.automation_after);
        EXPECT_EQ(n->parameter_pins.contains(P_Amount), c.after == Kind::Pin);
        // A pin that went away took its input with it.
        EXPECT_EQ(n->inputs.size(), c.after == Kind::Pin ? 2u : 1u);
    }
    // The automation under a removed pin still has its key.
    Node *n = base(make_test_node());
    with_keyed_automation(n);
    ASSERT_EQ(add_parameter_pin(n, P_Amount), Error::None);
    ASSERT_EQ(cycle_parameter_override(n, P_Amount, false), Error::None);
    EXPECT_EQ(n->parameter_automation[P_Amount].lanes[0].keys.size(), 1u);
}

// A bad index gives an error from the calls that add or cycle, but plain None from the query. The
// empty map matters because a cycle from none would otherwise have left an automation entry.
TEST_F(Override_Test, BadIndexIsRefusedWithoutChanges) {
    Node *n = base(make_test_node());
    EXPECT_EQ(cycle_parameter_override(n, 999, false), Error::Bad_Parameter_Index);
    EXPECT_EQ(add_parameter_pin(n, -1), Error::Bad_Parameter_Index);
    EXPECT_EQ(add_parameter_randomization(n, 999), Error::Bad_Parameter_Index);
    EXPECT_EQ(get_parameter_override(n, 999), Kind::None);
    EXPECT_TRUE(n->parameter_automation.empty());
    EXPECT_EQ(n->inputs.size(), 1u);
    // Removing what does not exist is no error: the result is false and nothing changes.
    EXPECT_FALSE(remove_parameter_pin(n, P_Amount));
    EXPECT_FALSE(remove_parameter_automation(n, P_Amount));
}

// The value type decides what may be linked. Numbers, single bools and enumerations take
// modulation only, and the two colour cases each take one more type. Text, bool triples and the
// integer quad still get a pin, but with an empty list of types.
TEST_F(Override_Test, ParameterPinAcceptsTypesByValueType) {
    struct Case {
        i64 index;
        std::vector<Type_Id> types;
        bool singleton;
    };
    const std::vector<Type_Id> mod = {type_id<Node_Mod>()};
    const std::vector<Type_Id> colour = {type_id<Node_Mod>(), type_id<Node_Source>()};
    const std::vector<Type_Id> gradient = {type_id<Node_Mod>(), type_id<Node_Sink>()};
    const Case cases[] = {
        {P_Glow, gradient, true},  // Color_Rgba_Gradient
        {P_Tint, colour, false},   // Color_Rgb
        {P_Amount, mod, false},    {P_Count, mod, false},  {P_Position, mod, false},
        {P_Enabled, mod, false},   {P_Mode, mod, false},   {P_Range, mod, false},
        {P_Title, {}, false},      {P_Axes, {}, false},    {P_Quad, {}, false},
    };
    // The same node collects the pins of all cases, so each one is added beside those made before
    // it.
    Node *n = base(make_test_node());
    for (const Case &c : cases) {
        SCOPED_TRACE(get_parameter_info(n, c.index)->name);
        Input_Pin *pin = nullptr;
        ASSERT_EQ(add_parameter_pin(n, c.index, &pin), Error::None);
        ASSERT_NE(pin, nullptr);
        const Pin_Info_Base *info = pin->info;
        EXPECT_THAT(std::vector<Type_Id>(info->compatible_types.begin(), info->compatible_types.end()),
                    ElementsAreArray(c.types));
        EXPECT_EQ(info->singleton, c.singleton);
        // The pin stores the parameter index plus one: parameter 7 is kept as 8. Code that goes
        // from a pin back to its parameter has to subtract one.
        EXPECT_EQ(info->param_idx, c.index + 1);
        EXPECT_EQ(info->label, get_parameter_info(n, c.index)->label);
        EXPECT_EQ(info->description, "Parameter override");
        EXPECT_TRUE(info->unique);
        EXPECT_EQ(pin->parent, n);
    }
}

// Pins are sorted by parameter index, not by the time they were added: 7 is added first and 2
// second, yet the inputs end as In, 2, 7.
TEST_F(Override_Test, ParameterPinsFollowTheOwnInputsInParameterOrder) {
    Node *n = base(make_test_node());
    Input_Pin *p7 = nullptr, *p2 = nullptr, *again = nullptr;
    ASSERT_EQ(add_parameter_pin(n, 7, &p7), Error::None);
    ASSERT_EQ(add_parameter_pin(n, 2, &p2), Error::None);
    ASSERT_EQ(add_parameter_pin(n, 7, &again), Error::None);  // already pinned: the same pin
    EXPECT_EQ(again, p7);
    // The first element is matched with itself, so this fixes the count and the order of the two
    // pins. The label check after it shows that the node's own input still comes first.
    EXPECT_THAT(n->inputs, ElementsAre(n->inputs[0], p2, p7));
    EXPECT_EQ(input_labels(n)[0], "In");

    // Removing a linked pin unlinks it at the other end too.
    Node_Mod *mod = make_mod(0.5);
    link_pin(mod->node.outputs[0], p2);
    ASSERT_EQ(mod->node.outputs[0]->links.size(), 1u);
    // p2 must not be used from here on. The link is also held in the output's list, so that list
    // has to be emptied too or it would keep an entry for a removed pin.
    EXPECT_TRUE(remove_parameter_pin(n, 2));
    EXPECT_TRUE(mod->node.outputs[0]->links.empty());
    EXPECT_THAT(n->inputs, ElementsAre(n->inputs[0], p7));
    EXPECT_FALSE(remove_parameter_pin(n, 2));
    EXPECT_EQ(get_parameter_override(n, 2), Kind::None);
}

TEST_F(Override_Test, AutomationEntriesAndTheirKeys) {
    Node *n = base(make_test_node());
    ASSERT_EQ(add_parameter_automation(n, P_Position), Error::None);
    Automation &a = n->parameter_automation[P_Position];
    EXPECT_FALSE(a.disabled);
    EXPECT_FALSE(a.ignored);
    for (const Lane &lane : a.lanes) {
        EXPECT_TRUE(lane.keys.empty());
        EXPECT_FALSE(lane.visible);
        EXPECT_EQ(lane.loop_mode, curve::Key_Loop_Mode::None);
    }
    // The keys are added out of order on purpose, lane 2 before lane 0 and position 1 before
    // position 0. get_all must list them by lane first and by position within a lane.
    curve::Key *k20 = curve::add_key_to_array(&a.lanes[2].keys, 0, 0.1, false);
    curve::Key *k01 = curve::add_key_to_array(&a.lanes[0].keys, 1, 0.2, false);
    curve::Key *k00 = curve::add_key_to_array(&a.lanes[0].keys, 0, 0.3, false);
    // Adding again keeps the keys.
    ASSERT_EQ(add_parameter_automation(n, P_Position), Error::None);
    std::vector<curve::Key *> keys;
    get_all(n, P_Position, &keys);
    // Compares pointers, so adding the automation a second time has to keep the very same key
    // objects, not equal copies.
    EXPECT_THAT(keys, ElementsAre(k00, k01, k20));
    keys.clear();
    get_all(n, P_Amount, &keys);
    EXPECT_TRUE(keys.empty());

    ASSERT_EQ(add_parameter_automation(n, P_Amount), Error::None);
    remove_all_automation(n);
    EXPECT_TRUE(n->parameter_automation.empty());
}

// The low 53 bits of r, divided by 2^53, give u in [0, 1), and the result is lo + u (hi - lo). For
// r = 2^52, u is 1/2 and 0.2 + 0.5 * 0.4 = 0.4. A reversed range does not interpolate backwards
// but returns lo.
TEST_F(Override_Test, RandomValueInRange) {
    struct Case {
        u64 r;
        f64 lo, hi, expected;
    };
    const Case cases[] = {
        {0, 0, 1, 0},
        {u64{1} << 52, 0.2, 0.6, 0.4},                // u = 1/2
        {~u64{0}, 0, 1, 1 - 0x1p-53},                 // the largest draw stays below 1
        {~u64{0} << 53, 0, 1, 0},                     // only the low 53 bits count
        {12345, 0.25, 0.25, 0.25},                    // an empty range
        {~u64{0}, 0.9, 1.0, 0.9999999999999998},      // rounds to hi: moved below it
        {u64{1} << 52, 0.8, 0.2, 0.8},                // a reversed range gives lo
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(core::format("r=%v lo=%v hi=%v", c.r, c.lo, c.hi));
        // The comparison is exact, so rearranging the formula can fail here through a different
        // last bit.
        EXPECT_EQ(random_value_in_range(c.r, c.lo, c.hi), c.expected);
    }
}

TEST_F(Override_Test, RandomisationRepeatsWithTheSameSeed) {
    auto draw = [&](u64 seed) {
        Node *n = base(make_test_node());
        EXPECT_EQ(add_parameter_randomization(n, P_Position), Error::None);
        // Narrows component 1 alone; the others keep the {0, 1} that adding the randomisation gave
        // them.
        n->parameter_randomization[P_Position][1] = {0.25, 0.5};
        Random_Generator rng(seed);
        // Component -1 randomises the whole parameter. Three rounds with one generator also show
        // that the sequence repeats past its first values.
        for (int i = 0; i < 3; i++) EXPECT_EQ(randomize_parameter(n, P_Position, -1, &rng), Error::None);
        // Zeroed because a position fills only three of the four elements, while the whole array
        // is compared afterwards.
        std::array<f64, 4> v{};
        EXPECT_EQ(get_parameter_normalized_components(n, P_Position, &v), Error::None);
        return v;
    };
    const std::array<f64, 4> a = draw(42), b = draw(42), c = draw(43);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Each component has its own draw, within its own range.
    EXPECT_NE(a[0], a[2]);
    // The bounds are normalised, and the value is read back from the stored field, so a rounding
    // error of 1e-12 is allowed at both ends.
    EXPECT_GE(a[1], 0.25 - 1e-12);
    EXPECT_LT(a[1], 0.5 + 1e-12);
}

TEST_F(Override_Test, RandomiseOneComponentOrNone) {
    Node *n = base(make_test_node());
    Random_Generator rng(7);
    // Without ranges: refused, nothing changes.
    EXPECT_EQ(randomize_parameter(n, P_Amount, 0, &rng), Error::No_Override);
    EXPECT_EQ(reinterpret_cast<Node_Test *>(n)->amount, 25.0);

    ASSERT_EQ(add_parameter_randomization(n, P_Amount), Error::None);
    // An empty range makes the outcome 0.25 whatever the generator draws.
    n->parameter_randomization[P_Amount][0] = {0.25, 0.25};
    ASSERT_EQ(randomize_parameter(n, P_Amount, 0, &rng), Error::None);
    f64 v = 0;
    ASSERT_EQ(get_component_as_normalized_f64(n, P_Amount, 0, &v), Error::None);
    EXPECT_NEAR(v, 0.25, 1e-12);

    // Without a generator every draw is 0: the lower end.
    ASSERT_EQ(add_parameter_randomization(n, P_Enabled), Error::None);
    n->parameter_randomization[P_Enabled][0] = {0.6, 1};
    // The draw of 0 gives the lower end, 0.6, which a bool stores as true.
    ASSERT_EQ(randomize_parameter(n, P_Enabled, 0, nullptr), Error::None);
    EXPECT_TRUE(reinterpret_cast<Node_Test *>(n)->enabled);
    EXPECT_EQ(randomize_parameter(n, P_Enabled, 4, &rng), Error::Bad_Component);

    // add replaces earlier ranges by {0, 1}.
    ASSERT_EQ(add_parameter_randomization(n, P_Amount), Error::None);
    // The {0.25, 0.25} set earlier is gone. This differs from automation, where adding again keeps
    // what is there.
    EXPECT_EQ(n->parameter_randomization[P_Amount][0], (std::array<f64, 2>{0, 1}));
    remove_parameter_randomization(n, P_Amount);
    EXPECT_EQ(get_parameter_override(n, P_Amount), Kind::None);
}

// Bounds belong to single components and are {0, 1} until set. Reading a component that does not
// exist gives that same default, while setting one is refused with an error.
TEST_F(Override_Test, ModulationBoundsPerComponent) {
    Node *n = base(make_test_node());
    EXPECT_EQ(get_component_modulation_bounds(n, P_Position, 2), (Bounds{0, 1}));
    ASSERT_EQ(set_component_modulation_bounds(n, P_Position, 2, {0.2, 0.4}), Error::None);
    EXPECT_EQ(get_component_modulation_bounds(n, P_Position, 2), (Bounds{0.2, 0.4}));
    for (i64 c : {0, 1, 3}) EXPECT_EQ(get_component_modulation_bounds(n, P_Position, c), (Bounds{0, 1}));
    EXPECT_EQ(set_component_modulation_bounds(n, P_Position, 4, {0, 0}), Error::Bad_Component);
    EXPECT_EQ(get_component_modulation_bounds(n, P_Position, -1), (Bounds{0, 1}));
}

}  // namespace
}  // namespace graph_test
