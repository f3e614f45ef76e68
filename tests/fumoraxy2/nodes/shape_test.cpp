// Shape: Primitive and Shape: Transform: their records, descriptors and layouts.
#include "nodes_test.h"

namespace nodes_test {
namespace {

using B = graph::Parameter_Bounds_Kind;
using E = graph::Enum_Value;
using A3 = std::array<f64, 3>;
using Bool_3 = std::array<bool, 3>;
using graph::type_id;
namespace fs = fumoraxy_simulator;

// Checks the two shape node types against the records they should have: how they are registered,
// which pins and descriptors they carry, and which rows each tab lists. The fixture adds nothing
// to its base, so each test creates its own nodes with add and reads them by name or index. The
// layout tests write a field such as type or parent_control straight into the node and ask for the
// entries again, because the list follows those fields. Only the last test runs update, which
// refreshes the transform shown as text.
class Shape_Test : public Nodes_Fixture {};

TEST_F(Shape_Test, RecordsPinsAndCounts) {
    const graph::Node_Info_Base &prim = node_shape_primitive_info.base;
    const graph::Node_Info_Base &xf = node_shape_transform_info.base;
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Shape_Primitive"), type_id<Node_Shape_Primitive>());
    EXPECT_EQ(graph::find_node_type(&registry, "Node_Shape_Transform"), type_id<Node_Shape_Transform>());
    EXPECT_EQ(prim.label, "Shape: Primitive");
    EXPECT_EQ(prim.description, "This node represents a shape primitive.");
    EXPECT_EQ(prim.parameter_count, 41);
    // The map is keyed by name, so two descriptors sharing a name would fall into one entry and
    // leave its size below parameter_count.
    EXPECT_EQ(prim.parameter_name_map.size(), 41u);
    EXPECT_EQ(std::vector<std::string_view>(prim.tabs.begin(), prim.tabs.end()),
              (std::vector<std::string_view>{"General", "Transform"}));
    EXPECT_EQ(xf.label, "Shape: Transform");
    EXPECT_EQ(xf.parameter_count, 9);
    EXPECT_TRUE(xf.tabs.empty());
    for (const graph::Node_Info_Base *info : {&prim, &xf}) {
        EXPECT_TRUE(info->toggleable);
        EXPECT_EQ(info->max_instances, 0);
        EXPECT_FALSE(info->exporter);
        EXPECT_TRUE(info->known_issues.empty());
    }
    EXPECT_TRUE(node_shape_primitive_info.input_pins.empty());
    ASSERT_EQ(node_shape_primitive_info.output_pins.size(), 1u);
    const Pin_Info &shape = node_shape_primitive_info.output_pins[0];
    EXPECT_EQ(shape.label, "Shape");
    EXPECT_EQ(shape.description, "Represents a primitive shape based on distance functions, used to construct "
                                 "emitter, mask and collider shapes.");
    // Comparing data() instead of the contents demands that the pin refers to the shared list
    // itself; an equal list stored elsewhere would fail.
    EXPECT_EQ(shape.compatible_types.data(), compatible_types_shape_target);

    // The ASSERT ends the test when the pin is missing, because the next line indexes element 0.
    ASSERT_EQ(node_shape_transform_info.input_pins.size(), 1u);
    const Pin_Info &shapes = node_shape_transform_info.input_pins[0];
    EXPECT_EQ(shapes.label, "Shapes");
    EXPECT_EQ(shapes.description, "Source shapes before transformation.");
    EXPECT_FALSE(shapes.singleton);
    EXPECT_EQ(shapes.compatible_types.data(), compatible_types_shape_source);
    EXPECT_EQ(node_shape_transform_info.output_pins[0].description, "Shape after transformation.");
    // The same name has a different index in each.
    Node_Shape_Primitive *p = add<Node_Shape_Primitive>();
    Node_Shape_Transform *t = add<Node_Shape_Transform>();
    // In the primitive, "type" sits at index 1 and pushes "position" to 2; the transform node goes
    // from "shape_active" at 0 straight to "position" at 1. An index is therefore valid for one
    // node type only and has to be looked up per node.
    EXPECT_EQ(parameter_index(&p->node, "position"), 2);
    EXPECT_EQ(parameter_index(&t->node, "position"), 1);
    // A shape cannot feed a Simulation node directly.
    Node_Simulation *sim = add<Node_Simulation>();
    EXPECT_EQ(graph::validate_link(output(&p->node, "Shape"), input(&sim->node, "Emitters"), false).message,
              "Node is not compatible with input pin");
}

TEST_F(Shape_Test, PrimitiveRowsMatchTheTable) {
    // The rows are a sample: indexes such as 5 to 8 are left out, and the loop over all 41 further
    // down asks only for a description. Enum and bool rows carry the bounds {0, 0}. The last
    // column holds the default in the field's own kind, so an enum is E{0} while a length is 2.5.
    const Descriptor_Row rows[] = {
        {0, "shape_active", "Shape Activity", "", {0, 0}, B::Soft, 1, true},
        {1, "type", "Type", "", {0, 0}, B::Soft, 1, E{0}},
        {2, "position", "Position", "m", {-50, 50}, B::Soft, 1, A3{0, 0, 0}},
        {3, "rotation", "Rotation", "°", {-360, 360}, B::Soft, 1, A3{0, 0, 0}},
        {4, "parent_control", "Import control", "", {0, 0}, B::Soft, 1, false},
        {9, "scale_inherit", "Scale Inherit", "", {0, 0}, B::Soft, 1, Bool_3{true, true, true}},
        {10, "sphere_radius", "Radius", "m", {0, 50}, B::Soft, 1, 2.5},
        {11, "sphere_trace", "Fill motion gaps", "", {0, 0}, B::Soft, 1, false},
        {12, "hemisphere_radius", "Radius", "m", {0, 50}, B::Soft, 1, 2.5},
        {14, "spiral_revolutions", "Revolutions", "", {0, 5}, B::Soft, 1, 2.0},
        {16, "spiral_pinching", "Pinching", "%", {0, 100}, B::Soft, 1, 100.0},
        {17, "box_size", "Size", "m", {0, 50}, B::Hard_Min, 1, A3{6, 6, 6}},
        {20, "capsule_radius", "Length", "m", {0, 50}, B::Hard_Min, 1, 3.0},
        {21, "capsule_length", "Radius", "m", {0, 50}, B::Hard_Min, 1, 3.5},
        {22, "torus_inner_radius", "Minor Radius", "m", {0, 50}, B::Hard_Min, 1, 1.0},
        {23, "torus_outer_radius", "Major Radius", "m", {0, 50}, B::Hard_Min, 1, 3.125},
        {28, "rounded_cylinder_bevel", "Bevel", "m", {0, 50}, B::Hard_Min, 1, 1.0},
        {31, "tube_cap_one", "Cap One", "", {0, 0}, B::Soft, 1, true},
        {32, "tube_cap_two", "Cap Two", "", {0, 0}, B::Soft, 1, false},
        {33, "tube_thickness", "Thickness", "m", {0.001, 5}, B::Soft, 1, 0.25},
        {36, "cone_height", "Height", "m", {0, 50}, B::Soft, 1, 2.0},
        {39, "rounded_cone_height", "Height", "m", {0, 50}, B::Soft, 1, 4.0},
        {40, "ellipsoid_radius", "Radius", "m", {0.001, 50}, B::Soft, 1, A3{1, 2, 3}},
    };
    Node_Shape_Primitive *p = add<Node_Shape_Primitive>();
    expect_descriptor_rows(&p->node, rows);
    expect_defaults_within_bounds(&p->node);
    auto desc = [&](std::string_view name) {
        return graph::get_parameter_info(&p->node, parameter_index(&p->node, name))->description;
    };
    EXPECT_EQ(desc("shape_active"), "The shape will be ignored if this is set to false.");
    EXPECT_EQ(desc("capsule_radius"), "The length of a Capsule shape.");
    EXPECT_EQ(desc("rounded_cone_radius_two"), "The radius of the cone shape's second cap.");
    EXPECT_EQ(desc("torus_outer_radius"),
              "The major radius of a Torus shape, i.e. the distance to the center of the main ring.");
    for (i64 i = 0; i < 41; i++) EXPECT_FALSE(graph::get_parameter_info(&p->node, i)->description.empty()) << i;
}

TEST_F(Shape_Test, TransformRowsAreTheCommonRows) {
    Node_Shape_Transform *t = add<Node_Shape_Transform>();
    Node_Shape_Primitive *p = add<Node_Shape_Primitive>();
    // Listed in the transform node's index order, so names[i] is both the expected name of row i
    // there and the key for finding the matching row of the primitive.
    const char *names[] = {"shape_active",     "position",         "rotation",         "parent_control", "position_offset",
                           "rotation_offset", "position_inherit", "rotation_inherit", "scale_inherit"};
    for (i64 i = 0; i < 9; i++) {
        SCOPED_TRACE(names[i]);
        const graph::Parameter_Info *a = graph::get_parameter_info(&t->node, i);
        // The primitive is searched by name because its indexes differ: "parent_control" is row 3
        // in the transform node and row 4 in the primitive, behind the extra "type" row.
        const graph::Parameter_Info *b = graph::get_parameter_info(&p->node, parameter_index(&p->node, names[i]));
        EXPECT_EQ(a->name, names[i]);
        EXPECT_EQ(a->label, b->label);
        EXPECT_EQ(a->description, b->description);
        EXPECT_EQ(a->unit, b->unit);
        EXPECT_EQ(a->bounds, b->bounds);
        EXPECT_EQ(a->bounds_kind, b->bounds_kind);
        EXPECT_TRUE(graph::is_parameter_default(&t->node, i));
    }
    EXPECT_EQ(graph::get_parameter_info(&t->node, 5)->description,
              "Additional world space rotation offset to the rotation from the control pin.");
}

TEST_F(Shape_Test, PrimitiveLayoutFollowsTheType) {
    using P = fs::Primitive_Emit_Type;
    struct Case {
        P type;
        Entries rows;
    };
    const Case cases[] = {
        {P::Sphere, {"sphere_radius", "sphere_trace"}},
        {P::Box, {"box_size"}},
        {P::Capsule, {"capsule_radius", "capsule_length"}},
        {P::Tube, {"tube_radius", "tube_height", "tube_cap_one", "tube_cap_two", "tube_thickness"}},
        {P::Rounded_Cone, {"rounded_cone_radius_one", "rounded_cone_radius_two", "rounded_cone_height"}},
        {P::Ellipsoid, {"ellipsoid_radius"}},
        {P::Spiral, {"spiral_radius", "spiral_revolutions", "spiral_height", "spiral_pinching"}},
        {static_cast<P>(200), {}},  // a value that names no primitive
    };
    Node_Shape_Primitive *p = add<Node_Shape_Primitive>();
    // One node serves all cases. Each pass overwrites type, and the layout is built from the
    // current value without an update. The value 200 matches no primitive, so only the two common
    // rows remain.
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        p->type = c.type;
        Entries expected = {"shape_active", "type"};
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(layout(&p->node, "General"), expected);
    }
    // The type is still 200 here, which shows that the transform rows do not depend on it. An
    // unknown title and a title in the wrong case both give an empty list.
    EXPECT_EQ(layout(&p->node, "Transform"), (Entries{"parent_control", "position", "rotation"}));
    EXPECT_TRUE(layout(&p->node, "Shapes").empty());
    EXPECT_TRUE(layout(&p->node, "general").empty());

    // Every size row belongs to one type; none is listed for no type.
    std::set<std::string> listed;
    // Collects the union over the type values 0 to 12, since a single type shows only its own size
    // rows next to the common ones.
    for (int v = 0; v <= 12; v++) {
        p->type = static_cast<P>(v);
        for (const std::string &e : layout(&p->node, "General")) listed.insert(e);
    }
    // Both states of the flag are needed for the union: "position" and "rotation" are rows only
    // while it is off, the offset and inherit rows only while it is on. Text entries also land in
    // the set, but they match no parameter name.
    p->parent_control = true;
    for (const std::string &e : layout(&p->node, "Transform")) listed.insert(e);
    p->parent_control = false;
    for (const std::string &e : layout(&p->node, "Transform")) listed.insert(e);
    for (i64 i = 0; i < 41; i++)
        EXPECT_TRUE(listed.contains(std::string(graph::get_parameter_info(&p->node, i)->name))) << i;
}

TEST_F(Shape_Test, TransformLayoutIgnoresTheTab) {
    Node_Shape_Transform *t = add<Node_Shape_Transform>();
    // Deliberately differs from the node's own position and rotation, which are still zero, so
    // that a stale transform would show up in the text entries below.
    t->transform = {{1, 2, 3}, {10, 20, 30}};
    EXPECT_EQ(layout(&t->node, ""), (Entries{"shape_active", "parent_control", "position", "rotation"}));
    EXPECT_EQ(layout(&t->node, "anything"), layout(&t->node, ""));
    t->parent_control = true;
    // With nothing linked, update replaces the seeded {1, 2, 3} and {10, 20, 30} by the node's own
    // zero values. Without this call the text entries would still print the seeded numbers.
    t->node.vtable->update(&t->node);
    EXPECT_EQ(layout(&t->node, ""),
              (Entries{"shape_active", "parent_control", "#text Position: x: 0.000 m, y: 0.000 m, z: 0.000 m",
                       "#text Rotation: x: 0.000 °, y: 0.000 °, z: 0.000 °", "position_inherit", "rotation_inherit",
                       "scale_inherit", "position_offset", "rotation_offset"}));
}

}  // namespace
}  // namespace nodes_test
