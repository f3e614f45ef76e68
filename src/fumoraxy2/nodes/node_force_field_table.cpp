// The parameter descriptors of Force: Noise and Force: Vector Field, in index order (the index
// is the row's position). An exponent left 0 means 1; bounds left {0, 0} belong to booleans,
// enumerations and strings.
#include "fumoraxy2/nodes/nodes_internal.h"

namespace nodes {

namespace {
// In this file the noise rows octaves and bias use this kind. Rows that name no kind keep the
// default of graph::Parameter_Info, so their bounds are not marked as hard here.
constexpr auto Hard_Both = graph::Parameter_Bounds_Kind::Hard_Both;
// Used by the noise seed alone: its lower bound 0 is marked as hard, while the upper bound 1000 is
// not. The vector field table uses neither alias.
constexpr auto Hard_Min = graph::Parameter_Bounds_Kind::Hard_Min;
}  // namespace

// The size comes from the header constant: a row too many fails to compile, but a row too few
// leaves an empty descriptor at the end without an error, so change both together. Inserting a row
// shifts the index of those after it; tether_shape and show_mask sit at the end, as 40 and 41,
// away from their related rows. By default the two ranges span their full bounds, and only the
// constant weight is nonzero. Lacunarity 2 and gain 0.5 would give a third octave 4 times the
// frequency at 0.25 of the amplitude, but the default is one octave.
graph::Parameter_Info node_force_noise_parameters[NODE_FORCE_NOISE_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Force_Noise, force_active),
     .label = "Force activity",
     .description = "If unchecked, the force will stop all velocity injection. This is a great parameter to animate "
                    "to turn the force on and off.",
     .default_value = true},
    // 1
    {.field = GRAPH_FIELD(Node_Force_Noise, mode),
     .label = "Mode",
     .description = "Select if the force will affect Volume, Particles, or both.",
     .default_value = Volume_Particle_Mode::Volume_And_Particles},
    // 2
    {.field = GRAPH_FIELD(Node_Force_Noise, position),
     .label = "Position",
     .description = "The relative position of the noise force. Changing the position will pan the entire force field "
                    "as a whole.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 3
    {.field = GRAPH_FIELD(Node_Force_Noise, rotation),
     .label = "Rotation",
     .description = "The relative orientation of the noise force. Changing the rotation will rotate the entire force "
                    "field as a whole.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 4
    {.field = GRAPH_FIELD(Node_Force_Noise, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example by an Import "
                    "node).",
     .default_value = false},
    // 5
    {.field = GRAPH_FIELD(Node_Force_Noise, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 6
    {.field = GRAPH_FIELD(Node_Force_Noise, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 7
    {.field = GRAPH_FIELD(Node_Force_Noise, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 8
    {.field = GRAPH_FIELD(Node_Force_Noise, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 9
    {.field = GRAPH_FIELD(Node_Force_Noise, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 10
    {.field = GRAPH_FIELD(Node_Force_Noise, scale),
     .label = "Scale",
     .description = "The relative scale of the noise force. A bigger scale makes for lower frequency noise, while "
                    "lower values generate higher frequency.",
     .bounds = {0, 100},
     .default_value = 8.0},
    // 11
    {.field = GRAPH_FIELD(Node_Force_Noise, seed),
     .label = "Seed",
     .description = "The seed of generated noise. Different seeds generate unique random noise patterns.",
     .bounds = {0, 1000},
     .bounds_kind = Hard_Min,
     .default_value = graph::Integer{0.0}},
    // 12
    {.field = GRAPH_FIELD(Node_Force_Noise, octaves),
     .label = "Octaves",
     .description = "How many octaves to use when generating the noise. Higher values will add more detail to the "
                    "noise, but will be more expensive.",
     .bounds = {1, 8},
     .bounds_kind = Hard_Both,
     .default_value = graph::Integer{1.0}},
    // 13
    {.field = GRAPH_FIELD(Node_Force_Noise, lacunarity),
     .label = "Lacunarity",
     .description = "The lacunarity determines how the scale changes for each octave. The frequency of the noise is "
                    "multiplied by this value.",
     .bounds = {0, 10},
     .default_value = 2.0},
    // 14
    {.field = GRAPH_FIELD(Node_Force_Noise, gain),
     .label = "Gain",
     .description = "The gain determines how the amplitude changes for each octave. A gain larger than 1.0 will "
                    "amplify the noise for every octave, while a value less than 1.0 will dampen it.",
     .bounds = {0, 2},
     .default_value = 0.5},
    // 15
    {.field = GRAPH_FIELD(Node_Force_Noise, amplitude),
     .label = "Amplitude",
     .description = "Noise force strength.",
     .bounds = {0, 10},
     .default_value = 2.0},
    // 16
    {.field = GRAPH_FIELD(Node_Force_Noise, bias),
     .label = "Bias",
     .description = "The bias causes the noise to have a greater chance of pointing in a specific direction. For "
                    "instance a bias of 0, 0, 1 would cause the noise to point upwards.",
     .bounds = {-10, 10},
     .bounds_kind = Hard_Both,
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 17
    {.field = GRAPH_FIELD(Node_Force_Noise, animation_speed),
     .label = "Animation speed",
     .description = "Animation speed determines how quickly the generated noise will change over time.",
     .bounds = {-2, 2},
     .default_value = 2.0},
    // 18
    {.field = GRAPH_FIELD(Node_Force_Noise, curl_noise),
     .label = "Curl noise",
     .description = "Toggling this will generate curl noise rather than random noise. Curl noise has the property "
                    "that it does not further compress the fluid, works against the pressure, and generates more "
                    "natural movements.",
     .default_value = true},
    // 19
    {.field = GRAPH_FIELD(Node_Force_Noise, temperature_range),
     .label = "Temperature Range",
     .description = "Range of Temperature values where the force will be applied. Regions with temperatures outside "
                    "this range will experience no force from this node.",
     .unit = "K",
     .bounds = {0, 10000},
     .default_value = graph::Min_Max_Float{0.0, 10000.0}},
    // 20
    {.field = GRAPH_FIELD(Node_Force_Noise, smoke_range),
     .label = "Smoke Range",
     .description = "Range of Smoke Density values where the force will be applied. Regions with smoke densities "
                    "outside this range will experience no force from this node.",
     .unit = "%",
     .bounds = {0, 300},
     .default_value = graph::Min_Max_Float{0.0, 300.0}},
    // 21
    {.field = GRAPH_FIELD(Node_Force_Noise, weighting_velocity),
     .label = "Velocity mask",
     .description = "Influence of velocity on force amplification. Force will be applied where sim velocities are "
                    "larger.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 22
    {.field = GRAPH_FIELD(Node_Force_Noise, weighting_temperature),
     .label = "Temperature mask",
     .description = "Influence of temperature on force amplification. Force will be applied where temperature is "
                    "higher.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 23
    {.field = GRAPH_FIELD(Node_Force_Noise, weighting_smoke),
     .label = "Smoke mask",
     .description = "Influence of smoke density on force amplification. Force will be applied where smoke is denser.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 24
    {.field = GRAPH_FIELD(Node_Force_Noise, weighting_constant),
     .label = "Constant mask",
     .description = "Base value of force amplification (independent of velocity, temperature, and smoke density).",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 100.0},
    // 25
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_enable),
     .label = "Enable gizmo",
     .description = "If checked, shows the force gizmo. This is useful for debugging and understanding what the noise "
                    "looks like in 2D or 3D space.",
     .default_value = false},
    // 26
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_mode),
     .label = "Visual mode",
     .description = "Visualization mode for the force gizmo. 2D Grid shows the force on a 2D grid on the X, Y, or Z "
                    "axis. 3D Grid shows the force in 3D.",
     .default_value = fs::Vector_Grid_Vis_Mode::_3D_Grid},
    // 27
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_arrow_type),
     .label = "Arrow type",
     .description = "Choose whether the force gizmo arrows are rendered as an arrow with a direction indicator or "
                    "just a line.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Type::Arrow},
    // 28
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_voxels_per_arrow),
     .label = "Voxel per arrow",
     .description = "The number of voxels per arrow.",
     .bounds = {2, 32},
     .default_value = 4.0},
    // 29
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_density),
     .label = "Density",
     .description = "The number of arrows visible per voxel.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 30
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_min_size),
     .label = "Arrow size scaling",
     .description = "Determines how the arrow size changes according to force magnitude.",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 31
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_size),
     .label = "Arrow size",
     .description = "Determines how large should the arrows be displayed.",
     .bounds = {0, 3},
     .default_value = 1.0},
    // 32
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_offset_x),
     .label = "X plane offset",
     .description = "Offset of the X plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 33
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_offset_y),
     .label = "Y plane offset",
     .description = "Offset of the Y plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 34
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_offset_z),
     .label = "Z plane offset",
     .description = "Offset of the Z plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 35
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_heatmap),
     .label = "Heatmap",
     .description = "If checked, this colors the lines in heatmap colors according to magnitude.",
     .default_value = true},
    // 36
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_axis),
     .label = "Axis",
     .description = "Determines the axis to which the visualization plane should be aligned to.",
     .default_value = fs::Vector_Grid_Vis_Axis::X},
    // 37
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_arrow_color),
     .label = "Arrow color",
     .description = "Determines how the force gizmo arrows are colored. Mono is a solid color for all arrows. RGB "
                    "colors arrows based on position. Heatmap colors the arrows based on the magnitude of the force.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Color::RGB},
    // 38
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_arrow_thiccness),
     .label = "Arrow thickness",
     .description = "Determines how thick the arrows are.",
     .bounds = {0, 1},
     .default_value = 1.0},
    // 39
    {.field = GRAPH_FIELD(Node_Force_Noise, visual_limit),
     .label = "Limit arrow count",
     .description = "Limit the displayed arrow count to be a maximum of 250000 to render in a reasonable time.",
     .default_value = true},
    // 40
    {.field = GRAPH_FIELD(Node_Force_Noise, tether_shape),
     .label = "Tether Mask Shapes",
     .description = "Will tether the shape mask to the Force node's transform. In other words, the Force's transform "
                    "is also applied to the connected Shapes.",
     .default_value = false},
    // 41
    {.field = GRAPH_FIELD(Node_Force_Noise, show_mask),
     .label = "Show Force Mask",
     .description = "Will display a solid shape for the masked region. This is intended solely for debug purposes, "
                    "and is not intended to look good",
     .default_value = false},
};

// The order differs from the noise table, so an index is valid for its own type only: force_active
// is 5 here and 0 there, show_mask 42 here and 41 there. Rows 32 to 34 keep the grid size and
// bounds of the loaded file as parameters, with no description and with no_overrides set, as for
// filename. The vectors, their hash and max_magnitude have no row: the vectors travel as metadata,
// and the other two are computed from them on reading. The size rule is the same as above: rows 0
// to 42 must match the constant 43.
graph::Parameter_Info node_force_vector_field_parameters[NODE_FORCE_VECTOR_FIELD_PARAMETER_COUNT] = {
    // 0
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, chaos_scale),
     .label = "Chaos scale",
     .description = "Size of the force chaos. Higher values means less chaos detail, but more global variation.",
     .bounds = {0, 10},
     .default_value = 0.75},
    // 1
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, chaos_speed),
     .label = "Chaos anim speed",
     .description = "Animation speed of the chaos. Higher values will change the noise more often.",
     .bounds = {0, 10},
     .default_value = 3.0},
    // 2
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, chaos_intensity),
     .label = "Chaos intensity",
     .description = "Intensity of the chaos, higher values means more randomness.",
     .unit = "%",
     .bounds = {0, 250},
     .default_value = 0.0},
    // 3
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, chaos_seed),
     .label = "Chaos seed",
     .description = "Seed used to generate the chaos. Different seeds generate unique random chaos patterns.",
     .bounds = {1, 10000},
     .default_value = 1.0},
    // 4
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, filename),
     .label = "Filename",
     .description = "Browse and select the .fga vector field to import. Generally .fga files are made with Driftwell.",
     .no_overrides = true,
     .default_value = ""},
    // 5
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, force_active),
     .label = "Force activity",
     .description = "If unchecked, the force will stop all velocity injection. This is a great parameter to animate "
                    "to turn the force on and off.",
     .default_value = true},
    // 6
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, mode),
     .label = "Mode",
     .description = "Select if the force will affect Volume, Particles, or both.",
     .default_value = Volume_Particle_Mode::Volume_And_Particles},
    // 7
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, strength),
     .label = "Strength",
     .description = "The magnitude of the vector field relative to the original vector magnitude. A value larger than "
                    "100.0 will increase the magnitude. A negative value will reverse the direction.",
     .bounds = {-1000, 1000},
     .default_value = 100.0},
    // 8
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, size),
     .label = "Size",
     .description = "The size of the vector field bounding box in simulation space. Note that the original bounds are "
                    "ignored.",
     .unit = "m",
     .bounds = {0, 100},
     .default_value = F64x3{10.0, 10.0, 10.0}},
    // 9
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, position),
     .label = "Position",
     .description = "The position of the center of the vector field bounding box in world space. Note that the "
                    "original bounds are ignored.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 10
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, rotation),
     .label = "Rotation",
     .description = "The world space orientation of the vector field, in degrees, per axis of rotation.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 11
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, scale),
     .label = "Scale",
     .description = "The relative scale of the vector field force.",
     .bounds = {0, 5},
     .default_value = 1.0},
    // 12
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, parent_control),
     .label = "Import control",
     .description = "If checked, this node's transform can be controlled by another node (for example by an Import "
                    "node).",
     .default_value = false},
    // 13
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, position_offset),
     .label = "Position offset",
     .description = "Additional world space position offset to the position from the control pin.",
     .unit = "m",
     .bounds = {-50, 50},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 14
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, rotation_offset),
     .label = "Rotation offset",
     .description = "Additional world space rotation offset to the rotation from the control pin.",
     .unit = "°",
     .bounds = {-360, 360},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 15
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, position_inherit),
     .label = "Position Inherit",
     .description = "Specify which position components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 16
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, rotation_inherit),
     .label = "Rotation Inherit",
     .description = "Specify which rotation components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 17
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, scale_inherit),
     .label = "Scale Inherit",
     .description = "Specify which scale components to inherit.",
     .default_value = Bool3{true, true, true}},
    // 18
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_enable),
     .label = "Enable gizmo",
     .description = "If checked, this shows the force gizmo. This is useful for debugging and understanding what the "
                    "noise looks like in 2D or 3D space.",
     .default_value = false},
    // 19
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_mode),
     .label = "Visual mode",
     .description = "Visualization mode for the force gizmo. 2D Grid shows the force on a 2D grid on the X, Y, or Z "
                    "axis. 3D Grid shows the force in 3D.",
     .default_value = fs::Vector_Grid_Vis_Mode::_3D_Grid},
    // 20
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_arrow_type),
     .label = "Arrow type",
     .description = "Choose whether the force gizmo arrows are rendered as an arrow with a direction indicator or "
                    "just a line.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Type::Arrow},
    // 21
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_density),
     .label = "Density",
     .description = "The number of arrows visible per voxel.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 22
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_min_size),
     .label = "Arrow size scaling",
     .description = "Determines how the arrow size changes according to force magnitude.",
     .bounds = {0, 1},
     .default_value = 0.0},
    // 23
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_size),
     .label = "Arrow size",
     .description = "Determines how large should the arrows be displayed.",
     .bounds = {0, 3},
     .default_value = 1.0},
    // 24
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_offset_x),
     .label = "X plane offset",
     .description = "Offset of the X plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 25
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_offset_y),
     .label = "Y plane offset",
     .description = "Offset of the Y plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 26
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_offset_z),
     .label = "Z plane offset",
     .description = "Offset of the Z plane.",
     .bounds = {0, 1},
     .default_value = 0.5},
    // 27
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_heatmap),
     .label = "Heatmap",
     .description = "If checked, this colors the lines in heatmap colors according to magnitude.",
     .default_value = true},
    // 28
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_axis),
     .label = "Axis",
     .description = "Determines which axis should the visualization plane be aligned to.",
     .default_value = fs::Vector_Grid_Vis_Axis::X},
    // 29
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_arrow_color),
     .label = "Arrow color",
     .description = "Determines how the force gizmo arrows are colored. Mono is a solid color for all arrows. RGB "
                    "colors arrows based on position. Heatmap colors the arrows based on the magnitude of the force.",
     .default_value = fs::Vector_Grid_Vis_Arrow_Color::RGB},
    // 30
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_arrow_thiccness),
     .label = "Arrow thickness",
     .description = "Determines how thick the arrows are.",
     .bounds = {0, 1},
     .default_value = 1.0},
    // 31
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, visual_limit),
     .label = "Limit arrow count",
     .description = "Limit the displayed arrow count to be a maximum of 250000 to render in a reasonable time.",
     .default_value = true},
    // 32
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, num),
     .label = "Internal Num",
     .no_overrides = true,
     .bounds = {0, 1000},
     .default_value = Integer3{graph::Integer{1.0}, graph::Integer{1.0}, graph::Integer{1.0}}},
    // 33
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, min_bounds),
     .label = "Internal min_bounds",
     .no_overrides = true,
     .bounds = {-1000, 1000},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 34
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, max_bounds),
     .label = "Internal max_bounds",
     .no_overrides = true,
     .bounds = {-1000, 1000},
     .default_value = F64x3{0.0, 0.0, 0.0}},
    // 35
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, weighting_velocity),
     .label = "Velocity mask",
     .description = "Influence of velocity on force amplification. Force will be applied where sim velocities are "
                    "larger.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 36
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, weighting_temperature),
     .label = "Temperature mask",
     .description = "Influence of temperature on force amplification. Force will be applied where temperature is "
                    "higher.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 37
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, weighting_smoke),
     .label = "Smoke mask",
     .description = "Influence of smoke density on force amplification. Force will be applied where smoke is denser.",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 0.0},
    // 38
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, weighting_constant),
     .label = "Constant mask",
     .description = "Base value of force amplification (independent of velocity, temperature and smoke density).",
     .unit = "%",
     .bounds = {-100, 100},
     .default_value = 100.0},
    // 39
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, temperature_range),
     .label = "Temperature Range",
     .description = "Range of Temperature values where the force will be applied. Regions with temperatures outside "
                    "this range will experience no force from this node.",
     .unit = "K",
     .bounds = {0, 10000},
     .default_value = graph::Min_Max_Float{0.0, 10000.0}},
    // 40
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, smoke_range),
     .label = "Smoke Range",
     .description = "Range of Smoke Density values where the force will be applied. Regions with smoke densities "
                    "outside this range will experience no force from this node.",
     .unit = "%",
     .bounds = {0, 300},
     .default_value = graph::Min_Max_Float{0.0, 300.0}},
    // 41
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, tether_shape),
     .label = "Tether Mask Shapes",
     .description = "Will tether the shape mask to the Force node's transform. In other words, the Force's transform "
                    "is also applied to the connected Shapes.",
     .default_value = false},
    // 42
    {.field = GRAPH_FIELD(Node_Force_Vector_Field, show_mask),
     .label = "Show Force Mask",
     .description = "Will display a solid shape for the masked region. This is intended solely for debug purposes, "
                    "and is not intended to look good",
     .default_value = false},
};

}  // namespace nodes
