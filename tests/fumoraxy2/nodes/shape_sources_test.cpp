// Shape: Noise, Blend, Modifier and Burst: records, pins, descriptors, layouts and the Burst
// curve.
#include "nodes_test.h"

#include <algorithm>

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;
using MM = std::array<f64, 2>;
using graph::type_id;
namespace fs = fumoraxy_simulator;

// No members are added; nodes are created inside the tests, several of one type where a test needs
// them.
class Shape_Sources_Test : public Nodes_Fixture {};

// Checks the four shape records against a table first, then uses real nodes to see whether the
// type lists in those records lead to the right links being accepted or refused.
TEST_F(Shape_Sources_Test, RecordsPinsAndCounts) {
    // One row of expected record data per node type. A tab count of 0 marks the nodes that show a
    // single list of rows; Burst is the one with tabs.
    struct Case {
        const Node_Info *info;
        const char *name;
        const char *label;
        i64 count;
        usize inputs;
        usize tabs;
    };
    const Case cases[] = {
        {&node_shape_noise_info, "Node_Shape_Noise", "Shape: Noise", 9, 0, 0},
        {&node_shape_blend_info, "Node_Shape_Blend", "Shape: Blend", 7, 2, 0},
        {&node_shape_modifier_info, "Node_Shape_Modifier", "Shape: Modifier", 8, 1, 0},
        {&node_shape_burst_info, "Node_Shape_Burst", "Shape: Burst", 34, 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The name lookup and the type stored in the record have to agree, otherwise the registry
        // would hand out a different node than the record describes.
        EXPECT_EQ(graph::find_node_type(&registry, c.name), c.info->base.type);
        EXPECT_EQ(c.info->base.label, c.label);
        EXPECT_EQ(c.info->base.parameter_count, c.count);
        EXPECT_EQ(c.info->input_pins.size(), c.inputs);
        EXPECT_EQ(c.info->base.tabs.size(), c.tabs);
        EXPECT_TRUE(c.info->base.toggleable);
        // Unlike Shading, whose record says 1, these have 0 here, and the test goes on to add two
        // Noise nodes side by side.
        EXPECT_EQ(c.info->base.max_instances, 0);
        ASSERT_EQ(c.info->output_pins.size(), 1u);
        EXPECT_EQ(c.info->output_pins[0].label, "Shape");
        EXPECT_FALSE(c.info->output_pins[0].singleton);
        // Runs zero times for Noise and Burst, which have no inputs; for Blend and Modifier the
        // shared source list is compared by address.
        for (const Pin_Info &in : c.info->input_pins) {
            EXPECT_TRUE(in.singleton) << in.label;
            EXPECT_EQ(in.compatible_types.data(), compatible_types_shape_source);
        }
    }
    EXPECT_EQ(node_shape_blend_info.input_pins[0].label, "Shape A");
    EXPECT_EQ(node_shape_blend_info.input_pins[1].label, "Shape B");
    EXPECT_EQ(node_shape_blend_info.output_pins[0].description, "Shape resulting of the blending of shape A and B.");
    EXPECT_EQ(node_shape_noise_info.output_pins[0].compatible_types.data(), compatible_types_shape_target);
    EXPECT_EQ(node_shape_burst_info.output_pins[0].compatible_types.data(), compatible_types_shape_target);

    // The Modifier's own output list: the shape targets without Emitter: Particles, reordered.
    const auto mod = node_shape_modifier_info.output_pins[0].compatible_types;
    // The comparison below is by position, so the order in this list counts as well as its
    // members. A new target type has to be put in the same place in both lists.
    const std::vector<graph::Type_Id> expected = {
        type_id<Node_Shape_Transform>(), type_id<Node_Shape_Modifier>(), type_id<Node_Shape_Blend>(),
        type_id<Node_Emitter>(),         type_id<Node_Collider>(),       type_id<Node_Volume>(),
        type_id<Node_Force_Line>(),      type_id<Node_Force_Point>(),    type_id<Node_Force_Noise>(),
        type_id<Node_Force_Toroidal>(),  type_id<Node_Force_Vector_Field>()};
    EXPECT_EQ(std::vector<graph::Type_Id>(mod.begin(), mod.end()), expected);

    Node_Shape_Modifier *m = add<Node_Shape_Modifier>();
    Node_Shape_Noise *n = add<Node_Shape_Noise>();
    Node_Particles_Emitter *pe = add<Node_Particles_Emitter>();
    Node_Emitter *e = add<Node_Emitter>();
    // Node_Particles_Emitter is missing from the Modifier's list, so the link is refused even
    // though the same "Mask Shapes" input accepts the Noise output two lines further down. The
    // difference comes from the output side.
    EXPECT_FALSE(graph::validate_link(output(&m->node, "Shape"), input(&pe->node, "Mask Shapes"), false).ok);
    EXPECT_TRUE(graph::validate_link(output(&m->node, "Shape"), input(&e->node, "Shapes"), false).ok);
    EXPECT_TRUE(graph::validate_link(output(&n->node, "Shape"), input(&pe->node, "Mask Shapes"), false).ok);
    // A singleton input keeps one link.
    Node_Shape_Blend *b = add<Node_Shape_Blend>();
    Node_Shape_Noise *n2 = add<Node_Shape_Noise>();
    link(&n->node, "Shape", &b->node, "Shape A");
    // The second link to "Shape A" replaces the first instead of being rejected: one link is left
    // and its parent is n2. The newest link wins.
    link(&n2->node, "Shape", &b->node, "Shape A");
    ASSERT_EQ(input(&b->node, "Shape A")->links.size(), 1u);
    EXPECT_EQ(input(&b->node, "Shape A")->links[0]->parent, &n2->node);
}

// Compares sampled rows of the four records, then checks descriptions for all their parameters,
// one long tooltip word for word, and the effect of a slider exponent on a value.
TEST_F(Shape_Sources_Test, DescriptorRowsMatchTheTables) {
    // The columns are index, name, label, unit, range, bounds kind, slider exponent and default.
    // The indices skip rows that are not sampled.
    const Descriptor_Row noise[] = {
        {0, "shape_active", "Shape activity", "", {0, 0}, B::Soft, 1, true},
        {1, "scale", "Scale", "", {0, 100}, B::Hard_Min, 1, 1.0},
        {2, "seed", "Seed", "", {0, 65536}, B::Hard_Min, 1, graph::Integer{0}},
        {3, "octaves", "Octaves", "", {1, 8}, B::Hard_Both, 1, graph::Integer{1}},
        {7, "bias", "Bias", "", {-10, 10}, B::Hard_Both, 1, 0.0},
        {8, "animation_speed", "Animation speed", "", {-2, 2}, B::Soft, 1, 0.0},
    };
    const Descriptor_Row blend[] = {
        {1, "type", "Type", "", {0, 0}, B::Soft, 1, E{5}},  // Smooth_Intersection, not Union
        {2, "range", "Range", "", {0.01, 2}, B::Soft, 1, 1.5},
        {6, "weight", "Weight", "", {0, 1}, B::Soft, 1, 0.0},
    };
    // thickness and shell_thickness share the label "Thickness" and the same range, so only the
    // name and index tell them apart. Each shows for a different modifier type.
    const Descriptor_Row modifier[] = {
        {0, "shape_active", "Shape activity", "", {0, 0}, B::Soft, 1, true},
        {2, "offset", "Offset", "", {-20, 20}, B::Soft, 1, 0.0},
        {3, "thickness", "Thickness", "", {0, 20}, B::Soft, 1, 1.0},
        {4, "shell_thickness", "Thickness", "", {0, 20}, B::Soft, 1, 1.0},
        {5, "shell_alignment", "Direction", "", {0, 0}, B::Soft, 1, E{1}},
        {7, "amplitude", "Amplitude", "", {-10, 10}, B::Soft, 1, 0.5},
    };
    // Rows 30 to 32, the three time settings, have 2 in the exponent column, which gives finer
    // control near the low end of the slider; the other rows here are linear.
    const Descriptor_Row burst[] = {
        {0, "shape_active", "Shape Activity", "", {0, 0}, B::Soft, 1, true},
        {1, "position", "Position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 1.508}},
        {10, "rotation_randomness", "Rotation randomness", "°", {0, 180}, B::Soft, 1, A3{0, 0, 0}},
        {18, "sphere_initial_radius", "Initial radius", "m", {0.05, 10}, B::Soft, 1, MM{2, 3}},
        {20, "element_count", "Amount of shapes", "", {1, 20}, B::Hard_Both, 1, graph::Integer{8}},
        {23, "distribution_shape", "Distribution shape", "", {0, 0}, B::Soft, 1, E{4}},
        {26, "extend_z_axis", "Extend on Z axis", "m", {0, 25}, B::Soft, 1, 0.5},
        {29, "trigger_order", "Trigger order", "", {0, 0}, B::Soft, 1, E{2}},
        {30, "complete_burst_duration", "Burst duration", "s", {0, 10}, B::Soft, 2, 0.5},
        {31, "complete_burst_interval", "Burst interval", "s", {0, 10}, B::Soft, 2, 2.0},
        {32, "sphere_expansion_duration", "Range of shapes duration", "s", {0.01, 2}, B::Soft, 2, MM{0.75, 2}},
        {33, "sphere_expansion_range", "Range of expansion", "%", {0, 250}, B::Soft, 1, MM{10, 100}},
    };
    // The span only refers to the row arrays above, so those have to stay in scope while the loop
    // runs.
    struct Case {
        graph::Node *node;
        std::span<const Descriptor_Row> rows;
    };
    // Adds the four nodes while the table is being built and keeps the address of their common
    // node member, so the loop can treat different types alike.
    const Case cases[] = {{&add<Node_Shape_Noise>()->node, noise},
                          {&add<Node_Shape_Blend>()->node, blend},
                          {&add<Node_Shape_Modifier>()->node, modifier},
                          {&add<Node_Shape_Burst>()->node, burst}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node->info->label);
        // The row check covers the sampled parameters, the bounds check works on the whole node.
        expect_descriptor_rows(c.node, c.rows);
        expect_defaults_within_bounds(c.node);
        // The common row and every row the layouts list have a description.
        for (i64 i = 0; i < c.node->info->parameter_count; i++)
            EXPECT_FALSE(graph::get_parameter_info(c.node, i)->description.empty()) << i;
    }
    // The Modifier's type tooltip has five lines, the last two without a space before the colon.
    Node_Shape_Modifier *m = add<Node_Shape_Modifier>();
    EXPECT_EQ(graph::get_parameter_info(&m->node, 1)->description,
              "The modifier type.\nRounding : adds an extra thickness to a shape, making it rounder.\nGolf ball : "
              "adds regular bumps on the surface of the shape.\nInvert: Swap the inside and outside.\nShell: Turn a "
              "dense (filled) shape into a thin shell.");
    // Exponent 2 maps the middle of the slider to a quarter of the range.
    Node_Shape_Burst *b = add<Node_Shape_Burst>();
    // Found by name rather than as 30, so this part keeps working when rows are moved.
    const i64 duration = parameter_index(&b->node, "complete_burst_duration");
    // The slider position 0.5 is raised to the exponent 2, giving 0.25, and scaled to the range 0
    // to 10, giving 2.5. A linear slider would give 5.
    ASSERT_EQ(graph::set_component_from_normalized_f64(&b->node, duration, 0, 0.5), graph::Error::None);
    // Allows for a few units in the last place, since the value comes out of a power and a
    // scaling.
    EXPECT_DOUBLE_EQ(b->complete_burst_duration, 2.5);
}

// Goes through the types of Blend and Modifier and checks which rows follow the two common ones.
// Noise has no modes and one fixed list.
TEST_F(Shape_Sources_Test, LayoutsByMode) {
    Node_Shape_Noise *n = add<Node_Shape_Noise>();
    // Noise has no tabs, so the tab name passed in makes no difference: "any", an empty name and
    // "Main" give the same rows.
    EXPECT_EQ(layout(&n->node, "any"),
              (Entries{"shape_active", "scale", "seed", "octaves", "lacunarity", "gain", "amplitude", "bias",
                       "animation_speed", "#noise_preview"}));
    EXPECT_EQ(layout(&n->node, ""), layout(&n->node, "Main"));

    using BT = fs::Blend_Type;
    // The rows that follow the common pair for a blend type. Union and Intersection have no
    // setting of their own, so their lists end after the type row.
    const std::pair<BT, Entries> blend[] = {
        {BT::Union, {}},
        {BT::Smooth_Union, {"smoothness"}},
        {BT::Subtraction, {"bias"}},
        {BT::Smooth_Subtraction, {"smoothness", "bias"}},
        {BT::Intersection, {}},
        {BT::Smooth_Intersection, {"smoothness"}},
        {BT::Add, {"range", "bias", "amplitude"}},
        {BT::Morph, {"weight"}},
    };
    // One node serves all types in turn, which also shows that no row of the previous type lingers
    // after a change.
    Node_Shape_Blend *b = add<Node_Shape_Blend>();
    for (const auto &[type, rows] : blend) {
        SCOPED_TRACE(static_cast<int>(type));
        // layout() is called right after this assignment with no update between, so the rows have
        // to follow from the current field value.
        b->type = type;
        Entries expected = {"shape_active", "type"};
        expected.insert(expected.end(), rows.begin(), rows.end());
        EXPECT_EQ(layout(&b->node, "x"), expected);
    }

    using MT = fs::Modifier_Type;
    // Rounding and Shell use separate thickness parameters, so the value set for one is not taken
    // over by the other when the type changes.
    const std::pair<MT, Entries> modifier[] = {
        {MT::Rounding, {"thickness"}},
        {MT::Golf_Ball, {"frequency", "amplitude"}},
        {MT::Invert, {"offset"}},
        {MT::Shell, {"shell_alignment", "shell_thickness"}},
    };
    Node_Shape_Modifier *m = add<Node_Shape_Modifier>();
    for (const auto &[type, rows] : modifier) {
        m->type = type;
        Entries expected = {"shape_active", "type"};
        expected.insert(expected.end(), rows.begin(), rows.end());
        EXPECT_EQ(layout(&m->node, ""), expected);
    }
}

// Follows the Burst tabs through the emission types and shape types, then checks the curve the
// node has from its creation and that its timing state is not exposed as parameters.
TEST_F(Shape_Sources_Test, BurstLayoutsAndCurve) {
    Node_Shape_Burst *b = add<Node_Shape_Burst>();
    EXPECT_EQ(tabs(&b->node), (Entries{"Main", "Transform", "Positions", "Shapes"}));
    EXPECT_EQ(layout(&b->node, "Main"), (Entries{"shape_active", "element_count", "seed", "burst_emission_type",
                                                 "trigger", "complete_burst_duration", "sphere_expansion_duration"}));
    // Repeated bursts replace the trigger row with an interval: the trigger is gone and
    // complete_burst_interval stands after the duration.
    b->burst_emission_type = fs::Burst_Emission_Type::Repeated_Bursts;
    EXPECT_EQ(layout(&b->node, "Main"),
              (Entries{"shape_active", "element_count", "seed", "burst_emission_type", "complete_burst_duration",
                       "complete_burst_interval", "sphere_expansion_duration"}));
    // Taken with the default distribution shape, which offers an extent for all three axes.
    EXPECT_EQ(layout(&b->node, "Positions"),
              (Entries{"distribution_shape", "extend_x_axis", "extend_y_axis", "extend_z_axis"}));
    EXPECT_EQ(layout(&b->node, "Transform"), (Entries{"parent_control", "position", "rotation"}));

    using S = fs::Burst_Shape_Type;
    // These six rows open the Shapes tab for all shape types in the table; "#curve_data0" is the
    // widget for the node's first curve.
    const Entries head = {"trigger_order", "sphere_initial_radius", "radius_distribution", "sphere_expansion_range",
                          "#curve_data0", "burst_shape_type"};
    // relative feeds both the thickness and the width switch, and tail lists the rows expected
    // after the common head.
    struct Case {
        S shape;
        bool relative;
        Entries tail;
    };
    // The relative flag picks which of two parameters is shown: with Ring, true gives
    // shape_relative_thickness and shape_relative_width, false gives shape_thickness and
    // shape_width. Sphere has neither. Rotation rows appear for Ring, Cylinder and Spike but not
    // for the two spheres.
    const Case cases[] = {
        {S::Sphere, true, {"velocity_injection"}},
        {S::Hollow_Sphere, true, {"shape_relative_width_on", "shape_relative_width", "velocity_injection"}},
        {S::Ring, true,
         {"shape_relative_thickness_on", "shape_relative_thickness", "shape_relative_width_on", "shape_relative_width",
          "velocity_injection", "shape_rotation", "rotation_randomness"}},
        {S::Ring, false,
         {"shape_relative_thickness_on", "shape_thickness", "shape_relative_width_on", "shape_width",
          "velocity_injection", "shape_rotation", "rotation_randomness"}},
        {S::Cylinder, true,
         {"shape_relative_thickness_on", "shape_relative_thickness", "velocity_injection", "shape_rotation",
          "rotation_randomness"}},
        {S::Spike, false,
         {"shape_relative_thickness_on", "shape_thickness", "velocity_injection", "shape_rotation",
          "rotation_randomness"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        b->burst_shape_type = c.shape;
        b->shape_relative_thickness_on = c.relative;
        // Both switches are set in each pass, so a value from the previous case cannot leak into
        // the next one. Mixed settings are not covered by the table.
        b->shape_relative_width_on = c.relative;
        Entries expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(layout(&b->node, "Shapes"), expected);
    }

    // The one curve from init, and no state field in any tab.
    ASSERT_EQ(b->node.curve_datas.size(), 1u);
    EXPECT_EQ(b->node.curve_datas[0].name, "sphere_scale");
    EXPECT_EQ(b->node.curve_datas[0].label, "Sphere scale");
    EXPECT_EQ(b->node.curve_datas[0].default_preset, curve::Curve_Preset::Ramp_up);
    // The test adds no keys itself, so they have to be there as soon as the node exists.
    EXPECT_FALSE(b->node.curve_datas[0].keys.empty());
    EXPECT_FALSE(parameters_in_no_tab(&b->node).contains("previous_time"));
    // The state fields are not registered as parameters at all. That differs from previous_mode in
    // Shading, which is a parameter but sits in no tab; here the check against the tabs alone
    // would not tell the two situations apart.
    EXPECT_EQ(b->node.info->parameter_name_map.count("previous_time"), 0u);
    EXPECT_EQ(b->node.info->parameter_name_map.count("last_trigger_time"), 0u);
}

}  // namespace
}  // namespace nodes_test
