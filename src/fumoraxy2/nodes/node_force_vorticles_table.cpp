// The Force: Vorticles type's parameter descriptors, in index order (the index is the row's
// position). An exponent left 0 means 1; bounds left {0, 0} belong to booleans and
// enumerations.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {
// Short alias that keeps the rows below readable. Two rows use it: 12, the vorticle count with
// bounds {1, 512}, and 23, the orientation damping with bounds {0, 100}. A row that leaves out
// .bounds_kind keeps the default of Parameter_Info, so a new numeric row needs a deliberate choice
// between that default, this kind and Hard_Min.
constexpr auto Hard_Both = graph::Parameter_Bounds_Kind::Hard_Both;
// Used by the seed, the radii, the lifetimes and four of the spawn shape sizes: rows 11, 13, 14,
// 20, 21 and 25 to 28. The spiral height (row 30) has the same {0, 50} bounds as the sizes in rows
// 25 to 28 but keeps the default kind, so equal bounds do not imply an equal kind.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;
}  // namespace

// The array length is fixed by the count constant: one row too many fails to compile, while one
// too few compiles and leaves an empty descriptor at the end, so change the constant together with
// the rows. Designated initializers must follow the member order of Parameter_Info: field, label,
// description, unit, bounds, bounds_kind, exponent, default_value. The numbers above the rows are
// plain comments and need renumbering after an insertion. Min and max pairs, such as rows 13 and
// 14 or 20 and 21, are independent descriptors; nothing in the table ties one value to the other.
graph::Parameter_Info node_force_vorticles_parameters[NODE_FORCE_VORTICLES_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_active),
     .label = "Force activity",
     .description = "If unchecked, the vorticles will stop all velocity injection. This is a great parameter to "
                    "animate to turn the force on and off.",
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Force_Vorticles, mode),
     .label = "Mode",
     .description = "Select if the force will affect Volume, Particles, or both.",
     .default_value = Volume_Particle_Mode::Volume_And_Particles},
    // 2
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_view),
     .label = "View vorticles",
     .description = "If checked, the vorticles gizmo will be active when node is selected.",
     .default_value = true},
    // 3
    {.field = GRAPH_FIELD(Node_Force_Vorticles, position),
     .label = "Position",
     .description = "The position of the vorticles force in world space.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 4
    {.field = GRAPH_FIELD(Node_Force_Vorticles, rotation),
     .label = "Rotation",
     .description = "The world space orientation of the vorticles force, in degrees, per axis of rotation.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 5
    {.field = GRAPH_FIELD(Node_Force_Vorticles, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example by an Import "
                    "node).",
     .default_value = false},
    // 6
    {.field = GRAPH_FIELD(Node_Force_Vorticles, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 7
    {.field = GRAPH_FIELD(Node_Force_Vorticles, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 8
    {.field = GRAPH_FIELD(Node_Force_Vorticles, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 9
    {.field = GRAPH_FIELD(Node_Force_Vorticles, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 10
    {.field = GRAPH_FIELD(Node_Force_Vorticles, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 11
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_seed),
     .label = "Vorticles seed",
     .description = "Seed used for randomizing all spawning traits (position, orientation, force, lifetime, etc) of "
                    "the vorticles. Each seed produces a unique variation.",
     .bounds = {0, 10000},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{0.0}},
    // 12
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_count),
     .label = "Vorticles count",
     .description = "The total amount of active vorticles at any time.",
     .bounds = {1, 512},
     .bounds_kind = Hard_Both,
     .default_value = graph::Integer{50.0}},
    // 13
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_min_size),
     .label = "Vorticles min radius",
     .description = "Vorticles minimum radius for the vorticles forces.",
     .unit = "voxels",
     .bounds = {1, 100},
     .bounds_kind = Hard_Min,
     .default_value = 10.0},
    // 14
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_max_size),
     .label = "Vorticles max radius",
     .description = "Vorticles maximum radius for the vorticles forces.",
     .unit = "voxels",
     .bounds = {1, 100},
     .bounds_kind = Hard_Min,
     .default_value = 15.0},
    // 15
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_ramp),
     .label = "Force attenuation",
     .description = "Strength of the force falloff.",
     .bounds = {0.1, 10},
     .default_value = 1.0},
    // 16
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_min_velocity),
     .label = "Min twist velocity",
     .description = "Vorticles minimum twist velocity. The min and max twist settings are great for injecting "
                    "microdetails and other high frequency vorticity and turbulence into a simulation.",
     .bounds = {-5, 5},
     .default_value = 1.0},
    // 17
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_max_velocity),
     .label = "Max twist velocity",
     .description = "Vorticles maximum twist velocity. The min and max twist settings are great for injecting "
                    "microdetails and other high frequency vorticity and turbulence into a simulation.",
     .bounds = {-5, 5},
     .default_value = 2.0},
    // 18
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_min_push_velocity),
     .label = "Min push velocity",
     .description = "Vorticles minimum push velocity. Great for creating random jets of force within the simulation.",
     .bounds = {-5, 5},
     .default_value = 0.0},
    // 19
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_max_push_velocity),
     .label = "Max push velocity",
     .description = "Vorticles maximum push velocity. Great for creating random jets of force within the simulation.",
     .bounds = {-5, 5},
     .default_value = 0.0},
    // 20
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_min_life),
     .label = "Min lifetime",
     .description = "Vorticles minimum lifetime.",
     .unit = "s",
     .bounds = {0, 10},
     .bounds_kind = Hard_Min,
     .default_value = 1.0},
    // 21
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_max_life),
     .label = "Max lifetime",
     .description = "Vorticles maximum lifetime.",
     .unit = "s",
     .bounds = {0, 10},
     .bounds_kind = Hard_Min,
     .default_value = 2.0},
    // 22
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_advection),
     .label = "Advection intensity",
     .description = "Determines the percentage of advection force from the simulation that is applied to the "
                    "vorticles position to allow it to follow the simulations velocity field.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 50.0},
    // 23
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_damping),
     .label = "Orientation damping",
     .description = "Smooths the orientation changes of the vorticles.",
     .unit = "%",
     .bounds = {0, 100},
     .bounds_kind = Hard_Both,
     .default_value = 50.0},
    // 24
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_spawn_position_type),
     .label = "Position spawn shape",
     .description = "Spawn shape of vorticles.",
     .default_value = fs::Vorticles_Position_Type::FillVolume},
    // 25
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_box_size),
     .label = "Size",
     .description = "Size of the box containing the vorticles.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = F64x3{5.0, 5.0, 5.0}},
    // 26
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_sphere_radius),
     .label = "Radius",
     .description = "Radius of the sphere containing the vorticles.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 2.5},
    // 27
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_line_length),
     .label = "Length",
     .description = "Length of the line on which the vorticles are spawned.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 5.0},
    // 28
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_spiral_radius),
     .label = "Radius",
     .description = "Radius of the circle on which the vorticles are spawned.",
     .unit = "m",
     .bounds = {0, 50},
     .bounds_kind = Hard_Min,
     .default_value = 2.5},
    // 29
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_spiral_revolutions),
     .label = "Revolutions",
     .description = "Number of full revolutions done in the spiral.",
     .bounds = {0, 5},
     .default_value = 1.0},
    // 30
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_spiral_height),
     .label = "Height",
     .description = "Height of the spiral.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = 0.0},
    // 31
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_spiral_pinching),
     .label = "Pinching",
     .description = "Pinching of the spiral.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 32
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_surface),
     .label = "Spawn on surface",
     .description = "If checked, spawn vorticles only on the surface of the shape.",
     .default_value = false},
    // 33
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_spawn_rotation_type),
     .label = "Orientation spawn type",
     .description = "Orientation of the spawned vorticles.",
     .default_value = fs::Vorticles_Orientation_Type::Constant},
    // 34
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_orientation_const),
     .label = "Orientation",
     .description = "Constant orientation of the vorticles.",
     .bounds = {-1, 1},
     .default_value = F64x3{0.0, 0.0, 1.0}},
    // 35
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_spawn_rotation_axis),
     .label = "Orientation axis",
     .description = "Axis of orientation to spawn the vorticles on.",
     .default_value = fs::Vorticles_Orientation_Axis::Primary},
    // 36
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_invert_rotation_axis),
     .label = "Invert direction",
     .description = "If checked, invert the direction of the vorticles.",
     .default_value = false},
    // 37
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_randomize_rotation_axis),
     .label = "Randomize direction",
     .description = "If checked, randomize the direction of the vorticles.",
     .default_value = false},
    // 38
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_randomize_position),
     .label = "Randomize position",
     .description = "Randomization of the position of the vorticles.",
     .unit = "m",
     .bounds = {0, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 39
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_randomize_orientation),
     .label = "Randomize orientation",
     .description = "Randomization of the orientation of the vorticles.",
     .unit = "%",
     .bounds = {0, 100},
     .default_value = 0.0},
    // 40
    {.field = GRAPH_FIELD(Node_Force_Vorticles, vorticles_size_spreading),
     .label = "Min max usage",
     .description = "How to spread values in the min-max range.",
     .default_value = fs::Vorticles_Min_Max_Use::Random},
    // 41
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_enable),
     .label = "Enable gizmo",
     .description = "If checked, shows the force gizmo. This is useful for debugging and understanding what the noise "
                    "looks like in 2D or 3D space.",
     .default_value = false},
    // 42
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_mode),
     .label = "Visual mode",
     .description = "Visualization mode for the force gizmo. 2D Grid shows the force on a 2D grid on the X, Y, or Z "
                    "axis. 3D Grid shows the force in 3D.",
     .default_value = fs::Vector_Grid_Vis_Mode::_3D_Grid},
    // 43
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_arrow_type),
     .label = "Arrow type",
     .description = "Choose whether the force gizmo arrows are rendered as an arrow with a direction indicator or "
                    "just a line.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Type::Arrow},
    // 44
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_voxels_per_arrow),
     .label = "Voxel per arrow",
     .description = "The number of voxels per arrow.",
     .bounds = {2, 32},
     .default_value = 4.0},
    // 45
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_density),
     .label = "Density",
     .description = "The number of arrows visible per voxel.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 46
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_min_size),
     .label = "Arrow size scaling",
     .description = "Determines how the arrow size changes according to force magnitude.",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 47
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_size),
     .label = "Arrow size",
     .description = "Determines how large should the arrows be displayed.",
     .bounds = {0, 3},
     .default_value = 1.0},
    // 48
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_offset_x),
     .label = "X plane offset",
     .description = "Offset of the X plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 49
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_offset_y),
     .label = "Y plane offset",
     .description = "Offset of the Y plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 50
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_offset_z),
     .label = "Z plane offset",
     .description = "Offset of the Z plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 51
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_heatmap),
     .label = "Heatmap",
     .description = "If checked, this colors the lines in heatmap colors according to magnitude.",
     .default_value = true},
    // 52
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_axis),
     .label = "Axis",
     .description = "Determines which axis should the visualization plane be aligned to.",
     .default_value = fs::Vector_Grid_Vis_Axis::X},
    // 53
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_arrow_color),
     .label = "Arrow color",
     .description = "Determines how the force gizmo arrows are colored. Mono is a solid color for all arrows. RGB "
                    "colors arrows based on position. Heatmap colors the arrows based on the magnitude of the force.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Color::RGB},
    // 54
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_arrow_thiccness),
     .label = "Arrow thickness",
     .description = "Determines how thick the arrows are.",
     .bounds = {0, 1},
     .default_value = 1.0},
    // 55
    {.field = GRAPH_FIELD(Node_Force_Vorticles, visual_limit),
     .label = "Limit arrow count",
     .description = "Limit the displayed arrow count to be a maximum of 250000 to render in a reasonable time.",
     .default_value = true},
};

}  // namespace nodes
