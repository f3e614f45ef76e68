// The parameter model: typed values by index, storage kinds, enumerations, defaults, copies.
#include "test_types.h"

#include <gmock/gmock.h>

namespace graph_test {

// Checks that a node's parameters can be written, read, reset, described and copied by index
// alone, with the parameter's info deciding how the field is treated. Most tests run a table of
// cases over a test node and then look at the C++ fields directly, so a value that only
// round-trips through the interface is not enough. The small node declared here has a single text
// parameter and serves as the partner of another type when copying is tested.
struct Node_Label {
    Node node;
    std::string text;
};

}  // namespace graph_test

// Stands outside the namespace and names the type in full, which is why graph_test is closed
// before it and opened again after it.
GRAPH_TYPE_NAME(graph_test::Node_Label)

namespace graph_test {
namespace {

using ::testing::ElementsAre;

using Parameter_Test = Graph_Fixture;

// Copies the memory of the four numbers, 32 bytes, with no conversion. It matches the quad
// parameter because each of its elements is stored as one f64: {5, 6, 7, 8} must come back as
// quad[3].value 8.
std::vector<u8> bytes_of(std::array<f64, 4> v) {
    std::vector<u8> b(sizeof v);
    std::memcpy(b.data(), v.data(), sizeof v);
    return b;
}

TEST_F(Parameter_Test, EveryParameterIsWrittenAndReadByIndexAsATypedValue) {
    struct Case {
        i64 index;
        Parameter_Value value;
    };
    const Case cases[] = {
        {P_Amount, 150.0},  // outside the bounds: bounds limit editing, not storage
        {P_Offset, -3.5},
        {P_Count, 7.0},
        {P_Position, std::array{-1.0, 0.0, 4.5}},
        {P_Tint, std::array{0.1, 0.2, 0.3}},
        {P_Glow, std::array{0.5, 0.6, 0.7, 0.8}},
        {P_Enabled, false},
        {P_Axes, std::array{false, true, false}},
        {P_Mode, Enum_Value{2}},
        {P_Waveform_1, Enum_Value{8}},
        {P_Wide, Enum_Value{0}},
        {P_Title, std::string("hello")},
        {P_Gain, 0.25},
        {P_Quad, Raw_Value{bytes_of({5, 6, 7, 8})}},
        {P_Range, std::array{1.0, 9.0}},
        {P_Size, std::array{1920.0, 1080.0}},
    };
    // A new test parameter stops the build until a case is added for it.
    static_assert(std::size(cases) == P_Count_Of_Test_Params, "one case per parameter");
    // All cases write to this one node without a reset, so a write that spills into another field
    // shows up in the checks after the loop.
    Node_Test *t = make_test_node();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        ASSERT_EQ(set_parameter_value(&t->node, c.index, c.value), Error::None);
        Parameter_Value back;
        ASSERT_EQ(get_parameter_value(&t->node, c.index, &back), Error::None);
        // Compares the kind held as well as the value, so a number returned as an enumerator would
        // fail.
        EXPECT_EQ(back, c.value);
    }
    // The values landed in their own fields and nowhere else.
    EXPECT_EQ(t->amount, 150.0);
    EXPECT_EQ(t->count.value, 7.0);
    EXPECT_EQ(t->position[2], 4.5);
    EXPECT_EQ(t->tint[1], 0.2);
    EXPECT_EQ(t->glow[3], 0.8);
    EXPECT_FALSE(t->enabled);
    EXPECT_TRUE(t->axes[1]);
    EXPECT_EQ(t->mode, Mode::Third);
    EXPECT_EQ(t->waveforms[1], Waveform::Custom);
    // No case writes waveforms[0], settings.flags or counter. They must keep their first values,
    // which shows that a write stays within its own field.
    EXPECT_EQ(t->waveforms[0], Waveform::None);
    EXPECT_EQ(t->wide, Wide_Mode::Low);
    EXPECT_EQ(t->title, "hello");
    EXPECT_EQ(t->settings.gain, 0.25);
    EXPECT_FALSE(t->settings.flags[0]);
    EXPECT_EQ(t->quad[3].value, 8.0);
    EXPECT_EQ(t->range[0], 1.0);
    EXPECT_EQ(t->size[1].value, 1080.0);
    EXPECT_EQ(t->counter, 1);
}

// A refused value must leave the field as it was, so the kind and the range have to be checked
// before anything is stored.
TEST_F(Parameter_Test, ValuesOfTheWrongKindOrRangeAreRefusedAndChangeNothing) {
    struct Case {
        const char *name;
        i64 index;
        Parameter_Value value;
        Error error;
    };
    // Mode has enumerators 0 to 2, so 3 is the first one refused. The value 257 would become a
    // valid 1 if cut to a byte, so the range check has to come before the narrowing. Indices from
    // FIRST_EXPOSED_PARAMETER_INDEX on are looked up separately and fail with an error of their
    // own.
    const Case cases[] = {
        {"number for a vector", P_Position, 1.0, Error::Wrong_Value_Type},
        {"text for a number", P_Amount, std::string("12"), Error::Wrong_Value_Type},
        {"enumerator for a bool", P_Enabled, Enum_Value{1}, Error::Wrong_Value_Type},
        {"short raw bytes", P_Quad, Raw_Value{{1, 2, 3}}, Error::Wrong_Value_Type},
        {"no value", P_Amount, std::monostate{}, Error::Wrong_Value_Type},
        {"enumerator past the last", P_Mode, Enum_Value{3}, Error::Enum_Value_Out_Of_Range},
        {"negative enumerator", P_Mode, Enum_Value{-1}, Error::Enum_Value_Out_Of_Range},
        {"byte-sized wrap-around", P_Waveform_1, Enum_Value{256 + 1}, Error::Enum_Value_Out_Of_Range},
        {"wide enumeration", P_Wide, Enum_Value{2}, Error::Enum_Value_Out_Of_Range},
        {"index below zero", -1, 1.0, Error::Bad_Parameter_Index},
        {"index past the last", P_Count_Of_Test_Params, 1.0, Error::Bad_Parameter_Index},
        {"just below the exposed range", FIRST_EXPOSED_PARAMETER_INDEX - 1, 1.0, Error::Bad_Parameter_Index},
        {"exposed index without a subgraph", FIRST_EXPOSED_PARAMETER_INDEX + 1, 1.0, Error::Exposed_Parameter_Not_Found},
    };
    Node_Test *t = make_test_node();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the raw bytes from amount up to title, which requires title to be declared after
        // amount. The text itself is compared separately below, since a string's characters may
        // lie outside the node.
        std::vector<u8> snapshot(reinterpret_cast<u8 *>(&t->amount), reinterpret_cast<u8 *>(&t->title));
        EXPECT_EQ(set_parameter_value(&t->node, c.index, c.value), c.error);
        std::vector<u8> after(reinterpret_cast<u8 *>(&t->amount), reinterpret_cast<u8 *>(&t->title));
        EXPECT_EQ(after, snapshot);
        EXPECT_EQ(t->title, "untitled");
    }
    i64 v = 0;
    EXPECT_EQ(set_parameter_enum_value(&t->node, P_Mode, 7), Error::Enum_Value_Out_Of_Range);
    EXPECT_EQ(get_parameter_enum_value(&t->node, P_Mode, &v), Error::None);
    // Still the default, Second_Choice: the refused 7 was neither stored nor clamped to the last
    // enumerator.
    EXPECT_EQ(v, 1);
    EXPECT_EQ(get_parameter_enum_value(&t->node, P_Amount, &v), Error::Wrong_Value_Type);
    // The range depends on the enumeration: 1 is the last value accepted here, as the table
    // refuses 2.
    EXPECT_EQ(set_parameter_enum_value(&t->node, P_Wide, 1), Error::None);
    EXPECT_EQ(t->wide, Wide_Mode::High);
}

// Only f64 storage counts as numeric and is split into components. Three bools or four Integers
// therefore report one component, although their fields are arrays.
TEST_F(Parameter_Test, StorageKindsAndComponentCounts) {
    struct Case {
        i64 index;
        Storage_Kind storage;
        bool numeric;
        i64 components;
        Type_Id value_type;
    };
    // Wrapper types reduce to what they store: a count has the value type f64, and a tint has
    // f64[3]. The quad has no such form and keeps Integer[4] with the storage kind Other.
    const Case cases[] = {
        {P_Amount, Storage_Kind::F64, true, 1, type_id<f64>()},
        {P_Count, Storage_Kind::F64, true, 1, type_id<f64>()},
        {P_Position, Storage_Kind::F64_3, true, 3, type_id<f64[3]>()},
        {P_Tint, Storage_Kind::F64_3, true, 3, type_id<f64[3]>()},
        {P_Glow, Storage_Kind::F64_4, true, 4, type_id<f64[4]>()},
        {P_Enabled, Storage_Kind::Bool, false, 1, type_id<bool>()},
        {P_Axes, Storage_Kind::Bool3, false, 1, type_id<bool[3]>()},
        {P_Mode, Storage_Kind::Enum, false, 1, type_id<Parameter_Enum>()},
        {P_Wide, Storage_Kind::Enum, false, 1, type_id<Parameter_Enum>()},
        {P_Title, Storage_Kind::String, false, 1, type_id<std::string>()},
        {P_Quad, Storage_Kind::Other, false, 1, type_id<Integer[4]>()},
        {P_Range, Storage_Kind::F64_2, true, 2, type_id<f64[2]>()},
        {P_Size, Storage_Kind::F64_2, true, 2, type_id<f64[2]>()},
    };
    Node_Test *t = make_test_node();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(get_parameter_storage_kind(&t->node, c.index), c.storage);
        EXPECT_EQ(is_parameter_numeric(&t->node, c.index), c.numeric);
        EXPECT_EQ(get_parameter_component_count(&t->node, c.index), c.components);
        EXPECT_EQ(get_parameter_value_type(get_parameter_info(&t->node, c.index)), c.value_type);
    }
    // These queries have no error to return, so a bad index gives 0 components and false.
    EXPECT_EQ(get_parameter_component_count(&t->node, P_Count_Of_Test_Params), 0);
    EXPECT_FALSE(is_parameter_numeric(&t->node, -1));
    // std::array and the plain array share one id, so either spelling can be compared with a value
    // type. A colour keeps an id of its own, even though a colour parameter reports f64[3] as its
    // value type.
    EXPECT_EQ((type_id<std::array<f64, 3>>()), type_id<f64[3]>());
    EXPECT_NE(type_id<Color_Rgb>(), type_id<f64[3]>());
}

// Labels go by the exact type, not by the number of elements: f64[3] gets X, Y, Z while Integer[3]
// gets none, and four plain numbers are not taken for a colour. Types without labels give an empty
// list.
TEST(Component_Labels_Test, ValueTypesWithDefaultLabels) {
    struct Case {
        Type_Id type;
        std::vector<std::string_view> labels;
    };
    const Case cases[] = {
        {type_id<f64[2]>(), {"X", "Y"}},
        {type_id<Integer[2]>(), {"X", "Y"}},
        {type_id<f64[3]>(), {"X", "Y", "Z"}},
        {type_id<Image_Dimensions>(), {"W", "H"}},
        {type_id<Color_Rgb>(), {"R", "G", "B"}},
        {type_id<Color_Rgb_Gradient>(), {"R", "G", "B"}},
        {type_id<Color_Rgba>(), {"R", "G", "B", "A"}},
        {type_id<Color_Rgba_Gradient>(), {"R", "G", "B", "A"}},
        {type_id<Min_Max_Int>(), {"Min", "Max"}},
        {type_id<Min_Max_Float>(), {"Min", "Max"}},
        {type_id<f64[4]>(), {}},
        {type_id<Integer[3]>(), {}},
        {type_id<f64>(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type->name);
        auto got = default_component_labels(c.type);
        EXPECT_EQ(std::vector<std::string_view>(got.begin(), got.end()), c.labels);
    }
}

TEST_F(Parameter_Test, EnumerationDisplayStrings) {
    Node_Test *t = make_test_node();
    // Only position 1 has its own label; the others are prettified names.
    EXPECT_THAT(get_parameter_enum_strings(&t->node, P_Mode), ElementsAre("First", "The Second", "Third"));
    EXPECT_THAT(get_parameter_enum_names(&t->node, P_Mode), ElementsAre("First", "Second_Choice", "Third"));
    EXPECT_EQ(get_parameter_enum_string(&t->node, P_Mode, 1), "The Second");
    EXPECT_EQ(get_parameter_enum_string(&t->node, P_Mode, 2), "Third");
    // A value with no enumerator is shown as its number, negative ones included, so there is still
    // some text to display.
    EXPECT_EQ(get_parameter_enum_string(&t->node, P_Mode, 9), "9");
    EXPECT_EQ(get_parameter_enum_string(&t->node, P_Mode, -4), "-4");
    // Prettifying turns the underscore of Random_Saw into a space.
    EXPECT_EQ(get_parameter_enum_strings(&t->node, P_Waveform_1)[5], "Random Saw");
    EXPECT_TRUE(get_parameter_enum_strings(&t->node, P_Amount).empty());
    EXPECT_TRUE(get_parameter_enum_names(&t->node, P_Amount).empty());
}

TEST_F(Parameter_Test, DefaultsAreRestored) {
    Node_Test *t = make_test_node();
    Node *n = &t->node;
    // Moves fields of several storage kinds away from their defaults first, as a reset that did
    // nothing would otherwise pass.
    t->amount = 1;
    t->count = 9;
    t->tint = Color_Rgb{0, 0, 0};
    t->axes = {false, false, false};
    t->mode = Mode::First;
    t->waveforms[1] = Waveform::Noise;
    t->title = "changed";
    t->quad[0] = 0;
    t->size[0] = 1;
    for (i64 i = 0; i < P_Count_Of_Test_Params; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(set_parameter_to_default(n, i), Error::None);
        // Asked right after the reset, so writing a default and comparing with it must agree for
        // every index, raw storage included.
        EXPECT_TRUE(is_parameter_default(n, i));
    }
    EXPECT_EQ(t->amount, 25.0);
    EXPECT_EQ(t->count.value, 3.0);
    EXPECT_EQ(t->tint[1], 0.5);
    EXPECT_EQ(t->axes, (std::array{true, false, true}));
    EXPECT_EQ(t->mode, Mode::Second_Choice);
    EXPECT_EQ(t->waveforms[1], Waveform::Saw);
    EXPECT_EQ(t->quad[0].value, 1.0);
    EXPECT_EQ(t->size[0].value, 640.0);
    // The string field holds its own copy of the default text.
    EXPECT_EQ(t->title, "untitled");
    // Different addresses mean that the field does not share the characters of the default. The
    // append below would otherwise change the default for later nodes too.
    EXPECT_NE(static_cast<const void *>(t->title.data()), test_info().parameters[P_Title].default_value.text.data());
    t->title += "!";
    EXPECT_FALSE(is_parameter_default(n, P_Title));
    EXPECT_EQ(test_info().parameters[P_Title].default_value.text, "untitled");
    // A bad index is an error when resetting, but simply not default when asked.
    EXPECT_EQ(set_parameter_to_default(n, P_Count_Of_Test_Params), Error::Bad_Parameter_Index);
    EXPECT_FALSE(is_parameter_default(n, -1));
}

// The same index is used on both nodes, so a copy needs the parameter to exist on each side with
// the same value type.
TEST_F(Parameter_Test, CopyingAParameterBetweenNodes) {
    Node_Test *a = make_test_node();
    Node_Test *b = make_test_node();
    a->title = "source text";
    a->position = {7, 8, 9};
    EXPECT_EQ(copy_parameter(&a->node, &b->node, P_Title), Error::None);
    EXPECT_EQ(copy_parameter(&a->node, &b->node, P_Position), Error::None);
    EXPECT_EQ(b->title, "source text");
    EXPECT_EQ(b->position, a->position);
    EXPECT_EQ(b->amount, 25.0);
    // Source and destination are the same string here, and the text has to survive that.
    EXPECT_EQ(copy_parameter(&a->node, &a->node, P_Title), Error::None);
    EXPECT_EQ(a->title, "source text");

    // A parameter of another value type is refused, not overwritten.
    static Parameter_Info label_params[] = {{.field = GRAPH_FIELD(Node_Label, text), .default_value = "x"}};
    static Node_Info label_info = {.base = {.label = "Label"}, .parameters = label_params};
    ASSERT_EQ(registry_add_node<Node_Label>(&registry, &label_info), Error::None);
    auto *l = new_node<Node_Label>(&registry);
    // Index 0 exists on both nodes but with different value types, so the copy is refused in
    // either direction and both fields keep their contents.
    EXPECT_EQ(copy_parameter(&a->node, &l->node, 0), Error::Node_Type_Mismatch);
    EXPECT_EQ(copy_parameter(&l->node, &a->node, 0), Error::Node_Type_Mismatch);
    EXPECT_EQ(l->text, "x");
    EXPECT_EQ(a->amount, 25.0);
    // The label node has one parameter, so this index is valid only at the source. The missing
    // parameter is reported as a bad index, not as a type mismatch.
    EXPECT_EQ(copy_parameter(&a->node, &l->node, P_Position), Error::Bad_Parameter_Index);
    // This node came straight from new_node, so the test deletes it itself.
    delete_node(&l->node);
}

TEST_F(Parameter_Test, AllParameterIndicesInPanelOrder) {
    Node_Source *s = make_source();
    EXPECT_THAT(get_all_param_idxs(&s->node), ElementsAre(0));
    // Compares the count alone; the order is checked only for the source node, which has a single
    // parameter.
    EXPECT_EQ(get_all_param_idxs(&make_test_node()->node).size(), static_cast<usize>(P_Count_Of_Test_Params));
}

}  // namespace
}  // namespace graph_test
