// Emitter: Volume and Emitter: Particles: records, descriptors, curves and layouts by mode.
#include "nodes_test.h"

#include <cmath>

namespace nodes_test {
// Stands for the generic colour gradient type, which the hints find by its registered name.
struct Node_Color_Gradient {
    graph::Node node;
};
}  // namespace nodes_test
// Placed at global scope with the qualified type name, which is why the namespace is closed before
// it and opened again below. The type also sits outside the anonymous namespace for that reason.
GRAPH_TYPE_NAME(nodes_test::Node_Color_Gradient)

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A2 = std::array<f64, 2>;
using A3 = std::array<f64, 3>;
using A4 = std::array<f64, 4>;
using Bool_3 = std::array<bool, 3>;
using graph::type_id;
namespace fs = fumoraxy_simulator;

// Takes the first list by value, so it can be extended without changing the caller's lists. The
// tests nest the calls to build an expected layout from fixed blocks and a changing middle part.
Entries concat(Entries a, const Entries &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies the ids into a vector because spans cannot be compared with ==. The result also keeps the
// order, which the expectations rely on.
std::vector<graph::Type_Id> types_of(std::span<const graph::Type_Id> list) { return {list.begin(), list.end()}; }

// --- Emitter: Volume ---

class Emitter_Test : public Nodes_Fixture {};

TEST_F(Emitter_Test, RecordAndPins) {
    const graph::Node_Info_Base &info = node_emitter_info.base;
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Emitter"), type_id<Node_Emitter>());
    EXPECT_EQ(info.label, "Emitter: Volume");
    EXPECT_EQ(info.description, "This node represents an emitter that can inject Flames, Fuel, Smoke, Temperature, "
                                "and Velocity into the simulation based on a volumetric shape.");
    EXPECT_EQ(info.parameter_count, 40);
    // The count and the name map are checked separately, as a parameter can exist by index and
    // still be unreachable by name.
    EXPECT_EQ(info.parameter_name_map.size(), 40u);
    EXPECT_EQ(info.max_instances, 8);
    EXPECT_TRUE(info.toggleable);
    EXPECT_TRUE(info.tab_descriptions.empty());
    ASSERT_EQ(node_emitter_info.input_pins.size(), 2u);
    ASSERT_EQ(node_emitter_info.output_pins.size(), 1u);
    EXPECT_EQ(node_emitter_info.input_pins[0].label, "Shapes");
    // The Shapes and Forces pins have to use the shared arrays themselves. A type added to one of
    // those arrays then becomes acceptable here without another edit.
    EXPECT_EQ(node_emitter_info.input_pins[0].compatible_types.data(), compatible_types_shape_source);
    EXPECT_EQ(node_emitter_info.input_pins[1].label, "Forces");
    EXPECT_EQ(node_emitter_info.input_pins[1].description,
              "Represents incoming force data that will be applied to this emitter.");
    EXPECT_EQ(node_emitter_info.input_pins[1].compatible_types.data(), compatible_types_force);
    const Pin_Info &out = node_emitter_info.output_pins[0];
    EXPECT_EQ(out.label, "Emitter");
    EXPECT_EQ(types_of(out.compatible_types), (std::vector<graph::Type_Id>{type_id<Node_Simulation>()}));
    Node_Emitter *e = add<Node_Emitter>();
    // The default get_tabs shows the type's six tabs.
    EXPECT_EQ(tabs(&e->node), (Entries{"Activity", "Transform", "Emission", "Pressure", "Forces", "Visuals"}));
}

TEST_F(Emitter_Test, RowsMatchTheTable) {
    // A sample of the 40 parameters. The unit column matters to the reader of the values: rates
    // are in % per second, amounts in %, and temperature in K. Hard_Min rows refuse values below
    // the lower end but may exceed the upper one.
    const Descriptor_Row rows[] = {
        {0, "simple_temperature", "Temperature", "K", {0, 10000}, B::Hard_Min, 1, 4100.0},
        {1, "simple_fuel_rate", "Fuel rate", "%/s", {0, 1500}, B::Hard_Min, 1, 25.0},
        {3, "temperature_emission_type", "Temperature emission", "", {0, 0}, B::Soft, 1, E{3}},
        {4, "fuel_emission_type", "Fuel emission", "", {0, 0}, B::Soft, 1, E{1}},
        {5, "smoke_emission_type", "Smoke emission", "", {0, 0}, B::Soft, 1, E{1}},
        {8, "simple_smoke", "Smoke", "%", {0, 120}, B::Hard_Min, 1, 100.0},
        {11, "smoke_max", "Max smoke", "%", {0, 1000}, B::Soft, 1, 500.0},
        {12, "position", "Position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 0}},
        {16, "rotation_offset", "Rotation offset", "°", {-360, 360}, B::Soft, 1, A3{0, 0, 0}},
        {19, "scale_inherit", "Scale Inherit", "", {0, 0}, B::Soft, 1, Bool_3{true, true, true}},
        {20, "divergence_rate", "Additional pressure rate", "%/s", {-1000, 1000}, B::Soft, 1, 0.0},
        {21, "velocity_transfer", "Velocity transfer", "%", {-200, 200}, B::Soft, 1, 100.0},
        {24, "divergence_rnd_seed", "Pressure random seed", "", {0, 65536}, B::Hard_Min, 1, 0.0},
        {27, "smoke_tightness", "Smoke tightness", "%", {0, 100}, B::Soft, 1, 0.0},
        {29, "emission_smoothness", "Emission gradient", "", {0, 100}, B::Soft, 1, 0.5},
        {31, "burst_interval", "Time between bursts", "s", {0, 10}, B::Soft, 1, 0.0},
        {32, "active", "Emitter activity", "", {0, 0}, B::Soft, 1, true},
        {33, "smoke_primary_color", "Smoke color", "", {0, 1}, B::Soft, 1, A3{1, 0.5, 0}},
        {37, "emitter_emit_light", "Emit light", "", {0, 0}, B::Soft, 1, true},
        {38, "emitter_emissive", "Emissive light color", "", {0, 1}, B::Soft, 1, A3{0.5, 0.5, 1}},
        {39, "emitter_emissive_intensity", "Emissive light intensity", "", {0, 50}, B::Soft, 1, 0.0},
    };
    Node_Emitter *e = add<Node_Emitter>();
    expect_descriptor_rows(&e->node, rows);
    expect_defaults_within_bounds(&e->node);
    auto desc = [&](i64 i) { return graph::get_parameter_info(&e->node, i)->description; };
    EXPECT_EQ(desc(10), "Max fuel density, accumulated value will never be above that threshold");
    // The text is compared character by character, so the two blanks after "density" have to stay
    // as long as the descriptor has them.
    EXPECT_EQ(desc(27), "Low value (near 0) of tightness favors rate by constantly increasing smoke density  until "
                        "the max value is reached, High values (near 100%) of tightness favors replacement of the "
                        "current content by the target smoke density");
    for (i64 i = 0; i < 40; i++) EXPECT_FALSE(desc(i).empty()) << i;
    // Only the three tightness rows are listed by no tab, whatever the modes.
    std::set<std::string> never;
    // Marks the first round, in which the set is filled. Later rounds can only remove names from
    // it, so at the end it holds the intersection of the missing rows over the four combinations.
    bool first = true;
    for (auto type : {fs::Component_Emission_Type::Add_Clamped, fs::Component_Emission_Type::Replace})
        for (bool controlled : {false, true}) {
            // Add_Clamped lists the rate and maximum rows and Replace lists the plain amount,
            // while parent_control swaps the placement rows. One combination alone would report
            // rows as missing that another one shows.
            e->fuel_emission_type = e->smoke_emission_type = e->temperature_emission_type = type;
            e->parent_control = controlled;
            std::set<std::string> missing = parameters_in_no_tab(&e->node);
            if (first) never = missing;
            // Drops the names that this combination does list. In the first round both sets are
            // equal and nothing is removed.
            std::erase_if(never, [&](const std::string &n) { return !missing.contains(n); });
            first = false;
        }
    EXPECT_EQ(never, (std::set<std::string>{"temperature_tightness", "smoke_tightness", "fuel_tightness"}));
}

// The rows depend on the Simulation node found downstream. Without one, the emitter cannot know
// which components matter and offers them all; with one, its mode selects them.
TEST_F(Emitter_Test, EmissionRowsFollowTheSimulationMode) {
    using C = fs::Component_Emission_Type;
    Node_Emitter *e = add<Node_Emitter>();
    const Entries fuel = {"fuel_emission_type", "simple_fuel_rate"};
    const Entries smoke = {"smoke_emission_type", "simple_smoke_rate"};
    const Entries temperature = {"temperature_emission_type", "simple_temperature"};
    // No Simulation node downstream: every component and the colour.
    EXPECT_EQ(layout(&e->node, "Emission"),
              concat(concat(concat(fuel, smoke), concat({"smoke_primary_color"}, temperature)), {"emission_smoothness"}));

    Node_Simulation *sim = add<Node_Simulation>();
    link(&e->node, "Emitter", &sim->node, "Emitters");
    // With the mode a new Simulation node starts in, the colour row disappears and the three
    // components stay. Colored_Smoke below does the reverse: it keeps smoke with its colour and
    // drops fuel and temperature.
    EXPECT_EQ(layout(&e->node, "Emission"), concat(concat(concat(fuel, smoke), temperature), {"emission_smoothness"}));
    sim->simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    EXPECT_EQ(layout(&e->node, "Emission"), concat(smoke, {"smoke_primary_color", "emission_smoothness"}));
    // A switched-off Simulation node counts as none.
    sim->node.on = false;
    // Eight rows is the full list from the start of the test: two each for fuel, smoke and
    // temperature, plus the colour and the gradient row.
    EXPECT_EQ(layout(&e->node, "Emission").size(), 8u);
    sim->node.on = true;

    // The rows of each emission type.
    sim->simulation_mode = fs::Simulation_Mode::Combustion;
    struct Case {
        C type;
        Entries rows;
    };
    // The emission type decides which amounts make sense: none, a rate, a rate with a maximum, or
    // a single target value for Replace, which has no rate.
    const Case cases[] = {
        {C::No_Emission, {"fuel_emission_type"}},
        {C::Add, {"fuel_emission_type", "simple_fuel_rate"}},
        {C::Add_Clamped, {"fuel_emission_type", "simple_fuel_rate", "fuel_max"}},
        {C::Replace, {"fuel_emission_type", "simple_fuel"}},
    };
    for (const Case &c : cases) {
        e->fuel_emission_type = c.type;
        Entries rows = layout(&e->node, "Emission");
        // Only the leading rows belong to the fuel block. The cast to a signed type matches the
        // iterator's difference type, since size() is unsigned.
        EXPECT_EQ(Entries(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(c.rows.size())), c.rows);
        // The smoke block has to begin right after the expected rows. Without this check, an extra
        // fuel row at the end of the block would go unnoticed.
        EXPECT_EQ(rows[c.rows.size()], "smoke_emission_type");
    }
}

TEST_F(Emitter_Test, OtherTabs) {
    Node_Emitter *e = add<Node_Emitter>();
    EXPECT_EQ(layout(&e->node, "Activity"), (Entries{"active", "burst_duration", "burst_interval"}));
    EXPECT_EQ(layout(&e->node, "Pressure"), (Entries{"divergence_rate", "divergence_rnd_intensity", "divergence_rnd_scale",
                                                     "divergence_rnd_seed", "divergence_rnd_speed"}));
    EXPECT_EQ(layout(&e->node, "Forces"), (Entries{"velocity_transfer"}));
    const Entries visuals = {"emitter_albedo", "emitter_emit_light", "emitter_emissive", "emitter_emissive_intensity"};
    EXPECT_EQ(layout(&e->node, "Visuals"), concat({"show_emitter", "shadow_caster"}, visuals));
    // Here the switch starts off, so the shadow caster row is listed first and disappears once the
    // emitter is shown.
    e->show_emitter = true;
    EXPECT_EQ(layout(&e->node, "Visuals"), concat({"show_emitter"}, visuals));
    EXPECT_EQ(layout(&e->node, "Transform"), (Entries{"parent_control", "position", "rotation"}));
    // Neither part of the node's label is a tab name, and an unknown tab gives no rows.
    EXPECT_TRUE(layout(&e->node, "Emitter").empty());
}

TEST_F(Emitter_Test, AtMostEightEnabledEmittersCount) {
    // The limit the graph editor holds new nodes to: enabled nodes of the type, counted
    // through subgraphs, against max_instances.
    const i64 limit = node_emitter_info.base.max_instances;
    // The pointers are kept so that one of the counted nodes can be switched off later.
    std::vector<Node_Emitter *> emitters;
    for (i64 i = 0; i < limit; i++) emitters.push_back(add<Node_Emitter>());
    EXPECT_EQ(graph::count_enabled_nodes_of_type(ctx, type_id<Node_Emitter>()), limit);
    // A ninth pasted beyond the limit is added disabled and does not count.
    Node_Emitter *ninth = add<Node_Emitter>();
    ninth->node.disabled = true;
    EXPECT_EQ(graph::count_enabled_nodes_of_type(ctx, type_id<Node_Emitter>()), limit);
    // A node has two separate flags, disabled and on, and either one takes it out of the count.
    // Nine nodes exist at this point: one is disabled and one is off, which leaves seven.
    emitters[0]->node.on = false;
    EXPECT_EQ(graph::count_enabled_nodes_of_type(ctx, type_id<Node_Emitter>()), limit - 1);
    EXPECT_EQ(node_particles_emitter_info.base.max_instances, 0);
}

// Builds the shortest complete chain and checks it from both ends, then checks that evaluating the
// graph fills in the shape's transform.
TEST_F(Emitter_Test, PrimitiveFeedsEmitterFeedsSimulation) {
    Node_Shape_Primitive *shape = add<Node_Shape_Primitive>();
    Node_Emitter *e = add<Node_Emitter>();
    Node_Simulation *sim = add<Node_Simulation>();
    // The checked variant reports why a link was refused. The assertion is fatal and prints that
    // reason, as the searches below mean nothing without both links.
    graph::Link_Check a = graph::link_pins_checked(output(&shape->node, "Shape"), input(&e->node, "Shapes"), false);
    ASSERT_TRUE(a.ok) << a.message;
    graph::Link_Check b = graph::link_pins_checked(output(&e->node, "Emitter"), input(&sim->node, "Emitters"), false);
    ASSERT_TRUE(b.ok) << b.message;
    // The search passes through the emitter in the middle: shape and simulation have no direct
    // link. It has to work along the outputs as well as back along the inputs.
    EXPECT_EQ(find_connected_node<Node_Simulation>(&shape->node, Direction::Outputs), sim);
    EXPECT_EQ(find_connected_node<Node_Shape_Primitive>(&sim->node, Direction::Inputs), shape);
    // The emitter's output feeds nothing but a Simulation node.
    Node_Shape_Transform *t = add<Node_Shape_Transform>();
    EXPECT_EQ(graph::validate_link(output(&e->node, "Emitter"), input(&t->node, "Shapes"), false).message,
              "Node is not compatible with input pin");
    // The evaluated graph keeps every node's own placement.
    shape->position = {1, 2, 3};
    // Evaluation computes transform from the node's position; setting position alone does not show
    // in transform until then.
    graph::evaluate_graph_at_time(ctx, 0, false);
    EXPECT_EQ(shape->transform.position, (F64x3{1, 2, 3}));
}

// --- Emitter: Particles ---

class Particles_Emitter_Test : public Nodes_Fixture {
protected:
    // Filled in SetUp before each test. The test framework builds a new fixture object for each
    // one, so changes made to this node do not reach the next test.
    Node_Particles_Emitter *p = nullptr;
    void SetUp() override {
        // The base set-up runs first, because add puts the new node into the graph that the
        // fixture provides.
        Nodes_Fixture::SetUp();
        p = add<Node_Particles_Emitter>();
    }
};

TEST_F(Particles_Emitter_Test, RecordPinsTabsAndCurves) {
    const graph::Node_Info_Base &info = node_particles_emitter_info.base;
    EXPECT_EQ(info.label, "Emitter: Particles");
    EXPECT_EQ(info.parameter_count, 103);
    EXPECT_EQ(info.parameter_name_map.size(), 103u);
    EXPECT_TRUE(info.toggleable);
    EXPECT_TRUE(info.tabs.empty());
    ASSERT_EQ(node_particles_emitter_info.input_pins.size(), 2u);
    EXPECT_EQ(node_particles_emitter_info.input_pins[0].label, "Shape");
    // Narrower than the Mask Shapes pin: particles take their shape from a primitive or an import,
    // while the mask uses the shared list of shape sources.
    EXPECT_EQ(types_of(node_particles_emitter_info.input_pins[0].compatible_types),
              (std::vector<graph::Type_Id>{type_id<Node_Shape_Primitive>(), type_id<Node_Import>()}));
    EXPECT_EQ(node_particles_emitter_info.input_pins[1].label, "Mask Shapes");
    EXPECT_EQ(node_particles_emitter_info.input_pins[1].compatible_types.data(), compatible_types_shape_source);
    EXPECT_EQ(node_particles_emitter_info.output_pins[0].label, "Particle Emitter");
    // The type record has no tabs, as checked above, so these ten come from the node's own tab
    // function and not from the default that the volume emitter uses.
    EXPECT_EQ(tabs(&p->node), (Entries{"Emission", "Transform", "Freeze", "Life", "Initial forces", "Active forces",
                                       "Collisions", "Shape", "Rendering", "Injection"}));

    struct Curve {
        const char *name;
        const char *label;
        curve::Curve_Preset preset;
    };
    // The order is significant, because layouts refer to curves by position: "#curve_data0" is the
    // size curve and "#curve_data2" the temperature fade. Moving an entry would attach a different
    // curve to a row.
    const Curve curves[] = {
        {"size_by_life_modulation", "Size by life modulation", curve::Curve_Preset::All_on},
        {"temperature_ramp", "Temperature ramp", curve::Curve_Preset::Ramp_up},
        {"temperature_fade_over_life", "Temperature fade over life", curve::Curve_Preset::Ramp_down},
        {"smoke_fade_over_life", "Smoke fade over life", curve::Curve_Preset::Ramp_down},
        {"fuel_fade_over_life", "Fuel fade over life", curve::Curve_Preset::Ramp_down},
        {"flames_fade_over_life", "Flames fade over life", curve::Curve_Preset::Ramp_down},
        {"velocity_fade_over_life", "Velocity fade over life", curve::Curve_Preset::Ramp_down},
    };
    // Fatal, so that the loop below does not index past the end of a shorter list.
    ASSERT_EQ(p->node.curve_datas.size(), 7u);
    for (usize i = 0; i < 7; i++) {
        EXPECT_EQ(p->node.curve_datas[i].name, curves[i].name);
        EXPECT_EQ(p->node.curve_datas[i].label, curves[i].label);
        EXPECT_EQ(p->node.curve_datas[i].default_preset, curves[i].preset);
        EXPECT_FALSE(p->node.curve_datas[i].keys.empty());  // the preset is applied
    }
    // The ramp down ends lower than it starts.
    const auto &fade = p->node.curve_datas[2].keys;
    // Evaluates the fade at both ends of its range. Comparing the two values checks the direction
    // of the preset without fixing its exact numbers.
    EXPECT_GT(curve::evaluate(fade, 0, curve::Key_Loop_Mode::None, 0), curve::evaluate(fade, 1, curve::Key_Loop_Mode::None, 0));
}

TEST_F(Particles_Emitter_Test, RowsMatchTheTable) {
    // Parameters that hold a lower and an upper limit use a pair of numbers as default, and
    // colours with alpha use four. Units are compared as written, including the lower-case k in
    // some temperature rows.
    const Descriptor_Row rows[] = {
        {0, "part_gravity_intensity", "Gravity intensity", "", {-100, 100}, B::Soft, 1, 10.0},
        {1, "part_velocity_damping", "Velocity damping", "%/s", {0, 250}, B::Soft, 1, 10.0},
        {2, "position", "Position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 0}},
        {9, "scale_inherit", "Scale Inherit", "", {0, 0}, B::Soft, 1, Bool_3{true, true, true}},
        {10, "part_emission_rate", "Emission rate", "part/s", {0, 1000000}, B::Hard_Min, 4, 125000.0},
        {12, "seed", "Seed", "", {0, 1000000}, B::Soft, 1, 0.0},
        {13, "part_emission_burst_size", "Burst size", "", {0, 5000000}, B::Hard_Min, 4, 1000000.0},
        {15, "part_emitter_burst_reset", "Dummy", "", {0, 0}, B::Soft, 1, false},
        {16, "part_type", "Particles type", "", {0, 0}, B::Soft, 1, E{0}},
        {20, "part_style_entangled_count", "Entanglement count", "particles", {1, 20000}, B::Soft, 1, 5000.0},
        {24, "part_emission_cluster_size", "Cluster size", "", {0, 0.75}, B::Soft, 1, 0.3},
        {26, "particles_physics_limits", "Volume", "%", {0, 100}, B::Hard_Both, 1, A2{55, 75}},
        {28, "particles_size_limits", "Size limits", "", {0.001, 0.1}, B::Hard_Both, 1, A2{0.015, 0.025}},
        {29, "part_display_scale", "Display scale multiplier", "%", {1, 500}, B::Hard_Both, 4, 100.0},
        {30, "particles_lifetime_limits", "Lifetime limits", "s", {0.01, 20}, B::Hard_Min, 1, A2{3, 4}},
        {33, "particles_color_filter_type", "Modulation type", "", {0, 0}, B::Soft, 1, E{0}},
        {36, "particles_filter_size_limits", "Modulation over size limits", "", {0, 0.1}, B::Soft, 1, A2{0.001, 0.015}},
        // Colour rows map through [0, 1] whatever the table stores.
        {38, "particles_initial_color", "Initial color", "", {0, 1}, B::Soft, 1, A4{0.75, 0.75, 0.75, 1}},
        {39, "particles_modulation_color", "Modulation color", "", {0, 1}, B::Soft, 1, A4{1, 1, 1, 1}},
        {40, "particles_color_boost", "Emissive boost", "%", {1, 50000}, B::Soft, 4, 500.0},
        {52, "part_temperature_fading_rate", "Temperature fading rate", "k/s", {0, 500}, B::Soft, 1, 0.0},
        {57, "particles_fading_probability", "Embers chance", "%", {0, 100}, B::Soft, 1, 0.0},
        {62, "particles_sharpness", "Sharpness", "%", {0, 100}, B::Hard_Max, 1, 0.0},
        {63, "particles_roundness", "Roundness", "%", {0, 100}, B::Hard_Min, 1, 0.0},
        {69, "part_unfreeze_min_simulation_force", "Unfreeze min simulation force", "", {0, 5}, B::Soft, 1, 5.0},
        {73, "part_cone_direction", "Cone direction", "", {-1, 1}, B::Soft, 1, A3{0, 0, 1}},
        {79, "part_min_speed", "Min speed", "m/s", {-20, 20}, B::Soft, 1, A3{-3, -3, 8}},
        {86, "part_inject_temperature", "Temperature", "k", {0, 8000}, B::Soft, 4, A2{2000, 6000}},
        {90, "part_inject_velocity", "Velocity", "%", {0, 200}, B::Soft, 4, 0.0},
        {99, "part_initial_velocity_type", "Initial speed Type", "", {0, 0}, B::Soft, 1, E{0}},
        {101, "part_bound_type", "Non ground bounds", "", {0, 0}, B::Soft, 1, E{0}},
        {102, "part_ground_type", "Ground bound", "", {0, 0}, B::Soft, 1, E{3}},
    };
    expect_descriptor_rows(&p->node, rows);
    expect_defaults_within_bounds(&p->node);
    // Ten rows carry the exponent 4.
    std::set<i64> exponent_4;
    // Collects the indexes over all 103 parameters instead of testing the known ten, so an
    // exponent set on another row by mistake also fails.
    for (i64 i = 0; i < 103; i++)
        if (graph::get_parameter_info(&p->node, i)->exponent == 4) exponent_4.insert(i);
    EXPECT_EQ(exponent_4, (std::set<i64>{10, 13, 29, 40, 85, 86, 87, 88, 89, 90}));
    auto desc = [&](i64 i) { return graph::get_parameter_info(&p->node, i)->description; };
    EXPECT_EQ(desc(15), "Dummy.");
    // These three have no description on purpose of the expectation: the test requires the text to
    // be empty, so adding one means changing this line as well.
    for (i64 i : {35, 36, 37}) EXPECT_TRUE(desc(i).empty()) << i;
    EXPECT_EQ(desc(27), "Range of gravity multipliers.\nEvery particle will get a multiplier randomly assigned from "
                        "within this range.\nHigher values mean that the particles move down faster with gravity.");
    // Just the beginning is compared, up to the first of the listed types, and the rest of the
    // text is left open.
    EXPECT_TRUE(desc(99).starts_with("Initial speed randomization type.\nRange: speed between"));
    // No descriptor reaches the twelve emission-shape fields.
    for (const char *name : {"part_emission_type", "part_emission_box_size", "part_emission_sphere_radius",
                             "part_emission_ellipsoid_size", "part_emission_cylinder_height",
                             "part_emission_cylinder_radius", "part_emission_spiral_radius",
                             "part_emission_spiral_revolutions", "part_emission_spiral_height",
                             "part_emission_spiral_pinching", "part_emission_torus_major_radius",
                             "part_emission_torus_minor_radius"})
        EXPECT_FALSE(p->node.info->parameter_name_map.contains(name)) << name;
}

TEST_F(Particles_Emitter_Test, EmissionRowsFollowTheShapeInput) {
    // The head and tail rows stay the same through most of this test, while the rows between them
    // depend on what is linked to the Shape pin.
    const Entries head = {"part_emitter_active", "seed", "part_emission_rate", "part_emitter_burst",
                          "part_emission_burst_size"};
    const Entries tail = {"part_emission_style", "part_emission_cond"};
    EXPECT_EQ(layout(&p->node, "Emission"), concat(concat(head, {"part_emission_jitter"}), tail));

    Node_Shape_Primitive *shape = add<Node_Shape_Primitive>();
    link(&shape->node, "Shape", &p->node, "Shape");
    EXPECT_EQ(layout(&p->node, "Emission"), concat(concat(head, {"part_emission_surface", "part_emission_jitter"}), tail));
    // The surface row depends on the primitive's type as well as on the link: a spiral does not
    // offer it.
    shape->type = fumoraxy_simulator::Primitive_Emit_Type::Spiral;
    EXPECT_EQ(layout(&p->node, "Emission"), concat(concat(head, {"part_emission_jitter"}), tail));
    // A disabled primitive counts as nothing linked.
    shape->type = fumoraxy_simulator::Primitive_Emit_Type::Box;
    shape->node.disabled = true;
    EXPECT_EQ(layout(&p->node, "Emission"), concat(concat(head, {"part_emission_jitter"}), tail));

    // An Import node hides the style rows.
    graph::unlink_pin(graph::Any_Pin_Ptr(input(&p->node, "Shape")));
    graph::Node *import = add_of(type_id<Node_Import>());
    link(import, "Geometry", &p->node, "Shape");
    // Clumped normally adds a count and a size row. Setting it here shows that an import hides
    // those along with the style row itself.
    p->part_emission_style = fs::Particle_Emission_Style::Clumped;
    EXPECT_EQ(layout(&p->node, "Emission"), concat(head, {"part_emission_jitter", "part_emission_cond"}));
    graph::unlink_pin(graph::Any_Pin_Ptr(input(&p->node, "Shape")));

    struct Case {
        fs::Particle_Emission_Style style;
        fs::Particle_Emission_Condition cond;
        Entries rows;
    };
    using S = fs::Particle_Emission_Style;
    using C = fs::Particle_Emission_Condition;
    // Style and condition contribute independently: Entangled adds a count, Clumped a count and a
    // size, Regular nothing. The two velocity conditions add a reference speed; Always and the
    // masking shape do not.
    const Case cases[] = {
        {S::Entangled, C::Always, {"part_emission_style", "part_style_entangled_count", "part_emission_cond"}},
        {S::Clumped, C::Velocity_Lower_Than,
         {"part_emission_style", "part_style_clumped_count", "part_style_clumped_size", "part_emission_cond",
          "part_emission_velocity_ref"}},
        {S::Regular, C::Velocity_Higher_Than, {"part_emission_style", "part_emission_cond", "part_emission_velocity_ref"}},
        {S::Regular, C::Inside_Masking_Shape, {"part_emission_style", "part_emission_cond"}},
    };
    for (const Case &c : cases) {
        p->part_emission_style = c.style;
        p->part_emission_cond = c.cond;
        EXPECT_EQ(layout(&p->node, "Emission"), concat(concat(head, {"part_emission_jitter"}), c.rows));
    }
}

TEST_F(Particles_Emitter_Test, ForcesShapeAndStaticTabs) {
    using V = fs::Particles_Initial_Velocity_Type;
    // These three rows close the tab for every velocity type tested here; the type determines what
    // stands between the selector and them.
    const Entries tail = {"part_speed_scale", "particles_velocity_transfer", "particles_force_rnd_coherent"};
    EXPECT_EQ(layout(&p->node, "Initial forces"), concat({"part_initial_velocity_type"}, tail));
    p->part_initial_velocity_type = V::Velocity_Range;
    EXPECT_EQ(layout(&p->node, "Initial forces"),
              concat({"part_initial_velocity_type", "part_min_speed", "part_max_speed", "part_extreme_speed"}, tail));
    p->part_initial_velocity_type = V::Velocity_Cone;
    const Entries cone_tail = {"part_cone_spread", "part_cone_filled", "part_emit_limits", "part_cone_rounding"};
    EXPECT_EQ(layout(&p->node, "Initial forces"),
              concat(concat({"part_initial_velocity_type", "part_cone_inherited", "part_cone_direction"}, cone_tail), tail));
    // An inherited cone direction makes the explicit one meaningless, so that row disappears while
    // spread, filling, limits and rounding remain.
    p->part_cone_inherited = true;
    EXPECT_EQ(layout(&p->node, "Initial forces"),
              concat(concat({"part_initial_velocity_type", "part_cone_inherited"}, cone_tail), tail));
    p->part_initial_velocity_type = V::Velocity_From_Position;
    EXPECT_EQ(layout(&p->node, "Initial forces"),
              concat({"part_initial_velocity_type", "part_emit_limits", "pos_force_offset"}, tail));

    // The curve entry belongs to the first curve of the node, the size over life, and therefore
    // stands next to the size limits.
    const Entries shape = {"part_display_scale", "particles_size_limits", "#curve_data0", "particles_sharpness",
                           "particles_roundness", "particles_render_type"};
    EXPECT_EQ(layout(&p->node, "Shape"), shape);
    // Aligning particles with their velocity brings the blur and velocity rows; they are appended,
    // and the basic shape rows keep their order.
    p->particles_render_type = fs::Particle_Render_Type::Velocity_Aligned_Fixed_Size;
    EXPECT_EQ(layout(&p->node, "Shape"),
              concat(shape, {"particles_blur_type", "particles_velocity_scale", "particles_velocity_limit"}));

    EXPECT_EQ(layout(&p->node, "Life"), (Entries{"particles_lifetime_limits", "particles_time_rnd"}));
    // For the remaining tabs a size or a single row is enough to show that the right list is
    // returned.
    EXPECT_EQ(layout(&p->node, "Freeze").size(), 6u);
    EXPECT_EQ(layout(&p->node, "Collisions").back(), "part_ground_type");
    EXPECT_EQ(layout(&p->node, "Active forces").front(), "particles_physics_limits");
    // The same word with a capital letter is a valid tab, so this shows that names are compared
    // with their case.
    EXPECT_TRUE(layout(&p->node, "emission").empty());
}

// A fade curve is listed only when its amount has an effect. At the defaults smoke, fuel, flames
// and velocity show no curve, while the temperature fade, curve 2, is listed in each case of this
// test.
TEST_F(Particles_Emitter_Test, InjectionCurvesFollowTheAmounts) {
    EXPECT_EQ(layout(&p->node, "Injection"),
              (Entries{"part_injection", "part_inject_smoke", "particles_initial_temperature_type",
                       "part_uniform_temperature", "#curve_data2", "part_inject_fuel", "part_inject_flames",
                       "part_inject_velocity"}));
    p->part_inject_smoke = 1;
    p->part_inject_fuel = 2;
    p->part_inject_flames = std::nan("");  // not a number counts as 0
    // A negative velocity still counts as an amount and brings curve 6, whereas the NaN for flames
    // above leaves curve 5 out.
    p->part_inject_velocity = -1;
    // Replaces the uniform temperature with a range and adds the ramp, curve 1. Being position
    // based, it also needs the two noise rows, which the random type below does without.
    p->particles_initial_temperature_type = fs::Particle_Initial_Temperature_Type::Position_Based;
    EXPECT_EQ(layout(&p->node, "Injection"),
              (Entries{"part_injection", "part_inject_smoke", "#curve_data3", "particles_initial_temperature_type",
                       "part_inject_temperature", "particles_noise_frequency", "particles_noise_speed", "#curve_data1",
                       "#curve_data2", "part_inject_fuel", "#curve_data4", "part_inject_flames", "part_inject_velocity",
                       "#curve_data6"}));
    p->particles_initial_temperature_type = fs::Particle_Initial_Temperature_Type::Random_Per_Particle;
    Entries rows = layout(&p->node, "Injection");
    // Picks rows 3 to 6. The first three are the injection switch, the smoke amount and the smoke
    // curve, which is present because smoke was set to 1 earlier.
    EXPECT_EQ(Entries(rows.begin() + 3, rows.begin() + 7),
              (Entries{"particles_initial_temperature_type", "part_inject_temperature", "#curve_data1", "#curve_data2"}));
}

// A non-uniform colour needs a gradient linked to the colour's own pin. The hints lead there step
// by step: first expose the parameter as a pin, then connect a gradient to it.
TEST_F(Particles_Emitter_Test, RenderingHintsFollowTheColourPins) {
    using T = fs::Particle_Initial_Color_Type;
    const Entries head = {"part_render", "part_type", "part_blend_type", "part_inject_occlusion", "particles_occlusion",
                          "particles_initial_color_type", "particles_initial_color"};
    const Entries filter = {"particles_color_filter_type", "particles_modulation_color"};
    const Entries alpha = {"particles_alpha", "particles_alpha_att", "particles_color_att"};
    EXPECT_EQ(layout(&p->node, "Rendering"), concat(concat(head, filter), alpha));

    // Non-uniform colour without its pin: the hint to expose it, then the type's rows.
    p->particles_initial_color_type = T::Position_Based;
    EXPECT_EQ(layout(&p->node, "Rendering"),
              concat(concat(concat(head, {"#label Expose the initial color to use non uniform color",
                                          "particles_noise_frequency", "particles_noise_speed"}),
                            filter),
                     alpha));
    // Exposed but not fed by a gradient.
    ensure_parameter_pin(&p->node, "particles_initial_color");
    // The new pin is found by the parameter's label, not by its field name. The linking calls in
    // the next test rely on the same label.
    ASSERT_NE(find_input_pin_by_label(&p->node, "Initial color"), nullptr);
    p->particles_initial_color_type = T::Cycle_With_Time;
    EXPECT_EQ(layout(&p->node, "Rendering"),
              concat(concat(concat(head, {"#label Connect initial color to a gradient to use non uniform color",
                                          "particles_cycle_duration"}),
                            filter),
                     alpha));
    // Uniform and exposed, without a gradient: nothing to say.
    p->particles_initial_color_type = T::Uniform_Color;
    EXPECT_EQ(layout(&p->node, "Rendering"), concat(concat(head, filter), alpha));

    // Emissive particles, additive blending, a filter over speed without its pin.
    p->part_type = fs::Particle_Type::Emissive;
    p->part_blend_type = fs::Particle_Blend_Type::Additive;
    p->particles_color_filter_type = fs::Particle_Color_Filter_Type::Modulation_Over_Speed;
    EXPECT_EQ(layout(&p->node, "Rendering"),
              (Entries{"part_render", "part_type", "part_blend_type", "part_inject_light",
                       "particles_initial_color_type", "particles_initial_color", "particles_color_boost",
                       "particles_color_filter_type", "particles_modulation_color",
                       "#label Expose the modulation color to use non uniform color", "particles_filter_speed_limits",
                       "particles_color_filter_flip", "particles_color_att"}));
}

TEST_F(Particles_Emitter_Test, RenderingHintsKnowAGradientSource) {
    // Static, as is the record below, because the registry is given the address of the record, and
    // the fixture that holds the registry outlives the local variables of this test.
    static Pin_Info out[] = {{.label = "Out"}};
    static Node_Info gradient_info = {.base = {.label = "Color: Gradient"}, .output_pins = out};
    std::string message;
    ASSERT_EQ(graph::registry_add_node<Node_Color_Gradient>(&registry, &gradient_info, &message), graph::Error::None)
        << message;
    // Added through its type id, which yields the plain graph::Node that the link calls below take
    // as their source.
    graph::Node *gradient = add_of(type_id<Node_Color_Gradient>());
    // Both pins have to exist before anything can be linked to them by label.
    ensure_parameter_pin(&p->node, "particles_initial_color");
    ensure_parameter_pin(&p->node, "particles_modulation_color");
    link(gradient, "Out", &p->node, "Initial color");
    link(gradient, "Out", &p->node, "Modulation color");
    // Keeps just the hint rows of the layout, so the checks do not depend on the parameters around
    // them. The list named out inside is a separate variable that hides the static pin array.
    auto hints = [&] {
        Entries out;
        for (const std::string &e : layout(&p->node, "Rendering"))
            if (e.starts_with("#label")) out.push_back(e);
        return out;
    };
    // The opposite mistake: a gradient is linked while both colours are still uniform, so the
    // hints ask for a single colour instead.
    EXPECT_EQ(hints(), (Entries{"#label Connect initial color to a single color node type (not a gradient)",
                                "#label Connect modulation color to a single color node type (not a gradient)"}));
    // With types that vary over velocity and over life the linked gradients are what is needed,
    // and both hints disappear.
    p->particles_initial_color_type = fs::Particle_Initial_Color_Type::Velocity_Based;
    p->particles_color_filter_type = fs::Particle_Color_Filter_Type::Modulation_Over_Life;
    EXPECT_TRUE(hints().empty());
    // Another source is no gradient.
    graph::Node *scene = add_of(type_id<Node_Scene>());
    graph::unlink_pin(graph::Any_Pin_Ptr(input(&p->node, "Modulation color")));
    link(scene, "Scene", &p->node, "Modulation color");
    EXPECT_EQ(hints(), (Entries{"#label Connect modulation color to a gradient to use non uniform color"}));
}

TEST_F(Particles_Emitter_Test, FadingAndDensityRowsAreInNoTab) {
    // count on a set gives 1 or 0, so this is a membership test. It holds for the modes a new node
    // starts with, since nothing has been changed or linked before.
    EXPECT_EQ(parameters_in_no_tab(&p->node).count("part_emitter_burst_reset"), 1u);
    for (const char *name : {"particles_fading_rate", "part_smoke_fading_rate", "part_flames_fading_rate",
                             "part_temperature_fading_rate", "part_fuel_fading_rate", "part_velocity_fading_rate",
                             "particles_fading_probability", "part_emission_density", "part_emission_cluster_size"})
        EXPECT_EQ(parameters_in_no_tab(&p->node).count(name), 1u) << name;
}

}  // namespace
}  // namespace nodes_test
