// The force node types: their records, descriptors, layouts and links, and the vector field's
// vectors as node metadata.
#include "nodes_test.h"

#include "core/hash.h"

#include <cstring>
#include <limits>

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A2 = std::array<f64, 2>;
using A3 = std::array<f64, 3>;
using Bool_3 = std::array<bool, 3>;
using graph::type_id;
namespace fs = fumoraxy_simulator;

// The empty subclass gives these tests a suite name of their own. The registry and the add and
// add_of helpers they use come from the base fixture.
class Force_Test : public Nodes_Fixture {};

// The first list is taken by value and extended, so the callers' shared lists, such as head and
// tail, stay unchanged and can be joined again for the next case.
Entries concat(Entries a, const Entries &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the same checks over the three types, whose records differ here in name, label and
// parameter count alone. Tabs, flags and pins have to be identical.
TEST_F(Force_Test, RecordsPinsAndCounts) {
    struct Case {
        Node_Info *info;
        graph::Type_Id type;
        const char *name;
        const char *label;
        i64 count;
    };
    const Case cases[] = {
        {&node_force_point_info, type_id<Node_Force_Point>(), "Node_Force_Point", "Force: Point", 43},
        {&node_force_line_info, type_id<Node_Force_Line>(), "Node_Force_Line", "Force: Line", 49},
        {&node_force_toroidal_info, type_id<Node_Force_Toroidal>(), "Node_Force_Toroidal", "Force: Toroidal", 48},
    };
    const std::vector<std::string_view> expected_tabs = {"General", "Transform", "Chaos", "Masking", "Visual"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const graph::Node_Info_Base &b = c.info->base;
        // The lookup uses the bare name without "nodes::", unlike the name stored in the type
        // information.
        EXPECT_EQ(graph::find_node_type(&registry, c.name), c.type);
        EXPECT_EQ(b.label, c.label);
        EXPECT_EQ(b.parameter_count, c.count);
        // The map is keyed by name, so two rows with the same name would collapse into one entry
        // and make it smaller than the parameter count.
        EXPECT_EQ(b.parameter_name_map.size(), static_cast<usize>(c.count));
        EXPECT_EQ(std::vector<std::string_view>(b.tabs.begin(), b.tabs.end()), expected_tabs);
        EXPECT_EQ(b.max_instances, 0);
        EXPECT_TRUE(b.toggleable);
        EXPECT_FALSE(b.unique);
        EXPECT_FALSE(b.exporter);
        EXPECT_TRUE(b.known_issues.empty());
        // The pin lists are indexed at 0 below, so a wrong count has to stop the test before that.
        ASSERT_EQ(c.info->input_pins.size(), 1u);
        const Pin_Info &mask = c.info->input_pins[0];
        EXPECT_EQ(mask.label, "Mask Shapes");
        EXPECT_EQ(mask.description, "Source shapes before transformation.");
        EXPECT_FALSE(mask.singleton);
        // Comparing the address requires the pin to use the shared shape list itself. A separate
        // list with equal contents would fail, and it could also fall behind when a shape type is
        // added.
        EXPECT_EQ(mask.compatible_types.data(), compatible_types_shape_source);
        EXPECT_EQ(mask.compatible_types.size(), 8u);
        ASSERT_EQ(c.info->output_pins.size(), 1u);
        const Pin_Info &force = c.info->output_pins[0];
        EXPECT_EQ(force.label, "Force");
        EXPECT_EQ(force.description, "Represents force data.");
        // std::span has no comparison operator, so the types are copied into a vector. The
        // comparison includes their order.
        EXPECT_EQ(std::vector<graph::Type_Id>(force.compatible_types.begin(), force.compatible_types.end()),
                  (std::vector<graph::Type_Id>{type_id<Node_Emitter>(), type_id<Node_Simulation>()}));
        graph::Node *n = add_of(c.type);
        // The defaults are examined on a node that was really created, through the same
        // descriptors that the loop below walks.
        expect_defaults_within_bounds(n);
        for (i64 i = 0; i < c.count; i++) {
            // The index is printed on failure, because within one type it is what identifies the
            // row.
            EXPECT_FALSE(graph::get_parameter_info(n, i)->description.empty()) << i;
            EXPECT_EQ(graph::get_parameter_info(n, i)->flags & graph::Parameter_Flags::Label_Owned, 0) << i;
        }
    }
    EXPECT_EQ(node_force_line_info.base.description,
              "This node represents a force that is generated around a line and can be used to inject custom "
              "velocities into the simulation and apply forces to particles. This is useful for creating tornadoes, "
              "push forces, wind shears, rotating portals, and other various phenomenon.");
}

// Rows common to the three types, with the index each gives them.
TEST_F(Force_Test, CommonRowsSitAtEachTypesIndex) {
    Node_Force_Point *p = add<Node_Force_Point>();
    Node_Force_Line *l = add<Node_Force_Line>();
    Node_Force_Toroidal *t = add<Node_Force_Toroidal>();
    // A row gives the index, name, label, unit, bounds, kind of bounds and, last, the default.
    // Rows with nothing numeric to limit, such as switches and modes, carry {0, 0}. Indices
    // missing from the list are not checked here, so a change to one of those rows does not fail
    // this test.
    const Descriptor_Row point_rows[] = {
        {0, "chaos_scale", "Chaos scale", "", {0, 10}, B::Soft, 1, 0.75},
        {2, "chaos_intensity", "Chaos intensity", "%", {0, 250}, B::Soft, 1, 0.0},
        {3, "chaos_seed", "Chaos seed", "", {1, 10000}, B::Soft, 1, 1.0},
        {4, "force_active", "Force activity", "", {0, 0}, B::Soft, 1, true},
        {5, "tether_shape", "Tether Mask Shapes", "", {0, 0}, B::Soft, 1, false},
        {6, "mode", "Mode", "", {0, 0}, B::Soft, 1, E{0}},
        {7, "position", "Position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 0}},
        {10, "position_inherit", "Position Inherit", "", {0, 0}, B::Soft, 1, Bool_3{true, true, true}},
        {13, "repel_strength", "Repel Strength", "", {-2, 2}, B::Soft, 1, 0.0},
        {14, "divergence_rate", "Additional pressure rate", "%/s", {-100, 100}, B::Soft, 1, 0.0},
        {15, "falloff_type", "Falloff", "", {0, 0}, B::Soft, 1, E{0}},
        {17, "falloff_percent", "Falloff percent", "%", {0, 100}, B::Soft, 1, 100.0},
        {18, "falloff_distance", "Falloff radius", "m", {0, 50}, B::Soft, 1, 5.0},
        {20, "falloff_exponent", "Falloff exponent", "", {0.025, 10}, B::Soft, 1, 2.5},
        {24, "weighting_constant", "Constant mask", "%", {-100, 100}, B::Soft, 1, 100.0},
        {25, "temperature_range", "Temperature Range", "K", {0, 10000}, B::Soft, 1, A2{0, 10000}},
        {26, "smoke_range", "Smoke Range", "%", {0, 300}, B::Soft, 1, A2{0, 300}},
        {27, "show_mask", "Show Force Mask", "", {0, 0}, B::Soft, 1, false},
        {29, "visual_mode", "Visual mode", "", {0, 0}, B::Soft, 1, E{0}},
        {31, "visual_voxels_per_arrow", "Voxel per arrow", "", {2, 32}, B::Soft, 1, 4.0},
        {38, "visual_heatmap", "Heatmap", "", {0, 0}, B::Soft, 1, true},
        {40, "visual_arrow_color", "Arrow color", "", {0, 0}, B::Soft, 1, E{1}},
        {42, "visual_limit", "Limit arrow count", "", {0, 0}, B::Soft, 1, true},
    };
    expect_descriptor_rows(&p->node, point_rows);
    // The same name may sit at another index and carry other values. tether_shape is row 5 in
    // Point but 32 here, and repel_strength runs from -5 to 5 instead of -2 to 2, with a label
    // spelled differently. Code must therefore look indices up per type and not reuse them between
    // types.
    const Descriptor_Row line_rows[] = {
        {5, "mode", "Mode", "", {0, 0}, B::Soft, 1, E{0}},
        {6, "position", "Position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 0}},
        {7, "rotation", "Rotation", "°", {-360, 360}, B::Soft, 1, A3{0, 0, 0}},
        {10, "rotation_offset", "Rotation offset", "°", {-360, 360}, B::Soft, 1, A3{0, 0, 0}},
        {13, "scale_inherit", "Scale Inherit", "", {0, 0}, B::Soft, 1, Bool_3{true, true, true}},
        {14, "push_strength", "Push strength", "", {-5, 5}, B::Soft, 1, 1.0},
        {15, "twist_strength", "Twist strength", "", {-5, 5}, B::Soft, 1, 0.0},
        {16, "repel_strength", "Repel strength", "", {-5, 5}, B::Soft, 1, 0.0},
        {22, "falloff_start", "Falloff inner bound", "m", {0, 50}, B::Soft, 1, 0.0},
        {24, "use_segment", "Use line segment", "", {0, 0}, B::Soft, 1, false},
        {25, "segment_length", "Line segment length", "m", {0, 50}, B::Soft, 1, 5.0},
        {32, "tether_shape", "Tether Mask Shapes", "", {0, 0}, B::Soft, 1, false},
        {45, "visual_axis", "Axis", "", {0, 0}, B::Soft, 1, E{0}},
        {47, "visual_arrow_thiccness", "Arrow thickness", "", {0, 1}, B::Soft, 1, 1.0},
        {48, "visual_limit", "Limit arrow count", "", {0, 0}, B::Soft, 1, true},
    };
    expect_descriptor_rows(&l->node, line_rows);
    // push_strength starts at 0 for the torus but at 1 for the line, so the default belongs to the
    // type and not to the shared name.
    const Descriptor_Row toroidal_rows[] = {
        {7, "rotation", "Rotation", "°", {-360, 360}, B::Soft, 1, A3{0, 0, 0}},
        {14, "push_strength", "Push strength", "", {-5, 5}, B::Soft, 1, 0.0},
        {16, "repel_strength", "Repel strength", "", {-5, 5}, B::Soft, 1, 0.0},
        {23, "falloff_exponent", "Falloff exponent", "", {0.025, 10}, B::Soft, 1, 2.5},
        {24, "radius", "Radius", "m", {0, 50}, B::Soft, 1, 5.0},
        {25, "weighting_velocity", "Velocity mask", "%", {-100, 100}, B::Soft, 1, 0.0},
        {31, "tether_shape", "Tether Mask Shapes", "", {0, 0}, B::Soft, 1, false},
        {47, "visual_limit", "Limit arrow count", "", {0, 0}, B::Soft, 1, true},
    };
    expect_descriptor_rows(&t->node, toroidal_rows);
    // The names must be missing altogether. A row that was merely hidden from the layout would
    // still be found by name and could be set.
    EXPECT_FALSE(node_force_point_info.base.parameter_name_map.contains("rotation"));
    EXPECT_FALSE(node_force_point_info.base.parameter_name_map.contains("rotation_offset"));
    // Finding the row by name is needed because the three types place the same parameter at
    // different indices.
    auto desc = [](graph::Node *n, std::string_view name) {
        return graph::get_parameter_info(n, parameter_index(n, name))->description;
    };
    EXPECT_EQ(desc(&p->node, "position"), "The position of the point force in world space.");
    EXPECT_EQ(desc(&l->node, "position"), "The position of the line force in world space.");
    EXPECT_EQ(desc(&t->node, "radius"), "Radius of the torus.");
    // The text for position names the kind of force, while the text for the chaos rows is shared
    // word for word.
    EXPECT_EQ(desc(&t->node, "chaos_seed"), desc(&l->node, "chaos_seed"));
    EXPECT_EQ(desc(&l->node, "visual_limit"),
              "Limit the displayed arrow count to be a maximum of 250000 to render in a reasonable time.");
}

TEST_F(Force_Test, GeneralTabFollowsTheFalloffType) {
    using F = fs::Falloff_Type;
    // These four rows appear together for every falloff type except None.
    const Entries tail = {"falloff_inverse", "falloff_percent", "falloff_distance", "falloff_start"};
    struct Case {
        F type;
        bool use_segment;
        Entries line;     // after falloff_type
        Entries others;   // Point and Toroidal, after falloff_type
    };
    // With None nothing follows falloff_type, not even use_segment, although the flag is set in
    // that case. For the other types the line adds its segment rows before the shared tail, and
    // segment_length shows only while use_segment is on. Custom adds the exponent at the very end.
    const Case cases[] = {
        {F::None, true, {}, {}},
        {F::Linear, false, concat({"use_segment"}, tail), tail},
        {F::Linear, true, concat({"use_segment", "segment_length"}, tail), tail},
        {F::Cubic, false, concat({"use_segment"}, tail), tail},
        {F::Custom, false, concat(concat({"use_segment"}, tail), {"falloff_exponent"}),
         concat(tail, {"falloff_exponent"})},
    };
    Node_Force_Point *p = add<Node_Force_Point>();
    Node_Force_Line *l = add<Node_Force_Line>();
    Node_Force_Toroidal *t = add<Node_Force_Toroidal>();
    const Entries head = {"force_active", "tether_shape", "show_mask", "mode"};
    for (const Case &c : cases) {
        // The trace number packs both inputs: the last digit is the segment flag, and the digits
        // before it are the falloff type.
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + c.use_segment);
        // The fields are set directly and no update runs before the layout is read, so the layout
        // has to follow the current field values.
        p->falloff_type = l->falloff_type = t->falloff_type = c.type;
        l->use_segment = c.use_segment;
        EXPECT_EQ(layout(&l->node, "General"),
                  concat(concat(head, {"push_strength", "twist_strength", "repel_strength", "divergence_rate",
                                       "falloff_type"}),
                         c.line));
        EXPECT_EQ(layout(&p->node, "General"),
                  concat(concat(head, {"repel_strength", "divergence_rate", "falloff_type"}), c.others));
        // The torus has its radius between repel_strength and divergence_rate. The comparison is
        // ordered, so a row in the wrong place fails just as a missing one does.
        EXPECT_EQ(layout(&t->node, "General"),
                  concat(concat(head, {"push_strength", "twist_strength", "repel_strength", "radius",
                                       "divergence_rate", "falloff_type"}),
                         c.others));
    }
}

TEST_F(Force_Test, VisualTabFollowsTheGizmoMode) {
    Node_Force_Line *l = add<Node_Force_Line>();
    // With the gizmo off, the switch that turns it on is the one row left.
    EXPECT_EQ(layout(&l->node, "Visual"), (Entries{"visual_enable"}));
    l->visual_enable = true;
    EXPECT_EQ(layout(&l->node, "Visual"),
              (Entries{"visual_enable", "visual_mode", "visual_arrow_type", "visual_density", "visual_min_size",
                       "visual_size", "visual_arrow_color", "visual_arrow_thiccness", "visual_limit"}));
    // The two grids do not merely add or drop rows, they also order them differently:
    // visual_min_size comes before visual_size in the 3D grid and after it in the 2D grid.
    l->visual_mode = fs::Vector_Grid_Vis_Mode::_2D_Grid;
    EXPECT_EQ(layout(&l->node, "Visual"),
              (Entries{"visual_enable", "visual_mode", "visual_density", "visual_axis", "visual_offset_x",
                       "visual_offset_y", "visual_offset_z", "visual_size", "visual_min_size", "visual_heatmap",
                       "visual_limit"}));
    // The shared tabs read the same for every type.
    Node_Force_Point *p = add<Node_Force_Point>();
    p->visual_enable = true;
    p->visual_mode = fs::Vector_Grid_Vis_Mode::_2D_Grid;
    // Both nodes have to be in the same state for this to mean anything, which is why the gizmo
    // switch and the mode are set on the point first.
    EXPECT_EQ(layout(&p->node, "Visual"), layout(&l->node, "Visual"));
    EXPECT_EQ(layout(&p->node, "Chaos"), (Entries{"chaos_scale", "chaos_speed", "chaos_intensity", "chaos_seed"}));
    EXPECT_EQ(layout(&l->node, "Masking"),
              (Entries{"weighting_constant", "weighting_velocity", "weighting_temperature", "weighting_smoke",
                       "smoke_range", "temperature_range"}));
    // Tab names are matched exactly: a different case, a plural or a tab that belongs to another
    // type gives an empty layout, not an error.
    for (const char *tab : {"", "general", "Asset", "Main", "Visuals"}) {
        EXPECT_TRUE(layout(&l->node, tab).empty()) << tab;
        EXPECT_TRUE(layout(&p->node, tab).empty()) << tab;
    }
}

// Looks for parameters that no tab would ever show. One state cannot show all rows, as the two
// grids exclude each other, so the node is examined in both and the rows missing each time are
// what remains.
TEST_F(Force_Test, EveryRowButVoxelsPerArrowHasATab) {
    for (graph::Type_Id type :
         {type_id<Node_Force_Point>(), type_id<Node_Force_Line>(), type_id<Node_Force_Toroidal>()}) {
        SCOPED_TRACE(registry.node_traits.at(type).name);
        graph::Node *n = add_of(type);
        // A row hidden in one grid alone is no fault. visual_axis is missing in the 3D grid and
        // visual_arrow_type in the 2D grid, so neither ends up in the intersection.
        std::set<std::string> missing_3d, missing_2d;
        // Every mode that shows rows: Custom falloff, a segment, the gizmo in both grids.
        auto set_modes = [&](fs::Vector_Grid_Vis_Mode mode) {
            // The node is known here by its header alone, so its modes are set through the
            // parameter interface by name instead of through fields.
            graph::Parameter_Value custom = E{static_cast<i64>(fs::Falloff_Type::Custom)};
            // An ASSERT inside the lambda returns from the lambda and not from the test, so after
            // a failure the checks below still run, with modes that are only partly set.
            ASSERT_EQ(graph::set_parameter_value(n, parameter_index(n, "falloff_type"), custom), graph::Error::None);
            ASSERT_EQ(graph::set_parameter_value(n, parameter_index(n, "visual_enable"), true), graph::Error::None);
            ASSERT_EQ(graph::set_parameter_value(n, parameter_index(n, "visual_mode"), E{static_cast<i64>(mode)}),
                      graph::Error::None);
            // A type without a line segment has no such parameter, and there is nothing to switch
            // on.
            if (n->info->parameter_name_map.contains("use_segment")) {
                ASSERT_EQ(graph::set_parameter_value(n, parameter_index(n, "use_segment"), true), graph::Error::None);
            }
        };
        set_modes(fs::Vector_Grid_Vis_Mode::_3D_Grid);
        // This has to be collected before the mode changes, since the result describes the node's
        // state at the time of the call.
        missing_3d = parameters_in_no_tab(n);
        set_modes(fs::Vector_Grid_Vis_Mode::_2D_Grid);
        missing_2d = parameters_in_no_tab(n);
        std::set<std::string> both;
        for (const std::string &m : missing_3d)
            if (missing_2d.contains(m)) both.insert(m);
        // parent_control off shows position (and rotation); the rest of the placement rows
        // appear with it on.
        both.erase("position_offset");
        both.erase("rotation_offset");
        both.erase("position_inherit");
        both.erase("rotation_inherit");
        both.erase("scale_inherit");
        // The set must match exactly. A new parameter that was left out of every tab would show up
        // here by name, and so would this one disappearing from the set because a tab began to
        // list it.
        EXPECT_EQ(both, (std::set<std::string>{"visual_voxels_per_arrow"}));
    }
}

// The position and rotation parameters reach the node's transform only when update runs. Point
// copies its position alone, and the torus copies its rotation too.
TEST_F(Force_Test, PointHasNoRotation) {
    Node_Force_Point *p = add<Node_Force_Point>();
    p->position = {1, 2, 3};
    // Values other than zero are put in first, so that an update that reset the rotation would be
    // noticed as well as one that wrote to it.
    p->transform.rotation = {5, 6, 7};
    p->node.vtable->update(&p->node);
    EXPECT_EQ(p->transform.position, (F64x3{1, 2, 3}));
    EXPECT_EQ(p->transform.rotation, (F64x3{5, 6, 7}));  // never written
    EXPECT_EQ(layout(&p->node, "Transform"), (Entries{"parent_control", "position"}));
    Node_Force_Toroidal *t = add<Node_Force_Toroidal>();
    t->rotation = {0, 90, 0};
    t->node.vtable->update(&t->node);
    EXPECT_EQ(t->transform.rotation, (F64x3{0, 90, 0}));
    EXPECT_EQ(layout(&t->node, "Transform"), (Entries{"parent_control", "position", "rotation"}));
    // parent_control makes the "Import control" pin, after the mask input.
    t->parent_control = true;
    t->node.vtable->update(&t->node);
    // The size is asserted because inputs[1] is read next. The mask input keeps place 0, and the
    // control pin is appended after it.
    ASSERT_EQ(t->node.inputs.size(), 2u);
    EXPECT_EQ(t->node.inputs[1], t->control_pin);
    EXPECT_EQ(t->control_pin->info->label, "Import control");
    t->parent_control = false;
    t->node.vtable->update(&t->node);
    // When the switch goes off the pin leaves the inputs and the node's pointer to it is cleared,
    // so nothing can reach the removed pin through the node.
    EXPECT_EQ(t->control_pin, nullptr);
    EXPECT_EQ(t->node.inputs.size(), 1u);
}

TEST_F(Force_Test, ForcesFeedSimulationAndVolumeEmittersOnly) {
    // The full text is compared, so that a link refused for some other reason does not pass for
    // this one.
    const char *const not_node = "Node is not compatible with input pin";
    Node_Force_Line *l = add<Node_Force_Line>();
    Node_Simulation *sim = add<Node_Simulation>();
    Node_Emitter *e = add<Node_Emitter>();
    Node_Particles_Emitter *pe = add<Node_Particles_Emitter>();
    Node_Shape_Primitive *shape = add<Node_Shape_Primitive>();
    EXPECT_TRUE(graph::validate_link(output(&l->node, "Force"), input(&sim->node, "Forces"), false).ok);
    EXPECT_TRUE(graph::validate_link(output(&l->node, "Force"), input(&e->node, "Forces"), false).ok);
    // The pin expects shapes, and the particle emitter is not among the types that a force output
    // lists either.
    EXPECT_FALSE(graph::validate_link(output(&l->node, "Force"), input(&pe->node, "Mask Shapes"), false).ok);
    // Here the node type fits, as a force may feed a simulation, but the pin does not. The refusal
    // therefore has to come from the input pin's own list, and both ends of a link need to agree.
    EXPECT_EQ(graph::validate_link(output(&l->node, "Force"), input(&sim->node, "Emitters"), false).message, not_node);
    EXPECT_TRUE(graph::validate_link(output(&shape->node, "Shape"), input(&l->node, "Mask Shapes"), false).ok);
    Node_Force_Point *p = add<Node_Force_Point>();
    // A force offers no shape, so forces cannot be chained through their mask inputs.
    EXPECT_EQ(graph::validate_link(output(&p->node, "Force"), input(&l->node, "Mask Shapes"), false).message,
              not_node);
}

// --- Force: Vorticles ---

TEST_F(Force_Test, VorticlesRecordAndRows) {
    const graph::Node_Info_Base &b = node_force_vorticles_info.base;
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Force_Vorticles"), type_id<Node_Force_Vorticles>());
    EXPECT_EQ(b.label, "Force: Vorticles");
    EXPECT_EQ(b.parameter_count, 56);
    // This type is limited to one instance, whereas the point, line and torus records hold 0 here.
    EXPECT_EQ(b.max_instances, 1);
    EXPECT_TRUE(b.toggleable);
    EXPECT_EQ(std::vector<std::string_view>(b.tabs.begin(), b.tabs.end()),
              (std::vector<std::string_view>{"Main", "Transform", "Position", "Orientation", "Life", "Force", "Size",
                                             "Visual"}));
    // There is no mask input, which fits the absence of the masking rows checked at the end of
    // this test.
    EXPECT_TRUE(node_force_vorticles_info.input_pins.empty());
    ASSERT_EQ(node_force_vorticles_info.output_pins.size(), 1u);
    const Pin_Info &out = node_force_vorticles_info.output_pins[0];
    EXPECT_EQ(out.label, "Force");
    EXPECT_EQ(out.description, "Represents force data.");
    EXPECT_EQ(std::vector<graph::Type_Id>(out.compatible_types.begin(), out.compatible_types.end()),
              (std::vector<graph::Type_Id>{type_id<Node_Emitter>(), type_id<Node_Simulation>()}));
    // Defaults are written with their type: graph::Integer{50} for a count, a plain f64 for a
    // radius, E for an enumeration. Labels need not be unique, as "Radius" serves both the sphere
    // and the spiral, so a row can be identified by its name or index but not by its label.
    const Descriptor_Row rows[] = {
        {0, "vorticles_active", "Force activity", "", {0, 0}, B::Soft, 1, true},
        {1, "mode", "Mode", "", {0, 0}, B::Soft, 1, E{0}},
        {2, "vorticles_view", "View vorticles", "", {0, 0}, B::Soft, 1, true},
        {4, "rotation", "Rotation", "°", {-360, 360}, B::Soft, 1, A3{0, 0, 0}},
        {11, "vorticles_seed", "Vorticles seed", "", {0, 10000}, B::Hard_Min, 1, graph::Integer{0}},
        {12, "vorticles_count", "Vorticles count", "", {1, 512}, B::Hard_Both, 1, graph::Integer{50}},
        {13, "vorticles_min_size", "Vorticles min radius", "voxels", {1, 100}, B::Hard_Min, 1, 10.0},
        {15, "vorticles_ramp", "Force attenuation", "", {0.1, 10}, B::Soft, 1, 1.0},
        {21, "vorticles_max_life", "Max lifetime", "s", {0, 10}, B::Hard_Min, 1, 2.0},
        {23, "vorticles_damping", "Orientation damping", "%", {0, 100}, B::Hard_Both, 1, 50.0},
        {24, "vorticles_spawn_position_type", "Position spawn shape", "", {0, 0}, B::Soft, 1, E{0}},
        {25, "vorticles_box_size", "Size", "m", {0, 50}, B::Hard_Min, 1, A3{5, 5, 5}},
        {26, "vorticles_sphere_radius", "Radius", "m", {0, 50}, B::Hard_Min, 1, 2.5},
        {28, "vorticles_spiral_radius", "Radius", "m", {0, 50}, B::Hard_Min, 1, 2.5},
        {29, "vorticles_spiral_revolutions", "Revolutions", "", {0, 5}, B::Soft, 1, 1.0},
        {34, "vorticles_orientation_const", "Orientation", "", {-1, 1}, B::Soft, 1, A3{0, 0, 1}},
        {40, "vorticles_size_spreading", "Min max usage", "", {0, 0}, B::Soft, 1, E{0}},
        {44, "visual_voxels_per_arrow", "Voxel per arrow", "", {2, 32}, B::Soft, 1, 4.0},
        {55, "visual_limit", "Limit arrow count", "", {0, 0}, B::Soft, 1, true},
    };
    Node_Force_Vorticles *v = add<Node_Force_Vorticles>();
    expect_descriptor_rows(&v->node, rows);
    expect_defaults_within_bounds(&v->node);
    // These rows belong to the other forces. Vorticles have an activity switch of their own,
    // vorticles_active, so code that looks for force_active on every force node will not find it
    // here.
    for (const char *absent : {"force_active", "tether_shape", "show_mask", "chaos_seed", "falloff_type"})
        EXPECT_FALSE(b.parameter_name_map.contains(absent)) << absent;
}

TEST_F(Force_Test, VorticlesLayoutBySpawnShapeAndOrientation) {
    using P = fs::Vorticles_Position_Type;
    using O = fs::Vorticles_Orientation_Type;
    Node_Force_Vorticles *v = add<Node_Force_Vorticles>();
    // The rows listed are those between the shape selector and the two closing rows, which stay in
    // place for every shape. The flag says whether the Size tab gains its extra row.
    struct Shape_Case {
        P shape;
        Entries rows;
        bool spreading;
    };
    // Box and Sphere add vorticles_surface, while Line and Spiral do not; those two turn on the
    // spreading row instead. FillVolume adds nothing on either tab.
    const Shape_Case shapes[] = {
        {P::FillVolume, {}, false},
        {P::Box, {"vorticles_box_size", "vorticles_surface"}, false},
        {P::Sphere, {"vorticles_sphere_radius", "vorticles_surface"}, false},
        {P::Line, {"vorticles_line_length"}, true},
        {P::Spiral,
         {"vorticles_spiral_radius", "vorticles_spiral_revolutions", "vorticles_spiral_height",
          "vorticles_spiral_pinching"},
         true},
    };
    for (const Shape_Case &c : shapes) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        v->vorticles_spawn_position_type = c.shape;
        EXPECT_EQ(layout(&v->node, "Position"),
                  concat(concat({"vorticles_spawn_position_type"}, c.rows),
                         {"vorticles_randomize_position", "vorticles_advection"}));
        // The Size tab depends on a choice made on the Position tab, so a change to the spawn
        // shape has to be checked on both.
        Entries size = {"vorticles_min_size", "vorticles_max_size"};
        if (c.spreading) size.emplace_back("vorticles_size_spreading");
        EXPECT_EQ(layout(&v->node, "Size"), size);
    }
    const Entries tail = {"vorticles_invert_rotation_axis", "vorticles_randomize_rotation_axis",
                          "vorticles_randomize_orientation"};
    struct Orientation_Case {
        O type;
        Entries rows;
    };
    // Three of the types end with the same tail. Random drops the tail as well, which leaves just
    // the damping and the type selector on the tab.
    const Orientation_Case orientations[] = {
        {O::Constant, concat({"vorticles_orientation_const"}, tail)},
        {O::ShapeAligned, concat({"vorticles_spawn_rotation_axis"}, tail)},
        {O::PointToCenter, concat({"vorticles_spawn_rotation_axis"}, tail)},
        {O::Random, {}},
    };
    for (const Orientation_Case &c : orientations) {
        SCOPED_TRACE(static_cast<int>(c.type));
        v->vorticles_spawn_rotation_type = c.type;
        EXPECT_EQ(layout(&v->node, "Orientation"),
                  concat({"vorticles_damping", "vorticles_spawn_rotation_type"}, c.rows));
    }
    // The remaining tabs are read once, outside the loops, with their parameters still at the
    // defaults. That is why Visual shows the gizmo switch alone.
    EXPECT_EQ(layout(&v->node, "Main"),
              (Entries{"vorticles_active", "mode", "vorticles_view", "vorticles_seed", "vorticles_count"}));
    EXPECT_EQ(layout(&v->node, "Life"), (Entries{"vorticles_min_life", "vorticles_max_life"}));
    EXPECT_EQ(layout(&v->node, "Force"),
              (Entries{"vorticles_ramp", "vorticles_min_velocity", "vorticles_max_velocity",
                       "vorticles_min_push_velocity", "vorticles_max_push_velocity"}));
    EXPECT_EQ(layout(&v->node, "Visual"), (Entries{"visual_enable"}));
    EXPECT_EQ(layout(&v->node, "Transform"), (Entries{"parent_control", "position", "rotation"}));
    // General, Chaos and Masking exist on other forces, but here they are unknown names and give
    // an empty layout.
    for (const char *tab : {"General", "Chaos", "Masking", ""}) EXPECT_TRUE(layout(&v->node, tab).empty()) << tab;
}

}  // namespace
}  // namespace nodes_test

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;

class Force_Field_Test : public Nodes_Fixture {
protected:
    // The node's metadata entries as write_metadata gives them.
    std::vector<graph::Metadata_Entry> write(graph::Node *node) {
        // The handler collects into this local list, which is returned by value. The byte spans
        // inside still point into the node's own memory, so they hold only until its vectors are
        // changed or freed.
        std::vector<graph::Metadata_Entry> entries;
        graph::Metadata_Handler h{.entries = &entries};
        node->vtable->write_metadata(node, &h);
        return entries;
    }
    void read(graph::Node *node, std::vector<graph::Metadata_Entry> entries) {
        // The entries arrive by value because the handler takes a pointer to a list it may change.
        // The lists in the callers' case tables stay as they are.
        graph::Metadata_Handler h{.entries = &entries};
        node->vtable->read_metadata(node, &h);
    }
};

// Covers the records, tabs and selected rows of the noise and vector field forces, and ends with a
// rule over all rows of the vector field: which may not be overridden and which have no
// description.
TEST_F(Force_Field_Test, RecordsAndRows) {
    const graph::Node_Info_Base &n = node_force_noise_info.base;
    const graph::Node_Info_Base &v = node_force_vector_field_info.base;
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Force_Noise"), graph::type_id<Node_Force_Noise>());
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Force_Vector_Field"), graph::type_id<Node_Force_Vector_Field>());
    EXPECT_EQ(n.label, "Force: Noise");
    EXPECT_EQ(n.parameter_count, 42);
    EXPECT_EQ(n.max_instances, 0);
    EXPECT_EQ(std::vector<std::string_view>(n.tabs.begin(), n.tabs.end()),
              (std::vector<std::string_view>{"General", "Transform", "Masking", "Visual"}));
    EXPECT_EQ(v.label, "Force: Vector Field");
    EXPECT_EQ(v.parameter_count, 43);
    EXPECT_EQ(v.max_instances, 1);
    EXPECT_EQ(std::vector<std::string_view>(v.tabs.begin(), v.tabs.end()),
              (std::vector<std::string_view>{"Asset", "Transform", "Chaos", "Masking", "Info", "Visual"}));
    EXPECT_EQ(node_force_vector_field_info.output_pins[0].description, "Represents vector field data.");
    EXPECT_EQ(node_force_noise_info.output_pins[0].description, "Represents force data.");
    EXPECT_EQ(node_force_vector_field_info.input_pins[0].label, "Mask Shapes");
    // Unlike the other forces, the vector field has no such row at all, so nothing may assume that
    // every force gizmo offers it.
    EXPECT_FALSE(v.parameter_name_map.contains("visual_voxels_per_arrow"));

    Node_Force_Noise *noise = add<Node_Force_Noise>();
    // Shared names move here too: tether_shape and show_mask close the table at 40 and 41, while
    // in the line force tether_shape is row 32. The integer rows seed and octaves hold
    // graph::Integer defaults, unlike chaos_seed, whose default is an f64.
    const Descriptor_Row noise_rows[] = {
        {0, "force_active", "Force activity", "", {0, 0}, B::Soft, 1, true},
        {2, "position", "Position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 0}},
        {10, "scale", "Scale", "", {0, 100}, B::Soft, 1, 8.0},
        {11, "seed", "Seed", "", {0, 1000}, B::Hard_Min, 1, graph::Integer{0}},
        {12, "octaves", "Octaves", "", {1, 8}, B::Hard_Both, 1, graph::Integer{1}},
        {16, "bias", "Bias", "", {-10, 10}, B::Hard_Both, 1, A3{0, 0, 0}},
        {17, "animation_speed", "Animation speed", "", {-2, 2}, B::Soft, 1, 2.0},
        {18, "curl_noise", "Curl noise", "", {0, 0}, B::Soft, 1, true},
        {19, "temperature_range", "Temperature Range", "K", {0, 10000}, B::Soft, 1, std::array<f64, 2>{0, 10000}},
        {24, "weighting_constant", "Constant mask", "%", {-100, 100}, B::Soft, 1, 100.0},
        {28, "visual_voxels_per_arrow", "Voxel per arrow", "", {2, 32}, B::Soft, 1, 4.0},
        {36, "visual_axis", "Axis", "", {0, 0}, B::Soft, 1, E{0}},
        {40, "tether_shape", "Tether Mask Shapes", "", {0, 0}, B::Soft, 1, false},
        {41, "show_mask", "Show Force Mask", "", {0, 0}, B::Soft, 1, false},
    };
    expect_descriptor_rows(&noise->node, noise_rows);
    expect_defaults_within_bounds(&noise->node);
    EXPECT_EQ(graph::get_parameter_info(&noise->node, 24)->description,
              "Base value of force amplification (independent of velocity, temperature, and smoke density).");

    Node_Force_Vector_Field *f = add<Node_Force_Vector_Field>();
    const Descriptor_Row field_rows[] = {
        {0, "chaos_scale", "Chaos scale", "", {0, 10}, B::Soft, 1, 0.75},
        {4, "filename", "Filename", "", {0, 0}, B::Soft, 1, std::string("")},
        {7, "strength", "Strength", "", {-1000, 1000}, B::Soft, 1, 100.0},
        {8, "size", "Size", "m", {0, 100}, B::Soft, 1, A3{10, 10, 10}},
        {11, "scale", "Scale", "", {0, 5}, B::Soft, 1, 1.0},
        {18, "visual_enable", "Enable gizmo", "", {0, 0}, B::Soft, 1, false},
        {31, "visual_limit", "Limit arrow count", "", {0, 0}, B::Soft, 1, true},
        {33, "min_bounds", "Internal min_bounds", "", {-1000, 1000}, B::Soft, 1, A3{0, 0, 0}},
        {42, "show_mask", "Show Force Mask", "", {0, 0}, B::Soft, 1, false},
    };
    expect_descriptor_rows(&f->node, field_rows);
    // The bound is the parameter count asserted above, so no row is skipped. A new row has to be
    // added to both numbers.
    for (i64 i = 0; i < 43; i++) {
        const graph::Parameter_Info *p = graph::get_parameter_info(&f->node, i);
        // Three rows hold data that comes with the field and are marked as internal: they allow no
        // overrides, have no description and carry a label that begins with "Internal". The
        // filename also allows no overrides, but it is described like an ordinary row.
        const bool internal = p->name == "num" || p->name == "min_bounds" || p->name == "max_bounds";
        EXPECT_EQ(p->no_overrides, internal || p->name == "filename") << p->name;
        EXPECT_EQ(p->description.empty(), internal) << p->name;
        if (internal) { EXPECT_TRUE(p->label.starts_with("Internal")) << p->name; }
    }
}

TEST_F(Force_Field_Test, Layouts) {
    Node_Force_Noise *n = add<Node_Force_Noise>();
    // An entry that starts with # takes its place in the order like the parameter names do, last
    // on this tab and first on the vector field's Asset tab.
    EXPECT_EQ(layout(&n->node, "General"),
              (Entries{"force_active", "tether_shape", "show_mask", "mode", "scale", "seed", "octaves", "lacunarity",
                       "gain", "amplitude", "bias", "animation_speed", "curl_noise", "#noise_force_preview"}));
    // Noise has no Chaos tab, in contrast to the vector field below.
    EXPECT_TRUE(layout(&n->node, "Chaos").empty());
    EXPECT_EQ(layout(&n->node, "Visual"), (Entries{"visual_enable"}));
    Node_Force_Vector_Field *f = add<Node_Force_Vector_Field>();
    EXPECT_EQ(layout(&f->node, "Asset"),
              (Entries{"#open_file", "force_active", "tether_shape", "show_mask", "mode", "strength", "size"}));
    EXPECT_EQ(layout(&f->node, "Info"), (Entries{"#vf_stats"}));
    // The scale row follows the placement rows here, whereas in the noise force scale is on the
    // General tab.
    EXPECT_EQ(layout(&f->node, "Transform"), (Entries{"parent_control", "position", "rotation", "scale"}));
    EXPECT_EQ(layout(&f->node, "Chaos"), (Entries{"chaos_scale", "chaos_speed", "chaos_intensity", "chaos_seed"}));
    EXPECT_TRUE(layout(&f->node, "General").empty());
}

TEST_F(Force_Field_Test, VectorsRoundTripAsMetadata) {
    Node_Force_Vector_Field *f = add<Node_Force_Vector_Field>();
    // Empty: one entry of length 0, which reads back empty.
    std::vector<graph::Metadata_Entry> entries = write(&f->node);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, "vectors");
    // std::get throws when the entry holds another kind of value, so the kind is asserted first.
    ASSERT_TRUE(std::holds_alternative<std::span<const u8>>(entries[0].value));
    EXPECT_EQ(std::get<std::span<const u8>>(entries[0].value).size(), 0u);

    // A vector is four f32, or 16 bytes, so three of them make the 48 bytes expected below. The
    // fourth component of the second one is huge on purpose, for the length check further down.
    f->vectors = {{1, 2, 3, 4}, {-0.5f, 0, 0.25f, 1e30f}, {0, 0, 0, 0}};
    // This hash is deliberately wrong for the vectors, so that a reader which took it over would
    // be caught.
    f->vectors_hash = 77;
    entries = write(&f->node);
    ASSERT_EQ(entries.size(), 1u);
    std::span<const u8> bytes = std::get<std::span<const u8>>(entries[0].value);
    EXPECT_EQ(bytes.size(), 48u);
    EXPECT_EQ(bytes.data(), reinterpret_cast<const u8 *>(f->vectors.data()));  // a view, no copy
    // The span looks into f, so the bytes are copied to stand on their own, as they would after
    // being read from a file.
    std::vector<u8> saved(bytes.begin(), bytes.end());

    // This node is created directly from the registry instead of with the fixture's helper, and so
    // the test deletes it itself.
    Node_Force_Vector_Field *g = graph::new_node<Node_Force_Vector_Field>(&registry);
    ASSERT_NE(g, nullptr);
    // The grid has 3 × 1 × 1 cells and so agrees with the three vectors read next.
    g->num = {3.0, 1.0, 1.0};
    read(&g->node, {{"vectors", std::span<const u8>(saved)}});
    EXPECT_EQ(g->vectors, f->vectors);
    // The hash and the largest length follow the vectors read, not what the file claimed.
    EXPECT_EQ(g->vectors_hash, i64(core::fnv1a_64(std::span<const u8>(saved))));
    // The largest length comes from the first vector: 1 + 4 + 9 = 14. Only the first three
    // components count, or the 1e30 in the second vector would win.
    EXPECT_FLOAT_EQ(f32(g->max_magnitude), std::sqrt(14.0f));
    // An empty list means that nothing was said about the vectors. This differs from an entry of
    // length 0, which does clear them.
    read(&g->node, {});
    EXPECT_EQ(g->vectors, f->vectors);  // no entry: kept
    graph::delete_node(&g->node);
}

// Steps through the loading order: metadata first, then the grid size, then an update. When the
// vectors do not fill the grid, the whole set is dropped, not trimmed.
TEST_F(Force_Field_Test, LoadedVectorsMustFillTheGrid) {
    using graph::Integer;
    // The reader hands the metadata over before the parameters; the update that follows checks
    // the count against the grid read meanwhile, once.
    const std::vector<u8> six(6 * 16, 0);
    struct Case {
        const char *name;
        Integer3 num;
        usize kept;
    };
    // Six vectors were read. 1 × 2 × 3 = 6 keeps them, and 2 × 2 × 2 = 8 drops them all.
    const Case cases[] = {
        {"1 × 2 × 3 cells", {Integer{1}, Integer{2}, Integer{3}}, 6},
        {"2 × 2 × 2 cells", {Integer{2}, Integer{2}, Integer{2}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node_Force_Vector_Field *f = add<Node_Force_Vector_Field>();
        // The grid size is not yet set at this point, so the reader cannot refuse the vectors
        // itself without losing good ones.
        read(&f->node, {{"vectors", std::span<const u8>(six)}});
        f->num = c.num;
        f->node.vtable->update(&f->node);
        EXPECT_EQ(f->vectors.size(), c.kept);
        if (c.kept == 0) {
            // The hash is reset together with the vectors, so that it does not go on describing
            // data that is gone.
            EXPECT_EQ(f->vectors_hash, 0);
        }
        // Later edits of the grid leave the vectors alone.
        f->num = {Integer{9}, Integer{9}, Integer{9}};
        // The new grid has 729 cells and does not match either, yet nothing is dropped, because
        // the check belongs to the read and was used up by the first update.
        f->node.vtable->update(&f->node);
        EXPECT_EQ(f->vectors.size(), c.kept);
    }
}

TEST_F(Force_Field_Test, BadVectorEntries) {
    Node_Force_Vector_Field *f = add<Node_Force_Vector_Field>();
    // Gives the raw bytes of the numbers, four for each, in the machine's own byte order, which is
    // how the vectors lie in memory.
    auto floats = [](std::initializer_list<f32> v) {
        std::vector<u8> b(v.size() * 4);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    const std::vector<u8> two = floats({1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<u8> ragged = two;
    // 32 + 9 = 41 bytes hold two whole vectors, and the 9 bytes left over cannot make a third.
    ragged.resize(two.size() + 9, 0xAB);  // trailing bytes beyond whole vectors
    // One byte short of a vector, the longest entry that must give none.
    const std::vector<u8> short_bytes(15, 1);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    // The bad numbers sit beside good ones, to show that components are replaced one by one and
    // the vector itself is kept: {NaN, 1, -inf, 2} becomes {0, 1, 0, 2}.
    const std::vector<u8> not_numbers = floats({nan, 1, -inf, 2});
    const std::vector<u8> other = floats({9, 9, 9, 9});
    struct Case {
        const char *name;
        std::vector<graph::Metadata_Entry> entries;
        Vector_Field_Vectors expected;
    };
    const std::vector<u8> three = floats({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0});
    // In the last case the entries to be skipped come after the good one, because a later entry
    // would otherwise replace it. The string is exactly 16 characters long, the size of one
    // vector, so it has to be skipped for its kind and not for its length. The keys "vector" and
    // "vectorsx" rule out matching by prefix.
    const Case cases[] = {
        {"trailing bytes dropped", {{"vectors", std::span<const u8>(ragged)}}, {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"a count that does not fill the grid is refused", {{"vectors", std::span<const u8>(three)}}, {}},
        {"shorter than a vector", {{"vectors", std::span<const u8>(short_bytes)}}, {}},
        {"no numbers become 0", {{"vectors", std::span<const u8>(not_numbers)}}, {{0, 1, 0, 2}}},
        {"the last entry wins",
         {{"vectors", std::span<const u8>(other)}, {"vectors", std::span<const u8>(two)}},
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"other keys and kinds are skipped",
         {{"vectors", std::span<const u8>(two)}, {"vector", std::span<const u8>(other)},
          {"vectorsx", std::span<const u8>(other)}, {"vectors", std::string_view("abcdefghijklmnop")},
          {"vectors", i64{16}}},
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The node is used again for every case and starts with a vector that none of them
        // expects, so a read that changed nothing would show.
        f->vectors = {{-1, -1, -1, -1}};
        // The case is recognised by the start of its name, so renaming it also changes the grid
        // size and the log count expected below.
        const bool refused = std::string_view(c.name).starts_with("a count");
        // The grid is made to fit the expected vectors, with at least one cell. In the refused
        // case it has 2 cells for three vectors.
        f->num = {refused ? 2.0 : static_cast<f64>(std::max<usize>(c.expected.size(), 1)), 1.0, 1.0};
        // The capture lives for one case, so messages from earlier cases are not counted again.
        Error_Log_Capture log;
        read(&f->node, c.entries);
        // The grid size may arrive after the metadata: the count is checked by the next update.
        node_force_vector_field_update(&f->node);
        EXPECT_EQ(f->vectors, c.expected);
        // Only a mismatch with the grid is reported, and just once. An entry too short for a
        // vector leaves none, and these do not fill the single cell either, but nothing is logged
        // for it.
        EXPECT_EQ(log.lines.size(), refused ? 1u : 0u);
        // No vectors means a hash of 0, whether the entry was too short or its count was refused.
        if (c.expected.empty()) { EXPECT_EQ(f->vectors_hash, 0); }
    }
    // Deleting frees what the node owns.
    f->filename = "field.fga";
    // The type's own delete function is called directly. It releases what the node holds but
    // leaves the node itself in place, so its fields can still be read below. The last case left
    // two vectors behind, so the empty list is really the work of this call.
    node_force_vector_field_delete(&f->node);
    EXPECT_TRUE(f->vectors.empty());
    EXPECT_TRUE(f->filename.empty());
}

}  // namespace
}  // namespace nodes_test
