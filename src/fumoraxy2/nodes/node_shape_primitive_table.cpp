// The Shape: Primitive type's parameter descriptors, in index order (the index is the row's
// position): activity and type, the placement rows, then the size rows of every primitive. An
// exponent left 0 means 1; bounds left {0, 0} belong to booleans and enumerations.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;
}  // namespace

graph::Parameter_Info node_shape_primitive_parameters[NODE_SHAPE_PRIMITIVE_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Shape_Primitive, shape_active),
     .label = "Shape Activity",
     .description = "The shape will be ignored if this is set to false.",
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Shape_Primitive, type),
     .label = "Type",
     .description = "The type of the primitive used for this shape.",
     .default_value = fs::Primitive_Emit_Type::Sphere},
    // 2
    {.field = GRAPH_FIELD(Node_Shape_Primitive, position),
     .label = "Position",
     .description = "The local position of the shape.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 3
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rotation),
     .label = "Rotation",
     .description = "The rotation, in degrees, of the shape.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 4
    {.field = GRAPH_FIELD(Node_Shape_Primitive, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example "
                    "by an Import node).",
     .default_value = false},
    // 5
    {.field = GRAPH_FIELD(Node_Shape_Primitive, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 6
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 7
    {.field = GRAPH_FIELD(Node_Shape_Primitive, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 8
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 9
    {.field = GRAPH_FIELD(Node_Shape_Primitive, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 10
    {.field = GRAPH_FIELD(Node_Shape_Primitive, sphere_radius),
     .label = "Radius",
     .description = "The radius of a Sphere shape.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 2.5},
    // 11
    {.field = GRAPH_FIELD(Node_Shape_Primitive, sphere_trace),
     .label = "Fill motion gaps",
     .description = "Replaces the sphere shape with a cone shape connecting the previous position and "
                    "current position filling the gap between.",
     .default_value = false},
    // 12
    {.field = GRAPH_FIELD(Node_Shape_Primitive, hemisphere_radius),
     .label = "Radius",
     .description = "The radius of an Hemisphere shape.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 2.5},
    // 13
    {.field = GRAPH_FIELD(Node_Shape_Primitive, spiral_radius),
     .label = "Radius",
     .description = "The radius of a spiral shape.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 2.5},
    // 14
    {.field = GRAPH_FIELD(Node_Shape_Primitive, spiral_revolutions),
     .label = "Revolutions",
     .description = "Number of revolutions of the spiral shape.",
     .bounds = {0, 5},
     .default_value = 2.0},
    // 15
    {.field = GRAPH_FIELD(Node_Shape_Primitive, spiral_height),
     .label = "Height",
     .description = "The height of a spiral shape.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 1.0},
    // 16
    {.field = GRAPH_FIELD(Node_Shape_Primitive, spiral_pinching),
     .label = "Pinching",
     .description = "Pinching of a spiral shape.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 17
    {.field = GRAPH_FIELD(Node_Shape_Primitive, box_size),
     .label = "Size",
     .description = "The size of the Box shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = F64x3{6.0, 6.0, 6.0}},
    // 18
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rounded_box_size),
     .label = "Size",
     .description = "The size of the Rounded Box shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = F64x3{6.0, 6.0, 6.0}},
    // 19
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rounded_box_bevel),
     .label = "Bevel",
     .description = "The bevel of a Rounded Box shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 1.0},
    // 20
    {.field = GRAPH_FIELD(Node_Shape_Primitive, capsule_radius),
     .label = "Length",
     .description = "The length of a Capsule shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 3.0},
    // 21
    {.field = GRAPH_FIELD(Node_Shape_Primitive, capsule_length),
     .label = "Radius",
     .description = "The radius of a Capsule shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 3.5},
    // 22
    {.field = GRAPH_FIELD(Node_Shape_Primitive, torus_inner_radius),
     .label = "Minor Radius",
     .description = "The minor radius of a Torus shape, i.e. the radius of the circle extruded along "
                    "the main ring.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 1.0},
    // 23
    {.field = GRAPH_FIELD(Node_Shape_Primitive, torus_outer_radius),
     .label = "Major Radius",
     .description = "The major radius of a Torus shape, i.e. the distance to the center of the main "
                    "ring.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 3.125},
    // 24
    {.field = GRAPH_FIELD(Node_Shape_Primitive, cylinder_radius),
     .label = "Radius",
     .description = "The radius of a Cylinder shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 3.0},
    // 25
    {.field = GRAPH_FIELD(Node_Shape_Primitive, cylinder_height),
     .label = "Height",
     .description = "The height of a Cylinder shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 4.0},
    // 26
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rounded_cylinder_radius),
     .label = "Radius",
     .description = "The radius of a Rounded Cylinder shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 3.0},
    // 27
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rounded_cylinder_height),
     .label = "Height",
     .description = "The height of a Rounded Cylinder shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 4.0},
    // 28
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rounded_cylinder_bevel),
     .label = "Bevel",
     .description = "The bevel of a Rounded Cylinder shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 1.0},
    // 29
    {.field = GRAPH_FIELD(Node_Shape_Primitive, tube_radius),
     .label = "Radius",
     .description = "The outer radius of a tube shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 3.0},
    // 30
    {.field = GRAPH_FIELD(Node_Shape_Primitive, tube_height),
     .label = "Height",
     .description = "The height of a tube shape.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 4.0},
    // 31
    {.field = GRAPH_FIELD(Node_Shape_Primitive, tube_cap_one),
     .label = "Cap One",
     .description = "If selected this will close the first cap of a tube.",
     .default_value = true},
    // 32
    {.field = GRAPH_FIELD(Node_Shape_Primitive, tube_cap_two),
     .label = "Cap Two",
     .description = "If selected this will close the second cap of a tube.",
     .default_value = false},
    // 33
    {.field = GRAPH_FIELD(Node_Shape_Primitive, tube_thickness),
     .label = "Thickness",
     .description = "The thickness of a tube shape.",
     .unit = "m",
     .bounds = {0.001, 5},
     .default_value = 0.25},
    // 34
    {.field = GRAPH_FIELD(Node_Shape_Primitive, cone_radius_one),
     .label = "Radius One",
     .description = "The radius of the cone shape's first cap.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 3.0},
    // 35
    {.field = GRAPH_FIELD(Node_Shape_Primitive, cone_radius_two),
     .label = "Radius Two",
     .description = "The radius of the cone shape's second cap.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 1.0},
    // 36
    {.field = GRAPH_FIELD(Node_Shape_Primitive, cone_height),
     .label = "Height",
     .description = "The height of a cone shape.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 2.0},
    // 37
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rounded_cone_radius_one),
     .label = "Radius One",
     .description = "The radius of the cone shape's first cap.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 3.0},
    // 38
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rounded_cone_radius_two),
     .label = "Radius Two",
     .description = "The radius of the cone shape's second cap.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 1.0},
    // 39
    {.field = GRAPH_FIELD(Node_Shape_Primitive, rounded_cone_height),
     .label = "Height",
     .description = "The height of a cone shape.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 4.0},
    // 40
    {.field = GRAPH_FIELD(Node_Shape_Primitive, ellipsoid_radius),
     .label = "Radius",
     .description = "The radiuses of an ellipsoid shape along X, Y and Z axis.",
     .unit = "m",
     .bounds = {0.001, 50},
     .default_value = F64x3{1.0, 2.0, 3.0}},
};

}  // namespace nodes
