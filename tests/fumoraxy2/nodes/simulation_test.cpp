// The Simulation node type: its record, its descriptors, its layout by mode and its update.
#include "nodes_test.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace nodes_test {
namespace {

using graph::Parameter_Bounds_Kind;
using graph::Parameter_Value;
namespace fs = fumoraxy_simulator;

using Entries = std::vector<std::string>;

// Pins down the Simulation node type from four sides: its registered record, its parameter
// descriptors, the entries each tab lists in each mode, and what update computes. Expected data
// sits in tables that the tests walk, using the node made in SetUp or a fresh one per case. Layout
// tests write mode fields directly and call the node's vtable without update, since the lists
// follow the fields at once. Update tests change fields, call update and then read the derived
// state, so their order of writes and calls matters.
class Simulation_Test : public Nodes_Fixture {
protected:
    // A new fixture object is built for each test, so this node starts with its default values
    // every time. The pointer is usable only after SetUp has run.
    Node_Simulation *sim = nullptr;
    // The base set-up has to come first, before add creates a node.
    void SetUp() override {
        Nodes_Fixture::SetUp();
        sim = add<Node_Simulation>();
    }
    Entries entries(std::string_view tab) {
        Entries res;
        sim->node.vtable->get_parameters(&sim->node, tab, &res);
        return res;
    }
    // get_tabs writes into the vector it is handed, so each call starts from an empty one and
    // returns the list for the node's current mode.
    Entries tabs() {
        Entries res;
        sim->node.vtable->get_tabs(&sim->node, &res);
        return res;
    }
    // Looks the index up in the record's name map, not in a node. An unknown name is reported with
    // a non-fatal EXPECT, because the ASSERT macros of GoogleTest can only be used in functions
    // returning void; the result is then -1, which no descriptor has as its index.
    i64 index_of(std::string_view name) {
        auto it = node_simulation_info.base.parameter_name_map.find(name);
        EXPECT_NE(it, node_simulation_info.base.parameter_name_map.end()) << name;
        return it == node_simulation_info.base.parameter_name_map.end() ? -1 : it->second;
    }
};

// --- the record ---

TEST_F(Simulation_Test, RegistersWithItsDescriptorsPinsAndLimit) {
    const graph::Node_Info_Base &info = node_simulation_info.base;
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Simulation"), graph::type_id<Node_Simulation>());
    EXPECT_EQ(info.label, "Simulation");
    EXPECT_EQ(info.description, "This node represents the global simulation controls.");
    // The literal 131 comes back as a loop limit in other tests of this file, so adding a
    // parameter means changing it in those places as well.
    EXPECT_EQ(info.parameter_count, 131);
    EXPECT_EQ(info.parameter_name_map.size(), 131u);  // no name twice
    // The limit is only read from the record here. The tests themselves add several Simulation
    // nodes side by side, one for each layout case, so the fixture's add does not stop at one.
    EXPECT_EQ(info.max_instances, 1);
    EXPECT_FALSE(info.toggleable);
    EXPECT_FALSE(info.exporter);
    EXPECT_FALSE(info.unique);
    EXPECT_TRUE(info.tabs.empty());
    EXPECT_TRUE(info.known_issues.empty());
    EXPECT_TRUE(info.import_file_ext.empty());

    // Both sizes are asserted before the table below takes the addresses of elements 0 to 2 and 0
    // to 1.
    ASSERT_EQ(node_simulation_info.input_pins.size(), 3u);
    ASSERT_EQ(node_simulation_info.output_pins.size(), 2u);
    // Points into the record's pin instead of copying it, and gives the types in the order in
    // which the pin must list them.
    struct Pin_Row {
        const Pin_Info *pin;
        std::string_view label;
        std::vector<graph::Type_Id> types;
    };
    using graph::type_id;
    const Pin_Row rows[] = {
        {&node_simulation_info.input_pins[0], "Forces",
         {type_id<Node_Force_Point>(), type_id<Node_Force_Line>(), type_id<Node_Force_Toroidal>(),
          type_id<Node_Force_Noise>(), type_id<Node_Force_Vector_Field>(), type_id<Node_Force_Vorticles>()}},
        {&node_simulation_info.input_pins[1], "Emitters", {type_id<Node_Emitter>(), type_id<Node_Particles_Emitter>()}},
        {&node_simulation_info.input_pins[2], "Colliders", {type_id<Node_Collider>()}},
        {&node_simulation_info.output_pins[0], "Volume", {type_id<Node_Volume>(), type_id<Node_Scene>()}},
        {&node_simulation_info.output_pins[1], "Particles", {type_id<Node_Scene>(), type_id<Node_Export_Particles>()}},
    };
    for (const Pin_Row &r : rows) {
        SCOPED_TRACE(std::string(r.label));
        EXPECT_EQ(r.pin->label, r.label);
        EXPECT_FALSE(r.pin->description.empty());
        EXPECT_FALSE(r.pin->singleton);
        EXPECT_FALSE(r.pin->unique);
        EXPECT_EQ(r.pin->param_idx, 0);
        // Vectors compare element by element, so a type that is missing, added or merely moved
        // makes this fail.
        EXPECT_EQ(std::vector<graph::Type_Id>(r.pin->compatible_types.begin(), r.pin->compatible_types.end()), r.types);
    }
    // The "Forces" pin holds the shared list itself, not a copy.
    EXPECT_EQ(node_simulation_info.input_pins[0].compatible_types.data(), compatible_types_force);

    // A new node carries the type's pins.
    ASSERT_EQ(sim->node.inputs.size(), 3u);
    // The next line reads outputs[1], so the size must hold before the test goes on. That pin's
    // info leads back to the label given in the record.
    ASSERT_EQ(sim->node.outputs.size(), 2u);
    EXPECT_EQ(sim->node.outputs[1]->info->label, "Particles");

    // Three tab descriptions, by name.
    std::set<std::string_view> described;
    // Only the keys are gathered, into a sorted set, so the check does not depend on the order in
    // which the map keeps them. Of the fourteen tabs, just these three have a description.
    for (const auto &[tab, text] : info.tab_descriptions) described.insert(tab);
    EXPECT_EQ(described, (std::set<std::string_view>{"Projection", "Dissipation", "Diffusion"}));
    std::string_view projection = info.tab_descriptions.at("Projection");
    EXPECT_TRUE(projection.starts_with("Controls for enforcing the incompressibility constraint"));
    EXPECT_TRUE(projection.ends_with("a good starting point for further tweaking. "));
    // Looks for the line break together with the bullet, so the check also covers the way the text
    // is split into lines, not only its wording.
    EXPECT_NE(info.tab_descriptions.at("Dissipation").find("\n- Subtractive: The amount reduces is constant"),
              std::string_view::npos);
    EXPECT_TRUE(info.tab_descriptions.at("Diffusion").ends_with("produce silky smooth smoke."));
}

// --- descriptors ---

struct Row {
    // Position of the row in the descriptor table. The test compares it with the name map and also
    // uses it to fetch the descriptor, so inserting a parameter in the middle shifts every later
    // index in these samples.
    i64 index;
    const char *name;
    const char *label;
    const char *unit;
    // Lowest and highest value. Rows that hold an enum or a bool have no range and give {0, 0},
    // which EveryDefaultLiesWithinItsBounds demands of every non-numeric parameter.
    graph::Bounds bounds;
    // Two parameters with the same range can still differ here: "timestep" and "repeat_frames"
    // both have {0, 300} with Hard_Min, while "vorticity_smoke_range" has {0, 300} with Soft.
    Parameter_Bounds_Kind kind;
    bool no_overrides;
    Parameter_Value value;  // the default as a new node holds it
};

using B = Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;
using A2 = std::array<f64, 2>;
using Bool_3 = std::array<bool, 3>;

// A sample of every group of the table.
const Row sample_rows[] = {
    {0, "upscaling", "Upscaling", "", {0, 0}, B::Soft, true, E{0}},
    {1, "num_voxels", "Voxel count", "", {0, 512}, B::Hard_Min, true, A3{128, 128, 256}},
    {2, "voxel_size", "Voxel size", "m", {0.001, 2}, B::Hard_Min, true, 0.1},
    {4, "requested_num_voxels", "Voxel count", "", {0, 512}, B::Hard_Min, true, A3{128, 128, 256}},
    {6, "zero_position_x", "Zero position on X", "", {0, 0}, B::Soft, true, E{1}},
    {8, "zero_position_z", "Zero position on Z", "", {0, 0}, B::Soft, true, E{0}},
    {9, "position", "Bounds Position", "", {-512, 512}, B::Soft, false, A3{0, 0, 0}},
    {10, "parent_control", "Import control", "", {0, 0}, B::Soft, false, false},
    {11, "position_offset", "Position offset", "m", {-50, 50}, B::Soft, false, A3{0, 0, 0}},
    {14, "scale_inherit", "Scale Inherit", "", {0, 0}, B::Soft, false, Bool_3{true, true, true}},
    {15, "adv_mode", "Advanced parameters", "", {0, 0}, B::Soft, true, false},
    {16, "previous_mode", ".", "", {0, 0}, B::Soft, false, false},
    {17, "master_smoke", "Generated smoke", "%", {0, 100}, B::Soft, false, 15.0},
    {18, "master_smoke_dissipation", "Smoke dissipation", "%", {0, 100}, B::Soft, false, 30.0},
    {21, "fast_upscaler", "Fast upscaler", "", {0, 0}, B::Soft, true, false},
    {23, "blending_mode", "Blending Mode", "", {0, 0}, B::Soft, true, E{3}},
    {24, "blending_curve", "Blending Curve", "", {0, 0}, B::Soft, true, E{5}},
    {25, "loop_bounds", "Loop Bounds", "", {0, 5000}, B::Soft, true, A2{64, 127}},
    {27, "repeat_frames", "Repeat Frame", "", {0, 300}, B::Hard_Min, true, 128.0},
    {28, "timestep", "Timestep", "Hz", {0, 300}, B::Hard_Min, false, 60.0},
    {29, "velocity_advection_mode", "Velocity Advection method", "", {0, 0}, B::Soft, false, E{1}},
    {33, "advection_accuracy", "Advection accuracy", "", {0, 0}, B::Soft, false, E{1}},
    {34, "advection_offset", "Advection offset", "m/s", {-15, 15}, B::Soft, false, A3{0, 0, 0}},
    {36, "adv_parameters.advect_fuel", "Advect fuel", "", {0, 0}, B::Soft, false, true},
    {37, "force_tightness_pc", "Force Tightness", "%", {0, 100}, B::Soft, false, 0.0},
    {39, "adv_parameters.combustion_ignition_temperature", "Combustion ignition temp", "K", {0.0001, 6000},
     B::Hard_Min, false, 2600.0},
    {40, "adv_parameters.combustion_temperature_gain", "Combustion temp gain", "K/unit consumed", {0, 10000}, B::Soft,
     false, 1700.0},
    {42, "adv_parameters.combustion_fuel_loss", "Combustion fuel loss", "%", {0, 100}, B::Soft, false, 39.583},
    {43, "adv_parameters.combustion_gas_release", "Combustion gas relase", "%", {0, 250}, B::Soft, false, 70.833},
    {49, "adv_parameters.temperature_cooling", "Temperature dissipation (*)", "%/s", {0, 99.9999}, B::Soft, false, 11.0},
    {50, "adv_parameters.flames_oxygen_weight", "Oxygen in flames (*)", "%/s", {0, 100}, B::Soft, false, 100.0},
    {52, "adv_parameters.smoke_dissipation_rate", "Smoke dissipation (*)", "%/s", {0, 99.9999}, B::Soft, false, 85.833},
    {57, "adv_parameters.fuel_dissipation", "Fuel dissipation (-)", "units/s", {0, 1}, B::Soft, false, 0.0},
    {58, "buoyancy", "Buoyancy", "% of gravity per 1000K", {0, 250}, B::Hard_Min, false, 100.0},
    {59, "smoke_weight", "Smoke weight", "% of gravity", {-250, 250}, B::Soft, false, 0.0},
    {66, "vorticity_temperature_range", "Temperature Range", "K", {0, 10000}, B::Soft, false, A2{0, 10000}},
    {67, "vorticity_smoke_range", "Smoke Range", "%", {0, 300}, B::Soft, false, A2{0, 300}},
    {69, "vorticity_ramp", "Vorticity ramp", "", {0.001, 5}, B::Soft, false, 0.001},
    {73, "adv_parameters.temperature_diffusion_speed", "Temperature Diffusion Speed", "m/s", {0, 3}, B::Soft, false, 0.77},
    {76, "mask_shape", "Mask shape", "", {0, 0}, B::Soft, false, E{0}},
    {78, "mask_distance", "Mask distance", "", {0, 1}, B::Soft, false, 0.25},
    {79, "overall_gravity", "Gravity multiplier", "%", {-200, 200}, B::Soft, false, 100.0},
    {82, "blocking_minus_x", "Solid Wall -X", "", {0, 0}, B::Soft, false, false},
    {86, "wind_direction", "Wind direction", "", {-1, 1}, B::Soft, false, A3{0, 1, 0}},
    {87, "wind_randomization", "Wind dir randomization", "", {0, 1}, B::Soft, false, A3{0.2, 0.2, 0}},
    {88, "wind_speed", "Wind speed", "m/s * length of final direction", {0, 10}, B::Soft, false, 0.0},
    {89, "wind_chaos", "Wind chaos", "m/s", {0, 2}, B::Hard_Min, false, 0.0},
    {91, "shredding_temp_threshold", "Shredding temp threshold", "K", {0, 8000}, B::Soft, false, 1400.0},
    {95, "visual_mode", "Visual Mode", "", {0, 0}, B::Soft, false, E{0}},
    {97, "visual_density", "Density", "", {0, 0.5}, B::Soft, false, 0.5},
    {98, "visual_voxels_per_arrow", "Voxels per arrow", "", {2, 32}, B::Soft, false, 4.0},
    {104, "visual_heatmap", "Heatmap", "", {0, 0}, B::Soft, false, true},
    {106, "visual_arrow_color", "Arrow Color", "", {0, 0}, B::Soft, false, E{1}},
    {110, "part_trail_size", "Grouping size", "", {0, 0}, B::Soft, false, E{0}},
    {113, "part_trail_inertia", "Trail inertia", "%", {-100, 100}, B::Soft, false, 0.0},
    {116, "part_trail_sphere_radius", "Sphere scale", "%", {100, 3000}, B::Soft, false, 1000.0},
    {118, "projection_control_mode", "Control Mode", "", {0, 0}, B::Soft, true, E{0}},
    {119, "collision_fudge", "Collider Removal Amplifier", "%", {0, 100}, B::Hard_Both, false, 14.0},
    {120, "hourglass_filter_strength", "Hourglass Filter Strength", "%", {0, 200}, B::Hard_Both, false, 0.0},
    {121, "projection_controls.projection_iterations", "Projection Iterations", "", {1, 4}, B::Hard_Min, false, 1.0},
    {123, "projection_controls.solve_iterations", "Solve Iterations", "", {0, 64}, B::Hard_Min, false, 24.0},
    {126, "projection_controls.smooth_omega", "Smooth weight", "%", {0, 200}, B::Hard_Both, false, 120.0},
    {128, "projection_controls.sor_omega", "SOR weight", "%", {0, 200}, B::Hard_Both, false, 180.0},
    {130, "prevent_velocity_leakage", "Prevent Velocity Leakage", "", {0, 0}, B::Soft, false, false},
};

TEST_F(Simulation_Test, SampledRowsHaveTheirLabelsBoundsAndDefaults) {
    for (const Row &r : sample_rows) {
        SCOPED_TRACE(r.name);
        // Checks the route from name to index; the lines after it check the route from index to
        // descriptor. Together they show that map and table agree on the row.
        EXPECT_EQ(index_of(r.name), r.index);
        const graph::Parameter_Info *p = graph::get_parameter_info(&sim->node, r.index);
        // A missing descriptor ends the whole test, not just this row, because the following lines
        // dereference p.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, r.name);
        EXPECT_EQ(p->label, r.label);
        EXPECT_EQ(p->unit, r.unit);
        EXPECT_EQ(p->bounds, r.bounds);
        EXPECT_EQ(p->bounds_kind, r.kind);
        EXPECT_EQ(p->no_overrides, r.no_overrides);
        EXPECT_EQ(p->exponent, 1.0);  // every row leaves it 0
        EXPECT_EQ(p->flags & graph::Parameter_Flags::Label_Owned, 0);
        Parameter_Value value;
        // Reads the value through the descriptor instead of naming the struct field, so a
        // descriptor tied to the wrong field is noticed as soon as the two defaults differ.
        ASSERT_EQ(graph::get_parameter_value(&sim->node, r.index, &value), graph::Error::None);
        // Parameter_Value is a variant, and two variants are equal only when they hold the same
        // alternative. An enum row therefore needs E{0}; a plain 0.0 would not match, even though
        // the number is the same.
        EXPECT_EQ(value, r.value);
        EXPECT_TRUE(graph::is_parameter_default(&sim->node, r.index));
    }
}

TEST_F(Simulation_Test, DescriptionsAndSharedLabels) {
    // Fetches a tooltip by parameter name, so the checks below do not depend on row numbers.
    auto desc = [&](std::string_view name) { return graph::get_parameter_info(&sim->node, index_of(name))->description; };
    // This is the one row without a tooltip. The X and Y rows next to it have one, and the count
    // at the end of the test confirms that no other row is empty.
    EXPECT_EQ(desc("zero_position_z"), "");
    EXPECT_FALSE(desc("zero_position_x").empty());
    EXPECT_FALSE(desc("zero_position_y").empty());
    EXPECT_EQ(desc("previous_mode"), ".");
    EXPECT_EQ(desc("voxel_size"), "Size of a voxel cell in meter.");
    EXPECT_EQ(desc("position"), "The position of the simulation bounds, relative to the \"zero position\" as defined "
                                "by the previous set of parameters.");
    // With the 50% of the text, 1000 K falls to 500 K after one second and to 250 K after two. At
    // 100% nothing would be left after the first second; the upper bound of 99.9999 still leaves
    // one millionth.
    EXPECT_EQ(desc("adv_parameters.temperature_cooling"),
              "The rate at which temperature is reduced per second.\nA value of 50% means half the temperature "
              "remain after 1 second, 25% of it remain after 2 seconds, etc.");
    EXPECT_TRUE(desc("reuse_pressure_solution").ends_with("starts \"wobbling\""));
    EXPECT_TRUE(desc("projection_controls.solve_omega").ends_with("might be unstable. "));
    // Each applied setting has a twin with the prefix "requested_": "num_voxels" is row 1 and
    // "requested_num_voxels" row 4. Both must carry the same texts, so a change to one label or
    // tooltip has to be made to the other too.
    for (const char *pair : {"upscaling", "num_voxels", "voxel_size"}) {
        SCOPED_TRACE(pair);
        const graph::Parameter_Info *applied = graph::get_parameter_info(&sim->node, index_of(pair));
        const graph::Parameter_Info *requested =
            graph::get_parameter_info(&sim->node, index_of(std::string("requested_") + pair));
        EXPECT_EQ(applied->label, requested->label);
        EXPECT_EQ(applied->description, requested->description);
    }
    // Every row but one has a tooltip.
    i64 empty = 0;
    // empty() yields a bool, which is added as 0 or 1, so the sum is the number of rows without a
    // tooltip.
    for (i64 i = 0; i < 131; i++) empty += graph::get_parameter_info(&sim->node, i)->description.empty();
    EXPECT_EQ(empty, 1);
}

TEST_F(Simulation_Test, EveryDefaultLiesWithinItsBounds) {
    for (i64 i = 0; i < 131; i++) {
        const graph::Parameter_Info *p = graph::get_parameter_info(&sim->node, i);
        SCOPED_TRACE(std::string(p->name));
        // Enums and bools have no range to check. They must carry {0, 0}, and the loop then moves
        // on to the next parameter.
        if (!graph::is_parameter_numeric(&sim->node, i)) {
            EXPECT_EQ(p->bounds, (graph::Bounds{0, 0}));
            continue;
        }
        // Strictly less, so a numeric parameter left with the range {0, 0} is caught here, before
        // its value is looked at.
        ASSERT_LT(p->bounds[0], p->bounds[1]);
        Parameter_Value v;
        ASSERT_EQ(graph::get_parameter_value(&sim->node, i, &v), graph::Error::None);
        // Brings the three numeric kinds into one list, so that each component is checked by
        // itself: "loop_bounds" gives {64, 127}, "num_voxels" gives {128, 128, 256}. Any other
        // kind runs into FAIL, which ends the test.
        std::vector<f64> values;
        if (auto *x = std::get_if<f64>(&v)) values = {*x};
        else if (auto *a2 = std::get_if<std::array<f64, 2>>(&v)) values.assign(a2->begin(), a2->end());
        else if (auto *a3 = std::get_if<std::array<f64, 3>>(&v)) values.assign(a3->begin(), a3->end());
        else FAIL() << "unexpected value kind";
        // Both ends count as inside. "vorticity_ramp" starts exactly on its minimum of 0.001, and
        // "adv_parameters.flames_oxygen_weight" exactly on its maximum of 100.
        for (f64 x : values) {
            EXPECT_GE(x, p->bounds[0]);
            EXPECT_LE(x, p->bounds[1]);
        }
    }
    // The multiplicative rates stop short of 100 %.
    for (const char *name : {"adv_parameters.temperature_cooling", "adv_parameters.force_dissipation_rate",
                             "adv_parameters.smoke_dissipation_rate", "adv_parameters.flames_dissipation_rate",
                             "adv_parameters.fuel_dissipation_rate"})
        EXPECT_EQ(graph::get_parameter_info(&sim->node, index_of(name))->bounds[1], 99.9999) << name;
}

TEST_F(Simulation_Test, EveryFieldIsAParameterOrState) {
    // Top-level fields that the descriptors reach (nested records through their leaves).
    std::set<std::string> reached;
    for (const graph::Parameter_Info &p : node_simulation_info.parameters) {
        std::string name(p.name);
        // Keeps the part before the first dot, so "adv_parameters.advect_fuel" becomes
        // "adv_parameters". A name without a dot is kept whole, because find then returns npos and
        // substr takes everything.
        reached.insert(name.substr(0, name.find('.')));
    }
    // Fields the node keeps for itself and that have no descriptor. A new field of Node_Simulation
    // needs either a descriptor or a place in this list.
    const std::set<std::string> state = {"node",          "remap_parameters", "zero_position_in_units",
                                         "transform",     "previous_transform", "control_pin",
                                         "bounds_anchor", "bounds_delta",     "should_apply_new_resolution",
                                         "requested_resolution_hash", "active_part", "simulated_num_voxels",
                                         "simulated_upscaling", "judged_num_voxels", "judged_upscaling",
                                         "grid_refusal"};
    std::set<std::string> fields;
    for (const Field_Info &f : Node_Simulation::struct_fields()) {
        std::string name(f.name);
        // Comparing two bools with NE means that exactly one of them is true. A field in neither
        // set fails as forgotten, and a field in both fails as contradictory.
        EXPECT_NE(reached.contains(name), state.contains(name)) << name;
        fields.insert(name);
    }
    // The opposite direction: each descriptor's top-level name must belong to a real field, which
    // the loop above cannot show because it visits fields only.
    for (const std::string &name : reached) EXPECT_TRUE(fields.contains(name)) << name;
    // Both nested records are parameters leaf by leaf.
    EXPECT_EQ(std::count_if(node_simulation_info.parameters.begin(), node_simulation_info.parameters.end(),
                            [](const graph::Parameter_Info &p) { return p.name.starts_with("adv_parameters."); }),
              27);
    EXPECT_EQ(std::count_if(node_simulation_info.parameters.begin(), node_simulation_info.parameters.end(),
                            [](const graph::Parameter_Info &p) { return p.name.starts_with("projection_controls."); }),
              8);
}

// --- layout ---

TEST_F(Simulation_Test, TabsFollowTheSimulationMode) {
    // The order is part of the check. A new node starts in the mode that has all fourteen tabs.
    const Entries all = {"Domain",    "Simulation", "Time Control", "Projection", "Combustion",
                         "Dissipation", "Diffusion", "Vorticity",    "Force",      "Wind",
                         "Shredding", "Mask",       "Visual",       "Particles"};
    EXPECT_EQ(tabs(), all);
    sim->simulation_mode = fs::Simulation_Mode::Colored_Smoke;
    // Derived from the full list by taking out "Combustion", which leaves thirteen. That way the
    // test also shows that the other tabs keep their order in the colored smoke mode.
    Entries without = all;
    without.erase(std::find(without.begin(), without.end(), "Combustion"));
    EXPECT_EQ(tabs(), without);
    EXPECT_EQ(tabs().size(), 13u);
    // The descriptions stay with their tabs by name.
    EXPECT_EQ(node_simulation_info.base.tab_descriptions.count("Diffusion"), 1u);
}

// One layout check: set changes a new node, tab names the list to ask for, and expected holds its
// entries in display order. Entries starting with "#" are not plain rows; they carry a tag for a
// text, a special control or a locked or annotated parameter.
struct Layout_Case {
    const char *what;
    // Gets a node that still has its defaults, so it changes only what the case is about. It does
    // not call update.
    std::function<void(Node_Simulation *)> set;
    const char *tab;
    Entries expected;
};

// The tag is followed by the parameter name and then by the text. The whole entry must match to
// the letter, yet it still counts as showing "looping_mode", because entry_parameter cuts the name
// out.
const char *const LOOP_NOTE =
    "#attention looping_mode Note: The following functionality does not work with the Loop Simulation mode: "
    "upscaling, GPU-particles, shape particles.\nThis mode is slower to compute and uses more memory; using sharp "
    "gradients can cause flickering. Consume at your own risk";

// Leaves the node at its defaults, for cases that describe the initial mode.
auto nothing = [](Node_Simulation *) {};
// Switches to the mode without combustion. It captures nothing and can be called from other
// setters, as the case about adv_mode does.
auto colored = [](Node_Simulation *s) { s->simulation_mode = fs::Simulation_Mode::Colored_Smoke; };

// The entries shared by both position modes of the Domain tab. The user edits the "requested_"
// rows; the applied values beside them are in no tab. "#current_size" and "#apply_new_resolution"
// carry no parameter name.
const Entries domain_head = {"#current_size",   "requested_num_voxels", "requested_voxel_size",
                             "requested_upscaling", "#apply_new_resolution", "fast_upscaler",
                             "zero_position_x", "zero_position_y",      "zero_position_z"};

// The first list is taken by value and extended, so the shared heads passed in stay unchanged for
// the next case.
Entries concat(Entries a, const Entries &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The rows that the Projection tab shows in both control modes; the advanced mode adds its eight
// rows behind them.
const Entries projection_head = {"hourglass_filter_strength", "reuse_pressure_solution", "prevent_velocity_leakage",
                                 "collision_fudge", "projection_control_mode", "#projection_controls_quality"};

// Objects at namespace scope in one source file are initialized from top to bottom, and this table
// copies domain_head and projection_head while it is being built. Both, and the setters it names,
// therefore have to stay above it. The last three cases expect empty lists: an unknown title, an
// empty title and a title in the wrong case.
const Layout_Case layout_cases[] = {
    {"domain, own position", nothing, "Domain", concat(domain_head, {"parent_control", "position"})},
    {"domain, parent control",
     [](Node_Simulation *s) {
         // The transform is written by hand because no update runs in this test. The values are
         // printed with three decimals, so 1 becomes "1.000" and -2.5 becomes "-2.500". The plain
         // "position" row gives way to this text, the inherit rows and the offset.
         s->parent_control = true;
         s->transform.position = {1, -2.5, 0.125};
     },
     "Domain",
     concat(domain_head, {"parent_control", "#text Position: x: 1.000 m, y: -2.500 m, z: 0.125 m", "position_inherit",
                          "rotation_inherit", "scale_inherit", "position_offset"})},
    {"simulation, cubic advection", nothing, "Simulation",
     {"simulation_mode", "velocity_advection_mode", "velocity_limiting", "voxel_advection_mode", "voxel_limiting",
      "advection_accuracy", "advection_offset"}},
    {"simulation, linear velocity advection",
     [](Node_Simulation *s) { s->velocity_advection_mode = fs::Advection_Mode::Linear; },
     "Simulation",
     {"simulation_mode", "velocity_advection_mode", "voxel_advection_mode", "voxel_limiting", "advection_accuracy",
      "advection_offset"}},
    {"simulation, linear voxel advection",
     [](Node_Simulation *s) { s->voxel_advection_mode = fs::Advection_Mode::Linear; },
     "Simulation",
     {"simulation_mode", "velocity_advection_mode", "velocity_limiting", "voxel_advection_mode", "advection_accuracy",
      "advection_offset"}},
    {"time, no looping", nothing, "Time Control", {"looping_mode", "freeze_simulation", "timestep"}},
    {"time, loop",
     [](Node_Simulation *s) { s->looping_mode = fs::Simulation_Looping_Mode::Loop_Simulation; },
     "Time Control",
     {LOOP_NOTE, "#loop_bounds", "blending_mode", "blending_curve", "freeze_simulation", "timestep"}},
    {"time, repeat",
     [](Node_Simulation *s) { s->looping_mode = fs::Simulation_Looping_Mode::Repeat_Simulation; },
     "Time Control",
     {"looping_mode", "repeat_frames", "freeze_simulation", "timestep"}},
    {"projection, simple", nothing, "Projection", projection_head},
    {"projection, advanced",
     [](Node_Simulation *s) { s->projection_control_mode = Projection_Control_Mode::Advanced; },
     "Projection",
     concat(projection_head,
            {"projection_controls.projection_iterations", "projection_controls.multigrid_iterations",
             "projection_controls.solve_iterations", "projection_controls.sor_iterations",
             "projection_controls.correction_iterations", "projection_controls.smooth_omega",
             "projection_controls.solve_omega", "projection_controls.sor_omega"})},
    {"projection, advanced, leakage prevented",
     [](Node_Simulation *s) {
         // The advanced mode is set too, because the rows that get locked are not listed in the
         // simple one. Preventing leakage locks four of the eight: the multigrid and solve
         // iterations and the smooth and solve weights. They stay in place and only gain the tag.
         s->projection_control_mode = Projection_Control_Mode::Advanced;
         s->prevent_velocity_leakage = true;
     },
     "Projection",
     concat(projection_head,
            {"projection_controls.projection_iterations", "#locked projection_controls.multigrid_iterations",
             "#locked projection_controls.solve_iterations", "projection_controls.sor_iterations",
             "projection_controls.correction_iterations", "#locked projection_controls.smooth_omega",
             "#locked projection_controls.solve_omega", "projection_controls.sor_omega"})},
    {"combustion, simple", nothing, "Combustion", {"adv_mode", "master_smoke", "master_flame", "master_expansion"}},
    {"combustion, advanced",
     [](Node_Simulation *s) { s->adv_mode = true; },
     "Combustion",
     {"#attention adv_mode Unchecking \"Advanced parameters\" will reset your changes", "adv_parameters.advect_fuel",
      "adv_parameters.fuel_OIF", "adv_parameters.flames_oxygen_weight", "adv_parameters.combustion_ignition_temperature",
      "adv_parameters.combustion_temperature_gain", "adv_parameters.combustion_flames_gain",
      "adv_parameters.combustion_fuel_loss", "adv_parameters.combustion_gas_release",
      "adv_parameters.extinction_flames_loss", "adv_parameters.extinction_smoke_temperature",
      "adv_parameters.extinction_smoke_gain", "adv_parameters.combustion_prog_combustion",
      "adv_parameters.combustion_prog_extinction"}},
    {"dissipation, combustion", nothing, "Dissipation",
     {"adv_parameters.temperature_cooling", "adv_parameters.force_dissipation_rate",
      "adv_parameters.smoke_dissipation_rate", "adv_parameters.flames_dissipation_rate",
      "adv_parameters.fuel_dissipation_rate", "adv_parameters.smoke_dissipation", "adv_parameters.flames_dissipation",
      "adv_parameters.fuel_dissipation"}},
    {"dissipation, colored smoke", colored, "Dissipation",
     {"adv_parameters.force_dissipation_rate", "adv_parameters.smoke_dissipation_rate",
      "adv_parameters.smoke_dissipation"}},
    {"dissipation ignores adv_mode", [](Node_Simulation *s) {
         // Applies both settings to show that the mode alone decides here: the list equals that of
         // the colored smoke case above, with the advanced flag on.
         colored(s);
         s->adv_mode = true;
     }, "Dissipation",
     {"adv_parameters.force_dissipation_rate", "adv_parameters.smoke_dissipation_rate",
      "adv_parameters.smoke_dissipation"}},
    {"diffusion, combustion", nothing, "Diffusion",
     {"adv_parameters.smoke_diffusion_speed", "adv_parameters.temperature_diffusion_speed",
      "adv_parameters.fuel_diffusion_speed", "adv_parameters.flames_diffusion_speed",
      "adv_parameters.force_diffusion_speed"}},
    {"diffusion, colored smoke", colored, "Diffusion",
     {"adv_parameters.smoke_diffusion_speed", "adv_parameters.color_diffusion_speed",
      "adv_parameters.force_diffusion_speed"}},
    {"vorticity", nothing, "Vorticity",
     {"vorticity", "large_vorticity", "vorticity_velocity", "vorticity_temperature", "vorticity_smoke",
      "vorticity_constant", "vorticity_temperature_range", "vorticity_smoke_range", "vorticity_ramp"}},
    {"force, combustion", nothing, "Force",
     {"force_tightness_pc", "buoyancy", "smoke_weight", "fuel_weight", "overall_gravity", "blocking_floor",
      "blocking_ceiling", "blocking_minus_x", "blocking_plus_x", "blocking_minus_y", "blocking_plus_y"}},
    {"force, colored smoke", colored, "Force",
     {"force_tightness_pc", "buoyancy", "smoke_weight", "overall_gravity", "blocking_floor", "blocking_ceiling",
      "blocking_minus_x", "blocking_plus_x", "blocking_minus_y", "blocking_plus_y"}},
    {"wind", nothing, "Wind", {"wind_direction", "wind_randomization", "wind_speed", "wind_chaos"}},
    {"shredding", nothing, "Shredding", {"shredding_intensity", "shredding_temp_threshold", "shredding_threshold_width"}},
    {"mask", nothing, "Mask", {"mask_shape", "mask_intensity", "mask_distance"}},
    {"visual, off", nothing, "Visual", {"visual_enable"}},
    {"visual, 3D grid",
     [](Node_Simulation *s) { s->visual_enable = true; },
     "Visual",
     {"visual_enable", "persistent_gizmo", "visual_mode", "visual_arrow_type", "visual_density", "visual_min_size",
      "visual_size", "visual_arrow_color", "visual_arrow_thiccness", "visual_limit"}},
    {"visual, 2D grid",
     [](Node_Simulation *s) {
         // Needed besides the mode, since the tab shows nothing but this switch while it is off.
         // In the 2D grid, the axis, the three offsets and the heatmap take the place of the arrow
         // type, color and thickness, and the two size rows swap their order.
         s->visual_enable = true;
         s->visual_mode = fs::Vector_Grid_Vis_Mode::_2D_Grid;
     },
     "Visual",
     {"visual_enable", "persistent_gizmo", "visual_mode", "visual_density", "visual_axis", "visual_offset_x",
      "visual_offset_y", "visual_offset_z", "visual_size", "visual_min_size", "visual_heatmap", "visual_limit"}},
    {"particles, no trails", nothing, "Particles", {"part_HQ_rendering", "part_trail_size"}},
    {"particles, follow trails",
     [](Node_Simulation *s) { s->part_trail_size = fs::Particles_Trail_Size::_16; },
     "Particles",
     {"part_HQ_rendering", "part_trail_size", "part_trail_type", "part_trail_folding", "part_trail_color_attenuation",
      "part_trail_inertia", "part_trail_inverted_ramp"}},
    {"particles, sphere trails",
     [](Node_Simulation *s) {
         // Trails have to be on before their type matters; without them the tab ends after
         // "part_trail_size". With spheres, the radius and stretch rows replace folding,
         // attenuation, inertia and the inverted ramp.
         s->part_trail_size = fs::Particles_Trail_Size::_4;
         s->part_trail_type = fs::Particles_Trail_Type::Sphere;
     },
     "Particles",
     {"part_HQ_rendering", "part_trail_size", "part_trail_type", "part_trail_sphere_radius",
      "part_trail_sphere_stretch"}},
    {"unknown tab", nothing, "Advection", {}},
    {"untitled tab", nothing, "", {}},
    {"titles are case-sensitive", nothing, "domain", {}},
};

TEST_F(Simulation_Test, EntriesOfEveryTabByMode) {
    for (const Layout_Case &c : layout_cases) {
        SCOPED_TRACE(c.what);
        // A new node for each case keeps the settings of one case from leaking into the next.
        Node_Simulation *s = add<Node_Simulation>();
        c.set(s);
        Entries res;
        s->node.vtable->get_parameters(&s->node, c.tab, &res);
        // Compares the whole list, so a changed order fails just as a missing or extra entry does.
        // The trace above names the case in the message.
        EXPECT_EQ(res, c.expected);
    }
}

// The parameter that an entry shows or keeps (a row, "#attention", "#hidden", "#locked"), or "".
std::string entry_parameter(const std::string &entry) {
    // A plain row is the parameter name itself and is returned unchanged.
    if (!entry.starts_with("#")) return entry;
    for (std::string_view tag : {"#attention ", "#hidden ", "#locked "}) {
        // Each tag in the list ends with a space, so it matches only entries in which a name
        // follows.
        if (!entry.starts_with(tag)) continue;
        std::string rest = entry.substr(tag.size());
        // Cuts at the next space: "#attention looping_mode Note: ..." gives "looping_mode". In
        // "#locked projection_controls.solve_omega" no space is left after the tag, so find
        // returns npos and the rest is returned whole.
        return rest.substr(0, rest.find(' '));
    }
    // Reached by entries without a parameter name in that position, such as "#current_size" or
    // "#text Position: ...". "#loop_bounds" ends here as well, which is why the test of all tabs
    // treats it separately.
    return "";
}

// The tab under which each parameter is listed in some mode (null: in none).
const std::pair<const char *, const char *> parameter_tabs[] = {
    {"upscaling", nullptr},
    {"num_voxels", nullptr},
    {"voxel_size", nullptr},
    {"requested_upscaling", "Domain"},
    {"requested_num_voxels", "Domain"},
    {"requested_voxel_size", "Domain"},
    {"zero_position_x", "Domain"},
    {"zero_position_y", "Domain"},
    {"zero_position_z", "Domain"},
    {"position", "Domain"},
    {"parent_control", "Domain"},
    {"position_offset", "Domain"},
    {"position_inherit", "Domain"},
    {"rotation_inherit", "Domain"},
    {"scale_inherit", "Domain"},
    {"adv_mode", "Combustion"},
    {"previous_mode", nullptr},
    {"master_smoke", "Combustion"},
    {"master_smoke_dissipation", nullptr},
    {"master_flame", "Combustion"},
    {"master_expansion", "Combustion"},
    {"fast_upscaler", "Domain"},
    {"looping_mode", "Time Control"},
    {"blending_mode", "Time Control"},
    {"blending_curve", "Time Control"},
    {"loop_bounds", "Time Control"},
    {"freeze_simulation", "Time Control"},
    {"repeat_frames", "Time Control"},
    {"timestep", "Time Control"},
    {"velocity_advection_mode", "Simulation"},
    {"voxel_advection_mode", "Simulation"},
    {"voxel_limiting", "Simulation"},
    {"velocity_limiting", "Simulation"},
    {"advection_accuracy", "Simulation"},
    {"advection_offset", "Simulation"},
    {"simulation_mode", "Simulation"},
    {"adv_parameters.advect_fuel", "Combustion"},
    {"force_tightness_pc", "Force"},
    {"adv_parameters.fuel_OIF", "Combustion"},
    {"adv_parameters.combustion_ignition_temperature", "Combustion"},
    {"adv_parameters.combustion_temperature_gain", "Combustion"},
    {"adv_parameters.combustion_flames_gain", "Combustion"},
    {"adv_parameters.combustion_fuel_loss", "Combustion"},
    {"adv_parameters.combustion_gas_release", "Combustion"},
    {"adv_parameters.extinction_smoke_temperature", "Combustion"},
    {"adv_parameters.extinction_flames_loss", "Combustion"},
    {"adv_parameters.extinction_smoke_gain", "Combustion"},
    {"adv_parameters.combustion_prog_combustion", "Combustion"},
    {"adv_parameters.combustion_prog_extinction", "Combustion"},
    {"adv_parameters.temperature_cooling", "Dissipation"},
    {"adv_parameters.flames_oxygen_weight", "Combustion"},
    {"adv_parameters.force_dissipation_rate", "Dissipation"},
    {"adv_parameters.smoke_dissipation_rate", "Dissipation"},
    {"adv_parameters.flames_dissipation_rate", "Dissipation"},
    {"adv_parameters.fuel_dissipation_rate", "Dissipation"},
    {"adv_parameters.smoke_dissipation", "Dissipation"},
    {"adv_parameters.flames_dissipation", "Dissipation"},
    {"adv_parameters.fuel_dissipation", "Dissipation"},
    {"buoyancy", "Force"},
    {"smoke_weight", "Force"},
    {"fuel_weight", "Force"},
    {"vorticity", "Vorticity"},
    {"vorticity_velocity", "Vorticity"},
    {"vorticity_temperature", "Vorticity"},
    {"vorticity_smoke", "Vorticity"},
    {"vorticity_constant", "Vorticity"},
    {"vorticity_temperature_range", "Vorticity"},
    {"vorticity_smoke_range", "Vorticity"},
    {"large_vorticity", "Vorticity"},
    {"vorticity_ramp", "Vorticity"},
    {"adv_parameters.force_diffusion_speed", "Diffusion"},
    {"adv_parameters.smoke_diffusion_speed", "Diffusion"},
    {"adv_parameters.color_diffusion_speed", "Diffusion"},
    {"adv_parameters.temperature_diffusion_speed", "Diffusion"},
    {"adv_parameters.flames_diffusion_speed", "Diffusion"},
    {"adv_parameters.fuel_diffusion_speed", "Diffusion"},
    {"mask_shape", "Mask"},
    {"mask_intensity", "Mask"},
    {"mask_distance", "Mask"},
    {"overall_gravity", "Force"},
    {"blocking_floor", "Force"},
    {"blocking_ceiling", "Force"},
    {"blocking_minus_x", "Force"},
    {"blocking_plus_x", "Force"},
    {"blocking_minus_y", "Force"},
    {"blocking_plus_y", "Force"},
    {"wind_direction", "Wind"},
    {"wind_randomization", "Wind"},
    {"wind_speed", "Wind"},
    {"wind_chaos", "Wind"},
    {"shredding_intensity", "Shredding"},
    {"shredding_temp_threshold", "Shredding"},
    {"shredding_threshold_width", "Shredding"},
    {"visual_enable", "Visual"},
    {"persistent_gizmo", "Visual"},
    {"visual_mode", "Visual"},
    {"visual_arrow_type", "Visual"},
    {"visual_density", "Visual"},
    {"visual_voxels_per_arrow", nullptr},
    {"visual_min_size", "Visual"},
    {"visual_size", "Visual"},
    {"visual_offset_x", "Visual"},
    {"visual_offset_y", "Visual"},
    {"visual_offset_z", "Visual"},
    {"visual_heatmap", "Visual"},
    {"visual_axis", "Visual"},
    {"visual_arrow_color", "Visual"},
    {"visual_arrow_thiccness", "Visual"},
    {"visual_limit", "Visual"},
    {"part_trail_type", "Particles"},
    {"part_trail_size", "Particles"},
    {"part_trail_folding", "Particles"},
    {"part_HQ_rendering", "Particles"},
    {"part_trail_inertia", "Particles"},
    {"part_trail_inverted_ramp", "Particles"},
    {"part_trail_color_attenuation", "Particles"},
    {"part_trail_sphere_radius", "Particles"},
    {"part_trail_sphere_stretch", "Particles"},
    {"projection_control_mode", "Projection"},
    {"collision_fudge", "Projection"},
    {"hourglass_filter_strength", "Projection"},
    {"projection_controls.projection_iterations", "Projection"},
    {"projection_controls.multigrid_iterations", "Projection"},
    {"projection_controls.solve_iterations", "Projection"},
    {"projection_controls.sor_iterations", "Projection"},
    {"projection_controls.correction_iterations", "Projection"},
    {"projection_controls.smooth_omega", "Projection"},
    {"projection_controls.solve_omega", "Projection"},
    {"projection_controls.sor_omega", "Projection"},
    {"reuse_pressure_solution", "Projection"},
    {"prevent_velocity_leakage", "Projection"},
};

TEST_F(Simulation_Test, EveryParameterIsListedUnderItsOwnTabOnly) {
    // Ties the table to the number of descriptors at compile time. A parameter added without a
    // line in parameter_tabs stops the build, and the loop over the table below cannot run past
    // its end.
    static_assert(std::size(parameter_tabs) == NODE_SIMULATION_PARAMETER_COUNT);
    // Each condition of the layout in both of its states.
    const std::function<void(Node_Simulation *)> modes[] = {
        nothing,
        colored,
        [](Node_Simulation *s) { s->adv_mode = true; },
        [](Node_Simulation *s) { s->parent_control = true; },
        [](Node_Simulation *s) { s->looping_mode = fs::Simulation_Looping_Mode::Loop_Simulation; },
        [](Node_Simulation *s) { s->looping_mode = fs::Simulation_Looping_Mode::Repeat_Simulation; },
        [](Node_Simulation *s) { s->projection_control_mode = Projection_Control_Mode::Advanced; },
        [](Node_Simulation *s) {
            // Locked rows come back with a tag, so this mode also checks that their names are
            // still recognized and stay under "Projection".
            s->projection_control_mode = Projection_Control_Mode::Advanced;
            s->prevent_velocity_leakage = true;
        },
        [](Node_Simulation *s) { s->visual_enable = true; },
        [](Node_Simulation *s) {
            // The 2D grid needs its own mode in the list, because the axis, offset and heatmap
            // rows appear in no other.
            s->visual_enable = true;
            s->visual_mode = fs::Vector_Grid_Vis_Mode::_2D_Grid;
        },
        [](Node_Simulation *s) { s->part_trail_size = fs::Particles_Trail_Size::_1024; },
        [](Node_Simulation *s) {
            // Both fields together bring up the sphere rows; the mode before this one covers the
            // rows of the default trail type.
            s->part_trail_size = fs::Particles_Trail_Size::_8;
            s->part_trail_type = fs::Particles_Trail_Type::Sphere;
        },
    };
    std::map<std::string, std::set<std::string>> listed;  // parameter -> tabs
    for (const auto &set : modes) {
        // Starts from defaults again, so each entry of modes describes a complete state and their
        // order does not matter.
        Node_Simulation *s = add<Node_Simulation>();
        set(s);
        Entries tab_list;
        // Asks the node for its tabs in this mode instead of using a fixed list, so "Combustion"
        // is not visited for colored smoke, where it is not offered.
        s->node.vtable->get_tabs(&s->node, &tab_list);
        for (const std::string &tab : tab_list) {
            Entries res;
            s->node.vtable->get_parameters(&s->node, tab, &res);
            for (const std::string &entry : res) {
                // The loop bounds have a widget of their own (a setting: no_overrides).
                std::string name = entry == "#loop_bounds" ? "loop_bounds" : entry_parameter(entry);
                // Sizes, buttons and texts name no parameter and are passed over.
                if (name.empty()) continue;
                // Every name an entry carries is a parameter of the type.
                EXPECT_TRUE(node_simulation_info.base.parameter_name_map.contains(name)) << tab << ": " << entry;
                // A set of tabs per parameter: being listed in several modes adds nothing new, but
                // a second tab makes the set larger than the single one expected below.
                listed[name].insert(tab);
            }
        }
    }
    for (i64 i = 0; i < 131; i++) {
        // Row i of the table describes descriptor i, so the two must be in the same order; the
        // name check that follows confirms this for all 131.
        auto [name, tab] = parameter_tabs[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(graph::get_parameter_info(&sim->node, i)->name, name);
        // A null tab means that no mode lists the parameter. In the other branch, operator[]
        // creates an empty set for a name that was never listed, and this differs from the set
        // with one tab, so the check fails as it should.
        if (!tab) EXPECT_FALSE(listed.contains(name));
        else EXPECT_EQ(listed[name], std::set<std::string>{tab});
    }
}

TEST_F(Simulation_Test, AppliedResolutionAndBookkeepingAreInNoTab) {
    // These keep no driving pin: the evaluation drops pins of parameters that no tab lists.
    std::set<std::string> shown;
    // Reuses the layout cases as the collection of modes and looks only at which names turn up,
    // whatever their tab or order.
    for (const Layout_Case &c : layout_cases) {
        Node_Simulation *s = add<Node_Simulation>();
        c.set(s);
        Entries res;
        s->node.vtable->get_parameters(&s->node, c.tab, &res);
        // Entries without a parameter name add an empty string to the set, which matches none of
        // the names tested below.
        for (const std::string &e : res) shown.insert(entry_parameter(e));
    }
    for (const char *name : {"upscaling", "num_voxels", "voxel_size", "previous_mode", "master_smoke_dissipation",
                             "visual_voxels_per_arrow"})
        EXPECT_FALSE(shown.contains(name)) << name;
    // The layout names nothing that is no parameter of the node.
    for (const char *name : {"advection_mode", "part_render_type"}) EXPECT_FALSE(shown.contains(name)) << name;
}

// --- update ---

TEST_F(Simulation_Test, SimpleModeDerivesTheCombustionValuesFromTheMasters) {
    // Three different numbers, so that each derived value can be traced to its master: the flame's
    // 40 returns as fuel_OIF, and the smoke's 15 as extinction_smoke_gain.
    sim->master_smoke = 15;
    sim->master_flame = 40;
    sim->master_expansion = 20;
    // This and the next line set values no master controls. They differ from the defaults (the
    // cooling starts at 11), so finding them in the result proves that they were copied.
    sim->adv_parameters.temperature_cooling = 33;
    sim->adv_parameters.fuel_diffusion_speed = 1.5;
    sim->adv_parameters.fuel_OIF = 77;  // overwritten in the copy, kept in the advanced set
    sim->node.vtable->update(&sim->node);

    // A reference to the node's live record, so later updates show through it. That is why the
    // comparison at the end of the test needs a real copy.
    const Node_Simulation_adv_parameters &r = sim->remap_parameters;
    EXPECT_TRUE(r.advect_fuel);
    EXPECT_DOUBLE_EQ(r.fuel_OIF, 40);
    EXPECT_EQ(r.combustion_ignition_temperature, 2600);
    // The flame settings 40, 50 and 10 used in this and the next test give 4800, 6000 and 1200, so
    // the gain follows the master at 120 per unit. Results of a calculation are compared with
    // EXPECT_DOUBLE_EQ, which tolerates tiny rounding differences; fixed values are compared
    // exactly.
    EXPECT_DOUBLE_EQ(r.combustion_temperature_gain, 4800);
    EXPECT_EQ(r.combustion_flames_gain, 100);
    EXPECT_DOUBLE_EQ(r.combustion_fuel_loss, 44);
    EXPECT_DOUBLE_EQ(r.combustion_gas_release, 60);
    EXPECT_EQ(r.extinction_smoke_temperature, 2160);
    EXPECT_EQ(r.extinction_flames_loss, 100);
    EXPECT_DOUBLE_EQ(r.extinction_smoke_gain, 15);
    EXPECT_EQ(r.combustion_prog_combustion, 50);
    EXPECT_EQ(r.combustion_prog_extinction, 50);
    EXPECT_EQ(r.flames_oxygen_weight, 100);
    // Dissipation and diffusion pass through.
    EXPECT_EQ(r.temperature_cooling, 33);
    EXPECT_EQ(r.fuel_diffusion_speed, 1.5);
    EXPECT_EQ(r.smoke_dissipation_rate, 85.833);
    // In simple mode, update writes the derived values to remap_parameters and leaves the advanced
    // set alone, so the 77 is still there.
    EXPECT_EQ(sim->adv_parameters.fuel_OIF, 77);
    EXPECT_FALSE(sim->previous_mode);
    // The smoke dissipation master plays no part.
    Node_Simulation_adv_parameters before = r;
    // Far from its default of 30, so any influence on the derived values would show.
    sim->master_smoke_dissipation = 99;
    sim->node.vtable->update(&sim->node);
    // Compares the two records byte by byte, which covers all their members without listing them.
    EXPECT_EQ(std::memcmp(&before, &sim->remap_parameters, sizeof before), 0);
}

TEST_F(Simulation_Test, SwitchingToAdvancedStartsFromTheDerivedValues) {
    // Differs from what the flame gain starts with, so the 6000 seen later can only come from this
    // setting: 50 times 120.
    sim->master_flame = 50;
    sim->node.vtable->update(&sim->node);
    EXPECT_DOUBLE_EQ(sim->remap_parameters.combustion_temperature_gain, 6000);

    sim->adv_mode = true;
    // The update that first sees adv_mode on while previous_mode is still off fills the advanced
    // set from the derived values. It then sets previous_mode, so later updates do not count as a
    // switch.
    sim->node.vtable->update(&sim->node);
    EXPECT_TRUE(sim->previous_mode);
    EXPECT_DOUBLE_EQ(sim->adv_parameters.combustion_temperature_gain, 6000);
    EXPECT_DOUBLE_EQ(sim->adv_parameters.fuel_OIF, 50);

    // An edit in advanced mode survives later updates.
    sim->adv_parameters.combustion_temperature_gain = 1234;
    // Changes the master while the advanced mode is on. It must not touch the edited gain now, but
    // it decides the value after the next switch.
    sim->master_flame = 10;
    // Runs twice to show that the edit outlasts repeated updates, not just the first one after it
    // was made.
    sim->node.vtable->update(&sim->node);
    sim->node.vtable->update(&sim->node);
    EXPECT_EQ(sim->adv_parameters.combustion_temperature_gain, 1234);

    // Off and on again: the edits give way to the derived values.
    sim->adv_mode = false;
    // This update is what records the return to simple mode. Without it, previous_mode would stay
    // on, and turning adv_mode on again would not be seen as a switch.
    sim->node.vtable->update(&sim->node);
    EXPECT_FALSE(sim->previous_mode);
    sim->adv_mode = true;
    sim->node.vtable->update(&sim->node);
    // The flame was set to 10 in the meantime, so 10 times 120 gives 1200. Neither the edited 1234
    // nor the first 6000 survives.
    EXPECT_DOUBLE_EQ(sim->adv_parameters.combustion_temperature_gain, 1200);
}

TEST_F(Simulation_Test, ParentControlGrowsAndDropsTheImportControlPin) {
    sim->position = {3, 4, 5};
    // With the flag off, update copies the node's own position into its transform and adds no pin
    // to the three of the record.
    sim->node.vtable->update(&sim->node);
    EXPECT_EQ(sim->transform.position, (F64x3{3, 4, 5}));
    EXPECT_EQ(sim->node.inputs.size(), 3u);
    EXPECT_EQ(sim->control_pin, nullptr);

    sim->parent_control = true;
    // A mark to recognize later: the checks below expect these numbers unchanged, as update writes
    // the position but not the rotation.
    sim->transform.rotation = {7, 8, 9};
    sim->node.vtable->update(&sim->node);
    // Setting the flag alone adds nothing; the pin appears with the update. The size is asserted
    // first because the next checks use back() and dereference the pin.
    ASSERT_EQ(sim->node.inputs.size(), 4u);
    graph::Input_Pin *pin = sim->control_pin;
    // The new pin goes behind the three fixed ones, so their indexes stay the same.
    ASSERT_EQ(sim->node.inputs.back(), pin);
    EXPECT_EQ(pin->info->label, "Import control");
    EXPECT_EQ(pin->info->description, "The connected node will control this node's transform.");
    // Unlike the record's own pins, for which both flags are false.
    EXPECT_TRUE(pin->info->singleton);
    EXPECT_TRUE(pin->info->unique);
    ASSERT_EQ(pin->info->compatible_types.size(), 1u);
    EXPECT_EQ(pin->info->compatible_types[0], graph::type_id<Node_Import>());
    // With nothing linked the node's own position is its transform; the rotation is never written.
    EXPECT_EQ(sim->transform.position, (F64x3{3, 4, 5}));
    EXPECT_EQ(sim->transform.rotation, (F64x3{7, 8, 9}));
    // The pin stays while the flag does.
    sim->node.vtable->update(&sim->node);
    // The same pointer must come back. A pin created anew on each update would lose the link made
    // to it.
    EXPECT_EQ(sim->control_pin, pin);
    EXPECT_EQ(sim->node.inputs.size(), 4u);

    // Only Import nodes may drive it.
    graph::Node *import = add_of(graph::type_id<Node_Import>());
    graph::Node *scene = add_of(graph::type_id<Node_Scene>());
    // Validation only reports a result and makes no link, so the same pin can be linked right
    // afterwards.
    EXPECT_EQ(graph::validate_link(output(scene, "Scene"), pin, false).message, "Node is not compatible with input pin");
    ASSERT_TRUE(graph::link_pins_checked(output(import, "Transform"), pin, false).ok);

    // Clearing the flag removes the pin with its link.
    sim->parent_control = false;
    // The pin is removed during update, not when the flag is cleared. From here on the local
    // pointer pin must no longer be used.
    sim->node.vtable->update(&sim->node);
    EXPECT_EQ(sim->control_pin, nullptr);
    EXPECT_EQ(sim->node.inputs.size(), 3u);
    // Removal has to work from both ends. A link left in the Import node's output would still
    // refer to a pin that the Simulation node no longer has.
    EXPECT_TRUE(output(import, "Transform")->links.empty());
}

}  // namespace
}  // namespace nodes_test
