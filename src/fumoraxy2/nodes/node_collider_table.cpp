// The Collider type's parameter descriptors, in index order (the index is the row's position).
// Bounds left {0, 0} belong to booleans and enumerations.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

// Supplies the rows that node_collider_info uses for labels, ranges and starting values, while
// node_collider_get_parameters decides by field name which of them a tab shows. A field renamed in
// the struct must therefore be renamed in that function's strings too, which the compiler does not
// check. The array size is fixed by the header's count of 19: an extra row fails to compile, and a
// missing one leaves a value-initialized row at the end. Velocity transfer is a signed percentage,
// so 100 stands for the full collider velocity, 50 for half, and negative values reverse it.
// Colour bounds of 0 to 1 apply to unscaled components, with emissive strength held in its own
// row.
graph::Parameter_Info node_collider_parameters[NODE_COLLIDER_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Collider, mode),
     .label = "Mode",
     .description = "Select if the collider will affect Volume, Particles, or both.",
     .default_value = Volume_Particle_Mode::Volume_And_Particles},
    // 1
    {.field = GRAPH_FIELD(Node_Collider, position),
     .label = "Position",
     .description = "The position of the collider root in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 2
    {.field = GRAPH_FIELD(Node_Collider, rotation),
     .label = "Rotation",
     .description = "The orientation of the collider root, in degrees per axis of rotation.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 3
    {.field = GRAPH_FIELD(Node_Collider, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example by an Import "
                    "node).",
     .default_value = false},
    // 4
    {.field = GRAPH_FIELD(Node_Collider, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 5
    {.field = GRAPH_FIELD(Node_Collider, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 6
    {.field = GRAPH_FIELD(Node_Collider, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 7
    {.field = GRAPH_FIELD(Node_Collider, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 8
    {.field = GRAPH_FIELD(Node_Collider, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 9
    {.field = GRAPH_FIELD(Node_Collider, velocity_transfer),
     .label = "Velocity transfer",
     .description = "When the collider is moving, transfer a percentage of the velocity of the collider to the "
                    "simulation. Works by moving both the collider root itself or the individual shape connected to "
                    "this node.",
     .unit = "%",
     .bounds = {-200, 200},
     .default_value = 100.0},
    // 10
    {.field = GRAPH_FIELD(Node_Collider, collider_active),
     .label = "Collider activity",
     .description = "If unchecked, the collider will stop all collisions, velocity injection, and turn off "
                    "completely. This is a great parameter to animate to turn colliders on or off.",
     .default_value = true},
    // 11
    {.field = GRAPH_FIELD(Node_Collider, do_collisions),
     .label = "Do collisions",
     .description = "If checked, collisions active on this collider. Velocity injection is NOT affected by this and "
                    "will still inject velocities.",
     .default_value = true},
    // 12
    {.field = GRAPH_FIELD(Node_Collider, ignore_collisions),
     .label = "Ignore collisions",
     .description = "Will bypass the collision mechanism if checked. Useful if the actual collision itself is no "
                    "longer necessary, but it's useful to keep the collider visible for holdouts or visualizations.",
     .default_value = false},
    // 13
    {.field = GRAPH_FIELD(Node_Collider, show_collider),
     .label = "Show collider",
     .description = "If checked, the collider shape will render in the scene.",
     .default_value = true},
    // 14
    {.field = GRAPH_FIELD(Node_Collider, collider_emit_light),
     .label = "Emit light",
     .description = "If checked, this causes the collider shape to become an emissive light source within the scene.",
     .default_value = true},
    // 15
    {.field = GRAPH_FIELD(Node_Collider, shadow_caster),
     .label = "Shadow caster",
     .description = "If checked, render the shadow of the collider in the scene.",
     .default_value = false},
    // 16
    {.field = GRAPH_FIELD(Node_Collider, collider_albedo),
     .label = "Collider color",
     .description = "The albedo color of the surface of the collider.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.5, 0.5, 1.0}},
    // 17
    {.field = GRAPH_FIELD(Node_Collider, collider_emissive),
     .label = "Emissive light color",
     .description = "Emissive color of the collider.",
     .bounds = {0, 1},
     .default_value = graph::Color_Rgb{0.5, 0.5, 1.0}},
    // 18
    {.field = GRAPH_FIELD(Node_Collider, collider_emissive_intensity),
     .label = "Emissive light intensity",
     .description = "Intensity of the emissive lighting.",
     .bounds = {0, 100},
     .default_value = 0.0},
};

}  // namespace nodes
