// The Collider node: its record, descriptors, layouts, the instance limit, its links and the
// estimate of its previous step.
#include "nodes_test.h"

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;
using Bool_3 = std::array<bool, 3>;
using graph::type_id;

// An empty subclass of the shared fixture, so that the tests appear under the collider's name and
// can still add, link and look up nodes.
class Collider_Test : public Nodes_Fixture {};

TEST_F(Collider_Test, RecordAndPins) {
    const graph::Node_Info_Base &b = node_collider_info.base;
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Collider"), type_id<Node_Collider>());
    EXPECT_EQ(b.label, "Collider");
    EXPECT_EQ(b.description, "This node represents a collider for volumes or particles. The input shapes can range "
                             "from standard primitives to animated meshes.");
    EXPECT_EQ(b.parameter_count, 19);
    EXPECT_EQ(std::vector<std::string_view>(b.tabs.begin(), b.tabs.end()),
              (std::vector<std::string_view>{"General", "Transform", "Physics", "Visuals"}));
    EXPECT_EQ(b.max_instances, 8);
    EXPECT_TRUE(b.toggleable);
    EXPECT_FALSE(b.unique);
    EXPECT_FALSE(b.exporter);
    ASSERT_EQ(node_collider_info.input_pins.size(), 1u);
    EXPECT_EQ(node_collider_info.input_pins[0].label, "Shapes");
    EXPECT_EQ(node_collider_info.input_pins[0].description, "Represents incoming shape data for this collider.");
    // Identity of the array is checked, so the collider's shape pin accepts exactly what other
    // pins using the same shared list accept.
    EXPECT_EQ(node_collider_info.input_pins[0].compatible_types.data(), compatible_types_shape_source);
    ASSERT_EQ(node_collider_info.output_pins.size(), 1u);
    const Pin_Info &out = node_collider_info.output_pins[0];
    EXPECT_EQ(out.label, "Collider");
    EXPECT_EQ(out.description, "Represents velocity and collision data to be passed to the next node.");
    EXPECT_EQ(std::vector<graph::Type_Id>(out.compatible_types.begin(), out.compatible_types.end()),
              (std::vector<graph::Type_Id>{type_id<Node_Simulation>()}));

    Node_Collider *c = add<Node_Collider>();
    Node_Simulation *sim = add<Node_Simulation>();
    Node_Emitter *e = add<Node_Emitter>();
    Node_Force_Line *f = add<Node_Force_Line>();
    Node_Shape_Primitive *shape = add<Node_Shape_Primitive>();
    // Both ends of a link have a say. The collider's output accepts a Simulation node alone, which
    // rules out the emitter and the force. The last check targets a Simulation node and still
    // fails, because its Emitters pin does not take a collider.
    EXPECT_TRUE(graph::validate_link(output(&c->node, "Collider"), input(&sim->node, "Colliders"), false).ok);
    EXPECT_TRUE(graph::validate_link(output(&shape->node, "Shape"), input(&c->node, "Shapes"), false).ok);
    EXPECT_FALSE(graph::validate_link(output(&c->node, "Collider"), input(&e->node, "Shapes"), false).ok);
    EXPECT_FALSE(graph::validate_link(output(&c->node, "Collider"), input(&f->node, "Mask Shapes"), false).ok);
    EXPECT_FALSE(graph::validate_link(output(&c->node, "Collider"), input(&sim->node, "Emitters"), false).ok);
}

TEST_F(Collider_Test, RowsMatchTheTable) {
    // Sixteen of the 19 parameters; indexes 4, 6 and 7 are left out. The order is part of the
    // expectation, because the first column is the parameter's index in the node.
    const Descriptor_Row rows[] = {
        {0, "mode", "Mode", "", {0, 0}, B::Soft, 1, E{0}},
        {1, "position", "Position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 0}},
        {2, "rotation", "Rotation", "°", {-360, 360}, B::Soft, 1, A3{0, 0, 0}},
        {3, "parent_control", "Import control", "", {0, 0}, B::Soft, 1, false},
        {5, "rotation_offset", "Rotation offset", "°", {-360, 360}, B::Soft, 1, A3{0, 0, 0}},
        {8, "scale_inherit", "Scale Inherit", "", {0, 0}, B::Soft, 1, Bool_3{true, true, true}},
        {9, "velocity_transfer", "Velocity transfer", "%", {-200, 200}, B::Soft, 1, 100.0},
        {10, "collider_active", "Collider activity", "", {0, 0}, B::Soft, 1, true},
        {11, "do_collisions", "Do collisions", "", {0, 0}, B::Soft, 1, true},
        {12, "ignore_collisions", "Ignore collisions", "", {0, 0}, B::Soft, 1, false},
        {13, "show_collider", "Show collider", "", {0, 0}, B::Soft, 1, true},
        {14, "collider_emit_light", "Emit light", "", {0, 0}, B::Soft, 1, true},
        {15, "shadow_caster", "Shadow caster", "", {0, 0}, B::Soft, 1, false},
        {16, "collider_albedo", "Collider color", "", {0, 1}, B::Soft, 1, A3{0.5, 0.5, 1}},
        {17, "collider_emissive", "Emissive light color", "", {0, 1}, B::Soft, 1, A3{0.5, 0.5, 1}},
        {18, "collider_emissive_intensity", "Emissive light intensity", "", {0, 100}, B::Soft, 1, 0.0},
    };
    Node_Collider *c = add<Node_Collider>();
    expect_descriptor_rows(&c->node, rows);
    expect_defaults_within_bounds(&c->node);
    // Looks a parameter up by name and returns its description, so these checks keep working if
    // the parameter order changes.
    auto desc = [&](std::string_view name) {
        return graph::get_parameter_info(&c->node, parameter_index(&c->node, name))->description;
    };
    EXPECT_EQ(desc("position"), "The position of the collider root in world space.");
    EXPECT_EQ(desc("rotation"), "The orientation of the collider root, in degrees per axis of rotation.");
    EXPECT_EQ(desc("position_offset"), "Additional world space position offset to the position from the control pin.");
    // An empty description would leave a parameter without help text. The index is added to the
    // message, since the failing expression looks the same for each one.
    for (i64 i = 0; i < 19; i++) EXPECT_FALSE(graph::get_parameter_info(&c->node, i)->description.empty()) << i;
}

TEST_F(Collider_Test, LayoutByTab) {
    Node_Collider *c = add<Node_Collider>();
    EXPECT_EQ(layout(&c->node, "General"), (Entries{"collider_active", "ignore_collisions", "mode"}));
    EXPECT_EQ(layout(&c->node, "Transform"), (Entries{"parent_control", "position", "rotation"}));
    EXPECT_EQ(layout(&c->node, "Physics"), (Entries{"velocity_transfer"}));
    const Entries shown = {"show_collider", "collider_albedo", "collider_emit_light", "collider_emissive",
                           "collider_emissive_intensity"};
    EXPECT_EQ(layout(&c->node, "Visuals"), shown);
    // Hiding the collider adds the shadow caster row: with the collider shown there is no such
    // choice in the list.
    c->show_collider = false;
    EXPECT_EQ(layout(&c->node, "Visuals"),
              (Entries{"show_collider", "shadow_caster", "collider_albedo", "collider_emit_light", "collider_emissive",
                       "collider_emissive_intensity"}));
    // Tab names have to match exactly, including case and the final s, and an unknown name gives
    // an empty layout instead of a default one.
    for (const char *tab : {"", "Visual", "general", "Forces"}) EXPECT_TRUE(layout(&c->node, tab).empty()) << tab;
    // With parent_control on, the derived placement shows as text in place of position and
    // rotation; do_collisions shows in neither case.
    c->parent_control = true;
    EXPECT_EQ(parameters_in_no_tab(&c->node), (std::set<std::string>{"do_collisions", "position", "rotation"}));
}

// Fills the graph up to the limit and compares the count with max_instances, so that the record
// and the number of nodes counted as enabled stay in step.
TEST_F(Collider_Test, AtMostEightEnabled) {
    for (int i = 0; i < 8; i++) add<Node_Collider>();
    EXPECT_EQ(graph::count_enabled_nodes_of_type(ctx, type_id<Node_Collider>()), 8);
    EXPECT_EQ(node_collider_info.base.max_instances, graph::count_enabled_nodes_of_type(ctx, type_id<Node_Collider>()));
}

// The previous transform is estimated only while a Simulation node downstream steps it.
TEST_F(Collider_Test, AnimatedPositionExtrapolatesOneStepBack) {
    Node_Collider *c = add<Node_Collider>();
    Node_Simulation *sim = add<Node_Simulation>();
    const i64 position = parameter_index(&c->node, "position");
    // Has to succeed before the next line, as at() expects an entry for this parameter and does
    // not create one.
    ASSERT_EQ(graph::add_parameter_automation(&c->node, position), graph::Error::None);
    graph::Automation &a = c->node.parameter_automation.at(position);
    // Two keys for the y component, lane 1: value 10 at time 0 and 20 at time 10. Keys are stored
    // normalised, so each value first goes through the parameter's own mapping.
    for (const auto &[t, value] : {std::array<f64, 2>{0, 10}, std::array<f64, 2>{10, 20}}) {
        f64 n = 0;
        ASSERT_EQ(graph::normalize_parameter_value(&c->node, position, value, &n), graph::Error::None);
        ASSERT_NE(curve::add_key_to_array(&a.lanes[1].keys, t, n, false), nullptr);
    }
    // Straight segments make the expected numbers exact: the slope is 1 per time unit, so time 4
    // gives 14. With another tangent mode the curve could bend between the keys.
    for (auto &key : a.lanes[1].keys) key->tangents[curve::tangent_right].mode = curve::Tangent_Mode::Linear;
    sim->timestep = 30;

    // Not linked: the previous transform stays as the application shifted it.
    c->previous_transform = {{-1, -1, -1}, {-2, -2, -2}};
    graph::evaluate_graph_at_time(ctx, 4, false);
    EXPECT_NEAR(c->transform.position[1], 14, 1e-9);
    EXPECT_EQ(c->previous_transform.position, (F64x3{-1, -1, -1}));

    link(&c->node, "Collider", &sim->node, "Colliders");
    graph::evaluate_graph_at_time(ctx, 4, false);
    EXPECT_NEAR(c->transform.position[1], 14, 1e-9);
    EXPECT_NEAR(c->position[1], 14, 1e-9);
    // With a timestep of 30, one step lasts 1/30 of a time unit. At slope 1 the position one step
    // earlier is 14 - 1/30, about 13.967.
    EXPECT_NEAR(c->previous_transform.position[1], 14 - 1.0 / 30, 1e-9);
    EXPECT_EQ(c->previous_transform.rotation, (F64x3{-2, -2, -2}));  // rotation is not animated
}

}  // namespace
}  // namespace nodes_test
