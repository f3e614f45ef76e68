// The parameter descriptors of Force: Point, Force: Line and Force: Toroidal, in index order
// (the index is the row's position). The three share most rows; an exponent left 0 means 1,
// and bounds left {0, 0} belong to booleans and enumerations.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

// Static tables hold one row per editable parameter of the three force nodes, pairing a node field
// with its label, help text, unit, limits and default. A row is found by its position, so
// inserting, removing or moving one shifts the index of each row after it, and the numbered
// comments must follow. The array size comes from a count constant: a surplus row fails to
// compile, while a missing one leaves an empty row at the end. The field names are also the
// strings that the layout helpers emit, and the compiler does not check those strings against
// these rows.
graph::Parameter_Info node_force_point_parameters[NODE_FORCE_POINT_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Force_Point, chaos_scale),
     .label = "Chaos scale",
     .description = "Size of the force chaos. Higher values means less chaos detail, but more global variation.",
     .bounds = {0, 10},
     .default_value = 0.75},
    // 1
    {.field = GRAPH_FIELD(Node_Force_Point, chaos_speed),
     .label = "Chaos anim speed",
     .description = "Animation speed of the chaos. Higher values will change the noise more often.",
     .bounds = {0, 10},
     .default_value = 3.0},
    // 2
    {.field = GRAPH_FIELD(Node_Force_Point, chaos_intensity),
     .label = "Chaos intensity",
     .description = "Intensity of the chaos, higher values means more randomness.",
     .unit = "%",
     .bounds = {0, 250},
     .default_value = 0.0},
    // 3
    {.field = GRAPH_FIELD(Node_Force_Point, chaos_seed),
     .label = "Chaos seed",
     .description = "Seed used to generate the chaos. Different seeds generate unique random chaos patterns.",
     .bounds = {1, 10000},
     .default_value = 1.0},
    // 4
    {.field = GRAPH_FIELD(Node_Force_Point, force_active),
     .label = "Force activity",
     .description = "If unchecked, the force will stop all velocity injection. This is a great parameter to animate "
                    "to turn the force on and off.",
     .default_value = true},
    // 5
    {.field = GRAPH_FIELD(Node_Force_Point, tether_shape),
     .label = "Tether Mask Shapes",
     .description = "Will tether the shape mask to the Force node's transform. In other words, the Force's transform "
                    "is also applied to the connected Shapes.",
     .default_value = false},
    // 6
    {.field = GRAPH_FIELD(Node_Force_Point, mode),
     .label = "Mode",
     .description = "Select if the force will affect Volume, Particles, or both.",
     .default_value = Volume_Particle_Mode::Volume_And_Particles},
    // 7
    {.field = GRAPH_FIELD(Node_Force_Point, position),
     .label = "Position",
     .description = "The position of the point force in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 8
    {.field = GRAPH_FIELD(Node_Force_Point, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example by an Import "
                    "node).",
     .default_value = false},
    // 9
    {.field = GRAPH_FIELD(Node_Force_Point, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 10
    {.field = GRAPH_FIELD(Node_Force_Point, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 11
    {.field = GRAPH_FIELD(Node_Force_Point, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 12
    {.field = GRAPH_FIELD(Node_Force_Point, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 13
    {.field = GRAPH_FIELD(Node_Force_Point, repel_strength),
     .label = "Repel Strength",
     .description = "How strongly to repel away from or attract towards the point. Positive values will push away "
                    "from the point. Negative values will pull towards the point.",
     .bounds = {-2, 2},
     .default_value = 0.0},
    // 14
    {.field = GRAPH_FIELD(Node_Force_Point, divergence_rate),
     .label = "Additional pressure rate",
     .description = "Injection of positive or negative pressure into the simulation. Positive values will explode, "
                    "negative values will implode.",
     .unit = "%/s",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 15
    {.field = GRAPH_FIELD(Node_Force_Point, falloff_type),
     .label = "Falloff",
     .description = "Force falloff shape.",
     .default_value = fs::Falloff_Type::None},
    // 16
    {.field = GRAPH_FIELD(Node_Force_Point, falloff_inverse),
     .label = "Inverse falloff",
     .description = "If checked, the falloff is inverted and the force will be strongest outside of the falloff "
                    "radius and then reduce as it gets closer to the point. By default, the force will be strongest "
                    "near the point and will reduce in strength to the falloff radius.",
     .default_value = false},
    // 17
    {.field = GRAPH_FIELD(Node_Force_Point, falloff_percent),
     .label = "Falloff percent",
     .description = "Amount of force to be removed outside of the falloff range.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 18
    {.field = GRAPH_FIELD(Node_Force_Point, falloff_distance),
     .label = "Falloff radius",
     .description = "The radius of the force falloff in meters. If there is a falloff inner bound, the falloff radius "
                    "will begin at the radius of the inner bound.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 5.0},
    // 19
    {.field = GRAPH_FIELD(Node_Force_Point, falloff_start),
     .label = "Falloff inner bound",
     .description = "The radius from the point, in meters, where the forces are the strongest and have no falloff. "
                    "Another way to think about it is the radius from the point at which the falloff begins.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 0.0},
    // 20
    {.field = GRAPH_FIELD(Node_Force_Point, falloff_exponent),
     .label = "Falloff exponent",
     .description = "Ramp exponent of the falloff, higher values means a quicker force extinction",
     .bounds = {0.025, 10},
     .default_value = 2.5},
    // 21
    {.field = GRAPH_FIELD(Node_Force_Point, weighting_velocity),
     .label = "Velocity mask",
     .description = "Influence of velocity on force amplification. Force will be applied where sim velocities are "
                    "larger.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 22
    {.field = GRAPH_FIELD(Node_Force_Point, weighting_temperature),
     .label = "Temperature mask",
     .description = "Influence of temperature on force amplification. Force will be applied where temperature is "
                    "higher.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 23
    {.field = GRAPH_FIELD(Node_Force_Point, weighting_smoke),
     .label = "Smoke mask",
     .description = "Influence of smoke density on force amplification. Force will be applied where smoke is denser.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 24
    {.field = GRAPH_FIELD(Node_Force_Point, weighting_constant),
     .label = "Constant mask",
     .description = "Base value of force amplification (independent of velocity, temperature and smoke density).",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 100.0},
    // 25
    {.field = GRAPH_FIELD(Node_Force_Point, temperature_range),
     .label = "Temperature Range",
     .description = "Range of Temperature values where the force will be applied. Regions with temperatures outside "
                    "this range will experience no force from this node.",
     .unit = "K",
     .bounds = {0, 10000},
     .default_value = graph::Min_Max_Float{0.0, 10000.0}},
    // 26
    {.field = GRAPH_FIELD(Node_Force_Point, smoke_range),
     .label = "Smoke Range",
     .description = "Range of Smoke Density values where the force will be applied. Regions with smoke densities "
                    "outside this range will experience no force from this node.",
     .unit = "%",
     .bounds = {0, 300},
     .default_value = graph::Min_Max_Float{0.0, 300.0}},
    // 27
    {.field = GRAPH_FIELD(Node_Force_Point, show_mask),
     .label = "Show Force Mask",
     .description = "Will display a solid shape for the masked region. This is intended solely for debug purposes, "
                    "and is not intended to look good",
     .default_value = false},
    // 28
    {.field = GRAPH_FIELD(Node_Force_Point, visual_enable),
     .label = "Enable gizmo",
     .description = "If checked, shows the force gizmo. This is useful for debugging and understanding what the noise "
                    "looks like in 2D or 3D space.",
     .default_value = false},
    // 29
    {.field = GRAPH_FIELD(Node_Force_Point, visual_mode),
     .label = "Visual mode",
     .description = "Visualization mode for the force gizmo. 2D Grid shows the force on a 2D grid on the X, Y, or Z "
                    "axis. 3D Grid shows the force in 3D.",
     .default_value = fs::Vector_Grid_Vis_Mode::_3D_Grid},
    // 30
    {.field = GRAPH_FIELD(Node_Force_Point, visual_arrow_type),
     .label = "Arrow type",
     .description = "Choose whether the force gizmo arrows are rendered as an arrow with a direction indicator or "
                    "just a line.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Type::Arrow},
    // 31
    {.field = GRAPH_FIELD(Node_Force_Point, visual_voxels_per_arrow),
     .label = "Voxel per arrow",
     .description = "The number of voxels per arrow.",
     .bounds = {2, 32},
     .default_value = 4.0},
    // 32
    {.field = GRAPH_FIELD(Node_Force_Point, visual_density),
     .label = "Density",
     .description = "The number of arrows visible per voxel.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 33
    {.field = GRAPH_FIELD(Node_Force_Point, visual_min_size),
     .label = "Arrow size scaling",
     .description = "Determines how the arrow size changes according to force magnitude.",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 34
    {.field = GRAPH_FIELD(Node_Force_Point, visual_size),
     .label = "Arrow size",
     .description = "Determines how large should the arrows be displayed.",
     .bounds = {0, 3},
     .default_value = 1.0},
    // 35
    {.field = GRAPH_FIELD(Node_Force_Point, visual_offset_x),
     .label = "X plane offset",
     .description = "Offset of the X plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 36
    {.field = GRAPH_FIELD(Node_Force_Point, visual_offset_y),
     .label = "Y plane offset",
     .description = "Offset of the Y plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 37
    {.field = GRAPH_FIELD(Node_Force_Point, visual_offset_z),
     .label = "Z plane offset",
     .description = "Offset of the Z plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 38
    {.field = GRAPH_FIELD(Node_Force_Point, visual_heatmap),
     .label = "Heatmap",
     .description = "If checked, this colors the lines in heatmap colors according to magnitude.",
     .default_value = true},
    // 39
    {.field = GRAPH_FIELD(Node_Force_Point, visual_axis),
     .label = "Axis",
     .description = "Determines which axis should the visualization plane be aligned to.",
     .default_value = fs::Vector_Grid_Vis_Axis::X},
    // 40
    {.field = GRAPH_FIELD(Node_Force_Point, visual_arrow_color),
     .label = "Arrow color",
     .description = "Determines how the force gizmo arrows are colored. Mono is a solid color for all arrows. RGB "
                    "colors arrows based on position. Heatmap colors the arrows based on the magnitude of the force.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Color::RGB},
    // 41
    {.field = GRAPH_FIELD(Node_Force_Point, visual_arrow_thiccness),
     .label = "Arrow thickness",
     .description = "Determines how thick the arrows are.",
     .bounds = {0, 1},
     .default_value = 1.0},
    // 42
    {.field = GRAPH_FIELD(Node_Force_Point, visual_limit),
     .label = "Limit arrow count",
     .description = "Limit the displayed arrow count to be a maximum of 250000 to render in a reasonable time.",
     .default_value = true},
};

// Only rows 0 to 4 share their indices with the point table; after that the same field sits
// elsewhere, for example falloff_type is 18 here and 15 there, and tether_shape is 32 here and 5
// there, so an index must not be reused across node types. Rows 24 and 25 exist only for the line:
// append_falloff detects use_segment at compile time and lists it once falloff_type is not None,
// then segment_length if use_segment is set. With the defaults below both stay out of that layout.
// push_strength starts at 1, so unlike the other two tables, this one has a nonzero default
// strength.
graph::Parameter_Info node_force_line_parameters[NODE_FORCE_LINE_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Force_Line, chaos_scale),
     .label = "Chaos scale",
     .description = "Size of the force chaos. Higher values means less chaos detail, but more global variation.",
     .bounds = {0, 10},
     .default_value = 0.75},
    // 1
    {.field = GRAPH_FIELD(Node_Force_Line, chaos_speed),
     .label = "Chaos anim speed",
     .description = "Animation speed of the chaos. Higher values will change the noise more often.",
     .bounds = {0, 10},
     .default_value = 3.0},
    // 2
    {.field = GRAPH_FIELD(Node_Force_Line, chaos_intensity),
     .label = "Chaos intensity",
     .description = "Intensity of the chaos, higher values means more randomness.",
     .unit = "%",
     .bounds = {0, 250},
     .default_value = 0.0},
    // 3
    {.field = GRAPH_FIELD(Node_Force_Line, chaos_seed),
     .label = "Chaos seed",
     .description = "Seed used to generate the chaos. Different seeds generate unique random chaos patterns.",
     .bounds = {1, 10000},
     .default_value = 1.0},
    // 4
    {.field = GRAPH_FIELD(Node_Force_Line, force_active),
     .label = "Force activity",
     .description = "If unchecked, the force will stop all velocity injection. This is a great parameter to animate "
                    "to turn the force on and off.",
     .default_value = true},
    // 5
    {.field = GRAPH_FIELD(Node_Force_Line, mode),
     .label = "Mode",
     .description = "Select if the force will affect Volume, Particles, or both.",
     .default_value = Volume_Particle_Mode::Volume_And_Particles},
    // 6
    {.field = GRAPH_FIELD(Node_Force_Line, position),
     .label = "Position",
     .description = "The position of the line force in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 7
    {.field = GRAPH_FIELD(Node_Force_Line, rotation),
     .label = "Rotation",
     .description = "The world space orientation and direction of the force, in degrees, per axis of rotation.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 8
    {.field = GRAPH_FIELD(Node_Force_Line, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example by an Import "
                    "node).",
     .default_value = false},
    // 9
    {.field = GRAPH_FIELD(Node_Force_Line, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 10
    {.field = GRAPH_FIELD(Node_Force_Line, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 11
    {.field = GRAPH_FIELD(Node_Force_Line, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 12
    {.field = GRAPH_FIELD(Node_Force_Line, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 13
    {.field = GRAPH_FIELD(Node_Force_Line, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 14
    {.field = GRAPH_FIELD(Node_Force_Line, push_strength),
     .label = "Push strength",
     .description = "How strongly to push along the line. Negative values will reverse the direction.",
     .bounds = {-5, 5},
     .default_value = 1.0},
    // 15
    {.field = GRAPH_FIELD(Node_Force_Line, twist_strength),
     .label = "Twist strength",
     .description = "How strongly to twist around the line. Positive values will twist counter-clockwise. Negative "
                    "values will twist clockwise.",
     .bounds = {-5, 5},
     .default_value = 0.0},
    // 16
    {.field = GRAPH_FIELD(Node_Force_Line, repel_strength),
     .label = "Repel strength",
     .description = "How strongly to repel away from or attract towards the line. Positive values will push away from "
                    "the line. Negative values will pull towards the line.",
     .bounds = {-5, 5},
     .default_value = 0.0},
    // 17
    {.field = GRAPH_FIELD(Node_Force_Line, divergence_rate),
     .label = "Additional pressure rate",
     .description = "Injection of positive or negative pressure into the simulation. Positive values will explode, "
                    "negative values will implode.",
     .unit = "%/s",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 18
    {.field = GRAPH_FIELD(Node_Force_Line, falloff_type),
     .label = "Falloff",
     .description = "Force falloff shape.",
     .default_value = fs::Falloff_Type::None},
    // 19
    {.field = GRAPH_FIELD(Node_Force_Line, falloff_inverse),
     .label = "Inverse falloff",
     .description = "If checked, the falloff is inverted and the force will be strongest outside of the falloff "
                    "radius and then reduce as it gets closer to the line. By default, the force will be strongest "
                    "near the line and will reduce in strength to the falloff radius.",
     .default_value = false},
    // 20
    {.field = GRAPH_FIELD(Node_Force_Line, falloff_percent),
     .label = "Falloff percent",
     .description = "Amount of force to be removed outside of the falloff range.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 21
    {.field = GRAPH_FIELD(Node_Force_Line, falloff_distance),
     .label = "Falloff radius",
     .description = "The radius of the force falloff in meters. If there is a falloff inner bound, the falloff radius "
                    "will begin at the radius of the inner bound.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 5.0},
    // 22
    {.field = GRAPH_FIELD(Node_Force_Line, falloff_start),
     .label = "Falloff inner bound",
     .description = "The radius from the line, in meters, where the forces are the strongest and have no falloff. "
                    "Another way to think about it is the radius from the line at which the falloff begins.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 0.0},
    // 23
    {.field = GRAPH_FIELD(Node_Force_Line, falloff_exponent),
     .label = "Falloff exponent",
     .description = "Ramp exponent of the falloff, higher values means a quicker force extinction",
     .bounds = {0.025, 10},
     .default_value = 2.5},
    // 24
    {.field = GRAPH_FIELD(Node_Force_Line, use_segment),
     .label = "Use line segment",
     .description = "If checked, the force will be limited to a segment and not an infinite line.",
     .default_value = false},
    // 25
    {.field = GRAPH_FIELD(Node_Force_Line, segment_length),
     .label = "Line segment length",
     .description = "Length of the line segment.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 5.0},
    // 26
    {.field = GRAPH_FIELD(Node_Force_Line, weighting_velocity),
     .label = "Velocity mask",
     .description = "Influence of velocity on force amplification. Force will be applied where sim velocities are "
                    "larger.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 27
    {.field = GRAPH_FIELD(Node_Force_Line, weighting_temperature),
     .label = "Temperature mask",
     .description = "Influence of temperature on force amplification. Force will be applied where temperature is "
                    "higher.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 28
    {.field = GRAPH_FIELD(Node_Force_Line, weighting_smoke),
     .label = "Smoke mask",
     .description = "Influence of smoke density on force amplification. Force will be applied where smoke is denser.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 29
    {.field = GRAPH_FIELD(Node_Force_Line, weighting_constant),
     .label = "Constant mask",
     .description = "Base value of force amplification (independent of velocity, temperature and smoke density).",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 100.0},
    // 30
    {.field = GRAPH_FIELD(Node_Force_Line, temperature_range),
     .label = "Temperature Range",
     .description = "Range of Temperature values where the force will be applied. Regions with temperatures outside "
                    "this range will experience no force from this node.",
     .unit = "K",
     .bounds = {0, 10000},
     .default_value = graph::Min_Max_Float{0.0, 10000.0}},
    // 31
    {.field = GRAPH_FIELD(Node_Force_Line, smoke_range),
     .label = "Smoke Range",
     .description = "Range of Smoke Density values where the force will be applied. Regions with smoke densities "
                    "outside this range will experience no force from this node.",
     .unit = "%",
     .bounds = {0, 300},
     .default_value = graph::Min_Max_Float{0.0, 300.0}},
    // 32
    {.field = GRAPH_FIELD(Node_Force_Line, tether_shape),
     .label = "Tether Mask Shapes",
     .description = "Will tether the shape mask to the Force node's transform. In other words, the Force's transform "
                    "is also applied to the connected Shapes.",
     .default_value = false},
    // 33
    {.field = GRAPH_FIELD(Node_Force_Line, show_mask),
     .label = "Show Force Mask",
     .description = "Will display a solid shape for the masked region. This is intended solely for debug purposes, "
                    "and is not intended to look good",
     .default_value = false},
    // 34
    {.field = GRAPH_FIELD(Node_Force_Line, visual_enable),
     .label = "Enable gizmo",
     .description = "If checked, shows the force gizmo. This is useful for debugging and understanding what the noise "
                    "looks like in 2D or 3D space.",
     .default_value = false},
    // 35
    {.field = GRAPH_FIELD(Node_Force_Line, visual_mode),
     .label = "Visual mode",
     .description = "Visualization mode for the force gizmo. 2D Grid shows the force on a 2D grid on the X, Y, or Z "
                    "axis. 3D Grid shows the force in 3D.",
     .default_value = fs::Vector_Grid_Vis_Mode::_3D_Grid},
    // 36
    {.field = GRAPH_FIELD(Node_Force_Line, visual_arrow_type),
     .label = "Arrow type",
     .description = "Choose whether the force gizmo arrows are rendered as an arrow with a direction indicator or "
                    "just a line.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Type::Arrow},
    // 37
    {.field = GRAPH_FIELD(Node_Force_Line, visual_voxels_per_arrow),
     .label = "Voxel per arrow",
     .description = "The number of voxels per arrow.",
     .bounds = {2, 32},
     .default_value = 4.0},
    // 38
    {.field = GRAPH_FIELD(Node_Force_Line, visual_density),
     .label = "Density",
     .description = "The number of arrows visible per voxel.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 39
    {.field = GRAPH_FIELD(Node_Force_Line, visual_min_size),
     .label = "Arrow size scaling",
     .description = "Determines how the arrow size changes according to force magnitude.",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 40
    {.field = GRAPH_FIELD(Node_Force_Line, visual_size),
     .label = "Arrow size",
     .description = "Determines how large should the arrows be displayed.",
     .bounds = {0, 3},
     .default_value = 1.0},
    // 41
    {.field = GRAPH_FIELD(Node_Force_Line, visual_offset_x),
     .label = "X plane offset",
     .description = "Offset of the X plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 42
    {.field = GRAPH_FIELD(Node_Force_Line, visual_offset_y),
     .label = "Y plane offset",
     .description = "Offset of the Y plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 43
    {.field = GRAPH_FIELD(Node_Force_Line, visual_offset_z),
     .label = "Z plane offset",
     .description = "Offset of the Z plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 44
    {.field = GRAPH_FIELD(Node_Force_Line, visual_heatmap),
     .label = "Heatmap",
     .description = "If checked, this colors the lines in heatmap colors according to magnitude.",
     .default_value = true},
    // 45
    {.field = GRAPH_FIELD(Node_Force_Line, visual_axis),
     .label = "Axis",
     .description = "Determines which axis should the visualization plane be aligned to.",
     .default_value = fs::Vector_Grid_Vis_Axis::X},
    // 46
    {.field = GRAPH_FIELD(Node_Force_Line, visual_arrow_color),
     .label = "Arrow color",
     .description = "Determines how the force gizmo arrows are colored. Mono is a solid color for all arrows. RGB "
                    "colors arrows based on position. Heatmap colors the arrows based on the magnitude of the force.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Color::RGB},
    // 47
    {.field = GRAPH_FIELD(Node_Force_Line, visual_arrow_thiccness),
     .label = "Arrow thickness",
     .description = "Determines how thick the arrows are.",
     .bounds = {0, 1},
     .default_value = 1.0},
    // 48
    {.field = GRAPH_FIELD(Node_Force_Line, visual_limit),
     .label = "Limit arrow count",
     .description = "Limit the displayed arrow count to be a maximum of 250000 to render in a reasonable time.",
     .default_value = true},
};

// Rows 0 to 23 hold the same fields in the same order as the line table. Row 24 is then the single
// radius row where the line has two segment rows, so each later field sits one index lower:
// weighting_velocity is 25 instead of 26, and visual_limit is 47 instead of 48. Having no
// use_segment row matches append_falloff, which skips the segment part for a node type without
// that member; radius is not among the rows it adds, so the layout must get it elsewhere. Push,
// twist, repel and pressure rate all default to 0 here, whereas the line starts with a push of 1.
graph::Parameter_Info node_force_toroidal_parameters[NODE_FORCE_TOROIDAL_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Force_Toroidal, chaos_scale),
     .label = "Chaos scale",
     .description = "Size of the force chaos. Higher values means less chaos detail, but more global variation.",
     .bounds = {0, 10},
     .default_value = 0.75},
    // 1
    {.field = GRAPH_FIELD(Node_Force_Toroidal, chaos_speed),
     .label = "Chaos anim speed",
     .description = "Animation speed of the chaos. Higher values will change the noise more often.",
     .bounds = {0, 10},
     .default_value = 3.0},
    // 2
    {.field = GRAPH_FIELD(Node_Force_Toroidal, chaos_intensity),
     .label = "Chaos intensity",
     .description = "Intensity of the chaos, higher values means more randomness.",
     .unit = "%",
     .bounds = {0, 250},
     .default_value = 0.0},
    // 3
    {.field = GRAPH_FIELD(Node_Force_Toroidal, chaos_seed),
     .label = "Chaos seed",
     .description = "Seed used to generate the chaos. Different seeds generate unique random chaos patterns.",
     .bounds = {1, 10000},
     .default_value = 1.0},
    // 4
    {.field = GRAPH_FIELD(Node_Force_Toroidal, force_active),
     .label = "Force activity",
     .description = "If unchecked, the force will stop all velocity injection. This is a great parameter to animate "
                    "to turn the force on and off.",
     .default_value = true},
    // 5
    {.field = GRAPH_FIELD(Node_Force_Toroidal, mode),
     .label = "Mode",
     .description = "Select if the force will affect Volume, Particles, or both.",
     .default_value = Volume_Particle_Mode::Volume_And_Particles},
    // 6
    {.field = GRAPH_FIELD(Node_Force_Toroidal, position),
     .label = "Position",
     .description = "The position of the toroidal force in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 7
    {.field = GRAPH_FIELD(Node_Force_Toroidal, rotation),
     .label = "Rotation",
     .description = "The world space orientation and direction of the force, in degrees, per axis of rotation.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 8
    {.field = GRAPH_FIELD(Node_Force_Toroidal, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example by an Import "
                    "node).",
     .default_value = false},
    // 9
    {.field = GRAPH_FIELD(Node_Force_Toroidal, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 10
    {.field = GRAPH_FIELD(Node_Force_Toroidal, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 11
    {.field = GRAPH_FIELD(Node_Force_Toroidal, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 12
    {.field = GRAPH_FIELD(Node_Force_Toroidal, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 13
    {.field = GRAPH_FIELD(Node_Force_Toroidal, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 14
    {.field = GRAPH_FIELD(Node_Force_Toroidal, push_strength),
     .label = "Push strength",
     .description = "How strongly to be pushed through and around the circle in a toroid shape. Negative values will "
                    "reverse the direction.",
     .bounds = {-5, 5},
     .default_value = 0.0},
    // 15
    {.field = GRAPH_FIELD(Node_Force_Toroidal, twist_strength),
     .label = "Twist strength",
     .description = "How strongly to twist along the dotted toroid circle. Positive values will twist "
                    "counter-clockwise. Negative values will twist clockwise.",
     .bounds = {-5, 5},
     .default_value = 0.0},
    // 16
    {.field = GRAPH_FIELD(Node_Force_Toroidal, repel_strength),
     .label = "Repel strength",
     .description = "How strongly to repel away from or attract towards the dotted toroid circle. Positive values "
                    "will push away from the line. Negative values will pull towards the line.",
     .bounds = {-5, 5},
     .default_value = 0.0},
    // 17
    {.field = GRAPH_FIELD(Node_Force_Toroidal, divergence_rate),
     .label = "Additional pressure rate",
     .description = "Injection of positive or negative pressure into the simulation. Positive values will explode, "
                    "negative values will implode.",
     .unit = "%/s",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 18
    {.field = GRAPH_FIELD(Node_Force_Toroidal, falloff_type),
     .label = "Falloff",
     .description = "Force falloff shape.",
     .default_value = fs::Falloff_Type::None},
    // 19
    {.field = GRAPH_FIELD(Node_Force_Toroidal, falloff_inverse),
     .label = "Inverse falloff",
     .description = "If the falloff is inverted, the force will be strongest outside of the falloff radius and then "
                    "reduce as it gets closer to the dotted toroid line. By default, the force will be strongest near "
                    "the line and will reduce in strength to the falloff radius.",
     .default_value = false},
    // 20
    {.field = GRAPH_FIELD(Node_Force_Toroidal, falloff_percent),
     .label = "Falloff percent",
     .description = "Amount of force to be removed outside of the falloff range.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 100.0},
    // 21
    {.field = GRAPH_FIELD(Node_Force_Toroidal, falloff_distance),
     .label = "Falloff radius",
     .description = "The radius of the force falloff in meters. If there is a falloff inner bound, the falloff radius "
                    "will begin at the radius of the inner bound.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 5.0},
    // 22
    {.field = GRAPH_FIELD(Node_Force_Toroidal, falloff_start),
     .label = "Falloff inner bound",
     .description = "The radius from the dotted toroid line, in meters, where the forces are the strongest and have "
                    "no falloff. Another way to think about it is the radius from the line at which the falloff "
                    "begins.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 0.0},
    // 23
    {.field = GRAPH_FIELD(Node_Force_Toroidal, falloff_exponent),
     .label = "Falloff exponent",
     .description = "Ramp exponent of the falloff, higher values means a quicker force extinction",
     .bounds = {0.025, 10},
     .default_value = 2.5},
    // 24
    {.field = GRAPH_FIELD(Node_Force_Toroidal, radius),
     .label = "Radius",
     .description = "Radius of the torus.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 5.0},
    // 25
    {.field = GRAPH_FIELD(Node_Force_Toroidal, weighting_velocity),
     .label = "Velocity mask",
     .description = "Influence of velocity on force amplification. Force will be applied where sim velocities are "
                    "larger.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 26
    {.field = GRAPH_FIELD(Node_Force_Toroidal, weighting_temperature),
     .label = "Temperature mask",
     .description = "Influence of temperature on force amplification. Force will be applied where temperature is "
                    "higher.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 27
    {.field = GRAPH_FIELD(Node_Force_Toroidal, weighting_smoke),
     .label = "Smoke mask",
     .description = "Influence of smoke density on force amplification. Force will be applied where smoke is denser.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 28
    {.field = GRAPH_FIELD(Node_Force_Toroidal, weighting_constant),
     .label = "Constant mask",
     .description = "Base value of force amplification (independent of velocity, temperature and smoke density).",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 100.0},
    // 29
    {.field = GRAPH_FIELD(Node_Force_Toroidal, temperature_range),
     .label = "Temperature Range",
     .description = "Range of Temperature values where the force will be applied. Regions with temperatures outside "
                    "this range will experience no force from this node.",
     .unit = "K",
     .bounds = {0, 10000},
     .default_value = graph::Min_Max_Float{0.0, 10000.0}},
    // 30
    {.field = GRAPH_FIELD(Node_Force_Toroidal, smoke_range),
     .label = "Smoke Range",
     .description = "Range of Smoke Density values where the force will be applied. Regions with smoke densities "
                    "outside this range will experience no force from this node.",
     .unit = "%",
     .bounds = {0, 300},
     .default_value = graph::Min_Max_Float{0.0, 300.0}},
    // 31
    {.field = GRAPH_FIELD(Node_Force_Toroidal, tether_shape),
     .label = "Tether Mask Shapes",
     .description = "Will tether the shape mask to the Force node's transform. In other words, the Force's transform "
                    "is also applied to the connected Shapes.",
     .default_value = false},
    // 32
    {.field = GRAPH_FIELD(Node_Force_Toroidal, show_mask),
     .label = "Show Force Mask",
     .description = "Will display a solid shape for the masked region. This is intended solely for debug purposes, "
                    "and is not intended to look good",
     .default_value = false},
    // 33
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_enable),
     .label = "Enable gizmo",
     .description = "If checked, shows the force gizmo. This is useful for debugging and understanding what the noise "
                    "looks like in 2D or 3D space.",
     .default_value = false},
    // 34
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_mode),
     .label = "Visual mode",
     .description = "Visualization mode for the force gizmo. 2D Grid shows the force on a 2D grid on the X, Y, or Z "
                    "axis. 3D Grid shows the force in 3D.",
     .default_value = fs::Vector_Grid_Vis_Mode::_3D_Grid},
    // 35
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_arrow_type),
     .label = "Arrow type",
     .description = "Choose whether the force gizmo arrows are rendered as an arrow with a direction indicator or "
                    "just a line.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Type::Arrow},
    // 36
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_voxels_per_arrow),
     .label = "Voxel per arrow",
     .description = "The number of voxels per arrow.",
     .bounds = {2, 32},
     .default_value = 4.0},
    // 37
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_density),
     .label = "Density",
     .description = "The number of arrows visible per voxel.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 38
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_min_size),
     .label = "Arrow size scaling",
     .description = "Determines how the arrow size changes according to force magnitude.",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 39
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_size),
     .label = "Arrow size",
     .description = "Determines how large should the arrows be displayed.",
     .bounds = {0, 3},
     .default_value = 1.0},
    // 40
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_offset_x),
     .label = "X plane offset",
     .description = "Offset of the X plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 41
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_offset_y),
     .label = "Y plane offset",
     .description = "Offset of the Y plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 42
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_offset_z),
     .label = "Z plane offset",
     .description = "Offset of the Z plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 43
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_heatmap),
     .label = "Heatmap",
     .description = "If checked, this colors the lines in heatmap colors according to magnitude.",
     .default_value = true},
    // 44
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_axis),
     .label = "Axis",
     .description = "Determines which axis should the visualization plane be aligned to.",
     .default_value = fs::Vector_Grid_Vis_Axis::X},
    // 45
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_arrow_color),
     .label = "Arrow color",
     .description = "Determines how the force gizmo arrows are colored. Mono is a solid color for all arrows. RGB "
                    "colors arrows based on position. Heatmap colors the arrows based on the magnitude of the force.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Color::RGB},
    // 46
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_arrow_thiccness),
     .label = "Arrow thickness",
     .description = "Determines how thick the arrows are.",
     .bounds = {0, 1},
     .default_value = 1.0},
    // 47
    {.field = GRAPH_FIELD(Node_Force_Toroidal, visual_limit),
     .label = "Limit arrow count",
     .description = "Limit the displayed arrow count to be a maximum of 250000 to render in a reasonable time.",
     .default_value = true},
};

}  // namespace nodes
