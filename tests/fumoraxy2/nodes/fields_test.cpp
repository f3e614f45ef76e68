// Field tables, field path resolution, the enumerations' type information and the start-up
// check of parameter names.
#include "nodes_test.h"

#include <cstddef>

namespace nodes {

// Structures with nested arrays, for paths the Simulation node does not have. Arrays that
// descriptors index are C arrays, so that GRAPH_FIELD(T, a[1][2]) is a constant offset.
using Bool4 = std::array<bool, 4>;
using Bool4x4 = bool[4][4];
// The structure and its field table are both expanded from this one list, so they cannot drift
// apart. The order is also the memory layout: noise_seed comes first and so lies at offset 0,
// which the "modulations.2.noise_seed" path below counts on.
#define NODES_TEST_MODULATION(X) X(graph::Integer, noise_seed) X(f64, gain)
NODES_STRUCT(Test_Modulation, NODES_TEST_MODULATION)
using Test_Modulations = Test_Modulation[4];
// The array types need their aliases here, because a macro that writes a type followed by a name
// cannot declare bool[4][4] mask_colors. The list does not name the graph node header, yet the
// tests use n->node, so that member comes from NODES_NODE_STRUCT.
#define NODES_NODE_TEST_FIELDS(X)                 \
    X(f64, level)                                 \
    X(Bool4x4, mask_colors)                       \
    X(Test_Modulations, modulations)              \
    X(fs::Upscaler_Setting, upscaling)            \
    X(Node_Transform, transform)
NODES_NODE_STRUCT(Node_Test_Fields, NODES_NODE_TEST_FIELDS)

}  // namespace nodes

NODES_STRUCT_NAME(Test_Modulation)
NODES_STRUCT_NAME(Node_Test_Fields)
NODES_STRUCT_TABLE(Test_Modulation, NODES_TEST_MODULATION)
NODES_NODE_STRUCT_TABLE(Node_Test_Fields, NODES_NODE_TEST_FIELDS)

namespace nodes_test {
namespace {

namespace fs = fumoraxy_simulator;
using graph::type_id;

// --- type information ---

TEST(Type_Info, StructuresAndEnumerationsCarryTheirNamesSizesAndWidths) {
    // A Type_Id is a pointer to the type's description. The tests here compare such pointers
    // directly, so asking for the same type twice has to give the same address.
    graph::Type_Id sim = type_id<Node_Simulation>();
    EXPECT_EQ(sim->kind, graph::Type_Kind::Struct);
    EXPECT_EQ(sim->name, "nodes::Node_Simulation");
    EXPECT_EQ(sim->size, sizeof(Node_Simulation));
    EXPECT_EQ(type_id<Node_Simulation_adv_parameters>()->name, "nodes::Node_Simulation_adv_parameters");

    // An empty names list means that the names are not compared in this table, not that the
    // enumeration has none. The row for Render_Layer is checked against the simulator's own table
    // further down, and Sampler_Mode by its count.
    struct Enum_Row {
        graph::Type_Id type;
        std::string_view name;
        usize size;
        std::vector<std::string_view> names;
    };
    // The widths vary on purpose: 1, 4 and 8 bytes all occur, so code that assumed one storage
    // size for enumerations would fail on some row. The names stand in value order, which makes
    // X4, the fourth, the value 3.
    const Enum_Row rows[] = {
        {type_id<fs::Upscaler_Setting>(), "fumoraxy_simulator::Upscaler_Setting", 1, {"None", "X2", "X3", "X4"}},
        {type_id<fs::Vector_Grid_Vis_Mode>(), "fumoraxy_simulator::Vector_Grid_Vis_Mode", 1, {"_3D_Grid", "_2D_Grid"}},
        {type_id<fs::Particles_Trail_Folding>(), "fumoraxy_simulator::Particles_Trail_Folding", 1,
         {"_1", "_2", "_4", "_8", "_16", "_32"}},
        {type_id<fs::Render_Layer>(), "fumoraxy_simulator::Render_Layer", 4, {}},
        {type_id<Projection_Control_Mode>(), "nodes::Projection_Control_Mode", 1, {"Simple", "Advanced"}},
        {type_id<Projection_Quality>(), "nodes::Projection_Quality", 8, {"Fast", "Balanced", "Accurate", "Extreme"}},
        {type_id<Sampler_Mode>(), "nodes::Sampler_Mode", 4, {}},
        {type_id<Volume_Particle_Mode>(), "nodes::Volume_Particle_Mode", 1, {"Volume_And_Particles", "Volume", "Particles"}},
    };
    for (const Enum_Row &r : rows) {
        SCOPED_TRACE(std::string(r.name));
        EXPECT_EQ(r.type->kind, graph::Type_Kind::Enum);
        EXPECT_EQ(r.type->name, r.name);
        EXPECT_EQ(r.type->size, r.size);
        // Unsigned storage decides how a large byte is read back: the byte 250 has to come out as
        // 250, not as -6.
        EXPECT_FALSE(r.type->int_signed);
        EXPECT_TRUE(r.type->enum_values.empty());  // values are positions
        if (!r.names.empty()) {
            EXPECT_EQ(std::vector<std::string_view>(r.type->enum_names.begin(), r.type->enum_names.end()), r.names);
        }
    }
    // The row above leaves the names of Sampler_Mode out, so this count is what notices an
    // enumerator added or removed.
    EXPECT_EQ(graph::enumerator_count(type_id<Sampler_Mode>()), 9);
    // The graph's names of a simulator enumeration are the simulator's own table, row for row.
    const auto &layers = fs::enum_info<fs::Render_Layer>();
    graph::Type_Id layer = type_id<fs::Render_Layer>();
    // The sizes have to agree before the loop, since it indexes both tables with the same i.
    ASSERT_EQ(layer->enum_names.size(), layers.values.size());
    for (usize i = 0; i < layers.values.size(); i++) EXPECT_EQ(layer->enum_names[i], layers.values[i].name);
    // A bit set is plain bytes.
    EXPECT_EQ(type_id<Capture_Type_Set>()->kind, graph::Type_Kind::Opaque);
}

TEST(Field_Table, ListsEveryFieldInDeclarationOrderWithItsOffsetAndType) {
    std::span<const Field_Info> fields = Node_Simulation::struct_fields();
    // This stops the test on a short or empty table, since fields[0], fields[1] and fields.back()
    // are read without further checks.
    ASSERT_GT(fields.size(), 100u);
    // With the header at offset 0, the address of the node structure and that of its graph::Node
    // are the same.
    EXPECT_EQ(fields[0].name, "node");
    EXPECT_EQ(fields[0].offset, 0u);
    EXPECT_EQ(fields[1].name, "adv_parameters");
    EXPECT_EQ(fields[1].offset, offsetof(Node_Simulation, adv_parameters));
    EXPECT_EQ(fields[1].type, type_id<Node_Simulation_adv_parameters>());
    // The next line calls nested, so a null here has to end the test instead of crashing it.
    ASSERT_NE(fields[1].nested, nullptr);
    EXPECT_EQ(fields[1].nested().size(), 27u);
    EXPECT_EQ(fields.back().name, "part_trail_inverted_ramp");
    // The loop starts at 1 because each entry is compared with the one before it. Offsets that
    // strictly grow rule out a field listed twice as well as two entries swapped.
    for (usize i = 1; i < fields.size(); i++) {
        SCOPED_TRACE(std::string(fields[i].name));
        EXPECT_GT(fields[i].offset, fields[i - 1].offset);
        // Equality is allowed, since the last field may end exactly where the structure does.
        EXPECT_LE(fields[i].offset + fields[i].type->size, sizeof(Node_Simulation));
    }
    EXPECT_EQ(Projection_Controls::struct_fields().size(), 8u);
    // Every declared structure can be found from its type.
    EXPECT_EQ(find_struct_fields(type_id<Node_Simulation>()).data(), fields.data());
    EXPECT_EQ(find_struct_fields(type_id<Node_Transform>()).size(), 2u);
    EXPECT_EQ(find_struct_fields(type_id<Node_Shape_Bitmap>()).size(), 11u);  // declared, never registered
    // A type without a table and a null type both give an empty span, so a caller can test empty()
    // without checking the type first.
    EXPECT_TRUE(find_struct_fields(type_id<f64>()).empty());
    EXPECT_TRUE(find_struct_fields(nullptr).empty());
}

// --- paths ---

TEST(Field_Path, ResolvesNestedFieldsAndArrayElements) {
    // The offset is counted from the start of the root, not from the structure that directly holds
    // the field, so rows for nested fields add up the offsets along the path.
    struct Case {
        graph::Type_Id root;
        std::string_view path;
        usize offset;
        graph::Type_Id type;
    };
    const usize adv = offsetof(Node_Simulation, adv_parameters);
    const usize mods = offsetof(Node_Test_Fields, modulations);
    // Rows worth tracing: "adv_parameters.advect_fuel" equals adv itself, as advect_fuel is the
    // first member. "mask_colors.0.3" is row 0, column 3, hence +3 with one-byte bools.
    // "mask_colors.2" stops at a whole row, 2 × 4 = 8 bytes in, and its type is that of
    // std::array<bool, 4> although the field is a C array.
    const Case cases[] = {
        {type_id<Node_Simulation>(), "buoyancy", offsetof(Node_Simulation, buoyancy), type_id<f64>()},
        {type_id<Node_Simulation>(), "adv_parameters.fuel_OIF",
         adv + offsetof(Node_Simulation_adv_parameters, fuel_OIF), type_id<f64>()},
        {type_id<Node_Simulation>(), "adv_parameters.advect_fuel", adv, type_id<bool>()},
        {type_id<Node_Simulation>(), "projection_controls.sor_iterations",
         offsetof(Node_Simulation, projection_controls) + offsetof(Projection_Controls, sor_iterations),
         type_id<graph::Integer>()},
        {type_id<Node_Simulation>(), "num_voxels", offsetof(Node_Simulation, num_voxels), type_id<Integer3>()},
        {type_id<Node_Simulation>(), "num_voxels.2", offsetof(Node_Simulation, num_voxels) + 2 * sizeof(graph::Integer),
         type_id<graph::Integer>()},
        {type_id<Node_Simulation>(), "transform.rotation.1",
         offsetof(Node_Simulation, transform) + offsetof(Node_Transform, rotation) + sizeof(f64), type_id<f64>()},
        {type_id<Node_Simulation>(), "loop_bounds", offsetof(Node_Simulation, loop_bounds), type_id<graph::Min_Max_Int>()},
        {type_id<Node_Simulation>(), "control_pin", offsetof(Node_Simulation, control_pin), type_id<graph::Input_Pin *>()},
        {type_id<Node_Test_Fields>(), "mask_colors.0.3", offsetof(Node_Test_Fields, mask_colors) + 3, type_id<bool>()},
        {type_id<Node_Test_Fields>(), "mask_colors.2", offsetof(Node_Test_Fields, mask_colors) + 8, type_id<Bool4>()},
        {type_id<Node_Test_Fields>(), "modulations.2.noise_seed", mods + 2 * sizeof(Test_Modulation),
         type_id<graph::Integer>()},
        {type_id<Node_Test_Fields>(), "modulations.3.gain",
         mods + 3 * sizeof(Test_Modulation) + offsetof(Test_Modulation, gain), type_id<f64>()},
        {type_id<Node_Transform>(), "position.2", 2 * sizeof(f64), type_id<f64>()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path));
        graph::Field_Ref ref;
        std::string message;
        // The reference is read right after this, so a failed lookup ends the test with the
        // resolver's own message.
        ASSERT_EQ(resolve_field_path(c.root, c.path, &ref, &message), Error::None) << message;
        EXPECT_EQ(ref.offset, c.offset);
        EXPECT_EQ(ref.type, c.type);
        EXPECT_EQ(ref.owner, c.root);
        EXPECT_EQ(ref.path, c.path);
    }
    // The typed form needs no lookup.
    graph::Field_Ref ref;
    ASSERT_EQ(resolve_field_path<Node_Test_Fields>("modulations.1.gain", &ref), Error::None);
    // The value is written through the member and read back through the raw offset, which checks
    // the resolver against the layout the compiler really chose, without a second offset
    // calculation.
    Node_Test_Fields t{};
    t.modulations[1].gain = 0.75;
    f64 read;
    // Copying the bytes avoids reading an f64 through a pointer made from a u8 address.
    std::memcpy(&read, reinterpret_cast<const u8 *>(&t) + ref.offset, sizeof read);
    EXPECT_EQ(read, 0.75);
}

TEST(Field_Path, BadPathsNameTheTypeAndThePath) {
    struct Case {
        graph::Type_Id root;
        std::string_view path;
        Error error;
        std::string_view message;
    };
    // No_Such_Field is for a name that a table lacks, or a type that has no table. Bad_Field_Path
    // is for a path of the wrong shape: empty parts, an index that is no number or too large, or a
    // step into a plain value. Names are case-sensitive, so fuel_oif does not find fuel_OIF. A
    // message quotes the full path first and then the part that failed, as "mask_colors.0.3"
    // within "mask_colors.0.3.1".
    const Case cases[] = {
        {type_id<Node_Simulation>(), "adv_parameters.fuel_oif", Error::No_Such_Field,
         R"(nodes::Node_Simulation: "adv_parameters.fuel_oif": no field "fuel_oif" in nodes::Node_Simulation_adv_parameters)"},
        {type_id<Node_Simulation>(), "Buoyancy", Error::No_Such_Field,
         R"(nodes::Node_Simulation: "Buoyancy": no field "Buoyancy" in nodes::Node_Simulation)"},
        {type_id<Node_Simulation>(), "", Error::Bad_Field_Path, R"(nodes::Node_Simulation: "": empty path)"},
        {type_id<Node_Simulation>(), "adv_parameters.", Error::Bad_Field_Path,
         R"(nodes::Node_Simulation: "adv_parameters.": empty component)"},
        {type_id<Node_Simulation>(), ".buoyancy", Error::Bad_Field_Path,
         R"(nodes::Node_Simulation: ".buoyancy": empty component)"},
        {type_id<Node_Simulation>(), "num_voxels.3", Error::Bad_Field_Path,
         R"(nodes::Node_Simulation: "num_voxels.3": index 3 is out of range for "num_voxels" (3 elements))"},
        {type_id<Node_Simulation>(), "num_voxels.x", Error::Bad_Field_Path,
         R"(nodes::Node_Simulation: "num_voxels.x": "x" indexes the array "num_voxels" and is no index)"},
        {type_id<Node_Simulation>(), "num_voxels.-1", Error::Bad_Field_Path,
         R"(nodes::Node_Simulation: "num_voxels.-1": "-1" indexes the array "num_voxels" and is no index)"},
        {type_id<Node_Simulation>(), "buoyancy.0", Error::Bad_Field_Path,
         R"(nodes::Node_Simulation: "buoyancy.0": "buoyancy" is neither a structure nor an array (f64))"},
        {type_id<Node_Simulation>(), "loop_bounds.0", Error::Bad_Field_Path,
         R"(nodes::Node_Simulation: "loop_bounds.0": "loop_bounds" is neither a structure nor an array (graph::Min_Max_Int))"},
        {type_id<Node_Test_Fields>(), "modulations.4.gain", Error::Bad_Field_Path,
         R"(nodes::Node_Test_Fields: "modulations.4.gain": index 4 is out of range for "modulations" (4 elements))"},
        {type_id<Node_Test_Fields>(), "mask_colors.0.3.1", Error::Bad_Field_Path,
         R"(nodes::Node_Test_Fields: "mask_colors.0.3.1": "mask_colors.0.3" is neither a structure nor an array (bool))"},
        {type_id<Node_Test_Fields>(), "modulations.gain", Error::Bad_Field_Path,
         R"(nodes::Node_Test_Fields: "modulations.gain": "gain" indexes the array "modulations" and is no index)"},
        {type_id<f64>(), "x", Error::No_Such_Field, R"(f64: "x": the type has no field table)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path));
        graph::Field_Ref ref;
        // A recognisable value goes in so that the last check can tell a reference left alone from
        // one that was cleared or half filled. Callers may therefore keep an earlier result when a
        // lookup fails.
        ref.offset = 12345;
        std::string message;
        EXPECT_EQ(resolve_field_path(c.root, c.path, &ref, &message), c.error);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(ref.offset, 12345u);  // untouched
    }
}

// --- registration and the start-up check ---

class Check_Test : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so registrations made in one test are not
    // seen by the next.
    graph::Registry registry;
    void SetUp() override { graph::registry_init(&registry); }
    // This runs after the test body has returned. Records registered here must still exist then,
    // which is why such tests keep theirs static.
    void TearDown() override { graph::registry_fini(&registry); }
};

TEST_F(Check_Test, EveryRegisteredParameterNameResolvesToItsField) {
    std::string message;
    // Registration has to come first, because the check walks the types that the registry holds.
    ASSERT_EQ(register_node_types(&registry, &message), Error::None) << message;
    EXPECT_EQ(check_parameter_fields(&registry, &message), Error::None) << message;
    // The check passes over a type without a table, so each of the product's node types must
    // have one: a structure whose table was left out would go unchecked.
    for (const auto &[type, traits] : registry.node_traits) {
        // The prefix leaves out the graph's own generic nodes, such as graph::Node_Oscillator,
        // which the same call registers and which need no table here.
        if (type->name.starts_with("nodes::")) {
            EXPECT_FALSE(find_struct_fields(type).empty()) << type->name << " has no field table";
        }
    }
    // And the check's view agrees with the descriptors, parameter by parameter.
    for (const graph::Parameter_Info &p : node_simulation_info.parameters) {
        graph::Field_Ref ref;
        ASSERT_EQ(resolve_field_path<Node_Simulation>(p.name, &ref), Error::None) << p.name;
        // Resolving the name has to end at the offset stored in the descriptor. If the two
        // differed, a parameter would be checked as one field and written as another.
        EXPECT_EQ(ref.offset, p.offset) << p.name;
    }
}

TEST_F(Check_Test, RegisteringTwiceIsRefusedNamingTheType) {
    std::string message;
    ASSERT_EQ(register_node_types(&registry, &message), Error::None) << message;
    // The second call reports failure through the return value and the message, and the lines
    // below show that it leaves the first registration usable.
    EXPECT_EQ(register_node_types(&registry, &message), Error::Registration_Failed);
    // Registration starts with the graph's generic nodes, so the first type met again is theirs.
    EXPECT_EQ(message, "node type graph::Node_Oscillator is already registered");
    // The first registration stands.
    EXPECT_EQ(node_simulation_info.base.parameter_count, 131);
    EXPECT_EQ(node_simulation_info.base.registry, &registry);
    // Creating a node proves more than the record's fields do: the type can still be instantiated
    // after the refused call.
    graph::Node *n = graph::new_node(&registry, type_id<Node_Simulation>());
    ASSERT_NE(n, nullptr);
    graph::delete_node(n);
}

TEST_F(Check_Test, NameOnlyDescriptorsResolveThroughTheFieldTables) {
    // The resolver must be in place before the type is added. The descriptors below give no
    // GRAPH_FIELD, only a name, and registration needs this hook to turn that name into an offset.
    registry.resolve_field = resolve_node_field;
    // Registered records outlive the test body: the fixture's fini reaches them.
    static graph::Parameter_Info params[] = {
        {.name = "modulations.2.gain", .bounds = {0, 1}, .default_value = 0.5},
        {.name = "mask_colors.1.2", .default_value = true},
    };
    static Node_Info info = {.base = {.label = "Fields"}, .parameters = params};
    std::string message;
    // Two error enumerations meet in this test: the registry returns graph::Error, while the
    // checks of the node library return their own Error.
    ASSERT_EQ(graph::registry_add_node<Node_Test_Fields>(&registry, &info, &message), graph::Error::None) << message;
    EXPECT_EQ(check_parameter_fields(&registry, &message), Error::None) << message;
    auto *n = graph::new_node<Node_Test_Fields>(&registry);
    ASSERT_NE(n, nullptr);
    // A new node gets its defaults through the resolved offsets, so 0.5 has to arrive in element 2
    // of modulations.
    EXPECT_EQ(n->modulations[2].gain, 0.5);
    EXPECT_TRUE(n->mask_colors[1][2]);
    // The transposed element stays false. Swapped row and column indices would set [2][1] instead
    // of [1][2].
    EXPECT_FALSE(n->mask_colors[2][1]);
    // Parameters are addressed by their position in the table, so 0 is "modulations.2.gain".
    ASSERT_EQ(graph::set_parameter_value(&n->node, 0, 0.25), graph::Error::None);
    EXPECT_EQ(n->modulations[2].gain, 0.25);
    graph::delete_node(&n->node);

    // A name that resolves to nothing is refused by registration, which names the type.
    graph::Registry other;
    // A second registry is needed because Node_Test_Fields is already in the first, and adding it
    // there again would be refused for that reason instead.
    graph::registry_init(&other);
    other.resolve_field = resolve_node_field;
    // These descriptors need not be static, as their registry is finished at the end of this body,
    // while they still exist. Index 9 lies outside the 4 elements of modulations.
    graph::Parameter_Info bad[] = {{.name = "modulations.9.gain", .default_value = 0.5}};
    Node_Info bad_info = {.base = {.label = "Bad"}, .parameters = bad};
    EXPECT_EQ(graph::registry_add_node<Node_Test_Fields>(&other, &bad_info, &message),
              graph::Error::Bad_Parameter_Definition);
    EXPECT_NE(message.find("nodes::Node_Test_Fields"), std::string::npos) << message;
    EXPECT_NE(message.find("modulations.9.gain"), std::string::npos) << message;
    graph::registry_fini(&other);
}

TEST_F(Check_Test, FindsTablesThatNoFieldCanHold) {
    struct Case {
        const char *what;
        std::vector<graph::Parameter_Info> params;
        Error error;
        std::string_view message;
    };
    // Built per case: registration completes the descriptors in place.
    auto cases = [] {
        std::vector<Case> c;
        // Upscaler_Setting has four enumerators, 0 to 3, so 9 has no name. The cast is valid C++,
        // and the compiler does not object. Parameters are counted from 0, which makes upscaling
        // number 1.
        c.push_back({"an enumeration default out of range",
                     {{.field = GRAPH_FIELD(Node_Test_Fields, level), .default_value = 1.0},
                      {.field = GRAPH_FIELD(Node_Test_Fields, upscaling), .default_value = fs::Upscaler_Setting(9)}},
                     Error::Enum_Value_Out_Of_Range,
                     R"(node type Node_Test_Fields, parameter 1 "upscaling": the default 9 is no value of fumoraxy_simulator::Upscaler_Setting)"});
        // The two level descriptors are not neighbours, so comparing only adjacent entries would
        // miss them. The message gives the later one as the fault and points back to the earlier
        // one.
        c.push_back({"one field under two descriptors",
                     {{.field = GRAPH_FIELD(Node_Test_Fields, level), .default_value = 1.0},
                      {.field = GRAPH_FIELD(Node_Test_Fields, modulations[0].gain)},
                      {.field = GRAPH_FIELD(Node_Test_Fields, level), .default_value = 2.0}},
                     Error::Duplicate_Parameter_Name,
                     R"(node type Node_Test_Fields, parameter 2 "level": parameter 0 has the same name)"});
        c.push_back({"a sound table",
                     {{.field = GRAPH_FIELD(Node_Test_Fields, modulations[3].noise_seed), .default_value = graph::Integer{4}},
                      {.field = GRAPH_FIELD(Node_Test_Fields, upscaling), .default_value = fs::Upscaler_Setting::X4}},
                     Error::None,
                     ""});
        return c;
    }();
    // Each case gets its own registry because the same node type is registered every time. The
    // reference is not const, since registration writes into the descriptors.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        graph::Registry r;
        graph::registry_init(&r);
        Node_Info info = {.base = {.label = "Fields"}, .parameters = c.params};
        std::string message;
        // Registration itself accepts these tables, including the two bad ones. The faults come to
        // light only in the check that follows.
        ASSERT_EQ(graph::registry_add_node<Node_Test_Fields>(&r, &info, &message), graph::Error::None) << message;
        // Clearing the text makes sure that what is compared below was written by the check and
        // not left by registration.
        message.clear();
        EXPECT_EQ(check_parameter_fields(&r, &message), c.error);
        EXPECT_EQ(message, c.message);
        graph::registry_fini(&r);
    }
}

// A type declared without a field table (the graph's own kind) is bound by its descriptors.
struct Node_Plain {
    graph::Node node;
    f64 amount;
};

}  // namespace
}  // namespace nodes_test

GRAPH_TYPE_NAME(nodes_test::Node_Plain)

namespace nodes_test {
namespace {

TEST_F(Check_Test, TypesWithoutFieldTablesAreLeftToTheirDescriptors) {
    // GRAPH_FIELD already carries the offset, so this type registers without a field table and
    // without a resolver being set here. The arrays are static because the fixture finishes the
    // registry after the body.
    static graph::Parameter_Info params[] = {{.field = GRAPH_FIELD(Node_Plain, amount), .default_value = 1.0}};
    static Node_Info info = {.base = {.label = "Plain"}, .parameters = params};
    std::string message;
    ASSERT_EQ(graph::registry_add_node<Node_Plain>(&registry, &info, &message), graph::Error::None) << message;
    // Success here means that the check skips the type, not that it has verified the name
    // "amount".
    EXPECT_EQ(check_parameter_fields(&registry, &message), Error::None) << message;
}

TEST_F(Check_Test, EnumerationValuesOutOfRangeAreRefused) {
    std::string message;
    ASSERT_EQ(register_node_types(&registry, &message), Error::None) << message;
    auto *sim = graph::new_node<Node_Simulation>(&registry);
    ASSERT_NE(sim, nullptr);
    // Setting a parameter takes its index. Looking the index up by name keeps the test valid when
    // rows are added before this one.
    i64 mode = node_simulation_info.base.parameter_name_map.at("simulation_mode");
    // The mode has the values 0 and 1, so 2 is the first one past the end and -1 the first one
    // before the start.
    EXPECT_EQ(graph::set_parameter_enum_value(&sim->node, mode, 2), graph::Error::Enum_Value_Out_Of_Range);
    EXPECT_EQ(graph::set_parameter_enum_value(&sim->node, mode, -1), graph::Error::Enum_Value_Out_Of_Range);
    // Refused values must leave the field as it was, here at the default.
    EXPECT_EQ(sim->simulation_mode, fs::Simulation_Mode::Combustion);
    EXPECT_EQ(graph::set_parameter_enum_value(&sim->node, mode, 1), graph::Error::None);
    EXPECT_EQ(sim->simulation_mode, fs::Simulation_Mode::Colored_Smoke);

    // The valid range is 0 to 9, so both edges are tried from each side. A type that is no
    // enumeration has no valid value, not even 0.
    EXPECT_TRUE(is_enum_value_valid(type_id<fs::Particles_Trail_Size>(), 9));
    EXPECT_FALSE(is_enum_value_valid(type_id<fs::Particles_Trail_Size>(), 10));
    EXPECT_FALSE(is_enum_value_valid(type_id<fs::Particles_Trail_Size>(), -1));
    EXPECT_FALSE(is_enum_value_valid(type_id<f64>(), 0));
    // Widths and signedness are read from the type.
    Projection_Quality wide = Projection_Quality::Extreme;
    // This enumeration is 8 bytes wide, and its fourth name has the value 3.
    EXPECT_EQ(read_enum_value(type_id<Projection_Quality>(), &wide), 3);
    // The value 250 is far outside the valid range on purpose. Reading reports the stored number
    // and does not judge it; that is left to is_enum_value_valid. Reading the byte as signed would
    // give -6.
    fs::Particles_Trail_Size narrow = fs::Particles_Trail_Size(250);
    EXPECT_EQ(read_enum_value(type_id<fs::Particles_Trail_Size>(), &narrow), 250);
    graph::delete_node(&sim->node);
}

}  // namespace
}  // namespace nodes_test
