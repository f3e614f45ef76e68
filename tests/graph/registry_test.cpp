// Node-type registration and what it completes.
#include "test_types.h"

#include <gmock/gmock.h>

namespace graph_test {

// Registers hand-written node records in the fixture's registry and checks what registration fills
// in, what it refuses and what finishing the registry takes back. Registration writes into the
// caller's Node_Info and parameter table, and the registry then keeps a pointer to that record
// instead of a copy. Records that get registered here are therefore static, shared through helpers
// such as test_info(), or cloned. Tests that change a shared table have to leave it fit for
// another registration.
struct Node_Bad {
    Node node;
    f64 value;
    f64 other;
    // The one field that is not a plain number; it is reached by its path "mode" through the
    // registry's resolver.
    Mode mode;
};
struct Node_Color_Selector {
    Node node;
    f64 value;
};

}  // namespace graph_test

// The names are declared with their namespace, which registration drops: lookups below ask for
// "Node_Bad", not "graph_test::Node_Bad".
GRAPH_TYPE_NAME(graph_test::Node_Bad)
GRAPH_TYPE_NAME(graph_test::Node_Color_Selector)

namespace graph_test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

using Registry_Test = Graph_Fixture;

TEST_F(Registry_Test, RegistrationCompletesEachDescriptor) {
    struct Case {
        i64 index;
        std::string_view name;
        std::string_view label;
        // Set when registration generated the label, which registry_fini must then release.
        bool label_owned;
        f64 exponent;
        Bounds bounds;
        bool no_overrides;
    };
    // A generated label is the name with its first letter raised and the rest kept, so
    // "settings.gain" gives "Settings.gain". Offset brings its own label, which reads just like a
    // generated one; only the ownership flag tells them apart.
    const Case cases[] = {
        {P_Amount, "amount", "Amount", true, 2, {0, 100}, false},
        {P_Offset, "offset", "Offset", false, 2, {-10, 10}, false},
        {P_Count, "count", "Count", true, 1, {0, 10}, false},        // exponent 0 becomes 1
        {P_Tint, "tint", "Tint", true, 1, {0, 1}, false},            // colour: bounds forced
        {P_Glow, "glow", "Glow", true, 1, {0, 1}, false},            // colour with gradient: the same
        {P_Waveform_1, "waveforms.1", "Waveforms.1", true, 1, {0, 0}, false},
        {P_Title, "title", "Title", true, 1, {0, 0}, true},          // strings take no overrides
        {P_Gain, "settings.gain", "Settings.gain", true, 0.5, {0, 1}, false},
    };
    Node_Info &info = test_info();
    EXPECT_EQ(info.base.type, type_id<Node_Test>());
    EXPECT_EQ(info.base.registry, &registry);
    // The cases index the table by enum value, so table and enum must have the same length.
    EXPECT_EQ(info.base.parameter_count, P_Count_Of_Test_Params);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Parameter_Info &p = info.parameters[static_cast<usize>(c.index)];
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.label, c.label);
        EXPECT_EQ((p.flags & Parameter_Flags::Label_Owned) != 0, c.label_owned);
        EXPECT_EQ(p.exponent, c.exponent);
        EXPECT_EQ(p.bounds, c.bounds);
        EXPECT_EQ(p.no_overrides, c.no_overrides);
        EXPECT_EQ(info.base.parameter_name_map.at(c.name), c.index);
    }
    // Offsets of nested fields count from the start of the node, not from the array or inner
    // structure that holds them.
    EXPECT_EQ(info.parameters[P_Waveform_1].offset, offsetof(Node_Test, waveforms[1]));
    EXPECT_EQ(info.parameters[P_Gain].offset, offsetof(Node_Test, settings.gain));
    EXPECT_EQ(info.parameters[P_Size].default_.type, type_id<Image_Dimensions>());
}

TEST_F(Registry_Test, EmptySlotsComeFromTheDefaultsExceptTheOptionalOnes) {
    const Node_Vtable &v = source_info().base.vtable;
    const Node_Vtable &d = registry.node_default_vtable;
    EXPECT_EQ(v.init, d.init);
    EXPECT_EQ(v.update, d.update);
    EXPECT_EQ(v.get_parameters, d.get_parameters);
    EXPECT_EQ(v.get_tabs, d.get_tabs);
    EXPECT_EQ(v.read_data, d.read_data);
    EXPECT_EQ(v.remove_transient_input_pins, d.remove_transient_input_pins);
    // These slots are left null instead of being filled, so code that calls them has to allow for
    // null.
    EXPECT_EQ(v.modulator_output, nullptr);
    EXPECT_EQ(v.read_metadata, nullptr);
    EXPECT_EQ(v.write_metadata, nullptr);
    // A type's own slots stay.
    EXPECT_NE(test_info().base.vtable.init, d.init);
}

TEST_F(Registry_Test, ASecondRegistrationChangesNothing) {
    std::string message;
    // The copy is a record that registration has already completed. It has another address and
    // gets another label, yet it is refused, because the type alone decides what counts as
    // registered.
    Node_Info copy = source_info();
    copy.base.label = "Changed";
    EXPECT_EQ(registry_add_node<Node_Source>(&registry, &copy, &message), Error::Already_Registered);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(copy.base.parameter_count, source_info().base.parameter_count);
    // The entry still points at the first record, so that record has to outlive its registration.
    EXPECT_EQ(registry.node_traits.at(type_id<Node_Source>()).info, &source_info().base);
    EXPECT_EQ(registry.node_traits.size(), 3u);
}

TEST_F(Registry_Test, RegisteredNamesDropThePackage) {
    EXPECT_EQ(registry.node_traits.at(type_id<Node_Test>()).name, "Node_Test");
    EXPECT_EQ(registry.node_traits.at(type_id<Node_Test>()).pointer_type, type_id<Node_Test *>());
    EXPECT_EQ(find_node_type(&registry, "Node_Sink"), type_id<Node_Sink>());
    // An unknown name gives a null type, and the qualified name counts as unknown.
    EXPECT_EQ(find_node_type(&registry, "graph_test::Node_Sink"), nullptr);

    // Static because the registry still refers to the record after the test body returns, until
    // the fixture's teardown.
    static Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Color_Selector, value), .default_value = 0.0}};
    static Node_Info info = {.base = {.label = "Color: Selector"}, .parameters = params};
    ASSERT_EQ(registry_add_node<Node_Color_Selector>(&registry, &info), Error::None);
    EXPECT_EQ(find_node_type(&registry, "Node_Color_Selector"), type_id<Node_Color_Selector>());

    // The name starts after the last "::" and stops before a "(" or "<": "nodes::Node_Param(T)"
    // loses "nodes::" in front and "(T)" behind.
    const std::pair<std::string_view, std::string_view> names[] = {
        {"graph::Node_Color_Selector", "Node_Color_Selector"},
        {"nodes::Node_Camera", "Node_Camera"},
        {"Node_Plain", "Node_Plain"},
        {"a::b::Node_Deep", "Node_Deep"},
        {"nodes::Node_Param(T)", "Node_Param"},
        {"nodes::Node_Template<int>", "Node_Template"},
    };
    for (auto [declared, expected] : names) EXPECT_EQ(registered_name_of(declared), expected) << declared;
}

TEST_F(Registry_Test, BadDefinitionsAreRefusedWithTheTypeAndParameterNamed) {
    struct Case {
        const char *name;
        Parameter_Info param;
        const char *message_part;
    };
    Case cases[] = {
        {"name does not match the field", {.field = GRAPH_FIELD(Node_Bad, value), .name = "velue", .default_value = 1.0},
         "\"velue\" is bound to the field \"value\""},
        {"default of another type", {.field = GRAPH_FIELD(Node_Bad, value), .default_value = true}, "default of type bool"},
        {"field of another structure", {.field = GRAPH_FIELD(Node_Sink, level), .default_value = 1.0}, "another structure (graph_test::Node_Sink)"},
        {"no field and no resolver", {.name = "value", .default_value = 1.0}, "does not name a field"},
        {"no name and no field", {.default_value = 1.0}, "neither a name nor a field"},
        {"labels on a number", {.field = GRAPH_FIELD(Node_Bad, value), .enum_names = {{0, "Zero"}}, .default_value = 1.0},
         "no enumeration"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A valid parameter comes first, so the faulty one has index 1 and the message must count
        // from zero. Both arrays are rebuilt for each case, so no case sees what an earlier one
        // wrote.
        Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Bad, other), .default_value = 2.0}, c.param};
        Node_Info info = {.base = {.label = "Bad"}, .parameters = params};
        std::string message;
        EXPECT_EQ(registry_add_node<Node_Bad>(&registry, &info, &message), Error::Bad_Parameter_Definition);
        EXPECT_THAT(message, testing::HasSubstr("Node_Bad"));
        EXPECT_THAT(message, testing::HasSubstr("parameter 1"));
        EXPECT_THAT(message, testing::HasSubstr(c.message_part));
        // Nothing of the record changed, and the type is unknown.
        EXPECT_EQ(info.base.parameter_count, 0);
        EXPECT_EQ(info.base.type, nullptr);
        // Parameter 0 is valid and would have been labelled "Other" if registration completed
        // entries while still checking later ones. All checks have to pass before the first write.
        EXPECT_TRUE(params[0].label.empty());
        EXPECT_EQ(find_node_type(&registry, "Node_Bad"), nullptr);
        EXPECT_EQ(new_node(&registry, type_id<Node_Bad>()), nullptr);
    }
}

TEST_F(Registry_Test, DescriptorsWithOnlyANameUseTheRegistrysResolver) {
    // Has to be set before the type is added, since names are resolved during registration. It
    // answers for one type and one path, and returns false without touching the output for others.
    registry.resolve_field = [](Type_Id type, std::string_view path, Field_Ref *out) {
        if (type != type_id<Node_Bad>() || path != "mode") return false;
        *out = GRAPH_FIELD(Node_Bad, mode);
        return true;
    };
    static Parameter_Info params[] = {{.name = "mode", .default_value = Mode::Third}};
    static Node_Info info = {.base = {.label = "Resolved"}, .parameters = params};
    ASSERT_EQ(registry_add_node<Node_Bad>(&registry, &info), Error::None);
    auto *n = new_node<Node_Bad>(&registry);
    ASSERT_NE(n, nullptr);
    // The default reached the node through the resolved field: the table itself gave nothing but
    // the name "mode".
    EXPECT_EQ(n->mode, Mode::Third);
    EXPECT_EQ(params[0].offset, offsetof(Node_Bad, mode));
    delete_node(&n->node);
}

TEST_F(Registry_Test, FiniReleasesGeneratedLabelsAndARegistryCanBeBuiltAgain) {
    EXPECT_EQ(test_info().parameters[P_Amount].label, "Amount");
    // The parameter table outlives the registry, so finishing must clear each generated label
    // along with its flag. An empty label is also what makes the next registration generate
    // "Amount" again.
    registry_fini(&registry);
    EXPECT_TRUE(test_info().parameters[P_Amount].label.empty());
    EXPECT_EQ((test_info().parameters[P_Amount].flags & Parameter_Flags::Label_Owned), 0);
    EXPECT_EQ(test_info().parameters[P_Offset].label, "Offset");  // the table's own label stays
    EXPECT_TRUE(registry.node_traits.empty());
    EXPECT_TRUE(registry.node_string_type_map.empty());
    // The fixture's teardown finishes the registry again; build it up as before.
    registry_init(&registry);
    ASSERT_EQ(registry_add_node<Node_Test>(&registry, &test_info()), Error::None);
    ASSERT_EQ(registry_add_node<Node_Source>(&registry, &source_info()), Error::None);
    ASSERT_EQ(registry_add_node<Node_Sink>(&registry, &sink_info()), Error::None);
    EXPECT_EQ(test_info().parameters[P_Amount].label, "Amount");
    EXPECT_EQ(test_info().parameters[P_Waveform_1].name, "waveforms.1");
}

TEST_F(Registry_Test, ParameterNamesWithPreviousAreCaught) {
    std::string message;
    EXPECT_FALSE(find_bad_parameter_name(&registry, &message));
    // "previous_mode" is allowed on the simulation type only (and on the shading type).
    ASSERT_EQ(registry_add_node<Node_Simulation>(&registry, &simulation_info()), Error::None);
    EXPECT_FALSE(find_bad_parameter_name(&registry, &message));
    // This type has the same parameter name as the simulation type but is not on the whitelist, so
    // the exemption belongs to the type and not to the name.
    ASSERT_EQ(registry_add_node<Node_Other>(&registry, &other_info()), Error::None);
    ASSERT_TRUE(find_bad_parameter_name(&registry, &message));
    EXPECT_EQ(message,
              "serializing parameter previous_mode on node Other -- this has been a cause of bugs. If you actually "
              "want to do this, either rename the parameter or add it to the whitelist");
}

TEST_F(Registry_Test, ANameHoldingPreviousAnywhereIsCaught) {
    static Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Bad, value), .name = "value", .default_value = 0.0},
                                      {.field = GRAPH_FIELD(Node_Bad, other), .name = "other", .label = "my_previous_value", .default_value = 0.0}};
    static Node_Info info = {.base = {.label = "Bad"}, .parameters = params};
    ASSERT_EQ(registry_add_node<Node_Bad>(&registry, &info), Error::None);
    // A null message is accepted when the caller wants just the answer.
    EXPECT_FALSE(find_bad_parameter_name(&registry, nullptr));  // labels do not count, names do
    // Changed after registration, which would refuse a name that differs from its field. The
    // search sees the change at once because it reads the registered table itself.
    params[1].name = "my_previous_value";
    std::string message;
    EXPECT_TRUE(find_bad_parameter_name(&registry, &message));
    // The node is given by its label "Bad" here, whereas registration errors give the type name
    // "Node_Bad".
    EXPECT_THAT(message, testing::HasSubstr("my_previous_value on node Bad"));
    // The table is static, so the changed name would otherwise last beyond this test and no longer
    // match its field.
    params[1].name = "other";
}

TEST_F(Registry_Test, ImportableFiles) {
    const Node_Info_Base *source = &source_info().base;  // fbx, abc, obj
    // What follows the last dot decides, in either case: "a.b.abc" counts as "abc" and
    // "scene.obj.bak" as "bak". A name that is nothing but an extension, like ".obj", is accepted.
    const std::pair<std::string_view, bool> files[] = {
        {"Scene.OBJ", true}, {"scene.fbx", true}, {"a.b.abc", true}, {"scene", false},
        {"scene.obj.bak", false}, {"scene.", false}, {".obj", true}, {"", false},
    };
    for (auto [file, expected] : files) EXPECT_EQ(can_import_file(source, file), expected) << file;
    // The extensions of all registered types together. The matcher also fails on a repeated entry,
    // so each extension must be listed once.
    EXPECT_THAT(get_all_importable_file_extensions(&registry), UnorderedElementsAre("fbx", "abc", "obj", "png"));
}

TEST_F(Registry_Test, ClonedRecordsOwnTheirArrays) {
    Node_Info local = {.base = {.label = "Cloned"}};
    Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Color_Selector, value), .bounds = {0, 5}, .default_value = 2.0}};
    const Type_Id types[] = {type_id<Node_Source>()};
    Pin_Info_Base inputs[] = {{.label = "In", .compatible_types = types}};
    const std::string_view tabs[] = {"One"};
    local.parameters = params;
    local.input_pins = inputs;
    local.base.tabs = tabs;
    Node_Info *clone = clone_node_info(local);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->parameters.data(), params);
    EXPECT_NE(clone->input_pins.data(), inputs);
    // The copy has to go one level deeper than the pin array: copying just the pins would leave
    // each one's type list pointing at the local array.
    EXPECT_NE(clone->input_pins[0].compatible_types.data(), types);
    EXPECT_EQ(clone->input_pins[0].compatible_types[0], type_id<Node_Source>());
    EXPECT_NE(clone->base.tabs.data(), tabs);
    EXPECT_EQ(clone->base.tabs[0], "One");
    // The clone registers and makes nodes after the local record is gone.
    params[0].default_value = 4.0;
    ASSERT_EQ(registry_add_node<Node_Color_Selector>(&registry, clone), Error::None);
    auto *n = new_node<Node_Color_Selector>(&registry);
    // Still the default from the time of cloning, not the 4.0 written to the local table since.
    EXPECT_EQ(n->value, 2.0);
    // The node's pin points into the clone, so the clone must live at least as long as the nodes
    // made from it.
    EXPECT_EQ(n->node.inputs[0]->info, &clone->input_pins[0]);
    delete_node(&n->node);
}

}  // namespace
}  // namespace graph_test
